// korview's command line as a newcomer meets it: what --level takes and
// what it refuses, where the pictures go and when their folders are made,
// what the null driver does not write, the system's reason for what cannot
// be read or written, a view list's bad line as bad input, and each
// package handed only its own console variables.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "../tools/ToolRun.h"
#include "PipeAndDeviceFiles.h"

namespace
{
std::string sData() { return gfBinDir() + "/../data"; }

// korview under a time limit: what is not refused at once may block.
SToolRun sRun(const std::vector<std::string> &args, const std::string &cwd = std::string())
{
  std::vector<std::string> all = {"20", gfBinDir() + "/korview"};
  all.insert(all.end(), args.begin(), args.end());
  return gfRunTool("/usr/bin/timeout", all, cwd);
}
} // namespace

// A level is a .dlv file named from inside the data's Levels folder, as
// the package looks it up through the host's Levels search path; a path of
// the user's own is refused with what --level takes (and, for a file in
// some Levels folder, the options that name it), before anything is drawn
// or made.
TEST(ViewerCommand, ALevelIsNamedFromInsideTheLevelsFolder)
{
  CScratch dir;
  const std::string data = dir / "d", levels = data + "/Levels";
  ASSERT_EQ(mkdir(data.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(levels.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((levels + "/sub").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir / "here").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir / "here/Levels").c_str(), 0755), 0);
  std::vector<uint8_t> sample;
  ASSERT_TRUE(gfReadFileBytes(sData() + "/Levels/sample.dlv", sample));
  for (const std::string &to : {levels + "/sub/sample.dlv", dir / "here/Levels/room.dlv"})
    ASSERT_TRUE(gfWriteFileBytes(to, sample));
  CTestFifo fifo(levels + "/pipe.dlv");
  ASSERT_TRUE(fifo.mfOpen());
  ASSERT_EQ(mkdir((levels + "/folder.dlv").c_str(), 0755), 0);
  const struct
  {
    std::string level;
    int exit;
    std::string err; // whole
  } cases[] = {
      {"none", 2,
       "korview: --level none: a level is a .dlv file in the data's Levels folder (" + levels +
           "); without --level the viewer draws one cleared frame\n"},
      {"/etc/passwd", 2,
       "korview: --level /etc/passwd: a level is named inside the data's Levels folder (" + levels +
           "), not by a path\n"},
      {dir / "here/Levels/room.dlv", 2,
       "korview: --level " + dir / "here/Levels/room.dlv" +
           ": a level is named inside the data's Levels folder (" + levels +
           "), not by a path; for that file give --data " + dir / "here" + " --level room.dlv\n"},
      {"here/Levels/room.dlv", 2,
       "korview: --level here/Levels/room.dlv: no such level in " + levels +
           "; a level is named inside the data's Levels folder, not by a path from the working folder; for "
           "that "
           "file give --data here --level room.dlv\n"},
      {"pipe.dlv", 1, "korview: the level pipe.dlv: " + levels + "/pipe.dlv is not a regular file: a pipe\n"},
      {"folder.dlv", 1,
       "korview: the level folder.dlv: " + levels + "/folder.dlv is not a regular file: a folder\n"},
      // A level in a folder below Levels, named from there, loads.
      {"sub/sample.dlv", 0, ""},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.level);
    SToolRun run = sRun({"--data", data, "--level", c.level, "--size", "32x24"}, dir.mPath);
    EXPECT_EQ(run.mExit, c.exit) << run.mErr;
    if (c.exit) {
      EXPECT_EQ(run.mErr, c.err);
    } else {
      EXPECT_NE(run.mOut.find("1 frame of 32 x 24 written to out/frame.png\n"), std::string::npos)
          << run.mOut;
    }
    EXPECT_EQ(gfExists(dir / "out"), c.exit == 0);
    EXPECT_TRUE(fifo.mfIsFifo());
    EXPECT_TRUE(gfRemoveTree(dir / "out"));
  }
}

