// Opening and closing the whole package on the Mesa driver through the host:
// a cleared frame reaches the presented window exactly, closing gives back
// the desktop's mode and ramp and leaves no window, the failure paths unwind
// cleanly, and nothing stays in the host's ledger.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BinDir.h"
#include "HostServices.h"
#include "HostWndProc.h"
#include "KorWin32Control.h"
#include "PackageLoader.h"
#include "Render3D.h"

namespace {

// The sample data beside the build folders, with its effector scripts.
std::string sDataFolder() { return gfBinDir() + "/../../data"; }

class OpenTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    KorWin32Reset();
    mHost.mWndProc = reinterpret_cast<TWndProc>(gfHostWndProc);
    mHost.mfSetDataFolder(sDataFolder());
    ASSERT_TRUE(mPkg.mfLoad("KorGL")) << mPkg.mError;
    mpR = mPkg.mpRenderer;
    mfSet("vid_width", "64");
    mfSet("vid_height", "48");
    mfSet("vid_fullscreen", "0");
    mfSelect("KorGL.OpenGL32");
  }
  void TearDown() override
  {
    mPkg.mfUnload();
    EXPECT_EQ(mHost.mMemory.mfLiveBytes(), 0u) << mHost.mMemory.mfReport();
    EXPECT_EQ(mHost.mMemory.mBadFrees, 0);
    EXPECT_EQ(KorGetWindowCount(), 0);
    KorWin32Reset();
  }
  void mfSet(const char *name, const char *value) { mHost.mConsole.mfSet(name, value); }
  void mfSelect(const char *driver) { snprintf(mHost.mDriverName, sizeof(mHost.mDriverName), "%s", driver); }
  bool mfLogged(const std::string &text) const { return mHost.mLog.mfHas(CHostLog::LK_Log, text); }
  std::string mfSelection() const { return mHost.mDriverName; }
  // Errors but the fonts' files, which the build makes into its own data
  // folder and this one lacks (each named as not found).
  int mfErrorsButFonts() const
  {
    int n = 0;
    for (const auto &e : mHost.mLog.mEntries)
      if (e.mKind == CHostLog::LK_Error &&
          !(e.mText.compare(0, 11, "Font file '") == 0 && e.mText.find(".ofs' not found") != std::string::npos))
        n++;
    return n;
  }

  // One frame cleared to the colour; the presented pixels come back.
  std::vector<uint8_t> mfClearFrame(const float colour[4], int *width, int *height)
  {
    EXPECT_EQ(mpR->mfLock(0, 0, 0, 0), 1);
    mpR->mfClearBuffers(1, colour[0], colour[1], colour[2], colour[3]);
    EXPECT_EQ(mpR->mfUnLock(), 1);
    std::vector<uint8_t> frame;
    int n = KorGetPresentedFrame(nullptr, nullptr, 0, width, height);
    EXPECT_GT(n, 0);
    if (n <= 0)
      return frame;
    frame.resize((size_t)*width * *height * 4);
    KorGetPresentedFrame(nullptr, frame.data(), (int)frame.size(), width, height);
    return frame;
  }

  CHost mHost;
  CPackage mPkg{mHost};
  CRender3D *mpR = nullptr;
};

} // namespace

