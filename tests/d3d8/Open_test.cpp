// Opening and the frame's begin on the Direct3D renderer: a refused device
// gets the second try in the other screen mode and then the failure; a
// refused window fails the open; one failure reported twice; a lost
// device skips frames until it can be made again; the gamma ramp and tables.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unistd.h>

#include "D3DTestSupport.h"
#include "KorWin32Control.h"

namespace {

class D3DOpenTest : public D3DTest
{
protected:
  void SetUp() override
  {
    D3DTest::SetUp();
    host().mfSetDataFolder(gfBinDir() + "/../data");
  }
};

TEST_F(D3DOpenTest, RefusedDeviceTriesTheOtherModeThenFails)
{
  struct Case
  {
    const char *fullScreen;
    const char *after;
  } cases[] = {{"0", "1"}, {"1", "0"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fullScreen);
    KorD3DReset();
    KorD3DSetDrawing(0);
    mfAdapter().devices[0].createResult = D3DERR_NOTAVAILABLE;
    mfSetVar("vid_fullscreen", c.fullScreen);
    host().mLog.mEntries.clear();
    EXPECT_EQ(mpR->mfOpen("refused"), 0);
    int attempts = 0;
    for (const CHostLog::SEntry &e : host().mLog.mEntries)
      attempts += e.mText.find("Couldn't initialize 3D environment (D3DERR_NOTAVAILABLE)") != std::string::npos;
    EXPECT_EQ(attempts, 2) << host().mLog.mfAll();
    EXPECT_EQ(mfVar("vid_fullscreen"), c.after[0] - '0');
    EXPECT_EQ(mpR->mbOpen, 0);
    EXPECT_EQ(mpR->mpDevice, nullptr);
    EXPECT_EQ(mpR->mhWnd, nullptr);
    EXPECT_EQ(KorGetWindowCount(), 0);
    EXPECT_EQ(KorGetClassCount(), 0);
  }
  // No Direct3D at all.
  KorD3DReset();
  KorD3DGetFixture()->missing = 1;
  host().mLog.mEntries.clear();
  EXPECT_EQ(mpR->mfOpen("missing"), 0);
  EXPECT_TRUE(mfLogHas("Direct3D8 not installed (D3D_OK)")) << host().mLog.mfAll();
}

TEST_F(D3DOpenTest, RefusedWindowFailsTheOpen)
{
  struct Case
  {
    EKorFail point;
    const char *report;
  } cases[] = {{eKorFail_RegisterClass, "Couldn't register window class (DruvoClassD3D8)\n"},
               {eKorFail_CreateWindow, "Couldn't create window\n"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.report);
    host().mLog.mEntries.clear();
    KorSetFailure(c.point, -1);
    EXPECT_EQ(mpR->mfOpen("no window"), 0);
    KorSetFailure(c.point, 0);
    EXPECT_TRUE(mfErrorHas(c.report)) << host().mLog.mfAll();
    EXPECT_EQ(mpR->mbOpen, 0);
    EXPECT_EQ(mpR->mpDevice, nullptr);
    EXPECT_EQ(mpR->mhWnd, nullptr);
    EXPECT_EQ(KorGetWindowCount(), 0);
    EXPECT_EQ(KorGetClassCount(), 0);
  }
  // The title is the host's text: kept to the renderer's 87 characters.
  const std::string title(200, 't');
  ASSERT_EQ(mpR->mfOpen(title.c_str()), 1) << host().mLog.mfAll();
  KorWindowInfo info;
  ASSERT_EQ(KorGetWindowInfo(nullptr, &info), 1);
  EXPECT_EQ(std::string(info.title), std::string(87, 't'));
  mpR->mfClose(0);
}

TEST_F(D3DOpenTest, OneFailureReportedTwiceReleasesTheDeviceOnce)
{
  // A refused viewport in the device set-up gives the device up, and the
  // failed creation reports and releases again.
  KorD3DSetDrawing(0);
  KorD3DFailCall("SetViewport", D3DERR_INVALIDCALL, 1);
  EXPECT_EQ(mfSetRes(), 0);
  EXPECT_TRUE(mfLogHas("SetViewport failed (D3DERR_INVALIDCALL)")) << host().mLog.mfAll();
  EXPECT_TRUE(mfLogHas("Couldn't initialize 3D environment (D3DERR_INVALIDCALL)")) << host().mLog.mfAll();
  EXPECT_EQ(mpR->mpDevice, nullptr);
  EXPECT_EQ(mpR->mpBackBuffer, nullptr);
  EXPECT_EQ(mpR->mpDepthSurface, nullptr);
  KorD3DLive live;
  KorD3DGetLive(&live);
  EXPECT_EQ(live.factories + live.devices + live.surfaces + live.textures, 0);
  // The renderer can still make its device.
  EXPECT_EQ(mfSetRes(), 1) << host().mLog.mfAll();
  EXPECT_NE(mpR->mpDevice, nullptr);
}

TEST_F(D3DOpenTest, MissingFontsCloseAndFail)
{
  // The sample data loads its fonts (the opens below); the scripts alone,
  // without the glyph files, do not.
  host().mfSetDataFolder(gfBinDir() + "/../../data");
  EXPECT_EQ(mpR->mfOpen("no fonts"), 0);
  std::vector<std::string> level4 = mfLogLevel(4);
  EXPECT_EQ(std::count(level4.begin(), level4.end(), "...Error loading fonts!\n"), 1) << host().mLog.mfAll();
  EXPECT_EQ(mpR->mbOpen, 0);
  EXPECT_EQ(mpR->mpDevice, nullptr);
  EXPECT_EQ(mpR->mhWnd, nullptr);
  EXPECT_EQ(KorGetWindowCount(), 0);
  host().mfSetDataFolder(gfBinDir() + "/../data");
  host().mLog.mEntries.clear();
  ASSERT_EQ(mpR->mfOpen("fonts"), 1) << host().mLog.mfAll();
  EXPECT_FALSE(mfLogHas("...Error loading fonts!"));
  EXPECT_TRUE(mpR->mFonts[0].mpFontEf);
}

TEST_F(D3DOpenTest, LostDeviceSkipsFramesAndIsMadeAgain)
{
  ASSERT_EQ(mpR->mfOpen("lost"), 1) << host().mLog.mfAll();
  int frame = gFrameCounter;
  IDirect3DDevice8 *first = mpR->mpDevice;
  KorD3DSetSwitchedAway(1);
  EXPECT_EQ(mpR->mfLock(0, 0, 1.5f, 2.5f), 0);
  EXPECT_EQ(gbDeviceLost, 1);
  // The frame counter and the times move on even for a skipped frame.
  EXPECT_EQ(gFrameCounter, frame + 1);
  EXPECT_FLOAT_EQ(gEfTime, 1.5f);
  EXPECT_FLOAT_EQ(gElemTime, 2.5f);
  EXPECT_EQ(mpR->mfLock(0, 0, 0, 0), 0);
  KorD3DSetSwitchedAway(0);
  KorD3DSetRecording(1);
  EXPECT_EQ(mpR->mfLock(0, 0, 0, 0), 1);
  EXPECT_EQ(gbDeviceLost, 0);
  EXPECT_EQ(KorD3DCountCalls("D3D8.CreateDevice"), 1);
  EXPECT_NE(mpR->mpDevice, nullptr);
  (void)first;
  const KorD3DState *s = KorD3DGetState(mpR->mpDevice);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->inScene, 1);
  EXPECT_EQ(mpR->mfUnLock(), 1);
  EXPECT_EQ(s->presents, 1);