// The --level rule at its edges, for both host programs: ".dlv" is the
// longest name refused for its length and "a.dlv" the shortest taken; a
// ".." component between either slash leads out of the Levels folder and is
// refused even where the file it reaches is a level (and even back into
// Levels), while a name that merely starts with dots is a name.
TEST(ViewerCommand, TheLevelRuleHoldsAtItsEdges)
{
  CScratch dir;
  const std::string data = dir / "d", levels = data + "/Levels";
  for (const std::string &folder : {data, levels, levels + "/sub", dir / "other"})
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0) << folder;
  std::vector<uint8_t> sample;
  ASSERT_TRUE(gfReadFileBytes(sData() + "/Levels/sample.dlv", sample));
  for (const std::string &to : {levels + "/a.dlv", levels + "/...dlv", levels + "/..a.dlv", dir / "other/x.dlv"})
    ASSERT_TRUE(gfWriteFileBytes(to, sample));
  // The rest of the sample data, so that korcycle's cycles of a level taken run without errors.
  for (const char *folder : {"Textures", "Models", "Terrain", "System", "Effectors"})
    ASSERT_EQ(symlink((sData() + "/" + folder).c_str(), (data + "/" + folder).c_str()), 0) << folder;
  const std::string outOfIt = ": a level is named inside the data's Levels folder (" + levels + "), not by a path out of it\n";
  const struct
  {
    std::string level;
    int exit;
    std::string err; // whole, after "program: --level NAME"; korview adds what it does without --level
    bool without;
  } cases[] = {
      {".dlv", 2, ": a level is a .dlv file in the data's Levels folder (" + levels + ")", true},
      {"a.dlv", 0, "", false},
      {"../../other/x.dlv", 2, outOfIt, false},
      {"..\\..\\other\\x.dlv", 2, outOfIt, false},
      {"../Levels/a.dlv", 2, outOfIt, false},
      {"sub/../a.dlv", 2, outOfIt, false},
      {"sub\\..", 2, outOfIt, false},
      {"..", 2, outOfIt, false},
      {"...dlv", 0, "", false},
      {"..a.dlv", 0, "", false},
  };
  for (const std::string program : {"korview", "korcycle"})
    for (auto &c : cases) {
      SCOPED_TRACE(program + " " + c.level);
      std::vector<std::string> args = {"20", gfBinDir() + "/" + program, "--data", data, "--level", c.level};
      if (program == "korview")
        args.insert(args.end(), {"--size", "32x24"});
      else
        args.insert(args.end(), {"--cycles", "4", "--from", "1", "--frames", "0", "--quiet", "--growth", "1000000"});
      SToolRun run = gfRunTool("/usr/bin/timeout", args, dir.mPath);
      EXPECT_EQ(run.mExit, c.exit) << run.mErr;
      if (c.exit) {
        std::string end = c.err;
        if (c.without && program == "korview")
          end += "; without --level the viewer draws one cleared frame";
        if (c.without)
          end += "\n";
        EXPECT_EQ(run.mErr, program + ": --level " + c.level + end);
        EXPECT_EQ(run.mOut, "");
      } else if (program == "korview") {
        EXPECT_NE(run.mOut.find("1 frame of 32 x 24 written to out/frame.png\n"), std::string::npos) << run.mOut;
      } else {
        EXPECT_NE(run.mOut.find("korcycle: KorGL, all steps, 4 cycles"), std::string::npos) << run.mOut;
        EXPECT_EQ(run.mErr, "");
      }
      EXPECT_EQ(gfExists(dir / "out/frame.png"), c.exit == 0 && program == "korview");
      remove((dir / "out/frame.png").c_str());
      rmdir((dir / "out").c_str());
    }
}

