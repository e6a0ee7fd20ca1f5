// The planar face of a level: side culling against the eye, dynamic lights
// by distance to the plane, and the copy into the render buffer.
#include <cmath>

#include "Effector.h"
#include "Light.h"
#include "RendItems.h"
#include "RenderBuffer.h"
#include "Status.h"
#include "View.h"
#include "WorldElements.h"
#include "WorldWalk.h"
#include "World.h"

CREBspFace::CREBspFace()
    : mPlane(), mpSurface(nullptr), mNumVerts(0), mNumIndices(0), mpVerts(nullptr), mpDeformEdges(nullptr),
      mpIndices(nullptr), mSurfaceParam(0), mbSharesArrays(0)
{
  mType = ERE_BspFace;
  mFlags = REF_OBJECT_SPACE;
  mbDLight = 1;
}

CREBspFace::~CREBspFace()
{
  if (mbSharesArrays)
    return;
  gfHostFree(mpVerts);
  gfHostFree(mpIndices);
  gfHostFree(mpDeformEdges);
}

uint32_t gfLightsReaching(int lightBits, uint32_t lit, const void *element,
                          bool (*reaches)(const void *element, const SDynLight &light))
{
  int n = gRenderFrame.mpDLights ? gRenderFrame.mNumDLights : 0;
  if (n > 32)
    n = 32;
  uint32_t bits = (uint32_t)lightBits;
  // Bits of lights the frame does not have light nothing.
  if (n < 32)
    bits &= (1u << n) - 1;
  for (int i = 0; i < n; i++) {
    uint32_t bit = 1u << i;
    if (!(bits & bit) || (lit & bit))
      continue;
    if (!reaches(element, gRenderFrame.mpDLights[i]))
      bits &= ~bit;
  }
  return bits;
}

int CREBspFace::mfCheckLights(int lightMask)
{
  uint32_t mask = gfLightsReaching(lightMask, (uint32_t)mDLightMask, this, [](const void *e, const SDynLight &l) {
    const SPlane &plane = static_cast<const CREBspFace *>(e)->mPlane;
    float d = gfDot(plane.mNormal, l.mOrigin) - plane.mDist;
    return !(d < -l.mRadius || d > l.mRadius);
  });
  mDLightMask = (int)((uint32_t)mDLightMask | mask);
  return mDLightMask;
}

void CREBspFace::mfAddLights(int lightBits) { mfCheckLights(lightBits); }

// The face's side test: false when the eye is behind it (or in front of
// it for a back-drawn effector) by more than 8 units.
static bool sFacesEye(const SEffector *ef, const SPlane &plane)
{
  if (ef->mCull == 2)
    return true;
  float h = gfDot(gCurView.mOrigin, plane.mNormal);
  if (ef->mCull == 0)
    return h >= plane.mDist - 8;
  return h <= plane.mDist + 8;
}

void CREBspFace::mfPush(SWorldSurface *surface, int lit)
{
  SEffector *ef = surface->mpEffector;
  if (gCurFlareList && (ef->mFlags2 & EF2_CURFLARE)) {
    SVector3 c;
    mfGetCenter(&c);
    SVector3 d(c.x - gCurView.mOrigin.x, c.y - gCurView.mOrigin.y, c.z - gCurView.mOrigin.z);
    float len = std::sqrt(gfDot(d, d));
    if (len > 0)
      gSunDir = SVector3(d.x / len, d.y / len, d.z / len);
  }
  gfPushRendItem(ef->mSortKey, 0, surface->mFog, lit && mDLightMask != 0, this);
  if (surface->mNumStyles > 0)
    CLight::mfCheckSurfaceStyles(surface);
}

void CREBspFace::mfAddSurface(SWorldSurface *surface)
{
  gFaceStats.mOffered++;
  if (!surface || !surface->mpEffector || !sFacesEye(surface->mpEffector, mPlane))
    return;
  gFaceStats.mPassed++;
  mDLightMask = 0;
  mfPush(surface, 0);
}

