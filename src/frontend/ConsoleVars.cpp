// The r_ records and the three walks over them: register, unregister and
// mark-all-modified.
#include "ConsoleVars.h"

#include "Assert.h"
#include "Render3D.h"

// RenderVars.def is expanded twice, first into one record per entry and then into an array of
// their addresses, so the array follows the order of the .def entries. Registering and
// unregistering pass those records one at a time to a host callback and then flip a shared flag,
// which makes a repeated call do nothing. Marking goes over the same array, but only while that
// flag is set.
#define KOR_CVAR(name, def, flags) SConsoleVar CV_##name = {#name, def, flags, 0.0f, 0, nullptr, {0, 0, 0, 0}};
#include "RenderVars.def"

SConsoleVar *const gRenderVars[] = {
#define KOR_CVAR(name, def, flags) &CV_##name,
#include "RenderVars.def"
};

const int gNumRenderVars = (int)(sizeof(gRenderVars) / sizeof(gRenderVars[0]));

int gbVariablesRegistered;

void gfMarkVariableModified(SConsoleVar *var)
{
  if (var)
    var->mVarFlags |= CVF_Modified;
}

void gfWalkVariables(SConsoleVar *const *vars, int count, TVariableService service)
{
  if (!service)
    return;
  for (int i = 0; i < count; i++)
    service(vars[i]);
}

bool gfTakeVariableModified(SConsoleVar &var)
{
  if (!(var.mVarFlags & CVF_Modified))
    return false;
  // Clearing the bit here makes a change count once: the next call returns false until the bit is
  // set again.
  var.mVarFlags &= ~CVF_Modified;
  return true;
}

void gfRegisterVariableSet(const SVariableSet &set)
{
  if (*set.mpRegistered)
    return;
  gfWalkVariables(set.mpVars, set.mNum, gSystemInfo.mpfnRegisterVariable);
  *set.mpRegistered = 1;
}

void gfUnRegisterVariableSet(const SVariableSet &set)
{
  if (!*set.mpRegistered)
    return;
  gfWalkVariables(set.mpVars, set.mNum, gSystemInfo.mpfnUnRegisterVariable);
  *set.mpRegistered = 0;
}

void gfChangeVariableSet(const SVariableSet &set)
{
  if (*set.mpRegistered)
    gfWalkVariables(set.mpVars, set.mNum, gfMarkVariableModified);
}

namespace
{
const SVariableSet kRenderSet = {gRenderVars, gNumRenderVars, &gbVariablesRegistered};
} // namespace

void CRender3D::mfRegisterCommonVariables() { gfRegisterVariableSet(kRenderSet); }

void CRender3D::mfUnRegisterCommonVariables() { gfUnRegisterVariableSet(kRenderSet); }

void CRender3D::mfChangeCommonVariables() { gfChangeVariableSet(kRenderSet); }
