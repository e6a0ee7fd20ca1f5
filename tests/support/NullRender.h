// The null renderer of the tests: every device operation answers nothing and
// draws nothing. Test renderers derive from it and override what they record.
#pragma once

#include <cstring>
#include <type_traits>

#include "Render3D.h"

// Lets code that calls a renderer run without a device. The constructor clears a span of the
// inherited fields, and the overrides then return 0 or null, or do nothing, without reading their
// arguments or touching a field. They keep no state, so they can be called in any order. A derived
// class adds behaviour by overriding again, as CFlushCounter does to count batch ends.
class CNullRender3D : public CRender3D
{
public:
  // The packages build their renderers in zero-filled host memory; a test's
  // renderer lives on the stack or in a fixture, where the block may still
  // hold the last test's renderer (its feature bits among them).
  CNullRender3D()
  {
    // Stops the build if SFont gains, say, a std::string member, whose internals a byte fill would
    // overwrite.
    static_assert(std::is_trivially_copyable<SFont>::value, "the renderer's fields are zeroed as bytes");
    // Starts at a named field, not at this, so the virtual table pointer is not wiped.
    char *first = reinterpret_cast<char *>(&mScreenWidth);
    // One past mbViewCleared, so that field is cleared too; the span follows declaration order,
    // and a field declared outside it is not zeroed here.
    char *end = reinterpret_cast<char *>(&mbViewCleared + 1);
    memset(first, 0, (size_t)(end - first));
  }
  int mfOpen(const char *) override { return 0; }
  int mfActivate(int) override { return 0; }
  int mfClose(int) override { return 0; }
  int mfLock(int, float, float, float) override { return 0; }
  int mfUnLock() override { return 0; }
  // Allocates nothing, so a test that fills the render buffer must supply the storage itself.
  void mfRB_Alloc() override {}
  void mfRenderFrame(SRenderFrame *) override {}
  void mfClearBuffers(int, float, float, float, float) override {}
  int mfDrawPoints(SVector3 *, int, SColorF *, uint32_t) override { return 0; }
  int mfDrawLineStrip(SVector3 *, int, SColorF *, uint32_t) override { return 0; }
  int mfDrawPicForName(const char *, int, int, int, int, uint32_t) override { return 0; }
  int mfDrawPicForTex(STexPic *, int, int, int, int, uint32_t) override { return 0; }
  int mfDrawPic(int, int, int, int, uint32_t) override { return 0; }
  int mfDrawPartialPicForTex(STexPic *, SRect *, SRect *, SColorF *, uint32_t) override { return 0; }
  // Leaves the batch as it is; code that expects room after a flush needs an override that resets
  // the counts.
  void mfRB_End() override {}
  int mfLoadPic(const char *, int) override { return 0; }
  // Nothing is written through the pointers, so the caller's variables keep their earlier values.
  int mfGetPicForNum(int, void **, int *, int *, int *) override { return 0; }
  int mfReadPixels(uint8_t *) override { return 0; }
  STexPic *mfLoadTexture(const char *, uint32_t, int, int) override { return nullptr; }
  int mfReplaceTexture(int, int, int, STexPic *, uint8_t *, int) override { return 0; }
  STexPic *mfLoadPalTexture(const char *, uint32_t, int *, int, int) override { return nullptr; }
  int mfUpdateTexData(int, uint8_t *, int, int, int, int) override { return 0; }
  int mfUploadTexImage(STexPic *, uint8_t *, int, int, int, int, int) override { return 0; }
  void mfBindTexNum(int, int) override {}
  STexPic *mfCreateTexture(const char *, int, int, uint32_t, uint8_t *, int) override { return nullptr; }
  int mfCreateVideoSurf(int, int, int, int *, int *) override { return 0; }
  void mfDeleteVideoSurf(int) override {}
  void mfUpdateVideoSurf(int, int, void *) override {}
  uint8_t *mfGetGammaTable() override { return nullptr; }
  uint8_t *mfGetIntensityTable() override { return nullptr; }
  int mfBindAllTextures() override { return 0; }
  // A null function pointer: the caller must check it before calling through it.
  TDrawFunc mfGetDrawFunc(int) override { return nullptr; }
  void mfBuildDefault() override {}
  void mfFreeResources(int) override {}
  char *mfGetDriverName() override { return nullptr; }
  int mfSetDriverName(const char *) override { return 0; }
  int mfPrepareView(SRenderView *) override { return 0; }
  int mfRenderWarpZone(SPortalGroup *, SRenderView *) override { return 0; }
  int mfDrawParticles(SParticleSprayInfo *, int) override { return 0; }
  void mfSetLightMaterial(SLightMaterial *, int) override {}
  void mfSetHWLights(int) override {}
  void mfPrintTexStatus() override {}
};
