// Colour and alpha generation of a layer, and the fog fading step.
#include "EfEval.h"
#include "EfEvalTestSupport.h"
#include "EfTestSupport.h"

namespace {

// Fixture for the colour stage. Tests load a batch with mfBatch or mfColorBatch, call
// gfRB_EvalColors, which writes into that batch in place, and read the bytes back. gRenderer
// points at a member of the fixture, so the pointer is good only while the current test runs.
class Colors : public EvalTest
{
protected:
  void SetUp() override
  {
    EvalTest::SetUp();
    // A scale of 1 leaves colours unscaled, so a test that says nothing about overbright can
    // expect plain byte values.
    mRenderer.mOverbrightScale = 1;
    gRenderer = &mRenderer;
    memset(&mObject, 0, sizeof(mObject));
    // Four different bytes, so that exchanged channels or a wrong alpha source show in the
    // results.
    const uint8_t color[4] = {10, 20, 30, 40};
    memcpy(mObject.mColor, color, 4);
    // Against this direction the normals of mfColorBatch give dot products of 1, 0 and -1, one for
    // each branch of the diffuse code.
    mObject.mObjLightDir = SVector3(0, 0, 1);
  }
  // Three vertices 0, 50 and 150 units down, with client colours; the
  // colours start as (1, 2, 3, 4) so that unwritten bytes show.
  void mfColorBatch()
  {
    mfBatch({
        {{0, 0, 0}, {0, 0, 1}, 0, {0, 0}, {0, 0}, {200, 100, 50, 40}},
        {{0, 0, -50}, {1, 0, 0}, 0, {0, 0}, {0, 0}, {10, 20, 30, 250}},
        {{0, 0, -150}, {0, 0, -1}, 0, {0, 0}, {0, 0}, {0, 255, 128, 0}},
    });
    // This has to follow mfBatch, which lays out the vertices that mfColor points into.
    for (int k = 0; k < 3; k++) {
      const uint8_t before[4] = {1, 2, 3, 4};
      memcpy(mfColor(k), before, 4);
    }
  }
  // Widened to int so that a failed comparison prints numbers, not characters, with all four
  // channels together.
  std::vector<int> mfBytes(int k) { return {mfColor(k)[0], mfColor(k)[1], mfColor(k)[2], mfColor(k)[3]}; }

  CRecordingRenderer mRenderer;
  CCObject mObject;
};

// One row of the generator table. mObject false means a null current object, a wave whose type is
// zero is not attached to the layer, and mExpect holds the final bytes of each vertex in memory
// order, so red and blue trade places when mBGRA is 1.
struct SColorCase
{
  const char *mWhat;
  int mRGBGen, mAlphaGen;
  SWaveForm mRGBWave, mAlphaWave;
  float mOverbright;
  bool mObject;
  int mBGRA;
  std::vector<int> mExpect[3];
};

const SWaveForm kNoWave = {};

} // namespace

