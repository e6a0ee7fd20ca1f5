#include "ViewTrace.h"

#include <cmath>
#include <cstring>

#include "SystemInfo.h"
#include "World.h"

namespace
{
// Surfaces handed out with a hit: the sky, and anything else.
STraceSurface sSky = {{0}, 4, "sky", nullptr};
STraceSurface sSolid = {{0}, 0, "solid", nullptr};

bool sInside(const SLevelLeaf &l, const float *p)
{
  for (int a = 0; a < 3; a++)
    if (p[a] < l.mMins[a] || p[a] > l.mMaxs[a])
      return false;
  return true;
}

// Whether the leaf has a sky surface on the plane it is left through.
bool sSkyOn(const SLevelLeaf &l, int axis, float at)
{
  for (int i = 0; i < l.mNumFaces && l.mppFaces; i++) {
    const SWorldSurface *s = l.mppFaces[i];
    if (!s || !s->mpTexInfo || !(s->mpTexInfo->mFlags & 4) || !s->mpPlane)
      continue;
    if (std::fabs(s->mpPlane->mNormal[axis]) > 0.99f && std::fabs(std::fabs(s->mpPlane->mDist) - std::fabs(at)) < 1)
      return true;
  }
  return false;
}
} // namespace

STraceResult *gfViewTrace(const void *level, STraceResult *out, const float *start, const float *end)
{
  memset(out, 0, sizeof(*out));
  out->mFraction = 1.0f;
  memcpy(out->mEnd, end, sizeof(out->mEnd));
  const CModelBsp *w = static_cast<const CModelBsp *>(level);
  for (int i = 0; i < w->mNumLeafs && i < w->mLeafs.Num(); i++) {
    const SLevelLeaf &l = w->mLeafs[i];
    if (l.mCluster < 0 || !sInside(l, start))
      continue;
    // Where the segment leaves the leaf's box.
    float t = 1;
    int axis = -1;
    float at = 0;
    for (int a = 0; a < 3; a++) {
      float d = end[a] - start[a];
      if (d == 0)
        continue;
      float side = d > 0 ? l.mMaxs[a] : l.mMins[a];
      float ta = (side - start[a]) / d;
      if (ta >= 0 && ta < t) {
        t = ta;
        axis = a;
        at = side;
      }
    }
    if (axis < 0)
      return out;
    out->mFraction = t;
    for (int a = 0; a < 3; a++)
      out->mEnd[a] = start[a] + (end[a] - start[a]) * t;
    out->mpSurface = sSkyOn(l, axis, at) ? &sSky : &sSolid;
    return out;
  }
  return out;
}
