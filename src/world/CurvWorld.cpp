// Collision facets of curved surfaces and the traces against them. The grid
// is refined where the curve leaves its chord by 16 units, each quad becomes
// one or two facets bounded by its neighbours' planes, and every facet gets
// axial and edge bevels so that swept boxes stop at its edges.
#include "CurvWorld.h"

#include <cmath>
#include <cstring>

#include "HostMemory.h"
#include "LevelFile.h"
#include "Maths.h"
#include "SystemInfo.h"

// Turns a grid of patch control points into planes and facets, then answers trace and position
// queries against them. A build runs from mfCreatePatchFacets through grid refinement to
// mfFacetsFromGrid, which finds the triangle planes first, then each facet's borders, validity and
// bevels, and finally copies the tables into an SPatchCollide. The plane and facet tables, the
// plane index and the static grid are scratch that successive builds reuse, so two builds must not
// overlap. mfTracePoint and mfPositionTest keep per-plane results in static arrays, so neither may
// run twice at once.
CCurvWorld gCurvWorld;

static const float PLANE_NORMAL_EPSILON = 0.0001f;
static const float PLANE_DIST_EPSILON = 0.02f;
static const float WRAP_POINT_EPSILON = 0.1f;
static const float POINT_EPSILON = 0.1f;
static const float SUBDIVIDE_DISTANCE = 16.0f;
// Traces stop this far in front of a plane, so that a finished move does not end exactly on the
// surface.
static const float SURFACE_CLIP_EPSILON = 0.125f;
static const uint32_t FREED_WINDING = 0xDEADDEADu;

