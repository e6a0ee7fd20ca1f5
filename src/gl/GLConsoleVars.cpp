// The gl_/GL_ records and the renderer's three walks over all its console
// variables: the common r_ set first, then these.
#include "GLConsoleVars.h"

#include "Assert.h"
#include "ConsoleVars.h"
#include "Render3DOpenGL.h"

#define KOR_CVAR(name, def, flags) SConsoleVar CV_##name = {#name, def, flags, 0.0f, 0, nullptr, {0, 0, 0, 0}};
#include "GLVars.def"

SConsoleVar *const gGLVars[] = {
#define KOR_CVAR(name, def, flags) &CV_##name,
#include "GLVars.def"
};

const int gNumGLVars = (int)(sizeof(gGLVars) / sizeof(gGLVars[0]));

// Like the r_ set, the package's records are handed over once and taken back
// once, so that a second destruction path reaches the host with nothing.
static int sbGLVariablesRegistered;

void CRender3DOpenGL::mfRegisterVariables()
{
  KOR_GUARD
  CRender3D::mfRegisterCommonVariables();
  if (sbGLVariablesRegistered)
    return;
  gfWalkVariables(gGLVars, gNumGLVars, gSystemInfo.mpfnRegisterVariable);
  sbGLVariablesRegistered = 1;
  KOR_UNGUARD("CRender3DOpenGL::mfRegisterVariables")
}

void CRender3DOpenGL::mfUnRegisterVariables()
{
  KOR_GUARD
  CRender3D::mfUnRegisterCommonVariables();
  if (!sbGLVariablesRegistered)
    return;
  gfWalkVariables(gGLVars, gNumGLVars, gSystemInfo.mpfnUnRegisterVariable);
  sbGLVariablesRegistered = 0;
  KOR_UNGUARD("CRender3DOpenGL::mfUnRegisterVariables")
}

void CRender3DOpenGL::mfChangeVariables()
{
  KOR_GUARD
  CRender3D::mfChangeCommonVariables();
  if (sbGLVariablesRegistered)
    gfWalkVariables(gGLVars, gNumGLVars, gfMarkVariableModified);
  KOR_UNGUARD("CRender3DOpenGL::mfChangeVariables")
}
