// Loading textures from ".dtx" packs and loose files on the Direct3D
// stand-in: texels in device order for every entry format, the flag rules,
// "_tc" entries, shared and inline palettes, kept palettes, the picture of a
// missing texture, bad entries, square sizing and software gamma.
#include <sys/stat.h>

#include <cstdlib>

#include "ConsoleVars.h"
#include "D3DConsoleVars.h"
#include "D3DTexFixture.h"
#include "FogRampTexels.h"
#include "ImageFile.h"
#include "ImageWriters.h"
#include "LooseImageCases.h"
#include "ResFile.h"
#include "RunProgram.h"
#include "TexPackWriter.h"
#include "WaveForms.h"

namespace
{
typedef std::vector<uint8_t> TBytes;

// Palette of 256 entries R = i, G = 255 - i, B = i / 2, A = 255 but entry 3 (alpha 9).
TBytes sPalette()
{
  TBytes p(1024);
  for (int i = 0; i < 256; i++) {
    p[4 * i] = (uint8_t)i;
    p[4 * i + 1] = (uint8_t)(255 - i);
    p[4 * i + 2] = (uint8_t)(i / 2);
    p[4 * i + 3] = i == 3 ? 9 : 255;
  }
  return p;
}

class TexLoadTest : public D3DTexTest
{
protected:
  void SetUp() override
  {
    D3DTexTest::SetUp();
    char dir[] = "/tmp/kord3dloadXXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    mDir = dir;
    mkdir((mDir + "/Textures").c_str(), 0755);
    host().mfSetDataFolder(mDir);
    gfCopySystemInfo(host().mInfo);
    gfResCacheReset();
    mSquare = CV_d3d8_SquareTextures.mVarInt;
    mMips = CV_d3d8_UseMipmapping.mVarInt;
    CV_d3d8_SquareTextures.mVarInt = 0;
    CV_d3d8_UseMipmapping.mVarInt = 0;
  }
  void TearDown() override
  {
    CV_d3d8_SquareTextures.mVarInt = mSquare;
    CV_d3d8_UseMipmapping.mVarInt = mMips;
    CResFile::mfCloseAll();
    D3DTexTest::TearDown();
    gfRemoveTree(mDir);
  }
  void mfWrite(const std::string &name, const TBytes &bytes)
  {
    ASSERT_TRUE(gfWriteFileBytes(mDir + "/Textures/" + name, bytes));
  }
  // Level 0 of the record's 32-bit levels.
  TBytes mfLevel0(const STexPic *t)
  {
    const STexPicD3D *p = gfTexD3D(t);
    if (!p || p->mLevels32.Num() < 1)
      return {};
    const SMipLevel *l = *p->mLevels32(0);
    return TBytes(l->mfBytes(), l->mfBytes() + l->mfSize());
  }
  // This package's loose-file loader for the shared cases: a DXT file only
  // when the device has a DXT format.
  SLooseImageBackend mfLooseBackend()
  {
    SLooseImageBackend b;
    b.mTextures = mDir + "/Textures";
    b.mfLoad = [this](const char *name, bool takeDXT) {
      if (takeDXT)
        mpR->mFeatures |= RFT_COMPRESSED_TEXTURES;
      else
        mpR->mFeatures &= ~RFT_COMPRESSED_TEXTURES;
      return D3D_LoadImageFile(name, 0, 0, 0);
    };
    return b;
  }
  std::string mDir;
  int mSquare = 0, mMips = 0;
};

TEST_F(TexLoadTest, EntryFormatsBecomeDeviceOrderTexels)
{
  const TBytes pal = sPalette();
  STexEntryDesc shared = gfTexEntryDesc(2, 1, 0, {3, 200});
  STexEntryDesc own = gfTexEntryDesc(2, 1, 0, {1, 2});
  own.mOwnPalette = pal;
  own.mAvg[0] = 255;
  own.mAvg[2] = 51;
  STexEntryDesc rgb = gfTexEntryDesc(2, 1, 2, {10, 20, 30, 40, 50, 60});
  STexEntryDesc rgba = gfTexEntryDesc(1, 1, 3, {10, 20, 30, 40});
  mfWrite("Walls.dtx", gfBuildPack({gfTexEntry("shared", shared), gfTexEntry("own", own), gfTexEntry("rgb", rgb),
                                    gfTexEntry("rgba", rgba), gfTexPalette(pal)}));
  struct
  {
    const char *mName;
    uint32_t mFlags;
    TBytes mTexels; // B, G, R, A
    bool mAlpha;
  } cases[] = {
      // Index 3 has alpha 9: the record gains the alpha flag.
      {"Walls/shared", 0, {1, 252, 3, 9, 100, 55, 200, 255}, true},
      // With 0x4 alpha is the brightest colour byte: 252 and 200.
      {"Walls/shared", FT_ALPHA, {1, 252, 3, 252, 100, 55, 200, 200}, true},
      {"Walls/own", 0, {0, 254, 1, 255, 1, 253, 2, 255}, false},
      {"Walls/rgb", 0, {30, 20, 10, 255, 60, 50, 40, 255}, false},
      {"Walls/rgba", 0, {30, 20, 10, 40}, true},
  };
  int type = 0;
  for (auto &c : cases) {
    // Each case its own type, so that the same entry loads again.
    STexPic *t = D3D_LoadTexture(c.mName, c.mFlags, 0, type++, 0, -1);
    ASSERT_TRUE(t) << c.mName;
    EXPECT_EQ(t->mbLoaded, 1);
    EXPECT_EQ(t->mAPIName, t->mNumber + 1);
    EXPECT_EQ(mfLevel0(t), c.mTexels) << c.mName;
    EXPECT_EQ((t->mTexFlags & FT_ALPHA) != 0, c.mAlpha) << c.mName;
    EXPECT_EQ(gNumTexPics, t->mNumber + 1);
  }
  STexPic *o = D3D_TextureInfoForName("Walls/own", -1, 2, nullptr);
  EXPECT_FLOAT_EQ(o->mAverageColor[0], 1.0f);
  EXPECT_FLOAT_EQ(o->mAverageColor[2], 51.0f / 255.0f);
  EXPECT_EQ(o->mSrcWidth, 2);
  EXPECT_EQ(o->mPixFormat, 0);
}

TEST_F(TexLoadTest, CompressedEntriesOnlyWithTheDeviceFormat)
{
  TBytes blocks(8, 0x5A);
  STexEntryDesc plain = gfTexEntryDesc(4, 4, 2, TBytes(48, 7));
  STexEntryDesc tc = gfTexEntryDesc(4, 4, 8, blocks);
  mfWrite("Sky.dtx", gfBuildPack({gfTexEntry("top", plain), gfTexEntry("top_tc", tc)}));
  STexPicD3D *a = gfTexD3D(D3D_LoadTexture("Sky/top", 0, 0, 0, 0, -1));
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->mTexFlags & FT_DXT1);
  ASSERT_EQ(a->mLevels8.Num(), 1);
  EXPECT_EQ((*a->mLevels8(0))->mCompressedSize, 8);
  EXPECT_EQ(a->mLevels32.Num(), 0);
  // Without DXT on the device the plain entry is read.
  mpR->mFeatures &= ~RFT_COMPRESSED_TEXTURES;
  STexPicD3D *b = gfTexD3D(D3D_LoadTexture("Sky/top", 0, 0, 1, 0, -1));
  ASSERT_TRUE(b);
  EXPECT_FALSE(b->mTexFlags & FT_DXT);
  EXPECT_EQ(mfLevel0(b).size(), 64u);
}

