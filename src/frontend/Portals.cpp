// Portals: the leading portal items of a view are grouped by plane and
// object, and each group the eye can see is drawn by the backend as a view
// of its own: the room reflected in a mirror, or what a camera elsewhere sees.
#include "Portals.h"

#include <cmath>
#include <cstring>

#include "CObject.h"
#include "ConsoleVars.h"
#include "Effector.h"
#include "Frame.h"
#include "RBBatch.h"
#include "RendElement.h"
#include "RendItems.h"
#include "Render3D.h"
#include "View.h"
#include "World.h"
#include "WorldElements.h"
#include "WorldWalk.h"

namespace {

// Looks the item's effector up by the number packed in its key. Null comes back when the table has
// no storage or the number lies at or beyond mnMax, and the portal scan ends at such an item.
SEffector *sItemEffector(const SRendItem &item)
{
  TArray<SEffector *> &t = CEffector::mEffectorTable;
  int index = gfUnpackRendItemKey(item.mKey).mEffector;
  return t.mpData && index >= 0 && index < t.mnMax ? t.mpData[index] : nullptr;
}

// mObject is the object number from the item's key with 0 turned into -1, the form SPortalGroup
// uses for the world.
struct SPortalFace
{
  SWorldSurface *mpSurface;
  int mObject;
};

// The frame's world transform, or the object's when it has one.
const SObjectTransform &sTransformFor(CRender3D *r, CCObject *obj)
{
  if (!obj)
    return gCurView.mTransform;
  r->mfSetObjectMatrix(&obj->mOrigin, reinterpret_cast<const SVector3 *>(obj->mAxes.m));
  return gObjTransform;
}

// Bit 2k: coordinate k at or beyond w; bit 2k + 1: at or beyond -w.
int sClipCode(const float *c)
{
  // A point outside one side sets that side's bit: (2, 0, 0, 1) gives 1, since only x reaches w.
  // mfSetupPortalView ANDs the codes of all points.
  int code = 0;
  for (int k = 0; k < 3; k++) {
    if (c[k] >= c[3])
      code |= 1 << (2 * k);
    if (c[k] <= -c[3])
      code |= 1 << (2 * k + 1);
  }
  return code;
}

// The pixels of the enclosing view S that the portal's points can cover:
// their bounds a pixel and more wider each way (the faces' pixels lie within
// them), cut to the viewport and to S's own bounds. Unknown (left as S has
// them) when a point lies at or behind the eye.
void sPortalBounds(const float *clip, int n, const SRenderView &s, int16_t bounds[4])
{
  // The range starts inverted, so lo can only fall from 1 and hi only rise from -1, even when
  // every point lies off one side.
  float lo[2] = {1, 1}, hi[2] = {-1, -1};
  for (int i = 0; i < n; i++) {
    const float *c = clip + 4 * i;
    // Written as a negated test so that a NaN w also gives up, leaving the enclosing view's bounds
    // that the caller copied in.
    if (!(c[3] > 1e-3f))
      return;
    for (int k = 0; k < 2; k++) {
      float v = c[k] / c[3];
      lo[k] = v < lo[k] ? v : lo[k];
      hi[k] = v > hi[k] ? v : hi[k];
    }
  }
  int box[4] = {s.mViewX, s.mViewY, s.mViewX + s.mViewWidth, s.mViewY + s.mViewHeight};
  // mBounds holds x, y, width and height while box holds edges. A width or height of 0 or less
  // means no bounds are set, and the viewport alone limits the result.
  if (s.mBounds[2] > 0 && s.mBounds[3] > 0) {
    const int outer[4] = {s.mBounds[0], s.mBounds[1], s.mBounds[0] + s.mBounds[2], s.mBounds[1] + s.mBounds[3]};
    for (int k = 0; k < 2; k++) {
      box[k] = outer[k] > box[k] ? outer[k] : box[k];
      box[k + 2] = outer[k + 2] < box[k + 2] ? outer[k + 2] : box[k + 2];
    }
  }
  const float size[2] = {(float)s.mViewWidth, (float)s.mViewHeight};
  const int origin[2] = {s.mViewX, s.mViewY};
  int r[4];
  for (int k = 0; k < 2; k++) {
    float a = lo[k] < -1 ? -1 : lo[k] > 1 ? 1 : lo[k];
    float b = hi[k] < -1 ? -1 : hi[k] > 1 ? 1 : hi[k];
    // In a viewport at 0 and 640 wide, a range of -0.5 to 0.5 covers pixels 160 to 480; the margin
    // makes that 158 to 482, stored as start 158 and width 324.
    r[k] = origin[k] + (int)floorf((a + 1) * 0.5f * size[k]) - 2;
    r[k + 2] = origin[k] + (int)ceilf((b + 1) * 0.5f * size[k]) + 2;
    r[k] = r[k] > box[k] ? r[k] : box[k];
    r[k + 2] = r[k + 2] < box[k + 2] ? r[k + 2] : box[k + 2];
  }
  // An empty overlap keeps the old bounds, because a size of 0 would read as no bounds at all.
  if (r[2] <= r[0] || r[3] <= r[1])
    return;
  bounds[0] = (int16_t)r[0];
  bounds[1] = (int16_t)r[1];
  bounds[2] = (int16_t)(r[2] - r[0]);
  bounds[3] = (int16_t)(r[3] - r[1]);
}

SVector3 sScale(const SVector3 &v, float f) { return SVector3(v.x * f, v.y * f, v.z * f); }
SVector3 sAdd(const SVector3 &a, const SVector3 &b) { return SVector3(a.x + b.x, a.y + b.y, a.z + b.z); }
SVector3 sSub(const SVector3 &a, const SVector3 &b) { return SVector3(a.x - b.x, a.y - b.y, a.z - b.z); }

// A direction carried from the surface frame into the camera frame.
SVector3 sTransformDir(const SVector3 &d, const SPortalFrame &surface, const SPortalFrame &camera)
{
  // Measures d along each surface axis and rebuilds it from the camera axes. For a mirror, whose
  // camera axis 0 is the negated normal, a part of 3 along the normal comes out as -3.
  SVector3 out(0, 0, 0);
  for (int k = 0; k < 3; k++)
    out = sAdd(out, sScale(camera.mAxes[k], gfDot(d, surface.mAxes[k])));
  return out;
}

} // namespace

