// The renderer's variable records at their default values, as the host
// leaves them after registering them, for tests that do not register.
#pragma once

#include <cstdlib>

#include "ConsoleVars.h"

inline void gfSetVariableDefaults()
{
  for (int i = 0; i < gNumRenderVars; i++) {
    SConsoleVar *v = gRenderVars[i];
    v->mVarString = v->mVarDefault;
    v->mVarFloat = (float)atof(v->mVarDefault);
    v->mVarInt = atoi(v->mVarDefault);
    v->mVarFlags &= ~CVF_Modified;
  }
}
