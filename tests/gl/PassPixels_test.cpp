// The extra passes over a batch on pixels, drawn over a coloured target of
// which half is already hidden by a nearer opaque surface: each blended
// result worked by hand from its factors (source alpha below 1, destination
// neither black nor white), and the hidden half left as it was.
#include "BatchTestSupport.h"

namespace {

// Window 64 x 48: the target 100 ahead covers columns 16..47, rows 12..35;
// the nearer surface, 50 ahead over y 0..25, hides its left half.
const uint8_t kTarget[4] = {100, 120, 160, 255};
const uint8_t kNear[4] = {30, 200, 90, 255};
constexpr float kClear[4] = {0.2f, 0.4f, 0.1f, 1};
constexpr int kOpenX = 40, kHiddenX = 24, kRow = 24;

class PassPixels : public MesaBatchTest
{
protected:
  void SetUp() override
  {
    MesaBatchTest::SetUp();
    if (HasFatalFailure())
      return;
    mpSavedDot = mpR->mpDotTexture;
    mpSavedFog = mpR->mpFogTexture;
  }
  void TearDown() override
  {
    if (mpR) {
      mpR->mpDotTexture = mpSavedDot;
      mpR->mpFogTexture = mpSavedFog;
    }
    mfSetVar("r_DetailNums", "2");
    mfSetVar("r_DetailScale", "8");
    mfSetVar("r_FogNoTess", "1");
    gCurFlareList = nullptr;
    MesaBatchTest::TearDown();
  }
  // A one-texel picture of the test's own.
  STexPic *mfPic(STexPic *pic, const uint8_t rgba[4])
  {
    memset(pic, 0, sizeof(*pic));
    pic->mAPIName = (int)mfMakeTexture(1, 1, rgba);
    pic->mbLoaded = 1;
    pic->mTexFlags = FT_CLAMP;
    return pic;
  }
  // The nearer surface first (its effector sorts first), then the target.
  CTestGeometry *mfScene(SEffector *target, CTestGeometry *g)
  {
    CTestGeometry *near = mfElement();
    near->mfAddQuad(50, 0, -18.75f, 25, 18.75f, kNear);
    mfObject(mpNearEf, near);
    g->mfAddQuad(100, -50, -37.5f, 50, 37.5f, kTarget);
    mfObject(target, g);
    return g;
  }
  void mfDraw()
  {
    mfDrawFrame(kClear);
    for (CCObject *o : mObjects)
      delete[] reinterpret_cast<uint8_t *>(o);
    mObjects.clear();
  }
  // The open half shows the blend, the hidden half the nearer surface,
  // outside the target the clear colour.
  void mfExpectHalves(int r, int g, int b, const char *what)
  {
    std::vector<uint8_t> open = mfPixel(kOpenX, kRow), hidden = mfPixel(kHiddenX, kRow), out = mfPixel(4, 4);
    ASSERT_EQ(open.size(), 4u);
    EXPECT_TRUE(gfNear(open, r, g, b)) << what << ": " << (int)open[0] << " " << (int)open[1] << " " << (int)open[2]
                                       << " for " << r << " " << g << " " << b;
    EXPECT_TRUE(gfNear(hidden, kNear[0], kNear[1], kNear[2]))
        << what << " hidden: " << (int)hidden[0] << " " << (int)hidden[1] << " " << (int)hidden[2];
    EXPECT_TRUE(gfNear(out, 51, 102, 26)) << what << " outside: " << (int)out[0] << " " << (int)out[1] << " "
                                          << (int)out[2];
  }
  // A white detail light over the target.
  void mfDetailLight()
  {
    mLights.assign(1, SDynLight{});
    mLights[0].mOrigin = SVector3(100, 0, 0);
    mLights[0].mRadius = 200;
    mLights[0].mColor = SVector3(1, 1, 1);
    mLights[0].mDLFlags = DLF_DETAIL;
  }
  void mfNewNear() { mpNearEf = mfEffector(("near" + std::to_string(mCount)).c_str(), {GS_DEPTHWRITE}); }
  STexPic *mpSavedDot = nullptr, *mpSavedFog = nullptr;
  SEffector *mpNearEf = nullptr;
  int mCount = 0;
};

} // namespace

// Without a pass the target shows its own colour: the fixture itself.
TEST_F(PassPixels, TheTargetAloneShowsItsColour)
{
  mfNewNear();
  mfScene(mfEffector("plain", {GS_DEPTHWRITE}), mfElement());
  mfDraw();
  mfExpectHalves(kTarget[0], kTarget[1], kTarget[2], "plain");
}

