// A renderer linked into the test with a recording host, and the drivers
// opened the way an open opens them. The recording driver is also opened by
// the test itself, to script it and read what it received.
#pragma once

#include <dlfcn.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "BinDir.h"
#include "ConsoleVars.h"
#include "GLConsoleVars.h"
#include "GLLibrary.h"
#include "GLLog.h"
#include "Render3DOpenGL.h"
#include "TestHost.h"


// The recorder's control functions.
struct SRecorder
{
  void *mLib = nullptr;
  void (*Reset)() = nullptr;
  void (*SetExtensions)(const char *) = nullptr;
  void (*SetMissing)(const char *, int) = nullptr;
  void (*FailCall)(const char *, int) = nullptr;
  int (*NumCalls)() = nullptr;
  const char *(*Call)(int) = nullptr;
  void (*ClearCalls)() = nullptr;
  int (*CountCalls)(const char *) = nullptr;
  void (*LosePbuffers)() = nullptr;
  void *(*CreateSurface)(int, int, int, int) = nullptr;
  void (*DestroySurface)(void *) = nullptr;
  void *(*SurfacePixels)(void *) = nullptr;

  // Succeeds only if the library exports KorDrvCreateSurface. The other functions may be null, so
  // callers test Reset and NumCalls before use.
  bool mfOpen(const char *name)
  {
    std::string path = gfBinDir() + "/" + name;
    // RTLD_NOW makes an unresolved symbol fail here and not at some later call. RTLD_LOCAL keeps
    // the driver's symbols out of the global scope; they are reached through the handle.
    mLib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!mLib)
      return false;
    bind(Reset, "KorRecReset");
    bind(SetExtensions, "KorRecSetExtensions");
    bind(SetMissing, "KorRecSetMissing");
    bind(FailCall, "KorRecFailCall");
    bind(NumCalls, "KorRecNumCalls");
    bind(Call, "KorRecCall");
    bind(ClearCalls, "KorRecClearCalls");
    bind(CountCalls, "KorRecCountCalls");
    bind(LosePbuffers, "KorRecLosePbuffers");
    bind(CreateSurface, "KorDrvCreateSurface");
    bind(DestroySurface, "KorDrvDestroySurface");
    bind(SurfacePixels, "KorDrvSurfacePixels");
    return CreateSurface != nullptr;
  }
  // Clears the handle only, so no recorder function may be called after this until the next
  // mfOpen.
  void mfClose()
  {
    if (mLib)
      dlclose(mLib);
    mLib = nullptr;
  }
  std::vector<std::string> mfCalls() const
  {
    std::vector<std::string> v;
    // Without NumCalls the list is empty. Each text is copied into a string, so the list stays
    // valid after ClearCalls.
    for (int i = 0; NumCalls && i < NumCalls(); i++)
      v.push_back(Call(i));
    return v;
  }
  // T comes from the member passed in, which gives the cast its type; a name that is not exported
  // leaves null.
  template <class T> void bind(T &fn, const char *name) { fn = reinterpret_cast<T>(dlsym(mLib, name)); }
};

class GLTest : public HostTest
{
protected:
  void SetUp() override
  {
    HostTest::SetUp();
    ASSERT_TRUE(mRec.mfOpen("GLRecorder.so")) << dlerror();
    if (mRec.Reset)
      mRec.Reset();
    void *block = gfHostAlloc(sizeof(CRender3DOpenGL), "new CRender3DOpenGL");
    // Cleared before the placement new, so the constructor runs on zeroed memory.
    memset(block, 0, sizeof(CRender3DOpenGL));
    mpR = new (block) CRender3DOpenGL(0, 0);
    gRenderer = mpR;
  }
  void TearDown() override
  {
    // Null if SetUp stopped before the renderer was made. Otherwise the context goes first, as
    // releasing it calls into the driver, then the wrappers and the log file, and the library only
    // after them.
    if (mpR) {
      mfRelease();
      mpR->mfSetLogWrappers(0);
      mpR->mfCloseLogFile();
      mpR->mfFreeLibrary();
      delete mpR;
      gRenderer = nullptr;
    }
    mpR = nullptr;
    // Undoes a test's scripting through the test's own handle, which keeps the library loaded
    // after the renderer has freed its own.
    if (mRec.Reset)
      mRec.Reset();
    mRec.mfClose();
    HostTest::TearDown();
  }

  // Loads the selected driver and looks the table up as an open does first.
  bool mfOpenDriver(const char *selection)
  {
    snprintf(host().mDriverName, sizeof(host().mDriverName), "%s", selection);
    // On failure the support flag and the function table are left untouched by this method.
    if (!mpR->mfLoadLibrary())
      return false;
    gGLSupport.GL = 1;
    mpR->mfFindProcs(0);
    return true;
  }

  // A context on a private pixel buffer of the loaded driver.
  bool mfMakeContext(int width = 16, int height = 16)
  {
    typedef HDC (*TCreate)(int, int, int, int);
    auto create = reinterpret_cast<TCreate>(GetProcAddress(mpR->mGLC.mhLibHandle, "KorDrvCreateSurface"));
    if (!create || !wglCreateContext || !wglMakeCurrent)
      return false;
    mDC = create(width, height, 24, 8);
    mRC = wglCreateContext(mDC);
    return mRC && wglMakeCurrent(mDC, mRC);
  }
  void mfRelease()
  {
    if (mRC && wglMakeCurrent && wglDeleteContext) {
      // The context is made not current before it is deleted, and deleted before its surface. Both
      // handles end null, so a second call does nothing.
      wglMakeCurrent(nullptr, nullptr);
      wglDeleteContext(mRC);
    }
    mRC = nullptr;
    // The destroy function lives in the driver, so this needs the library still loaded.
    if (mDC && mpR->mGLC.mhLibHandle) {
      typedef void (*TDestroy)(HDC);
      if (auto destroy = reinterpret_cast<TDestroy>(GetProcAddress(mpR->mGLC.mhLibHandle, "KorDrvDestroySurface")))
        destroy(mDC);
    }
    mDC = nullptr;
  }

  void mfSetVar(const char *name, const char *value) { host().mConsole.mfSet(name, value); }

  bool mfLogHas(const std::string &text) { return host().mLog.mfHas(CHostLog::LK_Log, text); }

  SRecorder mRec;
  CRender3DOpenGL *mpR = nullptr;
  HDC mDC = nullptr;
  HGLRC mRC = nullptr;
};
