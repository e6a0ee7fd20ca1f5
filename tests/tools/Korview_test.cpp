// korview as a newcomer meets it: it finds the built data by itself, stands
// where the level says a player starts, and says what went wrong and where:
// a level's first error, a null driver's missing picture, an unknown
// variable, a package that does not load.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

#include "LevelWriter.h"
#include "ToolRun.h"

namespace
{

std::string sRealPath(const std::string &path)
{
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) ? buf : path;
}

// A data folder with one level of one room and no player start.
void sWriteRoomLevel(const CScratch &dir, const char *room, const std::string &name,
                     void (*damage)(std::vector<SPackMember> &) = nullptr)
{
  SLevelDesc desc;
  std::string error;
  std::string text = std::string("version 51\nlightmap 200 200 200\nroom box ") + room +
                     " Textures/wall Textures/floor Textures/ceiling lightmap 0\n";
  ASSERT_TRUE(gfParseLevelText(text, &desc, &error)) << error;
  std::vector<SPackMember> lumps = gfBuildLevelLumps(desc, &error);
  ASSERT_FALSE(lumps.empty()) << error;
  if (damage)
    damage(lumps);
  mkdir((dir / "data").c_str(), 0755);
  mkdir((dir / "data/Levels").c_str(), 0755);
  ASSERT_TRUE(gfWriteFileBytes(dir / ("data/Levels/" + name), gfBuildPack(lumps)));
}

} // namespace

TEST(Korview, FindsTheBuiltDataAndStandsWhereThePlayerStarts)
{
  CScratch dir;
  // From a folder that holds no data: the build's own is beside the program.
  SToolRun run = gfRunTool("korview", {"--level", "sample.dlv", "--driver", "null"}, dir.mPath);
  EXPECT_EQ(0, run.mExit) << run.mErr;
  // The sample level's "entity info_player_start 128 128 32".
  EXPECT_NE(std::string::npos,
            run.mOut.find("camera at 128 128 32, angles 0 0 0: where the level's info_player_start stands\n"))
      << run.mOut;
  // What is given is kept, the rest comes from the level.
  struct
  {
    std::vector<std::string> given;
    const char *camera; // empty: the start camera is not used
  } cases[] = {
      {{"--pos", "1", "2", "3", "--angles", "10", "20", "0"}, ""},
      {{"--pos", "1", "2", "3"},
       "camera at 1 2 3, angles 0 0 0: the place given, the rest where the level's info_player_start stands\n"},
      {{"--angles", "10", "20", "0"},
       "camera at 128 128 32, angles 10 20 0: the rest where the level's info_player_start stands\n"},
  };
  for (auto &c : cases) {
    std::vector<std::string> args = {"--level", "sample.dlv", "--driver", "null"};
    args.insert(args.end(), c.given.begin(), c.given.end());
    SToolRun placed = gfRunTool("korview", args, dir.mPath);
    EXPECT_EQ(0, placed.mExit);
    size_t at = placed.mOut.find("camera at");
    if (!*c.camera)
      EXPECT_EQ(std::string::npos, at) << placed.mOut;
    else
      EXPECT_NE(std::string::npos, placed.mOut.find(c.camera)) << placed.mOut;
  }
}

TEST(Korview, WithoutBuiltDataItSaysWhereItLooked)
{
  // A folder of its own for the copy, so that what it looks for beside it
  // lies in the scratch folder too, never in the one above.
  CScratch dir;
  ASSERT_EQ(0, mkdir((dir / "bin").c_str(), 0755));
  std::string copy = dir / "bin/korview";
  std::vector<uint8_t> program;
  ASSERT_TRUE(gfReadFileBytes(gfBinDir() + "/korview", program));
  ASSERT_TRUE(gfWriteFileBytes(copy, program));
  ASSERT_EQ(0, chmod(copy.c_str(), 0755));
  SToolRun run = gfRunTool(copy, {"--level", "sample.dlv"}, dir.mPath);
  EXPECT_EQ(2, run.mExit);
  EXPECT_EQ("korview: no built data (a folder with Levels) in " + sRealPath(dir / "bin") +
                "/../data or build/data; build it (cmake --build build) or pass --data FOLDER\n",
            run.mErr);
}

TEST(Korview, ALevelWithoutPlayerStartIsSeenFromInsideItsFirstRoom)
{
  CScratch dir;
  struct
  {
    const char *room;
    const char *camera;
  } cases[] = {
      // The room's middle, 64 above its floor when it is higher than 128
      // (else half way up), facing along its longer side.
      {"0 0 0  256 128 128", "camera at 128 64 64, angles 0 0 0"},
      {"0 0 0  128 512 256", "camera at 64 256 64, angles 0 90 0"},
  };
  for (auto &c : cases) {
    sWriteRoomLevel(dir, c.room, "room.dlv");
    SToolRun run = gfRunTool("korview", {"--data", dir / "data", "--level", "room.dlv", "--driver", "null"});
    EXPECT_EQ(0, run.mExit) << run.mErr;
    EXPECT_NE(std::string::npos,
              run.mOut.find(std::string(c.camera) + ": inside the level's first room (it names no info_player_start)\n"))
        << run.mOut;
  }
}

