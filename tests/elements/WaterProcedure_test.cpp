// The water kinds: their tables, whole frames against the frames procref.py
// worked out from the formulas, the lit upload, the keywords and the drops.
#include <cstring>
#include <string>
#include <vector>

#include "BufferProcedure.h"
#include "ProcTestSupport.h"
#include "Random.h"
#include "Render3D.h"
#include "TestHost.h"
#include "WaterProcedure.h"

namespace {

#include "ProcRef.inc"

// Runs the water procedures end to end: script text goes in through mfLoad, and the tests then
// stamp drops, run frames or bind the texture, and read the results from the procedure's fields,
// the recorded uploads and the host log. Heights are stored at half the image size, as bytes that
// rest at 128, in two fields lying side by side in rows as wide as the image. Set-up resets the
// paint state after the base fixture is ready, so brush tests do not depend on earlier ones.
class WaterTest : public ProcTest
{
protected:
  void SetUp() override
  {
    ProcTest::SetUp();
    gfWaterPaintReset();
  }
  // The cast is unchecked, so the kind text must name the class given as T. The name reappears as
  // the Effector in log messages, which is why tests that compare messages depend on it.
  template <class T> T *mfMake(const char *kind, const char *name, const char *text)
  {
    T *p = static_cast<T *>(CTexProcedure::mfCreate(kind, name));
    EXPECT_NE(p, nullptr);
    p->mfLoad(text);
    return p;
  }
};

// The refraction table holds signed bytes, so a large amplitude clamps: at index 1023 the formula
// gives 512 * 255 / 512 = 255, which is held to 127, and the low end stops at -128.
TEST_F(WaterTest, TablesFollowTheirFormulas)
{
  CWaterProcedure *p = mfMake<CWaterProcedure>("Water", "w", "USize = 8 VSize = 8 WaveAmplitude = 255");
  EXPECT_EQ(p->mRefractTable[0], -128);
  EXPECT_EQ(p->mRefractTable[511], 0);
  EXPECT_EQ(p->mRefractTable[512], 0);
  EXPECT_EQ(p->mRefractTable[1023], 127);
  EXPECT_EQ(p->mRefractTable[600], 44); // 89 * 255 / 512 = 44.3
  // The update table re-centres on 128: T2[768] = 128, clamps at both ends.
  EXPECT_EQ(p->mWaveTable[768], 128);
  // From index 512 upwards an entry is half its distance from 512, truncated: 513 gives 0, 514
  // gives 1 and 768 gives 128. Index 1535 would give 511 and is held at 255, while everything
  // tested up to 512 is 0.
  EXPECT_EQ(p->mWaveTable[0], 0);
  EXPECT_EQ(p->mWaveTable[512], 0);
  EXPECT_EQ(p->mWaveTable[513], 0);
  EXPECT_EQ(p->mWaveTable[514], 1);
  EXPECT_EQ(p->mWaveTable[1535], 255);
  // Loading again on a live procedure must rebuild the table. With amplitude 0 no entry may keep a
  // displacement from the earlier 255.
  p->mfLoad("WaveAmplitude = 0");
  for (int8_t v : p->mRefractTable)
    ASSERT_EQ(v, 0);

  CWaterPhongProcedure *ph = mfMake<CWaterPhongProcedure>(
    "WaterPhong", "ph", "USize=32 VSize=16 WaveAmplitude=180 BumpMapLight=40 BumpMapAngle=20 PhongRange=100 PhongSize=60");
  // The Phong kind keeps its values in the same signed array, so they are read back as unsigned
  // bytes to compare with the reference.
  for (int i = 0; i < 1024; i++)
    ASSERT_EQ((uint8_t)ph->mRefractTable[i], kPhongTable[i]) << i;
}

TEST_F(WaterTest, SeededFramesMatchTheWorkedOutFrames)
{
  // The seed is fixed before the tables are rebuilt and before any drop runs, so numbers drawn
  // from here on repeat. Changing the order of these steps, or of the drops in the script, can
  // move the result away from the stored frames.
  gfSRand(1234);
  gfProcRebuildTables();
  SProcTexture tex(32, 32);
  CWaterProcedure *p = mfMake<CWaterProcedure>(
    "Water", "Pool",
    "USize = 32 VSize = 32 WaveAmplitude = 200 "
    "Drop 'PhaseSpot' ( X = 10 Y = 12 Speed = 8 ) "
    "Drop 'FixedDepth' ( X = 50 Y = 40 Depth = 250 ) "
    "Drop 'HorizontalLine' ( X = 40 Y = 4 Depth = 20 SizeX = 5 ) "
    "Drop 'DiagonalOsc1' ( X = 20 Y = 50 Speed = 12 SizeX = 5 ) "
    "Drop 'Whirly' ( X = 8 Y = 44 Depth = 230 Speed = 30 SizeX = 6 SizeY = 4 ) "
    "Drop 'LeakyTap' ( X = 60 Y = 60 Depth = 255 Speed = 64 ) "
    "Drop 'RandomMover' ( X = 30 Y = 30 Depth = 240 Speed = 1 ) "
    "Drop 'RainDrops' ( X = 0 Y = 0 Depth = 220 SizeX = 16 SizeY = 16 )");
  ASSERT_EQ(p->mNumDrops, 8);
  p->mSource = &tex.mPic;
  for (int i = 0; i < 9; i++)
    p->mfFrame(0);
  ASSERT_NE(p->mpBuffer, nullptr);
  for (int i = 0; i < 32 * 32; i++)
    ASSERT_EQ(p->mpBuffer[i], kWaterFrame9[i]) << "texel " << i % 32 << "," << i / 32;
  // A 32 x 32 image has 32 x 16 height bytes: each row holds 16 cells of one field followed by 16
  // of the other. Comparing them as well catches a wave error that the refracted image would hide.
  for (int i = 0; i < 32 * 16; i++)
    ASSERT_EQ(p->mpHeights[i], kWaterHeights9[i]) << "height byte " << i;
}

// No WaveAmplitude is given, so this also pins the default. The drop still disturbs the heights,
// but with no displacement each texel must come from its own place in the source.
TEST_F(WaterTest, ZeroAmplitudeShowsTheSourceUnchanged)
{
  SProcTexture tex(16, 16);
  CWaterProcedure *p =
    mfMake<CWaterProcedure>("Water", "calm", "USize=16 VSize=16 Drop 'FixedDepth' ( X=4 Y=4 Depth=255 )");
  p->mSource = &tex.mPic;
  for (int i = 0; i < 3; i++)
    p->mfFrame(0);
  EXPECT_EQ(std::vector<uint8_t>(p->mpBuffer, p->mpBuffer + 256), tex.mTexels);
}

TEST_F(WaterTest, LitUploadAddsTheLightToTheSourceColours)
{
  SProcTexture tex(32, 16);
  // Colours with room to saturate: red high, green and blue low, alpha kept.
  for (int i = 0; i < 256; i++)
    tex.mPalette[i] = 0x80000000u | (uint32_t)(i / 2) << 16 | (uint32_t)(i / 4) << 8 | (uint32_t)(255 - i / 8);
  CWaterPhongProcedure *p = mfMake<CWaterPhongProcedure>(
    "WaterPhong", "lit",
    "USize=32 VSize=16 WaveAmplitude=180 BumpMapLight=40 BumpMapAngle=20 PhongRange=100 PhongSize=60 "
    "FrameRate = 0 Drop 'PhaseSpot' ( X=12 Y=6 Speed=20 ) Drop 'VerticalOsc' ( X=40 Y=2 Speed=9 SizeY=6 )");
  // Without the Refraction keyword this kind lights the source instead of bending it. The result
  // is full colour, so the paletted flag must be off too.
  EXPECT_EQ(p->mbRefraction, 0);
  EXPECT_FALSE(p->mFlags & TPF_PALETTED);
  // FrameRate 0 runs a frame at every new time: six binds, six frames.
  for (int i = 1; i <= 6; i++)
    p->mfSetTexture(i * 0.1, &tex.mLayer, 0);
  ASSERT_EQ(mRender.mUploads.size(), 6u);
  const auto &u = mRender.mUploads.back();
  EXPECT_EQ(u.mWidth, 32);
  EXPECT_EQ(u.mHeight, 16);
  EXPECT_EQ(u.mPaletted, 0);
  // The expected colour is the palette entry with the same light added to each of the three low
  // bytes, capped at 255, and the top byte copied. For index 200 and a light of 40, blue goes from
  // 230 to 255 and red from 100 to 140.
  for (int i = 0; i < 32 * 16; i++) {
    uint32_t c = tex.mPalette[tex.mTexels[i]], l = kPhongLight6[i], e = c & 0xFF000000u;
    for (int s = 0; s < 24; s += 8)
      e |= std::min<uint32_t>(((c >> s) & 0xFF) + l, 255) << s;
    ASSERT_EQ(u.mTexels[i], e) << i;
  }
}

TEST_F(WaterTest, LitTexelSaturatesEachColourAndKeepsAlpha)
{
  SProcTexture tex(8, 8);
  std::memset(tex.mTexels.data(), 3, 64);
  tex.mPalette[3] = 0x7F0A0AFAu; // (250, 10, 10), alpha 0x7F
  CWaterPhongProcedure *p = mfMake<CWaterPhongProcedure>("WaterPhong", "sat", "USize=8 VSize=8");
  // The light is written straight into the buffer, so the result does not depend on any wave.
  // Adding 10 takes 250 to 260, capped at 0xFF, and 10 to 20, which is 0x14.
  std::memset(p->mpBuffer, 10, 64);
  p->mSource = &tex.mPic;
  // No frame has run here to mark the buffer as changed, so the test sets the flag by hand before
  // uploading.
  p->mFlags |= TPF_UPDATED;
  p->mfUploadTexture(0);
  ASSERT_EQ(mRender.mUploads.size(), 1u);
  EXPECT_EQ(mRender.mUploads[0].mTexels[17], 0x7F1414FFu);
}

// A bare Refraction counts as on, and any nonzero value is stored as 1. BumpOnly takes hold only
// when the renderer offers one of the two bump features.
TEST_F(WaterTest, PhongKeywordsSelectRefractionAndBumpBinding)
{
  struct
  {
    const char *mText;
    int mFeatures;
    int mRefraction, mBindOnly;
  } cases[] = {
    {"Refraction = 0", 0, 0, 0},        {"Refraction", 0, 1, 0},
    {"Refraction = 3", 0, 1, 0},        {"BumpOnly", 0, 0, 0},
    {"BumpOnly", RFT_BUMP_DOT3, 0, 1},  {"BumpOnly", RFT_BUMP_EMBM, 0, 1},
  };
  int n = 0;
  for (const auto &c : cases) {
    // The features must be set before the procedure is made, because the keyword is judged against
    // them while the script is loaded.
    mRender.mFeatures = c.mFeatures;
    std::string text = std::string("USize=8 VSize=8 ") + c.mText;
    auto *p = mfMake<CWaterPhongProcedure>("WaterPhong", ("k" + std::to_string(n++)).c_str(), text.c_str());
    EXPECT_EQ(p->mbRefraction, c.mRefraction) << c.mText;
    EXPECT_EQ(p->mbBindOnly, c.mBindOnly) << c.mText << " features " << c.mFeatures;
  }
}

TEST_F(WaterTest, MissingValuesAreReportedAndKeepTheSetting)
{
  CWaterPhongProcedure *p = mfMake<CWaterPhongProcedure>("WaterPhong", "Lake", "USize = 16 VSize = 16");
  // USize has no value here, yet the parser must not swallow the next keyword as its argument:
  // WaveAmplitude still becomes 7 and the width stays 16.
  p->mfLoad("USize WaveAmplitude = 7 PhongSize");
  const char *expect[] = {
    "missing USize argument for Procedure 'WaterPhong' for Effector 'Lake'\n",
    "missing PhongSize argument for Procedure 'WaterPhong' for Effector 'Lake'\n",
  };
  for (const char *e : expect)
    EXPECT_TRUE(host().mLog.mfHas(CHostLog::LK_Log, e)) << e;
  EXPECT_EQ(p->mWidth, 16);
  EXPECT_EQ(p->mWaveAmplitude, 7);
  // A drop kind without its bracketed arguments counts as missing, and so does an equals sign with
  // nothing after it.
  p->mfLoad("Drop 'PhaseSpot' FrameRate = ");
  EXPECT_TRUE(host().mLog.mfHas(CHostLog::LK_Log, "missing Drop argument for Procedure 'WaterPhong' for Effector 'Lake'\n"));
  EXPECT_TRUE(
    host().mLog.mfHas(CHostLog::LK_Log, "missing FrameRate argument for Procedure 'WaterPhong' for Effector 'Lake'\n"));
}

TEST_F(WaterTest, SizesOutsideTheLimitsStayInactive)
{
  SProcTexture tex(8, 8);
  struct
  {
    const char *mText;
    const char *mMessage;
  } cases[] = {
    {"USize = 512 VSize = 8", "Procedure 's0': size 512x8 is above 256 (inactive)\n"},
    {"USize = 100 VSize = 8", "Procedure 's1': size 100x8 is not a power of two (inactive)\n"},
    {"USize = -8 VSize = 8", "Procedure 's2': size -8x8 is not a power of two (inactive)\n"},
    {"USize = 4 VSize = 8", nullptr}, // below 8: inactive without a word
    // The smallest int: its mask would be an overflow.
    {"USize = -2147483648 VSize = 8", "Procedure 's4': size -2147483648x8 is not a power of two (inactive)\n"},
  };
  int n = 0;
  for (const auto &c : cases) {
    // Clearing the log leaves only this case's messages, so a size that is refused silently can be
    // checked against an empty list.
    host().mLog.mEntries.clear();
    auto *p = mfMake<CWaterProcedure>("Water", ("s" + std::to_string(n++)).c_str(), c.mText);
    EXPECT_EQ(mfLevel3(), c.mMessage ? std::vector<std::string>{c.mMessage} : std::vector<std::string>{}) << c.mText;
    EXPECT_FALSE(p->mfSizesUsable()) << c.mText;
    // A usable source is attached so that the size alone is what keeps the frame from stepping.
    p->mSource = &tex.mPic;
    p->mfFrame(0); // does nothing, touches nothing
    EXPECT_EQ(p->mStepCount, 0) << c.mText;
  }
}

// An 8 x 8 image needs only 8 x 4 = 32 height bytes, while a step at 64 x 64 covers 2048. Keeping
// the old block after the second load would make the step run past its end.
TEST_F(WaterTest, ReloadWithAnotherSizeReallocatesTheHeights)
{
  SProcTexture tex(64, 64);
  CWaterProcedure *p = mfMake<CWaterProcedure>("Water", "grow", "USize = 8 VSize = 8");
  // Cell (1, 1) at width 8 is byte 1 * 8 + 1 = 9, the byte read after each reload.
  p->mfSetValue(1, 1, 200.0f);
  p->mfLoad("USize = 8");
  EXPECT_EQ(p->mpHeights[9], 200); // same size: the ripples stay
  p->mfLoad("USize = 64 VSize = 64");
  p->mSource = &tex.mPic;
  p->mfFrame(0); // the step covers 64 x 32 height bytes
  EXPECT_EQ(p->mHeightsWidth, 64);
  // The new block starts at rest, and a step over a flat surface leaves it at 128, so the old 200
  // must be gone.
  EXPECT_EQ(p->mpHeights[9], 128);
}

// The three frames have no source, a source smaller than the image, and a source without pixels.
// The first and last raise an assertion, but the waves advance every time, hence three steps.
TEST_F(WaterTest, MissingOrSmallerSourceSkipsTheRefraction)
{
  CWaterProcedure *p = mfMake<CWaterProcedure>("Water", "dry", "USize = 16 VSize = 16");
  p->mfFrame(0);
  EXPECT_TRUE(mfAsserted("mSource", "RENDERDLL/Common/ProcTextures/TexProcs")) << host().mLog.mfAll();
  SProcTexture small(8, 8);
  p->mSource = &small.mPic;
  p->mfFrame(0);
  small.mPic.mpPixels = nullptr;
  p->mfFrame(0);
  EXPECT_TRUE(mfAsserted("mSource->Data", "RENDERDLL/Common/ProcTextures/TexProcs")) << host().mLog.mfAll();
  EXPECT_EQ(p->mStepCount, 3);
}

// Flag 1 removes the drops, flag 2 flattens the heights, and 3 does both.
TEST_F(WaterTest, ResetFlattensRemovesDropsOrBoth)
{
  struct
  {
    int mFlags;
    bool mFlat;
    int mDrops;
  } cases[] = {{1, false, 0}, {2, true, 1}, {3, true, 0}};
  int n = 0;
  for (const auto &c : cases) {
    auto *p = mfMake<CWaterProcedure>("Water", ("r" + std::to_string(n++)).c_str(),
                                      "USize=16 VSize=16 Drop 'FixedDepth' ( X = 2 Y = 2 Depth = 9 )");
    // Stamping first puts 9 into cell (1, 1), byte 17, so a surface that was flattened can be told
    // from one left alone.
    p->mfStampDrops();
    p->mfReset(c.mFlags);
    EXPECT_EQ(p->mpHeights[16 + 1] == 128, c.mFlat) << c.mFlags;
    EXPECT_EQ(p->mNumDrops, c.mDrops) << c.mFlags;
  }
}

TEST_F(WaterTest, SetValueIgnoresCellsOffTheBuffer)
{
  CWaterProcedure *p = mfMake<CWaterProcedure>("Water", "v", "USize=8 VSize=8");
  // Here x runs over the whole 8-byte row, across both fields, and y over 4 rows. The value is
  // truncated, not rounded: 77.9 is stored as 77.
  p->mfSetValue(7, 3, 77.9f);
  EXPECT_EQ(p->mpHeights[3 * 8 + 7], 77);
  // Each pair is one step outside an edge. Unchecked, (8, 0) would land on byte 8, the start of
  // the next row, and (0, 4) on byte 32, just past the block.
  for (auto [x, y] : {std::pair<int, int>{8, 0}, {0, 4}, {-1, 0}, {0, -1}})
    p->mfSetValue(x, y, 1.0f);
  for (int i = 0; i < 32; i++)
    if (i != 31) {
      ASSERT_EQ(p->mpHeights[i], 128) << i;
    }
}

// ---- Drops.

TEST_F(WaterTest, DropArgumentsCompileToCellsAndFixedPoint)
{
  auto *p = mfMake<CWaterProcedure>("Water", "d",
                                    "USize=128 VSize=128 "
                                    "Drop 'PhaseSpot' ( X = 64 Y = 64 Speed = 2 ) "
                                    "Drop 'phasespot' ( Speed = -1.5 Phase = 1.25 Radius = 3 ) "
                                    "Drop 'AreaClamp' ( SizeX = 3 Size = 10 ) "
                                    "Drop 'AreaClamp' ( Size = 10 SizeY = 3 X = 7 ) "
                                    "Drop 'Splash' ( X = 1 ) "
                                    "Drop 'FixedDepth' ( Depth = )");
  // Six drops are scripted and five kept: the unknown kind is dropped, while the one with an empty
  // Depth stays with depth 0.
  ASSERT_EQ(p->mNumDrops, 5);
  EXPECT_EQ(p->mDrops[0].mKind, EDK_PhaseSpot);
  // Positions are halved to cells, so 64 becomes 32 and 7 becomes 3. Speed and phase are scaled by
  // 256.
  EXPECT_EQ(p->mDrops[0].mX, 32);
  EXPECT_EQ(p->mDrops[0].mY, 32);
  EXPECT_EQ(p->mDrops[0].mSpeed, 512);
  // Speed is kept in 16 bits, so -1.5 * 256 = -384 wraps to 65152, which turns the phase backwards
  // when added.
  EXPECT_EQ(p->mDrops[1].mSpeed, 65536 - 384);
  EXPECT_EQ(p->mDrops[1].mPhase, 320);
  // Size sets both sides and the later argument wins: SizeX = 3 before Size = 10 is overwritten,
  // but SizeY = 3 after it survives.
  EXPECT_EQ(p->mDrops[2].mSizeX, 10);
  EXPECT_EQ(p->mDrops[2].mSizeY, 10);
  EXPECT_EQ(p->mDrops[3].mSizeX, 10);
  EXPECT_EQ(p->mDrops[3].mSizeY, 3);
  EXPECT_EQ(p->mDrops[3].mX, 3);
  EXPECT_EQ(p->mDrops[4].mDepth, 0);
  EXPECT_TRUE(
    host().mLog.mfHas(CHostLog::LK_Log, "unknown Drop type (Splash) in Procedure 'Water' for Effector 'd'\n"));
  EXPECT_TRUE(host().mLog.mfHas(CHostLog::LK_Log, "missing Depth Drop argument in Procedure 'Water' for Effector 'd'\n"));
}

// A line covers size / 2 + 1 cells, so size 5 gives 3 and size 3 gives 2, and cells past the edge
// come back at the other side. An area covers size / 2 cells each way, so a side of 1 writes
// nothing.
TEST_F(WaterTest, LinesWriteTheirCellsAndWrap)
{
  // 16 x 16: 8 x 8 cells. Each case: the drop, and the cells it sets to 9.
  struct
  {
    const char *mDrop;
    std::vector<std::pair<int, int>> mCells;
  } cases[] = {
    {"'HorizontalLine' ( X=2 Y=2 SizeX=5 Depth=9 )", {{1, 1}, {2, 1}, {3, 1}}},
    {"'HorizontalLine' ( X=12 Y=0 SizeX=5 Depth=9 )", {{6, 0}, {7, 0}, {0, 0}}},
    {"'VerticalLine' ( X=0 Y=12 SizeY=4 Depth=9 )", {{0, 6}, {0, 7}, {0, 0}}},
    {"'DiagonalLine1' ( X=4 Y=0 SizeX=5 Depth=9 )", {{2, 0}, {1, 1}, {0, 2}}},
    {"'DiagonalLine2' ( X=0 Y=0 SizeX=3 Depth=9 )", {{0, 0}, {1, 1}}},
    {"'AreaClamp' ( X=2 Y=2 SizeX=4 SizeY=6 Depth=9 )", {{1, 1}, {2, 1}, {1, 2}, {2, 2}, {1, 3}, {2, 3}}},
    {"'AreaClamp' ( X=2 Y=2 SizeX=1 SizeY=6 Depth=9 )", {}},
  };
  int n = 0;
  for (const auto &c : cases) {
    std::string text = std::string("USize=16 VSize=16 Drop ") + c.mDrop;
    auto *p = mfMake<CWaterProcedure>("Water", ("l" + std::to_string(n++)).c_str(), text.c_str());
    p->mfStampDrops();
    // All 16 x 8 bytes start at rest, and each listed cell is expected in both fields, the second
    // 8 bytes further along the row. Comparing the whole block also catches stray writes.
    std::vector<uint8_t> expect(16 * 8, 128);
    for (auto [x, y] : c.mCells)
      expect[y * 16 + x] = expect[y * 16 + 8 + x] = 9;
    EXPECT_EQ(std::vector<uint8_t>(p->mpHeights, p->mpHeights + 128), expect) << c.mDrop;
  }
}

TEST_F(WaterTest, OscillatorsCountTheirCells)
{
  // SizeX 5: the horizontal and second diagonal write 3 cells, the first
  // diagonal 4. Phase 64 (Speed 64 x 256 per frame) gives sin[64] = 254.
  struct
  {
    const char *mKind;
    int mCells;
  } cases[] = {{"HorizontalOsc", 3}, {"DiagonalOsc1", 4}, {"DiagonalOsc2", 3}, {"VerticalOsc", 3}};
  int n = 0;
  for (const auto &c : cases) {
    std::string text = std::string("USize=32 VSize=32 Drop '") + c.mKind + "' ( X=16 Y=8 SizeX=5 SizeY=5 Speed=64 )";
    auto *p = mfMake<CWaterProcedure>("Water", ("o" + std::to_string(n++)).c_str(), text.c_str());
    p->mfStampDrops();
    int count = 0;
    for (int i = 0; i < 32 * 16; i++)
      count += p->mpHeights[i] == 254;
    // Both fields receive the value, so the count is twice the number of cells.
    EXPECT_EQ(count, 2 * c.mCells) << c.mKind;
  }
}

// Speed 16 adds 16 * 256 = 4096 to a 16-bit phase each frame, so it wraps every 65536 / 4096 = 16
// frames.
TEST_F(WaterTest, TapsDripWhenTheirPhaseWraps)
{
  auto *p = mfMake<CWaterProcedure>("Water", "tap", "USize=8 VSize=8 Drop 'LeakyTap' ( X=2 Y=2 Depth=200 Speed=16 )");
  std::vector<int> drips;
  for (int f = 1; f <= 48; f++) {
    // Flattening before each stamp makes a height of 200 mean a drip in this very frame, not one
    // left from before. Flag 2 keeps the drop itself.
    p->mfReset(2);
    p->mfStampDrops();
    if (p->mpHeights[8 + 1] == 200) {
      EXPECT_EQ(p->mpHeights[8 + 4 + 1], 56) << f; // the other field gets -200
      drips.push_back(f);
    }
  }
  EXPECT_EQ(drips, (std::vector<int>{16, 32, 48}));
}

TEST_F(WaterTest, ScriptDropsStopAtTheListsEnd)
{
  std::string text = "USize=8 VSize=8";
  for (int i = 0; i < 260; i++)
    text += " Drop 'FixedDepth' ( Depth = 1 )";
  auto *p = mfMake<CWaterProcedure>("Water", "many", text.c_str());
  EXPECT_EQ(p->mNumDrops, MAX_WATER_DROPS);
  // 260 drops against a limit of 256 leave 4 over, and each one must be reported separately.
  EXPECT_EQ(host().mLog.mfCount(CHostLog::LK_Log), 4);
  EXPECT_EQ(mfLevel3(), std::vector<std::string>(
                            4, "too many Drops (max 256) in Procedure 'Water' for Effector 'many' (Ignoring)\n"));
}

TEST_F(WaterTest, PaintingAddsOncePerPlaceAndErasesNearby)
{
  auto *p = mfMake<CWaterProcedure>("Water", "paint", "USize=64 VSize=64");
  p->mBrushKind = EDK_FixedDepth;
  p->mBrushDepth = 77;
  // The position is cut to whole texels and then halved: (20.7, 30.2) becomes texel (20, 30) and
  // cell (10, 15).
  p->mfPaint(1, 20.7f, 30.2f);
  p->mfPaint(1, 20.1f, 30.9f); // the same texel and flags: no second drop
  ASSERT_EQ(p->mNumDrops, 1);
  EXPECT_EQ(p->mDrops[0].mX, 10);
  EXPECT_EQ(p->mDrops[0].mY, 15);
  EXPECT_EQ(p->mDrops[0].mDepth, 77);
  EXPECT_EQ(p->mPaintCount, 1);
  // Valid positions run up to, but not including, 64, so 64.0 is already outside.
  p->mfPaint(1, 64.0f, 3.0f); // off the image
  p->mfPaint(1, 3.0f, -1.0f);
  EXPECT_EQ(p->mNumDrops, 1);
  // Lines and areas are not painted by the pointer, only by editing.
  p->mBrushKind = EDK_HorizontalLine;
  p->mfPaint(1, 40.0f, 40.0f);
  EXPECT_EQ(p->mNumDrops, 1);
  p->mfEditDrops(1, 40.0f, 40.0f);
  EXPECT_EQ(p->mNumDrops, 2);
  // The drop at cell (10, 15) sits at texel (20, 30): 12 away is erased, 13 is not.
  p->mfPaint(2, 27.0f, 36.0f); // 7 + 6 = 13
  // The distance is the sum of the two axis distances, measured in texels from the cell's doubled
  // position. The line drop near (40, 40) is far enough away to survive both attempts.
  EXPECT_EQ(p->mNumDrops, 2);
  p->mfPaint(2, 26.0f, 36.0f); // 6 + 6 = 12
  ASSERT_EQ(p->mNumDrops, 1);
  EXPECT_EQ(p->mDrops[0].mKind, EDK_HorizontalLine);
  p->mfEditDrops(2, 40.0f, 40.0f);
  EXPECT_EQ(p->mNumDrops, 0);
}

TEST_F(WaterTest, PaintedOscillatorsArePhasedByTheFrameCount)
{
  auto *p = mfMake<CWaterProcedure>("Water", "ph", "USize=64 VSize=64");
  for (int i = 0; i < 5; i++)
    p->mfStampDrops(); // frame count 5
  struct
  {
    int mKind;
    uint8_t mSpeed, mPhase;
    int mExpectKind;
    uint16_t mExpectPhase, mExpectSpeed;
  } cases[] = {
    // (5 x 3 + 2) << 8; speed 3 << 8.
    {EDK_PhaseSpot, 3, 2, EDK_PhaseSpot, 17 << 8, 3 << 8},
    // Whirly: speed 65535 / (128 - 10) = 555; phase 5 x 555 + (2 << 8).
    {EDK_Whirly, 10, 2, EDK_Whirly, 5 * 555 + 512, 555},
    // Above 127 it turns the other way: s = 255 - 200 = 55, 65535 / 73 = 897.
    {EDK_Whirly, 200, 0, EDK_WhirlyReverse, 5 * 897, 897},
    // Taps: the speed is a quarter of the brush's.
    {EDK_LeakyTap, 40, 1, EDK_LeakyTap, (5 * 40 + 1) << 8, 10},
  };
  for (const auto &c : cases) {
    p->mBrushKind = c.mKind;
    p->mBrushSpeed = c.mSpeed;
    p->mBrushPhase = c.mPhase;
    // All four drops go to the same spot, and editing still appends each one, so the newest is
    // always the last in the list.
    p->mfEditDrops(1, 2.0f, 2.0f);
    const SWaterDrop &d = p->mDrops[p->mNumDrops - 1];
    EXPECT_EQ(d.mKind, c.mExpectKind) << c.mKind;
    EXPECT_EQ(d.mPhase, c.mExpectPhase) << c.mKind;
    EXPECT_EQ(d.mSpeed, c.mExpectSpeed) << c.mKind;
  }
}

} // namespace
