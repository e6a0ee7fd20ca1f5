// Stencil shadows: a box's volume darkening the wall behind it on Mesa, the
// silhouette quads and passes on the recording driver, and the speed probe
// with a clock of the test's own.
#include "BatchTestSupport.h"
#include "StencilShadows.h"
#include "WorldWalk.h"

#include <cmath>

namespace {

const uint8_t kShadowWall[4] = {200, 200, 200, 255};
const uint8_t kShadowBlue[4] = {0, 0, 200, 255};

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

class StencilPixels : public MesaBatchTest
{
protected:
  void SetUp() override
  {
    MesaBatchTest::SetUp();
    if (HasFatalFailure())
      return;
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
    w->mfAddQuad(100, -50, -37.5f, 50, 37.5f, kShadowWall);
    mfObject(wall, w);
    const float lo[3] = {60, -10, 10}, hi[3] = {70, 10, 20};
    CTestGeometry *b = mfElement();
    sAddBox(b, lo, hi, kShadowBlue);
    mfObject(box, b);
    CTestGeometry *s = mfElement();
    sAddBox(s, lo, hi, kShadowBlue);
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

// The volume's passes on the recording driver, from a batch the test
// writes into the render buffer itself.
class StencilRecorded : public BatchTest
{
protected:
  void SetUp() override
  {
    BatchTest::SetUp();
    mfSetVar("gl_RB_Verts", "2048");
    mfSetVar("gl_RB_Tris", "4096");
    ASSERT_TRUE(mfOpen("KorGL.GLRecorder")) << host().mLog.mfAll();
    mfSetVar("r_Shadows", "1");
    memset(&mObject, 0, sizeof(mObject));
    mObject.mObjLightDir = SVector3(0, 0, 1);
    gCurObject = &mObject;
    gCurView.mFlags = 0;
    gShadowProbe = 0;
  }
  void TearDown() override
  {
    gCurObject = nullptr;
    gCurView.mFlags = 0;
    BatchTest::TearDown();
  }
  // The batch: positions and triangles.
  void mfBatch(const std::vector<SVector3> &points, const std::vector<uint32_t> &indices)
  {
    gfRB_StartGL(CEffector::mpStencilShadowEf, 0);
    for (size_t i = 0; i < points.size(); i++) {
      float *p = reinterpret_cast<float *>(gRB.mpVertBase + i * (size_t)gRB.mVertStride);
      p[0] = points[i].x;
      p[1] = points[i].y;
      p[2] = points[i].z;
    }
    for (size_t i = 0; i < indices.size(); i++)
      gRB.mpIndices[i] = indices[i];
    gRB.mNumVerts = (int)points.size();
    gRB.mNumIndices = (int)indices.size();
  }
  // The volume drawn; the strips of both passes.
  int mfVolumeStrips()
  {
    mRec.ClearCalls();
    mpR->mfDrawShadowVolume();
    return mRec.CountCalls("glBegin");
  }
  CCObject mObject;
};

// Quads come only from edges of light-facing triangles that no other
// light-facing triangle shares; each is drawn once a pass.
TEST_F(StencilRecorded, SilhouetteQuadsFollowTheLitBorder)
{
  const float r = 1.0f / sqrtf(2.0f);
  const std::vector<SVector3> triangle = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  struct SCase
  {
    const char *mName;
    std::vector<SVector3> mPoints;
    std::vector<uint32_t> mIndices;
    SVector3 mLight;
    int mQuads;
  } cases[] = {
      // Light from above: only the top's four border edges (the sides, exactly
      // edge-on to the light, face away).
      {"box from above", {}, {}, {0, 0, 1}, 4},
      // Light from the front and above: front and top lit, six border edges.
      {"box from front", {}, {}, {-r, 0, r}, 6},
      {"open triangle", triangle, {0, 1, 2}, {0, 0, 1}, 3},
      {"triangle facing away", triangle, {0, 2, 1}, {0, 0, 1}, 0},
      {"triangle edge-on", triangle, {0, 1, 2}, {1, 0, 0}, 0},
  };
  const float lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
  CTestGeometry box;
  sAddBox(&box, lo, hi, kShadowBlue);
  for (SCase &c : cases) {
    SCOPED_TRACE(c.mName);
    if (c.mPoints.empty()) {
      for (const STestVert &v : box.mVerts)
        c.mPoints.push_back(SVector3(v.x, v.y, v.z));
      c.mIndices = box.mIndices;
    }
    mObject.mObjLightDir = c.mLight;
    mfBatch(c.mPoints, c.mIndices);
    EXPECT_EQ(mfVolumeStrips(), 2 * c.mQuads);
    EXPECT_EQ(gShadowFrame, gFrameID);
    // The extruded copies lie 512 units away from the light.
    const float *e = gRB.mpNormals;
    EXPECT_NEAR(e[0], c.mPoints[0].x - 512 * c.mLight.x, 1e-3);
    EXPECT_NEAR(e[2], c.mPoints[0].z - 512 * c.mLight.z, 1e-3);
  }
}

// A fan of 34 triangles around vertex 0 offers that vertex 34 edges, of which
// it keeps 32 (0->1 .. 0->32). The rim gives 34 quads, the two open spokes
// 0->1 and 35->0 one each, and 33->0 and 34->0, whose partners 0->33 and
// 0->34 were not kept, one each: 38.
TEST_F(StencilRecorded, AVertexKeepsItsFirst32Edges)
{
  std::vector<SVector3> points = {{0, 0, 0}};
  for (int i = 0; i < 35; i++) {
    float a = (float)i * 10.0f * 3.14159265f / 180.0f;
    points.push_back(SVector3(cosf(a), sinf(a), 0));
  }
  std::vector<uint32_t> indices;
  for (uint32_t t = 0; t < 34; t++)
    for (uint32_t i : {0u, t + 1, t + 2})
      indices.push_back(i);
  mfBatch(points, indices);
  EXPECT_EQ(mfVolumeStrips(), 2 * 38);
  EXPECT_EQ(gShadowEdgeCounts[0], 32);
  EXPECT_EQ(gShadowEdges[0][31].mVertex, 32);
}

// Only the first 2048 triangles count; a triangle naming a vertex past the
// first 1024 takes no part.
TEST_F(StencilRecorded, TheVolumeStaysWithinItsTables)
{
  const std::vector<SVector3> six = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 0, 0}, {6, 0, 0}, {5, 1, 0}};
  std::vector<uint32_t> indices;
  for (int t = 0; t < 2048; t++)
    for (uint32_t i : {0u, 2u, 1u}) // facing away
      indices.push_back(i);
  for (uint32_t i : {3u, 4u, 5u})
    indices.push_back(i);
  mfBatch(six, indices);
  EXPECT_EQ(mfVolumeStrips(), 0);