TEST_F(Colors, GeneratorsWriteTheirBytes)
{
  // Scaled values lose their fraction: at half overbright, client blue 50 inverted gives 205 x 0.5
  // = 102.5, stored as 102. Shared alpha follows the colour generator: the client's or object's
  // alpha for those colours, 255 for a wave. The inverted pair differs, since one minus client
  // leaves the old alpha 4 while one minus object writes 255 - 40 = 215. Waves are limited before
  // storing, so 1 + 1 gives 255 and -1 - 1 gives 0.
  const SColorCase cases[] = {
    {"identity", ERGB_Identity, EALPHA_Identity, kNoWave, kNoWave, 1, false, 0,
     {{255, 255, 255, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}}},
    {"identity with an alpha wave", ERGB_Identity, EALPHA_Wave, kNoWave, gfWave(EWF_SawTooth, 0, 1, 0.5f, 0), 1,
     false, 0, {{255, 255, 255, 127}, {255, 255, 255, 127}, {255, 255, 255, 127}}},
    {"fixed keeps its alpha", ERGB_Fixed, EALPHA_Identity, kNoWave, kNoWave, 1, false, 0,
     {{9, 8, 7, 6}, {9, 8, 7, 6}, {9, 8, 7, 6}}},
    {"fixed alpha after fixed colour", ERGB_Fixed, EALPHA_Fixed, kNoWave, kNoWave, 1, false, 0,
     {{9, 8, 7, 6}, {9, 8, 7, 6}, {9, 8, 7, 6}}},
    {"fixed alpha after identity", ERGB_Identity, EALPHA_Fixed, kNoWave, kNoWave, 1, false, 0,
     {{255, 255, 255, 6}, {255, 255, 255, 6}, {255, 255, 255, 6}}},
    {"client, identity alpha", ERGB_FromClient, EALPHA_Identity, kNoWave, kNoWave, 1, false, 0,
     {{200, 100, 50, 255}, {10, 20, 30, 255}, {0, 255, 128, 255}}},
    {"client with its alpha", ERGB_FromClient, EALPHA_FromClient, kNoWave, kNoWave, 1, false, 0,
     {{200, 100, 50, 40}, {10, 20, 30, 250}, {0, 255, 128, 0}}},
    {"client alpha alone", ERGB_Shared, EALPHA_FromClient, kNoWave, kNoWave, 1, false, 0,
     {{1, 2, 3, 40}, {1, 2, 3, 250}, {1, 2, 3, 0}}},
    {"client at half overbright", ERGB_FromClient, EALPHA_Shared, kNoWave, kNoWave, 0.5f, false, 0,
     {{100, 50, 25, 40}, {5, 10, 15, 250}, {0, 127, 64, 0}}},
    {"client blue first", ERGB_FromClient, EALPHA_Shared, kNoWave, kNoWave, 1, false, 1,
     {{50, 100, 200, 40}, {30, 20, 10, 250}, {128, 255, 0, 0}}},
    {"one minus client leaves the alpha", ERGB_OneMinusFromClient, EALPHA_OneMinusFromClient, kNoWave, kNoWave, 1,
     false, 0, {{55, 155, 205, 4}, {245, 235, 225, 4}, {255, 0, 127, 4}}},
    {"one minus client at half", ERGB_OneMinusFromClient, EALPHA_Portal, kNoWave, kNoWave, 0.5f, false, 1,
     {{102, 77, 27, 4}, {112, 117, 122, 4}, {63, 0, 127, 4}}},
    {"object", ERGB_Object, EALPHA_Object, kNoWave, kNoWave, 1, true, 0,
     {{10, 20, 30, 40}, {10, 20, 30, 40}, {10, 20, 30, 40}}},
    {"object blue first", ERGB_Object, EALPHA_Shared, kNoWave, kNoWave, 1, true, 1,
     {{30, 20, 10, 40}, {30, 20, 10, 40}, {30, 20, 10, 40}}},
    {"one minus object", ERGB_OneMinusObject, EALPHA_OneMinusObject, kNoWave, kNoWave, 1, true, 0,
     {{245, 235, 225, 215}, {245, 235, 225, 215}, {245, 235, 225, 215}}},
    {"object colours without an object", ERGB_Object, EALPHA_OneMinusObject, kNoWave, kNoWave, 1, false, 0,
     {{1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}}},
    // 0.25 x 255 = 63.75; with overbright 0.5, 31.875.
    {"wave colour", ERGB_Wave, EALPHA_Shared, gfWave(EWF_SawTooth, 0, 1, 0.25f, 0), kNoWave, 1, false, 0,
     {{63, 63, 63, 255}, {63, 63, 63, 255}, {63, 63, 63, 255}}},
    {"wave colour at half", ERGB_Wave, EALPHA_Shared, gfWave(EWF_SawTooth, 0, 1, 0.25f, 0), kNoWave, 0.5f, false, 0,
     {{31, 31, 31, 255}, {31, 31, 31, 255}, {31, 31, 31, 255}}},
    {"wave colour above one", ERGB_Wave, EALPHA_Wave, gfWave(EWF_Square, 1, 1, 0, 0),
     gfWave(EWF_Square, -1, 1, 0.75f, 0), 1, false, 0, {{255, 255, 255, 0}, {255, 255, 255, 0}, {255, 255, 255, 0}}},
    {"wave colour below zero", ERGB_Wave, EALPHA_Wave, gfWave(EWF_Square, -1, 1, 0.75f, 0),
     gfWave(EWF_Square, 1, 1, 0, 0), 1, false, 0, {{0, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}}},
    {"lighting with specular writes nothing", ERGB_LightingDiffuseSpecular, EALPHA_TimeDecay, kNoWave, kNoWave, 1,
     false, 0, {{1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}}},
  };
  for (const SColorCase &c : cases) {
    SCOPED_TRACE(c.mWhat);
    // Laid out again for each row, so a generator that writes nothing shows 1, 2, 3, 4 and not the
    // bytes of the row before.
    mfColorBatch();
    mRenderer.mOverbrightScale = c.mOverbright;
    gCurObject = c.mObject ? &mObject : nullptr;
    gbBGRA = c.mBGRA;
    SLayerFixture f;
    f.mLayer.mRGBGen = c.mRGBGen;
    f.mLayer.mAlphaGen = c.mAlphaGen;
    // Set for all rows, though only the fixed generators should let these bytes through. Alpha 6
    // also tells a fixed alpha from the 255 of identity.
    const uint8_t fixed[4] = {9, 8, 7, 6};
    memcpy(f.mLayer.mFixedRGBA, fixed, 4);
    if (c.mRGBWave.mWaveType)
      f.mLayer.mpRGBWave = gfHostCopy(c.mRGBWave);
    if (c.mAlphaWave.mWaveType)
      f.mLayer.mpAlphaWave = gfHostCopy(c.mAlphaWave);
    gfRB_EvalColors(&f.mLayer);
    for (int k = 0; k < 3; k++)
      EXPECT_EQ(mfBytes(k), c.mExpect[k]) << "vertex " << k;
  }
}

