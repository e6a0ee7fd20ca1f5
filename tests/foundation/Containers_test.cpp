// Growth rules, tags, checks and guards of the containers.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "TArray.h"
#include "TestHost.h"

using Containers = HostTest;

namespace {
// The full report of a failed check, up to its line number.
std::string sAssertText(const char *expr, const char *module)
{
  return std::string("Assert: Druvo fatal error <") + expr + ">. Module: <" + module + ">. Line: ";
}

// The recorded host calls of one operation.
std::vector<CHostMemory::SCall> sCallsOf(CHostMemory &m, const std::function<void()> &op)
{
  m.mCalls.clear();
  m.mbRecord = true;
  op();
  m.mbRecord = false;
  return m.mCalls;
}
} // namespace

TEST_F(Containers, TArrayGrowsByAQuarterPlus32)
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
  // Exactly one reallocation per growth step, each tagged "TArray".
  std::vector<int> sizes;
  for (auto &c : host().mMemory.mCalls) {
    EXPECT_EQ(c.mOp, 'r');
    EXPECT_EQ(c.mTag, "TArray");
    sizes.push_back(c.mSize);
  }
  EXPECT_EQ(sizes, (std::vector<int>{33 * 4, 74 * 4, 125 * 4}));

  // Grow leaves the new elements to the caller and follows the same rule.
  TArray<int> g;
  EXPECT_TRUE(g.Grow(10));
  EXPECT_EQ(g.Num(), 10);
  EXPECT_EQ(g.mnMax, 10 + 2 + 32);
}

TEST_F(Containers, TArrayCopyAllocatesExactlyTheCount)
{
  TArray<int> a;
  for (int i = 0; i < 10; i++)
    a.Add(i);
  auto calls = sCallsOf(host().mMemory, [&] {
    TArray<int> b(a);
    b[0] = 99;
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(b.mnMax, 10);
    EXPECT_EQ(b[9], 9);
  });
  ASSERT_EQ(calls.size(), 2u); // the copy's block, then its release
  EXPECT_EQ(calls[0].mSize, 10 * 4);
  EXPECT_EQ(calls[0].mTag, "TArray");
  a.Free();
  EXPECT_EQ(a.mpData, nullptr);
  EXPECT_EQ(a.mnMax, 0);
  EXPECT_EQ(host().mMemory.mfLiveBlocks(), 0u);
}

TEST_F(Containers, TArrayShrink)
{
  TArray<int> empty;
  EXPECT_TRUE(sCallsOf(host().mMemory, [&] { empty.Shrink(); }).empty());

  TArray<int> a;
  a.Grow(40);
  a.mnUse = 5;
  a.mnMax = 40;
  auto calls = sCallsOf(host().mMemory, [&] { a.Shrink(); });
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].mSize, 5 * 4);
  EXPECT_EQ(a.mnMax, 5);
  EXPECT_TRUE(sCallsOf(host().mMemory, [&] { a.Shrink(); }).empty()); // already tight

  // A count above the capacity is reported and nothing is reallocated.
  a.mnUse = 6;
  EXPECT_TRUE(sCallsOf(host().mMemory, [&] { a.Shrink(); }).empty());
  // The report quotes the line the host's tools know, not our header's.
  EXPECT_TRUE(host().mLog.mfHas(CHostLog::LK_Error, sAssertText("mnMax>=mnUse", "Shared/TArray") + "48"));
  a.mnUse = 5;
}

TEST_F(Containers, TArrayRemoveMovesDownAndRefusesBadRuns)
{
  TArray<int> a;
  for (int i = 0; i < 5; i++)
    a.Add(i);
  a.Remove(1, 2);
  ASSERT_EQ(a.Num(), 3);
  EXPECT_EQ(a[0], 0);
  EXPECT_EQ(a[1], 3);
  EXPECT_EQ(a[2], 4);
  EXPECT_EQ(a.mnMax, 33); // the storage keeps its size
  a.Remove(3, 0);         // an empty run at the end is fine
  EXPECT_EQ(host().mLog.mfCount(CHostLog::LK_Error), 0);

  struct { int index, count; const char *expr; } bad[] = {
      {-1, 1, "Index>=0"},
      {4, 0, "Index<=mnUse"},
      {2, 5, "(Index+Count)<=mnUse"},
      {1, -1, "Count>=0"}, // would raise mnUse past mnMax
  };
  for (auto &b : bad) {
    int errors = host().mLog.mfCount(CHostLog::LK_Error);
    a.Remove(b.index, b.count);
    EXPECT_EQ(host().mLog.mfCount(CHostLog::LK_Error), errors + 1) << b.expr;
    EXPECT_TRUE(host().mLog.mfHas(CHostLog::LK_Error, sAssertText(b.expr, "Shared/TArray"))) << b.expr;
    EXPECT_EQ(a.Num(), 3) << b.expr;
    EXPECT_EQ(a[1], 3);
  }
}

