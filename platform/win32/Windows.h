// The part of the Windows user interface and GDI that the packages and the
// OpenGL drivers call, over this system's own stand-in (the KorWin32 shared
// library). A window owns an RGBA8 pixel buffer of its client size; a device
// context reaches that buffer, and a driver renders into it and presents it.
//
// The five GDI pixel-format and swap functions are declared apart, in
// WinGdi.h: the package's entry-point table uses those very names for its own
// pointers, so a file that sees the table must not see the functions.
#pragma once

#include <cstdint>

#include "Platform.h" // DWORD, HMODULE, LoadLibraryA; the Windows form's own headers

#ifndef _WIN32

#define KORWIN32_API extern "C" __attribute__((visibility("default")))

typedef int BOOL;
typedef unsigned int UINT;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef int32_t LONG;
typedef uint16_t ATOM;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef const char *LPCSTR;

// Opaque handles: each kind its own type, so that a DC never passes for a window.
typedef struct HWND__ *HWND;
typedef struct HDC__ *HDC;
typedef struct HGLRC__ *HGLRC; // made by the OpenGL driver
typedef struct HINSTANCE__ *HINSTANCE;
typedef struct HICON__ *HICON;
typedef struct HCURSOR__ *HCURSOR;
typedef struct HBRUSH__ *HBRUSH;
typedef struct HMENU__ *HMENU;
typedef void *HGDIOBJ;
// The platform's calling conventions: the caller's on this system, as on
// 64-bit Windows; 32-bit Windows calls these through stdcall.
#ifndef WINAPI
#define WINAPI
#endif
#ifndef APIENTRY
#define APIENTRY
#endif
#ifndef CALLBACK
#define CALLBACK
#endif
#ifndef STDMETHODCALLTYPE
#define STDMETHODCALLTYPE
#endif
typedef LRESULT(CALLBACK *WNDPROC)(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

struct RECT
{
  LONG left, top, right, bottom;
};

struct WNDCLASSA
{
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
};

// A display mode, 148 bytes with no pointers; only the display fields mean
// anything here, the rest is kept so that the record has its usual size.
struct DEVMODEA
{
  char dmDeviceName[32];
  WORD dmSpecVersion;
  WORD dmDriverVersion;
  WORD dmSize;
  WORD dmDriverExtra;
  DWORD dmFields;
  BYTE dmPrinterFields[60];
  DWORD dmBitsPerPel;
  DWORD dmPelsWidth;
  DWORD dmPelsHeight;
  DWORD dmDisplayFlags;
  DWORD dmDisplayFrequency;
  BYTE dmReserved[24];
};
static_assert(sizeof(DEVMODEA) == 148, "display mode record is 148 bytes");

// A pixel format, 40 bytes.
struct PIXELFORMATDESCRIPTOR
{
  WORD nSize;
  WORD nVersion;
  DWORD dwFlags;
  BYTE iPixelType;
  BYTE cColorBits;
  BYTE cRedBits, cRedShift;
  BYTE cGreenBits, cGreenShift;
  BYTE cBlueBits, cBlueShift;
  BYTE cAlphaBits, cAlphaShift;
  BYTE cAccumBits;
  BYTE cAccumRedBits, cAccumGreenBits, cAccumBlueBits, cAccumAlphaBits;
  BYTE cDepthBits;
  BYTE cStencilBits;
  BYTE cAuxBuffers;
  BYTE iLayerType;
  BYTE bReserved;
  DWORD dwLayerMask;
  DWORD dwVisibleMask;
  DWORD dwDamageMask;
};
static_assert(sizeof(PIXELFORMATDESCRIPTOR) == 40, "pixel format record is 40 bytes");

// What CreateWindowExA hands the window procedure with WM_NCCREATE and
// WM_CREATE: its own arguments, in this order.
struct CREATESTRUCTA
{
  void *lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy, cx, y, x;
  LONG style;
  LPCSTR lpszName;
  LPCSTR lpszClass;
  DWORD dwExStyle;
};

struct OSVERSIONINFOA
{
  DWORD dwOSVersionInfoSize; // must be sizeof(OSVERSIONINFOA)
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  char szCSDVersion[128];
};

// The messages the stand-in sends: creation and destruction of a window.
enum : UINT { WM_CREATE = 0x0001, WM_DESTROY = 0x0002, WM_NCCREATE = 0x0081, WM_NCDESTROY = 0x0082 };

// Class and window styles.
enum : UINT { CS_VREDRAW = 0x1, CS_HREDRAW = 0x2, CS_OWNDC = 0x20 };
enum : DWORD {
  WS_OVERLAPPED = 0x00000000u,
  WS_SYSMENU = 0x00080000u,
  WS_THICKFRAME = 0x00040000u,
  WS_MINIMIZEBOX = 0x00020000u,
  WS_DLGFRAME = 0x00400000u,
  WS_BORDER = 0x00800000u,
  WS_CAPTION = 0x00C00000u, // border and title bar
  WS_CLIPSIBLINGS = 0x04000000u,
  WS_VISIBLE = 0x10000000u,
  WS_POPUP = 0x80000000u,
  WS_EX_TOPMOST = 0x00000008u,
};
enum { SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOW = 5 };
enum { GWL_EXSTYLE = -20, GWL_STYLE = -16 };
enum : UINT { SWP_NOSIZE = 0x1, SWP_NOMOVE = 0x2, SWP_NOZORDER = 0x4, SWP_SHOWWINDOW = 0x40 };
#define HWND_TOPMOST ((HWND)(intptr_t)-1)
#define HWND_NOTOPMOST ((HWND)(intptr_t)-2)
#define IDC_ARROW ((LPCSTR)(uintptr_t)32512)
enum { WHITE_BRUSH = 0, LTGRAY_BRUSH = 1, GRAY_BRUSH = 2, DKGRAY_BRUSH = 3, BLACK_BRUSH = 4 };

// Device capabilities.
enum { HORZRES = 8, VERTRES = 10, BITSPIXEL = 12, PLANES = 14 };

// Message boxes.
enum : UINT { MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_YESNO = 0x4, MB_ICONWARNING = 0x30 };
enum { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// Display settings.
enum : DWORD { CDS_UPDATEREGISTRY = 0x1, CDS_TEST = 0x2, CDS_FULLSCREEN = 0x4 };
enum : LONG {
  DISP_CHANGE_SUCCESSFUL = 0,
  DISP_CHANGE_RESTART = 1,
  DISP_CHANGE_FAILED = -1,
  DISP_CHANGE_BADMODE = -2,
  DISP_CHANGE_NOTUPDATED = -3,
  DISP_CHANGE_BADFLAGS = -4,
  DISP_CHANGE_BADPARAM = -5,
};
enum : DWORD {
  DM_BITSPERPEL = 0x00040000u,
  DM_PELSWIDTH = 0x00080000u,
  DM_PELSHEIGHT = 0x00100000u,
  DM_DISPLAYFREQUENCY = 0x00400000u,
};
#define ENUM_CURRENT_SETTINGS ((DWORD)-1)
#define ENUM_REGISTRY_SETTINGS ((DWORD)-2)

// Pixel formats.
enum : DWORD {
  PFD_DOUBLEBUFFER = 0x1,
  PFD_STEREO = 0x2,
  PFD_DRAW_TO_WINDOW = 0x4,
  PFD_DRAW_TO_BITMAP = 0x8,
  PFD_SUPPORT_GDI = 0x10,
  PFD_SUPPORT_OPENGL = 0x20,
  PFD_GENERIC_FORMAT = 0x40,
  PFD_NEED_PALETTE = 0x80,
  PFD_NEED_SYSTEM_PALETTE = 0x100,
  PFD_SWAP_EXCHANGE = 0x200,
  PFD_SWAP_COPY = 0x400,
  PFD_SWAP_LAYER_BUFFERS = 0x800,
  PFD_GENERIC_ACCELERATED = 0x1000,
};
enum : BYTE { PFD_TYPE_RGBA = 0, PFD_TYPE_COLORINDEX = 1 };
enum : BYTE { PFD_MAIN_PLANE = 0 };

enum : DWORD { VER_PLATFORM_WIN32s = 0, VER_PLATFORM_WIN32_WINDOWS = 1, VER_PLATFORM_WIN32_NT = 2 };

// Window classes and windows.
KORWIN32_API ATOM RegisterClassA(const WNDCLASSA *wc);
KORWIN32_API BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance);
KORWIN32_API HICON LoadIconA(HINSTANCE instance, LPCSTR name);
KORWIN32_API HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
KORWIN32_API HGDIOBJ GetStockObject(int object);
KORWIN32_API BOOL AdjustWindowRect(RECT *rect, DWORD style, BOOL menu);
KORWIN32_API BOOL AdjustWindowRectEx(RECT *rect, DWORD style, BOOL menu, DWORD exStyle);
// Sends WM_NCCREATE, then WM_CREATE, to the class's procedure (lParam the
// CREATESTRUCTA): FALSE to the first or -1 to the second and no window is made.
KORWIN32_API HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y,
                                  int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                                  void *param);
