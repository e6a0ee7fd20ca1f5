// The Win32/GDI stand-in: windows that own an RGBA8 pixel buffer, their
// device contexts, a scriptable display with its modes and gamma ramp,
// pixel-format lists, message boxes and version, and the failures a test
// asks for. All state sits in one place, guarded by one lock.
#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KeepLast.h"
#include "KorWin32Control.h"
#include "WinGdi.h"

namespace {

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

SState &sState()
{
  static SState *state = [] {
    SState *s = new SState;
    return s;
  }();
  return *state;
}

// The desktop window is a fixed address that no window record ever has.
char sDesktopTag;
HWND sDesktopWnd() { return reinterpret_cast<HWND>(&sDesktopTag); }

std::string sLower(const char *text)
{
  std::string s = text ? text : "";
  for (char &c : s)
    c = (char)tolower((unsigned char)c);
  return s;
}

void sLog(SState &s, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void sLog(SState &s, const char *fmt, ...)
{
  char line[512];
  va_list args;
  va_start(args, fmt);
  vsnprintf(line, sizeof(line), fmt, args);
  va_end(args);
  gfKeepLast(s.journal, std::string(line), KOR_JOURNAL_KEEP, s.journalDropped);
}

// Takes one scripted failure of the point, if any is left.
bool sFails(SState &s, EKorFail point)
{
  int &n = s.failures[point];
  if (n == 0)
    return false;
  if (n > 0)
    n--;
  return true;
}

SWindow *sFindWindow(SState &s, HWND wnd)
{
  for (auto &w : s.windows)
    if (reinterpret_cast<HWND>(w.get()) == wnd)
      return w.get();
  return nullptr;
}

SDC *sFindDC(SState &s, HDC dc)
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

PIXELFORMATDESCRIPTOR sFormat(DWORD flags, int color, int r, int rs, int g, int gs, int b, int bs, int a, int as,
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

void sDefaults(SState &s)
{
  s.windows.clear();
  s.classes.clear();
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
  s.formats = {sFormat(hw, 32, 8, 16, 8, 8, 8, 0, 8, 24, 24, 8), sFormat(hw, 32, 8, 16, 8, 8, 8, 0, 0, 0, 24, 0),
               sFormat(hw, 16, 5, 11, 6, 5, 5, 0, 0, 0, 16, 0),
               sFormat(PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_SUPPORT_GDI | PFD_GENERIC_FORMAT, 32, 8, 16, 8,
                       8, 8, 0, 8, 24, 32, 8)};
  s.forcedFormat = -1;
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

struct SInit
{
  SInit()
  {
    SState &s = sState();
    std::lock_guard<std::mutex> g(s.lock);
    sDefaults(s);
  }
} sInit;

// The frame around a client area for a style, as AdjustWindowRect adds it.
void sFrame(DWORD style, BOOL menu, int *side, int *top)
{
  int border = (style & WS_THICKFRAME) ? 4 : (style & WS_DLGFRAME) ? 3 : (style & WS_BORDER) ? 1 : 0;
  int caption = (style & WS_CAPTION) == WS_CAPTION ? 20 : 0;
  *side = border;
  *top = border + caption + (menu ? 20 : 0);
}

void sPresent(SState &s, SWindow *w)
{
  w->presented = w->pixels;
  w->presents++;
  s.lastFrame = w->pixels;
  s.lastFrameWidth = w->clientWidth;
  s.lastFrameHeight = w->clientHeight;
  s.totalPresents++;
}

void sDestroy(SState &s, SWindow *w)
{
  if (w->dc)
    s.leakedDCs += w->dc->gets;
  HWND h = reinterpret_cast<HWND>(w);
  if (s.focus == h)
    s.focus = nullptr;
  if (s.foreground == h)
    s.foreground = nullptr;
  s.windows.erase(std::remove_if(s.windows.begin(), s.windows.end(),
                                 [w](const std::unique_ptr<SWindow> &p) { return p.get() == w; }),
                  s.windows.end());
}

bool sModeMatches(const KorDisplayMode &m, const DEVMODEA &dm, const KorDisplayMode &current)
{
  int w = (dm.dmFields & DM_PELSWIDTH) ? (int)dm.dmPelsWidth : current.width;
  int h = (dm.dmFields & DM_PELSHEIGHT) ? (int)dm.dmPelsHeight : current.height;
  int b = (dm.dmFields & DM_BITSPERPEL) ? (int)dm.dmBitsPerPel : current.bits;
  if (m.width != w || m.height != h || m.bits != b)
    return false;
  return !(dm.dmFields & DM_DISPLAYFREQUENCY) || (int)dm.dmDisplayFrequency == m.frequency;
}

void sFillMode(DEVMODEA *dm, const KorDisplayMode &m)
{
  memset(dm, 0, sizeof(*dm));
  dm->dmSize = sizeof(DEVMODEA);
  dm->dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL | DM_DISPLAYFREQUENCY;
  dm->dmPelsWidth = (DWORD)m.width;
  dm->dmPelsHeight = (DWORD)m.height;
  dm->dmBitsPerPel = (DWORD)m.bits;
  dm->dmDisplayFrequency = (DWORD)m.frequency;
}

// Lower is better: a format that lacks an asked-for capability loses to one that has it.
long sFormatScore(const PIXELFORMATDESCRIPTOR &f, const PIXELFORMATDESCRIPTOR &req)
{
  const DWORD must = PFD_DRAW_TO_WINDOW | PFD_DRAW_TO_BITMAP | PFD_SUPPORT_GDI | PFD_SUPPORT_OPENGL;
  if ((f.dwFlags & req.dwFlags & must) != (req.dwFlags & must) || f.iPixelType != req.iPixelType)
    return -1;
  long score = 0;
  if ((req.dwFlags & PFD_DOUBLEBUFFER) != (f.dwFlags & PFD_DOUBLEBUFFER))
    score += 1L << 24;
  if ((req.dwFlags & PFD_STEREO) != (f.dwFlags & PFD_STEREO))
    score += 1L << 22;
  if (f.cColorBits < req.cColorBits)
    score += 1L << 20;
  if (req.cAlphaBits && !f.cAlphaBits)
    score += 1L << 18;
  if (f.cDepthBits < req.cDepthBits)
    score += 1L << 16;
  if (f.cStencilBits < req.cStencilBits)
    score += 1L << 14;
  score += std::abs(f.cColorBits - req.cColorBits) * 64 + std::abs(f.cDepthBits - req.cDepthBits) * 2 +
           std::abs(f.cAlphaBits - req.cAlphaBits) + std::abs(f.cStencilBits - req.cStencilBits);
  return score;
}

size_t sCopyText(char *out, int size, const std::string &text)
{
  if (out && size > 0) {
    size_t n = std::min(text.size(), (size_t)size - 1);
    memcpy(out, text.data(), n);
    out[n] = 0;
  }
  return text.size();
}

} // namespace

#define LOCKED                                                                                                         \
  SState &s = sState();                                                                                                \
  std::lock_guard<std::mutex> guard(s.lock)

// ---- Window classes and windows.

ATOM RegisterClassA(const WNDCLASSA *wc)
{
  LOCKED;
  if (!wc || !wc->lpszClassName || !*wc->lpszClassName) {
    sLog(s, "RegisterClassA (none) -> 0");
    return 0;
  }
  std::string key = sLower(wc->lpszClassName);
  if (sFails(s, eKorFail_RegisterClass) || s.classes.count(key)) {
    sLog(s, "RegisterClassA %s -> 0", wc->lpszClassName);
    return 0;
  }
  SClass &c = s.classes[key];
  c.wc = *wc;
  c.name = wc->lpszClassName;
  c.menu = wc->lpszMenuName ? wc->lpszMenuName : "";
  c.wc.lpszClassName = c.name.c_str();
  c.wc.lpszMenuName = wc->lpszMenuName ? c.menu.c_str() : nullptr;
  sLog(s, "RegisterClassA %s -> 1", wc->lpszClassName);
  return (ATOM)(0xC000 + s.classes.size());
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance)
{
  LOCKED;
  auto it = s.classes.find(sLower(className));
  BOOL ok = FALSE;
  if (it != s.classes.end() && it->second.wc.hInstance == instance) {
    bool used = false;
    for (auto &w : s.windows)
      used |= sLower(w->className.c_str()) == it->first;
    if (!used) {
      s.classes.erase(it);
      ok = TRUE;
    }
  }
  sLog(s, "UnregisterClassA %s -> %d", className ? className : "(null)", ok);
  return ok;
}

HICON LoadIconA(HINSTANCE, LPCSTR) { return nullptr; }
HCURSOR LoadCursorA(HINSTANCE, LPCSTR) { return nullptr; }

HGDIOBJ GetStockObject(int object)
{
  static char stock[5];
  return object >= 0 && object < 5 ? &stock[object] : nullptr;
}

BOOL AdjustWindowRect(RECT *rect, DWORD style, BOOL menu) { return AdjustWindowRectEx(rect, style, menu, 0); }

BOOL AdjustWindowRectEx(RECT *rect, DWORD style, BOOL menu, DWORD)
{
  if (!rect)
    return FALSE;
  int side, top;
  sFrame(style, menu, &side, &top);
  rect->left -= side;
  rect->right += side;
  rect->top -= top;
  rect->bottom += side;
  return TRUE;
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y, int width,
                     int height, HWND, HMENU menu, HINSTANCE instance, void *)
{
  LOCKED;
  auto it = s.classes.find(sLower(className));
  int side, top;
  sFrame(style, menu != nullptr, &side, &top);
  int cw = width - 2 * side, ch = height - top - side;
  // The pixel buffer is refused rather than made absurdly large.
  bool bad = it == s.classes.end() || cw < 1 || ch < 1 || cw > 16384 || ch > 16384;
  if (bad || sFails(s, eKorFail_CreateWindow)) {
    sLog(s, "CreateWindowExA %s %dx%d -> 0", className ? className : "(null)", width, height);
    return nullptr;
  }
  auto w = std::make_unique<SWindow>();
  w->exStyle = exStyle;
  w->style = style;
  w->x = x, w->y = y, w->width = width, w->height = height;
  w->clientWidth = cw, w->clientHeight = ch;
  w->visible = (style & WS_VISIBLE) ? 1 : 0;
  w->className = it->second.name;
  w->title = title ? title : "";
  w->proc = it->second.wc.lpfnWndProc;
  w->instance = instance;
  w->pixels.assign((size_t)cw * ch * 4, 0);
  w->dc = std::make_unique<SDC>();
  w->dc->window = w.get();
  HWND h = reinterpret_cast<HWND>(w.get());
  s.windows.push_back(std::move(w));
  sLog(s, "CreateWindowExA %s %dx%d at %d,%d client %dx%d -> window", className, width, height, x, y, cw, ch);
  return h;
}

BOOL DestroyWindow(HWND wnd)
{
  LOCKED;
  SWindow *w = sFindWindow(s, wnd);
  BOOL ok = w && !sFails(s, eKorFail_DestroyWindow);
  if (ok)
    sDestroy(s, w);
  sLog(s, "DestroyWindow -> %d", ok);
  return ok;
}

BOOL IsWindow(HWND wnd)
{
  LOCKED;
  return sFindWindow(s, wnd) != nullptr;
}

BOOL GetClientRect(HWND wnd, RECT *rect)
{
  LOCKED;
  SWindow *w = sFindWindow(s, wnd);
  if (!w || !rect)
    return FALSE;
  *rect = RECT{0, 0, w->clientWidth, w->clientHeight};
  return TRUE;
}

BOOL ShowWindow(HWND wnd, int cmd)
{
  LOCKED;
  SWindow *w = sFindWindow(s, wnd);
  if (!w)
    return FALSE;
  BOOL was = w->visible;
  w->visible = cmd != SW_HIDE;
  sLog(s, "ShowWindow %d", cmd);
  return was;
}

BOOL UpdateWindow(HWND wnd)
{
  LOCKED;
  sLog(s, "UpdateWindow");
  return sFindWindow(s, wnd) != nullptr;
}

BOOL SetForegroundWindow(HWND wnd)
{
  LOCKED;
  if (!sFindWindow(s, wnd))
    return FALSE;
  s.foreground = wnd;
  sLog(s, "SetForegroundWindow");
  return TRUE;
}

HWND SetFocus(HWND wnd)
{
  LOCKED;
  HWND old = s.focus;
  if (wnd && !sFindWindow(s, wnd))
    return nullptr;
  s.focus = wnd;
  sLog(s, "SetFocus");
  return old;
}

HWND GetDesktopWindow() { return sDesktopWnd(); }

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type)
{
  LOCKED;
  s.messageCount++;
  s.messageText = text ? text : "";
  s.messageCaption = caption ? caption : "";
  s.messageType = type;
  sLog(s, "MessageBoxA %s -> %d", s.messageCaption.c_str(), s.messageAnswer);
  return s.messageAnswer;
}

// ---- Device contexts.

HDC GetDC(HWND wnd)
{
  LOCKED;
  if (!wnd || wnd == sDesktopWnd()) {
    if (sFails(s, eKorFail_GetDesktopDC)) {
      sLog(s, "GetDC desktop -> 0");
      return nullptr;
    }
    s.desktopDC.gets++;
    sLog(s, "GetDC desktop");
    return reinterpret_cast<HDC>(&s.desktopDC);
  }
  SWindow *w = sFindWindow(s, wnd);
  if (!w || sFails(s, eKorFail_GetDC)) {
    sLog(s, "GetDC window -> 0");
    return nullptr;
  }
  w->dc->gets++;
  sLog(s, "GetDC window");
  return reinterpret_cast<HDC>(w->dc.get());
}

int ReleaseDC(HWND wnd, HDC dc)
{
  LOCKED;
  SDC *d = sFindDC(s, dc);
  bool desktop = d == &s.desktopDC;
  bool owner = d && (desktop ? (!wnd || wnd == sDesktopWnd()) : reinterpret_cast<HWND>(d->window) == wnd);
  int ok = owner && d->gets > 0 && !sFails(s, eKorFail_ReleaseDC);
  if (ok)
    d->gets--;
  sLog(s, "ReleaseDC %s -> %d", desktop ? "desktop" : "window", ok);
  return ok;
}

HWND WindowFromDC(HDC dc)
{
  LOCKED;
  SDC *d = sFindDC(s, dc);
  if (!d)
    return nullptr;
  return d->window ? reinterpret_cast<HWND>(d->window) : sDesktopWnd();
}

int GetDeviceCaps(HDC dc, int index)
{
  LOCKED;
  SDC *d = sFindDC(s, dc);
  if (!d)
    return 0;
  switch (index) {
  case BITSPIXEL:
    return s.current.bits;
  case PLANES:
    return 1;
  case HORZRES:
    return d->window ? d->window->clientWidth : s.current.width;
  case VERTRES:
    return d->window ? d->window->clientHeight : s.current.height;
  default:
    return 0;
  }
}

// ---- Display modes.

LONG ChangeDisplaySettingsA(DEVMODEA *mode, DWORD flags)
{
  LOCKED;
  KorDisplayChange c{};
  c.flags = flags;
  if (!mode) {
    c.restore = 1;
    s.current = s.registry;
    c.result = DISP_CHANGE_SUCCESSFUL;
    s.changes.push_back(c);
    sLog(s, "ChangeDisplaySettingsA restore -> 0");
    return c.result;
  }
  c.fields = mode->dmFields;
  c.width = (int)mode->dmPelsWidth;
  c.height = (int)mode->dmPelsHeight;
  c.bits = (int)mode->dmBitsPerPel;
  c.frequency = (int)mode->dmDisplayFrequency;
  const KorDisplayMode *match = nullptr;
  if (mode->dmSize != sizeof(DEVMODEA))
    c.result = DISP_CHANGE_BADPARAM;
  else if (!s.queuedResults.empty()) {
    c.result = s.queuedResults.front();
    s.queuedResults.erase(s.queuedResults.begin());
  } else {
    for (const KorDisplayMode &m : s.modes)
      if (!match && sModeMatches(m, *mode, s.current))
        match = &m;
    c.result = match ? match->result : DISP_CHANGE_BADMODE;
  }
  if (c.result == DISP_CHANGE_SUCCESSFUL && !(flags & CDS_TEST)) {
    KorDisplayMode now = s.current;
    if (mode->dmFields & DM_PELSWIDTH)
      now.width = c.width;
    if (mode->dmFields & DM_PELSHEIGHT)
      now.height = c.height;
    if (mode->dmFields & DM_BITSPERPEL)
      now.bits = c.bits;
    now.frequency = (mode->dmFields & DM_DISPLAYFREQUENCY) ? c.frequency : match ? match->frequency : now.frequency;
    s.current = now;
    if (flags & CDS_UPDATEREGISTRY)
      s.registry = now;
  }
  s.changes.push_back(c);
  sLog(s, "ChangeDisplaySettingsA %dx%dx%d -> %d", c.width, c.height, c.bits, (int)c.result);
  return c.result;
}

BOOL EnumDisplaySettingsA(LPCSTR, DWORD index, DEVMODEA *mode)
{
  LOCKED;
  if (!mode)
    return FALSE;
  if (index == ENUM_CURRENT_SETTINGS)
    sFillMode(mode, s.current);
  else if (index == ENUM_REGISTRY_SETTINGS)
    sFillMode(mode, s.registry);
  else if (index < s.modes.size())
    sFillMode(mode, s.modes[index]);
  else
    return FALSE;
  return TRUE;
}

// ---- Pixel formats.

int ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR *pfd)
{
  LOCKED;
  int best = 0;
  if (sFindDC(s, dc) && pfd) {
    if (s.forcedFormat >= 0)
      best = s.forcedFormat;
    else {
      long bestScore = -1;
      for (size_t i = 0; i < s.formats.size(); i++) {
        long score = sFormatScore(s.formats[i], *pfd);
        if (score >= 0 && (bestScore < 0 || score < bestScore))
          bestScore = score, best = (int)i + 1;
      }
    }
  }
  sLog(s, "ChoosePixelFormat -> %d", best);
  return best;
}

BOOL SetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR *)
{
  LOCKED;
  SDC *d = sFindDC(s, dc);
  BOOL ok = d && d->window && format >= 1 && format <= (int)s.formats.size() &&
            (d->window->pixelFormat == 0 || d->window->pixelFormat == format) &&
            !sFails(s, eKorFail_SetPixelFormat);
  if (ok)
    d->window->pixelFormat = format;
  sLog(s, "SetPixelFormat %d -> %d", format, ok);
  return ok;
}

