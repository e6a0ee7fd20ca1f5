// Window classes, windows and their device contexts.
#include <algorithm>
#include <cstring>

#include "Win32Internal.h"

using namespace korwin;

namespace {

// The frame around a client area for a style, as AdjustWindowRect adds it.
void sFrame(DWORD style, BOOL menu, int *side, int *top)
{
  // The widest frame wins when several bits are set, so the tests run from the thick frame down.
  int border = (style & WS_THICKFRAME) ? 4 : (style & WS_DLGFRAME) ? 3 : (style & WS_BORDER) ? 1 : 0;
  // WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so both bits must be present; a plain
  // nonzero test would give a title bar to a window with only a border.
  int caption = (style & WS_CAPTION) == WS_CAPTION ? 20 : 0;
  *side = border;
  *top = border + caption + (menu ? 20 : 0);
}

// Removes the record with the lock held by the caller. Unreleased gets are first moved to the leak
// count, since the DC dies with its window, and focus and foreground are cleared so that neither
// keeps a dead handle. The erase comes last because it frees w.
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

} // namespace

// ---- Window classes and windows.

ATOM RegisterClassA(const WNDCLASSA *wc)
{
  LOCKED;
  if (!wc || !wc->lpszClassName || !*wc->lpszClassName) {
    gfWinLog(s, "RegisterClassA (none) -> 0");
    return 0;
  }
  std::string key = gfLower(wc->lpszClassName);
  // The scripted failure is tested before the duplicate check, so registering a known name again
  // also uses one up.
  if (gfFails(s, eKorFail_RegisterClass) || s.classes.count(key)) {
    gfWinLog(s, "RegisterClassA %s -> 0", wc->lpszClassName);
    return 0;
  }
  SClass &c = s.classes[key];
  c.wc = *wc;
  c.name = wc->lpszClassName;
  c.menu = wc->lpszMenuName ? wc->lpszMenuName : "";
  // The caller's strings may go away after the call, so the record points at its own copies.
  // Entries of a std::map do not move when others are added or erased, which keeps these pointers
  // valid.
  c.wc.lpszClassName = c.name.c_str();
  c.wc.lpszMenuName = wc->lpszMenuName ? c.menu.c_str() : nullptr;
  gfWinLog(s, "RegisterClassA %s -> 1", wc->lpszClassName);
  // The size already counts the new class, so the first one registered after a reset gets 0xC001.
  return (ATOM)(0xC000 + s.classes.size());
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance)
{
  LOCKED;
  auto it = s.classes.find(gfLower(className));
  BOOL ok = FALSE;
  // The class goes only for the instance that registered it, and only when no window still uses
  // it.
  if (it != s.classes.end() && it->second.wc.hInstance == instance) {
    bool used = false;
    // Windows keep the name as it was registered, while the map key is in lower case, so the name
    // is lowered before comparing.
    for (auto &w : s.windows)
      used |= gfLower(w->className.c_str()) == it->first;
    if (!used) {
      s.classes.erase(it);
      ok = TRUE;
    }
  }
  gfWinLog(s, "UnregisterClassA %s -> %d", className ? className : "(null)", ok);
  return ok;
}

HICON LoadIconA(HINSTANCE, LPCSTR) { return nullptr; }
HCURSOR LoadCursorA(HINSTANCE, LPCSTR) { return nullptr; }

HGDIOBJ GetStockObject(int object)
{
  static char stock[5];
  // The address of a distinct static byte serves as each handle: non-null and stable, but with
  // nothing behind it to read.
  return object >= 0 && object < 5 ? &stock[object] : nullptr;
}

BOOL AdjustWindowRect(RECT *rect, DWORD style, BOOL menu) { return AdjustWindowRectEx(rect, style, menu, 0); }

BOOL AdjustWindowRectEx(RECT *rect, DWORD style, BOOL menu, DWORD)
{
  if (!rect)
    return FALSE;
  int side, top;
  // This is the inverse of the client-size sum in sMakeWindow. With WS_CAPTION and no menu the
  // sides are 3 and the top 23, so a 640 x 480 client becomes 646 x 506 outside, and creation gets
  // back 646 - 6 = 640 and 506 - 23 - 3 = 480.
  sFrame(style, menu, &side, &top);
  rect->left -= side;
  rect->right += side;
  rect->top -= top;
  rect->bottom += side;
  return TRUE;
}

