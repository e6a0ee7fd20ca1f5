// Resource packs: members of every kind, the cache, every message, LZSS and
// the path helpers. Packs are made by the pack writer of tools/.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "BinDir.h"
#include "PackWriter.h"
#include "PathUtils.h"
#include "PipeAndDeviceFiles.h"
#include "ResFile.h"
#include "ResFileHook.h"
#include "RunProgram.h"
#include "TestHost.h"

namespace
{
std::vector<uint8_t> sBytes(const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::vector<uint8_t> sRandom(size_t n, unsigned seed, int range = 256)
{
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto &b : v)
    b = (uint8_t)(rng() % range);
  return v;
}

// Opened refusing a packed member that unpacks long, member 0 is not read,
// with that error.
void sExpectLongRefused(const std::string &path, const std::string &error)
{
  CResFile pack(path.c_str());
  pack.mbRefuseLong = true;
  ASSERT_EQ(pack.Open(RA_Read), 1) << pack.mfGetError();
  EXPECT_EQ(pack.mfFileRead(0), 0);
  EXPECT_EQ(std::string(pack.mfGetError() ? pack.mfGetError() : ""), error);
  EXPECT_EQ(pack.mfFileGetBuf(0), nullptr);
}

class ResFileTest : public HostTest
{
protected:
  void SetUp() override
  {
    HostTest::SetUp();
    gfResCacheReset();
    gfLZSSReset();
    char tmpl[] = "/tmp/kor-res-XXXXXX";
    mDir = mkdtemp(tmpl);
  }
  void TearDown() override
  {
    CResFile::mfCloseAll();
    EXPECT_EQ(host().mMemory.mfLiveBlocks(), 0u) << host().mMemory.mfReport();
    EXPECT_TRUE(gfRemoveTree(mDir));
    HostTest::TearDown();
  }
  std::string mfWrite(const std::string &name, const std::vector<uint8_t> &bytes)
  {
    std::string path = mDir + "/" + name;
    EXPECT_TRUE(gfWriteFileBytes(path, bytes));
    return path;
  }
  std::string mfPack(const std::string &name, const std::vector<SPackMember> &members,
                     SPackLayout *layout = nullptr)
  {
    return mfWrite(name, gfBuildPack(members, layout));
  }
  // The names in the folder, sorted.
  std::vector<std::string> mfNames() const
  {
    std::vector<std::string> names;
    if (DIR *d = opendir(mDir.c_str())) {
      while (dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
          names.push_back(e->d_name);
      closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // packtool with args: its exit status; its output and error streams
  // together go to out.txt.
  int mfPackTool(const SArgs &args)
  {
    SProgramWay way;
    way.mbErrToOut = true;
    SProgramRun ran = gfRunProgram(SArgs{gfBinDir() + "/packtool"} + args, way);
    EXPECT_TRUE(gfWriteFileBytes(mDir + "/out.txt", std::vector<uint8_t>(ran.mOut.begin(), ran.mOut.end())));
    return ran.mExit;
  }
  std::string mDir;
};

std::vector<SPackMember> sMixedMembers()
{
  std::vector<SPackMember> m(6);
  m[0] = {"SHeader", sBytes("level header"), 0};
  m[1] = {"Text", sBytes(std::string(3000, 'a') + "the quick brown fox jumps over the lazy dog"), 2};
  m[2] = {"Noise", sRandom(5000, 7), 2};
  m[3] = {"Blocks", sRandom(70000, 9, 4), 2};
  m[4] = {"Raw", sRandom(1234, 3), 0};
  m[5] = {"One", {42}, 2};
  return m;
}
} // namespace

TEST_F(ResFileTest, EveryMemberKindReadsBackThreeWays)
{
  auto members = sMixedMembers();
  std::string path = mfPack("mixed.dpk", members);
  CResFile pack(path.c_str());
  ASSERT_EQ(pack.Open(RA_Read), 1) << pack.mfGetError();
  EXPECT_EQ(pack.mfGetError(), nullptr);
  ASSERT_EQ(pack.mfNumFiles(), 6);
  for (int i = 0; i < 6; i++) {
    const auto &want = members[i].mData;
    SCOPED_TRACE(members[i].mName);
    // Into the caller's buffer: the cache keeps nothing.
    std::vector<uint8_t> buf(want.size() + 3, 0xEE);
    EXPECT_EQ(pack.mfFileUnpackedLength(i), (int)want.size());
    EXPECT_EQ(pack.mfFileRead(i, buf.data(), (int)buf.size()), (int)want.size());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), buf.begin()));
    EXPECT_EQ(buf.back(), 0xEE);
    EXPECT_EQ(pack.mfFileGetBuf(i), nullptr);
    // Into the cache.
    EXPECT_EQ(pack.mfFileRead(members[i].mName.c_str()), (int)want.size());
    const uint8_t *data = (const uint8_t *)pack.mfFileGetBuf(i);
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), data));
    EXPECT_EQ(pack.mfFileLength(i), (int)want.size());
    // Piecewise from the cached bytes.
    uint8_t *a = pack.mfFileRead2(i, 1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a[0], want[0]);
    gfHostFree(a);
    if (want.size() > 1) {
      uint8_t *b = pack.mfFileRead2(i, (int)want.size() - 1);
      ASSERT_NE(b, nullptr);
      EXPECT_TRUE(std::equal(want.begin() + 1, want.end(), b));
      gfHostFree(b);
    }
    EXPECT_EQ(host().mMemory.mfLiveBlocksTagged("malloc"), (size_t)i + 1);
  }
  EXPECT_EQ(pack.mfGetError(), nullptr);
}

TEST_F(ResFileTest, LengthOfPackedMemberIsStoredSizeUntilLoaded)
{
  SPackLayout lay;
  auto members = sMixedMembers();
  std::string path = mfPack("len.dpk", members, &lay);
  CResFile pack(path.c_str());
  ASSERT_EQ(pack.Open(RA_Read), 1);
  EXPECT_EQ(pack.mfFileLength("text"), (int)lay.mStoredSizes[1]);
  EXPECT_LT(pack.mfFileLength("text"), (int)members[1].mData.size());
  EXPECT_EQ(pack.mfFileRead("TEXT"), (int)members[1].mData.size());
  EXPECT_EQ(pack.mfFileLength("text"), (int)members[1].mData.size());
  EXPECT_EQ(pack.mfFileLength(99), -1);
  EXPECT_STREQ(pack.mfGetError(), ("CResFile::mfFileLength - error file number in resource file <" + path + ">").c_str());
}

TEST_F(ResFileTest, CachedMemberIsNotReadAgain)
{
  std::string path = mfPack("once.dpk", sMixedMembers());
  CResFile pack(path.c_str());
  ASSERT_EQ(pack.Open(RA_Read), 1);
  ASSERT_EQ(pack.mfFileRead(4), 1234);
  ASSERT_EQ(truncate(path.c_str(), 20), 0); // the file loses its members
  EXPECT_EQ(pack.mfFileRead(4), 1234);
  EXPECT_EQ(pack.mfGetError(), nullptr);
  EXPECT_EQ(pack.mfFileRead(0), 0);
  EXPECT_NE(pack.mfGetError(), nullptr);
}

