// Runs of the built viewer with their output, for the host checks.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <utility>
#include <vector>

#include "BinDir.h"

// Output and exit status of one korview run.
inline std::pair<std::string, int> gfRunViewer(const std::string &args)
{
  std::string command = gfBinDir() + "/korview " + args + " 2>&1";
  FILE *p = popen(command.c_str(), "r");
  std::string out;
  char buf[256];
  while (p && fgets(buf, sizeof(buf), p))
    out += buf;
  int status = p ? pclose(p) : -1;
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}
