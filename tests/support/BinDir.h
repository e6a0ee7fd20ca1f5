// The folder of the built programs: KOR_BIN when CTest sets it, else the
// folder of the running test program (they are built side by side).
#pragma once

#include <cstdlib>
#include <string>
#include <unistd.h>

inline std::string gfBinDir()
{
  if (const char *bin = getenv("KOR_BIN"))
    return bin;
  char buf[1024];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0)
    return ".";
  buf[n] = 0;
  std::string s = buf;
  return s.substr(0, s.rfind('/'));
}
