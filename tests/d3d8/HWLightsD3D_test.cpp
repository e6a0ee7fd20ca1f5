// Hardware lights and materials on the Direct3D device: the record
// initialisers, the material of a light material, the sun and the frame's
// dynamic lights as device lights up to the device's limit, switching off,
// and on Mesa a quad lit by them.
#include "D3DSkySupport.h"
#include "Effector.h"
#include "LightMaterial.h"

namespace {

void sExpectColor(const D3DCOLORVALUE &c, float r, float g, float b, float a, const char *what)
{
  EXPECT_FLOAT_EQ(c.r, r) << what;
  EXPECT_FLOAT_EQ(c.g, g) << what;
  EXPECT_FLOAT_EQ(c.b, b) << what;
  EXPECT_FLOAT_EQ(c.a, a) << what;
}
void sExpectVector(const D3DVECTOR &v, float x, float y, float z, const char *what)
{
  EXPECT_NEAR(v.x, x, 1e-5f) << what;
  EXPECT_NEAR(v.y, y, 1e-5f) << what;
  EXPECT_NEAR(v.z, z, 1e-5f) << what;
}

class HWLightsD3D : public D3DSkyTest
{
protected:
  void SetUp() override
  {
    D3DSkyTest::SetUp();
    memset(&mMat, 0, sizeof(mMat));
    mMat.mFrontDiffuse = SColorF(0.5f, 0.25f, 0, 1);
    mMat.mFrontAmbient = SColorF(1, 1, 1, 1);
    memset(mLights, 0, sizeof(mLights));
    memset(&mFlareList, 0, sizeof(mFlareList));
    mSavedTransform = gObjTransform;
  }
  void TearDown() override
  {
    gObjTransform = mSavedTransform;
    gpCurLightMaterial = nullptr;
    D3DSkyTest::TearDown();
  }
  void mfLight(int i, SVector3 origin, SVector3 color, float radius, int flags = 0)
  {
    mLights[i].mOrigin = origin;
    mLights[i].mColor = color;
    mLights[i].mRadius = radius;
    mLights[i].mDLFlags = flags;
  }
  void mfFrameLights(int n)
  {
    gRenderFrame.mNumDLights = n;
    gRenderFrame.mpDLights = n ? mLights : nullptr;
  }
  const KorD3DState *mfState() { return KorD3DGetState(mpR->mpDevice); }
  SLightMaterial mMat;
  SDynLight mLights[8];
  SFlareList mFlareList;
  SObjectTransform mSavedTransform;
};

} // namespace

TEST_F(HWLightsD3D, RecordInitialisersFillTheFieldsTheyNameOnly)
{
  D3DMATERIAL8 m;
  memset(&m, 0x5A, sizeof(m));
  gfInitMaterialD3D(&m, 0.1f, 0.2f, 0.3f, 0.4f);
  D3DMATERIAL8 em;
  memset(&em, 0, sizeof(em));
  em.Diffuse = em.Ambient = {0.1f, 0.2f, 0.3f, 0.4f};
  EXPECT_EQ(memcmp(&m, &em, sizeof(m)), 0);

  D3DLIGHT8 l;
  memset(&l, 0x5A, sizeof(l));
  gfInitLightD3D(&l, D3DLIGHT_POINT, 3, 0, 4);
  D3DLIGHT8 el;
  memset(&el, 0, sizeof(el));
  el.Type = D3DLIGHT_POINT;
  el.Diffuse = {1, 1, 1, 0};
  el.Position = {3, 0, 4};
  el.Direction = {0.6f, 0, 0.8f}; // (3, 0, 4) / 5
  el.Attenuation0 = 1;
  el.Range = 1000;
  EXPECT_EQ(memcmp(&l, &el, sizeof(l)), 0);
  // A zero vector keeps a zero direction.
  gfInitLightD3D(&l, D3DLIGHT_DIRECTIONAL, 0, 0, 0);
  sExpectVector(l.Direction, 0, 0, 0, "zero");
}