void gfPortalTransformPoint(const SVector3 &point, const SPortalFrame &surface, const SPortalFrame &camera,
                            SVector3 *out)
{
  *out = sAdd(camera.mOrigin, sTransformDir(sSub(point, surface.mOrigin), surface, camera));
}

// Returns how many items from first on were consumed, drawn or not; 0 means that none were taken.
// The faces are collected first, then grouped, then each group is drawn through mfRenderWarpZone,
// which can lead back here one level deeper.
int CRender3D::mfRenderPortals(int first, int count)
{
  // With MAX_PORTAL_DEPTH at 4, calls at depth 0, 1 and 2 go on and one at depth 3 is refused.
  if (CV_r_NoPortals.mVarInt || mPortalDepth + 1 >= MAX_PORTAL_DEPTH ||
      (!CV_r_PortalsRecursive.mVarInt && mpCurPortal))
    return 0;
  if (first < 0 || count <= 0)
    return 0;
  int end = first + count;
  if (end > MAX_RENDITEMS)
    end = MAX_RENDITEMS;

  // Every leading portal item is consumed; faces beyond the limit are not drawn.
  SPortalFace faces[MAX_PORTAL_FACES];
  int numFaces = 0, scanned = 0;
  for (int i = first; i < end; i++, scanned++) {
    const SRendItem &item = gRendItems[i];
    SEffector *ef = sItemEffector(item);
    // The sort class fills the top bits of the key, so in a sorted list the first item of a later
    // class ends the portal items.
    if (!ef || ef->eSort > ES_Portal)
      break;
    CREBase *e = item.mpElement;
    // Skipped items still count as scanned, because the loop header advances the count.
    if (!e || e->mType != ERE_BspFace || numFaces >= MAX_PORTAL_FACES)
      continue;
    SWorldSurface *s = static_cast<CREBspFace *>(e)->mpSurface;
    if (!s)
      continue;
    // A face in the plane being looked through is left out, or a mirror would nest in its own view
    // down to the depth limit.
    if (CV_r_PortalsRecursive.mVarInt && mpCurPortal && s->mpPlane == mpCurPortal->mpPlane)
      continue;
    int object = gfUnpackRendItemKey(item.mKey).mObject;
    faces[numFaces++] = {s, object ? object : -1};
  }
  if (!numFaces)
    return scanned;

  // Drawing a group overwrites these globals, so they are kept in locals, one set for each nesting
  // level. mpCurPortal in particular is left pointing into the local groups array and must be put
  // back before returning.
  SRenderView saved = gCurView;
  SPortalGroup *curPortal = mpCurPortal;
  CCObject *curObject = gCurObject;
  const bool skyVisible = gbSkyVisible;
  SPortalGroup groups[MAX_PORTAL_GROUPS];
  int numGroups = 0;
  for (int f = 0; f < numFaces; f++) {
    SWorldSurface *s = faces[f].mpSurface;
    int g = 0;
    // Faces match only when both plane and object agree, since a group is transformed as a whole
    // by one object.
    while (g < numGroups && !(groups[g].mpPlane == s->mpPlane && groups[g].mObjectIndex == faces[f].mObject))
      g++;
    if (g == numGroups) {
      // Groups beyond the limit are not drawn.
      if (numGroups == MAX_PORTAL_GROUPS)
        continue;
      groups[g].mpPlane = s->mpPlane;
      groups[g].mNumSurfaces = 0;
      groups[g].mObjectIndex = faces[f].mObject;
      numGroups++;
    }
    if (groups[g].mNumSurfaces < MAX_PORTAL_GROUP_FACES)
      groups[g].mpSurfaces[groups[g].mNumSurfaces++] = s;
  }

  // Every group is counted as drawn in advance and taken off again below if it shows nothing.
  mNumPortalGroups += numGroups;
  mNumPortalsDrawn += numGroups;
  mPortalDepth++;
  for (int g = 0; g < numGroups; g++) {
    if (!mfRenderWarpZone(&groups[g], &saved))
      mNumPortalsDrawn--;
    // Each group starts from the enclosing view's portal and object, and the
    // rest of the enclosing view is no portal view and sees the sky by its
    // own walk.
    mpCurPortal = curPortal;
    gCurObject = curObject;
    gbSkyVisible = skyVisible;
  }
  mPortalDepth--;
  gCurView = saved;
  return scanned;
}

