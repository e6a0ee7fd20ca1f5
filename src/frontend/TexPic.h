// The texture table both packages keep; the backend's texture manager owns
// the records.
#pragma once

#include <cstdint>

// One texture-table entry; the host reads these in place (228 bytes with
// 32-bit pointers).
struct STexPic
{
  int32_t mbLoaded;
  int32_t mNumber;
  char mBaseName[48];
  char mPackName[16];
  uint32_t mTexFlags;
  int32_t mUserValue;
  char mFullName[64];
  int32_t mTexWidth;
  int32_t mTexHeight;
  int32_t mSrcWidth;
  int32_t mSrcHeight;
  float mAverageColor[3];
  int32_t mPixFormat;
  int32_t mPicType;
  int32_t mAPIName;
  int32_t mLightmapNum;
  int32_t mCompressedSize;
  STexPic *mpNextFrame;
  int32_t mAnimQuadFirst;
  int32_t mAnimQuadLast;
  uint8_t *mpPalette;
  uint8_t *mpPixels;
  int32_t mbPaletteAlpha;
  int32_t *mpPackedPalette;
  uint8_t *mpInverseMap;
  uint8_t *mpAlpha;
};

// Texture flags (mTexFlags): load options of the callers and the state bits
// the loaders add.
enum : uint32_t
{
  FT_LINEAR = 0x1,
  FT_NOMIPS = 0x2,
  FT_ALPHA = 0x4,
  FT_FULLRGBA = 0x8,
  FT_BOXMIPS = 0x10,
  FT_KEEPDATA = 0x100,
  FT_KEEPCHANNEL = 0x200,
  FT_ALLOWDXT = 0x400,
  FT_LIGHTMAP = 0x1000,
  FT_PALETTE = 0x2000,
  FT_DEFAULT = 0x4000,
  FT_NOGAMMA = 0x40000,
  FT_SKY = 0x80000,
  FT_CLAMP = 0x100000,
  FT_DXT1 = 0x400000,
  FT_DXT3 = 0x800000,
  FT_DXT5 = 0x1000000,
  FT_DXT = FT_DXT1 | FT_DXT3 | FT_DXT5,
  FT_HWPALETTE = 0x2000000,
  FT_FULLRES = 0x4000000,
  FT_CHANNEL_ALPHA = 0x8000000,
  FT_CHANNEL_GREEN = 0x10000000,
  FT_CHANNEL_RED = 0x20000000,
  FT_CHANNEL_BLUE = 0x40000000,
  FT_CHANNEL_INTENSITY = 0x80000000,
};

// Texture-data formats of pack entries (mPixFormat).
enum
{
  TPF_Indexed = 0,
  TPF_RGB = 2,
  TPF_RGBA = 3,
  TPF_DXT1 = 8,
  TPF_DXT3 = 9,
  TPF_DXT5 = 10,
};

enum { MAX_TEXPICS = 4096, STEX_NAMEBASE = 256 };

extern STexPic *gTexPics[MAX_TEXPICS];
extern int gNumTexPics;

// Copies text into a fixed field of size bytes, cut to fit and terminated.
void gfCopyTexField(char *field, int size, const char *text);
// Frees every record with its buffers and empties the table (the records
// live until the package goes).
void gfFreeTexTable();
// Writes a name asked for to "UsedTextures.txt" the first time it is asked
// for (at most 2048 names); the caller checks r_LogUsedTextures.
void gfLogUsedTexture(const char *name);
// Forgets the used-names list and closes "UsedTextures.txt" (package unload, tests).
void gfCloseUsedTextures();
