// The sparks kind: seeded frames against the frames procref.py worked out,
// the keyword limits, the decay table, single programs and the lightning.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "BufferProcedure.h"
#include "ProcTestSupport.h"
#include "Random.h"
#include "SparksProcedure.h"
#include "TestHost.h"

namespace {

#include "ProcRef.inc"

class SparksTest : public ProcTest
{
protected:
  void SetUp() override
  {
    ProcTest::SetUp();
    gfSparksPaintReset();
  }
  void TearDown() override
  {
    // The next test finds the tables as a fresh process would.
    gfProcRebuildTables();
    ProcTest::TearDown();
  }
  CSparksProcedure *mfMake(const char *name, const std::string &text, SProcTexture *tex = nullptr)
  {
    auto *p = static_cast<CSparksProcedure *>(CTexProcedure::mfCreate("Sparks", name));
    EXPECT_NE(p, nullptr);
    p->mfLoad(text.c_str());
    if (tex) {
      p->mSource = &tex->mPic;
      p->mpBuffer = tex->mPic.mpPixels;
    }
    return p;
  }
  // Every later random draw gives 0 (the XOR walk keeps a zero table zero).
  static void sZeroRandom()
  {
    memset(gProcRandTable, 0, sizeof(gProcRandTable));
    gProcRandIndex = 0;
  }
};

std::string sSpark(const char *kind, int heat, int x, int y, int a = 0, int b = 0, int c = 0, int d = 0)
{
  return std::string(" Spark '") + kind + "' ( X = " + std::to_string(x) + " Y = " + std::to_string(y) +
         " Heat = " + std::to_string(heat) + " A = " + std::to_string(a) + " B = " + std::to_string(b) +
         " C = " + std::to_string(c) + " D = " + std::to_string(d) + " )";
}

int sEnc(int v) { return v < 0 ? ((-v) | 1) : (v & ~1); }

void sExpectSparks(const CSparksProcedure *p, int inUse, const uint8_t *list)
{
  ASSERT_EQ(p->mNumSparks, inUse);
  for (int i = 0; i < inUse; i++) {
    const SSpark &s = p->mSparks[i];
    const uint8_t got[8] = {s.mKind, s.mHeat, s.mX, s.mY, s.mA, s.mB, s.mC, s.mD};
    for (int f = 0; f < 8; f++)
      ASSERT_EQ(got[f], list[i * 8 + f]) << "spark " << i << " field " << f;
  }
}

TEST_F(SparksTest, SeededFramesMatchTheWorkedOutFrames)
{
  gfSRand(777);
  gfProcRebuildTables();
  SProcTexture tex(32, 32);
  std::fill(tex.mTexels.begin(), tex.mTexels.end(), 0);
  std::string text = "USize = 32 VSize = 32 Heat = 230 LimitSparks = 48";
  text += sSpark("Burn", 0, 3, 3) + sSpark("Sparkle", 200, 8, 8, 3, 2) + sSpark("Pulse", 250, 5, 20, 0, 0, 0, 10) +
          sSpark("Signal", 200, 25, 5, 0, 0, 100, 100) + sSpark("Blaze", 240, 16, 28, 0, 0, 1, 2) +
          sSpark("OzHasSpoken", 220, 10, 30) + sSpark("Cone", 230, 20, 30) + sSpark("BlazeRight", 200, 2, 25, 0, 0, 9) +
          sSpark("BlazeLeft", 200, 30, 25, 0, 0, 9) + sSpark("Cylinder", 50, 16, 16, 0, 60, 0, 9) +
          sSpark("Cylinder3D", 60, 16, 10, 40, 50, 0, 13) + sSpark("Lissajous", 40, 12, 12, 5, 70, 11, 7) +
          sSpark("Emit", 250, 24, 24, 200, 60, 0, 30) + sSpark("Fountain", 250, 6, 14, 20, 190, 0, 20) +
          sSpark("Stars", 0, 1, 30, 200, 90) + sSpark("LineLightning", 220, 4, 4, sEnc(20), sEnc(-9), 2, 0) +
          sSpark("RampLightning", 240, 28, 2, sEnc(-7), sEnc(25), 0, 100) +
          sSpark("SphereLightning", 200, 16, 6, 0, 0, 20, 60) + sSpark("Wheel", 180, 22, 14, 3, 40, 17, 5) +
          sSpark("Sprinkler", 210, 9, 22, 10, 240, 6, 23);
  CSparksProcedure *p = mfMake("Fire", text, &tex);
  ASSERT_EQ(p->mNumSparks, 20);
  ASSERT_EQ(p->mSparkLimit, 48);
  for (int i = 0; i < 12; i++)
    p->mfFrame(0);
  for (int i = 0; i < 32 * 32; i++)
    ASSERT_EQ(tex.mTexels[i], kSparksFrame12[i]) << "texel " << i % 32 << "," << i / 32;
  sExpectSparks(p, kSparksInUse12, kSparksList12);
}

TEST_F(SparksTest, SeededRisingFramesMatchTheWorkedOutFrames)
{
  gfSRand(4242);
  gfProcRebuildTables();
  SProcTexture tex(32, 16);
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 32; x++)
      tex.mTexels[y * 32 + x] = (uint8_t)((x * 5 + y * 11) & 255);
  std::string text = "USize = 32 VSize = 16 Heat = 250 Rising LimitSparks = 64";
  text += sSpark("Flocks", 200, 4, 4, 1, 80, 9, 3) + sSpark("Eels", 230, 20, 8, 0, 0, 12) +
          sSpark("Organic", 0, 8, 12, 0, 0, 90) + sSpark("WanderOrganic", 0, 28, 12) + sSpark("RandomCloud", 0, 14, 2) +
          sSpark("CustomCloud", 0, 2, 10, 7, 250, 0, 200) + sSpark("LocalCloud", 0, 24, 14, 250, 3, 40, 210) +
          sSpark("Gametes", 240, 18, 6, 0, 0, 25) + sSpark("Jugglers", 30, 10, 8, 0, 80, 0, 21);
  CSparksProcedure *p = mfMake("Smoke", text, &tex);
  EXPECT_EQ(p->mbRising, 1);
  for (int i = 0; i < 10; i++)
    p->mfFrame(0);
  for (int i = 0; i < 32 * 16; i++)
    ASSERT_EQ(tex.mTexels[i], kRisingFrame10[i]) << "texel " << i % 32 << "," << i / 32;
  sExpectSparks(p, kRisingInUse10, kRisingList10);
}

