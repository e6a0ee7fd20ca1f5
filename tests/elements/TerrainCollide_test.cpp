// Terrain collision: the facets built from a sector's blocks, point and box
// traces against known heights, and the position test of a box at rest.
#include <algorithm>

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