  std::vector<SVector3> many(1500, SVector3(0, 0, 0));
  for (int i = 0; i < 6; i++)
    many[(size_t)i] = six[(size_t)i];
  many[1400] = SVector3(0, 2, 0);
  mfBatch(many, {0, 1, 1400, 3, 4, 5});
  EXPECT_EQ(mfVolumeStrips(), 2 * 3);
  EXPECT_EQ(gShadowTriLit[0], 0);
  EXPECT_EQ(gShadowTriLit[1], 1);
}

// Front faces count up and back faces down; a portal view's clip plane
// swaps the two. Colour writes are off for both and on again after.
TEST_F(StencilRecorded, PassesCountUpThenDown)
{
  const std::vector<SVector3> triangle = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  for (int portal = 0; portal < 2; portal++) {
    SCOPED_TRACE(portal);
    gCurView.mFlags = portal ? RVF_PORTAL : 0;
    mpR->mfSetCull(2);
    mfBatch(triangle, {0, 1, 2});
    mfVolumeStrips();
    std::vector<std::string> culls = mfCalls("glCullFace");
    std::vector<std::string> expectCulls = {"glCullFace(0x405)", "glCullFace(0x404)"};
    if (portal)
      std::swap(expectCulls[0], expectCulls[1]);
    EXPECT_EQ(culls, expectCulls);
    EXPECT_EQ(mfCalls("glStencilOp"),
              (std::vector<std::string>{"glStencilOp(0x1e00, 0x1e00, 0x1e02)", "glStencilOp(0x1e00, 0x1e00, 0x1e03)"}));
    EXPECT_EQ(mfCalls("glStencilFunc"), std::vector<std::string>{"glStencilFunc(0x207, 1, 0xff)"});
    EXPECT_EQ(mfCalls("glColorMask"),
              (std::vector<std::string>{"glColorMask(0, 0, 0, 0)", "glColorMask(1, 1, 1, 1)"}));
    EXPECT_EQ(gCullMode, portal ? 1 : 0);
  }
}

// The darkening runs only in a frame that drew a volume, and only with
// shadows on and enough stencil bits.
TEST_F(StencilRecorded, DarkeningFollowsTheVolumesOfTheFrame)
{
  const std::vector<SVector3> triangle = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  mRec.ClearCalls();
  gShadowFrame = gFrameID - 1;
  mpR->mfDrawStencilShadow();
  EXPECT_EQ(mRec.NumCalls(), 0);
  mfBatch(triangle, {0, 1, 2});
  mfVolumeStrips();
  mRec.ClearCalls();
  mpR->mfDrawStencilShadow();
  EXPECT_EQ(mfCalls("glStencilFunc"), std::vector<std::string>{"glStencilFunc(0x205, 0, 0xff)"});
  EXPECT_EQ(mfCalls("glColor3f"), std::vector<std::string>{"glColor3f(0.6, 0.6, 0.6)"});
  EXPECT_EQ(mRec.CountCalls("glVertex3f"), 4);
  EXPECT_EQ(mfCalls("glDisable").back(), "glDisable(0xb90)");
  mpR->mStencilBits = 2;
  mRec.ClearCalls();
  mpR->mfDrawStencilShadow();
  mfVolumeStrips();
  EXPECT_EQ(mRec.NumCalls(), 0);
}

// The probe's bits as the frame start moves them.
TEST_F(StencilRecorded, TheFrameStartMovesTheProbe)
{
  struct SCase
  {
    const char *mName;
    int mStencilBits;
    const char *mValue; // r_Shadows set before the step, or null
    int mBefore;
    int mAfter;
    const char *mMessage;
  } cases[] = {
      {"switched on", 8, "1", 0, ESP_Armed, nullptr},
      {"on after a run", 8, "1", ESP_Seen | ESP_Passed, ESP_Seen | ESP_Passed, nullptr},
      {"on without stencil", 2, "1", 0, 0, "Stencil shadows is disabled (No Stencil buffer)\n"},
      {"on after a failure", 8, "1", ESP_Seen | ESP_Failed, ESP_Seen | ESP_Failed,
       "Stencil shadows is disabled (No Stencil buffer)\n"},
      {"switched off", 8, "0", ESP_Armed | ESP_Timed | ESP_Seen | ESP_Passed, ESP_Seen | ESP_Passed, nullptr},
      {"nothing timed", 8, nullptr, ESP_Armed, ESP_Armed, nullptr},
  };
  for (const SCase &c : cases) {
    SCOPED_TRACE(c.mName);
    mfSetVar("r_Shadows", "0");
    mpR->mfShadowProbe();
    mpR->mStencilBits = c.mStencilBits;
    gShadowProbe = c.mBefore;
    if (c.mValue)
      mfSetVar("r_Shadows", c.mValue);
    host().mLog.mEntries.clear();
    mpR->mfShadowProbe();
    EXPECT_EQ(gShadowProbe, c.mAfter);
    EXPECT_EQ(host().mLog.mfHas(CHostLog::LK_Log, "Stencil shadows is disabled"), c.mMessage != nullptr);
    if (c.mMessage) {
      EXPECT_TRUE(host().mLog.mfHas(CHostLog::LK_Log, c.mMessage));
      EXPECT_STREQ(host().mConsole.mfFind("r_Shadows")->mVarString, "0");
      // The switch back is not seen as a switch at the next frame start.
      EXPECT_FALSE(CV_r_Shadows.mVarFlags & CVF_Modified);
    }
  }
}

} // namespace