TEST_F(ResFileTest, NamesIgnoreCaseAndTheEarlierDuplicateWins)
{
  std::vector<SPackMember> m = {{"Palette", sBytes("first"), 0}, {"PALETTE", sBytes("second!"), 2}};
  std::string path = mfPack("dup.dpk", m);
  CResFile pack(path.c_str());
  ASSERT_EQ(pack.Open(RA_Read), 1);
  EXPECT_EQ(pack.mfFileFind("palette"), 0);
  EXPECT_EQ(pack.mfFileRead("pAlEtTe"), 5);
  EXPECT_EQ(pack.mfFileFind("missing"), -1);
  EXPECT_EQ(pack.mfGetError(), nullptr); // the plain search leaves no text
  EXPECT_EQ(pack.mfFileGetNum("missing"), -1);
  EXPECT_STREQ(pack.mfGetError(),
               ("CResFile::mfFileGetNum - Can't find file <missing> in resource file <" + path + ">").c_str());
  // Reading a missing name leaves the read's own message.
  EXPECT_EQ(pack.mfFileRead("missing"), 0);
  EXPECT_STREQ(pack.mfGetError(), ("CResFile::mfFileRead - error file number in resource file <" + path + ">").c_str());
  // The next good operation starts from no error.
  EXPECT_EQ(pack.mfFileRead("PALETTE"), 5);
  EXPECT_EQ(pack.mfGetError(), nullptr);
}

// Damaged packs and the message each gives.
TEST_F(ResFileTest, OpenRefusesDamagedPacks)
{
  std::vector<SPackMember> three = {{"a", sBytes("1"), 0}, {"b", sBytes("22"), 0}, {"c", sBytes("333"), 0}};
  SPackLayout lay;
  std::vector<uint8_t> good = gfBuildPack(three, &lay);
  struct SCase
  {
    const char *name;
    std::function<void(std::vector<uint8_t> &)> damage;
    const char *message;
  };
  const SCase cases[] = {
      {"short", [](auto &b) { b.resize(19); }, "CResFile::Open - Error read header in resource file <%s>"},
      {"magic", [](auto &b) { b[0] = 'X'; }, "CResFile::Open - Error header-id in resource file <%s>"},
      {"version", [](auto &b) { gfSet32(b, 4, 2); }, "CResFile::Open - Error version number in resource file <%s>"},
      {"empty", [](auto &b) { gfSet32(b, 12, 0); gfSet32(b, 16, 0xFFFFFFFF); },
       "CResFile::Open - Empty resource file <%s>"},
      {"chain-short", [&](auto &b) { gfSet32(b, lay.mEntryOffsets[1] + 72, 0xFFFFFFFF); },
       "CResFile::Open - Error number directory files in resource file <%s>"},
      {"chain-long", [&](auto &b) { gfSet32(b, 12, 2); },
       "CResFile::Open - Error number directory files in resource file <%s>"},
      {"chain-loop", [&](auto &b) { gfSet32(b, lay.mEntryOffsets[2] + 72, lay.mEntryOffsets[0]); },
       "CResFile::Open - Error number directory files in resource file <%s>"},
      {"count-huge", [](auto &b) { gfSet32(b, 12, 0x7FFFFFFF); },
       "CResFile::Open - Error number directory files in resource file <%s>"},
      {"count-negative", [](auto &b) { gfSet32(b, 12, 0xFFFFFFF0); },
       "CResFile::Open - Error number directory files in resource file <%s>"},
      {"entry-past-end", [&](auto &b) { gfSet32(b, lay.mEntryOffsets[1] + 72, (uint32_t)b.size() - 10); },
       "CResFile::Open - Error read directory in resource file <%s>"},
  };
  for (const SCase &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = good;
    c.damage(bytes);
    std::string path = mfWrite(std::string(c.name) + ".dpk", bytes);
    CResFile pack(path.c_str());
    EXPECT_EQ(pack.Open(RA_Read), 0);
    char want[2048];
    snprintf(want, sizeof(want), c.message, path.c_str());
    ASSERT_NE(pack.mfGetError(), nullptr);
    EXPECT_STREQ(pack.mfGetError(), want);
    EXPECT_EQ(pack.mOpenFailure, RO_Damaged);
    EXPECT_EQ(pack.mfNumFiles(), 0);
    pack.mfClose();
  }
}

// A failed open tells a file that is not there (or would not open, with the
// system's reason) from one that is there but damaged: no cut of a pack, an
// empty file or noise reads as missing. Each open of the same damaged pack
// counts, so that a reader trying it member after member says so once.
TEST_F(ResFileTest, AFailedOpenTellsMissingFromDamaged)
{
  std::vector<uint8_t> good = gfBuildPack(sMixedMembers());
  mfWrite("file", {1});
  const struct
  {
    std::string path;
    int failure, error;
  } unopened[] = {
      {mDir + "/missing.dpk", RO_CantOpen, ENOENT},
      {mDir + "/no/such/folder.dpk", RO_CantOpen, ENOENT},
      {mDir + "/file/under-a-file.dpk", RO_CantOpen, ENOTDIR},
      {mDir, RO_CantOpen, EISDIR},
  };
  for (auto &u : unopened) {
    CResFile pack(u.path.c_str());
    EXPECT_EQ(pack.Open(RA_Read), 0) << u.path;
    EXPECT_EQ(pack.mOpenFailure, u.failure) << u.path;
    EXPECT_EQ(pack.mSysError, u.error) << u.path << ": " << strerror(pack.mSysError);
    EXPECT_STREQ(pack.mfGetError(), ("CResFile::Open - Can't open for read resource file <" + u.path + ">").c_str());
    EXPECT_EQ(pack.mfDamagedOpens(), 0);
  }
  // Every cut of the pack, an empty file and noise are damaged.
  std::vector<std::vector<uint8_t>> damaged = {{}, sRandom(good.size(), 11)};
  for (size_t cut = 1; cut < good.size(); cut += cut < 64 ? 1 : 997)
    damaged.emplace_back(good.begin(), good.begin() + (long)cut);
  damaged.emplace_back(good.begin(), good.end() - 1);
  for (size_t i = 0; i < damaged.size(); i++) {
    std::string path = mfWrite("damaged.dpk", damaged[i]);
    CResFile pack(path.c_str());
    EXPECT_EQ(pack.Open(RA_Read), 0) << damaged[i].size() << " bytes";
    EXPECT_EQ(pack.mOpenFailure, RO_Damaged) << damaged[i].size() << " bytes";
    EXPECT_EQ(pack.mSysError, 0) << damaged[i].size() << " bytes";
    EXPECT_NE(pack.mfGetError(), nullptr);
    pack.mfClose(); // the next case is read anew
  }
  std::string path = mfWrite("damaged.dpk", damaged.back());
  for (int n = 1; n <= 3; n++) {
    CResFile pack(path.c_str());
    EXPECT_EQ(pack.Open(RA_Read), 0);
    EXPECT_EQ(pack.mfDamagedOpens(), n);
  }
  // Mended, it opens and the count starts again.
  mfWrite("damaged.dpk", good);
  {
    CResFile pack(path.c_str());
    EXPECT_EQ(pack.Open(RA_Read), 1) << pack.mfGetError();
    EXPECT_EQ(pack.mOpenFailure, RO_None);
    EXPECT_EQ(pack.mfDamagedOpens(), 0);
    pack.mfClose();
  }
  mfWrite("damaged.dpk", damaged.back());
  CResFile pack(path.c_str());
  EXPECT_EQ(pack.Open(RA_Read), 0);
  EXPECT_EQ(pack.mfDamagedOpens(), 1);
  pack.mfClose();
  EXPECT_EQ(pack.mfDamagedOpens(), 0);
}

