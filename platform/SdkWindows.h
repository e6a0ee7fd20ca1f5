// The Windows form only: the platform's own headers, included once, before
// anything else sees them. GDI declares the fourteen WGL and pixel-format
// functions under the very names the OpenGL package's entry-point table
// gives its pointers; here their declarations take other names, so that the
// table's pointers are the only ones a package file sees. The functions
// themselves are reached through the table, never by those declarations
// (the calling-convention check compares the table with them).
#pragma once

#ifndef _WIN32
#error "the platform's own headers exist only in the Windows form"
#endif

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif

#define ChoosePixelFormat KorSdk_ChoosePixelFormat
#define DescribePixelFormat KorSdk_DescribePixelFormat
#define GetPixelFormat KorSdk_GetPixelFormat
#define SetPixelFormat KorSdk_SetPixelFormat
#define SwapBuffers KorSdk_SwapBuffers
#define wglCopyContext KorSdk_wglCopyContext
#define wglCreateContext KorSdk_wglCreateContext
#define wglCreateLayerContext KorSdk_wglCreateLayerContext
#define wglDeleteContext KorSdk_wglDeleteContext
#define wglGetCurrentContext KorSdk_wglGetCurrentContext
#define wglGetCurrentDC KorSdk_wglGetCurrentDC
#define wglGetProcAddress KorSdk_wglGetProcAddress
#define wglMakeCurrent KorSdk_wglMakeCurrent
#define wglShareLists KorSdk_wglShareLists
// The multimedia timer is the platform layer's own (it can be held fixed).
#define timeGetTime KorSdk_timeGetTime
#include <windows.h>
#include <mmsystem.h>
#include <io.h>
#undef timeGetTime
#undef ChoosePixelFormat
#undef DescribePixelFormat
#undef GetPixelFormat
#undef SetPixelFormat
#undef SwapBuffers
#undef wglCopyContext
#undef wglCreateContext
#undef wglCreateLayerContext
#undef wglDeleteContext
#undef wglGetCurrentContext
#undef wglGetCurrentDC
#undef wglGetProcAddress
#undef wglMakeCurrent
#undef wglShareLists

// A folder entry that is a link (a reparse point) to a folder elsewhere:
// the run-time library's search hands the file's attributes on as they are.
#ifndef _A_LINK
#define _A_LINK FILE_ATTRIBUTE_REPARSE_POINT
#endif
