// Terrain collision: the facets built from a sector's blocks, point and box
// traces against known heights, and the position test of a box at rest.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "CurvWorld.h"
#include "TerrainTestSupport.h"

namespace {

// The work record of a box (mins, maxs relative to its centre) moved from
// start to end; a point has an empty box.
STraceWork sWork(const float *start, const float *end, SVector3 mins = SVector3(0, 0, 0),
                 SVector3 maxs = SVector3(0, 0, 0))
{
  STraceWork tw;
  memset(&tw, 0, sizeof(tw));
  for (int i = 0; i < 8; i++)
    for (int k = 0; k < 3; k++)
      tw.mOffsets[i][k] = (i >> k) & 1 ? maxs[k] : mins[k];
  for (int k = 0; k < 3; k++) {
    tw.mBoxMins[k] = std::min(start[k], end[k]) + mins[k];
    tw.mBoxMaxs[k] = std::max(start[k], end[k]) + maxs[k];
  }
  return tw;
}

STraceResult sResult(float fraction = 1)
{
  STraceResult r;
  memset(&r, 0, sizeof(r));
  r.mFraction = fraction;
  return r;
}

} // namespace

// A flat sector is 16 quads of 8 x 8 cells on one surface plane, bounded by
// 4 border lines in each of the four directions: 17 planes.
TEST_F(TerrainTest, FlatSectorIsSixteenQuadsOnOnePlane)
{
  CRETerrain *t = mfMake(96, [](int, int) { return 5.0f; });
  const STerrainCollide *c = t->mfSector(32, 64)->mpCollide;
  ASSERT_TRUE(c);
  ASSERT_EQ(c->mFacets.Num(), 16);
  EXPECT_EQ(c->mPlanes.Num(), 17);
  for (int f = 0; f < 16; f++) {
    EXPECT_EQ(c->mFacets[f].mNumBorders, 4);
    EXPECT_EQ(c->mFacets[f].mSurfacePlane, c->mFacets[0].mSurfacePlane);
  }
  const STerrainPlane &p = c->mPlanes[c->mFacets[0].mSurfacePlane];
  EXPECT_FLOAT_EQ(p.mNormal[2], 1);
  EXPECT_FLOAT_EQ(p.mDist, 5);
  EXPECT_EQ(p.mType, 2);
  EXPECT_EQ(p.mSignBits, 0);
  // The first quad's borders, edge by edge from (32, 64) to (32, 72), (40,
  // 72) and (40, 64), face away from it: -x at x = 32, +y at y = 72, +x at
  // x = 40, -y at y = 64.
  const float expected[4][4] = {{-1, 0, 0, -32}, {0, 1, 0, 72}, {1, 0, 0, 40}, {0, -1, 0, -64}};
  for (int k = 0; k < 4; k++) {
    const STerrainPlane &b = c->mPlanes[c->mFacets[0].mBorderPlanes[k]];
    for (int j = 0; j < 3; j++)
      EXPECT_NEAR(b.mNormal[j], expected[k][j], 1e-6f) << k;
    EXPECT_NEAR(b.mDist, expected[k][3], 1e-4f) << k;
  }
  EXPECT_FLOAT_EQ(c->mMins.x, 31);
  EXPECT_FLOAT_EQ(c->mMaxs.z, 6);
  // Rough sectors (a step-2 error above 5) take blocks of 4: 64 quads.
  CRETerrain *rough = mfMake(96, [](int r, int c) { return ((r + c) & 1) ? 12.0f : 0.0f; });
  EXPECT_GT(rough->mfSector(32, 32)->mLodErrors[1], 5);
  EXPECT_GE(rough->mfSector(32, 32)->mpCollide->mFacets.Num(), 64);
}

