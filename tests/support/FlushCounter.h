// A null renderer that counts the batch ends it is asked for and empties the
// batch each time, with a batch start that only names the effector: enough
// for elements that fill the render buffer without a device.
#pragma once

#include "NullRender.h"
#include "RenderBuffer.h"

class CFlushCounter : public CNullRender3D
{
public:
  void mfRB_End() override
  {
    mEnds++;
    gRB.mNumVerts = gRB.mNumIndices = 0;
    gRB.mpVerts = gRB.mpVertBase;
  }
  int mEnds = 0;
};

// For gRBOps.mpfnStart.
inline void gfNameBatchEffector(SEffector *ef, int) { gRB.mpEffector = ef; }
