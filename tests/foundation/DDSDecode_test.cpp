// The package's DDS reader and DXT decoder against values worked out by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "DDSDecode.h"
#include "HostMemory.h"
#include "TestHost.h"

namespace
{
typedef std::vector<uint8_t> TBytes;

// A DDS header: fourCC, or flags with bit count and masks.
TBytes sHeader(int w, int h, uint32_t flags, uint32_t fourCC, uint32_t bits = 0, uint32_t gMask = 0,
               uint32_t aMask = 0, int mips = 0)
{
  TBytes f(128, 0);
  auto put = [&](int at, uint32_t v) {
    for (int i = 0; i < 4; i++)
      f[at + i] = (uint8_t)(v >> (8 * i));
  };
  memcpy(f.data(), "DDS ", 4);
  put(4, 124);
  put(12, (uint32_t)h);
  put(16, (uint32_t)w);
  put(28, (uint32_t)mips);
  put(80, flags);
  put(84, fourCC);
  put(88, bits);
  put(96, gMask);
  put(104, aMask);
  return f;
}

class DDSTest : public HostTest
{
};
} // namespace

TEST_F(DDSTest, AlphaTablesOfBothModes)
{
  const uint8_t down[2] = {255, 0}, up[2] = {0, 255};
  uint8_t t[8];
  gfDXTAlphaTable(down, t);
  const uint8_t expectDown[8] = {255, 0, 219, 182, 146, 109, 73, 36};
  EXPECT_EQ(memcmp(t, expectDown, 8), 0);
  gfDXTAlphaTable(up, t);
  const uint8_t expectUp[8] = {0, 255, 51, 102, 153, 204, 0, 255};
  EXPECT_EQ(memcmp(t, expectUp, 8), 0);
}

TEST_F(DDSTest, ColourTablesFourAndThreeColourModes)
{
  // c0 = pure red 0xF800 > c1 = pure blue 0x001F: thirds between them.
  const uint8_t four[4] = {0x00, 0xF8, 0x1F, 0x00};
  uint32_t t[4];
  gfDXTColorTable(four, t);
  EXPECT_EQ(t[0], 0xFFFF0000u);
  EXPECT_EQ(t[1], 0xFF0000FFu);
  EXPECT_EQ(t[2], 0xFFAA0055u); // (2 x 255 + 0 + 1) / 3 = 170, (0 + 255 + 1) / 3 = 85
  EXPECT_EQ(t[3], 0xFF5500AAu);
  // c0 <= c1: the mean, then transparent black. R5 = 1 widens to 8 | 0 | 7 = 15.
  const uint8_t three[4] = {0x00, 0x08, 0x00, 0x10};
  gfDXTColorTable(three, t);
  EXPECT_EQ(t[0], 0xFF0F0000u);
  EXPECT_EQ(t[1], 0xFF100000u); // R5 = 2: 16 | 0, lowest bit clear
  EXPECT_EQ(t[2], 0xFF0F0000u); // (15 + 16) / 2
  EXPECT_EQ(t[3], 0x00000000u);
}

TEST_F(DDSTest, SurfaceFormatsWiden)
{
  struct
  {
    uint32_t mFlags, mBits, mGMask, mAMask;
    TBytes mTexel;
    uint32_t mExpect;
  } cases[] = {
      {0x40, 16, 0x7E0, 0, {0xFF, 0xFF}, 0xFFFFFFFFu},
      {0x40, 16, 0x7E0, 0, {0x00, 0x00}, 0xFF000000u},
      {0x41, 16, 0, 0x8000, {0x00, 0x7C}, 0x00FF0000u},
      {0x41, 16, 0, 0xF000, {0x21, 0x84}, 0x8040201Fu}, // 1 (lowest bit set) widens to 0x1F
      {0x40, 24, 0, 0, {1, 2, 3}, 0xFF030201u},
      {0x41, 32, 0, 0xFF000000u, {1, 2, 3, 4}, 0x04030201u},
  };
  for (auto &c : cases) {
    TBytes f = sHeader(1, 1, c.mFlags, 0, c.mBits, c.mGMask, c.mAMask);
    f.insert(f.end(), c.mTexel.begin(), c.mTexel.end());
    SDDSImage img;
    uint8_t *p = gfReadDDS(f.data(), (int)f.size(), img);
    ASSERT_NE(p, nullptr) << c.mBits;
    uint32_t v = 0;
    for (int k = 0; k < img.mComponents; k++)
      v |= (uint32_t)p[k] << (8 * k);
    if (img.mComponents == 3)
      v |= 0xFF000000u;
    EXPECT_EQ(v, c.mExpect) << std::hex << c.mExpect;
    gfHostFree(p);
  }
}

