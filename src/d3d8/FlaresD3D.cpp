// The Direct3D sun flares: when the host's trace sees the sun ahead, each
// flare of the list is added as a textured quad facing the viewer on the
// line from the screen centre through the sun.
#include "Assert.h"
#include "ClientPolys.h"
#include "ConsoleVars.h"
#include "Effector.h"
#include "Frame.h"
#include "Render3DD3D.h"
#include "Sky.h"
#include "SkyD3D.h"
#include "View.h"

namespace {
const int kCullNone = 2;
const int kFlareBindFlags = 0x22;
// The flares lie 5 units ahead: their own depth planes.
const float kFlareNear = 1, kFlareFar = 4096;
} // namespace

void CRender3DD3D::mfDrawSunFlares(SFlareList *list)
{
  KOR_GUARD
  if (!list || !CV_r_SunFlares.mVarInt || !mpDevice)
    return;
  if (!gfSunVisible())
    return;
  // The projection stays for the rest of the frame; the next view sets its own.
  SMatrix44 projection;
  gfBuildProjection(gRenderFrame.mFovX, gRenderFrame.mFovY, kFlareNear, kFlareFar, &projection);
  mpDevice->SetTransform(D3DTS_PROJECTION, reinterpret_cast<const D3DMATRIX *>(projection.m));
  // The view blend compares the stamp with the frame number.
  if (!gfPlaceSunFlaresAhead(list, gFrameID))
    return;
  mpDevice->SetVertexShader(FVF_SCRATCH);
  mfState(RS_SUNFLARES);
  mfSetCull(kCullNone);
  for (int i = 0; i < list->mNumFlares && list->mpFlares; i++) {
    const SFlare &f = list->mpFlares[i];
    // A flare without a texture of its own has nothing to show.
    if (!f.mpTex)
      continue;
    mCurStage = 0;
    mfBindTexture(f.mpTex->mAPIName, kFlareBindFlags);
    SSkyPoly quad;
    gfSunFlareQuad(&f, &quad);
    const uint32_t color = gfPackColor(&f.mColor);
    SScratchVertD3D v[4];
    gfSkyPolyToVerts(&quad, &color, v);
    mpDevice->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(SScratchVertD3D));
  }
  KOR_UNGUARD("CRender3DD3D::mfDrawSunFlares")
}
