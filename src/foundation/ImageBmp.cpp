// Windows BMP: 8-bit palettised (plain or RLE8), 24- and 32-bit true colour.
#include <cstdio>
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

// Bytes of a stored row: pixels padded to four bytes.
int64_t sStride(const SBmpInfo &bi, int bytes) { return ((int64_t)bi.width * bytes + 3) & ~(int64_t)3; }

// Bytes the plain data must hold: every row, the last one's padding aside.
int64_t sPlainSize(const SBmpInfo &bi, int bytes)
{
  return sStride(bi, bytes) * (bi.height - 1) + (int64_t)bi.width * bytes;
}

// Whole stored rows that plain data of this many bytes holds.
int sRowsHeld(const SBmpInfo &bi, int bytes, int64_t left)
{
  int64_t stride = sStride(bi, bytes), row = (int64_t)bi.width * bytes;
  if (left < row)
    return 0;
  int64_t rows = 1 + (left - row) / stride;
  return rows < bi.height ? (int)rows : bi.height;
}

// Plain 8-bit rows: width index bytes each, as many as the data holds.
void sReadIndexed(CImageFile &img, const uint8_t *src, const SBmpInfo &bi, int rows)
{
  int64_t stride = sStride(bi, 1);
  for (int row = 0; row < rows; row++, src += stride) {
    int y = bi.topDown ? row : bi.height - 1 - row;
    memcpy(img.mIndices + (size_t)y * bi.width, src, (size_t)bi.width);
  }
}

// RLE8: runs, end of line, end of bitmap, deltas and absolute runs. Rows are
// counted from the bottom. Pixels past the width are dropped until the end of
// the line (encoders run rows out to the padded width), and positions outside
// the plane are dropped; without planes the codes are only walked. The
// result says how the codes end (RLE_); rows: those the codes got past (a
// full last row counting); filled: the pixels inside the plane they write.
enum { RLE_Whole, RLE_Cut, RLE_EndsEarly };
int sReadRle8(CImageFile &img, SImageReader in, const SBmpInfo &bi, int *rows, int64_t *filled)
{
  int x = 0, y = 0;
  uint8_t *plane = img.mIndices;
  *filled = 0;
  auto put = [&](int v) {
    if (x < bi.width && y < bi.height) {
      if (plane)
        plane[(size_t)(bi.height - 1 - y) * bi.width + x] = (uint8_t)v;
      ++*filled;
    }
    x++;
  };
  auto inside = [&](int n) { return y < bi.height && x < bi.width ? (n < bi.width - x ? n : bi.width - x) : 0; };
  // Rows past the last one reached count as got past only when it is full.
  auto ended = [&](int how) {
    *rows = y >= bi.height ? bi.height : y + (y == bi.height - 1 && x >= bi.width ? 1 : 0);
    return *rows == bi.height ? RLE_Whole : how;
  };
  while (y < bi.height) {
    int n = in.mfByte(), v = in.mfByte();
    if (in.mbEnded)
      return ended(RLE_Cut);
    if (n > 0) {
      if (!plane) { // only the position and the count
        *filled += inside(n);
        x += n;
      }
      while (plane && n-- > 0)
        put(v);
    } else if (v == 0) {
      x = 0;
      y++;
    } else if (v == 1) {
      return ended(RLE_EndsEarly);
    } else if (v == 2) {
      int dx = in.mfByte(), dy = in.mfByte();
      if (in.mbEnded)
        return ended(RLE_Cut);
      x += dx;
      y += dy;
    } else {
      if (!in.mfHas(v + (v & 1))) {
        for (int i = 0; i < v && in.mfLeft() > 0; i++)
          put(in.mfByte());
        return ended(RLE_Cut);
      }
      for (int i = 0; i < v; i++)
        put(in.mfByte());
      if (v & 1)
        in.mfByte();
    }
  }
  return ended(RLE_Cut);
}

