// Terrain sectors culled and drawn per second: a 512 x 512 terrain (256
// sectors) seen from above its middle, with the renderer opened on the
// recording driver without forwarding or recording (the null device: the
// package's own cost). Its peers in the same run: the culling and level
// choice alone, and the same number of vertices sent as plain strips to the
// same null device. Display lists are not replayed by the null device, so
// full-detail sectors cost one call each there.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

#include "../tests/frontend/FrontTestVars.h"
#include "GLLibrary.h"
#include "NullDevice.h"
#include "RETerrain.h"
#include "Render3DOpenGL.h"
#include "TerrainGL.h"
#include "View.h"

namespace {

enum { SIDE = 512 };

struct SBenchTerrain
{
  SNullDevice mDevice{"terrain bench", 64, 64};
  CRETerrain *mpT = nullptr;

  SBenchTerrain()
  {
    gfResetTerrainGlobals();
    // Hills of several sizes, so the sectors take every level.
    mpT = gfNewTerrain();
    mpT->mTWidth = mpT->mTHeight = SIDE;
    mpT->mScaleX = mpT->mScaleY = 1;
    mpT->mGridWidth = mpT->mGridHeight = SIDE + 1;
    mpT->mHalfWidth = mpT->mHalfHeight = SIDE / 2;
    mpT->mMaxDistance = 400;
    mpT->mFarDist = 336;
    mpT->mWaterLevel = -100;
    mpT->mFadeScale = 16.0f / (SIDE / 2 - 32);
    mpT->mpDistTable = (float *)gfHostAlloc(sizeof(float) * SIDE * SIDE, "new");
    for (int r = 0; r < SIDE; r++)
      for (int c = 0; c < SIDE; c++)
        mpT->mpDistTable[c + r * SIDE] = sqrtf((float)((r - SIDE / 2) * (r - SIDE / 2) + (c - SIDE / 2) * (c - SIDE / 2)));
    mpT->mpHeightGrid = (float *)gfHostAlloc(sizeof(float) * (SIDE + 1) * (SIDE + 1), "new");
    for (int r = 0; r <= SIDE; r++)
      for (int c = 0; c <= SIDE; c++)
        mpT->mfHeight(r, c) = 20 * sinf(r * 0.05f) * cosf(c * 0.07f) + 3 * sinf(r * 0.9f + c * 0.4f);
    mpT->mfBuildSectors();
    mpT->mfCreateTree();
  }
  ~SBenchTerrain()
  {
    delete mpT;
    gfResetTerrainGlobals();
  }

  // The view from above the middle, looking down a little.
  void mfView()
  {
    memset(&gCurView, 0, sizeof(gCurView));
    gCurView.mOrigin = SVector3(SIDE / 2, SIDE / 2, 60);
    const SVector3 normals[4] = {SVector3(0.7f, 0, -0.7f), SVector3(-0.7f, 0, -0.7f), SVector3(0, 0.7f, -0.7f),
                                 SVector3(0, -0.7f, -0.7f)};
    for (int i = 0; i < 4; i++) {
      gCurView.mFrustum[i].mNormal = normals[i];
      gCurView.mFrustum[i].mDist = gfDot(normals[i], gCurView.mOrigin);
      gCurView.mFrustum[i].mType = EPT_NonAxial;
      gCurView.mFrustum[i].mSignBits = (uint8_t)((normals[i].x < 0 ? 1 : 0) | (normals[i].y < 0 ? 2 : 0) | 4);
    }
  }
};

// The terrain in view; false (the run skipped) when the driver did not open.
bool sReady(benchmark::State &state, SBenchTerrain &b)
{
  if (!b.mDevice.mbOpen) {
    state.SkipWithError("the recording driver did not open");
    return false;
  }
  b.mfView();
  return true;
}

void sRun(benchmark::State &state, bool draw)
{
  gfSetVariableDefaults();
  SBenchTerrain b;
  if (!sReady(state, b))
    return;
  gTerrainOps.mpfnDrawSectors = draw ? gfTerrainDrawSectorsGL : nullptr;
  int64_t sectors = 0, frames = 0;
  const int tris = gTerrainStats.mRenderedTris;
  for (auto _ : state) {
    frames++;
    gFrameID++;
    b.mpT->mfPrepare();
    sectors += b.mpT->mVisSectors.Num();
  }
  gfInstallTerrainOpsGL();
  state.SetItemsProcessed(sectors);
  state.counters["sectors_per_frame"] = (double)b.mpT->mVisSectors.Num();
  state.counters["tris_per_frame"] = frames ? (double)(gTerrainStats.mRenderedTris - tris) / (double)frames : 0;
}

void BM_TerrainCullOnly(benchmark::State &state) { sRun(state, false); }
void BM_TerrainCullAndDraw(benchmark::State &state) { sRun(state, true); }

// The peer: as many vertices as a frame of full-detail sectors, sent as
// plain strips to the same null device; items are sectors' worth of them.
void BM_PlainStripsNullDevice(benchmark::State &state)
{
  gfSetVariableDefaults();
  SBenchTerrain b;
  if (!sReady(state, b))
    return;
  gTerrainOps.mpfnDrawSectors = nullptr;
  b.mpT->mfPrepare();
  const int count = b.mpT->mVisSectors.Num();
  int64_t sectors = 0;
  for (auto _ : state) {
    for (int s = 0; s < count; s++)
      for (int r = 0; r < 32; r++) {
        glBegin(GL_TRIANGLE_STRIP);
        for (int c = 0; c <= 32; c++) {
          glTexCoord2f((float)c / 32, (float)r / 32);
          glVertex3f((float)r, (float)c, 0);
          glTexCoord2f((float)c / 32, (float)(r + 1) / 32);
          glVertex3f((float)(r + 1), (float)c, 0);
        }
        glEnd();
      }
    sectors += count;
  }
  gfInstallTerrainOpsGL();
  state.SetItemsProcessed(sectors);
}

} // namespace

BENCHMARK(BM_TerrainCullOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TerrainCullAndDraw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainStripsNullDevice)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
