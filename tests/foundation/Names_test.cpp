// The name table and its hash.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cctype>
#include <string>

#include "Names.h"
#include "TestHost.h"

class Names : public HostTest
{
protected:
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
  EXPECT_TRUE(host().mLog.mfHas(CHostLog::LK_Error, "<str>. Module: <Shared/Basic/Names>"));
}
