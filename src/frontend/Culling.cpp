// Box, sphere and object-box tests against the four frustum planes of the
// current view, and the projection of points to the screen.
#include "Culling.h"

#include "ConsoleVars.h"
#include "View.h"

// Tests bounds against the four planes in gCurView.mFrustum, whose normals point into the view,
// and takes points through two matrices to pixels. The sphere and object-box tests share the codes
// 0, 1 and 2, while this one only tells rejected from kept. With r_NoCull set, none of the three
// rejects anything. Each plane is tried alone, so a shape near a frustum corner can be kept
// although it is out of view.
int gfCullBox(const SVector3 *mins, const SVector3 *maxs)
{
  if (CV_r_NoCull.mVarInt)
    return 0;
  for (int i = 0; i < 4; i++)
    if (gfBoxPlaneSide(mins, maxs, &gCurView.mFrustum[i]) == 2)
      return 1;
  return 0;
}

int gfCullSphere(const SVector3 *center, float radius)
{
  if (CV_r_NoCull.mVarInt)
    return 1;
  bool crossing = false;
  for (int i = 0; i < 4; i++) {
    const SPlane &p = gCurView.mFrustum[i];
    float d = gfDot(*center, p.mNormal) - p.mDist;
    // With radius 5, d = -6 is outside at once, -5 to 5 is crossing, and 6 changes nothing. A
    // crossing does not end the loop, because a later plane may still reject the sphere.
    if (d < -radius)
      return 2;
    if (d <= radius)
      crossing = true;
  }
  return crossing ? 1 : 0;
}

int gfCullObjBox(const SVector3 *first, const SVector3 *second)
{
  if (CV_r_NoCull.mVarInt)
    return 1;
  const SObjectTransform &t = gObjTransform;
  SVector3 corners[8];
  // Bits 0, 1 and 2 of k pick x, y and z: k = 5 takes x and z from first and y from second.
  for (int k = 0; k < 8; k++) {
    float x = (k & 1) ? first->x : second->x;
    float y = (k & 2) ? first->y : second->y;
    float z = (k & 4) ? first->z : second->z;
    corners[k] = t.mObjOrigin + t.mObjAxes[0] * x + t.mObjAxes[1] * y + t.mObjAxes[2] * z;
  }
  bool anyBehind = false;
  for (int i = 0; i < 4; i++) {
    const SPlane &p = gCurView.mFrustum[i];
    bool front = false, behind = false;
    for (int k = 0; k < 8 && !(front && behind); k++) {
      if (gfDot(corners[k], p.mNormal) > p.mDist)
        front = true;
      else
        behind = true;
    }
    if (!front)
      return 2;
    if (behind)
      anyBehind = true;
  }
  return anyBehind ? 1 : 0;
}

bool gfViewClipCull(SPlane *out)
{
  const SRenderView &v = gCurView;
  if (!(v.mFlags & RVF_PORTAL))
    return false;
  *out = SPlane();
  out->mNormal = SVector3(v.mClipPlane[0], v.mClipPlane[1], v.mClipPlane[2]);
  // Pulled back a little: what touches the plane is the device's to clip.
  out->mDist = v.mClipPlane[3] - 0.01f;
  out->mType = EPT_NonAxial;
  gfPlaneSignBits(out);
  return true;
}

void gfProjectPoint(const SVector3 *point, const SMatrix44 *modelView, const SMatrix44 *projection,
                    float *eye, float *clip)
{
  const float in[4] = {point->x, point->y, point->z, 1};
  for (int c = 0; c < 4; c++)
    eye[c] = in[0] * modelView->m[c] + in[1] * modelView->m[4 + c] + in[2] * modelView->m[8 + c] +
             in[3] * modelView->m[12 + c];
  for (int c = 0; c < 4; c++)
    clip[c] = eye[0] * projection->m[c] + eye[1] * projection->m[4 + c] + eye[2] * projection->m[8 + c] +
              eye[3] * projection->m[12 + c];
}

// Pixels beyond this stay representable after the conversion.
static int sToPixel(float v)
{
  // The negated test also catches NaN, which fails every comparison and must not reach the cast.
  if (!(v > -1e7f))
    return -10000000;
  if (v > 1e7f)
    return 10000000;
  return (int)v;
}

int gfClipToScreen(const float *clip, const SRenderView *view, float *normalised, int *screen)
{
  // A point on or behind the eye plane has no place on screen.
  if (!(clip[3] > 0)) {
    normalised[0] = normalised[1] = -2;
    screen[0] = screen[1] = -1;
    return 0;
  }
  float x = clip[0] / clip[3];
  float y = clip[1] / clip[3];
  normalised[0] = x;
  normalised[1] = y;
  // In a view 800 wide, x = 0 gives 400.5, which is cut to pixel 400.
  screen[0] = sToPixel((x + 1) * view->mViewWidth * 0.5f + 0.5f);
  screen[1] = sToPixel((y + 1) * view->mViewHeight * 0.5f + 0.5f);
  return 1;
}
