// Windows BMP: 8-bit palettised (plain or RLE8), 24- and 32-bit true colour.
#include <cstring>
#include <new>

#include "ImageFile.h"

namespace
{
struct SBmpInfo
{
  int width, height, bits, compression, colorsUsed, dataOffset;
  bool topDown;
};

// Plain 8-bit rows: width index bytes, each row padded to four bytes.
void sReadIndexed(CImageFile &img, SImageReader &in, const SBmpInfo &bi)
{
  int stride = (bi.width + 3) & ~3;
  for (int row = 0; row < bi.height; row++) {
    int y = bi.topDown ? row : bi.height - 1 - row;
    int start = in.mPos;
    uint8_t *out = img.mIndices + (size_t)y * bi.width;
    for (int x = 0; x < bi.width; x++) {
      uint8_t v = in.mfByte();
      if (in.mbEnded)
        return;
      out[x] = v;
    }
    in.mPos = start;
    in.mfSkip(stride);
  }
}

// RLE8: runs, end of line, end of bitmap, deltas and absolute runs. Rows are
// counted from the bottom; positions outside the plane are dropped.
void sReadRle8(CImageFile &img, SImageReader &in, const SBmpInfo &bi)
{
  int x = 0, y = 0; // x == width means the row just completed
  auto put = [&](int v) {
    if (x >= bi.width) {
      x = 0;
      y++;
    }
    if (y < bi.height)
      img.mIndices[(size_t)(bi.height - 1 - y) * bi.width + x] = (uint8_t)v;
    x++;
  };
  while (y < bi.height) {
    int n = in.mfByte(), v = in.mfByte();
    if (in.mbEnded)
      return;
    if (n > 0) {
      while (n-- > 0)
        put(v);
    } else if (v == 0) {
      x = 0;
      y++;
    } else if (v == 1) {
      return;
    } else if (v == 2) {
      int dx = in.mfByte(), dy = in.mfByte();
      x += dx;
      y += dy;
    } else {
      for (int i = 0; i < v; i++) {
        int c = in.mfByte();
        if (in.mbEnded)
          return;
        put(c);
      }
      if (v & 1)
        in.mfByte();
    }
  }
}

// 24- and 32-bit rows, blue first, padded to four bytes.
void sReadTrueColor(CImageFile &img, SImageReader &in, const SBmpInfo &bi)
{
  int bytes = bi.bits / 8;
  int64_t stride = ((int64_t)bi.width * bytes + 3) & ~(int64_t)3;
  for (int row = 0; row < bi.height; row++) {
    int y = bi.topDown ? row : bi.height - 1 - row;
    int start = in.mPos;
    uint8_t *out = img.mRGBA + (size_t)y * bi.width * 4;
    for (int x = 0; x < bi.width; x++) {
      int b = in.mfByte(), g = in.mfByte(), r = in.mfByte();
      int a = bytes == 4 ? in.mfByte() : 255;
      if (in.mbEnded)
        return;
      out[4 * x + 0] = (uint8_t)r;
      out[4 * x + 1] = (uint8_t)g;
      out[4 * x + 2] = (uint8_t)b;
      out[4 * x + 3] = (uint8_t)a;
    }
    in.mPos = start;
    in.mfSkip((int)stride);
  }
}
} // namespace

CImageBMP::CImageBMP(const uint8_t *data, int length)
{
  SImageReader in(data, length);
  if (!in.mfHas(54) || in.mfU8At(0) != 'B' || in.mfU8At(1) != 'M' || in.mfU32At(14) != 40) {
    gfImageSetError(IMGE_NotFormat, "Not a Windows BMP file");
    return;
  }
  SBmpInfo bi;
  bi.width = (int32_t)in.mfU32At(18);
  bi.height = (int32_t)in.mfU32At(22);
  bi.bits = in.mfU16At(28);
  bi.compression = (int32_t)in.mfU32At(30);
  bi.colorsUsed = (int32_t)in.mfU32At(46);
  bi.dataOffset = (int32_t)in.mfU32At(10);
  // A negative height is a top-down bitmap (not for compressed data).
  bi.topDown = bi.height < 0 && bi.height != INT32_MIN;
  if (bi.topDown)
    bi.height = -bi.height;

  bool indexed = bi.bits == 8 && bi.colorsUsed != 0 && !(bi.topDown && bi.compression == 1);
  bool trueColor = (bi.bits == 24 || bi.bits == 32) && bi.compression == 0;
  if (!indexed && !trueColor) {
    gfImageSetError(IMGE_NotFormat, "Unknown BMP image format");
    return;
  }
  if (!mfAllocPlanes(bi.width, bi.height))
    return;
  mFormat = EIF_BMP;
  mBits = bi.bits;
  in.mPos = bi.dataOffset;
  if (bi.dataOffset < 0 || bi.dataOffset > length)
    in.mPos = length; // no pixel data: the planes stay as made

  if (trueColor) {
    sReadTrueColor(*this, in, bi);
    return;
  }
  // The palette: colours-used entries (at most 256) of blue, green, red, unused.
  mPalette = new (std::nothrow) uint8_t[256 * 3];
  if (!mPalette) {
    gfImageSetError(IMGE_Memory, "Not enough memory");
    return;
  }
  memset(mPalette, 0, 256 * 3);
  int entries = bi.colorsUsed < 0 || bi.colorsUsed > 256 ? 256 : bi.colorsUsed;
  SImageReader pal(data, length, 54);
  for (int i = 0; i < entries && pal.mfHas(4); i++) {
    int b = pal.mfByte(), g = pal.mfByte(), r = pal.mfByte();
    pal.mfByte();
    mPalette[3 * i + 0] = (uint8_t)r;
    mPalette[3 * i + 1] = (uint8_t)g;
    mPalette[3 * i + 2] = (uint8_t)b;
  }
  if (bi.compression == 0)
    sReadIndexed(*this, in, bi);
  else if (bi.compression == 1)
    sReadRle8(*this, in, bi);
}