TEST(Korview, AFailedLevelSaysItsFirstError)
{
  CScratch dir;
  sWriteRoomLevel(dir, "0 0 0 256 128 128", "short.dlv", [](std::vector<SPackMember> &lumps) {
    gfFindLump(lumps, "SHeader")->mData.resize(7);
  });
  struct
  {
    const char *level;
    std::string cause;
  } cases[] = {
      {"short.dlv", "<short.dlv> is not a DLV file"},
      {"nosuch.dlv", "CModel::mfLoadModel: <" + dir / "data/Levels/nosuch.dlv> not found"},
  };
  for (auto &c : cases) {
    SToolRun run = gfRunTool("korview", {"--data", dir / "data", "--level", c.level, "--driver", "null"});
    EXPECT_EQ(1, run.mExit) << c.level;
    EXPECT_NE(std::string::npos,
              run.mErr.find(std::string("korview: the level ") + c.level + " did not load: " + c.cause + "\n"))
        << run.mErr;
  }
}

TEST(Korview, WhatIsNotDoneIsSaid)
{
  CScratch dir;
  SToolRun run = gfRunTool("korview", {"--driver", "null", "--png", dir / "x.png", "--set", "nosuch_var", "5", "--set",
                                       "r_NoFog", "1"});
  EXPECT_EQ(0, run.mExit);
  EXPECT_EQ("korview: the null driver draws no pixels: " + dir / "x.png" +
                " is not written\n"
                "korview: --set nosuch_var: no console variable of that name; the value is not used\n",
            run.mErr);
  EXPECT_FALSE(gfExists(dir / "x.png"));
}

TEST(Korview, APackageThatDoesNotLoadIsNamedWithTheReason)
{
  CScratch dir;
  SToolRun missing = gfRunTool("korview", {"--package", "KorXYZ"});
  EXPECT_EQ(1, missing.mExit);
  EXPECT_EQ("korview: cannot load package KorXYZ: no file " + sRealPath(gfBinDir()) + "/KorXYZ.so\n", missing.mErr);

  // A file that is no library: the system loader's own reason, with the path.
  ASSERT_TRUE(gfWriteFileBytes(dir / "KorJunk.so", {'n', 'o', 't', '\n'}));
  setenv("KOR_LIBRARY_PATH", dir.mPath.c_str(), 1);
  SToolRun junk = gfRunTool("korview", {"--package", "KorJunk"});
  unsetenv("KOR_LIBRARY_PATH");
  EXPECT_EQ(1, junk.mExit);
  EXPECT_EQ(0u, junk.mErr.find("korview: cannot load package KorJunk: " + dir.mPath + "/KorJunk.so: "))
      << junk.mErr;
}

// A level may name several player starts: the viewer stands at the first
// one that gives a place, as the engine puts its first player there.
TEST(Korview, OfSeveralPlayerStartsTheFirstCounts)
{
  CScratch dir;
  const std::string room = "version 51\nlightmap 200 200 200\nroom box 0 0 0 512 512 256 Textures/wall "
                           "Textures/floor Textures/ceiling lightmap 0\n"
                           "entity info_player_start 100 120 40\n"
                           "entity info_player_start 300 320 50\n"
                           "entity info_player_start 400 420 60\n";
  struct
  {
    const char *mFirst; // the first start's line as the objects lump holds it
    const char *mCamera;
  } cases[] = {
      {"info_player_start 100 120 40", "camera at 100 120 40, angles 0 0 0"},
      // A first start that names no place is passed over.
      {"info_player_start 100 120 xx", "camera at 300 320 50, angles 0 0 0"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.mFirst);
    SLevelDesc desc;
    std::string error;
    ASSERT_TRUE(gfParseLevelText(room, &desc, &error)) << error;
    std::vector<SPackMember> lumps = gfBuildLevelLumps(desc, &error);
    ASSERT_FALSE(lumps.empty()) << error;
    std::vector<uint8_t> &objects = gfFindLump(lumps, "SObjects")->mData;
    std::string text(objects.begin(), objects.end());
    const std::string first = "info_player_start 100 120 40";
    size_t at = text.find(first);
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, first.size(), c.mFirst);
    objects.assign(text.begin(), text.end());
    mkdir((dir / "data").c_str(), 0755);
    mkdir((dir / "data/Levels").c_str(), 0755);
    ASSERT_TRUE(gfWriteFileBytes(dir / "data/Levels/starts.dlv", gfBuildPack(lumps)));
    SToolRun run = gfRunTool("korview", {"--data", dir / "data", "--level", "starts.dlv", "--driver", "null"});
    EXPECT_EQ(0, run.mExit) << run.mErr;
    EXPECT_NE(std::string::npos,
              run.mOut.find(std::string(c.mCamera) + ": where the level's info_player_start stands\n"))
        << run.mOut;
  }
}
