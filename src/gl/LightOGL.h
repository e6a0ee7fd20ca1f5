// The OpenGL lightmap uploader and the pixel buffer of its device style pass.
#pragma once

#include "Light.h"
#include "WGL.h"

class CLightOGL : public CLight
{
public:
  void mfUploadBlock(const uint8_t *block) override;
  int mfBeginUpload(CModelBsp *world) override;
  void mfEndUpload() override;
  int mfUpdateStyles(STexPic *lightmap) override;
};

// An off-screen pixel buffer with its own device and rendering context.
struct SPBuffer : public CHostAllocated
{
  enum { PBM_ColorIndex = 2, PBM_Double = 4, PBM_Depth = 8, PBM_Stencil = 0x10, PBM_Accum = 0x20 };
  HDC mhPBufferDC;
  HGLRC mhPBufferRC;
  HPBUFFERARB mhPBuffer;
  int mMode;
  int mWidth;
  int mHeight;

  SPBuffer(int width, int height, int mode);
  int mfCreate(int share);
  void mfRelease();
  void mfCheckLost();
  int mfMakeCurrent();
};

// API name of lightmap 0 (0 until the first upload begins).
extern int gLightmapNameBase;
// Internal format of the lightmap uploads.
extern int gLightmapFormat;
// The pixel buffer of the style pass, null when pbuffers are not usable.
extern SPBuffer *gPBuffer;
// Gives the pixel buffer back; before its sharing context goes.
void GL_ReleaseLightPBuffer();
