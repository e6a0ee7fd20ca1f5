// The sky-zone marker element.
#include "RESkyZone.h"

#include "Effector.h"
#include "LevelFile.h"

CRESkyZone::CRESkyZone() : mOrigin(0, 0, 0), mpBlock(nullptr)
{
  mType = ERE_SkyZone;
  // Owned by its effector: a level's surfaces never delete it.
  mFlags = REF_OBJECT_SPACE | REF_SHARED;
  mbDLight = 0;
}

CRESkyZone::~CRESkyZone() { gfHostFree(mpBlock); }

int CRESkyZone::mfCompile(SEffector *, char *) { return 1; }

CREBase *CRESkyZone::mfAddWorldEffect(SEffector *, SWorldSurface *, const void *record)
{
  if (!record)
    return nullptr;
  // Words 16-18 of the surface record: the camera position.
  const uint8_t *r = (const uint8_t *)record + 4 * SW_CENTER;
  mOrigin = SVector3(gfLevelFloat(r), gfLevelFloat(r + 4), gfLevelFloat(r + 8));
  CEffector::mpSkyZone = this;
  return nullptr;
}