// Makes the window record; the messages that may still refuse it come after.
static HWND sMakeWindow(DWORD exStyle, LPCSTR className, DWORD style, int x, int y, int width, int height,
                        HMENU menu, HINSTANCE instance, WNDPROC *proc)
{
  LOCKED;
  auto it = s.classes.find(gfLower(className));
  int side, top;
  sFrame(style, menu != nullptr, &side, &top);
  int cw = width - 2 * side, ch = height - top - side;
  // The pixel buffer is refused rather than made absurdly large.
  bool bad = it == s.classes.end() || cw < 1 || ch < 1 || cw > 16384 || ch > 16384;
  // A request that is bad anyway short-circuits here and does not use up a scripted failure.
  if (bad || gfFails(s, eKorFail_CreateWindow)) {
    gfWinLog(s, "CreateWindowExA %s %dx%d -> 0", className ? className : "(null)", width, height);
    return nullptr;
  }
  auto w = std::make_unique<SWindow>();
  w->exStyle = exStyle;
  w->style = style;
  w->x = x, w->y = y, w->width = width, w->height = height;
  w->clientWidth = cw, w->clientHeight = ch;
  w->visible = (style & WS_VISIBLE) ? 1 : 0;
  w->className = it->second.name;
  w->proc = it->second.wc.lpfnWndProc;
  w->instance = instance;
  // Four bytes a pixel, all zero at first. With the limits above, the largest buffer is 16384 x
  // 16384 x 4 bytes, 1 GiB.
  w->pixels.assign((size_t)cw * ch * 4, 0);
  w->dc = std::make_unique<SDC>();
  // The window owns its DC and the DC points back at it, so the two live and die together.
  w->dc->window = w.get();
  *proc = w->proc;
  // Taken before the move, which leaves w null. Moving the unique_ptr does not move the record, so
  // the handle stays good while the list grows.
  HWND h = reinterpret_cast<HWND>(w.get());
  s.windows.push_back(std::move(w));
  gfWinLog(s, "CreateWindowExA %s %dx%d at %d,%d client %dx%d -> window", className, width, height, x, y, cw, ch);
  return h;
}

// A message goes to the window's procedure without the lock held, since the
// procedure calls back into the system; a class without one gets the default.
// Messages are no calls of the caller's: the journal leaves them out.
static LRESULT sSend(HWND wnd, WNDPROC proc, UINT msg, WPARAM wParam, LPARAM lParam)
{
  // DefWindowProcA takes the lock for WM_NCCREATE, so this must not be called with the lock held
  // even when the class has no procedure.
  return proc ? proc(wnd, msg, wParam, lParam) : DefWindowProcA(wnd, msg, wParam, lParam);
}

static void sForget(HWND wnd)
{
  LOCKED;
  // Looked up again because the procedure ran without the lock and may have removed the window
  // already; then there is nothing left to do.
  if (SWindow *w = gfFindWindow(s, wnd))
    sDestroy(s, w);
}

// The record is listed before any message goes out, so the procedure can already use the handle in
// its own calls. The title is not set by the record's making: it arrives when WM_NCCREATE reaches
// DefWindowProcA, so a procedure that answers that message itself leaves it empty.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, void *param)
{
  WNDPROC proc = nullptr;
  HWND h = sMakeWindow(exStyle, className, style, x, y, width, height, menu, instance, &proc);
  if (!h)
    return nullptr;
  // The fields run height before width and y before x, the reverse of the arguments. The record is
  // on the stack, so the procedure may use lParam only while it handles the message.
  CREATESTRUCTA cs = {param, instance, menu, parent, height, width, y, x, (LONG)style, title, className, exStyle};
  LPARAM lp = reinterpret_cast<LPARAM>(&cs);
  // FALSE to WM_NCCREATE, or -1 to WM_CREATE, and CreateWindowEx returns NULL;
  // a refused WM_CREATE destroys the window as DestroyWindow does.
  if (!sSend(h, proc, WM_NCCREATE, 0, lp)) {
    // A window refused this early gets no WM_DESTROY or WM_NCDESTROY.
    sForget(h);
    return nullptr;
  }
  if (sSend(h, proc, WM_CREATE, 0, lp) == -1) {
    sSend(h, proc, WM_DESTROY, 0, 0);
    sSend(h, proc, WM_NCDESTROY, 0, 0);
    sForget(h);
    return nullptr;
  }
  return h;
}

