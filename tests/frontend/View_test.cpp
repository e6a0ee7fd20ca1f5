// Views from frames, the view and object transforms, the frustum and the
// culling tests, projection to the screen, light-grid sampling and the border.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "CObject.h"
#include "Culling.h"
#include "FakeRender.h"
#include "FrontTestVars.h"
#include "TestHost.h"
#include "View.h"
#include "World.h"
#include "WorldWalk.h"

namespace {

class View : public HostTest
{
protected:
  void SetUp() override
  {
    HostTest::SetUp();
    gfSetVariableDefaults();
    gfResetWorldWalk();
    memset(&gRenderFrame, 0, sizeof(gRenderFrame));
    memset(&gCurView, 0, sizeof(gCurView));
    gSunDir = SVector3(0.441835f, 0.56807f, 0.694313f);
    gbBGRA = 0;
    mpRender = new CFakeRender3D();
    mpRender->mScreenWidth = 640;
    mpRender->mScreenHeight = 480;
    mpRender->mOverbrightScale = 1;
    mpRender->mOverbrightByte = 255;
  }
  void TearDown() override
  {
    delete mpRender;
    delete gpWorld;
    gpWorld = nullptr;
    gfSetVariableDefaults();
    gfResetWorldWalk();
    HostTest::TearDown();
  }

  // Makes the frame current and builds the view, view matrix, projection and frustum.
  void mfSetupView(float fovX, float fovY, SVector3 org, SVector3 angles, int x = 0, int y = 0, int w = 640,
                   int h = 480)
  {
    SRenderFrame f;
    memset(&f, 0, sizeof(f));
    f.mX = x;
    f.mY = y;
    f.mWidth = w;
    f.mHeight = h;
    f.mFovX = fovX;
    f.mFovY = fovY;
    f.mViewOrg = org;
    f.mViewAngles = angles;
    gfSetRenderFrame(&f);
    gfViewFromFrame(&gRenderFrame, mpRender->mScreenHeight, &gCurView);
    gfBuildProjection(fovX, fovY, 4, 8192, &gCurView.mProjection);
    mpRender->mfSetViewMatrix();
    mpRender->mfSetupFrustum();
  }

  CFakeRender3D *mpRender = nullptr;
};

void sExpectNear(const SVector3 &a, const SVector3 &b, float eps, const char *what)
{
  EXPECT_NEAR(a.x, b.x, eps) << what;
  EXPECT_NEAR(a.y, b.y, eps) << what;
  EXPECT_NEAR(a.z, b.z, eps) << what;
}

} // namespace

