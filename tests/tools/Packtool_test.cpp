// packtool as a user meets it: damaged packs named by their first bad
// member, the usage for what it does not know, a listing with its header,
// and extraction that stays inside the folder it is given.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>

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

namespace
{
// A pack of one LZSS member <name> made by hand: its size prefix claim,
// then the stream.
std::vector<uint8_t> sHandPacked(const char *name, uint32_t claim, const std::vector<uint8_t> &stream)
{
  SPackLayout layout;
  std::vector<uint8_t> bytes = gfBuildPack({{name, {1}, 0}}, &layout);
  std::vector<uint8_t> data;
  gfPut32(data, claim);
  data.insert(data.end(), stream.begin(), stream.end());
  bytes.erase(bytes.begin() + layout.mDataOffsets[0], bytes.begin() + layout.mDataOffsets[0] + 1);
  bytes.insert(bytes.begin() + layout.mDataOffsets[0], data.begin(), data.end());
  uint32_t entry = layout.mEntryOffsets[0] + (uint32_t)data.size() - 1;
  gfSet32(bytes, 16, entry);
  gfSet32(bytes, entry + 64, (uint32_t)data.size());
  gfSet32(bytes, entry + 84, 2);
  return bytes;
}

// 20 bytes of stream: a flag byte and eight references of 18 bytes, then a
// flag byte and one more: 162 blanks, the most 20 bytes can give.
std::vector<uint8_t> sStream20()
{
  std::vector<uint8_t> s = {0x00};
  for (int k = 0; k < 9; k++) {
    if (k == 8)
      s.push_back(0x00);
    s.insert(s.end(), {0x00, 0x0F});
  }
  return s;
}
} // namespace

// The edges of what a listing takes: a member that ends exactly at the end of
// the file, and a packed member claiming the most its stream can give; one
// byte more of either is damage.
TEST(Packtool, MembersAtTheEdgeOfTheirLimitsAreListed)
{
  CScratch dir;
  SPackLayout layout;
  std::vector<uint8_t> sound = sTwoMembers(&layout);
  std::string path = dir / "edge.dpk";
  // a.txt from byte 20 to the last of the 209.
  std::vector<uint8_t> pack = sound;
  gfSet32(pack, layout.mEntryOffsets[0] + 64, 189);
  ASSERT_TRUE(gfWriteFileBytes(path, pack));
  SToolRun run = gfRunTool("packtool", {"list", path});
  EXPECT_EQ(0, run.mExit) << run.mErr;
  EXPECT_EQ("", run.mErr);
  EXPECT_NE(std::string::npos, run.mOut.find("a.txt" + std::string(59, ' ') + "        189        189 stored\n"))
      << run.mOut;
  SToolRun extract = gfRunTool("packtool", {"extract", path, "a.txt", dir / "a.out"});
  EXPECT_EQ(0, extract.mExit) << extract.mErr;
  EXPECT_EQ(std::string(pack.begin() + 20, pack.end()), gfReadText(dir / "a.out"));

  for (uint32_t claim : {162u, 163u}) {
    ASSERT_TRUE(gfWriteFileBytes(path, sHandPacked("blank.bin", claim, sStream20())));
    SToolRun list = gfRunTool("packtool", {"list", path});
    if (claim == 162) {
      EXPECT_EQ(0, list.mExit) << list.mErr;
      EXPECT_NE(std::string::npos, list.mOut.find("blank.bin" + std::string(55, ' ') + "         24        162 lzss\n"))
          << list.mOut;
    } else {
      EXPECT_EQ(1, list.mExit);
      EXPECT_EQ("packtool: " + path + " is damaged: member 1 of 1 <blank.bin>: its unpacked size 163 is more than "
                "its 20 packed bytes can hold\n",
                list.mErr);
    }
  }
}