TEST_F(ResFileTest, OpenModes)
{
  std::string missing = mDir + "/missing.dpk";
  {
    CResFile pack(missing.c_str());
    EXPECT_EQ(pack.Open(RA_Read), 0);
    EXPECT_STREQ(pack.mfGetError(), ("CResFile::Open - Can't open for read resource file <" + missing + ">").c_str());
    EXPECT_EQ(pack.Open(RA_ReadWrite), 0);
    EXPECT_STREQ(pack.mfGetError(), ("CResFile::Open - Can't open for write resource file <" + missing + ">").c_str());
    EXPECT_EQ(pack.Open(2), 0);
    EXPECT_STREQ(pack.mfGetError(), ("CResFile::Open - Error access mode for file <" + missing + ">").c_str());
  }
  {
    std::string bad = mDir + "/no/such/dir/x.dpk";
    CResFile pack(bad.c_str());
    EXPECT_EQ(pack.Open(RA_Create), 0);
    EXPECT_STREQ(pack.mfGetError(), ("CResFile::Open - Can't create resource file <" + bad + ">").c_str());
  }
  {
    CResFile pack("");
    EXPECT_EQ(pack.Open(RA_Read), 0);
    EXPECT_STREQ(pack.mfGetError(), "CResFile::Open - No Resource name");
  }
  // A created pack holds a fresh header, and so cannot be read.
  std::string made = mDir + "/made.dpk";
  {
    CResFile pack(made.c_str());
    EXPECT_EQ(pack.Open(RA_Create), 1) << pack.mfGetError();
    EXPECT_EQ(pack.Open(RA_Read), 1); // already open: whatever the mode
    pack.mfClose();
  }
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(gfReadFileBytes(made, bytes));
  ASSERT_EQ(bytes.size(), 20u);
  EXPECT_EQ(memcmp(bytes.data(), "DPCK\1\0\0\0", 8), 0);
  EXPECT_EQ(memcmp(bytes.data() + 12, "\0\0\0\0\xff\xff\xff\xff", 8), 0);
  {
    CResFile pack(made.c_str());
    EXPECT_EQ(pack.Open(RA_Read), 0);
    EXPECT_STREQ(pack.mfGetError(), ("CResFile::Open - Empty resource file <" + made + ">").c_str());
    // Creating with the read bit reads the emptied file.
    EXPECT_EQ(pack.Open(RA_Create | 1), 0);
    EXPECT_STREQ(pack.mfGetError(), ("CResFile::Open - Error read header in resource file <" + made + ">").c_str());
  }
  // A folder is no pack.
  CResFile dir(mDir.c_str());
  EXPECT_EQ(dir.Open(RA_Read), 0);
}

// A stream that goes on past the member's unpacked size has written the
// member whole: the first bytes are kept, with one warning naming member
// and pack, through every kind of read. A checker that asks for it refuses
// the member as damaged instead.
TEST_F(ResFileTest, AStreamPastItsSizeKeepsItsFirstBytes)
{
  const std::vector<uint8_t> member = sRandom(300, 2, 3);
  SPackLayout lay;
  std::vector<uint8_t> bytes = gfBuildPack({{"packed", member, 2}}, &lay);
  gfSet32(bytes, lay.mDataOffsets[0], 299);
  const std::string path = mfWrite("long.dpk", bytes);
  const std::vector<uint8_t> first(member.begin(), member.begin() + 299);
  const std::string warning = "CResFile::mfFileRead - Packed file <packed> unpacks to more than its 299 bytes in "
                              "resource file <" + path + ">: its first 299 bytes are kept";
  {
    CResFile pack(path.c_str());
    ASSERT_EQ(pack.Open(RA_Read), 1) << pack.mfGetError();
    host().mLog.mEntries.clear();
    ASSERT_EQ(pack.mfFileRead(0), 299) << pack.mfGetError();
    const uint8_t *got = (const uint8_t *)pack.mfFileGetBuf(0);
    ASSERT_TRUE(got);
    EXPECT_EQ(std::vector<uint8_t>(got, got + 299), first);
    EXPECT_EQ(host().mLog.mfCount(CHostLog::LK_Warning), 1);
    EXPECT_TRUE(host().mLog.mfHas(CHostLog::LK_Warning, warning)) << host().mLog.mfAll();
    EXPECT_EQ(host().mLog.mfCount(CHostLog::LK_Error), 0);
    // Into the caller's buffer, sized exactly.
    std::vector<uint8_t> buf(299);
    EXPECT_EQ(pack.mfFileRead(0, buf.data(), (int)buf.size()), 299) << pack.mfGetError();
    EXPECT_EQ(buf, first);
    pack.mfClose();
  }
  sExpectLongRefused(path, "CResFile::mfFileRead - Packed file <packed> is damaged: it unpacks to more than its "
                           "299 bytes in resource file <" +
                               path + ">");
}

TEST_F(ResFileTest, MemberReadFailures)
{
  std::vector<SPackMember> m = {{"stored", sRandom(100, 1), 0}, {"packed", sRandom(300, 2, 3), 2},
                                {"odd", sBytes("xyz"), 0}};
  SPackLayout lay;
  std::vector<uint8_t> good = gfBuildPack(m, &lay);
  struct SCase
  {
    const char *name;
    int index;
    std::function<void(std::vector<uint8_t> &)> damage;
    const char *message; // %s: the pack path
    int value;           // 1: the caller-buffer read may succeed
  };
  auto entry = [&](int i, int field) { return lay.mEntryOffsets[i] + field; };
  const SCase cases[] = {
      {"stored-past-end", 0, [&](auto &b) { gfSet32(b, entry(0, 64), 100000); },
       "CResFile::mfFileRead - Error read file <stored> in resource file <%s>", 0},
      {"stored-zero", 0, [&](auto &b) { gfSet32(b, entry(0, 64), 0); },
       "CResFile::mfFileRead - Can't allocate 0 memory for file <stored> in resource file <%s>", 1},
      {"stored-negative", 0, [&](auto &b) { gfSet32(b, entry(0, 64), 0xFFFFFFF0); },
       "CResFile::mfFileRead - Size -16 of file <stored> is out of range in resource file <%s>", 0},
      {"offset-negative", 0, [&](auto &b) { gfSet32(b, entry(0, 68), 0xFFFFFF00); },
       "CResFile::mfFileRead - Error read file <stored> in resource file <%s>", 0},
      {"packed-stored-2", 1, [&](auto &b) { gfSet32(b, entry(1, 64), 2); },
       "CResFile::mfFileRead - Packed file <packed> is too short to hold its size in resource file <%s>", 0},
      {"packed-stored-negative", 1, [&](auto &b) { gfSet32(b, entry(1, 64), 0xFFFFFFFF); },
       "CResFile::mfFileRead - Size -1 of file <packed> is out of range in resource file <%s>", 0},
      {"packed-past-end", 1, [&](auto &b) { gfSet32(b, entry(1, 64), 100000); },
       "CResFile::mfFileRead - Error read file <packed> in resource file <%s>", 0},
      {"packed-size-zero", 1, [&](auto &b) { gfSet32(b, lay.mDataOffsets[1], 0); },
       "CResFile::mfFileRead - Can't allocate 0 memory for file <packed> in resource file <%s>", 0},
      {"packed-size-huge", 1, [&](auto &b) { gfSet32(b, lay.mDataOffsets[1], 0x7FFFFFFF); },
       "CResFile::mfFileRead - Unpacked size 2147483647 of file <packed> is out of range in resource file <%s>", 0},
      {"packed-size-negative", 1, [&](auto &b) { gfSet32(b, lay.mDataOffsets[1], 0xFFFFFFFF); },
       "CResFile::mfFileRead - Unpacked size -1 of file <packed> is out of range in resource file <%s>", 0},
      {"compression-1", 2, [&](auto &b) { gfSet32(b, entry(2, 84), 1); },
       "CResFile::mfFileRead - Unknown compression 1 for file <odd> in resource file <%s>", 0},
      // A stream that gives fewer bytes than the member's size says.
      {"packed-unpacks-short", 1, [&](auto &b) { gfSet32(b, lay.mDataOffsets[1], 301); },
       "CResFile::mfFileRead - Packed file <packed> is damaged: it unpacks to 300 bytes, not its 301, in resource "
       "file <%s>",
       0},
  };
  for (const SCase &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = good;
    c.damage(bytes);
    std::string path = mfWrite(std::string(c.name) + ".dpk", bytes);
    CResFile pack(path.c_str());
    ASSERT_EQ(pack.Open(RA_Read), 1) << pack.mfGetError();
    char want[2048];
    snprintf(want, sizeof(want), c.message, path.c_str());
    EXPECT_EQ(pack.mfFileRead(c.index), 0);
    EXPECT_STREQ(pack.mfGetError(), want);
    EXPECT_EQ(pack.mfFileGetBuf(c.index), nullptr);
    EXPECT_EQ(pack.mfEntry(c.index)->mLoadedLength, 0);
    if (c.value == 0) { // the caller-buffer read fails the same way
      std::vector<uint8_t> buf(1000);
      EXPECT_EQ(pack.mfFileRead(c.index, buf.data(), (int)buf.size()), 0);
      EXPECT_STREQ(pack.mfGetError(), want);
    }
    if (strstr(c.message, "Error read file")) { // a piecewise read says the same
      EXPECT_EQ(pack.mfFileRead2(c.index, 4), nullptr);
      snprintf(want, sizeof(want), "CResFile::mfFileRead2 - Error read file <%s> in resource file <%s>",
               pack.mfEntry(c.index)->mName, path.c_str());
      EXPECT_STREQ(pack.mfGetError(), want);
    }
    pack.mfClose();
  }
}

