// The immediate 2D operations on Mesa: pictures at pixel places, partial
// pictures, points and lines, the screen grab and reading a texture back.
#include "BatchTestSupport.h"
#include "Maths.h"
#include "Textures.h"

namespace {

struct SPixelCase
{
  int x, y;
  int r, g, b;
};

// A 64 x 48 window cleared black, drawn in the 2D mode of the frame start.
class Draw2D : public MesaBatchTest
{
protected:
  void SetUp() override
  {
    MesaBatchTest::SetUp();
    if (HasFatalFailure())
      return;
    // 2 x 2 texels: red, green on the top row; blue, white half-transparent below.
    const uint8_t quad[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};
    mQuadTex = mfMakeTexture(2, 2, quad);
    memset(&mQuad, 0, sizeof(mQuad));
    mQuad.mAPIName = (int)mQuadTex;
    mQuad.mSrcWidth = mQuad.mSrcHeight = 2;
    mQuad.mTexWidth = mQuad.mTexHeight = 2;
    mpR->mfLock(0, 0, 1, 1);
    mpR->mfClearBuffers(3, 0, 0, 0, 1);
  }
  void TearDown() override
  {
    if (mQuadTex && glDeleteTextures)
      glDeleteTextures(1, &mQuadTex);
    BatchTest::TearDown();
  }
  // Presents the frame and reads the presented pixels.
  void mfPresent() { mpR->mfUnLock(); }
  void mfExpectPixels(const std::vector<SPixelCase> &cases);

  GLuint mQuadTex = 0;
  STexPic mQuad;
};

void Draw2D::mfExpectPixels(const std::vector<SPixelCase> &cases)
{
  for (const SPixelCase &c : cases) {
    std::vector<uint8_t> p = mfPixel(c.x, c.y);
    ASSERT_EQ(p.size(), 4u);
    EXPECT_TRUE(gfNear(p, c.r, c.g, c.b)) << c.x << "," << c.y << " got " << (int)p[0] << " " << (int)p[1] << " "
                                          << (int)p[2];
  }
}

} // namespace

// The picture at (8, 4) and 16 x 12: each texel covers 8 x 6 pixels, the
// top-left texel at the top left of the screen rectangle.
TEST_F(Draw2D, PictureCoversItsRectangle)
{
  EXPECT_EQ(mpR->mfDrawPicForTex(&mQuad, 8, 4, 16, 12, 0), 1);
  // With state 1 the half-transparent texel blends over the green one below it.
  EXPECT_EQ(mpR->mfDrawPicForTex(&mQuad, 40, 20, 16, 12, 0), 1);
  EXPECT_EQ(mpR->mfDrawPicForTex(&mQuad, 40, 20, 16, 12, 1), 1);
  EXPECT_EQ(mpR->mBoundTextures[0], 0u); // texture 0 is left bound
  EXPECT_EQ(mpR->mfDrawPicForTex(nullptr, 0, 0, 8, 8, 0), 0);
  mfPresent();
  mfExpectPixels({
                          {8, 4, 255, 0, 0},      // top left texel
                          {15, 9, 255, 0, 0},
                          {16, 4, 0, 255, 0},     // top right
                          {23, 9, 0, 255, 0},
                          {8, 10, 0, 0, 255},     // bottom left
                          {16, 10, 255, 255, 255}, // bottom right, drawn opaque
                          {23, 15, 255, 255, 255},
                          {7, 4, 0, 0, 0},        // just outside
                          {24, 4, 0, 0, 0},
                          {8, 3, 0, 0, 0},
                          {8, 16, 0, 0, 0},
                          // The blended copy: white at alpha 128 over white gives white,
                          // red at alpha 255 stays red.
                          {40, 20, 255, 0, 0},
                          {48, 26, 255, 255, 255},
                      });
}

TEST_F(Draw2D, BlendedPictureMixesWithWhatIsBelow)
{
  // A black screen under the half-transparent white texel: about 128 grey.
  EXPECT_EQ(mpR->mfDrawPicForTex(&mQuad, 0, 0, 16, 12, 1), 1);
  EXPECT_EQ(mpR->mCurState, 0x10065u);
  mfPresent();
  mfExpectPixels({{8, 6, 128, 128, 128}, {0, 0, 255, 0, 0}});
}

// State words of the pictures: bit 0 blends; any other word is used with
// the depth test off added.
TEST_F(Draw2D, PictureStateWords)
{
  const struct
  {
    uint32_t state, applied;
  } cases[] = {{1, 0x10065}, {0x100, 0x10100}, {0, 0x10000}, {0x65, 0x10065}};
  for (const auto &c : cases) {
    mpR->mfDrawPicForTex(&mQuad, 0, 0, 4, 4, c.state);
    EXPECT_EQ(mpR->mCurState, c.applied) << c.state;
    mpR->mfDrawPic(0, 0, 4, 4, c.state);
    EXPECT_EQ(mpR->mCurState, c.applied) << c.state;
  }
}

