// The device gamma ramp: saved, tested, set from the gamma variables and
// given back, and "Gamma.dat" for a broken one.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "WindowFixture.h"

namespace {

struct SRamp
{
  WORD mWords[768];
};

SRamp sRampOf(WORD (*f)(int channel, int i))
{
  SRamp r;
  for (int c = 0; c < 3; c++)
    for (int i = 0; i < 256; i++)
      r.mWords[c * 256 + i] = f(c, i);
  return r;
}

SRamp sDeviceRamp()
{
  SRamp r;
  KorGetGammaRamp(r.mWords);
  return r;
}

// The table as the gamma variables give it: the identity at 1.0, else
// 255 (i/255)^(1/g) + 0.5 truncated, shifted by the overbright bits, clamped.
int sExpected(int i, double g, int shift)
{
  int v = g == 1.0 ? i : (int)(std::pow(i / 255.0, 1.0 / g) * 255.0 + 0.5);
  v <<= shift;
  return v > 255 ? 255 : v;
}

// Runs the test in a folder of its own, for the file the check writes.
class GammaTest : public WindowTest
{
protected:
  void SetUp() override
  {
    WindowTest::SetUp();
    char templ[] = "/tmp/korgammaXXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    mDir = templ;
    ASSERT_NE(getcwd(mOld, sizeof(mOld)), nullptr);
    ASSERT_EQ(chdir(mDir.c_str()), 0);
  }
  void TearDown() override
  {
    EXPECT_EQ(chdir(mOld), 0);
    std::string file = mDir + "/Gamma.dat";
    remove(file.c_str());
    rmdir(mDir.c_str());
    WindowTest::TearDown();
  }
  // A full-screen window with hardware gamma checked.
  void mfOpen(int colorBits, int fullscreen)
  {
    KorDisplayMode modes[] = {{800, 600, colorBits, 60, 0}};
    KorSetDisplayModes(modes, 1);
    char depth[8];
    snprintf(depth, sizeof(depth), "%d", colorBits);
    mfSetVar("vid_colordepth", depth);
    mfSetVar("vid_zdepth", colorBits == 16 ? "16" : "24");
    ASSERT_EQ(mpR->mfCreateWindow(fullscreen, 800, 600), 0);
    mpR->mColorBits = colorBits;
    mpR->mbFullScreen = fullscreen;
    mpR->mfCheckGamma();
  }
  std::string mDir;
  char mOld[1024];
};

} // namespace

// The table and the ramp handed to the device for a table of settings.
TEST_F(GammaTest, RampFollowsTheGammaVariables)
{
  struct SCase
  {
    const char *mGamma, *mOverbright;
    int mColorBits, mFullscreen;
    double mUsedGamma;
    int mShift, mByte;
    const char *mWrittenBack; // vid_gamma afterwards
  };
  const SCase kCases[] = {
    {"1", "1", 32, 1, 1.0, 1, 127, "1"},  {"2", "0", 32, 1, 2.0, 0, 255, "2"},
    {"1", "2", 16, 1, 1.0, 1, 127, "1"},  // at 16 bits the shift stops at 1
    {"1", "2", 32, 1, 1.0, 2, 63, "1"},   {"1", "3", 32, 1, 1.0, 2, 63, "1"},
    {"1", "-1", 32, 1, 1.0, 0, 255, "1"}, {"1.7", "2", 32, 0, 1.7, 0, 255, "1.7"}, // a window: no shift
    {"0.2", "0", 32, 1, 0.5, 0, 255, "0.5"}, {"4", "1", 32, 1, 3.0, 1, 127, "3.0"},
    {"nan", "0", 32, 1, 0.5, 0, 255, "0.5"}, {"0.8", "1", 32, 1, 0.8, 1, 127, "0.8"},
  };
  for (const SCase &c : kCases) {
    SCOPED_TRACE(testing::Message() << "gamma " << c.mGamma << " overbright " << c.mOverbright << " bits "
                                    << c.mColorBits << " fs " << c.mFullscreen);
    TearDown();
    SetUp();
    mfSetVar("vid_gamma", c.mGamma);
    mfSetVar("r_OverbrightBits", c.mOverbright);
    mfOpen(c.mColorBits, c.mFullscreen);
    ASSERT_TRUE(mpR->mFeatures & RFT_HWGAMMA);
    mpR->mfSetGamma();
    EXPECT_EQ(mfVar("vid_gamma"), c.mWrittenBack);
    EXPECT_EQ(mpR->mOverbrightBits, c.mShift);
    EXPECT_FLOAT_EQ(mpR->mOverbrightScale, 1.0f / (float)(1 << c.mShift));
    EXPECT_EQ(mpR->mOverbrightByte, c.mByte);
    SRamp device = sDeviceRamp();
    for (int i = 0; i < 256; i++) {
      int v = sExpected(i, c.mUsedGamma, c.mShift);
      ASSERT_EQ(mpR->mGammaTable[i], v) << "entry " << i;
      ASSERT_EQ(mpR->mIntensityTable[i], i);
      for (int ch = 0; ch < 3; ch++)
        ASSERT_EQ(device.mWords[ch * 256 + i], v * 257) << "channel " << ch << " entry " << i;
    }
  }
}