// A packed member whose stream gives fewer or more bytes than it says is
// damaged: named with the pack, exit 1, and no file of it left behind.
TEST(Packtool, APackedMemberThatDoesNotUnpackToItsSizeIsNotWritten)
{
  CScratch dir;
  SPackLayout layout;
  std::vector<uint8_t> sound = gfBuildPack({{"good.txt", sBytes("fine"), 0}, {"big.bin", sBytes("abcabcabcabcabcabcabc"), 2}},
                                           &layout);
  const struct
  {
    uint32_t mClaim;
    const char *mWhy;
  } cases[] = {
      {30, "it unpacks to 21 bytes, not its 30"},
      {20, "it unpacks to more than its 20 bytes"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mClaim);
    std::vector<uint8_t> pack = sound;
    gfSet32(pack, layout.mDataOffsets[1], c.mClaim);
    std::string path = dir / "bad.dpk";
    ASSERT_TRUE(gfWriteFileBytes(path, pack));
    std::string said = "packtool: " + path + ": Packed file <big.bin> is damaged: " + c.mWhy + "\n";
    // The listing shows the directory and names the member that does not
    // unpack. Its 10 bytes: the size prefix, a flag byte, "abc" and one
    // reference of 18.
    SToolRun list = gfRunTool("packtool", {"list", path});
    EXPECT_EQ(1, list.mExit);
    EXPECT_EQ(said, list.mErr);
    EXPECT_NE(std::string::npos, list.mOut.find("big.bin" + std::string(57, ' ') + "         10 " +
                                                std::string(10 - std::to_string(c.mClaim).size(), ' ') +
                                                std::to_string(c.mClaim) + " lzss\n"))
        << list.mOut;
    SToolRun run = gfRunTool("packtool", {"extract", path, "big.bin", dir / "big.out"});
    EXPECT_EQ(1, run.mExit);
    EXPECT_EQ(said, run.mErr);
    EXPECT_FALSE(gfExists(dir / "big.out"));
    SToolRun all = gfRunTool("packtool", {"extract-all", path, dir / "all"});
    EXPECT_EQ(1, all.mExit);
    EXPECT_EQ(said, all.mErr);
    EXPECT_EQ("packtool: made the folder " + dir / "all" + "\npacktool: 1 of 2 members written into " + dir / "all" +
                  "\n",
              all.mOut);
    EXPECT_EQ("fine", gfReadText(dir / "all/good.txt"));
    EXPECT_FALSE(gfExists(dir / "all/big.bin"));
    ASSERT_TRUE(gfRemoveTree(dir / "all"));
  }
}

// A file already in the folder under a member's name is kept and named;
// --replace writes over it and says so.
TEST(Packtool, ExtractAllKeepsWhatIsThereUnlessAskedToReplaceIt)
{
  CScratch dir;
  std::string path = dir / "p.dpk";
  ASSERT_TRUE(gfWriteFileBytes(path, sTwoMembers(nullptr)));
  ASSERT_EQ(0, mkdir((dir / "out").c_str(), 0755));
  ASSERT_TRUE(gfWriteFileBytes(dir / "out/a.txt", sBytes("mine")));
  SToolRun keep = gfRunTool("packtool", {"extract-all", path, "out"}, dir.mPath);
  EXPECT_EQ(1, keep.mExit);
  EXPECT_EQ("packtool: kept out/a.txt, which is there already (--replace writes over it)\n", keep.mErr);
  EXPECT_EQ("packtool: 1 of 2 members written into out\n", keep.mOut);
  EXPECT_EQ("mine", gfReadText(dir / "out/a.txt"));
  EXPECT_EQ("xyz", gfReadText(dir / "out/b.txt"));

  SToolRun replace = gfRunTool("packtool", {"extract-all", "--replace", path, "out"}, dir.mPath);
  EXPECT_EQ(0, replace.mExit) << replace.mErr;
  EXPECT_EQ("", replace.mErr);
  EXPECT_EQ("packtool: replaced out/a.txt\npacktool: replaced out/b.txt\npacktool: 2 of 2 members written into out\n",
            replace.mOut);
  EXPECT_EQ("0123456789", gfReadText(dir / "out/a.txt"));
  // The usage says which.
  SToolRun usage = gfRunTool("packtool", {});
  EXPECT_NE(std::string::npos, usage.mErr.find("kept, and named, unless --replace")) << usage.mErr;
}