// A block whose fourth corner is 0.2 off the plane of the other three is two
// triangles, each hit where the block's own surface is.
TEST_F(TerrainTest, BentBlockBecomesTwoTriangles)
{
  CRETerrain *t = mfMake(96, [](int r, int c) { return r == 8 && c == 0 ? 0.2f : 0.0f; });
  const STerrainCollide *c = t->mfSector(0, 0)->mpCollide;
  ASSERT_GE(c->mFacets.Num(), 2);
  EXPECT_EQ(c->mFacets[0].mNumBorders, 3);
  EXPECT_EQ(c->mFacets[1].mNumBorders, 3);
  struct Row
  {
    float x, y;
    float mFraction;
  } rows[] = {
      // Over (p0, p1, p2), where x < y: the plane z = 0.
      {2, 5, (10 - 0.125f) / 20},
      // Over (p0, p2, p3): z = 0.025 (x - y), normal length sqrt(1 + 2 x 0.025^2).
      {5, 2, 0.48999609f},
  };
  for (const Row &row : rows) {
    float start[3] = {row.x, row.y, 10}, end[3] = {row.x, row.y, -10};
    STraceWork tw = sWork(start, end);
    STraceResult r = sResult();
    t->mfTrace(&tw, start, end, &r, 1);
    EXPECT_NEAR(r.mFraction, row.mFraction, 1e-5f) << row.x;
  }
}

// Point traces: the fraction is (d1 - 0.125) / (d1 - d2) of the surface hit
// first, with its plane; a trace that starts under the surface or lies
// outside the terrain leaves the result as it was.
TEST_F(TerrainTest, PointTracesHitAtTheSurface)
{
  CRETerrain *flat = mfMake(256, [](int, int) { return 5.0f; });
  CRETerrain *slope = mfMake(96, [](int r, int) { return 0.5f * (float)r; });
  struct Row
  {
    const char *mName;
    CRETerrain *t;
    float mStart[3], mEnd[3];
    float mFraction;
    float mNormal[3];
    float mDist;
  } rows[] = {
      {"straight down", flat, {50, 40, 15}, {50, 40, -5}, 0.49375f, {0, 0, 1}, 5},
      {"across many sectors", flat, {1, 1, 50}, {251, 251, -50}, 0.44875f, {0, 0, 1}, 5},
      {"back across", flat, {251, 200, 50}, {1, 3, -50}, 0.44875f, {0, 0, 1}, 5},
      {"on the slope", slope, {40, 40, 30}, {40, 40, 10}, 0.49301229f, {-0.4472136f, 0, 0.8944272f}, 0},
      {"from below", flat, {50, 40, 3}, {50, 40, 20}, 1, {0, 0, 0}, 0},
      {"stops short", flat, {50, 40, 30}, {50, 40, 6}, 1, {0, 0, 0}, 0},
      {"outside", flat, {300, 300, 10}, {310, 310, -10}, 1, {0, 0, 0}, 0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.mName);
    STraceWork tw = sWork(row.mStart, row.mEnd);
    STraceResult r = sResult();
    row.t->mfTrace(&tw, row.mStart, row.mEnd, &r, 1);
    EXPECT_NEAR(r.mFraction, row.mFraction, 1e-5f);
    for (int k = 0; k < 3; k++)
      EXPECT_NEAR(r.mPos[k], row.mNormal[k], 1e-5f);
    EXPECT_NEAR(r.mPlaneDist, row.mDist, 1e-4f);
  }
}

// Box traces: the surface moves out by the box's lowest corner, so a box
// 8 below its centre stops 8 above the ground; a fraction already below the
// enter fraction stays.
TEST_F(TerrainTest, BoxTracesStopTheBoxOnTheSurface)
{
  CRETerrain *flat = mfMake(128, [](int, int) { return 5.0f; });
  const SVector3 mins(-4, -4, -8), maxs(4, 4, 8);
  struct Row
  {
    const char *mName;
    float mStart[3], mEnd[3];
    float mBefore, mFraction;
  } rows[] = {
      // The plane z = 13 for the centre: (17 - 0.125) / 30.
      {"down", {50, 40, 30}, {50, 40, 0}, 1, 0.5625f},
      {"down across sectors", {20, 20, 43}, {100, 100, -17}, 1, 0.4979167f},
      {"on a sector edge", {64, 64, 30}, {64, 64, 0}, 1, 0.5625f},
      {"already nearer", {50, 40, 30}, {50, 40, 0}, 0.3f, 0.3f},
      {"stops short", {50, 40, 30}, {50, 40, 14}, 1, 1},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.mName);
    STraceWork tw = sWork(row.mStart, row.mEnd, mins, maxs);
    STraceResult r = sResult(row.mBefore);
    flat->mfTrace(&tw, row.mStart, row.mEnd, &r, 0);
    EXPECT_NEAR(r.mFraction, row.mFraction, 1e-5f);
    if (row.mFraction < row.mBefore) {
      EXPECT_FLOAT_EQ(r.mPos[2], 1);
      EXPECT_FLOAT_EQ(r.mPlaneDist, 13);
    }
  }
}

