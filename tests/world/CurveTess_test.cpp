// Tessellation of control grids against points and error values worked out
// by hand from the quadratic Bezier formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "CurvePatch.h"
#include "FrontTestVars.h"
#include "TestHost.h"

namespace {

class CurveTessTest : public HostTest
{
protected:
  void SetUp() override
  {
    HostTest::SetUp();
    gfCopySystemInfo(host().mInfo);
    gfSetVariableDefaults();
  }
  void TearDown() override
  {
    gTess.mSizeLimit = MAX_TESS_SIZE;
    delete mpPatch;
    EXPECT_EQ(host().mMemory.mfLiveBlocks(), 0u) << host().mMemory.mfReport();
    HostTest::TearDown();
  }
  // A width x height grid with point (i, j) from f.
  template <class F> static std::vector<SPatchVert> mfGrid(int width, int height, F f)
  {
    std::vector<SPatchVert> g(width * height);
    for (int j = 0; j < height; j++)
      for (int i = 0; i < width; i++) {
        SPatchVert &v = g[i + width * j];
        v = SPatchVert();
        SVector3 p = f(i, j);
        v.mXYZ[0] = p.x, v.mXYZ[1] = p.y, v.mXYZ[2] = p.z;
        v.mST[0] = (float)i;
        v.mST[1] = (float)j;
      }
    return g;
  }
  CRECurvePatch *mfTess(int width, int height, const std::vector<SPatchVert> &g)
  {
    delete mpPatch;
    mpPatch = gTess.mfTessCurve(width, height, g.data());
    return mpPatch;
  }
  const SPatchVert &mfAt(int i, int j) const { return mpPatch->mpGrid[j * mpPatch->mWidth + i]; }
  CRECurvePatch *mpPatch = nullptr;
};

TEST_F(CurveTessTest, RefusesGridsThatAreNotOddAndAtLeastThree)
{
  struct { int w, h; const char *text; } cases[] = {
      {4, 3, "Invalid patch matrix (4 x 3)\n"}, {1, 5, "Invalid patch matrix (1 x 5)\n"},
      {3, 2, "Invalid patch matrix (3 x 2)\n"}, {67, 3, "Invalid patch matrix (67 x 3)\n"}};
  for (auto &c : cases) {
    auto g = mfGrid(c.w, c.h, [](int i, int j) { return SVector3(i * 8.0f, j * 8.0f, 0); });
    EXPECT_EQ(mfTess(c.w, c.h, g), nullptr) << c.w << "x" << c.h;
    EXPECT_TRUE(host().mLog.mfHas(CHostLog::LK_Log, c.text)) << c.text;
  }
}

TEST_F(CurveTessTest, FlatStraightGridKeepsOnlyItsCorners)
{
  auto g = mfGrid(3, 3, [](int i, int j) { return SVector3(i * 32.0f, j * 32.0f, 0); });
  ASSERT_NE(mfTess(3, 3, g), nullptr);
  EXPECT_EQ(mpPatch->mType, ERE_CurvePatch);
  EXPECT_EQ(mpPatch->mFlags, 3);
  EXPECT_EQ(mpPatch->mbDLight, 1);
  ASSERT_EQ(mpPatch->mWidth, 2);
  ASSERT_EQ(mpPatch->mHeight, 2);
  const float corners[4][2] = {{0, 0}, {64, 0}, {0, 64}, {64, 64}};
  for (int k = 0; k < 4; k++) {
    const SPatchVert &v = mpPatch->mpGrid[k];
    EXPECT_FLOAT_EQ(v.mXYZ[0], corners[k][0]);
    EXPECT_FLOAT_EQ(v.mXYZ[1], corners[k][1]);
    EXPECT_FLOAT_EQ(v.mST[0], corners[k][0] / 32);
    EXPECT_NEAR(v.mNormal[2], 1.0f, 1e-6f);
  }
  EXPECT_FLOAT_EQ(mpPatch->mCenter.x, 32);
  EXPECT_FLOAT_EQ(mpPatch->mCenter.y, 32);
  EXPECT_NEAR(mpPatch->mRadius, std::sqrt(2.0f) * 32, 1e-4f);
  EXPECT_FLOAT_EQ(mpPatch->mLodRadius, mpPatch->mRadius);
}

// z = 80 t (1 - t) along x = 64 t: the arch of control heights 0, 40, 0.
TEST_F(CurveTessTest, BulgingColumnIsRefinedOntoTheCurve)
{
  auto g = mfGrid(3, 3, [](int i, int j) { return SVector3(i * 32.0f, j * 32.0f, i == 1 ? 40.0f : 0.0f); });
  ASSERT_NE(mfTess(3, 3, g), nullptr);
  // Curve distances 20 and 4.24 are split (above 4); the quarters' 0.91
  // and 1.19 are not. Rows are straight and drop to two.
  ASSERT_EQ(mpPatch->mWidth, 9);
  ASSERT_EQ(mpPatch->mHeight, 2);
  for (int i = 0; i < 9; i++) {
    float t = i / 8.0f;
    for (int j = 0; j < 2; j++) {
      EXPECT_NEAR(mfAt(i, j).mXYZ[0], 64 * t, 1e-4f) << i;
      EXPECT_NEAR(mfAt(i, j).mXYZ[1], 64.0f * j, 1e-4f) << i;
      EXPECT_NEAR(mfAt(i, j).mXYZ[2], 80 * t * (1 - t), 1e-4f) << i;
      EXPECT_NEAR(mfAt(i, j).mST[0], 2 * t, 1e-5f) << i;
    }
  }
  // 1 / distance for the examined columns; the split points (2 and 6) keep
  // the value of their last split, and the middle one was never examined.
  const float err[9] = {0, 1.0965856f, 0.2358495f, 0.8381527f, 0, 0.8381527f, 0.2358495f, 1.0965856f, 0};
  for (int i = 0; i < 9; i++)
    EXPECT_NEAR(mpPatch->mpWidthErr[i], err[i], 1e-4f) << i;
  EXPECT_EQ(mpPatch->mpHeightErr[0], 0);
  EXPECT_EQ(mpPatch->mpHeightErr[1], 0);
  // The apex faces straight up; the box holds the curve.
  EXPECT_NEAR(mfAt(4, 0).mNormal[0], 0, 1e-5f);
  EXPECT_NEAR(mfAt(4, 0).mNormal[2], 1, 1e-5f);
  EXPECT_NEAR(mpPatch->mMaxs.z, 20, 1e-4f);
}

// A long shallow arc: its distance of 10000 quarters with every split, so
// it would want 129 columns; it stops at the working grid's width, or at the
// largest odd width within a lower limit (outside 3..65 the limit is 65).
TEST_F(CurveTessTest, SteepCurveStopsAtTheWorkingGridWidth)
{
  auto g = mfGrid(3, 3, [](int i, int j) { return SVector3(i * 100000.0f, j * 32.0f, i == 1 ? 20000.0f : 0.0f); });
  const struct
  {
    int mLimit, mWidth;
  } cases[] = {{MAX_TESS_SIZE, MAX_TESS_SIZE}, {33, 33}, {20, 19}, {3, 3},
               {2, MAX_TESS_SIZE},             {0, MAX_TESS_SIZE}, {66, MAX_TESS_SIZE}};
  for (const auto &c : cases) {
    gTess.mSizeLimit = c.mLimit;
    ASSERT_NE(mfTess(3, 3, g), nullptr) << c.mLimit;
    gTess.mSizeLimit = MAX_TESS_SIZE;
    EXPECT_EQ(mpPatch->mWidth, c.mWidth) << c.mLimit;
    EXPECT_EQ(mpPatch->mHeight, 2) << c.mLimit;
  }
}

// What a larger grid left in the working grid is never read: a tall grid
// turned after the steep one comes out as it did before it.
TEST_F(CurveTessTest, LeftoversOfALargerGridAreNotRead)
{
  const float z[5] = {0, 4, 0, 2, 0};
  auto tall = mfGrid(3, 5, [&](int i, int j) { return SVector3(i * 32.0f, j * 16.0f, z[j]); });
  auto steep =
      mfGrid(3, 3, [](int i, int j) { return SVector3(i * 100000.0f, j * 32.0f, i == 1 ? 20000.0f : 0.0f); });
  ASSERT_NE(mfTess(3, 5, tall), nullptr);
  std::vector<SPatchVert> first(mpPatch->mpGrid, mpPatch->mpGrid + mpPatch->mWidth * mpPatch->mHeight);
  ASSERT_NE(mfTess(3, 3, steep), nullptr);
  ASSERT_NE(mfTess(3, 5, tall), nullptr);
  ASSERT_EQ((size_t)(mpPatch->mWidth * mpPatch->mHeight), first.size());
  EXPECT_EQ(memcmp(mpPatch->mpGrid, first.data(), first.size() * sizeof(SPatchVert)), 0);
}

// Two rows bulging by different amounts and straight columns: the grid is
// turned so that the width is the larger side, its columns reversed.
TEST_F(CurveTessTest, TallGridIsTurned)
{
  const float z[5] = {0, 4, 0, 2, 0};
  auto g = mfGrid(3, 5, [&](int i, int j) { return SVector3(i * 32.0f, j * 16.0f, z[j]); });
  ASSERT_NE(mfTess(3, 5, g), nullptr);
  ASSERT_EQ(mpPatch->mWidth, 5);
  ASSERT_EQ(mpPatch->mHeight, 2);
  // New column k is old row 4 - k; new row 0 is old column 0.
  struct { int i, j; float x, y, z; } points[] = {
      {0, 0, 0, 64, 0}, {1, 0, 0, 48, 1}, {3, 0, 0, 16, 2}, {4, 0, 0, 0, 0}, {0, 1, 64, 64, 0}, {3, 1, 64, 16, 2}};
  for (auto &p : points) {
    EXPECT_NEAR(mfAt(p.i, p.j).mXYZ[0], p.x, 1e-4f) << p.i << "," << p.j;
    EXPECT_NEAR(mfAt(p.i, p.j).mXYZ[1], p.y, 1e-4f) << p.i << "," << p.j;
    EXPECT_NEAR(mfAt(p.i, p.j).mXYZ[2], p.z, 1e-4f) << p.i << "," << p.j;
  }
  // Row 3 (distance 1) becomes column 1, row 1 (distance 2) column 3.
  const float err[5] = {0, 1, 0, 0.5f, 0};
  for (int k = 0; k < 5; k++)
    EXPECT_NEAR(mpPatch->mpWidthErr[k], err[k], 1e-5f) << k;
}

// A closed loop of four segments, extruded along z: the seam's normal is
// the loop's outward direction only when the normals wrap across it.
TEST_F(CurveTessTest, ClosedLoopHasSmoothNormalsAcrossTheSeam)
{
  const float loop[9][2] = {{10, 0}, {10, 10}, {0, 10}, {-10, 10}, {-10, 0}, {-10, -10}, {0, -10}, {10, -10}, {10, 0}};
  auto g = mfGrid(9, 3, [&](int i, int j) { return SVector3(loop[i][0], loop[i][1], j * 16.0f); });
  ASSERT_NE(mfTess(9, 3, g), nullptr);
  ASSERT_EQ(mpPatch->mWidth, 9);
  for (int j = 0; j < mpPatch->mHeight; j++)
    for (int i : {0, 8}) {
      EXPECT_NEAR(mfAt(i, j).mNormal[0], 1, 1e-5f) << i << "," << j;
      EXPECT_NEAR(mfAt(i, j).mNormal[1], 0, 1e-5f) << i << "," << j;
      EXPECT_NEAR(mfAt(i, j).mNormal[2], 0, 1e-5f) << i << "," << j;
    }
}

} // namespace
