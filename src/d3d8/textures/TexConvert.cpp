// Texel conversions of the texture fillers (see TexConvert.h).
#include "TexConvert.h"

#include <cstring>

namespace
{
uint8_t *sRow(uint8_t *dst, int pitch, int rowBytes, int y)
{
  return dst + (size_t)y * (size_t)(pitch >= rowBytes ? pitch : rowBytes);
}

inline int sClamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
} // namespace

uint16_t gfPackTexel16(ETexPacking packing, uint32_t texel)
{
  uint32_t b = texel & 0xFF, g = (texel >> 8) & 0xFF, r = (texel >> 16) & 0xFF, a = texel >> 24;
  switch (packing) {
  case ETP_1555:
    return (uint16_t)((a ? 0x8000 : 0) | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3);
  case ETP_0555:
    return (uint16_t)((r >> 3) << 10 | (g >> 3) << 5 | b >> 3);
  case ETP_4444:
    return (uint16_t)((a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | b >> 4);
  case ETP_0565:
    return (uint16_t)((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
  }
  return 0;
}

void gfPackLevel16(ETexPacking packing, const uint8_t *src, int w, int h, uint8_t *dst, int pitch)
{
  if (!src || !dst || w <= 0 || h <= 0)
    return;
  for (int y = 0; y < h; y++) {
    uint8_t *row = sRow(dst, pitch, w * 2, y);
    const uint8_t *s = src + (size_t)y * w * 4;
    for (int x = 0; x < w; x++, s += 4) {
      uint32_t texel = (uint32_t)s[0] | (uint32_t)s[1] << 8 | (uint32_t)s[2] << 16 | (uint32_t)s[3] << 24;
      uint16_t v = gfPackTexel16(packing, texel);
      row[2 * x] = (uint8_t)v;
      row[2 * x + 1] = (uint8_t)(v >> 8);
    }
  }
}

void gfCopyLevelRows(const uint8_t *src, int rowBytes, int rows, uint8_t *dst, int pitch)
{
  if (!src || !dst || rowBytes <= 0 || rows <= 0)
    return;
  for (int y = 0; y < rows; y++)
    memcpy(sRow(dst, pitch, rowBytes, y), src + (size_t)y * rowBytes, (size_t)rowBytes);
}

int gfBumpDU(int left, int centre, int right)
{
  // In a pit both sides rise: the steeper one gives the slope.
  if (centre < left && centre < right) {
    int a = left - centre, b = centre - right;
    return a > b ? a : b;
  }
  return left - right;
}

void gfBumpLevelU8V8(const uint8_t *heights, int w, int h, uint8_t *dst, int pitch)
{
  if (!heights || !dst || w <= 0 || h <= 0)
    return;
  for (int y = 0; y < h; y++) {
    const uint8_t *up = heights + (size_t)((y + h - 1) % h) * w;
    const uint8_t *mid = heights + (size_t)y * w;
    const uint8_t *down = heights + (size_t)((y + 1) % h) * w;
    uint8_t *row = sRow(dst, pitch, w * 2, y);
    for (int x = 0; x < w; x++) {
      int l = mid[(x + w - 1) % w], r = mid[(x + 1) % w];
      row[2 * x] = (uint8_t)gfBumpDU(l, mid[x], r);
      row[2 * x + 1] = (uint8_t)(up[x] - down[x]);
    }
  }
}

void gfBumpLevelU5V5L6(const uint8_t *heights, int w, int h, uint8_t *dst, int pitch)
{
  if (!heights || !dst || w <= 0 || h <= 0)
    return;
  for (int y = 0; y < h; y++) {
    const uint8_t *up = heights + (size_t)(y > 0 ? y - 1 : 0) * w;
    const uint8_t *mid = heights + (size_t)y * w;
    const uint8_t *down = heights + (size_t)(y < h - 1 ? y + 1 : y) * w;
    uint8_t *row = sRow(dst, pitch, w * 2, y);
    for (int x = 0; x < w; x++) {
      int l = mid[x > 0 ? x - 1 : 0], r = mid[x < w - 1 ? x + 1 : x];
      // Signed 5-bit slopes keep the top bits of the 8-bit ones; full
      // luminance leaves the lit colour as it is.
      int du = sClamp(gfBumpDU(l, mid[x], r), -128, 127) >> 3;
      int dv = sClamp(up[x] - down[x], -128, 127) >> 3;
      uint16_t v = (uint16_t)(63 << 10 | (dv & 31) << 5 | (du & 31));
      row[2 * x] = (uint8_t)v;
      row[2 * x + 1] = (uint8_t)(v >> 8);
    }
  }
}
