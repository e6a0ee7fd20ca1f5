// A folder of the run's own for the files a fuzz target writes, removed with
// everything in it when the run ends.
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
    char name[] = "/tmp/kor-fuzz-XXXXXX";
    if (!mkdtemp(name)) {
      perror("mkdtemp");
      abort();
    }
    sDir = name;
    atexit([] { nftw(sDir.c_str(), gfFuzzRemoveEntry, 16, FTW_DEPTH | FTW_PHYS); });
  }
  return sDir;
}