// A first picture that cannot be written after its folders were made takes
// those folders away again, the ones that were there before kept: a name
// too long for the file system, and a path that comes back out of the new
// folders to one that is there.
TEST(ViewerCommand, AFailedFirstPictureTakesItsNewFoldersAway)
{
  CScratch dir;
  ASSERT_EQ(mkdir((dir / "kept").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir / "kept/folder").c_str(), 0755), 0);
  const std::string longName = std::string(300, 'x') + ".png";
  const struct
  {
    std::string png, reason;
    std::vector<std::string> gone;
  } cases[] = {
      {"a/b/" + longName, strerror(ENAMETOOLONG), {"a"}},
      {"kept/a/b/" + longName, strerror(ENAMETOOLONG), {"kept/a"}},
      {"a/b/../../kept/folder", "it is a folder", {"a"}},
      {"kept/a/../folder", "it is a folder", {"kept/a"}},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.png.substr(0, 40));
    SToolRun run = sRun({"--data", sData(), "--size", "32x24", "--png", c.png}, dir.mPath);
    EXPECT_EQ(run.mExit, 1) << run.mErr;
    EXPECT_EQ(run.mErr, "korview: cannot write " + c.png + ": " + c.reason + "\n");
    for (const std::string &folder : c.gone)
      EXPECT_FALSE(gfExists(dir / folder)) << folder;
    EXPECT_TRUE(gfExists(dir / "kept/folder"));
    EXPECT_FALSE(gfExists(dir / "out"));
  }
}