// A box resting 1 unit into the ground is inside; with outputs the test
// answers 0 and hands out the surface plane and the depth -1.
TEST_F(TerrainTest, PositionTestFindsTheTouchingSurface)
{
  CRETerrain *flat = mfMake(128, [](int, int) { return 5.0f; });
  const SVector3 mins(-4, -4, -8), maxs(4, 4, 8);
  struct Row
  {
    float mPos[3];
    int mInside;
    float mDepth; // 1 for no plane
  } rows[] = {
      {{50, 40, 12}, 1, -1},
      {{64, 64, 12.5f}, 1, -0.5f},
      {{50, 40, 30}, 0, 1},
      {{50, 40, -20}, 0, 1},
      {{500, 40, 12}, 0, 1},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.mPos[2]);
    STraceWork tw = sWork(row.mPos, row.mPos, mins, maxs);
    EXPECT_EQ(flat->mfPositionTest(&tw, row.mPos, nullptr, nullptr), row.mInside);
    SPatchPlane *plane = nullptr;
    float depth = 0;
    EXPECT_EQ(flat->mfPositionTest(&tw, row.mPos, &plane, &depth), 0);
    if (row.mDepth > 0) {
      EXPECT_EQ(plane, nullptr);
      continue;
    }
    ASSERT_TRUE(plane);
    EXPECT_FLOAT_EQ(depth, row.mDepth);
    EXPECT_FLOAT_EQ(plane->mNormal[2], 1);
    EXPECT_FLOAT_EQ(plane->mDist, 5);
  }
}

namespace {

// The facets of one sector as the plain build makes them: every plane is
// looked up by a scan of all the planes kept so far, the first that faces
// the same way and passes within 0.1 of the three points being reused.
struct SRefCollide
{
  std::vector<STerrainPlane> mPlanes;
  std::vector<STerrainFacet> mFacets;