TEST_F(OpenTest, ClearedFrameIsPresentedExactlyAndCloseRestoresTheDesktop)
{
  WORD desktop[768];
  for (int i = 0; i < 768; i++)
    desktop[i] = (WORD)((i % 256) * 250);
  KorSetGammaRamp(desktop);
  struct SCase
  {
    const char *mFullscreen;
    int mWidth, mHeight;
    float mColour[4];
    uint8_t mExpect[4];
  };
  const SCase kCases[] = {
    {"0", 64, 48, {0.2f, 0.4f, 0.8f, 1.0f}, {51, 102, 204, 255}},
    {"1", 800, 600, {1.0f, 0.0f, 0.0f, 0.0f}, {255, 0, 0, 0}},
  };
  for (const SCase &c : kCases) {
    SCOPED_TRACE(c.mFullscreen);
    char w[8], h[8];
    snprintf(w, sizeof(w), "%d", c.mWidth);
    snprintf(h, sizeof(h), "%d", c.mHeight);
    mfSet("vid_fullscreen", c.mFullscreen);
    mfSet("vid_width", w);
    mfSet("vid_height", h);
    ASSERT_EQ(mpR->mfOpen("Open test"), 1);
    EXPECT_EQ(mpR->mbOpen, 1);
    EXPECT_TRUE(mpR->mfGetFeatures() & RFT_OPEN);
    EXPECT_EQ(KorGetWindowCount(), 1);
    EXPECT_EQ(KorIsDisplayModeChanged(), c.mFullscreen[0] == '1');
    EXPECT_TRUE(mfLogged("****** OpenGL Driver Stats ******"));
    EXPECT_TRUE(mfLogged("GL_RENDERER: llvmpipe"));
    EXPECT_EQ(mfSelection(), "KorGL.OpenGL32");
    KorWindowInfo info;
    ASSERT_EQ(KorGetWindowInfo(nullptr, &info), 1);
    EXPECT_STREQ(info.title, "Open test");

    int fw = 0, fh = 0;
    std::vector<uint8_t> frame = mfClearFrame(c.mColour, &fw, &fh);
    ASSERT_EQ(fw, c.mWidth);
    ASSERT_EQ(fh, c.mHeight);
    const int places[][2] = {{0, 0}, {fw - 1, 0}, {0, fh - 1}, {fw - 1, fh - 1}, {fw / 2, fh / 3}};
    for (const auto &p : places) {
      const uint8_t *px = &frame[((size_t)p[1] * fw + p[0]) * 4];
      EXPECT_EQ(memcmp(px, c.mExpect, 4), 0) << p[0] << "," << p[1] << ": " << (int)px[0] << " " << (int)px[1]
                                             << " " << (int)px[2] << " " << (int)px[3];
    }
    EXPECT_EQ(mfErrorsButFonts(), 0) << mHost.mLog.mfAll();

    mpR->mfClose(0);
    EXPECT_EQ(mpR->mbOpen, 0);
    EXPECT_FALSE(mpR->mfGetFeatures() & RFT_OPEN);
    EXPECT_EQ(KorGetWindowCount(), 0);
    EXPECT_EQ(KorGetClassCount(), 0);
    EXPECT_EQ(KorGetDCCount(), 0);
    EXPECT_EQ(KorIsDisplayModeChanged(), 0);
    WORD now[768];
    KorGetGammaRamp(now);
    EXPECT_EQ(memcmp(now, desktop, sizeof(now)), 0);
    EXPECT_EQ(mHost.mWindow, nullptr);
  }
}

TEST_F(OpenTest, OpenCloseOpenAgainKeepsWorking)
{
  const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1};
  const uint8_t expectRed[4] = {255, 0, 0, 255}, expectGreen[4] = {0, 255, 0, 255};
  for (int keep : {1, 0}) {
    SCOPED_TRACE(keep);
    ASSERT_EQ(mpR->mfOpen("first"), 1);
    int w = 0, h = 0;
    std::vector<uint8_t> frame = mfClearFrame(red, &w, &h);
    ASSERT_FALSE(frame.empty());
    EXPECT_EQ(memcmp(&frame[0], expectRed, 4), 0);
    SConsoleVar *sky = mHost.mConsole.mfFind("r_SkyColor");
    ASSERT_NE(sky, nullptr);
    sky->mVarFlags &= ~2;
    mpR->mfClose(keep);
    EXPECT_EQ(KorGetWindowCount(), 0);
    // A keeping close (a device reset) has the next frame apply every
    // variable again, and keeps the effectors.
    EXPECT_EQ((sky->mVarFlags & 2) != 0, keep == 1);
    EXPECT_EQ(mHost.mMemory.mfLiveBlocksTagged("new SEffector") > 0, keep == 1);

    ASSERT_EQ(mpR->mfOpen("second"), 1);
    frame = mfClearFrame(green, &w, &h);
    ASSERT_FALSE(frame.empty());
    EXPECT_EQ(memcmp(&frame[frame.size() - 4], expectGreen, 4), 0);
    mpR->mfClose(0);
    EXPECT_EQ(KorGetWindowCount(), 0);
  }
  EXPECT_EQ(mfErrorsButFonts(), 0) << mHost.mLog.mfAll();
}

// A renderer that is open when asked to open again closes first; the second
// open has one window, not two.
TEST_F(OpenTest, OpenWhileOpenClosesFirst)
{
  ASSERT_EQ(mpR->mfOpen("one"), 1);
  ASSERT_EQ(mpR->mfOpen("two"), 1);
  EXPECT_EQ(KorGetWindowCount(), 1);
  mpR->mfClose(0);
  EXPECT_EQ(KorGetWindowCount(), 0);
}

