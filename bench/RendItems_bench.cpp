// The item sort on a full list of 65536 items, next to std::sort of the same
// keys (which would not give the drawing order the sort must give).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "RendItems.h"

namespace {

// Keys as a frame makes them: few sort classes, some hundred effectors, a
// few objects and fog volumes, so many items share a key.
std::vector<SRendItem> sFrameItems(int n, bool distinct)
{
  std::mt19937 rng(7);
  std::vector<SRendItem> v((size_t)n);
  for (int i = 0; i < n; i++) {
    uint32_t key;
    if (distinct)
      key = rng();
    else
      key = ((rng() % 4 + 1) << 28) | ((rng() % 16) << 18) | ((rng() % 300) << 7) | ((rng() % 3) << 1) |
            (rng() & 1);
    v[(size_t)i].mKey = key;
    v[(size_t)i].mpElement = nullptr;
  }
  return v;
}

void BM_SortRendItems(benchmark::State &state)
{
  const std::vector<SRendItem> src = sFrameItems(MAX_RENDITEMS, state.range(0) != 0);
  std::vector<SRendItem> v;
  for (auto _ : state) {
    state.PauseTiming();
    v = src;
    state.ResumeTiming();
    gfSortRendItems(v.data(), (int)v.size());
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)src.size());
}

void BM_StdSortSameKeys(benchmark::State &state)
{
  const std::vector<SRendItem> src = sFrameItems(MAX_RENDITEMS, state.range(0) != 0);
  std::vector<SRendItem> v;
  for (auto _ : state) {
    state.PauseTiming();
    v = src;
    state.ResumeTiming();
    std::sort(v.begin(), v.end(), [](const SRendItem &a, const SRendItem &b) { return a.mKey < b.mKey; });
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)src.size());
}

} // namespace

// Argument 0: frame-like keys with many ties; 1: distinct random keys.
BENCHMARK(BM_SortRendItems)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StdSortSameKeys)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
