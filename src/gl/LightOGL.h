// The OpenGL lightmap uploader.
#pragma once

#include "Light.h"

class CLightOGL : public CLight
{
public:
  void mfUploadBlock(const unsigned char *rgba, int index) override;
  void mfBeginUpload() override;
  void mfEndUpload() override;
  void mfUpdateStyles() override;
};

// Internal format of the lightmap uploads.
extern int gLightmapFormat;