TEST_F(Colors, DiffuseLighting)
{
  // The float ambient differs from the byte ambient below, so the results tell which was used.
  // Facing the light, 10 + 300 is limited to 255, 20 + 50 = 70, and 30 + 25.6 = 55.6 rounds to 56.
  // Side-on the product is 0 and the float ambient remains; facing away, the ready-made bytes are
  // copied.
  gAmbientLight = SVector3(10, 20, 30);
  gDirectedLight = SVector3(300, 50, 25.6f);
  const uint8_t ambient[4] = {11, 22, 33, 255};
  memcpy(gAmbientLightRGBA, ambient, 4);
  // Both generators must give identical bytes.
  for (int rgbGen : {ERGB_LightingDiffuse, ERGB_DynLightingDiffuse}) {
    SLayerFixture f;
    f.mLayer.mRGBGen = rgbGen;
    f.mLayer.mAlphaGen = EALPHA_Shared;
    // The object's light from above: vertex 0 faces it, 1 is side-on, 2 faces away.
    gCurObject = &mObject;
    mfColorBatch();
    gfRB_EvalColors(&f.mLayer);
    EXPECT_EQ(mfBytes(0), (std::vector<int>{255, 70, 56, 255}));
    EXPECT_EQ(mfBytes(1), (std::vector<int>{10, 20, 30, 255}));
    EXPECT_EQ(mfBytes(2), (std::vector<int>{11, 22, 33, 255}));
    // Without an object the light comes along x.
    gCurObject = nullptr;
    // A fresh batch keeps the first pass from answering for the second. With the light along x,
    // vertex 0 is now side-on and vertex 1, whose normal is (1, 0, 0), takes the full light.
    mfColorBatch();
    gfRB_EvalColors(&f.mLayer);
    EXPECT_EQ(mfBytes(0), (std::vector<int>{10, 20, 30, 255}));
    EXPECT_EQ(mfBytes(1), (std::vector<int>{255, 70, 56, 255}));
  }
}

TEST_F(Colors, VertexDecay)
{
  // Alpha runs from mFirst at the highest vertex to mSecond at mRange units below it and stays
  // there further down. The batch has depths 0, 50 and 150, so with range 100 the second vertex is
  // halfway, 127.5 cut to 127, and the third is past the end. A zero range must not be divided by.
  struct SCase
  {
    int mFirst, mSecond, mRange;
    int mExpect[3];
  };
  const SCase cases[] = {
    {255, 0, 100, {255, 127, 0}}, // 50 below the top: halfway, truncated
    {0, 200, 100, {0, 100, 200}},
    {255, 0, 0, {255, 0, 0}},     // no range: a step at the top
  };
  for (const SCase &c : cases) {
    SCOPED_TRACE(c.mRange);
    SLayerFixture f;
    // Shared colour generation writes no colour here, which leaves the alpha generator alone under
    // test.
    f.mLayer.mRGBGen = ERGB_Shared;
    f.mLayer.mAlphaGen = EALPHA_VertDecay;
    f.mLayer.mDecayAlpha = SDecayAlpha{(uint8_t)c.mFirst, (uint8_t)c.mSecond, (int16_t)c.mRange};
    mfColorBatch();
    gfRB_EvalColors(&f.mLayer);
    for (int k = 0; k < 3; k++)
      EXPECT_EQ(mfColor(k)[3], c.mExpect[k]) << k;
  }
}