BOOL DestroyWindow(HWND wnd)
{
  WNDPROC proc = nullptr;
  {
    LOCKED;
    SWindow *w = gfFindWindow(s, wnd);
    BOOL ok = w && !gfFails(s, eKorFail_DestroyWindow);
    // Journalled before the messages go out, so calls the procedure makes while handling them
    // appear after this line.
    gfWinLog(s, "DestroyWindow -> %d", ok);
    if (!ok)
      return FALSE;
    // Copied so that the messages can be sent after the lock is dropped. The record stays listed
    // until sForget, so the procedure can still query the window.
    proc = w->proc;
  }
  sSend(wnd, proc, WM_DESTROY, 0, 0);
  sSend(wnd, proc, WM_NCDESTROY, 0, 0);
  sForget(wnd);
  return TRUE;
}

LRESULT DefWindowProcA(HWND wnd, UINT msg, WPARAM, LPARAM lParam)
{
  // Other messages return before the lock is taken, as they need no state.
  if (msg != WM_NCCREATE)
    return 0;
  LOCKED;
  // The default for WM_NCCREATE takes the window's title from the creation record.
  SWindow *w = gfFindWindow(s, wnd);
  const CREATESTRUCTA *cs = reinterpret_cast<const CREATESTRUCTA *>(lParam);
  if (!w || !cs)
    return FALSE;
  // The text is copied, since the creation record lasts only as long as the message; a null name
  // gives an empty title.
  w->title = cs->lpszName ? cs->lpszName : "";
  return TRUE;
}

BOOL IsWindow(HWND wnd)
{
  LOCKED;
  return gfFindWindow(s, wnd) != nullptr;
}

BOOL GetClientRect(HWND wnd, RECT *rect)
{
  LOCKED;
  SWindow *w = gfFindWindow(s, wnd);
  if (!w || !rect)
    return FALSE;
  *rect = RECT{0, 0, w->clientWidth, w->clientHeight};
  return TRUE;
}

BOOL GetWindowRect(HWND wnd, RECT *rect)
{
  LOCKED;
  SWindow *w = gfFindWindow(s, wnd);
  if (!w || !rect)
    return FALSE;
  *rect = RECT{w->x, w->y, w->x + w->width, w->y + w->height};
  return TRUE;
}

LONG SetWindowLongA(HWND wnd, int index, LONG value)
{
  LOCKED;
  SWindow *w = gfFindWindow(s, wnd);
  if (!w || (index != GWL_STYLE && index != GWL_EXSTYLE))
    return 0;
  DWORD &field = index == GWL_STYLE ? w->style : w->exStyle;
  LONG old = (LONG)field;
  // Only the style bits and visibility change here. The client area keeps its size until
  // SetWindowPos next sizes the window and works out the frame from the new style.
  field = (DWORD)value;
  if (index == GWL_STYLE)
    w->visible = (field & WS_VISIBLE) ? 1 : 0;
  gfWinLog(s, "SetWindowLongA %d 0x%08X", index, (unsigned)value);
  return old;
}

// Moves and sizes the window; the client area (and its pixel buffer) follows
// the outer size by the frame of the current style.
BOOL SetWindowPos(HWND wnd, HWND after, int x, int y, int width, int height, UINT flags)
{
  LOCKED;
  SWindow *w = gfFindWindow(s, wnd);
  if (!w)
    return FALSE;
  if (!(flags & SWP_NOMOVE))
    w->x = x, w->y = y;
  if (!(flags & SWP_NOSIZE)) {
    int side, top;
    sFrame(w->style, FALSE, &side, &top);
    int cw = width - 2 * side, ch = height - top - side;
    if (cw < 1 || ch < 1 || cw > 16384 || ch > 16384)
      return FALSE;
    w->width = width, w->height = height;
    // The buffer is remade, and so blanked, only when the client size really changes; a move or a
    // same-size call keeps the picture. Remaking it may reallocate, so earlier pointers into the
    // vector must not be kept.
    if (cw != w->clientWidth || ch != w->clientHeight) {
      w->clientWidth = cw, w->clientHeight = ch;
      w->pixels.assign((size_t)cw * ch * 4, 0);
    }
  }
  // No stacking order is kept: after matters only for its two topmost values, which set or clear
  // the style bit, and other values change nothing.
  if (!(flags & SWP_NOZORDER)) {
    if (after == HWND_TOPMOST)
      w->exStyle |= WS_EX_TOPMOST;
    else if (after == HWND_NOTOPMOST)
      w->exStyle &= ~WS_EX_TOPMOST;
  }
  if (flags & SWP_SHOWWINDOW)
    w->visible = 1;
  gfWinLog(s, "SetWindowPos %d,%d %dx%d 0x%X", x, y, width, height, flags);
  return TRUE;
}

