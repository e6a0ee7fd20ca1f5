// The Direct3D sky: the box faces, cloud layers, dome fans and lightning
// bolts as the journal shows them (vertices by pointer), the pass's gates and
// state, and on Mesa the box behind the world.
#include "D3DSkySupport.h"
#include "RESkyZone.h"
#include "TestGeometry.h"

namespace {

// Face colours in mSkyBox order (device bytes blue, green, red, alpha).
const uint8_t kFaces[6][4] = {{0, 0, 255, 255},   {0, 255, 0, 255},   {255, 0, 0, 255},
                              {0, 255, 255, 255}, {255, 0, 255, 255}, {255, 255, 0, 255}};

struct SCorner
{
  float x, y, z, u, v;
};
// The four corners of each box side for the eye at (100, 200, 300), worked
// out (python3) from the side table, /16 plus the eye, 768 above and 256
// below, and the clamped, flipped texture coordinates.
const SCorner kBox[6][4] = {
  {{1124, 1224, 44, 0.0125f, 0.9875f}, {1124, 1224, 1068, 0.0125f, 0.0125f}, {1124, -824, 1068, 0.9875f, 0.0125f}, {1124, -824, 44, 0.9875f, 0.9875f}},
  {{-924, -824, 44, 0.0125f, 0.9875f}, {-924, -824, 1068, 0.0125f, 0.0125f}, {-924, 1224, 1068, 0.9875f, 0.0125f}, {-924, 1224, 44, 0.9875f, 0.9875f}},
  {{-924, 1224, 44, 0.0125f, 0.9875f}, {-924, 1224, 1068, 0.0125f, 0.0125f}, {1124, 1224, 1068, 0.9875f, 0.0125f}, {1124, 1224, 44, 0.9875f, 0.9875f}},
  {{1124, -824, 44, 0.0125f, 0.9875f}, {1124, -824, 1068, 0.0125f, 0.0125f}, {-924, -824, 1068, 0.9875f, 0.0125f}, {-924, -824, 44, 0.9875f, 0.9875f}},
  {{1124, 1224, 1068, 0.0125f, 0.9875f}, {-924, 1224, 1068, 0.0125f, 0.0125f}, {-924, -824, 1068, 0.9875f, 0.0125f}, {1124, -824, 1068, 0.9875f, 0.9875f}},
  {{-924, 1224, 44, 0.0125f, 0.9875f}, {1124, 1224, 44, 0.0125f, 0.0125f}, {1124, -824, 44, 0.9875f, 0.0125f}, {-924, -824, 44, 0.9875f, 0.9875f}},
};

void sExpectVert(const SScratchVertD3D &v, float x, float y, float z, float u, float t, uint32_t color,
                 const std::string &what)
{
  EXPECT_NEAR(v.x, x, 1e-3f) << what;
  EXPECT_NEAR(v.y, y, 1e-3f) << what;
  EXPECT_NEAR(v.z, z, 1e-3f) << what;
  EXPECT_NEAR(v.u, u, 1e-5f) << what;
  EXPECT_NEAR(v.v, t, 1e-5f) << what;
  EXPECT_EQ(v.mColor, color) << what;
}

class SkyD3D : public D3DSkyTest
{
protected:
  void SetUp() override
  {
    D3DSkyTest::SetUp();
    mSaved = {CV_r_SkyAlways.mVarInt, CV_r_NoCull.mVarInt, CV_r_ShowLines.mVarInt, CV_r_SkyFlat.mVarInt,
              CV_r_SkyRendType.mVarInt};
    CV_r_SkyAlways.mVarInt = 1;
  }
  void TearDown() override
  {
    CV_r_SkyAlways.mVarInt = mSaved[0];
    CV_r_NoCull.mVarInt = mSaved[1];
    CV_r_ShowLines.mVarInt = mSaved[2];
    CV_r_SkyFlat.mVarInt = mSaved[3];
    CV_r_SkyRendType.mVarInt = mSaved[4];
    D3DSkyTest::TearDown();
  }
  // A sky effector with these cloud layers (state words) and six face textures.
  SEffector *mfSky(std::vector<uint32_t> layers = {}, uint8_t alpha = 255)
  {
    static const char *kNames[6] = {"Sky/rt", "Sky/bk", "Sky/lf", "Sky/ft", "Sky/up", "Sky/dn"};
    for (int i = 0; i < 6; i++) {
      const uint8_t texel[4] = {kFaces[i][0], kFaces[i][1], kFaces[i][2], alpha};
      std::string name = kNames[i] + (alpha == 255 ? std::string() : std::to_string(alpha));
      CEffector::mSkyBox[i] = mfTexture(name.c_str(), texel);
    }
    const uint8_t orange[4] = {0, 128, 255, 255};
    STexPic *cloud = mfTexture("Sky/cloud", orange);
    SEffector *sky = gfTestEffector("sky/test", layers, cloud, ES_Sky);
    for (int i = 0; i < sky->mLayers.Num(); i++) {
      sky->mLayers[i].mCloudsDepth = 512;
      sky->mLayers[i].mCloudsSize = 1;
    }
    CEffector::mpSkyEf = sky;
    return sky;
  }
  // The world: a clear to this colour and a white quad 100 ahead, drawn
  // before the sky and kept.
  void mfWorld(DWORD clear)
  {
    IDirect3DDevice8 *d = mpR->mpDevice;
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clear, 1.0f, 0);
    mpR->mCurStage = 0;
    mpR->mfBindTexture(mpR->mpWhiteTexture->mAPIName, 0);
    mpR->mfState(RS_OPAQUE);
    const SScratchVertD3D q[4] = {{100, 20, 20, 0xFFFFFFFFu, 0, 0},
                                  {100, -20, 20, 0xFFFFFFFFu, 1, 0},
                                  {100, -20, -20, 0xFFFFFFFFu, 1, 1},
                                  {100, 20, -20, 0xFFFFFFFFu, 0, 1}};
    d->SetVertexShader(FVF_SCRATCH);
    d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, q, sizeof(SScratchVertD3D));
  }
  std::vector<int> mSaved;
};

} // namespace

