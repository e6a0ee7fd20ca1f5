// The OpenGL package's own console variables (gl_ settings, GL_ extension
// switches), read straight from their records: CV_gl_Log.mVarInt.
#pragma once

#include "ConsoleVar.h"

#define KOR_CVAR(name, def, flags) extern SConsoleVar CV_##name;
#include "GLVars.def"

extern SConsoleVar *const gGLVars[];
extern const int gNumGLVars;