TEST_F(ResFileTest, CallerBufferAndIndexChecks)
{
  std::vector<SPackMember> m = {{"stored", sRandom(100, 1), 0}, {"packed", sRandom(300, 2, 3), 2}};
  std::string path = mfPack("buf.dpk", m);
  CResFile pack(path.c_str());
  ASSERT_EQ(pack.Open(RA_Read), 1);
  std::string p = "<" + path + ">";
  std::vector<uint8_t> small(50);
  EXPECT_EQ(pack.mfFileRead(0, small.data(), 50), 0);
  EXPECT_STREQ(pack.mfGetError(),
               ("CResFile::mfFileRead - Buffer of 50 bytes too small for file <stored> (100 bytes) in resource file " + p).c_str());
  EXPECT_EQ(pack.mfFileRead(1, small.data(), 50), 0); // an unpacked member larger than the buffer
  EXPECT_NE(std::string(pack.mfGetError()).find("too small for file <packed> (300 bytes)"), std::string::npos);
  EXPECT_EQ(pack.mfFileRead(1, nullptr, 500), 0);
  EXPECT_STREQ(pack.mfGetError(), ("CResFile::mfFileRead - data is NULL for file <packed> in resource file " + p).c_str());
  std::vector<uint8_t> big(300);
  EXPECT_EQ(pack.mfFileRead("packed", big.data()), 300); // sized by the unpacked length
  EXPECT_EQ(big, m[1].mData);

  EXPECT_EQ(pack.mfFileRead(2), 0);
  EXPECT_STREQ(pack.mfGetError(), ("CResFile::mfFileRead - error file number in resource file " + p).c_str());
  EXPECT_EQ(pack.mfFileRead(-1, big.data(), 300), 0);
  EXPECT_STREQ(pack.mfGetError(), ("CResFile::mfFileRead - error file number in resource file " + p).c_str());
  EXPECT_EQ(pack.mfFileRead2(5, 1), nullptr);
  EXPECT_STREQ(pack.mfGetError(), ("CResFile::mfFileRead2 - error file number in resource file " + p).c_str());
  EXPECT_EQ(pack.mfFileRead2(0, 0), nullptr);
  EXPECT_STREQ(pack.mfGetError(),
               ("CResFile::mfFileRead2 - Can't allocate 0 memory for file <stored> in resource file " + p).c_str());
  EXPECT_EQ(pack.mfFileGetBuf(9), nullptr);
  EXPECT_STREQ(pack.mfGetError(), ("CResFile::mfFileGetBuf - error file number in resource file " + p).c_str());
  EXPECT_EQ(pack.mfFileUnpackedLength(9), -1);
}

TEST_F(ResFileTest, PiecewiseReadsStayInsideTheMember)
{
  std::vector<SPackMember> m = {{"hdr", sRandom(200, 5), 0}, {"next", sRandom(50, 6), 0},
                                {"z", sRandom(400, 8, 2), 2}};
  SPackLayout lay;
  std::string path = mfPack("piece.dpk", m, &lay);
  CResFile pack(path.c_str());
  ASSERT_EQ(pack.Open(RA_Read), 1);
  uint8_t *a = pack.mfFileRead2("hdr", 108);
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(std::equal(a, a + 108, m[0].mData.begin()));
  uint8_t *b = pack.mfFileRead2("hdr", 92);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(std::equal(b, b + 92, m[0].mData.begin() + 108));
  gfHostFree(a);
  gfHostFree(b);
  // One byte more than the member holds is refused, not read from its neighbour.
  EXPECT_EQ(pack.mfFileRead2("hdr", 1), nullptr);
  EXPECT_STREQ(pack.mfGetError(),
               ("CResFile::mfFileRead2 - Read of 1 bytes at 200 passes the end of file <hdr> in resource file <" + path + ">")
                   .c_str());
  // An unloaded packed member gives its raw bytes: the size prefix first.
  uint8_t *raw = pack.mfFileRead2("z", 4);
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(raw[0] | raw[1] << 8, 400);
  gfHostFree(raw);
  EXPECT_EQ(pack.mfFileRead2("z", (int)lay.mStoredSizes[2]), nullptr);
}

TEST_F(ResFileTest, ReadPositionsResetWhenTheLastObjectLeaves)
{
  std::string path = mfPack("pos.dpk", {{"m", sBytes("abcdef"), 0}});
  {
    CResFile a(path.c_str());
    ASSERT_EQ(a.Open(RA_Read), 1);
    gfHostFree(a.mfFileRead2(0, 2));
    {
      CResFile b(path.c_str());
      EXPECT_EQ(b.mSlot, a.mSlot);
    }
    uint8_t *c = a.mfFileRead2(0, 2); // b leaving does not disturb a
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c[0], 'c');
    gfHostFree(c);
  }
  CResFile d(path.c_str());
  ASSERT_EQ(d.Open(RA_Read), 1);
  uint8_t *e = d.mfFileRead2(0, 1);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e[0], 'a');
  gfHostFree(e);
}

TEST_F(ResFileTest, SamePathSharesTheSlotAndItsDirectory)
{
  std::string path = mfPack("Shared.dpk", {{"m", sBytes("old"), 0}});
  int slot;
  {
    CResFile a(path.c_str());
    ASSERT_EQ(a.Open(RA_Read), 1);
    slot = a.mSlot;
  }
  mfPack("Shared.dpk", {{"n", sBytes("new!"), 0}, {"o", sBytes("x"), 0}});
  std::string upper = path;
  for (size_t i = upper.size() - 10; i < upper.size(); i++)
    upper[i] = (char)toupper(upper[i]);
  CResFile b(upper.c_str());
  EXPECT_EQ(b.mSlot, slot);
  EXPECT_EQ(b.Open(RA_Read), 1);
  EXPECT_EQ(b.mfNumFiles(), 1); // the cached directory, not re-read
  EXPECT_EQ(b.mfFileFind("m"), 0);
  EXPECT_STREQ(b.mfGetPath(), path.c_str());
}

TEST_F(ResFileTest, NinthPackTakesTheLeastRecentlyUsedFreeSlot)
{
  std::vector<std::string> paths;
  for (int i = 0; i < 9; i++)
    paths.push_back(mfPack("p" + std::to_string(i) + ".dpk", {{"m", sBytes("v" + std::to_string(i)), 0}}));
  std::vector<int> slots;
  for (int i = 0; i < 8; i++) {
    CResFile f(paths[i].c_str());
    ASSERT_EQ(f.Open(RA_Read), 1);
    ASSERT_EQ(f.mfFileRead(0), 2);
    slots.push_back(f.mSlot);
  }
  {
    CResFile again(paths[0].c_str()); // p0 becomes the most recent
    EXPECT_EQ(again.mSlot, slots[0]);
  }
  CResFile ninth(paths[8].c_str());
  EXPECT_EQ(ninth.mSlot, slots[1]);
  EXPECT_EQ(ninth.Open(RA_Read), 1);
  EXPECT_EQ(gResCache[slots[1]].mDir.Num(), 1);
  EXPECT_STREQ(ninth.mfGetPath(), paths[8].c_str());
  // p1 was closed with its cached member when its slot was taken.
  EXPECT_EQ(host().mMemory.mfLiveBlocksTagged("malloc"), 7u);
}

