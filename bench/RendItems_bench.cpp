// The item sort on a full list of 65536 items, next to std::sort of the same
// keys: frames with 2, 16 and 256 distinct keys (many items of one effector
// share a key) and a list of all-distinct random keys.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "RendItems.h"

namespace {

// Argument: the number of distinct keys, 0 for random 32-bit keys.
std::vector<SRendItem> sFrameItems(int n, int distinct)
{
  std::mt19937 rng(7);
  std::vector<uint32_t> keys;
  for (int i = 0; i < distinct; i++)
    keys.push_back(((rng() % 4 + 1) << 28) | ((rng() % 16) << 18) | ((rng() % 300) << 7) | ((rng() % 3) << 1) |
                   (rng() & 1));
  std::vector<SRendItem> v((size_t)n);
  for (int i = 0; i < n; i++) {
    v[(size_t)i].mKey = distinct ? keys[rng() % keys.size()] : rng();
    v[(size_t)i].mpElement = nullptr;
  }
  return v;
}

template <class TSort> void sRun(benchmark::State &state, TSort sort)
{
  const std::vector<SRendItem> src = sFrameItems(MAX_RENDITEMS, (int)state.range(0));
  std::vector<SRendItem> v;
  for (auto _ : state) {
    state.PauseTiming();
    v = src;
    state.ResumeTiming();
    sort(v);
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)src.size());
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

} // namespace

BENCHMARK(BM_SortRendItems)->Arg(2)->Arg(16)->Arg(256)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StdSortSameKeys)->Arg(2)->Arg(16)->Arg(256)->Arg(0)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
