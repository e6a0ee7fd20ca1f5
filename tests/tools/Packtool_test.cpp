// packtool as a user meets it: damaged packs named by their first bad
// member, the usage for what it does not know, a listing with its header,
// and extraction that stays inside the folder it is given.
#include <gtest/gtest.h>

#include <cstring>

#include "ToolRun.h"

namespace
{

std::vector<uint8_t> sBytes(const char *text) { return std::vector<uint8_t>(text, text + strlen(text)); }

// Two stored members, "a.txt" (10 bytes) and "b.txt" (3 bytes): the header
// (20 bytes), their data at 20 and 30, then the directory (88 bytes each):
// 209 bytes.
std::vector<uint8_t> sTwoMembers(SPackLayout *layout)
{
  return gfBuildPack({{"a.txt", sBytes("0123456789"), 0}, {"b.txt", sBytes("xyz"), 0}}, layout);
}

} // namespace

TEST(Packtool, DamagedPackIsNamedByItsFirstBadMember)
{
  CScratch dir;
  SPackLayout layout;
  std::vector<uint8_t> sound = sTwoMembers(&layout);
  ASSERT_EQ(209u, sound.size());
  ASSERT_EQ(2u, layout.mEntryOffsets.size());
  struct
  {
    const char *what;
    int member;  // entry to damage
    int at;      // byte of the entry
    uint32_t value;
    const char *reason;
  } cases[] = {
      {"larger than the file", 1, 64, 335544320,
       "member 2 of 2 <b.txt>: its 335544320 bytes at offset 30 run past the end of the 209-byte file"},
      {"one byte past the end", 0, 64, 190, "member 1 of 2 <a.txt>: its 190 bytes at offset 20 run past the end of the 209-byte file"},
      {"offset past the end", 0, 68, 205, "member 1 of 2 <a.txt>: its 10 bytes at offset 205 run past the end of the 209-byte file"},
      {"negative size", 1, 64, 0xFFFFFFFF, "member 2 of 2 <b.txt>: its size -1 or offset 30 is below zero"},
      {"garbled name", 0, 1, 0x0102037F, "member 1 of 2 <a??\?\?>: its name holds control characters"},
  };
  for (auto &c : cases) {
    std::vector<uint8_t> pack = sound;
    gfSet32(pack, layout.mEntryOffsets[(size_t)c.member] + (size_t)c.at, c.value);
    std::string path = dir / "damaged.dpk";
    ASSERT_TRUE(gfWriteFileBytes(path, pack));
    std::string expected = "packtool: " + path + " is damaged: " + c.reason + "\n";
    for (std::vector<std::string> args : {std::vector<std::string>{"list", path},
                                          std::vector<std::string>{"extract", path, "a.txt", dir / "a.out"},
                                          std::vector<std::string>{"extract-all", path, dir / "all"}}) {
      SToolRun run = gfRunTool("packtool", args);
      EXPECT_EQ(1, run.mExit) << c.what << " " << args[0];
      EXPECT_EQ(expected, run.mErr) << c.what << " " << args[0];
      EXPECT_EQ("", run.mOut) << c.what << " " << args[0];
    }
    EXPECT_FALSE(gfExists(dir / "a.out")) << c.what;
    EXPECT_FALSE(gfExists(dir / "all")) << c.what;
  }
}

TEST(Packtool, PackedMemberClaimingMoreThanItsStreamCanHoldIsDamaged)
{
  CScratch dir;
  SPackLayout layout;
  std::vector<uint8_t> pack = gfBuildPack({{"big.bin", sBytes("abcabcabcabcabcabcabc"), 2}}, &layout);
  // The unpacked size prefix: far past nine bytes for each byte of stream.
  gfSet32(pack, layout.mDataOffsets[0], 100000);
  uint32_t stream = layout.mStoredSizes[0] - 4;
  std::string path = dir / "lzss.dpk";
  ASSERT_TRUE(gfWriteFileBytes(path, pack));
  SToolRun run = gfRunTool("packtool", {"list", path});
  EXPECT_EQ(1, run.mExit);
  EXPECT_EQ("packtool: " + path + " is damaged: member 1 of 1 <big.bin>: its unpacked size 100000 is more than its " +
                std::to_string(stream) + " packed bytes can hold\n",
            run.mErr);
}

