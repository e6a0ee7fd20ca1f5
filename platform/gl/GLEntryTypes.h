// The pointer type of every entry point of GLEntryPoints.def, PFN_<name>,
// called with the platform's convention (APIENTRY: stdcall on 32-bit
// Windows, the caller's elsewhere). The package's table and the check
// against the platform's own declarations (GLCallCheck.cpp) share them.
#pragma once

#include "GLTypes.h"

#define KOR_GL_ENTRY(group, kind, ret, name, params, args) typedef ret(APIENTRY *PFN_##name) params;
#include "GLEntryPoints.def"
