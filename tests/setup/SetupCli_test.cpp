// The command-line setup program: sets keys and leaves the rest of the file as it stood.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "BinDir.h"
#include "RunProgram.h"
#include "SetupTestFiles.h"

namespace {

struct SRun {
  int exitCode;
  std::string errors; // what it wrote to its error stream
};

// Starts the program found in gfBinDir(), with its own path as the first argument and args after
// it, and hands back the exit code and the error text. Standard output is dropped, so the --print
// used below is shown to be accepted, but what it lists is not checked.
SRun RunSetup(const SArgs &args)
{
  SArgs argv = {gfBinDir() + "/setup"};
  argv.insert(argv.end(), args.begin(), args.end());
  SProgramRun run = gfRunProgram(argv);
  return {run.mExit, run.mErr};
}

} // namespace

TEST(SetupCli, SetKeepsOtherLinesAndRefusesBadArguments) {
  // The process id keeps runs going on at the same time from sharing one file.
  std::string path = std::string(::testing::TempDir()) + "/cli_" + std::to_string(getpid()) + ".ini";
  {
    // The inner block ends the stream's life, which flushes and closes the file before the program
    // opens it.
    std::ofstream out(path, std::ios::binary);
    out << "; my comment\n[Render]\nCoronas = 0\nMine = keep\n";
  }
  // One value replaces a line where it stands; the other needs a section that is not there, which
  // is added at the end after a blank line.
  SRun set = RunSetup({"--ini", path, "--set", "Render.Coronas=1", "--set", "Video.Width=800", "--print"});
  EXPECT_EQ(0, set.exitCode);
  EXPECT_EQ("", set.errors);
  EXPECT_EQ("; my comment\n[Render]\nCoronas = 1\nMine = keep\n\n[Video]\nWidth = 800\n", gfSetupTestRead(path));
  // Exit code 2 goes with arguments that are refused, 1 with a file that cannot be written.
  struct {
    SArgs args;
    int exitCode;
    std::string errors;
  } refused[] = {
      {{"--ini", path, "--set", "NoDot=1"}, 2, "setup: expected Section.Key=value, got \"NoDot=1\"\n"},
      {{"--ini", path, "--set", "Render. x=1"},
       2,
       "setup: unknown key \"Render. x\" (setup --print lists the keys); " + path + " not changed\n"},
      {{"--bogus"},
       2,
       "setup: unknown option \"--bogus\"\n"
       "usage: setup [--ini FILE] [--set Section.Key=value]... [--print] [--force]\n"
       "  --ini FILE                the settings file (Druvo.ini)\n"
       "  --set Section.Key=value   set one of the setup pages' keys (again for more)\n"
       "  --print                   print every key as the setup pages read it\n"
       "  --force                   set keys even in a file with lines that are no section,\n"
       "                            key or comment (kept as they stand), or in a read-only\n"
       "                            file (replaced, keeping its mode); without it such a\n"
       "                            file is named and left as it is\n"},
      // No file was there: none is said to be unchanged.
      {{"--ini", "/nonexistent-dir/x.ini", "--set", "Render.Coronas=1"},
       1,
       "setup: cannot write /nonexistent-dir/x.ini: no folder /nonexistent-dir\n"},
  };
  for (auto& r : refused) {
    SRun run = RunSetup(r.args);
    EXPECT_EQ(r.exitCode, run.exitCode) << gfJoined(r.args);
    EXPECT_EQ(r.errors, run.errors) << gfJoined(r.args);
  }
  // The same text as before the loop: the refused runs that named this file left it alone.
  EXPECT_EQ("; my comment\n[Render]\nCoronas = 1\nMine = keep\n\n[Video]\nWidth = 800\n", gfSetupTestRead(path));
  remove(path.c_str());
}
