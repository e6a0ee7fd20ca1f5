// Display modes, pixel formats, the gamma ramp, message boxes and the version.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Win32Internal.h"

using namespace korwin;

namespace {

// Answers the display-mode, pixel-format, buffer-swap, gamma and version calls out of the shared
// state record, touching no real display. A mode change is matched against the scripted list and
// moves the current mode, which the enumeration call reads back. A pixel format is chosen by
// score, then set on the window behind the DC, where later queries find it. The helpers here take
// no lock, while the public calls hold it for the state they use; SwapBuffers drops it before it
// runs the driver's hook and presents.
bool sModeMatches(const KorDisplayMode &m, const DEVMODEA &dm, const KorDisplayMode &current)
{
  // A field the caller did not flag counts as the current mode's value. With 1024 x 768 x 32 in
  // force, a request for only width 640 and height 480 looks for 640 x 480 x 32 and passes over
  // the 16-bit entry.
  int w = (dm.dmFields & DM_PELSWIDTH) ? (int)dm.dmPelsWidth : current.width;
  int h = (dm.dmFields & DM_PELSHEIGHT) ? (int)dm.dmPelsHeight : current.height;
  int b = (dm.dmFields & DM_BITSPERPEL) ? (int)dm.dmBitsPerPel : current.bits;
  if (m.width != w || m.height != h || m.bits != b)
    return false;
  // Frequency has no such fallback: when it is not flagged, an entry of any frequency matches.
  return !(dm.dmFields & DM_DISPLAYFREQUENCY) || (int)dm.dmDisplayFrequency == m.frequency;
}

void sFillMode(DEVMODEA *dm, const KorDisplayMode &m)
{
  memset(dm, 0, sizeof(*dm));
  // ChangeDisplaySettingsA refuses a record with another dmSize, so setting it here lets a caller
  // pass an enumerated mode straight back.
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
  // The capabilities in this set that the request names must all be present and the pixel type
  // must agree; -1 rules the format out, while usable scores start at 0.
  if ((f.dwFlags & req.dwFlags & must) != (req.dwFlags & must) || f.iPixelType != req.iPixelType)
    return -1;
  long score = 0;
  // Each shortfall costs a power of two, so with usual bit depths a wrong double-buffer flag
  // outweighs all the lesser shortfalls together.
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
  // Closeness decides among formats with the same shortfalls. For a double-buffered request of 24
  // colour and 16 depth bits, no alpha or stencil, the first default format scores 8 x 64 + 8 x 2
  // + 8 + 8 = 544 and the second 528, so the second wins.
  score += std::abs(f.cColorBits - req.cColorBits) * 64 + std::abs(f.cDepthBits - req.cDepthBits) * 2 +
           std::abs(f.cAlphaBits - req.cAlphaBits) + std::abs(f.cStencilBits - req.cStencilBits);
  return score;
}

} // namespace

// ---- Display modes.

LONG ChangeDisplaySettingsA(DEVMODEA *mode, DWORD flags)
{
  LOCKED;
  KorDisplayChange c{};
  c.flags = flags;
  // A null mode skips both the queue and the list, so a queued answer stays for the next change
  // that carries a mode.
  if (!mode) {
    c.restore = 1;
    s.current = s.registry;
    c.result = DISP_CHANGE_SUCCESSFUL;
    s.changes.push_back(c);
    gfWinLog(s, "ChangeDisplaySettingsA restore -> 0");
    return c.result;
  }
  c.fields = mode->dmFields;
  c.width = (int)mode->dmPelsWidth;
  c.height = (int)mode->dmPelsHeight;
  c.bits = (int)mode->dmBitsPerPel;
  c.frequency = (int)mode->dmDisplayFrequency;
  const KorDisplayMode *match = nullptr;
  // A wrong record size is refused before the queue is looked at, so it uses up no queued answer.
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
    // Without a requested frequency the matched entry's is taken. A queued answer leaves match
    // null, and then the current frequency stays.
    now.frequency = (mode->dmFields & DM_DISPLAYFREQUENCY) ? c.frequency : match ? match->frequency : now.frequency;
    s.current = now;
    if (flags & CDS_UPDATEREGISTRY)
      s.registry = now;
  }
  // Refused and test-only changes are recorded too, with the sizes as passed even where dmFields
  // leaves them unflagged.
  s.changes.push_back(c);
  gfWinLog(s, "ChangeDisplaySettingsA %dx%dx%d -> %d", c.width, c.height, c.bits, (int)c.result);
  return c.result;
}