// The spot adds the target times the light (DST_COLOR, ONE): the dot
// texel is white with alpha 128, the light (1, 0.5, 0.25) at full strength
// on the surface, so each channel is dst x (1 + light).
TEST_F(PassPixels, DynamicLightSpotAddsTheTargetTimesTheLight)
{
  STexPic dot;
  const uint8_t white[4] = {255, 255, 255, 128};
  mpR->mpDotTexture = mfPic(&dot, white);
  mfNewNear();
  mLights.assign(1, SDynLight{});
  mLights[0].mOrigin = SVector3(100, 0, 0);
  mLights[0].mRadius = 200;
  mLights[0].mColor = SVector3(1, 0.5f, 0.25f);
  CTestGeometry *g = mfElement();
  g->mDLights = 1;
  mfScene(mfEffector("lit", {GS_DEPTHWRITE}), g);
  mfDraw();
  mfExpectHalves(200, (int)(120 * (1 + 127 / 255.0f)), (int)(160 * (1 + 63 / 255.0f)), "spot");
}

// The detail pass (DST_COLOR, SRC_COLOR) gives 2 x src x dst. Its source is
// the detail texel where the dot texel is white (detail x dot + grey x (1 -
// dot)): (191, 128, 64) doubles the target's red by 0.75, keeps green and
// halves blue.
TEST_F(PassPixels, DetailPassDoublesTheProductWithTheTarget)
{
  STexPic dot, detail;
  const uint8_t white[4] = {255, 255, 255, 128}, texel[4] = {191, 128, 64, 128};
  mpR->mpDotTexture = mfPic(&dot, white);
  mfNewNear();
  mfSetVar("r_DetailNums", "1");
  mfDetailLight();
  SEffector *ef = mfEffector("detailed", {GS_DEPTHWRITE});
  ef->mpDetail = mfPic(&detail, texel);
  CTestGeometry *g = mfElement();
  g->mDLights = 1;
  mfScene(ef, g);
  mfDraw();
  mfExpectHalves((int)(2 * 100 * 191 / 255.0f), (int)(2 * 120 * 128 / 255.0f), (int)(2 * 160 * 64 / 255.0f), "detail");
}

// The second detail repeat tiles the detail texture four times as often as
// the first. With scale 1, a two-texel detail (A, B) across s and column 41
// at s = 3/16 from either edge (13/16 from the other): the first repeat takes
// A at 3/16 (B at 13/16), the second at 4 x 3/16 = 3/4 takes B (at 13/4, A),
// so the pixel is the target times 2A times 2B either way. A second repeat
// at twice the scale would take A twice (or B twice).
TEST_F(PassPixels, TheSecondDetailRepeatTilesFourTimesAsOften)
{
  STexPic dot, detail;
  const uint8_t white[4] = {255, 255, 255, 128};
  const uint8_t texels[8] = {191, 128, 64, 128, 100, 200, 128, 128};
  mpR->mpDotTexture = mfPic(&dot, white);
  mfNewNear();
  mfSetVar("r_DetailNums", "2");
  mfSetVar("r_DetailScale", "1");
  mfDetailLight();
  SEffector *ef = mfEffector("tiled", {GS_DEPTHWRITE});
  memset(&detail, 0, sizeof(detail));
  detail.mAPIName = (int)mfMakeTexture(2, 1, texels);
  detail.mbLoaded = 1;
  ef->mpDetail = &detail;
  CTestGeometry *g = mfElement();
  g->mDLights = 1;
  mfScene(ef, g);
  mfDraw();
  int want[3];
  for (int c = 0; c < 3; c++)
    want[c] = (int)(4.0f * kTarget[c] * texels[c] / 255.0f * texels[4 + c] / 255.0f);
  std::vector<uint8_t> px = mfPixel(41, kRow);
  ASSERT_EQ(px.size(), 4u);
  EXPECT_TRUE(gfNear(px, want[0], want[1], want[2]))
      << (int)px[0] << " " << (int)px[1] << " " << (int)px[2] << " for " << want[0] << " " << want[1] << " " << want[2];
}

// The fog overlay (SRC_ALPHA, ONE_MINUS_SRC_ALPHA): the volume's colour
// 0xC0406080 is red 0x80, green 0x60, blue 0x40, alpha 0xC0; the ramp texel
// white with alpha 128, so a = 192 x 128 / 255^2 = 0.378 and each channel is
// src a + dst (1 - a). On an opaque-sorted surface only its own pixels.
TEST_F(PassPixels, FogOverlayBlendsTheVolumesColourByItsAlpha)
{
  STexPic ramp;
  const uint8_t white[4] = {255, 255, 255, 128};
  mpR->mpFogTexture = mfPic(&ramp, white);
  mfNewNear();
  SFogVolume fog;
  memset(&fog, 0, sizeof(fog));
  fog.mColorPacked = 0xC0406080u;
  fog.mDensity = 1;
  SEffector *ef = mfEffector("fogged", {GS_DEPTHWRITE});
  ef->mFlags2 |= EF2_OPAQUESORT;
  auto *g = new CFoggedGeometry;
  mElements.push_back(g);
  g->mpFogVolume = &fog;
  mfScene(ef, g);
  mfDraw();
  const float a = 192 * 128 / (255.0f * 255.0f);
  mfExpectHalves((int)(128 * a + 100 * (1 - a)), (int)(96 * a + 120 * (1 - a)), (int)(64 * a + 160 * (1 - a)), "fog");
}

