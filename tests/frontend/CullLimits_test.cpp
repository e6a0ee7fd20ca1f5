// The culling tests exactly at a frustum plane and a quarter unit past it.
// The planes are set by hand with axial normals (two of them negative) so
// that every distance below is exact in floats.
#include <gtest/gtest.h>

#include <cstring>

#include "Culling.h"
#include "FrontTestVars.h"
#include "View.h"

namespace
{
class CullLimits : public ::testing::Test
{
protected:
  void SetUp() override
  {
    gfSetVariableDefaults();
    memset(&gCurView, 0, sizeof(gCurView));
    memset(&gObjTransform, 0, sizeof(gObjTransform));
    for (int i = 0; i < 3; i++)
      gObjTransform.mObjAxes[i][i] = 1;
    // 10 <= x <= 90, y >= -50, z <= 50.
    mfPlane(0, {1, 0, 0}, 10, 0);
    mfPlane(1, {-1, 0, 0}, -90, 1);
    mfPlane(2, {0, 1, 0}, -50, 0);
    mfPlane(3, {0, 0, -1}, -50, 4);
  }
  void TearDown() override
  {
    memset(&gCurView, 0, sizeof(gCurView));
    memset(&gObjTransform, 0, sizeof(gObjTransform));
    gfSetVariableDefaults();
  }
  static void mfPlane(int i, SVector3 n, float dist, int signBits)
  {
    SPlane &p = gCurView.mFrustum[i];
    p.mNormal = n;
    p.mDist = dist;
    p.mType = 5;
    p.mSignBits = (uint8_t)signBits;
  }
};
} // namespace

TEST_F(CullLimits, SphereTouchingAPlane)
{
  // d below -radius is outside; d = -radius and d = radius are crossing;
  // just past radius on every plane is inside.
  struct { SVector3 centre; float radius; int want; const char *what; } table[] = {
      {{7.5f, 0, 0}, 2.5f, 1, "touching plane 0 from behind"},
      {{7.25f, 0, 0}, 2.5f, 2, "a quarter behind plane 0"},
      {{12.5f, 0, 0}, 2.5f, 1, "touching plane 0 from inside"},
      {{12.75f, 0, 0}, 2.5f, 0, "a quarter inside plane 0"},
      {{92.5f, 0, 0}, 2.5f, 1, "touching plane 1 (negative normal) from behind"},
      {{92.75f, 0, 0}, 2.5f, 2, "a quarter behind plane 1"},
      {{50, -52.5f, 0}, 2.5f, 1, "touching plane 2 from behind"},
      {{50, -52.75f, 0}, 2.5f, 2, "a quarter behind plane 2"},
      {{50, 0, 52.5f}, 2.5f, 1, "touching plane 3 from behind"},
      {{50, 0, 52.75f}, 2.5f, 2, "a quarter behind plane 3"},
      {{50, 0, 47.25f}, 2.5f, 0, "a quarter inside plane 3"},
      {{10, 0, 0}, 0, 1, "a point on plane 0"},
      {{9.75f, 0, 0}, 0, 2, "a point a quarter behind"},
  };
  for (auto &t : table)
    EXPECT_EQ(gfCullSphere(&t.centre, t.radius), t.want) << t.what;
}

TEST_F(CullLimits, BoxTouchingAPlane)
{
  // A box is culled only when wholly behind: a face lying on the plane
  // counts as in front. Each plane's near corner follows its sign bits.
  struct { SVector3 mins, maxs; int box, objBox; const char *what; } table[] = {
      {{0, -1, -1}, {10, 1, 1}, 0, 2, "max x on plane 0"},
      {{0, -1, -1}, {9.75f, 1, 1}, 1, 2, "max x a quarter behind plane 0"},
      {{10, -1, -1}, {20.5f, 1, 1}, 0, 1, "min x on plane 0"},
      {{10.25f, -1, -1}, {20.5f, 1, 1}, 0, 0, "min x a quarter inside plane 0"},
      {{90, -1, -1}, {95.5f, 1, 1}, 0, 2, "min x on plane 1"},
      {{90.25f, -1, -1}, {95.5f, 1, 1}, 1, 2, "min x a quarter behind plane 1"},
      {{80.5f, -1, -1}, {90, 1, 1}, 0, 1, "max x on plane 1"},
      {{50, -1, 50}, {60, 1, 55.5f}, 0, 2, "min z on plane 3"},
      {{50, -1, 50.25f}, {60, 1, 55.5f}, 1, 2, "min z a quarter behind plane 3"},
      {{50, -60, -1}, {60, -50, 1}, 0, 2, "max y on plane 2"},
      {{50, -60, -1}, {60, -50.25f, 1}, 1, 2, "max y a quarter behind plane 2"},
  };
  for (auto &t : table) {
    EXPECT_EQ(gfCullBox(&t.mins, &t.maxs), t.box) << t.what;
    EXPECT_EQ(gfCullObjBox(&t.mins, &t.maxs), t.objBox) << t.what;
    EXPECT_EQ(gfCullObjBox(&t.maxs, &t.mins), t.objBox) << t.what << " (corners swapped)";
  }
}

TEST_F(CullLimits, NoCullSwitchesEveryTest)
{
  SVector3 far(-500.25f, 0, 0), lo(-600, -1, -1), hi(-599.5f, 1, 1), in(50, 0, 0), ilo(40, -1, -1),
      ihi(60, 1, 1);
  struct { int noCull, sphereOut, boxOut, objOut, sphereIn, boxIn, objIn; } table[] = {
      {0, 2, 1, 2, 0, 0, 0},
      {1, 1, 0, 1, 1, 0, 1},
  };
  for (auto &t : table) {
    CV_r_NoCull.mVarInt = t.noCull;
    EXPECT_EQ(gfCullSphere(&far, 1), t.sphereOut) << t.noCull;
    EXPECT_EQ(gfCullBox(&lo, &hi), t.boxOut) << t.noCull;
    EXPECT_EQ(gfCullObjBox(&lo, &hi), t.objOut) << t.noCull;
    EXPECT_EQ(gfCullSphere(&in, 1), t.sphereIn) << t.noCull;
    EXPECT_EQ(gfCullBox(&ilo, &ihi), t.boxIn) << t.noCull;
    EXPECT_EQ(gfCullObjBox(&ilo, &ihi), t.objIn) << t.noCull;
  }
}
