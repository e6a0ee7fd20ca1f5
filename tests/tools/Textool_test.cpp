// textool as a user meets it: a texture whose entry is damaged is named with
// what is wrong and the listing fails; a texture the pack lacks is named in
// words.
#include <gtest/gtest.h>

#include "TexPackWriter.h"
#include "ToolRun.h"

namespace
{
// Two RGB textures of 2 x 1: "good" and "bad".
std::vector<uint8_t> sPack(SPackLayout *layout)
{
  return gfBuildPack({gfTexEntry("good", gfTexEntryDesc(2, 1, 2, {1, 2, 3, 4, 5, 6})),
                      gfTexEntry("bad", gfTexEntryDesc(2, 1, 2, {1, 2, 3, 4, 5, 6}))},
                     layout);
}
} // namespace

TEST(Textool, ADamagedEntryIsNamedAndTheListingFails)
{
  CScratch dir;
  SPackLayout layout;
  std::vector<uint8_t> sound = sPack(&layout);
  const size_t bad = layout.mDataOffsets[1];
  const struct
  {
    const char *mWhat;
    size_t mAt; // byte of the entry's header
    uint32_t mValue;
    const char *mWhy;
  } cases[] = {
      // Blanks over the width and height, as a stray text would leave them.
      {"blank sizes", 32, 0x20202020,
       "its header is damaged: its size 538976288 x 6 is outside 1 to 8192 a side"},
      {"unknown format", 76, 5,
       "its header is damaged: its format 5 is none of 8-bit, RGB, RGBA, DXT1, DXT3, DXT5"},
      {"data past the end", 40, 112, "its 2 x 1 RGB texels at offset 112 run past the end of its 114 bytes"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mWhat);
    std::vector<uint8_t> pack = sound;
    gfSet32(pack, bad + c.mAt, c.mValue);
    if (c.mAt == 32)
      gfSet32(pack, bad + 36, 6);
    std::string path = dir / "t.dtx";
    ASSERT_TRUE(gfWriteFileBytes(path, pack));
    SToolRun run = gfRunTool("textool", {"list", path});
    EXPECT_EQ(1, run.mExit);
    EXPECT_EQ("textool: " + path + ": texture <bad>: " + c.mWhy + "\n", run.mErr);
    EXPECT_EQ(std::string("name") + std::string(44, ' ') + "        size format  levels\n" + "good" +
                  std::string(44, ' ') + "         2x1 RGB     1\n",
              run.mOut);
    SToolRun extract = gfRunTool("textool", {"extract", path, "bad", dir / "bad.png"});
    EXPECT_EQ(1, extract.mExit);
    EXPECT_EQ("textool: " + path + ": texture <bad>: " + c.mWhy + "\n", extract.mErr);
    EXPECT_FALSE(gfExists(dir / "bad.png"));
  }
}

TEST(Textool, WhatIsMissingIsNamedInWords)
{
  CScratch dir;
  std::string path = dir / "t.dtx";
  ASSERT_TRUE(gfWriteFileBytes(path, sPack(nullptr)));
  const struct
  {
    std::vector<std::string> mArgs;
    std::string mErr;
  } cases[] = {
      {{"extract", path, "nope", dir / "o.png"}, "textool: " + path + ": no texture <nope>\n"},
      {{"list", dir / "none.dtx"},
       "textool: " + dir / "none.dtx" + ": cannot open: No such file or directory\n"},
  };
  for (const auto &c : cases) {
    SToolRun run = gfRunTool("textool", c.mArgs);
    EXPECT_EQ(1, run.mExit);
    EXPECT_EQ(c.mErr, run.mErr);
  }
  EXPECT_FALSE(gfExists(dir / "o.png"));
  SToolRun good = gfRunTool("textool", {"extract", path, "good", dir / "good.png"});
  EXPECT_EQ(0, good.mExit) << good.mErr;
  EXPECT_TRUE(gfExists(dir / "good.png"));
}

// A pack of other members (a level's lumps) is not a texture pack: said
// once, never as a damaged texture a member.
TEST(Textool, APackOfNoTexturesIsSaidToBeNoTexturePack)
{
  CScratch dir;
  std::string path = dir / "level.dlv";
  ASSERT_TRUE(gfWriteFileBytes(path, gfBuildPack({{"SHeader", std::vector<uint8_t>(24, 7), 0},
                                                  {"Lights", std::vector<uint8_t>(300, 'a'), 2},
                                                  {"Rooms", std::vector<uint8_t>(200, 1), 0}})));
  SToolRun list = gfRunTool("textool", {"list", path});
  EXPECT_EQ(1, list.mExit);
  EXPECT_EQ("textool: " + path + ": not a texture pack: none of its 3 members is a texture\n", list.mErr);
  EXPECT_EQ("", list.mOut);
  SToolRun extract = gfRunTool("textool", {"extract", path, "Rooms", dir / "r.png"});
  EXPECT_EQ(1, extract.mExit);
  EXPECT_EQ(list.mErr, extract.mErr);
  EXPECT_FALSE(gfExists(dir / "r.png"));
  // One texture among them makes it a texture pack, the others damaged.
  ASSERT_TRUE(gfWriteFileBytes(path, gfBuildPack({{"SHeader", std::vector<uint8_t>(24, 7), 0},
                                                  gfTexEntry("good", gfTexEntryDesc(1, 1, 2, {1, 2, 3}))})));
  SToolRun mixed = gfRunTool("textool", {"list", path});
  EXPECT_EQ(1, mixed.mExit);
  EXPECT_EQ("textool: " + path + ": texture <SHeader>: cut short at byte 24, inside its 108-byte header\n",
            mixed.mErr);
}

