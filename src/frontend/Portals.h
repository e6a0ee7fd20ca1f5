// Portals: level faces of the portal sort class (mirrors, and windows onto a
// camera elsewhere), grouped by plane and object, each group drawn as a
// nested view by the backend.
#pragma once

#include "Maths.h"

struct SWorldSurface;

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
