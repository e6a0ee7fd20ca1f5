// CLightD3D: the Direct3D package's lightmap uploader. Each 128 x 128 block
// becomes a texture of the lightmap table; a lightmap whose styles changed
// is redrawn, plain lightmap plus each lit style piece added in its colour,
// into a render-target copy that the texture binding shows instead.
#pragma once

#include "Light.h"

class CLightD3D : public CLight
{
public:
  void mfUploadBlock(const uint8_t *block) override;
  int mfBeginUpload(CModelBsp *world) override;
  void mfEndUpload() override;
  // 0 when no render target could be made (the plain lightmap stays).
  int mfUpdateStyles(STexPic *lightmap) override;
};