TEST_F(DDSTest, BlocksCoverAndClipTheImage)
{
  // 6 x 6 DXT3: four blocks, texels outside the image skipped. Block k has
  // explicit alpha k (17k) everywhere and colour 0 = white.
  TBytes f = sHeader(6, 6, 4, DDSF_DXT3);
  for (int k = 0; k < 4; k++) {
    for (int i = 0; i < 4; i++) {
      f.push_back((uint8_t)(k | k << 4));
      f.push_back((uint8_t)(k | k << 4));
    }
    const uint8_t colour[8] = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
    f.insert(f.end(), colour, colour + 8);
  }
  SDDSImage img;
  uint8_t *p = gfReadDDS(f.data(), (int)f.size(), img);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(img.mTotalWidth, 6);
  EXPECT_EQ(img.mComponents, 4);
  EXPECT_EQ(p[4 * (0 * 6 + 0) + 3], 0);
  EXPECT_EQ(p[4 * (0 * 6 + 5) + 3], 17);
  EXPECT_EQ(p[4 * (5 * 6 + 0) + 3], 34);
  EXPECT_EQ(p[4 * (5 * 6 + 5) + 3], 51);
  EXPECT_EQ(p[4 * (5 * 6 + 5)], 255);
  gfHostFree(p);
  // One byte short: refused, nothing left behind.
  f.pop_back();
  EXPECT_EQ(gfReadDDS(f.data(), (int)f.size(), img), nullptr);
  EXPECT_EQ(host().mMemory.mfLiveBlocks(), 0u);
  // A bad magic and an unknown format are refused.
  TBytes bad = sHeader(4, 4, 4, 0x31313131);
  bad.resize(200);
  EXPECT_EQ(gfReadDDS(bad.data(), (int)bad.size(), img), nullptr);
  bad[0] = 'X';
  EXPECT_EQ(gfReadDDS(bad.data(), (int)bad.size(), img), nullptr);
}

TEST_F(DDSTest, DXT1TransparentTexelStaysTransparentWhenDecoded)
{
  // Three-colour mode, every texel index 3.
  const uint8_t block[8] = {0x00, 0x08, 0x00, 0x10, 0xFF, 0xFF, 0xFF, 0xFF};
  uint32_t *t = gfDecodeDXT(block, 8, 4, 4, DDSF_DXT1, false);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t[0], 0u);
  gfHostFree(t);
  EXPECT_EQ(gfDecodeDXT(block, 7, 4, 4, DDSF_DXT1, false), nullptr);
}

TEST_F(DDSTest, MipmappedFilesSitSideBySide)
{
  // 16 x 8 with a mip count: min side 8 halves to 4 once more: 2 levels,
  // total width 16 + 8, height 8.
  TBytes f = sHeader(16, 8, 0x40, 0, 24, 0, 0, 5);
  f.resize(f.size() + 16 * 8 * 3 + 8 * 4 * 3, 0x7F);
  SDDSImage img;
  uint8_t *p = gfReadDDS(f.data(), (int)f.size(), img);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(img.mTotalWidth, 24);
  EXPECT_EQ(img.mHeight, 8);
  EXPECT_EQ(p[3 * (7 * 24 + 20)], 0); // below the second level: zero
  EXPECT_EQ(p[3 * (3 * 24 + 20)], 0x7F);
  gfHostFree(p);
}
