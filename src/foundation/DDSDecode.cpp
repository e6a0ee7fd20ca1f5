// The DDS reader and DXT decoder (see DDSDecode.h).
#include "DDSDecode.h"

#include <cstring>

#include "HostMemory.h"

namespace
{
// Assembled byte by byte, so the address need not be aligned and the host's byte order does not
// matter.
inline uint32_t sLE32(const uint8_t *p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }
inline int sLE16(const uint8_t *p) { return p[0] | p[1] << 8; }

// A field of n bits shifted up to 8; a set lowest bit fills the new bits.
inline uint32_t sWiden(uint32_t v, int bits)
{
  // For 5 bits, 17 becomes 136 and then 143 because its lowest bit is set, while 16 stays 128. The
  // full value 31 reaches 255.
  uint32_t out = v << (8 - bits);
  if (v & 1)
    out |= (1u << (8 - bits)) - 1;
  return out;
}

inline uint32_t sPack(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }

// The codes share their low three bytes and differ in the top one, so the range test alone would
// let through codes with other low bytes.
bool sIsDXT(uint32_t f) { return f >= DDSF_DXT1 && f <= DDSF_DXT5 && (f & 0xFFFFFF) == (DDSF_DXT1 & 0xFFFFFF); }

// Bytes of one level, in 64 bits so that large sizes don't overflow. Partial blocks count whole: 5
// by 5 texels take 2 by 2 blocks, 32 bytes in DXT1 and 64 in the others. An unknown format is
// sized like a 16-byte block format; gfDDSConvert rejects it later.
int64_t sLevelSize(uint32_t format, int w, int h)
{
  switch (format) {
  case DDSF_R8G8B8:
    return (int64_t)w * h * 3;
  case DDSF_A8R8G8B8:
    return (int64_t)w * h * 4;
  case DDSF_R5G6B5:
  case DDSF_A1R5G5B5:
  case DDSF_A4R4G4B4:
    return (int64_t)w * h * 2;
  default:
    return (int64_t)((w + 3) / 4) * ((h + 3) / 4) * (format == DDSF_DXT1 ? 8 : 16);
  }
}

// Does no bounds check on data: the caller must have compared its size with sLevelSize. Each block
// is an optional 8 bytes of alpha followed by 8 bytes of colour.
void sDecodeBlocks(const uint8_t *data, int w, int h, uint32_t format, uint32_t *out)
{
  int bw = (w + 3) / 4, bh = (h + 3) / 4;
  bool explicitAlpha = format == DDSF_DXT2 || format == DDSF_DXT3;
  bool interpAlpha = format == DDSF_DXT4 || format == DDSF_DXT5;
  for (int by = 0; by < bh; by++)
    for (int bx = 0; bx < bw; bx++) {
      uint8_t alpha[16];
      if (explicitAlpha) {
        for (int i = 0; i < 16; i++) {
          int a = (sLE16(data + 2 * (i / 4)) >> (4 * (i % 4))) & 15;
          // The float 1/15 lies slightly above the true value, so truncation still gives exact
          // multiples of 17: 8 becomes 136 and 15 becomes 255.
          alpha[i] = (uint8_t)((double)a * (double)(1.0f / 15.0f) * 255.0);
        }
        data += 8;
      } else if (interpAlpha) {
        uint8_t table[8];
        gfDXTAlphaTable(data, table);
        // The 48 bits of 3-bit indices are split into two 24-bit halves of two rows each; texel 10
        // is found in rows23 at bit 6.
        uint32_t rows01 = (uint32_t)data[2] | (uint32_t)data[3] << 8 | (uint32_t)data[4] << 16;
        uint32_t rows23 = (uint32_t)data[5] | (uint32_t)data[6] << 8 | (uint32_t)data[7] << 16;
        for (int i = 0; i < 16; i++)
          alpha[i] = table[((i < 8 ? rows01 : rows23) >> (3 * (i % 8))) & 7];
        data += 8;
      }
      uint32_t colors[4];
      gfDXTColorTable(data, colors);
      for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) {
          int px = 4 * bx + x, py = 4 * by + y;
          // Blocks on the right and bottom edges may reach past the image; their extra texels are
          // dropped so that out is not overrun.
          if (px >= w || py >= h)
            continue;
          uint32_t c = colors[(data[4 + y] >> (2 * x)) & 3];
          // DXT1 has no alpha block and keeps the alpha from its colour table.
          if (format != DDSF_DXT1)
            c = (c & 0xFFFFFF) | (uint32_t)alpha[4 * y + x] << 24;
          out[(size_t)py * w + px] = c;
        }
      data += 8;
    }
}
} // namespace

