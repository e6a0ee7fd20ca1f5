// The item sort on a full list of 65536 items, next to std::sort of the same
// keys, on every key order a list meets: random 32-bit keys, a frame's walk
// (runs of items of one surface sharing a key), a frame's keys in no order
// (each item its own class, object, effector, fog and light), 2, 16 and 256 distinct keys
// (many items of one effector share a key), already sorted, reversed, and
// sorted with the first two items swapped. Each sort is timed alone; the
// copy that restores the unsorted list is not.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "RendItems.h"

namespace
{

enum
{
  MIX_RANDOM,
  MIX_FRAME,
  MIX_FRAME_KEYS,
  MIX_KEYS2,
  MIX_KEYS16,
  MIX_KEYS256,
  MIX_SORTED,
  MIX_REVERSE,
  MIX_SWAPPED,
  MIXES
};
const char *const kMixNames[MIXES] = {"random",   "frame",  "frame keys", "2 keys",      "16 keys",
                                      "256 keys", "sorted", "reverse",    "swapped pair"};

uint32_t sFrameKey(std::mt19937 &rng)
{
  return ((rng() % 4 + 1) << 28) | ((rng() % 16) << 18) | ((rng() % 300) << 7) | ((rng() % 3) << 1) |
         (rng() & 1);
}

std::vector<SRendItem> sItems(int n, int mix)
{
  std::mt19937 rng(7);
  std::vector<uint32_t> keys;
  int distinct = mix == MIX_KEYS2 ? 2 : mix == MIX_KEYS16 ? 16 : mix == MIX_KEYS256 ? 256 : 0;
  for (int i = 0; i < distinct; i++)
    keys.push_back(sFrameKey(rng));
  std::vector<SRendItem> v((size_t)n);
  uint32_t run = 0, left = 0;
  for (int i = 0; i < n; i++) {
    uint32_t k;
    if (distinct) {
      k = keys[rng() % keys.size()];
    } else if (mix == MIX_FRAME) {
      // The walk adds a surface's items one after another.
      if (!left)
        run = sFrameKey(rng), left = 1 + rng() % 24;
      left--;
      k = run;
    } else if (mix == MIX_FRAME_KEYS) {
      k = sFrameKey(rng);
    } else if (mix == MIX_RANDOM) {
      k = rng();
    } else {
      k = (uint32_t)i * 977u;
    }
    v[(size_t)i].mKey = mix == MIX_REVERSE ? (uint32_t)(n - 1 - i) * 977u : k;
    v[(size_t)i].mpElement = nullptr;
  }
  if (mix == MIX_SWAPPED)
    std::swap(v[0], v[1]);
  return v;
}

template <class TSort> void sRun(benchmark::State &state, TSort sort)
{
  const std::vector<SRendItem> src = sItems(MAX_RENDITEMS, (int)state.range(0));
  std::vector<SRendItem> v;
  for (auto _ : state) {
    v = src;
    auto t0 = std::chrono::steady_clock::now();
    sort(v);
    benchmark::DoNotOptimize(v.data());
    auto t1 = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)src.size());
  state.SetLabel(kMixNames[state.range(0)]);
}

void BM_SortRendItems(benchmark::State &state)
{
  sRun(state, [](std::vector<SRendItem> &v) { gfSortRendItems(v.data(), (int)v.size()); });
}

void BM_StdSortSameKeys(benchmark::State &state)
{
  sRun(state, [](std::vector<SRendItem> &v) {
    std::sort(v.begin(), v.end(), [](const SRendItem &a, const SRendItem &b) { return a.mKey < b.mKey; });
  });
}

// The floor any sort of the list stands on: one copy of its bytes.
void BM_CopySameItems(benchmark::State &state)
{
  static std::vector<SRendItem> to(MAX_RENDITEMS);
  sRun(state, [](std::vector<SRendItem> &v) { std::memcpy(to.data(), v.data(), sizeof(SRendItem) * v.size()); });
}

} // namespace

BENCHMARK(BM_SortRendItems)->DenseRange(0, MIXES - 1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StdSortSameKeys)->DenseRange(0, MIXES - 1)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_CopySameItems)->Arg(MIX_KEYS16)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
