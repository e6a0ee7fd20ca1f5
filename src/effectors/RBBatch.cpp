// The shared entries of the batch start and the elements' overflow check.
#include "RBBatch.h"

#include "Render3D.h"
#include "RenderBuffer.h"
#include "SystemInfo.h"

SRBBatchOps gRBBatchOps;

void gfRB_Start(SEffector *ef, int fog)
{
  if (gRBBatchOps.mpfnStart)
    gRBBatchOps.mpfnStart(ef, fog);
}

void gfRB_Start2D(SEffector *ef)
{
  if (gRBBatchOps.mpfnStart2D)
    gRBBatchOps.mpfnStart2D(ef);
}

bool gfRB_CheckOverflow(int numVerts, int numIndices)
{
  const int maxIndices = 3 * MAX_RENDTRIS;
  if (numVerts < 0 || numIndices < 0)
    return false;
  if (gRB.mNumVerts + numVerts < MAX_RENDVERTS && gRB.mNumIndices + numIndices < maxIndices)
    return true;
  if (gRenderer)
    gRenderer->mfRB_End();
  bool fits = true;
  if (numVerts >= MAX_RENDVERTS) {
    if (gSystemInfo.mLog)
      gSystemInfo.mLog->mfError("gfRB_CheckOverflow: numVerts > MAX (%d > %d)\n", numVerts, MAX_RENDVERTS);
    fits = false;
  }
  if (numIndices >= maxIndices) {
    if (gSystemInfo.mLog)
      gSystemInfo.mLog->mfError("gfRB_CheckOverflow: numIndices > MAX (%d > %d)\n", numIndices, maxIndices);
    fits = false;
  }
  if (gRB.mb2D)
    gfRB_Start2D(gRB.mpEffector);
  else
    gfRB_Start(gRB.mpEffector, gRB.mFog);
  return fits;
}