void gfDXTColorTable(const uint8_t *block, uint32_t table[4])
{
  int c[2] = {sLE16(block), sLE16(block + 2)};
  uint32_t rgb[4][3];
  for (int i = 0; i < 2; i++) {
    uint32_t r5 = (uint32_t)c[i] >> 11, g6 = ((uint32_t)c[i] >> 5) & 63, b5 = (uint32_t)c[i] & 31;
    rgb[i][0] = r5 << 3 | r5 >> 2;
    rgb[i][1] = g6 << 2 | g6 >> 4;
    rgb[i][2] = b5 << 3 | b5 >> 3;
    // Odd values fill their low bits, as sWiden does: 17 gives 140 from the shifts and then 143.
    if (r5 & 1)
      rgb[i][0] |= 7;
    if (g6 & 1)
      rgb[i][1] |= 3;
    if (b5 & 1)
      rgb[i][2] |= 7;
  }
  uint32_t a3 = 255;
  for (int k = 0; k < 3; k++) {
    // The order of the two packed colours selects the mode: first greater gives two blends at
    // thirds, otherwise (equal ones included) one midpoint and a transparent black. Between 255
    // and 0 the thirds are 170 and 85.
    if (c[0] > c[1]) {
      rgb[2][k] = (2 * rgb[0][k] + rgb[1][k] + 1) / 3;
      rgb[3][k] = (rgb[0][k] + 2 * rgb[1][k] + 1) / 3;
    } else {
      rgb[2][k] = (rgb[0][k] + rgb[1][k]) / 2;
      rgb[3][k] = 0;
      a3 = 0;
    }
  }
  for (int i = 0; i < 4; i++)
    table[i] = sPack(i == 3 ? a3 : 255, rgb[i][0], rgb[i][1], rgb[i][2]);
}

void gfDXTAlphaTable(const uint8_t *block, uint8_t table[8])
{
  int a0 = block[0], a1 = block[1];
  table[0] = (uint8_t)a0;
  table[1] = (uint8_t)a1;
  // A greater first value gives six blends in sevenths, so 255 and 0 start with 219. Otherwise
  // there are four in fifths, and the last two entries are fixed at 0 and 255.
  if (a1 < a0) {
    for (int i = 0; i < 6; i++)
      table[2 + i] = (uint8_t)(((6 - i) * a0 + (i + 1) * a1 + 3) / 7);
  } else {
    for (int k = 1; k <= 4; k++)
      table[1 + k] = (uint8_t)(((5 - k) * a0 + k * a1 + 2) / 5);
    table[6] = 0;
    table[7] = 255;
  }
}

