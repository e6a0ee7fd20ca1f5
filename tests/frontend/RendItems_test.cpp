// Render-item keys, the item list and its limit, and the item sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "RendItems.h"
#include "TestHost.h"

namespace {

// Items are told apart by their element pointers, which are never followed.
CREBase *sTag(int id) { return reinterpret_cast<CREBase *>((uintptr_t)(id + 1) * 16); }

std::vector<SRendItem> sItems(const std::vector<uint32_t> &keys)
{
  std::vector<SRendItem> v;
  for (size_t i = 0; i < keys.size(); i++)
    v.push_back({keys[i], sTag((int)i)});
  return v;
}

// The original index of every item, in list order.
std::vector<int> sOrder(const std::vector<SRendItem> &v)
{
  std::vector<int> out;
  for (const SRendItem &it : v)
    out.push_back((int)(reinterpret_cast<uintptr_t>(it.mpElement) / 16) - 1);
  return out;
}

class RendItems : public HostTest
{
protected:
  void SetUp() override
  {
    HostTest::SetUp();
    gfResetRendItems();
  }
  void TearDown() override
  {
    gfResetRendItems();
    HostTest::TearDown();
  }
};

} // namespace

TEST_F(RendItems, KeyPackingAndUnpacking)
{
  struct SCase
  {
    int sort, effector, object, fog, lit;
    uint32_t key;
  } cases[] = {
      {0, 0, 0, 0, 0, 0x00000000u},
      {0, 0, 0, 0, 1, 0x00000001u},
      {0, 0, 0, 63, 0, 0x0000007Eu},
      {0, 2047, 0, 0, 0, 0x0003FF80u},
      {0, 0, 1023, 0, 0, 0x0FFC0000u},
      {15, 0, 0, 0, 0, 0xF0000000u},
      {1, 5, 3, 2, 1, (1u << 28) | (3u << 18) | (5u << 7) | (2u << 1) | 1u},
      {15, 2047, 1023, 63, 1, 0xFFFFFFFFu},
  };
  for (const SCase &c : cases) {
    uint32_t ef = 0xDEADBEEF, key = 0xDEADBEEF;
    ASSERT_TRUE(gfPackEffectorSortKey(c.sort, c.effector, &ef));
    ASSERT_TRUE(gfPackRendItemKey(ef, c.object, c.fog, c.lit, &key));
    EXPECT_EQ(key, c.key) << c.sort << " " << c.effector << " " << c.object;
    SRendItemKeyParts p = gfUnpackRendItemKey(key);
    EXPECT_EQ(p.mSort, c.sort);
    EXPECT_EQ(p.mEffector, c.effector);
    EXPECT_EQ(p.mObject, c.object);
    EXPECT_EQ(p.mFog, c.fog);
    EXPECT_EQ(p.mLit, c.lit);
  }
  EXPECT_EQ(host().mLog.mfCount(CHostLog::LK_Log), 0);
}

TEST_F(RendItems, FieldsNeverSpill)
{
  uint32_t ef;
  ASSERT_TRUE(gfPackEffectorSortKey(3, 100, &ef));
  struct SCase
  {
    uint32_t efKey;
    int object, fog;
    const char *message;
  } cases[] = {
      {ef, 1024, 0, "Render item: object number 1024 out of range (0..1023)\n"},
      {ef, -1, 0, "Render item: object number -1 out of range (0..1023)\n"},
      {ef, 5, 64, "Render item: fog volume 64 out of range (0..63)\n"},
      {ef, 5, -2, "Render item: fog volume -2 out of range (0..63)\n"},
      {ef | (1u << 18), 0, 0, "Render item: effector sort key 0x30043200 has bits outside its fields\n"},
      {ef | 0x7Fu, 0, 0, "Render item: effector sort key 0x3000327f has bits outside its fields\n"},
  };
  auto &log = host().mLog.mEntries;
  for (const SCase &c : cases) {
    log.clear();
    uint32_t key = 0x12345678;
    EXPECT_FALSE(gfPackRendItemKey(c.efKey, c.object, c.fog, 1, &key)) << c.message;
    EXPECT_EQ(key, 0x12345678u);
    EXPECT_FALSE(gfPushRendItem(c.efKey, c.object, c.fog, 0, sTag(0)));
    // Packing and pushing each report it once.
    ASSERT_EQ(log.size(), 2u) << c.message << host().mLog.mfAll();
    for (auto &e : log) {
      EXPECT_EQ(e.mKind, CHostLog::LK_Log);
      EXPECT_EQ(e.mLevel, 3);
      EXPECT_EQ(e.mText, c.message);
    }
  }
  EXPECT_EQ(gNumRendItems, 0);

  struct
  {
    int sort, effector;
    const char *message;
  } sorts[] = {
      {16, 0, "Sort key: sort class 16 out of range (0..15)\n"},
      {1, 2048, "Sort key: effector number 2048 out of range (0..2047)\n"},
      {-1, 0, "Sort key: sort class -1 out of range (0..15)\n"},
  };
  for (auto &s : sorts) {
    log.clear();
    uint32_t key = 7;
    EXPECT_FALSE(gfPackEffectorSortKey(s.sort, s.effector, &key)) << s.message;
    EXPECT_EQ(key, 7u);
    ASSERT_EQ(log.size(), 1u) << s.message << host().mLog.mfAll();
    EXPECT_EQ(log[0].mKind, CHostLog::LK_Log);
    EXPECT_EQ(log[0].mLevel, 3);
    EXPECT_EQ(log[0].mText, s.message);
  }
}