KORWIN32_API BOOL DestroyWindow(HWND wnd); // sends WM_DESTROY, then WM_NCDESTROY
// What a window does with a message its procedure does not handle: TRUE for
// WM_NCCREATE (the title taken), 0 for every other message sent here.
KORWIN32_API LRESULT DefWindowProcA(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
KORWIN32_API BOOL IsWindow(HWND wnd);
KORWIN32_API BOOL GetClientRect(HWND wnd, RECT *rect);
KORWIN32_API BOOL GetWindowRect(HWND wnd, RECT *rect);
// GWL_STYLE and GWL_EXSTYLE only; returns the old value (0 for anything else).
KORWIN32_API LONG SetWindowLongA(HWND wnd, int index, LONG value);
KORWIN32_API BOOL SetWindowPos(HWND wnd, HWND after, int x, int y, int width, int height, UINT flags);
KORWIN32_API BOOL ShowWindow(HWND wnd, int cmd);
KORWIN32_API BOOL UpdateWindow(HWND wnd);
KORWIN32_API BOOL SetForegroundWindow(HWND wnd);
KORWIN32_API HWND SetFocus(HWND wnd);
KORWIN32_API HWND GetDesktopWindow();
KORWIN32_API int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// Device contexts. GetDC(NULL) and GetDC(GetDesktopWindow()) give the desktop's.
KORWIN32_API HDC GetDC(HWND wnd);
KORWIN32_API int ReleaseDC(HWND wnd, HDC dc);
KORWIN32_API HWND WindowFromDC(HDC dc);
KORWIN32_API int GetDeviceCaps(HDC dc, int index);

// Display modes.
KORWIN32_API LONG ChangeDisplaySettingsA(DEVMODEA *mode, DWORD flags);
KORWIN32_API BOOL EnumDisplaySettingsA(LPCSTR device, DWORD index, DEVMODEA *mode);

// Gamma ramps: 3 x 256 words, red, green, blue. One ramp for the display,
// whichever of its DCs is used.
KORWIN32_API BOOL GetDeviceGammaRamp(HDC dc, void *ramp);
KORWIN32_API BOOL SetDeviceGammaRamp(HDC dc, void *ramp);

KORWIN32_API BOOL GetVersionExA(OSVERSIONINFOA *info);

// ---- Not part of Win32: what the OpenGL drivers and the host need of the stand-in.

// The pixel buffer of a window DC: width x height RGBA8 pixels, 4 x width
// bytes a row, row 0 the top of the client area (a driver over OSMesa binds
// it with OSMESA_Y_UP 0). The bits are those of the pixel format set on the
// DC (0 while none is set). Returns 0 for an unknown DC or the desktop's.
KORWIN32_API int KorGetDCSurface(HDC dc, void **pixels, int *width, int *height, int *colorBits, int *depthBits,
                                 int *stencilBits);

// Records the DC's pixel buffer as the window's presented frame. A driver
// calls it after finishing its rendering; the system's SwapBuffers calls it too.
KORWIN32_API void KorPresentDC(HDC dc);

// Called by SwapBuffers before it presents, so that a driver can finish the
// rendering of the DC's current context first (null removes the hook).
typedef void (*KorSwapHook)(HDC dc);
KORWIN32_API void KorSetSwapHook(KorSwapHook hook);

// The last frame presented on a window (wnd null: on any window, kept after
// the window is gone). Copies up to size bytes of RGBA8 rows (top row first)
// into pixels when it is not null; returns the number of presents so far of
// that window (0 when none: nothing is copied).
KORWIN32_API int KorGetPresentedFrame(HWND wnd, void *pixels, int size, int *width, int *height);
#endif