void CREBspFace::mfAddLitSurface(SWorldSurface *surface, int lightBits)
{
  gFaceStats.mOffered++;
  if (!surface || !surface->mpEffector || !sFacesEye(surface->mpEffector, mPlane))
    return;
  gFaceStats.mPassed++;
  // The mask is cleared once per view: lights are numbered anew each frame.
  if (mDLightFrame != gSurfFrame) {
    mDLightFrame = gSurfFrame;
    mDLightMask = 0;
  }
  if (lightBits)
    mfCheckLights(lightBits);
  mfPush(surface, 1);
}

CREBase *CREBspFace::mfCopy()
{
  CREBspFace *c = new CREBspFace;
  if (!c)
    return nullptr;
  mfCopyBaseTo(c);
  c->mPlane = mPlane;
  c->mpSurface = mpSurface;
  c->mNumVerts = mNumVerts;
  c->mNumIndices = mNumIndices;
  c->mpVerts = mpVerts;
  c->mpDeformEdges = mpDeformEdges;
  c->mpIndices = mpIndices;
  c->mSurfaceParam = mSurfaceParam;
  c->mbSharesArrays = 1;
  return c;
}

void CREBspFace::mfGetPlane(SPlane *plane)
{
  if (plane)
    *plane = mPlane;
}

void CREBspFace::mfGetCenter(SVector3 *center)
{
  if (!center)
    return;
  SVector3 sum(0, 0, 0);
  for (int i = 0; i < mNumVerts; i++) {
    sum.x += mpVerts[i].mXYZ[0];
    sum.y += mpVerts[i].mXYZ[1];
    sum.z += mpVerts[i].mXYZ[2];
  }
  // A face without points has its centre at the origin, not at NaN.
  float inv = mNumVerts > 0 ? 1.0f / (float)mNumVerts : 0.0f;
  *center = SVector3(sum.x * inv, sum.y * inv, sum.z * inv);
}

// out = m x v for a column-major 4x4 matrix (element (r, c) at 4c + r).
static void sTransform(const float *m, const float *v, float *out)
{
  for (int r = 0; r < 4; r++)
    out[r] = m[r] * v[0] + m[4 + r] * v[1] + m[8 + r] * v[2] + m[12 + r] * v[3];
}

int CREBspFace::mfTransformVerts(const SMatrix44 *a, const SMatrix44 *b, float *out1, float *out2, int max)
{
  int n = mNumVerts < max ? mNumVerts : max;
  if (n < 0 || !a || !b || !out1 || !out2)
    return 0;
  for (int i = 0; i < n; i++) {
    float v[4] = {mpVerts[i].mXYZ[0], mpVerts[i].mXYZ[1], mpVerts[i].mXYZ[2], 1.0f};
    sTransform(a->m, v, out1 + 4 * i);
    sTransform(b->m, out1 + 4 * i, out2 + 4 * i);
  }
  // The points written, which the caller reads back.
  return n;
}

void CREBspFace::mfPrepare()
{
  gFaceStats.mVerts += mNumVerts;
  gFaceStats.mIndices += mNumIndices;
  gRB.mDLightBits |= (uint32_t)mDLightMask;
  if (!gfRB_AppendIndices(mpIndices, mNumIndices, mNumVerts))
    return;
  int base = gRB.mNumVerts;
  SRBFillPlan plan = gfRB_StartFill(RBF_Face);
  gfRB_FillFaceVerts(plan, base, mpVerts, mNumVerts, &mPlane.mNormal.x);
  gfRB_EndFill(plan);
  gRB.mNumVerts += mNumVerts;
}

void CREBspFace::mfPrintStatus()
{
  gfStatusLine("Num Indices: %i\n", gFaceStats.mIndices);
  gfStatusLine("Num Verts: %i\n", gFaceStats.mVerts);
  gfStatusLine("Num Rend. Details: %i\n", gFaceStats.mRendDetails);
  gfStatusLine("Num Calc. Details: %i\n", gFaceStats.mCalcDetails);
  gfStatusLine("Num Rend Polys: %i\n", gFaceStats.mPassed);
  gfStatusLine("Num BSP Occluded Polys: %i\n", gFaceStats.mOffered);
  gfStatusLine("\nPolys status info:\n");
}
