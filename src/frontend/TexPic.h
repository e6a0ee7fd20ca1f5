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

// Texture flags the shared code passes and tests.
enum : uint32_t
{
  FT_LINEAR = 0x1,
  FT_NOMIPS = 0x2,
  FT_DEFAULT = 0x4000,
  FT_FULLRES = 0x4000000,
};

enum { MAX_TEXPICS = 4096 };

extern STexPic *gTexPics[MAX_TEXPICS];
extern int gNumTexPics;
