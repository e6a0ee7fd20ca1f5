// The life-cycle check's judgement and its command line: an object count
// is judged from the chosen cycle to the end of the run, and the warm-up
// follows the cycles asked when it is not given.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../tools/ToolRun.h"
#include "CycleCounts.h"
#include "D3D8.h"
#include "Platform.h"
#include "PlatformCounts.h"
#include "Windows.h"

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

// One object of each kind a closed package must not keep, made through the
// stand-ins in the first cycle of a run read as korcycle reads it (the same
// reader of the platform's counts, the same judgement): held to the end it
// is left behind, under its own count's name and no other; let go before
// the end, nothing is.
TEST(LifeCycle, EachObjectAClosedPackageKeepsIsLeftBehind)
{
  WNDCLASSA wc;
  memset(&wc, 0, sizeof(wc));
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "LifeCycleTest";
  ASSERT_NE(RegisterClassA(&wc), 0);
  auto window = [] {
    return CreateWindowExA(0, "LifeCycleTest", "leak", WS_OVERLAPPED, 0, 0, 64, 48, nullptr, nullptr,
                           nullptr, nullptr);
  };
  HMODULE gl = LoadLibraryA("OpenGL32");
  ASSERT_NE(gl, nullptr);
  auto createContext = (HGLRC(*)(HDC))(void (*)())GetProcAddress(gl, "wglCreateContext");
  auto deleteContext = (BOOL(*)(HGLRC))(void (*)())GetProcAddress(gl, "wglDeleteContext");
  ASSERT_TRUE(createContext && deleteContext);
  const struct
  {
    const char *name;
    int SHeld::*field;
    std::function<void *()> plant;
    std::function<void(void *)> free;
  } cases[] = {
      {"windows", &SHeld::mWindows, [&]() -> void * { return (void *)window(); },
       [](void *o) { DestroyWindow((HWND)o); }},
      {"window classes", &SHeld::mClasses,
       [] {
         WNDCLASSA leak;
         memset(&leak, 0, sizeof(leak));
         leak.lpfnWndProc = DefWindowProcA;
         leak.lpszClassName = "LifeCycleLeak";
         return (void *)(uintptr_t)RegisterClassA(&leak);
       },
       [](void *) { UnregisterClassA("LifeCycleLeak", nullptr); }},
      {"device contexts", &SHeld::mDCs, [] { return (void *)GetDC(nullptr); },
       [](void *o) { ReleaseDC(nullptr, (HDC)o); }},
      // Made on a window's DC, the window and its DC gone again at once.
      {"GL contexts", &SHeld::mContexts,
       [&] {
         HWND wnd = window();
         HDC dc = GetDC(wnd);
         HGLRC rc = createContext(dc);
         ReleaseDC(wnd, dc);
         DestroyWindow(wnd);
         return (void *)rc;
       },
       [&](void *o) { deleteContext((HGLRC)o); }},
      {"Direct3D objects", &SHeld::mD3D, [] { return (void *)Direct3DCreate8(D3D_SDK_VERSION); },
       [](void *o) { ((IDirect3D8 *)o)->Release(); }},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    CPlatformCounts counts;
    std::vector<SHeld> held = {counts.mfRead()};
    void *object = c.plant();
    ASSERT_NE(object, nullptr);
    for (int cycle = 1; cycle <= 5; cycle++)
      held.push_back(counts.mfRead());
    const int before = held[0].*c.field;
    ASSERT_GE(before, 0);
    const std::string n = std::to_string(before + 1);
    EXPECT_EQ(gfCycleCountGrowth(held, 2),
              std::vector<std::string>{std::string(c.name) + " grow: " + std::to_string(before) +
                                       " before the first cycle, " + n + " after cycle 2, up to " + n + ", " + n +
                                       " after the last"});
    c.free(object);
    held.push_back(counts.mfRead());
    const std::vector<std::string> none = gfCycleCountGrowth(held, 2);
    EXPECT_TRUE(none.empty()) << none[0];
  }
  FreeLibrary(gl);
  UnregisterClassA("LifeCycleTest", nullptr);
}

// Without --from the warm-up is a part of the cycles asked, so that a short
// run is taken. Memory is judged in thirds of the cycles after the chosen
// one, each third at least a cycle long: a run too short for that, or a
// --from that leaves fewer than three cycles after it, is a misuse, never a
// "flat".
TEST(LifeCycle, TheWarmUpFollowsTheCyclesAsked)
{
  const struct
  {
    std::vector<std::string> args;
    int exit;
    std::string err, out; // err whole; out a part of standard output
  } cases[] = {
      {{"--cycles", "5"}, 0, "", "after cycle 2, "},
      {{"--cycles", "7", "--from", "4"}, 0, "", "after cycle 4, "},
      {{"--cycles", "4"},
       2,
       "korcycle: --cycles 4 is too few to judge: memory is judged in thirds of the cycles after cycle 2, one "
       "cycle each at least; give 5 or more\n",
       ""},
      {{"--cycles", "2"},
       2,
       "korcycle: --cycles 2 is too few to judge: memory is judged in thirds of the cycles after cycle 1, one "
       "cycle each at least; give 5 or more\n",
       ""},
      {{"--cycles", "1"},
       2,
       "korcycle: --cycles 1 is too few to judge: memory is judged in thirds of the cycles after cycle 1, one "
       "cycle each at least; give 5 or more\n",
       ""},
      {{"--cycles", "6", "--from", "4"},
       2,
       "korcycle: --from 4 leaves 2 of --cycles 6 after it, too few to judge: memory is judged in thirds of the "
       "cycles after --from, one cycle each at least; give --cycles 7 or more\n",
       ""},
      {{"--cycles", "5", "--from", "5"},
       2,
       "korcycle: --from 5 leaves 0 of --cycles 5 after it, too few to judge: memory is judged in thirds of the "
       "cycles after --from, one cycle each at least; give --cycles 8 or more\n",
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
    SToolRun run = gfRunTool("korcycle", {"--data", data, "--level", c.level, "--cycles", "5", "--quiet"});
    EXPECT_EQ(run.mExit, 2);
    EXPECT_EQ(run.mErr, c.err);
    EXPECT_EQ(run.mOut, "");
  }
}
