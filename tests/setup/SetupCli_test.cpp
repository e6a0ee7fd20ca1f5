// The command-line setup program: sets keys and leaves the rest of the file as it stood.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "BinDir.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

int RunSetup(const std::string& args) {
  std::string command = gfBinDir() + "/setup " + args + " >/dev/null 2>&1";
  int status = system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(SetupCli, SetKeepsOtherLinesAndRefusesBadArguments) {
  std::string path = std::string(::testing::TempDir()) + "/cli_" + std::to_string(getpid()) + ".ini";
  {
    std::ofstream out(path, std::ios::binary);
    out << "; my comment\n[Render]\nCoronas = 0\nMine = keep\n";
  }
  EXPECT_EQ(0, RunSetup("--ini '" + path + "' --set Render.Coronas=1 --set Video.Width=800 --print"));
  EXPECT_EQ("; my comment\n[Render]\nCoronas = 1\nMine = keep\n\n[Video]\nWidth = 800\n", ReadFile(path));
  EXPECT_EQ(2, RunSetup("--ini '" + path + "' --set NoDot=1"));
  EXPECT_EQ(2, RunSetup("--ini '" + path + "' --set 'Render. x=1'"));
  EXPECT_EQ(2, RunSetup("--bogus"));
  EXPECT_EQ(1, RunSetup("--ini /nonexistent-dir/x.ini --set A.b=1"));
  EXPECT_EQ("; my comment\n[Render]\nCoronas = 1\nMine = keep\n\n[Video]\nWidth = 800\n", ReadFile(path));
  remove(path.c_str());
}
