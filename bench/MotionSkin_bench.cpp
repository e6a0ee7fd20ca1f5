// Skinning the figure's blended bones, in vertices per second, next to a
// plain matrix-times-vertex loop over the same vertices.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "../tests/frontend/FrontTestVars.h"
#include "ModelWriter.h"
#include "MotionMesh.h"
#include "MotionModel.h"
#include "ResFile.h"
#include "RunProgram.h"
#include "TestHost.h"
#include "WorldWalk.h"

namespace {

struct SFigure
{
  CTestHost mHost;
  std::string mDir;
  CRModelMotion *mpModel = nullptr;

  SFigure()
  {
    char tmpl[] = "/tmp/korskinXXXXXX";
    mDir = mkdtemp(tmpl);
    mkdir((mDir + "/Models").c_str(), 0755);
    mHost.mfSetDataFolder(mDir);
    gfCopySystemInfo(mHost.mInfo);
    gfResCacheReset();
    gfSetVariableDefaults();
    gfWriteFigure(mDir + "/Models", "figure", false);
    mpModel = dynamic_cast<CRModelMotion *>(CModel::mfForName("figure.dmd", 0));
    // One instance: every bone at rest but the leg, turned a quarter.
    memset((void *)gBoneObjects, 0, sizeof(gBoneObjects));
    for (int i = 0; i < 5; i++) {
      SBoneObject &r = gBoneObjects[i];
      r.mBone = i;
      const float id[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
      memcpy(r.mModel34, id, sizeof(id));
      memcpy(r.mInvModel34, id, sizeof(id));
    }
    const float leg[12] = {0, -2, -10, 0, 1, 0, -1, 0, 0, 0, 0, 1};
    memcpy(gBoneObjects[3].mModel34, leg, sizeof(leg));
  }
  ~SFigure()
  {
    CModel::mfClearAll();
    gfResCacheReset();
    gfRemoveTree(mDir);
  }
  int mfBlendedVertices() const
  {
    int n = 0;
    for (int i = 0; i < mpModel->mBones.Num(); i++)
      if (!(mpModel->mBones[i]->mFlags & MBF_RIGID))
        n += mpModel->mBones[i]->mNumVertices;
    return n;
  }
};

void BM_SkinFigure(benchmark::State &state)
{
  SFigure fig;
  if (!fig.mpModel || !fig.mpModel->mbLoaded) {
    state.SkipWithError("the figure did not load");
    return;
  }
  for (auto _ : state) {
    for (int i = 0; i < fig.mpModel->mBones.Num(); i++) {
      SMotionBone *b = fig.mpModel->mBones[i];
      if (b->mFlags & MBF_RIGID)
        continue;
      gCurObject = &gBoneObjects[i].mObject;
      benchmark::DoNotOptimize(gfMotionSkin(fig.mpModel, b));
    }
    benchmark::ClobberMemory();
  }
  gCurObject = nullptr;
  state.SetItemsProcessed(state.iterations() * fig.mfBlendedVertices());
}

// The peer: each of the same vertices once through its bone's matrix.
void BM_PlainTransform(benchmark::State &state)
{
  SFigure fig;
  if (!fig.mpModel || !fig.mpModel->mbLoaded) {
    state.SkipWithError("the figure did not load");
    return;
  }
  SMotionVertex out[MOT_MAX_SKIN_VERTS];
  for (auto _ : state) {
    for (int i = 0; i < fig.mpModel->mBones.Num(); i++) {
      SMotionBone *b = fig.mpModel->mBones[i];
      if (b->mFlags & MBF_RIGID)
        continue;
      const float *m = gBoneObjects[i].mModel34;
      for (int v = 0; v < b->mNumVertices; v++) {
        const SVector3 &p = fig.mpModel->mVerts[b->mFirstVertex + v].mPos;
        out[v].mPos = SVector3(p.x * m[3] + p.y * m[6] + p.z * m[9] + m[0], p.x * m[4] + p.y * m[7] + p.z * m[10] + m[1],
                               p.x * m[5] + p.y * m[8] + p.z * m[11] + m[2]);
      }
      benchmark::DoNotOptimize(out);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * fig.mfBlendedVertices());
}

} // namespace

BENCHMARK(BM_SkinFigure);
BENCHMARK(BM_PlainTransform);

BENCHMARK_MAIN();
