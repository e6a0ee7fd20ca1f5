// Terrain collision: each sector's blocks become planar facets bounded by
// border planes; point and box traces walk the sectors under the move, and
// the position test looks at the sectors around a box at rest. The box
// clip of a facet plane is the curved patches' own.
#include <cmath>
#include <cstring>

#include "CurvWorld.h"
#include "Maths.h"
#include "RETerrain.h"
#include "SystemInfo.h"

namespace {

const float TERRAIN_PLANE_EPSILON = 0.1f;
const float TERRAIN_SURFACE_EPSILON = 0.125f;
const float TERRAIN_NO_CROSSING = 99999.0f;

float sDot(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void sCross(const float *a, const float *b, float *out)
{
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

float sNormalise(float *v)
{
  float len = sqrtf(sDot(v, v));
  if (len > 0)
    for (int k = 0; k < 3; k++)
      v[k] /= len;
  return len;
}

void sSub(const float *a, const float *b, float *out)
{
  for (int k = 0; k < 3; k++)
    out[k] = a[k] - b[k];
}

bool sOnPlane(const STerrainPlane &p, const float *point)
{
  return fabsf(sDot(p.mNormal, point) - p.mDist) <= TERRAIN_PLANE_EPSILON;
}

// The index of a plane through the three points, an existing one when it
// faces the same way and passes within 0.1 of all three.
int sAddPlane(STerrainCollide *c, const float *normal, float dist, const float *a, const float *b, const float *d)
{
  for (int i = 0; i < c->mPlanes.Num(); i++) {
    const STerrainPlane &p = c->mPlanes[i];
    if (sDot(p.mNormal, normal) >= 0 && sOnPlane(p, a) && sOnPlane(p, b) && sOnPlane(p, d))
      return i;
  }
  STerrainPlane p;
  memcpy(p.mNormal, normal, sizeof(p.mNormal));
  p.mDist = dist;
  p.mSignBits = 0;
  p.mType = 3;
  for (int k = 0; k < 3; k++) {
    if (normal[k] < 0)
      p.mSignBits |= 1 << k;
    if (fabsf(normal[k]) == 1.0f)
      p.mType = k;
  }
  c->mPlanes.Add(p);
  return c->mPlanes.Num() - 1;
}

// The border of the edge a to b of a facet with normal n. It faces away from
// the facet, the side the traces treat as outside.
int sAddBorder(STerrainCollide *c, const float *a, const float *b, const float *n)
{
  float edge[3], normal[3];
  sSub(b, a, edge);
  sCross(n, edge, normal);
  sNormalise(normal);
  float up[3] = {a[0] + 4 * n[0], a[1] + 4 * n[1], a[2] + 4 * n[2]};
  return sAddPlane(c, normal, sDot(normal, a), a, b, up);
}

void sAddFacet(STerrainCollide *c, const float *n, float dist, const float *const *corners, int count)
{
  STerrainFacet f;
  memset(&f, 0, sizeof(f));
  f.mSurfacePlane = sAddPlane(c, n, dist, corners[0], corners[1], corners[2]);
  f.mNumBorders = count;
  for (int k = 0; k < count; k++)
    f.mBorderPlanes[k] = sAddBorder(c, corners[k], corners[(k + 1) % count], n);
  c->mFacets.Add(f);
}

// The plane of a, b, d with its normal (d - a) x (b - a); false when the
// points are in a line.
bool sPlaneOf(const float *a, const float *b, const float *d, float *normal, float *dist)
{
  float e1[3], e2[3];
  sSub(d, a, e1);
  sSub(b, a, e2);
  sCross(e1, e2, normal);
  if (sNormalise(normal) == 0)
    return false;
  *dist = sDot(normal, a);
  return true;
}

void sSetResultPlane(STraceResult *r, const STerrainPlane &p)
{
  memcpy(r->mPos, p.mNormal, sizeof(p.mNormal));
  r->mPlaneDist = p.mDist;
  r->mNormalIndex = (uint8_t)gfDirToNormalIndex(p.mNormal);
}

void sSetResultPlane(STraceResult *r, const float *plane)
{
  memcpy(r->mPos, plane, 12);
  r->mPlaneDist = plane[3];
  r->mNormalIndex = (uint8_t)gfDirToNormalIndex(plane);
}

} // namespace

void CRETerrain::mfBuildCollision(STerrainSector *s)
{
  STerrainCollide *c = new STerrainCollide;
  if (!c)
    return;
  const int f = s->mLodErrors[1] > 5.0f ? 4 : 8;
  auto point = [&](int r, int col, float *p) {
    p[0] = (float)(s->mCellX + r) * mScaleX;
    p[1] = (float)(s->mCellY + col) * mScaleY;
    p[2] = s->mpHeights[r * TERRAIN_PATCH_SIDE + col];
  };
  for (int t = 0; t < TERRAIN_SECTOR_CELLS; t += f)
    for (int a = 0; a < TERRAIN_SECTOR_CELLS; a += f) {
      float p0[3], p1[3], p2[3], p3[3], n[3], dist;
      point(t, a, p0);
      point(t, a + f, p1);
      point(t + f, a + f, p2);
      point(t + f, a, p3);
      bool plane = sPlaneOf(p0, p1, p2, n, &dist);
      if (plane && fabsf(sDot(n, p3) - dist) <= TERRAIN_PLANE_EPSILON) {
        const float *quad[4] = {p0, p1, p2, p3};
        sAddFacet(c, n, dist, quad, 4);
        continue;
      }
      if (plane) {
        const float *first[3] = {p0, p1, p2};
        sAddFacet(c, n, dist, first, 3);
      }
      if (sPlaneOf(p0, p2, p3, n, &dist)) {
        const float *second[3] = {p0, p2, p3};
        sAddFacet(c, n, dist, second, 3);
      }
    }
  c->mMins = s->mMins - SVector3(1, 1, 1);
  c->mMaxs = s->mMaxs + SVector3(1, 1, 1);
  c->mPlanes.Shrink();
  c->mFacets.Shrink();
  s->mpCollide = c;
}

// ---- traces

// The walk turns positions into sector numbers: only finite ones can be.
static bool sFinite(const float *v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// Clips the move to the terrain's box grown by 1 and by the moving box, so
// that a flat terrain and a box whose centre stays above the terrain can
// still be hit. False when nothing of the move is left.
static bool sClipToBox(const CRETerrain *t, const STraceWork *tw, float *a, float *b)
{
  for (int k = 0; k < 6; k++) {
    int axis = k >> 1;
    float normal[3] = {0, 0, 0}, dist;
    if (k & 1) {
      normal[axis] = -1;
      dist = -(t->mMaxs[axis] + 1 - tw->mOffsets[0][axis]);
    } else {
      normal[axis] = 1;
      dist = t->mMins[axis] - 1 - tw->mOffsets[7][axis];
    }
    float da = sDot(normal, a) - dist, db = sDot(normal, b) - dist;
    if (da <= TERRAIN_PLANE_EPSILON && db <= TERRAIN_PLANE_EPSILON)
      return false;
    if ((da < 0) != (db < 0)) {
      float f = da / (da - db);
      float cut[3] = {a[0] + f * (b[0] - a[0]), a[1] + f * (b[1] - a[1]), a[2] + f * (b[2] - a[2])};
      memcpy(da < 0 ? a : b, cut, sizeof(cut));
    }
  }
  return true;
}

static void sTracePoint(const STraceWork *tw, const float *start, const float *end, STraceResult *result,
                        const STerrainCollide *c, bool *hit)
{
  const int n = c->mPlanes.Num();
  TArray<float> d1s, d2s, crossings;
  if (!d1s.Grow(n) || !d2s.Grow(n) || !crossings.Grow(n))
    return;
  for (int i = 0; i < n; i++) {
    const STerrainPlane &p = c->mPlanes[i];
    float offset = sDot(p.mNormal, tw->mOffsets[p.mSignBits & 7]);
    float d1 = sDot(p.mNormal, start) - p.mDist + offset;
    float d2 = sDot(p.mNormal, end) - p.mDist + offset;
    d1s[i] = d1;
    d2s[i] = d2;
    float x = d1 != d2 ? d1 / (d1 - d2) : TERRAIN_NO_CROSSING;
    crossings[i] = x > 0 ? x : TERRAIN_NO_CROSSING;
  }
  for (int f = 0; f < c->mFacets.Num(); f++) {
    const STerrainFacet &facet = c->mFacets[f];
    int s = facet.mSurfacePlane;
    float x = crossings[s];
    if (!(d1s[s] > 0) || x < 0 || x > result->mFraction)
      continue;
    int k;
    for (k = 0; k < facet.mNumBorders; k++) {
      int b = facet.mBorderPlanes[k];
      bool front = d1s[b] > 0;
      if (!((front && crossings[b] <= x) || (!front && crossings[b] >= x)))
        break;
    }
    if (k < facet.mNumBorders)
      continue;
    float fraction = (d1s[s] - TERRAIN_SURFACE_EPSILON) / (d1s[s] - d2s[s]);
    result->mFraction = fraction < 0 ? 0 : fraction;
    sSetResultPlane(result, c->mPlanes[s]);
    *hit = true;
  }
}

static void sTraceBox(const STraceWork *tw, const float *start, const float *end, STraceResult *result,
                      const STerrainCollide *c, bool *hit)
{
  for (int f = 0; f < c->mFacets.Num(); f++) {
    const STerrainFacet &facet = c->mFacets[f];
    const STerrainPlane &sp = c->mPlanes[facet.mSurfacePlane];
    float plane[4] = {sp.mNormal[0], sp.mNormal[1], sp.mNormal[2], sp.mDist};
    plane[3] -= sDot(sp.mNormal, tw->mOffsets[sp.mSignBits & 7]);
    float enter = -1, leave = 1;
    int planeHit;
    if (!CCurvWorld::mfCheckFacetPlane(plane, start, end, &enter, &leave, &planeHit))
      continue;
    float best[4];
    memcpy(best, plane, sizeof(best));
    int k;
    for (k = 0; k < facet.mNumBorders; k++) {
      const STerrainPlane &bp = c->mPlanes[facet.mBorderPlanes[k]];
      float border[4] = {bp.mNormal[0], bp.mNormal[1], bp.mNormal[2], bp.mDist};
      border[3] += fabsf(sDot(bp.mNormal, tw->mOffsets[bp.mSignBits & 7]));
      if (!CCurvWorld::mfCheckFacetPlane(border, start, end, &enter, &leave, &planeHit))
        break;
      if (planeHit)
        memcpy(best, border, sizeof(best));
    }
    if (k < facet.mNumBorders)
      continue;
    if (enter < leave && enter >= 0 && enter < result->mFraction) {
      result->mFraction = enter;
      sSetResultPlane(result, best);
      *hit = true;
    }
  }
}

void CRETerrain::mfTrace(const STraceWork *tw, const float *start, const float *end, STraceResult *result,
                         int isPoint)
{
  if (!tw || !start || !end || !result || mNumSectorsY <= 0)
    return;
  float a[3] = {start[0], start[1], start[2]}, b[3] = {end[0], end[1], end[2]};
  if (!sClipToBox(this, tw, a, b) || !sFinite(a) || !sFinite(b))
    return;
  const float cellX = mScaleX * TERRAIN_SECTOR_CELLS, cellY = mScaleY * TERRAIN_SECTOR_CELLS;
  // Far outside the sectors only a huge box can be; its walk starts and
  // ends a few sectors off the edge.
  const float limitX = (float)(mTWidth / TERRAIN_SECTOR_CELLS + 4), limitY = (float)(mNumSectorsY + 4);
  auto clamp = [](float v, float hi) { return v < -4 ? -4 : v > hi ? hi : v; };
  const float sx = clamp((a[0] - mMins.x) / cellX, limitX), sy = clamp((a[1] - mMins.y) / cellY, limitY);
  const float ex = clamp((b[0] - mMins.x) / cellX, limitX), ey = clamp((b[1] - mMins.y) / cellY, limitY);
  int ix = (int)floorf(sx), iy = (int)floorf(sy);
  const int endX = (int)floorf(ex), endY = (int)floorf(ey);
  const float dx = ex - sx, dy = ey - sy;
  const int stepX = dx > 0 ? 1 : -1, stepY = dy > 0 ? 1 : -1;
  const float deltaX = dx != 0 ? fabsf(1.0f / dx) : 1.0e30f, deltaY = dy != 0 ? fabsf(1.0f / dy) : 1.0e30f;
  float nextX = dx > 0 ? ((float)ix + 1 - sx) / dx : dx < 0 ? ((float)ix - sx) / dx : 1.0e30f;
  float nextY = dy > 0 ? ((float)iy + 1 - sy) / dy : dy < 0 ? ((float)iy - sy) / dy : 1.0e30f;
  // The walk crosses each column and row between the ends once; the whole
  // terrain is at most that many steps, however long the move.
  int steps = abs(endX - ix) + abs(endY - iy) + 1;
  const int limit = mTWidth / TERRAIN_SECTOR_CELLS + mNumSectorsY + 2;
  if (steps > limit)
    steps = limit;
  // The box reaches this far around its centre, in sectors.
  const float reachLoX = tw->mOffsets[0][0] / cellX, reachHiX = tw->mOffsets[7][0] / cellX;
  const float reachLoY = tw->mOffsets[0][1] / cellY, reachHiY = tw->mOffsets[7][1] / cellY;
  float t0 = 0;
  for (int step = 0; step < steps; step++) {
    float t1 = nextX < nextY ? nextX : nextY;
    if (t1 > 1)
      t1 = 1;
    bool hit = false;
    if (isPoint) {
      STerrainSector *s = mfSector(ix * TERRAIN_SECTOR_CELLS, iy * TERRAIN_SECTOR_CELLS);
      if (s && s->mpCollide)
        sTracePoint(tw, start, end, result, s->mpCollide, &hit);
    } else {
      float xa = sx + t0 * dx, xb = sx + t1 * dx, ya = sy + t0 * dy, yb = sy + t1 * dy;
      float loX = floorf((xa < xb ? xa : xb) + reachLoX), hiX = floorf((xa > xb ? xa : xb) + reachHiX);
      float loY = floorf((ya < yb ? ya : yb) + reachLoY), hiY = floorf((ya > yb ? ya : yb) + reachHiY);
      for (int cx = ix - 1; cx <= ix + 1; cx++)
        for (int cy = iy - 1; cy <= iy + 1; cy++) {
          if ((float)cx < loX || (float)cx > hiX || (float)cy < loY || (float)cy > hiY)
            continue;
          STerrainSector *s = mfSector(cx * TERRAIN_SECTOR_CELLS, cy * TERRAIN_SECTOR_CELLS);
          if (s && s->mpCollide)
            sTraceBox(tw, start, end, result, s->mpCollide, &hit);
        }
    }
    if (hit || (ix == endX && iy == endY))
      break;
    t0 = t1;
    if (nextX < nextY) {
      ix += stepX;
      nextX += deltaX;
    } else {
      iy += stepY;
      nextY += deltaY;
    }
  }
}

int CRETerrain::mfPositionTest(const STraceWork *tw, const float *pos, SPatchPlane **plane, float *depth)
{
  if (!tw || !pos || mNumSectorsY <= 0)
    return 0;
  float a[3] = {pos[0], pos[1], pos[2]}, b[3] = {pos[0], pos[1], pos[2]};
  if (!sClipToBox(this, tw, a, b) || !sFinite(a))
    return 0;
  const bool outputs = plane && depth;
  float fx = (pos[0] - mMins.x) / (mScaleX * TERRAIN_SECTOR_CELLS);
  float fy = (pos[1] - mMins.y) / (mScaleY * TERRAIN_SECTOR_CELLS);
  if (fx < -4 || fy < -4 || fx > (float)(mTWidth / TERRAIN_SECTOR_CELLS + 4) || fy > (float)(mNumSectorsY + 4))
    return 0;
  int ix = (int)floorf(fx), iy = (int)floorf(fy);
  static SPatchPlane sPlane;
  for (int cx = ix - 1; cx <= ix + 1; cx++)
    for (int cy = iy - 1; cy <= iy + 1; cy++) {
      STerrainSector *s = mfSector(cx * TERRAIN_SECTOR_CELLS, cy * TERRAIN_SECTOR_CELLS);
      const STerrainCollide *c = s ? s->mpCollide : nullptr;
      if (!c)
        continue;
      bool overlaps = true;
      for (int k = 0; k < 3; k++)
        if (tw->mBoxMins[k] > c->mMaxs[k] || tw->mBoxMaxs[k] < c->mMins[k])
          overlaps = false;
      if (!overlaps)
        continue;
      const int n = c->mPlanes.Num();
      TArray<float> depths;
      TArray<int> sides; // 0 behind, 1 front, 2 touching
      if (!depths.Grow(n) || !sides.Grow(n))
        return 0;
      for (int i = 0; i < n; i++) {
        const STerrainPlane &p = c->mPlanes[i];
        float d = sDot(p.mNormal, pos) - p.mDist;
        float o = fabsf(sDot(p.mNormal, tw->mOffsets[p.mSignBits & 7]));
        depths[i] = d - o;
        sides[i] = d > o ? 1 : d >= -o ? 2 : 0;
      }
      float best = 0;
      int bestPlane = -1;
      for (int f = 0; f < c->mFacets.Num(); f++) {
        const STerrainFacet &facet = c->mFacets[f];
        if (sides[facet.mSurfacePlane] != 2)
          continue;
        int k;
        for (k = 0; k < facet.mNumBorders; k++)
          if (sides[facet.mBorderPlanes[k]] == 1)
            break;
        if (k < facet.mNumBorders)
          continue;
        if (!outputs)
          return 1;
        float h = depths[facet.mSurfacePlane];
        if (h <= 0 && (bestPlane < 0 || h > best)) {
          best = h;
          bestPlane = facet.mSurfacePlane;
        }
      }
      if (bestPlane < 0 || best <= -32 || (*plane && best <= *depth))
        continue;
      const STerrainPlane &p = c->mPlanes[bestPlane];
      memcpy(sPlane.mNormal, p.mNormal, sizeof(sPlane.mNormal));
      sPlane.mDist = p.mDist;
      sPlane.mSignBits = p.mSignBits;
      sPlane.mNormalIndex = gfDirToNormalIndex(p.mNormal);
      *plane = &sPlane;
      *depth = best;
    }
  return 0;
}