int DescribePixelFormat(HDC dc, int format, UINT size, PIXELFORMATDESCRIPTOR *pfd)
{
  LOCKED;
  if (!sFindDC(s, dc) || sFails(s, eKorFail_DescribePixelFormat))
    return 0;
  int n = (int)s.formats.size();
  if (format < 0 || format > n)
    return 0;
  if (format > 0 && pfd && size >= sizeof(PIXELFORMATDESCRIPTOR))
    *pfd = s.formats[format - 1];
  return n;
}

int GetPixelFormat(HDC dc)
{
  LOCKED;
  SDC *d = sFindDC(s, dc);
  return d && d->window ? d->window->pixelFormat : 0;
}

BOOL SwapBuffers(HDC dc)
{
  KorSwapHook hook;
  {
    LOCKED;
    SDC *d = sFindDC(s, dc);
    if (!d || !d->window || sFails(s, eKorFail_SwapBuffers)) {
      sLog(s, "SwapBuffers -> 0");
      return FALSE;
    }
    hook = s.swapHook;
  }
  // The hook may call back into the stand-in, so it runs outside the lock.
  if (hook)
    hook(dc);
  KorPresentDC(dc);
  return TRUE;
}

// ---- Gamma.

BOOL GetDeviceGammaRamp(HDC dc, void *ramp)
{
  LOCKED;
  BOOL ok = sFindDC(s, dc) && ramp && !sFails(s, eKorFail_GetDeviceGammaRamp);
  if (ok)
    memcpy(ramp, s.ramp, sizeof(s.ramp));
  sLog(s, "GetDeviceGammaRamp -> %d", ok);
  return ok;
}

