// The shared entries of the batch start.
#include "RBBatch.h"

#include "Render3D.h"
#include "RenderBuffer.h"
#include "SystemInfo.h"

void gfRB_Start(SEffector *ef, int fog)
{
  if (gRBOps.mpfnStart)
    gRBOps.mpfnStart(ef, fog);
}

void gfRB_Start2D(SEffector *ef)
{
  if (gRBOps.mpfnStart2D)
    gRBOps.mpfnStart2D(ef);
}
