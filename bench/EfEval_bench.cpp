// Draw-time evaluation of a typical layer (a wave deform, environment
// coordinates with a scroll and a rotation, a wave colour) next to a plain
// copy of the same vertex arrays.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "ConsoleVars.h"
#include "EfRecords.h"
#include "Frame.h"
#include "RenderBuffer.h"
#include "TestHost.h"
#include "View.h"

namespace
{
const int kFormat = 1; // position, colour, two coordinate pairs: 32 bytes

// Owns the arrays that the global gRB points into, so it must stay alive for as long as anything
// evaluates through gRB.
struct SBatch
{
  std::vector<uint8_t> mVerts;
  std::vector<float> mNormals;
  std::vector<float> mTC;
  std::vector<uint8_t> mColors;

  // Each array has room for two vertices beyond n, and the vertex bytes are sized by the widest
  // format, so any entry of gRBVertFormats fits.
  explicit SBatch(int n)
      : mVerts((size_t)RB_WIDEST_VERTEX * (n + 2)), mNormals(4 * (size_t)(n + 2)), mTC(2 * (size_t)(n + 2)),
        mColors(4 * (size_t)(n + 2))
  {
    const SRBVertFormat &f = gRBVertFormats[kFormat];
    for (int k = 0; k < n; k++) {
      float *p = reinterpret_cast<float *>(mVerts.data() + (size_t)k * f.mStride);
      // Lays the vertices on a grid of 32 columns, 8 units apart, with heights cycling from 0 to
      // 6: vertex 40 lands at (64, 8, 5).
      p[0] = (float)(k % 32) * 8, p[1] = (float)(k / 32) * 8, p[2] = (float)(k % 7);
      float *nrm = &mNormals[4 * (size_t)k];
      // Unit length, as 0.36 + 0.64 = 1; the fourth float of each normal stays zero.
      nrm[0] = 0, nrm[1] = 0.6f, nrm[2] = 0.8f;
    }
    gfRB_Reset();
    gRB.mVertStride = f.mStride;
    gRB.mOffsColor = f.mOffsColor;
    gRB.mOffsTC = f.mOffsTC;
    gRB.mpVertBase = gRB.mpVerts = mVerts.data();
    gRB.mpNormals = mNormals.data();
    // Both coordinate pointers share one array, so a write through either is seen through the
    // other.
    gRB.mpTexCoords0 = gRB.mpTexCoords1 = mTC.data();
    gRB.mpColors = mColors.data();
    gRB.mNumVerts = n;
  }
};

void BM_EvalTypicalLayer(benchmark::State &state)
{
  CTestHost host;
  int n = (int)state.range(0);
  SBatch batch(n);
  gfRB_FillTables();
  gRBEvalFuncs = gRBEvalFuncs_C;
  CV_r_WaveScale.mVarFloat = 1;
  gObjTransform.mEyePos = SVector3(128, 64, 200);
  gEfTime = 12.5f;

  SEffector *ef = new SEffector();
  ef->mDeforms.Add(SDeform{EDT_Wave, SWaveForm{EWF_Sin, 0, 0.01f, 0, 1, 0}, 0.01f});
  gRB.mpEffector = ef;
  SEfLayer layer = {};
  layer.mfAddTexLayers(1);
  STexPic pic = {};
  STexLayer *unit = layer.mTexLayers[0];
  unit->mpTexPic = &pic;
  unit->eGenTC = EGTC_Environment;
  STCModScroll *scroll = static_cast<STCModScroll *>(gfAllocTagged(sizeof(STCModScroll), "new"));
  *scroll = STCModScroll{ETE_Scroll, 0.1f, 0.05f};
  STCModRotate *rotate = static_cast<STCModRotate *>(gfAllocTagged(sizeof(STCModRotate), "new"));
  *rotate = STCModRotate{ETE_Rotate, 30, 0};
  unit->mTCMods.Add(reinterpret_cast<STCMod *>(scroll));
  unit->mTCMods.Add(reinterpret_cast<STCMod *>(rotate));
  layer.mRGBGen = ERGB_Wave;
  layer.mpRGBWave = static_cast<SWaveForm *>(gfAllocTagged(sizeof(SWaveForm), "new"));
  *layer.mpRGBWave = SWaveForm{EWF_Sin, 0.5f, 0.5f, 0, 2, 0};

  // Vertices and normals are filled once, before the loop; an iteration starts from whatever the
  // previous one left in them.
  for (auto _ : state) {
    gfRB_EvalDeforms();
    gfRB_EvalTexCoords(&layer);
    gfRB_EvalColors(&layer);
    // Makes the compiler treat the arrays as read here, so their writes cannot be dropped.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed((int64_t)state.iterations() * n);
  layer.mfRelease();
  // gRB.mpEffector still holds this pointer, so nothing may evaluate until gRB is set up again.
  delete ef;
  gfRB_Reset();
}
BENCHMARK(BM_EvalTypicalLayer)->Arg(64)->Arg(1024);

// The peer: the vertex and normal arrays copied once.
void BM_CopyVertexArrays(benchmark::State &state)
{
  int n = (int)state.range(0);
  // A normal takes 16 bytes, four floats as in SBatch; 1024 vertices copy 32768 + 16384 bytes.
  size_t vertBytes = (size_t)n * gRBVertFormats[kFormat].mStride, normalBytes = (size_t)n * 16;
  std::vector<uint8_t> verts(vertBytes, 1), normals(normalBytes, 2), outVerts(vertBytes), outNormals(normalBytes);
  for (auto _ : state) {
    memcpy(outVerts.data(), verts.data(), vertBytes);
    memcpy(outNormals.data(), normals.data(), normalBytes);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed((int64_t)state.iterations() * n);
}
BENCHMARK(BM_CopyVertexArrays)->Arg(64)->Arg(1024);

} // namespace
BENCHMARK_MAIN();
