#include "ReplaceFile.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
mode_t sNewFileMode()
{
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// The file a chain of links ends at (the path itself when it is no link).
std::string sFollowLinks(const char *path)
{
  std::string target = path;
  for (int hop = 0; hop < 16; ++hop) {
    struct stat st;
    if (lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
      break;
    char link[PATH_MAX];
    ssize_t n = readlink(target.c_str(), link, sizeof link - 1);
    if (n <= 0)
      break;
    link[n] = 0;
    size_t slash = target.rfind('/');
    target = link[0] == '/' || slash == std::string::npos ? std::string(link) : target.substr(0, slash + 1) + link;
  }
  return target;
}

// Writes all of the bytes and closes the stream; false when any of it failed.
bool sWriteAll(FILE *file, const void *data, size_t size, bool sync)
{
  bool ok = size == 0 || fwrite(data, 1, size, file) == size;
  ok = fflush(file) == 0 && ok;
  ok = (!sync || fsync(fileno(file)) == 0) && ok;
  return fclose(file) == 0 && ok;
}

// A device, a pipe or a socket takes the bytes as they come: renaming over
// it would put a plain file in its place.
bool sWriteStraight(const char *target, const void *data, size_t size)
{
  FILE *file = fopen(target, "wb");
  return file && sWriteAll(file, data, size, false);
}
} // namespace

bool gfReplaceFile(const char *target, const void *data, size_t size, bool sync)
{
  if (!target || !*target || (size && !data))
    return false;
  const std::string real = sFollowLinks(target);
  struct stat old;
  bool exists = lstat(real.c_str(), &old) == 0;
  if (exists && S_ISDIR(old.st_mode))
    return false;
  if (exists && !S_ISREG(old.st_mode))
    return sWriteStraight(real.c_str(), data, size);
  std::string temp = real + ".tmpXXXXXX";
  int fd = mkstemp(&temp[0]);
  if (fd < 0)
    return false;
  bool ok = fchmod(fd, exists ? old.st_mode & 07777 : sNewFileMode()) == 0;
  FILE *file = fdopen(fd, "wb");
  if (!file) {
    close(fd);
    remove(temp.c_str());
    return false;
  }
  ok = sWriteAll(file, data, size, sync) && ok;
  if (!ok || rename(temp.c_str(), real.c_str()) != 0) {
    remove(temp.c_str());
    return false;
  }
  return true;
}

bool gfFileReadOnly(const char *path)
{
  struct stat st;
  if (!path || stat(path, &st) != 0 || !S_ISREG(st.st_mode))
    return false;
  uid_t user = geteuid();
  if (user == 0)
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  if (st.st_uid == user)
    return (st.st_mode & S_IWUSR) == 0;
  bool member = st.st_gid == getegid();
  int n = getgroups(0, nullptr);
  if (!member && n > 0) {
    std::vector<gid_t> groups((size_t)n);
    n = getgroups(n, groups.data());
    for (int i = 0; i < n && !member; ++i)
      member = groups[(size_t)i] == st.st_gid;
  }
  return (st.st_mode & (member ? S_IWGRP : S_IWOTH)) == 0;
}

bool gfSameFile(const char *a, const char *b)
{
  struct stat sa, sb;
  return a && b && stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
