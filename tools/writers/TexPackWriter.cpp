// Texture-pack entries for tests, tools and sample data.
#include "TexPackWriter.h"

std::vector<uint8_t> gfTexEntryBytes(const STexEntryDesc &desc)
{
  bool dxt = desc.mFormat >= 8 && desc.mFormat <= 10;
  int offset = dxt ? 108 : desc.mDataOffset;
  // Header bytes not set below stay zero.
  std::vector<uint8_t> out(108, 0);
  gfSet32(out, 32, (uint32_t)desc.mWidth);
  gfSet32(out, 36, (uint32_t)desc.mHeight);
  gfSet32(out, 40, (uint32_t)offset);
  gfSet32(out, 76, (uint32_t)desc.mFormat);
  gfSet32(out, 84, desc.mOwnPalette.empty() ? 0u : 1u);
  for (int i = 0; i < 3; i++)
    gfSet32(out, 96 + 4 * i, (uint32_t)desc.mAvg[i]);
  // An offset of 128 adds 20 zero bytes, so that what follows starts where the header says. A
  // palette of the entry's own goes there first, with the pixel data right behind it.
  if (offset > 108)
    out.resize((size_t)offset, 0);
  out.insert(out.end(), desc.mOwnPalette.begin(), desc.mOwnPalette.end());
  out.insert(out.end(), desc.mData.begin(), desc.mData.end());
  return out;
}

std::vector<uint8_t> gfDXT1Block(uint16_t c0, uint16_t c1, const int indices[16])
{
  std::vector<uint8_t> b;
  gfPut16(b, c0);
  gfPut16(b, c1);
  for (int y = 0; y < 4; y++) {
    // One byte a row, the leftmost texel in the lowest bits: indices 0, 1, 2, 3 give 0 + 4 + 32 +
    // 192 = 0xE4.
    int row = 0;
    for (int x = 0; x < 4; x++)
      row |= (indices[4 * y + x] & 3) << (2 * x);
    b.push_back((uint8_t)row);
  }
  return b;
}

namespace
{
uint16_t s565(const uint8_t *p) { return (uint16_t)((p[0] >> 3) << 11 | (p[1] >> 2) << 5 | (p[2] >> 3)); }
// A weighted brightness from 0 to 2550, used only to rank and space the texels of a block.
int sLuma(const uint8_t *p) { return p[0] * 3 + p[1] * 6 + p[2]; }
} // namespace

std::vector<uint8_t> gfEncodeDXT1(const std::vector<uint8_t> &rgba, int w, int h)
{
  std::vector<uint8_t> out;
  // Whole blocks only: columns and rows beyond the last multiple of 4 are not encoded. Alpha is
  // not looked at.
  for (int by = 0; by < h / 4; by++)
    for (int bx = 0; bx < w / 4; bx++) {
      const uint8_t *lo = nullptr, *hi = nullptr;
      for (int i = 0; i < 16; i++) {
        const uint8_t *p = &rgba[4 * ((size_t)(4 * by + i / 4) * w + 4 * bx + i % 4)];
        if (!lo || sLuma(p) < sLuma(lo))
          lo = p;
        if (!hi || sLuma(p) > sLuma(hi))
          hi = p;
      }
      uint16_t c0 = s565(hi), c1 = s565(lo);
      int idx[16];
      for (int i = 0; i < 16; i++) {
        const uint8_t *p = &rgba[4 * ((size_t)(4 * by + i / 4) * w + 4 * bx + i % 4)];
        int l = sLuma(p), l0 = sLuma(hi), l1 = sLuma(lo);
        // Four-colour mode needs c0 > c1; equal colours use entry 0 only.
        if (c0 <= c1 || l0 == l1)
          idx[i] = 0;
        else {
          // Thirds of the way from the brightest texel to the darkest, rounded down. With l0 =
          // 2550, l1 = 0 and l = 1000, t is 4650 / 2550 = 1. kOrder then gives entry 2, since DXT1
          // numbers the two end colours 0 and 1 and the blends between them 2 and 3.
          int t = (l0 - l) * 3 / (l0 - l1); // 0 = c0 .. 3 = c1
          static const int kOrder[4] = {0, 2, 3, 1};
          idx[i] = kOrder[t > 3 ? 3 : t];
        }
      }
      if (c0 < c1) {
        uint16_t t = c0;
        c0 = c1;
        c1 = t;
      }
      std::vector<uint8_t> b = gfDXT1Block(c0, c1, idx);
      out.insert(out.end(), b.begin(), b.end());
    }
  return out;
}
