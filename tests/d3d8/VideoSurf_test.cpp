// The Direct3D video surface: its power-of-two size, movie frames of 32, 24
// and 16 bits copied bottom row first into its texels and shown as pixels,
// and one surface at a time.
#include "D3D2DSupport.h"
#include "D3DConsoleVars.h"

namespace {

class D3DVideoSurfTest : public D3D2DTest
{
protected:
  void SetUp() override
  {
    D3D2DTest::SetUp();
    mSquare = CV_d3d8_SquareTextures.mVarInt;
  }
  void TearDown() override
  {
    CV_d3d8_SquareTextures.mVarInt = mSquare;
    D3D2DTest::TearDown();
  }
  // The surface's texels as the host reads them back.
  TBytes mfTexels(int num)
  {
    void *p = nullptr;
    int w = 0, h = 0;
    if (!mpR->mfGetPicForNum(num, &p, &w, &h, nullptr) || !p)
      return {};
    TBytes out((uint8_t *)p, (uint8_t *)p + (size_t)w * h * 4);
    gfHostFree(p);
    return out;
  }
  int mSquare = 1;
};

TEST_F(D3DVideoSurfTest, SurfaceSizes)
{
  struct SCase
  {
    int mW, mH, mBits, mSquare;
    int mNum; // 0: refused
    int mOutW, mOutH;
  };
  const SCase cases[] = {
      {320, 200, 16, 1, 1, 512, 512}, {320, 200, 16, 0, 1, 512, 256}, {256, 256, 32, 0, 1, 256, 256},
      {3, 2, 24, 0, 1, 4, 2},         {320, 200, 8, 0, 0, 0, 0},      {0, 16, 32, 0, 0, 0, 0},
      // The device's largest texture side is 2048.
      {3000, 16, 32, 0, 1, 2048, 16},
  };
  for (const SCase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.mW << "x" << c.mH << "x" << c.mBits << " square " << c.mSquare);
    CV_d3d8_SquareTextures.mVarInt = c.mSquare;
    int w = -1, h = -1;
    int num = mpR->mfCreateVideoSurf(c.mW, c.mH, c.mBits, &w, &h);
    if (!c.mNum) {
      EXPECT_EQ(num, 0);
      EXPECT_EQ(w, -1);
      continue;
    }
    ASSERT_GT(num, 0);
    EXPECT_EQ(w, c.mOutW);
    EXPECT_EQ(h, c.mOutH);
    ASSERT_TRUE(gTexPics[num]);
    EXPECT_STREQ(gTexPics[num]->mBaseName, "$videoSurf");
    mpR->mfDeleteVideoSurf(num);
    EXPECT_EQ(gTexPics[num], nullptr);
  }
}

