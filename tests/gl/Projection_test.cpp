// The view's projection with the renderer linked in: the frame's fields of
// view and the depth range give the device matrix, and host values that
// would divide by zero still give finite numbers.
#include <cmath>

#include "GLTestSupport.h"
#include "View.h"

TEST_F(GLTest, ProjectionOfTheFrameAndOfHostValuesOutOfRange)
{
  ASSERT_TRUE(mfOpenDriver("KorGL.GLRecorder"));
  ASSERT_TRUE(mfMakeContext());
  struct SCase
  {
    float mFovX, mFovY;
    const char *mNear, *mFar;
    bool mExact;
  };
  const SCase kCases[] = {
    {90, 90, "4", "4096", true},
    {0, 180, "4", "4096", false},
    {90, 90, "0", "0", false},
    {NAN, 90, "8", "-1", false},
  };
  for (const SCase &c : kCases) {
    SCOPED_TRACE(c.mNear);
    mfSetVar("r_ZNear", c.mNear);
    mfSetVar("r_ZFar", c.mFar);
    memset(&gRenderFrame, 0, sizeof(gRenderFrame));
    gRenderFrame.mFovX = c.mFovX;
    gRenderFrame.mFovY = c.mFovY;
    memset(&gCurView, 0, sizeof(gCurView));
    mpR->mfSetProjection();
    const float *m = gCurView.mProjection.m;
    for (int i = 0; i < 16; i++)
      EXPECT_TRUE(std::isfinite(m[i])) << i;
    EXPECT_EQ(m[11], -1.0f);
    if (c.mExact) {
      EXPECT_NEAR(m[0], 1.0f, 1e-5f);
      EXPECT_NEAR(m[5], 1.0f, 1e-5f);
      EXPECT_NEAR(m[10], -4100.0f / 4092.0f, 1e-5f);
      EXPECT_NEAR(m[14], -2.0f * 4096 * 4 / 4092.0f, 1e-4f);
    }
  }
}
