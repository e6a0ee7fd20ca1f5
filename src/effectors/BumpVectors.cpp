// Tangent space per triangle, written per vertex in one pass over the
// indices with the fast inverse square root; no smoothing across triangles,
// so a shared vertex keeps what its last triangle wrote.
#include "BumpVectors.h"

#include <cstring>

#include "RenderBuffer.h"
#include "View.h"
#include "WorldWalk.h"

// Halving the exponent through the integer bits gives a first guess, and one Newton step sharpens
// it: for 4 the guess is about 0.483 and the result about 0.499. Zero gives a huge finite number,
// not infinity, so sNormalise turns a zero vector into zero rather than NaN.
float gfInvSqrt(float x)
{
  uint32_t bits;
  memcpy(&bits, &x, 4);
  bits = 0x5f3759dfu - (bits >> 1);
  float y;
  memcpy(&y, &bits, 4);
  return y * (1.5f - 0.5f * x * y * y);
}

// The matrix is stored by columns with the translation in m[12] to m[14]. The result goes through
// r, so out may be the same array as in.
void gfTransformPoint(float out[3], const float in[3], const float m[16])
{
  float x = in[0], y = in[1], z = in[2];
  float w = m[3] * x + m[7] * y + m[11] * z + m[15];
  float r[3];
  for (int i = 0; i < 3; i++)
    r[i] = (m[i] * x + m[4 + i] * y + m[8 + i] * z + m[12 + i]) / w;
  memcpy(out, r, sizeof(r));
}

namespace {

struct SVec
{
  float x, y, z;
};
SVec sSub(const SVec &a, const SVec &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
SVec sScale(const SVec &a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float sDot(const SVec &a, const SVec &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
SVec sCross(const SVec &a, const SVec &b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
SVec sNormalise(const SVec &a) { return sScale(a, gfInvSqrt(sDot(a, a))); }
SVec sVec(const SVector3 &v) { return {v.x, v.y, v.z}; }

// The inverse of the current object's transform; the identity without one.
void sWorldToObject(float m[16])
{
  static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  if (!gCurObject) {
    memcpy(m, kIdentity, sizeof(kIdentity));
    return;
  }
  float t[16];
  // Each object axis fills one column, which makes t object-to-world; the inverse then takes world
  // points into the space of the vertices.
  for (int c = 0; c < 3; c++) {
    t[4 * c] = gObjTransform.mObjAxes[c].x;
    t[4 * c + 1] = gObjTransform.mObjAxes[c].y;
    t[4 * c + 2] = gObjTransform.mObjAxes[c].z;
    t[4 * c + 3] = 0;
  }
  t[12] = gObjTransform.mObjOrigin.x;
  t[13] = gObjTransform.mObjOrigin.y;
  t[14] = gObjTransform.mObjOrigin.z;
  t[15] = 1;
  gfMatInverse44(t, m);
}

const float *sVertex(int index) { return (const float *)(gRB.mpVertBase + (size_t)index * (size_t)gRB.mVertStride); }

// The texture coordinate s is the float at byte 16 of every vertex format
// the batches use.
float sTexS(int index)
{
  float s;
  memcpy(&s, gRB.mpVertBase + (size_t)index * (size_t)gRB.mVertStride + 16, 4);
  return s;
}

// Elements are four floats apart, and the fourth is left as it was.
void sStore(float *array, int index, const SVec &v)
{
  float *p = array + 4 * (size_t)index;
  p[0] = v.x;
  p[1] = v.y;
  p[2] = v.z;
}

} // namespace

// Slot 0 is filled even without dynamic lights, so the result is at least 1. The sun becomes a
// point 2000 units from the view origin.
int gfBumpLightSlots(SBumpLightSlot slots[BUMP_MAX_SLOTS])
{
  float m[16];
  sWorldToObject(m);
  SVector3 sun = gCurView.mOrigin + gSunDir * 2000.0f;
  gfTransformPoint(slots[0].mLightPos.mfData(), sun.mfData(), m);
  gfTransformPoint(slots[0].mEyePos.mfData(), gRenderFrame.mViewOrg.mfData(), m);
  int n = 1;
  const SDynLight *lights = gRenderFrame.mpDLights;
  // mDLightBits has one bit a light, hence the limit of 32. Chosen lights are packed: with bits 0
  // and 2 set, they take slots 1 and 2.
  for (int i = 0; lights && i < gRenderFrame.mNumDLights && i < 32 && n < BUMP_MAX_SLOTS; i++) {
    if (!(gRB.mDLightBits & (1u << i)) || (lights[i].mDLFlags & 1))
      continue;
    gfTransformPoint(slots[n].mLightPos.mfData(), lights[i].mOrigin.mfData(), m);
    slots[n].mEyePos = slots[0].mEyePos;
    n++;
  }
  return n;
}

// False means that no vector was written; true may still leave skipped triangles untouched.
bool gfBumpVectors(const SBumpLightSlot *slots, int numSlots)
{
  for (int j = 0; j < numSlots; j++)
    if (!gRB.mpBumpLightVecs[j] || !gRB.mpBumpHalfVecs[j])
      return false;
  if (!gRB.mpVertBase || !gRB.mpNormals || !gfRBHasIndices() || numSlots > BUMP_MAX_SLOTS)
    return false;
  for (int t = 0; t + 3 <= gRB.mNumIndices; t += 3) {
    int idx[3];
    bool inside = true;
    for (int k = 0; k < 3; k++) {
      const uint32_t i = gfRBIndex(t + k);
      idx[k] = (int)i;
      inside = inside && i < (uint32_t)gRB.mNumVerts;
    }
    // An index past the batch's vertices has no vertex to read or write.
    if (!inside)
      continue;
    SVec p[3];
    float s[3];
    for (int k = 0; k < 3; k++) {
      const float *v = sVertex(idx[k]);
      p[k] = {v[0], v[1], v[2]};
      s[k] = sTexS(idx[k]);
    }
    // Along this edge combination s does not change. Corners (0,0,0), (1,0,0), (0,1,0) with s 0,
    // 1, 0 give (0,1,0). Equal s at all corners gives a zero tangent.
    SVec tangent = sNormalise(sSub(sScale(sSub(p[2], p[0]), s[1] - s[0]), sScale(sSub(p[1], p[0]), s[2] - s[0])));
    for (int k = 0; k < 3; k++) {
      const float *nv = gRB.mpNormals + 4 * (size_t)idx[k];
      SVec n = {nv[0], nv[1], nv[2]};
      // Taking out the part along the normal makes b perpendicular to a unit normal; b is not
      // rescaled, so it shortens as the tangent leans towards the normal.
      SVec b = sSub(tangent, sScale(n, sDot(n, tangent)));
      SVec u = sCross(b, n);
      for (int j = numSlots - 1; j >= 0; j--) {
        SVec l = sNormalise(sSub(sVec(slots[j].mLightPos), p[k]));
        SVec lt = {sDot(l, b), sDot(l, u), sDot(l, n)};
        sStore(gRB.mpBumpLightVecs[j], idx[k], lt);
        SVec e = sNormalise(sSub(sVec(slots[j].mEyePos), p[k]));
        // Light and eye directions are summed in the same basis; normalising makes halving
        // needless.
        SVec h = {sDot(e, b) + lt.x, sDot(e, u) + lt.y, sDot(e, n) + lt.z};
        sStore(gRB.mpBumpHalfVecs[j], idx[k], sNormalise(h));
      }
    }
  }
  return true;
}
