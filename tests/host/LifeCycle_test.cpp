// The life-cycle check's judgement and its command line: an object count
// is judged from the chosen cycle to the end of the run, and the warm-up
// follows the cycles asked when it is not given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../tools/ToolRun.h"
#include "CycleCounts.h"

namespace
{
// A run of reads, one a cycle (the first before the first cycle), of one
// count; every other count unknown.
std::vector<SHeld> sRun(int SHeld::*field, const std::vector<int> &counts)
{
  std::vector<SHeld> held(counts.size());
  for (size_t c = 0; c < counts.size(); c++)
    held[c].*field = counts[c];
  return held;
}
} // namespace

TEST(LifeCycle, AnObjectCountIsJudgedFromTheChosenCycleToTheEnd)
{
  const struct
  {
    const char *what;
    int SHeld::*field;
    std::vector<int> counts;
    size_t from;
    std::string line; // empty: flat
  } cases[] = {
      {"rose in the warm-up, down again by the chosen cycle",
       &SHeld::mGdi,
       {10, 14, 16, 12, 12, 12, 12},
       3,
       ""},
      {"rose after the chosen cycle and came back to it", &SHeld::mGdi, {10, 12, 12, 12, 15, 17, 12}, 2, ""},
      {"below the chosen cycle's at the end", &SHeld::mUser, {5, 9, 9, 7, 6}, 2, ""},
      {"one more every cycle",
       &SHeld::mGdi,
       {10, 11, 12, 13, 14, 15},
       2,
       "GDI objects grow: 10 before the first cycle, 12 after cycle 2, up to 15, 15 after the last"},
      {"a step up after the chosen cycle that stays",
       &SHeld::mUser,
       {3, 4, 4, 5, 5},
       2,
       "USER objects grow: 3 before the first cycle, 4 after cycle 2, up to 5, 5 after the last"},
      // A window a closed package still holds at the end is left behind,
      // piled up or not; one that a warm-up cycle held and let go is not.
      {"a window held from the first cycle on",
       &SHeld::mWindows,
       {0, 1, 1, 1},
       1,
       "windows grow: 0 before the first cycle, 1 after cycle 1, up to 1, 1 after the last"},
      {"a window a warm-up cycle held, gone since", &SHeld::mWindows, {0, 1, 0, 0, 0}, 2, ""},
      {"a context held for a while after the chosen cycle", &SHeld::mContexts, {0, 0, 0, 1, 1, 0}, 1, ""},
      {"GDI objects above the first read, flat from the chosen cycle", &SHeld::mGdi, {10, 12, 12, 12}, 1, ""},
      {"a count the platform stopped telling", &SHeld::mDCs, {0, 0, 1, -1}, 1, ""},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> lines = gfCycleCountGrowth(sRun(c.field, c.counts), c.from);
    if (c.line.empty()) {
      EXPECT_TRUE(lines.empty()) << lines[0];
    } else {
      EXPECT_EQ(lines, std::vector<std::string>{c.line});
    }
  }
}

// Without --from the warm-up is a part of the cycles asked, so that a short
// run is taken; one that leaves nothing to compare, or a --from at or past
// the cycles, is a misuse.
TEST(LifeCycle, TheWarmUpFollowsTheCyclesAsked)
{
  const struct
  {
    std::vector<std::string> args;
    int exit;
    std::string err, out; // err whole; out a part of standard output
  } cases[] = {
      {{"--cycles", "5"}, 0, "", "after cycle 2, "},
      {{"--cycles", "5", "--from", "4"}, 0, "", "after cycle 4, "},
      {{"--cycles", "5", "--from", "5"}, 2, "korcycle: --from 5 must be below --cycles 5\n", ""},
      {{"--cycles", "1"},
       2,
       "korcycle: --cycles 1 leaves no cycle to compare with the first: give 2 or more\n",
       ""},
  };
  const std::string data = gfBinDir() + "/../data";
  for (auto &c : cases) {
    // What is judged here is which cycles are compared, not the memory: five
    // cycles on a busy machine may read any working set, so its limit is
    // set far off.
    std::vector<std::string> args = {"--package", "KorGL", "--data", data, "--steps", "load", "--quiet",
                                     "--growth", "1000000"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SToolRun run = gfRunTool("korcycle", args);
    SCOPED_TRACE(c.args[1] + (c.args.size() > 2 ? " from " + c.args[3] : ""));
    EXPECT_EQ(run.mExit, c.exit) << run.mOut;
    EXPECT_EQ(run.mErr, c.err);
    EXPECT_NE(run.mOut.find(c.out), std::string::npos) << run.mOut;
    if (c.exit == 0) {
      EXPECT_NE(run.mOut.find("korcycle: flat\n"), std::string::npos) << run.mOut;
    }
  }
}

// The level is named as korview names it, and a name that is no level's is
// refused before the first cycle.
TEST(LifeCycle, ALevelIsNamedFromInsideTheLevelsFolder)
{
  const std::string data = gfBinDir() + "/../data";
  const struct
  {
    std::string level, err;
  } cases[] = {
      {"none",
       "korcycle: --level none: a level is a .dlv file in the data's Levels folder (" + data + "/Levels)\n"},
      {data + "/Levels/sample.dlv",
       "korcycle: --level " + data +
           "/Levels/sample.dlv: a level is named inside the data's Levels folder (" + data +
           "/Levels), not by a path; for that file give --data " + data + " --level sample.dlv\n"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.level);
    SToolRun run = gfRunTool("korcycle", {"--data", data, "--level", c.level, "--cycles", "2", "--quiet"});
    EXPECT_EQ(run.mExit, 2);
    EXPECT_EQ(run.mErr, c.err);
    EXPECT_EQ(run.mOut, "");
  }
}
