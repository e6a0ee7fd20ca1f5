// The frame cycle of the whole package: begin, the 3D view of a frame
// record, the end with its error report and present; on the Mesa driver for
// pixels and on the recording driver for the calls it sends.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BinDir.h"
#include "HostServices.h"
#include "HostWndProc.h"
#include "KorWin32Control.h"
#include "PackageLoader.h"
#include "Render3D.h"
#include "View.h"

namespace {

class FrameTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    KorWin32Reset();
    mHost.mWndProc = reinterpret_cast<TWndProc>(gfHostWndProc);
    ASSERT_TRUE(mPkg.mfLoad("KorGL")) << mPkg.mError;
    mpR = mPkg.mpRenderer;
    mfSet("vid_width", "64");
    mfSet("vid_height", "48");
    mfSet("vid_fullscreen", "0");
  }
  void TearDown() override
  {
    if (mpR)
      mpR->mfClose(0);
    if (mRec)
      dlclose(mRec);
    mPkg.mfUnload();
    EXPECT_EQ(mHost.mMemory.mfLiveBytes(), 0u) << mHost.mMemory.mfReport();
    EXPECT_EQ(KorGetWindowCount(), 0);
    KorWin32Reset();
  }
  void mfSet(const char *name, const char *value) { mHost.mConsole.mfSet(name, value); }
  bool mfOpen(const char *driver)
  {
    snprintf(mHost.mDriverName, sizeof(mHost.mDriverName), "%s", driver);
    if (!mpR->mfOpen("frame test"))
      return false;
    if (!strcmp(driver, "KorGL.GLRecorder")) {
      // The package's own instance of the driver, to read what it was sent.
      mRec = dlopen((gfBinDir() + "/GLRecorder.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
      if (!mRec)
        return false;
      mClear = reinterpret_cast<void (*)()>(dlsym(mRec, "KorRecClearCalls"));
      mNum = reinterpret_cast<int (*)()>(dlsym(mRec, "KorRecNumCalls"));
      mCall = reinterpret_cast<const char *(*)(int)>(dlsym(mRec, "KorRecCall"));
      mCount = reinterpret_cast<int (*)(const char *)>(dlsym(mRec, "KorRecCountCalls"));
      mEnable = reinterpret_cast<void (*)(unsigned)>(dlsym(mRec, "glEnable"));
      if (!mClear || !mNum || !mCall || !mCount || !mEnable)
        return false;
      mClear();
    }
    return true;
  }
  std::vector<std::string> mfCalls(const std::string &name) const
  {
    std::vector<std::string> v;
    for (int i = 0; i < mNum(); i++)
      if (std::string(mCall(i)).compare(0, name.size() + 1, name + "(") == 0)
        v.push_back(mCall(i));
    return v;
  }
  std::string mfAllCalls() const
  {
    std::string s;
    for (int i = 0; i < mNum(); i++)
      s += std::string(mCall(i)) + "\n";
    return s;
  }
  bool mfErrorLogged(const std::string &text) const { return mHost.mLog.mfHas(CHostLog::LK_Error, text); }
  std::vector<uint8_t> mfPresented(int *w, int *h)
  {
    std::vector<uint8_t> frame;
    if (KorGetPresentedFrame(nullptr, nullptr, 0, w, h) <= 0)
      return frame;
    frame.resize((size_t)*w * *h * 4);
    KorGetPresentedFrame(nullptr, frame.data(), (int)frame.size(), w, h);
    return frame;
  }
  static SRenderFrame sFrame(int x, int y, int w, int h, int flags)
  {
    SRenderFrame f;
    memset(&f, 0, sizeof(f));
    f.mX = x;
    f.mY = y;
    f.mWidth = w;
    f.mHeight = h;
    f.mFovX = 90;
    f.mFovY = 73.74f;
    f.mRdFlags = flags;
    f.mVisFrame = 12345;
    return f;
  }

  CHost mHost;
  CPackage mPkg{mHost};
  CRender3D *mpR = nullptr;
  void *mRec = nullptr;
  void (*mClear)() = nullptr;
  int (*mNum)() = nullptr;
  const char *(*mCall)(int) = nullptr;
  int (*mCount)(const char *) = nullptr;
  void (*mEnable)(unsigned) = nullptr;
};

} // namespace

