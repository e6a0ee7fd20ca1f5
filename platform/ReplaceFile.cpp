#include "ReplaceFile.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
mode_t sNewFileMode()
{
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}
} // namespace

bool gfReplaceFile(const char *target, const void *data, size_t size, bool sync)
{
  if (!target || !*target || (size && !data))
    return false;
  std::string temp = std::string(target) + ".tmpXXXXXX";
  int fd = mkstemp(&temp[0]);
  if (fd < 0)
    return false;
  struct stat old;
  mode_t mode = stat(target, &old) == 0 ? old.st_mode & 07777 : sNewFileMode();
  bool ok = fchmod(fd, mode) == 0;
  FILE *file = fdopen(fd, "wb");
  if (!file) {
    close(fd);
    remove(temp.c_str());
    return false;
  }
  ok = (size == 0 || fwrite(data, 1, size, file) == size) && ok;
  ok = fflush(file) == 0 && ok;
  ok = (!sync || fsync(fileno(file)) == 0) && ok;
  ok = fclose(file) == 0 && ok;
  if (!ok || rename(temp.c_str(), target) != 0) {
    remove(temp.c_str());
    return false;
  }
  return true;
}
