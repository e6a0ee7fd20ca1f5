// Decoded image files: the record every loader fills, the error state they
// share and the entry that finds a file's format by its content.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "HostMemory.h"

enum EImageFormat
{
  EIF_Unknown = 0,
  EIF_PCX = 1,
  EIF_TGA = 2,
  EIF_JPG = 3,
  EIF_GIF = 4,
  EIF_PNG = 5,
  EIF_TIF = 6,
  EIF_BMP = 7,
  EIF_DXT1 = 9,
  EIF_DXT3 = 10,
  EIF_DXT5 = 11,
  EIF_RGB8 = 12,
  EIF_RGBA8 = 13,
};

// gImageError codes.
enum
{
  IMGE_None = 0,
  IMGE_Read = 1,
  IMGE_Memory = 2,
  IMGE_NotFormat = 3,
};

extern int gImageError;
extern char gImageErrorText[256];
extern char gImagePath[128];
// Largest image (width x height) a loader accepts: sizes come from the file.
extern int gImageMaxPixels;
enum { IMG_MAX_SIDE = 32768, IMG_DEFAULT_MAX_PIXELS = 1 << 26 };

void gfImageSetError(int code, const char *message);

// Whether the rows decoded of a damaged file are kept as its partial
// picture: at least one, and a sixteenth of the picture's rows, so that a
// small file that claims a large picture makes no plane far larger than
// what it held.
inline bool gfImageRowsWorthAPicture(int64_t rows, int height) { return rows >= 1 && rows * 16 >= height; }

// What mfAllocPlanes clears.
enum
{
  IMGA_Black = 1,        // mRGBA opaque black
  IMGA_ClearIndices = 2, // mIndices zero
};

// A pixel of mRGBA as one 32-bit store: bytes R, G, B, A in memory order.
inline uint32_t gfPackRGBA(int r, int g, int b, int a)
{
  uint8_t p[4] = {(uint8_t)r, (uint8_t)g, (uint8_t)b, (uint8_t)a};
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

// n pixels of B, G, R, A bytes to mRGBA pixels (R, G, B, A): the first and
// third bytes swap. Four pixels at a time where the machine allows.
void gfSwapRedBlue(const uint8_t *src, uint32_t *out, int n);

class CImageFile : public CHostAllocated
{
public:
  CImageFile();
  virtual ~CImageFile();
  CImageFile(const CImageFile &) = delete;
  CImageFile &operator=(const CImageFile &) = delete;

  // New planes of width x height: mRGBA opaque black, mIndices zeroed. False
  // (with the error state set) for a size out of range or no memory. A loader
  // that writes every pixel itself, or never uses indices, skips the clearing
  // (fill: IMGA_ flags).
  bool mfAllocPlanes(int width, int height, int fill = IMGA_Black | IMGA_ClearIndices);
  // The size test of mfAllocPlanes alone, for loaders that check what the
  // file holds before they allocate.
  static bool mfCheckSize(int width, int height);
  // Frees mRGBA and mIndices: a damaged file's planes that hold too little.
  void mfFreePlanes();

  int mWidth;
  int mHeight;
  int mBits;
  int mReserved;
  int mExtra;
  uint8_t *mRGBA;
  uint8_t *mIndices;
  int mFormat;
  uint8_t *mPalette;
};

class CImageTGA : public CImageFile
{
public:
  CImageTGA(const uint8_t *data, int length);
};

class CImagePCX : public CImageFile
{
public:
  CImagePCX(const uint8_t *data, int length);
};

class CImageBMP : public CImageFile
{
public:
  CImageBMP(const uint8_t *data, int length);
};

class CImageGIF : public CImageFile
{
public:
  CImageGIF(const uint8_t *data, int length);
};

class CImageDDS : public CImageFile
{
public:
  CImageDDS(const uint8_t *data, int length);
};

class CImageJPG : public CImageFile
{
public:
  CImageJPG(const uint8_t *data, int length);
};

class CImagePNG : public CImageFile
{
public:
  CImagePNG(const uint8_t *data, int length);
  const uint8_t *mReadPtr;
  int mReadLeft;
};

class CImageTIF : public CImageFile
{
public:
  CImageTIF(const uint8_t *data, int length);
};

// Reads the file (NULL when it cannot be opened, error state untouched).
CImageFile *gfImageLoad(const char *path);
// The file gfImageLoad reads, opened as it opens it: the name resolved, no
// wait on a pipe, NULL with the error state set for what is not a regular
// file.
FILE *gfImageOpen(const char *path);
CImageFile *gfImageLoadFile(FILE *file);
CImageFile *gfImageProbe(const uint8_t *data, int length);

// The Targa colour map, shared by the files that carry one.
extern uint32_t gTGAColorMap[16384];

// Bounded little-endian reading of a loader's input: every read past the end
// gives 0 and marks the reader as run out.
struct SImageReader
{
  const uint8_t *mpData;
  int mLength;
  int mPos;
  bool mbEnded;

  SImageReader(const uint8_t *data, int length, int pos = 0)
      : mpData(data), mLength(data && length > 0 ? length : 0), mPos(pos), mbEnded(false)
  {
  }
  bool mfHas(int count) const { return count >= 0 && mPos >= 0 && mPos <= mLength - count; }
  int mfLeft() const { return mPos >= 0 && mPos < mLength ? mLength - mPos : 0; }
  uint8_t mfByte()
  {
    if (mPos >= 0 && mPos < mLength)
      return mpData[mPos++];
    mbEnded = true;
    return 0;
  }
  int mfU16()
  {
    int lo = mfByte();
    return lo | (mfByte() << 8);
  }
  uint32_t mfU32()
  {
    uint32_t lo = (uint32_t)mfU16();
    return lo | ((uint32_t)mfU16() << 16);
  }
  void mfSkip(int count)
  {
    if (count < 0 || !mfHas(count)) {
      mPos = mLength;
      mbEnded = true;
    } else {
      mPos += count;
    }
  }
  // Fields at a fixed offset, 0 when outside the data.
  int mfU8At(int at) const { return at >= 0 && at < mLength ? mpData[at] : 0; }
  int mfU16At(int at) const { return mfU8At(at) | (mfU8At(at + 1) << 8); }
  uint32_t mfU32At(int at) const { return (uint32_t)mfU16At(at) | ((uint32_t)mfU16At(at + 2) << 16); }
};
