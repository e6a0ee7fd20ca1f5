// The lightmap uploader interface (one backend instance per package), the
// per-lightmap restyle chains the front end keeps for it, and the processor
// style pass that rebuilds a lightmap's styled rectangle without a device.
#pragma once

#include <cstdint>

#include "HostMemory.h"

struct STexPic;
struct SWorldSurface;
struct SSurfLightStyle;
struct SRect;
struct SColorF;
class CModelBsp;

class CLight : public CHostAllocated
{
public:
  virtual ~CLight() {}
  // Makes and uploads the next lightmap texture from 128 x 128 RGBA texels.
  virtual void mfUploadBlock(const uint8_t *block) = 0;
  // Prepares the device before a level's lightmaps; the previous name base.
  virtual int mfBeginUpload(CModelBsp *world) = 0;
  virtual void mfEndUpload() = 0;
  // Rebuilds one lightmap from the surfaces chained on it; 1.
  virtual int mfUpdateStyles(STexPic *lightmap) = 0;

  // The table entry for an uploader-made image (lightmaps, video surfaces):
  // the loaded record of that name, else a fresh one in the first free slot;
  // null when the table is full.
  static STexPic *mfBuildTexImage(const char *name, int width, int height, int apiName);
  // Chains the surface on its lightmap when a style colour changed.
  static void mfCheckSurfaceStyles(SWorldSurface *surface);
  // Rebuilds every styled lightmap after a style switch changed (flags 1/2
  // static styles off/on, 4/8 dynamic styles off/on).
  static void mfRefreshStyles(int flags);
};

extern CLight *gLightUploader;

enum { MAX_LIGHTSURFS = 512, LIGHTMAP_TEXELS = 128 };

// Per lightmap, the first surface whose styles changed; linked through
// SWorldSurface::mpNextStyled.
extern SWorldSurface *gLightStyleChains[MAX_LIGHTSURFS];
// Empties every chain (level change, fog change, tests).
void gfClearLightStyleChains();
// Takes the chain of a lightmap number, leaving it empty; null for a number
// outside the table.
SWorldSurface *gfTakeLightStyleChain(int lightmap);
// Rebuilds the lightmap of that texture when its chain is not empty.
void gfUpdatePendingStyles(STexPic *lightmap);
// Chains every surface of the level that shows a lit style record: after the
// device lost the styled copies, each styled lightmap is drawn whole again,
// with the colours it had, at its next use.
void gfPendAllLightStyles();
// Takes the surfaces [first, first + count) off the chains (a level being
// freed); the other surfaces keep their places.
void gfUnchainSurfaces(const SWorldSurface *first, int count);

// A rectangle of a lightmap, in texels.
struct SLightRect
{
  int mX, mY, mWidth, mHeight;
};
// The bounding box of the surface's style rectangles; false when empty.
bool gfStyleBounds(const SWorldSurface *surface, SLightRect *rect);
// How a device pass draws one style record over its lightmap: from the
// record's place in its style block into its place in the lightmap, tinted
// by its colour (alpha 1). False for a record that adds nothing (black, or
// without a block).
bool gfStyleRecordDraw(const SSurfLightStyle &record, SRect *dst, SRect *src, SColorF *color);
// The processor pass for one surface: the level's unstyled texels of the
// rectangle plus every style record scaled by its colour, as RGBA rows of
// the rectangle's width into out (at least 128 x 128 x 4 bytes). False when
// the rectangle is empty or the lightmap data is missing.
bool gfBuildStyledRect(const uint8_t *lightmap, const SWorldSurface *surface, SLightRect *rect, uint8_t *out);
