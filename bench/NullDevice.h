// A renderer of the OpenGL backend opened on the recording driver with
// forwarding and recording off: the null device, on which a figure is the
// package's own cost. The driver is the one the benchmark binary sits beside.
#pragma once

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "GLLibrary.h"
#include "HostWndProc.h"
#include "KorWin32Control.h"
#include "Render3DOpenGL.h"
#include "TestHost.h"

struct SNullDevice
{
  CTestHost mHost;
  CRender3DOpenGL *mpR = nullptr;
  void *mRecorder = nullptr;
  bool mbOpen = false;

  SNullDevice(const char *title, int width, int height)
  {
    KorWin32Reset();
    mHost.mWndProc = reinterpret_cast<TWndProc>(gfHostWndProc);
    mHost.mConsole.mfSet("vid_width", std::to_string(width).c_str());
    mHost.mConsole.mfSet("vid_height", std::to_string(height).c_str());
    mHost.mConsole.mfSet("vid_fullscreen", "0");
    snprintf(mHost.mDriverName, sizeof(mHost.mDriverName), "%s", "KorGL.GLRecorder");
    void *block = gfHostAlloc(sizeof(CRender3DOpenGL), "new CRender3DOpenGL");
    memset(block, 0, sizeof(CRender3DOpenGL));
    mpR = new (block) CRender3DOpenGL(0, 0);
    gRenderer = mpR;
    mbOpen = mpR->mfOpen(title) != 0;
    char exe[1024];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    std::string dir = n > 0 ? std::string(exe, (size_t)n) : std::string(".");
    dir = dir.substr(0, dir.rfind('/'));
    // The package's own instance of the driver: the same library, loaded again.
    mRecorder = dlopen((dir + "/GLRecorder.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (mRecorder) {
      if (auto forwarding = (void (*)(int))dlsym(mRecorder, "KorRecSetForwarding"))
        forwarding(0);
      if (auto recording = (void (*)(int))dlsym(mRecorder, "KorRecSetRecording"))
        recording(0);
    }
  }
  ~SNullDevice()
  {
    if (mbOpen)
      mpR->mfClose(0);
    delete mpR;
    gRenderer = nullptr;
    if (mRecorder)
      dlclose(mRecorder);
    KorWin32Reset();
  }
  // A 1 x 1 texture record the batches bind, made the renderer's white.
  void mfWhiteTexture(STexPic *white)
  {
    memset(white, 0, sizeof(*white));
    GLuint name = 0;
    glGenTextures(1, &name);
    white->mAPIName = (int)name;
    white->mbLoaded = 1;
    white->mSrcWidth = white->mSrcHeight = white->mTexWidth = white->mTexHeight = 1;
    mpR->mpWhiteTexture = white;
  }
  SNullDevice(const SNullDevice &) = delete;
  SNullDevice &operator=(const SNullDevice &) = delete;
};