TEST_F(ResFileTest, FullCacheIsAnErrorAndTheObjectStaysHarmless)
{
  std::vector<std::unique_ptr<CResFile>> open;
  for (int i = 0; i < 8; i++) {
    std::string path = mfPack("f" + std::to_string(i) + ".dpk", {{"m", sBytes("x"), 0}});
    open.emplace_back(new CResFile(path.c_str()));
  }
  std::string path = mfPack("extra.dpk", {{"m", sBytes("x"), 0}});
  CResFile extra(path.c_str());
  EXPECT_TRUE(host().mLog.mfHas(CHostLog::LK_Error, "CResFile::CResFile: Couldn't find free Cache items"));
  EXPECT_EQ(extra.mSlot, -1);
  EXPECT_EQ(extra.Open(RA_Read), 0);
  EXPECT_EQ(extra.mfFileRead(0), 0);
  EXPECT_EQ(extra.mfFileRead2(0, 1), nullptr);
  EXPECT_EQ(extra.mfFileGetBuf(0), nullptr);
  EXPECT_EQ(extra.mfFileLength(0), -1);
  EXPECT_STREQ(extra.mfGetPath(), "");
  extra.mfClose();
  // The packs in use were not touched.
  for (auto &f : open)
    EXPECT_EQ(f->Open(RA_Read), 1);
}

// ---------------------------------------------------------------------------
// LZSS

TEST_F(ResFileTest, LZSSRoundTripsThroughTheWriter)
{
  std::vector<std::vector<uint8_t>> inputs = {
      {}, {7}, sBytes("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"), sBytes(std::string(5000, ' ')),
      sRandom(10000, 1), sRandom(100000, 2, 3), sRandom(9000, 3, 2)};
  std::vector<uint8_t> cyc;
  for (int i = 0; i < 20000; i++)
    cyc.push_back((uint8_t)(i % 4093));
  inputs.push_back(cyc);
  for (const auto &in : inputs) {
    std::vector<uint8_t> packed = gfLZSSEncode(in);
    std::vector<uint8_t> out(in.size() + 1, 0xCC);
    int n = gfLZSSDecode(packed.data(), out.data(), (int)packed.size(), (int)in.size());
    EXPECT_EQ(n, (int)in.size());
    EXPECT_TRUE(std::equal(in.begin(), in.end(), out.begin()));
    EXPECT_EQ(out.back(), 0xCC);
  }
}

TEST_F(ResFileTest, LZSSRingStartsBlankAndKeepsItsTail)
{
  // Flags 0: a reference to position 0, 18 bytes: blanks.
  uint8_t blanks[] = {0x00, 0x00, 0x0F};
  uint8_t out[32];
  EXPECT_EQ(gfLZSSDecode(blanks, out, 3, 32), 18);
  EXPECT_EQ(std::string((char *)out, 18), std::string(18, ' '));
  // 18 literals fill ring positions 4078..4095 ...
  std::vector<uint8_t> lit = {0xFF, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0xFF, 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p', 0x03, 'q', 'r'};
  EXPECT_EQ(gfLZSSDecode(lit.data(), out, (int)lit.size(), 32), 18);
  // ... which the next stream still finds there (position 4078 = 0xFEE).
  uint8_t tail[] = {0x00, 0xEE, 0xF2};
  EXPECT_EQ(gfLZSSDecode(tail, out, 3, 32), 5);
  EXPECT_EQ(std::string((char *)out, 5), "abcde");
}

TEST_F(ResFileTest, LZSSWritesNoMoreThanTheDestinationHolds)
{
  std::vector<uint8_t> in = sRandom(1000, 4, 2);
  std::vector<uint8_t> packed = gfLZSSEncode(in);
  std::vector<uint8_t> out(100);
  EXPECT_EQ(gfLZSSDecode(packed.data(), out.data(), (int)packed.size(), 100), 100);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), in.begin()));
  // A stream cut inside a reference stops there.
  uint8_t cut[] = {0x00, 0x10};
  EXPECT_EQ(gfLZSSDecode(cut, out.data(), 2, 100), 0);
  EXPECT_EQ(gfLZSSDecode(nullptr, out.data(), 10, 100), 0);
}

// The decoder as the format describes it, a byte at a time through the ring,
// against which the fast path is checked on arbitrary streams.
struct SRingDecoder
{
  uint8_t ring[4096] = {};
  int mfDecode(const std::vector<uint8_t> &src, uint8_t *dst, int capacity)
  {
    memset(ring, ' ', 4078);
    size_t in = 0;
    int out = 0, w = 4078;
    auto put = [&](uint8_t c) {
      if (out < capacity)
        dst[out] = c;
      out++;
      ring[w] = c;
      w = (w + 1) & 4095;
    };
    while (in < src.size()) {
      int flags = src[in++];
      for (int bit = 0; bit < 8 && in < src.size(); bit++, flags >>= 1) {
        if (flags & 1) {
          put(src[in++]);
        } else {
          if (in + 1 >= src.size())
            return std::min(out, capacity);
          int pos = src[in] | ((src[in + 1] & 0xF0) << 4), len = (src[in + 1] & 0x0F) + 3;
          in += 2;
          for (int k = 0; k < len; k++)
            put(ring[(pos + k) & 4095]);
        }
      }
    }
    return std::min(out, capacity);
  }
};

// Random streams reach every case: references to the blank ring and to the
// tail an earlier stream left, a full ring back, overlapping copies, and
// output cut at any point; each stream's output and the ring it leaves for
// the next must be the format's.
// The stream decoded into room for size bytes with the given capacity gives
// what the ring gives, and nothing past the capacity.
static void sExpectDecodesAsRing(SRingDecoder &ref, const std::vector<uint8_t> &src, int size, int capacity, int round)
{
  std::vector<uint8_t> want(size + 1, 0xCC), got(size + 1, 0xCC);
  int nWant = ref.mfDecode(src, want.data(), capacity);
  int nGot = gfLZSSDecode(src.data(), got.data(), (int)src.size(), capacity);
  ASSERT_EQ(nGot, nWant) << round;
  ASSERT_TRUE(std::equal(want.begin(), want.begin() + nWant, got.begin())) << round;
  ASSERT_EQ(got[capacity], 0xCC) << round;
}

TEST_F(ResFileTest, LZSSDecodesAnyStreamAsTheRingDoes)
{
  std::mt19937 rng(77);
  SRingDecoder ref;
  for (int round = 0; round < 40; round++) {
    std::vector<uint8_t> src(1 + rng() % 30000);
    for (auto &b : src)
      b = (uint8_t)rng();
    // Mostly near references, so the output runs long and overlaps itself.
    for (size_t i = 0; i + 1 < src.size(); i += 1 + rng() % 5)
      if (rng() % 2)
        src[i] = (uint8_t)((src[i] & 0x0F) | (rng() % 2 ? 0xF0 : src[i]));
    int full = 1 << 17;
    int capacity = round % 3 == 0 ? full : (int)(rng() % 60000);
    sExpectDecodesAsRing(ref, src, full, capacity, round);
    if (HasFatalFailure())
      return;
  }
}

