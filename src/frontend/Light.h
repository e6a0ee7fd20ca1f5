// The lightmap uploader interface; one backend instance per package.
#pragma once

#include "HostMemory.h"

class CLight : public CHostAllocated
{
public:
  virtual ~CLight() {}
  virtual void mfUploadBlock(const unsigned char *rgba, int index) = 0;
  virtual void mfBeginUpload() = 0;
  virtual void mfEndUpload() = 0;
  virtual void mfUpdateStyles() = 0;
};

extern CLight *gLightUploader;
