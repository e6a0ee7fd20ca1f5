// Pictures, partial pictures, points and line strips drawn by the Direct3D
// renderer in the 2D state, checked on the back buffer's pixels; a
// texture's texels handed to the host.
#include "D3D2DSupport.h"

namespace {

const TRGB kRed = {255, 0, 0}, kGreen = {0, 255, 0}, kBlue = {0, 0, 255}, kWhite = {255, 255, 255};

class D3DPictureTest : public D3D2DTest
{
};

TEST_F(D3DPictureTest, PictureIsOpaqueWhateverTheStateAsked)
{
  TBytes t(8 * 8 * 4);
  for (int i = 0; i < 64; i++) {
    int q = (i / 8 >= 4) * 2 + (i % 8 >= 4);
    const TRGB c = q == 0 ? kRed : q == 1 ? kGreen : q == 2 ? kBlue : kWhite;
    // The top left quadrant is transparent: an opaque draw shows it anyway.
    gfPutTexel(t, i, c[0], c[1], c[2], q == 0 ? 0 : 255);
  }
  STexPic *pic = mfTexture("Test/Quadrants", 8, 8, t);
  ASSERT_TRUE(pic);
  mpR->mfClearBuffers(3, 0, 0, 0, 1);
  EXPECT_EQ(mpR->mfDrawPicForTex(pic, 8, 8, 32, 32, RS_2D), 1);
  EXPECT_EQ(KorD3DGetState(mpR->mpDevice)->renderStates[D3DRS_ALPHABLENDENABLE], 0u);
  // Quadrant centres: rows and columns 8..23 and 24..39.
  EXPECT_RGB_NEAR(kRed, mfPixel(12, 12));
  EXPECT_RGB_NEAR(kGreen, mfPixel(35, 12));
  EXPECT_RGB_NEAR(kBlue, mfPixel(12, 35));
  EXPECT_RGB_NEAR(kWhite, mfPixel(35, 35));
  // The quad covers pixels 8..39 only.
  EXPECT_RGB_NEAR((TRGB{0, 0, 0}), mfPixel(7, 20));
  EXPECT_RGB_NEAR((TRGB{0, 0, 0}), mfPixel(40, 20));
  EXPECT_RGB_NEAR((TRGB{0, 0, 0}), mfPixel(20, 40));
  // Its edge pixels are drawn, filtered across the wrapped edge of the
  // texture: four pixels a texel, the first pixel's centre an eighth of a
  // texel inside, so 5/8 of the first texel and 3/8 of the wrapped one in
  // each direction: red 25/64, green and blue 15/64 each, white 9/64.
  EXPECT_RGB_NEAR((TRGB{135, 96, 96}), mfPixel(8, 8));
  EXPECT_NE(mfPixel(39, 39), (TRGB{0, 0, 0}));

  // The picture without a bind draws what the stage shows.
  EXPECT_EQ(mpR->mfDrawPic(44, 8, 16, 16, 0), 1);
  EXPECT_RGB_NEAR(kRed, mfPixel(46, 10));
  EXPECT_RGB_NEAR(kWhite, mfPixel(57, 21));

  // Four vertices as a fan of two triangles, 32 bytes each.
  KorD3DSetRecording(1);
  mpR->mfDrawPicForTex(pic, 0, 0, 4, 4, 0);
  EXPECT_EQ(KorD3DCountCalls("DrawPrimitiveUP"), 1);
  bool found = false;
  for (const std::string &line : mfJournal())
    found |= line == "DrawPrimitiveUP 6 2 p 32";
  EXPECT_TRUE(found);
  EXPECT_EQ(KorD3DGetState(mpR->mpDevice)->vertexShader, 0x1C4u);
}

TEST_F(D3DPictureTest, FailingVertexFormatReportsNoPicture)
{
  STexPic *pic = mfQuadrants("Test/Fail");
  ASSERT_TRUE(pic);
  KorD3DFailCall("SetVertexShader", D3DERR_INVALIDCALL, 1);
  EXPECT_EQ(mpR->mfDrawPicForTex(pic, 0, 0, 8, 8, 0), 0);
  KorD3DFailCall("DrawPrimitiveUP", D3DERR_INVALIDCALL, 1);
  EXPECT_EQ(mpR->mfDrawPicForTex(pic, 0, 0, 8, 8, 0), 0);
  EXPECT_EQ(mpR->mfDrawPicForTex(pic, 0, 0, 8, 8, 0), 1);
  EXPECT_EQ(mpR->mfDrawPicForTex(nullptr, 0, 0, 8, 8, 0), 0);
}

TEST_F(D3DPictureTest, UnknownNamesDrawNothing)
{
  KorD3DSetRecording(1);
  EXPECT_EQ(mpR->mfDrawPicForName("Test/NoSuchPicture", 0, 0, 8, 8, 0), 0);
  EXPECT_EQ(mpR->mfDrawPicForName(nullptr, 0, 0, 8, 8, 0), 0);
  EXPECT_EQ(KorD3DCountCalls("DrawPrimitiveUP"), 0);
}

TEST_F(D3DPictureTest, PartialPictures)
{
  STexPic *quads = mfQuadrants("Test/Partial");
  TBytes half(8 * 8 * 4), white(8 * 8 * 4);
  for (int i = 0; i < 64; i++) {
    gfPutTexel(half, i, 255, 0, 0, 128);
    gfPutTexel(white, i, 255, 255, 255);
  }
  STexPic *translucent = mfTexture("Test/HalfRed", 8, 8, half);
  STexPic *plain = mfTexture("Test/White", 8, 8, white);
  ASSERT_TRUE(quads && translucent && plain);

  struct SCase
  {
    const char *mName;
    STexPic *mpTex;
    SRect mSrc;
    uint32_t mFlags;
    SColorF mColor;
    TRGB mClear;
    // Expected pixel at (12, 12) and (35, 35) from the clear colour d.
    TRGB (*mfExpect)(const TRGB &d, bool second);
    SRect mSrcAfter;
  };
  const SCase cases[] = {
      {"whole picture from sizes -1", quads, {0, 0, -1, -1}, 0, SColorF(1, 1, 1, 1), {0, 0, 0},
       [](const TRGB &, bool second) { return second ? kWhite : kRed; }, {0, 0, 8, 8}},
      {"top right quadrant only", quads, {4, 0, 4, 4}, 0, SColorF(1, 1, 1, 1), {0, 0, 0},
       [](const TRGB &, bool) { return kGreen; }, {4, 0, 4, 4}},
      {"bottom half, width -1", quads, {0, 4, -1, 4}, 0, SColorF(1, 1, 1, 1), {0, 0, 0},
       [](const TRGB &, bool second) { return second ? kWhite : kBlue; }, {0, 4, 8, 4}},
      // Bit 0: source alpha blending, 128/255 of red over the clear colour.
      {"blended", translucent, {0, 0, -1, -1}, 1, SColorF(1, 1, 1, 1), {0, 0, 255},
       [](const TRGB &d, bool) {
         return TRGB{(int)(255 * 128 / 255.0 + d[0] * 127 / 255.0 + 0.5), 0, (int)(d[2] * 127 / 255.0 + 0.5)};
       },
       {0, 0, 8, 8}},
      // A colour without bit 1 is not applied.
      {"colour ignored", quads, {0, 0, 8, 8}, 0, SColorF(0, 1, 0, 1), {0, 0, 0},
       [](const TRGB &, bool second) { return second ? kWhite : kRed; }, {0, 0, 8, 8}},
      // The state word ONE + ONE with bit 1: white tinted (0.5, 0.25, 1)
      // packed as 127, 63, 255, added to the clear colour.
      {"tinted and added", plain, {0, 0, 8, 8}, 0x22, SColorF(0.5f, 0.25f, 1.0f, 1), {0, 0, 64},
       [](const TRGB &d, bool) { return TRGB{127 + d[0], 63 + d[1], std::min(255, 255 + d[2])}; }, {0, 0, 8, 8}},
  };
  for (const SCase &c : cases) {
    SCOPED_TRACE(c.mName);
    mpR->mfClearBuffers(3, c.mClear[0] / 255.0f, c.mClear[1] / 255.0f, c.mClear[2] / 255.0f, 1);
    const TRGB d = mfPixel(12, 12);
    SRect dst = {8, 8, 32, 32}, src = c.mSrc;
    SColorF color = c.mColor;
    EXPECT_EQ(mpR->mfDrawPartialPicForTex(c.mpTex, &dst, &src, &color, c.mFlags), 1);
    EXPECT_EQ(src.mX, c.mSrcAfter.mX);
    EXPECT_EQ(src.mY, c.mSrcAfter.mY);
    EXPECT_EQ(src.mWidth, c.mSrcAfter.mWidth);
    EXPECT_EQ(src.mHeight, c.mSrcAfter.mHeight);
    EXPECT_RGB_NEAR(c.mfExpect(d, false), mfPixel(12, 12));
    EXPECT_RGB_NEAR(c.mfExpect(d, true), mfPixel(35, 35));
    // Outside the destination the clear colour stays.
    EXPECT_RGB_NEAR(d, mfPixel(44, 20));
  }
}

TEST_F(D3DPictureTest, PointsAndLineStrips)
{
  mpR->mfClearBuffers(3, 0, 0, 0, 1);
  const TRGB black = {0, 0, 0}, yellow = {255, 255, 0};
  SVector3 points[3] = {{10, 10, 5}, {30, 5, -3}, {50, 40, 0}};
  SColorF colour(1, 1, 0, 1);
  KorD3DSetRecording(1);
  EXPECT_EQ(mpR->mfDrawPoints(points, 3, &colour, 0), 1);
  EXPECT_RGB_NEAR(yellow, mfPixel(10, 10));
  EXPECT_RGB_NEAR(yellow, mfPixel(30, 5));
  EXPECT_RGB_NEAR(yellow, mfPixel(50, 40));
  EXPECT_RGB_NEAR(black, mfPixel(11, 10));
  EXPECT_RGB_NEAR(black, mfPixel(10, 11));

  SVector3 strip[3] = {{4, 20, 0}, {40, 20, 0}, {40, 44, 0}};
  SColorF green(0, 1, 0, 1);
  EXPECT_EQ(mpR->mfDrawLineStrip(strip, 3, &green, 0), 1);
  EXPECT_RGB_NEAR(kGreen, mfPixel(20, 20));
  EXPECT_RGB_NEAR(kGreen, mfPixel(40, 30));
  EXPECT_RGB_NEAR(black, mfPixel(20, 22));
  EXPECT_RGB_NEAR(black, mfPixel(42, 30));
  // One point makes no line; none and no points draw nothing either.
  EXPECT_EQ(mpR->mfDrawLineStrip(strip, 1, &green, 0), 1);
  EXPECT_EQ(mpR->mfDrawLineStrip(strip, 0, &green, 0), 1);
  EXPECT_EQ(mpR->mfDrawPoints(nullptr, 4, &green, 0), 1);

  std::vector<std::string> draws;
  for (const std::string &line : mfJournal())
    if (line.rfind("DrawPrimitiveUP", 0) == 0)
      draws.push_back(line);
  const std::vector<std::string> expect = {"DrawPrimitiveUP 1 3 p 32", "DrawPrimitiveUP 3 2 p 32"};
  EXPECT_EQ(draws, expect);
}

TEST_F(D3DPictureTest, TexelsHandedToTheHost)
{
  TBytes t(4 * 4 * 4);
  for (int i = 0; i < (int)t.size(); i++)
    t[i] = (uint8_t)(i * 7 + 3);
  STexPic *pic = mfTexture("Test/Texels", 4, 4, t);
  ASSERT_TRUE(pic);
  void *pixels = nullptr;
  int w = 0, h = 0, api = 0;
  ASSERT_EQ(mpR->mfGetPicForNum(pic->mNumber, &pixels, &w, &h, &api), 1);
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 4);
  EXPECT_EQ(api, pic->mNumber + 1);
  ASSERT_TRUE(pixels);
  EXPECT_EQ(TBytes((uint8_t *)pixels, (uint8_t *)pixels + t.size()), t);
  auto block = host().mMemory.mBlocks.find(pixels);
  ASSERT_NE(block, host().mMemory.mBlocks.end());
  EXPECT_EQ(block->second.mTag, "malloc");
  EXPECT_EQ(block->second.mSize, t.size());
  gfHostFree(pixels);
  // Only the outputs asked for are written.
  EXPECT_EQ(mpR->mfGetPicForNum(pic->mNumber, nullptr, nullptr, &h, nullptr), 1);

