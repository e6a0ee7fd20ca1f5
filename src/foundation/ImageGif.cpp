// GIF87a and GIF89a: the first image of the file, through our own LZW
// decoder, with interlaced rows and the transparent index of a graphic
// control block.
#include <cstring>
#include <new>

#include "ImageFile.h"

namespace
{
enum { LZW_CODES = 4096, LZW_STACK = LZW_CODES + 1 };

struct SGifDecoder
{
  CImageFile &img;
  int *prefix = nullptr;
  int *suffix = nullptr;
  int *stack = nullptr;
  uint8_t *blocks = nullptr; // the image's data sub-blocks, joined
  int blockLength = 0;
  int64_t bitPos = 0;
  int codeSize = 0, firstCodeSize = 0, clearCode = 0, endCode = 0;
  int freeCode = 0, firstFree = 0, maxCode = 0, readMask = 0;
  int colorMask = 0;
  uint32_t colour[256]; // the palette as mRGBA pixels (alpha 0)
  int x = 0, y = 0, pass = 0;
  int rows = 0; // rows completed, in the file's order
  bool interlaced = false;

  explicit SGifDecoder(CImageFile &image) : img(image) {}
  ~SGifDecoder()
  {
    delete[] prefix;
    delete[] suffix;
    delete[] stack;
    delete[] blocks;
  }

  // The next code, or -1 once the data holds no whole code.
  int mfReadCode()
  {
    if (bitPos + codeSize > (int64_t)blockLength * 8)
      return -1;
    int64_t at = bitPos >> 3;
    uint32_t v = blocks[at];
    if (at + 1 < blockLength)
      v |= (uint32_t)blocks[at + 1] << 8;
    if (at + 2 < blockLength)
      v |= (uint32_t)blocks[at + 2] << 16;
    int code = (int)((v >> (bitPos & 7)) & (uint32_t)readMask);
    bitPos += codeSize;
    return code;
  }

  bool mfDone() const { return y >= img.mHeight; }

  void mfOutput(int v)
  {
    if (y < img.mHeight) {
      size_t at = (size_t)y * img.mWidth + x;
      ((uint32_t *)(void *)img.mRGBA)[at] = colour[v];
      img.mIndices[at] = (uint8_t)v;
    }
    if (++x < img.mWidth)
      return;
    x = 0;
    rows++;
    if (!interlaced) {
      y++;
      return;
    }
    static const int sStart[4] = {0, 4, 2, 1};
    static const int sStep[4] = {8, 8, 4, 2};
    y += sStep[pass];
    while (y >= img.mHeight && pass < 3) {
      pass++;
      y = sStart[pass];
    }
  }

  void mfResetCodes()
  {
    codeSize = firstCodeSize;
    maxCode = 1 << codeSize;
    readMask = maxCode - 1;
    freeCode = firstFree;
  }