// The picture's folders are made as the first picture is written, for the
// default out/frame.png and a --png path alike; a run that fails before
// it writes a picture leaves no folder behind, and what stands in the way
// of one is named.
TEST(ViewerCommand, APicturesFoldersAreMadeWhenItIsWritten)
{
  CScratch dir;
  ASSERT_TRUE(gfWriteFileBytes(dir / "file", {'x'}));
  const struct
  {
    std::vector<std::string> args;
    int exit;
    std::string picture; // written, under the working folder
    std::vector<std::string> absent;
    std::string err; // a part of standard error
  } cases[] = {
      {{}, 0, "out/frame.png", {}, ""},
      {{"--png", "out/hall.png"}, 0, "out/hall.png", {}, ""},
      {{"--png", "a/b/c/hall.png"}, 0, "a/b/c/hall.png", {}, ""},
      {{"--out", "pictures/new"}, 0, "pictures/new/frame.png", {}, ""},
      {{"--level", "nosuch.dlv"}, 1, "", {"out"}, "korview: the level nosuch.dlv did not load"},
      {{"--picture", "Pictures/nosuch", "--png", "p/x.png"},
       1,
       "",
       {"p"},
       "korview: the picture Pictures/nosuch"},
      {{"--png", "file/x.png"}, 1, "", {}, "korview: cannot write file/x.png: file is not a folder\n"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.args.empty() ? "out/frame.png" : c.args.back());
    std::vector<std::string> args = {"--data", sData(), "--size", "32x24"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SToolRun run = sRun(args, dir.mPath);
    EXPECT_EQ(run.mExit, c.exit) << run.mErr;
    if (!c.picture.empty()) {
      std::vector<uint8_t> png;
      EXPECT_TRUE(gfReadFileBytes(dir / c.picture, png));
      EXPECT_GT(png.size(), 8u);
    }
    for (const std::string &folder : c.absent)
      EXPECT_FALSE(gfExists(dir / folder)) << folder;
    EXPECT_NE(run.mErr.find(c.err), std::string::npos) << run.mErr;
    for (const char *made : {"out", "a", "pictures", "p"})
      EXPECT_TRUE(gfRemoveTree(dir / made));
  }
}

// The null driver draws no pixels: the run says that no picture was
// written, and makes no folder for one.
TEST(ViewerCommand, TheNullDriverSaysItWritesNoPicture)
{
  CScratch dir;
  for (std::vector<std::string> extra : {std::vector<std::string>{}, {"--frames", "2"}}) {
    std::vector<std::string> args = {"--data", sData(), "--driver", "null", "--size", "32x24"};
    args.insert(args.end(), extra.begin(), extra.end());
    SToolRun run = sRun(args, dir.mPath);
    EXPECT_EQ(run.mExit, 0) << run.mErr;
    const std::string frames = extra.empty() ? "1 frame" : "2 frames";
    EXPECT_NE(run.mOut.find(frames +
                            " of 32 x 24 drawn on the null driver, which draws no pixels: no picture "
                            "written\n"),
              std::string::npos)
        << run.mOut;
    EXPECT_EQ(run.mOut.find("written to"), std::string::npos) << run.mOut;
    EXPECT_FALSE(gfExists(dir / "out"));
  }
}

// A picture or the log that is the level, a view list or the other output,
// by its name, another spelling, a link or a hard link, is a misuse:
// refused before anything is drawn or written, every file left as it was,
// bytes, inode and all, and no output of the run left behind.
TEST(ViewerCommand, AnOutputThatIsAnInputIsRefused)
{
  CScratch dir;
  ASSERT_EQ(mkdir((dir / "d").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir / "d/Levels").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir / "o").c_str(), 0755), 0);
  std::vector<uint8_t> sample;
  ASSERT_TRUE(gfReadFileBytes(sData() + "/Levels/sample.dlv", sample));
  ASSERT_TRUE(gfWriteFileBytes(dir / "d/Levels/sample.dlv", sample));
  const std::string views = "hall 128 128 96 10 20 0 1 : the hall\n", log = "an old log\n";
  ASSERT_TRUE(gfWriteFileBytes(dir / "views.txt", std::vector<uint8_t>(views.begin(), views.end())));
  ASSERT_TRUE(gfWriteFileBytes(dir / "k.log", std::vector<uint8_t>(log.begin(), log.end())));
  ASSERT_TRUE(gfWriteFileBytes(dir / "k.png", std::vector<uint8_t>(log.begin(), log.end())));
  ASSERT_EQ(symlink("d/Levels/sample.dlv", (dir / "l.dlv").c_str()), 0);
  ASSERT_EQ(symlink("d/Levels/sample.dlv", (dir / "s-0002.png").c_str()), 0);
  ASSERT_EQ(symlink("k.png", (dir / "kl.log").c_str()), 0);
  ASSERT_EQ(link((dir / "d/Levels/sample.dlv").c_str(), (dir / "h.dlv").c_str()), 0);
  ASSERT_EQ(link((dir / "d/Levels/sample.dlv").c_str(), (dir / "o/frame.png").c_str()), 0);
  const char *const files[] = {"d/Levels/sample.dlv", "views.txt", "k.log", "k.png", "l.dlv",
                               "s-0002.png",          "kl.log",    "h.dlv", "o/frame.png"};
  std::vector<SOnDisk> before;
  for (const char *name : files)
    before.push_back(gfOnDisk(dir / name));
  const std::string level = "sample.dlv";
  const struct
  {
    std::vector<std::string> args;
    std::string err; // whole, after "korview: "
  } cases[] = {
      {{"--level", level, "--png", "d/Levels/sample.dlv"},
       "d/Levels/sample.dlv is the level sample.dlv itself: give another --png"},
      {{"--level", "SAMPLE.dlv", "--png", "l.dlv"},
       "l.dlv is the level SAMPLE.dlv itself: give another --png"},
      {{"--level", level, "--log", "h.dlv"}, "h.dlv is the level sample.dlv itself: give another --log"},
      {{"--level", level, "--out", "o"}, "o/frame.png is the level sample.dlv itself: give another --out"},
      {{"--level", level, "--frames", "3", "--png", "s.png"},
       "s-0002.png is the level sample.dlv itself: give another --png"},
      {{"--view", "views.txt", "hall", "--png", "views.txt"},
       "views.txt is the view list views.txt itself: give another --png"},
      {{"--view", "./views.txt", "hall", "--log", "views.txt"},
       "views.txt is the view list ./views.txt itself: give another --log"},
      {{"--log", "k.log", "--png", "k.log"}, "k.log is the log k.log itself: give another --png"},
      {{"--log", "kl.log", "--png", "k.png"}, "k.png is the log kl.log itself: give another --png"},
      // A log that is not there yet is asked of once it is, and goes again.
      {{"--log", "new.png", "--png", "new.png"}, "new.png is the log new.png itself: give another --png"},
  };
  for (auto &c : cases) {
    std::string what;
    for (const std::string &a : c.args)
      what += " " + a;
    SCOPED_TRACE(what);
    std::vector<std::string> args = {"--data", "d", "--size", "32x24"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SToolRun run = sRun(args, dir.mPath);
    EXPECT_EQ(run.mExit, 2) << run.mErr;
    EXPECT_EQ(run.mErr, "korview: " + c.err + "\n");
    EXPECT_EQ(run.mOut, "");
    for (size_t i = 0; i < before.size(); i++)
      EXPECT_TRUE(before[i] == gfOnDisk(dir / files[i])) << files[i] << " changed";
    for (const char *made : {"out", "new.png", "s-0001.png", "s-0003.png"})
      EXPECT_FALSE(gfExists(dir / made)) << made;
  }
  // A device is written into, never replaced: both outputs may be one.
  SToolRun run =
      sRun({"--data", "d", "--size", "32x24", "--log", "/dev/null", "--png", "/dev/null"}, dir.mPath);
  EXPECT_EQ(run.mExit, 0) << run.mErr;
}