// Streams of references a few bytes back (flat runs of 1 to 9 byte periods,
// one after another with the same or another period, between literals)
// decode as the ring does, past the point where output is copied directly.
TEST_F(ResFileTest, LZSSDecodesShortRepeatsAsTheRingDoes)
{
  std::mt19937 rng(31);
  SRingDecoder ref;
  for (int round = 0; round < 30; round++) {
    std::vector<uint8_t> src;
    int out = 0;
    int back = 1 + (int)(rng() % 9);
    while (out < 40000) {
      unsigned flags = rng() % 4 == 0 ? rng() & 0xFF : 0;
      src.push_back((uint8_t)flags);
      for (int bit = 0; bit < 8; bit++) {
        if (flags >> bit & 1) {
          src.push_back((uint8_t)rng());
          out++;
          continue;
        }
        if (rng() % 4 == 0)
          back = 1 + (int)(rng() % 9);
        int len = 3 + (int)(rng() % 16);
        int pos = (out + 4078 - back) & 4095;
        src.push_back((uint8_t)(pos & 0xFF));
        src.push_back((uint8_t)(((pos >> 4) & 0xF0) | (len - 3)));
        out += len;
      }
    }
    int capacity = round % 2 ? out : out - (int)(rng() % 500);
    sExpectDecodesAsRing(ref, src, out, capacity, round);
    if (HasFatalFailure())
      return;
  }
}

// ---------------------------------------------------------------------------
// Path helpers

TEST(PathUtils, StripAndAddExtension)
{
  struct SCase
  {
    const char *in, *stripped;
  };
  // Only the last component is cut: a dot in a folder name stays.
  const SCase strip[] = {{"../Data/x.txt", "../Data/x"},
                         {"./a.b.c", "./a"},
                         {"name.", "name"},
                         {"noext", "noext"},
                         {"a/..", "a/."},
                         {"../Data.v2/x.txt", "../Data.v2/x"},
                         {"Games/Kor.2/Terrain/sample.stm", "Games/Kor.2/Terrain/sample"},
                         {".cache/Kor/Terrain", ".cache/Kor/Terrain"},
                         {"T00.v\\tex.dtx", "T00.v\\tex"},
                         {"a.b/c.d\\e", "a.b/c.d\\e"},
                         {".\\win\\f.dtx", ".\\win\\f"},
                         {"", ""}};
  for (const SCase &c : strip) {
    char out[64];
    gfStripExtension(c.in, out);
    EXPECT_STREQ(out, c.stripped) << c.in;
  }
  struct SAdd
  {
    const char *in, *ext, *out;
  };
  const SAdd add[] = {{"a/b", ".txt", "a/b.txt"}, {"a/b.c", ".txt", "a/b.c"}, {".cfg", ".x", ".cfg.x"},
                      {"dir/.cfg", ".x", "dir/.cfg"}, {"", ".des", ".des"}, {"a.b/c", ".t", "a.b/c.t"},
                      {"a\\b.c", ".t", "a\\b.c"}};
  for (const SAdd &c : add) {
    char path[64];
    snprintf(path, sizeof(path), "%s", c.in);
    gfAddExtension(path, c.ext);
    EXPECT_STREQ(path, c.out) << c.in;
  }
  char tiny[6] = "abcd";
  gfAddExtension(tiny, ".txt");
  EXPECT_STREQ(tiny, "abcd."); // cut to the buffer
}

TEST(PathUtils, SeparatorsAndNames)
{
  char out[32];
  gfConvertToUnixPath(out, "a\\b\\c.d");
  EXPECT_STREQ(out, "a/b/c.d");
  gfConvertToDosPath(out, "a/b/c.d");
  EXPECT_STREQ(out, "a\\b\\c.d");
  char small[4];
  gfConvertToUnixPath(small, "abcdef");
  EXPECT_STREQ(small, "abc");
  EXPECT_STREQ(gfFileNamePart("dir/sub/file.dtx"), "file.dtx");
  EXPECT_STREQ(gfFileNamePart("a\\b.dtx"), "a\\b.dtx");
  EXPECT_STREQ(gfFileNamePart("plain"), "plain");
  EXPECT_STREQ(gfFormat("%s-%d", "x", 7), "x-7");
  std::string longText(2000, 'q');
  EXPECT_EQ(strlen(gfFormat("%s", longText.c_str())), 1023u);

  FILE *f = tmpfile();
  ASSERT_NE(f, nullptr);
  fwrite("0123456789", 1, 10, f);
  fseek(f, 3, SEEK_SET);
  EXPECT_EQ(gfFileLength(f), 10);
  EXPECT_EQ(ftell(f), 3);
  fclose(f);
  EXPECT_EQ(gfFileLength(nullptr), -1);
}

TEST(PathUtils, DefaultPackPathIsCutNotOverrun)
{
  gfOfferDefaultPack("../Data");
  EXPECT_STREQ(gDefaultPackPath, "../Data/Druvo.dpk");
  std::string longDir(300, 'd');
  gfResOpenDefaultPack(longDir.c_str());
  EXPECT_EQ(strlen(gDefaultPackPath), 127u);
  EXPECT_EQ(gfResExternalOpen("x", nullptr), 0);
}

// ---------------------------------------------------------------------------
// The pack tool

