// A light-style refresh on the processor: 64 lightmaps of 128 x 128, each
// covered by two style rectangles of a dynamic style, rebuilt from the
// level's texels, in megapixels per second; the peer copies the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "../tests/frontend/FakeRender.h"
#include "../tests/frontend/FrontTestVars.h"
#include "Effector.h"
#include "Light.h"
#include "RendElement.h"
#include "TestHost.h"
#include "TexPic.h"
#include "View.h"
#include "World.h"

namespace {

enum { MAPS = 64, TEXELS = 128 * 128 };

std::vector<uint8_t> sLevel(MAPS * TEXELS * 4), sOut(MAPS * TEXELS * 4);

// The processor pass alone: what the uploader does before it hands the
// rectangle to the device.
class CCpuUploader : public CLight
{
public:
  void mfUploadBlock(const uint8_t *) override {}
  int mfBeginUpload(CModelBsp *) override { return 0; }
  void mfEndUpload() override {}
  int mfUpdateStyles(STexPic *t) override
  {
    const uint8_t *base = &sLevel[(size_t)t->mLightmapNum * TEXELS * 4];
    uint8_t *out = &sOut[(size_t)t->mLightmapNum * TEXELS * 4];
    for (SWorldSurface *s = gLightStyleChains[t->mLightmapNum]; s; s = s->mpNextStyled) {
      SLightRect r;
      gfBuildStyledRect(base, s, &r, out);
    }
    return 1;
  }
};

void BM_StyleRefreshCpu(benchmark::State &state)
{
  CTestHost host;
  gfSetVariableDefaults();
  CCpuUploader uploader;
  gLightUploader = &uploader;
  for (size_t i = 0; i < sLevel.size(); i++)
    sLevel[i] = (uint8_t)(i * 7);
  std::vector<uint8_t> styleTexels(128 * 64 * 3);
  for (size_t i = 0; i < styleTexels.size(); i++)
    styleTexels[i] = (uint8_t)(i * 13);
  std::vector<STexPic> pics(MAPS);
  std::vector<SSurfLightStyle> styles(2 * MAPS);
  CModelBsp *w = new CModelBsp;
  gpWorld = w;
  w->mSurfaces.Grow(MAPS);
  memset((void *)w->mSurfaces.mpData, 0, MAPS * sizeof(SWorldSurface));
  w->mNumSurfaces = MAPS;
  for (int i = 0; i < MAPS; i++) {
    memset(&pics[i], 0, sizeof(STexPic));
    pics[i].mLightmapNum = i;
    gLightmaps[i] = &pics[i];
    for (int k = 0; k < 2; k++) {
      SSurfLightStyle &r = styles[2 * i + k];
      memset((void *)&r, 0, sizeof(r));
      r.mStyle = 128 + k;
      r.mY = 64 * k;
      r.mWidth = 128;
      r.mHeight = 64;
      r.mpTexels = styleTexels.data();
    }
    SWorldSurface &s = w->mSurfaces[i];
    s.mLightmap = i;
    s.mNumStyles = 2;
    s.mpStyles = &styles[2 * i];
    s.mpElement = new CREBase;
    s.mpElement->mType = ERE_BspFace;
  }
  float table[256 * 4] = {};
  table[4 * 128] = 0.5f, table[4 * 128 + 1] = 0.75f, table[4 * 128 + 2] = 1;
  table[4 * 129] = 1, table[4 * 129 + 1] = 1, table[4 * 129 + 2] = 1;
  memset(&gRenderFrame, 0, sizeof(gRenderFrame));
  gRenderFrame.mpLightStyles = table;
  for (auto _ : state) {
    CLight::mfRefreshStyles(8);
    benchmark::DoNotOptimize(sOut.data());
  }
  state.counters["MPix/s"] =
      benchmark::Counter((double)MAPS * TEXELS * (double)state.iterations() / 1e6, benchmark::Counter::kIsRate);
  gfClearLightStyleChains();
  delete w;
  gpWorld = nullptr;
  memset(gLightmaps, 0, sizeof(gLightmaps));
  memset(&gRenderFrame, 0, sizeof(gRenderFrame));
  gLightUploader = nullptr;
}
BENCHMARK(BM_StyleRefreshCpu)->Unit(benchmark::kMillisecond);

// The peer: a plain copy of the same lightmap bytes.
void BM_CopyLightmapBytes(benchmark::State &state)
{
  for (auto _ : state) {
    memcpy(sOut.data(), sLevel.data(), sLevel.size());
    benchmark::DoNotOptimize(sOut.data());
  }
  state.counters["MPix/s"] =
      benchmark::Counter((double)MAPS * TEXELS * (double)state.iterations() / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CopyLightmapBytes)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