// The draw buffer follows the stereo selector first, then gl_DrawBuffer; a
// front-buffer frame is never presented.
TEST_F(FrameTest, DrawBufferAndPresent)
{
  ASSERT_TRUE(mfOpen("KorGL.GLRecorder")) << mHost.mLog.mfAll();
  struct SCase
  {
    float mStereo;
    const char *mDrawBuffer;
    const char *mCall;
    int mSwaps;
  };
  const SCase kCases[] = {
    {0, "GL_BACK", "glDrawBuffer(0x405)", 1},
    {0, "gl_front", "glDrawBuffer(0x404)", 0},
    {-1, "GL_FRONT", "glDrawBuffer(0x402)", 0},
    {1, "GL_BACK", "glDrawBuffer(0x403)", 1},
  };
  for (const SCase &c : kCases) {
    SCOPED_TRACE(c.mCall);
    mfSet("gl_DrawBuffer", c.mDrawBuffer);
    mClear();
    mpR->mfLock(0, c.mStereo, 0, 0);
    mpR->mfUnLock();
    std::vector<std::string> buffers = mfCalls("glDrawBuffer");
    ASSERT_EQ(buffers.size(), 1u) << mfAllCalls();
    EXPECT_EQ(buffers[0], c.mCall);
    EXPECT_EQ(mCount("wglSwapBuffers"), c.mSwaps) << mfAllCalls();
  }
}

// One device error is reported a frame, by name or, without one, by its
// number; gl_Ignore_Errors keeps them quiet.
TEST_F(FrameTest, DeviceErrorIsReportedAtTheEnd)
{
  ASSERT_TRUE(mfOpen("KorGL.GLRecorder")) << mHost.mLog.mfAll();
  mpR->mfLock(0, 0, 0, 0);
  mEnable(0xFFFF);
  mpR->mfUnLock();
  EXPECT_TRUE(mfErrorLogged("Druvo OpenGL Error: invalid enum\n")) << mHost.mLog.mfAll();
  int errors = mHost.mLog.mfCount(CHostLog::LK_Error);
  mpR->mfLock(0, 0, 0, 0);
  mpR->mfUnLock();
  EXPECT_EQ(mHost.mLog.mfCount(CHostLog::LK_Error), errors);
  mfSet("gl_Ignore_Errors", "1");
  mpR->mfLock(0, 0, 0, 0);
  mEnable(0xFFFF);
  mpR->mfUnLock();
  EXPECT_EQ(mHost.mLog.mfCount(CHostLog::LK_Error), errors);
}

TEST_F(FrameTest, OverdrawMeasurement)
{
  ASSERT_TRUE(mfOpen("KorGL.GLRecorder")) << mHost.mLog.mfAll();
  mfSet("r_MeasureOverdraw", "1");
  mpR->mfLock(0, 0, 0, 0);
  mpR->mfUnLock();
  EXPECT_EQ(mfCalls("glStencilOp"), std::vector<std::string>{"glStencilOp(0x1e00, 0x1e02, 0x1e02)"}) << mfAllCalls();
  EXPECT_EQ(mfCalls("glStencilFunc"), std::vector<std::string>{"glStencilFunc(0x207, 0, 0xffffffff)"});

  // With shadows on, the measurement is switched off through the host.
  mfSet("r_Shadows", "1");
  mClear();
  mpR->mfLock(0, 0, 0, 0);
  mpR->mfUnLock();
  EXPECT_TRUE(mHost.mLog.mfHas(CHostLog::LK_Log, "Stencil shadows and overdraw measurement are mutually exclusive"));
  EXPECT_EQ(std::string(mHost.mConsole.mfFind("r_MeasureOverdraw")->mVarString), "0");
  EXPECT_TRUE(mfCalls("glStencilOp").empty());

  // Switched off by the user, the stencil test goes off once.
  mfSet("r_Shadows", "0");
  mfSet("r_MeasureOverdraw", "1");
  mpR->mfLock(0, 0, 0, 0);
  mfSet("r_MeasureOverdraw", "0");
  mClear();
  mpR->mfLock(0, 0, 0, 0);
  mpR->mfLock(0, 0, 0, 0);
  std::vector<std::string> disables = mfCalls("glDisable");
  EXPECT_EQ(std::count(disables.begin(), disables.end(), "glDisable(0xb90)"), 1) << mfAllCalls();
}