TEST_F(SparksTest, KeywordsAreClampedAndReported)
{
  struct
  {
    const char *mText;
    int mHeat, mLimit;
  } cases[] = {
    {"Heat = -5", 4, 0},           {"Heat = 300", 255, 0},         {"Heat = 77 LimitSparks = 5000", 77, 2048},
    {"LimitSparks = -3", 0, 4},    {"LimitSparks = 2", 0, 4},      {"LimitSparks = 100", 0, 100},
  };
  int n = 0;
  for (const auto &c : cases) {
    auto *p = mfMake(("k" + std::to_string(n++)).c_str(), std::string("USize=8 VSize=8 ") + c.mText);
    EXPECT_EQ(p->mHeat, c.mHeat) << c.mText;
    EXPECT_EQ(p->mSparkLimit, c.mLimit) << c.mText;
    EXPECT_EQ(p->mSparks.Num(), c.mLimit) << c.mText;
  }
  host().mLog.mEntries.clear();
  auto *p = mfMake("Torch", "USize=8 VSize=8 LimitSparks Heat Spark 'Fire' ( X = 1 ) Spark 'Burn' ( X = ) BumpOnly");
  EXPECT_EQ(mfLevel3(), (std::vector<std::string>{
                            "missing SparksLimit argument for Procedure 'Sparks' for Effector 'Torch'\n",
                            "missing Heat argument for Procedure 'Sparks' for Effector 'Torch'\n",
                            "Unknown Spark name 'Fire' (Ignoring)\n",
                            "missing X Spark argument in Procedure 'Sparks' for Effector 'Torch'\n",
                        }));
  EXPECT_EQ(p->mNumSparks, 1);
  EXPECT_EQ(p->mbBindOnly, 1);
}

