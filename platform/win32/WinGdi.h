// GDI's pixel-format and buffer-swap functions. Kept out of Windows.h: the
// package's entry-point table names pointers after them, so only code that
// needs the functions themselves (the stand-in, drivers, tests) includes this.
#pragma once

#include "Windows.h"

#ifndef _WIN32

// The best format of the DC's list for the request (index from 1), 0 if none fits.
KORWIN32_API int ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR *pfd);
// Once per window DC, as on the real system; FALSE for a second, different format.
KORWIN32_API BOOL SetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR *pfd);
// Fills pfd (when size allows) for 1 <= format <= count; returns the count for any format.
KORWIN32_API int DescribePixelFormat(HDC dc, int format, UINT size, PIXELFORMATDESCRIPTOR *pfd);
KORWIN32_API int GetPixelFormat(HDC dc);
// Calls the swap hook, then presents the DC's pixel buffer.
KORWIN32_API BOOL SwapBuffers(HDC dc);
#endif