BOOL SetDeviceGammaRamp(HDC dc, void *ramp)
{
  LOCKED;
  BOOL ok = sFindDC(s, dc) && ramp && !sFails(s, eKorFail_SetDeviceGammaRamp);
  if (ok) {
    memcpy(s.ramp, ramp, sizeof(s.ramp));
    s.rampSets++;
  }
  sLog(s, "SetDeviceGammaRamp -> %d", ok);
  return ok;
}

BOOL GetVersionExA(OSVERSIONINFOA *info)
{
  LOCKED;
  BOOL ok = info && info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOA) && !sFails(s, eKorFail_GetVersionEx);
  if (ok)
    *info = s.version;
  sLog(s, "GetVersionExA -> %d", ok);
  return ok;
}

// ---- Driver and host helpers.

int KorGetDCSurface(HDC dc, void **pixels, int *width, int *height, int *colorBits, int *depthBits,
                    int *stencilBits)
{
  LOCKED;
  SDC *d = sFindDC(s, dc);
  if (!d || !d->window)
    return 0;
  SWindow *w = d->window;
  const PIXELFORMATDESCRIPTOR *f =
    w->pixelFormat >= 1 && w->pixelFormat <= (int)s.formats.size() ? &s.formats[w->pixelFormat - 1] : nullptr;
  if (pixels)
    *pixels = w->pixels.data();
  if (width)
    *width = w->clientWidth;
  if (height)
    *height = w->clientHeight;
  if (colorBits)
    *colorBits = f ? f->cColorBits : 0;
  if (depthBits)
    *depthBits = f ? f->cDepthBits : 0;
  if (stencilBits)
    *stencilBits = f ? f->cStencilBits : 0;
  return 1;
}