TEST_F(SparksTest, DecayTableCoolsByTheHeat)
{
  struct
  {
    int mHeat, mIndex, mValue;
  } cases[] = {
    {255, 1020, 255}, {255, 0, 1}, {255, 4, 2}, {0, 60, 0}, {0, 1020, 240}, {0, 64, 1}, {128, 100, 18},
  };
  for (const auto &c : cases) {
    auto *p = mfMake(("h" + std::to_string(c.mHeat)).c_str(), "USize=8 VSize=8 Heat = " + std::to_string(c.mHeat));
    EXPECT_EQ(p->mDecayTable[c.mIndex], c.mValue) << c.mHeat << " [" << c.mIndex << "]";
  }
}

TEST_F(SparksTest, ListSizeFollowsTheLimitOnlyWhenTheyDiffer)
{
  // Three script sparks and no limit: the limit becomes 4, one more fits.
  auto *p = mfMake("three", "USize=8 VSize=8" + sSpark("Pulse", 1, 1, 1) + sSpark("Pulse", 1, 2, 2) +
                              sSpark("Emit", 200, 3, 3));
  EXPECT_EQ(p->mNumSparks, 3);
  EXPECT_EQ(p->mSparkLimit, 4);
  EXPECT_EQ(p->mSparks.Num(), 4);
  // No sparks and no limit: no room at all.
  auto *q = mfMake("none", "USize=8 VSize=8");
  EXPECT_EQ(q->mSparkLimit, 0);
  EXPECT_EQ(q->mSparks.Num(), 0);
  // Six sparks without a limit keep four.
  std::string six = "USize=8 VSize=8";
  for (int i = 0; i < 6; i++)
    six += sSpark("Burn", 0, i, 0);
  auto *r = mfMake("six", six);
  EXPECT_EQ(r->mNumSparks, 4);
  EXPECT_EQ(r->mSparks.Num(), 4);
}

TEST_F(SparksTest, LoweredLimitDropsChildrenFirst)
{
  auto *p = mfMake("trim", "USize=8 VSize=8 LimitSparks = 8" + sSpark("Pulse", 9, 1, 1) + sSpark("Pulse", 9, 2, 2));
  // Children between script sparks, as frames leave them.
  p->mSparks[2] = SSpark{33, 100, 5, 5, 0, 0, 0, 1};
  p->mSparks[3] = SSpark{ESK_Pulse, 9, 3, 3, 0, 0, 0, 0};
  p->mSparks[4] = SSpark{34, 50, 6, 6, 0, 0, 9, 0};
  p->mSparks[5] = SSpark{ESK_Pulse, 9, 4, 4, 0, 0, 0, 0};
  p->mNumSparks = 6;
  p->mSparkLimit = 4;
  p->mfPostLoad();
  ASSERT_EQ(p->mNumSparks, 4);
  EXPECT_EQ(p->mSparks.Num(), 4);
  for (int i = 0; i < 4; i++)
    EXPECT_EQ(p->mSparks[i].mKind, ESK_Pulse) << i;
  // Each child took the last spark in use into its slot.
  EXPECT_EQ(p->mSparks[2].mX, 4);
  EXPECT_EQ(p->mSparks[3].mX, 3);
}

TEST_F(SparksTest, PulseAndSignalWriteTheirHeat)
{
  SProcTexture tex(8, 8);
  auto *p = mfMake("beat", "USize=8 VSize=8 LimitSparks=4" + sSpark("Pulse", 250, 1, 1, 0, 0, 0, 10) +
                             sSpark("Signal", 200, 5, 5, 0, 0, 100, 100), &tex);
  sZeroRandom();
  const int pulse[] = {250, 4, 14};
  for (int v : pulse) {
    p->mfUpdateSparks();
    EXPECT_EQ(tex.mTexels[1 * 8 + 1], v);
  }
  // The signal wrote 200, then wrapped to 44 and took a random byte (0);
  // at or below its threshold it stays dark.
  EXPECT_EQ(p->mSparks[1].mHeat, 0);
  EXPECT_EQ(tex.mTexels[5 * 8 + 5], 200);
}

