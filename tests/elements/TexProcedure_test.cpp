// The procedure registry, the base class's time stepping and its upload.
#include <cstring>
#include <string>
#include <vector>

#include "ProcTestSupport.h"
#include "EfCompiler.h"
#include "EfRecords.h"
#include "TestHost.h"
#include "TexPic.h"
#include "TexProcedure.h"

namespace {

// Drives CTexProcedure through its name registry and through mfUpdate and mfSetTexture on single
// procedures. Each test starts from an empty registry, since the fixture clears it afterwards and
// then demands that no memory block is left. Registered procedures are freed by that clearing,
// while those made with plain new are deleted by their test. The upload tests add a recording
// renderer in place of the global one and check which calls reach it.
class TexProcTest : public HostTest
{
protected:
  void TearDown() override
  {
    // The clearing has to come before the leak check, or each procedure still registered would
    // count as a live block.
    CTexProcedure::mfClearAll();
    EXPECT_EQ(host().mMemory.mfLiveBlocks(), 0u) << host().mMemory.mfReport();
    HostTest::TearDown();
  }
};

TEST_F(TexProcTest, CreateFindsByNameIgnoringCaseAndType)
{
  CTexProcedure *a = CTexProcedure::mfCreate("water", "A");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->mType, ETP_Water);
  EXPECT_STREQ(a->mName, "A");
  EXPECT_EQ(a->mIndex, 0);
  // A known name wins over the class word: asking for Sparks "a" hands back the Water procedure
  // "A" and adds no slot.
  EXPECT_EQ(CTexProcedure::mfCreate("Sparks", "a"), a);
  EXPECT_EQ(CTexProcedure::mfForName("A", 0), a);
  EXPECT_EQ(gTexProcedures.Num(), 1);
}

TEST_F(TexProcTest, UnknownNameWithKindZeroRegistersNothing)
{
  EXPECT_EQ(CTexProcedure::mfForName("Nobody", 0), nullptr);
  // Kind 0 only looks a name up. A nonzero kind may register a missing name, but 7 lies past the
  // kinds 1 to 6 and a null name gives nothing to register.
  EXPECT_EQ(CTexProcedure::mfForName("Nobody", 7), nullptr);
  EXPECT_EQ(CTexProcedure::mfForName(nullptr, 1), nullptr);
  EXPECT_EQ(gTexProcedures.Num(), 0);
}

TEST_F(TexProcTest, ClassWordsMapToKinds)
{
  struct
  {
    const char *mWord;
    int mType;
    const char *mPrinted;
  } cases[] = {
    // The kinds as numbers: the effector records and the status page keep them.
    {"Water", 3, "Water::p0"},     {"WATERPHONG", 4, "WaterPhong::p1"}, {"WaterBase", 2, "WaterBase::p2"},
    {"sparks", 5, "Sparks::p3"},   {"Glass", 6, "Glass::p4"},           {"Unknown", 1, "Unknown::p5"},
  };
  int i = 0;
  for (const auto &c : cases) {
    // Every word needs a fresh name, because a name already registered would return its old
    // procedure whatever the word.
    std::string name = "p" + std::to_string(i++);
    CTexProcedure *p = CTexProcedure::mfCreate(c.mWord, name.c_str());
    ASSERT_NE(p, nullptr) << c.mWord;
    EXPECT_EQ(p->mType, c.mType) << c.mWord;
    char out[TEXPROC_PRINT_NAME_SIZE];
    p->mfPrintName(out);
    EXPECT_STREQ(out, c.mPrinted);
  }
  // Whole words only.
  EXPECT_EQ(CTexProcedure::mfCreate("Wat", "x"), nullptr);
  EXPECT_EQ(CTexProcedure::mfCreate("WaterPhongX", "x"), nullptr);
  EXPECT_EQ(CTexProcedure::mfCreate("Fire", "x"), nullptr);
  EXPECT_EQ(gTexProcedures.Num(), 6);
  EXPECT_STREQ(gfTexProcTypeName(99), "Unknown");
}

