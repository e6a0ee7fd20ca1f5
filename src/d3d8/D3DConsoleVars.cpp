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

// Handed over once and taken back once, so that a second destruction path
// reaches the host with nothing.
static int sbD3DVariablesRegistered;

void CRender3DD3D::mfRegisterVariables()
{
  KOR_GUARD
  CRender3D::mfRegisterCommonVariables();
  if (sbD3DVariablesRegistered)
    return;
  gfWalkVariables(gD3DVars, gNumD3DVars, gSystemInfo.mpfnRegisterVariable);
  sbD3DVariablesRegistered = 1;
  KOR_UNGUARD("CRender3DD3D::mfRegisterVariables")
}

// The same walk with the host's unregister service: nothing of the
// package's copy of the register service is swapped, so nothing is left
// swapped when the walk throws.
void CRender3DD3D::mfUnRegisterVariables()
{
  KOR_GUARD
  CRender3D::mfUnRegisterCommonVariables();
  if (!sbD3DVariablesRegistered)
    return;
  gfWalkVariables(gD3DVars, gNumD3DVars, gSystemInfo.mpfnUnRegisterVariable);
  sbD3DVariablesRegistered = 0;
  KOR_UNGUARD("CRender3DD3D::mfUnRegisterVariables")
}