TEST_F(Colors, SpecularPowerUsesTheTableUpToOne)
{
  // Variable and table get the same exponent, so results on both sides of 1 can be checked against
  // plain squares. Table lookups land one entry low: 1.0 reads entry 16383 of 16384 and 0.5 reads
  // entry 8191. An input of 1.5 lies past the table and gives the exact 2.25.
  CV_r_Shininess.mVarFloat = 2;
  gfBuildShininessTable(2);
  EXPECT_FLOAT_EQ(gfSpecularPower(1.0f), (16383.0f / 16384) * (16383.0f / 16384));
  EXPECT_FLOAT_EQ(gfSpecularPower(0.5f), (8191.0f / 16384) * (8191.0f / 16384));
  EXPECT_FLOAT_EQ(gfSpecularPower(1.5f), 2.25f);
}

TEST_F(Colors, SpecularAlpha)
{
  // Sun from above, eye 10 above the origin; the bit-method roots leave a
  // unit or so of slack in the alpha.
  gObjTransform.mSunDir = SVector3(0, 0, 1);
  gObjTransform.mEyePos = SVector3(0, 0, 10);
  // The sun direction is mirrored about the normal and compared with the direction to the eye,
  // here (0, 0, 1). For the tilted normal the mirror is 2 x 0.8 x (0, 0.6, 0.8) - (0, 0, 1) = (0,
  // 0.96, 0.28), hence s = 0.28. For the sideways normal it is (0, 0, -1), and the negative s must
  // give 0, not its square.
  mfBatch({
      {{0, 0, 0}, {0, 0, 1}, 0, {0, 0}, {0, 0}, {0, 0, 0, 0}},       // mirror towards the eye
      {{0, 0, 0}, {0, 0.6f, 0.8f}, 0, {0, 0}, {0, 0}, {0, 0, 0, 0}}, // s = 0.28: 0.28^2 x 255 = 20
      {{0, 0, 0}, {1, 0, 0}, 0, {0, 0}, {0, 0}, {0, 0, 0, 0}},       // reflects away: 0
  });
  SLayerFixture f;
  f.mLayer.mRGBGen = ERGB_Shared;
  f.mLayer.mAlphaGen = EALPHA_LightingSpecular;
  gfRB_EvalColors(&f.mLayer);
  EXPECT_NEAR(mfColor(0)[3], 255, 1);
  EXPECT_NEAR(mfColor(1)[3], 20, 1);
  EXPECT_EQ(mfColor(2)[3], 0);
}