TEST_F(Containers, CBArrayGrowsByThreeEighthsPlus32)
{
  struct { int first, second, max1, max2; } table[] = {
      {1, 0, 33, 33},
      {10, 0, 45, 45},
      {10, 40, 45, 50 + 150 / 8 + 32},
      {33, 1, 33 + 12 + 32, 77}, // 3n/8 truncates: 99/8 = 12
  };
  for (auto &t : table) {
    TUArray<int> a;
    auto calls = sCallsOf(host().mMemory, [&] { EXPECT_EQ(a.Add(t.first), 0); });
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].mTag, "TArray");
    EXPECT_EQ(calls[0].mSize, t.max1 * 4);
    EXPECT_EQ(a.ArrayMax, t.max1);
    if (t.second) {
      EXPECT_EQ(a.Add(t.second), t.first);
      EXPECT_EQ(a.ArrayMax, t.max2);
    }
    EXPECT_EQ(a.Num(), t.first + t.second);
  }
  EXPECT_EQ(host().mMemory.mfLiveBlocks(), 0u);
}

TEST_F(Containers, CBArrayChecks)
{
  TUArray<int> a;
  EXPECT_EQ(a.Add(-1), -1);
  EXPECT_TRUE(host().mLog.mfHas(CHostLog::LK_Error, sAssertText("Count>=0", "Shared/TCommon")));
  a.Add(3);
  a.ArrayMax = 2; // a damaged array is refused, not grown from
  EXPECT_EQ(a.Add(1), -1);
  EXPECT_TRUE(host().mLog.mfHas(CHostLog::LK_Error, sAssertText("ArrayMax>=ArrayNum", "Shared/TCommon")));
  a.ArrayMax = a.ArrayNum = -1;
  EXPECT_EQ(a.Add(1), -1);
  EXPECT_TRUE(host().mLog.mfHas(CHostLog::LK_Error, sAssertText("ArrayNum>=0", "Shared/TCommon")));
  a.ArrayMax = 45;
  a.ArrayNum = 3;

  // Remove moves down; runs outside the array are refused.
  int *p = (int *)a.Data;
  p[0] = 10, p[1] = 11, p[2] = 12;
  a.Remove(0, 1, sizeof(int));
  EXPECT_EQ(a.ArrayNum, 2);
  EXPECT_EQ(p[0], 11);
  a.Remove(1, 5, sizeof(int));
  a.Remove(-1, 1, sizeof(int));
  EXPECT_EQ(a.ArrayNum, 2);
  EXPECT_TRUE(host().mLog.mfHas(CHostLog::LK_Error, sAssertText("(Index+Count)<=ArrayNum", "Shared/TCommon")));

  // The sized constructor and Empty.
  CBArray b(7, 4);
  EXPECT_EQ(b.ArrayNum, 7);
  EXPECT_EQ(b.ArrayMax, 7);
  EXPECT_EQ(host().mMemory.mBlocks[b.Data].mSize, 28u);
  b.Empty(4, 3);
  EXPECT_EQ(b.ArrayNum, 0);
  EXPECT_EQ(b.ArrayMax, 3);
  EXPECT_EQ(host().mMemory.mBlocks[b.Data].mSize, 12u);
  b.Empty(4, 0);
  EXPECT_EQ(b.Data, nullptr);
  EXPECT_EQ(b.ArrayMax, 0);
}