TEST_F(SparksTest, DyingChildIsReplacedByTheLastWhichWaitsAFrame)
{
  SProcTexture tex(16, 16);
  std::fill(tex.mTexels.begin(), tex.mTexels.end(), 0);
  auto *p = mfMake("die", "USize=16 VSize=16 LimitSparks=8" + sSpark("Burn", 0, 0, 0), &tex);
  sZeroRandom();
  // A cooling child about to die (heat 3) and a pulse after it.
  p->mSparks[0] = SSpark{32, 3, 2, 2, 0, 0, 0, 0};
  p->mSparks[1] = SSpark{ESK_Pulse, 77, 9, 9, 0, 0, 0, 1};
  p->mNumSparks = 2;
  p->mfUpdateSparks();
  ASSERT_EQ(p->mNumSparks, 1);
  EXPECT_EQ(p->mSparks[0].mKind, ESK_Pulse);
  EXPECT_EQ(p->mSparks[0].mHeat, 77); // it did not run this frame
  EXPECT_EQ(tex.mTexels[9 * 16 + 9], 0);
  p->mfUpdateSparks();
  EXPECT_EQ(tex.mTexels[9 * 16 + 9], 77);
}

TEST_F(SparksTest, DeterministicProgramsDrawWhereTheirFormulasSay)
{
  // Zero random draws; one frame of one spark on a 32 x 32 image. Expected
  // texels worked out by hand from the sine tables.
  struct
  {
    std::string mSpark;
    int mX, mY, mValue;
  } cases[] = {
    // Cylinder: sin[0 + 64] = 254 + heat 50 -> 255; column 16 + (sin[0] x 60) >> 8 = 45,
    // wrapped to 13.
    {sSpark("Cylinder", 50, 16, 16, 0, 60, 0, 9), 13, 16, 255},
    // Lissajous: x 12 + (sin[64] x 40) >> 8 = 51, wrapped to 19; y 12 +
    // (sin[0] x 40) >> 8 = 31; glow[128] = sin[128] + 32 = 159.
    {sSpark("Lissajous", 40, 12, 12, 64, 0, 11, 7), 19, 31, 159},
    // Cylinder3D: (192 + 64) mod 256 = 0 is the front half, drawn; sin[192] = 0.
    {sSpark("Cylinder3D", 10, 3, 3, 192, 100, 0, 1), 3 + (0 * 100 >> 8), 3, 137},
    // Stars write their B.
    {sSpark("Stars", 0, 7, 9, 5, 66), 7, 9, 66},
  };
  int n = 0;
  for (const auto &c : cases) {
    SProcTexture tex(32, 32);
    std::fill(tex.mTexels.begin(), tex.mTexels.end(), 0);
    auto *p = mfMake(("d" + std::to_string(n++)).c_str(), "USize=32 VSize=32" + c.mSpark, &tex);
    sZeroRandom();
    p->mfUpdateSparks();
    EXPECT_EQ(tex.mTexels[c.mY * 32 + c.mX], c.mValue) << c.mSpark;
    int lit = 0;
    for (uint8_t t : tex.mTexels)
      lit += t != 0;
    EXPECT_EQ(lit, 1) << c.mSpark;
  }
}