TEST_F(Colors, DynamicLightSpecular)
{
  gObjTransform.mSunDir = SVector3(1, 0, 0); // reflects away from the eye
  gObjTransform.mEyePos = SVector3(0, 0, 10);
  // Of these five only the first may contribute. The others each break one condition: range, the
  // detail flag, a zero radius, or a place within the active count. A second copy of light 0
  // slipping through would double the alpha to about 254.
  SDynLight lights[5] = {};
  lights[0].mObjOrigin = SVector3(0, 0, 2); // q = 4 within radius 8: k = 0.5
  lights[0].mRadius = 8;
  lights[1].mObjOrigin = SVector3(0, 0, 3); // q = 9 > 8: nothing, though 3 < 8
  lights[1].mRadius = 8;
  lights[2] = lights[0];
  lights[2].mDLFlags = DLF_DETAIL;
  lights[3] = lights[0];
  lights[3].mRadius = 0;
  lights[4] = lights[0]; // beyond the active count
  // The frame keeps a pointer to this local array, so it is valid only until the test returns.
  gRenderFrame.mpDLights = lights;
  gNumActiveDLights = 4;
  SLayerFixture f;
  f.mLayer.mRGBGen = ERGB_Shared;
  f.mLayer.mAlphaGen = EALPHA_DynLightingSpecular;
  mfBatch({{{0, 0, 0}, {0, 0, 1}, 0, {0, 0}, {0, 0}, {0, 0, 0, 0}}});
  gfRB_EvalColors(&f.mLayer);
  // About 1 x 0.5 x 255, truncated.
  EXPECT_NEAR(mfColor(0)[3], 127, 1);

  // The frame flag zeroes the alphas first; the lights still add.
  gObjTransform.mSunDir = SVector3(0, 0, 1);
  // The sun now mirrors straight into the eye and would give about 255, so the 0 expected below
  // shows that the flag suppresses the sun's share.
  gRenderFrame.mRdFlags = 0x1000;
  gNumActiveDLights = 0;
  mfBatch({{{0, 0, 0}, {0, 0, 1}, 0, {0, 0}, {0, 0}, {0, 0, 0, 0}}});
  gfRB_EvalColors(&f.mLayer);
  EXPECT_EQ(mfColor(0)[3], 0);
  gNumActiveDLights = 1;
  gfRB_EvalColors(&f.mLayer);
  EXPECT_NEAR(mfColor(0)[3], 127, 1);
  // Added to what is there, limited to 255.
  gRenderFrame.mRdFlags = 0;
  // With the flag cleared the sun's share of about 255 returns and the light adds about 127, which
  // would wrap round in a byte without the limit.
  gfRB_EvalColors(&f.mLayer);
  EXPECT_EQ(mfColor(0)[3], 255);
}

TEST_F(Colors, FogKindsFadeAndMarkTheBatch)
{
  // mDone is the expected mbFogDone. With fog on it is written for each kind, 0 where the layer
  // did not fade and 1 where it did. The fade multiplies by one minus the fog and rounds: 0.75 x
  // 255 = 191.25 gives 191, and full fog gives 0.
  struct SCase
  {
    int mFogKind;
    int mDone;
    std::vector<int> mExpect[3];
  };
  // Fog 0.5, 0.25 and 1 on the three vertices; 127.5 rounds to even.
  const SCase cases[] = {
    {0, 0, {{255, 255, 255, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}}},
    {EFB_Color, 1, {{128, 128, 128, 255}, {191, 191, 191, 255}, {0, 0, 0, 255}}},
    {EFB_Alpha, 1, {{255, 255, 255, 128}, {255, 255, 255, 191}, {255, 255, 255, 0}}},
    {EFB_ColorAlpha, 1, {{128, 128, 128, 128}, {191, 191, 191, 191}, {0, 0, 0, 0}}},
  };
  for (const SCase &c : cases) {
    SCOPED_TRACE(c.mFogKind);
    // An untouched layer yields 255 in all channels, as the first case shows, so the other cases
    // show the fade alone.
    SLayerFixture f;
    f.mLayer.mFogKind = c.mFogKind;
    mfColorBatch();
    mFogFactors[0] = 0.5f, mFogFactors[1] = 0.25f, mFogFactors[2] = 1;
    gRB.mFog = 1;
    // Neither 0 nor 1, so that any write to the mark can be seen.
    gRB.mbFogDone = 7;
    gfRB_EvalColors(&f.mLayer);
    EXPECT_EQ(gRB.mbFogDone, c.mDone);
    for (int k = 0; k < 3; k++)
      EXPECT_EQ(mfBytes(k), c.mExpect[k]) << k;
  }
  // Without fog the mark is left alone.
  SLayerFixture f;
  // This kind would set the mark to 1 if fog were on. The batch of the last case is evaluated
  // again, since only the mark matters here.
  f.mLayer.mFogKind = EFB_Color;
  gRB.mFog = 0;
  gRB.mbFogDone = 7;
  gfRB_EvalColors(&f.mLayer);
  EXPECT_EQ(gRB.mbFogDone, 7);
}