TEST_F(TexProcTest, NamesAreCutTo63AndFoundAgain)
{
  std::string longName(100, 'n');
  CTexProcedure *p = CTexProcedure::mfCreate("Glass", longName.c_str());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(strlen(p->mName), 63u);
  // The lookup has to allow for the cut to 63. If the 100 characters were compared whole, nothing
  // would match and kind 6 would register a second procedure, making the count 2.
  EXPECT_EQ(CTexProcedure::mfForName(longName.c_str(), 6), p);
  EXPECT_EQ(CTexProcedure::mfForName(std::string(63, 'N').c_str(), 0), p);
  EXPECT_EQ(gTexProcedures.Num(), 1);
}

TEST_F(TexProcTest, ManyProceduresWarnPastTheThreshold)
{
  // Kind 1 makes mfForName register each missing name. The threshold is no limit: the two
  // procedures past it are still returned, each with one warning.
  for (int i = 0; i < MAX_PROCEDURES + 2; i++)
    ASSERT_NE(CTexProcedure::mfForName(("n" + std::to_string(i)).c_str(), 1), nullptr);
  int hits = 0;
  for (const auto &e : host().mLog.mEntries)
    hits += e.mText == "MAX_PROCEDURES hit\n" && e.mLevel == 3;
  EXPECT_EQ(hits, 2);
}

TEST_F(TexProcTest, AllocationFailureRegistersNothing)
{
  // Makes allocations tagged "new" fail. The error then gives the class word and the index the
  // procedure would have had, 0.
  host().mMemory.mFailTag = "new";
  EXPECT_EQ(CTexProcedure::mfCreate("Water", "w"), nullptr);
  EXPECT_TRUE(host().mLog.mfHas(CHostLog::LK_Error, "CTexProcedure::mfAlloc: Can't allocate procedural texture 'Water' (number 0)\n"));
  host().mMemory.mFailTag.clear();
  EXPECT_EQ(gTexProcedures.Num(), 0);
}

TEST_F(TexProcTest, ReleaseLeavesANullSlotThatIsNotReused)
{
  CTexProcedure *a = CTexProcedure::mfCreate("Glass", "a");
  CTexProcedure *b = CTexProcedure::mfCreate("Water", "b");
  a->mfRelease();
  EXPECT_EQ(gTexProcedures[0], nullptr);
  EXPECT_EQ(CTexProcedure::mfForName("b", 0), b);
  CTexProcedure *c = CTexProcedure::mfCreate("Water", "a");
  // Slot 0 stays null, so the new "a" goes to index 2 and "b" keeps index 1. An index already
  // handed out never comes to mean another procedure.
  EXPECT_EQ(c->mIndex, 2);
  // The water kinds stay registered.
  b->mfRelease();
  EXPECT_EQ(gTexProcedures[1], b);
}

TEST_F(TexProcTest, ClearSourcesKeepsProceduresClearAllDeletesThem)
{
  STexPic tex{};
  STexLayer layer{};
  layer.mpTexPic = &tex;
  CTexProcedure *p = CTexProcedure::mfCreate("Glass", "g");
  p->mfSetTexture(0.0, &layer, 0);
  EXPECT_EQ(p->mSource, &tex);
  CTexProcedure::mfClearSources();
  EXPECT_EQ(CTexProcedure::mfForName("g", 0), p);
  // The procedure outlives its picture, so the pointer must go while the registry entry stays.
  EXPECT_EQ(p->mSource, nullptr);
  EXPECT_GT(host().mMemory.mfLiveBlocks(), 0u);
  CTexProcedure::mfClearAll();
  EXPECT_EQ(gTexProcedures.Num(), 0);
  // The array's own storage goes too, not just its count. Otherwise it would remain as a live
  // block.
  EXPECT_EQ(gTexProcedures.mpData, nullptr);
  EXPECT_EQ(host().mMemory.mfLiveBlocks(), 0u);
  EXPECT_EQ(CTexProcedure::mfForName("g", 0), nullptr);
}

TEST_F(TexProcTest, CompilerTableReachesTheRegistry)
{
  // The operation table is global, so it is copied here and put back at the end for the tests that
  // follow.
  SEfCompilerOps saved = gEfCompilerOps;
  gfInstallTexProcOps();
  CTexProcedure *p = gEfCompilerOps.mpfnProcCreate("WaterPhong", "Pool");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(gEfCompilerOps.mpfnProcForName("pool", 0), p);
  EXPECT_EQ(gEfCompilerOps.mpfnProcIndex(p), 0);
  SEfProcInfo info{};
  gEfCompilerOps.mpfnProcInfo(p, &info);
  EXPECT_EQ(info.mType, ETP_WaterPhong);
  EXPECT_STREQ(info.mName, "Pool");
  gEfCompilerOps = saved;
}