// Builds in out the view seen through group g, starting from a copy of saved. On 0 the view must
// not be drawn; gCurObject may have changed by then, and mfRenderPortals puts it back.
int CRender3D::mfSetupPortalView(SPortalGroup *g, int object, const SRenderView *saved, SRenderView *out)
{
  if (!g || !saved || !out || g->mNumSurfaces <= 0)
    return 0;
  *out = *saved;
  CCObject *obj = object > 0 ? gfRendObject(object) : nullptr;
  if (obj)
    gCurObject = obj;
  mfSetViewMatrix();
  // A face of an object gives its points in the object's space.
  const SObjectTransform &t = sTransformFor(this, obj);

  // Static, which keeps 32 KB off the stack. Nested views can share the arrays because the points
  // are used up before this returns, and the nested view is drawn only afterwards.
  static float sEye[4 * MAX_PORTAL_POINTS], sClip[4 * MAX_PORTAL_POINTS];
  int numPoints = 0;
  CREBase *firstFace = nullptr;
  for (int i = 0; i < g->mNumSurfaces && numPoints < MAX_PORTAL_POINTS; i++) {
    SWorldSurface *s = g->mpSurfaces[i];
    CREBase *e = s ? s->mpElement : nullptr;
    if (!e)
      continue;
    int n = e->mfTransformVerts(&t.mModelView, &gCurView.mProjection, sEye + 4 * numPoints, sClip + 4 * numPoints,
                                MAX_PORTAL_POINTS - numPoints);
    if (n <= 0)
      continue;
    // Caps the reported count at the room left, so the next face's write offset stays inside the
    // arrays.
    if (n > MAX_PORTAL_POINTS - numPoints)
      n = MAX_PORTAL_POINTS - numPoints;
    // The group shares one plane, so the first face that yields points stands for all of them in
    // mfPortalOrientation.
    if (!firstFace)
      firstFace = e;
    numPoints += n;
  }
  if (!numPoints)
    return 0;
  // A bit survives only if every point is outside that same side. Codes 1 and 5 leave 1 and the
  // group is dropped; codes 1 and 2 leave 0 and it is kept, as it may span the view.
  int all = ~0;
  for (int i = 0; i < numPoints; i++)
    all &= sClipCode(sClip + 4 * i);
  if (all)
    return 0;

  out->mFlags |= RVF_PORTAL;
  sPortalBounds(sClip, numPoints, *saved, out->mBounds);
  SPortalFrame surface, camera;
  int mirror = 0;
  mfPortalOrientation(firstFace, obj ? object : -1, &surface, &camera, &out->mPVSOrigin, &mirror);
  if (mirror)
    out->mFlags |= RVF_MIRROR;
  gfPortalTransformPoint(saved->mOrigin, surface, camera, &out->mOrigin);
  // The clip plane passes through the camera origin. For a mirror its normal is the mirror's own;
  // for a camera portal it is the camera's forward direction.
  SVector3 n = sScale(camera.mAxes[0], -1);
  out->mClipPlane[0] = n.x;
  out->mClipPlane[1] = n.y;
  out->mClipPlane[2] = n.z;
  out->mClipPlane[3] = gfDot(camera.mOrigin, n);
  out->mForward = sTransformDir(saved->mForward, surface, camera);
  out->mLeft = sTransformDir(saved->mLeft, surface, camera);
  out->mUp = sTransformDir(saved->mUp, surface, camera);
  // Lets mfRenderPortals, when called for the nested view, know which portal it is inside.
  mpCurPortal = g;
  gSurfFrame++;
  return 1;
}