// Points straight ahead, to the right and above land where the field of view
// and the viewport say, for a table of frames.
TEST_F(View, FramesToViewsAndProjection)
{
  struct SCase
  {
    float fovX, fovY;
    SVector3 org, angles;
    int x, y, w, h;
    int viewY;         // viewport y counted from the window's bottom
    SVector3 forward;  // expected axes
    SVector3 left;
  } cases[] = {
      {90, 90, {0, 0, 0}, {0, 0, 0}, 0, 0, 640, 480, 0, {1, 0, 0}, {0, 1, 0}},
      {90, 73.74f, {10, 20, 30}, {0, 90, 0}, 0, 0, 640, 480, 0, {0, 1, 0}, {-1, 0, 0}},
      {75, 60, {0, 0, 0}, {0, 180, 0}, 100, 40, 320, 200, 240, {-1, 0, 0}, {0, -1, 0}},
      {60, 45, {-5, 0, 7}, {90, 0, 0}, 16, 0, 400, 300, 180, {0, 0, -1}, {0, 1, 0}},
  };
  for (const SCase &c : cases) {
    mfSetupView(c.fovX, c.fovY, c.org, c.angles, c.x, c.y, c.w, c.h);
    const SRenderView &v = gCurView;
    EXPECT_EQ(v.mViewX, c.x);
    EXPECT_EQ(v.mViewY, c.viewY);
    EXPECT_EQ(v.mViewWidth, c.w);
    EXPECT_EQ(v.mViewHeight, c.h);
    sExpectNear(v.mOrigin, c.org, 0, "origin");
    sExpectNear(v.mPVSOrigin, c.org, 0, "pvs origin");
    sExpectNear(v.mForward, c.forward, 1e-5f, "forward");
    sExpectNear(v.mLeft, c.left, 1e-5f, "left");

    // A point 100 ahead maps to eye (0, 0, -100) and to the viewport's centre.
    float eye[4], clip[4], ndc[2];
    int px[2];
    SVector3 ahead = c.org + c.forward * 100;
    gfProjectPoint(&ahead, &v.mTransform.mModelView, &v.mProjection, eye, clip);
    EXPECT_NEAR(eye[0], 0, 1e-3f);
    EXPECT_NEAR(eye[1], 0, 1e-3f);
    EXPECT_NEAR(eye[2], -100, 1e-3f);
    EXPECT_NEAR(eye[3], 1, 1e-6f);
    ASSERT_EQ(gfClipToScreen(clip, &v, ndc, px), 1);
    EXPECT_EQ(px[0], (int)(c.w * 0.5f + 0.5f));
    EXPECT_EQ(px[1], (int)(c.h * 0.5f + 0.5f));

    // On the right edge of the horizontal field of view: normalised x = 1.
    float t = tanf(c.fovX * 3.14159265f / 360);
    SVector3 right = c.org + c.forward * 100 - c.left * (100 * t);
    gfProjectPoint(&right, &v.mTransform.mModelView, &v.mProjection, eye, clip);
    gfClipToScreen(clip, &v, ndc, px);
    EXPECT_NEAR(ndc[0], 1, 1e-4f);
    EXPECT_NEAR(ndc[1], 0, 1e-4f);
    // Half-way up the vertical field: normalised y = 0.5.
    float u = tanf(c.fovY * 3.14159265f / 360);
    SVector3 up = c.org + c.forward * 100 + v.mUp * (50 * u);
    gfProjectPoint(&up, &v.mTransform.mModelView, &v.mProjection, eye, clip);
    gfClipToScreen(clip, &v, ndc, px);
    EXPECT_NEAR(ndc[1], 0.5f, 1e-4f);
    EXPECT_EQ(px[1], (int)((0.5f + 1) * c.h * 0.5f + 0.5f));
  }
}

TEST_F(View, PointsOnOrBehindTheEyeHaveNoScreenPlace)
{
  mfSetupView(90, 90, {0, 0, 0}, {0, 0, 0});
  float eye[4], clip[4], ndc[2];
  int px[2];
  for (SVector3 p : {SVector3(-10, 0, 0), SVector3(0, 5, 0)}) {
    gfProjectPoint(&p, &gCurView.mTransform.mModelView, &gCurView.mProjection, eye, clip);
    EXPECT_EQ(gfClipToScreen(clip, &gCurView, ndc, px), 0);
    EXPECT_EQ(px[0], -1);
    EXPECT_EQ(px[1], -1);
  }
}