// A procedure that counts its frames.
struct CCountingProc : public CTexProcedure
{
  int mFrames = 0, mApplies = 0;
  void mfFrame(int applyOnly) override { (applyOnly ? mApplies : mFrames)++; }
};

TEST_F(TexProcTest, FramesArePacedWithCappedCredit)
{
  CCountingProc *p = new CCountingProc;
  p->mWidth = p->mHeight = 8;
  p->mfPostLoad();
  EXPECT_FLOAT_EQ(p->mFrameRate, 15.0f);
  // At 15 frames a second a frame is due every 0.0667 s: 0.05 s is too little, 0.1 s pays for one.
  // The jump of 10 s also runs just one, and the credit left is capped at one period.
  p->mfUpdate(0.05, 0);
  EXPECT_EQ(p->mFrames, 0);
  p->mfUpdate(0.1, 0);
  EXPECT_EQ(p->mFrames, 1);
  p->mfUpdate(10.1, 0);
  EXPECT_EQ(p->mFrames, 2);
  EXPECT_LE(p->mTimeAccum, 1.0f / 15.0f + 1e-6f);
  // The capped credit runs one more frame at once.
  p->mfUpdate(10.1, 1);
  EXPECT_EQ(p->mFrames, 3);
  EXPECT_EQ(p->mApplies, 1);

  struct
  {
    float mRate;
    double mStep;
    int mFrames;
  } rates[] = {{1000.0f, 0.01, 1}, {0.001f, 50.0, 0}, {0.001f, 100.0, 1}};
  for (const auto &r : rates) {
    p->mFrameRate = r.mRate;
    // Credit and last time carry over between updates, so both go back to 0 to make mStep the
    // whole elapsed time of the row.
    p->mTimeAccum = 0;
    p->mLastTime = 0;
    p->mFrames = 0;
    p->mfUpdate(r.mStep, 0);
    EXPECT_EQ(p->mFrames, r.mFrames) << r.mRate << " " << r.mStep;
  }
  delete p;
}

TEST_F(TexProcTest, NonPowerOfTwoSizesAreReported)
{
  CTexProcedure *p = CTexProcedure::mfCreate("Water", "odd");
  p->mWidth = 100;
  p->mHeight = 64;
  p->mfPostLoad();
  EXPECT_FALSE(p->mfSizesUsable());
  EXPECT_TRUE(host().mLog.mfHas(CHostLog::LK_Log, "Procedure 'odd': size 100x64 is not a power of two (inactive)\n"));
  // The answer follows the current sizes, with no second mfPostLoad needed.
  p->mWidth = 64;
  EXPECT_TRUE(p->mfSizesUsable());
}

class TexProcUploadTest : public TexProcTest
{
protected:
  void SetUp() override
  {
    TexProcTest::SetUp();
    mSaved = gRenderer;
    gRenderer = &mRender;
    mRender.mFeatures = 0;
    // Entry i is opaque grey of level i, so entry 15 is 0xFF0F0F0F and a texel shows which index
    // it came from.
    for (int i = 0; i < 256; i++)
      mPalette[i] = 0xFF000000u | (uint32_t)i * 0x010101u;
    mTex.mTexWidth = mTex.mTexHeight = 8;
    mTex.mAPIName = 42;
    mTex.mpPalette = (uint8_t *)mPalette;
    mTex.mpPixels = mPixels;
    mLayer.mpTexPic = &mTex;
    for (int i = 0; i < 64; i++)
      mImage[i] = (uint8_t)(i * 3);
  }
  void TearDown() override
  {
    // The recording renderer is a member of this fixture, so the global pointer is restored before
    // the base teardown deletes the procedures.
    gRenderer = mSaved;
    TexProcTest::TearDown();
  }
  // Sizes and buffer are set before mfPostLoad, which checks the sizes. The name is fixed, so a
  // second call in one test would get the same procedure back.
  CTexProcedure *mfMake(int w, int h)
  {
    // The plain base kind: it owns no image, so the test's buffer stands in.
    CTexProcedure *p = CTexProcedure::mfCreate("Unknown", "up");
    p->mFlags |= TPF_UPLOADS;
    p->mWidth = w;
    p->mHeight = h;
    p->mpBuffer = mImage;
    p->mfPostLoad();
    return p;
  }
  CRecordingRender mRender;
  CRender3D *mSaved = nullptr;
  uint32_t mPalette[256];
  uint8_t mPixels[64] = {};
  uint8_t mImage[64];
  STexPic mTex{};
  STexLayer mLayer{};
};