  // When the device cannot be made again, the frame is skipped with the message.
  KorD3DSetSwitchedAway(1);
  EXPECT_EQ(mpR->mfLock(0, 0, 0, 0), 0);
  KorD3DSetSwitchedAway(0);
  mfAdapter().devices[0].createResult = D3DERR_OUTOFVIDEOMEMORY;
  EXPECT_EQ(mpR->mfLock(0, 0, 0, 0), 0);
  EXPECT_TRUE(mfErrorHas("Failed resetting 3D environment\n")) << host().mLog.mfAll();
  EXPECT_TRUE(mfLogHas("Couldn't initialize 3D environment (D3DERR_OUTOFVIDEOMEMORY)\n"));
  EXPECT_EQ(mpR->mpDevice, nullptr);
  // Without a device every later frame is skipped.
  EXPECT_EQ(mpR->mfLock(0, 0, 0, 0), 0);
  mpR->mfClose(0);
  EXPECT_EQ(KorGetWindowCount(), 0);
}

TEST_F(D3DOpenTest, BeginSceneFailureSkipsTheFrame)
{
  ASSERT_EQ(mpR->mfOpen("scene"), 1);
  KorD3DFailCall("BeginScene", D3DERR_INVALIDCALL, 1);
  EXPECT_EQ(mpR->mfLock(0, 0, 0, 0), 0);
  EXPECT_EQ(gLastD3DResult, D3DERR_INVALIDCALL);
  EXPECT_EQ(mpR->mfLock(0, 0, 0, 0), 1);
  mpR->mfUnLock();
  mpR->mfClose(0);
}

// 255 (i/255)^(1/g) + 0.5, truncated, shifted, limited.
int sRamp(int i, double g, int shift)
{
  int v = g == 1.0 ? i : (int)(std::pow(i / 255.0, 1.0 / g) * 255.0 + 0.5);
  v <<= shift;
  return v > 255 ? 255 : v;
}