void KorPresentDC(HDC dc)
{
  LOCKED;
  SDC *d = sFindDC(s, dc);
  if (!d || !d->window)
    return;
  sPresent(s, d->window);
  sLog(s, "Present %d", d->window->presents);
}

void KorSetSwapHook(KorSwapHook hook)
{
  LOCKED;
  s.swapHook = hook;
}

int KorGetPresentedFrame(HWND wnd, void *pixels, int size, int *width, int *height)
{
  LOCKED;
  const std::vector<uint8_t> *frame = &s.lastFrame;
  int w = s.lastFrameWidth, h = s.lastFrameHeight, count = s.totalPresents;
  if (wnd) {
    SWindow *win = sFindWindow(s, wnd);
    if (!win)
      return 0;
    frame = &win->presented;
    w = win->clientWidth, h = win->clientHeight, count = win->presents;
  }
  if (count == 0)
    return 0;
  if (width)
    *width = w;
  if (height)
    *height = h;
  if (pixels && size > 0)
    memcpy(pixels, frame->data(), std::min((size_t)size, frame->size()));
  return count;
}

// ---- Control.

void KorWin32Reset()
{
  LOCKED;
  sDefaults(s);
}

void KorSetDisplayModes(const KorDisplayMode *modes, int count)
{
  LOCKED;
  s.modes.assign(modes, modes + std::max(count, 0));
}