KOR_HOT_INLINE static float sDot(const float *a, const float *b)
{
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Returns the length from before scaling, which callers use to spot degenerate input. A zero
// vector is left as it is and gives 0.
KOR_HOT_INLINE static float sNormalise(float *v)
{
  float len = std::sqrt(sDot(v, v));
  if (len > 0) {
    float inv = 1.0f / len;
    v[0] *= inv;
    v[1] *= inv;
    v[2] *= inv;
  }
  return len;
}

KOR_HOT_INLINE static void sCross(const float *a, const float *b, float *out)
{
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

static void sCopy(const float *a, float *out) { memcpy(out, a, 12); }

// One bit per negative component, so (-0.6, 0, 0.8) gives 1 and (0, -1, 0) gives 2. The result, 0
// to 7, picks the entry of mOffsets that belongs to a plane in the queries.
static int sSignBits(const float *normal)
{
  int bits = 0;
  for (int k = 0; k < 3; k++)
    if (normal[k] < 0)
      bits |= 1 << k;
  return bits;
}

// ---- windings

static SWinding *sAllocWinding(int points)
{
  // The whole SWinding is allocated whatever the number of points asked for; points only sets the
  // recorded maximum, capped at the size of the clipping side tables. The points themselves start
  // out uninitialised, with the count at 0.
  SWinding *w = (SWinding *)gfHostAlloc(sizeof(SWinding), "malloc");
  if (!w)
    return nullptr;
  w->mNumPoints = 0;
  w->mMaxPoints = points < MAX_POINTS_ON_WINDING + 4 ? points : MAX_POINTS_ON_WINDING + 4;
  return w;
}

void gfFreeWinding(SWinding *w)
{
  if (!w)
    return;
  if ((uint32_t)w->mNumPoints == FREED_WINDING) {
    gfLevelLog(3, "mfFreeWinding: freed a freed winding\n");
    return;
  }
  w->mNumPoints = (int)FREED_WINDING;
  gfHostFree(w);
}

// Builds a square of 65536 units a side lying in the plane, centred on the point normal * dist,
// for the borders to cut down to the facet. The caller owns the winding and gets null when no axis
// is found or the allocation fails.
SWinding *CCurvWorld::mfBaseWindingForPlane(const float *normal, float dist)
{
  int axis = -1;
  float best = -32768;
  for (int i = 0; i < 3; i++) {
    float v = std::fabs(normal[i]);
    if (v > best) {
      best = v;
      axis = i;
    }
  }
  if (axis == -1) {
    gfLevelError("CCurvWorld::mfBaseWindingForPlane: no axis found");
    return nullptr;
  }
  // The starting up vector must not be near parallel to the normal, or projecting it onto the
  // plane would leave almost nothing to normalise. A normal that is mostly z therefore starts from
  // x, and the others start from z.
  float up[3] = {0, 0, 0};
  if (axis == 2)
    up[0] = 1;
  else
    up[2] = 1;
  float d = sDot(up, normal);
  for (int k = 0; k < 3; k++)
    up[k] -= normal[k] * d;
  sNormalise(up);
  float right[3], org[3];
  sCross(up, normal, right);
  for (int k = 0; k < 3; k++) {
    up[k] *= 32768;
    right[k] *= 32768;
    org[k] = normal[k] * dist;
  }
  SWinding *w = sAllocWinding(8);
  if (!w)
    return nullptr;
  for (int k = 0; k < 3; k++) {
    w->mPoints[0][k] = org[k] - right[k] + up[k];
    w->mPoints[1][k] = org[k] + right[k] + up[k];
    w->mPoints[2][k] = org[k] + right[k] - up[k];
    w->mPoints[3][k] = org[k] - right[k] - up[k];
  }
  w->mNumPoints = 4;
  return w;
}

// Keeps the part of the winding on the front of the plane. It takes ownership of in: the result is
// in itself when nothing lies behind, a new winding when it was cut, or null when nothing lies in
// front, and in the last two cases in has been freed. Callers must go on with the returned pointer
// alone. Null input gives null, so a chain of clips can run on after the winding is gone.
SWinding *CCurvWorld::mfClipWinding(SWinding *in, const float *normal, float dist, float epsilon)
{
  if (!in)
    return nullptr;
  enum { FRONT, BACK, ON };
  int n = in->mNumPoints;
  float dists[MAX_POINTS_ON_WINDING + 5];
  int sides[MAX_POINTS_ON_WINDING + 5];
  int counts[3] = {0, 0, 0};
  // Windings never grow past the limit below, so the side tables hold them.
  if (n > MAX_POINTS_ON_WINDING + 4)
    n = MAX_POINTS_ON_WINDING + 4;
  for (int i = 0; i < n; i++) {
    float d = sDot(in->mPoints[i], normal) - dist;
    dists[i] = d;
    sides[i] = d > epsilon ? FRONT : d < -epsilon ? BACK : ON;
    counts[sides[i]]++;
  }
  // The first point's side and distance are repeated at the end, so the loop below can look at i +
  // 1 for the last edge without wrapping.
  sides[n] = sides[0];
  dists[n] = dists[0];
  // A winding that merely touches the plane, with its points ON or BACK, counts as clipped away.
  if (!counts[FRONT]) {
    gfFreeWinding(in);
    return nullptr;
  }
  if (!counts[BACK])
    return in;
  int room = n + 4;
  SWinding *out = sAllocWinding(room);
  if (!out) {
    gfFreeWinding(in);
    return nullptr;
  }
  // Points past the room or the limit are reported and not written.
  auto add = [&](const float *p) {
    if (out->mNumPoints >= room) {
      gfLevelError("CCurvWorld::mfClipWinding: points exceeded estimate");
      return;
    }
    if (out->mNumPoints >= MAX_POINTS_ON_WINDING) {
      gfLevelError("CCurvWorld::mfClipWinding: MAX_POINTS_ON_WINDING");
      return;
    }
    sCopy(p, out->mPoints[out->mNumPoints++]);
  };
  for (int i = 0; i < n; i++) {
    const float *p1 = in->mPoints[i];
    if (sides[i] == ON) {
      add(p1);
      continue;
    }
    if (sides[i] == FRONT)
      add(p1);
    // A new point is needed only where an edge runs from FRONT to BACK or the reverse. When the
    // next point is ON, it is added itself on its own turn, and cutting here as well would put it
    // in twice.
    if (sides[i + 1] == ON || sides[i + 1] == sides[i])
      continue;
    const float *p2 = in->mPoints[(i + 1) % n];
    // The share of the edge before the crossing: distances 8 and -4 give 8 / 12, two thirds of the
    // way from p1 to p2. The signs differ here, so the divisor is not 0.
    float t = dists[i] / (dists[i] - dists[i + 1]);
    float mid[3];
    for (int k = 0; k < 3; k++) {
      // Axial planes cut exactly, so neighbouring facets share edges.
      if (normal[k] == 1)
        mid[k] = dist;
      else if (normal[k] == -1)
        mid[k] = -dist;
      else
        mid[k] = p1[k] + t * (p2[k] - p1[k]);
    }
    add(mid);
  }
  gfFreeWinding(in);
  return out;
}

void CCurvWorld::mfWindingBounds(const SWinding *w, float *mins, float *maxs)
{
  // The box starts inverted, so a winding without points leaves mins above maxs.
  for (int k = 0; k < 3; k++) {
    mins[k] = 99999;
    maxs[k] = -99999;
  }
  for (int i = 0; i < w->mNumPoints; i++)
    for (int k = 0; k < 3; k++) {
      float v = w->mPoints[i][k];
      if (v < mins[k])
        mins[k] = v;
      if (v > maxs[k])
        maxs[k] = v;
    }
}

static SWinding *sCopyWinding(const SWinding *w)
{
  SWinding *c = sAllocWinding(w->mMaxPoints);
  if (!c)
    return nullptr;
  c->mNumPoints = w->mNumPoints;
  memcpy(c->mPoints, w->mPoints, sizeof(float) * 3 * (size_t)w->mNumPoints);
  return c;
}

// ---- the grid

static bool sPointsNear(const float *a, const float *b, float epsilon)
{
  for (int k = 0; k < 3; k++)
    if (std::fabs(a[k] - b[k]) > epsilon)
      return false;
  return true;
}

// The width wraps when the first and last columns agree within 0.1 on every axis in every row.
// sQuadBorders then takes the quads at the two ends as neighbours instead of treating them as open
// edges.
static void sSetWrapWidth(SPatchGrid *g)
{
  g->mbWrapWidth = 1;
  for (int j = 0; j < g->mHeight; j++)
    if (!sPointsNear(g->mPoints[0][j], g->mPoints[g->mWidth - 1][j], WRAP_POINT_EPSILON)) {
      g->mbWrapWidth = 0;
      return;
    }
}

// Closes the gap by moving the later columns down one place. The loop ascends so that each column
// is read before it is overwritten.
static void sRemoveColumn(SPatchGrid *g, int column)
{
  for (int k = column; k < g->mWidth - 1; k++)
    memcpy(g->mPoints[k], g->mPoints[k + 1], sizeof(g->mPoints[0][0]) * (size_t)g->mHeight);
  g->mWidth--;
}

// Compares the quadratic curve's midpoint, (prev + 2 mid + next) / 4, with the middle of the
// straight chord. With the ends at height 0 and the control point at 32, the curve reaches 16 and
// the span is split; at 30 it reaches 15 and stays whole.
static bool sNeedsSubdivision(const float *prev, const float *mid, const float *next)
{
  float d[3];
  for (int k = 0; k < 3; k++) {
    float curve = (prev[k] + 2 * mid[k] + next[k]) * 0.25f;
    float chord = (prev[k] + next[k]) * 0.5f;
    d[k] = curve - chord;
  }
  return std::sqrt(sDot(d, d)) >= SUBDIVIDE_DISTANCE;
}

// Works on spans of three columns: start, control, end. A span that is flat enough loses its
// control column, since that point does not lie on the curve, and i moves on to the span's end.
// Otherwise the span is split and i stays, so the first half is tested again. Each split quarters
// the deviation: a control height of 64 deviates by 32, its halves by 8, and the splitting stops
// there. One row that needs the split is enough to split the span in all rows, which keeps the
// grid rectangular.
void CCurvWorld::mfSubdivideColumns(SPatchGrid *g)
{
  for (int i = 0; i < g->mWidth - 2;) {
    bool needs = false;
    for (int j = 0; j < g->mHeight && !needs; j++)
      needs = sNeedsSubdivision(g->mPoints[i][j], g->mPoints[i + 1][j], g->mPoints[i + 2][j]);
    // A grid at its largest keeps the chord rather than outgrow the table.
    if (!needs || g->mWidth + 2 > mfGridLimit()) {
      sRemoveColumn(g, i + 1);
      i++;
      continue;
    }
    // Makes room for two more columns, from the far end downwards, as an ascending copy would
    // overwrite columns not yet moved.
    for (int k = g->mWidth - 1; k > i + 1; k--)
      memcpy(g->mPoints[k + 2], g->mPoints[k], sizeof(g->mPoints[0][0]) * (size_t)g->mHeight);
    for (int j = 0; j < g->mHeight; j++) {
      // After the shift the old end column sits at i + 4. The midpoints a and b become the control
      // points of the two halves, and c, halfway between them, is the point on the curve where the
      // halves meet.
      float *prev = g->mPoints[i][j], *mid = g->mPoints[i + 1][j], *next = g->mPoints[i + 4][j];
      float a[3], b[3], c[3];
      for (int k = 0; k < 3; k++) {
        a[k] = (prev[k] + mid[k]) * 0.5f;
        b[k] = (mid[k] + next[k]) * 0.5f;
        c[k] = (a[k] + b[k]) * 0.5f;
      }
      sCopy(a, g->mPoints[i + 1][j]);
      sCopy(c, g->mPoints[i + 2][j]);
      sCopy(b, g->mPoints[i + 3][j]);
    }
    g->mWidth += 2;
  }
}

// Neighbouring columns that coincide in every row would give quads without area. After a removal i
// stays, so a run of equal columns collapses into the first of them.
void CCurvWorld::mfRemoveDuplicateColumns(SPatchGrid *g)
{
  for (int i = 0; i < g->mWidth - 1;) {
    bool same = true;
    for (int j = 0; j < g->mHeight && same; j++)
      same = sPointsNear(g->mPoints[i][j], g->mPoints[i + 1][j], POINT_EPSILON);
    if (same)
      sRemoveColumn(g, i + 1);
    else
      i++;
  }
}

void CCurvWorld::mfTransposeGrid(SPatchGrid *g)
{
  // Swapping over the larger dimension moves the whole used rectangle, whichever side is longer;
  // entries outside it are swapped along and do no harm. The wrap flags trade places too, so that
  // each stays with its own direction.
  int n = g->mWidth > g->mHeight ? g->mWidth : g->mHeight;
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++) {
      float t[3];
      sCopy(g->mPoints[i][j], t);
      sCopy(g->mPoints[j][i], g->mPoints[i][j]);
      sCopy(t, g->mPoints[j][i]);
    }
  int w = g->mWidth;
  g->mWidth = g->mHeight;
  g->mHeight = w;
  int wrap = g->mbWrapWidth;
  g->mbWrapWidth = g->mbWrapHeight;
  g->mbWrapHeight = wrap;
}

// ---- planes

int CCurvWorld::mfPlaneEqual(const SPatchPlane *p, const float *normal, float dist, int *flipped)
{
  // Tests the plane as given, then negated, and sets flipped to match. Without a match flipped is
  // left untouched. For example (0, 0, 1) at 5 equals (0, 0, -1) at -5 with flipped 1.
  if (std::fabs(p->mNormal[0] - normal[0]) < PLANE_NORMAL_EPSILON &&
      std::fabs(p->mNormal[1] - normal[1]) < PLANE_NORMAL_EPSILON &&
      std::fabs(p->mNormal[2] - normal[2]) < PLANE_NORMAL_EPSILON && std::fabs(p->mDist - dist) < PLANE_DIST_EPSILON) {
    *flipped = 0;
    return 1;
  }
  if (std::fabs(p->mNormal[0] + normal[0]) < PLANE_NORMAL_EPSILON &&
      std::fabs(p->mNormal[1] + normal[1]) < PLANE_NORMAL_EPSILON &&
      std::fabs(p->mNormal[2] + normal[2]) < PLANE_NORMAL_EPSILON && std::fabs(p->mDist + dist) < PLANE_DIST_EPSILON) {
    *flipped = 1;
    return 1;
  }
  return 0;
}

static int sAppendPlane(CCurvWorld *cw, const float *normal, float dist)
{
  // A full table is reported once per patch and the plane left out; the
  // build then stops making facets (a damaged patch would ask thousands of
  // times).
  if (cw->mNumPlanes >= cw->mfPlaneLimit()) {
    if (!cw->mbPlanesFull)
      gfLevelError("MAX_PATCH_PLANES");
    cw->mbPlanesFull = 1;
    return -1;
  }
  SPatchPlane &p = cw->mPlanes[cw->mNumPlanes];
  sCopy(normal, p.mNormal);
  p.mDist = dist;
  // The sign bits and the normal index are worked out once here and copied with the plane into the
  // finished patch, so that queries need not derive them for every trace.
  p.mSignBits = sSignBits(normal);
  p.mNormalIndex = gfDirToNormalIndex(normal);
  return cw->mNumPlanes++;
}

// What a plane of the table must satisfy for the three points to lie within
// 0.1 of it, bounded loosely enough to cover the float rounding of that test.
struct SPlaneQuery
{
  SVec3d mP1, mEdges[3], mFacing;
  double mSlack; // bound of the points' true distances from a plane they lie on
  bool mbFacing; // the normal is finite: planes facing away are ruled out
};

// Gathers the triangle's data in doubles and returns false when a coordinate is not finite. The
// facing normal may still be unusable, which mbFacing records.
static bool sPlaneQuery(const float *normal, const float *const *pts, SPlaneQuery *q)
{
  double m = 0;
  for (int k = 0; k < 3; k++)
    for (int l = 0; l < 3; l++) {
      if (!std::isfinite(pts[k][l]))
        return false;
      m = std::fmax(m, std::fabs(pts[k][l]));
    }
  q->mP1 = {pts[0][0], pts[0][1], pts[0][2]};
  for (int k = 0; k < 3; k++) {
    const float *a = pts[k], *b = pts[(k + 1) % 3];
    q->mEdges[k] = {(double)b[0] - a[0], (double)b[1] - a[1], (double)b[2] - a[2]};
  }
  q->mFacing = {normal[0], normal[1], normal[2]};
  q->mbFacing = std::isfinite(normal[0]) && std::isfinite(normal[1]) && std::isfinite(normal[2]);
  // Float rounding grows with the size of the coordinates, so the slack does too: with a largest
  // coordinate of 4096 it is about 0.1 + 0.0123 = 0.1123.
  q->mSlack = 0.1 * (1 + 1e-6) + 3e-6 * m;
  return true;
}

// The least and greatest of v . n over the box of normals lo..hi.
struct SSpan
{
  double mMin, mMax;
};

// Each axis contributes its least or greatest product on its own, because the components of n vary
// independently inside the box. The result is exact for the box, though wider than what unit
// normals alone would give.
static inline SSpan sSpan(const SVec3d &lo, const SVec3d &hi, const SVec3d &v)
{
  SSpan s;
  s.mMin = std::fmin(lo.x * v.x, hi.x * v.x) + std::fmin(lo.y * v.y, hi.y * v.y) + std::fmin(lo.z * v.z, hi.z * v.z);
  s.mMax = std::fmax(lo.x * v.x, hi.x * v.x) + std::fmax(lo.y * v.y, hi.y * v.y) + std::fmax(lo.z * v.z, hi.z * v.z);
  return s;
}

// Whether a plane with its normal in lo..hi and its distance in dmin..dmax
// can be one the points lie on.
static inline bool sCellMayHold(const SPlaneQuery &q, const SVec3d &lo, const SVec3d &hi, double dmin, double dmax)
{
  // The matching test in mfFindPlane turns down planes whose normal points against the triangle's.
  // A cell can be skipped when even its best aligned normal does so by more than rounding could
  // explain.
  if (q.mbFacing && sSpan(lo, hi, q.mFacing).mMax < -1e-5)
    return false;
  // Within the slack at every point: across every edge within twice that.
  double across = 2 * q.mSlack * (1 + 1e-9);
  for (const SVec3d &e : q.mEdges) {
    SSpan s = sSpan(lo, hi, e);
    if (s.mMin > across || s.mMax < -across)
      return false;
  }
  // A plane through p1 has a distance close to p1 . n, so the cell's range of distances must
  // overlap the range of that product, widened by the slack and by a small allowance for rounding.
  SSpan s = sSpan(lo, hi, q.mP1);
  double margin = q.mSlack + 1e-9 * (std::fabs(s.mMin) + std::fabs(s.mMax) + std::fabs(dmin) + std::fabs(dmax));
  return !(dmin > s.mMax + margin || dmax < s.mMin - margin);
}

// The normals a plane can have when the points lie within the slack of it:
// tilted from the triangle's own normal by no more than the triangle's size
// allows. False when the triangle is too small or too thin to rule out much.
static bool sNormalBox(const SPlaneQuery &q, double *lo, double *hi)
{
  const SVec3d &e1 = q.mEdges[0], &e2 = q.mEdges[2];
  double c[3] = {e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
  double det = c[0] * c[0] + c[1] * c[1] + c[2] * c[2];
  double tr = e1.x * e1.x + e1.y * e1.y + e1.z * e1.z + e2.x * e2.x + e2.y * e2.y + e2.z * e2.z;
  if (!(det > 0) || !std::isfinite(det) || !std::isfinite(tr))
    return false;
  // Within the slack across both edges bounds the normal's part along the
  // triangle.
  double tilt = 2 * q.mSlack * std::sqrt(2 * tr / det) * (1 + 1e-9);
  if (!(tilt < 0.5))
    return false;
  double len = std::sqrt(det);
  // e2 runs from p3 to p1: its cross with e1 points the other way.
  double r = tilt + tilt * tilt + CPatchPlaneIndex::UNIT_SLACK + 1e-9 + 1e-12 * tr / len;
  for (int k = 0; k < 3; k++) {
    lo[k] = -c[k] / len - r;
    hi[k] = -c[k] / len + r;
  }
  return true;
}

// Returns the lowest numbered plane that faces the same way and has all three points within 0.1,
// or appends the triangle's own plane. The normals need not agree, so a small triangle can take
// over a plane that is tilted against its own. The result is -1 for points that span no area and
// when a new plane is needed but the table is full; callers have to handle it.
int CCurvWorld::mfFindPlane(const float *p1, const float *p2, const float *p3)
{
  float d1[3], d2[3], normal[3];
  for (int k = 0; k < 3; k++) {
    d1[k] = p2[k] - p1[k];
    d2[k] = p3[k] - p1[k];
  }
  sCross(d1, d2, normal);
  if (sNormalise(normal) == 0)
    return -1;
  float dist = sDot(normal, p1);
  const float *pts[3] = {p1, p2, p3};
  // The test runs for every candidate: on values rather than through
  // pointers, which the sanitizers would check at every step.
  const float n0 = normal[0], n1 = normal[1], n2 = normal[2];
  const float x0 = p1[0], y0 = p1[1], z0 = p1[2], x1 = p2[0], y1 = p2[1], z1 = p2[2];
  const float x2 = p3[0], y2 = p3[1], z2 = p3[2];
  const SPatchPlane *planes = mPlanes;
  auto on = [=](int i) {
    const SPatchPlane &p = planes[i];
    const float a = p.mNormal[0], b = p.mNormal[1], c = p.mNormal[2], d = p.mDist;
    if (n0 * a + n1 * b + n2 * c < 0)
      return false;
    float e0 = x0 * a + y0 * b + z0 * c - d, e1 = x1 * a + y1 * b + z1 * c - d, e2 = x2 * a + y2 * b + z2 * c - d;
    return e0 >= -POINT_EPSILON && e0 <= POINT_EPSILON && e1 >= -POINT_EPSILON && e1 <= POINT_EPSILON &&
           e2 >= -POINT_EPSILON && e2 <= POINT_EPSILON;
  };
  // The first plane the points lie on; the index only spares looking at
  // planes that cannot be it.
  int best = mNumPlanes;
  SPlaneQuery q;
  double lo[3], hi[3];
  mPlaneIndex.mfSync(mPlanes, mNumPlanes);
  // A point not finite lies on no plane.
  if (sPlaneQuery(normal, pts, &q)) {
    mPlaneIndex.mfLowestOdd(&best, on);
    if (sNormalBox(q, lo, hi) &&
        CPatchPlaneIndex::mfCellsIn(lo, hi) + mPlaneIndex.mfNumLoose() < mPlaneIndex.mfNumOccupied()) {
      mPlaneIndex.mfLowestLoose(&best, on);
      mPlaneIndex.mfLowest(lo, hi, &best, on);
    } else {
      auto mayHold = [&](const SVec3d &l, const SVec3d &h, double dmin, double dmax) {
        return sCellMayHold(q, l, h, dmin, dmax);
      };
      mPlaneIndex.mfLowestWhere(mayHold, &best, on);
    }
  }
  if (best < mNumPlanes)
    return best;
  return sAppendPlane(this, normal, dist);
}

// An equal plane of the table in either orientation, or a new one.
int CCurvWorld::mfPlaneForNormal(const float *normal, float dist, int *flipped)
{
  // f is a throwaway for the search, since the candidates tested may leave either value in it. The
  // caller's flipped is set at the end from the plane that was chosen.
  int best = mNumPlanes, f;
  auto equal = [&](int i) { return mfPlaneEqual(&mPlanes[i], normal, dist, &f) != 0; };
  mPlaneIndex.mfSync(mPlanes, mNumPlanes);
  // A normal not finite equals no plane.
  if (std::isfinite(normal[0]) && std::isfinite(normal[1]) && std::isfinite(normal[2])) {
    // Equal planes differ by less than 0.0001 on every component, this way
    // round or the other.
    double lo[3], hi[3], flo[3], fhi[3];
    // The box is twice the tolerance, so rounding cannot push an equal plane out of it. The second
    // box is the first one mirrored, for planes stored the other way round. Loose planes need no
    // walk of their own here: they sit in cells too, and the box limits components rather than
    // directions.
    for (int k = 0; k < 3; k++) {
      lo[k] = normal[k] - 2 * PLANE_NORMAL_EPSILON;
      hi[k] = normal[k] + 2 * PLANE_NORMAL_EPSILON;
      flo[k] = -hi[k];
      fhi[k] = -lo[k];
    }
    mPlaneIndex.mfLowestOdd(&best, equal);
    mPlaneIndex.mfLowest(lo, hi, &best, equal);
    mPlaneIndex.mfLowest(flo, fhi, &best, equal);
  }
  if (best < mNumPlanes) {
    mfPlaneEqual(&mPlanes[best], normal, dist, flipped);
    return best;
  }
  *flipped = 0;
  return sAppendPlane(this, normal, dist);
}

// Makes the plane that stands upright on one edge of quad (i, j): through both ends of the edge
// and a third point 4 units off along the quad's normal. Edges 0 to 3 are top, right, bottom and
// left; 4 and 5 are the diagonal in its two directions. The result is -1 when neither triangle has
// a plane, when the edge has no length, or when the table is full.
int CCurvWorld::mfGridPlane(const SPatchGrid *g, int i, int j, int edge)
{
  // Top and right belong to the first triangle, bottom and left to the second. If that triangle
  // has no plane, the normal of the other one is used.
  static const int planeOf[6] = {0, 0, 1, 1, 0, 0};
  if (edge < 0 || edge > 5) {
    gfLevelError("CCurvWorld::mfEdgePlaneNum: bad type");
    return -1;
  }
  int p = mGridPlanes[i][j][planeOf[edge]];
  if (p == -1)
    p = mGridPlanes[i][j][!planeOf[edge]];
  if (p == -1) {
    gfLevelError("CCurvWorld::mfGridPlane unresolvable");
    return -1;
  }
  const float *p00 = g->mPoints[i][j], *p10 = g->mPoints[i + 1][j];
  const float *p01 = g->mPoints[i][j + 1], *p11 = g->mPoints[i + 1][j + 1];
  // Points a, b and the one that c + 4 n is taken from.
  const float *table[6][3] = {{p00, p10, p00}, {p10, p11, p10}, {p01, p11, p01},
                              {p01, p00, p00}, {p11, p00, p11}, {p00, p11, p00}};
  float up[3];
  for (int k = 0; k < 3; k++)
    up[k] = table[edge][2][k] + 4 * mPlanes[p].mNormal[k];
  return mfFindPlane(table[edge][0], table[edge][1], up);
}

// ---- facets

void CCurvWorld::mfSetBorderInward(SFacet *facet, const SPatchGrid *g, int i, int j, int which)
{
  const float *p00 = g->mPoints[i][j], *p10 = g->mPoints[i + 1][j];
  const float *p01 = g->mPoints[i][j + 1], *p11 = g->mPoints[i + 1][j + 1];
  const float *points[4];
  int n = 0;
  switch (which) {
  case -1:
    points[0] = p00, points[1] = p01, points[2] = p11, points[3] = p10;
    n = 4;
    break;
  case 0:
    points[0] = p00, points[1] = p01, points[2] = p11;
    n = 3;
    break;
  case 1:
    points[0] = p11, points[1] = p10, points[2] = p00;
    n = 3;
    break;
  default: gfLevelError("CCurvWorld::mfSetBorderInward: bad parameter %d", which); break;
  }
  // Records on which side of each border the facet's own points lie: 1 in front, 0 behind, -1 when
  // all are within 0.1 of the plane. Borders without a plane are skipped and keep what they had.
  // The corners of the first quad with points on both sides are kept in mDiagPoints.
  for (int k = 0; k < facet->mNumBorders; k++) {
    int b = facet->mBorderPlanes[k];
    if (b < 0)
      continue;
    const SPatchPlane &p = mPlanes[b];
    int front = 0, back = 0;
    for (int l = 0; l < n; l++) {
      float d = sDot(points[l], p.mNormal) - p.mDist;
      if (d > POINT_EPSILON)
        front++;
      if (d < -POINT_EPSILON)
        back++;
    }
    if (front && !back) {
      facet->mBorderInward[k] = 1;
    } else if (back && !front) {
      facet->mBorderInward[k] = 0;
    } else if (!front && !back) {
      facet->mBorderInward[k] = -1;
    } else {
      // Points on both sides: 0 every time, not only before the diagnosis.
      gfLevelLog(3, "CCurvWorld::mfSetBorderInward: mixed plane sides");
      facet->mBorderInward[k] = 0;
      if (!mbDiagnosed) {
        mbDiagnosed = 1;
        sCopy(p00, mDiagPoints[0]);
        sCopy(p10, mDiagPoints[1]);
        sCopy(p11, mDiagPoints[2]);
        sCopy(p01, mDiagPoints[3]);
      }
    }
  }
}

// The plane of border k as the build uses it: flipped when not inward.
static void sBuildBorder(const CCurvWorld *cw, const SFacet *f, int k, float *normal, float *dist)
{
  const SPatchPlane &p = cw->mPlanes[f->mBorderPlanes[k]];
  // Makes the normal point into the facet, as mfClipWinding keeps the front. A value of -1 counts
  // as inward here, because it is not 0.
  float s = f->mBorderInward[k] ? 1.0f : -1.0f;
  for (int c = 0; c < 3; c++)
    normal[c] = p.mNormal[c] * s;
  *dist = p.mDist * s;
}

// Cuts the surface plane's square down by the borders and accepts the facet when something of
// reasonable size is left. It returns 0 when the surface or a border has no plane, when the
// borders leave nothing, or when the remaining piece is more than 4096 wide on an axis, as happens
// when the borders do not close around it. It must come before mfAddFacetBevels, which indexes the
// table with the surface plane unchecked.
int CCurvWorld::mfValidateFacet(const SFacet *facet)
{
  if (facet->mSurfacePlane == -1)
    return 0;
  const SPatchPlane &sp = mPlanes[facet->mSurfacePlane];
  SWinding *w = mfBaseWindingForPlane(sp.mNormal, sp.mDist);
  for (int k = 0; k < facet->mNumBorders && w; k++) {
    if (facet->mBorderPlanes[k] == -1) {
      gfFreeWinding(w);
      return 0;
    }
    float normal[3], dist;
    sBuildBorder(this, facet, k, normal, &dist);
    w = mfClipWinding(w, normal, dist, POINT_EPSILON);
  }
  if (!w)
    return 0;
  float mins[3], maxs[3];
  mfWindingBounds(w, mins, maxs);
  gfFreeWinding(w);
  for (int k = 0; k < 3; k++)
    if (maxs[k] - mins[k] > 4096)
      return 0;
  return 1;
}

// Adds the plane as a new border; the border's index, or -1 when the facet
// has no room or the plane table is full.
int CCurvWorld::mfAddBorder(SFacet *facet, const float *normal, float dist)
{
  if (facet->mNumBorders >= MAX_FACET_BORDERS) {
    gfLevelError("CCurvWorld::mfAddFacetBevels: too many bevels\n");
    return -1;
  }
  int flipped = 0;
  int plane = mfPlaneForNormal(normal, dist, &flipped);
  // The border count is raised only once the plane exists, so a failure leaves the facet as it
  // was.
  if (plane < 0)
    return -1;
  int k = facet->mNumBorders++;
  facet->mBorderPlanes[k] = plane;
  facet->mBorderNoAdjust[k] = 0;
  // Bevel normals point out of the facet. When the table holds the plane the same way round,
  // flipped is 0 and the border reads as not inward; when it holds the opposite plane, that one
  // points inward and flipped is 1.
  facet->mBorderInward[k] = flipped;
  return k;
}

// Whether the plane is the surface plane or one of the facet's borders.
static bool sIsFacetPlane(const CCurvWorld *cw, const SFacet *f, const float *normal, float dist)
{
  int flipped;
  if (CCurvWorld::mfPlaneEqual(&cw->mPlanes[f->mSurfacePlane], normal, dist, &flipped))
    return true;
  for (int k = 0; k < f->mNumBorders; k++)
    if (f->mBorderPlanes[k] >= 0 && CCurvWorld::mfPlaneEqual(&cw->mPlanes[f->mBorderPlanes[k]], normal, dist, &flipped))
      return true;
  return false;
}

// For each slanted edge, tries the planes that contain the edge and run parallel to an axis, six
// for each edge. A plane is kept when the whole winding lies behind it and the facet does not have
// it yet. These planes stop a box whose own edge meets the facet's edge before any face plane
// does.
static void sEdgeBevels(CCurvWorld *cw, SFacet *facet, const SWinding *w)
{
  for (int j = 0; j < w->mNumPoints; j++) {
    const float *p1 = w->mPoints[j], *p2 = w->mPoints[(j + 1) % w->mNumPoints];
    float vec[3] = {p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
    // Edges shorter than half a unit are skipped, as their direction is unreliable.
    if (sNormalise(vec) < 0.5f)
      continue;
    bool axial = false;
    for (int k = 0; k < 3; k++)
      if (std::fabs(vec[k] - 1) < PLANE_NORMAL_EPSILON || std::fabs(vec[k] + 1) < PLANE_NORMAL_EPSILON)
        axial = true;
    // Axial edges have their bevels among the axial ones already.
    if (axial)
      continue;
    for (int axis = 0; axis < 3; axis++)
      for (int dir = -1; dir <= 1; dir += 2) {
        float up[3] = {0, 0, 0}, normal[3];
        up[axis] = (float)dir;
        sCross(vec, up, normal);
        // Both vectors have length 1, so this length is the sine of the angle between edge and
        // axis. An edge along (0.96, 0.28, 0) gives 0.28 against x and is skipped there, since a
        // nearly parallel pair defines the plane poorly.
        if (sNormalise(normal) < 0.5f)
          continue;
        float dist = sDot(normal, p1);
        bool outside = false;
        for (int l = 0; l < w->mNumPoints && !outside; l++)
          outside = sDot(w->mPoints[l], normal) - dist > POINT_EPSILON;
        if (outside || sIsFacetPlane(cw, facet, normal, dist))
          continue;
        int k = cw->mfAddBorder(facet, normal, dist);
        if (k < 0)
          continue;
        for (int l = 0; l < k; l++)
          if (facet->mBorderPlanes[l] == facet->mBorderPlanes[k])
            gfLevelLog(3, "bevel plane already used\n");
        // Tries the new border on a copy, because the clip consumes its winding and w is still
        // needed for the other edges. If nothing of the facet survives, the border is taken off
        // again; its plane stays in the table, where other facets may find it.
        SWinding *test = sCopyWinding(w);
        float n2[3], d2;
        sBuildBorder(cw, facet, k, n2, &d2);
        test = CCurvWorld::mfClipWinding(test, n2, d2, POINT_EPSILON);
        if (!test) {
          gfLevelLog(9, "CCurvWorld::mfAddFacetBevels: invalid bevel\n");
          facet->mNumBorders--;
        } else {
          gfFreeWinding(test);
        }
      }
  }
}

// Rebuilds the facet's outline from its borders, then adds the axial planes of its bounding box,
// the edge bevels and last the back side. Axial planes have to come before the edge bevels, which
// skip axial edges on the assumption that these are covered.
void CCurvWorld::mfAddFacetBevels(SFacet *facet)
{
  const SPatchPlane &sp = mPlanes[facet->mSurfacePlane];
  SWinding *w = mfBaseWindingForPlane(sp.mNormal, sp.mDist);
  for (int k = 0; k < facet->mNumBorders && w; k++) {
    if (facet->mBorderPlanes[k] == facet->mSurfacePlane || facet->mBorderPlanes[k] < 0)
      continue;
    float normal[3], dist;
    sBuildBorder(this, facet, k, normal, &dist);
    w = mfClipWinding(w, normal, dist, POINT_EPSILON);
  }
  if (!w)
    return;
  float mins[3], maxs[3];
  mfWindingBounds(w, mins, maxs);
  for (int axis = 0; axis < 3; axis++)
    for (int dir = -1; dir <= 1; dir += 2) {
      float normal[3] = {0, 0, 0};
      normal[axis] = (float)dir;
      // The distance is measured along the normal, so the low side is negated: an outline from 10
      // to 50 on x gives (1, 0, 0) at 50 and (-1, 0, 0) at -10.
      float dist = dir == 1 ? maxs[axis] : -mins[axis];
      if (!sIsFacetPlane(this, facet, normal, dist))
        mfAddBorder(facet, normal, dist);
    }
  sEdgeBevels(this, facet, w);
  gfFreeWinding(w);
  // The back side, last.
  if (facet->mNumBorders >= MAX_FACET_BORDERS) {
    gfLevelError("CCurvWorld::mfAddFacetBevels: too many bevels\n");
    return;
  }
  // The surface plane itself, marked inward, closes the facet from behind. It has to stay the last
  // border: mfTraceToPatch recognises it by its index and drops hits that come in through it.
  int k = facet->mNumBorders++;
  facet->mBorderPlanes[k] = facet->mSurfacePlane;
  facet->mBorderNoAdjust[k] = 0;
  facet->mBorderInward[k] = 1;
}

// The four edge borders of quad (i, j): top, right, bottom, left.
static void sQuadBorders(CCurvWorld *cw, const SPatchGrid *g, const int (*gp)[MAX_PGRID_SIZE][2], int i, int j,
                         int *borders, int *noAdjust)
{
  // Each side takes the neighbouring triangle that shares the edge: [1] from the quad above or to
  // the right, [0] from the one below or to the left. On a grid that wraps, the neighbour is the
  // quad at the far end. With 5 columns of points the quads are 0 to 3, so that is w - 2 = 3.
  int w = g->mWidth, h = g->mHeight;
  borders[0] = j > 0 ? gp[i][j - 1][1] : g->mbWrapHeight ? gp[i][h - 2][1] : -1;
  noAdjust[0] = borders[0] == gp[i][j][0];
  borders[2] = j < h - 2 ? gp[i][j + 1][0] : g->mbWrapHeight ? gp[i][0][0] : -1;
  noAdjust[2] = borders[2] == gp[i][j][1];
  borders[3] = i > 0 ? gp[i - 1][j][0] : g->mbWrapWidth ? gp[w - 2][j][0] : -1;
  noAdjust[3] = borders[3] == gp[i][j][1];
  borders[1] = i < w - 2 ? gp[i + 1][j][1] : g->mbWrapWidth ? gp[0][j][1] : -1;
  noAdjust[1] = borders[1] == gp[i][j][0];
  // An open edge has no neighbour, and a neighbour in the quad's own plane cannot bound it. Both
  // get the upright plane on the edge instead, while noAdjust still tells that the neighbour was
  // coplanar.
  for (int k = 0; k < 4; k++)
    if (borders[k] == -1 || noAdjust[k])
      borders[k] = cw->mfGridPlane(g, i, j, k);
}

static void sSetBorder(SFacet *f, int k, int plane, int noAdjust)
{
  f->mBorderPlanes[k] = plane;
  f->mBorderNoAdjust[k] = noAdjust;
}

void CCurvWorld::mfFacetsFromGrid(const SPatchGrid *g, SPatchCollide *pc)
{
  mNumPlanes = 0;
  mNumFacets = 0;
  mbPlanesFull = 0;
  mPlaneIndex.mfClear();
  // All triangle planes are found before any facet is made, because a quad's borders read the
  // planes of its neighbours on every side, including those that come later in the loop.
  for (int i = 0; i < g->mWidth - 1 && !mbPlanesFull; i++)
    for (int j = 0; j < g->mHeight - 1 && !mbPlanesFull; j++) {
      mGridPlanes[i][j][0] = mfFindPlane(g->mPoints[i][j], g->mPoints[i + 1][j], g->mPoints[i + 1][j + 1]);
      mGridPlanes[i][j][1] = mfFindPlane(g->mPoints[i + 1][j + 1], g->mPoints[i][j + 1], g->mPoints[i][j]);
    }
  // A quad that gives no facet only skips itself: the rest of its column
  // still collides. A full plane table ends the facets: those made before
  // it stay, the one it cut short goes.
  bool full = mbPlanesFull != 0;
  for (int i = 0; i < g->mWidth - 1 && !full; i++)
    for (int j = 0; j < g->mHeight - 1 && !full; j++) {
      int borders[4], noAdjust[4];
      sQuadBorders(this, g, mGridPlanes, i, j, borders, noAdjust);
      int gp0 = mGridPlanes[i][j][0], gp1 = mGridPlanes[i][j][1];
      // Two triangles that found the same plane make one facet with four borders. Otherwise each
      // becomes a facet of its own, bounded along the diagonal by the plane of the other.
      int pieces = gp0 == gp1 ? 1 : 2;
      for (int piece = 0; piece < pieces; piece++) {
        if (mNumFacets >= mfFacetLimit()) {
          gfLevelError("MAX_PATCH_FACETS");
          full = true;
          break;
        }
        SFacet *f = &mFacets[mNumFacets];
        // The slot is reused when the previous facet was turned down, since mNumFacets moves on
        // only after a facet is complete. Clearing it removes that facet's borders.
        memset(f, 0, sizeof(*f));
        if (pieces == 1) {
          f->mSurfacePlane = gp0;
          f->mNumBorders = 4;
          for (int k = 0; k < 4; k++)
            sSetBorder(f, k, borders[k], noAdjust[k]);
          mfSetBorderInward(f, g, i, j, -1);
        } else {
          // First triangle: top, right, diagonal; second: bottom, left, diagonal.
          int a = piece == 0 ? 0 : 2, b = piece == 0 ? 1 : 3;
          int diagonal = piece == 0 ? gp1 : gp0;
          f->mSurfacePlane = piece == 0 ? gp0 : gp1;
          f->mNumBorders = 3;
          sSetBorder(f, 0, borders[a], noAdjust[a]);
          sSetBorder(f, 1, borders[b], noAdjust[b]);
          // The other triangle has no plane when it has no area. The border on its far side then
          // takes the place of the diagonal, and failing that the upright plane on the diagonal
          // does.
          if (diagonal == -1)
            diagonal = borders[piece == 0 ? 2 : 0];
          if (diagonal == -1)
            diagonal = mfGridPlane(g, i, j, piece == 0 ? 4 : 5);
          sSetBorder(f, 2, diagonal, 0);
          mfSetBorderInward(f, g, i, j, piece);
        }
        bool valid = !mbPlanesFull && mfValidateFacet(f);
        if (valid)
          mfAddFacetBevels(f);
        if (mbPlanesFull) {
          full = true;
          break;
        }
        if (valid)
          mNumFacets++;
      }
    }
  pc->mNumPlanes = mNumPlanes;
  pc->mpPlanes = (SPatchPlane *)gfHostAlloc(sizeof(SPatchPlane) * (size_t)mNumPlanes, "new");
  pc->mNumFacets = mNumFacets;
  pc->mpFacets = (SFacet *)gfHostAlloc(sizeof(SFacet) * (size_t)mNumFacets, "new");
  // A null pointer counts as failure only when there was something to store. Both counts are then
  // set to 0, so the queries find no planes or facets, and the pointers are left for
  // gfFreePatchCollide.
  if ((mNumPlanes && !pc->mpPlanes) || (mNumFacets && !pc->mpFacets)) {
    pc->mNumPlanes = pc->mNumFacets = 0;
    return;
  }
  if (mNumPlanes)
    memcpy(pc->mpPlanes, mPlanes, sizeof(SPatchPlane) * (size_t)mNumPlanes);
  if (mNumFacets)
    memcpy(pc->mpFacets, mFacets, sizeof(SFacet) * (size_t)mNumFacets);
}

static SPatchGrid sGrid;

// Checks the control grid, refines it in both directions and returns the collision data, which the
// caller releases with gfFreePatchCollide. Sizes have to be odd and at least 3, since neighbouring
// spans of three columns share their end column: 5 columns make the spans 0-1-2 and 2-3-4. Points
// are read row by row, three floats each. Null is returned for bad sizes or when the result cannot
// be allocated.
SPatchCollide *CCurvWorld::mfCreatePatchFacets(int width, int height, const float *points)
{
  if (width < 3 || height < 3 || !points) {
    gfLevelError("CCurvWorld::mfCreatePatchFacets: bad parameters (%i %i)\n", width, height);
    return nullptr;
  }
  if (!(width & 1) || !(height & 1)) {
    gfLevelError("CCurvWorld::mfCreatePatchFacets: even sizes are invalid for beziers meshes (%i %i)\n", width,
                 height);
    return nullptr;
  }
  if (width > MAX_PGRID_SIZE || height > MAX_PGRID_SIZE) {
    gfLevelError("CCurvWorld::mfCreatePatchFacets: source is > MAX_PGRID_SIZE\n");
    return nullptr;
  }
  SPatchGrid *g = &sGrid;
  g->mWidth = width;
  g->mHeight = height;
  g->mbWrapWidth = g->mbWrapHeight = 0;
  for (int i = 0; i < width; i++)
    for (int j = 0; j < height; j++)
      sCopy(points + 3 * (i + width * j), g->mPoints[i][j]);
  // Rows are refined as the columns of the transposed grid.
  sSetWrapWidth(g);
  mfSubdivideColumns(g);
  mfRemoveDuplicateColumns(g);
  mfTransposeGrid(g);
  sSetWrapWidth(g);
  mfSubdivideColumns(g);
  mfRemoveDuplicateColumns(g);
  // Turned back, as the tessellator does: on the transposed grid every
  // facet would face away from the side that is drawn.
  mfTransposeGrid(g);

  SPatchCollide *pc = (SPatchCollide *)gfHostAlloc(sizeof(SPatchCollide), "new");
  if (!pc)
    return nullptr;
  memset(pc, 0, sizeof(*pc));
  for (int k = 0; k < 3; k++) {
    pc->mMins[k] = 99999;
    pc->mMaxs[k] = -99999;
  }
  for (int i = 0; i < g->mWidth; i++)
    for (int j = 0; j < g->mHeight; j++)
      for (int k = 0; k < 3; k++) {
        float v = g->mPoints[i][j][k];
        if (v < pc->mMins[k])
          pc->mMins[k] = v;
        if (v > pc->mMaxs[k])
          pc->mMaxs[k] = v;
      }
  mfFacetsFromGrid(g, pc);
  // One unit of room on every side keeps the quick box test in mfPositionTest from turning away a
  // box that just touches the surface.
  for (int k = 0; k < 3; k++) {
    pc->mMins[k] -= 1;
    pc->mMaxs[k] += 1;
  }
  return pc;
}

void gfFreePatchCollide(SPatchCollide *pc)
{
  if (!pc)
    return;
  gfHostFree(pc->mpPlanes);
  gfHostFree(pc->mpFacets);
  gfHostFree(pc);
}

// ---- queries

int CCurvWorld::mfCheckFacetPlane(const float *plane, const float *start, const float *end, float *enter,
                                  float *leave, int *hit)
{
  *hit = 0;
  // Narrows the part of the move that lies behind the plane. It returns 0 when the move stays in
  // front, which rules out the whole facet, and 1 otherwise. hit is set only when this plane
  // raised enter, so the caller can tell which plane was entered last.
  float d1 = sDot(start, plane) - plane[3];
  float d2 = sDot(end, plane) - plane[3];
  if (d1 > 0 && (d2 >= SURFACE_CLIP_EPSILON || d2 >= d1))
    return 0;
  if (d1 <= 0 && d2 <= 0)
    return 1;
  if (d1 > d2) {
    // Moving in: distances 8 and -8 give (8 - 0.125) / 16, about 0.492, just short of the plane. A
    // start already within 0.125 would give a negative fraction and is held at 0.
    float f = (d1 - SURFACE_CLIP_EPSILON) / (d1 - d2);
    if (f < 0)
      f = 0;
    if (f > *enter) {
      *enter = f;
      *hit = 1;
    }
  } else {
    // Moving out: d1 is at most 0 and d2 above 0, so the divisor is negative and not 0. Distances
    // -4 and 4 give -3.875 / -8, about 0.484.
    float f = (d1 + SURFACE_CLIP_EPSILON) / (d1 - d2);
    if (f > 1)
      f = 1;
    if (f < *leave)
      *leave = f;
  }
  return 1;
}

static void sSetResultPlane(STraceResult *r, const float *plane, int normalIndex)
{
  memcpy(r->mPos, plane, 12);
  r->mPlaneDist = plane[3];
  r->mNormalIndex = (uint8_t)normalIndex;
}

void CCurvWorld::mfTracePoint(const STraceWork *tw, const float *start, const float *end, STraceResult *result,
                              const SPatchCollide *pc)
{
  // The crossings are worked out once per plane, as many facets share planes. The static arrays
  // are filled anew on each call, and n limits both the filling and the indices accepted from
  // facets.
  static float sD1[MAX_PATCH_PLANES], sD2[MAX_PATCH_PLANES], sHit[MAX_PATCH_PLANES];
  static int sFront[MAX_PATCH_PLANES];
  int n = pc->mNumPlanes < MAX_PATCH_PLANES ? pc->mNumPlanes : MAX_PATCH_PLANES;
  for (int i = 0; i < n; i++) {
    const SPatchPlane &p = pc->mpPlanes[i];
    float offset = sDot(tw->mOffsets[p.mSignBits & 7], p.mNormal);
    float d1 = sDot(start, p.mNormal) - p.mDist + offset;
    float d2 = sDot(end, p.mNormal) - p.mDist + offset;
    sD1[i] = d1;
    sD2[i] = d2;
    sFront[i] = d1 > 0;
    // The fraction at which the move crosses the plane. Moves parallel to it, and crossings at or
    // before the start, get 99999, which stands for no crossing ahead.
    float t = d1 == d2 ? 99999.0f : d1 / (d1 - d2);
    sHit[i] = t > 0 ? t : 99999.0f;
  }
  for (int f = 0; f < pc->mNumFacets; f++) {
    const SFacet &facet = pc->mpFacets[f];
    int s = facet.mSurfacePlane;
    if (s < 0 || s >= n || !sFront[s])
      continue;
    // Facets are hit from their front alone. The fraction already in result acts as the limit, so
    // the caller has to set it first, and a nearer hit from an earlier facet or patch stays.
    float t = sHit[s];
    if (t < 0 || t > result->mFraction)
      continue;
    int k;
    for (k = 0; k < facet.mNumBorders; k++) {
      int b = facet.mBorderPlanes[k];
      if (b < 0 || b >= n)
        break;
      // The point must be inside every border when it reaches the surface at t. If it starts
      // inside, it must not cross the border before t; if it starts outside, it must have crossed
      // by then. A border marked -1 equals neither value of sFront and is handled as starting
      // outside.
      if (sFront[b] == facet.mBorderInward[k]) {
        if (sHit[b] < t)
          break;
      } else if (sHit[b] > t) {
        break;
      }
    }
    if (k < facet.mNumBorders)
      continue;
    // Stops 0.125 short of the plane: distances 10 and -10 cross at 0.5 but give 9.875 / 20 =
    // 0.49375.
    float fraction = (sD1[s] - SURFACE_CLIP_EPSILON) / (sD1[s] - sD2[s]);
    result->mFraction = fraction < 0 ? 0 : fraction;
    const SPatchPlane &p = pc->mpPlanes[s];
    float plane[4] = {p.mNormal[0], p.mNormal[1], p.mNormal[2], p.mDist};
    sSetResultPlane(result, plane, p.mNormalIndex);
  }
}

// Clips the move against every plane of each facet and records a hit when the span between enter
// and leave is not empty. Points go to mfTracePoint instead. result->mFraction is both input and
// output: only a nearer hit replaces it.
void CCurvWorld::mfTraceToPatch(const STraceWork *tw, const float *start, const float *end, STraceResult *result,
                                const SPatchCollide *pc, int isPoint)
{
  if (!pc || !tw || !result)
    return;
  if (isPoint) {
    mfTracePoint(tw, start, end, result, pc);
    return;
  }
  for (int f = 0; f < pc->mNumFacets; f++) {
    const SFacet &facet = pc->mpFacets[f];
    if (facet.mSurfacePlane < 0 || facet.mSurfacePlane >= pc->mNumPlanes)
      continue;
    // Starting enter at -1 marks a move that has entered nothing. A move that begins behind every
    // plane keeps -1 and records no hit, because enter must be at least 0 below.
    float enter = -1, leave = 1;
    int hitNum = -1, hit;
    const SPatchPlane &sp = pc->mpPlanes[facet.mSurfacePlane];
    float plane[4] = {sp.mNormal[0], sp.mNormal[1], sp.mNormal[2], sp.mDist};
    // Shifts the plane by the offset that belongs to the signs of its normal, so that the box can
    // be traced as a single point.
    plane[3] -= sDot(tw->mOffsets[sp.mSignBits & 7], plane);
    if (!mfCheckFacetPlane(plane, start, end, &enter, &leave, &hit))
      continue;
    float best[4];
    int bestIndex = sp.mNormalIndex;
    memcpy(best, plane, sizeof(best));
    int k;
    for (k = 0; k < facet.mNumBorders; k++) {
      int b = facet.mBorderPlanes[k];
      if (b < 0 || b >= pc->mNumPlanes)
        break;
      const SPatchPlane &bp = pc->mpPlanes[b];
      // Borders have to face out of the facet here, the reverse of sBuildBorder, so the inward
      // ones are negated. The shift below is an absolute value and moves each border outwards
      // whatever the sign of the offset.
      float s = facet.mBorderInward[k] ? -1.0f : 1.0f;
      float bplane[4] = {bp.mNormal[0] * s, bp.mNormal[1] * s, bp.mNormal[2] * s, bp.mDist * s};
      bplane[3] += std::fabs(sDot(tw->mOffsets[bp.mSignBits & 7], bplane));
      if (!mfCheckFacetPlane(bplane, start, end, &enter, &leave, &hit))
        break;
      if (hit) {
        hitNum = k;
        memcpy(best, bplane, sizeof(best));
        // The stored index belongs to the plane as the table holds it; a negated plane needs its
        // own.
        bestIndex = s > 0 ? bp.mNormalIndex : gfDirToNormalIndex(bplane);
      }
    }
    // An early break means that the move misses the facet. When the last border was the last one
    // entered, the move came through the back side, and that does not count as a hit.
    if (k < facet.mNumBorders || hitNum == facet.mNumBorders - 1)
      continue;
    if (enter < leave && enter >= 0 && enter < result->mFraction) {
      result->mFraction = enter;
      sSetResultPlane(result, best, bestIndex);
    }
  }
}

// Returns 1 when the box at pos touches a facet. When plane and depth are both given, it also
// looks for the surface that needs the least push to get clear. The caller must set *plane before
// the first call: if it is not null, *depth is taken as an earlier answer to be beaten.
int CCurvWorld::mfPositionTest(const STraceWork *tw, const float *pos, const SPatchCollide *pc, SPatchPlane **plane,
                               float *depth)
{
  if (!pc || !tw)
    return 0;
  for (int k = 0; k < 3; k++)
    if (tw->mBoxMins[k] > pc->mMaxs[k] || tw->mBoxMaxs[k] < pc->mMins[k])
      return 0;
  static float sE[MAX_PATCH_PLANES], sC[MAX_PATCH_PLANES];
  static int sSide[MAX_PATCH_PLANES];
  int n = pc->mNumPlanes < MAX_PATCH_PLANES ? pc->mNumPlanes : MAX_PATCH_PLANES;
  for (int i = 0; i < n; i++) {
    const SPatchPlane &p = pc->mpPlanes[i];
    float e = sDot(p.mNormal, pos) - p.mDist;
    float c = std::fabs(sDot(p.mNormal, tw->mOffsets[p.mSignBits & 7]));
    sE[i] = e;
    sC[i] = c;
    // Classes the box against each plane by its reach c along the normal: 0 wholly behind, 1
    // wholly in front, 2 across it. With a reach of 16, a centre 20 behind is 0 and one 10 in
    // front is 2.
    sSide[i] = e < -c ? 0 : e > c ? 1 : 2;
  }
  auto validFacet = [&](const SFacet &f) {
    if (f.mSurfacePlane < 0 || f.mSurfacePlane >= n)
      return false;
    for (int k = 0; k < f.mNumBorders; k++)
      if (f.mBorderPlanes[k] < 0 || f.mBorderPlanes[k] >= n)
        return false;
    // A facet can only be touched when the box lies across its surface plane. The index checks
    // come first, since sSide is read with these numbers without further tests.
    return sSide[f.mSurfacePlane] == 2;
  };
  for (int f = 0; f < pc->mNumFacets; f++) {
    const SFacet &facet = pc->mpFacets[f];
    if (!validFacet(facet))
      continue;
    int k;
    for (k = 0; k < facet.mNumBorders; k++) {
      int side = sSide[facet.mBorderPlanes[k]];
      // A box across a border, or wholly on the facet's side of it, may still touch the facet. One
      // wholly on the other side cannot.
      if (side != 2 && side != facet.mBorderInward[k])
        break;
    }
    if (k < facet.mNumBorders)
      continue;
    if (!plane || !depth)
      return 1;
    float best = -1000000.0f;
    int bestPlane = -1;
    // The search starts at the touched facet, because the ones before it were already found not to
    // touch. Among the later ones, those with the box wholly in front of a border are passed over.
    for (int g = f; g < pc->mNumFacets; g++) {
      const SFacet &other = pc->mpFacets[g];
      if (!validFacet(other))
        continue;
      bool outside = false;
      for (int l = 0; l < other.mNumBorders && g != f && !outside; l++)
        outside = sSide[other.mBorderPlanes[l]] == 1;
      if (outside)
        continue;
      int s = other.mSurfacePlane;
      // The negative of the distance to move along the normal until the box is clear: a centre 10
      // in front with a reach of 16 gives -6. The value closest to 0 is the shortest way out.
      float h = sE[s] - sC[s];
      if (h <= 0 && h > best) {
        best = h;
        bestPlane = s;
      }
    }
    // Still counts as touching, but *plane and *depth stay as they were: the surface is 15 or more
    // deep, or the caller already has one that is no deeper.
    if (bestPlane < 0 || best <= -15 || (*plane && best <= *depth))
      return 1;
    static SPatchPlane sPlane;
    // The plane handed out is a static copy that the next answer overwrites, so callers must use
    // or copy it before testing again.
    sPlane = pc->mpPlanes[bestPlane];
    sPlane.mSignBits &= 0xFF;
    *plane = &sPlane;
    *depth = best;
    return 1;
  }
  return 0;
}