TEST_F(Draw2D, PartialPictureMapsItsSourceRectangle)
{
  // The whole picture through a negative source size, which the caller gets back.
  SRect dst = {0, 0, 16, 16}, src = {0, 0, -1, -1};
  EXPECT_EQ(mpR->mfDrawPartialPicForTex(&mQuad, &dst, &src, nullptr, 0), 1);
  EXPECT_EQ(src.mWidth, 2);
  EXPECT_EQ(src.mHeight, 2);
  // Only the top-right texel, stretched over 16 x 16.
  SRect dst2 = {32, 0, 16, 16}, src2 = {1, 0, 1, 1};
  EXPECT_EQ(mpR->mfDrawPartialPicForTex(&mQuad, &dst2, &src2, nullptr, 0), 1);
  // State 2 modulates with the colour (the green texel times yellow), then
  // white is current again: a plain picture drawn next is unmodulated.
  SColorF yellow(1, 1, 0, 1);
  SRect dst3 = {0, 24, 16, 16}, src3 = {1, 0, 1, 1};
  EXPECT_EQ(mpR->mfDrawPartialPicForTex(&mQuad, &dst3, &src3, &yellow, 2), 1);
  SColorF blue(0, 0, 1, 1);
  SRect dst4 = {24, 24, 8, 8}, src4 = {1, 0, 1, 1};
  EXPECT_EQ(mpR->mfDrawPartialPicForTex(&mQuad, &dst4, &src4, &blue, 2), 1);
  EXPECT_EQ(mpR->mfDrawPicForTex(&mQuad, 48, 24, 16, 16, 0), 1);
  // A state above 3 is the whole state word and takes the colour too.
  SColorF half(1, 1, 1, 0.5f);
  SRect dst5 = {48, 40, 8, 8}, src5 = {0, 0, 1, 1};
  EXPECT_EQ(mpR->mfDrawPartialPicForTex(&mQuad, &dst5, &src5, &half, 0x10065), 1);
  EXPECT_EQ(mpR->mCurState, 0x10065u);
  EXPECT_EQ(mpR->mBoundTextures[0], 0u);
  mfPresent();
  mfExpectPixels({
                          {0, 0, 255, 0, 0},
                          {8, 0, 0, 255, 0},
                          {0, 8, 0, 0, 255},
                          {32, 0, 0, 255, 0},
                          {47, 15, 0, 255, 0},
                          {4, 28, 0, 255, 0},  // green times yellow
                          {26, 26, 0, 0, 0},   // green times blue
                          {48, 24, 255, 0, 0}, // white again
                          {50, 42, 128, 0, 0}, // red at half alpha over black
                      });
}

// A source half as wide as the image maps s from 0 to 0.5: on a 2-texel
// image the left texel column only.
TEST_F(Draw2D, HalfSourceWidthIsHalfTheTexture)
{
  mQuad.mSrcWidth = 4; // the texture holds the image's left half
  SRect dst = {0, 0, 16, 16}, src = {0, 0, 2, 2};
  EXPECT_EQ(mpR->mfDrawPartialPicForTex(&mQuad, &dst, &src, nullptr, 0), 1);
  mfPresent();
  mfExpectPixels({{0, 0, 255, 0, 0}, {15, 0, 255, 0, 0}, {15, 15, 0, 0, 255}, {16, 0, 0, 0, 0}});
}

TEST_F(Draw2D, PointsAndLineStripsTakeTheColour)
{
  SVector3 line[3] = {SVector3(4.5f, 40.5f, 0), SVector3(60.5f, 40.5f, 0), SVector3(60.5f, 44.5f, 0)};
  SColorF red(1, 0, 0, 1), green(0, 1, 0, 1), blue(0, 0, 1, 1);
  EXPECT_EQ(mpR->mfDrawLineStrip(line, 3, &red, 0), 1);
  SVector3 points[2] = {SVector3(50.5f, 10.5f, 0), SVector3(20.5f, 20.5f, 0)};
  EXPECT_EQ(mpR->mfDrawPoints(points, 2, &green, 0), 1);
  // A strip of one vertex shows nothing.
  SVector3 one[1] = {SVector3(30.5f, 30.5f, 0)};
  EXPECT_EQ(mpR->mfDrawLineStrip(one, 1, &blue, 0), 1);
  mfPresent();
  mfExpectPixels({
                          {30, 40, 255, 0, 0},
                          {60, 42, 255, 0, 0},
                          {30, 39, 0, 0, 0},
                          {50, 10, 0, 255, 0},
                          {20, 20, 0, 255, 0},
                          {51, 10, 0, 0, 0},
                          {30, 30, 0, 0, 0},
                      });
}

