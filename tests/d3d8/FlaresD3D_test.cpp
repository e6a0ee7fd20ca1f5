// The Direct3D sun flares: the host trace and the glare threshold decide,
// the flares' projection is set, each flare is a fan of four vertices in its
// colour along the line from the screen centre to the sun, and on Mesa they
// add onto what is there.
#include "D3DSkySupport.h"

namespace {

STraceSurface sSurface;
float sFraction = 1;
int sTraces = 0;
STraceResult *sTrace(STraceResult *out, float *, float *, float *, float *, void *, int mask)
{
  sTraces++;
  out->mFraction = sFraction;
  out->mpSurface = &sSurface;
  return out;
}

class FlaresD3D : public D3DSkyTest
{
protected:
  void SetUp() override
  {
    D3DSkyTest::SetUp();
    mSavedFlares = CV_r_SunFlares.mVarInt;
    CV_r_SunFlares.mVarInt = 1;
    sFraction = 1;
    sSurface.mFlags = 0;
    sTraces = 0;
    memset(mFlares, 0, sizeof(mFlares));
    // Stored blue first: (0.75, 0.5, 0.25) is red 0.25, green 0.5, blue 0.75,
    // (0, 0.5, 0.5) red and green 0.5, no blue.
    mFlares[0] = {0.2f, 0, SColorF(0.75f, 0.5f, 0.25f, 1), nullptr, {}};
    mFlares[1] = {0.2f, 1, SColorF(0, 0.5f, 0.5f, 1), nullptr, {}};
    mList = {"sun", 2, mFlares};
  }
  void TearDown() override
  {
    CV_r_SunFlares.mVarInt = mSavedFlares;
    D3DSkyTest::TearDown();
  }
  void mfFlareTextures()
  {
    mFlares[0].mpTex = mFlares[1].mpTex = mpR->mpWhiteTexture;
  }
  int mSavedFlares = 0;
  SFlare mFlares[2];
  SFlareList mList;
};

} // namespace

TEST_F(FlaresD3D, FlaresAreQuadsOnTheLineFromTheCentreToTheSun)
{
  mfOpenFrame(false);
  mfFlareTextures();
  gSystemInfo.mpfnTrace = sTrace;
  mfView(SVector3(0, 0, 0));
  gSunDir = SVector3(0.8f, 0.6f, 0);
  mfRecorded([&] { mpR->mfDrawSunFlares(&mList); });
  EXPECT_EQ(sTraces, 1);
  std::vector<SDraw> draws = mfDraws();
  ASSERT_EQ(draws.size(), 2u);
  // o = 0.8: the centre F = (5, 0, 0), the sun S = (5, 0, 0) x 0.6 / 0.8
  // sideways = (5, 3.75, 0); Location 0 at F, 1 at S. Half size 0.2 x 5 = 1
  // along the side (0, 1, 0) and up (0, 0, 1) axes.
  const struct
  {
    float y;
    uint32_t color;
  } flares[2] = {{0, 191u | 127u << 8 | 63u << 16 | 255u << 24}, {3.75f, 0u | 127u << 8 | 127u << 16 | 255u << 24}};
  const float corners[4][4] = {{1, 1, 0, 0}, {-1, 1, 1, 0}, {-1, -1, 1, 1}, {1, -1, 0, 1}};
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(draws[i].mLine, "DrawPrimitiveUP 6 2 p 24");
    ASSERT_EQ(draws[i].mVerts.size(), 4u);
    for (int c = 0; c < 4; c++) {
      const SScratchVertD3D &v = draws[i].mVerts[c];
      SCOPED_TRACE(std::to_string(i) + " " + std::to_string(c));
      EXPECT_NEAR(v.x, 5, 1e-5f);
      EXPECT_NEAR(v.y, flares[i].y + corners[c][0], 1e-5f);
      EXPECT_NEAR(v.z, corners[c][1], 1e-5f);
      EXPECT_FLOAT_EQ(v.u, corners[c][2]);
      EXPECT_FLOAT_EQ(v.v, corners[c][3]);
      EXPECT_EQ(v.mColor, flares[i].color);
    }
  }
  // The glare for the view blend, stamped with the frame number.
  EXPECT_FLOAT_EQ(gSunGlare, 0.8f);
  EXPECT_EQ(gSunGlareFrame, gFrameID);
  // The flares' own projection (near 1, far 4096) stays set; added with no
  // depth test, not culled.
  const KorD3DState *s = KorD3DGetState(mpR->mpDevice);
  EXPECT_FLOAT_EQ(s->projection.m[0][0], 1);
  EXPECT_FLOAT_EQ(s->projection.m[2][2], -4097.0f / 4095.0f);
  EXPECT_FLOAT_EQ(s->projection.m[3][2], -8192.0f / 4095.0f);
  EXPECT_EQ(s->renderStates[D3DRS_ZENABLE], 0u);
  EXPECT_EQ(s->renderStates[D3DRS_SRCBLEND], (DWORD)D3DBLEND_ONE);
  EXPECT_EQ(s->renderStates[D3DRS_DESTBLEND], (DWORD)D3DBLEND_ONE);
  EXPECT_EQ(s->renderStates[D3DRS_CULLMODE], (DWORD)D3DCULL_NONE);
  EXPECT_EQ(s->vertexShader, (DWORD)FVF_SCRATCH);
}

