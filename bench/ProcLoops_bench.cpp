// The procedures' per-texel passes on 256 x 256 next to a plain copy of the
// same buffers: the wave step reads and writes the height field and writes
// the output image, the diffusion reads and writes its image once, so the
// copies of those bytes are the memory bandwidth the passes approach.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "ProcLoops.h"

namespace
{
enum { SIDE = 256, TEXELS = SIDE * SIDE };

struct SBuffers
{
  std::vector<uint8_t> mHeights, mOut, mImage, mCopy;
  int8_t mT1[1024];
  uint8_t mT2[1536], mDecay[1024];
  SBuffers() : mHeights(TEXELS / 2), mOut(TEXELS), mImage(TEXELS), mCopy(TEXELS + TEXELS / 2)
  {
    std::mt19937 rng(5);
    for (auto &b : mHeights)
      b = (uint8_t)(96 + rng() % 64);
    for (auto &b : mImage)
      b = (uint8_t)rng();
    for (int i = 0; i < 1024; i++) {
      mT1[i] = (int8_t)((i - 511) * 200 / 512 > 127 ? 127 : (i - 511) * 200 / 512 < -128 ? -128 : (i - 511) * 200 / 512);
      mDecay[i] = (uint8_t)(i / 4);
    }
    for (int i = 0; i < 1536; i++) {
      int v = i / 2 - 256;
      mT2[i] = (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
    }
  }
};

SBuffers &sBuf()
{
  static SBuffers b;
  return b;
}

void BM_WaterStep(benchmark::State &state)
{
  SBuffers &b = sBuf();
  int step = 0;
  for (auto _ : state) {
    gfWaterStep(b.mOut.data(), b.mHeights.data(), b.mT1, b.mT2, SIDE, SIDE, step++);
    benchmark::DoNotOptimize(b.mOut.data());
    benchmark::ClobberMemory();
  }
  state.counters["texels"] = benchmark::Counter((double)TEXELS * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WaterStep);

// Peer: copying the height field over itself through a scratch and writing
// the output image, the bytes one step touches.
void BM_WaterStepCopyPeer(benchmark::State &state)
{
  SBuffers &b = sBuf();
  for (auto _ : state) {
    memcpy(b.mCopy.data(), b.mHeights.data(), TEXELS / 2);
    memcpy(b.mOut.data(), b.mCopy.data(), TEXELS);
    benchmark::DoNotOptimize(b.mOut.data());
    benchmark::ClobberMemory();
  }
  state.counters["texels"] = benchmark::Counter((double)TEXELS * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WaterStepCopyPeer);

void BM_SparksDiffuse(benchmark::State &state)
{
  SBuffers &b = sBuf();
  for (auto _ : state) {
    gSparksDiffuse = {b.mImage.data(), b.mDecay, SIDE, SIDE};
    state.range(0) ? gfSparksDiffuse2() : gfSparksDiffuse1();
    benchmark::DoNotOptimize(b.mImage.data());
    benchmark::ClobberMemory();
  }
  state.counters["texels"] = benchmark::Counter((double)TEXELS * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SparksDiffuse)->Arg(0)->Arg(1)->ArgName("rising");

// Peer: one copy of the image, the bytes a pass reads and writes.
void BM_SparksDiffuseCopyPeer(benchmark::State &state)
{
  SBuffers &b = sBuf();
  for (auto _ : state) {
    memcpy(b.mCopy.data(), b.mImage.data(), TEXELS);
    benchmark::DoNotOptimize(b.mCopy.data());
    benchmark::ClobberMemory();
  }
  state.counters["texels"] = benchmark::Counter((double)TEXELS * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SparksDiffuseCopyPeer);

} // namespace

BENCHMARK_MAIN();
