// The OpenGL side of the batch benchmark, a module of its own: the two
// backends define the same element and layer methods, so they cannot share
// one program. It draws the world-surface batch of BatchPeer.h through the
// OpenGL backend on the null device (the recording driver without
// forwarding or recording) and exports three C functions, nothing else.
#include <cstring>

#include "BatchPeer.h"
#include "Frame.h"
#include "NullDevice.h"
#include "RBBatch.h"
#include "RenderBuffer.h"

namespace {

struct SGLBatch
{
  SNullDevice mDevice{"gl batch bench", 64, 48};
  STexPic mWhite = {};
  CTestGeometry mGeometry;
  SEffector *mpEffector = nullptr;
  bool mbLocked = false;

  explicit SGLBatch(int layers)
  {
    if (!mDevice.mbOpen)
      return;
    mDevice.mfWhiteTexture(&mWhite);
    mpEffector = gfTestEffector("gl batch", gfBatchStates(layers), &mWhite);
    gfBatchGeometry(mGeometry);
    mbLocked = mDevice.mpR->mfLock(0, 0, 1, 1) != 0;
  }
  ~SGLBatch()
  {
    if (mbLocked)
      mDevice.mpR->mfUnLock();
  }
};

} // namespace

extern "C" {

__attribute__((visibility("default"))) void *KorBenchGLBatchOpen(int layers)
{
  SGLBatch *b = new SGLBatch(layers);
  if (!b->mpEffector || !b->mbLocked) {
    delete b;
    return nullptr;
  }
  return b;
}

// One batch: start, the element's vertices, flush; the vertices it held.
__attribute__((visibility("default"))) int KorBenchGLBatchDraw(void *batch)
{
  SGLBatch *b = static_cast<SGLBatch *>(batch);
  gfRB_Start(b->mpEffector, 0);
  b->mGeometry.mfPrepare();
  int verts = gRB.mNumVerts;
  b->mDevice.mpR->mfRB_End();
  return verts;
}

__attribute__((visibility("default"))) void KorBenchGLBatchClose(void *batch) { delete static_cast<SGLBatch *>(batch); }
}
