// The gl_/GL_ records and the renderer's three walks over all its console
// variables: the common r_ set first, then these.
#include "GLConsoleVars.h"

#include "Assert.h"
#include "ConsoleVars.h"
#include "Render3DOpenGL.h"

// Keeps the backend's console variables as one record each plus a table of pointers to them, both
// expanded from the same list, so the two agree in content and order. Registering, unregistering
// and applying changes run through that table after the common set.
#define KOR_CVAR(name, def, flags) SConsoleVar CV_##name = {#name, def, flags, 0.0f, 0, nullptr, {0, 0, 0, 0}};
#include "GLVars.def"

SConsoleVar *const gGLVars[] = {
#define KOR_CVAR(name, def, flags) &CV_##name,
#include "GLVars.def"
};

const int gNumGLVars = (int)(sizeof(gGLVars) / sizeof(gGLVars[0]));

// Reached through kGLSet, so the three walks below share this one flag.
static int sbGLVariablesRegistered;
static const SVariableSet kGLSet = {gGLVars, gNumGLVars, &sbGLVariablesRegistered};

void CRender3DOpenGL::mfRegisterVariables()
{
  KOR_GUARD
  CRender3D::mfRegisterCommonVariables();
  gfRegisterVariableSet(kGLSet);
  KOR_UNGUARD("CRender3DOpenGL::mfRegisterVariables")
}

void CRender3DOpenGL::mfUnRegisterVariables()
{
  KOR_GUARD
  CRender3D::mfUnRegisterCommonVariables();
  gfUnRegisterVariableSet(kGLSet);
  KOR_UNGUARD("CRender3DOpenGL::mfUnRegisterVariables")
}

void CRender3DOpenGL::mfChangeVariables()
{
  KOR_GUARD
  CRender3D::mfChangeCommonVariables();
  gfChangeVariableSet(kGLSet);
  KOR_UNGUARD("CRender3DOpenGL::mfChangeVariables")
}
