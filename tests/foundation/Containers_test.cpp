// Growth rules, tags and checks of the containers.
#include <gtest/gtest.h>

#include "TArray.h"
#include "TestHost.h"

using Containers = HostTest;

TEST_F(Containers, TArrayGrowthFollowsQuarterRule)
{
  host().mMemory.mbRecord = true;
  TArray<int> a;
  struct { int appends; int max; } table[] = {{1, 33}, {33, 33}, {34, 74}, {74, 74}, {75, 125}};
  int done = 0;
  for (auto &row : table) {
    while (done < row.appends)
      a.Add(done++);
    EXPECT_EQ(a.mnMax, row.max) << "after " << row.appends;
    EXPECT_EQ(a.mnUse, row.appends);
  }
  for (int i = 0; i < a.Num(); i++)
    ASSERT_EQ(a[i], i);
  ASSERT_FALSE(host().mMemory.mCalls.empty());
  EXPECT_EQ(host().mMemory.mCalls[0].mTag, "TArray");
  EXPECT_EQ(host().mMemory.mCalls[0].mSize, 33 * (int)sizeof(int));
}

TEST_F(Containers, TArrayShrinkAndRemove)
{
  TArray<int> a;
  a.Shrink();
  EXPECT_EQ(a.mpData, nullptr);
  for (int i = 0; i < 5; i++)
    a.Add(i);
  a.mnMax = 33;
  a.Shrink();
  EXPECT_EQ(a.mnMax, 5);
  a.Remove(1, 2);
  ASSERT_EQ(a.Num(), 3);
  EXPECT_EQ(a[0], 0);
  EXPECT_EQ(a[1], 3);
  EXPECT_EQ(a[2], 4);
  // Bad runs are reported and refused.
  struct { int index, count; } bad[] = {{-1, 1}, {4, 0}, {2, 5}, {0, -2}};
  for (auto &b : bad) {
    int errors = host().mLog.mfCount(CHostLog::LK_Error);
    a.Remove(b.index, b.count);
    EXPECT_EQ(host().mLog.mfCount(CHostLog::LK_Error), errors + 1) << b.index << "," << b.count;
    EXPECT_EQ(a.Num(), 3);
  }
  EXPECT_TRUE(host().mLog.mfHas(CHostLog::LK_Error, "Assert: Druvo fatal error <index >= 0>. Module: <Shared/TArray>."));
}

TEST_F(Containers, TArrayCopyIsDeep)
{
  TArray<int> a;
  for (int i = 0; i < 10; i++)
    a.Add(i);
  TArray<int> b(a);
  b[0] = 99;
  EXPECT_EQ(a[0], 0);
  EXPECT_EQ(b.mnMax, 10);
  a.Free();
  EXPECT_EQ(host().mMemory.mfLiveBlocks(), 1u);
}

TEST_F(Containers, CBArrayGrowthFollowsThreeEighthsRule)
{
  TUArray<int> a;
  EXPECT_EQ(a.Add(1), 0);
  EXPECT_EQ(a.ArrayMax, 33);
  TUArray<int> b;
  EXPECT_EQ(b.Add(10), 0);
  EXPECT_EQ(b.ArrayMax, 45);
  EXPECT_EQ(b.Add(40), 10);
  EXPECT_EQ(b.ArrayMax, 50 + 150 / 8 + 32);
}

TEST_F(Containers, TUArrayIndexChecks)
{
  TUArray<int> a;
  a.Add(3);
  EXPECT_NE(a(3), nullptr); // the end address is allowed
  EXPECT_EQ(a(4), nullptr);
  EXPECT_EQ(a(-1), nullptr);
  EXPECT_EQ(host().mLog.mfCount(CHostLog::LK_Error), 2);
  EXPECT_TRUE(host().mLog.mfHas(CHostLog::LK_Error, "Module: <Shared/TCommon>"));
}

TEST_F(Containers, CBStringStorage)
{
  CBString empty("");
  EXPECT_EQ(empty.ArrayNum, 0);
  EXPECT_EQ(empty.Data, nullptr);
  EXPECT_STREQ(*empty, "");
  CBString s("abc");
  EXPECT_EQ(s.ArrayNum, 4);
  EXPECT_STREQ(*s, "abc");
  CBString t("x");
  t = s;
  EXPECT_STREQ(*t, "abc");
  t = empty;
  EXPECT_STREQ(*t, "");
}

TEST_F(Containers, TMapBucketsAndChains)
{
  {
    TMap m;
    EXPECT_EQ(m.HashCount, 8);
    for (uint32_t i = 0; i < 24; i++)
      m.Add(i, i + 100);
    EXPECT_EQ(m.HashCount, 8);
    m.Add(24, 124);
    EXPECT_EQ(m.HashCount, 16);
    for (uint32_t i = 25; i < 41; i++)
      m.Add(i, i + 100);
    EXPECT_EQ(m.HashCount, 32);
    for (uint32_t i = 0; i < 41; i++)
      EXPECT_EQ(m.FindRef(i), i + 100);
    EXPECT_EQ(m.FindRef(1000), 0u);
    int pairs = m.Pairs.Num();
    m.Set(5, 7);
    EXPECT_EQ(m.FindRef(5), 7u);
    EXPECT_EQ(m.Pairs.Num(), pairs);
    m.Add(5, 8);
    EXPECT_EQ(m.Pairs.Num(), pairs + 1);
    EXPECT_EQ(m.FindRef(5), 8u); // the later pair comes first
    EXPECT_GE(host().mMemory.mfLiveBlocksTagged("HashMapHash"), 1u);
  }
  EXPECT_EQ(host().mMemory.mfLiveBlocks(), 0u);
}

TEST_F(Containers, FailedAllocationLeavesArrayUnchanged)
{
  TArray<int> a;
  a.Add(1);
  host().mMemory.mFailAfter = 0;
  for (int i = 0; i < 40; i++)
    a.Add(i);
  EXPECT_EQ(a.Num(), 33);
  EXPECT_EQ(a.mnMax, 33);
  host().mMemory.mFailAfter = -1;
}

namespace {
struct SThrowingMemory : CHostMemory
{
  void *mfRealloc(void *, int, const char *) override { throw 42; }
};
} // namespace

TEST_F(Containers, GuardsLeaveTraceAndPassTextThrough)
{
  SThrowingMemory mem;
  gSystemInfo.mMemory = &mem;
  TUArray<int> a;
  EXPECT_THROW(a.Add(1), int);
  EXPECT_TRUE(host().mLog.mfHas(CHostLog::LK_Trace, "CBArray::Add"));
  EXPECT_TRUE(host().mLog.mfHas(CHostLog::LK_Trace, "TUArray::Add"));
  gSystemInfo.mMemory = &host().mMemory;
}