// What is missing or not a pack is said in words, with the pack's name.
TEST(Packtool, MissingMembersAndFilesThatAreNoPacksAreNamedInWords)
{
  CScratch dir;
  std::string path = dir / "p.dpk";
  ASSERT_TRUE(gfWriteFileBytes(path, sTwoMembers(nullptr)));
  ASSERT_TRUE(gfWriteFileBytes(dir / "text.dpk", sBytes("just some text, no pack at all")));
  const struct
  {
    std::vector<std::string> mArgs;
    std::string mErr;
  } cases[] = {
      {{"extract", path, "nope.txt", dir / "o"}, "packtool: " + path + ": no member <nope.txt>\n"},
      {{"list", dir / "none.dpk"}, "packtool: " + dir / "none.dpk" + ": cannot open: No such file or directory\n"},
      {{"list", dir / "text.dpk"}, "packtool: " + dir / "text.dpk" + ": not a pack (it does not begin with \"DPCK\")\n"},
  };
  for (const auto &c : cases) {
    SToolRun run = gfRunTool("packtool", c.mArgs);
    EXPECT_EQ(1, run.mExit) << c.mErr;
    EXPECT_EQ(c.mErr, run.mErr);
    EXPECT_EQ("", run.mOut);
  }
  EXPECT_FALSE(gfExists(dir / "o"));
}

// extract and extract-all keep to one rule: a file already there is kept,
// and named, unless --replace; the pack itself is never written over.
TEST(Packtool, ExtractKeepsAFileThatIsThereAsExtractAllDoes)
{
  CScratch dir;
  std::string path = dir / "p.dpk";
  std::vector<uint8_t> pack = sTwoMembers(nullptr);
  ASSERT_TRUE(gfWriteFileBytes(path, pack));
  ASSERT_TRUE(gfWriteFileBytes(dir / "a.out", sBytes("mine")));
  SToolRun keep = gfRunTool("packtool", {"extract", path, "a.txt", "a.out"}, dir.mPath);
  EXPECT_EQ(1, keep.mExit);
  EXPECT_EQ("packtool: kept a.out, which is there already (--replace writes over it)\n", keep.mErr);
  EXPECT_EQ("", keep.mOut);
  EXPECT_EQ("mine", gfReadText(dir / "a.out"));

  SToolRun replace = gfRunTool("packtool", {"extract", "--replace", path, "a.txt", "a.out"}, dir.mPath);
  EXPECT_EQ(0, replace.mExit) << replace.mErr;
  EXPECT_EQ("", replace.mErr);
  EXPECT_EQ("packtool: replaced a.out\n", replace.mOut);
  EXPECT_EQ("0123456789", gfReadText(dir / "a.out"));
  // A new file is written without a word.
  SToolRun fresh = gfRunTool("packtool", {"extract", path, "b.txt", "b.out"}, dir.mPath);
  EXPECT_EQ(0, fresh.mExit) << fresh.mErr;
  EXPECT_EQ("", fresh.mOut + fresh.mErr);
  EXPECT_EQ("xyz", gfReadText(dir / "b.out"));

  // The pack as its own out-file, by its name or through a link, even with
  // --replace: refused before anything is read or written.
  ASSERT_EQ(0, symlink(path.c_str(), (dir / "link.dpk").c_str()));
  for (const char *to : {"p.dpk", "link.dpk"}) {
    SToolRun self = gfRunTool("packtool", {"extract", "--replace", path, "a.txt", to}, dir.mPath);
    EXPECT_EQ(2, self.mExit) << to;
    EXPECT_EQ(std::string("packtool: ") + to + " is the pack itself: give another out-file\n", self.mErr);
    EXPECT_EQ(std::string(pack.begin(), pack.end()), gfReadText(path)) << to;
  }
  // The usage says the one rule for both.
  SToolRun usage = gfRunTool("packtool", {"--help"});
  EXPECT_NE(std::string::npos, usage.mOut.find("packtool extract [--replace] <pack> <member> <out-file>\n"));
  EXPECT_NE(std::string::npos, usage.mOut.find("  extract and extract-all: a file already there under the out-file's "
                                               "or a member's name is\n  kept, and named, unless --replace;"))
      << usage.mOut;
}