TEST(Packtool, ListShowsAHeaderAndEachMember)
{
  CScratch dir;
  std::string path = dir / "sound.dpk";
  ASSERT_TRUE(gfWriteFileBytes(path, sTwoMembers(nullptr)));
  SToolRun run = gfRunTool("packtool", {"list", path});
  EXPECT_EQ(0, run.mExit);
  EXPECT_EQ("", run.mErr);
  std::string pad(60, ' ');
  EXPECT_EQ("name" + pad + "     stored   unpacked packing\n" + "a.txt" + std::string(59, ' ') +
                "         10         10 stored\n" + "b.txt" + std::string(59, ' ') + "          3          3 stored\n",
            run.mOut);
}

TEST(Packtool, UnknownCommandsAndWrongArgumentsGetTheUsage)
{
  CScratch dir;
  std::string path = dir / "sound.dpk";
  ASSERT_TRUE(gfWriteFileBytes(path, sTwoMembers(nullptr)));
  struct
  {
    std::vector<std::string> args;
    const char *first; // the line before the usage, empty for none
  } cases[] = {
      {{"frob", path}, "packtool: unknown command \"frob\"\n"},
      {{"frob"}, "packtool: unknown command \"frob\"\n"},
      {{}, ""},
      {{"list"}, ""},
      {{"list", path, "extra"}, ""},
      {{"extract", path, "a.txt"}, ""},
      {{"create", dir / "new.dpk"}, ""},
  };
  for (auto &c : cases) {
    SToolRun run = gfRunTool("packtool", c.args);
    EXPECT_EQ(2, run.mExit) << c.first;
    EXPECT_EQ(0u, run.mErr.find(std::string(c.first) + "usage: packtool list <pack>")) << run.mErr;
    EXPECT_EQ("", run.mOut);
  }
}

TEST(Packtool, ExtractAllSaysWhatItMakesAndStaysInsideTheFolder)
{
  CScratch dir;
  std::string path = dir / "names.dpk";
  ASSERT_TRUE(gfWriteFileBytes(path, gfBuildPack({{"top.txt", sBytes("top"), 0},
                                                  {"sub\\deep.txt", sBytes("deep"), 2},
                                                  {"../escape.txt", sBytes("no"), 0},
                                                  {"/abs.txt", sBytes("no"), 0},
                                                  {"link/inside.txt", sBytes("no"), 0}})));
  // A link in the output folder that leads out of it is not followed.
  ASSERT_EQ(0, mkdir((dir / "outside").c_str(), 0755));
  ASSERT_EQ(0, mkdir((dir / "made").c_str(), 0755));
  ASSERT_EQ(0, symlink((dir / "outside").c_str(), (dir / "made/link").c_str()));

  SToolRun run = gfRunTool("packtool", {"extract-all", path, "made"}, dir.mPath);
  EXPECT_EQ(1, run.mExit);
  EXPECT_EQ("packtool: 2 of 5 members written into made\n", run.mOut);
  EXPECT_EQ("packtool: skipping member with unsafe name <../escape.txt>\n"
            "packtool: skipping member with unsafe name </abs.txt>\n"
            "packtool: cannot make the folder made/link (a file or link of that name is in the way)\n",
            run.mErr);
  EXPECT_EQ("top", gfReadText(dir / "made/top.txt"));
  EXPECT_EQ("deep", gfReadText(dir / "made/sub/deep.txt"));
  EXPECT_FALSE(gfExists(dir / "escape.txt"));
  EXPECT_FALSE(gfExists(dir / "outside/inside.txt"));

  // A folder that is not there is made, with its parents, and said.
  SToolRun fresh = gfRunTool("packtool", {"extract-all", path, "new/nested"}, dir.mPath);
  EXPECT_EQ(1, fresh.mExit);
  EXPECT_EQ("packtool: made the folder new/nested\npacktool: 3 of 5 members written into new/nested\n", fresh.mOut);
  EXPECT_EQ("no", gfReadText(dir / "new/nested/link/inside.txt"));
}
