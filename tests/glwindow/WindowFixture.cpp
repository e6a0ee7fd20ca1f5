/*
 * Puts a fake driver behind the WGL entry points and builds a renderer on top of it for every
 * test. The fakes write their names into gFake.mCalls and obey the failure switches in gFake,
 * while pixel-format calls go on to the GDI library that SetUp loads. TearDown closes the window
 * while the fakes are still installed and then clears the pointers. Table tests call TearDown and
 * SetUp themselves between rows, so both must leave a state the other can start from.
 */
#include "WindowFixture.h"

#include <cstring>

SFakeDriver gFake;

namespace {

struct HGLRCTag
{
  int mId;
};
// Handles are addresses in this array. The index only grows until gFake is reset, so a deleted
// context's handle is not handed out again within one set-up.
HGLRCTag sContexts[64];

HGLRC sCreate(HDC dc)
{
  gFake.mCalls.push_back("wglCreateContext");
  if (gFake.mFailCreate || !dc || gFake.mCreated >= 64)
    return nullptr;
  // Two counts are kept: mCreated picks the next slot and never drops, mLiveContexts falls on
  // delete and shows a leak when it is not 0.
  gFake.mLiveContexts++;
  return reinterpret_cast<HGLRC>(&sContexts[gFake.mCreated++]);
}

BOOL sMakeCurrent(HDC dc, HGLRC rc)
{
  gFake.mCalls.push_back(rc ? "wglMakeCurrent" : "wglMakeCurrent(null)");
  // A failed call returns before mCurrent is touched, so the previous context stays current, as
  // tests of failed releases expect.
  if ((rc && gFake.mFailMakeCurrent) || (!rc && gFake.mFailRelease))
    return FALSE;
  gFake.mCurrent = rc;
  return TRUE;
}

BOOL sDelete(HGLRC rc)
{
  gFake.mCalls.push_back("wglDeleteContext");
  if (!rc)
    return FALSE;
  gFake.mLiveContexts--; // gone even when the driver reports a failure
  if (gFake.mCurrent == rc)
    gFake.mCurrent = nullptr;
  return gFake.mFailDelete ? FALSE : TRUE;
}

typedef int (*TChoose)(HDC, const PIXELFORMATDESCRIPTOR *);
typedef BOOL (*TSet)(HDC, int, const PIXELFORMATDESCRIPTOR *);
typedef int (*TDescribe)(HDC, int, UINT, PIXELFORMATDESCRIPTOR *);

int sChoose(HDC dc, const PIXELFORMATDESCRIPTOR *pfd)
{
  gFake.mCalls.push_back("wglChoosePixelFormat");
  // A result of 0 is passed on as a failed choice, which is why the default that means GDI's
  // choice is -1.
  if (gFake.mChooseResult >= 0)
    return gFake.mChooseResult;
  return reinterpret_cast<TChoose>(GetProcAddress(gGdiLibrary, "ChoosePixelFormat"))(dc, pfd);
}

BOOL sSet(HDC dc, int format, const PIXELFORMATDESCRIPTOR *pfd)
{
  gFake.mCalls.push_back("wglSetPixelFormat");
  return reinterpret_cast<TSet>(GetProcAddress(gGdiLibrary, "SetPixelFormat"))(dc, format, pfd);
}

int sDescribe(HDC dc, int format, UINT size, PIXELFORMATDESCRIPTOR *pfd)
{
  gFake.mCalls.push_back("wglDescribePixelFormat");
  return reinterpret_cast<TDescribe>(GetProcAddress(gGdiLibrary, "DescribePixelFormat"))(dc, format, size, pfd);
}

const GLubyte *sGetString(GLenum name)
{
  // The pointer leads into gFake.mRenderer, so it holds only until that string is changed or gFake
  // is reset.
  return name == 0x1F01 ? reinterpret_cast<const GLubyte *>(gFake.mRenderer.c_str()) : nullptr;
}

char sInstance;
} // namespace

