// The name table and its hash.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <string>
#include <vector>

#include "Names.h"
#include "TestHost.h"

class Names : public HostTest
{
protected:
  // The errors logged: each must be the assertion report of the name table
  // for the expression, in this order, with its line number at the end.
  void ExpectAsserted(const std::vector<std::string> &exprs)
  {
    std::vector<std::string> errors;
    for (auto &e : host().mLog.mEntries)
      if (e.mKind == CHostLog::LK_Error)
        errors.push_back(e.mText);
    ASSERT_EQ(errors.size(), exprs.size()) << host().mLog.mfAll();
    for (size_t i = 0; i < exprs.size(); i++) {
      std::string head = "Assert: Druvo fatal error <" + exprs[i] + ">. Module: <Shared/Basic/Names>. Line: ";
      EXPECT_EQ(errors[i].substr(0, head.size()), head);
      std::string line = errors[i].substr(std::min(head.size(), errors[i].size()));
      EXPECT_TRUE(!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) << errors[i];
    }
    host().mLog.mEntries.clear();
  }
  void TearDown() override
  {
    CName::mfFreeTable();
    HostTest::TearDown();
  }
};

TEST_F(Names, HashIsCrcOfUpperCaseWithoutInversion)
{
  for (const char *t : {"", "a", "Sky", "textures/base/wall01", "None", "<Stencil Shadow>"}) {
    std::string up(t);
    for (char &c : up)
      c = (char)toupper((unsigned char)c);
    // zlib starts from all ones and inverts at the end: undo both.
    uint32_t expect = (uint32_t)crc32(0xFFFFFFFFu, (const Bytef *)up.data(), (uInt)up.size()) ^ 0xFFFFFFFFu;
    EXPECT_EQ(gfNameHash(t), expect) << t;
  }
  EXPECT_EQ(gfNameHash("sky"), gfNameHash("SKY"));
}

TEST_F(Names, FindAndAdd)
{
  EXPECT_EQ(CName("None", 0).mNameIndex, 0);
  EXPECT_EQ(CName("none", 1).mNameIndex, 0);
  EXPECT_EQ(CName("Sky", 1).mNameIndex, 1);
  EXPECT_EQ(CName("SKY", 0).mNameIndex, 1);
  EXPECT_STREQ(CName("sky", 0).mfGetName(), "Sky");
  EXPECT_EQ(CName("", 1).mNameIndex, 0);
  EXPECT_EQ(CName("Missing", 0).mNameIndex, 0);
  EXPECT_EQ(mNames.Num(), 2);
  for (int i = 0; i < 20; i++)
    EXPECT_EQ(CName(("n" + std::to_string(i)).c_str(), 1).mNameIndex, 2 + i);
  EXPECT_EQ(host().mMemory.mfLiveBlocksTagged("malloc"), 21u);
}

TEST_F(Names, SharedBucketKeepsBoth)
{
  // Find two names whose hashes share the low 13 bits.
  std::string a, b;
  for (int i = 0; i < 100000 && b.empty(); i++) {
    std::string n = "q" + std::to_string(i);
    for (int j = 0; j < i && j < 20000; j++) {
      std::string m = "q" + std::to_string(j);
      if ((gfNameHash(n.c_str()) & 0x1FFF) == (gfNameHash(m.c_str()) & 0x1FFF)) {
        a = m;
        b = n;
        break;
      }
    }
  }
  ASSERT_FALSE(b.empty());
  int ia = CName(a.c_str(), 1).mNameIndex;
  int ib = CName(b.c_str(), 1).mNameIndex;
  EXPECT_NE(ia, ib);
  EXPECT_EQ(CName(a.c_str(), 0).mNameIndex, ia);
  EXPECT_EQ(CName(b.c_str(), 0).mNameIndex, ib);
  uint32_t bucket = gfNameHash(b.c_str()) & 0x1FFF;
  EXPECT_EQ(mNameHash[bucket]->mIndex, ib); // the later one heads the chain
}

TEST_F(Names, LongNamesAreFoundAgain)
{
  std::string longName(100, 'x');
  int i = CName(longName.c_str(), 1).mNameIndex;
  EXPECT_EQ(CName(longName.c_str(), 1).mNameIndex, i);
  EXPECT_EQ(mNames.Num(), 2);
}

TEST_F(Names, NullTextIsReported)
{
  EXPECT_EQ(CName(nullptr, 1).mNameIndex, 0);
  ExpectAsserted({"str"});
  EXPECT_EQ(mNames.Num(), 0); // nothing was read or added
}

TEST_F(Names, EntriesAndModes)
{
  int sky = CName("Sky", 1).mNameIndex;
  int flagged = CName("Flagged", 2).mNameIndex;
  EXPECT_EQ(CName("FLAGGED", 2).mNameIndex, flagged); // found: no new entry, flags kept
  SNameEntry *e = mNames[sky];
  EXPECT_EQ(e->mIndex, sky);
  EXPECT_EQ(e->mFlags, 0);
  EXPECT_STREQ(e->mText, "Sky");
  EXPECT_EQ(mNames[flagged]->mFlags, 1);
  EXPECT_EQ(mNames[0]->mFlags, 1); // the built-in "None"
  // Each entry is one "malloc" block just large enough for it.
  auto &b = host().mMemory.mBlocks[e];
  EXPECT_EQ(b.mTag, "malloc");
  EXPECT_EQ(b.mSize, offsetof(SNameEntry, mText) + 4);
  EXPECT_EQ(host().mMemory.mfLiveBlocksTagged("malloc"), 2u);
}

TEST_F(Names, FreeIndicesAreTakenFromTheEnd)
{
  CName("a", 1);
  mNameFree.Add(7);
  mNameFree.Add(5);
  mNames.Grow(7); // slots up to 8 exist, empty
  for (int i = 2; i < mNames.Num(); i++)
    mNames[i] = nullptr;
  EXPECT_EQ(CName("b", 1).mNameIndex, 5);
  EXPECT_EQ(CName("c", 1).mNameIndex, 7);
  int slots = mNames.Num();
  EXPECT_EQ(CName("d", 1).mNameIndex, slots); // then the array grows again
  EXPECT_EQ(mNameFree.Num(), 0);
  EXPECT_STREQ(CName("B", 0).mfGetName(), "b");
}

TEST_F(Names, ReadingAnEntryChecksTheIndex)
{
  CName("Sky", 1);
  struct { int index; const char *expr; } table[] = {
      {5, "mNameIndex < mNames.Num()"},
      {-1, "mNameIndex >= 0"},
  };
  for (auto &t : table) {
    CName n;
    n.mNameIndex = t.index;
    EXPECT_STREQ(n.mfGetName(), "None");
    SCOPED_TRACE(t.expr);
    ExpectAsserted({t.expr});
  }
  mNames.Add(nullptr);
  CName hole;
  hole.mNameIndex = mNames.Num() - 1;
  EXPECT_STREQ(hole.mfGetName(), "None");
  ExpectAsserted({"mNames[mNameIndex]"});
}

TEST_F(Names, FreeingTheTableGivesEveryEntryBack)
{
  for (int i = 0; i < 50; i++)
    CName(("name" + std::to_string(i)).c_str(), 1);
  CName::mfFreeTable();
  EXPECT_EQ(host().mMemory.mfLiveBlocks(), 0u);
  // The next use builds it again from the built-in names.
  EXPECT_EQ(CName("None", 0).mNameIndex, 0);
  EXPECT_EQ(CName("name0", 0).mNameIndex, 0);
  EXPECT_EQ(CName("name0", 1).mNameIndex, 1);
}