// Points of the curve worked out by hand.
TEST_F(GammaTest, KnownEntries)
{
  mfSetVar("vid_gamma", "2");
  mfSetVar("r_OverbrightBits", "0");
  mfOpen(32, 1);
  mpR->mfSetGamma();
  EXPECT_EQ(mpR->mGammaTable[64], 128);
  EXPECT_EQ(mpR->mGammaTable[0], 0);
  EXPECT_EQ(mpR->mGammaTable[255], 255);

  mfSetVar("vid_gamma", "1");
  mfSetVar("r_OverbrightBits", "2");
  mpR->mColorBits = 16;
  mpR->mfSetGamma();
  EXPECT_EQ(mpR->mGammaTable[127], 254);
  for (int i = 128; i < 256; i++)
    EXPECT_EQ(mpR->mGammaTable[i], 255);
}

TEST_F(GammaTest, IntensityIsRaisedToOne)
{
  struct SCase
  {
    const char *mIn, *mOut;
  };
  const SCase kCases[] = {{"0.5", "1"}, {"1", "1"}, {"1.5", "1.5"}, {"-3", "1"}};
  for (const SCase &c : kCases) {
    mfSetVar("r_Intensity", c.mIn);
    mpR->mfSetGamma();
    EXPECT_EQ(mfVar("r_Intensity"), c.mOut) << c.mIn;
  }
}

// Without hardware gamma (or without a DC) nothing reaches the device, and
// the shift is 0; the table is still built.
TEST_F(GammaTest, NoHardwareGammaLeavesTheDeviceAlone)
{
  struct SCase
  {
    const char *mName;
    int mNoHW, mFailRead;
  };
  const SCase kCases[] = {{"r_NoHWgamma", 1, 0}, {"unreadable ramp", 0, -1}};
  for (const SCase &c : kCases) {
    SCOPED_TRACE(c.mName);
    TearDown();
    SetUp();
    mfSetVar("r_NoHWgamma", c.mNoHW ? "1" : "0");
    KorSetFailure(eKorFail_GetDeviceGammaRamp, c.mFailRead);
    mfSetVar("vid_gamma", "2");
    mfOpen(32, 1);
    EXPECT_EQ(mpR->mFeatures & RFT_HWGAMMA, 0);
    mpR->mfSetGamma();
    EXPECT_EQ(mpR->mOverbrightBits, 0);
    EXPECT_EQ(mpR->mGammaTable[64], 128);
    EXPECT_EQ(KorGetGammaSetCount(), 0);
    mpR->mfRestoreGamma();
    EXPECT_EQ(KorGetGammaSetCount(), 0);
    EXPECT_FALSE(host().mLog.mfHas(CHostLog::LK_Log, "Gamma.dat"));
    EXPECT_NE(access("Gamma.dat", F_OK), 0);
    EXPECT_EQ(KorGetDCCount(), 1); // the window's only
  }
  char journal[4096];
  KorGetJournal(journal, sizeof(journal));
  EXPECT_NE(std::string(journal).find("GetDeviceGammaRamp -> 0"), std::string::npos);
}