// In the folder of extract-all, a link under a member's name is not written
// through, even with --replace: nothing lands outside the folder.
TEST(Packtool, ExtractAllNeverWritesThroughALink)
{
  CScratch dir;
  std::string path = dir / "p.dpk";
  ASSERT_TRUE(gfWriteFileBytes(path, sTwoMembers(nullptr)));
  ASSERT_TRUE(gfWriteFileBytes(dir / "outside.txt", sBytes("mine")));
  ASSERT_EQ(0, mkdir((dir / "out").c_str(), 0755));
  ASSERT_EQ(0, symlink((dir / "outside.txt").c_str(), (dir / "out/a.txt").c_str()));
  SToolRun run = gfRunTool("packtool", {"extract-all", "--replace", path, "out"}, dir.mPath);
  EXPECT_EQ(1, run.mExit);
  EXPECT_EQ("packtool: cannot write out/a.txt: a link of that name is in the way\n", run.mErr);
  EXPECT_EQ("packtool: 1 of 2 members written into out\n", run.mOut);
  EXPECT_EQ("mine", gfReadText(dir / "outside.txt"));
  EXPECT_EQ("xyz", gfReadText(dir / "out/b.txt"));
}

// The pack reader's two refusals of a directory, told apart in words: a
// chain that runs past the end of the file, and one that does not hold the
// number of members the header gives (fewer or more).
TEST(Packtool, TheTwoDamagesOfADirectoryAreToldApart)
{
  CScratch dir;
  SPackLayout layout;
  std::vector<uint8_t> sound = sTwoMembers(&layout);
  const struct
  {
    const char *mWhat;
    size_t mAt;
    uint32_t mValue;
    const char *mWhy;
  } cases[] = {
      {"first entry past the end", 16, 200, "its directory runs past the end of the file"},
      {"second entry past the end", layout.mEntryOffsets[0] + 72, 180, "its directory runs past the end of the file"},
      {"three members claimed", 12, 3, "its directory does not hold the number of members its header gives"},
      {"one member claimed", 12, 1, "its directory does not hold the number of members its header gives"},
  };
  for (const auto &c : cases) {
    std::vector<uint8_t> pack = sound;
    gfSet32(pack, c.mAt, c.mValue);
    std::string path = dir / "d.dpk";
    ASSERT_TRUE(gfWriteFileBytes(path, pack));
    for (std::vector<std::string> args : {std::vector<std::string>{"list", path},
                                          std::vector<std::string>{"extract-all", path, dir / "all"}}) {
      SToolRun run = gfRunTool("packtool", args);
      EXPECT_EQ(1, run.mExit) << c.mWhat;
      EXPECT_EQ("packtool: " + path + ": " + c.mWhy + "\n", run.mErr) << c.mWhat;
      EXPECT_EQ("", run.mOut) << c.mWhat;
    }
    EXPECT_FALSE(gfExists(dir / "all")) << c.mWhat;
  }
}

// A file larger than a pack's 32-bit offsets reach is refused by its size,
// before it is read (a sparse file: its bytes take no room on disk).
TEST(Packtool, CreateRefusesAFileNoPackCanHold)
{
  CScratch dir;
  std::string big = dir / "big.bin";
  int fd = open(big.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(0, ftruncate(fd, (off_t)3 << 30));
  close(fd);
  SToolRun run = gfRunTool("packtool", {"create", "new.dpk", big}, dir.mPath, 20);
  EXPECT_EQ(1, run.mExit);
  EXPECT_EQ("packtool: " + big + ": 3221225472 bytes, more than the 2147483539 bytes the pack has room for\n",
            run.mErr);
  EXPECT_FALSE(gfExists(dir / "new.dpk"));
}
