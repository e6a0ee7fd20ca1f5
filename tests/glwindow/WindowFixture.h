// A renderer on the Win32 stand-in with a scriptable fake driver behind the
// WGL entry points: contexts are counted, each call can be made to fail.
#pragma once

#include <string>
#include <vector>

#include "KorWin32Control.h"
#include "Render3DOpenGL.h"
#include "TestHost.h"
#include "WindowEntryPoints.h"

struct SFakeDriver
{
  int mLiveContexts = 0;
  int mCreated = 0;
  int mFailCreate = 0, mFailMakeCurrent = 0, mFailDelete = 0, mFailRelease = 0;
  int mChooseResult = -1; // -1: GDI's choice
  HGLRC mCurrent = nullptr;
  std::string mRenderer = "Fake Renderer";
  std::vector<std::string> mCalls;
  int mGamma3DFXGets = 0, mGamma3DFXSets = 0;
};
extern SFakeDriver gFake;

class WindowTest : public HostTest
{
protected:
  void SetUp() override;
  void TearDown() override;

  // The log lines from the first one holding from, in order.
  std::vector<std::string> mfLogLines() const;
  bool mfLogged(const std::string &line) const;
  // Position of the first line equal to line at or after start, or -1.
  int mfFind(const std::string &line, int start = 0) const;
  std::string mfVar(const char *name);
  void mfSetVar(const char *name, const char *value);
  // No window, class, DC or context left, desktop mode in force.
  void mfExpectNothingLeft();

  CRender3DOpenGL *mpR = nullptr;
};
