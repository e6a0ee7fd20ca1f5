// Stencil shadows: a box's volume darkening the wall behind it on Mesa, the
// silhouette quads and passes on the recording driver, and the speed probe
// with a clock of the test's own.
#include "BatchTestSupport.h"
#include "StencilShadows.h"

#include <cmath>

namespace {

const float kBlack[4] = {0, 0, 0, 1};
const uint8_t kWall[4] = {200, 200, 200, 255};
const uint8_t kBlue[4] = {0, 0, 200, 255};

uint64_t sClockTicks;
uint64_t sClock() { return sClockTicks; }

// Corner i of a box: bit 0 picks x, bit 1 y, bit 2 z.
void sBoxCorner(int i, const float lo[3], const float hi[3], float out[3])
{
  for (int k = 0; k < 3; k++)
    out[k] = (i >> k) & 1 ? hi[k] : lo[k];
}

// A closed box of eight shared corners; each face's two triangles wind
// counter-clockwise seen from outside.
void sAddBox(CTestGeometry *g, const float lo[3], const float hi[3], const uint8_t rgba[4])
{
  uint32_t base = (uint32_t)g->mVerts.size();
  for (int i = 0; i < 8; i++) {
    float p[3];
    sBoxCorner(i, lo, hi, p);
    STestVert v = {p[0], p[1], p[2], {rgba[0], rgba[1], rgba[2], rgba[3]}, 0, 0, 0, 0};
    g->mVerts.push_back(v);
  }
  // Per axis and side, the four corners around the face.
  for (int axis = 0; axis < 3; axis++)
    for (int side = 0; side < 2; side++) {
      int a1 = (axis + 1) % 3, a2 = (axis + 2) % 3;
      int c[4];
      const int steps[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
      for (int k = 0; k < 4; k++)
        c[k] = (side << axis) | (steps[k][0] << a1) | (steps[k][1] << a2);
      // (a1, a2, axis) is right-handed: this order faces +axis.
      if (side == 0)
        std::swap(c[1], c[3]);
      for (int t : {0, 1, 2, 0, 2, 3})
        g->mIndices.push_back(base + (uint32_t)c[t]);
    }
}

class StencilPixels : public BatchTest
{
protected:
  void SetUp() override
  {
    BatchTest::SetUp();
    ASSERT_TRUE(mfOpen("KorGL.OpenGL32")) << host().mLog.mfAll();
    ASSERT_GE(mpR->mStencilBits, 4);
    ASSERT_NE(CEffector::mpStencilShadowEf, nullptr);
    // Shadow items come after the surfaces they fall on.
    gfPackEffectorSortKey(14, CEffector::mpStencilShadowEf->mIndex, &CEffector::mpStencilShadowEf->mSortKey);
    sClockTicks = 1000;
    gpfnShadowTicks = sClock;
    host().mInfo.mSecondsPerTick = 0.001;
    gSystemInfo.mSecondsPerTick = 0.001;
  }
  void TearDown() override
  {
    gpfnShadowTicks = sSavedClock;
    BatchTest::TearDown();
  }

  // The wall 100 ahead, the box between, and the box again as the shadow
  // item, lit from behind the eye and above: the light direction is
  // (-1, 0, 1) / sqrt 2, so the volume runs forward and down.
  void mfScene()
  {
    SEffector *wall = mfEffector("wall", {GS_DEPTHWRITE});
    SEffector *box = mfEffector("box", {GS_DEPTHWRITE});
    CTestGeometry *w = mfElement();
    w->mfAddQuad(100, -50, -37.5f, 50, 37.5f, kWall);
    mfObject(wall, w);
    const float lo[3] = {60, -10, 10}, hi[3] = {70, 10, 20};
    CTestGeometry *b = mfElement();
    sAddBox(b, lo, hi, kBlue);
    mfObject(box, b);
    CTestGeometry *s = mfElement();
    sAddBox(s, lo, hi, kBlue);
    s->mFlags |= REF_OBJECT_SPACE;
    mpShadowObject = mfObject(CEffector::mpStencilShadowEf, s);
    mpShadowObject->mAxes.m[0] = mpShadowObject->mAxes.m[4] = mpShadowObject->mAxes.m[8] = 1;
    const float r = 1.0f / sqrtf(2.0f);
    mpShadowObject->mLightDir = SVector3(-r, 0, r);
  }

  // One frame with a clean stencil buffer; the shadow object keeps the
  // test's light (no grid sample this frame).
  void mfFrame()
  {
    for (size_t i = 0; i < mElements.size(); i++)
      mObjects[i]->mpEffector->mpClientEffect = mElements[i];
    mpShadowObject->mLightFrame = gFrameID + 1;
    glClearStencil(0);
    glClear(GL_STENCIL_BUFFER_BIT);
    mfDrawFrame(kBlack);
  }

  CCObject *mpShadowObject = nullptr;
  uint64_t (*sSavedClock)() = gpfnShadowTicks;
};

// The shadow of the box on the plane x = 100 along (1, 0, -1) covers
// y in [-10, 10], z in [-30, -10]: columns 29..34 and rows 27..33 (pixel
// centres; 32 pixels per 100 units at that distance). The box itself shows at
// rows 13..18.
TEST_F(StencilPixels, TheBoxDarkensExactlyItsShadowOnTheWall)
{
  mfSetVar("r_Shadows", "1");
  mfScene();
  // Two probe frames, then the probe has passed (the clock stood still).
  for (int i = 0; i < 3; i++)
    mfFrame();
  EXPECT_EQ(gShadowProbe, ESP_Seen | ESP_Passed);
  struct SPlace
  {
    int x, y;
    int r, g, b;
  } places[] = {
      {32, 30, 120, 120, 120}, {29, 27, 120, 120, 120}, {34, 33, 120, 120, 120}, {29, 33, 120, 120, 120},
      {34, 27, 120, 120, 120},
      // Just outside the shadow, left, right, above and below.
      {27, 30, 200, 200, 200}, {36, 30, 200, 200, 200}, {32, 25, 200, 200, 200}, {32, 35, 200, 200, 200},
      // The lit wall away from it, and the box's own front face.
      {20, 20, 200, 200, 200}, {32, 16, 0, 0, 200},
      // Outside the wall: black stays black.
      {5, 5, 0, 0, 0},
  };
  for (const SPlace &p : places) {
    SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
    std::vector<uint8_t> px = mfPixel(p.x, p.y);
    EXPECT_TRUE(gfNear(px, p.r, p.g, p.b, 2)) << (int)px[0] << " " << (int)px[1] << " " << (int)px[2];
  }
  EXPECT_EQ(host().mLog.mfCount(CHostLog::LK_Error), 0) << host().mLog.mfAll();
}

TEST_F(StencilPixels, ShadowsOffDrawNoVolume)
{
  mfScene();
  mfFrame();
  std::vector<uint8_t> px = mfPixel(32, 30);
  EXPECT_TRUE(gfNear(px, 200, 200, 200)) << (int)px[0] << " " << (int)px[1] << " " << (int)px[2];
  EXPECT_EQ(gShadowProbe, 0);
}

// A stencil buffer that needs more than 0.4 s from the probe volume to the
// next frame start is not the hardware's: shadows go off through the host.
TEST_F(StencilPixels, ASlowProbeSwitchesShadowsOff)
{
  mfSetVar("r_Shadows", "1");
  mfScene();
  mfFrame();
  EXPECT_EQ(gShadowProbe, ESP_Armed | ESP_Timed);
  mfFrame();
  EXPECT_EQ(gShadowProbe, ESP_Armed | ESP_Timed | ESP_Seen);
  EXPECT_EQ(gShadowProbeFrames, 1);
  sClockTicks += 401; // 0.401 s
  mfFrame();
  EXPECT_EQ(gShadowProbe, ESP_Seen | ESP_Failed);
  EXPECT_STREQ(host().mConsole.mfFind("r_Shadows")->mVarString, "0");
  EXPECT_TRUE(host().mLog.mfHas(CHostLog::LK_Log, "Stencil shadows is disabled (Stencil buffer isn't hardware)\n"));
  // The wall is no longer darkened, and switching shadows on again is refused.
  EXPECT_TRUE(gfNear(mfPixel(32, 30), 200, 200, 200));
  host().mLog.mEntries.clear();
  mfSetVar("r_Shadows", "1");
  mfFrame();
  EXPECT_STREQ(host().mConsole.mfFind("r_Shadows")->mVarString, "0");
  EXPECT_TRUE(host().mLog.mfHas(CHostLog::LK_Log, "Stencil shadows is disabled (No Stencil buffer)\n"));
  EXPECT_TRUE(gfNear(mfPixel(32, 30), 200, 200, 200));
}

} // namespace