// A view list or a log that cannot be had is named with the system's
// reason; a view list that is no regular file is refused before it is
// opened, so that a pipe never blocks the viewer.
TEST(ViewerCommand, WhatCannotBeReadOrWrittenGivesTheSystemsReason)
{
  CScratch dir;
  CTestFifo fifo(dir / "views.fifo");
  ASSERT_TRUE(fifo.mfOpen());
  const std::string full = gfFullDevice(dir.mPath);
  const struct
  {
    std::vector<std::string> args;
    std::string err; // the first line of standard error
  } cases[] = {
      {{"--view", dir / "nosuch.txt", "hall"},
       "korview: cannot read the view list " + dir / "nosuch.txt" + ": " + strerror(ENOENT) + "\n"},
      {{"--view", fifo.mPath, "hall"},
       "korview: cannot read the view list " + fifo.mPath + ": not a regular file: a pipe\n"},
      {{"--view", "/dev/null", "hall"},
       "korview: cannot read the view list /dev/null: not a regular file: a character device\n"},
      {{"--view", dir.mPath, "hall"},
       "korview: cannot read the view list " + dir.mPath + ": not a regular file: a folder\n"},
      {{"--log", dir / "none/k.log"},
       "korview: cannot write the log file '" + dir / "none/k.log" + "': " + strerror(ENOENT) + "\n"},
      {{"--log", full, "--png", dir / "x.png"},
       "korview: cannot write the log file '" + full + "': " + strerror(ENOSPC) + "\n"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.args[1]);
    std::vector<std::string> args = {"--data", sData(), "--size", "32x24"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SToolRun run = sRun(args, dir.mPath);
    EXPECT_EQ(run.mExit, 1) << run.mErr;
    EXPECT_EQ(run.mErr.substr(0, run.mErr.find('\n') + 1), c.err);
    EXPECT_TRUE(fifo.mfIsFifo());
    EXPECT_TRUE(fifo.mfDrain().empty());
  }
  EXPECT_FALSE(gfExists(dir / "none"));
  EXPECT_FALSE(gfExists(dir / "out"));
}

// A view list with a line that does not read is bad input (1); a view the
// list does not name, or --view without its list and name, a misuse (2).
TEST(ViewerCommand, AViewListsBadLineIsBadInput)
{
  CScratch dir;
  const std::string list = dir / "views.txt";
  const std::string text = "# views\nhall 128 128 96 10 20 0 1 : the hall\nbad 1 2 three 0 0 0 1 : no\n";
  ASSERT_TRUE(gfWriteFileBytes(list, std::vector<uint8_t>(text.begin(), text.end())));
  const std::string good = dir / "good.txt", goodText = "hall 128 128 96 10 20 0 1 : the hall\n";
  ASSERT_TRUE(gfWriteFileBytes(good, std::vector<uint8_t>(goodText.begin(), goodText.end())));
  const struct
  {
    std::vector<std::string> args;
    int exit;
    std::string err; // the first line of standard error
  } cases[] = {
      {{"--view", list, "hall"},
       1,
       "korview: " + list + ": line 3: not a view: bad 1 2 three 0 0 0 1 : no\n"},
      {{"--view", good, "nosuch"}, 2, "korview: " + good + " names no view nosuch\n"},
      {{"--view", good}, 2, "korview: --view needs a list and a name\n"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.args.back());
    std::vector<std::string> args = {"--data", sData(), "--driver", "null"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SToolRun run = sRun(args, dir.mPath);
    EXPECT_EQ(run.mExit, c.exit) << run.mErr;
    EXPECT_EQ(run.mErr.substr(0, run.mErr.find('\n') + 1), c.err);
    EXPECT_EQ(run.mOut, "");
  }
}

// A view's options set both packages' variables (the sky view: a KorGL
// filter and a KorD3D8 one); each package is handed only its own, by the
// name's prefix, and a name of its own that it does not know is still
// said. r_ and the host's variables go to both.
TEST(ViewerCommand, EachPackageIsHandedOnlyItsOwnVariables)
{
  CScratch dir;
  const std::string views = std::string(SOURCE_DIR) + "/data/views.txt";
  const struct
  {
    const char *package;
    std::vector<std::string> args;
    std::string err; // whole
  } cases[] = {
      {"KorGL",
       {"--view", views, "sky", "--frames", "1", "--set", "gl_NoSuchFilter", "1", "--set", "d3d8_NoSuchCap",
        "1", "--set", "r_NoSuchFlag", "1"},
       "korview: --set gl_NoSuchFilter: no console variable of that name; the value is not used\n"
       "korview: --set r_NoSuchFlag: no console variable of that name; the value is not used\n"},
      {"KorD3D8",
       {"--view", views, "sky", "--frames", "1", "--set", "GL_NoSuchFilter", "1", "--set", "D3D8_NoSuchCap",
        "1", "--set", "r_NoSuchFlag", "1"},
       "korview: --set D3D8_NoSuchCap: no console variable of that name; the value is not used\n"
       "korview: --set r_NoSuchFlag: no console variable of that name; the value is not used\n"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.package);
    std::vector<std::string> args = {"--data", sData(), "--package", c.package,
                                     "--size", "32x24", "--png",     dir / "v.png"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SToolRun run = sRun(args);
    EXPECT_EQ(run.mExit, 0) << run.mErr;
    EXPECT_EQ(run.mErr, c.err);
    EXPECT_TRUE(gfExists(dir / "v.png"));
    remove((dir / "v.png").c_str());
  }
}

// The viewer and the life-cycle host word a misused option as the tools do,
// the usage after it on standard error, exit 2; --help and -h give the usage
// on standard output.
TEST(ViewerCommand, MisusedOptionsAreSaidAsTheToolsSayThem)
{
  const struct
  {
    const char *program;
    std::vector<std::string> args;
    std::string line; // the first line of standard error; empty: --help
  } cases[] = {
      {"korview", {"--bogus"}, "korview: unknown option \"--bogus\""},
      {"korview", {"-bogus"}, "korview: unknown option \"-bogus\""},
      {"korview", {"--size", "32x24", "--png"}, "korview: --png needs a value"},
      {"korview", {"--help"}, ""},
      {"korview", {"-h"}, ""},
      {"korcycle", {"--bogus"}, "korcycle: unknown option \"--bogus\""},
      {"korcycle", {"--data"}, "korcycle: --data needs a value"},
      {"korcycle", {"--help"}, ""},
      {"korcycle", {"-h"}, ""},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.args.back());
    SToolRun help = gfRunTool(c.program, {"--help"});
    ASSERT_EQ(help.mOut.rfind(std::string("usage: ") + c.program + " [options]\n", 0), 0u) << help.mOut;
    SToolRun run = gfRunTool(c.program, c.args);
    if (c.line.empty()) {
      EXPECT_EQ(run.mExit, 0);
      EXPECT_EQ(run.mOut, help.mOut);
      EXPECT_EQ(run.mErr, "");
    } else {
      EXPECT_EQ(run.mExit, 2);
      EXPECT_EQ(run.mErr, c.line + "\n" + help.mOut);
      EXPECT_EQ(run.mOut, "");
    }
  }
}

// --data names a folder: what is there instead is said, for either host
// program, before anything is loaded (exit 2).
TEST(ViewerCommand, DataThatIsNoFolderIsSaidSo)
{
  CScratch dir;
  CTestFifo fifo(dir / "data.fifo");
  ASSERT_TRUE(fifo.mfOpen());
  const std::string file = dir / "data.txt";
  ASSERT_TRUE(gfWriteFileBytes(file, std::vector<uint8_t>{'x'}));
  const struct
  {
    std::string data, what;
  } cases[] = {
      {file, "is not a folder: a regular file"},
      {fifo.mPath, "is not a folder: a pipe"},
      {"/dev/null", "is not a folder: a character device"},
      {dir / "none", "does not exist"},
  };
  for (const char *program : {"korview", "korcycle"})
    for (auto &c : cases) {
      SCOPED_TRACE(std::string(program) + " " + c.data);
      SToolRun run = gfRunTool("/usr/bin/timeout", {"20", gfBinDir() + "/" + program, "--data", c.data}, dir.mPath);
      EXPECT_EQ(run.mExit, 2);
      EXPECT_EQ(run.mErr, std::string(program) + ": data folder '" + c.data + "' " + c.what + "\n");
      EXPECT_EQ(run.mOut, "");
      EXPECT_TRUE(fifo.mfDrain().empty());
    }
  EXPECT_FALSE(gfExists(dir / "out"));
}

// A font or an effector script that is a pipe or a device, in data that is
// otherwise whole, is named and passed over: the viewer neither waits on
// the pipe nor reads the device, and draws with what it has.
TEST(ViewerCommand, AFontOrScriptThatIsNoFileIsNamedNotWaitedOn)
{
  CScratch dir;
  const std::string data = dir / "data";
  ASSERT_EQ(mkdir(data.c_str(), 0755), 0);
  for (const char *folder : {"Levels", "Textures", "Models", "Terrain"})
    ASSERT_EQ(symlink((sData() + "/" + folder).c_str(), (data + "/" + folder).c_str()), 0) << folder;
  // Scripts are copied: links among them are not followed.
  for (const char *folder : {"System", "Effectors"})
    ASSERT_EQ(gfCopyTree(sData() + "/" + folder, data + "/" + folder), "");
  // Nobody writes into these pipes: an open that waits for a writer waits
  // until the time limit.
  ASSERT_EQ(unlink((data + "/System/Font_medium.ofs").c_str()), 0);
  ASSERT_EQ(mkfifo((data + "/System/Font_medium.ofs").c_str(), 0600), 0);
  ASSERT_EQ(unlink((data + "/System/Font_large.ofs").c_str()), 0);
  ASSERT_EQ(symlink("/dev/zero", (data + "/System/Font_large.ofs").c_str()), 0);
  ASSERT_EQ(mkfifo((data + "/Effectors/Zed.des").c_str(), 0600), 0);
  SToolRun run = sRun({"--data", data, "--level", "sample.dlv", "--driver", "null", "--size", "32x24"}, dir.mPath);
  EXPECT_EQ(run.mExit, 0) << run.mErr;
  for (const std::string &line :
       {"korview: package error: Effector script '" + data +
            "/Effectors/Zed.des' cannot be opened: not a regular file: a pipe\n",
        "korview: package error: Font file '" + data +
            "/System/Font_medium.ofs' cannot be opened: not a regular file: a pipe\n",
        "korview: package error: Font file '" + data +
            "/System/Font_large.ofs' cannot be opened: not a regular file: a character device\n"})
    EXPECT_NE(run.mErr.find(line), std::string::npos) << line << run.mErr;
}
