// The fillers' texel conversions: 16-bit packings, row copies with the
// device's pitch, and the bump differences of height maps.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "TexConvert.h"

namespace
{
typedef std::vector<uint8_t> TBytes;

uint16_t sWord(const TBytes &b, size_t at) { return (uint16_t)(b[at] | b[at + 1] << 8); }

TEST(TexConvert, PackingsOfOneTexel)
{
  // Texels given as bytes B, G, R, A; values worked out by hand from the
  // field rules (top bits of each byte at its field).
  struct
  {
    uint8_t mB, mG, mR, mA;
    uint16_t m1555, m0555, m4444, m0565;
  } cases[] = {
      // Red 31, green 2, blue 1, any alpha sets the top bit.
      {0x08, 0x10, 0xFF, 0x01, 0xFC41, 0x7C41, 0x0F10, 0xF881},
      {0xFF, 0xFF, 0xFF, 0x00, 0x7FFF, 0x7FFF, 0x0FFF, 0xFFFF},
      // R 0x56 -> 10 (5 bits), 5 (4 bits); G 0x34 -> 6, 13 (6 bits), 3; B 0x12 -> 2, 1.
      {0x12, 0x34, 0x56, 0x78, 0xA8C2, 0x28C2, 0x7531, 0x51A2},
      // Bits below each field's top are dropped.
      {0x07, 0x03, 0x07, 0xFF, 0x8000, 0x0000, 0xF000, 0x0000},
  };
  for (auto &c : cases) {
    uint32_t t = (uint32_t)c.mB | (uint32_t)c.mG << 8 | (uint32_t)c.mR << 16 | (uint32_t)c.mA << 24;
    EXPECT_EQ(gfPackTexel16(ETP_1555, t), c.m1555) << std::hex << t;
    EXPECT_EQ(gfPackTexel16(ETP_0555, t), c.m0555) << std::hex << t;
    EXPECT_EQ(gfPackTexel16(ETP_4444, t), c.m4444) << std::hex << t;
    EXPECT_EQ(gfPackTexel16(ETP_0565, t), c.m0565) << std::hex << t;
  }
}

TEST(TexConvert, LevelsFollowThePitch)
{
  // 2 x 2 texels; a padded pitch of 8 bytes leaves 4 bytes between rows that
  // stay untouched.
  const uint8_t src[16] = {0x08, 0x10, 0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0x00,
                           0x12, 0x34, 0x56, 0x78, 0x07, 0x03, 0x07, 0xFF};
  TBytes dst(16, 0xEE);
  gfPackLevel16(ETP_1555, src, 2, 2, dst.data(), 8);
  EXPECT_EQ(sWord(dst, 0), 0xFC41);
  EXPECT_EQ(sWord(dst, 2), 0x7FFF);
  for (int i = 4; i < 8; i++)
    EXPECT_EQ(dst[i], 0xEE) << i;
  EXPECT_EQ(sWord(dst, 8), 0xA8C2);
  EXPECT_EQ(sWord(dst, 10), 0x8000);
  for (int i = 12; i < 16; i++)
    EXPECT_EQ(dst[i], 0xEE) << i;

  // A tight pitch (or one below the row) writes the rows back to back.
  TBytes tight(8, 0xEE);
  gfPackLevel16(ETP_0565, src, 2, 2, tight.data(), 0);
  EXPECT_EQ(sWord(tight, 0), 0xF881);
  EXPECT_EQ(sWord(tight, 6), 0x0000);
  EXPECT_EQ(sWord(tight, 4), 0x51A2);

  // Byte rows (palette indices, 32-bit texels, block rows) copy as they are.
  const uint8_t idx[6] = {1, 2, 3, 4, 5, 6};
  TBytes rows(10, 0);
  gfCopyLevelRows(idx, 3, 2, rows.data(), 5);
  const uint8_t expect[10] = {1, 2, 3, 0, 0, 4, 5, 6, 0, 0};
  EXPECT_EQ(memcmp(rows.data(), expect, 10), 0);
}

TEST(TexConvert, BumpDifferencesWrapAndTakeThePitSlope)
{
  // Two rules alone: a plain slope l - r, and a pit (centre below both).
  EXPECT_EQ((uint8_t)gfBumpDU(0, 0, 100), 0x9C);
  EXPECT_EQ(gfBumpDU(50, 10, 30), 40);
  EXPECT_EQ(gfBumpDU(10, 50, 30), -20);

  // A 4 x 3 map with every edge wrapped; U and V bytes computed with python3
  // from the neighbour rule (U: l - r or the pit slope, V: above - below).
  const uint8_t heights[12] = {0, 0, 100, 20, 50, 10, 30, 7, 9, 200, 1, 64};
  const uint8_t expect[3][4][2] = {
      {{20, 215}, {156, 190}, {236, 227}, {100, 57}},
      {{253, 247}, {40, 56}, {3, 99}, {23, 212}},
      {{55, 50}, {8, 10}, {199, 186}, {248, 243}},
  };
  const int pitch = 12;
  TBytes dst(pitch * 3, 0xEE);
  gfBumpLevelU8V8(heights, 4, 3, dst.data(), pitch);
  for (int y = 0; y < 3; y++) {
    for (int x = 0; x < 4; x++) {
      EXPECT_EQ(dst[y * pitch + 2 * x], expect[y][x][0]) << x << "," << y;
      EXPECT_EQ(dst[y * pitch + 2 * x + 1], expect[y][x][1]) << x << "," << y;
    }
    for (int i = 8; i < pitch; i++)
      EXPECT_EQ(dst[y * pitch + i], 0xEE);
  }
}

TEST(TexConvert, FiveBitBumpClampsEdgesAndKeepsFullLuminance)
{
  // 3 x 2 map, edges clamped: texel (0, 0): l = c = 40, r = 8 -> du 32 -> 4;
  // above is itself (40), below 0 -> dv 40 -> 5. Texel (1, 1): l 0, c 16,
  // r 255 -> du -255 clamped to -128 -> -16 (0b10000); above 8, below itself
  // 16 -> dv -8 -> -1 (0b11111). Luminance 63 in the top six bits.
  const uint8_t heights[6] = {40, 8, 120, 0, 16, 255};
  TBytes dst(12, 0);
  gfBumpLevelU5V5L6(heights, 3, 2, dst.data(), 6);
  EXPECT_EQ(sWord(dst, 0), 63 << 10 | 5 << 5 | 4);
  EXPECT_EQ(sWord(dst, 8), 63 << 10 | 31 << 5 | 16);
}
} // namespace
