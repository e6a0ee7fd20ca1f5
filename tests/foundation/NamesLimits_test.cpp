// The name table at its limits: names of full length and one past, and
// buckets that need the top bit of the 13-bit bucket number.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cctype>
#include <string>

#include "Names.h"
#include "TestHost.h"

namespace
{
class NamesLimits : public HostTest
{
protected:
  void TearDown() override
  {
    CName::mfFreeTable();
    HostTest::TearDown();
  }
};

// The bucket by zlib's CRC-32 of the upper-cased text, start and final
// inversion undone.
uint32_t sBucket(const std::string &text)
{
  std::string up(text);
  for (char &c : up)
    c = (char)toupper((unsigned char)c);
  uint32_t h = (uint32_t)crc32(0xFFFFFFFFu, (const Bytef *)up.data(), (uInt)up.size()) ^ 0xFFFFFFFFu;
  return h & 0x1FFF;
}

bool sInChain(uint32_t bucket, int index)
{
  for (SNameEntry *e = mNameHash[bucket]; e; e = e->mpNext)
    if (e->mIndex == index)
      return true;
  return false;
}

// The first name "<prefix><n>" whose bucket has (or lacks) bit 12 and, for
// the second form, bit 0.
std::string sNameWithBucket(const char *prefix, uint32_t mask, uint32_t bits)
{
  for (int n = 0;; n++) {
    std::string s = prefix + std::to_string(n);
    if ((sBucket(s) & mask) == bits)
      return s;
  }
}
} // namespace

TEST_F(NamesLimits, FullLengthNamesAreKeptWholeAndLongerOnesCut)
{
  // The work copy holds 63 characters and the NUL: a 63-character name is
  // kept whole and distinct from its 62-character prefix; a 64-character
  // name is the 63-character one.
  std::string n62(62, 'a'), n63 = n62 + "b", n64 = n63 + "c";
  int i62 = CName(n62.c_str(), 1).mNameIndex;
  int i63 = CName(n63.c_str(), 1).mNameIndex;
  EXPECT_NE(i62, i63);
  EXPECT_EQ(CName(n63.c_str(), 0).mfGetName(), n63);
  EXPECT_EQ(CName(n62.c_str(), 0).mfGetName(), n62);
  EXPECT_EQ(CName(n64.c_str(), 1).mNameIndex, i63);
  EXPECT_EQ(mNames.Num(), 3);
  // The whole 63 characters are hashed and compared: a name that differs in
  // its last kept character is another name, found in its own bucket.
  std::string other = n62 + "B";
  EXPECT_EQ(CName(other.c_str(), 0).mNameIndex, i63); // case-blind
  std::string differs = n62 + "x";
  int ix = CName(differs.c_str(), 1).mNameIndex;
  EXPECT_NE(ix, i63);
  EXPECT_TRUE(sInChain(sBucket(differs), ix));
  EXPECT_TRUE(sInChain(sBucket(n63), i63));
}

TEST_F(NamesLimits, EveryNameSitsInTheBucketOfAll13Bits)
{
  struct { uint32_t mask, bits; } table[] = {
      {0x1000, 0x1000}, // needs the bucket's top bit
      {0x1000, 0},
      {0x1FFF, 0x1FFF}, // the last bucket
      {0x1001, 0x1001},
  };
  for (auto &t : table) {
    std::string name = sNameWithBucket("top", t.mask, t.bits);
    SCOPED_TRACE(name);
    int index = CName(name.c_str(), 1).mNameIndex;
    ASSERT_GT(index, 0);
    uint32_t bucket = sBucket(name);
    ASSERT_NE(mNameHash[bucket], nullptr);
    EXPECT_EQ(mNameHash[bucket]->mIndex, index); // the newest heads its chain
    EXPECT_EQ(CName(name.c_str(), 0).mNameIndex, index);
  }
}

TEST_F(NamesLimits, IndicesRunWithoutGapsOverManyNames)
{
  // More names than one growth step of the array, many sharing buckets.
  const int n = 20000;
  for (int i = 0; i < n; i++)
    ASSERT_EQ(CName(("m" + std::to_string(i)).c_str(), 1).mNameIndex, i + 1);
  for (int i = 0; i < n; i += 997)
    EXPECT_EQ(CName(("M" + std::to_string(i)).c_str(), 0).mNameIndex, i + 1);
  EXPECT_EQ(mNames.Num(), n + 1);
}