TEST_F(TexLoadTest, MissingAndBadTexturesShowSlotZero)
{
  STexEntryDesc notex = gfTexEntryDesc(1, 1, 2, {9, 8, 7});
  STexEntryDesc bad = gfTexEntryDesc(64, 64, 3, TBytes(16, 1));
  mfWrite("T00.dtx", gfBuildPack({gfTexEntry("notex", notex), gfTexEntry("white", notex), gfTexEntry("fog", notex)}));
  mfWrite("Lens.dtx", gfBuildPack({gfTexEntry("dot_r", notex)}));
  mfWrite("Broken.dtx", gfBuildPack({gfTexEntry("bad", bad)}));
  mpR->mfLoadDefaultTextures();
  ASSERT_TRUE(mpR->mpNoTexture);
  EXPECT_EQ(mpR->mpNoTexture->mNumber, 0);
  EXPECT_EQ(mpR->mpFogTexture->mNumber, 3);
  EXPECT_EQ(gNumTexPics, 4);
  EXPECT_EQ(mpR->mpFogTexture->mTexFlags & 0x104007u, 0x104007u);

  for (const char *name : {"Nowhere/thing", "Broken/bad"}) {
    STexPic *t = D3D_LoadTexture(name, 0, 0, 0, 0, -1);
    ASSERT_TRUE(t) << name;
    EXPECT_EQ(t->mAPIName, 1) << name;
    EXPECT_EQ(t->mbLoaded, 1);
    EXPECT_NE(t->mNumber, 0);
    EXPECT_TRUE(gfIsNoTexCopy(t));
    EXPECT_TRUE(host().mLog.mfHas(CHostLog::LK_Log, std::string("Texture '") + t->mFullName + "' not found\n"));
  }
  // The entry claims 64 x 64 texels over 16 bytes.
  EXPECT_TRUE(host().mLog.mfHas(CHostLog::LK_Log, "Bad texture entry 'bad' in '"));
  // Binding a copy shows slot 0's device texture.
  mpR->mfBindTexNum(gTexPics[4]->mAPIName, 0);
  EXPECT_EQ(KorD3DGetState(mfDevice())->textures[0], (IDirect3DBaseTexture8 *)gfTexD3D(gTexPics[0])->mpD3DTex32);
  // The paletted loader returns null instead.
  EXPECT_EQ(D3D_LoadPalTexture("Nowhere/else", 0, 0, 0, 0, -1), nullptr);

  // Freed with the count emptied, the built-in records load again into
  // their own slots.
  mpR->mfFreeTextures();
  EXPECT_EQ(gNumTexPics, 0);
  EXPECT_EQ(gTexPics[0]->mbLoaded, 0);
  mpR->mfReloadBuiltInTextures();
  EXPECT_EQ(gTexPics[0]->mbLoaded, 1);
  EXPECT_EQ(gfTexD3D(gTexPics[0])->mLevels32.Num(), 1);
  EXPECT_STREQ(gTexPics[3]->mFullName, "T00\\fog");
  EXPECT_EQ(gTexPics[3]->mbLoaded, 1);
  EXPECT_GE(gNumTexPics, 4);
}