int CRender3D::mfPortalOrientation(CREBase *e, int object, SPortalFrame *surface, SPortalFrame *camera,
                                   SVector3 *pvsOrigin, int *mirror)
{
  SPlane plane;
  e->mfGetPlane(&plane);
  SVector3 centre;
  e->mfGetCenter(&centre);
  CCObject *obj = object >= 0 ? gfRendObject(object) : nullptr;
  // An object's face has its plane and centre in object space, so both are carried into the world.
  // With an unrotated object at (0, 0, 10), normal (0, 0, 1) and centre (0, 0, 2), the centre
  // becomes (0, 0, 12) and the distance 12.
  if (obj) {
    const SVector3 *axes = reinterpret_cast<const SVector3 *>(obj->mAxes.m);
    mfSetObjectMatrix(&obj->mOrigin, axes);
    SVector3 n(0, 0, 0), c = obj->mOrigin;
    for (int k = 0; k < 3; k++) {
      n = sAdd(n, sScale(axes[k], plane.mNormal[k]));
      c = sAdd(c, sScale(axes[k], centre[k]));
    }
    plane.mNormal = n;
    centre = c;
    plane.mDist = gfDot(n, c);
  }
  surface->mAxes[0] = plane.mNormal;
  gfPerpendicular(&surface->mAxes[1], &surface->mAxes[0]);
  surface->mAxes[2] = gfCross(surface->mAxes[0], surface->mAxes[1]);

  if (obj && (obj->mFlags & COF_CAMERA_PORTAL)) {
    surface->mOrigin = centre;
    camera->mOrigin = *pvsOrigin = obj->mCameraOrigin;
    SVector3 forward, right, up;
    gfAnglesToAxes(&obj->mCameraAngles, &forward, &right, &up);
    // Surface axis 0 points out of the face, so looking into the face is -1 along it; negating
    // forward turns that into looking ahead from the camera.
    camera->mAxes[0] = sScale(forward, -1);
    camera->mAxes[1] = right;
    camera->mAxes[2] = up;
    if (obj->mCameraRotSpeed) {
      SVector3 turned;
      gfRotateAroundDir(&turned, &camera->mAxes[0], &camera->mAxes[1], obj->mCameraRotSpeed * gElemTime);
      camera->mAxes[1] = turned;
      camera->mAxes[2] = gfCross(camera->mAxes[0], camera->mAxes[1]);
    }
    *mirror = 0;
    return 1;
  }
  // Any point of the plane would serve, since surface and camera share it; only axis 0 differs,
  // which makes the transform a reflection.
  surface->mOrigin = sScale(plane.mNormal, plane.mDist);
  camera->mOrigin = surface->mOrigin;
  camera->mAxes[0] = sScale(plane.mNormal, -1);
  camera->mAxes[1] = surface->mAxes[1];
  camera->mAxes[2] = surface->mAxes[2];
  const SVector3 &eye = gCurView.mOrigin;
  // The visibility origin stops just short of the plane on the eye's side: an eye 10 units in
  // front gives a point 0.02 in front, not one behind the mirror.
  SVector3 reflected = sSub(eye, sScale(plane.mNormal, 2 * (gfDot(eye, plane.mNormal) - plane.mDist)));
  *pvsOrigin = sAdd(eye, sScale(sSub(reflected, eye), 0.499f));
  *mirror = 1;
  return 1;
}

