// Hands the effector compiler the element factory's client-effect maker.
#include "ClientEffects.h"

#include "EfCompiler.h"
#include "REFactory.h"

void gfInstallClientEffectOps() { gEfCompilerOps.mpfnNewClientEffect = gfNewClientEffect; }
