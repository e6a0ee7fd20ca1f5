// CRender3DOpenGL: the OpenGL renderer object.
#pragma once

#include "Render3D.h"
#include "Windows.h"

class CRender3DOpenGL : public CRender3D
{
public:
  CRender3DOpenGL(int a, int b);
  ~CRender3DOpenGL() override;

  int mfOpen(const char *title) override;
  int mfActivate(int active) override;
  int mfClose(int reopen) override;
  int mfLock(int unused, float stereo, float efTime, float elemTime) override;
  int mfUnLock() override;
  void mfSetFog(SFogParams *fog) override;
  void mfRB_Alloc() override;
  void mfRenderFrame(SRenderFrame *frame) override;
  void mfClearBuffers(int bits, float r, float g, float b, float a) override;
  int mfDrawPoints(float *points, int count, uint32_t color, uint32_t state) override;
  int mfDrawLineStrip(float *points, int count, uint32_t color, uint32_t state) override;
  int mfDrawPicForName(const char *name, float x, float y, float w, float h, uint32_t state) override;
  int mfDrawPicForTex(STexPic *tex, float x, float y, float w, float h, uint32_t state) override;
  int mfDrawPic(float x, float y, float w, float h, uint32_t state) override;
  int mfDrawPartialPicForTex(STexPic *tex, SRect *dst, SRect *src, uint32_t color, uint32_t state) override;
  void mfRB_End() override;
  int mfLoadPic(const char *name, int flags) override;
  int mfGetPicForNum(int num, void **pixels, int *width, int *height, int *apiName) override;
  int mfReadPixels(uint8_t *buffer) override;
  STexPic *mfLoadTexture(const char *name, uint32_t flags, int userValue, int type) override;
  int mfReplaceTexture(int apiName, int width, int height, STexPic *tex, uint8_t *data, int compressedSize) override;
  STexPic *mfLoadPalTexture(const char *name, uint32_t flags, int *apiName, int userValue, int type) override;
  int mfUpdateTexData(int apiName, uint8_t *data, int width, int height, int unused1, int unused2) override;
  int mfUploadTexImage(STexPic *tex, uint8_t *data, int width, int height, int unused, int mode, int paletted) override;
  void mfBindTexNum(int apiName, int unit) override;
  STexPic *mfCreateTexture(const char *name, int width, int height, uint32_t flags, uint8_t *data, int userValue) override;
  int mfCreateVideoSurf(int width, int height, int bpp, int *widthOut, int *heightOut) override;
  void mfDeleteVideoSurf(int num) override;
  void mfUpdateVideoSurf(int num, uint8_t *data, int pitch) override;
  uint8_t *mfGetGammaTable() override;
  uint8_t *mfGetIntensityTable() override;
  int mfBindAllTextures() override;
  TDrawFunc mfGetDrawFunc(int kind) override;
  void mfBuildDefault() override;
  void mfFreeResources(int flags) override;
  char *mfGetDriverName() override;
  int mfSetDriverName(const char *name) override;
  int mfPrepareView(SRenderView *view) override;
  int mfRenderWarpZone(SPortalGroup *group, SRenderView *saved) override;
  int mfDrawParticles(SParticleInfo *info, int value) override;
  void mfSetLightMaterial(SLightMaterial *mat, int on) override;
  void mfSetHWLights(int on) override;
  void mfPrintTexStatus() override;

  // OpenGL part.
  uint8_t mGammaTable[256];
  uint8_t mIntensityTable[256];
  uint16_t mSavedRamp[3][256];
  uint32_t mCurState;

  // Window, display mode and rendering context (Window.cpp).
  int mfSetMode();
  int mfCreateWindow(int fullscreen, int width, int height);
  int mfSetOpenGLWindow(int width, int height, int fullscreen);
  int mfInitGLContext();
  void mfPrintFormat(HDC dc, int format);
  void mfDestroyWindow();
  int mfMakeCurrent();
  char mWndTitle[80] = {};
  void *mhInstance = nullptr;
  void *mpfnWndProc = nullptr;
  int mDriverKind = 0;
  int mbModeChanged = 0;
  int mbAllowGeneric = 0;
  int mDesktopBits = 0;
  HDC mhDC = nullptr;
  HGLRC mhGLRC = nullptr;
  HWND mhWnd = nullptr;

  // Gamma ramps (Gamma.cpp).
  void mfCheckGamma();
  void mfSetGamma();
  void mfSetGammaRamp(const uint8_t *red, const uint8_t *green, const uint8_t *blue);
  // Gives the desktop its saved ramp back; a step of closing.
  void mfRestoreGamma();
  // 1 once this renderer has set a ramp of its own on the device.
  int mbGammaSet = 0;
};

extern CRender3DOpenGL *gRendererGL;
