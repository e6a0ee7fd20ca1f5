// Every program of the build's bin folder from tools/ and host/ (and the
// setup programs) answers --help and -h with its usage on standard output
// and 0, an unknown option with its usage on standard error and 2, and, run
// bare, the ones that need arguments give their usage and 2; none of them
// writes a file it was not asked to.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <dirent.h>

#include "ImageWriters.h"
#include "ToolRun.h"

namespace
{
// What a folder holds, by name.
std::vector<std::string> sNames(const std::string &dir)
{
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d))
      if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
        names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

// A level of one room, as the level writer reads it.
const char kOneRoom[] = "version 51\nroom one 0 0 0 128 128 64 w f c\n";

const char *const kPrograms[] = {"packtool", "textool",   "imgdecode", "setup",   "korview",    "mkmesh",
                                 "mkfigure", "mklevel",   "mkfont",    "mkterrain", "mkcontact", "mkseeds",
                                 "piccompare", "imgfixtures", "imagecheck", "setup-gui"};
} // namespace

TEST(Tools, RunBareEachGivesItsUsage)
{
  CScratch dir;
  for (const char *tool : kPrograms) {
    // korview alone draws a cleared frame; setup-gui alone opens its sheet.
    if (!strcmp(tool, "korview") || !strcmp(tool, "setup-gui"))
      continue;
    SToolRun run = gfRunTool(tool, {}, dir.mPath);
    EXPECT_EQ(2, run.mExit) << tool;
    EXPECT_EQ(0u, run.mErr.find(std::string("usage: ") + tool + " ")) << tool << ": " << run.mErr;
    EXPECT_EQ("", run.mOut) << tool;
    EXPECT_EQ(std::vector<std::string>(), sNames(dir.mPath)) << tool;
  }
  SToolRun help = gfRunTool("korview", {"--help"}, dir.mPath);
  EXPECT_EQ(0, help.mExit);
  EXPECT_EQ(0u, help.mOut.find("usage: korview [options]\n"));
}

TEST(Tools, HelpAndUnknownOptionsGiveTheUsageAndWriteNothing)
{
  CScratch dir;
  for (const char *tool : kPrograms) {
    if (!gfExists(gfBinDir() + "/" + tool)) {
      EXPECT_STREQ("setup-gui", tool) << "only the dialogs may be left out of a build";
      continue;
    }
    for (const char *help : {"--help", "-h"}) {
      SToolRun run = gfRunTool(tool, {help}, dir.mPath);
      EXPECT_EQ(0, run.mExit) << tool << " " << help << ": " << run.mErr;
      EXPECT_EQ(0u, run.mOut.find(std::string("usage: ") + tool)) << tool << " " << help << ": " << run.mOut;
      EXPECT_EQ("", run.mErr) << tool << " " << help;
    }
    // Also where the program takes operands: an option it lacks is no name.
    for (std::vector<std::string> args : {std::vector<std::string>{"--frobnicate"},
                                          std::vector<std::string>{"--frobnicate", "a", "b", "c"}}) {
      SToolRun run = gfRunTool(tool, args, dir.mPath);
      EXPECT_EQ(2, run.mExit) << tool << " " << args.size();
      EXPECT_NE(std::string::npos, run.mErr.find(std::string("usage: ") + tool)) << tool << ": " << run.mErr;
      EXPECT_EQ("", run.mOut) << tool;
    }
    EXPECT_EQ(std::vector<std::string>(), sNames(dir.mPath)) << tool;
  }
}

// The data-writing tools write where they are told, and only there.
TEST(Tools, DataToolsWriteOnlyIntoTheFoldersTheyAreGiven)
{
  CScratch dir;
  SToolRun mesh = gfRunTool("mkmesh", {"models"}, dir.mPath);
  EXPECT_EQ(0, mesh.mExit) << mesh.mErr;
  EXPECT_EQ(std::vector<std::string>{"models"}, sNames(dir.mPath));
  EXPECT_EQ(std::vector<std::string>{"pyramid.dmm"}, sNames(dir / "models"));
  // The body's skin needs a folder named for it.
  SToolRun body = gfRunTool("mkfigure", {"figures"}, dir.mPath);
  EXPECT_EQ(2, body.mExit);
  EXPECT_EQ(0u, body.mErr.find("mkfigure: the walking body needs --textures <folder> for its skin\nusage: mkfigure "))
      << body.mErr;
  EXPECT_FALSE(gfExists(dir / "figures"));
  SToolRun test = gfRunTool("mkfigure", {"figures", "--test"}, dir.mPath);
  EXPECT_EQ(0, test.mExit) << test.mErr;
  std::vector<std::string> top = sNames(dir.mPath);
  std::sort(top.begin(), top.end());
  EXPECT_EQ((std::vector<std::string>{"figures", "models"}), top);
  // A folder that cannot be made is said with the system's reason.
  ASSERT_TRUE(gfWriteFileBytes(dir / "plain", {}));
  SToolRun blocked = gfRunTool("mkmesh", {"plain/models"}, dir.mPath);
  EXPECT_EQ(1, blocked.mExit);
  EXPECT_EQ("mkmesh: cannot write plain/models/pyramid.dmm: Not a directory\n", blocked.mErr);
  ASSERT_EQ(0, remove((dir / "plain").c_str()));
  SToolRun scaled = gfRunTool("mkfigure", {"figures", "--test", "--scale", "big"}, dir.mPath);
  EXPECT_EQ(2, scaled.mExit);
  EXPECT_EQ(0u, scaled.mErr.find("mkfigure: --scale takes a number above 0, not \"big\"\n")) << scaled.mErr;
}

