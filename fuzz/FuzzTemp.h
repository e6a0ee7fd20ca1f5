// A folder of the run's own for the files a fuzz target writes, removed with
// everything in it when the run ends. It lies in memory where the machine
// has a memory file system: targets that write every input to a file spend
// a tenth of their time in the disk's file system otherwise.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <string>

inline int gfFuzzRemoveEntry(const char *path, const struct stat *, int, struct FTW *) { return remove(path); }

inline const std::string &gfFuzzTempDir()
{
  static std::string sDir;
  if (sDir.empty()) {
    char shm[] = "/dev/shm/kor-fuzz-XXXXXX", tmp[] = "/tmp/kor-fuzz-XXXXXX";
    char *name = mkdtemp(shm);
    if (!name)
      name = mkdtemp(tmp);
    if (!name) {
      perror("mkdtemp");
      abort();
    }
    sDir = name;
    atexit([] { nftw(sDir.c_str(), gfFuzzRemoveEntry, 16, FTW_DEPTH | FTW_PHYS); });
  }
  return sDir;
}
