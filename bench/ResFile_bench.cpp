// LZSS unpacking speed next to a plain copy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "PackWriter.h"
#include "ResFile.h"

namespace
{
// Texture-like data: smooth rows with some noise, as packs hold.
std::vector<uint8_t> sData(size_t n)
{
  std::mt19937 rng(1);
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; i++)
    v[i] = (uint8_t)((i % 1024) / 8 + (rng() % 8 == 0 ? rng() % 32 : 0));
  return v;
}

void BM_LZSSDecode(benchmark::State &state)
{
  std::vector<uint8_t> raw = sData((size_t)state.range(0));
  std::vector<uint8_t> packed = gfLZSSEncode(raw);
  std::vector<uint8_t> out(raw.size());
  for (auto _ : state) {
    int n = gfLZSSDecode(packed.data(), out.data(), (int)packed.size(), (int)out.size());
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)raw.size());
  state.counters["ratio"] = (double)packed.size() / (double)raw.size();
}
BENCHMARK(BM_LZSSDecode)->Arg(1 << 16)->Arg(4 << 20);

void BM_MemCopy(benchmark::State &state)
{
  std::vector<uint8_t> raw = sData((size_t)state.range(0));
  std::vector<uint8_t> out(raw.size());
  for (auto _ : state) {
    memcpy(out.data(), raw.data(), raw.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)raw.size());
}
BENCHMARK(BM_MemCopy)->Arg(1 << 16)->Arg(4 << 20);
} // namespace

BENCHMARK_MAIN();