TEST_F(SparksTest, LightningLineLandsNearItsEnd)
{
  // Zero random bytes: the jag is zero and the line is the stepped
  // straight one. Expected texels worked out by a one-off python script
  // from the line's rules (the second line starts from its other end).
  struct
  {
    int mX, mY, mDx, mDy, mH0, mH1;
    std::vector<std::array<int, 3>> mTexels;
  } cases[] = {
    {2, 2, 8, 4, 90, 90, {{2, 2, 90}, {3, 2, 90}, {4, 3, 90}, {5, 3, 90}, {6, 4, 90}, {7, 4, 90}, {8, 5, 90}, {9, 5, 90}}},
    {10, 3, -6, 2, 100, 200, {{7, 2, 128}, {8, 2, 114}, {5, 3, 157}, {6, 3, 142}, {3, 4, 185}, {4, 4, 171}}},
    {5, 20, 3, -9, 40, 200,
     {{6, 11, 182}, {6, 12, 164}, {6, 13, 146}, {5, 14, 128}, {5, 15, 111}, {5, 16, 93}, {4, 17, 75}, {4, 18, 57}}},
  };
  int n = 0;
  for (const auto &c : cases) {
    SProcTexture tex(32, 32);
    std::fill(tex.mTexels.begin(), tex.mTexels.end(), 0);
    auto *p = mfMake(("l" + std::to_string(n++)).c_str(), "USize=32 VSize=32", &tex);
    sZeroRandom();
    p->mfLightning(c.mX, c.mY, gfSparkEncode(c.mDx), gfSparkEncode(c.mDy), c.mH0, c.mH1);
    std::vector<uint8_t> expect(32 * 32, 0);
    for (const auto &t : c.mTexels)
      expect[t[1] * 32 + t[0]] = (uint8_t)t[2];
    EXPECT_EQ(tex.mTexels, expect) << c.mX << "," << c.mY << " by " << c.mDx << "," << c.mDy;
  }
  EXPECT_EQ(gfSparkEncode(-6), 7);
  EXPECT_EQ(gfSparkEncode(7), 6);
  EXPECT_EQ(gfSparkOffset(7), -7);
}

TEST_F(SparksTest, StarsRestoreColdTexelsAfterTheDiffusion)
{
  SProcTexture tex(8, 8);
  std::fill(tex.mTexels.begin(), tex.mTexels.end(), 0);
  // Heat 0 cools every texel to 0 but the star's own, which takes A back.
  auto *p = mfMake("night", "USize=8 VSize=8 Heat = 0" + sSpark("Stars", 0, 3, 3, 99, 20), &tex);
  p->mfFrame(0);
  EXPECT_EQ(tex.mTexels[3 * 8 + 3], 99);
  EXPECT_EQ(p->mSparks[0].mB, 0); // the cooled texel it found
  EXPECT_EQ(p->mbStarsActive, 1);
  p->mfReset(1);
  EXPECT_EQ(p->mNumSparks, 0);
  EXPECT_EQ(p->mbStarsActive, 0);
}

TEST_F(SparksTest, FramesNeedATextureOfTheProceduresSize)
{
  auto *p = mfMake("lost", "USize=16 VSize=16" + sSpark("Burn", 0, 1, 1));
  p->mfFrame(0);
  EXPECT_TRUE(mfAsserted("mSource", "RENDERDLL/Common/ProcTextures/TexProcs")) << host().mLog.mfAll();
  SProcTexture small(8, 8);
  std::vector<uint8_t> before = small.mTexels;
  p->mSource = &small.mPic;
  p->mfFrame(0);
  EXPECT_EQ(small.mTexels, before);
  p->mfSetValue(1, 1, 9.0f);
  EXPECT_EQ(small.mTexels, before);
  SProcTexture fits(16, 16);
  p->mSource = &fits.mPic;
  p->mfFrame(1); // applyOnly: the image is only taken, not drawn
  EXPECT_EQ(p->mpBuffer, fits.mTexels.data());
  p->mfSetValue(2, 3, 250.0f);
  EXPECT_EQ(fits.mTexels[3 * 16 + 2], 250);
}

} // namespace

