// LZSS unpacking next to zlib's inflate of the same data and a plain copy of
// the same bytes: text, program data and a flat graphic of 1 MB.
#include <benchmark/benchmark.h>

#include <zlib.h>

#include <algorithm>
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

// A flat graphic: 512 x 512 RGBA of a few filled rectangles on one
// background, as menus and fonts are drawn.
std::vector<uint8_t> sFlat()
{
  const int SIDE = 512;
  static const uint32_t colors[] = {0xFF203040u, 0xFFE0C080u, 0xFF000000u, 0xFF40A0FFu, 0x80FFFFFFu};
  std::vector<uint32_t> px((size_t)SIDE * SIDE, colors[0]);
  std::mt19937 rng(11);
  for (int r = 0; r < 40; r++) {
    int x0 = (int)(rng() % SIDE), y0 = (int)(rng() % SIDE);
    int x1 = std::min(SIDE, x0 + 8 + (int)(rng() % 160)), y1 = std::min(SIDE, y0 + 4 + (int)(rng() % 96));
    uint32_t c = colors[1 + rng() % 4];
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++)
        px[(size_t)y * SIDE + x] = c;
  }
  std::vector<uint8_t> v(SIZE);
  memcpy(v.data(), px.data(), SIZE);
  return v;
}

const char *const kKinds[] = {"text", "program", "flat graphic"};

const std::vector<uint8_t> &sData(int kind)
{
  static const std::vector<uint8_t> text = sText(), program = sProgram(), flat = sFlat();
  return kind == 0 ? text : kind == 1 ? program : flat;
}

void sLabel(benchmark::State &state, size_t packed, size_t raw)
{
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)raw);
  state.counters["ratio"] = (double)packed / (double)raw;
  state.SetLabel(kKinds[state.range(0)]);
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

// Argument 0: text, 1: program data, 2: a flat graphic.
BENCHMARK(BM_LZSSDecode)->DenseRange(0, 2);
BENCHMARK(BM_ZlibInflate)->DenseRange(0, 2);
BENCHMARK(BM_MemCopy)->DenseRange(0, 2);

BENCHMARK_MAIN();