TEST_F(FlaresD3D, OnlyASeenSunAheadDrawsFlares)
{
  mfOpenFrame(false);
  mfFlareTextures();
  gSystemInfo.mpfnTrace = sTrace;
  mfView(SVector3(0, 0, 0));
  struct Case
  {
    const char *what;
    SVector3 sun;
    float fraction;
    int surfaceFlags, on;
    bool projection;
    size_t draws;
  } cases[] = {
    {"seen ahead", {1, 0, 0}, 1, 0, 1, true, 2},
    {"a wall in the way", {1, 0, 0}, 0.5f, 0, 1, false, 0},
    {"stopped by a surface that lets flares through", {1, 0, 0}, 0.5f, 4, 1, true, 2},
    {"exactly 0.2 off the forward axis", {0.2f, 0.9797959f, 0}, 1, 0, 1, true, 0},
    {"behind", {-1, 0, 0}, 1, 0, 1, true, 0},
    {"r_SunFlares off", {1, 0, 0}, 1, 0, 0, false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    gSunDir = c.sun;
    sFraction = c.fraction;
    sSurface.mFlags = c.surfaceFlags;
    CV_r_SunFlares.mVarInt = c.on;
    gSunGlareFrame = -1;
    mfRecorded([&] { mpR->mfDrawSunFlares(&mList); });
    EXPECT_EQ(mfDraws().size(), c.draws);
    EXPECT_EQ(KorD3DCountCalls("SetTransform"), c.projection ? 1 : 0);
    EXPECT_EQ(gSunGlareFrame, c.draws ? gFrameID : -1);
  }
  // No list: nothing at all.
  mfRecorded([&] { mpR->mfDrawSunFlares(nullptr); });
  EXPECT_EQ(KorD3DNumCalls(), 0);
}

TEST_F(FlaresD3D, FlaresAddTheirColourAtTheCentreAndAtTheSun)
{
  mfOpenFrame(true);
  mfFlareTextures();
  mfView(SVector3(0, 0, 0));
  gSunDir = SVector3(0.8f, 0.6f, 0);
  mpR->mpDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF1A1A1Au, 1.0f, 0);
  mpR->mfDrawSunFlares(&mList);
  std::vector<uint8_t> p = mfPixels();
  // The sun 3.75 / 5 of the half width left of the centre: x = 32 - 0.75 x 32
  // = 8; each flare 1 / 5 x 32 = 6.4 pixels to each side.
  EXPECT_TRUE(mfNear(p, 32, 24, 26 + 63, 26 + 127, 26 + 191)) << mfAt(p, 32, 24);
  EXPECT_TRUE(mfNear(p, 8, 24, 26 + 127, 26 + 127, 26 + 0)) << mfAt(p, 8, 24);
  EXPECT_TRUE(mfNear(p, 20, 24, 26, 26, 26)) << "between: " << mfAt(p, 20, 24);
  EXPECT_TRUE(mfNear(p, 32, 4, 26, 26, 26)) << "above: " << mfAt(p, 32, 4);
}

// Over a world surface that covers half of the centre flare, a texture of
// alpha 128 and a clear colour that is not black: the flares add their
// colour (ONE, ONE) over the surface and the clear alike, the depth test
// left out.
TEST_F(FlaresD3D, FlaresAddAlikeOverASurfaceAndTheClearColour)
{
  mfOpenFrame(true);
  const uint8_t white[4] = {255, 255, 255, 128};
  mFlares[0].mpTex = mFlares[1].mpTex = mfTexture("Lens/halfwhite", white);
  mfView(SVector3(0, 0, 0));
  gSunDir = SVector3(0.8f, 0.6f, 0);
  IDirect3DDevice8 *d = mpR->mpDevice;
  d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF1A1A1Au, 1.0f, 0);
  // The surface 100 ahead over y 0..20 (the left of the centre), red 90,
  // green 60, blue 30.
  mpR->mCurStage = 0;
  mpR->mfBindTexture(mpR->mpWhiteTexture->mAPIName, 0);
  mpR->mfState(RS_OPAQUE);
  const DWORD c = 0xFF5A3C1Eu;
  const SScratchVertD3D q[4] = {
      {100, 20, 20, c, 0, 0}, {100, 0, 20, c, 1, 0}, {100, 0, -20, c, 1, 1}, {100, 20, -20, c, 0, 1}};
  d->SetVertexShader(FVF_SCRATCH);
  d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, q, sizeof(SScratchVertD3D));
  std::vector<uint8_t> before = mfPixels();
  ASSERT_TRUE(mfNear(before, 29, 24, 90, 60, 30)) << "the surface: " << mfAt(before, 29, 24);
  ASSERT_TRUE(mfNear(before, 35, 24, 26, 26, 26)) << "the clear colour: " << mfAt(before, 35, 24);
  mpR->mfDrawSunFlares(&mList);
  std::vector<uint8_t> p = mfPixels();
  EXPECT_TRUE(mfNear(p, 29, 24, 90 + 63, 60 + 127, 30 + 191)) << "over the surface: " << mfAt(p, 29, 24);
  EXPECT_TRUE(mfNear(p, 35, 24, 26 + 63, 26 + 127, 26 + 191)) << "over the clear colour: " << mfAt(p, 35, 24);
  EXPECT_TRUE(mfNear(p, 20, 24, 26, 26, 26)) << "between: " << mfAt(p, 20, 24);
}
