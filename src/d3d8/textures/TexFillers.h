// Texture fillers: one object per device pixel format the device accepts,
// which makes a record's device texture in its format and writes the
// prepared levels into it; and the table that picks a filler per colour
// depth and filler column.
#pragma once

#include <cstdint>

#include "D3D8.h"
#include "HostMemory.h"

class CRender3DD3D;
struct SPixelFormatD3D;
struct STexPic;
struct STexPicD3D;

// The eleven kinds, in the order gfFreeTexFillers deletes them.
enum ETexFillerKind
{
  ETF_8888,
  ETF_4444,
  ETF_1555,
  ETF_0565,
  ETF_0555,
  ETF_U8V8,
  ETF_U5V5L6,
  ETF_DXT1,
  ETF_DXT3,
  ETF_DXT5,
  ETF_Pal8,
  ETF_Count
};

class STexFiller : public CHostAllocated
{
public:
  STexFiller(ETexFillerKind kind, SPixelFormatD3D *format) : mpFormat(format), mKind(kind) {}
  virtual ~STexFiller() {}
  // The record's device texture of this kind, made on first use (null when
  // the device refuses it; a later bind tries again).
  virtual IDirect3DTexture8 *mfGetTexture(CRender3DD3D *renderer, STexPic *pic, int stage);
  // Writes prepared level `level` into the locked level.
  virtual void UploadMipmap(CRender3DD3D *renderer, const D3DLOCKED_RECT &locked, STexPic *pic, int level,
                            uint32_t texFlags, int dirty);

  // Traced name ("STexFiller8888_1555" ...).
  const char *mfName() const;
  // The level array this kind writes from (bytes or 32-bit texels).
  bool mfByteLevels() const;
  // The record's field holding this kind's device texture.
  IDirect3DTexture8 *&mfTextureField(STexPicD3D *pic) const;

  SPixelFormatD3D *mpFormat;
  ETexFillerKind mKind;
};

enum { TEX_FILLER_ROWS = 2, TEX_FILLER_COLUMNS = 5 };

// The filler objects by kind (null: format not available), and the table:
// row 0 for displays and textures of 24 bits or more, row 1 otherwise;
// columns colour, alpha, bump, the 8888 column, unused.
extern STexFiller *gTexFillerOfKind[ETF_Count];
extern STexFiller *gTexFillers[TEX_FILLER_ROWS][TEX_FILLER_COLUMNS];

// From the formats the current renderer's device takes.
void gfBuildTexFillers();
void gfFreeTexFillers();
