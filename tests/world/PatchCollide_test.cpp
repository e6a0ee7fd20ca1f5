// Collision facets of curved surfaces: grid refinement, facet borders with
// wrapping, and point and box traces and position tests against values
// worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "CurvWorld.h"
#include "FrontTestVars.h"
#include "HostMemory.h"
#include "Maths.h"
#include "SystemInfo.h"
#include "TestHost.h"

namespace {

class PatchCollideTest : public HostTest
{
protected:
  void SetUp() override
  {
    HostTest::SetUp();
    gfCopySystemInfo(host().mInfo);
  }
  void TearDown() override
  {
    gCurvWorld.mGridLimit = MAX_PGRID_SIZE;
    gCurvWorld.mPlaneLimit = MAX_PATCH_PLANES;
    gCurvWorld.mFacetLimit = MAX_PATCH_FACETS;
    gfFreePatchCollide(mpPc);
    EXPECT_EQ(host().mMemory.mfLiveBlocks(), 0u) << host().mMemory.mfReport();
    HostTest::TearDown();
  }
  // Flat 3 x 3 grid in z = 0 from (0, 0) to (64, 64).
  SPatchCollide *mfFlat()
  {
    std::vector<float> p;
    for (int j = 0; j < 3; j++)
      for (int i = 0; i < 3; i++)
        p.insert(p.end(), {i * 32.0f, j * 32.0f, 0.0f});
    mpPc = gCurvWorld.mfCreatePatchFacets(3, 3, p.data());
    return mpPc;
  }
  // An arch of control height 80 over x 0..128, y 0..64: it refines into two
  // flat slopes meeting at the curve's apex (64, 40), the left one with the
  // normal (-40, 0, 64) / |..| through the origin, the right one (40, 0, 64).
  SPatchCollide *mfArch()
  {
    std::vector<float> p;
    for (int j = 0; j < 3; j++)
      for (int i = 0; i < 3; i++)
        p.insert(p.end(), {i * 64.0f, j * 32.0f, i == 1 ? 80.0f : 0.0f});
    mpPc = gCurvWorld.mfCreatePatchFacets(3, 3, p.data());
    return mpPc;
  }
  // A box of half size h: corner k takes +h on axis a when bit a is set.
  static STraceWork mfBox(float h, const float *start)
  {
    STraceWork tw;
    memset(&tw, 0, sizeof(tw));
    for (int k = 0; k < 8; k++)
      for (int a = 0; a < 3; a++)
        tw.mOffsets[k][a] = (k & (1 << a)) ? h : -h;
    for (int a = 0; a < 3; a++) {
      tw.mBoxMins[a] = start[a] - h;
      tw.mBoxMaxs[a] = start[a] + h;
    }
    return tw;
  }
  static STraceResult mfClear()
  {
    STraceResult r;
    memset(&r, 0, sizeof(r));
    r.mFraction = 1;
    return r;
  }
  // An n x n grid 32 apart whose heights jump by up to 100 at every point.
  static std::vector<float> mfCrumpled(int n)
  {
    std::vector<float> p;
    uint32_t seed = 12345;
    for (int j = 0; j < n; j++)
      for (int i = 0; i < n; i++) {
        seed = seed * 1103515245u + 12345u;
        p.insert(p.end(), {i * 32.0f, j * 32.0f, (float)((seed >> 16) % 200) - 100.0f});
      }
    return p;
  }
  int mfErrors(const char *text)
  {
    int n = 0;
    for (auto &e : host().mLog.mEntries)
      n += e.mKind == CHostLog::LK_Error && e.mText == text;
    return n;
  }
  SPatchCollide *mpPc = nullptr;
  static SPatchGrid sGrid;
};
SPatchGrid PatchCollideTest::sGrid;

TEST_F(PatchCollideTest, RefusesBadSizes)
{
  std::vector<float> p(3 * 131 * 3, 0.0f);
  struct { int w, h; bool points; const char *text; } cases[] = {
      {2, 3, true, "CCurvWorld::mfCreatePatchFacets: bad parameters (2 3)\n"},
      {3, 3, false, "CCurvWorld::mfCreatePatchFacets: bad parameters (3 3)\n"},
      {4, 3, true, "CCurvWorld::mfCreatePatchFacets: even sizes are invalid for beziers meshes (4 3)\n"},
      {131, 3, true, "CCurvWorld::mfCreatePatchFacets: source is > MAX_PGRID_SIZE\n"}};
  for (auto &c : cases) {
    host().mLog.mEntries.clear();
    EXPECT_EQ(gCurvWorld.mfCreatePatchFacets(c.w, c.h, c.points ? p.data() : nullptr), nullptr) << c.text;
    ASSERT_EQ(host().mLog.mEntries.size(), 1u) << host().mLog.mfAll();
    EXPECT_EQ(host().mLog.mEntries[0].mKind, CHostLog::LK_Error) << c.text;
    EXPECT_EQ(host().mLog.mEntries[0].mText, c.text);
  }
}

// One quad: the surface plane, four edge borders, the back side; the
// axial bevels equal existing planes and edges are axial.
TEST_F(PatchCollideTest, FlatGridIsOneQuadFacet)
{
  ASSERT_NE(mfFlat(), nullptr);
  ASSERT_EQ(mpPc->mNumFacets, 1);
  EXPECT_EQ(mpPc->mNumPlanes, 5);
  const SFacet &f = mpPc->mpFacets[0];
  const SPatchPlane &s = mpPc->mpPlanes[f.mSurfacePlane];
  EXPECT_FLOAT_EQ(s.mNormal[2], 1);
  EXPECT_FLOAT_EQ(s.mDist, 0);
  ASSERT_EQ(f.mNumBorders, 5);
  // top, right, bottom, left: normal, distance, inward.
  struct { float n[3], d; int inward; } borders[4] = {
      {{0, -1, 0}, 0, 0}, {{1, 0, 0}, 64, 0}, {{0, -1, 0}, -64, 1}, {{-1, 0, 0}, 0, 0}};
  for (int k = 0; k < 4; k++) {
    const SPatchPlane &b = mpPc->mpPlanes[f.mBorderPlanes[k]];
    for (int a = 0; a < 3; a++)
      EXPECT_NEAR(b.mNormal[a], borders[k].n[a], 1e-6f) << k;
    EXPECT_NEAR(b.mDist, borders[k].d, 1e-4f) << k;
    EXPECT_EQ(f.mBorderInward[k], borders[k].inward) << k;
  }
  EXPECT_EQ(f.mBorderPlanes[4], f.mSurfacePlane);
  EXPECT_EQ(f.mBorderInward[4], 1);
  const float mins[3] = {-1, -1, -1}, maxs[3] = {65, 65, 1};
  for (int a = 0; a < 3; a++) {
    EXPECT_FLOAT_EQ(mpPc->mMins[a], mins[a]);
    EXPECT_FLOAT_EQ(mpPc->mMaxs[a], maxs[a]);
  }
}

TEST_F(PatchCollideTest, ColumnsSplitWhereTheCurveLeavesItsChordBySixteen)
{
  // Curve point 20 (control 40) from the chord splits; 10 (control 20) does not.
  struct { float bulge; int width; float middleZ; } cases[] = {{40, 3, 20}, {20, 2, 0}};
  for (auto &c : cases) {
    sGrid.mWidth = 3;
    sGrid.mHeight = 1;
    for (int i = 0; i < 3; i++) {
      float p[3] = {32.0f * i, 0, i == 1 ? c.bulge : 0};
      memcpy(sGrid.mPoints[i][0], p, sizeof(p));
    }
    gCurvWorld.mfSubdivideColumns(&sGrid);
    ASSERT_EQ(sGrid.mWidth, c.width) << c.bulge;
    // What remains are interpolating points: the ends and the curve's middle.
    EXPECT_FLOAT_EQ(sGrid.mPoints[c.width - 1][0][0], 64);
    if (c.width == 3) {
      EXPECT_FLOAT_EQ(sGrid.mPoints[1][0][0], 32);
      EXPECT_FLOAT_EQ(sGrid.mPoints[1][0][2], c.middleZ);
    }
  }
  // Columns within 0.1 of each other collapse.
  sGrid.mWidth = 3;
  const float dup[3][3] = {{0, 0, 0}, {0.05f, 0, 0}, {64, 0, 0}};
  memcpy(sGrid.mPoints[0][0], dup[0], 12);
  memcpy(sGrid.mPoints[1][0], dup[1], 12);
  memcpy(sGrid.mPoints[2][0], dup[2], 12);
  gCurvWorld.mfRemoveDuplicateColumns(&sGrid);
  EXPECT_EQ(sGrid.mWidth, 2);
  EXPECT_FLOAT_EQ(sGrid.mPoints[1][0][0], 64);
}

// A triangular tube whose first and last columns coincide: with the wrap,
// the first wall's left border is the last wall's plane; without it, the
// plane through the edge perpendicular to the wall.
TEST_F(PatchCollideTest, WrappedGridBorrowsEdgePlanesFromTheOtherSide)
{
  const float c = 55.425626f; // 64 sin 60
  const float ring[4][2] = {{0, 0}, {64, 0}, {32, c}, {0, 0}};
  struct { int wrap; float n[3]; } cases[] = {{1, {-0.8660254f, 0.5f, 0}}, {0, {-1, 0, 0}}};
  for (auto &t : cases) {
    sGrid.mWidth = 4;
    sGrid.mHeight = 2;
    sGrid.mbWrapWidth = t.wrap;
    sGrid.mbWrapHeight = 0;
    for (int i = 0; i < 4; i++)
      for (int j = 0; j < 2; j++) {
        float p[3] = {ring[i][0], ring[i][1], 64.0f * j};
        memcpy(sGrid.mPoints[i][j], p, 12);
      }
    SPatchCollide pc;
    memset(&pc, 0, sizeof(pc));
    gCurvWorld.mfFacetsFromGrid(&sGrid, &pc);
    ASSERT_EQ(pc.mNumFacets, 3) << t.wrap;
    const SFacet &f = pc.mpFacets[0];
    EXPECT_FLOAT_EQ(pc.mpPlanes[f.mSurfacePlane].mNormal[1], -1);
    const SPatchPlane &left = pc.mpPlanes[f.mBorderPlanes[3]];
    for (int a = 0; a < 3; a++)
      EXPECT_NEAR(left.mNormal[a], t.n[a], 1e-5f) << t.wrap << " axis " << a;
    gfHostFree(pc.mpPlanes);
    gfHostFree(pc.mpFacets);
  }
}

TEST_F(PatchCollideTest, PointTraces)
{
  ASSERT_NE(mfFlat(), nullptr);
  STraceWork tw = mfBox(0, std::vector<float>{0, 0, 0}.data());
  struct { float start[3], end[3], fraction; } cases[] = {
      {{32, 32, 1}, {32, 32, -1}, (1 - 0.125f) / 2},   // through the middle
      {{10, 50, 4}, {10, 50, -4}, (4 - 0.125f) / 8},
      {{100, 32, 1}, {100, 32, -1}, 1},                 // beside the patch
      {{32, 32, -1}, {32, 32, 1}, 1},                   // from behind
      {{32, 32, 4}, {32, 32, 2}, 1},                    // stops short
  };
  for (auto &c : cases) {
    STraceResult r = mfClear();
    gCurvWorld.mfTraceToPatch(&tw, c.start, c.end, &r, mpPc, 1);
    EXPECT_FLOAT_EQ(r.mFraction, c.fraction) << c.start[0] << "," << c.start[2];
    if (c.fraction < 1) {
      EXPECT_FLOAT_EQ(r.mPos[2], 1);
      EXPECT_FLOAT_EQ(r.mPlaneDist, 0);
      float up[3] = {0, 0, 1};
      EXPECT_EQ(r.mNormalIndex, gfDirToNormalIndex(up));
    }
  }
}

TEST_F(PatchCollideTest, BoxTraces)
{
  ASSERT_NE(mfFlat(), nullptr);
  // A box of half size 8 falling from z 20 to -20 touches at z 8: 12 / 40,
  // less the 0.125 epsilon over 40.
  const float hit = (12 - 0.125f) / 40;
  struct { float x, y, fraction; } cases[] = {
      {32, 32, hit},
      {70, 32, hit},  // the box overlaps the edge by 2 units
      {-6, -6, hit},  // and the corner
      {73, 32, 1},    // one unit clear of the edge
      {32, 80, 1},
  };
  for (auto &c : cases) {
    float start[3] = {c.x, c.y, 20}, end[3] = {c.x, c.y, -20};
    STraceWork tw = mfBox(8, start);
    STraceResult r = mfClear();
    gCurvWorld.mfTraceToPatch(&tw, start, end, &r, mpPc, 0);
    EXPECT_FLOAT_EQ(r.mFraction, c.fraction) << c.x << "," << c.y;
    if (c.fraction < 1) {
      EXPECT_FLOAT_EQ(r.mPos[2], 1);
      EXPECT_FLOAT_EQ(r.mPlaneDist, 8); // the plane moved out by the box
    }
  }
  // An earlier hit is kept.
  float start[3] = {32, 32, 20}, end[3] = {32, 32, -20};
  STraceWork tw = mfBox(8, start);
  STraceResult r = mfClear();
  r.mFraction = 0.1f;
  gCurvWorld.mfTraceToPatch(&tw, start, end, &r, mpPc, 0);
  EXPECT_FLOAT_EQ(r.mFraction, 0.1f);
  gCurvWorld.mfTraceToPatch(&tw, start, end, &r, nullptr, 0);
  EXPECT_FLOAT_EQ(r.mFraction, 0.1f);
}

TEST_F(PatchCollideTest, PositionTests)
{
  ASSERT_NE(mfFlat(), nullptr);
  struct { float half, x, y, z; int touches; bool plane; float depth; } cases[] = {
      {8, 32, 32, 4, 1, true, -4},     // 4 units into the box's reach
      {8, 32, 32, 20, 0, false, 0},    // above
      {8, 90, 32, 4, 0, false, 0},     // beside
      {8, 70, 32, 4, 1, true, -4},     // overlapping the edge
      {16, 32, 32, -4, 1, false, 0},   // 20 units deep: no plane
  };
  for (auto &c : cases) {
    float pos[3] = {c.x, c.y, c.z};
    STraceWork tw = mfBox(c.half, pos);
    EXPECT_EQ(gCurvWorld.mfPositionTest(&tw, pos, mpPc, nullptr, nullptr), c.touches) << c.x << "," << c.z;
    SPatchPlane *plane = nullptr;
    float depth = 0;
    EXPECT_EQ(gCurvWorld.mfPositionTest(&tw, pos, mpPc, &plane, &depth), c.touches);
    ASSERT_EQ(plane != nullptr, c.plane) << c.x << "," << c.z;
    if (plane) {
      EXPECT_FLOAT_EQ(plane->mNormal[2], 1);
      EXPECT_FLOAT_EQ(depth, c.depth);
    }
  }
}

// An arch of control height 80 over 128 units: its curve point 40 lies 40
// from the chord, so it splits once into two flat slopes meeting at the
// curve's apex (64, 40). A point dropped at x 48 stops on the left slope at
// z 30, the epsilon measured along the slope's normal (z part 64 / |(40, 64)|).
TEST_F(PatchCollideTest, ArchSplitsIntoSlopesThroughItsApex)
{
  ASSERT_NE(mfArch(), nullptr);
  EXPECT_EQ(mpPc->mNumFacets, 2);
  EXPECT_FLOAT_EQ(mpPc->mMaxs[2], 41);
  float start[3] = {48, 32, 100}, end[3] = {48, 32, 0};
  STraceWork tw = mfBox(0, start);
  STraceResult r = mfClear();
  gCurvWorld.mfTraceToPatch(&tw, start, end, &r, mpPc, 1);
  float nz = 64 / std::sqrt(40.0f * 40 + 64 * 64);
  EXPECT_NEAR(r.mFraction, (70 - 0.125f / nz) / 100, 1e-5f);
  EXPECT_NEAR(r.mPos[0], -40 / std::sqrt(40.0f * 40 + 64 * 64), 1e-5f);
}

// Traces that start over one facet and leave it. A point running from over
// the left slope down across the apex crosses the left slope's plane at
// x 66.3, past the facet's edge, so the right slope stops it: at t 0.5
// (80, 30), the epsilon taken along its normal.
TEST_F(PatchCollideTest, PointTracesThatLeaveTheirFacet)
{
  ASSERT_NE(mfArch(), nullptr);
  const float len = std::sqrt(40.0f * 40 + 64 * 64);
  struct { float start[3], end[3], fraction, nx, nz; } cases[] = {
      // Right slope: d1 = 640 / len, d2 = -640 / len.
      {{32, 32, 70}, {128, 32, -10}, 0.5f - 0.125f * len / 1280, 40 / len, 64 / len},
      // The mirror image stops on the left slope.
      {{96, 32, 70}, {0, 32, -10}, 0.5f - 0.125f * len / 1280, -40 / len, 64 / len},
  };
  for (auto &c : cases) {
    STraceWork tw = mfBox(0, c.start);
    STraceResult r = mfClear();
    gCurvWorld.mfTraceToPatch(&tw, c.start, c.end, &r, mpPc, 1);
    EXPECT_NEAR(r.mFraction, c.fraction, 1e-5f) << c.start[0];
    EXPECT_NEAR(r.mPos[0], c.nx, 1e-5f) << c.start[0];
    EXPECT_NEAR(r.mPos[1], 0, 1e-6f) << c.start[0];
    EXPECT_NEAR(r.mPos[2], c.nz, 1e-5f) << c.start[0];
    float n[3] = {c.nx, 0, c.nz};
    EXPECT_EQ(r.mNormalIndex, gfDirToNormalIndex(n)) << c.start[0];
  }
  // Over the flat patch: a point crossing z 0 one unit inside the right
  // edge stops, one crossing exactly on the edge stops (the border's
  // crossing equals the surface's), one crossing one unit past it does not.
  gfFreePatchCollide(mpPc);
  ASSERT_NE(mfFlat(), nullptr);
  struct { float x0; bool hit; } edge[] = {{58, true}, {59, true}, {60, false}};
  for (auto &e : edge) {
    float start[3] = {e.x0, 32, 1}, end[3] = {e.x0 + 10, 32, -1};
    STraceWork tw = mfBox(0, start);
    STraceResult r = mfClear();
    gCurvWorld.mfTraceToPatch(&tw, start, end, &r, mpPc, 1);
    EXPECT_FLOAT_EQ(r.mFraction, e.hit ? (1 - 0.125f) / 2 : 1) << e.x0;
  }
}

// A box of half size 8 falling on the flat patch while it slides out over
// the right edge at x 64: the edge border, moved out by the box to 72, is
// left at (71.875 - x0) / 80 and the surface entered at 11.875 / 40 =
// 0.296875. Starting at 48.125 both are the same fraction: the box only
// grazes the edge and is not stopped. Then the surface limits: a box
// starting exactly on its moved plane is behind it (no hit), one starting
// within the epsilon stops at once, one ending exactly the epsilon short
// is not stopped.
TEST_F(PatchCollideTest, BoxTracesAtTheEdgeAndThePlane)
{
  ASSERT_NE(mfFlat(), nullptr);
  const float hit = 11.875f / 40;
  struct { float start[3], end[3], fraction; } cases[] = {
      {{48, 32, 20}, {128, 32, -20}, hit},           // leaves the edge at 0.2984: stopped
      {{48.125f, 32, 20}, {128.125f, 32, -20}, 1},   // leaves it at 0.296875: grazes
      {{48.25f, 32, 20}, {128.25f, 32, -20}, 1},     // leaves it at 0.2953: clear
      {{32, 32, 8}, {32, 32, -20}, 1},               // starts on the plane
      {{32, 32, 8.0625f}, {32, 32, -20}, 0},         // starts within the epsilon
      {{32, 32, 8.125f}, {32, 32, -20}, 0},          // starts at the epsilon: f is 0
      {{32, 32, 20}, {32, 32, 8.125f}, 1},           // ends the epsilon short
      {{32, 32, 20}, {32, 32, 8.0625f}, 11.875f / 11.9375f},
  };
  for (auto &c : cases) {
    STraceWork tw = mfBox(8, c.start);
    STraceResult r = mfClear();
    gCurvWorld.mfTraceToPatch(&tw, c.start, c.end, &r, mpPc, 0);
    EXPECT_FLOAT_EQ(r.mFraction, c.fraction) << c.start[0] << "," << c.start[2] << " -> " << c.end[2];
    if (c.fraction < 1) {
      EXPECT_FLOAT_EQ(r.mPos[2], 1);
      EXPECT_FLOAT_EQ(r.mPlaneDist, 8);
    }
  }
}

// One plane z = 0 of a sweep at its limits: the start and end distances
// either side of the 0.125 epsilon and of each other.
TEST_F(PatchCollideTest, FacetPlaneCheckAtItsLimits)
{
  const float plane[4] = {0, 0, 1, 0};
  struct { float z1, z2; int passes; float enter, leave; int hit; } cases[] = {
      {4, 0.125f, 0, -1, 1, 0},        // ends exactly the epsilon in front: missed
      {4, 0.0625f, 1, 3.875f / 3.9375f, 1, 1},
      {4, 4, 0, -1, 1, 0},             // runs level in front
      {0.0625f, 0.0625f, 0, -1, 1, 0}, // level within the epsilon: not closing in
      {0, -4, 1, -1, 1, 0},            // starts on the plane: wholly behind
      {0, 0, 1, -1, 1, 0},
      {-4, 4, 1, -1, 3.875f / 8, 0},   // from behind: only leaves, later by the epsilon
      {-4, -0.0625f, 1, -1, 1, 0},
  };
  for (auto &c : cases) {
    float start[3] = {5, 5, c.z1}, end[3] = {5, 5, c.z2};
    float enter = -1, leave = 1;
    int hit = 7;
    EXPECT_EQ(CCurvWorld::mfCheckFacetPlane(plane, start, end, &enter, &leave, &hit), c.passes) << c.z1 << " " << c.z2;
    EXPECT_FLOAT_EQ(enter, c.enter) << c.z1 << " " << c.z2;
    EXPECT_FLOAT_EQ(leave, c.leave) << c.z1 << " " << c.z2;
    EXPECT_EQ(hit, c.hit) << c.z1 << " " << c.z2;
  }
}

// A box of half size 8 dropped onto the arch's ridge: each slope's plane
// would stop it at z 54.5 (its far corner reaches the plane extended past
// the apex), but the facets end at the apex, whose top bevel at z 40, moved
// out by the box to 48, stops it with its bottom on the ridge: (52 - 0.125)
// / 100. Beside the ridge, at x 32, the left slope stops it: its corner
// (40, -8) meets z 25 when the centre is at 33.
TEST_F(PatchCollideTest, BoxOnTheRidgeRestsOnTheApexBevel)
{
  ASSERT_NE(mfArch(), nullptr);
  const float len = std::sqrt(40.0f * 40 + 64 * 64);
  // Left slope, box corner (+8, -8): the plane moved out by 832 / len;
  // from z 100 to 0 at x 32: d1 = (-1280 + 6400 - 832) / len, d2 = (-1280 - 832) / len.
  const float d1 = (-1280 + 6400 - 832) / len, d2 = (-1280 - 832) / len;
  struct { float x, fraction, n[3], dist; } cases[] = {
      {64, (52 - 0.125f) / 100, {0, 0, 1}, 48},
      {32, (d1 - 0.125f) / (d1 - d2), {-40 / len, 0, 64 / len}, 832 / len},
  };
  for (auto &c : cases) {
    float start[3] = {c.x, 32, 100}, end[3] = {c.x, 32, 0};
    STraceWork tw = mfBox(8, start);
    STraceResult r = mfClear();
    gCurvWorld.mfTraceToPatch(&tw, start, end, &r, mpPc, 0);
    EXPECT_NEAR(r.mFraction, c.fraction, 1e-5f) << c.x;
    for (int a = 0; a < 3; a++)
      EXPECT_NEAR(r.mPos[a], c.n[a], 1e-5f) << c.x << " axis " << a;
    EXPECT_NEAR(r.mPlaneDist, c.dist, 1e-4f) << c.x;
  }
}

// A crumpled patch whose quads all lean their own way needs more planes than
// the table holds: the overflow is reported once, no facet is made after it,
// and the facets made before it name only planes the patch keeps.
TEST_F(PatchCollideTest, FullPlaneTableIsReportedOnceAndEndsTheFacets)
{
  const int n = 33;
  std::vector<float> p = mfCrumpled(n);
  host().mLog.mEntries.clear();
  mpPc = gCurvWorld.mfCreatePatchFacets(n, n, p.data());
  ASSERT_NE(mpPc, nullptr);
  int reports = 0;
  for (auto &e : host().mLog.mEntries)
    reports += e.mKind == CHostLog::LK_Error && e.mText == "MAX_PATCH_PLANES";
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(mpPc->mNumPlanes, MAX_PATCH_PLANES);
  EXPECT_LT(mpPc->mNumFacets, MAX_PATCH_FACETS);
  for (int f = 0; f < mpPc->mNumFacets; f++) {
    const SFacet &facet = mpPc->mpFacets[f];
    ASSERT_GE(facet.mSurfacePlane, 0);
    ASSERT_LT(facet.mSurfacePlane, mpPc->mNumPlanes);
    for (int k = 0; k < facet.mNumBorders; k++) {
      ASSERT_GE(facet.mBorderPlanes[k], 0) << f;
      ASSERT_LT(facet.mBorderPlanes[k], mpPc->mNumPlanes) << f;
    }
  }
  // The next patch starts with an empty table and reports again.
  gfFreePatchCollide(mpPc);
  mpPc = gCurvWorld.mfCreatePatchFacets(n, n, p.data());
  ASSERT_NE(mpPc, nullptr);
  reports = 0;
  for (auto &e : host().mLog.mEntries)
    reports += e.mKind == CHostLog::LK_Error && e.mText == "MAX_PATCH_PLANES";
  EXPECT_EQ(reports, 2);
}

// A grid limit stops the refinement early: what cannot be split any more
// keeps its chord. A bulge of 200 over 64 units leaves its chord by 100 and
// splits into p, a (16, 0, 100), c (32, 0, 100), b (48, 0, 100), n; at a
// limit of 5 the halves p-a-c and c-b-n still leave their chords by 25 but
// may not split, so a and b go and the apex c stays. At 3 nothing splits and
// the middle control point goes. Limits outside 3..129 are 129.
TEST_F(PatchCollideTest, GridLimitStopsTheRefinement)
{
  auto refine = [&](int limit) {
    gCurvWorld.mGridLimit = limit;
    sGrid.mWidth = 3;
    sGrid.mHeight = 1;
    for (int i = 0; i < 3; i++) {
      float p[3] = {32.0f * i, 0, i == 1 ? 200.0f : 0};
      memcpy(sGrid.mPoints[i][0], p, sizeof(p));
    }
    gCurvWorld.mfSubdivideColumns(&sGrid);
    std::vector<float> xz;
    for (int i = 0; i < sGrid.mWidth; i++)
      xz.insert(xz.end(), {sGrid.mPoints[i][0][0], sGrid.mPoints[i][0][2]});
    return xz;
  };
  EXPECT_EQ(refine(5), std::vector<float>({0, 0, 32, 100, 64, 0}));
  EXPECT_EQ(refine(3), std::vector<float>({0, 0, 64, 0}));
  const std::vector<float> full = refine(MAX_PGRID_SIZE);
  EXPECT_GT(full.size(), 6u);
  for (int outside : {0, 2, -1, 130, 1 << 30})
    EXPECT_EQ(refine(outside), full) << outside;
  // The source may still be as large as the working grid.
  std::vector<float> flat(3 * 129 * 3, 0.0f);
  for (int i = 0; i < 129; i++)
    for (int j = 0; j < 3; j++)
      flat[3 * (i + 129 * j)] = 8.0f * i, flat[3 * (i + 129 * j) + 1] = 8.0f * j;
  gCurvWorld.mGridLimit = 5;
  mpPc = gCurvWorld.mfCreatePatchFacets(129, 3, flat.data());
  EXPECT_NE(mpPc, nullptr);
}

// Smaller tables fill as the full ones do: reported once, nothing past the
// limit kept, and only planes of the patch named by its facets.
TEST_F(PatchCollideTest, SmallerTablesFillAtTheirLimits)
{
  const int n = 9;
  std::vector<float> p = mfCrumpled(n);
  mpPc = gCurvWorld.mfCreatePatchFacets(n, n, p.data());
  ASSERT_NE(mpPc, nullptr);
  const int planes = mpPc->mNumPlanes, facets = mpPc->mNumFacets;
  ASSERT_GT(planes, 100);
  ASSERT_GT(facets, 10);
  ASSERT_LT(planes, MAX_PATCH_PLANES);
  ASSERT_LT(facets, MAX_PATCH_FACETS);
  const struct
  {
    int mPlanes, mFacets;
    const char *mReport;
  } cases[] = {{100, MAX_PATCH_FACETS, "MAX_PATCH_PLANES"}, {MAX_PATCH_PLANES, 10, "MAX_PATCH_FACETS"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mReport);
    gCurvWorld.mPlaneLimit = c.mPlanes;
    gCurvWorld.mFacetLimit = c.mFacets;
    host().mLog.mEntries.clear();
    gfFreePatchCollide(mpPc);
    mpPc = gCurvWorld.mfCreatePatchFacets(n, n, p.data());
    ASSERT_NE(mpPc, nullptr);
    EXPECT_EQ(mfErrors(c.mReport), 1);
    EXPECT_LE(mpPc->mNumPlanes, c.mPlanes);
    EXPECT_LE(mpPc->mNumFacets, c.mFacets);
    if (c.mFacets < MAX_PATCH_FACETS)
      EXPECT_EQ(mpPc->mNumFacets, c.mFacets);
    else
      EXPECT_EQ(mpPc->mNumPlanes, c.mPlanes);
    for (int f = 0; f < mpPc->mNumFacets; f++)
      for (int k = 0; k < mpPc->mpFacets[f].mNumBorders; k++) {
        ASSERT_GE(mpPc->mpFacets[f].mBorderPlanes[k], 0) << f;
        ASSERT_LT(mpPc->mpFacets[f].mBorderPlanes[k], mpPc->mNumPlanes) << f;
      }
  }
  // Limits outside 1..2048 and 1..1024 are the full tables.
  for (int outside : {0, -1})
    for (const auto &limits :
         {std::make_pair(outside, MAX_PATCH_FACETS + 1), std::make_pair(MAX_PATCH_PLANES + 1, 1 << 20)}) {
      gCurvWorld.mPlaneLimit = limits.first;
      gCurvWorld.mFacetLimit = limits.second;
      gfFreePatchCollide(mpPc);
      mpPc = gCurvWorld.mfCreatePatchFacets(n, n, p.data());
      ASSERT_NE(mpPc, nullptr);
      EXPECT_EQ(mpPc->mNumPlanes, planes) << limits.first;
      EXPECT_EQ(mpPc->mNumFacets, facets) << limits.second;
    }
}

} // namespace
