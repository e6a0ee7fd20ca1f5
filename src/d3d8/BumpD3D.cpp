// The environment-mapped bump pass (base, bump map and light texture on
// three stages, with a 2x2 bump matrix from a light direction) and the
// stencil darkening after shadow volumes.
#include "BumpD3D.h"

#include <cmath>
#include <cstring>

#include "Assert.h"
#include "ConsoleVars.h"
#include "EfRecords.h"
#include "Frame.h"
#include "RenderBuffer.h"
#include "Render3DD3D.h"
#include "TexPicD3D.h"
#include "View.h"

int gStencilVolumeFrame = -1;

namespace {

const float kDegToRad = 3.1415927f * 0.0055555557f;
const float kRadToDeg = 57.29578f;
const char kDrawError[] = "CRender3DD3D::mfMTDrawMeshBump: DrawIndexedPrimitiveVB error";

DWORD sBits(float f)
{
  DWORD d;
  memcpy(&d, &f, 4);
  return d;
}

// Yaw and pitch of a light vector in whole degrees, 0..359.
void sAngles(const SVector3 &v, int *yaw, int *pitch)
{
  if (v.x == 0 && v.y == 0) {
    *yaw = 0;
    *pitch = v.z > 0 ? 90 : 270;
    return;
  }
  *yaw = (int)(atan2f(v.y, v.x) * kRadToDeg);
  if (*yaw < 0)
    *yaw += 360;
  *pitch = (int)(atan2f(v.z, sqrtf(v.x * v.x + v.y * v.y)) * kRadToDeg);
  if (*pitch < 0)
    *pitch += 360;
}

bool sBumpAvailable(const CRender3DD3D *r) { return (r->mFeatures & RFT_BUMP_EMBM) && CV_r_UseBumpmap.mVarInt; }

} // namespace

SBumpMatrixD3D gfBumpMatrix(const SEffector *ef)
{
  // Sine terms 0 and cosine terms 1: the identity.
  float c = 0, d = 0, e = 1, f = 1;
  if (ef && ef->mBumpEval == 1) {
    int yaw, pitch;
    sAngles(gObjTransform.mEyePos, &yaw, &pitch);
    c = sinf(-pitch * kDegToRad);
    f = cosf(-pitch * kDegToRad);
    d = sinf(yaw * kDegToRad);
    e = cosf(yaw * kDegToRad);
  } else if (ef && ef->mBumpEval == 2) {
    float pitch = gRenderFrame.mViewAngles.x, yaw = gRenderFrame.mViewAngles.y;
    c = sinf(pitch * kDegToRad);
    f = cosf(pitch * kDegToRad);
    d = sinf(yaw * kDegToRad);
    e = cosf(yaw * kDegToRad);
  } else if (ef && ef->mBumpEval == 3 && ef->mBumpWave.mWaveType) {
    const SWaveForm &w = ef->mBumpWave;
    int i = (int)((gEfTime * w.mFreq + w.mPhase) * 1024) & 1023;
    // The bump wave's tables hold one turn over 1023 steps.
    float a = (float)i * 2 * 3.14159265f / 1023;
    c = d = w.mLevel + w.mAmp * sinf(a);
    e = w.mLevel + w.mAmp * cosf(a);
    f = 1;
  }
  return {f, -c, d, e};
}