  // LZW until the end code; false (with the message set) for a corrupt
  // stream or one that ends before the image is complete.
  bool mfDecode()
  {
    mfResetCodes();
    int oldCode = -1, finChar = 0;
    for (;;) {
      int code = mfReadCode();
      if (code < 0 && !mfDone()) {
        gfImageSetError(IMGE_Read, "GIF image data ends early");
        return false;
      }
      if (code < 0 || code == endCode || mfDone())
        return true;
      if (code == clearCode) {
        mfResetCodes();
        do
          code = mfReadCode();
        while (code == clearCode);
        if (code < 0) {
          gfImageSetError(IMGE_Read, "GIF image data ends early");
          return false;
        }
        if (code == endCode)
          return true;
        if (code >= firstFree) {
          gfImageSetError(IMGE_NotFormat, "corrupt GIF file (bad code)");
          return false;
        }
        oldCode = code;
        finChar = code & colorMask;
        mfOutput(finChar);
        continue;
      }
      int inCode = code;
      int sp = 0;
      if (code >= freeCode) {
        if (oldCode < 0) {
          gfImageSetError(IMGE_NotFormat, "corrupt GIF file (bad code)");
          return false;
        }
        code = oldCode;
        stack[sp++] = finChar;
      }
      while (code > colorMask) {
        if (sp >= LZW_STACK - 1) {
          gfImageSetError(IMGE_NotFormat, "Corrupt GIF file (OutCount)!");
          return false;
        }
        stack[sp++] = suffix[code];
        code = prefix[code];
      }
      finChar = code & colorMask;
      stack[sp++] = finChar;
      while (sp > 0)
        mfOutput(stack[--sp]);
      if (oldCode >= 0 && freeCode < LZW_CODES) {
        prefix[freeCode] = oldCode;
        suffix[freeCode] = finChar;
        freeCode++;
        if (freeCode >= maxCode && codeSize < 12) {
          codeSize++;
          maxCode <<= 1;
          readMask = maxCode - 1;
        }
      }
      oldCode = inCode;
    }
  }
};

// The most pixels LZW data of this many bytes can give: after a clear the
// k-th code's string is at most k long, and no string is longer than the
// output stack.
int64_t sMaxPixels(int bytes, int firstCodeSize)
{
  int64_t codes = (int64_t)bytes * 8 / firstCodeSize;
  int64_t ramp = codes < (int64_t)LZW_STACK ? codes : (int64_t)LZW_STACK;
  return ramp * (ramp + 1) / 2 + (codes - ramp) * LZW_STACK;
}

// Skips a chain of sub-blocks; false when it runs past the data.
bool sSkipSubBlocks(SImageReader &in)
{
  for (;;) {
    int n = in.mfByte();
    if (in.mbEnded)
      return false;
    if (n == 0)
      return true;
    in.mfSkip(n);
    if (in.mbEnded)
      return false;
  }
}

bool sReadColorTable(SImageReader &in, uint8_t *palette, int entries)
{
  if (!in.mfHas(entries * 3))
    return false;
  memcpy(palette, in.mpData + in.mPos, (size_t)entries * 3);
  in.mPos += entries * 3;
  return true;
}
} // namespace

namespace
{
// The blocks before the image descriptor; the transparent index of the last
// graphic control block that gives one goes to mExtra. False with the
// message set for a damaged file.
bool sReadExtensions(SImageReader &in, int &extra)
{
  for (;;) {
    int c = in.mfByte();
    if (c == ',' && !in.mbEnded)
      return true;
    if (c != '!' || in.mbEnded) {
      gfImageSetError(IMGE_NotFormat, "corrupt GIF89a file");
      return false;
    }
    int label = in.mfByte();
    if (label == 249) {
      int n = in.mfU8At(in.mPos);
      if (n >= 4 && in.mfHas(5) && (in.mfU8At(in.mPos + 1) & 1))
        extra = in.mfU8At(in.mPos + 4);
    } else if (label != 1 && label != 254 && label != 255) {
      gfImageSetError(IMGE_NotFormat, "invalid GIF89 extension");
      return false;
    }
    if (!sSkipSubBlocks(in)) {
      gfImageSetError(IMGE_NotFormat, "corrupt GIF89a file");
      return false;
    }
  }
}

// The image's data sub-blocks joined into dec.blocks; cut is set when the
// file ends inside one (what it holds of that one is joined too).
bool sJoinBlocks(SImageReader &in, SGifDecoder &dec, int length, bool &cut)
{
  for (;;) {
    int n = in.mfByte();
    if (in.mbEnded || n == 0)
      return true; // a file cut after whole sub-blocks decodes what it holds
    if (!in.mfHas(n)) {
      cut = true;
      n = in.mfLeft();
    }
    if (dec.blockLength + n > length) {
      gfImageSetError(IMGE_NotFormat, "corrupt GIF file (unblock)");
      return false;
    }
    memcpy(dec.blocks + dec.blockLength, in.mpData + in.mPos, (size_t)n);
    dec.blockLength += n;
    in.mPos += n;
  }
}
} // namespace

