// What the host checks share about the demo: its view list as the source
// tree has it, and runs of the built viewer with their output.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <utility>
#include <vector>

#include "BinDir.h"
#include "PackWriter.h"
#include "ViewList.h"

// The views of data/views.txt.
inline std::vector<SViewLine> gfReadDemoViews()
{
  std::vector<uint8_t> bytes;
  std::vector<SViewLine> views;
  std::string error;
  EXPECT_TRUE(gfReadFileBytes(std::string(SOURCE_DIR) + "/data/views.txt", bytes));
  EXPECT_TRUE(gfParseViewList(std::string(bytes.begin(), bytes.end()), &views, &error)) << error;
  return views;
}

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
