// The per-entity objects the package makes itself: one for each world-effect
// surface of a level whose effect draws through an object (trees, terrain,
// flares).
#include "CObject.h"

#include <cstring>

#include "HostMemory.h"
#include "EfRecords.h"
#include "World.h"

CCObject *gfNewWorldEffectObject(SWorldSurface *surface, const void *record, int kind, CREBase *element)
{
  if (!surface || !record)
    return nullptr;
  CCObject *o = (CCObject *)gfHostAlloc(sizeof(CCObject), "new CCObject");
  if (!o)
    return nullptr;
  memset((void *)o, 0, sizeof(CCObject));
  // Words 16-18 of the surface record: the effect's centre.
  const uint8_t *r = (const uint8_t *)record;
  float c[3];
  for (int k = 0; k < 3; k++) {
    memcpy(&c[k], r + 4 * (16 + k), 4);
    if (gSystemInfo.mpfnConvertFloat)
      c[k] = gSystemInfo.mpfnConvertFloat(c[k]);
  }
  o->mOrigin = SVector3(c[0], c[1], c[2]);
  o->mAxes.m[0] = o->mAxes.m[4] = o->mAxes.m[8] = 1.0f;
  o->mKind = kind;
  o->mpElement = element;
  surface->mpObject = o;
  return o;
}

CREBase *gfAddSharedWorldEffect(SEffector *ef, SWorldSurface *surface, const void *record)
{
  CREBase *shared = ef ? ef->mpClientEffect : nullptr;
  if (!shared)
    return nullptr;
  gfNewWorldEffectObject(surface, record, COK_TREE_TERRAIN, shared);
  return shared;
}