TEST_F(SkyD3D, BoxFacesAreFansOfTheirCornersInTheBorderColour)
{
  mfOpenFrame(false);
  mfSky();
  CV_r_NoCull.mVarInt = 1;
  // Stored blue first: packed in stored order it is the device colour.
  CEffector::mSkyBorderColor = SColorF(0.25f, 0.5f, 0.75f, 0.5f);
  mfView(SVector3(100, 200, 300));
  mfRecorded([&] { mpR->mfDrawSky(); });
  std::vector<SDraw> draws = mfDraws();
  ASSERT_EQ(draws.size(), 6u);
  // 0.25 x 255 = 63.75, 0.5 x 255 = 127.5, 0.75 x 255 = 191.25, truncated.
  const uint32_t color = 63u | 127u << 8 | 191u << 16 | 127u << 24;
  for (int k = 0; k < 6; k++) {
    EXPECT_EQ(draws[k].mLine, "DrawPrimitiveUP 6 2 p 24");
    ASSERT_EQ(draws[k].mVerts.size(), 4u);
    for (int c = 0; c < 4; c++) {
      const SCorner &e = kBox[k][c];
      sExpectVert(draws[k].mVerts[c], e.x, e.y, e.z, e.u, e.v, color,
                  "face " + std::to_string(k) + " corner " + std::to_string(c));
    }
  }
  // The pass opens the back of the depth range and the sky's vertex format.
  std::vector<std::string> j = mfJournal();
  ASSERT_GE(j.size(), 2u);
  // The back of the depth range, 0.99 to 1, over the whole frame.
  EXPECT_EQ(j[0], "SetViewport 0 0 64 48 0.99 1");
  EXPECT_EQ(j[1], "SetVertexShader 322");
  // Afterwards: the main view's range again, depth writes on, no culling.
  const KorD3DState *s = KorD3DGetState(mpR->mpDevice);
  EXPECT_FLOAT_EQ(s->viewport.MinZ, 0.0f);
  EXPECT_FLOAT_EQ(s->viewport.MaxZ, 0.5f);
  EXPECT_EQ(s->renderStates[D3DRS_ZWRITEENABLE], 1u);
  EXPECT_EQ(s->renderStates[D3DRS_CULLMODE], (DWORD)D3DCULL_NONE);
  EXPECT_EQ(gCullMode, 2);
}

