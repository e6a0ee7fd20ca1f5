// The lightmap uploader interface; one backend instance per package.
#pragma once

#include "HostMemory.h"

struct STexPic;

class CLight : public CHostAllocated
{
public:
  virtual ~CLight() {}
  virtual void mfUploadBlock(const unsigned char *rgba, int index) = 0;
  virtual void mfBeginUpload() = 0;
  virtual void mfEndUpload() = 0;
  virtual void mfUpdateStyles() = 0;

  // The table entry for an uploader-made image (lightmaps, video surfaces):
  // the loaded record of that name, else a fresh one in the first free slot;
  // null when the table is full.
  static STexPic *mfBuildTexImage(const char *name, int width, int height, int apiName);
};

extern CLight *gLightUploader;
