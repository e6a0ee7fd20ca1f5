// Targets that are no regular file, for the tests of saving: a pipe in a
// temporary folder that the test reads back without a second thread, and a
// full device ("/dev/full", or a private node of it in the folder when the
// test may make one, so that no saving, however wrong, can touch the
// machine's own).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

// A named pipe held open for reading and writing: a writer's open does not
// wait, and what it writes (less than the pipe holds) waits here.
class CTestFifo
{
public:
  explicit CTestFifo(const std::string &path) : mPath(path)
  {
    if (mkfifo(path.c_str(), 0600) == 0)
      mFd = open(path.c_str(), O_RDWR | O_NONBLOCK);
  }
  ~CTestFifo()
  {
    if (mFd >= 0)
      close(mFd);
    unlink(mPath.c_str());
  }
  bool mfOpen() const { return mFd >= 0; }
  // What was written so far.
  std::vector<uint8_t> mfDrain()
  {
    std::vector<uint8_t> out;
    uint8_t buf[4096];
    ssize_t n;
    while (mFd >= 0 && (n = read(mFd, buf, sizeof(buf))) > 0)
      out.insert(out.end(), buf, buf + n);
    return out;
  }
  // The path still names the pipe.
  bool mfIsFifo() const
  {
    struct stat st;
    return lstat(mPath.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
  }
  std::string mPath;

private:
  int mFd = -1;
};

// A device that refuses every write with "no space left".
inline std::string gfFullDevice(const std::string &folder)
{
  std::string node = folder + "/full";
  if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0) {
    int fd = open(node.c_str(), O_WRONLY);
    bool full = fd >= 0 && write(fd, "x", 1) < 0;
    if (fd >= 0)
      close(fd);
    if (full)
      return node;
    unlink(node.c_str());
  }
  return "/dev/full";
}

// The path names a character device.
inline bool gfIsCharDevice(const std::string &path)
{
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}
