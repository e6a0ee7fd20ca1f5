// Portals: level faces of the portal sort class (mirrors, and windows onto a
// camera elsewhere), grouped by plane and object, each group drawn as a
// nested view by the backend.
#pragma once

#include "Maths.h"
#include "RenderLog.h"
#include "View.h"

struct SWorldSurface;
struct SEffector;
class CRender3D;
typedef void (*TDrawFunc)();

enum
{
  MAX_PORTAL_GROUPS = 8,
  MAX_PORTAL_GROUP_FACES = 128,
  MAX_PORTAL_FACES = 1024,
  MAX_PORTAL_POINTS = 1024,
  // At most three portal views nest in the main one.
  MAX_PORTAL_DEPTH = 4,
};

// One group of portal faces, local to one call of mfRenderPortals.
struct SPortalGroup
{
  SPlane *mpPlane; // the plane the group's faces share
  int mNumSurfaces;
  SWorldSurface *mpSurfaces[MAX_PORTAL_GROUP_FACES];
  int mObjectIndex; // the frame object the faces belong to, -1 for the world
};

// An orientation: an origin and three axes.
struct SPortalFrame
{
  SVector3 mOrigin;
  SVector3 mAxes[3];
};

// out = camera origin + sum over i of dot(point - surface origin, surface
// axis i) x camera axis i.
void gfPortalTransformPoint(const SVector3 &point, const SPortalFrame &surface, const SPortalFrame &camera,
                            SVector3 *out);

// A portal group's faces of one effector, in order of first use.
enum { MAX_PORTAL_CHAINS = 8 };
struct SPortalChain
{
  SEffector *mpEffector;
  int mNumSurfaces;
  SWorldSurface *mpSurfaces[MAX_PORTAL_GROUP_FACES];
};

// Groups the faces of g from face *next on by effector, at most
// MAX_PORTAL_CHAINS effectors: the face of a further effector ends the table
// and is left at *next for the next call (*next reaches the group's face
// count when every face is grouped). Faces without an effector or element
// are passed over. Returns the number of chains.
int gfChainPortalFaces(const SPortalGroup *g, int *next, SPortalChain *chains);

// Draws the portal faces themselves over the view they show: one batch per
// effector (the latest face first) drawn with the portal routine, the
// effector's own routine restored after; a group of more effectors than a
// table holds is drawn table by table.
void gfDrawPortalFaces(CRender3D *r, const SPortalGroup *g, TDrawFunc portal);

// The start of a backend's warp zone: a group that shows anything drawn as a
// view of its own through the backend's view drawing (mfRenderView), then
// the enclosing view given back. False when the group shows nothing.
template <class TRenderer> bool gfRenderPortalView(TRenderer *renderer, SPortalGroup *group, SRenderView *saved)
{
  if (!group || !saved || group->mNumSurfaces <= 0)
    return false;
  SRenderView v;
  if (!renderer->mfSetupPortalView(group, group->mObjectIndex, saved, &v))
    return false;
  gfRenderLog(renderer, "    ********** Start Render Portal **********\n");
  renderer->mfRenderView(&v);
  gfRenderLog(renderer, "    ********** End Render Portal **********\n");
  gCurView = *saved;
  return true;
}

// The transforms the portal faces are drawn with: the group's object's when
// it has one (true: the backend then loads gObjTransform's model-view), else
// the view's.
bool gfPreparePortalFaces(CRender3D *r, const SPortalGroup *group);
