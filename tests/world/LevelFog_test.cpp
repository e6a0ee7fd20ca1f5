// The fields a fog volume takes from its fog effector: packed colour (byte
// order R, G, B, 255), colour, density, depth scale, fog wave and surface
// plane, for each fog axis and both settings of r_FogNoTess.
#include <cstring>

#include "ConsoleVars.h"
#include "LevelTestSupport.h"

TEST_F(LevelTest, FogVolumesTakeTheirEffectorsFields)
{
  struct
  {
    const char *name;
    int axis;
    float density;
    int noTess, waveType;
    // Expected: density, depth scale, wave level and amplitude, plane.
    float wantDensity, wantScale, wantLevel, wantAmp;
    SVector3 normal;
    float dist;
  } table[] = {
      // Doubled density and wave; 1 / (16 x 3); the surface on top.
      {"F/top", 1, 3, 1, 1, 6, 1.0f / 48, 1.0f, 0.5f, {0, 0, -1}, -32.25f},
      // Below 1 counts as 1 for the scale, the density itself stays;
      // 2 / 1²; the surface at the bottom.
      {"F/bottom", -1, 0.5f, 0, 1, 0.5f, 2, 0.5f, 0.25f, {0, 0, 1}, -16.5f},
      // 2 / 2.5² = 0.32.
      {"F/deep", 1, 2.5f, 0, 1, 2.5f, 0.32f, 0.5f, 0.25f, {0, 0, -1}, -32.25f},
      // No axis: 1 / d and no plane.
      {"F/none", 0, 4, 0, 1, 4, 0.25f, 0.5f, 0.25f, {0, 0, 0}, 0},
      // Without a wave its words stay as they are.
      {"F/flat", 0, 2, 1, 0, 4, 1.0f / 32, 0.5f, 0.25f, {0, 0, 0}, 0},
  };
  int n = 0;
  for (auto &c : table) {
    SCOPED_TRACE(c.name);
    CV_r_FogNoTess.mVarInt = c.noTess;
    mpRender->mSetup[c.name] = [&c](SEffector *ef) {
      ef->mFogColor = SColorF(0.5f, 0.25f, 1.0f, 0.75f);
      ef->mFogAxis = c.axis;
      ef->mFogDensity = c.density;
      ef->mFogGen.mWaveType = c.waveType;
      ef->mFogGen.mLevel = 0.5f;
      ef->mFogGen.mAmp = 0.25f;
      ef->mFogGen.mFreq = 2;
    };
    SLevelDesc d = mfTwoRooms();
    ASSERT_EQ(d.mFogs.size(), 1u);
    d.mFogs[0] = {c.name, {256, 0, -16.5f}, {512, 256, 32.25f}};
    CModelBsp *w = mfWriteAndLoad(d, "fog" + std::to_string(n++) + ".dlv");
    ASSERT_TRUE(w && w->mbLoaded) << host().mLog.mfAll();
    ASSERT_EQ(w->mNumFogs, 2);
    const SFogVolume &f = w->mFogs[1];
    // 0.5, 0.25 and 1 times 255, truncated: 127, 63, 255.
    EXPECT_EQ(f.mColorPacked, 0xFFFF3F7Fu);
    const float colour[4] = {0.5f, 0.25f, 1.0f, 0.75f};
    for (int i = 0; i < 4; i++)
      EXPECT_EQ(f.mColor[i], colour[i]) << i;
    EXPECT_EQ(f.mbPlane, c.axis);
    EXPECT_FLOAT_EQ(f.mDensity, c.wantDensity);
    EXPECT_FLOAT_EQ(f.mDepthScale, c.wantScale);
    SWaveForm wave;
    memcpy(&wave, f.mFogGen, sizeof(wave));
    EXPECT_EQ(wave.mWaveType, c.waveType);
    EXPECT_FLOAT_EQ(wave.mLevel, c.wantLevel);
    EXPECT_FLOAT_EQ(wave.mAmp, c.wantAmp);
    EXPECT_FLOAT_EQ(wave.mFreq, 2);
    EXPECT_EQ(f.mPlane.mNormal.x, c.normal.x);
    EXPECT_EQ(f.mPlane.mNormal.y, c.normal.y);
    EXPECT_EQ(f.mPlane.mNormal.z, c.normal.z);
    EXPECT_FLOAT_EQ(f.mPlane.mDist, c.dist);
    CModel::mfClearAll();
  }
}
