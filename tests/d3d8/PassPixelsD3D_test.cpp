// The extra passes over a batch on the stand-in's pixels, drawn over a
// coloured target of which half is already hidden by a nearer opaque
// surface: each blended result worked by hand from its factors (source alpha
// below 1, a destination neither black nor white), the hidden half left as it
// was.
#include "ConsoleVars.h"
#include "D3DBatchSupport.h"
#include "TexturesD3D.h"
#include "View.h"
#include "World.h"

namespace {

// The target over pixels 16..47 x 12..35 at depth 0.5; the nearer surface
// at 0.25 over its left half 16..31.
const uint8_t kPassTarget[4] = {100, 120, 160, 255};
const uint8_t kPassNear[4] = {30, 200, 90, 255};
constexpr int kOpenX = 40, kHiddenX = 24, kRow = 24;

class PassPixelsD3D : public D3DBatchPixelTest
{
protected:
  void SetUp() override
  {
    D3DBatchPixelTest::SetUp();
    if (HasFatalFailure())
      return;
    mSavedNums = CV_r_DetailNums.mVarInt;
    mSavedNoTess = CV_r_FogNoTess.mVarInt;
    mpSavedDot = mpR->mpDotTexture;
    mpSavedFog = mpR->mpFogTexture;
    memset(mLights, 0, sizeof mLights);
    gRenderFrame.mpDLights = mLights;
    gRenderFrame.mNumDLights = 0;
  }
  void TearDown() override
  {
    CV_r_DetailNums.mVarInt = mSavedNums;
    CV_r_FogNoTess.mVarInt = mSavedNoTess;
    gRenderFrame.mpDLights = nullptr;
    gRenderFrame.mNumDLights = 0;
    if (mpR) {
      mpR->mpDotTexture = mpSavedDot;
      mpR->mpFogTexture = mpSavedFog;
    }
    D3DBatchPixelTest::TearDown();
  }
  // A 2 x 2 picture of one texel (bytes in the package's order).
  static STexPic *mfPic(const char *name, const uint8_t texel[4])
  {
    std::vector<uint8_t> texels;
    for (int i = 0; i < 4; i++)
      texels.insert(texels.end(), texel, texel + 4);
    return D3D_CreateTexture(name, 2, 2, FT_NOMIPS | FT_CLAMP, texels.data(), 0);
  }
  static void mfQuadAt(CTestGeometry &g, float x0, float x1, float z, const uint8_t rgba[4])
  {
    mfAddQuad(g, x0, 12, x1, 36, rgba);
    for (STestVert &v : g.mVerts)
      v.z = z;
  }
  // The frame cleared to (51, 102, 25), the nearer surface drawn; then the
  // target's batch through the flush with its passes.
  void mfScene(SEffector *ef, CTestGeometry &target, SFogVolume *fog = nullptr, SEffector *overEf = nullptr,
               CTestGeometry *over = nullptr)
  {
    ASSERT_NO_FATAL_FAILURE(mfBeginFrame());
    mpR->mpDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF336619u, 1.0f, 0);
    mNear.mVerts.clear();
    mNear.mIndices.clear();
    mfQuadAt(mNear, 16, 32, 0.25f, kPassNear);
    mfFill(mfEffector("Test/PassNear", {RS_OPAQUE}), mNear);
    mpR->mfRB_End();
    mfQuadAt(target, 16, 48, 0.5f, kPassTarget);
    mfFill(ef, target);
    if (fog) {
      gRB.mpFog = fog;
      gRB.mFog = 1;
    }
    mpR->mfRB_End();
    gRB.mpFog = nullptr;
    if (over) {
      mfFill(overEf, *over);
      mpR->mfRB_End();
    }
    mPixels = mfPixels();
    mpR->mfUnLock();
  }
  void mfExpectHalves(int r, int g, int b, const char *what)
  {
    EXPECT_TRUE(mfPixelIs(mPixels, kOpenX, kRow, r, g, b))
        << what << ": " << mfPixelText(mPixels, kOpenX, kRow) << " for " << r << "," << g << "," << b;
    EXPECT_TRUE(mfPixelIs(mPixels, kHiddenX, kRow, kPassNear[0], kPassNear[1], kPassNear[2]))
        << what << " hidden: " << mfPixelText(mPixels, kHiddenX, kRow);
    EXPECT_TRUE(mfPixelIs(mPixels, 4, 4, 51, 102, 25)) << what << " outside: " << mfPixelText(mPixels, 4, 4);
  }
  void mfLight(const SVector3 &colour, int flags)
  {
    // At the target's middle, in its plane.
    mLights[0].mOrigin = mLights[0].mObjOrigin = SVector3(0.25f, 0, 0.5f);
    mLights[0].mRadius = 8;
    mLights[0].mColor = colour;
    mLights[0].mDLFlags = flags;
    gRenderFrame.mNumDLights = 1;
  }
  CTestGeometry mNear;
  std::vector<uint8_t> mPixels;
  SDynLight mLights[2];
  STexPic *mpSavedDot = nullptr, *mpSavedFog = nullptr;
  int mSavedNums = 0, mSavedNoTess = 0;
};