TEST_F(Containers, TUArrayIndexChecks)
{
  TUArray<int> a;
  a.Add(3);
  const TUArray<int> &c = a;
  EXPECT_EQ(a(3), (int *)a.Data + 3); // the end address passes
  EXPECT_EQ(c(0), (const int *)a.Data);
  struct { int index; const char *expr; } bad[] = {{4, "i<=ArrayNum"}, {-1, "i>=0"}};
  for (auto &b : bad) {
    int errors = host().mLog.mfCount(CHostLog::LK_Error);
    EXPECT_EQ(a(b.index), nullptr);
    EXPECT_EQ(c(b.index), nullptr);
    EXPECT_EQ(host().mLog.mfCount(CHostLog::LK_Error), errors + 2);
    EXPECT_TRUE(host().mLog.mfHas(CHostLog::LK_Error, sAssertText(b.expr, "Shared/TCommon")));
  }
  // Placement of a new element at the end.
  int *e = new (a) int(42);
  EXPECT_EQ(e, (int *)a.Data + 3);
  EXPECT_EQ(a.Num(), 4);
  EXPECT_EQ(*a(3), 42);
}

TEST_F(Containers, CBStringStorage)
{
  {
    CBString empty("");
    EXPECT_EQ(empty.ArrayNum, 0);
    EXPECT_EQ(empty.Data, nullptr);
    EXPECT_STREQ(*empty, "");
    EXPECT_EQ(host().mMemory.mfLiveBlocks(), 0u);
    CBString s("abc");
    EXPECT_EQ(s.ArrayNum, 4);
    EXPECT_EQ(s.ArrayMax, 4);
    EXPECT_EQ(host().mMemory.mBlocks[s.Data].mSize, 4u);
    EXPECT_EQ(host().mMemory.mBlocks[s.Data].mTag, "TArray");
    EXPECT_STREQ(*s, "abc");
    CBString t("longer text");
    t = s;
    EXPECT_STREQ(*t, "abc");
    EXPECT_EQ(t.ArrayMax, 4);
    CBString &self = t; // assigning a string to itself keeps it
    t = self;
    EXPECT_STREQ(*t, "abc");
    t = empty;
    EXPECT_STREQ(*t, "");
    EXPECT_EQ(t.Data, nullptr);
    CBString n(nullptr);
    EXPECT_STREQ(*n, "");
  }
  EXPECT_EQ(host().mMemory.mfLiveBlocks(), 0u);
}

TEST_F(Containers, TMapBucketsDoubleAfterTwiceThePlusEight)
{
  TMap m;
  EXPECT_EQ(m.HashCount, 8);
  struct { int pairs; int buckets; } table[] = {{24, 8}, {25, 16}, {40, 16}, {41, 32}, {72, 32}, {73, 64}};
  uint32_t added = 0;
  for (auto &row : table) {
    while ((int)added < row.pairs) {
      m.Add(added, added + 100);
      added++;
    }
    EXPECT_EQ(m.HashCount, row.buckets) << row.pairs << " pairs";
    // One bucket table, of the current size.
    EXPECT_EQ(host().mMemory.mfLiveBlocksTagged("HashMapHash"), 1u);
    EXPECT_EQ(host().mMemory.mBlocks[m.Hash].mSize, (size_t)row.buckets * 4);
  }
  for (uint32_t i = 0; i < added; i++)
    EXPECT_EQ(m.FindRef(i), i + 100);
  EXPECT_EQ(m.FindRef(1000), 0u);
}

TEST_F(Containers, TMapChainsRunFromNewestToOldest)
{
  TMap m;
  // Keys 3, 11, 19 share bucket 3 of 8; key 4 has its own.
  for (uint32_t k : {3u, 4u, 11u, 19u})
    m.Add(k, k);
  auto chain = [&](uint32_t bucket) {
    std::vector<uint32_t> keys;
    const TPair *pairs = (const TPair *)m.Pairs.Data;
    for (int i = m.Hash[bucket]; i != -1; i = pairs[i].HashNext)
      keys.push_back(pairs[i].Key);
    return keys;
  };
  EXPECT_EQ(chain(3), (std::vector<uint32_t>{19, 11, 3}));
  EXPECT_EQ(chain(4), (std::vector<uint32_t>{4}));
  EXPECT_TRUE(chain(5).empty());
  // A rehash rebuilds the same order: pairs are linked from index 0 upwards.
  m.HashCount = 16;
  ASSERT_TRUE(m.Rehash());
  EXPECT_EQ(chain(3), (std::vector<uint32_t>{19, 3}));
  EXPECT_EQ(chain(11), (std::vector<uint32_t>{11}));
  m.HashCount = 12; // not a power of two: reported, the table stays
  EXPECT_FALSE(m.Rehash());
  EXPECT_TRUE(host().mLog.mfHas(CHostLog::LK_Error, sAssertText("!(HashCount&(HashCount-1))", "Shared/TCommon")));
  m.HashCount = 4;
  EXPECT_FALSE(m.Rehash());
  EXPECT_TRUE(host().mLog.mfHas(CHostLog::LK_Error, sAssertText("HashCount>=8", "Shared/TCommon")));
  m.HashCount = 16;
}