void WindowTest::SetUp()
{
  HostTest::SetUp();
  KorWin32Reset();
  gFake = SFakeDriver{};
  gGdiLibrary = LoadLibraryA("GDI32.dll");
  ASSERT_NE(gGdiLibrary, nullptr);
  wglCreateContext = sCreate;
  wglMakeCurrent = sMakeCurrent;
  wglDeleteContext = sDelete;
  wglChoosePixelFormat = sChoose;
  wglSetPixelFormat = sSet;
  wglDescribePixelFormat = sDescribe;
  wglGetDeviceGammaRamp3DFX = nullptr;
  wglSetDeviceGammaRamp3DFX = nullptr;
  glGetString = sGetString;
  // This name selects driver kind 0, which takes its pixel-format functions from GDI; tests of the
  // WGL path overwrite it before opening.
  snprintf(host().mDriverName, sizeof(host().mDriverName), "%s", "KorGL.OpenGL32");
  // The package's own variables, as the host would hold them once registered.
  static const char *kVars[][2] = {{"gl_Stereo", "0"},      {"gl_AllowSoftware", "0"}, {"r_displayRefresh", "0"},
                                   {"r_NoHWgamma", "0"},    {"r_OverbrightBits", "1"}, {"r_Intensity", "1"}};
  for (auto &v : kVars)
    host().mConsole.mfAddHostVariable(v[0], v[1]);
  mpR = new ("test renderer") CRender3DOpenGL(0, 0);
  mpR->mhInstance = &sInstance;
  // The common members are the renderer object's to clear; until it does, here.
  mpR->mbOpen = mpR->mbFullScreen = mpR->mFeatures = mpR->mColorBits = 0;
  mpR->mScreenWidth = mpR->mScreenHeight = mpR->mStencilBits = mpR->mAlphaBits = 0;
}

void WindowTest::TearDown()
{
  if (mpR) {
    // Must come before the entry points are cleared, because closing an open window calls
    // wglMakeCurrent and wglDeleteContext.
    mpR->mfDestroyWindow();
    delete mpR;
  }
  FreeLibrary(gGdiLibrary);
  gGdiLibrary = nullptr;
  wglCreateContext = nullptr;
  wglMakeCurrent = nullptr;
  wglDeleteContext = nullptr;
  wglChoosePixelFormat = nullptr;
  wglSetPixelFormat = nullptr;
  wglDescribePixelFormat = nullptr;
  wglGetDeviceGammaRamp3DFX = nullptr;
  wglSetDeviceGammaRamp3DFX = nullptr;
  glGetString = nullptr;
  KorWin32Reset();
  HostTest::TearDown();
}

std::vector<std::string> WindowTest::mfLogLines() const
{
  std::vector<std::string> lines;
  for (const auto &e : mpHost->mLog.mEntries)
    lines.push_back(e.mText);
  return lines;
}

bool WindowTest::mfLogged(const std::string &line) const { return mfFind(line) >= 0; }

// Compares whole entries, so the trailing newline counts: "failed: " and "...failed\n" are
// different lines.
int WindowTest::mfFind(const std::string &line, int start) const
{
  const auto &entries = mpHost->mLog.mEntries;
  for (int i = start < 0 ? 0 : start; i < (int)entries.size(); i++)
    if (entries[i].mText == line)
      return i;
  return -1;
}

std::string WindowTest::mfVar(const char *name)
{
  SConsoleVar *v = host().mConsole.mfFind(name);
  // A missing variable and one without a string both give "(none)", so a comparison fails readably
  // instead of reading a null pointer.
  return v && v->mVarString ? v->mVarString : "(none)";
}

void WindowTest::mfSetVar(const char *name, const char *value) { host().mConsole.mfSet(name, value); }

void WindowTest::mfExpectNothingLeft()
{
  EXPECT_EQ(KorGetWindowCount(), 0);
  EXPECT_EQ(KorGetClassCount(), 0);
  EXPECT_EQ(KorGetDCCount(), 0);
  // The other counts come from the Win32 side; contexts are known only to the fake driver.
  EXPECT_EQ(gFake.mLiveContexts, 0);
  EXPECT_EQ(KorIsDisplayModeChanged(), 0);
  EXPECT_EQ(mpR->mhWnd, nullptr);
  EXPECT_EQ(mpR->mhDC, nullptr);
  EXPECT_EQ(mpR->mhGLRC, nullptr);
  EXPECT_EQ(mpR->mbModeChanged, 0);
}