void KorSetDesktopMode(int width, int height, int bits, int frequency)
{
  LOCKED;
  s.registry = s.current = KorDisplayMode{width, height, bits, frequency, 0};
}

void KorQueueDisplayChangeResult(LONG result)
{
  LOCKED;
  s.queuedResults.push_back(result);
}

void KorGetCurrentDisplayMode(int *width, int *height, int *bits, int *frequency)
{
  LOCKED;
  if (width)
    *width = s.current.width;
  if (height)
    *height = s.current.height;
  if (bits)
    *bits = s.current.bits;
  if (frequency)
    *frequency = s.current.frequency;
}

int KorIsDisplayModeChanged()
{
  LOCKED;
  const KorDisplayMode &a = s.current, &b = s.registry;
  return a.width != b.width || a.height != b.height || a.bits != b.bits || a.frequency != b.frequency;
}

int KorGetDisplayChangeCount()
{
  LOCKED;
  return (int)s.changes.size();
}

int KorGetDisplayChange(int index, KorDisplayChange *change)
{
  LOCKED;
  if (index < 0 || index >= (int)s.changes.size() || !change)
    return 0;
  *change = s.changes[index];
  return 1;
}

void KorSetMessageBoxAnswer(int answer)
{
  LOCKED;
  s.messageAnswer = answer;
}

