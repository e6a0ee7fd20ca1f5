// The OpenGL sky passes: the sky zone's view behind the main one, the sky
// effector at the far plane (cloud layers, box, lightning bolt), the sun
// flares after the world, and a portal group's nested view.
#include <cstring>

#include "CObject.h"
#include "ConsoleVars.h"
#include "Culling.h"
#include "Effector.h"
#include "GLBatch.h"
#include "GLLibrary.h"
#include "GLLog.h"
#include "Portals.h"
#include "RESkyZone.h"
#include "RBBatch.h"
#include "Render3DOpenGL.h"
#include "Sky.h"
#include "View.h"
#include "World.h"
#include "WorldWalk.h"

namespace {

const int kCullNone = 2;
const uint32_t kStateOutline = GS_WIREFRAME | GS_NODEPTHTEST;
const uint32_t kStateBoxAlphaTest = GS_DEPTHWRITE | GS_ALPHATEST_GE128;
const uint32_t kStateBoxBlend = GS_BLSRC_SRCALPHA | GS_BLDST_ONEMINUSSRCALPHA | GS_DEPTHWRITE;
// Blending as it was, depth writes and the depth test on.
const uint32_t kStateAfterSky = GS_BLEND_MASK | GS_DEPTHWRITE;
const uint32_t kStateSunFlares = GS_BLSRC_ONE | GS_BLDST_ONE | GS_NODEPTHTEST;
const float kOutline[4] = {0.988235f, 0.988235f, 0.988235f, 1};
const float kFlash = 1.5f;

STexPic *sLayerTexture(const SEfLayer &l)
{
  return l.mTexLayers.Num() > 0 && l.mTexLayers[0] ? l.mTexLayers[0]->mpTexPic : nullptr;
}

void sBind(CRender3DOpenGL *r, const STexPic *t)
{
  GL_SelectUnit(0);
  r->mfBindTexture(t ? t->mAPIName : 0);
}

// A fan with per-vertex colours, or one colour for all when colour is given.
// Values go by value, so that a recording driver sees them.
void sFan(const SSkyPoly &p, const float *colour)
{
  glBegin(GL_TRIANGLE_FAN);
  if (colour)
    glColor4f(colour[0], colour[1], colour[2], colour[3]);
  for (int i = 0; i < p.mNumVerts; i++) {
    const SSkyVertex &v = p.mVerts[i];
    glTexCoord2f(v.mST[0], v.mST[1]);
    if (!colour) {
      const SColorF &c = p.mColors[i];
      glColor4f(c.r, c.g, c.b, c.a);
    }
    glVertex3f(v.mXYZ[0], v.mXYZ[1], v.mXYZ[2]);
  }
  glEnd();
}

// One cloud layer: the dome's polygons or the flat quad, texture and state
// set once before the first polygon that is not culled.
void sDrawCloudLayer(CRender3DOpenGL *r, int i, const SEfLayer &l, const SSkyDomeGrid &grid, float flash)
{
  SColorF classes[4];
  gfSkyLayerColors(i, flash, classes);
  bool dome = i < 32 && (CEffector::mSkySmoothLayersMask & (1 << i));
  int count = dome ? SKY_DOME_POLYS : 1;
  SSkyPoly polys[SKY_DOME_POLYS];
  bool visible[SKY_DOME_POLYS] = {};
  bool bound = false;
  for (int k = 0; k < count; k++) {
    gfSkyLayerPoly(&l, &grid, classes, dome ? k : -1, &polys[k]);
    if (gfCullBox(&polys[k].mMins, &polys[k].mMaxs))
      continue;
    visible[k] = true;
    if (!bound) {
      sBind(r, sLayerTexture(l));
      r->mfState(l.mState);
      bound = true;
    }
    sFan(polys[k], nullptr);
  }
  if (!CV_r_ShowLines.mVarInt || !bound)
    return;
  sBind(r, r->mpWhiteTexture);
  r->mfState(kStateOutline);
  for (int k = 0; k < count; k++)
    if (visible[k])
      sFan(polys[k], kOutline);
}

void sDrawSkyBox(CRender3DOpenGL *r, const SEffector *sky, float flash)
{
  r->mfState(CV_r_SkyRendType.mVarInt ? kStateBoxAlphaTest : kStateBoxBlend);
  glColor4f(1, 1, 1, 1);
  r->mfSetCull(kCullNone);
  const SColorF box = gfSkyBoxColor(flash);
  const float colour[4] = {box.r, box.g, box.b, box.a};
  for (int k = 0; k < 6; k++) {
    SSkyPoly side;
    STexPic *t = gfSkyBoxSideToDraw(sky, k, r->mpNoTexture, &side);
    if (!t)
      continue;
    sBind(r, t);
    sFan(side, colour);
  }
}

// The lightning bolt: a tall quad across the view at the flash's point.
void sDrawBolt(CRender3DOpenGL *r)
{
  SEffector *bolt = CEffector::mLightning.mpMapEf;
  static const float kWhite[4] = {1, 1, 1, 1};
  for (int i = 0; i < bolt->mLayers.Num(); i++) {
    const SEfLayer &l = bolt->mLayers[i];
    SSkyPoly quad;
    if (!gfSkyBoltQuad(&l, &quad))
      continue;
    sBind(r, sLayerTexture(l));
    r->mfState(l.mState);
    sFan(quad, kWhite);
  }
}

void sDrawSkyPass() { gRendererGL->mfDrawSky(); }
void sRenderSkyZonePass() { gRendererGL->mfRenderSkyZone(); }
void sDrawSunFlaresPass() { gRendererGL->mfDrawSunFlares(gCurFlareList); }
int sRenderPortalsPass(int first, int count) { return gRendererGL->mfRenderPortals(first, count); }

} // namespace