int CRender3DD3D::mfSetBumpLightDir(int mode, SEfLayer *layer, SEffector *ef)
{
  if (!sBumpAvailable(this) || !mpDevice)
    return 0;
  if (mode == 0) {
    mfBindTexture(0, TBF_BUMPHEIGHT);
    mfBindTexture(0, TBF_BUMPPASS);
    mCurStage = 0;
    mpDevice->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
    mfSetTexColorOp(ECO_Modulate, 0);
    mfSetTexColorOp(0, 1);
    mfSetTexColorOp(0, 2);
    return 1;
  }
  SBumpMatrixD3D m = gfBumpMatrix(ef);
  mfSetTexColorOp(ECO_SelectArg1, 0);
  mfSetTexColorOp(ECO_BumpEnvMap, 1);
  mpDevice->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  mpDevice->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
  mpDevice->SetTextureStageState(1, D3DTSS_BUMPENVMAT00, sBits(m.m00));
  mpDevice->SetTextureStageState(1, D3DTSS_BUMPENVMAT01, sBits(m.m01));
  mpDevice->SetTextureStageState(1, D3DTSS_BUMPENVMAT10, sBits(m.m10));
  mpDevice->SetTextureStageState(1, D3DTSS_BUMPENVMAT11, sBits(m.m11));
  mpDevice->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
  float scale = ef && ef->mBumpScale != 0 ? ef->mBumpScale : 1.0f;
  mpDevice->SetTextureStageState(1, D3DTSS_BUMPENVLSCALE, sBits(scale));
  mpDevice->SetTextureStageState(1, D3DTSS_BUMPENVLOFFSET, sBits(ef ? ef->mBumpOffset : 0.0f));
  mpDevice->SetTextureStageState(2, D3DTSS_TEXCOORDINDEX, 1);
  STexLayer *unit2 = layer && layer->mTexLayers.Num() > 2 ? layer->mTexLayers[2] : nullptr;
  mfSetTexColorOp(unit2 ? (int)unit2->mColorOp : (int)ECO_Modulate, 2);
  mpDevice->SetTextureStageState(2, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  mpDevice->SetTextureStageState(2, D3DTSS_COLORARG2, D3DTA_CURRENT);
  return 1;
}

int CRender3DD3D::mfMTDrawMeshBump(SEfLayer *layer)
{
  KOR_GUARD
  if (!layer || layer->mTexLayers.Num() < 3 || !mpDevice)
    return 0;
  SEffector *ef = gRB.mpEffector;
  STexLayer **units = layer->mTexLayers.mpData;
  mfState(layer->mState);
  mCurStage = 0;
  if (units[0])
    units[0]->mfBind(0, -1);
  if (!sBumpAvailable(this)) {
    // Without the bump stages the base texture alone is drawn: stages 1 and
    // 2 are left off rather than showing whatever an earlier draw bound.
    mfSetTexColorOp(ECO_Modulate, 0);
    mfSetTexColorOp(0, 1);
    mfSetTexColorOp(0, 2);
    return mfDrawBatch(kDrawError);
  }
  if (units[1])
    units[1]->mfBindBump(&layer->mTexLayers, ef && (ef->mFlags & EF_AUTOPROC) ? 1 : 0);
  if (!units[2] || !units[2]->mfBind(TBF_BUMPPASS, 2)) {
    mCurStage = 0;
    return 0;
  }
  mfSetBumpLightDir(units[2]->mbLightmap ? 2 : 1, layer, ef);
  int hr = mfDrawBatch(kDrawError);
  // The stages go back even after a failed draw (a released device has
  // none to put back).
  int restored = mfSetBumpLightDir(0, layer, ef);
  mCurStage = 0;
  return hr < 0 ? hr : restored;
  KOR_UNGUARD("CRender3DD3D::mfMTDrawMeshBump")
}

void CRender3DD3D::mfDrawStencilShadow()
{
  if (!CV_r_Shadows.mVarInt || mStencilBits <= 3 || gStencilVolumeFrame != gFrameCounter || !mpDevice)
    return;
  mpDevice->SetRenderState(D3DRS_STENCILENABLE, 1);
  mpDevice->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_NOTEQUAL);
  mpDevice->SetRenderState(D3DRS_STENCILREF, 0);
  mpDevice->SetRenderState(D3DRS_STENCILMASK, 255);
  mpDevice->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
  mfSetCull(2);
  // Without the white texture the stage shows none (which also reads white).
  mfBindTexture(mpWhiteTexture ? mpWhiteTexture->mAPIName : 0, 0);
  static const D3DMATRIX kIdentity = [] {
    D3DMATRIX m = {};
    for (int i = 0; i < 4; i++)
      m.m[i][i] = 1;
    return m;
  }();
  mpDevice->SetTransform(D3DTS_VIEW, &kIdentity);
  // A quad in front of the eye that covers the view, grey 153.
  struct SVert
  {
    float x, y, z;
    D3DCOLOR color;
    float u, v;
  };
  const D3DCOLOR grey = 0xFF999999;
  const SVert quad[4] = {{-100, 100, -10, grey, 0, 0},
                         {100, 100, -10, grey, 0, 0},
                         {100, -100, -10, grey, 0, 0},
                         {-100, -100, -10, grey, 0, 0}};
  mfState(RS_DARKEN);
  mpDevice->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  mpDevice->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(SVert));
  mpDevice->SetRenderState(D3DRS_STENCILENABLE, 0);
}