TEST_F(View, ObjectTransformAndLights)
{
  mfSetupView(90, 90, {10, 0, 0}, {0, 0, 0});
  CCObject obj{};
  obj.mLightDir = SVector3(0, 0, -1);
  gCurObject = &obj;
  // An object at (110, 0, 0) turned 90 degrees about z: its forward is world +y.
  SVector3 origin(110, 0, 0);
  SVector3 axes[3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
  mpRender->mfSetObjectMatrix(&origin, axes);
  sExpectNear(gObjTransform.mEyePos, SVector3(0, 100, 0), 1e-4f, "eye in object space");
  sExpectNear(obj.mObjLightDir, SVector3(0, 0, -1), 1e-6f, "light dir in object space");
  // The object's own point (0, 10, 0) is world (100, 0, 0): 90 ahead of the eye.
  float eye[4], clip[4];
  SVector3 p(0, 10, 0);
  gfProjectPoint(&p, &gObjTransform.mModelView, &gCurView.mProjection, eye, clip);
  EXPECT_NEAR(eye[0], 0, 1e-4f);
  EXPECT_NEAR(eye[1], 0, 1e-4f);
  EXPECT_NEAR(eye[2], -90, 1e-4f);

  SDynLight lights[2] = {};
  lights[0].mOrigin = SVector3(110, 5, 0);
  lights[1].mOrigin = SVector3(100, 0, 3);
  gRenderFrame.mpDLights = lights;
  gRenderFrame.mNumDLights = 2;
  mpRender->mfSetObjectLights();
  EXPECT_EQ(gNumActiveDLights, 2);
  sExpectNear(lights[0].mObjOrigin, SVector3(5, 0, 0), 1e-5f, "light 0");
  sExpectNear(lights[1].mObjOrigin, SVector3(0, 10, 3), 1e-5f, "light 1");
  mpRender->mfSetWorldLights();
  sExpectNear(lights[1].mObjOrigin, lights[1].mOrigin, 0, "world light");
  gCurObject = nullptr;
}

TEST_F(View, FrameCopyChecksTheHostsCounts)
{
  SDynLight hostLights[40] = {};
  for (int i = 0; i < 40; i++)
    hostLights[i].mRadius = (float)i;
  SRenderFrame f;
  memset(&f, 0, sizeof(f));
  f.mNumDLights = 40;
  f.mpDLights = hostLights;
  f.mNumObjects = 5; // no array
  gfSetRenderFrame(&f);
  EXPECT_EQ(gRenderFrame.mNumDLights, MAX_DLIGHTS);
  EXPECT_EQ(gRenderFrame.mpDLights, gfFrameLights());
  EXPECT_EQ(gRenderFrame.mpDLights[31].mRadius, 31);
  EXPECT_EQ(gRenderFrame.mNumObjects, 0);
  EXPECT_EQ(gNumObjects, 0);
  f.mNumDLights = -3;
  gfSetRenderFrame(&f);
  EXPECT_EQ(gRenderFrame.mNumDLights, 0);
  f.mNumDLights = 4;
  f.mpDLights = nullptr;
  gfSetRenderFrame(&f);
  EXPECT_EQ(gRenderFrame.mNumDLights, 0);
}

// Whole-degree half-angles: 90 gives 45, 75 gives 52 (not 52.5).
TEST_F(View, FrustumPlanes)
{
  struct SCase
  {
    float fovX, fovY;
    int hx, hy;
  } cases[] = {{90, 90, 45, 45}, {75, 60, 52, 60}, {120, 91, 30, 44}};
  for (const SCase &c : cases) {
    mfSetupView(c.fovX, c.fovY, {1, 2, 3}, {0, 30, 0});
    const SRenderView &v = gCurView;
    for (int i = 0; i < 4; i++) {
      const SPlane &p = v.mFrustum[i];
      float half = (float)(i < 2 ? c.hx : c.hy) * 3.14159265f / 180;
      EXPECT_NEAR(gfDot(p.mNormal, v.mForward), cosf(half), 1e-5f) << c.fovX << " plane " << i;
      const SVector3 &side = i < 2 ? v.mLeft : v.mUp;
      EXPECT_NEAR(fabsf(gfDot(p.mNormal, side)), sinf(half), 1e-5f);
      EXPECT_EQ(p.mType, 5);
      EXPECT_NEAR(p.mDist, gfDot(v.mOrigin, p.mNormal), 1e-5f);
      uint8_t bits = (p.mNormal.x < 0 ? 1 : 0) | (p.mNormal.y < 0 ? 2 : 0) | (p.mNormal.z < 0 ? 4 : 0);
      EXPECT_EQ(p.mSignBits, bits);
    }
    // The two planes of a pair lean to opposite sides.
    EXPECT_LT(gfDot(v.mFrustum[0].mNormal, v.mLeft) * gfDot(v.mFrustum[1].mNormal, v.mLeft), 0);
    EXPECT_LT(gfDot(v.mFrustum[2].mNormal, v.mUp) * gfDot(v.mFrustum[3].mNormal, v.mUp), 0);
  }
}

// The eye at the origin looking down +x with a 90 x 90 view: the volume is
// |y| < x and |z| < x.
TEST_F(View, CullingOnEachSideOfEachPlane)
{
  mfSetupView(90, 90, {0, 0, 0}, {0, 0, 0});
  struct SCase
  {
    const char *what;
    SVector3 center;
    float half;      // box half-size and sphere radius
    int box;         // gfCullBox
    int sphere;      // gfCullSphere
    int objBox;      // gfCullObjBox at the identity transform
  } cases[] = {
      {"inside", {100, 0, 0}, 10, 0, 0, 0},
      {"left of y = x", {100, 150, 0}, 10, 1, 2, 2},
      {"right of y = -x", {100, -150, 0}, 10, 1, 2, 2},
      {"above z = x", {100, 0, 150}, 10, 1, 2, 2},
      {"below z = -x", {100, 0, -150}, 10, 1, 2, 2},
      {"crossing the left plane", {100, 100, 0}, 10, 0, 1, 1},
      {"crossing the bottom plane", {100, 0, -100}, 10, 0, 1, 1},
      {"behind the eye", {-100, 0, 0}, 10, 1, 2, 2},
      {"a point inside", {50, 10, -10}, 0, 0, 0, 0},
      {"a point outside", {50, 60, 0}, 0, 1, 2, 2},
  };
  for (const SCase &c : cases) {
    SVector3 mins = c.center - SVector3(c.half, c.half, c.half);
    SVector3 maxs = c.center + SVector3(c.half, c.half, c.half);
    EXPECT_EQ(gfCullBox(&mins, &maxs), c.box) << c.what;
    EXPECT_EQ(gfCullSphere(&c.center, c.half), c.sphere) << c.what;
    EXPECT_EQ(gfCullObjBox(&maxs, &mins), c.objBox) << c.what;
  }

  CV_r_NoCull.mVarInt = 1;
  for (const SCase &c : cases) {
    SVector3 mins = c.center - SVector3(c.half, c.half, c.half);
    SVector3 maxs = c.center + SVector3(c.half, c.half, c.half);
    EXPECT_EQ(gfCullBox(&mins, &maxs), 0) << c.what;
    EXPECT_EQ(gfCullSphere(&c.center, c.half), 1) << c.what;
    EXPECT_EQ(gfCullObjBox(&mins, &maxs), 1) << c.what;
  }
}

// A box wholly behind the third plane with corners in front of the first two
// is outside; an object transform moves the box into view.
TEST_F(View, ObjectBoxThroughTheTransform)
{
  mfSetupView(90, 90, {0, 0, 0}, {0, 0, 0});
  SVector3 a(90, -20, 200), b(110, 20, 220);
  EXPECT_EQ(gfCullObjBox(&a, &b), 2);
  SVector3 origin(0, 0, -210);
  SVector3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  mpRender->mfSetObjectMatrix(&origin, axes);
  EXPECT_EQ(gfCullObjBox(&a, &b), 0);
}

namespace {

// A 2 x 1 x 1 light grid with 64-unit cells starting at the origin.
CModelBsp *sGridWorld(SLightGridPoint p0, SLightGridPoint p1)
{
  CModelBsp *w = new CModelBsp;
  w->mGridOrigin = SVector3(0, 0, 0);
  w->mGridSize = SVector3(64, 64, 128);
  w->mGridInvSize = SVector3(1.0f / 64, 1.0f / 64, 1.0f / 128);
  w->mGridBounds[0] = 2;
  w->mGridBounds[1] = 1;
  w->mGridBounds[2] = 1;
  w->mGridPoints.Grow(2);
  w->mGridPoints[0] = p0;
  w->mGridPoints[1] = p1;
  w->mNumGridPoints = 2;
  gpWorld = w;
  return w;
}

} // namespace

TEST_F(View, LightWithoutAGrid)
{
  CCObject obj{};
  gCurObject = &obj;
  mpRender->mOverbrightScale = 0.5f;
  mpRender->mOverbrightByte = 127;
  SVector3 p(0, 0, 0);
  mpRender->mfLightFromGrid(&p);
  // 0.5 x 150 + 0.5 x 32 ambient, 0.5 x 150 directed, the sun's direction.
  sExpectNear(gAmbientLight, SVector3(91, 91, 91), 1e-4f, "ambient");
  sExpectNear(gDirectedLight, SVector3(75, 75, 75), 1e-4f, "directed");
  EXPECT_EQ(gAmbientLightRGBA[0], 91);
  EXPECT_EQ(gAmbientLightRGBA[3], 255);
  float l = sqrtf(gfDot(gSunDir, gSunDir));
  sExpectNear(obj.mLightDir, gSunDir * (1 / l), 1e-5f, "light dir");
  gCurObject = nullptr;
}

TEST_F(View, LightGridSampling)
{
  // Point 0: ambient 40, directed 100 straight up (latitude 0); point 1:
  // ambient 80, directed 0, along +x (latitude 64 = 90 degrees, longitude 0).
  sGridWorld({{40, 40, 40}, {100, 100, 100}, 0, 0}, {{80, 80, 80}, {0, 0, 0}, 64, 0});
  CCObject obj{};
  gCurObject = &obj;
  struct SCase
  {
    float x;
    float ambient, directed; // before the ambient term; scales 0.5 and 1
  } cases[] = {
      {0, 20, 100},
      {16, 25, 75},   // a quarter of the way
      {32, 30, 50},
      {64, 40, 0},    // the last cell takes no step
      {500, 40, 0},   // beyond the grid
      {-40, 27.5f, 62.5f}, // below the grid: cell 0, keeping its fraction 0.375
  };
  for (const SCase &c : cases) {
    SVector3 p(c.x, 0, 0);
    mpRender->mfLightFromGrid(&p);
    EXPECT_NEAR(gAmbientLight.x, c.ambient + 32, 1e-3f) << c.x;
    EXPECT_NEAR(gDirectedLight.y, c.directed, 1e-3f) << c.x;
  }
  // Half-way, the directions up and +x mix equally.
  SVector3 half(32, 0, 0);
  mpRender->mfLightFromGrid(&half);
  sExpectNear(obj.mLightDir, SVector3(0.70710677f, 0, 0.70710677f), 3e-3f, "mixed direction");

  // A point with no ambient light is left out and the rest renormalised.
  delete gpWorld;
  sGridWorld({{40, 40, 40}, {100, 100, 100}, 0, 0}, {{0, 0, 0}, {200, 200, 200}, 64, 0});
  SVector3 q(16, 0, 0);
  mpRender->mfLightFromGrid(&q);
  EXPECT_NEAR(gAmbientLight.x, 20 + 32, 1e-3f);
  EXPECT_NEAR(gDirectedLight.x, 100, 1e-3f);
  sExpectNear(obj.mLightDir, SVector3(0, 0, 1), 1e-4f, "direction of the lit point");
  gCurObject = nullptr;
}

// A 2 x 2 x 2 grid with cells of 64, 32 and 128 units, whose colour
// channels each follow a different axis: ambient red along x, green along y,
// blue along z; directed red along y, green along z, blue along x. A point
// at fractions (0.25, 0.75, 0.5) reads each channel at its own axis's
// fraction, so an axis taken for another or a channel from the wrong byte
// shows. A point whose ambient has only its blue byte set still counts.
TEST_F(View, LightGridChannelsFollowTheirOwnAxes)
{
  CModelBsp *w = new CModelBsp;
  w->mGridOrigin = SVector3(0, 0, 0);
  w->mGridSize = SVector3(64, 32, 128);
  w->mGridInvSize = SVector3(1.0f / 64, 1.0f / 32, 1.0f / 128);
  w->mGridBounds[0] = w->mGridBounds[1] = w->mGridBounds[2] = 2;
  w->mGridPoints.Grow(8);
  for (int i = 0; i < 8; i++) {
    int x = i & 1, y = (i >> 1) & 1, z = (i >> 2) & 1;
    w->mGridPoints[i] = {{(uint8_t)(40 + 40 * x), (uint8_t)(40 + 40 * y), (uint8_t)(40 + 40 * z)},
                         {(uint8_t)(100 * y), (uint8_t)(100 * z), (uint8_t)(100 * x)},
                         0,
                         0};
  }
  w->mNumGridPoints = 8;
  gpWorld = w;
  CCObject obj{};
  gCurObject = &obj;
  SVector3 p(16, 24, 64);
  mpRender->mfLightFromGrid(&p);
  // Ambient (50, 70, 60) at scale 0.5 plus 32; directed (75, 50, 25).
  sExpectNear(gAmbientLight, SVector3(57, 67, 62), 1e-3f, "ambient");
  sExpectNear(gDirectedLight, SVector3(75, 50, 25), 1e-3f, "directed");
  EXPECT_EQ(gAmbientLightRGBA[0], 57);
  EXPECT_EQ(gAmbientLightRGBA[1], 67);
  EXPECT_EQ(gAmbientLightRGBA[2], 62);

  // Point 0 with ambient (0, 0, 40) is not skipped: at the origin it alone counts.
  w->mGridPoints[0] = {{0, 0, 40}, {10, 20, 30}, 0, 0};
  SVector3 origin(0, 0, 0);
  mpRender->mfLightFromGrid(&origin);
  sExpectNear(gAmbientLight, SVector3(32, 32, 52), 1e-3f, "blue-only ambient");
  sExpectNear(gDirectedLight, SVector3(10, 20, 30), 1e-3f, "blue-only ambient's directed");
  gCurObject = nullptr;
}

TEST_F(View, DynamicLightsClampAndColourOrder)
{
  sGridWorld({{40, 20, 10}, {0, 0, 0}, 0, 0}, {{40, 20, 10}, {0, 0, 0}, 0, 0});
  CCObject obj{};
  obj.mFlags = COF_VIEW_MODEL;
  gCurObject = &obj;
  SDynLight lights[2] = {};
  lights[0].mOrigin = SVector3(4, 0, 0); // 4 away counts as 16
  lights[0].mColor = SVector3(1, 0, 0);
  lights[0].mRadius = 16;
  lights[1].mOrigin = SVector3(0, 0, 0);
  lights[1].mRadius = 1000;
  lights[1].mDLFlags = DLF_DETAIL; // lights no object
  gRenderFrame.mpDLights = lights;
  gRenderFrame.mNumDLights = 2;
  mpRender->mOverbrightByte = 40;
  CV_r_ShowLightInfo.mVarInt = 1;
  SVector3 p(0, 0, 0);
  mpRender->mfLightFromGrid(&p);
  // f = 16 x 16 x 16 / 16^2 = 16.
  sExpectNear(gDirectedLight, SVector3(16, 0, 0), 1e-4f, "directed");
  sExpectNear(obj.mLightDir, SVector3(1, 0, 0), 1e-5f, "towards the light");
  // Ambient (20 + 32, 10 + 32, 5 + 32) clamped to 40.
  sExpectNear(gAmbientLight, SVector3(40, 40, 37), 1e-4f, "ambient");
  EXPECT_TRUE(host().mLog.mfHas(CHostLog::LK_Log, "Ambient: 40, Direct: 16"));

  gbBGRA = 1;
  mpRender->mfLightFromGrid(&p);
  sExpectNear(gAmbientLight, SVector3(37, 40, 40), 1e-4f, "blue first");
  sExpectNear(gDirectedLight, SVector3(0, 0, 16), 1e-4f, "blue first");
  EXPECT_EQ(gAmbientLightRGBA[0], 37);
  gbBGRA = 0;
  gCurObject = nullptr;
}

// A frame's light beside a model adds to the grid's directed light; it
// neither drops nor replaces it: the grid's directed (60, 80, 0) straight
// down from above (latitude 0) and a light 48 units along +x, radius 60,
// colour (1, 0.5, 0): f = 60 x 60 x 16 / 48^2 = 25, so directed (85, 92.5,
// 0), and the light vector 100 x (0, 0, 1) + 25 x (1, 0, 0), turned a
// little toward the light.
TEST_F(View, AFramesLightAddsToTheGridsDirectedLight)
{
  sGridWorld({{40, 40, 40}, {60, 80, 0}, 0, 0}, {{40, 40, 40}, {60, 80, 0}, 0, 0});
  CCObject obj{};
  gCurObject = &obj;
  SDynLight light = {};
  light.mOrigin = SVector3(48, 0, 0);
  light.mColor = SVector3(1, 0.5f, 0);
  light.mRadius = 60;
  gRenderFrame.mpDLights = &light;
  gRenderFrame.mNumDLights = 1;
  SVector3 p(0, 0, 0);
  mpRender->mfLightFromGrid(&p);
  sExpectNear(gDirectedLight, SVector3(85, 92.5f, 0), 1e-3f, "directed");
  const float len = sqrtf(25 * 25 + 100 * 100);
  sExpectNear(obj.mLightDir, SVector3(25 / len, 0, 100 / len), 1e-4f, "light direction");
  gRenderFrame.mpDLights = nullptr;
  gRenderFrame.mNumDLights = 0;
  gCurObject = nullptr;
}

TEST_F(View, ViewBorder)
{
  // A full-window view draws nothing.
  mfSetupView(90, 90, {0, 0, 0}, {0, 0, 0}, 0, 0, 640, 480);
  mpRender->mfDrawViewBorder();
  EXPECT_TRUE(mpRender->mPicDraws.empty());
  EXPECT_TRUE(mpRender->mLoadedPics.empty());

  mfSetupView(90, 90, {0, 0, 0}, {0, 0, 0}, 100, 40, 440, 400);
  mpRender->mfDrawViewBorder();
  ASSERT_EQ(mpRender->mLoadedPics.size(), 1u);
  EXPECT_EQ(mpRender->mLoadedPics[0], "Detail/darkgrn");
  ASSERT_EQ(mpRender->mPicDraws.size(), 4u);
  const int expect[4][4] = {{0, 0, 100, 480}, {540, 0, 100, 480}, {100, 0, 440, 40}, {100, 440, 440, 40}};
  for (int i = 0; i < 4; i++) {
    const CFakeRender3D::SPicDraw &d = mpRender->mPicDraws[(size_t)i];
    EXPECT_EQ(d.mNum, 7);
    EXPECT_FLOAT_EQ(d.mColor.r, 252 / 255.0f);
    EXPECT_FLOAT_EQ(d.mColor.g, 252 / 255.0f);
    EXPECT_FLOAT_EQ(d.mColor.b, 252 / 255.0f);
    EXPECT_FLOAT_EQ(d.mColor.a, 1.0f);
    EXPECT_EQ(d.mState, 0u);
    const int got[4] = {d.mDst.mX, d.mDst.mY, d.mDst.mWidth, d.mDst.mHeight};
    const int src[4] = {d.mSrc.mX, d.mSrc.mY, d.mSrc.mWidth, d.mSrc.mHeight};
    for (int k = 0; k < 4; k++) {
      EXPECT_EQ(got[k], expect[i][k]) << "strip " << i;
      EXPECT_EQ(src[k], expect[i][k]) << "strip " << i;
    }
  }
}
