// Freeing the texture table with the renderer linked in: one device name is
// deleted for each loaded record, its buffers go back to the host, and the
// records keep their slots.
#include "GLTestSupport.h"
#include "TexPic.h"

namespace {

class FreeTexturesTest : public GLTest
{
protected:
  STexPic *mfRecord(int slot, int loaded, int apiName)
  {
    STexPic *t = (STexPic *)gfHostAlloc(sizeof(STexPic), "test texture");
    memset(t, 0, sizeof(*t));
    t->mbLoaded = loaded;
    t->mAPIName = apiName;
    snprintf(t->mFullName, sizeof(t->mFullName), "tex%d", slot);
    if (loaded) {
      t->mpPixels = (uint8_t *)gfHostAlloc(64, "malloc");
      t->mpPalette = (uint8_t *)gfHostAlloc(768, "malloc");
      t->mpAlpha = (uint8_t *)gfHostAlloc(16, "malloc");
    }
    gTexPics[slot] = t;
    return t;
  }
};

} // namespace

TEST_F(FreeTexturesTest, DeletesOneNamePerLoadedRecordAndKeepsTheSlots)
{
  ASSERT_TRUE(mfOpenDriver("KorGL.GLRecorder"));
  ASSERT_TRUE(mfMakeContext());
  STexPic *a = mfRecord(0, 1, 7);
  STexPic *b = mfRecord(1, 0, 0);
  gTexPics[2] = nullptr;
  STexPic *c = mfRecord(3, 1, 9);
  gNumTexPics = 4;
  int checkPoints = host().mMemory.mCheckPoints;
  mRec.ClearCalls();

  mpR->mfFreeResources(0);

  EXPECT_EQ(host().mMemory.mCheckPoints, checkPoints + 1);
  std::vector<std::string> calls = mRec.mfCalls();
  EXPECT_EQ(mRec.CountCalls("glDeleteTextures"), 2);
  EXPECT_EQ(gNumTexPics, 0);
  EXPECT_EQ(gSavedNumTexPics, 4);
  EXPECT_EQ(gTexPics[0], a);
  EXPECT_EQ(gTexPics[3], c);
  for (STexPic *t : {a, c}) {
    EXPECT_EQ(t->mbLoaded, 0);
    EXPECT_EQ(t->mpPixels, nullptr);
    EXPECT_EQ(t->mpPalette, nullptr);
    EXPECT_EQ(t->mpAlpha, nullptr);
    EXPECT_STRNE(t->mFullName, ""); // a loaded record keeps its name
  }
  EXPECT_STREQ(b->mFullName, ""); // an unloaded one loses it
  EXPECT_EQ(host().mMemory.mfLiveBlocksTagged("malloc"), 0u) << host().mMemory.mfReport();

  // The saved count is what a later rebuild reads; freeing again saves 0.
  mpR->mfFreeResources(0);
  EXPECT_EQ(gSavedNumTexPics, 0);
  for (int i = 0; i < 4; i++) {
    gfHostFree(gTexPics[i]);
    gTexPics[i] = nullptr;
  }
}

TEST_F(FreeTexturesTest, HostHitSurfaceIsCleared)
{
  STraceSurface *surface = reinterpret_cast<STraceSurface *>(&host());
  host().mHitSurface = surface;
  mpR->mfFreeResources(0);
  EXPECT_EQ(host().mHitSurface, nullptr);
}
