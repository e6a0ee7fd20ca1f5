// The element factory by kind, for the renderer and for the script
// sections. Each effect element kind adds its line here when it is built;
// kinds without one give null.
#include "REFactory.h"

#include "REFlare.h"
#include "REParticleSpray.h"
#include "REPolyBlend.h"
#include "RESkyZone.h"
#include "RETerrain.h"
#include "RETree.h"

namespace {

enum EStart { START_FACTORY, START_SECTION };

CREBase *sMake(int kind, EStart start)
{
  switch (kind) {
  case ERE_PolyBlend:
  case ERE_AnimPolyBlend: return gfNewPolyBlend(kind, start == START_FACTORY);
  case ERE_ParticleSpray: return gfNewParticleSpray();
  case ERE_Tree: return new CRETree;
  case ERE_Terrain: return gfNewTerrain();
  case ERE_FlareProp: return new CREFlareProp;
  case ERE_SkyZone: return new CRESkyZone;
  default:
    return nullptr;
  }
}

} // namespace

CREBase *gfCreateREByType(int kind) { return sMake(kind, START_FACTORY); }

CREBase *gfNewClientEffect(int kind) { return sMake(kind, START_SECTION); }
