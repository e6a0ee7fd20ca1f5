// The environment-mapped bump pass on the stand-in: the bump matrix of each
// evaluation (values worked out with an independent tool), the stage states
// of the set and restore calls, the three-unit draw's binds and draws on
// every way out, and the stencil darkening on pixels.
#include <cstring>

#include "BumpD3D.h"
#include "ConsoleVars.h"
#include "Frame.h"
#include "LayersD3DSupport.h"
#include "View.h"

namespace {

const char *const kDraw1 = "DrawIndexedPrimitive 4 0 4 0 2";

float sFloat(DWORD bits)
{
  float f;
  memcpy(&f, &bits, 4);
  return f;
}

class BumpTest : public LayersD3DTest
{
protected:
  void SetUp() override
  {
    LayersD3DTest::SetUp();
    mpBase = mfTexture("Test/Base", 0xFF0000FFu);
    mpBump = mfTexture("Test/Bump", 0xFF808080u);
    mpLight = mfTexture("Test/Light", 0xFF00FF00u);
    ASSERT_TRUE(mpBase && mpBump && mpLight);
    mfBindQuads({{-1, -1, 1, 1, 0.5f, 0xFFFFFFFFu}});
    mpEf = mfEffector();
    ASSERT_NE(mpEf, nullptr);
    gRB.mpEffector = mpEf;
    mpR->mFeatures |= RFT_BUMP_EMBM | RFT_MULTITEXTURE;
    CV_r_UseBumpmap.mVarInt = 1;
    KorD3DSetRecording(1);
  }
  void TearDown() override
  {
    CV_r_UseBumpmap.mVarInt = 0;
    memset(&gObjTransform, 0, sizeof(gObjTransform));
    memset(&gRenderFrame.mViewAngles, 0, sizeof(gRenderFrame.mViewAngles));
    gEfTime = 0;
    LayersD3DTest::TearDown();
  }
  // Caches as a fresh draw expects them: stage 0 modulating, stages 1 and
  // 2 off, nothing bound, the journal empty.
  void mfFresh()
  {
    mpR->mStageColorOp[0] = ECO_Modulate;
    mpR->mStageColorOp[1] = 0;
    mpR->mStageColorOp[2] = 0;
    mpR->mCurStage = 0;
    for (SStageTexD3D &s : mpR->mStageTex)
      s.mBoundKey = -1;
    KorD3DClearCalls();
  }
  // The stage states set, as "stage type" pairs in call order.
  std::vector<std::pair<int, int>> mfStageStates()
  {
    std::vector<std::pair<int, int>> out;
    for (const std::string &c : mfJournal()) {
      int stage, type;
      if (sscanf(c.c_str(), "SetTextureStageState %d %d", &stage, &type) == 2)
        out.push_back({stage, type});
    }
    return out;
  }
  DWORD mfStage(int stage, int type) { return KorD3DGetState(mpR->mpDevice)->stageStates[stage][type]; }
  // Positions of the calls in the journal, in order; -1 for a missing one.
  std::vector<int> mfOrder(const std::vector<std::string> &calls)
  {
    std::vector<std::string> j = mfJournal();
    std::vector<int> at;
    size_t from = 0;
    for (const std::string &c : calls) {
      size_t i = from;
      while (i < j.size() && j[i] != c)
        i++;
      at.push_back(i < j.size() ? (int)i : -1);
      from = i < j.size() ? i + 1 : from;
    }
    return at;
  }

