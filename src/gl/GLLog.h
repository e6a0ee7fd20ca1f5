// The OpenGL package's own log file "OpenGL.log" and its call log: at the
// higher level every entry point runs through a wrapper that writes a line.
#pragma once

#include "GLTypes.h"
#include "RenderLog.h"

// The capability name the glEnable and glDisable lines print ("Unknown"
// for the ones it does not know).
const char *gfGLCapName(GLenum cap);
// The text of an OpenGL error code, or null for a code that has none.
const char *gfGLErrorName(int code);

// 1 while the wrappers stand in the entry-point pointers.
extern int gbLogWrappers;
// The logging wrapper of an entry point (index into gGLEntries).
TGLAnyProc gfGLWrapper(int entry);

// The log file and the size above which it starts empty when opened.
#define GL_LOG_FILE_NAME "OpenGL.log"
enum { GL_LOG_MAX_SIZE = 0x10000 };