TEST_F(SkyD3D, CloudLayersReplaceTheTopAndTheDefaultFaceIsLeftOut)
{
  mfOpenFrame(false, 10);
  SEffector *sky = mfSky({0x100});
  sky->mLayers[0].mCloudsSize = 2;
  sky->mLayers[0].mCloudsSpeed = 2.5f;
  CV_r_NoCull.mVarInt = 1;
  CEffector::mSkyBox[2] = mpR->mpNoTexture;
  mfView(SVector3(100, 200, 300));
  mfRecorded([&] { mpR->mfDrawSky(); });
  // The layer's quad, then faces 0, 2, 3 and 5: face 1 shows slot 2 (the
  // renderer's own "T00/notex"), face 4 gives way to the clouds.
  std::vector<SDraw> draws = mfDraws();
  ASSERT_EQ(draws.size(), 5u);
  // Scroll 10 x 0.05 x 2.5 = 1.25, fraction 0.25: s = (x + 1) 2 + 0.25 and
  // t = (y + 1) 2 - 0.25; the plane at 512 / 16 above the eye, white.
  const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
  ASSERT_EQ(draws[0].mVerts.size(), 4u);
  for (int c = 0; c < 4; c++) {
    float x = corners[c][0], y = corners[c][1];
    sExpectVert(draws[0].mVerts[c], 100 + 1024 * x, 200 + 1024 * y, 332, (x + 1) * 2 + 0.25f, (y + 1) * 2 - 0.25f,
                0xFFFFFFFFu, "cloud corner " + std::to_string(c));
  }
  const int faces[4] = {0, 2, 3, 5};
  for (int i = 0; i < 4; i++)
    EXPECT_NEAR(draws[i + 1].mVerts[1].z, kBox[faces[i]][1].z, 1e-3f) << i;
  for (int i = 0; i < 4; i++)
    for (int c = 0; c < 4; c++) {
      EXPECT_NEAR(draws[i + 1].mVerts[c].x, kBox[faces[i]][c].x, 1e-3f) << i;
      EXPECT_NEAR(draws[i + 1].mVerts[c].y, kBox[faces[i]][c].y, 1e-3f) << i;
    }

  // Speed 0 keeps the coordinates at 0 .. 2 x size.
  sky->mLayers[0].mCloudsSpeed = 0;
  mfRecorded([&] { mpR->mfDrawSky(); });
  draws = mfDraws();
  ASSERT_FALSE(draws.empty());
  EXPECT_FLOAT_EQ(draws[0].mVerts[0].u, 0);
  EXPECT_FLOAT_EQ(draws[0].mVerts[2].u, 4);
  EXPECT_FLOAT_EQ(draws[0].mVerts[2].v, 4);
}

TEST_F(SkyD3D, TheDomeIsThirteenFansInTheLayerColoursBrighterDuringAFlash)
{
  mfOpenFrame(false);
  mfSky({0x100});
  CEffector::mSkySmoothLayersMask = 1;
  CEffector::mSkyTessPoint = SVector3(8192, -4096, 0);
  CEffector::mSkySmoothZone0 = 4096;
  CEffector::mSkySmoothZone1 = 8192;
  CEffector::mSkyCornerColors[0] = SColorF(0.25f, 0.5f, 0.75f, 0.5f);
  CEffector::mSkySmoothCornerColors1[0] = SColorF(0.5f, 0.5f, 0.5f, 1);
  CEffector::mSkySmoothCornerColors0[0] = SColorF(0.75f, 0.25f, 0, 1);
  CEffector::mSkyPointColors[0] = SColorF(0, 0, 1, 1);
  CV_r_NoCull.mVarInt = 1;
  mfView(SVector3(100, 200, 300));
  struct Case
  {
    int flags;
    uint32_t corner, zone1, zone0, point;
  } cases[] = {
    // Bytes of value x 255 truncated.
    {0, 63u | 127u << 8 | 191u << 16 | 127u << 24, 127u | 127u << 8 | 127u << 16 | 255u << 24,
     191u | 63u << 8 | 0u << 16 | 255u << 24, 0u | 0u << 8 | 255u << 16 | 255u << 24},
    // Times 1.5 but alpha: 95.625, 191.25, 1.125 -> 255 (saturated, not wrapped).
    {RDF_FLASH_SHOWN, 95u | 191u << 8 | 255u << 16 | 127u << 24, 191u | 191u << 8 | 191u << 16 | 255u << 24,
     255u | 95u << 8 | 0u << 16 | 255u << 24, 0u | 0u << 8 | 255u << 16 | 255u << 24},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.flags);
    gRenderFrame.mRdFlags = c.flags;
    mfRecorded([&] { mpR->mfDrawSky(); });
    std::vector<SDraw> draws = mfDraws();
    // 13 fans, then the five faces.
    ASSERT_EQ(draws.size(), 18u);
    for (int k = 0; k < 12; k++)
      EXPECT_EQ(draws[k].mLine, "DrawPrimitiveUP 6 2 p 24") << k;
    EXPECT_EQ(draws[12].mLine, "DrawPrimitiveUP 6 4 p 24");
    // Zone 0 spans x 0.125 .. 0.375 and y -0.25 .. 0 of the box, zone 1
    // x 0 .. 0.5 and y -0.375 .. 0.125; the tess point is (0.25, -0.125).
    // Positions 1024 x that plus the eye, the plane 32 above it; s, t are
    // those plus 1 (size 1, no scroll).
    sExpectVert(draws[12].mVerts[0], 356, 72, 332, 1.25f, 0.875f, c.point, "tess point");
    sExpectVert(draws[12].mVerts[1], 228, -56, 332, 1.125f, 0.75f, c.zone0, "zone 0 corner");
    sExpectVert(draws[12].mVerts[5], 228, -56, 332, 1.125f, 0.75f, c.zone0, "fan closed");
    sExpectVert(draws[0].mVerts[0], 100, -184, 332, 1, 0.625f, c.zone1, "zone 1 corner");
    sExpectVert(draws[0].mVerts[1], 100, -824, 332, 1, 0, c.corner, "box edge");
    // The box in the border colour, white once the zero colour is replaced;
    // during the flash 1.5 x 255 saturates (a wrapped byte would be 126).
    EXPECT_EQ(draws[13].mVerts[0].mColor, 0xFFFFFFFFu);
  }
  EXPECT_EQ(CEffector::mSkyBorderColor, SColorF(1, 1, 1, 1));
}