// A ramp whose high bytes do not rise in some channel is broken: the level-3
// line, "Gamma.dat" with the ramp as read, and no hardware gamma.
TEST_F(GammaTest, BrokenRampIsReportedAndWritten)
{
  struct SCase
  {
    const char *mName;
    WORD (*mRamp)(int, int);
    bool mBroken;
  };
  const SCase kCases[] = {
    {"identity", [](int, int i) { return (WORD)(i * 257); }, false},
    {"red only in the low byte", [](int c, int i) { return (WORD)(c == 0 ? i : i * 257); }, true},
    {"blue falling", [](int c, int i) { return (WORD)(c == 2 ? (255 - i) * 257 : i * 257); }, true},
    {"flat green", [](int c, int i) { return (WORD)(c == 1 ? 0x8000 : i * 257); }, true},
    {"rising by one high byte", [](int, int i) { return (WORD)(i == 255 ? 0x0100 : 0x00FF); }, false},
  };
  for (const SCase &c : kCases) {
    SCOPED_TRACE(c.mName);
    TearDown();
    SetUp();
    SRamp ramp = sRampOf(c.mRamp);
    KorSetGammaRamp(ramp.mWords);
    mfOpen(32, 1);
    EXPECT_EQ((mpR->mFeatures & RFT_HWGAMMA) == 0, c.mBroken);
    bool logged = false;
    for (const auto &e : host().mLog.mEntries)
      if (e.mText == "Device has broken gamma support, generated 'Gamma.dat'\n") {
        logged = true;
        EXPECT_EQ(e.mLevel, 3);
      }
    EXPECT_EQ(logged, c.mBroken);
    FILE *f = fopen("Gamma.dat", "rb");
    EXPECT_EQ(f != nullptr, c.mBroken);
    if (f) {
      std::string expected;
      for (int i = 0; i < 256; i++) {
        char line[32];
        snprintf(line, sizeof(line), "%04x %04x %04x\r\n", ramp.mWords[i], ramp.mWords[256 + i],
                 ramp.mWords[512 + i]);
        expected += line;
      }
      std::string got;
      char buf[4096];
      size_t n;
      while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        got.append(buf, n);
      fclose(f);
      EXPECT_EQ(got.size(), 256u * 16u);
      EXPECT_EQ(got, expected);
      remove("Gamma.dat");
    }
    EXPECT_EQ(KorGetDCCount(), 1);
  }
}

// A folder where the file cannot be made: the check goes on without it.
TEST_F(GammaTest, UnwritableGammaFileIsSkipped)
{
  ASSERT_EQ(mkdir("Gamma.dat", 0700), 0); // a folder of that name
  SRamp ramp = sRampOf([](int, int) { return (WORD)0x1234; });
  KorSetGammaRamp(ramp.mWords);
  mfOpen(32, 1);
  EXPECT_EQ(mpR->mFeatures & RFT_HWGAMMA, 0);
  // Still reported as written; the file is skipped without a word.
  std::vector<std::string> reported; // errors, warnings and logs up to level 3
  for (const auto &e : host().mLog.mEntries)
    if (e.mKind != CHostLog::LK_Log || e.mLevel <= 3)
      reported.push_back((e.mKind == CHostLog::LK_Log ? "level " + std::to_string(e.mLevel) : "error or warning") +
                         ": " + e.mText);
  EXPECT_EQ(reported, std::vector<std::string>{"level 3: Device has broken gamma support, generated 'Gamma.dat'\n"});
  rmdir("Gamma.dat");
}

