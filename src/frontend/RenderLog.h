// A backend's own log file (the renderer's mLogFile): the print routine that
// every writer uses and the banners written when it opens and closes.
#pragma once

#include "SystemInfo.h"

class CRender3D;

// Formatted print into the renderer's log file when it is open; the file is
// written with CR LF line ends.
void gfRenderLog(CRender3D *renderer, const char *format, ...) KOR_PRINTF(2, 3);

// Opens fileName (product names it: "OpenGL"), appending while it holds at
// most maxSize bytes and starting it afresh above that, and writes the open
// banner. False when it cannot be opened.
bool gfRenderLogOpen(CRender3D *renderer, const char *fileName, long maxSize, const char *product);
// Writes lead and the close banner and closes the file; nothing when it is not open.
void gfRenderLogClose(CRender3D *renderer, const char *lead, const char *product);