TEST_F(TexProcUploadTest, NewTimeExpandsThroughThePaletteSameTimeBinds)
{
  CTexProcedure *p = mfMake(8, 8);
  p->mfSetTexture(0.5, &mLayer, 1);
  ASSERT_EQ(mRender.mUploads.size(), 1u);
  const auto &u = mRender.mUploads[0];
  EXPECT_EQ(u.mTex, &mTex);
  EXPECT_EQ(u.mWidth, 8);
  EXPECT_EQ(u.mUnit, 1);
  EXPECT_EQ(u.mPaletted, 0);
  for (int i = 0; i < 64; i++)
    ASSERT_EQ(u.mTexels[i], mPalette[mImage[i]]) << i;
  EXPECT_TRUE(p->mFlags & TPF_UPDATED);
  // The same time again: the flag clears and the texture is only bound.
  p->mfSetTexture(0.5, &mLayer, 1);
  EXPECT_FALSE(p->mFlags & TPF_UPDATED);
  EXPECT_EQ(mRender.mUploads.size(), 1u);
  ASSERT_EQ(mRender.mBinds.size(), 1u);
  // The pair is the texture's mAPIName and the unit passed to mfSetTexture.
  EXPECT_EQ(mRender.mBinds[0], std::make_pair(42, 1));
}

TEST_F(TexProcUploadTest, PalettedDeviceGetsTheIndicesDirectly)
{
  mRender.mFeatures = RFT_PALETTED_TEXTURES;
  CTexProcedure *p = mfMake(8, 8);
  p->mfSetTexture(0.5, &mLayer, -1);
  ASSERT_EQ(mRender.mUploads.size(), 1u);
  EXPECT_EQ(mRender.mUploads[0].mPaletted, 1);
  // Texel 5 is the raw index 5 x 3 = 15, not the palette colour 0xFF0F0F0F.
  EXPECT_EQ(mRender.mUploads[0].mTexels[5], 15u);
}

TEST_F(TexProcUploadTest, MismatchedOrMissingTexturesOnlyBindOrDoNothing)
{
  CTexProcedure *p = mfMake(8, 8);
  mTex.mTexWidth = 16; // larger than the image: no over-read
  p->mfSetTexture(0.5, &mLayer, 0);
  EXPECT_TRUE(mRender.mUploads.empty());
  EXPECT_EQ(mRender.mBinds.size(), 1u);
  EXPECT_TRUE(host().mLog.mfHas(CHostLog::LK_Log, "Procedure 'up': image 8x8 does not fit texture 16x8 (bind only)\n"));

  STexLayer empty{};
  // A layer without a picture and a null layer are both ignored even at new times, so the bind
  // count stays 1.
  p->mfSetTexture(1.0, &empty, 0);
  p->mfSetTexture(1.5, nullptr, 0);
  EXPECT_EQ(mRender.mBinds.size(), 1u);

  p->mbBindOnly = 1;
  p->mfSetTexture(2.0, &mLayer, 3);
  EXPECT_TRUE(mRender.mUploads.empty());
  EXPECT_EQ(mRender.mBinds.back(), std::make_pair(42, 3));
}

TEST_F(TexProcUploadTest, SparksSimulateOnceThroughTwoTextures)
{
  CCountingProc *p = new CCountingProc;
  p->mType = ETP_Sparks;
  p->mFrameRate = 0; // every new time runs a frame
  STexPic other = mTex;
  STexLayer second{};
  second.mpTexPic = &other;
  p->mfSetTexture(1.0, &mLayer, 0);
  // The procedure now draws straight into the texture's own pixels. The copied picture shares
  // them, so both layers show one image.
  EXPECT_EQ(p->mpBuffer, mPixels);
  // The time has not moved on, so the second texture runs no frame. Otherwise the sparks would
  // advance once per texture using them.
  p->mfSetTexture(1.0, &second, 0);
  EXPECT_EQ(p->mFrames, 1);
  p->mfSetTexture(2.0, &second, 0);
  EXPECT_EQ(p->mFrames, 2);
  delete p;
}

} // namespace
