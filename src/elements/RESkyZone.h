// The sky-zone marker: a ClientEffect "SkyZone" whose world-effect surface
// places the camera of the level's sky scene, which the renderer draws
// behind the main view.
#pragma once

#include "Maths.h"
#include "RendElement.h"

class CRESkyZone : public CREBase
{
public:
  SVector3 mOrigin; // the sky scene's eye, from the surface record
  // An owned block nothing fills yet; freed with the element.
  void *mpBlock;

  CRESkyZone();
  ~CRESkyZone() override;
  CREBase *mfAddWorldEffect(SEffector *ef, SWorldSurface *surface, const void *record) override;
  int mfCompile(SEffector *ef, char *text) override;
};
