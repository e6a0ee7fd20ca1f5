// Scripting and inspection of the Win32 stand-in, for tests and the host:
// the display modes and their answers, the desktop, the message-box answer,
// the pixel formats, the gamma ramp, the version, and failures of chosen
// calls; plus counts and a journal of the calls made.
#pragma once

#include "Windows.h"

// Back to the defaults: no windows, classes or DCs, the desktop 1024 x 768 x 32
// at 60 Hz both as registry and current mode, the default mode list and pixel
// formats, the identity ramp (entry i = i x 257), answer IDOK, no failures,
// an empty journal.
KORWIN32_API void KorWin32Reset();

// ---- Display modes.
struct KorDisplayMode
{
  int width, height, bits, frequency;
  LONG result; // what a full-screen change to this mode answers
};
// The list that EnumDisplaySettingsA walks, in order. A change to a size and
// depth (and frequency, when asked) that the list lacks answers DISP_CHANGE_BADMODE.
KORWIN32_API void KorSetDisplayModes(const KorDisplayMode *modes, int count);
// The registry mode, which is also made current.
KORWIN32_API void KorSetDesktopMode(int width, int height, int bits, int frequency);
// Queued answers: the next display changes with a mode answer these in turn,
// before the list is asked.
KORWIN32_API void KorQueueDisplayChangeResult(LONG result);
// The current mode (the registry mode unless a change is in force).
KORWIN32_API void KorGetCurrentDisplayMode(int *width, int *height, int *bits, int *frequency);
// 1 while a mode other than the registry mode is in force.
KORWIN32_API int KorIsDisplayModeChanged();

struct KorDisplayChange
{
  int restore; // 1 for a change with no mode (back to the registry mode)
  DWORD flags;
  DWORD fields;
  int width, height, bits, frequency;
  LONG result;
};
KORWIN32_API int KorGetDisplayChangeCount();
KORWIN32_API int KorGetDisplayChange(int index, KorDisplayChange *change);

// ---- Message boxes.
KORWIN32_API void KorSetMessageBoxAnswer(int answer);
KORWIN32_API int KorGetMessageBoxCount();
// The last box: text and caption (copied, cut to size), type; 0 when none was shown.
KORWIN32_API int KorGetLastMessageBox(char *text, int textSize, char *caption, int captionSize, UINT *type);

// ---- Pixel formats, the same list for every window DC.
KORWIN32_API void KorSetPixelFormats(const PIXELFORMATDESCRIPTOR *formats, int count);
// Forces ChoosePixelFormat to answer this index (0: fail); -1 goes back to choosing.
KORWIN32_API void KorSetChosenPixelFormat(int index);

// ---- Gamma: the display's ramp (3 x 256 words) and the last one set.
KORWIN32_API void KorSetGammaRamp(const WORD *ramp);
KORWIN32_API void KorGetGammaRamp(WORD *ramp);
KORWIN32_API int KorGetGammaSetCount();

// ---- Version.
KORWIN32_API void KorSetVersion(DWORD major, DWORD minor, DWORD build, DWORD platform, const char *csd);

// ---- Failures: the next count calls of the point fail (-1: all of them, 0: none).
enum EKorFail
{
  eKorFail_RegisterClass,
  eKorFail_CreateWindow,
  eKorFail_GetDC,        // of a window
  eKorFail_GetDesktopDC, // GetDC(NULL) or of the desktop window
  eKorFail_ReleaseDC,
  eKorFail_DestroyWindow,
  eKorFail_SetPixelFormat,
  eKorFail_DescribePixelFormat,
  eKorFail_GetDeviceGammaRamp,
  eKorFail_SetDeviceGammaRamp,
  eKorFail_GetVersionEx,
  eKorFail_SwapBuffers,
  eKorFail_Count
};
KORWIN32_API void KorSetFailure(EKorFail point, int count);

// ---- State and journal.
KORWIN32_API int KorGetWindowCount();
KORWIN32_API int KorGetClassCount();
// DCs handed out and not released (window and desktop ones).
KORWIN32_API int KorGetDCCount();

struct KorWindowInfo
{
  DWORD exStyle, style;
  int x, y, width, height;        // outer rectangle as asked
  int clientWidth, clientHeight;  // the pixel buffer
  int visible, focused, foreground;
  int pixelFormat;
  char className[64];
  char title[128];
};
// The newest window still alive (wnd null) or the given one; 0 when none.
KORWIN32_API int KorGetWindowInfo(HWND wnd, KorWindowInfo *info);
// The class as registered: style, procedure, instance, icon, cursor, brush; 0 when unknown.
KORWIN32_API int KorGetClassInfo(const char *name, WNDCLASSA *wc);

// One line per call made, such as "ChangeDisplaySettingsA 640x480x16 -> -2"
// or "ReleaseDC window -> 1"; joined with '\n' into text (cut to size);
// returns the full length.
// The journal keeps the newest KOR_JOURNAL_KEEP lines; older ones are
// dropped and counted.
enum { KOR_JOURNAL_KEEP = 10000 };
KORWIN32_API int KorGetJournal(char *text, int size);
KORWIN32_API int KorGetJournalDropped();
KORWIN32_API void KorClearJournal();
