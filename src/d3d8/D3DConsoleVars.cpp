// The d3d8_ records and the renderer's registration walks: the common r_
// set first, then these.
#include "D3DConsoleVars.h"

#include "Assert.h"
#include "ConsoleVars.h"
#include "Render3DD3D.h"

#define KOR_CVAR(name, def, flags) SConsoleVar CV_##name = {#name, def, flags, 0.0f, 0, nullptr, {0, 0, 0, 0}};
#include "D3DVars.def"

SConsoleVar *const gD3DVars[] = {
#define KOR_CVAR(name, def, flags) &CV_##name,
#include "D3DVars.def"
};

const int gNumD3DVars = (int)(sizeof(gD3DVars) / sizeof(gD3DVars[0]));

static int sbD3DVariablesRegistered;
static const SVariableSet kD3DSet = {gD3DVars, gNumD3DVars, &sbD3DVariablesRegistered};

void CRender3DD3D::mfRegisterVariables()
{
  KOR_GUARD
  CRender3D::mfRegisterCommonVariables();
  gfRegisterVariableSet(kD3DSet);
  KOR_UNGUARD("CRender3DD3D::mfRegisterVariables")
}

void CRender3DD3D::mfUnRegisterVariables()
{
  KOR_GUARD
  CRender3D::mfUnRegisterCommonVariables();
  gfUnRegisterVariableSet(kD3DSet);
  KOR_UNGUARD("CRender3DD3D::mfUnRegisterVariables")
}