// A blended layer as blended polygons and sprites draw (SRC_ALPHA,
// ONE_MINUS_SRC_ALPHA, no depth writes) between the two: over the target and
// the clear colour it blends by its alpha 96; behind the nearer surface it is
// hidden.
TEST_F(PassPixels, BlendedLayerBetweenTheSurfacesBlendsOnlyWhereItIsSeen)
{
  mfNewNear();
  CTestGeometry *target = mfElement();
  mfScene(mfEffector("plain", {GS_DEPTHWRITE}), target);
  const uint8_t glass[4] = {240, 40, 40, 96};
  CTestGeometry *g = mfElement();
  // 75 ahead over the whole window: y and z in +-75, +-56.25.
  g->mfAddQuad(75, -75, -56.25f, 75, 56.25f, glass);
  mfObject(mfEffector("glass", {GS_BLSRC_SRCALPHA | GS_BLDST_ONEMINUSSRCALPHA}, ES_SeeThrough), g);
  mfDraw();
  const float a = 96 / 255.0f;
  auto mix = [&](int s, int d) { return (int)(s * a + d * (1 - a) + 0.5f); };
  std::vector<uint8_t> open = mfPixel(kOpenX, kRow), hidden = mfPixel(kHiddenX, kRow), out = mfPixel(4, 4);
  EXPECT_TRUE(gfNear(open, mix(240, 100), mix(40, 120), mix(40, 160)))
      << (int)open[0] << " " << (int)open[1] << " " << (int)open[2];
  EXPECT_TRUE(gfNear(out, mix(240, 51), mix(40, 102), mix(40, 26)))
      << (int)out[0] << " " << (int)out[1] << " " << (int)out[2];
  EXPECT_TRUE(gfNear(hidden, kNear[0], kNear[1], kNear[2]))
      << (int)hidden[0] << " " << (int)hidden[1] << " " << (int)hidden[2];
}

// Sun flares add (ONE, ONE) without the depth test, over both halves and the
// clear colour alike. A sun object 1500 ahead puts the sun at (0.6, 0, 0.8):
// 0.6 of the view's forward axis, above the 0.2 that hides flares and below
// the 0.75 that tints the view. The flare at location 0 stands at the
// screen's middle 5 ahead; its half size 0.5 x 5 spans columns 16..47 and
// rows 8..39. Its colour (0.25, 0.125, 0.25) on a white texel of alpha 128
// adds (64, 32, 64).
TEST_F(PassPixels, SunFlareAddsOverEverySurfaceAlike)
{
  STexPic flarePic;
  const uint8_t white[4] = {255, 255, 255, 128};
  SFlare flare;
  memset(&flare, 0, sizeof(flare));
  flare.mScale = 0.5f;
  flare.mColor = SColorF(0.25f, 0.125f, 0.25f, 1);
  flare.mpTex = mfPic(&flarePic, white);
  SFlareList list;
  memset(&list, 0, sizeof(list));
  list.mNumFlares = 1;
  list.mpFlares = &flare;
  gCurFlareList = &list;
  mfNewNear();
  mfScene(mfEffector("plain", {GS_DEPTHWRITE}), mfElement());
  CCObject *sun = reinterpret_cast<CCObject *>(new uint8_t[sizeof(CCObject)]());
  sun->mFlags = COF_SUN;
  sun->mOrigin = SVector3(1500, 0, 0);
  mObjects.push_back(sun);
  mfDraw();
  const int add[3] = {64, 32, 64};
  struct { int x, y; const uint8_t *under; const char *what; } probes[] = {
      {kOpenX, kRow, kTarget, "target"},
      {kHiddenX, kRow, kNear, "nearer surface"},
  };
  for (auto &p : probes) {
    std::vector<uint8_t> px = mfPixel(p.x, p.y);
    EXPECT_TRUE(gfNear(px, p.under[0] + add[0], p.under[1] + add[1], p.under[2] + add[2]))
        << p.what << ": " << (int)px[0] << " " << (int)px[1] << " " << (int)px[2];
  }
  std::vector<uint8_t> above = mfPixel(32, 10), out = mfPixel(4, 24);
  EXPECT_TRUE(gfNear(above, 51 + add[0], 102 + add[1], 26 + add[2]))
      << (int)above[0] << " " << (int)above[1] << " " << (int)above[2];
  EXPECT_TRUE(gfNear(out, 51, 102, 26)) << (int)out[0] << " " << (int)out[1] << " " << (int)out[2];
}