bool gfDDSConvert(const uint8_t *data, int size, int w, int h, uint32_t format, uint32_t *out)
{
  // The one size check for all formats; the loops below rely on it. The caller must provide w * h
  // entries in out.
  if (!data || w <= 0 || h <= 0 || sLevelSize(format, w, h) > size)
    return false;
  if (sIsDXT(format)) {
    sDecodeBlocks(data, w, h, format, out);
    return true;
  }
  size_t count = (size_t)w * h;
  for (size_t i = 0; i < count; i++) {
    switch (format) {
    case DDSF_R8G8B8:
      out[i] = sPack(255, data[3 * i + 2], data[3 * i + 1], data[3 * i]);
      break;
    case DDSF_A8R8G8B8:
      out[i] = sLE32(data + 4 * i);
      break;
    case DDSF_R5G6B5: {
      uint32_t v = (uint32_t)sLE16(data + 2 * i);
      out[i] = sPack(255, sWiden(v >> 11, 5), sWiden((v >> 5) & 63, 6), sWiden(v & 31, 5));
      break;
    }
    case DDSF_A1R5G5B5: {
      uint32_t v = (uint32_t)sLE16(data + 2 * i);
      out[i] = sPack(v & 0x8000 ? 255 : 0, sWiden((v >> 10) & 31, 5), sWiden((v >> 5) & 31, 5), sWiden(v & 31, 5));
      break;
    }
    case DDSF_A4R4G4B4: {
      uint32_t v = (uint32_t)sLE16(data + 2 * i);
      out[i] = sPack(sWiden(v >> 12, 4), sWiden((v >> 8) & 15, 4), sWiden((v >> 4) & 15, 4), sWiden(v & 15, 4));
      break;
    }
    // Reached on the first texel, so nothing has been written to out.
    default:
      return false;
    }
  }
  return true;
}

// Lays the levels side by side in one image, largest first and aligned at the top. The caller owns
// the returned pixels and frees them with gfHostFree; on failure the result is null and out stays
// zeroed.
uint8_t *gfReadDDS(const uint8_t *file, int length, SDDSImage &out)
{
  memset(&out, 0, sizeof(out));
  if (!file || length < DDS_FILE_HEADER || memcmp(file, "DDS ", 4))
    return nullptr;
  int height = (int)sLE32(file + 12), width = (int)sLE32(file + 16);
  uint32_t mips = sLE32(file + 28);
  uint32_t pfFlags = sLE32(file + 80), fourCC = sLE32(file + 84), bits = sLE32(file + 88);
  uint32_t gMask = sLE32(file + 96), aMask = sLE32(file + 104);
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
    return nullptr;

  uint32_t format = 0;
  int comps = 4;
  if (pfFlags & 4) {
    if (fourCC == DDSF_DXT1)
      comps = (pfFlags & 1) ? 4 : 3;
    else if (!sIsDXT(fourCC))
      return nullptr;
    format = fourCC;
  } else if (pfFlags == 0x41) {
    if (bits == 32 && aMask == 0xFF000000u)
      format = DDSF_A8R8G8B8;
    else if (bits == 16 && aMask == 0x8000)
      format = DDSF_A1R5G5B5;
    else if (bits == 16 && aMask == 0xF000)
      format = DDSF_A4R4G4B4;
  } else if (pfFlags == 0x40) {
    comps = 3;
    if (bits == 24)
      format = DDSF_R8G8B8;
    else if (bits == 16 && gMask == 0x7E0)
      format = DDSF_R5G6B5;
  }
  // Also catches uncompressed layouts whose bit count or mask matched none of the cases above.
  if (!format)
    return nullptr;

  int levels = 1;
  if (mips) {
    levels = 0;
    // The header's count only says whether there are levels; their number comes from the shorter
    // side, so 64 by 16 gives three (16, 8, 4). A file too short for them fails as a whole in the
    // loop below.
    for (int m = width < height ? width : height; m >= 4; m /= 2)
      levels++;
    if (levels < 1)
      levels = 1;
  }
  int64_t total = 0;
  // A width of 64 with three levels needs 64 + 32 + 16 = 112 columns.
  for (int i = 0, w = width; i < levels; i++, w = (w + 1) / 2)
    total += w;
  int outH = levels > 1 && height < 8 ? 8 : height;
  int64_t bytes = total * outH * comps;
  if (bytes > (1 << 28))
    return nullptr;
  uint8_t *pixels = (uint8_t *)gfHostAlloc((size_t)bytes, "malloc");
  // Scratch space sized for the largest level and reused for the smaller ones.
  uint32_t *level = (uint32_t *)gfHostAlloc((size_t)width * height * 4, "malloc");
  if (!pixels || !level) {
    gfHostFree(pixels);
    gfHostFree(level);
    return nullptr;
  }
  // The area below the smaller levels is never written, so it must be cleared here.
  memset(pixels, 0, (size_t)bytes);
  const uint8_t *at = file + DDS_FILE_HEADER;
  int left = length - DDS_FILE_HEADER;
  int column = 0;
  for (int i = 0, w = width, h = height; i < levels; i++) {
    int64_t need = sLevelSize(format, w, h);
    if (need > left || !gfDDSConvert(at, left, w, h, format, level)) {
      gfHostFree(pixels);
      gfHostFree(level);
      return nullptr;
    }
    at += need;
    left -= (int)need;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        uint32_t t = level[(size_t)y * w + x];
        // Rows are total texels apart, and column is where this level begins: 64 for the second
        // level of a 64-wide image. The bytes go out blue first, and with three components the
        // alpha is dropped.
        uint8_t *d = pixels + ((size_t)y * total + column + x) * comps;
        for (int c = 0; c < comps; c++)
          d[c] = (uint8_t)(t >> (8 * c));
      }
    column += w;
    w = (w + 1) / 2;
    h = (h + 1) / 2;
  }
  gfHostFree(level);
  out.mpPixels = pixels;
  out.mWidth = width;
  out.mHeight = outH;
  out.mComponents = comps;
  out.mTotalWidth = (int)total;
  out.mRowBytes = (int)total * comps;
  return pixels;
}

