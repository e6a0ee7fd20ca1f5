// The element factory by kind, for the renderer and for the script
// sections. Each effect element kind adds its line here when it is built;
// kinds without one give null.
#include "REFactory.h"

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

} // namespace

CREBase *gfCreateREByType(int kind) { return sMake(kind, START_FACTORY); }

CREBase *gfNewClientEffect(int kind) { return sMake(kind, START_SECTION); }
