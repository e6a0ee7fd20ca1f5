// The window and context of the package on the driver over Mesa: the open's
// display-mode, window and context steps give a real context on the window's
// pixel buffer, a clear and a swap put exactly that colour into the presented
// frame, and the tear-down leaves nothing behind.
#include <cstring>
#include <vector>

#include "KorWin32Control.h"
#include "Render3DOpenGL.h"
#include "TestHost.h"
#include "WindowEntryPoints.h"

namespace {

class OpenGL32WindowTest : public HostTest
{
protected:
  void SetUp() override
  {
    HostTest::SetUp();
    KorWin32Reset();
    void *block = gfHostAlloc(sizeof(CRender3DOpenGL), "new CRender3DOpenGL");
    memset(block, 0, sizeof(CRender3DOpenGL));
    mpR = new (block) CRender3DOpenGL(0, 0);
    snprintf(host().mDriverName, sizeof(host().mDriverName), "%s", "KorGL.OpenGL32");
    ASSERT_TRUE(mpR->mfLoadLibrary());
    gGLSupport.GL = 1;
    mpR->mfFindProcs(0);
    ASSERT_EQ(gGLSupport.GL, 1);
  }
  void TearDown() override
  {
    mpR->mfDestroyWindow();
    mpR->mfFreeLibrary();
    delete mpR;
    KorWin32Reset();
    HostTest::TearDown();
  }
  CRender3DOpenGL *mpR = nullptr;
};

typedef BOOL (*TSwap)(HDC);

} // namespace

TEST_F(OpenGL32WindowTest, ClearAndSwapPresentExactlyThatColour)
{
  struct SCase
  {
    const char *mFullscreen;
    int mWidth, mHeight;
    uint8_t mColour[4];
  };
  const SCase kCases[] = {
    {"0", 64, 48, {51, 102, 204, 255}},
    {"1", 800, 600, {255, 0, 17, 0}},
  };
  for (const SCase &c : kCases) {
    SCOPED_TRACE(c.mFullscreen);
    char w[8], h[8];
    snprintf(w, sizeof(w), "%d", c.mWidth);
    snprintf(h, sizeof(h), "%d", c.mHeight);
    host().mConsole.mfSet("vid_fullscreen", c.mFullscreen);
    host().mConsole.mfSet("vid_width", w);
    host().mConsole.mfSet("vid_height", h);
    ASSERT_EQ(mpR->mfSetMode(), 1);
    EXPECT_FALSE(host().mLog.mfHas(CHostLog::LK_Log, "InitGL failed"));
    ASSERT_NE(mpR->mhGLRC, nullptr);
    EXPECT_EQ(host().mConsole.mfFind("vid_fullscreen")->mVarString, std::string(c.mFullscreen));
    EXPECT_EQ(KorIsDisplayModeChanged(), c.mFullscreen[0] == '1');
    EXPECT_EQ(mpR->mStencilBits, 8);
    EXPECT_EQ(wglGetCurrentContext(), mpR->mhGLRC);

    glClearColor(c.mColour[0] / 255.0f, c.mColour[1] / 255.0f, c.mColour[2] / 255.0f, c.mColour[3] / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // The system's swap, as the frame end does it for this driver kind.
    TSwap swap = reinterpret_cast<TSwap>(GetProcAddress(mpR->mGLC.mhLibHandleGDI, "SwapBuffers"));
    ASSERT_NE(swap, nullptr);
    ASSERT_TRUE(swap(mpR->mhDC));

    std::vector<uint8_t> frame((size_t)c.mWidth * c.mHeight * 4);
    int fw = 0, fh = 0;
    ASSERT_EQ(KorGetPresentedFrame(mpR->mhWnd, frame.data(), (int)frame.size(), &fw, &fh), 1);
    EXPECT_EQ(fw, c.mWidth);
    EXPECT_EQ(fh, c.mHeight);
    int wrong = 0;
    for (size_t i = 0; i < frame.size(); i += 4)
      wrong += memcmp(&frame[i], c.mColour, 4) != 0;
    EXPECT_EQ(wrong, 0);

    mpR->mfDestroyWindow();
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
    EXPECT_EQ(KorGetWindowCount(), 0);
    EXPECT_EQ(KorGetClassCount(), 0);
    EXPECT_EQ(KorGetDCCount(), 0);
    EXPECT_EQ(KorIsDisplayModeChanged(), 0);
    // The frame stays readable after the window is gone.
    EXPECT_EQ(KorGetPresentedFrame(nullptr, frame.data(), 4, &fw, &fh), 1);
    EXPECT_EQ(memcmp(frame.data(), c.mColour, 4), 0);
    KorWin32Reset();
  }
}

// Gamma on the real open path: the ramp set on the window is the package's,
// and closing gives the desktop its own back.
TEST_F(OpenGL32WindowTest, GammaRampOnTheWindowAndBack)
{
  WORD desktop[768];
  for (int i = 0; i < 768; i++)
    desktop[i] = (WORD)((i % 256) * 250);
  KorSetGammaRamp(desktop);
  host().mConsole.mfSet("vid_fullscreen", "1");
  host().mConsole.mfSet("vid_width", "800");
  host().mConsole.mfSet("vid_height", "600");
  host().mConsole.mfSet("vid_gamma", "2");
  ASSERT_EQ(mpR->mfSetMode(), 1);
  mpR->mbFullScreen = 1;
  mpR->mColorBits = 32;
  mpR->mfCheckGamma();
  ASSERT_TRUE(mpR->mFeatures & RFT_HWGAMMA);
  mpR->mfSetGamma();
  WORD now[768];
  KorGetGammaRamp(now);
  EXPECT_EQ(now[64], mpR->mGammaTable[64] * 257);
  EXPECT_EQ(KorGetGammaSetCount(), 1);
  mpR->mfRestoreGamma();
  mpR->mfDestroyWindow();
  KorGetGammaRamp(now);
  EXPECT_EQ(memcmp(now, desktop, sizeof(now)), 0);
  EXPECT_EQ(KorIsDisplayModeChanged(), 0);
  EXPECT_EQ(KorGetDCCount(), 0);
}

// Mesa keeps a few blocks of its own until the process ends; they are not
// ours to free.
extern "C" __attribute__((visibility("default"), used)) const char *__lsan_default_suppressions()
{
  return "leak:libOSMesa.so\n";
}
