// A renderer with every device operation answered by nothing, for tests of
// the shared front end; the picture operations the front end calls are recorded.
#pragma once

#include <string>
#include <vector>

#include "Render3D.h"

class CFakeRender3D : public CRender3D
{
public:
  struct SPicDraw
  {
    int mNum;
    SRect mDst, mSrc;
    uint32_t mColor, mState;
  };
  std::vector<std::string> mLoadedPics;
  std::vector<SPicDraw> mPicDraws;

  int mfLoadPic(const char *name, int) override
  {
    mLoadedPics.push_back(name ? name : "");
    return 7;
  }
  int mfDrawPartialPicForNum(int num, SRect *dst, SRect *src, uint32_t color, uint32_t state) override
  {
    mPicDraws.push_back({num, *dst, *src, color, state});
    return 1;
  }

  int mfOpen(const char *title) override { return {}; }
  int mfActivate(int active) override { return {}; }
  int mfClose(int reopen) override { return {}; }
  int mfLock(int unused, float stereo, float efTime, float elemTime) override { return {}; }
  int mfUnLock() override { return {}; }
  void mfRB_Alloc() override {}
  void mfRenderFrame(SRenderFrame *frame) override {}
  void mfClearBuffers(int bits, float r, float g, float b, float a) override {}
  int mfDrawPoints(float *points, int count, uint32_t color, uint32_t state) override { return {}; }
  int mfDrawLineStrip(float *points, int count, uint32_t color, uint32_t state) override { return {}; }
  int mfDrawPicForName(const char *name, float x, float y, float w, float h, uint32_t state) override { return {}; }
  int mfDrawPicForTex(STexPic *tex, float x, float y, float w, float h, uint32_t state) override { return {}; }
  int mfDrawPic(float x, float y, float w, float h, uint32_t state) override { return {}; }
  int mfDrawPartialPicForTex(STexPic *tex, SRect *dst, SRect *src, uint32_t color, uint32_t state) override { return {}; }
  void mfRB_End() override {}
  int mfGetPicForNum(int num, void **pixels, int *width, int *height, int *apiName) override { return {}; }
  int mfReadPixels(uint8_t *buffer) override { return {}; }
  STexPic *mfLoadTexture(const char *name, uint32_t flags, int userValue, int type) override { return {}; }
  int mfReplaceTexture(int apiName, int width, int height, STexPic *tex, uint8_t *data, int compressedSize) override { return {}; }
  STexPic *mfLoadPalTexture(const char *name, uint32_t flags, int *apiName, int userValue, int type) override { return {}; }
  int mfUpdateTexData(int apiName, uint8_t *data, int width, int height, int unused1, int unused2) override { return {}; }
  int mfUploadTexImage(STexPic *tex, uint8_t *data, int width, int height, int unused, int mode, int paletted) override { return {}; }
  void mfBindTexNum(int apiName, int unit) override {}
  STexPic *mfCreateTexture(const char *name, int width, int height, uint32_t flags, uint8_t *data, int userValue) override { return {}; }
  int mfCreateVideoSurf(int width, int height, int bpp, int *widthOut, int *heightOut) override { return {}; }
  void mfDeleteVideoSurf(int num) override {}
  void mfUpdateVideoSurf(int num, uint8_t *data, int pitch) override {}
  uint8_t *mfGetGammaTable() override { return {}; }
  uint8_t *mfGetIntensityTable() override { return {}; }
  int mfBindAllTextures() override { return {}; }
  TDrawFunc mfGetDrawFunc(int kind) override { return {}; }
  void mfBuildDefault() override {}
  void mfFreeResources(int flags) override {}
  char *mfGetDriverName() override { return {}; }
  int mfSetDriverName(const char *name) override { return {}; }
  int mfPrepareView(SRenderView *view) override { return {}; }
  int mfRenderWarpZone(SPortalGroup *group, SRenderView *saved) override { return {}; }
  int mfDrawParticles(SParticleInfo *info, int value) override { return {}; }
  void mfSetLightMaterial(SLightMaterial *mat, int on) override {}
  void mfSetHWLights(int on) override {}
  void mfPrintTexStatus() override {}
};