  static float mfDot(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
  static float mfNormalise(float *v)
  {
    float len = sqrtf(mfDot(v, v));
    if (len > 0)
      for (int k = 0; k < 3; k++)
        v[k] /= len;
    return len;
  }
  static void mfCross(const float *a, const float *b, float *out)
  {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
  }
  static bool mfNear(const STerrainPlane &p, const float *x) { return fabsf(mfDot(p.mNormal, x) - p.mDist) <= 0.1f; }

  int mfPlane(const float *n, float dist, const float *a, const float *b, const float *d)
  {
    for (size_t i = 0; i < mPlanes.size(); i++) {
      const STerrainPlane &p = mPlanes[i];
      if (mfDot(p.mNormal, n) >= 0 && mfNear(p, a) && mfNear(p, b) && mfNear(p, d))
        return (int)i;
    }
    STerrainPlane p = {{n[0], n[1], n[2]}, dist, 0, 3};
    for (int k = 0; k < 3; k++) {
      if (n[k] < 0)
        p.mSignBits |= 1 << k;
      if (fabsf(n[k]) == 1.0f)
        p.mType = k;
    }
    mPlanes.push_back(p);
    return (int)mPlanes.size() - 1;
  }
  void mfFacet(const float *n, float dist, const float *const *c, int count)
  {
    STerrainFacet f;
    memset(&f, 0, sizeof(f));
    f.mSurfacePlane = mfPlane(n, dist, c[0], c[1], c[2]);
    f.mNumBorders = count;
    for (int k = 0; k < count; k++) {
      const float *a = c[k], *b = c[(k + 1) % count];
      float edge[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, normal[3];
      mfCross(n, edge, normal);
      mfNormalise(normal);
      float up[3] = {a[0] + 4 * n[0], a[1] + 4 * n[1], a[2] + 4 * n[2]};
      f.mBorderPlanes[k] = mfPlane(normal, mfDot(normal, a), a, b, up);
    }
    mFacets.push_back(f);
  }
  static bool mfPlaneOf(const float *a, const float *b, const float *d, float *n, float *dist)
  {
    float e1[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]}, e2[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    mfCross(e1, e2, n);
    if (mfNormalise(n) == 0)
      return false;
    *dist = mfDot(n, a);
    return true;
  }

  SRefCollide(const CRETerrain *t, const STerrainSector *s)
  {
    const int f = s->mLodErrors[1] > 5.0f ? 4 : 8;
    auto point = [&](int r, int c, float *p) {
      p[0] = (float)(s->mCellX + r) * t->mScaleX;
      p[1] = (float)(s->mCellY + c) * t->mScaleY;
      p[2] = s->mpHeights[r * TERRAIN_PATCH_SIDE + c];
    };
    for (int r = 0; r < TERRAIN_SECTOR_CELLS; r += f)
      for (int c = 0; c < TERRAIN_SECTOR_CELLS; c += f) {
        float p0[3], p1[3], p2[3], p3[3], n[3], dist;
        point(r, c, p0);
        point(r, c + f, p1);
        point(r + f, c + f, p2);
        point(r + f, c, p3);
        bool plane = mfPlaneOf(p0, p1, p2, n, &dist);
        if (plane && fabsf(mfDot(n, p3) - dist) <= 0.1f) {
          const float *quad[4] = {p0, p1, p2, p3};
          mfFacet(n, dist, quad, 4);
          continue;
        }
        if (plane) {
          const float *first[3] = {p0, p1, p2};
          mfFacet(n, dist, first, 3);
        }
        if (mfPlaneOf(p0, p2, p3, n, &dist)) {
          const float *second[3] = {p0, p2, p3};
          mfFacet(n, dist, second, 3);
        }
      }
  }
};

// A repeatable pseudo-random height in -1 .. 1 for a grid point.
float sNoise(int r, int c)
{
  uint32_t h = ((uint32_t)r * 73856093u) ^ ((uint32_t)c * 19349663u);
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return (float)(h & 0xffff) / 32767.5f - 1.0f;
}

} // namespace

// The build finds the planes it reuses through an index of the planes near
// each block corner; it must keep exactly the planes, in the order, and the
// facets of the plain scan, on fields that reuse planes a lot (flat, terraced,
// points closer together than the reuse distance) and on rough ones.
TEST_F(TerrainTest, FacetPlanesAreThoseOfThePlainScan)
{
  struct Row
  {
    const char *mName;
    float mScale;
    std::function<float(int, int)> mHeight;
  } rows[] = {
      {"flat", 1.0f, [](int, int) { return 5.0f; }},
      {"checker", 1.0f, [](int r, int c) { return ((r + c) & 1) ? 12.0f : 0.0f; }},
      {"noise", 1.0f, [](int r, int c) { return 20.0f * sNoise(r, c); }},
      {"shallow noise", 1.0f, [](int r, int c) { return 0.06f * sNoise(r, c); }},
      {"tiny cells", 0.01f, [](int r, int c) { return 0.3f * sNoise(r, c); }},
      {"small cells", 0.02f, [](int r, int c) { return (r % 5) * 0.04f + (sNoise(r, c) > 0.9f ? 6.0f : 0.0f); }},
      {"terraces", 1.0f, [](int r, int) { return (float)(r / 8) * 3.0f; }},
      {"ridge", 3.5f, [](int, int c) { return fabsf((float)c - 40.0f) * 1.5f + ((c & 3) == 0 ? 7.0f : 0.0f); }},
      {"high slope", 1.0f, [](int r, int c) { return 1000.0f + (float)(r * c) * 0.7f; }},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.mName);
    CRETerrain *t = mfMake(64, row.mHeight, row.mScale);
    ASSERT_EQ(t->mSectorGrid.Num(), 4);
    for (int i = 0; i < t->mSectorGrid.Num(); i++) {
      const STerrainSector *s = t->mSectorGrid[i];
      const STerrainCollide *c = s->mpCollide;
      ASSERT_TRUE(c);
      SRefCollide ref(t, s);
      ASSERT_EQ(c->mPlanes.Num(), (int)ref.mPlanes.size()) << "sector " << i;
      ASSERT_EQ(c->mFacets.Num(), (int)ref.mFacets.size()) << "sector " << i;
      for (int p = 0; p < c->mPlanes.Num(); p++)
        EXPECT_EQ(memcmp(&c->mPlanes[p], &ref.mPlanes[p], sizeof(STerrainPlane)), 0) << "sector " << i << " plane " << p;
      for (int f = 0; f < c->mFacets.Num(); f++)
        EXPECT_EQ(memcmp(&c->mFacets[f], &ref.mFacets[f], sizeof(STerrainFacet)), 0) << "sector " << i << " facet " << f;
    }
  }
}