BOOL ShowWindow(HWND wnd, int cmd)
{
  LOCKED;
  SWindow *w = gfFindWindow(s, wnd);
  if (!w)
    return FALSE;
  BOOL was = w->visible;
  // Any command but SW_HIDE shows the window; the answer is whether it was visible before, not
  // whether the call worked.
  w->visible = cmd != SW_HIDE;
  gfWinLog(s, "ShowWindow %d", cmd);
  return was;
}

BOOL UpdateWindow(HWND wnd)
{
  LOCKED;
  // No paint message is sent; the call is journalled even for an unknown window, which then gets
  // FALSE.
  gfWinLog(s, "UpdateWindow");
  return gfFindWindow(s, wnd) != nullptr;
}

BOOL SetForegroundWindow(HWND wnd)
{
  LOCKED;
  if (!gfFindWindow(s, wnd))
    return FALSE;
  s.foreground = wnd;
  gfWinLog(s, "SetForegroundWindow");
  return TRUE;
}

HWND SetFocus(HWND wnd)
{
  LOCKED;
  HWND old = s.focus;
  // Null is accepted and clears the focus. An unknown window leaves it alone and is not
  // journalled; its null answer looks the same as having had no earlier focus.
  if (wnd && !gfFindWindow(s, wnd))
    return nullptr;
  s.focus = wnd;
  gfWinLog(s, "SetFocus");
  return old;
}

HWND GetDesktopWindow() { return gfDesktopWnd(); }

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type)
{
  LOCKED;
  // Nothing is shown and nothing waits: the box is recorded and the scripted answer returned at
  // once, whichever buttons the type asks for.
  s.messageCount++;
  s.messageText = text ? text : "";
  s.messageCaption = caption ? caption : "";
  s.messageType = type;
  gfWinLog(s, "MessageBoxA %s -> %d", s.messageCaption.c_str(), s.messageAnswer);
  return s.messageAnswer;
}

// ---- Device contexts.

HDC GetDC(HWND wnd)
{
  LOCKED;
  if (!wnd || wnd == gfDesktopWnd()) {
    // The desktop has its own failure point, so a test can fail it while window DCs still work.
    if (gfFails(s, eKorFail_GetDesktopDC)) {
      gfWinLog(s, "GetDC desktop -> 0");
      return nullptr;
    }
    s.desktopDC.gets++;
    gfWinLog(s, "GetDC desktop");
    return reinterpret_cast<HDC>(&s.desktopDC);
  }
  SWindow *w = gfFindWindow(s, wnd);
  if (!w || gfFails(s, eKorFail_GetDC)) {
    gfWinLog(s, "GetDC window -> 0");
    return nullptr;
  }
  // Each call hands out the same DC for the window and adds one to its count, so each needs its
  // own ReleaseDC.
  w->dc->gets++;
  gfWinLog(s, "GetDC window");
  return reinterpret_cast<HDC>(w->dc.get());
}

int ReleaseDC(HWND wnd, HDC dc)
{
  LOCKED;
  SDC *d = gfFindDC(s, dc);
  bool desktop = d == &s.desktopDC;
  // The window passed must be the one the DC came from; for the desktop's DC, null and the desktop
  // handle both count.
  bool owner = d && (desktop ? (!wnd || wnd == gfDesktopWnd()) : reinterpret_cast<HWND>(d->window) == wnd);
  // A release beyond the number of gets is refused, which keeps the count from going below zero.
  int ok = owner && d->gets > 0 && !gfFails(s, eKorFail_ReleaseDC);
  if (ok)
    d->gets--;
  gfWinLog(s, "ReleaseDC %s -> %d", desktop ? "desktop" : "window", ok);
  return ok;
}

HWND WindowFromDC(HDC dc)
{
  LOCKED;
  SDC *d = gfFindDC(s, dc);
  if (!d)
    return nullptr;
  // A DC without a window is the desktop's, so it answers with the desktop handle rather than
  // null.
  return d->window ? reinterpret_cast<HWND>(d->window) : gfDesktopWnd();
}

int GetDeviceCaps(HDC dc, int index)
{
  LOCKED;
  SDC *d = gfFindDC(s, dc);
  if (!d)
    return 0;
  switch (index) {
  case BITSPIXEL:
    // Colour depth is the display's even for a window DC, so it follows mode changes, while the
    // two sizes below are the client area's for a window.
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
