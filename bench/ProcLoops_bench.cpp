// The procedures' per-texel passes on 256 x 256 next to a plain copy of the
// same number of bytes: the wave step reads and writes the height field and
// writes the output image, the diffusion reads and writes its image once.
// The copies stream through buffers far larger than the processor's caches,
// a new stretch every time, so they measure the memory bandwidth those bytes
// cost, not a copy between cached buffers.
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
  std::vector<uint8_t> mHeights, mOut, mImage;
  int8_t mT1[1024];
  uint8_t mT2[1536], mDecay[1024];
  SBuffers() : mHeights(TEXELS / 2), mOut(TEXELS), mImage(TEXELS)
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

// Two regions of 64 MB, walked a stretch at a time: nothing a copy reads or
// writes is still cached from the copy before.
struct SStream
{
  enum { BYTES = 64 << 20 };
  std::vector<uint8_t> mFrom, mTo;
  size_t mAt = 0;
  SStream() : mFrom(BYTES, 1), mTo(BYTES, 2) {}
  // The next stretch of n bytes of each region.
  void mfNext(size_t n, uint8_t **from, uint8_t **to)
  {
    if (mAt + n > BYTES)
      mAt = 0;
    *from = mFrom.data() + mAt;
    *to = mTo.data() + mAt;
    mAt += n;
  }
};

SStream &sStream()
{
  static SStream s;
  return s;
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

// Peer: the bytes one step touches (the height field read and written, the
// output image written) copied from and to memory.
void BM_WaterStepCopyPeer(benchmark::State &state)
{
  SStream &m = sStream();
  for (auto _ : state) {
    uint8_t *from, *to;
    m.mfNext(TEXELS / 2, &from, &to);
    memcpy(to, from, TEXELS / 2);
    m.mfNext(TEXELS, &from, &to);
    memcpy(to, from, TEXELS);
    benchmark::DoNotOptimize(to);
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

// Peer: one copy of an image's bytes from and to memory, what a pass reads
// and writes.
void BM_SparksDiffuseCopyPeer(benchmark::State &state)
{
  SStream &m = sStream();
  for (auto _ : state) {
    uint8_t *from, *to;
    m.mfNext(TEXELS, &from, &to);
    memcpy(to, from, TEXELS);
    benchmark::DoNotOptimize(to);
    benchmark::ClobberMemory();
  }
  state.counters["texels"] = benchmark::Counter((double)TEXELS * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SparksDiffuseCopyPeer);

} // namespace

BENCHMARK_MAIN();
