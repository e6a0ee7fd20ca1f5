// Prepared mip levels: chain lengths and sizes of each kind, both reduction
// filters, compressed chains, overwrite mode, bind keys and dirty bits, and
// the caller's data left as it was.
#include <cstring>
#include <vector>

#include "ConsoleVars.h"
#include "TestHost.h"
#include "TexImage.h"
#include "TexLevels.h"
#include "TexPicD3D.h"

namespace
{
typedef std::vector<uint8_t> TBytes;

class TexLevelsTest : public HostTest
{
protected:
  void SetUp() override
  {
    HostTest::SetUp();
    mSimple = CV_r_SimpleMipmaps.mVarInt;
    mpPic = gfNewTexPicD3D();
    ASSERT_TRUE(mpPic);
    mpPic->mAPIName = 5;
  }
  void TearDown() override
  {
    CV_r_SimpleMipmaps.mVarInt = mSimple;
    gfDeleteTexPicD3D(mpPic);
    HostTest::TearDown();
  }
  void mfSize(int w, int h)
  {
    mpPic->mTexWidth = w;
    mpPic->mTexHeight = h;
  }
  SMipLevel *mfLevel(TUArray<SMipLevel *> &levels, int i) { return *levels(i); }
  STexPicD3D *mpPic = nullptr;
  int mSimple = 0;
};

TEST_F(TexLevelsTest, ChainsStopByTheirKind)
{
  // 32-bit texels stop when a side reaches 1: 256 x 64 down to 4 x 1.
  mfSize(256, 64);
  TBytes texels(256 * 64 * 4, 0x40);
  ASSERT_TRUE(gfBuildMips(mpPic, texels.data(), 0, false));
  ASSERT_EQ(mpPic->mLevels32.Num(), 7);
  EXPECT_EQ(mpPic->mLevels8.Num(), 0);
  for (int i = 0; i < 7; i++) {
    SMipLevel *l = mfLevel(mpPic->mLevels32, i);
    EXPECT_EQ(l->mWidth, 256 >> i);
    EXPECT_EQ(l->mHeight, 64 >> i);
    EXPECT_EQ(l->mLogWidth, 8 - i);
    EXPECT_EQ(l->mLogHeight, 6 - i);
    EXPECT_EQ(l->mfSize(), (256 >> i) * (64 >> i) * 4);
    EXPECT_EQ(l->mCompressedSize, 0);
  }

  // Height maps (bind flags 160) make the same chain in bytes.
  ASSERT_TRUE(gfBuildMips(mpPic, texels.data(), TBF_BUMPHEIGHT, false));
  ASSERT_EQ(mpPic->mLevels8.Num(), 7);
  EXPECT_EQ(mfLevel(mpPic->mLevels8, 6)->mfSize(), 4);

  // Palette indices go on to 1 x 1: nine levels.
  gfDeleteLevels(mpPic->mLevels8);
  mpPic->mTexFlags = FT_HWPALETTE;
  uint8_t palette[1024] = {};
  mpPic->mpPackedPalette = (int32_t *)gfHostAlloc(1024, "test");
  mpPic->mpInverseMap = (uint8_t *)gfHostAlloc(TEX_INVERSE_MAP, "test");
  gfPackPalette(palette, mpPic->mpPackedPalette);
  gfBuildInverseMap(palette, mpPic->mpInverseMap);
  ASSERT_TRUE(gfBuildMips(mpPic, texels.data(), 0, false));
  ASSERT_EQ(mpPic->mLevels8.Num(), 9);
  const int sides[9][2] = {{256, 64}, {128, 32}, {64, 16}, {32, 8}, {16, 4}, {8, 2}, {4, 1}, {2, 1}, {1, 1}};
  for (int i = 0; i < 9; i++) {
    EXPECT_EQ(mfLevel(mpPic->mLevels8, i)->mWidth, sides[i][0]) << i;
    EXPECT_EQ(mfLevel(mpPic->mLevels8, i)->mHeight, sides[i][1]) << i;
    EXPECT_EQ(mfLevel(mpPic->mLevels8, i)->mfSize(), sides[i][0] * sides[i][1]) << i;
  }
}

TEST_F(TexLevelsTest, ReductionFiltersByTheirWeights)
{
  // One channel of a 4 x 4 image holds (y x 4 + x) x 10 in every byte.
  mfSize(4, 4);
  TBytes texels(64);
  for (int i = 0; i < 16; i++)
    memset(&texels[4 * i], i * 10, 4);
  const TBytes before = texels;
  struct
  {
    int mSimple;
    uint8_t mExpect[4];
  } cases[] = {
      // 2 x 2 blocks: (0 + 10 + 40 + 50) / 4 = 25 and so on.
      {1, {25, 45, 105, 125}},
      // Wrapped 1 2 1 kernel, sums shifted right by 4 (python3).
      {0, {50, 60, 90, 100}},
  };
  for (auto &c : cases) {
    CV_r_SimpleMipmaps.mVarInt = c.mSimple;
    ASSERT_TRUE(gfBuildMips(mpPic, texels.data(), 0, false));
    ASSERT_EQ(mpPic->mLevels32.Num(), 3);
    const uint8_t *l1 = mfLevel(mpPic->mLevels32, 1)->mfBytes();
    for (int i = 0; i < 4; i++)
      for (int b = 0; b < 4; b++)
        EXPECT_EQ(l1[4 * i + b], c.mExpect[i]) << c.mSimple << " texel " << i;
    // Height maps reduce the same way with one byte a texel.
    TBytes heights(16);
    for (int i = 0; i < 16; i++)
      heights[i] = (uint8_t)(i * 10);
    ASSERT_TRUE(gfBuildMips(mpPic, heights.data(), TBF_BUMPHEIGHT, false));
    EXPECT_EQ(memcmp(mfLevel(mpPic->mLevels8, 1)->mfBytes(), c.mExpect, 4), 0) << c.mSimple;
  }
  EXPECT_EQ(texels, before);

  // Sums are truncated: (0 + 3 + 0 + 0) >> 2 is 0.
  CV_r_SimpleMipmaps.mVarInt = 1;
  mfSize(2, 2);
  const uint8_t small[16] = {0, 0, 0, 0, 3, 3, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_TRUE(gfBuildMips(mpPic, small, 0, false));
  ASSERT_EQ(mpPic->mLevels32.Num(), 2);
  const uint8_t zero[4] = {0, 0, 0, 0};
  EXPECT_EQ(memcmp(mfLevel(mpPic->mLevels32, 1)->mfBytes(), zero, 4), 0);
}

TEST_F(TexLevelsTest, PaletteIndicesHalveThroughTheInverseMap)
{
  // Palette: 0 black, 1 white, 2 grey 128; every other entry magenta, far
  // from every grey cell.
  uint8_t palette[1024];
  for (int i = 0; i < 256; i++) {
    palette[4 * i] = 255;
    palette[4 * i + 1] = 0;
    palette[4 * i + 2] = 255;
    palette[4 * i + 3] = 255;
  }
  const uint8_t grey[3] = {0, 255, 128};
  for (int i = 0; i < 3; i++)
    memset(&palette[4 * i], grey[i], 3);
  mpPic->mTexFlags = FT_HWPALETTE;
  mpPic->mpPackedPalette = (int32_t *)gfHostAlloc(1024, "test");
  mpPic->mpInverseMap = (uint8_t *)gfHostAlloc(TEX_INVERSE_MAP, "test");
  gfPackPalette(palette, mpPic->mpPackedPalette);
  gfBuildInverseMap(palette, mpPic->mpInverseMap);
  // 2 x 2 of black, white, black, white: sums 510 per byte -> cell 15 of
  // each channel (510 >> 5) -> colour 15 x 8 + 4 = 124 -> grey 128 (entry 2).
  mfSize(2, 2);
  const uint8_t idx[4] = {0, 1, 0, 1};
  ASSERT_TRUE(gfBuildPalMips(mpPic, idx, 0, false));
  ASSERT_EQ(mpPic->mLevels8.Num(), 2);
  EXPECT_EQ(mfLevel(mpPic->mLevels8, 1)->mfBytes()[0], 2);
  // All white: sums 1020 -> cell 31 -> 252 -> white (entry 1).
  const uint8_t white[4] = {1, 1, 1, 1};
  ASSERT_TRUE(gfBuildPalMips(mpPic, white, 0, false));
  EXPECT_EQ(mfLevel(mpPic->mLevels8, 1)->mfBytes()[0], 1);
}

TEST_F(TexLevelsTest, CompressedChainsTakeWhatTheDataHolds)
{
  // DXT1 8 x 8: levels of 32, 8, 8, 8 bytes (8 x 8, 4 x 4, 2 x 2, 1 x 1).
  mfSize(8, 8);
  mpPic->mTexFlags = FT_DXT1;
  TBytes blocks(56);
  for (size_t i = 0; i < blocks.size(); i++)
    blocks[i] = (uint8_t)i;
  struct
  {
    int mTotal;
    int mLevels;
  } cases[] = {{56, 4}, {48, 3}, {47, 2}, {31, 0}};
  for (auto &c : cases) {
    bool made = gfStoreCompressedMips(mpPic, blocks.data(), 0, false, c.mTotal);
    EXPECT_EQ(made, c.mLevels > 0) << c.mTotal;
    ASSERT_EQ(mpPic->mLevels8.Num(), c.mLevels) << c.mTotal;
    int at = 0;
    for (int i = 0; i < c.mLevels; i++) {
      SMipLevel *l = mfLevel(mpPic->mLevels8, i);
      int size = i ? 8 : 32;
      EXPECT_EQ(l->mCompressedSize, size);
      EXPECT_EQ(l->mfSize(), size);
      EXPECT_EQ(l->mfBytes()[0], at) << i;
      at += size;
    }
  }
  // DXT5 blocks are 16 bytes: a 4 x 4 single level.
  mfSize(4, 4);
  mpPic->mTexFlags = FT_DXT5;
  EXPECT_EQ(gfCompressedLevelSize(mpPic, 4, 4), 16);
  EXPECT_EQ(gfCompressedLevelSize(mpPic, 5, 1), 32);
  ASSERT_TRUE(gfStoreCompressedLevel(mpPic, blocks.data(), 0, false, 16));
  ASSERT_EQ(mpPic->mLevels8.Num(), 1);
  EXPECT_EQ(mfLevel(mpPic->mLevels8, 0)->mCompressedSize, 16);
}

TEST_F(TexLevelsTest, NewLevelsRewriteKeysOverwriteKeepsThem)
{
  mfSize(4, 2);
  TBytes a(32, 10), b(32, 200);
  ASSERT_TRUE(gfStoreLevel(mpPic, a.data(), 0, false));
  const int keys[4] = {80, 84, 88, 92};
  EXPECT_EQ(memcmp(mpPic->mBindKeys, keys, sizeof(keys)), 0);
  EXPECT_EQ(mpPic->mDirtyMask, 15u);
  SMipLevel *first = mfLevel(mpPic->mLevels32, 0);

  // Overwrite mode copies into the level that is there and leaves the keys.
  mpPic->mDirtyMask = 0;
  mpPic->mBindKeys[0] = -1;
  ASSERT_TRUE(gfStoreLevel(mpPic, b.data(), 0, true));
  ASSERT_EQ(mpPic->mLevels32.Num(), 1);
  EXPECT_EQ(mfLevel(mpPic->mLevels32, 0), first);
  EXPECT_EQ(mfLevel(mpPic->mLevels32, 0)->mfBytes()[31], 200);
  EXPECT_EQ(mpPic->mBindKeys[0], -1);
  EXPECT_EQ(mpPic->mDirtyMask, 15u);

  // A chain rebuilt in overwrite mode keeps its levels and refreshes them.
  ASSERT_TRUE(gfBuildMips(mpPic, a.data(), 0, false));
  ASSERT_EQ(mpPic->mLevels32.Num(), 2);
  SMipLevel *second = mfLevel(mpPic->mLevels32, 1);
  CV_r_SimpleMipmaps.mVarInt = 1;
  ASSERT_TRUE(gfBuildMips(mpPic, b.data(), 0, true));
  EXPECT_EQ(mfLevel(mpPic->mLevels32, 1), second);
  EXPECT_EQ(second->mWidth, 2);
  EXPECT_EQ(second->mHeight, 1);
  EXPECT_EQ(second->mfBytes()[7], 200);

  // Levels keep power-of-two sizes for an odd image: 3 x 5 is recorded as 4 x 8.
  mfSize(3, 5);
  TBytes odd(60, 1);
  ASSERT_TRUE(gfStoreLevel(mpPic, odd.data(), 0, false));
  EXPECT_EQ(mfLevel(mpPic->mLevels32, 0)->mWidth, 4);
  EXPECT_EQ(mfLevel(mpPic->mLevels32, 0)->mHeight, 8);
  EXPECT_EQ(mfLevel(mpPic->mLevels32, 0)->mfSize(), 60);
}

TEST_F(TexLevelsTest, BadSizesMakeNoLevels)
{
  TBytes data(16, 0);
  for (auto wh : {std::make_pair(0, 4), std::make_pair(4, -1), std::make_pair(9000, 1), std::make_pair(8193, 1),
                  std::make_pair(1, 8193)}) {
    mfSize(wh.first, wh.second);
    EXPECT_FALSE(gfStoreLevel(mpPic, data.data(), 0, false));
    EXPECT_FALSE(gfBuildMips(mpPic, data.data(), 0, false));
    EXPECT_EQ(mpPic->mLevels32.Num(), 0);
  }
  // The longest side taken: 8192 texels.
  TBytes line(8192 * 4, 7);
  for (auto wh : {std::make_pair(8192, 1), std::make_pair(1, 8192)}) {
    mfSize(wh.first, wh.second);
    EXPECT_TRUE(gfStoreLevel(mpPic, line.data(), 0, false)) << wh.first << "x" << wh.second;
    ASSERT_EQ(mpPic->mLevels32.Num(), 1);
    EXPECT_EQ(mfLevel(mpPic->mLevels32, 0)->mWidth, wh.first);
  }
  mfSize(2, 2);
  EXPECT_FALSE(gfBuildMips(mpPic, nullptr, 0, false));
  EXPECT_FALSE(gfStoreCompressedMips(mpPic, data.data(), 0, false, 0));
}

TEST(TexPow2, SizesRoundUpOrDown)
{
  struct
  {
    int mSize, mUp, mDown;
  } cases[] = {{0, 0, 0}, {-3, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 4, 2}, {300, 512, 256}, {512, 512, 512}, {513, 1024, 512}};
  for (auto &c : cases) {
    EXPECT_EQ(gfPow2Size(c.mSize, false), c.mUp) << c.mSize;
    EXPECT_EQ(gfPow2Size(c.mSize, true), c.mDown) << c.mSize;
  }
}
} // namespace