int KorGetMessageBoxCount()
{
  LOCKED;
  return s.messageCount;
}

int KorGetLastMessageBox(char *text, int textSize, char *caption, int captionSize, UINT *type)
{
  LOCKED;
  if (!s.messageCount)
    return 0;
  sCopyText(text, textSize, s.messageText);
  sCopyText(caption, captionSize, s.messageCaption);
  if (type)
    *type = s.messageType;
  return 1;
}

void KorSetPixelFormats(const PIXELFORMATDESCRIPTOR *formats, int count)
{
  LOCKED;
  s.formats.assign(formats, formats + std::max(count, 0));
}

void KorSetChosenPixelFormat(int index)
{
  LOCKED;
  s.forcedFormat = index;
}

void KorSetGammaRamp(const WORD *ramp)
{
  LOCKED;
  memcpy(s.ramp, ramp, sizeof(s.ramp));
}

void KorGetGammaRamp(WORD *ramp)
{
  LOCKED;
  memcpy(ramp, s.ramp, sizeof(s.ramp));
}

int KorGetGammaSetCount()
{
  LOCKED;
  return s.rampSets;
}

void KorSetVersion(DWORD major, DWORD minor, DWORD build, DWORD platform, const char *csd)
{
  LOCKED;
  s.version.dwMajorVersion = major;
  s.version.dwMinorVersion = minor;
  s.version.dwBuildNumber = build;
  s.version.dwPlatformId = platform;
  snprintf(s.version.szCSDVersion, sizeof(s.version.szCSDVersion), "%s", csd ? csd : "");
}

