// What the parts of the Win32/GDI stand-in share: its one state record, the
// lock that guards it, and the look-ups every part makes.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KorWin32Control.h"
#include "WinGdi.h"

namespace korwin {

struct SDC;

struct SWindow
{
  DWORD exStyle = 0, style = 0;
  int x = 0, y = 0, width = 0, height = 0;
  int clientWidth = 0, clientHeight = 0;
  int visible = 0;
  std::string className, title;
  WNDPROC proc = nullptr;
  HINSTANCE instance = nullptr;
  int pixelFormat = 0;
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> presented;
  int presents = 0;
  std::unique_ptr<SDC> dc;
};

struct SDC
{
  SWindow *window = nullptr; // null: the desktop's
  int gets = 0;              // handed out and not released
};

struct SClass
{
  WNDCLASSA wc{};
  std::string name, menu;
};

struct SState
{
  std::mutex lock;
  std::vector<std::unique_ptr<SWindow>> windows;
  std::map<std::string, SClass> classes; // by lower-cased name
  SDC desktopDC;
  int leakedDCs = 0; // gets of DCs whose window went away unreleased
  HWND focus = nullptr, foreground = nullptr;

  KorDisplayMode registry{}, current{};
  std::vector<KorDisplayMode> modes;
  std::vector<LONG> queuedResults;
  std::vector<KorDisplayChange> changes;

  int messageAnswer = IDOK, messageCount = 0;
  std::string messageText, messageCaption;
  UINT messageType = 0;

  std::vector<PIXELFORMATDESCRIPTOR> formats;
  int forcedFormat = -1;

  WORD ramp[768];
  int rampSets = 0;

  OSVERSIONINFOA version{};
  int failures[eKorFail_Count] = {};
  KorSwapHook swapHook = nullptr;

  std::vector<std::string> journal;
  size_t journalDropped = 0;

  std::vector<uint8_t> lastFrame;
  int lastFrameWidth = 0, lastFrameHeight = 0, totalPresents = 0;
};

SState &gfWin32State();
// The desktop window is a fixed address that no window record ever has.
HWND gfDesktopWnd();
std::string gfLower(const char *text);
void gfWinLog(SState &s, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// Takes one scripted failure of the point, if any is left.
bool gfFails(SState &s, EKorFail point);
SWindow *gfFindWindow(SState &s, HWND wnd);
SDC *gfFindDC(SState &s, HDC dc);
// Everything back to the state a process starts with.
void gfResetState(SState &s);

} // namespace korwin

// Every call takes the one lock for its whole run.
#define LOCKED                                                                                                         \
  korwin::SState &s = korwin::gfWin32State();                                                                          \
  std::lock_guard<std::mutex> guard(s.lock)
