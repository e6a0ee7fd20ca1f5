// Hardware lights of a lit object on Mesa: the GL material from the light
// material, the sun while a sun-flare list is current and the frame's
// dynamic lights, read back from the device.
#include "BatchTestSupport.h"
#include "LightMaterial.h"

namespace {

enum : GLenum
{
  kAmbient = 0x1200,
  kDiffuse = 0x1201,
  kPosition = 0x1203,
  kLinear = 0x1208,
  kQuadratic = 0x1209,
  kShininess = 0x1601,
  kTwoSide = 0x0B52,
};

class HWLights : public MesaBatchTest
{
protected:
  void SetUp() override
  {
    MesaBatchTest::SetUp();
    if (HasFatalFailure())
      return;
    // Light positions are stored in eye space: with no transform they are as
    // given, under the world's transform (no object's origin or axes).
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    mSavedTransform = gObjTransform;
    mSavedView = gCurView;
    memset(&gObjTransform, 0, sizeof(gObjTransform));
    gObjTransform.mObjAxes[0] = SVector3(1, 0, 0);
    gObjTransform.mObjAxes[1] = SVector3(0, 1, 0);
    gObjTransform.mObjAxes[2] = SVector3(0, 0, 1);
    memset(&mMaterial, 0, sizeof(mMaterial));
    mMaterial.mSide = LMS_Front;
    mMaterial.mFrontAmbient = SColorF(0.1f, 0.2f, 0.3f, 1);
    mMaterial.mFrontDiffuse = SColorF(0.5f, 0.6f, 0.7f, 1);
    mMaterial.mFrontShininess = 12;
    mMaterial.mBackAmbient = SColorF(0.9f, 0.9f, 0.9f, 1);
  }
  void TearDown() override
  {
    memset(&gRenderFrame, 0, sizeof(gRenderFrame));
    gCurFlareList = nullptr;
    gObjTransform = mSavedTransform;
    gCurView = mSavedView;
    BatchTest::TearDown();
  }
  void mfLights(std::vector<SDynLight> lights)
  {
    mFrameLights = lights;
    gRenderFrame.mpDLights = mFrameLights.data();
    gRenderFrame.mNumDLights = (int)mFrameLights.size();
  }
  static SDynLight mfLight(float x, float y, float z, float r, float g, float b, int flags = 0)
  {
    SDynLight l;
    memset(&l, 0, sizeof(l));
    l.mOrigin = SVector3(x, y, z);
    l.mColor = SVector3(r, g, b);
    l.mDLFlags = flags;
    return l;
  }
  std::vector<float> mfGetLight(int n, GLenum what)
  {
    std::vector<float> v(4, -1);
    glGetLightfv(GL_LIGHT0 + (GLenum)n, what, v.data());
    return v;
  }
  SLightMaterial mMaterial;
  std::vector<SDynLight> mFrameLights;
  SObjectTransform mSavedTransform;
  SRenderView mSavedView;
};

TEST_F(HWLights, DynamicLightsTakeLightsFromOneAndTheMaterialItsFace)
{
  mfLights({mfLight(10, 20, 30, 1, 0.5f, 0.25f), mfLight(0, 0, 0, 1, 1, 1, DLF_DETAIL), mfLight(-5, 0, 5, 0, 1, 0)});
  mpR->mfSetLightMaterial(&mMaterial, 1);
  // No sun-flare list: lights 1 and 3 (the detail light keeps its number 2 empty).
  EXPECT_EQ(mpR->mHWLightMask, 0xAu);
  EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
  EXPECT_FALSE(glIsEnabled(GL_LIGHT0));
  EXPECT_TRUE(glIsEnabled(GL_LIGHT0 + 1));
  EXPECT_FALSE(glIsEnabled(GL_LIGHT0 + 2));
  EXPECT_TRUE(glIsEnabled(GL_LIGHT0 + 3));
  EXPECT_TRUE(glIsEnabled(GL_COLOR_MATERIAL));
  EXPECT_EQ(mfGetLight(1, kPosition), std::vector<float>({10, 20, 30, 1}));
  EXPECT_EQ(mfGetLight(1, kDiffuse), std::vector<float>({1, 0.5f, 0.25f, 1}));
  EXPECT_EQ(mfGetLight(3, kPosition), std::vector<float>({-5, 0, 5, 1}));
  EXPECT_FLOAT_EQ(mfGetLight(3, kLinear)[0], 1.0f);
  EXPECT_FLOAT_EQ(mfGetLight(3, kQuadratic)[0], 0.1f);
  std::vector<float> m(4);
  glDisable(GL_COLOR_MATERIAL); // colour material would track the current colour on read
  glGetMaterialfv(GL_FRONT, kDiffuse, m.data());
  EXPECT_EQ(m, std::vector<float>({0.5f, 0.6f, 0.7f, 1}));
  glGetMaterialfv(GL_FRONT, kShininess, m.data());
  EXPECT_FLOAT_EQ(m[0], 12);
  glGetMaterialfv(GL_BACK, kAmbient, m.data());
  EXPECT_NE(m[0], 0.9f) << "a front material leaves the back face";
  GLint twoSide = -1;
  glGetIntegerv(kTwoSide, &twoSide);
  EXPECT_EQ(twoSide, 0);

  mpR->mfSetLightMaterial(&mMaterial, 0);
  EXPECT_EQ(mpR->mHWLightMask, 0u);
  EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
  EXPECT_FALSE(glIsEnabled(GL_LIGHT0 + 1));
  EXPECT_FALSE(glIsEnabled(GL_LIGHT0 + 3));
  EXPECT_FALSE(glIsEnabled(GL_COLOR_MATERIAL));
  glGetMaterialfv(GL_FRONT, kDiffuse, m.data());
  EXPECT_EQ(m, std::vector<float>({0, 0, 0, 0}));
}

TEST_F(HWLights, SunIsLightZeroWhileASunFlareListIsCurrent)
{
  SFlareList list;
  memset((void *)&list, 0, sizeof(list));
  gCurFlareList = &list;
  gSunDir = SVector3(0, 0.6f, 0.8f);
  mfLights({mfLight(1, 2, 3, 1, 1, 1), mfLight(4, 5, 6, 1, 1, 1)});
  mMaterial.mSide = LMS_Both;
  mpR->mfSetLightMaterial(&mMaterial, 1);
  EXPECT_EQ(mpR->mHWLightMask, 7u);
  EXPECT_EQ(mfGetLight(0, kPosition), std::vector<float>({0, 0.6f, 0.8f, 0}));
  GLint twoSide = -1;
  glGetIntegerv(kTwoSide, &twoSide);
  EXPECT_EQ(twoSide, 1);
  mpR->mfSetHWLights(0);
  EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
  // With nothing switched on, switching off leaves GL_LIGHTING as it is.
  glEnable(GL_LIGHTING);
  mpR->mfSetHWLights(0);
  EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
  glDisable(GL_LIGHTING);
}

// An object's lights are set under its model-view, as the item walk loads
// it, and must still stand where they are in the world. The view looks from
// 100 800 45 along +x (eye x = -world y, eye y = world z, eye z = -world x,
// about the eye): a light at 190 800 45 is 90 ahead, (0, 0, -90); at 200
// 790 45, 10 to the right of 100 ahead, (10, 0, -100); the sun (0.6, 0,
// 0.8) is (0, 0.8, -0.6, 0) in eye space, whatever the object.
TEST_F(HWLights, AnObjectsLightsStandWhereTheyAreInTheWorld)
{
  const SVector3 straight[3] = {SVector3(1, 0, 0), SVector3(0, 1, 0), SVector3(0, 0, 1)};
  // Turned a quarter to the left: forward +y, left -x.
  const SVector3 turned[3] = {SVector3(0, 1, 0), SVector3(-1, 0, 0), SVector3(0, 0, 1)};
  struct Case
  {
    const char *what;
    SVector3 origin;
    const SVector3 *axes;
    SVector3 light;
    float eye[3];
  } cases[] = {
    {"an object at the world's origin", SVector3(0, 0, 0), straight, SVector3(190, 800, 45), {0, 0, -90}},
    {"the tree at 200 800", SVector3(200, 800, 0), straight, SVector3(190, 800, 45), {0, 0, -90}},
    {"a turned object at 200 800", SVector3(200, 800, 0), turned, SVector3(200, 790, 45), {10, 0, -100}},
  };
  const float sunEye[3] = {0, 0.8f, -0.6f};
  SFlareList list;
  memset((void *)&list, 0, sizeof(list));
  gCurFlareList = &list;
  gSunDir = SVector3(0.6f, 0, 0.8f);
  memset(&gRenderFrame, 0, sizeof(gRenderFrame));
  gRenderFrame.mWidth = 64;
  gRenderFrame.mHeight = 48;
  gRenderFrame.mViewOrg = SVector3(100, 800, 45);
  gfViewFromFrame(&gRenderFrame, 48, &gCurView);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    mpR->mfSetViewMatrix();
    mpR->mfSetObjectMatrix(&c.origin, c.axes);
    glLoadMatrixf(gObjTransform.mModelView.m);
    mfLights({mfLight(c.light.x, c.light.y, c.light.z, 1, 1, 1)});
    mpR->mfSetHWLights(1);
    std::vector<float> p = mfGetLight(1, kPosition), sun = mfGetLight(0, kPosition);
    for (int k = 0; k < 3; k++) {
      EXPECT_NEAR(p[k], c.eye[k], 1e-3f) << k;
      EXPECT_NEAR(sun[k], sunEye[k], 1e-5f) << k;
    }
    EXPECT_FLOAT_EQ(p[3], 1);
    EXPECT_FLOAT_EQ(sun[3], 0);
    mpR->mfSetHWLights(0);
  }
  glLoadIdentity();
}

} // namespace
