// CLightD3D: the Direct3D package's lightmap uploader. Its uploads are not
// made yet: the level loads, and its surfaces show without lightmaps.
#pragma once

#include "Light.h"

class CLightD3D : public CLight
{
public:
  void mfUploadBlock(const uint8_t *block) override;
  int mfBeginUpload(CModelBsp *world) override;
  void mfEndUpload() override;
  int mfUpdateStyles(STexPic *lightmap) override;
};
