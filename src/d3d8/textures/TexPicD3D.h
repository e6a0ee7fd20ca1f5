// The Direct3D package's texture record: the common entry followed by the
// device tail (prepared mip levels, the fill state of each filler column and
// the device textures), and the mip-level record itself.
#pragma once

#include <cstdint>

#include "HostMemory.h"
#include "TArray.h"
#include "TexPic.h"

struct IDirect3DTexture8;

// One prepared level. Sizes are the powers of two the level was made for;
// compressed levels record their byte count.
class SMipLevel : public CHostAllocated
{
public:
  SMipLevel() = default;
  virtual ~SMipLevel() noexcept(false) {}
  SMipLevel(const SMipLevel &) = delete;
  SMipLevel &operator=(const SMipLevel &) = delete;

  // Byte count of the texels (its element count is the byte size).
  int mfSize() const { return mData.Num(); }
  uint8_t *mfBytes() { return (uint8_t *)mData.Data; }
  const uint8_t *mfBytes() const { return (const uint8_t *)mData.Data; }

  int32_t mReserved = 0;
  int32_t mWidth = 0;
  int32_t mHeight = 0;
  uint8_t mLogWidth = 0;
  uint8_t mLogHeight = 0;
  int32_t mCompressedSize = 0;
  TUArray<uint8_t> mData;
};

// Filler columns of a record: colour, alpha, bump, the 8888 column.
enum { TEX_COLUMNS = 4, TEX_ALL_COLUMNS = 0xF };

struct STexPicD3D : STexPic
{
  // mAPIName x 16 + 4 x column, rewritten with every new set of levels; a
  // stage showing this key already shows this texture.
  int32_t mBindKeys[TEX_COLUMNS];
  // Bit c: column c's device texture must be refilled from the levels.
  uint32_t mDirtyMask;
  int32_t mBindFlags;
  int32_t mPaletteNumber;
  TUArray<SMipLevel *> mLevels32;
  TUArray<SMipLevel *> mLevels8;
  IDirect3DTexture8 *mpD3DTex32;
  IDirect3DTexture8 *mpD3DTex16;
  IDirect3DTexture8 *mpD3DTex4444;
  IDirect3DTexture8 *mpD3DTexBump;
  IDirect3DTexture8 *mpD3DTex8;
};

inline STexPicD3D *gfTexD3D(STexPic *pic) { return static_cast<STexPicD3D *>(pic); }
inline const STexPicD3D *gfTexD3D(const STexPic *pic) { return static_cast<const STexPicD3D *>(pic); }

// Bind flags: the low byte picks the filler column; 160 binds an 8-bit bump
// height map on stage 1, 176 a 32-bit texture of the bump pass on stage 2.
enum
{
  TBF_BUMPHEIGHT = 160,
  TBF_BUMPPASS = 176,
  TBF_LAYER = 0x1000,
  TBF_ALPHACOLUMN = 0x70000000,
};
inline bool gfIsBumpBind(int bindFlags) { return bindFlags == TBF_BUMPHEIGHT || bindFlags == TBF_BUMPPASS; }

// A new zero-filled record (host tag "new STexPic") with no lightmap and no
// device palette; null when the host has no room.
STexPicD3D *gfNewTexPicD3D();
// The level array a record fills, by kind.
TUArray<SMipLevel *> &gfTexLevels(STexPicD3D *pic, bool byteLevels);
// Deletes the levels an array holds and empties it.
void gfDeleteLevels(TUArray<SMipLevel *> &levels);
// A record showing slot 0's texture under its own name: it shares slot 0's
// levels and device textures, and owns none of them.
bool gfIsNoTexCopy(const STexPic *pic);
// Every texture's device textures are stale (the stages were flushed).
void gfDirtyAllTextures();
// Frees one record with what it owns (a copy of slot 0 owns nothing).
void gfDeleteTexPicD3D(STexPicD3D *pic);
// Frees every record with its levels and buffers and empties the table.
void gfFreeD3DTextures();
