// The driver entry points that the window, context and gamma code calls,
// until the full entry-point table is in: the same names and types, so the
// table's header can take this one's place.
#pragma once

#include "Windows.h"

typedef unsigned int GLenum;
typedef unsigned char GLubyte;
typedef void *LPVOID;

#define KOR_WINDOW_ENTRY(ret, name, params) \
  typedef ret(*PFN_##name) params;          \
  extern PFN_##name name;
KOR_WINDOW_ENTRY(HGLRC, wglCreateContext, (HDC dc))
KOR_WINDOW_ENTRY(BOOL, wglDeleteContext, (HGLRC rc))
KOR_WINDOW_ENTRY(BOOL, wglMakeCurrent, (HDC dc, HGLRC rc))
KOR_WINDOW_ENTRY(int, wglChoosePixelFormat, (HDC dc, const PIXELFORMATDESCRIPTOR *pfd))
KOR_WINDOW_ENTRY(int, wglDescribePixelFormat, (HDC dc, int format, UINT size, PIXELFORMATDESCRIPTOR *pfd))
KOR_WINDOW_ENTRY(BOOL, wglSetPixelFormat, (HDC dc, int format, const PIXELFORMATDESCRIPTOR *pfd))
KOR_WINDOW_ENTRY(BOOL, wglGetDeviceGammaRamp3DFX, (HDC dc, LPVOID ramp))
KOR_WINDOW_ENTRY(BOOL, wglSetDeviceGammaRamp3DFX, (HDC dc, LPVOID ramp))
KOR_WINDOW_ENTRY(const GLubyte *, glGetString, (GLenum name))
#undef KOR_WINDOW_ENTRY

// The system's GDI library as the driver loader opened it.
extern HMODULE gGdiLibrary;
