// Terrain collision: each sector's blocks become planar facets bounded by
// border planes; point and box traces walk the sectors under the move, and
// the position test looks at the sectors around a box at rest. The box
// clip of a facet plane is the curved patches' own.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "CurvWorld.h"
#include "Maths.h"
#include "RETerrain.h"
#include "SystemInfo.h"

namespace {

const float TERRAIN_PLANE_EPSILON = 0.1f;
const float TERRAIN_SURFACE_EPSILON = 0.125f;
const float TERRAIN_NO_CROSSING = 99999.0f;

KOR_HOT_INLINE float sDot(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

KOR_HOT_INLINE void sCross(const float *a, const float *b, float *out)
{
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

KOR_HOT_INLINE float sNormalise(float *v)
{
  float len = sqrtf(sDot(v, v));
  if (len > 0)
    for (int k = 0; k < 3; k++)
      v[k] /= len;
  return len;
}

KOR_HOT_INLINE void sSub(const float *a, const float *b, float *out)
{
  for (int k = 0; k < 3; k++)
    out[k] = a[k] - b[k];
}

KOR_HOT_INLINE bool sOnPlane(const STerrainPlane &p, const float *point)
{
  return fabsf(sDot(p.mNormal, point) - p.mDist) <= TERRAIN_PLANE_EPSILON;
}

// The planes of one sector being built, with the corners of its blocks and,
// for each corner, which planes pass within 0.1 of it. A plane is reused
// only when it passes that near its first two points, which are always
// corners, so only the planes near both can be the first to match. A
// corner's list is brought up to date when a query asks for it.
struct SPlaneIndex
{
  static const int MAX_CORNERS = (TERRAIN_SECTOR_CELLS / 4 + 1) * (TERRAIN_SECTOR_CELLS / 4 + 1);
  // A sector has at most 64 blocks of at most 8 planes.
  static const int MAX_PLANES = 512;
  static const int WORDS = MAX_PLANES / 64;
  STerrainCollide *mpCollide;
  float mCorners[MAX_CORNERS][3];
  uint64_t mNear[MAX_CORNERS][WORDS];
  int mTested[MAX_CORNERS];
  // The planes' normals and distances, side by side for the corner tests.
  float mPlaneValues[MAX_PLANES][4];

  const float *mfCorner(int k) const { return mCorners[k]; }
  void mfSync(int k)
  {
    const int n = mpCollide->mPlanes.Num() < MAX_PLANES ? mpCollide->mPlanes.Num() : MAX_PLANES;
    // sOnPlane's arithmetic, in the same order, with the corner held.
    const float x = mCorners[k][0], y = mCorners[k][1], z = mCorners[k][2];
    uint64_t *bits = mNear[k];
    for (int i = mTested[k]; i < n; i++) {
      const float *p = mPlaneValues[i];
      if (fabsf(p[0] * x + p[1] * y + p[2] * z - p[3]) <= TERRAIN_PLANE_EPSILON)
        bits[i >> 6] |= (uint64_t)1 << (i & 63);
    }
    mTested[k] = n;
  }
};

KOR_HOT_INLINE bool sMatches(const STerrainPlane &p, const float *normal, const float *a, const float *b,
                             const float *d)
{
  return sDot(p.mNormal, normal) >= 0 && sOnPlane(p, a) && sOnPlane(p, b) && sOnPlane(p, d);
}

// The index of a plane through the three points, the first existing one
// that faces the same way and passes within 0.1 of all three. The points a
// and b are the corners ka and kb of the index.
int sAddPlane(SPlaneIndex &x, const float *normal, float dist, int ka, int kb, const float *d)
{
  STerrainCollide *c = x.mpCollide;
  const float *a = x.mfCorner(ka), *b = x.mfCorner(kb);
  const int n = c->mPlanes.Num();
  if (n <= SPlaneIndex::MAX_PLANES) {
    x.mfSync(ka);
    x.mfSync(kb);
    for (int w = 0; w < SPlaneIndex::WORDS; w++)
      for (uint64_t bits = x.mNear[ka][w] & x.mNear[kb][w]; bits; bits &= bits - 1) {
        int i = w * 64 + __builtin_ctzll(bits);
        if (sMatches(c->mPlanes[i], normal, a, b, d))
          return i;
      }
  } else {
    for (int i = 0; i < n; i++)
      if (sMatches(c->mPlanes[i], normal, a, b, d))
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
  const int i = c->mPlanes.Num() - 1;
  if (i < SPlaneIndex::MAX_PLANES) {
    memcpy(x.mPlaneValues[i], p.mNormal, sizeof(p.mNormal));
    x.mPlaneValues[i][3] = p.mDist;
  }
  return i;
}

// The border of the edge from corner ka to corner kb of a facet with normal
// n. It faces away from the facet, the side the traces treat as outside.
int sAddBorder(SPlaneIndex &x, int ka, int kb, const float *n)
{
  const float *a = x.mfCorner(ka), *b = x.mfCorner(kb);
  float edge[3], normal[3];
  sSub(b, a, edge);
  sCross(n, edge, normal);
  sNormalise(normal);
  float up[3] = {a[0] + 4 * n[0], a[1] + 4 * n[1], a[2] + 4 * n[2]};
  return sAddPlane(x, normal, sDot(normal, a), ka, kb, up);
}

void sAddFacet(SPlaneIndex &x, const float *n, float dist, const int *corners, int count)
{
  STerrainFacet f;
  memset(&f, 0, sizeof(f));
  f.mSurfacePlane = sAddPlane(x, n, dist, corners[0], corners[1], x.mfCorner(corners[2]));
  f.mNumBorders = count;
  for (int k = 0; k < count; k++)
    f.mBorderPlanes[k] = sAddBorder(x, corners[k], corners[(k + 1) % count], n);
  x.mpCollide->mFacets.Add(f);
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
  const int side = TERRAIN_SECTOR_CELLS / f + 1;
  // The corners and plane values are written before they are read.
  SPlaneIndex x;
  memset(x.mNear, 0, sizeof(x.mNear));
  memset(x.mTested, 0, sizeof(x.mTested));
  x.mpCollide = c;
  for (int r = 0; r < side; r++)
    for (int col = 0; col < side; col++) {
      float *p = x.mCorners[r * side + col];
      p[0] = (float)(s->mCellX + r * f) * mScaleX;
      p[1] = (float)(s->mCellY + col * f) * mScaleY;
      p[2] = s->mpHeights[r * f * TERRAIN_PATCH_SIDE + col * f];
    }
  for (int t = 0; t + 1 < side; t++)
    for (int a = 0; a + 1 < side; a++) {
      const int k0 = t * side + a, k1 = k0 + 1, k2 = k0 + side + 1, k3 = k0 + side;
      const float *p0 = x.mfCorner(k0), *p1 = x.mfCorner(k1), *p2 = x.mfCorner(k2), *p3 = x.mfCorner(k3);
      float n[3], dist;
      bool plane = sPlaneOf(p0, p1, p2, n, &dist);
      if (plane && fabsf(sDot(n, p3) - dist) <= TERRAIN_PLANE_EPSILON) {
        const int quad[4] = {k0, k1, k2, k3};
        sAddFacet(x, n, dist, quad, 4);
        continue;
      }
      if (plane) {
        const int first[3] = {k0, k1, k2};
        sAddFacet(x, n, dist, first, 3);
      }
      if (sPlaneOf(p0, p2, p3, n, &dist)) {
        const int second[3] = {k0, k2, k3};
        sAddFacet(x, n, dist, second, 3);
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