// The tools' writer: a temporary file of its own next to the target, renamed
// over it only when complete.
TEST_F(ResFileTest, WrittenFilesReplaceTheirTargetWhole)
{
  auto text = [](const std::string &path) {
    std::vector<uint8_t> b;
    EXPECT_TRUE(gfReadFileBytes(path, b));
    return std::string(b.begin(), b.end());
  };
  // A stale temporary name left as a link is never written through.
  std::string victim = mfWrite("victim.txt", sBytes("keep"));
  std::string out = mDir + "/out.bin";
  ASSERT_EQ(symlink(victim.c_str(), (out + ".tmp").c_str()), 0);
  ASSERT_TRUE(gfWriteFileBytes(out, sBytes("new")));
  EXPECT_EQ(text(victim), "keep");
  EXPECT_EQ(text(out), "new");
  struct stat st;
  ASSERT_EQ(lstat(out.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // The old file's mode stays.
  ASSERT_EQ(chmod(out.c_str(), 0640), 0);
  ASSERT_TRUE(gfWriteFileBytes(out, sBytes("again")));
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(text(out), "again");
  // A target that cannot be replaced fails and leaves no temporary file.
  ASSERT_EQ(mkdir((mDir + "/folder").c_str(), 0755), 0);
  mfWrite("folder/x", sBytes("x"));
  EXPECT_FALSE(gfWriteFileBytes(mDir + "/folder", sBytes("y")));
  EXPECT_FALSE(gfWriteFileBytes(mDir + "/no/such/file", sBytes("y")));
  EXPECT_EQ(mfNames(), (std::vector<std::string>{"folder", "out.bin", "out.bin.tmp", "victim.txt"}));
}

// Only a regular file (or none) is replaced: a link is written through and
// stays, a pipe takes the bytes straight and stays a pipe, and a device that
// refuses them fails the write and stays a device; the tools report it.
TEST_F(ResFileTest, WrittenFilesGoStraightIntoPipesAndDevices)
{
  std::string real = mfWrite("real.txt", sBytes("old")), link = mDir + "/link.txt";
  ASSERT_EQ(symlink("real.txt", link.c_str()), 0);
  ASSERT_TRUE(gfWriteFileBytes(link, sBytes("through")));
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  std::vector<uint8_t> back;
  ASSERT_TRUE(gfReadFileBytes(real, back));
  EXPECT_EQ(back, sBytes("through"));
  CTestFifo fifo(mDir + "/pipe");
  ASSERT_TRUE(fifo.mfOpen());
  ASSERT_TRUE(gfWriteFileBytes(fifo.mPath, sBytes("piped")));
  EXPECT_TRUE(fifo.mfIsFifo());
  EXPECT_EQ(fifo.mfDrain(), sBytes("piped"));
  const std::string full = gfFullDevice(mDir);
  EXPECT_FALSE(gfWriteFileBytes(full, sBytes("refused")));
  EXPECT_TRUE(gfIsCharDevice(full));
  // Nothing was left beside them.
  std::vector<std::string> expect = {"link.txt", "pipe", "real.txt"};
  if (full != "/dev/full")
    expect.insert(expect.begin(), "full");
  EXPECT_EQ(mfNames(), expect);

  // The pack tool extracts into the pipe, and reports the refused write.
  std::string pack = mfPack("p.dpk", {{"m.txt", sBytes("member"), 2}});
  ASSERT_EQ(mfPackTool({"extract", pack, "m.txt", fifo.mPath}), 0);
  EXPECT_TRUE(fifo.mfIsFifo());
  EXPECT_EQ(fifo.mfDrain(), sBytes("member"));
  EXPECT_NE(mfPackTool({"extract", pack, "m.txt", full}), 0);
  EXPECT_NE(mfPackTool({"create", full, real}), 0);
  EXPECT_TRUE(gfIsCharDevice(full));
  ASSERT_TRUE(gfReadFileBytes(mDir + "/out.txt", back));
  // With the system's reason for the refusal.
  EXPECT_EQ(std::string(back.begin(), back.end()), "packtool: cannot write " + full + ": No space left on device\n");
}

TEST_F(ResFileTest, PackToolCreatesListsAndExtracts)
{
  std::vector<uint8_t> a = sRandom(3000, 11, 5), b = sBytes("stored text");
  mfWrite("a.bin", a);
  mfWrite("b.txt", b);
  std::string pack = mDir + "/made.dpk";
  ASSERT_EQ(mfPackTool({"create", pack, mDir + "/b.txt", "-z", mDir + "/a.bin"}), 0);
  ASSERT_EQ(mfPackTool({"list", pack}), 0);
  std::vector<uint8_t> listing;
  ASSERT_TRUE(gfReadFileBytes(mDir + "/out.txt", listing));
  std::string text(listing.begin(), listing.end());
  EXPECT_NE(text.find("b.txt"), std::string::npos);
  EXPECT_NE(text.find("lzss"), std::string::npos);
  EXPECT_NE(text.find(" 3000 "), std::string::npos);
  ASSERT_EQ(mfPackTool({"extract", pack, "A.BIN", mDir + "/a.out"}), 0);
  std::vector<uint8_t> back;
  ASSERT_TRUE(gfReadFileBytes(mDir + "/a.out", back));
  EXPECT_EQ(back, a);
  // Members named to climb out of the folder are not written.
  std::string evil = mfPack("evil.dpk", {{"../escape.txt", sBytes("x"), 0}, {"sub/ok.txt", sBytes("ok"), 2}});
  ASSERT_TRUE(gfMakeFolders(mDir + "/x"));
  EXPECT_NE(mfPackTool({"extract-all", evil, mDir + "/x"}), 0);
  ASSERT_TRUE(gfReadFileBytes(mDir + "/out.txt", listing));
  EXPECT_EQ(std::string(listing.begin(), listing.end()),
            "packtool: skipping member with unsafe name <../escape.txt>\npacktool: 1 of 2 members written into " + mDir +
                "/x\n");
  EXPECT_NE(access((mDir + "/escape.txt").c_str(), F_OK), 0);
  ASSERT_TRUE(gfReadFileBytes(mDir + "/x/sub/ok.txt", back));
  EXPECT_EQ(back, sBytes("ok"));
  EXPECT_NE(mfPackTool({"list", mDir + "/nothing.dpk"}), 0);
  ASSERT_TRUE(gfReadFileBytes(mDir + "/out.txt", listing));
  EXPECT_EQ(std::string(listing.begin(), listing.end()),
            "packtool: " + mDir + "/nothing.dpk: cannot open: No such file or directory\n");
  // A member larger than the pack file is named before anything is read.
  SPackLayout lay;
  std::vector<uint8_t> cut = gfBuildPack({{"m.txt", sBytes("member"), 0}}, &lay);
  gfSet32(cut, lay.mEntryOffsets[0] + 64, 100000);
  std::string damaged = mfWrite("damaged.dpk", cut);
  EXPECT_NE(mfPackTool({"extract", damaged, "m.txt", mDir + "/m.out"}), 0);
  ASSERT_TRUE(gfReadFileBytes(mDir + "/out.txt", listing));
  EXPECT_EQ(std::string(listing.begin(), listing.end()),
            "packtool: " + damaged + " is damaged: member 1 of 1 <m.txt>: its 100000 bytes at offset 20 run past the "
            "end of the 114-byte file\n");
  EXPECT_NE(access((mDir + "/m.out").c_str(), F_OK), 0);

  // An empty file packs and extracts as itself; a folder is no member.
  mfWrite("empty.txt", {});
  std::string withEmpty = mDir + "/empty.dpk";
  ASSERT_EQ(mfPackTool({"create", withEmpty, mDir + "/empty.txt"}), 0);
  mfWrite("e.out", sBytes("old"));
  // A file already there is written over only when asked to.
  ASSERT_EQ(mfPackTool({"extract", "--replace", withEmpty, "empty.txt", mDir + "/e.out"}), 0);
  ASSERT_TRUE(gfReadFileBytes(mDir + "/e.out", back));
  EXPECT_TRUE(back.empty());
  EXPECT_NE(mfPackTool({"create", mDir + "/folder.dpk", mDir + "/x"}), 0);
  EXPECT_NE(access((mDir + "/folder.dpk").c_str(), F_OK), 0);
}

// A member's bytes may end exactly at the end of the pack; one byte more is
// refused.
TEST_F(ResFileTest, MemberLimitsAcceptTheLastValue)
{
  std::vector<SPackMember> m = {{"stored", sRandom(100, 1), 0}, {"packed", sRandom(300, 2, 3), 2}};
  SPackLayout lay;
  std::vector<uint8_t> good = gfBuildPack(m, &lay);
  const int toEnd = (int)good.size() - (int)lay.mDataOffsets[0];
  for (int size : {toEnd, toEnd + 1}) {
    SCOPED_TRACE(size);
    std::vector<uint8_t> bytes = good;
    gfSet32(bytes, lay.mEntryOffsets[0] + 64, (uint32_t)size);
    std::string path = mfWrite("to-end.dpk", bytes);
    CResFile pack(path.c_str());
    ASSERT_EQ(pack.Open(RA_Read), 1) << pack.mfGetError();
    if (size == toEnd) {
      EXPECT_EQ(pack.mfFileRead(0), toEnd) << pack.mfGetError();
      ASSERT_NE(pack.mfFileGetBuf(0), nullptr);
      const uint8_t *data = (const uint8_t *)pack.mfFileGetBuf(0);
      EXPECT_TRUE(std::equal(bytes.begin() + lay.mDataOffsets[0], bytes.end(), data));
    } else {
      EXPECT_EQ(pack.mfFileRead(0), 0);
      EXPECT_EQ(pack.mfGetError(), "CResFile::mfFileRead - Error read file <stored> in resource file <" + path + ">");
    }
    pack.mfClose();
  }
}

namespace
{
// An LZSS stream of n bytes that gives the most an n-byte stream can: whole
// groups of a flag byte 0x00 and eight references of 18 bytes (b2 = 0x0F),
// then for the r bytes left a flag byte, (r - 1) / 2 references and, when one
// byte is left over, a literal 'x' (its flag bit set).
std::vector<uint8_t> sMostStream(int n)
{
  std::vector<uint8_t> s;
  for (; n >= 17; n -= 17) {
    s.push_back(0x00);
    for (int k = 0; k < 8; k++)
      s.insert(s.end(), {0x00, 0x0F});
  }
  if (n > 0) {
    int refs = (n - 1) / 2;
    bool literal = (n - 1) % 2;
    s.push_back(literal ? (uint8_t)(1u << refs) : 0x00);
    for (int k = 0; k < refs; k++)
      s.insert(s.end(), {0x00, 0x0F});
    if (literal)
      s.push_back('x');
  }
  return s;
}

// A pack of one member "packed" made by hand: its size prefix, then the stream.
std::vector<uint8_t> sHandPacked(int claim, const std::vector<uint8_t> &stream)
{
  SPackLayout lay;
  std::vector<uint8_t> bytes = gfBuildPack({{"packed", {1}, 0}}, &lay);
  std::vector<uint8_t> data;
  gfPut32(data, (uint32_t)claim);
  data.insert(data.end(), stream.begin(), stream.end());
  bytes.erase(bytes.begin() + lay.mDataOffsets[0], bytes.begin() + lay.mDataOffsets[0] + 1);
  bytes.insert(bytes.begin() + lay.mDataOffsets[0], data.begin(), data.end());
  uint32_t entry = lay.mEntryOffsets[0] + (uint32_t)data.size() - 1;
  gfSet32(bytes, 16, entry);
  gfSet32(bytes, entry + 64, (uint32_t)data.size());
  gfSet32(bytes, entry + 84, 2);
  return bytes;
}
} // namespace

// The size a packed member may claim, at its edge: the most its stream can
// give is taken (and must be what it gives), one byte more is refused before
// anything is unpacked, one byte less unpacks too long: its first bytes are
// the member (refused only by a reader that asks to refuse it); a stream
// that stops inside a reference is refused though its size fits.
TEST_F(ResFileTest, PackedSizeAtTheMostItsStreamCanGive)
{
  // Worked out by hand: 144 for each whole 17 bytes; of a part group of r
  // bytes, the flag byte gives nothing, each 2 bytes a reference of 18, an odd
  // byte a literal.
  const struct
  {
    int mStream, mMost;
  } cases[] = {{17, 144}, {18, 144}, {19, 145}, {20, 162}, {21, 163}, {34, 288}, {36, 289}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mStream);
    std::vector<uint8_t> stream = sMostStream(c.mStream);
    ASSERT_EQ((int)stream.size(), c.mStream);
    EXPECT_EQ(gfLZSSMostOutput(c.mStream), c.mMost);
    for (int claim : {c.mMost, c.mMost + 1, c.mMost - 1}) {
      SCOPED_TRACE(claim);
      std::string path = mfWrite("most.dpk", sHandPacked(claim, stream));
      CResFile pack(path.c_str());
      ASSERT_EQ(pack.Open(RA_Read), 1) << pack.mfGetError();
      std::string in = " in resource file <" + path + ">";
      pack.mbRefuseLong = claim < c.mMost && &c == &cases[0];
      if (claim == c.mMost || (claim < c.mMost && !pack.mbRefuseLong)) {
        ASSERT_EQ(pack.mfFileRead(0), claim) << pack.mfGetError();
        const uint8_t *got = (const uint8_t *)pack.mfFileGetBuf(0);
        std::vector<uint8_t> want((size_t)c.mMost, ' ');
        if (c.mStream % 17 % 2 == 0 && c.mStream % 17)
          want.back() = 'x';
        ASSERT_NE(got, nullptr);
        EXPECT_TRUE(std::equal(want.begin(), want.begin() + claim, got));
      } else {
        EXPECT_EQ(pack.mfFileRead(0), 0);
        EXPECT_EQ(pack.mfGetError(),
                  claim > c.mMost ? "CResFile::mfFileRead - Unpacked size " + std::to_string(claim) +
                                        " of file <packed> is out of range" + in
                                  : "CResFile::mfFileRead - Packed file <packed> is damaged: it unpacks to more "
                                    "than its " + std::to_string(claim) + " bytes" + in);
        EXPECT_EQ(pack.mfFileGetBuf(0), nullptr);
      }
      pack.mfClose();
    }
  }
  // A whole group, then a flag byte and one byte of a reference.
  std::vector<uint8_t> cut = sMostStream(17);
  cut.insert(cut.end(), {0x00, 0x00});
  std::string path = mfWrite("cut.dpk", sHandPacked(144, cut));
  CResFile pack(path.c_str());
  ASSERT_EQ(pack.Open(RA_Read), 1) << pack.mfGetError();
  EXPECT_EQ(pack.mfFileRead(0), 0);
  EXPECT_EQ(pack.mfGetError(), "CResFile::mfFileRead - Packed file <packed> is damaged: it ends inside a reference in "
                               "resource file <" + path + ">");
  std::vector<uint8_t> buffer(144);
  EXPECT_EQ(pack.mfFileRead(0, buffer.data(), (int)buffer.size()), 0);
  pack.mfClose();
}

// A stream of literals alone (flag bytes 0xFF, then eight bytes each) that
// goes on past its member's size, by one byte, by a group and by hundreds,
// before and after the first 4096 bytes of output: the member is its first
// bytes, nothing is written past the room given for it, a warning for each
// read names member and pack; a reader that refuses long members refuses it.
TEST_F(ResFileTest, AStreamOfLiteralsPastItsSizeKeepsItsFirstBytes)
{
  const struct
  {
    int mLiterals, mClaim;
  } cases[] = {{24, 23}, {24, 16}, {24, 9}, {5000, 4999}, {5000, 4200}, {5000, 4096}, {5000, 4095}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.mLiterals) + " literals, " + std::to_string(c.mClaim) + " claimed");
    std::vector<uint8_t> literals, stream;
    for (int i = 0; i < c.mLiterals; i++) {
      if (i % 8 == 0)
        stream.push_back(0xFF);
      literals.push_back((uint8_t)(i * 7 + i / 251));
      stream.push_back(literals.back());
    }
    const std::string path =
        mfWrite("literals" + std::to_string(c.mLiterals) + "-" + std::to_string(c.mClaim) + ".dpk",
                sHandPacked(c.mClaim, stream));
    const std::vector<uint8_t> first(literals.begin(), literals.begin() + c.mClaim);
    const std::string in = " in resource file <" + path + ">";
    {
      CResFile pack(path.c_str());
      ASSERT_EQ(pack.Open(RA_Read), 1) << pack.mfGetError();
      host().mLog.mEntries.clear();
      // Unpacked into the caller's room, exactly the claim, a fence after it.
      std::vector<uint8_t> buf((size_t)c.mClaim + 64, 0xCC);
      EXPECT_EQ(pack.mfFileRead(0, buf.data(), c.mClaim), c.mClaim) << pack.mfGetError();
      EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + c.mClaim), first);
      EXPECT_EQ(std::vector<uint8_t>(buf.begin() + c.mClaim, buf.end()), std::vector<uint8_t>(64, 0xCC));
      // And into room of the pack's own.
      ASSERT_EQ(pack.mfFileRead(0), c.mClaim) << pack.mfGetError();
      const uint8_t *got = (const uint8_t *)pack.mfFileGetBuf(0);
      ASSERT_TRUE(got);
      EXPECT_EQ(std::vector<uint8_t>(got, got + c.mClaim), first);
      EXPECT_EQ(host().mLog.mfCount(CHostLog::LK_Warning), 2);
      EXPECT_TRUE(host().mLog.mfHas(CHostLog::LK_Warning,
                                    "CResFile::mfFileRead - Packed file <packed> unpacks to more than its " +
                                        std::to_string(c.mClaim) + " bytes" + in + ": its first " +
                                        std::to_string(c.mClaim) + " bytes are kept"))
          << host().mLog.mfAll();
      pack.mfClose();
    }
    sExpectLongRefused(path, "CResFile::mfFileRead - Packed file <packed> is damaged: it unpacks to more than its " +
                                 std::to_string(c.mClaim) + " bytes" + in);
  }
}
