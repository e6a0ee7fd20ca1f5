// The Win32/GDI stand-in: windows that own an RGBA8 pixel buffer, their
// device contexts, a scriptable display with its modes and gamma ramp,
// pixel-format lists, message boxes and version, and the failures a test
// asks for. All state sits in one place, guarded by one lock.
// This part: the calls drivers and the host make, and the control calls
// tests script the stand-in with.
#include <algorithm>
#include <cstring>

#include "Win32Internal.h"

using namespace korwin;

namespace {

// Takes full copies of the pixels, one kept with the window and one in the shared state. Later
// drawing into w->pixels therefore changes neither, and the shared copy doesn't depend on the
// window. The caller must already hold the lock.
void sPresent(SState &s, SWindow *w)
{
  w->presented = w->pixels;
  w->presents++;
  s.lastFrame = w->pixels;
  s.lastFrameWidth = w->clientWidth;
  s.lastFrameHeight = w->clientHeight;
  s.totalPresents++;
}

// Returns the full length of the text without the terminator, even when less was copied. With size
// 4, "hello" is stored as "hel" plus the zero and 5 comes back. A null out or a size below 1
// writes nothing and only measures.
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

// ---- Driver and host helpers.

int KorGetDCSurface(HDC dc, void **pixels, int *width, int *height, int *colorBits, int *depthBits,
                    int *stencilBits)
{
  LOCKED;
  SDC *d = gfFindDC(s, dc);
  if (!d || !d->window)
    return 0;
  SWindow *w = d->window;
  // Pixel format numbers start at 1, so format 1 is s.formats[0]. A number outside the list gives
  // null, and the bit counts below are then reported as 0 while the call still succeeds.
  const PIXELFORMATDESCRIPTOR *f =
    w->pixelFormat >= 1 && w->pixelFormat <= (int)s.formats.size() ? &s.formats[w->pixelFormat - 1] : nullptr;
  // The caller gets the window's own buffer, not a copy, and uses it after the lock is released.
  // The pointer holds only as long as that buffer is neither resized nor freed.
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
  SDC *d = gfFindDC(s, dc);
  if (!d || !d->window)
    return;
  sPresent(s, d->window);
  // sPresent has already raised the counter, so a window's first present is logged as 1.
  gfWinLog(s, "Present %d", d->window->presents);
}

void KorSetSwapHook(KorSwapHook hook)
{
  LOCKED;
  s.swapHook = hook;
}

// A null wnd asks for the last frame presented by whichever window. The result is the number of
// presents, so 0 means there is no frame, and the outputs are then left untouched. The size is in
// bytes, and a short buffer receives just the start of the frame.
int KorGetPresentedFrame(HWND wnd, void *pixels, int size, int *width, int *height)
{
  LOCKED;
  const std::vector<uint8_t> *frame = &s.lastFrame;
  int w = s.lastFrameWidth, h = s.lastFrameHeight, count = s.totalPresents;
  if (wnd) {
    SWindow *win = gfFindWindow(s, wnd);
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
  gfResetState(s);
}

void KorSetDisplayModes(const KorDisplayMode *modes, int count)
{
  LOCKED;
  // A negative count is treated as 0 and empties the list.
  s.modes.assign(modes, modes + std::max(count, 0));
}

void KorSetDesktopMode(int width, int height, int bits, int frequency)
{
  LOCKED;
  // Both modes are set together, so KorIsDisplayModeChanged reports 0 right after this call.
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
  // Until a message box has been counted, the outputs keep what the caller had in them.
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
  // Copies the whole ramp, so the caller's array must be at least as large as s.ramp. rampSets
  // stays as it is, which keeps this call out of KorGetGammaSetCount.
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
  // A new count replaces the earlier one for that point; a point out of range is ignored.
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
  // Adds up outstanding gets, not distinct contexts: one on the desktop, none leaked and two on a
  // single window give 3.
  int n = s.desktopDC.gets + s.leakedDCs;
  for (auto &w : s.windows)
    n += w->dc->gets;
  return n;
}

int KorGetWindowInfo(HWND wnd, KorWindowInfo *info)
{
  LOCKED;
  // A null wnd picks the last entry of the window list, if there is one.
  SWindow *w = wnd ? gfFindWindow(s, wnd) : s.windows.empty() ? nullptr : s.windows.back().get();
  if (!w || !info)
    return 0;
  *info = KorWindowInfo{};
  // A window's handle is its address, which lets it be compared with the stored focus and
  // foreground handles.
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
  // The key is the name as gfLower returns it, so entries must be stored under that same form.
  auto it = s.classes.find(gfLower(name));
  if (it == s.classes.end())
    return 0;
  if (wc)
    *wc = it->second.wc;
  return 1;
}

// Each line ends in a newline: "a" and "bc" give 5 characters. Callers can pass a null text to
// learn the length, then supply a buffer one byte larger for the terminator.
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
  // The dropped count restarts with the journal, so both describe the same stretch of logging.
  s.journalDropped = 0;
}