TEST_F(RendItems, ListHoldsAtMost65536)
{
  for (int i = 0; i < MAX_RENDITEMS; i++)
    ASSERT_TRUE(gfAddRendItem((uint32_t)i, sTag(i)));
  EXPECT_EQ(gNumRendItems, MAX_RENDITEMS);
  EXPECT_FALSE(host().mLog.mfHas(CHostLog::LK_Log, "MAX_RENDITEMS hit"));

  // Further items are refused; the first items stay as they were.
  EXPECT_FALSE(gfAddRendItem(0xFFFFFFFFu, sTag(99)));
  EXPECT_FALSE(gfAddRendItem(0xFFFFFFFEu, sTag(98)));
  EXPECT_EQ(gNumRendItems, MAX_RENDITEMS);
  EXPECT_EQ(gRendItems[0].mKey, 0u);
  EXPECT_EQ(gRendItems[0].mpElement, sTag(0));
  ASSERT_EQ(host().mLog.mEntries.size(), 1u) << host().mLog.mfAll(); // once, not per refused item
  EXPECT_EQ(host().mLog.mEntries[0].mKind, CHostLog::LK_Log);
  EXPECT_EQ(host().mLog.mEntries[0].mLevel, 3);
  EXPECT_EQ(host().mLog.mEntries[0].mText, "MAX_RENDITEMS hit\n");

  // A sort call never reads beyond the list.
  gfSortRendItems(gRendItems, MAX_RENDITEMS + 100);
  EXPECT_EQ(gRendItems[MAX_RENDITEMS - 1].mKey, (uint32_t)MAX_RENDITEMS - 1);

  gfResetRendItems();
  EXPECT_EQ(gNumRendItems, 0);
  EXPECT_TRUE(gfPushRendItem(0, 1, 1, 1, sTag(1)));
  EXPECT_EQ(gRendItems[0].mKey, (1u << 18) | (1u << 1) | 1u);
}