namespace {

// ---- Painting.

class SparksPaintTest : public SparksTest
{
protected:
  CSparksProcedure *mfCanvas(SProcTexture &tex)
  {
    std::fill(tex.mTexels.begin(), tex.mTexels.end(), 0);
    return mfMake(("c" + std::to_string(mN++)).c_str(), "USize=32 VSize=32 LimitSparks = 64", &tex);
  }
  int mN = 0;
};

TEST_F(SparksPaintTest, PressAndHoldAddsByBrushKind)
{
  // The press adds one; holding still at the same texel adds one more for
  // kinds from 4 up, none for the stroke kinds 0 to 3.
  struct
  {
    int mKind, mSparks;
  } cases[] = {{ESK_Burn, 1}, {ESK_Signal, 1}, {ESK_Blaze, 2}, {ESK_Emit, 2}};
  for (const auto &c : cases) {
    SProcTexture tex(32, 32);
    auto *p = mfCanvas(tex);
    gfSparksPaintReset();
    p->mBrushKind = (uint8_t)c.mKind;
    p->mfPaint(1, 10.0f, 10.0f);
    p->mfPaint(1, 10.0f, 10.0f);
    EXPECT_EQ(p->mNumSparks, c.mSparks) << c.mKind;
    EXPECT_EQ(p->mPressX, 10);
    // Each call heats the texel and its two row neighbours.
    EXPECT_EQ(tex.mTexels[10 * 32 + 9], 255);
    EXPECT_EQ(tex.mTexels[10 * 32 + 11], 255);
    p->mfPaint(0, 10.0f, 10.0f);
    EXPECT_EQ(p->mPressX, 0);
  }
}

TEST_F(SparksPaintTest, StrokesPlaceSparksAlongTheLine)
{
  SProcTexture tex(32, 32);
  auto *p = mfCanvas(tex);
  p->mBrushKind = ESK_Burn;
  p->mfPaint(1, 2.0f, 3.0f);
  p->mfPaint(1, 8.0f, 5.0f); // the texels from (2, 3) up to, not including, (8, 5)
  std::vector<std::pair<int, int>> got;
  for (int i = 0; i < p->mNumSparks; i++)
    got.push_back({p->mSparks[i].mX, p->mSparks[i].mY});
  // The press, then the line (2,3) (3,3) (4,4) (5,4) (6,4) (7,5), worked by
  // hand with the usual integer line rules.
  std::vector<std::pair<int, int>> expect = {{2, 3}, {2, 3}, {3, 3}, {4, 4}, {5, 4}, {6, 4}, {7, 5}};
  EXPECT_EQ(got, expect);
  // A far-off pointer is no stroke to walk; off-image points add nothing.
  p->mfPaint(1, 1e8f, 5.0f);
  p->mfPaint(1, -3.0f, 40.0f);
  EXPECT_EQ(p->mNumSparks, 7);
}

TEST_F(SparksPaintTest, RightButtonErasesWithinTwelve)
{
  SProcTexture tex(32, 32);
  auto *p = mfCanvas(tex);
  p->mBrushKind = ESK_Emit;
  p->mfPaint(1, 5.0f, 5.0f);
  p->mfPaint(0, 5.0f, 5.0f);
  p->mfPaint(2, 12.0f, 11.0f); // 7 + 6 = 13 away
  EXPECT_EQ(p->mNumSparks, 1);
  p->mfPaint(2, 11.0f, 11.0f); // 12 away
  EXPECT_EQ(p->mNumSparks, 0);
}

TEST_F(SparksPaintTest, BrushSetsUpEachKind)
{
  struct
  {
    int mKind;
    std::array<uint8_t, 8> mExpect; // kind, heat, x, y, a, b, c, d
  } cases[] = {
    // Brush: heat 100, p1..p7 = 10, 20, 30, 40, 50, 60, 70; frame count 0.
    {ESK_Sparkle, {ESK_Sparkle, 100, 4, 6, 10, 20, 0, 0}},
    {ESK_BlazeRight, {ESK_BlazeRight, 100, 4, 6, 0, 0, 10, 0}},
    {ESK_Organic, {ESK_Organic, 100, 4, 6, 0, 0, 30, 0}},
    {ESK_Jugglers, {ESK_Jugglers, 100, 4, 6, 50, 10, 0, 188}},
    {ESK_Lissajous, {ESK_Lissajous, 10, 4, 6, 50, 40, 188, 138}},
    {ESK_Emit, {ESK_Emit, 100, 4, 6, 188, 70 ^ 127, 0, 255 / 11}},
    {ESK_Flocks, {ESK_Flocks, 100, 4, 6, 128, 10, 128, 225}},
    {ESK_LocalCloud, {ESK_LocalCloud, 100, 4, 6, 188, 128, 30, 245}},
    {ESK_CustomCloud, {ESK_CustomCloud, 100, 4, 6, 188, 128, 0, 245}},
    {ESK_Stars, {ESK_Stars, 100, 4, 6, 100, 0, 0, 0}},
    {ESK_SphereLightning, {ESK_SphereLightning, 100, 4, 6, 0, 0, 10, 96}},
    {ESK_Wheel, {ESK_Wheel, 100, 4, 6, 50, 10, 40, 225}},
    {ESK_Sprinkler, {ESK_Sprinkler, 100, 4, 6, 50, 128, 128, 40}},
    {ESK_Cylinder, {ESK_Cylinder, 100, 4, 6, 50, 10, 0, 188}},
  };
  for (const auto &c : cases) {
    SProcTexture tex(32, 32);
    auto *p = mfCanvas(tex);
    gfSparksPaintReset();
    p->mBrushKind = (uint8_t)c.mKind;
    p->mBrushHeat = 100;
    p->mBrushParam1 = 10, p->mBrushParam2 = 20, p->mBrushParam3 = 30, p->mBrushParam4 = 40;
    p->mBrushParam5 = 50, p->mBrushParam6 = 60, p->mBrushParam7 = 70;
    p->mfPaint(1, 4.5f, 6.9f);
    ASSERT_EQ(p->mNumSparks, 1) << c.mKind;
    const SSpark &s = p->mSparks[0];
    std::array<uint8_t, 8> got = {s.mKind, s.mHeat, s.mX, s.mY, s.mA, s.mB, s.mC, s.mD};
    EXPECT_EQ(got, c.mExpect) << c.mKind;
  }
}

TEST_F(SparksPaintTest, CylinderModesAddTheirGroup)
{
  struct
  {
    int mMode, mRoom, mSparks;
    std::vector<int> mA;
  } cases[] = {
    {0, 64, 1, {50}},
    {2, 64, 2, {50, 178}},
    {3, 64, 3, {50, 135, 220}},
    {4, 64, 4, {50, 114, 178, 242}},
    {4, 6, 1, {50}},  // room for the press spark and two more: the group of three does not fit
    {2, 5, 1, {50}},  // no room after the press spark
  };
  for (const auto &c : cases) {
    SProcTexture tex(32, 32);
    std::fill(tex.mTexels.begin(), tex.mTexels.end(), 0);
    auto *p = mfMake(("m" + std::to_string(c.mMode * 100 + c.mRoom)).c_str(),
                     "USize=32 VSize=32 LimitSparks = " + std::to_string(c.mRoom), &tex);
    // Fill the list up to the room left for the case.
    int filler = c.mRoom == 64 ? 0 : 4;
    for (int i = 0; i < filler; i++)
      p->mSparks[p->mNumSparks++] = SSpark{ESK_Pulse, 0, 0, 0, 0, 0, 0, 0};
    gfSparksPaintReset();
    p->mBrushKind = ESK_Cylinder;
    p->mBrushMode = c.mMode;
    p->mBrushParam4 = 40, p->mBrushParam5 = 50;
    p->mfPaint(1, 4.0f, 6.0f);
    ASSERT_EQ(p->mNumSparks - filler, c.mSparks) << c.mMode << " room " << c.mRoom;
    for (int i = 0; i < c.mSparks; i++)
      EXPECT_EQ(p->mSparks[filler + i].mA, c.mA[i]) << c.mMode << " spark " << i;
  }
}

TEST_F(SparksPaintTest, CylinderAroundThePressPoint)
{
  // Mode 1: the press at x 10 sets the centre w = p1 + 20; a spark painted at
  // x 14 gets the radius |w - 28| and, being right of it, mirrors.
  SProcTexture tex(32, 32);
  auto *p = mfCanvas(tex);
  p->mBrushKind = ESK_Cylinder;
  p->mBrushMode = 1;
  p->mBrushParam1 = 2, p->mBrushParam6 = 100;
  p->mfPaint(1, 10.0f, 6.0f); // the press itself: w 22, x 20, radius 2
  EXPECT_EQ(p->mSparks[0].mB, 2);
  EXPECT_EQ(p->mSparks[0].mD, (uint8_t)(100 - 128));
  p->mfPaint(1, 14.0f, 6.0f);
  ASSERT_EQ(p->mNumSparks, 2);
  const SSpark &s = p->mSparks[1];
  EXPECT_EQ(s.mB, 6);       // |22 - 28|
  EXPECT_EQ(s.mX, 22 - 14); // mirrored
  EXPECT_EQ(s.mD, 28);      // 128 - 100
}

TEST_F(SparksPaintTest, TwoClickLightning)
{
  SProcTexture tex(32, 32);
  auto *p = mfCanvas(tex);
  p->mBrushKind = ESK_LineLightning;
  p->mBrushHeat = 200;
  p->mBrushParam4 = 7;
  p->mfPaint(1, 3.0f, 4.0f); // first click: a dormant spark
  ASSERT_EQ(p->mNumSparks, 1);
  EXPECT_EQ(p->mSparks[0].mHeat, 0);
  EXPECT_EQ(p->mSparks[0].mD, 0);
  p->mfPaint(0, 3.0f, 4.0f); // release arms it
  EXPECT_EQ(p->mSparks[0].mD, 7);
  p->mfPaint(1, 13.0f, 1.0f); // second click: the line from (3, 4) to (13, 1)
  ASSERT_EQ(p->mNumSparks, 1);
  const SSpark &s = p->mSparks[0];
  EXPECT_EQ(s.mX, 3);
  EXPECT_EQ(s.mY, 4);
  EXPECT_EQ(s.mHeat, 203); // 200 | 3
  EXPECT_EQ(s.mA, 10);
  EXPECT_EQ(s.mB, 3); // -3: 3 with bit 0 set
  // An unarmed one is armed with 1 when the brush's parameter is 0.
  p->mBrushParam4 = 0;
  p->mSparks[0].mD = 0;
  p->mfPaint(0, 13.0f, 1.0f);
  EXPECT_EQ(p->mSparks[0].mD, 1);
}

TEST_F(SparksPaintTest, PaintingBeforeAnyImageOrOffItHeatsNothing)
{
  auto *p = static_cast<CSparksProcedure *>(CTexProcedure::mfCreate("Sparks", "unbound"));
  p->mfLoad("USize=16 VSize=16 LimitSparks = 8");
  p->mfPaint(1, 3.0f, 3.0f); // no texture yet: the spark is placed, no texel touched
  EXPECT_EQ(p->mNumSparks, 1);
  SProcTexture tex(16, 16);
  std::fill(tex.mTexels.begin(), tex.mTexels.end(), 0);
  p->mSource = &tex.mPic;
  p->mpBuffer = tex.mPic.mpPixels;
  p->mfPaintPoint(0, 16.0f, 3.0f);
  p->mfPaintPoint(0, 3.0f, -1.0f);
  EXPECT_EQ(std::count(tex.mTexels.begin(), tex.mTexels.end(), 255), 0);
  p->mfPaintPoint(0, 15.0f, 15.0f);
  EXPECT_EQ(tex.mTexels[255], 255);
  // The edge wraps for the row neighbours of a paint call.
  p->mfPaint(0, 0.0f, 2.0f);
  EXPECT_EQ(tex.mTexels[2 * 16 + 15], 255);
}

} // namespace
