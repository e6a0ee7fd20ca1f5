// Every tool the README names is built beside the tests and, run bare,
// tells how it is used.
#include <gtest/gtest.h>

#include "ToolRun.h"

TEST(Tools, RunBareEachGivesItsUsage)
{
  CScratch dir;
  for (const char *tool : {"packtool", "textool", "imgdecode", "setup"}) {
    SToolRun run = gfRunTool(tool, {}, dir.mPath);
    EXPECT_EQ(2, run.mExit) << tool;
    EXPECT_EQ(0u, run.mErr.find(std::string("usage: ") + tool + " ")) << tool << ": " << run.mErr;
    EXPECT_EQ("", run.mOut) << tool;
  }
  SToolRun help = gfRunTool("korview", {"--help"}, dir.mPath);
  EXPECT_EQ(0, help.mExit);
  EXPECT_EQ(0u, help.mOut.find("usage: korview [options]\n"));
}
