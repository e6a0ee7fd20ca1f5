// Targa: true-colour, grey and colour-mapped images, plain or run-length
// encoded, bottom-up or top-down, with two- and four-way interleaved rows.
#include <cstring>

#include "ImageFile.h"

uint32_t gTGAColorMap[16384];

namespace
{
// Entries written by the last file; only those are cleared for the next.
int sMapUsed = 16384;

void sPutRGBA(uint32_t &to, int r, int g, int b, int a)
{
  uint8_t *p = (uint8_t *)&to;
  p[0] = (uint8_t)r;
  p[1] = (uint8_t)g;
  p[2] = (uint8_t)b;
  p[3] = (uint8_t)a;
}

// 5-bit fields widened to the full 8-bit range.
int sWiden5(int v) { return (v << 3) | (v >> 2); }

struct SPixel
{
  uint8_t r, g, b, a;
  int index;
};

struct STgaReader
{
  SImageReader in;
  int bits;
  bool rle;
  int left = 0;        // pixels still to come from the current packet
  bool repeat = false; // the packet repeats one pixel
  SPixel last = {0, 0, 0, 255, 0};

  STgaReader(const uint8_t *data, int length, int pos, int pixelBits, bool runLength)
      : in(data, length, pos), bits(pixelBits), rle(runLength)
  {
  }

  void mfReadRaw(SPixel &p)
  {
    p.a = 255;
    if (bits == 8) {
      int v = in.mfByte();
      p.r = p.g = p.b = (uint8_t)v;
      p.index = v;
    } else if (bits == 15 || bits == 16) {
      int lo = in.mfByte(), hi = in.mfByte();
      p.r = (uint8_t)sWiden5((hi >> 2) & 31);
      p.g = (uint8_t)sWiden5(((hi & 3) << 3) | (lo >> 5));
      p.b = (uint8_t)sWiden5(lo & 31);
      p.index = hi * 256 + lo;
    } else {
      p.b = in.mfByte();
      p.g = in.mfByte();
      p.r = in.mfByte();
      if (bits == 32)
        p.a = in.mfByte();
      p.index = 0;
    }
  }

  // False once the data has run out.
  bool mfNext(SPixel &p)
  {
    if (!rle) {
      mfReadRaw(p);
      return !in.mbEnded;
    }
    if (left == 0) {
      int h = in.mfByte();
      repeat = (h & 0x80) != 0;
      left = (h & 0x7F) + 1;
      mfReadRaw(last);
    } else if (!repeat) {
      mfReadRaw(last);
    }
    left--;
    p = last;
    return !in.mbEnded;
  }
};

// Reads the colour map into gTGAColorMap; false when the data ends inside it.
bool sReadColorMap(SImageReader &in, int first, int count, int entryBits, bool keep)
{
  int entryBytes = (entryBits + 7) / 8;
  if (!keep) {
    in.mfSkip(count * entryBytes);
    return !in.mbEnded;
  }
  for (int i = 0; i < count; i++) {
    uint32_t &e = gTGAColorMap[first + i];
    if (entryBits == 8) {
      int g = in.mfByte();
      sPutRGBA(e, g, g, g, 255);
    } else if (entryBits == 15 || entryBits == 16) {
      int lo = in.mfByte(), hi = in.mfByte();
      sPutRGBA(e, sWiden5((hi >> 2) & 31), sWiden5(((hi & 3) << 3) | (lo >> 5)), sWiden5(lo & 31), 255);
    } else {
      int b = in.mfByte(), g = in.mfByte(), r = in.mfByte();
      if (entryBits == 32)
        in.mfByte();
      sPutRGBA(e, r, g, b, 255);
    }
  }
  if (first + count > sMapUsed)
    sMapUsed = first + count;
  return !in.mbEnded;
}

bool sGoodDepth(int bits) { return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32; }

// One row of width pixels into out; false once the data has run out.
bool sDecodeRow(STgaReader &px, uint32_t *out, int width, bool mapped)
{
  int bytes = px.bits / 8;
  if (!px.rle && !mapped && bytes >= 3 && px.in.mfHas(width * bytes)) {
    // Whole rows of plain true colour: straight from the data.
    const uint8_t *src = px.in.mpData + px.in.mPos;
    uint8_t *dst = (uint8_t *)out;
    for (int x = 0; x < width; x++, src += bytes, dst += 4) {
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
      dst[3] = bytes == 4 ? src[3] : 255;
    }
    px.in.mPos += width * bytes;
    return true;
  }
  for (int x = 0; x < width; x++) {
    SPixel p;
    if (!px.mfNext(p))
      return false;
    if (mapped && p.index < 16384)
      out[x] = gTGAColorMap[p.index];
    else if (mapped)
      sPutRGBA(out[x], 0, 0, 0, 255); // an index past the map shows black
    else
      sPutRGBA(out[x], p.r, p.g, p.b, p.a);
  }
  return true;
}

// Rows in file order: bottom-up unless descriptor bit 5, every second or
// fourth row with interleave, restarting one row further down each pass.
void sDecodeRows(STgaReader &px, uint8_t *rgba, int width, int height, int descriptor, bool mapped)
{
  int interleave = (descriptor >> 6) & 3;
  int step = interleave == 2 ? 4 : interleave == 1 ? 2 : 1;
  bool topFirst = (descriptor & 0x20) != 0;
  int counter = 0, base = 0;
  for (int row = 0; row < height; row++) {
    int y = topFirst ? counter : height - 1 - counter;
    if (y < 0 || y >= height)
      return;
    if (!sDecodeRow(px, (uint32_t *)(void *)(rgba + (size_t)y * width * 4), width, mapped))
      return; // the data ran out: the rest stays black
    counter += step;
    if (counter >= height)
      counter = ++base;
  }
}
} // namespace

