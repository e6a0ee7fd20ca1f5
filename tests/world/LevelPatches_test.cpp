// Curved surfaces of a level written by the level writer: the loader makes
// their elements through the patch operations, with collision facets, the
// surface's own bounds for the distance, and a place in the leaf's colliders.
#include <cmath>

#include "CurvWorld.h"
#include "CurvePatch.h"
#include "LevelTestSupport.h"

namespace {

class LevelPatchTest : public LevelTest
{
protected:
  void SetUp() override
  {
    LevelTest::SetUp();
    gfInstallCurvePatchOps();
  }
  // The vault over x 32..160, y 32..96 rising from z 64 to 96 in the hall.
  static SLevelDesc mfWithArch()
  {
    SLevelDesc d = mfTwoRooms();
    d.mPatches.push_back(gfLevelArch(0, "T/arch", {32, 32, 64}, {160, 96, 96}));
    return d;
  }
  static CRECurvePatch *mfPatchOf(CModelBsp *w, int *surface = nullptr)
  {
    for (int i = 0; i < w->mNumSurfaces; i++) {
      CREBase *e = w->mSurfaces[i].mpElement;
      if (e && e->mType == ERE_CurvePatch) {
        if (surface)
          *surface = i;
        return static_cast<CRECurvePatch *>(e);
      }
    }
    return nullptr;
  }
};

TEST_F(LevelPatchTest, ArchLoadsAsACollidingPatch)
{
  CModelBsp *w = mfWriteAndLoad(mfWithArch());
  ASSERT_TRUE(w && w->mbLoaded) << host().mLog.mfAll();
  EXPECT_EQ(w->mNumPatchesLoaded, 1);
  int s = -1;
  CRECurvePatch *p = mfPatchOf(w, &s);
  ASSERT_NE(p, nullptr);
  ASSERT_NE(p->mpCollide, nullptr);
  EXPECT_EQ(p->mFlags & REF_COLLIDER, REF_COLLIDER);
  EXPECT_GE(p->mWidth, 5); // the curve is refined
  EXPECT_EQ(p->mHeight, 2);
  // The crown of the drawn grid, facing down.
  EXPECT_NEAR(p->mMaxs.z, 96, 1e-3f);
  const SPatchVert &crown = p->mpGrid[p->mWidth / 2];
  EXPECT_NEAR(crown.mXYZ[0], 96, 1e-3f);
  EXPECT_NEAR(crown.mNormal[2], -1, 1e-4f);
  // The distance sphere is the surface's bounds: control points up to z 128.
  EXPECT_NEAR(p->mLodCenter.z, 96, 1e-4f);
  EXPECT_NEAR(p->mLodRadius, std::sqrt(64.0f * 64 + 32 * 32 + 32 * 32), 1e-3f);
  // The hall's leaf lists it among its colliders.
  SVector3 inHall(96, 64, 80);
  const SLevelLeaf *leaf = w->mfPointInLeaf(&inHall);
  ASSERT_NE(leaf, nullptr);
  bool listed = false;
  for (int k = 0; k < leaf->mNumColliders; k++)
    listed |= leaf->mppColliders[k] == p;
  EXPECT_TRUE(listed);

  // A point rising under the left slope (64, 64) -> (96, 96) stops at z 88,
  // the epsilon measured along the slope's normal (z part 2 / sqrt 5).
  STraceWork tw;
  memset(&tw, 0, sizeof(tw));
  STraceResult r;
  memset(&r, 0, sizeof(r));
  r.mFraction = 1;
  float start[3] = {80, 64, 0}, end[3] = {80, 64, 120};
  p->mfTrace(&tw, start, end, &r, 1);
  EXPECT_NEAR(r.mFraction, (88 - 0.125f * std::sqrt(5.0f) / 2) / 120, 1e-5f);
  EXPECT_LT(r.mPos[2], 0);
}

TEST_F(LevelPatchTest, BadGridsLeaveTheSurfaceEmpty)
{
  // An even grid is refused by the tessellator; one its points do not fill
  // by the loader; one whose points all coincide has no facets.
  struct { int w, h, points; const char *log, *error; bool element; } cases[] = {
      {4, 3, 12, "Invalid patch matrix (4 x 3)\n", nullptr, false},
      {5, 3, 9, nullptr, "Bad Curve patch definition", false},
      {3, 3, 9, nullptr, nullptr, true},
  };
  for (auto &c : cases) {
    SLevelDesc d = mfWithArch();
    SLevelPatch &p = d.mPatches[0];
    p.mWidth = c.w;
    p.mHeight = c.h;
    if (c.element)
      p.mPos.assign(9, p.mPos[0]);
    else
      p.mPos.resize(c.points, p.mPos[0]);
    CModelBsp *w = mfWriteAndLoad(d);
    ASSERT_TRUE(w && w->mbLoaded);
    CRECurvePatch *patch = mfPatchOf(w);
    EXPECT_EQ(patch != nullptr, c.element) << c.w << "x" << c.h;
    if (patch) {
      ASSERT_NE(patch->mpCollide, nullptr);
      EXPECT_EQ(patch->mpCollide->mNumFacets, 0);
    }
    if (c.log) {
      EXPECT_TRUE(mfLogged(c.log) && mfLogged("Empty curve patch!\n")) << host().mLog.mfAll();
    }
    if (c.error) {
      EXPECT_TRUE(mfErrored(c.error)) << host().mLog.mfAll();
    }
    CModel::mfClearAll();
  }
}

} // namespace
