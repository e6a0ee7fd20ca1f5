// Fog factors, fog-ramp coordinates and the ramp, fog-layer colours and the
// fading with ramp coordinates.
#include <limits>

#include "EfEvalTestSupport.h"

namespace {

class Fog : public EvalTest
{
protected:
  void SetUp() override
  {
    EvalTest::SetUp();
    memset(&mVolume, 0, sizeof(mVolume));
    // Fog below z = 0; the object sits at the world origin unturned.
    mVolume.mbPlane = 1;
    mVolume.mPlane.mNormal = SVector3(0, 0, -1);
    mVolume.mDensity = 0.01f;
    gRB.mpFog = &mVolume;
    gRB.mFog = 1;
    gObjTransform.mObjAxes[0] = SVector3(1, 0, 0);
    gObjTransform.mObjAxes[1] = SVector3(0, 1, 0);
    gObjTransform.mObjAxes[2] = SVector3(0, 0, 1);
    // Eye-space z is minus x: the view looks along x.
    gObjTransform.mModelView.m[2] = -1;
    gCurView.mForward = SVector3(1, 0, 0);
  }
  void mfFogWave(const SWaveForm &w) { memcpy(mVolume.mFogGen, &w, sizeof(w)); }
  static STestVert sAt(float x, float y, float z) { return {{x, y, z}, {0, 0, 1}, 0, {0, 0}, {0, 0}, {0, 0, 0, 0}}; }

  SFogVolume mVolume;
};

} // namespace

TEST_F(Fog, RampValues)
{
  struct SCase
  {
    float mDepth, mHeight, mExpect;
  };
  const SCase cases[] = {
    {1.0f / 512, 1, 0},                     // at the ramp start: no fog
    {1.0f / 512 + 1.0f / 8, 31.0f / 32, 1}, // deep enough: full
    {1.0f / 512 + 1, 1, 1},
    {1.0f / 512 + 1.0f / 8, 1.0f / 64, 0},  // below the height start
    {0, 1, 0},                              // in front of the ramp
    {1.0f / 512 + 1.0f / 16, 1, 0.705716f}, // v = 0.5: entry 127, sqrt(127 / 255)
    // 1/8 x (0.5 - 1/32) x 1.0666666 = 0.0625, v = 0.5.
    {1.0f / 512 + 1.0f / 8, 0.5f, 0.705716f},
    {std::numeric_limits<float>::quiet_NaN(), 1, 0},
  };
  for (const SCase &c : cases) {
    SCOPED_TRACE(c.mDepth);
    EXPECT_NEAR(gfFogRamp(c.mDepth, c.mHeight), c.mExpect, 1e-5f);
  }
}

TEST_F(Fog, RampCoordinates)
{
  struct SCase
  {
    const char *mWhat;
    int mbPlane;
    float mEyeZ;
    SWaveForm mWave;
    float mDensity; // as stored afterwards
    float mExpect[3][2];
  };
  // Vertices at x = 100 (0.5 below the surface), x = 50 (30 below) and x = 0 (3 above).
  const SCase cases[] = {
    {"eye outside", 1, 10, {}, 0.01f,
     {{1 + 1.0f / 512, 1.0f / 32}, {0.5f + 1.0f / 512, 30 * 0.96875f / 40 + 1.0f / 32}, {1.0f / 512, 1.0f / 32}}},
    {"eye inside", 1, -5, {}, 0.01f,
     {{1 + 1.0f / 512, 0.96875f}, {0.5f + 1.0f / 512, 0.96875f}, {1.0f / 512, 0.03125f}}},
    {"no plane: all inside", 0, 10, {}, 0.01f,
     {{1 + 1.0f / 512, 0.96875f}, {0.5f + 1.0f / 512, 0.96875f}, {1.0f / 512, 0.96875f}}},
    {"fog wave: 1 / 8a", 0, 10, gfWave(EWF_SawTooth, 4, 0, 0, 0), 1.0f / 32,
     {{100.0f / 32 + 1.0f / 512, 0.96875f}, {50.0f / 32 + 1.0f / 512, 0.96875f}, {1.0f / 512, 0.96875f}}},
    {"fog wave below one counts as one", 0, 10, gfWave(EWF_SawTooth, 0.5f, 0, 0, 0), 1.0f / 8,
     {{12.5f + 1.0f / 512, 0.96875f}, {6.25f + 1.0f / 512, 0.96875f}, {1.0f / 512, 0.96875f}}},
  };
  for (const SCase &c : cases) {
    SCOPED_TRACE(c.mWhat);
    mVolume.mbPlane = c.mbPlane;
    mVolume.mDensity = 0.01f;
    mfFogWave(c.mWave);
    gObjTransform.mEyePos = SVector3(0, 0, c.mEyeZ);
    mfBatch({sAt(100, 0, -0.5f), sAt(50, 0, -30), sAt(0, 0, 3)});
    float out[3][4] = {};
    gfCalcFogCoords(&out[0][0], 16);
    EXPECT_FLOAT_EQ(mVolume.mDensity, c.mDensity);
    for (int k = 0; k < 3; k++) {
      EXPECT_NEAR(out[k][0], c.mExpect[k][0], 1e-5f) << k;
      EXPECT_NEAR(out[k][1], c.mExpect[k][1], 1e-5f) << k;
      EXPECT_EQ(out[k][2], 0); // the stride's gap stays
    }
  }
}

