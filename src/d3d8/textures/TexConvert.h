// The texel conversions of the texture fillers: prepared levels (32-bit B, G,
// R, A texels or one byte a texel) into the bytes of each device format.
// Every writer starts row y at dst + y x pitch; a pitch below the row's bytes
// is taken as tight.
#pragma once

#include <cstdint>

// 16-bit device formats made from 32-bit texels.
enum ETexPacking
{
  ETP_1555,
  ETP_0555,
  ETP_4444,
  ETP_0565,
};

// One 32-bit texel (byte 0 blue, 1 green, 2 red, 3 alpha) packed.
uint16_t gfPackTexel16(ETexPacking packing, uint32_t texel);
// w x h texels of src into 16-bit rows.
void gfPackLevel16(ETexPacking packing, const uint8_t *src, int w, int h, uint8_t *dst, int pitch);
// rows of rowBytes each, copied row by row.
void gfCopyLevelRows(const uint8_t *src, int rowBytes, int rows, uint8_t *dst, int pitch);

// Bump differences of a w x h height map, wrapping at every edge: U from the
// left and right neighbours (a pit takes the steeper side), V from the rows
// above and below; U at byte 0 and V at byte 1 of each 16-bit texel.
void gfBumpLevelU8V8(const uint8_t *heights, int w, int h, uint8_t *dst, int pitch);
// The same differences for the 5-bit U, 5-bit V and 6-bit luminance texel,
// with the edges clamped instead of wrapped.
void gfBumpLevelU5V5L6(const uint8_t *heights, int w, int h, uint8_t *dst, int pitch);
// The U difference of one texel from its left, centre and right heights.
int gfBumpDU(int left, int centre, int right);
