// The window-system binding of OpenGL as the package and its drivers see it:
// the handle and scalar types of the WGL and GDI pixel-format entry points.
// The Windows stand-in supplies the Win32 types; without it a small set of
// the same opaque handles takes its place.
#pragma once

#include <cstdint>

#if __has_include("Windows.h")
#include "Windows.h"
#else
typedef int BOOL;
typedef unsigned int UINT;
typedef const char *LPCSTR;
typedef struct HDC__ *HDC;
typedef struct HGLRC__ *HGLRC;
typedef struct HWND__ *HWND;
struct PIXELFORMATDESCRIPTOR;
#ifndef APIENTRY
#define APIENTRY
#endif
#ifndef WINAPI
#define WINAPI
#endif
#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif
#endif

#ifndef _WIN32
typedef float FLOAT;
typedef void *LPVOID;
#endif
// An entry point handed out by wglGetProcAddress.
typedef void (*TGLProc)();
// A pixel buffer of the pbuffer extension.
typedef struct HPBUFFERARB__ *HPBUFFERARB;

#ifndef WINAPI
#define WINAPI // the platform's calling convention: none on this system
#endif
// The driver's own text of WGL extension names (WGL_ARB_extensions_string
// and the older WGL_EXT_extensions_string), which wglGetProcAddress hands
// out: a WGL driver need not list its WGL extensions in GL_EXTENSIONS.
typedef const char *(WINAPI *TWglGetExtensionsStringARB)(HDC dc);
typedef const char *(WINAPI *TWglGetExtensionsStringEXT)();