TEST_F(Containers, TMapSetAddAndPointerValues)
{
  TMap m;
  for (uint32_t i = 0; i < 10; i++)
    m.Add(i, i);
  int pairs = m.Pairs.Num();
  uintptr_t *v = m.Set(5, 7);
  EXPECT_EQ(*v, 7u);
  EXPECT_EQ(m.FindRef(5), 7u);
  EXPECT_EQ(m.Pairs.Num(), pairs);
  m.Add(5, 8); // Add does not look for the key
  EXPECT_EQ(m.Pairs.Num(), pairs + 1);
  EXPECT_EQ(m.FindRef(5), 8u); // the later pair comes first
  *m.Set(77, 1) = 2;           // Set of an absent key adds
  EXPECT_EQ(m.FindRef(77), 2u);
  // Values hold whole pointers.
  static int target;
  m.Add(0xFFFFFFFFu, (uintptr_t)&target);
  EXPECT_EQ((int *)m.FindRef(0xFFFFFFFFu), &target);
  m.Empty();
  EXPECT_EQ(m.HashCount, 8);
  EXPECT_EQ(m.FindRef(5), 0u);
}

TEST_F(Containers, NoMemoryLeavesContainersAsTheyWere)
{
  TArray<int> a;
  a.Add(1);
  TUArray<int> u;
  u.Add(1);
  TMap m;
  for (uint32_t i = 0; i < 24; i++)
    m.Add(i, i + 1);
  host().mMemory.mFailAfter = 0;
  for (int i = 0; i < 40; i++)
    a.Add(i);
  EXPECT_EQ(a.Num(), 33);
  EXPECT_EQ(a.mnMax, 33);
  EXPECT_EQ(u.Add(40), -1);
  EXPECT_EQ(u.Num(), 1);
  // The 25th pair fits the pair array but not a larger bucket table.
  host().mMemory.mFailAfter = -1;
  host().mMemory.mFailTag = "HashMapHash";
  m.Add(24, 25);
  EXPECT_EQ(m.HashCount, 8);
  for (uint32_t i = 0; i < 25; i++)
    EXPECT_EQ(m.FindRef(i), i + 1);
  host().mMemory.mFailTag.clear();
}

TEST_F(Containers, HostNewAndDelete)
{
  auto calls = sCallsOf(host().mMemory, [] {
    EXPECT_EQ(gfHostNew(0, "new"), nullptr); // no host call for nothing
    gfHostDelete(nullptr);
  });
  EXPECT_TRUE(calls.empty());
  void *p = gfHostNew(12, "tagged");
  EXPECT_EQ(host().mMemory.mBlocks[p].mTag, "tagged");
  gfHostDelete(p);
  EXPECT_EQ(host().mMemory.mfLiveBlocks(), 0u);
}

