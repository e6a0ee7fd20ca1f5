// Decoding speed of large Targa, PCX, BMP, GIF and DDS images, in pixels.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "ImageFile.h"
#include "ImageWriters.h"
#include "TestHost.h"

namespace
{
CTestHost *sHost()
{
  static CTestHost *h = new CTestHost;
  return h;
}

TBytes sIndices(int w, int h)
{
  std::mt19937 rng(3);
  TBytes v((size_t)w * h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      v[(size_t)y * w + x] = (uint8_t)(((x / 16) ^ (y / 16)) * 7 + (rng() % 16 == 0 ? rng() % 4 : 0));
  return v;
}

TBytes sPalette()
{
  TBytes p;
  for (int i = 0; i < 256; i++)
    p.insert(p.end(), {(uint8_t)i, (uint8_t)(255 - i), (uint8_t)(i * 3)});
  return p;
}

void sDecode(benchmark::State &state, const TBytes &file, int pixels)
{
  sHost();
  for (auto _ : state) {
    CImageFile *img = gfImageProbe(file.data(), (int)file.size());
    if (!img) {
      state.SkipWithError("not decoded");
      return;
    }
    benchmark::DoNotOptimize(img->mRGBA);
    delete img;
  }
  state.counters["Mpix/s"] =
      benchmark::Counter((double)pixels * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_DecodeTGA(benchmark::State &state)
{
  static TBytes file = gfWriteTGA(gfPatternPicture(2048, 2048, true), 32, false, false);
  sDecode(state, file, 2048 * 2048);
}
BENCHMARK(BM_DecodeTGA)->Unit(benchmark::kMillisecond);

void BM_DecodeTGARle(benchmark::State &state)
{
  static TBytes file = gfWriteTGA(gfPatternPicture(2048, 2048, true), 32, true, false);
  sDecode(state, file, 2048 * 2048);
}
BENCHMARK(BM_DecodeTGARle)->Unit(benchmark::kMillisecond);

void BM_DecodePCX(benchmark::State &state)
{
  static TBytes file = gfWritePCX(640, 480, sIndices(640, 480), sPalette());
  sDecode(state, file, 640 * 480);
}
BENCHMARK(BM_DecodePCX)->Unit(benchmark::kMillisecond);

void BM_DecodeBMP(benchmark::State &state)
{
  static TBytes file = gfWriteBMP(gfPatternPicture(2048, 2048), 24);
  sDecode(state, file, 2048 * 2048);
}
BENCHMARK(BM_DecodeBMP)->Unit(benchmark::kMillisecond);

void BM_DecodeGIF(benchmark::State &state)
{
  static TBytes file = gfWriteGIF(1024, 1024, sIndices(1024, 1024), sPalette());
  sDecode(state, file, 1024 * 1024);
}
BENCHMARK(BM_DecodeGIF)->Unit(benchmark::kMillisecond);

void BM_DecodeDDS32(benchmark::State &state)
{
  static TBytes file = gfWriteDDS32(gfPatternPicture(2048, 2048, true));
  sDecode(state, file, 2048 * 2048);
}
BENCHMARK(BM_DecodeDDS32)->Unit(benchmark::kMillisecond);

void BM_DecodeDXT5(benchmark::State &state)
{
  static TBytes file = gfWriteDDS("DXT5", 2048, 2048, 1, TBytes((size_t)2048 * 2048, 0x5A));
  sDecode(state, file, 2048 * 2048);
}
BENCHMARK(BM_DecodeDXT5)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