TEST_F(HWLightsD3D, TheMaterialTakesTheFrontColoursAndClearingMakesItBlack)
{
  mfOpenFrame(false);
  mfView(SVector3(0, 0, 0));
  mMat.mFrontDiffuse = SColorF(0.1f, 0.2f, 0.3f, 0.4f);
  mMat.mFrontAmbient = SColorF(0.5f, 0.6f, 0.7f, 0.8f);
  mMat.mFrontSpecular = SColorF(0.9f, 0.8f, 0.7f, 0.6f);
  mMat.mFrontEmission = SColorF(0.05f, 0.15f, 0.25f, 0.35f);
  mMat.mBackDiffuse = SColorF(1, 0, 0, 1);
  mpR->mfSetLightMaterial(&mMat, 1);
  const D3DMATERIAL8 &m = mfState()->material;
  sExpectColor(m.Diffuse, 0.1f, 0.2f, 0.3f, 0.4f, "diffuse");
  sExpectColor(m.Ambient, 0.5f, 0.6f, 0.7f, 0.8f, "ambient");
  sExpectColor(m.Specular, 0.9f, 0.8f, 0.7f, 0.6f, "specular");
  sExpectColor(m.Emissive, 0.05f, 0.15f, 0.25f, 0.35f, "emissive");
  EXPECT_EQ(m.Power, 0);
  // No sun and no dynamic lights: lighting stays as it was.
  EXPECT_EQ(mpR->mHWLightMask, 0u);
  mpR->mpDevice->SetRenderState(D3DRS_LIGHTING, 0);
  mfRecorded([&] { mpR->mfSetLightMaterial(&mMat, 1); });
  EXPECT_EQ(mfJournal(), std::vector<std::string>{"SetMaterial 0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8 0.9 0.8 0.7 0.6 0.05 "
                                                  "0.15 0.25 0.35 0"});

  mpR->mfSetLightMaterial(nullptr, 0);
  sExpectColor(m.Diffuse, 0, 0, 0, 1, "off diffuse");
  sExpectColor(m.Ambient, 0, 0, 0, 1, "off ambient");
  sExpectColor(m.Specular, 0, 0, 0, 0, "off specular");
  sExpectColor(m.Emissive, 0, 0, 0, 0, "off emissive");
}

// Light-material colours come from the script's colour reader red first, and
// unlike fog and sky-border colours they are not swapped for the package's
// blue-first order: the device material takes them as they are, so a red
// material lights red (exchanging the first and third components, as the
// material set-up was once described, would light it blue).
TEST_F(HWLightsD3D, AScriptsRedMaterialLightsRed)
{
  mfOpenFrame(false);
  mfView(SVector3(0, 0, 0));
  ASSERT_EQ(gbBGRA, 1) << "the package keeps packed colours blue first";
  SLightMaterialSide side;
  memset(&side, 0, sizeof(side));
  char text[] = "Diffuse = Red\nAmbient ( 0 0.25 1 1 )\n";
  CEffector::mfCompileSideMaterial(nullptr, "red", &side, text);
  ASSERT_FLOAT_EQ(side.mDiffuse.r, 1);
  ASSERT_FLOAT_EQ(side.mDiffuse.b, 0);
  mMat.mFrontDiffuse = side.mDiffuse;
  mMat.mFrontAmbient = side.mAmbient;
  mfRecorded([&] { mpR->mfSetLightMaterial(&mMat, 1); });
  const D3DMATERIAL8 &m = mfState()->material;
  sExpectColor(m.Diffuse, 1, 0, 0, 1, "diffuse");
  sExpectColor(m.Ambient, 0, 0.25f, 1, 1, "ambient");
}

