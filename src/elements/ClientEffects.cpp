// The maker of client-effect elements by kind.
#include "ClientEffects.h"

#include "EfCompiler.h"
#include "REFlare.h"
#include "RESkyZone.h"

CREBase *gfNewClientEffect(int type)
{
  switch (type) {
  case ERE_FlareProp: return new CREFlareProp;
  case ERE_SkyZone: return new CRESkyZone;
  default: return nullptr;
  }
}

void gfInstallClientEffectOps() { gEfCompilerOps.mpfnNewClientEffect = gfNewClientEffect; }