TEST_F(OpenTest, FailuresUnwindCleanly)
{
  struct SCase
  {
    const char *mName;
    const char *mSelection;
    EKorFail mFail;
    std::vector<std::string> mLines;
  };
  const SCase kCases[] = {
    {"no library", "KorGL.NoSuchDriver", eKorFail_Count,
     {"Couldn't load library <NoSuchDriver.dll>", "CRender3DOpenGL::mfOpen() - could not open OpenGL library"}},
    {"no window", "KorGL.OpenGL32", eKorFail_CreateWindow,
     {"CRender3DOpenGL::mfSetMode - could not revert to safe mode",
      "CRender3DOpenGL::mfOpen() - mfSetMode failed"}},
    {"no version", "KorGL.OpenGL32", eKorFail_GetVersionEx,
     {"CRender3DOpenGL::mfSetOSInfo() - GetVersionEx failed!", "CRender3DOpenGL::mfOpen() - mfSetOSInfo failed"}},
  };
  for (const SCase &c : kCases) {
    SCOPED_TRACE(c.mName);
    mHost.mLog.mEntries.clear();
    KorWin32Reset();
    mfSelect(c.mSelection);
    if (c.mFail != eKorFail_Count)
      KorSetFailure(c.mFail, -1);
    // A library that does not exist is tried, then the standard list; with
    // the window failing every candidate fails.
    int result = mpR->mfOpen("fail");
    if (c.mFail != eKorFail_Count) {
      EXPECT_EQ(result, 0);
      // The three standard names were tried in turn, the last one stays.
      EXPECT_EQ(mfSelection(), "KorGL.3dfxVGL");
      EXPECT_TRUE(mfLogged("Couldn't load library <3dfxOGL.dll>"));
    } else {
      // The named driver fails and the standard list opens the Mesa driver.
      EXPECT_EQ(result, 1);
      EXPECT_EQ(mfSelection(), "KorGL.Opengl32");
    }
    for (const std::string &line : c.mLines)
      EXPECT_TRUE(mfLogged(line)) << line << "\n" << mHost.mLog.mfAll();
    if (c.mFail != eKorFail_Count) {
      EXPECT_EQ(mpR->mbOpen, 0);
      EXPECT_EQ(KorGetWindowCount(), 0);
      EXPECT_EQ(KorGetClassCount(), 0);
      EXPECT_EQ(KorGetDCCount(), 0);
      EXPECT_EQ(KorIsDisplayModeChanged(), 0);
      // Closing a renderer that never opened does nothing more.
      mpR->mfClose(0);
    } else
      mpR->mfClose(0);
    KorSetFailure(c.mFail == eKorFail_Count ? eKorFail_CreateWindow : c.mFail, 0);
    EXPECT_EQ(KorGetWindowCount(), 0);
  }
}

TEST_F(OpenTest, NoVideoStartsOnlyTheEffectors)
{
  // The host's record is read at construction.
  mPkg.mfUnload();
  mHost.mInfo.mNoVideo = 1;
  ASSERT_TRUE(mPkg.mfLoad("KorGL")) << mPkg.mError;
  mpR = mPkg.mpRenderer;
  EXPECT_EQ(mpR->mfOpen("no video"), 1);
  EXPECT_EQ(mpR->mbOpen, 0);
  EXPECT_EQ(KorGetWindowCount(), 0);
  EXPECT_TRUE(mfLogged("Initializing Effectors..."));
  EXPECT_FALSE(mfLogged("OpenGL driver is opening"));
  EXPECT_GT(mHost.mMemory.mfLiveBlocksTagged("new SEffector"), 0u);
  // A frame without a device does nothing and reports nothing.
  EXPECT_EQ(mpR->mfLock(0, 0, 0, 0), 1);
  mpR->mfClearBuffers(3, 0, 0, 0, 0);
  EXPECT_EQ(mpR->mfUnLock(), 1);
  mpR->mfClose(0);
  EXPECT_EQ(KorGetWindowCount(), 0);
  EXPECT_EQ(mfErrorsButFonts(), 0) << mHost.mLog.mfAll();
  mHost.mInfo.mNoVideo = 0;
}

TEST_F(OpenTest, FreeResourcesLeavesAnEmptyLedger)
{
  for (int flags : {0, 1, 2, 3}) {
    SCOPED_TRACE(flags);
    ASSERT_EQ(mpR->mfOpen("free"), 1);
    size_t effectors = mHost.mMemory.mfLiveBlocksTagged("new SEffector");
    EXPECT_GT(effectors, 0u);
    mpR->mViewCluster = 7;
    mpR->mSkyViewCluster = 7;
    mpR->mfFreeResources(flags);
    EXPECT_EQ(mpR->mViewCluster, -1);
    EXPECT_EQ(mpR->mSkyViewCluster, -1);
    size_t left = mHost.mMemory.mfLiveBlocksTagged("new SEffector");
    // Without EFR_All the effectors stay (a device reset). The built-in
    // textures were in use, so EFR_BuildDefault loads them again and makes
    // new default effectors.
    if (flags == 1)
      EXPECT_EQ(left, 0u);
    else if (flags == 0)
      EXPECT_EQ(left, effectors);
    else
      EXPECT_GT(left, flags & 1 ? 0u : effectors);
    // Frames go on after the free.
    const float blue[4] = {0, 0, 1, 1};
    int w = 0, h = 0;
    std::vector<uint8_t> frame = mfClearFrame(blue, &w, &h);
    ASSERT_FALSE(frame.empty());
    EXPECT_EQ(frame[2], 255);
    mpR->mfClose(flags & 1 ? 0 : 1);
    // The keeping close keeps the effectors; the package's destruction
    // frees them all the same.
    EXPECT_EQ(mHost.mMemory.mfLiveBlocksTagged("new SEffector") > 0, !(flags & 1));
  }
}