// The frame record: nothing at all with r_DrawWorld 0; otherwise the view's
// projection and viewport, the visibility stamp and the flags written back,
// and the 2D state for the whole window afterwards.
TEST_F(FrameTest, RenderFrameWritesBackAndLeavesTheWindowIn2D)
{
  ASSERT_TRUE(mfOpen("KorGL.GLRecorder")) << mHost.mLog.mfAll();
  mfSet("r_DrawWorld", "0");
  SRenderFrame frame = sFrame(8, 4, 32, 16, RDF_NOWORLDMODEL | 0x40);
  SRenderFrame before = frame;
  mpR->mfLock(0, 0, 0, 0);
  mClear();
  mpR->mfRenderFrame(&frame);
  EXPECT_EQ(memcmp(&frame, &before, sizeof(frame)), 0);
  EXPECT_EQ(mNum(), 0) << mfAllCalls();
  mpR->mfUnLock();

  mfSet("r_DrawWorld", "1");
  mpR->mfLock(0, 0, 0, 0);
  mClear();
  mpR->mfRenderFrame(&frame);
  EXPECT_EQ(frame.mVisFrame, 0); // no world: nothing was marked
  EXPECT_EQ(frame.mRdFlags, RDF_NOWORLDMODEL | 0x40);
  // The view's viewport counts rows from the window's bottom: 48 - 4 - 16.
  std::vector<std::string> viewports = mfCalls("glViewport");
  ASSERT_EQ(viewports.size(), 2u) << mfAllCalls();
  EXPECT_EQ(viewports[0], "glViewport(8, 28, 32, 16)");
  EXPECT_EQ(viewports[1], "glViewport(0, 0, 64, 48)");
  EXPECT_EQ(mfCalls("glScissor"), std::vector<std::string>{"glScissor(0, 0, 64, 48)"});
  EXPECT_EQ(mfCalls("glLoadMatrixf").size(), 1u);
  EXPECT_FALSE(mfErrorLogged("NULL world model"));
  mpR->mfUnLock();

  // A frame that expects a world without one is reported and still drawn.
  SRenderFrame worldFrame = sFrame(0, 0, 64, 48, 0);
  mpR->mfLock(0, 0, 0, 0);
  mpR->mfRenderFrame(&worldFrame);
  mpR->mfUnLock();
  EXPECT_TRUE(mfErrorLogged("CRender3DOpenGL::mfRenderView: NULL world model"));
  EXPECT_EQ(worldFrame.mVisFrame, 0);
}

// On the Mesa driver: after a frame with a small view the 2D clear covers
// the whole window again.
TEST_F(FrameTest, ClearAfterAFrameCoversTheWindow)
{
  ASSERT_TRUE(mfOpen("KorGL.OpenGL32")) << mHost.mLog.mfAll();
  SRenderFrame frame = sFrame(8, 4, 16, 8, RDF_NOWORLDMODEL);
  mpR->mfLock(0, 0, 0, 0);
  mpR->mfRenderFrame(&frame);
  mpR->mfClearBuffers(3, 0, 1, 0, 1);
  mpR->mfUnLock();
  int w = 0, h = 0;
  std::vector<uint8_t> pixels = mfPresented(&w, &h);
  ASSERT_EQ(w, 64);
  ASSERT_EQ(h, 48);
  const uint8_t green[4] = {0, 255, 0, 255};
  int wrong = 0;
  for (size_t i = 0; i < pixels.size(); i += 4)
    wrong += memcmp(&pixels[i], green, 4) != 0;
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(mHost.mLog.mfCount(CHostLog::LK_Error), 0) << mHost.mLog.mfAll();
}

// With r_SmoothDlights every light of the frame but the walk's detail light
// gets one additive fan: a centre and seventeen rim points.
TEST_F(FrameTest, SmoothLightGlows)
{
  ASSERT_TRUE(mfOpen("KorGL.GLRecorder")) << mHost.mLog.mfAll();
  SDynLight lights[3];
  memset(lights, 0, sizeof(lights));
  for (int i = 0; i < 3; i++) {
    lights[i].mOrigin = SVector3(100.0f + i, 0, 0);
    lights[i].mColor = SVector3(1, 0.5f, 0.25f);
    lights[i].mRadius = 100;
  }
  lights[1].mDLFlags = DLF_DETAIL;
  SRenderFrame frame = sFrame(0, 0, 64, 48, RDF_NOWORLDMODEL);
  frame.mNumDLights = 3;
  frame.mpDLights = lights;
  for (const char *on : {"0", "1"}) {
    SCOPED_TRACE(on);
    mfSet("r_SmoothDlights", on);
    mpR->mfLock(0, 0, 0, 0);
    mClear();
    mpR->mfRenderFrame(&frame);
    int fans = on[0] == '1' ? 2 : 0;
    EXPECT_EQ(mCount("glBegin"), fans) << mfAllCalls();
    EXPECT_EQ(mCount("glVertex3fv"), fans * 18);
    EXPECT_EQ(mCount("glEnd"), fans);
    if (fans) {
      // The centre is 0.2 of the light's colour, the rim black.
      std::vector<std::string> colours = mfCalls("glColor3f");
      ASSERT_GE(colours.size(), 2u);
      EXPECT_EQ(colours[0], "glColor3f(0.2, 0.1, 0.05)");
      EXPECT_EQ(colours[1], "glColor3f(0, 0, 0)");
    }
    mpR->mfUnLock();
  }
}