// The desktop's ramp comes back at close, even when r_NoHWgamma was switched
// on after the package had set its own.
TEST_F(GammaTest, SavedRampIsRestored)
{
  struct SCase
  {
    const char *mName;
    bool mNoHWLater;
  };
  const SCase kCases[] = {{"plain", false}, {"r_NoHWgamma switched on while running", true}};
  for (const SCase &c : kCases) {
    SCOPED_TRACE(c.mName);
    TearDown();
    SetUp();
    SRamp desktop = sRampOf([](int ch, int i) { return (WORD)(i * 200 + ch * 7); });
    KorSetGammaRamp(desktop.mWords);
    mfSetVar("vid_gamma", "1.5");
    mfOpen(32, 1);
    mpR->mfSetGamma();
    EXPECT_NE(sDeviceRamp().mWords[100], desktop.mWords[100]);
    if (c.mNoHWLater)
      mfSetVar("r_NoHWgamma", "1");
    mpR->mfRestoreGamma();
    SRamp now = sDeviceRamp();
    for (int i = 0; i < 768; i++)
      ASSERT_EQ(now.mWords[i], desktop.mWords[i]) << i;
    EXPECT_EQ(KorGetDCCount(), 1);
    mpR->mfDestroyWindow();
    mfExpectNothingLeft();
  }
}

// With the 3dfx entry points the ramp goes through the driver, never tested.
TEST_F(GammaTest, ThreeDfxEntryPoints)
{
  static SRamp sDriverRamp;
  static int sGets, sSets;
  sGets = sSets = 0;
  sDriverRamp = sRampOf([](int, int) { return (WORD)0x4242; }); // flat: would count as broken
  wglGetDeviceGammaRamp3DFX = [](HDC, LPVOID ramp) -> BOOL {
    sGets++;
    memcpy(ramp, sDriverRamp.mWords, sizeof(sDriverRamp.mWords));
    return TRUE;
  };
  wglSetDeviceGammaRamp3DFX = [](HDC, LPVOID ramp) -> BOOL {
    sSets++;
    memcpy(sDriverRamp.mWords, ramp, sizeof(sDriverRamp.mWords));
    return TRUE;
  };
  mfSetVar("vid_gamma", "1");
  mfSetVar("r_OverbrightBits", "0");
  mfOpen(32, 1);
  EXPECT_EQ(sGets, 1);
  EXPECT_TRUE(mpR->mFeatures & RFT_HWGAMMA);
  EXPECT_NE(access("Gamma.dat", F_OK), 0);
  mpR->mfSetGamma();
  EXPECT_EQ(sSets, 1);
  EXPECT_EQ(sDriverRamp.mWords[300], 44 * 257); // green entry 44
  EXPECT_EQ(KorGetGammaSetCount(), 0);
  mpR->mfRestoreGamma();
  EXPECT_EQ(sSets, 2);
  EXPECT_EQ(sDriverRamp.mWords[300], 0x4242);
  EXPECT_EQ(KorGetGammaSetCount(), 0);
}

// Without vid_gamma the table keeps what it held, and the ramp is still set from it.
TEST_F(GammaTest, MissingGammaVariableKeepsTheTable)
{
  mfOpen(32, 1);
  for (int i = 0; i < 256; i++)
    mpR->mGammaTable[i] = (uint8_t)(255 - i);
  SConsoleVar *gamma = host().mConsole.mfFind("vid_gamma");
  const char *name = gamma->mVarName;
  gamma->mVarName = "vid_gamma_gone";
  mpR->mfSetGamma();
  gamma->mVarName = name;
  EXPECT_EQ(mpR->mGammaTable[0], 255);
  EXPECT_EQ(sDeviceRamp().mWords[0], 0xFFFF);
  EXPECT_EQ(KorGetGammaSetCount(), 1);
}
