// The Direct3D package's own console variables, read straight from their
// records: CV_d3d8_Log.mVarInt.
#pragma once

#include "ConsoleVar.h"

#define KOR_CVAR(name, def, flags) extern SConsoleVar CV_##name;
#include "D3DVars.def"

extern SConsoleVar *const gD3DVars[];
extern const int gNumD3DVars;
