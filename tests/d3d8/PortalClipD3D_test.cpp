// The clip plane of a portal view on the device: the device takes the plane
// in the space its view matrix maps from, and an object is drawn under its
// own model-view, so every object gets the portal's plane in its own space.
#include "D3DTestSupport.h"

namespace {

class PortalClipD3D : public D3DTest
{
protected:
  void SetUp() override
  {
    D3DTest::SetUp();
    mSavedView = gCurView;
    ASSERT_EQ(mfSetRes(), 1) << host().mLog.mfAll();
    KorD3DSetRecording(1);
    // The eye at the origin looking along +x, up +z: eye x = -world y,
    // eye y = world z, eye z = -world x. The portal keeps world y >= 4.
    memset(&gCurView, 0, sizeof gCurView);
    gCurView.mForward = SVector3(1, 0, 0);
    gCurView.mLeft = SVector3(0, 1, 0);
    gCurView.mUp = SVector3(0, 0, 1);
    gCurView.mFlags = RVF_PORTAL;
    gCurView.mClipPlane[1] = 1;
    gCurView.mClipPlane[3] = 4;
    SMatrix44 &v = gCurView.mTransform.mModelView;
    v.m[1 * 4 + 0] = -1;
    v.m[2 * 4 + 1] = 1;
    v.m[0 * 4 + 2] = -1;
    v.m[15] = 1;
  }
  void TearDown() override
  {
    gCurView = mSavedView;
    D3DTest::TearDown();
  }
  const KorD3DState &mfState() { return *KorD3DGetState(mpR->mpDevice); }
  SRenderView mSavedView;
};

// Object to world (rows: the images of the object's axes, then its
// origin) times the view matrix: the object's model-view.
SMatrix44 sModelView(const float objectToWorld[16], const SMatrix44 &view)
{
  SMatrix44 m{};
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++)
      for (int k = 0; k < 4; k++)
        m.m[i * 4 + j] += objectToWorld[i * 4 + k] * view.m[k * 4 + j];
  return m;
}

TEST_F(PortalClipD3D, EachObjectGetsThePortalPlaneInItsOwnSpace)
{
  struct Case
  {
    const char *name;
    float objectToWorld[16];
    float plane[4]; // kept: plane . (object point, 1) >= 0
  } cases[] = {
      {"the view itself", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {0, 1, 0, -4}},
      // World y = object y + 10 >= 4: object y >= -6.
      {"moved 10 along y", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 10, 0, 1}, {0, 1, 0, 6}},
      // Object x runs along world y: world y = object x + 10.
      {"turned a quarter about z", {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 10, 0, 1}, {1, 0, 0, 6}},
      // World y = 2 object y - 2 >= 4: object y >= 3.
      {"scaled twice, moved -2", {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, -2, 0, 1}, {0, 2, 0, -6}},
  };
  mpR->mfPrepareView(1);
  EXPECT_EQ(mfState().renderStates[D3DRS_CLIPPLANEENABLE], 1u);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SMatrix44 m = sModelView(c.objectToWorld, gCurView.mTransform.mModelView);
    EXPECT_EQ(mpR->mfLoadViewMatrix(m), D3D_OK);
    for (int i = 0; i < 4; i++)
      EXPECT_NEAR(mfState().clipPlane[i], c.plane[i], 1e-5) << i;
    EXPECT_EQ(memcmp(&mfState().view, m.m, sizeof m.m), 0);
  }
}

// A view without a portal leaves the plane off and the view matrix as given.
TEST_F(PortalClipD3D, APlainViewHasNoPlane)
{
  gCurView.mFlags = 0;
  mpR->mfPrepareView(1);
  EXPECT_EQ(mfState().renderStates[D3DRS_CLIPPLANEENABLE], 0u);
  EXPECT_EQ(KorD3DCountCalls("SetClipPlane"), 0);
  EXPECT_EQ(memcmp(&mfState().view, gCurView.mTransform.mModelView.m, sizeof(SMatrix44)), 0);
}

} // namespace
