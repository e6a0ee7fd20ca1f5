// The element factory by kind, for the renderer and for the script
// sections. Each effect element kind adds its line here when it is built;
// kinds without one give null.
#include "REFactory.h"

#include "REParticleSpray.h"
#include "REPolyBlend.h"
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
  default:
    return nullptr;
  }
}

} // namespace

CREBase *gfCreateREByType(int kind) { return sMake(kind, START_FACTORY); }

CREBase *gfNewClientEffect(int kind) { return sMake(kind, START_SECTION); }