TEST_F(Fog, FogFactors)
{
  struct SCase
  {
    const char *mWhat;
    int mbPlane;
    float mDensity;
    float mEyeZ;
    SWaveForm mWave;
    float mStoredDensity;
    float mExpect[3];
  };
  // Vertices 2 below the surface, 20 below, and 5 above (outside: 0).
  const SCase cases[] = {
    // e = -1: 12 x (0.2 / 1.2) x 0.1 = 0.2; 30 x (2 / 3) x 1 = 20, limited to 1.
    {"eye outside", 1, 0.1f, 10, {}, 0.1f, {0.2f, 1, 0}},
    // e = 0.1: 8 x (0.02 + 0.1) x 0.5 = 0.48; 10 x (0.2 + 0.1) x 0.5 = 1.5 -> 1.
    {"eye inside", 1, 0.01f, -10, {}, 0.01f, {0.48f, 1, 0}},
    {"fog wave, plane: 2 / a^2", 1, 0.01f, -10, gfWave(EWF_SawTooth, 4, 0, 0, 0), 0.125f, {1, 1, 0}},
    // 1/4: e = 2.5, 8 x (0.5 + 2.5) x 0.5 = 12 -> 1.
    {"fog wave, no plane: 1 / a", 0, 0.01f, -10, gfWave(EWF_SawTooth, 4, 0, 0, 0), 0.25f, {1, 1, 0}},
  };
  for (const SCase &c : cases) {
    SCOPED_TRACE(c.mWhat);
    mVolume.mbPlane = c.mbPlane;
    mVolume.mDensity = c.mDensity;
    mfFogWave(c.mWave);
    gObjTransform.mEyePos = SVector3(0, 0, c.mEyeZ);
    mfBatch({sAt(0, 0, -2), sAt(0, 0, -20), sAt(0, 0, 5)});
    gRB.mpLayers = gRBFogLayers;
    gfRB_EvalFog();
    EXPECT_FLOAT_EQ(mVolume.mDensity, c.mStoredDensity);
    for (int k = 0; k < 3; k++)
      EXPECT_NEAR(mFogFactors[k], c.mExpect[k], 2e-3f) << k; // the table square root
  }
}

TEST_F(Fog, FactorsOnlyForFogLayerBatchesWithoutTessellatedFog)
{
  gObjTransform.mEyePos = SVector3(0, 0, 10);
  mVolume.mDensity = 0.1f;
  struct SCase
  {
    bool mFogLayers;
    int mNoTess;
    bool mWritten;
  };
  for (const SCase &c : {SCase{true, 0, true}, SCase{false, 0, false}, SCase{true, 1, false}}) {
    mfBatch({sAt(0, 0, -2)});
    mFogFactors[0] = -1;
    gRB.mpLayers = c.mFogLayers ? gRBFogLayers : nullptr;
    CV_r_FogNoTess.mVarInt = c.mNoTess;
    gfRB_EvalFog();
    EXPECT_EQ(mFogFactors[0] != -1, c.mWritten);
  }
}

TEST_F(Fog, FogLayerColours)
{
  mVolume.mColor[0] = 1, mVolume.mColor[1] = 0.5f, mVolume.mColor[2] = 0.2f;
  const uint8_t packed[4] = {1, 2, 3, 4};
  memcpy(&mVolume.mColorPacked, packed, 4);
  struct SCase
  {
    int mRGBGen;
    std::vector<int> mExpect[2];
  };
  // Fog 0.5 and 0.25.
  const SCase cases[] = {
    {ERGB_FogColor, {{127, 63, 25, 255}, {63, 31, 12, 255}}},
    {ERGB_OneMinusFog, {{127, 127, 127, 255}, {191, 191, 191, 255}}},
    {ERGB_FogAlpha, {{1, 2, 3, 127}, {1, 2, 3, 63}}},
  };
  for (const SCase &c : cases) {
    SCOPED_TRACE(c.mRGBGen);
    SLayerFixture f;
    f.mLayer.mRGBGen = c.mRGBGen;
    f.mLayer.mAlphaGen = EALPHA_Shared;
    mfBatch({sAt(0, 0, 0), sAt(0, 0, 0)});
    mFogFactors[0] = 0.5f, mFogFactors[1] = 0.25f;
    gfRB_EvalColors(&f.mLayer);
    for (int k = 0; k < 2; k++)
      EXPECT_EQ((std::vector<int>{mfColor(k)[0], mfColor(k)[1], mfColor(k)[2], mfColor(k)[3]}), c.mExpect[k]);
  }
}

TEST_F(Fog, FadingFromRampCoordinatesCoversLargeBatches)
{
  // No plane: height 0.96875; x = 6.25 at density 0.01 gives depth 1/16 past
  // the start, a ramp value of sqrt(127 / 255) = 0.70572: 255 x 0.29428 = 75.04.
  mVolume.mbPlane = 0;
  CV_r_FogNoTess.mVarInt = 1;
  std::vector<STestVert> verts(1500, sAt(6.25f, 0, 0));
  verts[1499] = sAt(-50, 0, 0); // behind the eye plane: no fog
  mfBatch(verts);
  for (int k = 0; k < 1500; k++)
    memset(mfColor(k), 255, 4);
  SLayerFixture f;
  f.mLayer.mRGBGen = ERGB_Shared;
  f.mLayer.mAlphaGen = EALPHA_Shared;
  f.mLayer.mFogKind = EFB_ColorAlpha;
  gfRB_EvalColors(&f.mLayer);
  for (int k : {0, 1023, 1024, 1498})
    EXPECT_EQ((std::vector<int>{mfColor(k)[0], mfColor(k)[3]}), (std::vector<int>{75, 75})) << k;
  EXPECT_EQ(mfColor(1499)[0], 255);
}