// Data without a fog picture: the fog texture is made from the fog ramp,
// white, each texel's alpha the ramp at its centre, also when the ramp table
// has not been filled yet (the open makes the built-in textures before the
// render buffer fills its tables), and again when the built-in textures
// reload; also when the no-texture is missing too (its copies then hold no
// device texture at all).
TEST_F(TexLoadTest, AMissingFogPictureIsMadeFromTheRamp)
{
  for (float &v : gFogRampTable)
    v = 0;
  STexEntryDesc notex = gfTexEntryDesc(1, 1, 2, {9, 8, 7});
  for (bool withNoTexture : {true, false}) {
    SCOPED_TRACE(withNoTexture ? "no-texture there" : "no-texture missing too");
    if (withNoTexture)
      mfWrite("T00.dtx", gfBuildPack({gfTexEntry("notex", notex), gfTexEntry("white", notex)}));
    else
      mfWrite("T00.dtx", gfBuildPack({gfTexEntry("white", notex)}));
    mpR->mfFreeTextures();
    mpR->mfLoadDefaultTextures();
    for (int pass = 0; pass < 2; pass++) {
      SCOPED_TRACE(pass ? "reloaded" : "loaded");
      STexPic *fog = mpR->mpFogTexture;
      ASSERT_TRUE(fog);
      EXPECT_EQ(fog->mAPIName, fog->mNumber + 1);
      EXPECT_STREQ(fog->mFullName, "T00\\fog");
      EXPECT_EQ(fog->mTexFlags & 0x104007u, 0x104007u);
      const int w = fog->mTexWidth, h = fog->mTexHeight;
      ASSERT_EQ(w, 256);
      ASSERT_TRUE(h == 32 || h == 256) << h;
      const TBytes texels = mfLevel0(fog);
      ASSERT_EQ(texels.size(), (size_t)w * h * 4);
      const int rows = h / 32;
      for (auto &k : kFogRampTexels)
        for (int row : {rows * k.y, rows * k.y + rows - 1}) {
          const uint8_t *p = &texels[4 * ((size_t)row * w + k.x)];
          EXPECT_EQ(p[3], k.alpha) << k.x << "," << row;
          EXPECT_EQ(p[0] & p[1] & p[2], 255) << k.x << "," << row;
        }
      mpR->mfFreeTextures();
      mpR->mfReloadBuiltInTextures();
    }
  }
}