TEST_F(SkyD3D, OutlinesRepeatTheLayerInWhiteWireframe)
{
  mfOpenFrame(false);
  mfSky({0x100});
  CV_r_NoCull.mVarInt = 1;
  CV_r_ShowLines.mVarInt = 1;
  mfView(SVector3(0, 0, 0));
  mfRecorded([&] { mpR->mfDrawSky(); });
  std::vector<SDraw> draws = mfDraws();
  ASSERT_EQ(draws.size(), 7u);
  for (int c = 0; c < 4; c++) {
    EXPECT_FLOAT_EQ(draws[1].mVerts[c].x, draws[0].mVerts[c].x);
    EXPECT_FLOAT_EQ(draws[1].mVerts[c].u, draws[0].mVerts[c].u);
    EXPECT_EQ(draws[1].mVerts[c].mColor, 0xFFFFFFFFu);
  }
  std::vector<std::string> j = mfJournal();
  EXPECT_NE(std::find(j.begin(), j.end(), "SetRenderState 8 2"), j.end()) << "wireframe";
}

TEST_F(SkyD3D, TheBoxIsBlendedOrAlphaTestedByTheRenderType)
{
  mfOpenFrame(false);
  mfSky();
  mfView(SVector3(0, 0, 0));
  struct Case
  {
    int type;
    std::vector<std::string> lines;
  } cases[] = {
    {0, {"SetRenderState 27 1", "SetRenderState 19 5", "SetRenderState 20 6"}},
    {1, {"SetRenderState 15 1", "SetRenderState 24 128", "SetRenderState 25 7"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    CV_r_SkyRendType.mVarInt = c.type;
    mpR->mfState(0);
    mfRecorded([&] { mpR->mfDrawSky(); });
    std::vector<std::string> j = mfJournal();
    auto draw = std::find_if(j.begin(), j.end(), [](const std::string &l) { return l.rfind("DrawPrimitiveUP", 0) == 0; });
    for (const std::string &line : c.lines)
      EXPECT_NE(std::find(j.begin(), draw, line), draw) << line;
  }
}

TEST_F(SkyD3D, OnlyASkyToShowIsDrawn)
{
  mfOpenFrame(false);
  mfSky();
  CV_r_NoCull.mVarInt = 1;
  mfView(SVector3(0, 0, 0));
  STexPic *first = CEffector::mSkyBox[0];
  SEffector *sky = CEffector::mpSkyEf;
  // With a sky zone the sky is drawn once, at the back: in the zone's own
  // view (its depth range's far end, behind the zone's world), and not
  // again in the view whose zone's view drew it.
  enum { NoZone, ZoneDrewIt, ZoneView };
  struct Case
  {
    const char *what;
    int flat, always;
    bool seen, box, effector;
    int zone;
    size_t draws;
    const char *viewport;
  } cases[] = {
    {"drawn", 0, 1, false, true, true, NoZone, 6, "0.99 1"},
    {"r_SkyFlat", 1, 1, true, true, true, NoZone, 0, nullptr},
    {"no sky surface seen", 0, 0, false, true, true, NoZone, 0, nullptr},
    {"a sky surface seen", 0, 0, true, true, true, NoZone, 6, "0.99 1"},
    {"no first face", 0, 1, true, false, true, NoZone, 0, nullptr},
    {"no sky effector", 0, 1, true, true, false, NoZone, 0, nullptr},
    {"the zone's view drew it", 0, 0, true, true, true, ZoneDrewIt, 0, nullptr},
    {"the zone's view drew it, r_SkyAlways", 0, 1, true, true, true, ZoneDrewIt, 0, nullptr},
    {"the zone's own view", 0, 0, true, true, true, ZoneView, 6, "0.5 0.5"},
    {"the zone's own view under r_SkyFlat", 1, 1, true, true, true, ZoneView, 0, nullptr},
  };
  CRESkyZone zone;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    CV_r_SkyFlat.mVarInt = c.flat;
    CV_r_SkyAlways.mVarInt = c.always;
    gbSkyVisible = c.seen;
    CEffector::mSkyBox[0] = c.box ? first : nullptr;
    CEffector::mpSkyEf = c.effector ? sky : nullptr;
    CEffector::mpSkyZone = c.zone == NoZone ? nullptr : &zone;
    gCurView.mFlags = c.zone == ZoneView ? RVF_SKYZONE : 0;
    gbSkyBehindView = c.zone == ZoneDrewIt;
    gbSkyDrawn = false;
    mfRecorded([&] { mpR->mfDrawSky(); });
    EXPECT_EQ(gbSkyDrawn, c.draws > 0);
    CEffector::mpSkyZone = nullptr;
    gCurView.mFlags = 0;
    gbSkyBehindView = gbSkyDrawn = false;
    EXPECT_EQ(mfDraws().size(), c.draws);
    if (!c.draws) {
      EXPECT_EQ(KorD3DNumCalls(), 0);
      continue;
    }
    // The first viewport is the sky's depth range.
    std::string range;
    for (int i = 0; i < KorD3DNumCalls() && range.empty(); i++) {
      std::string line = KorD3DCall(i);
      if (line.compare(0, 12, "SetViewport ") == 0)
        range = line;
    }
    EXPECT_EQ(range, "SetViewport 0 0 " + std::to_string(W) + " " + std::to_string(H) + " " + c.viewport);
  }
}

TEST_F(SkyD3D, LightningIsScheduledStartedAndItsBoltsDrawnWhileShown)
{
  mfOpenFrame(false, 6);
  SEffector *sky = mfSky();
  sky->mFlags |= EF_LIGHTNING;
  CV_r_NoCull.mVarInt = 1;
  const uint8_t white[4] = {255, 255, 255, 255};
  SEffector *bolt = gfTestEffector("sky/bolt", {0x22}, mfTexture("Sky/bolt", white));
  bolt->mLayers[0].mCloudsDepth = 20;
  SLightning &l = CEffector::mLightning;
  l.mpMapEf = bolt;
  l.mDistance[0] = l.mDistance[1] = 300;
  l.mDelay[0] = 2;
  l.mDelay[1] = 4;
  mfView(SVector3(100, 200, 300));

  // Nothing scheduled: the next flash 2 .. 4 seconds after 6.
  mpR->mfDrawSky();
  EXPECT_GE(l.mNextTime, 8.0f);
  EXPECT_LE(l.mNextTime, 10.0f);
  EXPECT_EQ(gRenderFrame.mRdFlags, 0);
  // Its time reached: the flash is asked for, at the one distance there is
  // (no division by the empty range).
  l.mNextTime = 5;
  mpR->mfDrawSky();
  EXPECT_EQ(gRenderFrame.mRdFlags, RDF_FLASH_STARTED);
  EXPECT_FLOAT_EQ(gFlashDistance, 300);
  EXPECT_TRUE(std::isfinite(l.mCurDistance));
  EXPECT_EQ(l.mNextTime, 0);

  // The host shows it: the bolt goes across the view at the flash's point.
  gRenderFrame.mRdFlags = RDF_FLASH_SHOWN;
  gFlashDir = SVector3(1, 0, 0);
  gFlashDistance = 160;
  mfRecorded([&] { mpR->mfDrawSky(); });
  EXPECT_EQ(l.mNextTime, 0) << "no new flash while one is shown";
  std::vector<SDraw> draws = mfDraws();
  ASSERT_EQ(draws.size(), 7u);
  // Centre (260, 200), 80 to each side along the view's side axis, 5 x 20
  // up and down; every point / 16 plus the eye.
  const SDraw &b = draws.back();
  ASSERT_EQ(b.mVerts.size(), 4u);
  sExpectVert(b.mVerts[0], 116.25f, 207.5f, 306.25f, 0, 0, 0xFFFFFFFFu, "bolt 0");
  sExpectVert(b.mVerts[1], 116.25f, 217.5f, 306.25f, 1, 0, 0xFFFFFFFFu, "bolt 1");
  sExpectVert(b.mVerts[2], 116.25f, 217.5f, 293.75f, 1, 1, 0xFFFFFFFFu, "bolt 2");
  sExpectVert(b.mVerts[3], 116.25f, 207.5f, 293.75f, 0, 1, 0xFFFFFFFFu, "bolt 3");
}

TEST_F(SkyD3D, TheBoxShowsInEachDirectionBehindTheWorld)
{
  mfOpenFrame(true);
  mfSky();
  const struct
  {
    const char *what;
    float pitch, yaw;
    int face;
  } views[] = {{"+x", 0, 0, 0}, {"+y", 0, 90, 1}, {"-x", 0, 180, 2}, {"-y", 0, 270, 3}, {"up", -90, 0, 4}, {"down", 90, 0, 5}};
  for (auto &v : views) {
    SCOPED_TRACE(v.what);
    mfView(SVector3(0, 0, 0), v.pitch, v.yaw);
    mfWorld(0);
    mpR->mfDrawSky();
    std::vector<uint8_t> p = mfPixels();
    const uint8_t *f = kFaces[v.face];
    const bool side = v.face < 4;
    for (int y : {4, 18, 43})
      for (int x : {4, 59}) {
        // A side reaches 256 below the eye at 1024 away, a quarter of the way
        // down: the bottom rows look at the floor.
        const uint8_t *e = side && y == 43 ? kFaces[5] : f;
        EXPECT_TRUE(mfNear(p, x, y, e[2], e[1], e[0])) << x << "," << y << ": " << mfAt(p, x, y);
      }
    if (v.face == 0)
      EXPECT_TRUE(mfNear(p, 32, 24, 255, 255, 255)) << "the world in front: " << mfAt(p, 32, 24);
    else
      EXPECT_TRUE(mfNear(p, 32, 24, f[2], f[1], f[0])) << mfAt(p, 32, 24);
  }
}

// Faces whose alpha is below 1 over a coloured clear, the world quad in
// front: r_SkyRendType 0 blends them (SRC_ALPHA, INV_SRC_ALPHA), 1 tests
// the alpha against a half instead, 128 passing and 127 failing.
TEST_F(SkyD3D, TranslucentFacesBlendOrPassTheAlphaTestOverTheClearColour)
{
  mfOpenFrame(true);
  const float a = 128 / 255.0f;
  const int blended[3] = {(int)(255 * a + 51 * (1 - a) + 0.5f), (int)(102 * (1 - a) + 0.5f), (int)(25 * (1 - a) + 0.5f)};
  const int face[3] = {255, 0, 0}, background[3] = {51, 102, 25};
  struct { int type; uint8_t alpha; const int *want; } table[] = {
      {0, 128, blended}, {1, 128, face}, {1, 127, background}};
  for (auto &c : table) {
    SCOPED_TRACE(std::to_string(c.type) + " alpha " + std::to_string(c.alpha));
    CV_r_SkyRendType.mVarInt = c.type;
    mfSky({}, c.alpha);
    mfView(SVector3(0, 0, 0));
    mfWorld(0xFF336619u);
    mpR->mfDrawSky();
    std::vector<uint8_t> p = mfPixels();
    for (int x : {4, 59})
      EXPECT_TRUE(mfNear(p, x, 18, c.want[0], c.want[1], c.want[2])) << x << ": " << mfAt(p, x, 18);
    EXPECT_TRUE(mfNear(p, 32, 24, 255, 255, 255)) << "the world in front: " << mfAt(p, 32, 24);
  }
}