TEST_F(HWLightsD3D, TheSunAndOrdinaryDynamicLightsBecomeDeviceLights)
{
  mfOpenFrame(false);
  mfView(SVector3(100, 50, 20));
  gCurFlareList = &mFlareList;
  gSunDir = SVector3(0.6f, 0, 0.8f);
  mfLight(0, SVector3(110, 40, 25), SVector3(1, 0.5f, 0.25f), 200);
  mfLight(1, SVector3(0, 0, 0), SVector3(1, 1, 1), 100, DLF_DETAIL);
  mfLight(2, SVector3(100, 53, 24), SVector3(0, 1, 0), 50);
  mfFrameLights(3);
  mfRecorded([&] { mpR->mfSetLightMaterial(&mMat, 1); });
  EXPECT_EQ(mpR->mHWLightMask, 0xBu);
  const KorD3DState *s = mfState();
  EXPECT_TRUE(s->lightEnabled[0]);
  EXPECT_TRUE(s->lightEnabled[1]);
  EXPECT_FALSE(s->lightEnabled[2]) << "the detail light";
  EXPECT_TRUE(s->lightEnabled[3]);
  EXPECT_EQ(s->renderStates[D3DRS_LIGHTING], 1u);
  EXPECT_EQ(s->renderStates[D3DRS_AMBIENT], 0x20202020u);

  // Under the world's transform the device's view is the engine's
  // model-view (world identity), so the lights are in the engine's space
  // wherever the eye is: the sun shines away from gSunDir, -(0.6, 0, 0.8),
  // and a point light stands at its origin.
  const D3DLIGHT8 &sun = s->lights[0];
  EXPECT_EQ(sun.Type, D3DLIGHT_DIRECTIONAL);
  sExpectVector(sun.Direction, -0.6f, 0, -0.8f, "sun direction");
  sExpectColor(sun.Diffuse, 1, 1, 1, 0, "sun colour");
  const D3DLIGHT8 &l1 = s->lights[1];
  EXPECT_EQ(l1.Type, D3DLIGHT_POINT);
  sExpectVector(l1.Position, 110, 40, 25, "light 1 position");
  // (110, 40, 25) / 119.687
  sExpectVector(l1.Direction, 0.919064f, 0.334205f, 0.208878f, "light 1 direction");
  sExpectColor(l1.Diffuse, 1, 0.5f, 0.25f, 0, "light 1 colour");
  EXPECT_FLOAT_EQ(l1.Range, 400);
  EXPECT_FLOAT_EQ(l1.Attenuation0, 1);
  EXPECT_FLOAT_EQ(l1.Attenuation1, 0);
  EXPECT_FLOAT_EQ(l1.Attenuation2, 0);
  // Light 2 of the frame keeps number 3.
  const D3DLIGHT8 &l3 = s->lights[3];
  sExpectVector(l3.Position, 100, 53, 24, "light 3 position");
  sExpectColor(l3.Diffuse, 0, 1, 0, 0, "light 3 colour");
  EXPECT_FLOAT_EQ(l3.Range, 100);
  EXPECT_EQ(KorD3DCountCalls("LightEnable"), 3);
  EXPECT_EQ(KorD3DCountCalls("SetLight"), 3);

  // Off: lighting and exactly those lights; a second time nothing at all.
  mfRecorded([&] { mpR->mfSetHWLights(0); });
  const std::vector<std::string> off = {"SetRenderState 137 0", "LightEnable 0 0", "LightEnable 1 0",
                                        "LightEnable 3 0"};
  EXPECT_EQ(mfJournal(), off);
  EXPECT_EQ(mpR->mHWLightMask, 0u);
  mfRecorded([&] { mpR->mfSetHWLights(0); });
  EXPECT_EQ(KorD3DNumCalls(), 0);
}

// The device's view is an object's model-view over an identity world, so
// its world is the object's space: an object's lights are given there to
// stand where they are in the world. A light at 190 800 45 is (-10, 0, 45)
// from the tree at 200 800; at 200 790 45 it is 10 ahead of an object
// there turned a quarter left (forward +y, left -x): also (-10, 0, 45). The
// sun (0.6, 0, 0.8) shines along -(0.6, 0, 0.8) of the world, which is
// -(0, -0.6, 0.8) along the turned object's axes.
TEST_F(HWLightsD3D, AnObjectsLightsStandWhereTheyAreInTheWorld)
{
  const SVector3 straight[3] = {SVector3(1, 0, 0), SVector3(0, 1, 0), SVector3(0, 0, 1)};
  const SVector3 turned[3] = {SVector3(0, 1, 0), SVector3(-1, 0, 0), SVector3(0, 0, 1)};
  struct Case
  {
    const char *what;
    SVector3 origin;
    const SVector3 *axes;
    SVector3 light, position, sun;
  } cases[] = {
    {"an object at the world's origin", SVector3(0, 0, 0), straight, SVector3(190, 800, 45), SVector3(190, 800, 45),
     SVector3(-0.6f, 0, -0.8f)},
    {"the tree at 200 800", SVector3(200, 800, 0), straight, SVector3(190, 800, 45), SVector3(-10, 0, 45),
     SVector3(-0.6f, 0, -0.8f)},
    {"a turned object at 200 800", SVector3(200, 800, 0), turned, SVector3(200, 790, 45), SVector3(-10, 0, 45),
     SVector3(0, 0.6f, -0.8f)},
  };
  mfOpenFrame(false);
  gCurFlareList = &mFlareList;
  gSunDir = SVector3(0.6f, 0, 0.8f);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    mfView(SVector3(100, 800, 45));
    mpR->mfSetObjectMatrix(&c.origin, c.axes);
    mfLight(0, c.light, SVector3(1, 1, 1), 20);
    mfFrameLights(1);
    mfRecorded([&] { mpR->mfSetHWLights(1); });
    const KorD3DState *s = mfState();
    EXPECT_EQ(KorD3DCountCalls("SetLight"), 2);
    sExpectVector(s->lights[1].Position, c.position.x, c.position.y, c.position.z, "light 1 position");
    sExpectVector(s->lights[0].Direction, c.sun.x, c.sun.y, c.sun.z, "sun direction");
    mpR->mfSetHWLights(0);
  }
}