const uint8_t kWhiteHalfAlpha[4] = {255, 255, 255, 128};

} // namespace

TEST_F(PassPixelsD3D, TheTargetAloneShowsItsColour)
{
  CTestGeometry g;
  mfScene(mfEffector("Test/PassPlain", {RS_OPAQUE}), g);
  mfExpectHalves(kPassTarget[0], kPassTarget[1], kPassTarget[2], "plain");
}

// The spot (DST_COLOR, ONE) adds the target times the light (1, 0.5, 0.25)
// at full strength: dst x (1 + light).
TEST_F(PassPixelsD3D, DynamicLightSpotAddsTheTargetTimesTheLight)
{
  mpR->mpDotTexture = mfPic("Test/PassDot", kWhiteHalfAlpha);
  mfLight(SVector3(1, 0.5f, 0.25f), 0);
  CTestGeometry g;
  g.mDLights = 1;
  mfScene(mfEffector("Test/PassLit", {RS_OPAQUE}), g);
  mfExpectHalves(200, (int)(120 * (1 + 127 / 255.0f)), (int)(160 * (1 + 63 / 255.0f)), "spot");
}

// The detail pass (DST_COLOR, SRC_COLOR) gives 2 x src x dst; its source
// here modulates the detail texel 191 by the grey 127 and the white dot:
// 2 x 191 x 127 / 255^2 = 0.746 of the target.
TEST_F(PassPixelsD3D, DetailPassDoublesTheProductWithTheTarget)
{
  mpR->mpDotTexture = mfPic("Test/PassDot", kWhiteHalfAlpha);
  const uint8_t grey[4] = {191, 191, 191, 128};
  CV_r_DetailNums.mVarInt = 1;
  mfLight(SVector3(1, 1, 1), DLF_DETAIL);
  SEffector *ef = gfTestEffector("Test/PassDetailed", {RS_OPAQUE}, mpR->mpWhiteTexture, ES_Opaque, 1);
  ASSERT_TRUE(ef);
  ef->mpDetail = mfPic("Test/PassDetail", grey);
  CTestGeometry g;
  g.mDLights = 1;
  mfScene(ef, g);
  const float k = 2 * 191 * 127 / (255.0f * 255.0f);
  mfExpectHalves((int)(100 * k), (int)(120 * k), (int)(160 * k), "detail");
}

// The fog overlay (SRC_ALPHA, INV_SRC_ALPHA) of an opaque-sorted surface:
// the volume's word 0xC0406080 in the package's order is red 0x40, green
// 0x60, blue 0x80, alpha 0xC0; the ramp texel white with alpha 128, so
// a = 192 x 128 / 255^2 and each channel is src a + dst (1 - a).
TEST_F(PassPixelsD3D, FogOverlayBlendsTheVolumesColourByItsAlpha)
{
  mpR->mpFogTexture = mfPic("Test/PassFog", kWhiteHalfAlpha);
  CV_r_FogNoTess.mVarInt = 1;
  SFogVolume fog;
  memset(&fog, 0, sizeof fog);
  fog.mColorPacked = 0xC0406080u;
  fog.mDensity = 1;
  SEffector *ef = mfEffector("Test/PassFogged", {RS_OPAQUE});
  ef->mFlags2 |= EF2_OPAQUESORT;
  CTestGeometry g;
  mfScene(ef, g, &fog);
  const float a = 192 * 128 / (255.0f * 255.0f);
  mfExpectHalves((int)(64 * a + 100 * (1 - a)), (int)(96 * a + 120 * (1 - a)), (int)(128 * a + 160 * (1 - a)), "fog");
}

// A blended layer as blended polygons and sprites draw (SRC_ALPHA,
// INV_SRC_ALPHA, no depth writes) between the two surfaces: over the target
// and the clear colour it blends by its alpha 96; behind the nearer surface
// it is hidden.
TEST_F(PassPixelsD3D, BlendedLayerBetweenTheSurfacesBlendsOnlyWhereItIsSeen)
{
  const uint8_t glass[4] = {240, 40, 40, 96};
  CTestGeometry g, over;
  mfAddQuad(over, 0, 0, W, H, glass);
  for (STestVert &v : over.mVerts)
    v.z = 0.375f;
  mfScene(mfEffector("Test/PassPlain", {RS_OPAQUE}), g, nullptr, mfEffector("Test/PassGlass", {0x65}), &over);
  const float a = 96 / 255.0f;
  auto mix = [&](int s, int d) { return (int)(s * a + d * (1 - a) + 0.5f); };
  EXPECT_TRUE(mfPixelIs(mPixels, kOpenX, kRow, mix(240, 100), mix(40, 120), mix(40, 160)))
      << mfPixelText(mPixels, kOpenX, kRow);
  EXPECT_TRUE(mfPixelIs(mPixels, 4, 4, mix(240, 51), mix(40, 102), mix(40, 25))) << mfPixelText(mPixels, 4, 4);
  EXPECT_TRUE(mfPixelIs(mPixels, kHiddenX, kRow, kPassNear[0], kPassNear[1], kPassNear[2]))
      << mfPixelText(mPixels, kHiddenX, kRow);
}