// Which candidates a selection tries: a named driver first, "auto" and
// "Default" and a bare package name only the standard list.
TEST_F(OpenTest, SelectionRules)
{
  struct SCase
  {
    const char *mSelection;
    const char *mTried; // a library load that must have been tried, or null
    const char *mNotTried;
  };
  const SCase kCases[] = {
    {"KorGL.AUTOdetect", nullptr, "<AUTOdetect.dll>"},
    {"KorGL.default", nullptr, "<default.dll>"},
    {"KorGL", nullptr, "<KorGL"},
    {"KorGL.", nullptr, "<.dll>"},
    {"KorGL.Missing", "Couldn't load library <Missing.dll>", nullptr},
  };
  for (const SCase &c : kCases) {
    SCOPED_TRACE(c.mSelection);
    mHost.mLog.mEntries.clear();
    mfSelect(c.mSelection);
    ASSERT_EQ(mpR->mfOpen("rules"), 1);
    EXPECT_EQ(mfSelection(), "KorGL.Opengl32");
    if (c.mTried) {
      EXPECT_TRUE(mfLogged(c.mTried));
    }
    if (c.mNotTried) {
      EXPECT_FALSE(mfLogged(c.mNotTried)) << mHost.mLog.mfAll();
    }
    mpR->mfClose(0);
  }
}

// A changed vid_gamma is applied at the next frame start, once.
TEST_F(OpenTest, ChangedGammaIsAppliedAtTheFrameStart)
{
  mfSet("vid_fullscreen", "1");
  mfSet("vid_width", "800");
  mfSet("vid_height", "600");
  ASSERT_EQ(mpR->mfOpen("gamma"), 1);
  ASSERT_TRUE(mpR->mfGetFeatures() & RFT_HWGAMMA);
  mpR->mfLock(0, 0, 0, 0);
  mpR->mfUnLock();
  int sets = KorGetGammaSetCount();
  WORD before[768];
  KorGetGammaRamp(before);
  mfSet("vid_gamma", "2");
  mpR->mfLock(0, 0, 0, 0);
  mpR->mfUnLock();
  EXPECT_EQ(KorGetGammaSetCount(), sets + 1);
  WORD now[768];
  KorGetGammaRamp(now);
  EXPECT_GT(now[64], before[64]); // a brighter middle
  mpR->mfLock(0, 0, 0, 0);
  mpR->mfUnLock();
  EXPECT_EQ(KorGetGammaSetCount(), sets + 1);
  mpR->mfClose(0);
}

// The frame start watches the vid_gamma record of the open it belongs to:
// after a close the host may replace the record, and the next open's frames
// must see changes of the new one.
TEST_F(OpenTest, ReopenWatchesTheHostsNewGammaRecord)
{
  mfSet("vid_fullscreen", "1");
  mfSet("vid_width", "800");
  mfSet("vid_height", "600");
  ASSERT_EQ(mpR->mfOpen("gamma"), 1);
  mpR->mfLock(0, 0, 0, 0);
  mpR->mfUnLock();
  mpR->mfClose(0);

  // The old record stays alive (unchanged) so that a stale pointer reads
  // "not modified" rather than freed memory.
  auto &vars = mHost.mConsole.mHostVars;
  std::unique_ptr<SConsoleVar> old;
  for (size_t i = 0; i < vars.size(); i++)
    if (!strcmp(vars[i]->mVarName, "vid_gamma")) {
      old = std::move(vars[i]);
      vars.erase(vars.begin() + (long)i);
      break;
    }
  ASSERT_TRUE(old);
  ASSERT_NE(mHost.mConsole.mfAddHostVariable("vid_gamma", "1"), old.get());

  ASSERT_EQ(mpR->mfOpen("gamma again"), 1);
  ASSERT_TRUE(mpR->mfGetFeatures() & RFT_HWGAMMA);
  mpR->mfLock(0, 0, 0, 0);
  mpR->mfUnLock();
  int sets = KorGetGammaSetCount();
  mfSet("vid_gamma", "2");
  mpR->mfLock(0, 0, 0, 0);
  mpR->mfUnLock();
  EXPECT_EQ(KorGetGammaSetCount(), sets + 1);
  mpR->mfClose(0);
  free((void *)old->mVarName);
  free((void *)old->mVarDefault);
}
