// The stand-in's texel conversion: every texture and surface format to the
// RGBA8 rows Mesa takes, and Mesa's rows back into the colour formats of
// the back buffer and render targets.
#include "D3D8GLDraw.h"

namespace kord3d {

namespace {

// Rounds to nearest by adding half the divisor before dividing: a 5-bit 16 gives (4080 + 15) / 31
// = 132, and the largest value gives exactly 255. A width of zero bits has its own answer because
// its divisor would be 0.
uint8_t sExpand(uint32_t v, int bits) { return bits == 0 ? 255 : (uint8_t)((v * 255 + ((1u << bits) - 1) / 2) / ((1u << bits) - 1)); }

// Fills red, green and blue only; the caller sets o[3].
void sRGB565(uint16_t c, uint8_t *o)
{
  o[0] = sExpand(c >> 11, 5);
  o[1] = sExpand((c >> 5) & 63, 6);
  o[2] = sExpand(c & 31, 5);
}

// A DXT colour block of 8 bytes into 16 texels (alpha left as it is unless
// the block is DXT1 with its transparent entry).
void sDecodeColorBlock(const uint8_t *b, uint8_t out[16][4], bool dxt1)
{
  // The two end colours are stored low byte first, and are compared as whole 16-bit numbers below,
  // so their order carries meaning.
  uint16_t c0 = (uint16_t)(b[0] | b[1] << 8), c1 = (uint16_t)(b[2] | b[3] << 8);
  uint8_t pal[4][4];
  sRGB565(c0, pal[0]);
  sRGB565(c1, pal[1]);
  pal[0][3] = pal[1][3] = pal[2][3] = pal[3][3] = 255;
  for (int k = 0; k < 3; k++) {
    // The order of the end colours picks the mode. With channel values 255 and 0, four-colour mode
    // adds 170 and 85; DXT1 with c0 <= c1 adds the midpoint 127 and a black entry. Blocks of the
    // other DXT formats use four colours whatever the order.
    if (c0 > c1 || !dxt1) {
      pal[2][k] = (uint8_t)((2 * pal[0][k] + pal[1][k]) / 3);
      pal[3][k] = (uint8_t)((pal[0][k] + 2 * pal[1][k]) / 3);
    } else {
      pal[2][k] = (uint8_t)((pal[0][k] + pal[1][k]) / 2);
      pal[3][k] = 0;
    }
  }
  if (dxt1 && c0 <= c1)
    pal[3][3] = 0;
  // Two bits per texel, the first texel lowest: texel 5 takes its palette index from bits 10 and
  // 11.
  uint32_t bits = b[4] | b[5] << 8 | b[6] << 16 | (uint32_t)b[7] << 24;
  for (int i = 0; i < 16; i++) {
    const uint8_t *p = pal[(bits >> (2 * i)) & 3];
    out[i][0] = p[0];
    out[i][1] = p[1];
    out[i][2] = p[2];
    if (dxt1)
      out[i][3] = p[3];
  }
}

// Decodes block by block into rows exactly mWidth texels wide. Each block is unpacked whole into
// 16 texels, colour first and then alpha over it, before being copied out. Colours are not divided
// by alpha for any format.
void sDecodeDXT(D3DFORMAT format, const SLevel &level, uint8_t *rgba)
{
  // Rounded up, so a level 5 texels wide has two blocks across and one of 1 texel still has one.
  UINT bw = (level.mWidth + 3) / 4, bh = (level.mHeight + 3) / 4;
  int blockBytes = format == D3DFMT_DXT1 ? 8 : 16;
  for (UINT by = 0; by < bh; by++)
    for (UINT bx = 0; bx < bw; bx++) {
      // The pitch here steps over a row of blocks, that is, four rows of texels.
      const uint8_t *b = &level.mBytes[(size_t)by * level.mPitch + (size_t)bx * blockBytes];
      uint8_t texels[16][4];
      if (format == D3DFMT_DXT1) {
        sDecodeColorBlock(b, texels, true);
      } else {
        // In 16-byte blocks the alpha half comes first and the colour half follows. The colour
        // decoder leaves texels[i][3] unset here, so both branches below must fill it.
        sDecodeColorBlock(b + 8, texels, false);
        if (format == D3DFMT_DXT2 || format == D3DFMT_DXT3) {
          // Four bits of alpha per texel, low half of the byte first: texel 3 is the high half of
          // b[1].
          for (int i = 0; i < 16; i++)
            texels[i][3] = sExpand((b[i / 2] >> (4 * (i & 1))) & 15, 4);
        } else {
          // Eight alphas from two ends. Ends 255 and 0 give six steps between, from 218 down to
          // 36; ends 0 and 255 give four steps, 51 to 204, with entries 6 and 7 fixed at 0 and
          // 255.
          uint8_t a[8] = {b[0], b[1]};
          for (int k = 2; k < 8; k++)
            a[k] = b[0] > b[1] ? (uint8_t)(((8 - k) * b[0] + (k - 1) * b[1]) / 7)
                               : k < 6 ? (uint8_t)(((6 - k) * b[0] + (k - 1) * b[1]) / 5) : (k == 6 ? 0 : 255);
          // The 3-bit indices cross byte borders (texel 2 uses bits 6 to 8), so the six bytes are
          // joined before any is taken.
          uint64_t bits = 0;
          for (int k = 0; k < 6; k++)
            bits |= (uint64_t)b[2 + k] << (8 * k);
          for (int i = 0; i < 16; i++)
            texels[i][3] = a[(bits >> (3 * i)) & 7];
        }
      }
      for (int i = 0; i < 16; i++) {
        UINT x = bx * 4 + (i & 3), y = by * 4 + i / 4;
        // Texels of an edge block that lie outside the level are dropped; otherwise they would
        // land in the next row or past the end of the output.
        if (x < level.mWidth && y < level.mHeight)
          memcpy(&rgba[((size_t)y * level.mWidth + x) * 4], texels[i], 4);
      }
    }
}


} // namespace

// One level of any format into RGBA8 rows; or, not for block formats, the
// rectangle (left, top, right, bottom within the level) into rows of its own.
void gfToRGBA(D3DFORMAT format, const SLevel &level, const PALETTEENTRY *palette, uint8_t *rgba,
              const int *rect)
{
  // The rectangle is ignored on this path, so the output must have room for the whole level.
  if (gfFormatRows(format, 4) == 1) {
    sDecodeDXT(format, level, rgba);
    return;
  }
  // The rectangle is not clipped here: a negative or oversized edge would index outside the
  // level's bytes.
  const UINT x0 = rect ? (UINT)rect[0] : 0, y0 = rect ? (UINT)rect[1] : 0;
  const UINT x1 = rect ? (UINT)rect[2] : level.mWidth, y1 = rect ? (UINT)rect[3] : level.mHeight;
  // Render targets and lightmaps are these: a loop of their own, without the
  // choice of format at every texel.
  if (format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8) {
    const bool alpha = format == D3DFMT_A8R8G8B8;
    for (UINT y = y0; y < y1; y++) {
      const uint8_t *in = &level.mBytes[(size_t)y * level.mPitch + (size_t)x0 * 4];
      // Output rows are packed to the rectangle's width, with its top left texel at offset 0.
      uint8_t *o = &rgba[(size_t)(y - y0) * (x1 - x0) * 4];
      for (UINT x = 0; x < x1 - x0; x++, in += 4, o += 4) {
        // The bytes lie in memory as blue, green, red, alpha, so red and blue change places.
        o[0] = in[2];
        o[1] = in[1];
        o[2] = in[0];
        o[3] = alpha ? in[3] : 255;
      }
    }
    return;
  }
  // Two-byte texels are put together low byte first once per texel, for the cases that split them
  // into bit fields.
  const bool twoBytes = gfFormatPitch(format, 1) == 2;
  for (UINT y = y0; y < y1; y++) {
    const uint8_t *row = &level.mBytes[(size_t)y * level.mPitch];
    for (UINT x = x0; x < x1; x++) {
      uint8_t *o = &rgba[((size_t)(y - y0) * (x1 - x0) + (x - x0)) * 4];
      uint32_t v16 = 0;
      if (twoBytes)
        v16 = row[x * 2] | row[x * 2 + 1] << 8;
      switch (format) {
      case D3DFMT_A8R8G8B8:
      case D3DFMT_X8R8G8B8:
        o[0] = row[x * 4 + 2];
        o[1] = row[x * 4 + 1];
        o[2] = row[x * 4];
        o[3] = format == D3DFMT_A8R8G8B8 ? row[x * 4 + 3] : 255;
        break;
      case D3DFMT_R8G8B8:
        o[0] = row[x * 3 + 2];
        o[1] = row[x * 3 + 1];
        o[2] = row[x * 3];
        o[3] = 255;
        break;
      case D3DFMT_R5G6B5:
        sRGB565((uint16_t)v16, o);
        o[3] = 255;
        break;
      case D3DFMT_X1R5G5B5:
      case D3DFMT_A1R5G5B5:
        o[0] = sExpand((v16 >> 10) & 31, 5);
        o[1] = sExpand((v16 >> 5) & 31, 5);
        o[2] = sExpand(v16 & 31, 5);
        o[3] = format == D3DFMT_A1R5G5B5 ? ((v16 & 0x8000) ? 255 : 0) : 255;
        break;
      case D3DFMT_A4R4G4B4:
      case D3DFMT_X4R4G4B4:
        o[0] = sExpand((v16 >> 8) & 15, 4);
        o[1] = sExpand((v16 >> 4) & 15, 4);
        o[2] = sExpand(v16 & 15, 4);
        o[3] = format == D3DFMT_A4R4G4B4 ? sExpand(v16 >> 12, 4) : 255;
        break;
      // The only format that reads the palette; the entry's peFlags byte serves as its alpha.
      case D3DFMT_P8: {
        const PALETTEENTRY &p = palette[row[x]];
        o[0] = p.peRed;
        o[1] = p.peGreen;
        o[2] = p.peBlue;
        o[3] = p.peFlags;
        break;
      }
      case D3DFMT_L8:
        o[0] = o[1] = o[2] = row[x];
        o[3] = 255;
        break;
      case D3DFMT_A8:
        o[0] = o[1] = o[2] = 255;
        o[3] = row[x];
        break;
      case D3DFMT_A8L8:
        o[0] = o[1] = o[2] = row[x * 2];
        o[3] = row[x * 2 + 1];
        break;
      case D3DFMT_V8U8: // signed offsets shown around mid-grey
        // Flipping the top bit moves a signed byte into unsigned range: -128 becomes 0, 0 becomes
        // 128 and 127 becomes 255.
        o[0] = (uint8_t)(row[x * 2] ^ 0x80);
        o[1] = (uint8_t)(row[x * 2 + 1] ^ 0x80);
        o[2] = 128;
        o[3] = 255;
        break;
      default: // the other bump formats: no colour of their own
        o[0] = o[1] = o[2] = 128;
        o[3] = 255;
        break;
      }
    }
  }
}


// RGBA8 rows, top row first, into a level of a colour format: the texels of
// the rectangle (left, top, right, bottom; null: all), cut to both sizes.
void gfFromRGBA(const uint8_t *rgba, int width, int height, SLevel *level, D3DFORMAT format, const int *rect)
{
  int w = (int)level->mWidth < width ? (int)level->mWidth : width;
  int h = (int)level->mHeight < height ? (int)level->mHeight : height;
  int x0 = 0, y0 = 0;
  // Edges outside are cut off, and an empty or inverted rectangle writes nothing.
  if (rect) {
    x0 = rect[0] > 0 ? rect[0] : 0;
    y0 = rect[1] > 0 ? rect[1] : 0;
    w = rect[2] < w ? rect[2] : w;
    h = rect[3] < h ? rect[3] : h;
  }
  if (format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8) {
    const bool alpha = format == D3DFMT_A8R8G8B8;
    for (int y = y0; y < h; y++) {
      // Source and level share the same coordinates: the rectangle picks texels out of a full
      // image with rows of the given width, unlike the packed rows gfToRGBA makes for a rectangle.
      const uint8_t *c = rgba + ((size_t)y * width + x0) * 4;
      uint8_t *dst = &level->mBytes[(size_t)y * level->mPitch + (size_t)x0 * 4];
      for (int x = x0; x < w; x++, c += 4, dst += 4) {
        dst[0] = c[2];
        dst[1] = c[1];
        dst[2] = c[0];
        dst[3] = alpha ? c[3] : 255;
      }
    }
    return;
  }
  for (int y = y0; y < h; y++) {
    const uint8_t *src = rgba + (size_t)y * width * 4;
    uint8_t *dst = &level->mBytes[(size_t)y * level->mPitch];
    for (int x = x0; x < w; x++) {
      const uint8_t *c = src + x * 4;
      switch (format) {
      case D3DFMT_A8R8G8B8:
      case D3DFMT_X8R8G8B8:
        dst[x * 4] = c[2];
        dst[x * 4 + 1] = c[1];
        dst[x * 4 + 2] = c[0];
        dst[x * 4 + 3] = format == D3DFMT_A8R8G8B8 ? c[3] : 255;
        break;
      case D3DFMT_R5G6B5: {
        // Low bits are cut off, not rounded. A value that sExpand widened still comes back
        // unchanged: 16 becomes 132, and 132 >> 3 is 16.
        uint16_t v = (uint16_t)((c[0] >> 3) << 11 | (c[1] >> 2) << 5 | c[2] >> 3);
        dst[x * 2] = (uint8_t)v;
        dst[x * 2 + 1] = (uint8_t)(v >> 8);
        break;
      }
      case D3DFMT_R8G8B8:
        dst[x * 3] = c[2];
        dst[x * 3 + 1] = c[1];
        dst[x * 3 + 2] = c[0];
        break;
      case D3DFMT_X1R5G5B5:
      case D3DFMT_A1R5G5B5: {
        // The alpha bit is what was drawn, half or more; X1's stays set.
        const bool alpha = format == D3DFMT_X1R5G5B5 || c[3] >= 128;
        // Opaque pure red packs to 0xFC00, stored as bytes 0x00 and 0xFC.
        uint16_t v = (uint16_t)((alpha ? 0x8000 : 0) | (c[0] >> 3) << 10 | (c[1] >> 3) << 5 | c[2] >> 3);
        dst[x * 2] = (uint8_t)v;
        dst[x * 2 + 1] = (uint8_t)(v >> 8);
        break;
      }
      case D3DFMT_A4R4G4B4:
      case D3DFMT_X4R4G4B4: {
        // X4 texels get full alpha bits. For A4, the colour (255, 128, 0) with alpha 64 packs to
        // 0x4F80.
        const int alpha = format == D3DFMT_A4R4G4B4 ? c[3] >> 4 : 15;
        uint16_t v = (uint16_t)(alpha << 12 | (c[0] >> 4) << 8 | (c[1] >> 4) << 4 | c[2] >> 4);
        dst[x * 2] = (uint8_t)v;
        dst[x * 2 + 1] = (uint8_t)(v >> 8);
        break;
      }
      // Any other format leaves the level's bytes as they were, and the caller is not told.
      default:
        break;
      }
    }
  }
}


} // namespace kord3d
