// The texture manager's texel work next to its peers in the same run: DXT
// decoding in megapixels per second beside a plain copy of the decoded
// bytes, the mipmap chain of a 1024 x 1024 texture and the upload resample
// beside stb_image_resize doing the same sizes.
#include <benchmark/benchmark.h>

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb_image_resize.h>

#include <cstring>
#include <random>
#include <vector>

#include "ConsoleVars.h"
#include "DDSDecode.h"
#include "HostMemory.h"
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
} // namespace

BENCHMARK(BM_DecodeDXT)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyDecodedTexels)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MipChain)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MipChainStb)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Resample)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ResampleStb)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