// The level writer's --copies takes a count of 1..256; anything else, or an
// option it does not know, is a misuse that writes nothing.
TEST(Tools, MklevelRefusesABadCopyCount)
{
  CScratch dir;
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"--copies", "0", "a.txt", "b.dlv"}, {"--copies", "257", "a.txt", "b.dlv"},
           {"--copies", "4x", "a.txt", "b.dlv"}, {"a.txt", "b.dlv", "--copies"}, {"--rooms", "a.txt", "b.dlv"}}) {
    SToolRun run = gfRunTool("mklevel", args, dir.mPath);
    EXPECT_EQ(2, run.mExit) << args[0] << " " << args[1];
    EXPECT_NE(std::string::npos, run.mErr.find("usage: mklevel ")) << run.mErr;
  }
}

// An unknown option is said one way by every program of tools/ (and setup):
// its name in quotes, then the usage.
TEST(Tools, AnUnknownOptionIsSaidOneWayByAll)
{
  CScratch dir;
  for (const char *tool : kPrograms) {
    // korview speaks through its own parser; setup-gui is the dialogs.
    if (!strcmp(tool, "korview") || !strcmp(tool, "setup-gui"))
      continue;
    SToolRun run = gfRunTool(tool, {"--frobnicate", "a", "b"}, dir.mPath);
    EXPECT_EQ(2, run.mExit) << tool;
    EXPECT_EQ(0u, run.mErr.find(std::string(tool) + ": unknown option \"--frobnicate\"\nusage: " + tool + " "))
        << tool << ": " << run.mErr;
  }
  // mkfigure's options are double-dashed like every other program's; the
  // single-dash spelling is no option.
  SToolRun old = gfRunTool("mkfigure", {"figures", "-textures", "skins"}, dir.mPath);
  EXPECT_EQ(2, old.mExit);
  EXPECT_EQ(0u, old.mErr.find("mkfigure: unknown option \"-textures\"\nusage: mkfigure ")) << old.mErr;
  EXPECT_EQ(std::vector<std::string>(), sNames(dir.mPath));
  SToolRun body = gfRunTool("mkfigure", {"figures", "--textures", "skins", "--scale", "6"}, dir.mPath);
  EXPECT_EQ(0, body.mExit) << body.mErr;
  EXPECT_TRUE(gfExists(dir / "figures/figure.dmd"));
  EXPECT_TRUE(gfExists(dir / "skins/figure"));
}

// Of an option given twice the last value counts, as each usage says: the
// first value alone would give the other outcome.
TEST(Tools, OfAnOptionGivenTwiceTheLastCounts)
{
  CScratch dir;
  SPicture a = gfPatternPicture(4, 4), b = a;
  for (size_t i = 0; i < b.mRGBA.size(); i += 4)
    b.mRGBA[i] = (uint8_t)(b.mRGBA[i] < 128 ? b.mRGBA[i] + 3 : b.mRGBA[i] - 3);
  ASSERT_TRUE(gfWriteFileBytes(dir / "a.png", gfWritePNG(a)));
  ASSERT_TRUE(gfWriteFileBytes(dir / "b.png", gfWritePNG(b)));
  ASSERT_TRUE(gfWriteFileBytes(dir / "one.txt", std::vector<uint8_t>(kOneRoom, kOneRoom + strlen(kOneRoom))));
  const struct
  {
    const char *mTool;
    std::vector<std::string> mArgs;
    int mExit;
  } cases[] = {
      {"piccompare", {"--level", "0", "--level", "5", "a.png", "b.png"}, 0},
      {"piccompare", {"--level", "5", "--level", "0", "a.png", "b.png"}, 1},
      {"piccompare", {"--share", "0", "--share", "100", "a.png", "b.png"}, 0},
      {"mklevel", {"--copies", "0", "--copies", "2", "one.txt", "one.dlv"}, 0},
      {"mklevel", {"--copies", "2", "--copies", "0", "one.txt", "two.dlv"}, 2},
      {"mkfigure", {"fig1", "--test", "--scale", "big", "--scale", "2"}, 0},
      {"mkfigure", {"fig2", "--test", "--scale", "2", "--scale", "big"}, 2},
  };
  for (const auto &c : cases) {
    SToolRun run = gfRunTool(c.mTool, c.mArgs, dir.mPath);
    EXPECT_EQ(c.mExit, run.mExit) << c.mTool << " " << c.mArgs[1] << " " << c.mArgs[3] << ": " << run.mErr;
  }
  EXPECT_TRUE(gfExists(dir / "one.dlv"));
  EXPECT_FALSE(gfExists(dir / "two.dlv"));
  EXPECT_FALSE(gfExists(dir / "fig2"));
  for (const char *tool : {"piccompare", "mklevel", "mkfigure"}) {
    SToolRun usage = gfRunTool(tool, {"--help"});
    EXPECT_NE(std::string::npos, usage.mOut.find("\n  an option given twice: its last value counts\n")) << tool;
  }
}
