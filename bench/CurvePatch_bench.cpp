// Curved surfaces: tessellated vertices per second, next to a plain copy of
// the same vertex bytes; box traces against a patch's facets per second,
// next to the same moves tested against the bare planes alone.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "../tests/frontend/FrontTestVars.h"
#include "CurvWorld.h"
#include "CurvePatch.h"
#include "SystemInfo.h"
#include "TestHost.h"

namespace {

// A 5 x 5 control grid: two arches across, two bumps along.
std::vector<SPatchVert> sControlGrid()
{
  std::vector<SPatchVert> g(25);
  for (int j = 0; j < 5; j++)
    for (int i = 0; i < 5; i++) {
      SPatchVert &v = g[i + 5 * j];
      v = SPatchVert();
      v.mXYZ[0] = 64.0f * i;
      v.mXYZ[1] = 64.0f * j;
      v.mXYZ[2] = (i & 1 ? 96.0f : 0.0f) + (j & 1 ? 48.0f : 0.0f);
      v.mST[0] = (float)i;
      v.mST[1] = (float)j;
    }
  return g;
}

void BM_Tessellate(benchmark::State &state)
{
  CTestHost host;
  gfCopySystemInfo(host.mInfo);
  gfSetVariableDefaults();
  std::vector<SPatchVert> g = sControlGrid();
  int64_t verts = 0;
  for (auto _ : state) {
    CRECurvePatch *p = gTess.mfTessCurve(5, 5, g.data());
    verts += p->mWidth * p->mHeight;
    benchmark::DoNotOptimize(p->mpGrid);
    delete p;
  }
  state.SetItemsProcessed(verts);
}
BENCHMARK(BM_Tessellate);

// The peer: copying as many vertex bytes as the tessellator produces.
void BM_TessellatePeerCopy(benchmark::State &state)
{
  CTestHost host;
  gfCopySystemInfo(host.mInfo);
  gfSetVariableDefaults();
  std::vector<SPatchVert> g = sControlGrid();
  CRECurvePatch *p = gTess.mfTessCurve(5, 5, g.data());
  int n = p->mWidth * p->mHeight;
  std::vector<SPatchVert> out(n);
  for (auto _ : state) {
    memcpy(out.data(), p->mpGrid, sizeof(SPatchVert) * n);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
  delete p;
}
BENCHMARK(BM_TessellatePeerCopy);

struct STraceCase
{
  STraceWork mWork;
  float mStart[3], mEnd[3];
};

// Boxes of half size 16 dropped over a grid of places on the patch.
std::vector<STraceCase> sTraces()
{
  std::vector<STraceCase> t;
  for (int j = 0; j < 16; j++)
    for (int i = 0; i < 16; i++) {
      STraceCase c;
      memset(&c, 0, sizeof(c));
      for (int k = 0; k < 8; k++)
        for (int a = 0; a < 3; a++)
          c.mWork.mOffsets[k][a] = (k & (1 << a)) ? 16.0f : -16.0f;
      float x = 8 + 16.0f * i, y = 8 + 16.0f * j;
      float s[3] = {x, y, 200}, e[3] = {x + 4, y + 4, -50};
      memcpy(c.mStart, s, 12);
      memcpy(c.mEnd, e, 12);
      for (int a = 0; a < 3; a++) {
        c.mWork.mBoxMins[a] = (s[a] < e[a] ? s[a] : e[a]) - 16;
        c.mWork.mBoxMaxs[a] = (s[a] > e[a] ? s[a] : e[a]) + 16;
      }
      t.push_back(c);
    }
  return t;
}

SPatchCollide *sCollide()
{
  std::vector<SPatchVert> g = sControlGrid();
  std::vector<float> xyz;
  for (const SPatchVert &v : g)
    xyz.insert(xyz.end(), v.mXYZ, v.mXYZ + 3);
  return gCurvWorld.mfCreatePatchFacets(5, 5, xyz.data());
}

// The patch and the moves of both trace figures.
struct STraceBench
{
  CTestHost mHost;
  SPatchCollide *mpPc;
  std::vector<STraceCase> mTraces;
  STraceBench()
  {
    gfCopySystemInfo(mHost.mInfo);
    mpPc = sCollide();
    mTraces = sTraces();
  }
  ~STraceBench() { gfFreePatchCollide(mpPc); }
};

void BM_PatchTrace(benchmark::State &state)
{
  STraceBench b;
  const SPatchCollide *pc = b.mpPc;
  const std::vector<STraceCase> &traces = b.mTraces;
  for (auto _ : state)
    for (const STraceCase &c : traces) {
      STraceResult r;
      memset(&r, 0, sizeof(r));
      r.mFraction = 1;
      gCurvWorld.mfTraceToPatch(&c.mWork, c.mStart, c.mEnd, &r, pc, 0);
      benchmark::DoNotOptimize(r.mFraction);
    }
  state.SetItemsProcessed(state.iterations() * (int64_t)traces.size());
  state.counters["facets"] = pc->mNumFacets;
}
BENCHMARK(BM_PatchTrace);

// The peer: each move's start and end distances to every plane, no facets.
void BM_PatchTracePeerPlanes(benchmark::State &state)
{
  STraceBench b;
  const SPatchCollide *pc = b.mpPc;
  const std::vector<STraceCase> &traces = b.mTraces;
  for (auto _ : state)
    for (const STraceCase &c : traces) {
      float best = 1;
      for (int i = 0; i < pc->mNumPlanes; i++) {
        const SPatchPlane &p = pc->mpPlanes[i];
        float d1 = p.mNormal[0] * c.mStart[0] + p.mNormal[1] * c.mStart[1] + p.mNormal[2] * c.mStart[2] - p.mDist;
        float d2 = p.mNormal[0] * c.mEnd[0] + p.mNormal[1] * c.mEnd[1] + p.mNormal[2] * c.mEnd[2] - p.mDist;
        if (d1 > 0 && d2 < 0 && d1 / (d1 - d2) < best)
          best = d1 / (d1 - d2);
      }
      benchmark::DoNotOptimize(best);
    }
  state.SetItemsProcessed(state.iterations() * (int64_t)traces.size());
}
BENCHMARK(BM_PatchTracePeerPlanes);

} // namespace

BENCHMARK_MAIN();