TEST_F(TexLoadTest, KeptPalettesInDeviceOrder)
{
  const TBytes pal = sPalette();
  STexEntryDesc idx = gfTexEntryDesc(2, 2, 0, {0, 3, 3, 255});
  // A pure red 24-bit image quantises to a palette entry of red in byte 2.
  STexEntryDesc red = gfTexEntryDesc(2, 1, 2, {255, 0, 0, 255, 0, 0});
  mfWrite("Fonts.dtx", gfBuildPack({gfTexEntry("idx", idx), gfTexEntry("red", red), gfTexPalette(pal)}));
  STexPic *t = D3D_LoadPalTexture("Fonts/idx", 0, 0, 0, 0, -1);
  ASSERT_TRUE(t && t->mpPalette && t->mpPixels);
  EXPECT_TRUE(t->mTexFlags & FT_PALETTE);
  EXPECT_TRUE(t->mTexFlags & FT_ALPHA);
  EXPECT_EQ(TBytes(t->mpPalette + 12, t->mpPalette + 16), (TBytes{1, 252, 3, 9}));
  EXPECT_EQ(TBytes(t->mpPixels, t->mpPixels + 4), (TBytes{0, 3, 3, 255}));
  EXPECT_EQ(gNumTexPics, t->mNumber + 1);
  // Without a device palette the indices go up as their colours.
  TBytes level = mfLevel0(t);
  ASSERT_EQ(level.size(), 16u);
  EXPECT_EQ(TBytes(level.begin() + 4, level.begin() + 8), (TBytes{1, 252, 3, 9}));

  STexPic *r = D3D_LoadPalTexture("Fonts/red", 0, 0, 0, 0, -1);
  ASSERT_TRUE(r && r->mpPalette && r->mpPixels);
  const uint8_t *entry = r->mpPalette + 4 * r->mpPixels[0];
  // Red in byte 2, within the quantiser's precision; swapped once only.
  EXPECT_GE(entry[2], 240);
  EXPECT_LE(entry[0], 15);
  EXPECT_LE(entry[1], 15);
  EXPECT_EQ(entry[3], 255);
}

TEST_F(TexLoadTest, LooseFilesWhenNoPackHoldsTheTexture)
{
  SPicture pic = gfPatternPicture(2, 2);
  mkdir((mDir + "/Textures/Loose").c_str(), 0755);
  mfWrite("Loose/pic.png", gfWritePNG(pic));
  STexPic *t = D3D_LoadTexture("Loose/pic", 0, 0, 0, 0, -1);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->mbLoaded, 1);
  EXPECT_EQ(t->mTexWidth, 2);
  TBytes level = mfLevel0(t);
  ASSERT_EQ(level.size(), 16u);
  // Device order: bytes B, G, R of the picture's first pixel.
  EXPECT_EQ(level[0], pic.mRGBA[2]);
  EXPECT_EQ(level[2], pic.mRGBA[0]);

  // A TIFF is decoded but refused: the search goes on to the PNG beside it.
  SPicture other = gfPatternPicture(4, 1);
  mfWrite("Loose/both.tif", gfWriteTIFF(other, false));
  mfWrite("Loose/both.png", gfWritePNG(pic));
  STexPic *b = D3D_LoadTexture("Loose/both", 0, 0, 0, 0, -1);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->mTexWidth, 2);
  EXPECT_EQ(b->mbLoaded, 1);
}

// The shared search of a name's loose files, as this package takes them: a
// DXT file only when the device has a DXT format.
TEST_F(TexLoadTest, LooseFileSearchByTheSharedCases)
{
  SLooseImageBackend b = mfLooseBackend();
  b.mfTexel = [this](const STexPic *t, uint8_t rgb[3]) {
    TBytes level = mfLevel0(t);
    if (level.size() < 4)
      return false;
    // Device order B, G, R, A.
    rgb[0] = level[2];
    rgb[1] = level[1];
    rgb[2] = level[0];
    return true;
  };
  gfRunLooseImageCases(b);
}

// Tiny files claiming huge pictures, of every format, through this
// package's loose-file loader: each refused within the limits the file
// holds.
TEST_F(TexLoadTest, TinyFilesClaimingHugePicturesMakeNoTexture)
{
  gfRunTinyHugeImageCases(mfLooseBackend());
}