void KorSetFailure(EKorFail point, int count)
{
  LOCKED;
  if (point >= 0 && point < eKorFail_Count)
    s.failures[point] = count;
}

int KorGetWindowCount()
{
  LOCKED;
  return (int)s.windows.size();
}

int KorGetClassCount()
{
  LOCKED;
  return (int)s.classes.size();
}

int KorGetDCCount()
{
  LOCKED;
  int n = s.desktopDC.gets + s.leakedDCs;
  for (auto &w : s.windows)
    n += w->dc->gets;
  return n;
}

int KorGetWindowInfo(HWND wnd, KorWindowInfo *info)
{
  LOCKED;
  SWindow *w = wnd ? sFindWindow(s, wnd) : s.windows.empty() ? nullptr : s.windows.back().get();
  if (!w || !info)
    return 0;
  *info = KorWindowInfo{};
  HWND h = reinterpret_cast<HWND>(w);
  info->exStyle = w->exStyle;
  info->style = w->style;
  info->x = w->x, info->y = w->y, info->width = w->width, info->height = w->height;
  info->clientWidth = w->clientWidth, info->clientHeight = w->clientHeight;
  info->visible = w->visible;
  info->focused = s.focus == h;
  info->foreground = s.foreground == h;
  info->pixelFormat = w->pixelFormat;
  snprintf(info->className, sizeof(info->className), "%s", w->className.c_str());
  snprintf(info->title, sizeof(info->title), "%s", w->title.c_str());
  return 1;
}

int KorGetClassInfo(const char *name, WNDCLASSA *wc)
{
  LOCKED;
  auto it = s.classes.find(sLower(name));
  if (it == s.classes.end())
    return 0;
  if (wc)
    *wc = it->second.wc;
  return 1;
}

int KorGetJournal(char *text, int size)
{
  LOCKED;
  std::string all;
  for (const std::string &line : s.journal) {
    all += line;
    all += '\n';
  }
  return (int)sCopyText(text, size, all);
}

int KorGetJournalDropped()
{
  LOCKED;
  return (int)s.journalDropped;
}

void KorClearJournal()
{
  LOCKED;
  s.journal.clear();
  s.journalDropped = 0;
}