  STexPic *mpBase = nullptr, *mpBump = nullptr, *mpLight = nullptr;
  SEffector *mpEf = nullptr;
};

TEST_F(BumpTest, MatrixOfEachEvaluation)
{
  SWaveForm sin1{};
  sin1.mWaveType = 1;
  sin1.mLevel = 0.5f;
  sin1.mAmp = 0.25f;
  sin1.mFreq = 1;
  SWaveForm sin2 = sin1;
  sin2.mLevel = 1;
  sin2.mAmp = 2;
  sin2.mPhase = 0.3f;
  sin2.mFreq = 2;
  SWaveForm none = sin1;
  none.mWaveType = 0;
  struct SCase
  {
    const char *mWhat;
    int mEval;
    SVector3 mLight, mAngles;
    SWaveForm mWave;
    float mTime;
    float mWant[4]; // 00, 01, 10, 11
  } cases[] = {
      // Straight up: yaw 0, pitch 90; straight down: pitch 270.
      {"light up", 1, {0, 0, 5}, {}, none, 0, {0, 1, 0, 1}},
      {"light down", 1, {0, 0, -5}, {}, none, 0, {0, -1, 0, 1}},
      // atan2 26.57 degrees, truncated to 26.
      {"yaw truncated", 1, {1, 0.5f, 0}, {}, none, 0, {1, 0, 0.43837f, 0.89879f}},
      // Negative angles wrap: yaw 315, pitch -54.7 -> 306.
      {"negative angles", 1, {1, -1, -2}, {}, none, 0, {0.58779f, -0.80902f, -0.70711f, 0.70711f}},
      {"yaw 180", 1, {-2, 0, 1}, {}, none, 0, {0.89879f, 0.43837f, 0, -1}},
      {"view angles", 2, {}, {30, 60, 0}, none, 0, {0.86603f, -0.5f, 0.86603f, 0.5f}},
      // Index 256 of a table of one turn over 1023 steps.
      {"wave", 3, {}, {}, sin1, 0.25f, {1, -0.74999f, 0.74999f, 0.49962f}},
      {"wave with phase", 3, {}, {}, sin2, 0.1f, {1, -0.99386f, 0.99386f, -0.99999f}},
      {"wave of no type", 3, {}, {}, none, 0.25f, {1, 0, 0, 1}},
      {"no evaluation", 0, {0, 0, 5}, {30, 60, 0}, sin1, 0.25f, {1, 0, 0, 1}},
  };
  for (const SCase &c : cases) {
    mpEf->mBumpEval = c.mEval;
    mpEf->mBumpWave = c.mWave;
    gObjTransform.mEyePos = c.mLight;
    gRenderFrame.mViewAngles = c.mAngles;
    gEfTime = c.mTime;
    SBumpMatrixD3D m = gfBumpMatrix(mpEf);
    const float got[4] = {m.m00, m.m01, m.m10, m.m11};
    for (int i = 0; i < 4; i++)
      EXPECT_NEAR(got[i], c.mWant[i], 2e-5) << c.mWhat << " element " << i;
  }
}

TEST_F(BumpTest, SetAndRestoreTheStages)
{
  SShadeLayer *layer = mfLayer({mpBase, mpBump, mpLight}, 0x100, ECO_Add);
  mpEf->mBumpEval = 2;
  gRenderFrame.mViewAngles = {30, 60, 0};
  mpEf->mBumpScale = 0;
  mpEf->mBumpOffset = 0.25f;
  mfFresh();
  EXPECT_EQ(mpR->mfSetBumpLightDir(1, layer, mpEf), 1);
  const std::vector<std::pair<int, int>> set = {
      {0, D3DTSS_COLOROP},          {1, D3DTSS_COLOROP},        {1, D3DTSS_COLORARG1},
      {1, D3DTSS_COLORARG2},        {1, D3DTSS_BUMPENVMAT00},   {1, D3DTSS_BUMPENVMAT01},
      {1, D3DTSS_BUMPENVMAT10},     {1, D3DTSS_BUMPENVMAT11},   {1, D3DTSS_TEXCOORDINDEX},
      {1, D3DTSS_BUMPENVLSCALE},    {1, D3DTSS_BUMPENVLOFFSET}, {2, D3DTSS_TEXCOORDINDEX},
      {2, D3DTSS_COLOROP},          {2, D3DTSS_COLORARG1},      {2, D3DTSS_COLORARG2}};
  EXPECT_EQ(mfStageStates(), set);
  EXPECT_EQ(mfStage(0, D3DTSS_COLOROP), (DWORD)D3DTOP_SELECTARG1);
  EXPECT_EQ(mfStage(1, D3DTSS_COLOROP), (DWORD)D3DTOP_BUMPENVMAP);
  EXPECT_EQ(mfStage(1, D3DTSS_COLORARG1), (DWORD)D3DTA_TEXTURE);
  EXPECT_EQ(mfStage(1, D3DTSS_COLORARG2), (DWORD)D3DTA_CURRENT);
  // The floats go as their bit patterns; a scale of 0 goes as 1.
  const float want[4] = {0.86603f, -0.5f, 0.86603f, 0.5f};
  for (int i = 0; i < 4; i++)
    EXPECT_NEAR(sFloat(mfStage(1, D3DTSS_BUMPENVMAT00 + i)), want[i], 1e-5) << i;
  EXPECT_EQ(sFloat(mfStage(1, D3DTSS_BUMPENVLSCALE)), 1.0f);
  EXPECT_EQ(sFloat(mfStage(1, D3DTSS_BUMPENVLOFFSET)), 0.25f);
  EXPECT_EQ(mfStage(1, D3DTSS_TEXCOORDINDEX), 0u);
  EXPECT_EQ(mfStage(2, D3DTSS_TEXCOORDINDEX), 1u);
  // Unit 2's colour op: Add.
  EXPECT_EQ(mfStage(2, D3DTSS_COLOROP), (DWORD)D3DTOP_ADD);
  mpEf->mBumpScale = 2;
  mfFresh();
  mpR->mfSetBumpLightDir(2, layer, mpEf);
  EXPECT_EQ(sFloat(mfStage(1, D3DTSS_BUMPENVLSCALE)), 2.0f);

  // The restore: both bump stages unbound, coordinates of stage 1 from set
  // 1 again, stage 0 modulating, stages 1 and 2 off.
  KorD3DClearCalls();
  EXPECT_EQ(mpR->mfSetBumpLightDir(0, layer, mpEf), 1);
  EXPECT_EQ(mfOrder({"SetTexture 1 0", "SetTexture 2 0"}), (std::vector<int>{0, 1}));
  EXPECT_EQ(mfStage(1, D3DTSS_TEXCOORDINDEX), 1u);
  EXPECT_EQ(mfStage(0, D3DTSS_COLOROP), (DWORD)D3DTOP_MODULATE);
  EXPECT_EQ(mfStage(1, D3DTSS_COLOROP), (DWORD)D3DTOP_DISABLE);
  EXPECT_EQ(mfStage(2, D3DTSS_COLOROP), (DWORD)D3DTOP_DISABLE);
  EXPECT_EQ(mpR->mCurStage, 0);

  // Without bump support, or with r_UseBumpmap 0, nothing is set.
  struct SOff
  {
    int mFeatures, mUse;
  } offs[] = {{RFT_MULTITEXTURE, 1}, {RFT_MULTITEXTURE | RFT_BUMP_EMBM, 0}};
  for (const SOff &o : offs) {
    mpR->mFeatures = o.mFeatures;
    CV_r_UseBumpmap.mVarInt = o.mUse;
    KorD3DClearCalls();
    EXPECT_EQ(mpR->mfSetBumpLightDir(1, layer, mpEf), 0);
    EXPECT_EQ(mpR->mfSetBumpLightDir(0, layer, mpEf), 0);
    EXPECT_EQ(KorD3DNumCalls(), 0);
  }
}

// The three-unit layer reaches the bump routine through the ordinary
// layer routine; its binds, set-up, draw and restore come in order.
TEST_F(BumpTest, ThreeUnitDrawBindsSetsDrawsAndRestores)
{
  SShadeLayer *layer = mfLayer({mpBase, mpBump, mpLight}, 0x10100, ECO_Modulate);
  mpEf->mBumpEval = 1;
  gObjTransform.mEyePos = {0, 0, 5};
  mfFresh();
  TDrawFunc f = mpR->mfGetDrawFunc(0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(reinterpret_cast<int (*)(SEfLayer *)>(f)(layer), 1);
  std::vector<int> at = mfOrder({"SetTexture 0 p", "SetTexture 1 p", "SetTexture 2 p",
                                 "SetTextureStageState 1 1 22", kDraw1, "SetTexture 1 0", "SetTexture 2 0",
                                 "SetTextureStageState 1 1 1"});
  for (size_t i = 0; i < at.size(); i++)
    EXPECT_GE(at[i], 0) << "call " << i << "\n" << ::testing::PrintToString(mfJournal());
  EXPECT_EQ(KorD3DCountCalls("DrawIndexedPrimitive"), 1);
  EXPECT_EQ(mpR->mCurStage, 0);
  EXPECT_EQ(mpR->mStageColorOp[1], 0);
  EXPECT_EQ(mpR->mStageColorOp[2], 0);
  EXPECT_EQ(mfStage(1, D3DTSS_TEXCOORDINDEX), 1u);

  // A unit 2 that binds nothing draws nothing.
  layer->mTexLayers[2]->mpTexPic = nullptr;
  mfFresh();
  EXPECT_EQ(mpR->mfMTDrawMeshBump(layer), 0);
  EXPECT_EQ(KorD3DCountCalls("DrawIndexedPrimitive"), 0);
  EXPECT_EQ(mpR->mCurStage, 0);
}

// Without bump support the base texture is drawn alone: stages 1 and 2 off,
// nothing bound on them.
TEST_F(BumpTest, WithoutBumpTheBaseIsDrawnAlone)
{
  SShadeLayer *layer = mfLayer({mpBase, mpBump, mpLight}, 0x10100, ECO_Modulate);
  mpR->mFeatures &= ~RFT_BUMP_EMBM;
  mfFresh();
  mpR->mStageColorOp[1] = ECO_Modulate;
  mpR->mStageColorOp[2] = ECO_Add;
  EXPECT_EQ(mpR->mfMTDrawMeshBump(layer), D3D_OK);
  EXPECT_EQ(KorD3DCountCalls("DrawIndexedPrimitive"), 1);
  for (int i : mfOrder({"SetTexture 0 p", kDraw1}))
    EXPECT_GE(i, 0);
  EXPECT_EQ(mfOrder({"SetTexture 1 p"})[0], -1);
  EXPECT_EQ(mfOrder({"SetTexture 2 p"})[0], -1);
  EXPECT_EQ(mfStage(1, D3DTSS_COLOROP), (DWORD)D3DTOP_DISABLE);
  EXPECT_EQ(mfStage(2, D3DTSS_COLOROP), (DWORD)D3DTOP_DISABLE);
  EXPECT_EQ(mfOrder({"SetTextureStageState 1 1 22"})[0], -1);
}

TEST_F(BumpTest, AFailedDrawIsReported)
{
  SShadeLayer *layer = mfLayer({mpBase, mpBump, mpLight}, 0x10100, ECO_Modulate);
  mfFresh();
  KorD3DFailCall("DrawIndexedPrimitive", D3DERR_INVALIDCALL, 1);
  EXPECT_EQ(mpR->mfMTDrawMeshBump(layer), (int)D3DERR_INVALIDCALL);
  EXPECT_TRUE(mfLogHas("CRender3DD3D::mfMTDrawMeshBump: DrawIndexedPrimitiveVB error (D3DERR_INVALIDCALL)"))
      << host().mLog.mfAll();
  EXPECT_EQ(mpR->mCurStage, 0);
}

// The darkening draws only when shadows are on, the stencil buffer is deep
// enough and volumes were drawn this frame.
TEST_F(BumpTest, StencilDarkeningRunsOnlyAfterThisFramesVolumes)
{
  ASSERT_GE(mpR->mStencilBits, 4);
  struct SCase
  {
    const char *mWhat;
    int mShadows, mStencilBits, mStampOffset;
    int mDraws;
  } cases[] = {
      {"all set", 1, 8, 0, 1},
      {"shadows off", 0, 8, 0, 0},
      {"three stencil bits", 1, 3, 0, 0},
      {"volumes of another frame", 1, 8, -1, 0},
  };
  int saved = CV_r_Shadows.mVarInt, bits = mpR->mStencilBits;
  for (const SCase &c : cases) {
    CV_r_Shadows.mVarInt = c.mShadows;
    mpR->mStencilBits = c.mStencilBits;
    gStencilVolumeFrame = gFrameCounter + c.mStampOffset;
    KorD3DClearCalls();
    mpR->mfDrawStencilShadow();
    EXPECT_EQ(KorD3DCountCalls("DrawPrimitiveUP"), c.mDraws) << c.mWhat;
    if (c.mDraws) {
      // In this order (mfOrder finds each after the one before).
      for (int i : mfOrder({"SetRenderState 52 1", "SetRenderState 56 6", "SetRenderState 57 0",
                            "SetRenderState 58 255", "SetRenderState 152 0", "SetTransform 2 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1",
                            "SetRenderState 27 1", "SetRenderState 19 9", "SetRenderState 20 1",
                            "SetVertexShader 322", "DrawPrimitiveUP 6 2 p 24", "SetRenderState 52 0"}))
        EXPECT_GE(i, 0) << c.mWhat << "\n" << ::testing::PrintToString(mfJournal());
      const D3DMATRIX &view = KorD3DGetState(mpR->mpDevice)->view;
      for (int r = 0; r < 4; r++)
        for (int k = 0; k < 4; k++)
          EXPECT_EQ(view.m[r][k], r == k ? 1.0f : 0.0f);
      EXPECT_EQ(KorD3DGetState(mpR->mpDevice)->renderStates[D3DRS_CULLMODE], (DWORD)D3DCULL_NONE);
    }
  }
  CV_r_Shadows.mVarInt = saved;
  mpR->mStencilBits = bits;
  gStencilVolumeFrame = -1;
}

class StencilDarkenPixels : public BumpTest
{
protected:
  StencilDarkenPixels() { mbDraw = 1; }
};

// Pixels whose stencil is set come out at 153/255 of what was there; the
// others keep their colour.
TEST_F(StencilDarkenPixels, MarkedPixelsAreDarkened)
{
  ASSERT_GE(mpR->mStencilBits, 4);
  IDirect3DDevice8 *d = mpR->mpDevice;
  // The quad lies at view depth -10 (the package's projection looks down -z):
  // x and y scaled into the view, depth -10 to 0.5.
  D3DMATRIX proj;
  memset(&proj, 0, sizeof proj);
  proj.m[0][0] = proj.m[1][1] = 0.02f;
  proj.m[2][2] = -0.05f;
  proj.m[3][3] = 1;
  d->SetTransform(D3DTS_PROJECTION, &proj);
  ASSERT_EQ(D3D_OK, d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFFC86432u, 1, 0));
  // Stencil 1 in the left half only.
  D3DVIEWPORT8 full = {0, 0, W, H, 0, 1}, left = {0, 0, W / 2, H, 0, 1};
  d->SetViewport(&left);
  ASSERT_EQ(D3D_OK, d->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1, 1));
  d->SetViewport(&full);
  int saved = CV_r_Shadows.mVarInt;
  CV_r_Shadows.mVarInt = 1;
  gStencilVolumeFrame = gFrameCounter;
  // The quad is drawn over white; another texture is on the stage now.
  mpR->mpWhiteTexture = mfTexture("T00/white", 0xFFFFFFFFu);
  mfTexture("Test/Red", 0xFFFF0000u);
  mpR->mfDrawStencilShadow();
  mpR->mpWhiteTexture = nullptr;
  CV_r_Shadows.mVarInt = saved;
  gStencilVolumeFrame = -1;
  std::vector<uint8_t> frame = mfPresent();
  // 200, 100, 50 times 0.6.
  for (int y : {4, H / 2, H - 5}) {
    mfExpectPixel(frame, 4, y, 120, 60, 30);
    mfExpectPixel(frame, W / 2 - 3, y, 120, 60, 30);
    mfExpectPixel(frame, W / 2 + 2, y, 200, 100, 50);
    mfExpectPixel(frame, W - 4, y, 200, 100, 50);
  }
}

} // namespace
