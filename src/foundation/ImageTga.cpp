// Targa: true-colour, grey and colour-mapped images, plain or run-length
// encoded, bottom-up or top-down, with two- and four-way interleaved rows.
#include <cstddef>
#include <cstring>

#include "ImageFile.h"

uint32_t gTGAColorMap[16384];

namespace
{
// Entries written by the last file; only those are cleared for the next.
int sMapUsed = 16384;

// 5-bit fields widened to the full 8-bit range.
int sWiden5(int v) { return (v << 3) | (v >> 2); }

bool sGoodDepth(int bits) { return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32; }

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
      e = gfPackRGBA(g, g, g, 255);
    } else if (entryBits == 15 || entryBits == 16) {
      int lo = in.mfByte(), hi = in.mfByte();
      e = gfPackRGBA(sWiden5((hi >> 2) & 31), sWiden5(((hi & 3) << 3) | (lo >> 5)), sWiden5(lo & 31), 255);
    } else {
      int b = in.mfByte(), g = in.mfByte(), r = in.mfByte();
      if (entryBits == 32)
        in.mfByte();
      e = gfPackRGBA(r, g, b, 255);
    }
  }
  if (first + count > sMapUsed)
    sMapUsed = first + count;
  return !in.mbEnded;
}

// Bytes of one stored pixel (15-bit pixels take two).
int sPixelBytes(int bits) { return (bits + 7) / 8; }

// n stored pixels from src into out, as the image stores them: colour-mapped
// through gTGAColorMap (an index past the map shows black), grey, 5-5-5 or
// blue-green-red(-alpha). The caller has checked that src holds them.
void sConvert(const uint8_t *src, uint32_t *out, int n, int bits, bool mapped)
{
  if (mapped) {
    const uint32_t black = gfPackRGBA(0, 0, 0, 255);
    if (bits == 8) {
      for (int i = 0; i < n; i++)
        out[i] = gTGAColorMap[src[i]];
    } else {
      for (int i = 0; i < n; i++, src += 2) {
        int index = src[0] | (src[1] << 8);
        out[i] = index < 16384 ? gTGAColorMap[index] : black;
      }
    }
    return;
  }
  switch (bits) {
  case 8:
    for (int i = 0; i < n; i++)
      out[i] = gfPackRGBA(src[i], src[i], src[i], 255);
    break;
  case 15:
  case 16:
    for (int i = 0; i < n; i++, src += 2) {
      int lo = src[0], hi = src[1];
      out[i] = gfPackRGBA(sWiden5((hi >> 2) & 31), sWiden5(((hi & 3) << 3) | (lo >> 5)), sWiden5(lo & 31), 255);
    }
    break;
  case 24:
    for (int i = 0; i < n; i++, src += 3)
      out[i] = gfPackRGBA(src[2], src[1], src[0], 255);
    break;
  default:
    gfSwapRedBlue(src, out, n);
    break;
  }
}

// Rows in file order: bottom-up unless descriptor bit 5, every second or
// fourth row with interleave, restarting one row further down each pass.
struct SRowOrder
{
  int height, step, counter = 0, base = 0;
  bool topFirst;
  SRowOrder(int h, int descriptor) : height(h), topFirst((descriptor & 0x20) != 0)
  {
    int interleave = (descriptor >> 6) & 3;
    step = interleave == 2 ? 4 : interleave == 1 ? 2 : 1;
  }
  int mfRow() const { return topFirst ? counter : height - 1 - counter; }
  void mfAdvance()
  {
    counter += step;
    if (counter >= height)
      counter = ++base;
  }
};

struct STgaDecode
{
  const uint8_t *src; // the pixel data
  int left;           // bytes of it
  uint32_t *rgba;
  int width, height, bits, bytes;
  bool mapped;
};

// Plain pixel data: the whole size was checked before the planes were made.
void sDecodePlain(const STgaDecode &d, int descriptor)
{
  SRowOrder order(d.height, descriptor);
  const uint8_t *src = d.src;
  for (int r = 0; r < d.height; r++, order.mfAdvance()) {
    sConvert(src, d.rgba + (size_t)order.mfRow() * d.width, d.width, d.bits, d.mapped);
    src += (size_t)d.width * d.bytes;
  }
}

// The pixels from column x of the rows-th row in file order on, black: what
// data that ended early did not reach.
void sBlackFrom(const STgaDecode &d, SRowOrder order, int rows, int x)
{
  const uint32_t black = gfPackRGBA(0, 0, 0, 255);
  for (; rows < d.height; rows++, order.mfAdvance(), x = 0) {
    uint32_t *row = d.rgba + (size_t)order.mfRow() * d.width;
    for (int i = x; i < d.width; i++)
      row[i] = black;
  }
}

