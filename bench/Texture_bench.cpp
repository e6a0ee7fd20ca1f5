// The texture manager's texel work next to its peers in the same run: DXT
// decoding in megapixels per second beside a plain copy of the decoded
// bytes, the mipmap chain of a 1024 x 1024 texture and the upload resample
// beside stb_image_resize doing the same sizes, and the paletted uploads'
// inverse colour map beside a search of every entry for every cell.
#include <benchmark/benchmark.h>

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb_image_resize.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "ConsoleVars.h"
#include "DDSDecode.h"
#include "HostMemory.h"
#include "Quantize.h"
#include "TestHost.h"
#include "TexImage.h"
#include "../tests/frontend/FrontTestVars.h"

namespace
{
enum { SIDE = 1024 };

// Texels with smooth gradients and some noise, like a photographed wall.
std::vector<uint32_t> sPicture(int w, int h)
{
  std::mt19937 rng(3);
  std::vector<uint32_t> v((size_t)w * h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint32_t n = rng() & 31;
      uint32_t r = (x * 255 / w + n) & 255, g = (y * 255 / h + n) & 255, b = ((x ^ y) + n) & 255;
      v[(size_t)y * w + x] = r | g << 8 | b << 16 | (uint32_t)(200 + n) << 24;
    }
  return v;
}

// DXT blocks of random bits: every colour mode and index pattern occurs.
std::vector<uint8_t> sBlocks(uint32_t format)
{
  std::mt19937 rng(9);
  size_t blocks = (size_t)(SIDE / 4) * (SIDE / 4);
  std::vector<uint8_t> v(blocks * (format == DDSF_DXT1 ? 8 : 16));
  for (uint8_t &b : v)
    b = (uint8_t)rng();
  return v;
}

void sPixels(benchmark::State &state, int64_t pixels)
{
  state.SetItemsProcessed((int64_t)state.iterations() * pixels);
  state.counters["MP"] =
      benchmark::Counter((double)state.iterations() * (double)pixels / 1e6, benchmark::Counter::kIsRate);
}

const uint32_t kFormats[3] = {DDSF_DXT1, DDSF_DXT3, DDSF_DXT5};

void BM_DecodeDXT(benchmark::State &state)
{
  CTestHost host;
  uint32_t format = kFormats[state.range(0)];
  std::vector<uint8_t> blocks = sBlocks(format);
  for (auto _ : state) {
    uint32_t *t = gfDecodeDXT(blocks.data(), (int)blocks.size(), SIDE, SIDE, format, false);
    benchmark::DoNotOptimize(t);
    gfHostFree(t);
  }
  sPixels(state, (int64_t)SIDE * SIDE);
  state.SetLabel(state.range(0) == 0 ? "DXT1" : state.range(0) == 1 ? "DXT3" : "DXT5");
}

// Peer: copying the texels the decoder writes.
void BM_CopyDecodedTexels(benchmark::State &state)
{
  std::vector<uint32_t> src = sPicture(SIDE, SIDE), dst(src.size());
  for (auto _ : state) {
    memcpy(dst.data(), src.data(), src.size() * 4);
    benchmark::ClobberMemory();
  }
  sPixels(state, (int64_t)SIDE * SIDE);
}

// The whole chain from 1024 x 1024 down to 1 x 1 with the package's filters
// (0: box, 1: tent).
void BM_MipChain(benchmark::State &state)
{
  std::vector<uint32_t> level0 = sPicture(SIDE, SIDE), a(level0.size()), b(level0.size() / 4 + 1);
  bool tent = state.range(0) == 1;
  for (auto _ : state) {
    const uint32_t *src = level0.data();
    uint32_t *bufs[2] = {a.data(), b.data()};
    int w = SIDE, h = SIDE, k = 0;
    while (w > 1 || h > 1) {
      uint32_t *dst = bufs[k];
      if (tent)
        gfMipTent(src, w, h, dst);
      else
        gfMipBox(src, w, h, dst);
      src = dst;
      k ^= 1;
      w = gfMipSide(w);
      h = gfMipSide(h);
    }
    benchmark::DoNotOptimize(src[0]);
  }
  sPixels(state, (int64_t)SIDE * SIDE);
  state.SetLabel(tent ? "tent" : "box");
}

// Peer: stb_image_resize halving the same chain level by level.
void BM_MipChainStb(benchmark::State &state)
{
  std::vector<uint32_t> level0 = sPicture(SIDE, SIDE), a(level0.size()), b(level0.size() / 4 + 1);
  for (auto _ : state) {
    const uint32_t *src = level0.data();
    uint32_t *bufs[2] = {a.data(), b.data()};
    int w = SIDE, h = SIDE, k = 0;
    while (w > 1 || h > 1) {
      int nw = gfMipSide(w), nh = gfMipSide(h);
      uint32_t *dst = bufs[k];
      stbir_resize_uint8((const unsigned char *)src, w, h, 0, (unsigned char *)dst, nw, nh, 0, 4);
      src = dst;
      k ^= 1;
      w = nw;
      h = nh;
    }
    benchmark::DoNotOptimize(src[0]);
  }
  sPixels(state, (int64_t)SIDE * SIDE);
}

// The upload's resample of a 1000 x 700 picture to 1024 x 512 (argument:
// r_TexResampleType, 0 point, 1 box).
void BM_Resample(benchmark::State &state)
{
  CTestHost host;
  gfSetVariableDefaults();
  CV_r_TexResampleType.mVarInt = (int)state.range(0);
  std::vector<uint32_t> src = sPicture(1000, 700), dst(1024 * 512);
  for (auto _ : state) {
    txImgResample(dst.data(), 1024, 512, src.data(), 1000, 700);
    benchmark::DoNotOptimize(dst[0]);
  }
  sPixels(state, 1024 * 512);
  state.SetLabel(state.range(0) ? "box" : "point");
  gfSetVariableDefaults();
}

void BM_ResampleStb(benchmark::State &state)
{
  std::vector<uint32_t> src = sPicture(1000, 700), dst(1024 * 512);
  for (auto _ : state) {
    stbir_resize_uint8((const unsigned char *)src.data(), 1000, 700, 0, (unsigned char *)dst.data(), 1024, 512, 0, 4);
    benchmark::DoNotOptimize(dst[0]);
  }
  sPixels(state, 1024 * 512);
}

// Palettes for the inverse map: 0 random entries; 1 a heat ramp (black,
// blue, then up to white, as the sparks procedure's); 2 a photograph-like
// picture quantised to 256 colours; 3 one colour in every entry.
std::vector<uint8_t> sPalette(int kind)
{
  std::vector<uint8_t> p(1024, 255);
  if (kind == 2) {
    std::vector<uint32_t> picture = sPicture(256, 256);
    uint8_t *palette = p.data(), *indices = nullptr;
    int colours = 256;
    gfQuantize(picture.data(), (int)picture.size(), 256, &indices, &palette, &colours, 0);
    delete[] indices;
    return p;
  }
  std::mt19937 rng(5);
  for (int i = 0; i < 256; i++) {
    uint8_t *e = &p[4 * (size_t)i];
    const int heat[3] = {i < 86 ? 0 : 3 * (i - 85) - 1 > 255 ? 255 : 3 * (i - 85) - 1, i < 171 ? 0 : 3 * (i - 170),
                         i < 86 ? 3 * i : 255};
    for (int k = 0; k < 3; k++)
      e[k] = kind == 0 ? (uint8_t)rng() : kind == 1 ? (uint8_t)(heat[k] < 0 ? 0 : heat[k]) : 40;
  }
  return p;
}

const char *const kPaletteNames[4] = {"random", "heat ramp", "quantised picture", "one colour"};

double sDistinct(const std::vector<uint8_t> &palette)
{
  std::vector<uint32_t> seen;
  for (int i = 0; i < 256; i++) {
    uint32_t c = palette[4 * (size_t)i] | palette[4 * (size_t)i + 1] << 8 | palette[4 * (size_t)i + 2] << 16;
    if (std::find(seen.begin(), seen.end(), c) == seen.end())
      seen.push_back(c);
  }
  return (double)seen.size();
}

void BM_InverseMap(benchmark::State &state)
{
  std::vector<uint8_t> palette = sPalette((int)state.range(0)), map(TEX_INVERSE_MAP);
  for (auto _ : state) {
    gfBuildInverseMap(palette.data(), map.data());
    benchmark::DoNotOptimize(map.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(kPaletteNames[state.range(0)]);
  state.counters["colours"] = sDistinct(palette);
}

// Peer: the same map by testing every entry against every cell.
void BM_InverseMapEveryEntry(benchmark::State &state)
{
  std::vector<uint8_t> palette = sPalette((int)state.range(0)), map(TEX_INVERSE_MAP);
  for (auto _ : state) {
    for (int c = 0; c < TEX_INVERSE_MAP; c++) {
      const int v[3] = {(c & 31) * 8 + 4, ((c >> 5) & 31) * 8 + 4, ((c >> 10) & 31) * 8 + 4};
      int best = 0, bestDist = 1 << 30;
      for (int i = 0; i < 256; i++) {
        const uint8_t *e = &palette[4 * (size_t)i];
        const int d0 = e[0] - v[0], d1 = e[1] - v[1], d2 = e[2] - v[2];
        const int d = d0 * d0 + d1 * d1 + d2 * d2;
        if (d < bestDist) {
          bestDist = d;
          best = i;
        }
      }
      map[(size_t)c] = (uint8_t)best;
    }
    benchmark::DoNotOptimize(map.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(kPaletteNames[state.range(0)]);
}
} // namespace

BENCHMARK(BM_InverseMap)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InverseMapEveryEntry)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeDXT)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyDecodedTexels)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MipChain)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MipChainStb)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Resample)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ResampleStb)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
