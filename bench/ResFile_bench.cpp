// LZSS unpacking next to zlib's inflate of the same data and a plain copy of
// the same bytes: text and program data of 1 MB.
#include <benchmark/benchmark.h>

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "PackWriter.h"
#include "ResFile.h"

namespace
{
enum { SIZE = 1 << 20 };

// Text: sentences of words drawn unevenly from a small vocabulary.
std::vector<uint8_t> sText()
{
  static const char *words[] = {"the", "render", "package", "draws", "each", "surface", "of", "a", "level",
                                "with", "its", "effector", "and", "layers", "sorted", "by", "key", "frame",
                                "texture", "light", "shadow", "portal", "view", "object", "when", "is"};
  std::mt19937 rng(5);
  std::string s;
  while (s.size() < SIZE) {
    int n = 4 + (int)(rng() % 12);
    for (int i = 0; i < n; i++) {
      unsigned a = rng() % 26, b = rng() % 26;
      s += words[a < b ? a : b];
      s += i + 1 < n ? " " : ".\n";
    }
  }
  return std::vector<uint8_t>(s.begin(), s.begin() + SIZE);
}

// Program data: this program's own machine code.
std::vector<uint8_t> sProgram()
{
  std::vector<uint8_t> v;
  FILE *f = fopen("/proc/self/exe", "rb");
  if (f) {
    v.resize(SIZE);
    v.resize(fread(v.data(), 1, SIZE, f));
    fclose(f);
  }
  return v;
}

const std::vector<uint8_t> &sData(int kind)
{
  static const std::vector<uint8_t> text = sText(), program = sProgram();
  return kind == 0 ? text : program;
}

void sLabel(benchmark::State &state, size_t packed, size_t raw)
{
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)raw);
  state.counters["ratio"] = (double)packed / (double)raw;
  state.SetLabel(state.range(0) == 0 ? "text" : "program");
}

void BM_LZSSDecode(benchmark::State &state)
{
  const std::vector<uint8_t> &raw = sData((int)state.range(0));
  std::vector<uint8_t> packed = gfLZSSEncode(raw);
  std::vector<uint8_t> out(raw.size());
  gfLZSSDecode(packed.data(), out.data(), (int)packed.size(), (int)out.size());
  if (out != raw) {
    state.SkipWithError("LZSS round trip differs");
    return;
  }
  for (auto _ : state) {
    int n = gfLZSSDecode(packed.data(), out.data(), (int)packed.size(), (int)out.size());
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  sLabel(state, packed.size(), raw.size());
}

void BM_ZlibInflate(benchmark::State &state)
{
  const std::vector<uint8_t> &raw = sData((int)state.range(0));
  uLongf bound = compressBound((uLong)raw.size());
  std::vector<uint8_t> packed(bound);
  if (compress2(packed.data(), &bound, raw.data(), (uLong)raw.size(), Z_BEST_COMPRESSION) != Z_OK) {
    state.SkipWithError("compress failed");
    return;
  }
  packed.resize(bound);
  std::vector<uint8_t> out(raw.size());
  for (auto _ : state) {
    uLongf n = (uLongf)out.size();
    int r = uncompress(out.data(), &n, packed.data(), (uLong)packed.size());
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
  sLabel(state, packed.size(), raw.size());
}

void BM_MemCopy(benchmark::State &state)
{
  const std::vector<uint8_t> &raw = sData((int)state.range(0));
  std::vector<uint8_t> out(raw.size());
  for (auto _ : state) {
    memcpy(out.data(), raw.data(), raw.size());
    benchmark::ClobberMemory();
  }
  sLabel(state, raw.size(), raw.size());
}
} // namespace

// Argument 0: text, 1: program data.
BENCHMARK(BM_LZSSDecode)->Arg(0)->Arg(1);
BENCHMARK(BM_ZlibInflate)->Arg(0)->Arg(1);
BENCHMARK(BM_MemCopy)->Arg(0)->Arg(1);

BENCHMARK_MAIN();