CImageGIF::CImageGIF(const uint8_t *data, int length)
{
  SImageReader in(data, length);
  if (!in.mfHas(13) || (memcmp(data, "GIF87a", 6) && memcmp(data, "GIF89a", 6))) {
    gfImageSetError(IMGE_NotFormat, "not a GIF file");
    return;
  }
  mFormat = EIF_GIF;
  SGifDecoder dec(*this);
  dec.prefix = new (std::nothrow) int[LZW_CODES];
  dec.suffix = new (std::nothrow) int[LZW_CODES];
  dec.stack = new (std::nothrow) int[LZW_STACK];
  dec.blocks = new (std::nothrow) uint8_t[length];
  // Always 256 entries, black past the file's table, for the palette's users.
  mPalette = new (std::nothrow) uint8_t[256 * 3];
  if (!dec.prefix || !dec.suffix || !dec.stack || !dec.blocks || !mPalette) {
    gfImageSetError(IMGE_Memory, "Not enough memory");
    return;
  }
  memset(dec.prefix, 0, sizeof(int) * LZW_CODES);
  memset(dec.suffix, 0, sizeof(int) * LZW_CODES);
  memset(mPalette, 0, 256 * 3);

  int packed = in.mfU8At(10);
  if (in.mfU8At(12) != 0) {
    gfImageSetError(IMGE_NotFormat, "corrupt GIF file (bad screen descriptor)");
    return;
  }
  int entries = 1 << ((packed & 7) + 1);
  dec.colorMask = entries - 1;
  in.mPos = 13;
  if ((packed & 0x80) && !sReadColorTable(in, mPalette, entries)) {
    gfImageSetError(IMGE_NotFormat, "corrupt GIF file (bad screen descriptor)");
    return;
  }
  if (!sReadExtensions(in, mExtra))
    return;

  if (!in.mfHas(10)) {
    gfImageSetError(IMGE_NotFormat, "corrupt GIF file (image descriptor)");
    return;
  }
  in.mfSkip(4); // left, top
  int width = in.mfU16(), height = in.mfU16();
  int imagePacked = in.mfByte();
  dec.interlaced = (imagePacked & 0x40) != 0;
  if (imagePacked & 0x80) {
    // A local table replaces the global one for this image.
    int local = 1 << ((imagePacked & 7) + 1);
    memset(mPalette, 0, 256 * 3);
    if (!sReadColorTable(in, mPalette, local)) {
      gfImageSetError(IMGE_NotFormat, "corrupt GIF file (image descriptor)");
      return;
    }
    dec.colorMask = local - 1;
  }
  int m = in.mfByte();
  if (in.mbEnded || m < 1 || m > 11) {
    gfImageSetError(IMGE_NotFormat, "corrupt GIF file (bad code size)");
    return;
  }
  dec.firstCodeSize = m + 1;
  dec.clearCode = 1 << m;
  dec.endCode = dec.clearCode + 1;
  dec.firstFree = dec.clearCode + 2;
  bool cut = false;
  if (!sJoinBlocks(in, dec, length, cut))
    return;
  // Nothing larger than the data can yield is made.
  if (!mfCheckSize(width, height))
    return;
  if ((int64_t)width * height > sMaxPixels(dec.blockLength, dec.firstCodeSize)) {
    gfImageSetError(IMGE_Read, "GIF image data ends early");
    return;
  }
  if (!mfAllocPlanes(width, height))
    return;
  for (int i = 0; i < 256; i++)
    dec.colour[i] = gfPackRGBA(mPalette[3 * i], mPalette[3 * i + 1], mPalette[3 * i + 2], 0);
  // What was decoded of a file that ends inside its image data stays in the
  // plane, for a look, but the image fails.
  if (!dec.mfDecode()) {
    // Rows too few for a partial picture keep none.
    if (gImageError == IMGE_Read && !gfImageRowsWorthAPicture(dec.rows, height))
      mfFreePlanes();
    return;
  }
  gfImageSetError(cut ? IMGE_Read : IMGE_None, cut ? "GIF image data ends early" : nullptr);
}
