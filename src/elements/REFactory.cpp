// The element factory by kind and by ClientEffect name. Each effect element
// kind adds its two lines here when it is built; kinds without a line give
// null.
#include "REFactory.h"

#include <strings.h>

#include "EfCompiler.h"
#include "REParticleSpray.h"

namespace {

enum EStart { START_FACTORY, START_SECTION };

CREBase *sMake(int kind, EStart start)
{
  switch (kind) {
  case ERE_ParticleSpray: return gfNewParticleSpray();
  default:
    return nullptr;
  }
}

// The section names in the order they are compared.
const struct
{
  const char *mName;
  int mKind;
} sSectionKinds[] = {
    {"PolyBlend", ERE_PolyBlend}, {"AnimPolyBlend", ERE_AnimPolyBlend}, {"ParticleSpray", ERE_ParticleSpray},
    {"Tree", ERE_Tree},           {"Terrain", ERE_Terrain},             {"Flare", ERE_FlareProp},
    {"SkyZone", ERE_SkyZone},
};

CREBase *sNewClientEffect(const char *name) { return gfNewClientEffect(name); }
int sCompile(CREBase *e, SEffector *ef, char *text) { return e ? e->mfCompile(ef, text) : 0; }

} // namespace

CREBase *gfCreateREByType(int kind) { return sMake(kind, START_FACTORY); }

int gfClientEffectKind(const char *name)
{
  if (!name)
    return ERE_Base;
  for (const auto &k : sSectionKinds)
    if (!strcasecmp(name, k.mName))
      return k.mKind;
  return ERE_Base;
}

CREBase *gfNewClientEffect(const char *name)
{
  int kind = gfClientEffectKind(name);
  return kind == ERE_Base ? nullptr : sMake(kind, START_SECTION);
}

void gfInstallFactoryOps()
{
  gEfCompilerOps.mpfnNewClientEffect = sNewClientEffect;
  gEfCompilerOps.mpfnCompileElement = sCompile;
}