  // Empty, unloaded and outside slots: 0 and nothing written.
  int unloaded = pic->mNumber;
  pic->mbLoaded = 0;
  for (int num : {-1, 4096, 4000, unloaded}) {
    SCOPED_TRACE(num);
    void *p = (void *)&w;
    int ow = 11, oh = 12, oa = 13;
    EXPECT_EQ(mpR->mfGetPicForNum(num, &p, &ow, &oh, &oa), 0);
    EXPECT_EQ(p, (void *)&w);
    EXPECT_EQ(ow + oh + oa, 36);
  }
  pic->mbLoaded = 1;
}

} // namespace

namespace {

// Pictures are loaded with the flags 0x4003: the default texture stands in
// for a missing file (FT_DEFAULT), and they are linear without mips, one
// device level however large the image.
TEST_F(D3DPictureTest, PicturesLoadLinearWithoutMipsOrTheDefault)
{
  host().mfSetDataFolder(gfBinDir() + "/../data");
  int number = mpR->mfLoadPic("Polys/banner", 0);
  ASSERT_GT(number, 0) << host().mLog.mfAll();
  STexPicD3D *pic = gfTexD3D(gTexPics[number]);
  ASSERT_TRUE(pic);
  EXPECT_EQ(pic->mTexFlags & 0x4003u, 0x4003u);
  EXPECT_GT(pic->mTexWidth, 1);
  EXPECT_EQ(pic->mLevels32.Num(), 1);
  // Drawn by name, it is the same record.
  EXPECT_EQ(mpR->mfDrawPicForName("Polys/banner", 0, 0, 8, 8, 0), 1) << host().mLog.mfAll();
  EXPECT_EQ(mpR->mfLoadPic("Polys/banner", 0), number);
}

// The 2D state: the whole screen in the full depth range, no culling, no
// clip plane and no depth bias, whatever the view before left set.
TEST_F(D3DPictureTest, TwoDStateUndoesTheViewsStates)
{
  IDirect3DDevice8 *d = mpR->mpDevice;
  D3DVIEWPORT8 slice = {8, 8, 16, 16, 0.5f, 0.75f};
  d->SetViewport(&slice);
  d->SetRenderState(D3DRS_ZBIAS, 15);
  d->SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
  mpR->mfSetCull(0);
  ASSERT_NE(KorD3DGetState(d)->renderStates[D3DRS_CULLMODE], (DWORD)D3DCULL_NONE);
  mpR->mfSet2DMode();
  const KorD3DState *s = KorD3DGetState(d);
  EXPECT_EQ(s->renderStates[D3DRS_ZBIAS], 0u);
  EXPECT_EQ(s->renderStates[D3DRS_CLIPPLANEENABLE], 0u);
  EXPECT_EQ(s->renderStates[D3DRS_CULLMODE], (DWORD)D3DCULL_NONE);
  EXPECT_EQ(s->viewport.X, 0u);
  EXPECT_EQ(s->viewport.Y, 0u);
  EXPECT_EQ(s->viewport.Width, (DWORD)mpR->mScreenWidth);
  EXPECT_EQ(s->viewport.Height, (DWORD)mpR->mScreenHeight);
  EXPECT_FLOAT_EQ(s->viewport.MinZ, 0);
  EXPECT_FLOAT_EQ(s->viewport.MaxZ, 1);
}

} // namespace