void GL_InstallSkyPasses()
{
  gGLPassOps.mpfnDrawSky = sDrawSkyPass;
  gGLPassOps.mpfnRenderSkyZone = sRenderSkyZonePass;
  gGLPassOps.mpfnDrawSunFlares = sDrawSunFlaresPass;
  gGLPassOps.mpfnRenderPortals = sRenderPortalsPass;
}

void CRender3DOpenGL::mfRenderSkyZone()
{
  KOR_GUARD
  gfRenderSkyZone(this);
  KOR_UNGUARD("CRender3DOpenGL::mfRenderSkyZone")
}

void CRender3DOpenGL::mfDrawSky()
{
  SEffector *sky = CEffector::mpSkyEf;
  if (!gfStartSky(sky))
    return;
  glDepthRange(1, 1);
  gRenderFrame.mRdFlags = gfSkyLightning(sky, gRenderFrame.mRdFlags, gElemTime);
  gSkyScroll = gElemTime * 0.05f;
  mfSetCull(kCullNone);
  float flash = (gRenderFrame.mRdFlags & RDF_FLASH_SHOWN) ? kFlash : 1;

  SSkyDomeGrid grid;
  gfBuildSkyDomeGrid(&grid);
  for (int i = 0; i < sky->mLayers.Num(); i++)
    sDrawCloudLayer(this, i, sky->mLayers[i], grid, flash);
  sDrawSkyBox(this, sky, flash);
  if ((gRenderFrame.mRdFlags & RDF_FLASH_SHOWN) && CEffector::mLightning.mpMapEf)
    sDrawBolt(this);

  glDepthRange(mDepthRangeNear, mDepthRangeFar);
  mfState(kStateAfterSky);
}

void CRender3DOpenGL::mfDrawSunFlares(SFlareList *list)
{
  if (!CV_r_SunFlares.mVarInt || !list)
    return;
  if (!gfPlaceSunFlares(list, gFrameID))
    return;
  mfState(kStateSunFlares);
  mfSetCull(kCullNone);
  for (int i = 0; i < list->mNumFlares && list->mpFlares; i++) {
    const SFlare &f = list->mpFlares[i];
    // A flare without a texture of its own has nothing to show.
    if (!f.mpTex)
      continue;
    SSkyPoly quad;
    gfSunFlareQuad(&f, &quad);
    sBind(this, f.mpTex);
    glColor3f(f.mColor.r, f.mColor.g, f.mColor.b);
    glBegin(GL_QUADS);
    for (int c = 0; c < 4; c++) {
      const SSkyVertex &v = quad.mVerts[c];
      glTexCoord2f(v.mST[0], v.mST[1]);
      glVertex3f(v.mXYZ[0], v.mXYZ[1], v.mXYZ[2]);
    }
    glEnd();
  }
  glColor4f(1, 1, 1, 1);
}

int CRender3DOpenGL::mfRenderWarpZone(SPortalGroup *group, SRenderView *saved)
{
  KOR_GUARD
  if (!gfRenderPortalView(this, group, saved))
    return 0;
  if (gfPreparePortalFaces(this, group))
    glLoadMatrixf(gObjTransform.mModelView.m);

  // The portal faces themselves, over the view they show.
  gfDrawPortalFaces(this, group, mfGetDrawFunc(1));
  mNumPortalsDrawn--;
  return 1;
  KOR_UNGUARD("CRender3DOpenGL::mfRenderWarpZone")
}
