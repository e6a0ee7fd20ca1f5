// The stand-in's state record, its defaults and the shared look-ups.
#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>

#include "KeepLast.h"
#include "Win32Internal.h"

namespace korwin {

SState &gfWin32State()
{
  // Built on first use, so it exists whichever static initialiser asks first, and not deleted, so
  // calls made late in process exit still find it.
  static SState *state = [] {
    SState *s = new SState;
    return s;
  }();
  return *state;
}

// The desktop window is a fixed address that no window record ever has.
static char sDesktopTag;
HWND gfDesktopWnd() { return reinterpret_cast<HWND>(&sDesktopTag); }

std::string gfLower(const char *text)
{
  // A null name becomes the empty string, which RegisterClassA never accepts, so looking it up
  // finds no class.
  std::string s = text ? text : "";
  // tolower is undefined for negative values other than EOF, which a plain char above 127 can be,
  // hence the cast.
  for (char &c : s)
    c = (char)tolower((unsigned char)c);
  return s;
}

void gfWinLog(SState &s, const char *fmt, ...)
{
  char line[512];
  va_list args;
  va_start(args, fmt);
  // A longer line is cut to 511 characters plus the terminator.
  vsnprintf(line, sizeof(line), fmt, args);
  va_end(args);
  gfKeepLast(s.journal, std::string(line), KOR_JOURNAL_KEEP, s.journalDropped);
}

// Takes one scripted failure of the point, if any is left.
bool gfFails(SState &s, EKorFail point)
{
  int &n = s.failures[point];
  if (n == 0)
    return false;
  // A count of 2 fails two calls and then rests at 0; a negative count is not lowered and goes on
  // failing.
  if (n > 0)
    n--;
  return true;
}

SWindow *gfFindWindow(SState &s, HWND wnd)
{
  // The handle is compared but not followed, so one whose window is gone simply finds nothing.
  for (auto &w : s.windows)
    if (reinterpret_cast<HWND>(w.get()) == wnd)
      return w.get();
  return nullptr;
}

SDC *gfFindDC(SState &s, HDC dc)
{
  if (!dc)
    return nullptr;
  if (reinterpret_cast<HDC>(&s.desktopDC) == dc)
    return &s.desktopDC;
  for (auto &w : s.windows)
    if (reinterpret_cast<HDC>(w->dc.get()) == dc)
      return w->dc.get();
  return nullptr;
}

static PIXELFORMATDESCRIPTOR sFormat(DWORD flags, int color, int r, int rs, int g, int gs, int b, int bs, int a, int as,
                              int depth, int stencil)
{
  PIXELFORMATDESCRIPTOR p{};
  p.nSize = sizeof(p);
  p.nVersion = 1;
  p.dwFlags = flags;
  p.iPixelType = PFD_TYPE_RGBA;
  p.cColorBits = (BYTE)color;
  p.cRedBits = (BYTE)r, p.cRedShift = (BYTE)rs;
  p.cGreenBits = (BYTE)g, p.cGreenShift = (BYTE)gs;
  p.cBlueBits = (BYTE)b, p.cBlueShift = (BYTE)bs;
  p.cAlphaBits = (BYTE)a, p.cAlphaShift = (BYTE)as;
  p.cDepthBits = (BYTE)depth;
  p.cStencilBits = (BYTE)stencil;
  p.iLayerType = PFD_MAIN_PLANE;
  return p;
}

void gfResetState(SState &s)
{
  // The windows go without any WM_DESTROY, and the DCs they own go with them.
  s.windows.clear();
  s.classes.clear();
  // Assigned in place, so the desktop DC's handle keeps its address across a reset.
  s.desktopDC = SDC{};
  s.leakedDCs = 0;
  s.focus = s.foreground = nullptr;
  s.registry = s.current = KorDisplayMode{1024, 768, 32, 60, 0};
  s.modes = {{640, 480, 16, 60, 0},  {640, 480, 32, 60, 0},   {800, 600, 16, 60, 0},
             {800, 600, 32, 60, 0},  {1024, 768, 16, 60, 0},  {1024, 768, 32, 60, 0},
             {1280, 1024, 32, 60, 0}};
  s.queuedResults.clear();
  s.changes.clear();
  s.messageAnswer = IDOK;
  s.messageCount = 0;
  s.messageText.clear();
  s.messageCaption.clear();
  s.messageType = 0;
  const DWORD hw = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  // List order fixes the index callers see: the first entry is format 1. The last is the only one
  // without a double buffer.
  s.formats = {sFormat(hw, 32, 8, 16, 8, 8, 8, 0, 8, 24, 24, 8), sFormat(hw, 32, 8, 16, 8, 8, 8, 0, 0, 0, 24, 0),
               sFormat(hw, 16, 5, 11, 6, 5, 5, 0, 0, 0, 16, 0),
               sFormat(PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_SUPPORT_GDI | PFD_GENERIC_FORMAT, 32, 8, 16, 8,
                       8, 8, 0, 8, 24, 32, 8)};
  s.forcedFormat = -1;
  // The last entry of each colour is 255 x 257 = 65535, the top of the 16-bit range.
  for (int c = 0; c < 3; c++)
    for (int i = 0; i < 256; i++)
      s.ramp[c * 256 + i] = (WORD)(i * 257);
  s.rampSets = 0;
  s.version = OSVERSIONINFOA{};
  s.version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
  s.version.dwMajorVersion = 5;
  s.version.dwMinorVersion = 1;
  s.version.dwBuildNumber = 2600;
  s.version.dwPlatformId = VER_PLATFORM_WIN32_NT;
  std::fill(std::begin(s.failures), std::end(s.failures), 0);
  s.swapHook = nullptr;
  s.journal.clear();
  s.journalDropped = 0;
  s.lastFrame.clear();
  s.lastFrameWidth = s.lastFrameHeight = s.totalPresents = 0;
}

namespace {
// Its constructor runs at load time, so the defaults are in place without a call to KorWin32Reset.
struct SInit
{
  SInit()
  {
    SState &s = gfWin32State();
    std::lock_guard<std::mutex> g(s.lock);
    gfResetState(s);
  }
} sInit;
} // namespace

} // namespace korwin