TEST_F(D3DVideoSurfTest, FramesOfEachDepthShowBottomRowLast)
{
  CV_d3d8_SquareTextures.mVarInt = 0;
  // A 3 x 2 movie on a 4 x 2 surface. Frames are stored bottom row first:
  // the first row of each frame is the surface's lower row.
  struct SCase
  {
    int mBits;
    TBytes mFrame;
    // The surface's texels B, G, R, A, top row first; column 3 stays 0.
    TBytes mTexels;
  };
  const SCase cases[] = {
      {32,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 200, 150, 100, 50, 0, 0, 255, 255, 0, 255, 0, 128},
       {200, 150, 100, 50, 0, 0, 255, 255, 0, 255, 0, 128, 0, 0, 0, 0,
        1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 0, 0}},
      {24,
       {10, 20, 30, 40, 50, 60, 70, 80, 90, 255, 0, 0, 0, 255, 0, 0, 0, 255},
       {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 0, 0, 0, 0,
        10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255, 0, 0, 0, 0}},
      // X1R5G5B5, little-endian words: 0x7FFF -> 0x00F8F8F8, 0x7C00 red,
      // 0x03E0 green, 0x001F blue, 0x0421 -> 8, 8, 8, and the unused top
      // bit dropped (0x8000 -> 0).
      {16,
       {0xFF, 0x7F, 0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0x21, 0x04, 0x00, 0x80},
       {0xF8, 0, 0, 0, 8, 8, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0xF8, 0xF8, 0xF8, 0, 0, 0, 0xF8, 0, 0, 0xF8, 0, 0, 0, 0, 0, 0}},
  };
  for (const SCase &c : cases) {
    SCOPED_TRACE(c.mBits);
    int w = 0, h = 0;
    int num = mpR->mfCreateVideoSurf(3, 2, c.mBits, &w, &h);
    ASSERT_GT(num, 0);
    ASSERT_EQ(w, 4);
    ASSERT_EQ(h, 2);
    // Exactly the movie's bytes: nothing past them is read.
    TBytes frame = c.mFrame;
    ASSERT_EQ(frame.size(), (size_t)(3 * 2 * c.mBits / 8));
    mpR->mfUpdateVideoSurf(num, c.mBits, frame.data());
    EXPECT_EQ(mfTexels(num), c.mTexels);

    // Drawn a pixel a texel, each pixel shows its own texel's colour.
    mpR->mfClearBuffers(3, 0, 0, 0, 1);
    ASSERT_EQ(mpR->mfDrawPicForTex(gTexPics[num], 0, 0, 4, 2, 0), 1);
    for (int y = 0; y < 2; y++)
      for (int x = 0; x < 4; x++) {
        SCOPED_TRACE(testing::Message() << "texel " << x << "," << y);
        const uint8_t *t = &c.mTexels[(size_t)(y * 4 + x) * 4];
        EXPECT_RGB_NEAR((TRGB{t[2], t[1], t[0]}), mfPixel(x, y));
      }
    mpR->mfDeleteVideoSurf(num);
  }
}

TEST_F(D3DVideoSurfTest, OneSurfaceAtATime)
{
  CV_d3d8_SquareTextures.mVarInt = 0;
  STexPic *other = mfQuadrants("Test/Other");
  ASSERT_TRUE(other);
  int w, h;
  int first = mpR->mfCreateVideoSurf(2, 2, 32, &w, &h);
  ASSERT_GT(first, 0);
  // A surface shown on stage 0 goes from it with its surface.
  mpR->mfDrawPicForTex(gTexPics[first], 0, 0, 4, 4, 0);
  ASSERT_NE(KorD3DGetState(mpR->mpDevice)->textures[0], nullptr);
  mpR->mfDeleteVideoSurf(first);
  EXPECT_EQ(gTexPics[first], nullptr);
  EXPECT_EQ(KorD3DGetState(mpR->mpDevice)->textures[0], nullptr);
  first = mpR->mfCreateVideoSurf(2, 2, 32, &w, &h);
  ASSERT_GT(first, 0);
  // A second surface replaces the first.
  int second = mpR->mfCreateVideoSurf(4, 4, 32, &w, &h);
  ASSERT_GT(second, 0);
  EXPECT_EQ(w, 4);
  if (first != second) {
    EXPECT_EQ(gTexPics[first], nullptr);
  }

  // Other numbers are left alone by delete and update.
  TBytes frame(4 * 4 * 4, 0x55);
  const TBytes before = mfTexels(other->mNumber);
  mpR->mfDeleteVideoSurf(other->mNumber);
  mpR->mfUpdateVideoSurf(other->mNumber, 32, frame.data());
  ASSERT_EQ(gTexPics[other->mNumber], other);
  EXPECT_EQ(mfTexels(other->mNumber), before);
  mpR->mfUpdateVideoSurf(-1, 32, frame.data());
  mpR->mfUpdateVideoSurf(4096, 32, frame.data());

  mpR->mfDeleteVideoSurf(second);
  EXPECT_EQ(gTexPics[second], nullptr);
  // Deleted twice, updated after: nothing happens.
  mpR->mfDeleteVideoSurf(second);
  mpR->mfUpdateVideoSurf(second, 32, frame.data());
  KorD3DLive live;
  KorD3DGetLive(&live);
  // Only the device textures of the no-texture and the other picture are left.
  EXPECT_EQ(live.textures, 2);
}

} // namespace