// Returns w * h texels that the caller frees with gfHostFree, or null. A format that is not DXT
// fails in gfReadDDS, which checks the code in the header.
uint32_t *gfDecodeDXT(const uint8_t *data, int size, int w, int h, uint32_t format, bool bgra)
{
  if (!data || size <= 0 || w <= 0 || h <= 0)
    return nullptr;
  int64_t need = sLevelSize(format, w, h);
  if (need > size)
    return nullptr;
  // The blocks wrapped as a one-level file for the reader. DXT1 carries the
  // alpha flag, so its transparent texels stay transparent as they do when
  // the device takes the blocks compressed.
  size_t fileSize = DDS_FILE_HEADER + (size_t)need;
  uint8_t *file = (uint8_t *)gfHostAlloc(fileSize, "malloc");
  if (!file)
    return nullptr;
  // The zeros matter: the reader finds a mip count of 0 at offset 28 and so takes a single level.
  memset(file, 0, DDS_FILE_HEADER);
  auto put = [&](int at, uint32_t v) {
    for (int i = 0; i < 4; i++)
      file[at + i] = (uint8_t)(v >> (8 * i));
  };
  memcpy(file, "DDS ", 4);
  put(4, 124);
  put(8, 0x81007);
  put(12, (uint32_t)h);
  put(16, (uint32_t)w);
  put(76, 32);
  put(80, format == DDSF_DXT1 ? 5 : 4);
  put(84, format);
  put(108, 0x1000);
  memcpy(file + DDS_FILE_HEADER, data, (size_t)need);
  SDDSImage image;
  uint8_t *pixels = gfReadDDS(file, (int)fileSize, image);
  // The reader has decoded into its own allocation, so the wrapped file can go before the result
  // is tested.
  gfHostFree(file);
  if (!pixels)
    return nullptr;
  uint32_t *out = (uint32_t *)gfHostAlloc((size_t)w * h * 4, "malloc");
  if (out)
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        const uint8_t *p = pixels + ((size_t)y * image.mTotalWidth + x) * image.mComponents;
        uint32_t a = image.mComponents == 4 ? p[3] : 255;
        // The reader's bytes are blue, green, red, alpha; bgra keeps that order, otherwise red and
        // blue change places.
        uint32_t b0 = bgra ? p[0] : p[2], b2 = bgra ? p[2] : p[0];
        out[(size_t)y * w + x] = b0 | (uint32_t)p[1] << 8 | b2 << 16 | a << 24;
      }
  gfHostFree(pixels);
  return out;
}