namespace {
// A host whose every call throws: what it throws is chosen per test.
struct SThrowingMemory : CHostMemory
{
  bool mbText = false;
  void mfThrow()
  {
    if (mbText)
      throw "out of memory";
    throw 42;
  }
  void *mfAlloc(int, const char *) override
  {
    mfThrow();
    return nullptr;
  }
  void *mfRealloc(void *, int, const char *) override
  {
    mfThrow();
    return nullptr;
  }
  void mfFree(void *) override { mfThrow(); }
};

std::vector<std::string> sTraces(CHostLog &log)
{
  std::vector<std::string> t;
  for (auto &e : log.mEntries)
    if (e.mKind == CHostLog::LK_Trace)
      t.push_back(e.mText);
  return t;
}
// The next filled slot, from any start to any end, over empty runs that
// cross the 32-slot steps and end short of them, against a plain scan.
TEST(NextNonNull, FindsWhatAScanFinds)
{
  int marks[1] = {0};
  for (int size : {0, 1, 31, 32, 33, 64, 95, 200}) {
    for (std::vector<int> filled : std::vector<std::vector<int>>{
             {}, {0}, {31}, {32}, {63, 64}, {size - 1}, {5, 40, 130, 199}, {33, 34, 35, 96}}) {
      std::vector<int *> slots(size, nullptr);
      for (int f : filled)
        if (f >= 0 && f < size)
          slots[f] = marks;
      for (int from = 0; from <= size; from++)
        for (int end : {size, size / 2, from}) {
          if (end < from)
            continue;
          int expected = from;
          while (expected < end && !slots[expected])
            expected++;
          ASSERT_EQ(gfNextNonNull(slots.data(), from, end), expected) << size << " " << from << " " << end;
        }
    }
  }
}

} // namespace

TEST_F(Containers, GuardsLeaveTheirNamesInnermostFirst)
{
  SThrowingMemory mem;
  struct { const char *what; std::function<void()> op; std::vector<std::string> trace; } table[] = {
      {"TUArray::Add", [] { TUArray<int> a; a.Add(1); }, {"CBArray::Add", "TUArray::Add"}},
      {"TUArray::Empty", [] { TUArray<int> a; a.Empty(4); }, {"CBArray::Empty", "TUArray::Empty"}},
      {"placement", [] { TUArray<int> a; a.NewElement(); }, {"CBArray::Add", "TUArray::Add", "TUArray::operator new"}},
      {"TMap::TMap", [] { TMap m; }, {"new", "TMap::Rehash", "TMap::TMap"}},
      {"new", [] { gfHostNew(4, "new"); }, {"new"}},
  };
  for (auto &t : table) {
    host().mLog.mEntries.clear();
    gSystemInfo.mMemory = &mem;
    EXPECT_THROW(t.op(), int) << t.what;
    gSystemInfo.mMemory = &host().mMemory;
    EXPECT_EQ(sTraces(host().mLog), t.trace) << t.what;
  }
  // A thrown text passes every guard unchanged and leaves no trace.
  host().mLog.mEntries.clear();
  mem.mbText = true;
  gSystemInfo.mMemory = &mem;
  EXPECT_THROW(
      {
        TUArray<int> a;
        a.Add(1);
      },
      const char *);
  gSystemInfo.mMemory = &host().mMemory;
  EXPECT_TRUE(sTraces(host().mLog).empty());
}

TEST_F(Containers, GuardsOfMapOperationsAndRelease)
{
  SThrowingMemory mem;
  TMap m; // made with the working host
  TUArray<int> a;
  a.Add(1);
  gSystemInfo.mMemory = &mem;
  EXPECT_THROW(m.Add(1, 1), int);
  EXPECT_EQ(sTraces(host().mLog), (std::vector<std::string>{"CBArray::Add", "TUArray::Add", "TUArray::operator new", "TMap::Add"}));
  host().mLog.mEntries.clear();
  EXPECT_THROW(m.Set(1, 1), int);
  EXPECT_EQ(sTraces(host().mLog).back(), "TMap::Set");
  // A release cannot pass an exception on: it leaves its trace and ends it.
  host().mLog.mEntries.clear();
  gfHostDelete(a.Data);
  EXPECT_EQ(sTraces(host().mLog), (std::vector<std::string>{"delete"}));
  host().mLog.mEntries.clear();
  void *data = a.Data;
  a.Data = nullptr;
  a.ArrayNum = a.ArrayMax = 0;
  gSystemInfo.mMemory = &host().mMemory;
  host().mMemory.mfFree(data);
  {
    CBArray b(2, 4);
    gSystemInfo.mMemory = &mem;
    EXPECT_THROW(b.~CBArray(), int);
    EXPECT_EQ(sTraces(host().mLog), (std::vector<std::string>{"CBArray::~CBArray"}));
    gSystemInfo.mMemory = &host().mMemory;
    host().mMemory.mfFree(b.Data);
    b.Data = nullptr;
    new (&b) CBArray(); // for the scope's own destructor
  }
}
