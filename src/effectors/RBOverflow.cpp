// The elements' room check of the render buffer.
#include "RBOverflow.h"

#include "RenderBuffer.h"
#include "Render3D.h"

SRBOps gRBOps;

bool gfRB_CheckOverflow(int numVerts, int numIndices)
{
  if (!gRB.mpVerts || !gfRBHasIndices() || numVerts < 0 || numIndices < 0)
    return false;
  int maxIndices = 3 * MAX_RENDTRIS;
  if ((int64_t)gRB.mNumVerts + numVerts < MAX_RENDVERTS && (int64_t)gRB.mNumIndices + numIndices < maxIndices)
    return true;
  if (gRenderer)
    gRenderer->mfRB_End();
  bool fits = true;
  // Writing such an element after the flush would run past the buffer's
  // end: it is reported and dropped instead.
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
  if (gRB.mb2D) {
    if (gRBOps.mpfnStart2D)
      gRBOps.mpfnStart2D(gRB.mpEffector);
  } else if (gRBOps.mpfnStart) {
    gRBOps.mpfnStart(gRB.mpEffector, gRB.mFog);
  }
  // A backend that did not empty the buffer leaves no room to write into.
  if (gRB.mNumVerts + numVerts >= MAX_RENDVERTS || gRB.mNumIndices + numIndices >= maxIndices)
    fits = false;
  return fits && gRB.mpVerts && gfRBHasIndices();
}