// Each case: keys in, original indices out in the order the sort leaves them.
// Equal keys keep the order they were added in.
TEST_F(RendItems, SortOrderWithTies)
{
  struct SCase
  {
    const char *name;
    std::vector<uint32_t> keys;
    std::vector<int> order;
  } cases[] = {
      {"empty", {}, {}},
      {"one", {5}, {0}},
      {"two equal", {5, 5}, {0, 1}},
      {"four with ties", {3, 1, 3, 2}, {1, 3, 0, 2}},
      {"eight equal", {7, 7, 7, 7, 7, 7, 7, 7}, {0, 1, 2, 3, 4, 5, 6, 7}},
      {"nine", {5, 1, 5, 2, 5, 0, 5, 3, 5}, {5, 1, 3, 7, 0, 2, 4, 6, 8}},
      {"ten", {4, 7, 1, 9, 4, 2, 8, 4, 0, 6}, {8, 2, 5, 0, 4, 7, 9, 1, 6, 3}},
      {"smallest first", {5, 6, 7, 8, 0, 9, 4, 3, 2}, {4, 8, 7, 6, 0, 1, 2, 3, 5}},
      // Keys compare unsigned: sort class 15 (bit 31) goes last.
      {"unsigned",
       {0xF0000000u, 0x10000000u, 0x80000000u, 0x7FFFFFFFu, 0, 0xFFFFFFFFu, 1, 2, 3},
       {4, 6, 7, 8, 1, 3, 2, 0, 5}},
      // Past the short-list path: ties that differ only in the high bytes.
      {"forty, two classes",
       {0x20000000u, 0x10000000u, 0x20000000u, 0x10000000u, 0x20000000u, 0x10000000u, 0x20000000u,
        0x10000000u, 0x20000000u, 0x10000000u, 0x20000000u, 0x10000000u, 0x20000000u, 0x10000000u,
        0x20000000u, 0x10000000u, 0x20000000u, 0x10000000u, 0x20000000u, 0x10000000u, 0x20000000u,
        0x10000000u, 0x20000000u, 0x10000000u, 0x20000000u, 0x10000000u, 0x20000000u, 0x10000000u,
        0x20000000u, 0x10000000u, 0x20000000u, 0x10000000u, 0x20000000u, 0x10000000u, 0x20000000u,
        0x10000000u, 0x20000000u, 0x10000000u, 0x20000000u, 0x10000081u},
       {1,  3,  5,  7,  9,  11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31, 33, 35, 37, 39,
        0,  2,  4,  6,  8,  10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34, 36, 38}},
  };
  for (const SCase &c : cases) {
    std::vector<SRendItem> v = sItems(c.keys);
    gfSortRendItems(v.data(), (int)v.size());
    EXPECT_EQ(sOrder(v), c.order) << c.name;
  }
}

TEST_F(RendItems, SortMatchesKeyOrderOnLargeLists)
{
  std::mt19937 rng(12345);
  for (int n : {9, 17, 100, 1000, 65536}) {
    for (uint32_t range : {3u, 1000u, 0xFFFFFFFFu}) {
      std::vector<uint32_t> keys(n);
      for (uint32_t &k : keys)
        k = range == 0xFFFFFFFFu ? rng() : rng() % range;
      std::vector<SRendItem> v = sItems(keys);
      gfSortRendItems(v.data(), n);
      std::vector<uint32_t> expect = keys;
      std::sort(expect.begin(), expect.end());
      std::vector<uint32_t> got;
      for (const SRendItem &it : v)
        got.push_back(it.mKey);
      ASSERT_EQ(got, expect) << n << " " << range;
      // Every item is still there once, with its own key; equal keys in the
      // order they were added.
      std::vector<int> ids = sOrder(v);
      for (size_t i = 0; i < ids.size(); i++) {
        ASSERT_EQ(keys[ids[i]], v[i].mKey);
        if (i > 0 && v[i - 1].mKey == v[i].mKey) {
          ASSERT_LT(ids[i - 1], ids[i]) << n << " " << range;
        }
      }
      std::sort(ids.begin(), ids.end());
      for (int i = 0; i < n; i++)
        ASSERT_EQ(ids[i], i);
    }
  }
  // Already sorted and reversed inputs.
  std::vector<uint32_t> up(65536), down(65536);
  for (int i = 0; i < 65536; i++) {
    up[i] = (uint32_t)i;
    down[i] = (uint32_t)(65535 - i);
  }
  for (auto *keys : {&up, &down}) {
    std::vector<SRendItem> v = sItems(*keys);
    gfSortRendItems(v.data(), 65536);
    for (int i = 0; i < 65536; i++)
      ASSERT_EQ(v[i].mKey, (uint32_t)i);
  }
}