int gfChainPortalFaces(const SPortalGroup *g, int *next, SPortalChain *chains)
{
  int n = 0;
  int end = g->mNumSurfaces < MAX_PORTAL_GROUP_FACES ? g->mNumSurfaces : MAX_PORTAL_GROUP_FACES;
  int i = *next < 0 ? 0 : *next;
  for (; i < end; i++) {
    SWorldSurface *s = g->mpSurfaces[i];
    if (!s || !s->mpEffector || !s->mpElement)
      continue;
    int c = 0;
    while (c < n && chains[c].mpEffector != s->mpEffector)
      c++;
    if (c == n) {
      // Stops without taking face i, so *next names it and the following call starts a fresh table
      // with its effector.
      if (n == MAX_PORTAL_CHAINS)
        break;
      chains[n].mpEffector = s->mpEffector;
      chains[n].mNumSurfaces = 0;
      n++;
    }
    // Cannot overrun: a chain has room for as many faces as a whole group.
    chains[c].mpSurfaces[chains[c].mNumSurfaces++] = s;
  }
  *next = i < end ? i : end;
  return n;
}

void gfDrawPortalFaces(CRender3D *r, const SPortalGroup *g, TDrawFunc portal)
{
  static SPortalChain sChains[MAX_PORTAL_CHAINS];
  int next = 0;
  while (next < g->mNumSurfaces && next < MAX_PORTAL_GROUP_FACES) {
    int n = gfChainPortalFaces(g, &next, sChains);
    for (int c = 0; c < n; c++) {
      SEffector *ef = sChains[c].mpEffector;
      gfRB_Start(ef, 0);
      // The effector is shared with other surfaces, so the portal routine stays in it only until
      // mfRB_End has finished this batch.
      TDrawFunc kept = ef->mpDrawFunc;
      ef->mpDrawFunc = portal;
      for (int i = sChains[c].mNumSurfaces - 1; i >= 0; i--)
        sChains[c].mpSurfaces[i]->mpElement->mfPrepare();
      r->mfRB_End();
      ef->mpDrawFunc = kept;
    }
    if (!n)
      break;
  }
}

bool gfPreparePortalFaces(CRender3D *r, const SPortalGroup *group)
{
  CCObject *obj = group->mObjectIndex >= 0 ? gfRendObject(group->mObjectIndex) : nullptr;
  if (obj)
    r->mfSetObjectMatrix(&obj->mOrigin, reinterpret_cast<const SVector3 *>(obj->mAxes.m));
  r->mfPrepareView(0);
  // False also when the index names no object, so the caller then uses the view's transform.
  return obj != nullptr;
}
