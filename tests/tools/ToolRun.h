// Runs a built program as a user would from a shell, and a scratch folder
// for its files that goes away with the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "BinDir.h"
#include "PackWriter.h"
#include "RunProgram.h"

struct SToolRun
{
  int mExit = -1;
  std::string mOut, mErr;
};

inline std::string gfReadText(const std::string &path)
{
  std::vector<uint8_t> bytes;
  gfReadFileBytes(path, bytes);
  return std::string(bytes.begin(), bytes.end());
}

inline bool gfExists(const std::string &path)
{
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// A fresh folder under the test temp folder, removed with everything in it.
class CScratch
{
public:
  CScratch()
  {
    std::string pattern = std::string(::testing::TempDir()) + "/kortools_XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    mPath = mkdtemp(buf.data()) ? buf.data() : "";
    EXPECT_FALSE(mPath.empty());
  }
  ~CScratch()
  {
    if (!mPath.empty())
      nftw(mPath.c_str(), [](const char *p, const struct stat *, int, FTW *) { return remove(p); }, 16,
           FTW_DEPTH | FTW_PHYS);
  }
  CScratch(const CScratch &) = delete;
  CScratch &operator=(const CScratch &) = delete;
  std::string operator/(const std::string &name) const { return mPath + "/" + name; }
  std::string mPath;
};

// What a file is on disk: its kind, bytes, inode and mode, a link's target.
struct SOnDisk
{
  bool mThere = false;
  mode_t mMode = 0;
  ino_t mInode = 0;
  std::string mBytes;
  bool operator==(const SOnDisk &o) const
  {
    return mThere == o.mThere && mMode == o.mMode && mInode == o.mInode && mBytes == o.mBytes;
  }
};

inline SOnDisk gfOnDisk(const std::string &path)
{
  SOnDisk d;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0)
    return d;
  d.mThere = true;
  d.mMode = st.st_mode;
  d.mInode = st.st_ino;
  if (S_ISLNK(st.st_mode)) {
    char target[4096];
    ssize_t n = readlink(path.c_str(), target, sizeof(target));
    d.mBytes = n > 0 ? std::string(target, (size_t)n) : std::string();
  } else if (S_ISREG(st.st_mode)) {
    d.mBytes = gfReadText(path);
  }
  return d;
}

// program: a name under the build's bin folder; run in cwd (the scratch
// folder when given); with seconds, ended after that long (exit 124), so
// that a program that waits or reads without end fails the test instead of
// holding it up.
inline SToolRun gfRunTool(const std::string &program, const std::vector<std::string> &args,
                          const std::string &cwd = std::string(), int seconds = 0)
{
  std::vector<std::string> argv = {program.find('/') == std::string::npos ? gfBinDir() + "/" + program
                                                                          : program};
  argv.insert(argv.end(), args.begin(), args.end());
  SProgramWay way;
  way.mCwd = cwd;
  way.mSeconds = seconds;
  SProgramRun ran = gfRunProgram(argv, way);
  SToolRun run;
  run.mExit = ran.mExit;
  run.mOut = ran.mOut;
  run.mErr = ran.mErr;
  return run;
}