// 24- and 32-bit rows, blue first, padded to four bytes, as many as the
// data holds.
void sReadTrueColor(CImageFile &img, const uint8_t *src, const SBmpInfo &bi, int rows)
{
  int bytes = bi.bits / 8;
  int64_t stride = sStride(bi, bytes);
  for (int row = 0; row < rows; row++, src += stride) {
    int y = bi.topDown ? row : bi.height - 1 - row;
    uint32_t *out = (uint32_t *)(void *)(img.mRGBA + (size_t)y * bi.width * 4);
    const uint8_t *p = src;
    if (bytes == 3) {
      for (int x = 0; x < bi.width; x++, p += 3)
        out[x] = gfPackRGBA(p[2], p[1], p[0], 255);
    } else {
      gfSwapRedBlue(p, out, bi.width);
    }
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

  // 8-bit data of another compression would decode to nothing: refused.
  bool indexed = bi.bits == 8 && bi.colorsUsed != 0 && (bi.compression == 0 || bi.compression == 1) &&
                 !(bi.topDown && bi.compression == 1);
  bool trueColor = (bi.bits == 24 || bi.bits == 32) && bi.compression == 0;
  if (!indexed && !trueColor) {
    gfImageSetError(IMGE_NotFormat, "Unknown BMP image format");
    return;
  }
  // The file must hold the pixel data it claims before anything is made.
  int64_t left = bi.dataOffset >= 0 && bi.dataOffset <= length ? length - bi.dataOffset : -1;
  // The size is worked out only for dimensions that passed the check, so it
  // cannot overflow. (Run-length data may end the bitmap early with one code.)
  if (!mfCheckSize(bi.width, bi.height))
    return;
  int64_t least = bi.compression == 1 ? 2 : sPlainSize(bi, bi.bits / 8);
  // Data cut short still shows its whole rows, but only where they are a
  // sixteenth of the picture: no plane far larger than what the file holds.
  // Run-length codes are walked first to see how far they get and how much
  // they fill: end-of-line and delta codes skip rows at two or four bytes,
  // so codes that fill less than a sixteenth of the pixels hold too little
  // for the plane they claim.
  int rows = 0, rle = RLE_Whole;
  int64_t filled = 0;
  if (bi.compression == 1) {
    rle = left >= least ? sReadRle8(*this, SImageReader(data, length, bi.dataOffset), bi, &rows, &filled) : RLE_Cut;
  } else {
    rows = sRowsHeld(bi, bi.bits / 8, left);
  }
  // An end-of-bitmap code before the last row ends the picture as the
  // format has it: the rows above keep index 0.
  bool cut = bi.compression == 1 ? rle == RLE_Cut : left < least;
  if (cut && !gfImageRowsWorthAPicture(rows, bi.height)) {
    gfImageSetError(IMGE_Read, "BMP image data ends early");
    return;
  }
  if (bi.compression == 1 && filled * 16 < (int64_t)bi.width * bi.height) {
    char why[160];
    snprintf(why, sizeof(why), "BMP run-length codes fill %lld of its %d x %d pixels", (long long)filled, bi.width,
             bi.height);
    gfImageSetError(IMGE_Read, why);
    return;
  }
  if (bi.compression == 1)
    rows = bi.height; // every index is written or cleared
  // Whole true colour writes every pixel and has no indices to clear.
  if (!mfAllocPlanes(bi.width, bi.height, trueColor && rows == bi.height ? 0 : IMGA_Black | IMGA_ClearIndices))
    return;
  mFormat = EIF_BMP;
  mBits = bi.bits;
  in.mPos = bi.dataOffset;
  const uint8_t *pixelData = data + bi.dataOffset;

  if (trueColor) {
    sReadTrueColor(*this, pixelData, bi, rows);
    // What was decoded stays in the plane, for a look, but the image fails.
    if (rows < bi.height)
      gfImageSetError(IMGE_Read, "BMP image data ends early");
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
  if (bi.compression == 0) {
    sReadIndexed(*this, pixelData, bi, rows);
    if (rows < bi.height)
      gfImageSetError(IMGE_Read, "BMP image data ends early");
  } else if (sReadRle8(*this, in, bi, &rows, &filled) == RLE_Cut) {
    gfImageSetError(IMGE_Read, "BMP image data ends early");
  }
}