// The screen grab's first row is the top of the screen; with hardware gamma
// the colours come back through the gamma table.
TEST_F(Draw2D, ReadPixelsTopRowFirst)
{
  mpR->mfDrawPicForTex(&mQuad, 0, 0, 64, 2, 0); // red and green on row 0
  std::vector<uint8_t> buf(64 * 48 * 4, 7);
  EXPECT_EQ(mpR->mfReadPixels(buf.data()), 0); // 0: the frame was read, as the Direct3D package answers
  EXPECT_TRUE(gfNear({buf[0], buf[1], buf[2]}, 255, 0, 0));
  EXPECT_TRUE(gfNear({buf[40 * 4], buf[40 * 4 + 1], buf[40 * 4 + 2]}, 0, 255, 0));
  const size_t last = (size_t)47 * 64 * 4;
  EXPECT_TRUE(gfNear({buf[last], buf[last + 1], buf[last + 2]}, 0, 0, 0));

  for (int i = 0; i < 256; i++)
    mpR->mGammaTable[i] = (uint8_t)(i / 2 + 10);
  int saved = mpR->mFeatures;
  mpR->mFeatures |= RFT_HWGAMMA;
  mpR->mfReadPixels(buf.data());
  mpR->mFeatures = saved;
  EXPECT_TRUE(gfNear({buf[0], buf[1], buf[2]}, 137, 10, 10));
  EXPECT_EQ(buf[3], 255); // alpha stays
  EXPECT_TRUE(gfNear({buf[last], buf[last + 1], buf[last + 2]}, 10, 10, 10));
}

// Nothing to read into, or no screen: a non-zero answer, the buffer as it was.
TEST_F(Draw2D, ReadPixelsFailureIsNotZero)
{
  std::vector<uint8_t> buf(64 * 48 * 4, 7);
  EXPECT_NE(mpR->mfReadPixels(nullptr), 0);
  const int savedWidth = mpR->mScreenWidth, savedHeight = mpR->mScreenHeight;
  const struct { int width, height; } kScreens[] = {{0, 48}, {64, 0}};
  for (const auto &c : kScreens) {
    mpR->mScreenWidth = c.width, mpR->mScreenHeight = c.height;
    EXPECT_NE(mpR->mfReadPixels(buf.data()), 0) << c.width << "x" << c.height;
  }
  mpR->mScreenWidth = savedWidth, mpR->mScreenHeight = savedHeight;
  EXPECT_EQ(std::count(buf.begin(), buf.end(), 7), (long)buf.size());
}

TEST_F(Draw2D, PictureReadBackFromTheTable)
{
  uint8_t texels[4 * 4 * 4];
  for (int i = 0; i < 16; i++) {
    texels[i * 4] = (uint8_t)(i * 16);
    texels[i * 4 + 1] = 50;
    texels[i * 4 + 2] = (uint8_t)(255 - i);
    texels[i * 4 + 3] = 255;
  }
  STexPic *pic = mpR->mfCreateTexture("$readback", 4, 4, FT_NOMIPS | FT_NOGAMMA, texels, 0);
  ASSERT_TRUE(pic);
  void *pixels = nullptr;
  int w = 0, h = 0, api = 0;
  ASSERT_EQ(mpR->mfGetPicForNum(pic->mNumber, &pixels, &w, &h, &api), 1);
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 4);
  EXPECT_EQ(api, pic->mAPIName);
  ASSERT_TRUE(pixels);
  // Uploads take texels in the client format; the read-back is RGBA.
  const bool bgra = gGLTexFormat == GL_BGRA_EXT;
  for (int i = 0; i < 64; i++) {
    int from = bgra && (i % 4 != 1 && i % 4 != 3) ? (i ^ 2) : i;
    ASSERT_EQ(((uint8_t *)pixels)[i], texels[from]) << i;
  }
  gfHostFree(pixels);
  // All outputs null: only the check.
  EXPECT_EQ(mpR->mfGetPicForNum(pic->mNumber, nullptr, nullptr, nullptr, nullptr), 1);
  // Numbers that name no loaded slot.
  for (int n : {-1, (int)gNumTexPics, (int)MAX_TEXPICS, 1 << 30})
    EXPECT_EQ(mpR->mfGetPicForNum(n, &pixels, &w, &h, &api), 0) << n;
  // Without the read-back entry point nothing is written.
  auto saved = glGetTexImage;
  glGetTexImage = nullptr;
  w = -5;
  EXPECT_EQ(mpR->mfGetPicForNum(pic->mNumber, nullptr, &w, nullptr, nullptr), 0);
  EXPECT_EQ(w, -5);
  glGetTexImage = saved;
}

// A picture file that is not there loads as the table's stand-in texture
// (reported), like any texture; no name is no picture.
TEST_F(Draw2D, MissingPictureLoadsTheStandIn)
{
  int num = mpR->mfLoadPic("Pics/nowhere", 0);
  EXPECT_GT(num, 0);
  EXPECT_TRUE(host().mLog.mfHas(CHostLog::LK_Log, "Texture 'Pics\\nowhere' not found\n")) << host().mLog.mfAll();
  EXPECT_EQ(mpR->mfDrawPicForName("Pics/nowhere", 0, 0, 8, 8, 0), 1);
  EXPECT_EQ(mpR->mfLoadPic(nullptr, 0), 0);
  EXPECT_EQ(mpR->mfDrawPicForName(nullptr, 0, 0, 8, 8, 0), 0);
}