TEST_F(HWLightsD3D, LightsStopAtTheDeviceLimit)
{
  struct Case
  {
    int limit;
    bool sun;
    uint32_t mask;
  } cases[] = {{4, true, 0xF}, {4, false, 0xE}, {8, true, 0x7F}, {1, true, 0x1}, {1, false, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.limit) + (c.sun ? " with the sun" : ""));
    KorD3DReset();
    mfAdapter().devices[0].caps.MaxActiveLights = (DWORD)c.limit;
    mfOpenFrame(false);
    mfView(SVector3(0, 0, 0));
    gCurFlareList = c.sun ? &mFlareList : nullptr;
    for (int i = 0; i < 6; i++)
      mfLight(i, SVector3(10.0f * i, 0, 0), SVector3(1, 1, 1), 100);
    mfFrameLights(6);
    mfRecorded([&] { mpR->mfSetHWLights(1); });
    EXPECT_EQ(mpR->mHWLightMask, c.mask);
    int enabled = 0;
    for (uint32_t m = c.mask; m; m >>= 1)
      enabled += m & 1;
    EXPECT_EQ(KorD3DCountCalls("LightEnable"), enabled);
    // The device refuses no call: every number is below its limit.
    std::vector<std::string> j = mfJournal();
    for (int i = 0; i < (int)j.size(); i++)
      EXPECT_EQ(j[i].rfind("SetLight ", 0) == 0 ? (int)j[i][9] - '0' < c.limit : true, true) << j[i];
    mpR->mfSetHWLights(0);
    mpR->mfClose(0);
    KorD3DClearCalls();
  }
}

TEST_F(HWLightsD3D, ALitQuadShowsTheMaterialUnderTheLights)
{
  struct SLitVert
  {
    float x, y, z, nx, ny, nz;
  };
  struct Case
  {
    const char *what;
    bool sun;
    float normalZ;
    int r, g, b;
  } cases[] = {
    // Ambient 0x20 / 255 = 0.1255 of the white ambient material, plus the
    // diffuse material (0.5, 0.25, 0) under a white sun straight on:
    // (0.6255, 0.3755, 0.1255) x 255.
    {"sun", true, 0, 159, 96, 32},
    // A green point light 1000 in front, constant attenuation: green 0.25.
    {"green point light", false, -1, 32, 96, 32},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    KorD3DReset();
    mfOpenFrame(true);
    mfView(SVector3(0, 0, 0));
    gCurFlareList = c.sun ? &mFlareList : nullptr;
    gSunDir = SVector3(0.6f, 0, 0.8f);
    mfLight(0, SVector3(0, 0, -1000), SVector3(0, 1, 0), 1000);
    mfFrameLights(c.sun ? 0 : 1);
    mpR->mfSetLightMaterial(&mMat, 1);
    // The quad in clip space (an identity view), facing the light: toward
    // the sun, (0.6, 0, 0.8), or toward the point light.
    IDirect3DDevice8 *d = mpR->mpDevice;
    D3DMATRIX identity;
    memset(&identity, 0, sizeof(identity));
    identity.m[0][0] = identity.m[1][1] = identity.m[2][2] = identity.m[3][3] = 1;
    d->SetTransform(D3DTS_VIEW, &identity);
    d->SetTransform(D3DTS_PROJECTION, &identity);
    d->SetTransform(D3DTS_WORLD, &identity);
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    mpR->mCurStage = 0;
    mpR->mfBindTexture(0, 0);
    mpR->mfState(RS_NODEPTH);
    float nx = c.sun ? 0.6f : 0, nz = c.sun ? 0.8f : c.normalZ;
    const SLitVert q[4] = {{-1, 1, 0.5f, nx, 0, nz}, {1, 1, 0.5f, nx, 0, nz}, {1, -1, 0.5f, nx, 0, nz},
                           {-1, -1, 0.5f, nx, 0, nz}};
    d->SetVertexShader(D3DFVF_XYZ | D3DFVF_NORMAL);
    ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, q, sizeof(SLitVert)), D3D_OK);
    std::vector<uint8_t> p = mfPixels();
    for (int x : {8, 32, 56})
      EXPECT_TRUE(mfNear(p, x, 24, c.r, c.g, c.b)) << x << ": " << mfAt(p, x, 24);
    mpR->mfSetLightMaterial(nullptr, 0);
    mpR->mfClose(0);
  }
}