TEST_F(Colors, EveryVertexFormatGetsItsOwnOffsets)
{
  // Positions stay; colour and first coordinates land where the format keeps them.
  const int expectOffsets[RB_NUM_VERT_FORMATS][3] = {{24, 12, 16}, {32, 12, 16}, {40, 12, 16}, {36, 24, 28}, {32, 16, 24}};
  for (int format = 0; format < RB_NUM_VERT_FORMATS; format++) {
    SCOPED_TRACE(format);
    SLayerFixture f;
    f.mfAddUnit(EGTC_Base);
    f.mLayer.mRGBGen = ERGB_FromClient;
    f.mLayer.mAlphaGen = EALPHA_FromClient;
    mfBatch({{{1, 2, 3}, {0, 0, 1}, 0, {0.25f, 0.75f}, {0, 0}, {9, 8, 7, 6}},
             {{4, 5, 6}, {0, 0, 1}, 0, {0.5f, 0.125f}, {0, 0}, {5, 4, 3, 2}}},
            format);
    // Both stages run before anything is checked, so one writing over the other's bytes or over
    // the position is noticed.
    gfRB_EvalTexCoords(&f.mLayer);
    gfRB_EvalColors(&f.mLayer);
    const int *o = expectOffsets[format];
    // The second vertex is examined because a wrong vertex size would go unseen on the first.
    const uint8_t *v1 = mVerts.data() + o[0];
    float pos[3], tc[2];
    // Copied out because the vertices are raw bytes, which should not be read through a float
    // pointer. The coordinates are exact binary fractions, so they can be compared for equality.
    memcpy(pos, v1, 12);
    memcpy(tc, v1 + o[2], 8);
    EXPECT_EQ(pos[0], 4);
    EXPECT_EQ(pos[2], 6);
    EXPECT_EQ(tc[0], 0.5f);
    EXPECT_EQ(tc[1], 0.125f);
    EXPECT_EQ((std::vector<int>{v1[o[1]], v1[o[1] + 1], v1[o[1] + 2], v1[o[1] + 3]}), (std::vector<int>{5, 4, 3, 2}));
  }
}

TEST_F(Colors, ClientColoursBlueFirstOverEveryRunLength)
{
  // Nine client colours and the bytes a blue-first device takes, worked by
  // hand: red and blue exchanged, green and alpha in place. Runs of every
  // length up to nine cover whole groups of four and every remainder.
  const uint8_t client[9][4] = {{1, 2, 3, 4},     {200, 100, 50, 40}, {255, 0, 0, 255}, {0, 0, 255, 0},
                                {16, 32, 64, 128}, {9, 8, 7, 6},       {0, 255, 0, 255}, {128, 127, 126, 125},
                                {254, 253, 252, 251}};
  const std::vector<int> device[9] = {{3, 2, 1, 4},     {50, 100, 200, 40}, {0, 0, 255, 255}, {255, 0, 0, 0},
                                      {64, 32, 16, 128}, {7, 8, 9, 6},       {0, 255, 0, 255}, {126, 127, 128, 125},
                                      {252, 253, 254, 251}};
  gbBGRA = 1;
  for (int format = 0; format < RB_NUM_VERT_FORMATS; format++)
    for (int n = 1; n <= 9; n++) {
      SCOPED_TRACE("format " + std::to_string(format) + ", " + std::to_string(n) + " vertices");
      std::vector<STestVert> verts((size_t)n);
      for (int k = 0; k < n; k++) {
        // x carries the vertex number, so a colour write that strays into a position, or vertices
        // that change places, shows in the check below.
        verts[(size_t)k] = {{(float)k, 1, 2}, {0, 0, 1}, 0, {0.5f, 0.25f}, {0, 0}, {0, 0, 0, 0}};
        memcpy(verts[(size_t)k].mClient, client[k], 4);
      }
      // The batch needs room for at least one filled vertex after the run, because the last check
      // of the loop reads index n to catch a group write that goes too far.
      mfBatch(verts, format);
      SLayerFixture f;
      f.mLayer.mRGBGen = ERGB_FromClient;
      f.mLayer.mAlphaGen = EALPHA_FromClient;
      gfRB_EvalColors(&f.mLayer);
      for (int k = 0; k < n; k++) {
        EXPECT_EQ(mfBytes(k), device[k]) << "vertex " << k;
        EXPECT_EQ(mfPos(k)[0], (float)k) << "vertex " << k;
      }
      // The vertex after the run keeps its fill.
      EXPECT_EQ(mfBytes(n), (std::vector<int>{0xCD, 0xCD, 0xCD, 0xCD}));
    }
}