// Every order of keys a list meets, each sorting the way its own path does
// (sorted, descending, a few ascending runs, long runs of one key, two keys,
// few keys, many keys), gives the order of a stable sort of the same keys.
TEST_F(RendItems, SortIsStableOnEveryKeyMix)
{
  std::mt19937 rng(4242);
  auto few = [&](int n, int distinct, uint32_t spread) {
    std::vector<uint32_t> pool(distinct), keys(n);
    for (uint32_t &k : pool)
      k = rng() % spread;
    for (uint32_t &k : keys)
      k = pool[rng() % pool.size()];
    return keys;
  };
  auto ascending = [&](int n, uint32_t step) {
    std::vector<uint32_t> keys(n);
    for (int i = 0; i < n; i++)
      keys[i] = (uint32_t)i * step;
    return keys;
  };
  struct SMix
  {
    const char *name;
    std::vector<uint32_t> keys;
  };
  std::vector<SMix> mixes;
  for (int n : {33, 35, 100, 1001, 65536}) {
    mixes.push_back({"random", {}});
    for (int i = 0; i < n; i++)
      mixes.back().keys.push_back(rng());
    mixes.push_back({"two keys", few(n, 2, 0xFFFFFFFFu)});
    mixes.push_back({"two keys, one rare", few(n, 2, 0xFFFFFFFFu)});
    mixes.back().keys.assign((size_t)n, 0x30000000u);
    mixes.back().keys[(size_t)n / 2] = 0x10000000u;
    mixes.back().keys[(size_t)n / 3] = 0x10000000u;
    // Two keys split as they are read; a third one met late leaves what was
    // split for the rest of the sort, wherever in a block of 64 it stands.
    for (int third : {n - 1, 63, 64, 127, 128, n / 2}) {
      mixes.push_back({"two keys, then a third", {}});
      for (int i = 0; i < n; i++)
        mixes.back().keys.push_back(rng() & 1 ? 0x50000000u : 0x20000000u);
      mixes.back().keys[(size_t)std::min(third, n - 1)] = 0x30000000u;
    }
    // A third key whose differences from the two multiply to 2^32 * 2^15.
    mixes.push_back({"two keys, a third that wraps a 32-bit product", {}});
    for (int i = 0; i < n; i++)
      mixes.back().keys.push_back(i == 0 || rng() & 1 ? 0u : 0x80000000u);
    mixes.back().keys[(size_t)n * 2 / 3] = 0x10000u;
    mixes.push_back({"two keys, the larger first", {}});
    for (int i = 0; i < n; i++)
      mixes.back().keys.push_back(i == 0 || rng() & 1 ? 0x50000000u : 0x20000000u);
    mixes.push_back({"16 keys", few(n, 16, 0xFFFFFFFFu)});
    // The most keys moved one stream a key, and one more.
    mixes.push_back({"32 keys", few(n, 32, 0xFFFFFFFFu)});
    mixes.push_back({"33 keys", few(n, 33, 0xFFFFFFFFu)});
    mixes.push_back({"256 keys", few(n, 256, 0xFFFFFFFFu)});
    mixes.push_back({"257 keys", few(n, 257, 0xFFFFFFFFu)});
    mixes.push_back({"keys sharing bytes", few(n, 200, 1024)});
    mixes.push_back({"sorted", ascending(n, 977)});
    mixes.push_back({"sorted with ties", ascending(n, 977)});
    for (uint32_t &k : mixes.back().keys)
      k /= 977 * 3;
    mixes.push_back({"reverse", ascending(n, 977)});
    std::reverse(mixes.back().keys.begin(), mixes.back().keys.end());
    mixes.push_back({"reverse with ties", mixes.back().keys});
    for (uint32_t &k : mixes.back().keys)
      k /= 977 * 5;
    mixes.push_back({"reverse after equal keys", ascending(n, 977)});
    std::reverse(mixes.back().keys.begin(), mixes.back().keys.end());
    mixes.back().keys[1] = mixes.back().keys[2] = mixes.back().keys[0];
    // Reversed but for one rise, met early, late or where the two ends of
    // the reversal meet: the pairs swapped so far are put back.
    for (int rise : {1, n / 2 - 1, n / 2, std::min(70, n - 2), n - 2}) {
      mixes.push_back({"reverse with one rise", ascending(n, 977)});
      std::reverse(mixes.back().keys.begin(), mixes.back().keys.end());
      std::swap(mixes.back().keys[(size_t)rise], mixes.back().keys[(size_t)rise + 1]);
    }
    mixes.push_back({"reverse, ties across the middle", {}});
    for (int i = 0; i < n; i++)
      mixes.back().keys.push_back((uint32_t)(i < n / 2 - 3 || i > n / 2 + 3 ? n - i : n - (n / 2 - 3)) / 7);
    mixes.push_back({"first pair swapped", ascending(n, 977)});
    std::swap(mixes.back().keys[0], mixes.back().keys[1]);
    mixes.push_back({"far pair swapped", ascending(n, 977)});
    std::swap(mixes.back().keys[1], mixes.back().keys[(size_t)n - 2]);
    // Two runs, one short, with keys the other run holds too.
    mixes.push_back({"short run after", ascending(n, 2)});
    for (int k = 0; k < std::min(n / 3, 64); k++)
      mixes.back().keys.at((size_t)(n - 1 - k)) = (uint32_t)(2 * (n - 1 - k) / 5 & ~1u);
    std::sort(mixes.back().keys.end() - std::min(n / 3, 64), mixes.back().keys.end());
    mixes.push_back({"short run before", ascending(n, 2)});
    for (int k = 0; k < std::min(n / 3, 64); k++)
      mixes.back().keys[(size_t)k] = (uint32_t)(2 * n / 3 + 2 * k);
    mixes.push_back({"eight runs", {}});
    for (int r = 0; r < 8; r++)
      for (int i = 0; i < n / 8 + (r < n % 8); i++)
        mixes.back().keys.push_back((uint32_t)(i * 3 + r % 3));
    mixes.push_back({"nine runs", {}});
    for (int r = 0; r < 9; r++)
      for (int i = 0; i < n / 9 + (r < n % 9); i++)
        mixes.back().keys.push_back((uint32_t)(i * 3 + r % 3));
    mixes.push_back({"frame walk", {}});
    while ((int)mixes.back().keys.size() < n) {
      uint32_t k = ((rng() % 4 + 1) << 28) | ((rng() % 16) << 18) | ((rng() % 300) << 7);
      for (int left = 1 + (int)(rng() % 24); left > 0 && (int)mixes.back().keys.size() < n; left--)
        mixes.back().keys.push_back(k);
    }
    // A frame's keys (classes 1-4, 16 objects, 300 effectors, 3 fog volumes,
    // lit or not), walked in runs and in no order: the bits that differ lie
    // in four groups with bits between them that every key shares.
    auto frameKey = [&] {
      return ((rng() % 4 + 1) << 28) | ((rng() % 16) << 18) | ((rng() % 300) << 7) | ((rng() % 3) << 1) |
             (rng() & 1);
    };
    mixes.push_back({"frame walk, fog and lights", {}});
    while ((int)mixes.back().keys.size() < n) {
      const uint32_t k = frameKey();
      for (int left = 1 + (int)(rng() % 24); left > 0 && (int)mixes.back().keys.size() < n; left--)
        mixes.back().keys.push_back(k);
    }
    mixes.push_back({"frame keys, any order", {}});
    for (int i = 0; i < n; i++)
      mixes.back().keys.push_back(frameKey());
    // Many keys differing in one span of bits, with bits above and below it
    // that every key shares, in widths sorted in one, two and three passes.
    for (int width : {9, 11, 12, 22, 23, 27}) {
      mixes.push_back({"many keys, one span of bits", {}});
      for (int i = 0; i < n; i++)
        mixes.back().keys.push_back((0xFFFFFFFFu << (width + 4)) | ((rng() & ((1u << width) - 1)) << 4) |
                                    0x9u);
    }
    // Many keys differing in few bits far apart: one pass.
    mixes.push_back({"many keys, eleven bits in two places", {}});
    for (int i = 0; i < n; i++)
      mixes.back().keys.push_back(((rng() % 64) << 26) | 0x01000000u | ((rng() % 32) << 3));
    // Up to 256 keys, the first items of each quarter of the list drawing from
    // few of them or from many.
    for (bool manyFirst : {false, true}) {
      std::vector<uint32_t> some(8), many(200);
      for (uint32_t &k : some)
        k = rng();
      for (uint32_t &k : many)
        k = rng();
      mixes.push_back({manyFirst ? "200 keys, all met early" : "200 keys, most met late", {}});
      for (int i = 0; i < n; i++) {
        const bool early = i % std::max(n / 4, 1) < 256;
        mixes.back().keys.push_back(early == manyFirst ? many[rng() % many.size()]
                                                       : some[rng() % some.size()]);
      }
    }
  }
  for (const SMix &m : mixes) {
    std::vector<SRendItem> v = sItems(m.keys), expect = v;
    std::stable_sort(expect.begin(), expect.end(),
                     [](const SRendItem &a, const SRendItem &b) { return a.mKey < b.mKey; });
    gfSortRendItems(v.data(), (int)v.size());
    ASSERT_EQ(sOrder(v), sOrder(expect)) << m.name << ", " << m.keys.size() << " items";
  }
}