// The largest side textool takes is 8192: a texture of that width or height
// is listed and extracted; one texel more is refused; so is a side of 0.
TEST(Textool, TheLargestSideIsTakenAndOneMoreIsNot)
{
  CScratch dir;
  const struct
  {
    int mWidth, mHeight;
    bool mTaken;
  } cases[] = {{8192, 1, true}, {1, 8192, true}, {8193, 1, false}, {1, 8193, false}, {0, 1, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.mWidth) + " x " + std::to_string(c.mHeight));
    // The texels are all there, so that only the side can refuse it.
    size_t texels = (size_t)c.mWidth * c.mHeight;
    std::vector<uint8_t> rgb(3 * (texels ? texels : 1), 200);
    std::string path = dir / "edge.dtx";
    ASSERT_TRUE(gfWriteFileBytes(path, gfBuildPack({gfTexEntry("edge", gfTexEntryDesc(c.mWidth, c.mHeight, 2, rgb)),
                                                    gfTexEntry("one", gfTexEntryDesc(1, 1, 2, {1, 2, 3}))})));
    SToolRun list = gfRunTool("textool", {"list", path});
    SToolRun extract = gfRunTool("textool", {"extract", path, "edge", dir / "edge.png"});
    std::string size = std::to_string(c.mWidth) + "x" + std::to_string(c.mHeight);
    if (c.mTaken) {
      EXPECT_EQ(0, list.mExit) << list.mErr;
      EXPECT_NE(std::string::npos, list.mOut.find("edge" + std::string(45, ' ') + std::string(11 - size.size(), ' ') +
                                                   size + " RGB     1\n"))
          << list.mOut;
      EXPECT_EQ(0, extract.mExit) << extract.mErr;
      EXPECT_TRUE(gfExists(dir / "edge.png"));
    } else {
      std::string why = "textool: " + path + ": texture <edge>: its header is damaged: its size " +
                        std::to_string(c.mWidth) + " x " + std::to_string(c.mHeight) + " is outside 1 to 8192 a side\n";
      EXPECT_EQ(1, list.mExit);
      EXPECT_EQ(why, list.mErr);
      EXPECT_EQ(1, extract.mExit);
      EXPECT_EQ(why, extract.mErr);
      EXPECT_FALSE(gfExists(dir / "edge.png"));
    }
    remove((dir / "edge.png").c_str());
  }
}

// The pack itself as the picture to write is refused, the pack left whole.
TEST(Textool, ExtractNeverWritesOverThePack)
{
  CScratch dir;
  std::string path = dir / "t.dtx";
  std::vector<uint8_t> pack = sPack(nullptr);
  ASSERT_TRUE(gfWriteFileBytes(path, pack));
  SToolRun run = gfRunTool("textool", {"extract", "t.dtx", "good", "./t.dtx"}, dir.mPath);
  EXPECT_EQ(2, run.mExit);
  EXPECT_EQ("textool: ./t.dtx is the pack itself: give another out.png\n", run.mErr);
  EXPECT_EQ(std::string(pack.begin(), pack.end()), gfReadText(path));
}

// extract keeps to packtool's rule: a file already there under the out.png's
// name is kept, and named, unless --replace; a new one is written without a
// word, and --replace is no option of list.
TEST(Textool, ExtractKeepsAFileThatIsThereUnlessAskedToReplaceIt)
{
  CScratch dir;
  ASSERT_TRUE(gfWriteFileBytes(dir / "t.dtx", sPack(nullptr)));
  const std::string mine = "mine";
  const struct
  {
    std::vector<std::string> mArgs;
    bool mThere; // out.png holds "mine" before
    int mExit;
    std::string mErr;
    bool mKept;
  } cases[] = {
      {{"extract", "t.dtx", "good", "out.png"}, true, 1,
       "textool: kept out.png, which is there already (--replace writes over it)\n", true},
      {{"extract", "--replace", "t.dtx", "good", "out.png"}, true, 0, "", false},
      {{"extract", "t.dtx", "good", "out.png"}, false, 0, "", false},
      {{"list", "--replace", "t.dtx"}, true, 2, "textool: --replace is no option of list\n", true},
  };
  for (const auto &c : cases) {
    std::string what = c.mArgs[0] + " " + c.mArgs[1] + (c.mThere ? " (there)" : "");
    remove((dir / "out.png").c_str());
    if (c.mThere) {
      ASSERT_TRUE(gfWriteFileBytes(dir / "out.png", std::vector<uint8_t>(mine.begin(), mine.end())));
    }
    struct stat before = {}, after = {};
    stat((dir / "out.png").c_str(), &before);
    SToolRun run = gfRunTool("textool", c.mArgs, dir.mPath);
    EXPECT_EQ(c.mExit, run.mExit) << what;
    EXPECT_EQ(c.mErr, run.mErr.substr(0, c.mErr.empty() ? std::string::npos : c.mErr.size())) << what;
    ASSERT_EQ(0, stat((dir / "out.png").c_str(), &after)) << what;
    EXPECT_EQ(c.mKept, gfReadText(dir / "out.png") == mine) << what;
    EXPECT_EQ(c.mKept, before.st_ino == after.st_ino) << what;
    if (!c.mKept) {
      EXPECT_EQ(0u, gfReadText(dir / "out.png").find("\x89PNG")) << what;
    }
  }
}
