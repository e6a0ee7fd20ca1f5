// The Direct3D sky pass: cloud layers (flat scrolling quads or the
// colour-graded dome), the sky box and the lightning bolts, all drawn by
// pointer at the back of the depth range so that the world covers them.
#include "ClientPolys.h"
#include "ConsoleVars.h"
#include "Culling.h"
#include "Effector.h"
#include "Render3DD3D.h"
#include "Sky.h"
#include "SkyD3D.h"
#include "View.h"
#include "WorldWalk.h"

namespace {

const int kCullNone = 2;
const float kFlash = 1.5f;
const float kSkyMinZ = 0.99f, kSkyMaxZ = 1.0f;
// Faces bind as textures with alpha.
const int kFaceBindFlags = 0x65;

// Binds a layer's first texture on stage 0 (none: the stage shows none).
void sBindLayer(CRender3DD3D *r, const SEfLayer &l, uint32_t bindFlags)
{
  STexLayer *unit = l.mTexLayers.Num() > 0 ? l.mTexLayers[0] : nullptr;
  if (unit && unit->mfBind((int)bindFlags, 0))
    return;
  r->mCurStage = 0;
  r->mfBindTexture(0, (int)bindFlags);
}

void sFan(CRender3DD3D *r, const SSkyPoly &p, const uint32_t *color)
{
  SScratchVertD3D v[SKY_MAX_POLY_VERTS];
  gfSkyPolyToVerts(&p, color, v);
  r->mpDevice->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, (UINT)(p.mNumVerts - 2), v, sizeof(SScratchVertD3D));
}

// One cloud layer. A dome layer binds before its fans are culled; a flat
// one only when its quad shows.
void sDrawCloudLayer(CRender3DD3D *r, int i, const SEfLayer &l, const SSkyDomeGrid &grid, float flash)
{
  SColorF classes[4];
  gfSkyLayerColors(i, flash, classes);
  const bool dome = i < 32 && (CEffector::mSkySmoothLayersMask & (1u << i));
  const int count = dome ? SKY_DOME_POLYS : 1;
  SSkyPoly polys[SKY_DOME_POLYS];
  bool drawn[SKY_DOME_POLYS] = {};
  bool bound = false;
  if (dome) {
    sBindLayer(r, l, l.mState);
    r->mfState(l.mState);
    bound = true;
  }
  for (int k = 0; k < count; k++) {
    gfSkyLayerPoly(&l, &grid, classes, dome ? k : -1, &polys[k]);
    if (gfCullBox(&polys[k].mMins, &polys[k].mMaxs))
      continue;
    if (!bound) {
      sBindLayer(r, l, l.mState);
      r->mfState(l.mState);
      bound = true;
    }
    sFan(r, polys[k], nullptr);
    drawn[k] = true;
  }
  if (!CV_r_ShowLines.mVarInt)
    return;
  bool any = false;
  for (int k = 0; k < count; k++)
    any = any || drawn[k];
  if (!any)
    return;
  r->mCurStage = 0;
  r->mfBindTexture(r->mpWhiteTexture ? r->mpWhiteTexture->mAPIName : 0, RS_WIRE);
  r->mfState(RS_WIRE);
  const uint32_t white = 0xFFFFFFFFu;
  for (int k = 0; k < count; k++)
    if (drawn[k])
      sFan(r, polys[k], &white);
}

void sDrawSkyBox(CRender3DD3D *r, const SEffector *sky, float flash)
{
  r->mfState(CV_r_SkyRendType.mVarInt ? RS_SKYBOX_ALPHATEST : RS_SKYBOX_BLEND);
  const SColorF box = gfSkyBoxColor(flash);
  const uint32_t color = gfPackColor(&box);
  for (int k = 0; k < 6; k++) {
    SSkyPoly side;
    STexPic *t = gfSkyBoxSideToDraw(sky, k, r->mpNoTexture, &side);
    if (!t)
      continue;
    r->mCurStage = 0;
    r->mfBindTexture(t->mAPIName, kFaceBindFlags);
    sFan(r, side, &color);
  }
}

void sDrawBolts(CRender3DD3D *r)
{
  SEffector *bolt = CEffector::mLightning.mpMapEf;
  const uint32_t white = 0xFFFFFFFFu;
  for (int i = 0; i < bolt->mLayers.Num(); i++) {
    const SEfLayer &l = bolt->mLayers[i];
    SSkyPoly quad;
    if (!gfSkyBoltQuad(&l, &quad))
      continue;
    sBindLayer(r, l, l.mState);
    r->mfState(l.mState);
    sFan(r, quad, &white);
  }
}

} // namespace

void gfSkyPolyToVerts(const SSkyPoly *p, const uint32_t *color, SScratchVertD3D *out)
{
  for (int i = 0; i < p->mNumVerts && i < SKY_MAX_POLY_VERTS; i++) {
    const SSkyVertex &v = p->mVerts[i];
    out[i].x = v.mXYZ[0];
    out[i].y = v.mXYZ[1];
    out[i].z = v.mXYZ[2];
    out[i].mColor = color ? *color : gfPackColor(&p->mColors[i]);
    out[i].u = v.mST[0];
    out[i].v = v.mST[1];
  }
}

void CRender3DD3D::mfDrawSky()
{
  SEffector *sky = CEffector::mpSkyEf;
  if (!mpDevice || !gfStartSky(sky))
    return;
  const D3DVIEWPORT8 normal = mViewport;
  mViewport.MinZ = kSkyMinZ;
  mViewport.MaxZ = kSkyMaxZ;
  // The zone's own view lies in the last thousandth of the depth range,
  // nearer than most of the sky's: its sky goes to the very back.
  if (gCurView.mFlags & RVF_SKYZONE)
    mViewport.MinZ = mViewport.MaxZ = normal.MaxZ;
  mpDevice->SetViewport(&mViewport);
  mpDevice->SetVertexShader(FVF_SCRATCH);
  gRenderFrame.mRdFlags = gfSkyLightning(sky, gRenderFrame.mRdFlags, gElemTime);

  mfSetCull(kCullNone);
  const bool shown = (gRenderFrame.mRdFlags & RDF_FLASH_SHOWN) != 0;
  const float flash = shown ? kFlash : 1;
  gSkyScroll = gElemTime * 0.05f;
  SSkyDomeGrid grid;
  gfBuildSkyDomeGrid(&grid);
  for (int i = 0; i < sky->mLayers.Num(); i++)
    sDrawCloudLayer(this, i, sky->mLayers[i], grid, flash);
  sDrawSkyBox(this, sky, flash);
  if (shown && CEffector::mLightning.mpMapEf)
    sDrawBolts(this);

  mViewport = normal;
  mpDevice->SetViewport(&mViewport);
  mfState(RS_AFTER_SKY);
}