BOOL EnumDisplaySettingsA(LPCSTR, DWORD index, DEVMODEA *mode)
{
  LOCKED;
  if (!mode)
    return FALSE;
  // The two special indexes are the highest DWORD values, so they are tested before the list. The
  // first index past the list answers FALSE, which ends a caller's walk.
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
  if (gfFindDC(s, dc) && pfd) {
    if (s.forcedFormat >= 0)
      best = s.forcedFormat;
    else {
      long bestScore = -1;
      for (size_t i = 0; i < s.formats.size(); i++) {
        long score = sFormatScore(s.formats[i], *pfd);
        // Only a strictly lower score replaces the best, so the earlier of two equal formats wins.
        // Indexes count from 1, which leaves 0 for no fit.
        if (score >= 0 && (bestScore < 0 || score < bestScore))
          bestScore = score, best = (int)i + 1;
      }
    }
  }
  gfWinLog(s, "ChoosePixelFormat -> %d", best);
  return best;
}

BOOL SetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR *)
{
  LOCKED;
  SDC *d = gfFindDC(s, dc);
  // The scripted failure is tested last, so a call refused for another reason does not use it up.
  // The desktop's DC has no window and is refused.
  BOOL ok = d && d->window && format >= 1 && format <= (int)s.formats.size() &&
            (d->window->pixelFormat == 0 || d->window->pixelFormat == format) &&
            !gfFails(s, eKorFail_SetPixelFormat);
  if (ok)
    d->window->pixelFormat = format;
  gfWinLog(s, "SetPixelFormat %d -> %d", format, ok);
  return ok;
}

int DescribePixelFormat(HDC dc, int format, UINT size, PIXELFORMATDESCRIPTOR *pfd)
{
  LOCKED;
  if (!gfFindDC(s, dc) || gfFails(s, eKorFail_DescribePixelFormat))
    return 0;
  int n = (int)s.formats.size();
  if (format < 0 || format > n)
    return 0;
  // Format 0 or a null pfd just asks for the count; too small a size leaves pfd untouched but
  // still gets the count.
  if (format > 0 && pfd && size >= sizeof(PIXELFORMATDESCRIPTOR))
    *pfd = s.formats[format - 1];
  return n;
}

int GetPixelFormat(HDC dc)
{
  LOCKED;
  SDC *d = gfFindDC(s, dc);
  return d && d->window ? d->window->pixelFormat : 0;
}

BOOL SwapBuffers(HDC dc)
{
  KorSwapHook hook;
  {
    LOCKED;
    SDC *d = gfFindDC(s, dc);
    if (!d || !d->window || gfFails(s, eKorFail_SwapBuffers)) {
      gfWinLog(s, "SwapBuffers -> 0");
      return FALSE;
    }
    // Copied out under the lock, since the state may not be read once the block ends.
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
  // The caller's buffer must hold 3 x 256 words, 1536 bytes, because the call carries no size.
  BOOL ok = gfFindDC(s, dc) && ramp && !gfFails(s, eKorFail_GetDeviceGammaRamp);
  if (ok)
    memcpy(ramp, s.ramp, sizeof(s.ramp));
  gfWinLog(s, "GetDeviceGammaRamp -> %d", ok);
  return ok;
}

BOOL SetDeviceGammaRamp(HDC dc, void *ramp)
{
  LOCKED;
  BOOL ok = gfFindDC(s, dc) && ramp && !gfFails(s, eKorFail_SetDeviceGammaRamp);
  if (ok) {
    memcpy(s.ramp, ramp, sizeof(s.ramp));
    // Counts successful sets only; a refused call changes neither the ramp nor the count.
    s.rampSets++;
  }
  gfWinLog(s, "SetDeviceGammaRamp -> %d", ok);
  return ok;
}

BOOL GetVersionExA(OSVERSIONINFOA *info)
{
  LOCKED;
  // The caller must fill in the size field before the call, and only an exact match is accepted.
  BOOL ok = info && info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOA) && !gfFails(s, eKorFail_GetVersionEx);
  if (ok)
    *info = s.version;
  gfWinLog(s, "GetVersionExA -> %d", ok);
  return ok;
}