TEST_F(D3DOpenTest, GammaRampAndTables)
{
  struct Case
  {
    const char *gamma;
    double g;
    const char *overbright;
    int fullScreen, colorBits;
    int shift;
  } cases[] = {
    {"1", 1.0, "2", 1, 16, 1}, // at most 1 at 16 bits
    {"1", 1.0, "2", 1, 32, 2},
    {"1", 1.0, "2", 0, 32, 0}, // none in a window
    {"2", 2.0, "0", 1, 32, 0},
    {"0.2", 0.5, "1", 1, 32, 1}, // kept at 0.5 in the host's variable
    {"7", 3.0, "1", 1, 32, 1},
  };
  ASSERT_EQ(mfSetRes(), 1);
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.gamma) + " " + c.overbright);
    mfSetVar("vid_gamma", c.gamma);
    mfSetVar("r_OverbrightBits", c.overbright);
    mpR->mbFullScreen = c.fullScreen;
    mpR->mColorBits = c.colorBits;
    mpR->mFeatures |= RFT_HWGAMMA;
    mpR->mfSetGamma();
    EXPECT_EQ(mpR->mOverbrightBits, c.shift);
    EXPECT_FLOAT_EQ(host().mConsole.mfFind("vid_gamma")->mVarFloat, (float)c.g);
    const D3DGAMMARAMP &ramp = KorD3DGetState(mpR->mpDevice)->gamma;
    for (int i : {0, 1, 64, 100, 128, 200, 255}) {
      EXPECT_EQ(ramp.red[i], sRamp(i, c.g, c.shift) * 256) << i;
      EXPECT_EQ(ramp.blue[i], ramp.red[i]) << i;
      int table = (int)std::floor(std::pow(i * 0.003921569f, 1.0f / (float)c.g) * 255.0f + 0.5f);
      EXPECT_EQ(mpR->mfGetGammaTable()[i], table > 255 ? 255 : table) << i;
      EXPECT_EQ(mpR->mfGetIntensityTable()[i], i);
    }
  }
  // Without the hardware ramp, nothing reaches the device.
  int sets = KorD3DGetState(mpR->mpDevice)->gammaSets;
  mpR->mFeatures &= ~RFT_HWGAMMA;
  mpR->mfSetGamma();
  EXPECT_EQ(KorD3DGetState(mpR->mpDevice)->gammaSets, sets);
  EXPECT_EQ(mpR->mOverbrightBits, 0);
}

} // namespace

namespace {

std::string sRead(const std::string &path)
{
  std::string s;
  if (FILE *f = fopen(path.c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
      s.append(buf, n);
    fclose(f);
  }
  return s;
}

TEST_F(D3DOpenTest, LogFileAppendsOrStartsAfresh)
{
  char templ[] = "/tmp/kord3dlogXXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  char old[1024];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(templ), 0);
  ASSERT_EQ(mpR->mfOpen("log"), 1);
  const std::string path = std::string(templ) + "/Direct3D.log";
  struct Case
  {
    size_t oldSize;
    bool kept;
  } cases[] = {{100, true}, {65536, true}, {65537, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.oldSize);
    std::string before(c.oldSize, 'x');
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(before.data(), 1, before.size(), f);
    fclose(f);
    mfSetVar("d3d8_Log", "1");
    ASSERT_EQ(mpR->mfLock(0, 0, 0, 0), 1);
    mpR->mfUnLock();
    ASSERT_EQ(mpR->mfLock(0, 0, 0, 0), 1);
    mpR->mfUnLock();
    mfSetVar("d3d8_Log", "0");
    ASSERT_EQ(mpR->mfLock(0, 0, 0, 0), 1);
    mpR->mfUnLock();
    std::string text = sRead(path);
    std::string rest = text;
    if (c.kept) {
      ASSERT_EQ(text.compare(0, before.size(), before), 0);
      rest = text.substr(before.size());
    }
    // Lines end in CR LF; the open banner, frames, the close banner.
    EXPECT_EQ(rest.compare(0, 2 + 44, "\r\n==========================================\r\n"), 0) << rest.substr(0, 80);
    EXPECT_NE(rest.find("Direct3D Log file open: "), std::string::npos);
    EXPECT_NE(rest.find("*********** BeginFrame ************\r\n"), std::string::npos);
    EXPECT_NE(rest.find("************ EndFrame *************\r\n"), std::string::npos);
    EXPECT_NE(rest.find("Direct3D Log file close: "), std::string::npos);
    EXPECT_EQ(mpR->mLogFile, nullptr);
  }
  // The stand-in's depth buffer is not lockable: the first frame switches
  // the coronas off, once, and says so.
  std::vector<std::string> level3 = mfLogLevel(3);
  EXPECT_EQ(std::count(level3.begin(), level3.end(), "Z Buffer isn't lockable, Light coronas will be disabled\n"), 1)
      << host().mLog.mfAll();
  EXPECT_EQ(mfVar("r_Coronas"), 0);
  mpR->mfClose(0);
  remove(path.c_str());
  EXPECT_EQ(chdir(old), 0);
  rmdir(templ);
}

} // namespace
