// The occlusion pass of an inline submodel of the level (a door, a lift):
// its world box culled, its fog found, and its faces and curve patches
// pushed for the current object, with stencil-shadow items when wanted.
#include "CObject.h"
#include "ConsoleVars.h"
#include "Culling.h"
#include "Effector.h"
#include "RendItems.h"
#include "Render3D.h"
#include "View.h"
#include "WorldElements.h"
#include "WorldWalk.h"
#include "World.h"

static bool sIdentityDiagonal(const CCObject *o)
{
  return o->mAxes.m[0] == 1.0f && o->mAxes.m[4] == 1.0f && o->mAxes.m[8] == 1.0f;
}

// The frame's lights as a mask; all 32 bits for 32 lights.
static int sAllLights()
{
  int n = gRenderFrame.mpDLights ? gRenderFrame.mNumDLights : 0;
  if (n <= 0)
    return 0;
  return n >= 32 ? -1 : (int)((1u << n) - 1);
}

// Whether the surface's element is drawn this pass, with its lights taken.
static bool sOfferElement(CREBase *e, const SWorldSurface &s, const SVector3 &eye)
{
  if (e->mType == ERE_BspFace) {
    CREBspFace *f = static_cast<CREBspFace *>(e);
    if (gfDot(eye, f->mPlane.mNormal) - f->mPlane.mDist <= 0.031f)
      return false;
    f->mfCheckLights(sAllLights());
    return true;
  }
  if (e->mType == ERE_CurvePatch) {
    if (!CV_r_Curves.mVarInt)
      return false;
    if (gWorldOps.mpfnCullPatch && gWorldOps.mpfnCullPatch(e))
      return false;
    if (gWorldOps.mpfnPatchLights)
      e->mDLightMask = gWorldOps.mpfnPatchLights(e, sAllLights());
    return true;
  }
  return false;
}

void CModelBspInline::mfOcclude()
{
  CCObject *o = gCurObject;
  CModelBsp *w = gpWorld;
  if (!o || !w)
    return;
  bool identity = sIdentityDiagonal(o);
  SVector3 mins, maxs;
  if (identity) {
    mins = mMins + o->mOrigin;
    maxs = mMaxs + o->mOrigin;
  } else {
    SVector3 r(mRadius, mRadius, mRadius);
    mins = o->mOrigin - r;
    maxs = o->mOrigin + r;
  }
  if (gfCullBox(&mins, &maxs))
    return;
  int fog = gfFogVolumeForBox(&mins, &maxs);
  SVector3 d = gCurView.mOrigin - o->mOrigin;
  SVector3 eye = d;
  if (!identity) {
    const float *a = o->mAxes.m;
    eye = SVector3(a[0] * d.x + a[1] * d.y + a[2] * d.z, a[3] * d.x + a[4] * d.y + a[5] * d.z,
                   a[6] * d.x + a[7] * d.y + a[8] * d.z);
  }
  // The host fills the surface range: only the part inside the level is used.
  int first = mFirstSurface < 0 ? 0 : mFirstSurface;
  int end = (int64_t)mFirstSurface + mNumSurfaces > w->mNumSurfaces ? w->mNumSurfaces : mFirstSurface + mNumSurfaces;
  bool shadows = CV_r_Shadows.mVarInt && gRenderer && gRenderer->mStencilBits > 4 && gpStencilShadowEf;
  for (int i = first; i < end; i++) {
    SWorldSurface &s = w->mSurfaces[i];
    CREBase *e = s.mpElement;
    if (!e || !s.mpEffector || !sOfferElement(e, s, eye))
      continue;
    bool worldEffect = (o->mKind & COK_TREE_TERRAIN) && s.mpEffector->eSort != ES_Portal;
    int object = worldEffect ? 0 : gCurObjectIndex;
    gfPushRendItem(s.mpEffector->mSortKey, object, fog, e->mDLightMask != 0, e);
    if (shadows && !worldEffect)
      gfPushRendItem(gpStencilShadowEf->mSortKey, gCurObjectIndex, 0, 0, e);
  }
}