CImageTGA::CImageTGA(const uint8_t *data, int length)
{
  SImageReader in(data, length);
  if (!in.mfHas(18)) {
    gfImageSetError(IMGE_NotFormat, "Unknown Targa image type");
    return;
  }
  int idLength = in.mfU8At(0);
  int mapType = in.mfU8At(1);
  int type = in.mfU8At(2);
  int mapFirst = in.mfU16At(3);
  int mapLength = in.mfU16At(5);
  int mapBits = in.mfU8At(7);
  int width = in.mfU16At(12);
  int height = in.mfU16At(14);
  int bits = in.mfU8At(16);
  int descriptor = in.mfU8At(17);

  mFormat = EIF_TGA;
  if (type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11) {
    gfImageSetError(IMGE_NotFormat, "Unknown Targa image type");
    return;
  }
  bool mapped = type == 1 || type == 9;
  if (mapped) {
    if (mapType != 1) {
      gfImageSetError(IMGE_NotFormat, "Mapped image with bad color map type");
      return;
    }
    if (!sGoodDepth(mapBits)) {
      gfImageSetError(IMGE_NotFormat, "Unknown colormap pixel size");
      return;
    }
    // Indices are bytes or 16-bit words; other depths have none to look up.
    if (bits != 8 && bits != 15 && bits != 16) {
      gfImageSetError(IMGE_NotFormat, "Unknown pixel size");
      return;
    }
  } else if (!sGoodDepth(bits)) {
    gfImageSetError(IMGE_NotFormat, "Unknown pixel size");
    return;
  }
  mBits = bits;

  // Every file starts from a black map, so a file never shows another's colours.
  for (int i = 0; i < sMapUsed; i++)
    sPutRGBA(gTGAColorMap[i], 0, 0, 0, 255);
  sMapUsed = 0;

  in.mPos = 18;
  in.mfSkip(idLength);
  if (mapType != 0) {
    if (mapFirst + mapLength + 1 >= 16384) {
      gfImageSetError(IMGE_NotFormat, "Too many colors in colormap");
      return;
    }
    if (!sReadColorMap(in, mapFirst, mapLength, mapBits, sGoodDepth(mapBits))) {
      gfImageSetError(IMGE_NotFormat, "Truncated Targa color map");
      return;
    }
  }
  if (!mfAllocPlanes(width, height))
    return;

  STgaReader px(data, length, in.mPos, bits, type >= 9);
  sDecodeRows(px, mRGBA, width, height, descriptor, mapped);
}