TEST_F(TexLoadTest, ImagesWithoutTexelsMakeNoTexture)
{
  // A decoder may hand over a malformed file's empty image: it is refused
  // (its mean colour would divide by zero) and the slot stays unloaded.
  const int sizes[][2] = {{0, 4}, {4, 0}, {-1, 4}};
  for (const auto &wh : sizes) {
    SCOPED_TRACE(std::to_string(wh[0]) + " x " + std::to_string(wh[1]));
    CImageFile *image = new CImageFile;
    image->mFormat = EIF_PNG;
    image->mBits = 32;
    image->mWidth = wh[0];
    image->mHeight = wh[1];
    const std::string name = "Loose/empty" + std::to_string(wh[0]) + "x" + std::to_string(wh[1]);
    EXPECT_EQ(gfTextureFromImage(image, name.c_str(), "AllImages", 0, 0, 0), nullptr);
    delete image;
    STexPic *t = D3D_TextureInfoForName(name.c_str(), -1, 0, nullptr);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->mbLoaded, 0);
  }
}

TEST_F(TexLoadTest, SquareSizingAndSoftwareGamma)
{
  CV_d3d8_SquareTextures.mVarInt = 1;
  int round = CV_d3d8_Round_Down.mVarInt, res = CV_r_TexResolution.mVarInt, sky = CV_r_SkyQuality.mVarInt;
  CV_d3d8_Round_Down.mVarInt = 0;
  gMaxTexSize = 512;
  struct
  {
    int mW, mH;
    uint32_t mFlags;
    int mRes, mSky;
    int mExpect;
  } cases[] = {
      {300, 100, FT_DEFAULT, 0, 1, 512},
      {300, 100, 0, 0, 1, 256},
      {300, 100, 0, 1, 1, 512},
      // Sizes a device reporting POW2 refuses become its own: 16 x 16, 32 x 32.
      {12, 8, FT_DEFAULT, 1, 1, 16},
      {8, 24, FT_DEFAULT, 1, 1, 32},
      // A sky texture keeps its size under r_TexResolution 0, halves under r_SkyQuality 0.
      {64, 64, FT_SKY, 0, 1, 64},
      {64, 64, FT_SKY, 1, 0, 32},
      // The device's largest size: below, at and past it.
      {256, 256, FT_DEFAULT, 0, 1, 256},
      {512, 512, FT_DEFAULT, 0, 1, 512},
      {513, 513, FT_DEFAULT, 0, 1, 512},
  };
  int n = 0;
  for (auto &c : cases) {
    CV_r_TexResolution.mVarInt = c.mRes;
    CV_r_SkyQuality.mVarInt = c.mSky;
    TBytes data((size_t)c.mW * c.mH * 4, 40);
    std::string name = "Size/t" + std::to_string(n++);
    STexPic *t = D3D_CreateTexture(name.c_str(), c.mW, c.mH, c.mFlags, data.data(), 0);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->mTexWidth, c.mExpect) << name;
    EXPECT_EQ(t->mTexHeight, c.mExpect) << name;
    EXPECT_EQ(t->mSrcWidth, c.mW);
    EXPECT_EQ(mfLevel0(t).size(), (size_t)c.mExpect * c.mExpect * 4);
  }
  CV_d3d8_SquareTextures.mVarInt = 0;
  // Software gamma through the renderer's tables, the caller's data kept;
  // bump and normal types and 0x40000 are left alone.
  for (int i = 0; i < 256; i++)
    mpR->mGammaTable[i] = (uint8_t)(255 - i);
  struct
  {
    int mType;
    uint32_t mFlags;
    uint8_t mExpect;
  } gamma[] = {{0, 0, 215}, {1, 0, 40}, {3, 0, 40}, {0, FT_NOGAMMA, 40}};
  for (auto &g : gamma) {
    TBytes data(4, 40);
    STexPic *t = D3D_TextureInfoForName(("Gamma/t" + std::to_string(n++)).c_str(), -1, g.mType, nullptr);
    t->mbLoaded = 1;
    t->mAPIName = t->mNumber + 1;
    t->mTexFlags = g.mFlags;
    gfRaiseTexCount(t);
    D3D_UploadTexture(nullptr, 1, 1, g.mFlags, data.data(), 0, 0, t);
    EXPECT_EQ(mfLevel0(t)[0], g.mExpect) << g.mType;
    EXPECT_EQ(mfLevel0(t)[3], 40);
    EXPECT_EQ(data[0], 40);
  }
  CV_d3d8_Round_Down.mVarInt = round;
  CV_r_TexResolution.mVarInt = res;
  CV_r_SkyQuality.mVarInt = sky;
}
} // namespace