// Plain pixel data cut short: the whole rows it holds, the rest black.
void sDecodePlainPart(const STgaDecode &d, int descriptor)
{
  SRowOrder order(d.height, descriptor);
  const uint8_t *src = d.src;
  int rows = 0;
  for (; rows < d.height && d.left - (src - d.src) >= (ptrdiff_t)d.width * d.bytes; rows++, order.mfAdvance()) {
    sConvert(src, d.rgba + (size_t)order.mfRow() * d.width, d.width, d.bits, d.mapped);
    src += (size_t)d.width * d.bytes;
  }
  sBlackFrom(d, order, rows, 0);
}

// Run-length packets, which may go on from one row into the next; bounds are
// checked once a packet. False when the data ends before the last pixel,
// the pixels it did not reach black; whole: the rows (in file order) it
// filled.
bool sDecodeRle(const STgaDecode &d, int descriptor, int *whole)
{
  SRowOrder order(d.height, descriptor);
  const uint8_t *src = d.src, *end = d.src + d.left;
  uint32_t *row = d.rgba + (size_t)order.mfRow() * d.width;
  int x = 0, rows = 0;
  auto ended = [&]() {
    sBlackFrom(d, order, rows, x);
    *whole = rows;
    return false;
  };
  while (rows < d.height) {
    if (src >= end)
      return ended();
    int h = *src++;
    int count = (h & 0x7F) + 1;
    bool repeat = (h & 0x80) != 0;
    uint32_t v = 0;
    if (repeat) {
      if (end - src < d.bytes)
        return ended();
      sConvert(src, &v, 1, d.bits, d.mapped);
      src += d.bytes;
    }
    while (count > 0 && rows < d.height) {
      int n = count < d.width - x ? count : d.width - x;
      if (repeat) {
        for (int i = 0; i < n; i++)
          row[x + i] = v;
      } else {
        if (end - src < (ptrdiff_t)n * d.bytes) {
          // The whole pixels of a raw packet cut short still show.
          int there = (int)((end - src) / d.bytes);
          sConvert(src, row + x, there, d.bits, d.mapped);
          x += there;
          return ended();
        }
        sConvert(src, row + x, n, d.bits, d.mapped);
        src += (size_t)n * d.bytes;
      }
      x += n;
      count -= n;
      if (x == d.width) {
        x = 0;
        if (++rows < d.height) {
          order.mfAdvance();
          row = d.rgba + (size_t)order.mfRow() * d.width;
        }
      }
    }
  }
  *whole = rows;
  return true;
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
    gTGAColorMap[i] = gfPackRGBA(0, 0, 0, 255);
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
  // The file must hold every pixel: plain data width x height of them, run
  // lengths at least a packet byte and a pixel per 128 pixels.
  STgaDecode d;
  d.bits = bits;
  d.bytes = sPixelBytes(bits);
  d.mapped = mapped;
  d.width = width;
  d.height = height;
  d.src = data + in.mPos;
  d.left = in.mfLeft();
  bool rle = type >= 9;
  int64_t pixels = (int64_t)width * height;
  int64_t least = rle ? (pixels + 127) / 128 * (1 + d.bytes) : pixels * d.bytes;
  if (!mfCheckSize(width, height))
    return;
  // Data cut short still shows what it holds, but only where it holds a
  // sixteenth of what the size needs: no plane far larger than the file.
  bool cut = d.left < least;
  int64_t rowsHeld = d.left / ((int64_t)width * d.bytes);
  if (in.mbEnded || (cut && (rle || !gfImageRowsWorthAPicture(rowsHeld, height)))) {
    gfImageSetError(IMGE_Read, "Targa image data ends early");
    return;
  }
  // Every pixel is written below; only the index plane, unused here, is left.
  if (!mfAllocPlanes(width, height, 0))
    return;
  d.rgba = (uint32_t *)(void *)mRGBA;
  if (cut)
    sDecodePlainPart(d, descriptor);
  else if (!rle)
    sDecodePlain(d, descriptor);
  else if (int rows = 0; !sDecodeRle(d, descriptor, &rows)) {
    cut = true;
    // Packets that stop too soon keep no partial picture.
    if (!gfImageRowsWorthAPicture(rows, height))
      mfFreePlanes();
  }
  // What was decoded stays in the plane, for a look, but the image fails.
  if (cut)
    gfImageSetError(IMGE_Read, "Targa image data ends early");
}
