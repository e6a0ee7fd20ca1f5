// The texture manager on Mesa through the recording driver: names to slots,
// every pack format read back from the device, loose files, the fallback to
// the missing-texture picture, mipmap chains and sizes, and the bind cache.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "DDSDecode.h"
#include "EfRecords.h"
#include "Effector.h"
#include "FogRampTexels.h"
#include "GLTestSupport.h"
#include "ImageWriters.h"
#include "LightOGL.h"
#include "LooseImageCases.h"
#include "ResFile.h"
#include "RunProgram.h"
#include "TexImage.h"
#include "TexPackWriter.h"
#include "TexProcedure.h"
#include "Textures.h"
#include "WaveForms.h"

namespace
{
typedef std::vector<uint8_t> TBytes;

class TexturesTest : public GLTest
{
protected:
  void SetUp() override
  {
    GLTest::SetUp();
    ASSERT_TRUE(mfOpenDriver("KorGL.GLRecorder"));
    ASSERT_TRUE(mfMakeContext());
    mpR->mfCheckExtensions();
    gMaxTexSize = 2048;
    for (int i = 0; i < 256; i++)
      mpR->mGammaTable[i] = mpR->mIntensityTable[i] = (uint8_t)i;
    mpR->mMinFilter = GL_LINEAR_MIPMAP_NEAREST;
    mpR->mMagFilter = GL_LINEAR;
    char dir[] = "/tmp/kortexXXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    mDir = dir;
    mkdir((mDir + "/Textures").c_str(), 0755);
    host().mfSetDataFolder(mDir);
    gfCopySystemInfo(host().mInfo);
    gfResCacheReset();
  }
  void TearDown() override
  {
    CResFile::mfCloseAll();
    gfFreeTexTable();
    gfRemoveTree(mDir);
    GLTest::TearDown();
  }
  void mfWrite(const std::string &name, const TBytes &bytes)
  {
    ASSERT_TRUE(gfWriteFileBytes(mDir + "/Textures/" + name, bytes));
  }
  // Level texels read back as R, G, B, A.
  TBytes mfReadBack(int apiName, int level, int *w = nullptr, int *h = nullptr)
  {
    glBindTexture(GL_TEXTURE_2D, (GLuint)apiName);
    mpR->mBoundTextures[mpR->mCurUnit] = (GLuint)apiName;
    GLint lw = 0, lh = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &lw);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &lh);
    if (w)
      *w = lw;
    if (h)
      *h = lh;
    TBytes out((size_t)lw * lh * 4);
    if (!out.empty())
      glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    return out;
  }
  int mfLevels(int apiName)
  {
    int n = 0, w = 0;
    while (n < 16) {
      mfReadBack(apiName, n, &w);
      if (!w)
        break;
      n++;
    }
    return n;
  }
  std::string mDir;
};

TBytes sRGB(int w, int h, int seed)
{
  TBytes b;
  for (int i = 0; i < w * h; i++)
    for (int c = 0; c < 3; c++)
      b.push_back((uint8_t)(seed + 37 * i + 91 * c));
  return b;
}

TBytes sPalette(int alphaAt = -1)
{
  TBytes p(1024);
  for (int i = 0; i < 256; i++) {
    p[4 * i] = (uint8_t)i;
    p[4 * i + 1] = (uint8_t)(255 - i);
    p[4 * i + 2] = (uint8_t)(i * 7);
    p[4 * i + 3] = i == alphaAt ? 100 : 255;
  }
  return p;
}

// The standard sample pack: every format the reader takes.
TBytes sT00Pack(TBytes *notexRGB)
{
  STexEntryDesc notex;
  notex.mWidth = notex.mHeight = 8;
  notex.mData = sRGB(8, 8, 5);
  notex.mAvg[0] = 51;
  if (notexRGB)
    *notexRGB = notex.mData;
  STexEntryDesc white;
  white.mWidth = white.mHeight = 4;
  white.mData.assign(48, 255);
  STexEntryDesc own;
  own.mFormat = 0;
  own.mWidth = own.mHeight = 4;
  own.mOwnPalette = sPalette();
  own.mDataOffset = 200;
  for (int i = 0; i < 16; i++)
    own.mData.push_back((uint8_t)(i * 16));
  STexEntryDesc shared = own;
  shared.mOwnPalette.clear();
  shared.mData[5] = 9; // palette entry 9 has alpha 100
  STexEntryDesc rgba;
  rgba.mFormat = 3;
  rgba.mWidth = rgba.mHeight = 4;
  for (int i = 0; i < 64; i++)
    rgba.mData.push_back((uint8_t)(i * 4));
  const int idx[16] = {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3};
  STexEntryDesc dxt;
  dxt.mFormat = 8;
  dxt.mWidth = dxt.mHeight = 4;
  dxt.mData = gfDXT1Block(0xF800, 0x001F, idx);
  return gfBuildPack({gfTexEntry("notex", notex), gfTexEntry("white", white), gfTexPalette(sPalette(9)),
                      gfTexEntry("own", own), gfTexEntry("shared", shared), gfTexEntry("rgba", rgba),
                      gfTexEntry("Walls\\brick", white), gfTexEntry("dxt_tc", dxt), gfTexEntry("dxt", white)});
}

} // namespace

TEST_F(TexturesTest, NamesNormaliseSplitAndFindTheirSlots)
{
  char pack[KOR_MAX_PATH];
  struct
  {
    const char *mName, *mFull, *mPack, *mEntry;
  } cases[] = {
      {"Textures/Walls/brick.tga", "Textures\\Walls\\brick", "Textures", "Walls\\brick"},
      {"../x.jpg", "..\\x", "..", "x"},
      {"sky", "sky", "", "sky"},
      // A dot in the pack's folder is the folder's, not an extension.
      {"a.b/c.tga", "a.b\\c", "a.b", "c"},
  };
  int slot = 0;
  for (auto &c : cases) {
    STexPic *t = GL_TextureInfoForName(c.mName, -1, 0, pack);
    ASSERT_NE(t, nullptr) << c.mName;
    EXPECT_STREQ(t->mFullName, c.mFull);
    EXPECT_STREQ(t->mPackName, c.mPack);
    EXPECT_STREQ(t->mBaseName, c.mEntry);
    EXPECT_EQ(t->mNumber, slot++);
    EXPECT_EQ(!pack[0], !c.mPack[0]) << c.mName;
    t->mbLoaded = 1;
    gNumTexPics = slot;
  }
  STexPic *t = GL_TextureInfoForName("TEXTURES\\walls\\BRICK", -1, 0, pack);
  EXPECT_EQ(t->mNumber, 0);
  EXPECT_EQ(strcasecmp(std::string(pack).substr(std::string(pack).size() - 12).c_str(), "Textures.dtx"), 0);
  // Another type is another slot.
  EXPECT_EQ(GL_TextureInfoForName("Textures/Walls/brick", -1, ETT_Bump, nullptr)->mNumber, 4);
  // The pack part holds 15 characters, the entry 47, the full name 63: each
  // is kept whole at its limit and cut one past it.
  const struct
  {
    int mPack, mEntry;
    size_t mPackLen, mEntryLen, mFullLen;
  } limits[] = {
      {15, 47, 15, 47, 63}, {16, 47, 15, 47, 63}, {15, 48, 15, 47, 63}, {0, 47, 0, 47, 47},
      {0, 48, 0, 47, 48},   {0, 63, 0, 47, 63},   {0, 64, 0, 47, 63},   {40, 100, 15, 47, 63},
  };
  char c = 'a';
  for (const auto &l : limits) {
    std::string pk(l.mPack, c), en(l.mEntry, (char)(c + 1));
    c = (char)(c + 2);
    std::string name = l.mPack ? pk + "/" + en : en;
    t = GL_TextureInfoForName(name.c_str(), -1, 0, nullptr);
    ASSERT_NE(t, nullptr);
    std::string full = l.mPack ? pk + "\\" + en : en;
    EXPECT_EQ(std::string(t->mPackName), pk.substr(0, l.mPackLen)) << l.mPack << " " << l.mEntry;
    EXPECT_EQ(std::string(t->mBaseName), en.substr(0, l.mEntryLen)) << l.mPack << " " << l.mEntry;
    EXPECT_EQ(std::string(t->mFullName), full.substr(0, l.mFullLen)) << l.mPack << " " << l.mEntry;
    EXPECT_EQ(t->mTexFlags, 0u);
  }
}

// Each distinct requested name once, case ignored, as first asked for;
// nothing is written while the variable is 0.
TEST_F(TexturesTest, UsedTexturesListsEachRequestedNameOnce)
{
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  ASSERT_EQ(chdir(mDir.c_str()), 0);
  GL_TextureInfoForName("Quiet/one", -1, 0, nullptr);
  EXPECT_NE(access("UsedTextures.txt", F_OK), 0);
  CV_r_LogUsedTextures.mVarInt = 1;
  for (const char *name : {"Walls/Brick.tga", "sky", "walls/brick.TGA", "SKY", "Walls/Brick", "sky"})
    GL_TextureInfoForName(name, -1, 0, nullptr);
  gfCloseUsedTextures();
  CV_r_LogUsedTextures.mVarInt = 0;
  TBytes text;
  bool read = gfReadFileBytes("UsedTextures.txt", text);
  ASSERT_EQ(chdir(cwd), 0);
  ASSERT_TRUE(read);
  EXPECT_EQ(std::string(text.begin(), text.end()), "Walls/Brick.tga\nsky\nWalls/Brick\n");
}

// Mesa has no paletted textures: on a driver that says it has them, the
// palette goes up once and the indices as GL_COLOR_INDEX8_EXT levels down to
// 1 x 1; without the flag they are expanded to RGBA.
TEST_F(TexturesTest, PalettedUploadsReachTheDriverAsIndices)
{
  mRec.SetExtensions("GL_ARB_multitexture GL_EXT_paletted_texture GL_EXT_texture_cube_map");
  mpR->mFeatures = 0;
  mpR->mfCheckExtensions();
  ASSERT_TRUE(mpR->mFeatures & RFT_PALETTED_TEXTURES);
  struct
  {
    uint32_t flags;
    int mips;
    int colorTables;
    std::vector<std::string> images; // glTexImage2D level, internal format, sides
  } table[] = {
      {FT_HWPALETTE, 1, 1, {"0, 32997, 4, 4", "1, 32997, 2, 2", "2, 32997, 1, 1"}},
      {FT_HWPALETTE, 0, 1, {"0, 32997, 4, 4"}},
      {0, 0, 0, {"0, 3, 4, 4"}},
  };
  int n = 0;
  for (auto &t : table) {
    SCOPED_TRACE(n);
    CV_gl_MipProcedures.mVarInt = t.mips;
    STexPic *pic = GL_TextureInfoForName(("pal" + std::to_string(n++)).c_str(), -1, 0, nullptr);
    ASSERT_NE(pic, nullptr);
    pic->mTexWidth = pic->mSrcWidth = pic->mTexHeight = pic->mSrcHeight = 4;
    pic->mTexFlags = t.flags;
    pic->mpPalette = (uint8_t *)gfHostAlloc(1024, "malloc");
    pic->mpPixels = (uint8_t *)gfHostAlloc(16, "malloc");
    TBytes pal = sPalette();
    memcpy(pic->mpPalette, pal.data(), 1024);
    for (int i = 0; i < 16; i++)
      pic->mpPixels[i] = (uint8_t)(i * 3);
    // The slot is taken again by the next row: no map of the row before.
    gfHostFree(pic->mpInverseMap);
    pic->mpInverseMap = nullptr;
    mRec.ClearCalls();
    GL_UploadTexture(nullptr, 4, 4, t.flags, pic->mpPixels, 0, 0, pic, pic->mNumber + STEX_NAMEBASE);
    EXPECT_EQ(mRec.CountCalls("glColorTableEXT"), t.colorTables);
    std::vector<std::string> images;
    for (const std::string &c : mRec.mfCalls())
      if (c.compare(0, 13, "glTexImage2D(") == 0) {
        size_t first = c.find(", ") + 2; // after the target
        size_t comma = first;
        for (int k = 0; k < 4; k++)
          comma = c.find(", ", comma) + 2;
        images.push_back(c.substr(first, comma - 2 - first));
      }
    EXPECT_EQ(images, t.images);
    // Only the paletted mipmaps read the inverse map: it is made for them.
    EXPECT_EQ(pic->mpInverseMap != nullptr, (t.flags & FT_HWPALETTE) && t.mips);
    // One level under the mipmap filter ends the chain there.
    std::vector<std::string> calls = mRec.mfCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "glTexParameteri(0xde1, 0x813d, 0)"), t.images.size() == 1 ? 1 : 0);
  }
  CV_gl_MipProcedures.mVarInt = 1;
}

// Paletted levels whose rows are no multiple of the unpack alignment (4)
// reach the driver padded: read back through the recording driver (which
// keeps each texture's indices and expands them through its palette), every
// level holds its own indices, with mipmaps and without. The palette is a
// grey ramp, entry k (8k + 4) for k < 32 and one far colour above, so that a
// level's index k reads back as 8k + 4 and a halved level takes, in each
// 2 x 2 block, the entry nearest the block's mean: the mean of its indices,
// rounded down.
TEST_F(TexturesTest, PalettedLevelsOfEveryWidthReadBackAsTheirIndices)
{
  mRec.SetExtensions("GL_ARB_multitexture GL_EXT_paletted_texture GL_EXT_texture_cube_map");
  mpR->mFeatures = 0;
  mpR->mfCheckExtensions();
  ASSERT_TRUE(mpR->mFeatures & RFT_PALETTED_TEXTURES);
  for (int i = 0; i < 256; i++)
    mpR->mGammaTable[i] = mpR->mIntensityTable[i] = (uint8_t)i;
  TBytes pal(1024);
  for (int k = 0; k < 256; k++) {
    const uint8_t grey = (uint8_t)(8 * k + 4);
    const uint8_t c[4] = {k < 32 ? grey : (uint8_t)0, k < 32 ? grey : (uint8_t)255, k < 32 ? grey : (uint8_t)0, 255};
    memcpy(&pal[4 * (size_t)k], c, 4);
  }
  const int h = 4;
  int n = 0;
  for (int mips : {0, 1})
    for (int w : {5, 6, 7, 12}) {
      SCOPED_TRACE(std::to_string(w) + " wide, mipmaps " + std::to_string(mips));
      CV_gl_MipProcedures.mVarInt = mips;
      STexPic *pic = GL_TextureInfoForName(("padded" + std::to_string(n++)).c_str(), -1, 0, nullptr);
      ASSERT_NE(pic, nullptr);
      pic->mTexWidth = pic->mSrcWidth = w;
      pic->mTexHeight = pic->mSrcHeight = h;
      pic->mTexFlags = FT_HWPALETTE;
      gfHostFree(pic->mpPalette);
      gfHostFree(pic->mpPixels);
      gfHostFree(pic->mpInverseMap);
      pic->mpInverseMap = nullptr;
      pic->mpPalette = (uint8_t *)gfHostAlloc(1024, "malloc");
      pic->mpPixels = (uint8_t *)gfHostAlloc((size_t)w * h, "malloc");
      memcpy(pic->mpPalette, pal.data(), 1024);
      // Every index differs from its neighbours in the row and the column.
      std::vector<int> level((size_t)w * h);
      for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
          pic->mpPixels[y * w + x] = (uint8_t)(level[(size_t)(y * w + x)] = (x * 5 + y * 11) % 32);
      pic->mAPIName = pic->mNumber + STEX_NAMEBASE;
      GL_UploadTexture(nullptr, w, h, FT_HWPALETTE, pic->mpPixels, 0, 0, pic, pic->mAPIName);
      int lw = w, lh = h, levels = 0;
      for (int l = 0;; l++) {
        SCOPED_TRACE("level " + std::to_string(l));
        int bw = 0, bh = 0;
        TBytes back = mfReadBack(pic->mAPIName, l, &bw, &bh);
        if (!bw)
          break;
        levels++;
        ASSERT_EQ(bw, lw);
        ASSERT_EQ(bh, lh);
        std::vector<int> got((size_t)lw * lh);
        for (size_t i = 0; i < got.size(); i++)
          got[i] = (back[4 * i] - 4) / 8;
        EXPECT_EQ(got, level);
        if (lw == 1 && lh == 1)
          break;
        // The next level by hand: each 2 x 2 block's mean, rounded down.
        const int nw = lw > 1 ? lw / 2 : 1, nh = lh > 1 ? lh / 2 : 1;
        std::vector<int> next((size_t)nw * nh);
        for (int y = 0; y < nh; y++)
          for (int x = 0; x < nw; x++) {
            const int x0 = lw > 1 ? 2 * x : x, x1 = lw > 1 ? 2 * x + 1 : x;
            const int y0 = lh > 1 ? 2 * y : y, y1 = lh > 1 ? 2 * y + 1 : y;
            next[(size_t)(y * nw + x)] =
                (level[(size_t)(y0 * lw + x0)] + level[(size_t)(y0 * lw + x1)] + level[(size_t)(y1 * lw + x0)] +
                 level[(size_t)(y1 * lw + x1)]) /
                4;
          }
        level = next, lw = nw, lh = nh;
      }
      EXPECT_EQ(levels, mips ? 3 + (w >= 8) : 1);
    }
  CV_gl_MipProcedures.mVarInt = 1;
}

// A device reset loses every texture object: the reload brings each record
// back under its slot and API name with the same texels.
TEST_F(TexturesTest, ReloadAfterResetRestoresEveryTexture)
{
  mfWrite("T00.dtx", sT00Pack(nullptr));
  mpR->mFeatures &= ~RFT_COMPRESSED_TEXTURES;
  STexPic *rgba = GL_LoadTexture("T00/rgba", FT_NOMIPS, ETT_Base, 0, -1, 0);
  STexPic *own = GL_LoadTexture("T00/own", FT_NOMIPS, ETT_Base, 0, -1, 0);
  ASSERT_TRUE(rgba && own);
  int rgbaSlot = rgba->mNumber, ownSlot = own->mNumber;
  const GLuint names[2] = {(GLuint)rgba->mAPIName, (GLuint)own->mAPIName};
  TBytes ownTexels = mfReadBack(own->mAPIName, 0);
  ASSERT_EQ(ownTexels.size(), 64u);
  // The reset frees the textures, noting how many slots were in use.
  mpR->mfFreeResources(0);
  EXPECT_TRUE(mfReadBack(names[0], 0).empty());
  mpR->mfReloadTextures();
  EXPECT_EQ(gTexPics[rgbaSlot]->mAPIName, (int)names[0]);
  EXPECT_EQ(gTexPics[ownSlot]->mAPIName, (int)names[1]);
  EXPECT_STREQ(gTexPics[ownSlot]->mFullName, "T00\\own");
  TBytes got = mfReadBack(names[0], 0);
  ASSERT_EQ(got.size(), 64u);
  for (int i = 0; i < 64; i++)
    EXPECT_EQ(got[i], (uint8_t)(i * 4)) << i;
  EXPECT_EQ(mfReadBack(names[1], 0), ownTexels);
}

TEST_F(TexturesTest, TableIsBoundedAndNumbersAreChecked)
{
  EXPECT_EQ(GL_TextureInfoForName(nullptr, -1, 0, nullptr), nullptr);
  EXPECT_TRUE(host().mLog.mfHas(CHostLog::LK_Error, "GL_TextureInfoForName: NULL name"));
  EXPECT_EQ(GL_TextureInfoForName("a", 4096, 0, nullptr), nullptr);
  EXPECT_TRUE(host().mLog.mfHas(CHostLog::LK_Error, "Error texture number for 'a'\n"));
  // The last slot is a number the table has.
  STexPic *last = GL_TextureInfoForName("b", 4095, 0, nullptr);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->mNumber, 4095);
  EXPECT_FALSE(host().mLog.mfHas(CHostLog::LK_Error, "Error texture number for 'b'\n"));
  char name[32];
  for (int i = 0; i < MAX_TEXPICS; i++) {
    snprintf(name, sizeof(name), "t%d", i);
    STexPic *t = GL_TextureInfoForName(name, -1, 0, nullptr);
    ASSERT_NE(t, nullptr) << i;
    t->mbLoaded = 1;
    gNumTexPics = i + 1;
  }
  EXPECT_EQ(GL_TextureInfoForName("one more", -1, 0, nullptr), nullptr);
  EXPECT_TRUE(host().mLog.mfHas(CHostLog::LK_Error, "GL_TextureInfoForName: too many textures"));
  // An explicit slot held by another name is reported and looked up normally.
  EXPECT_EQ(GL_TextureInfoForName("t7", 3, 0, nullptr)->mNumber, 7);
  EXPECT_TRUE(host().mLog.mfHas(CHostLog::LK_Error, "Error custom texture definition for 't7'\n"));
}

TEST_F(TexturesTest, EveryPackFormatReachesTheDeviceAsConverted)
{
  TBytes notexRGB;
  mfWrite("T00.dtx", sT00Pack(&notexRGB));
  mpR->mFeatures &= ~RFT_COMPRESSED_TEXTURES;
  mpR->mfLoadDefaultTextures();
  ASSERT_NE(mpR->mpNoTexture, nullptr);
  EXPECT_EQ(mpR->mpNoTexture->mNumber, 0);
  EXPECT_EQ(mpR->mpNoTexture->mAPIName, 256);
  EXPECT_NEAR(mpR->mpNoTexture->mAverageColor[0], 51 / 255.0f, 1e-6);
  int w = 0, h = 0;
  TBytes got = mfReadBack(256, 0, &w, &h);
  ASSERT_EQ(w, 8);
  for (int i = 0; i < 64; i++)
    for (int c = 0; c < 3; c++)
      ASSERT_EQ(got[4 * i + c], notexRGB[3 * i + c]) << i;
  EXPECT_EQ(got[3], 255);

  // 8-bit with its own palette, with the pack's (alpha 100 at entry 9, so
  // FT_ALPHA), and with FT_ALPHA asked for (alpha = max(R, G, B)); RGBA.
  struct
  {
    const char *mName;
    uint32_t mFlags;
    bool mAlpha;
  } cases[] = {{"T00/own", 0, false}, {"T00/shared", 0, true}, {"T00/own", FT_ALPHA, true}, {"T00/rgba", 0, true}};
  for (auto &c : cases) {
    // The second "own" is asked as another (plain) type, so it is a slot of its own.
    STexPic *t = GL_LoadTexture(c.mName, c.mFlags | FT_NOMIPS, c.mFlags ? ETT_Env : ETT_Base, 0, -1, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(!!(t->mTexFlags & FT_ALPHA), c.mAlpha) << c.mName;
    EXPECT_FALSE(t->mTexFlags & FT_DEFAULT) << c.mName;
    got = mfReadBack(t->mAPIName, 0, &w, &h);
    ASSERT_EQ(w, 4) << c.mName;
    TBytes pal = sPalette(9);
    for (int i = 0; i < 16; i++) {
      uint8_t expect[4];
      if (t->mPixFormat == TPF_RGBA) {
        for (int k = 0; k < 4; k++)
          expect[k] = (uint8_t)((4 * i + k) * 4);
      } else {
        int index = !strcmp(c.mName, "T00/shared") && i == 5 ? 9 : i * 16;
        memcpy(expect, &pal[4 * index], 4);
        if (c.mFlags & FT_ALPHA)
          expect[3] = std::max(expect[0], std::max(expect[1], expect[2]));
      }
      for (int k = 0; k < 4; k++)
        ASSERT_EQ(got[4 * i + k], expect[k]) << c.mName << " texel " << i << " byte " << k;
    }
  }

  // Without compression the plain member is read, never its "_tc" twin.
  STexPic *t = GL_LoadTexture("T00/dxt", FT_NOMIPS, 0, 0, -1, 0);
  EXPECT_EQ(t->mPixFormat, TPF_RGB);
}

TEST_F(TexturesTest, CompressedTwinIsPreferredAndDecodedWithoutCompression)
{
  mfWrite("T00.dtx", sT00Pack(nullptr));
  ASSERT_TRUE(mpR->mFeatures & RFT_COMPRESSED_TEXTURES) << "Mesa offers S3TC";
  STexPic *t = GL_LoadTexture("T00/dxt", FT_NOMIPS, 0, 0, -1, 0);
  EXPECT_EQ(t->mPixFormat, TPF_DXT1);
  EXPECT_TRUE(t->mTexFlags & FT_DXT1);
  EXPECT_EQ(t->mCompressedSize, 8);
  mpR->mfBindTexture(t->mAPIName);
  uint8_t block[8] = {};
  glGetCompressedTexImageARB(GL_TEXTURE_2D, 0, block);
  const int idx[16] = {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3};
  TBytes expect = gfDXT1Block(0xF800, 0x001F, idx);
  EXPECT_EQ(TBytes(block, block + 8), expect);

  // The same blocks decoded by the package: red, blue, 2/3 red + 1/3 blue
  // and 1/3 red + 2/3 blue, by the package's widening.
  STexPic pic = {};
  pic.mTexWidth = pic.mTexHeight = 4;
  pic.mTexFlags = FT_DXT1;
  uint32_t *texels = GL_DecodeDXT(expect.data(), &pic, 8);
  ASSERT_NE(texels, nullptr);
  const uint8_t kColumns[4][4] = {{255, 0, 0, 255}, {0, 0, 255, 255}, {170, 0, 85, 255}, {85, 0, 170, 255}};
  bool bgra = gGLTexFormat == GL_BGRA_EXT;
  for (int x = 0; x < 4; x++) {
    const uint8_t *p = (const uint8_t *)&texels[x];
    EXPECT_EQ(p[bgra ? 2 : 0], kColumns[x][0]) << x;
    EXPECT_EQ(p[1], kColumns[x][1]) << x;
    EXPECT_EQ(p[bgra ? 0 : 2], kColumns[x][2]) << x;
    EXPECT_EQ(p[3], kColumns[x][3]) << x;
  }
  gfHostFree(texels);
}

// Without texture compression the blocks are decoded, and a texture whose
// blocks carry alpha keeps it on the device: DXT3's four-bit alphas (i x 17
// for texel i), DXT5's two end points (200 for texel 0, 100 for the rest) and
// DXT1's cut-out texel (index 3 of a block with c0 <= c1); an opaque DXT1
// block stays opaque.
TEST_F(TexturesTest, DecodedBlocksKeepTheirAlpha)
{
  const int white[16] = {0}, cut[16] = {3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  TBytes colour = gfDXT1Block(0xFFFF, 0x0000, white);
  TBytes dxt3;
  for (int k = 0; k < 8; k++)
    dxt3.push_back((uint8_t)((2 * k) | (2 * k + 1) << 4));
  dxt3.insert(dxt3.end(), colour.begin(), colour.end());
  uint64_t indices = 0;
  for (int i = 1; i < 16; i++)
    indices |= (uint64_t)1 << (3 * i);
  TBytes dxt5 = {200, 100};
  for (int k = 0; k < 6; k++)
    dxt5.push_back((uint8_t)(indices >> (8 * k)));
  dxt5.insert(dxt5.end(), colour.begin(), colour.end());
  mfWrite("A.dtx", gfBuildPack({gfTexEntry("dxt3", gfTexEntryDesc(4, 4, 9, dxt3)),
                                gfTexEntry("dxt5", gfTexEntryDesc(4, 4, 10, dxt5)),
                                gfTexEntry("cut", gfTexEntryDesc(4, 4, 8, gfDXT1Block(0x0000, 0xFFFF, cut))),
                                gfTexEntry("opaque", gfTexEntryDesc(4, 4, 8, colour))}));
  mpR->mFeatures &= ~RFT_COMPRESSED_TEXTURES;
  const struct
  {
    const char *mName;
    int mAlpha[16];
  } cases[] = {
      {"A/dxt3", {0, 17, 34, 51, 68, 85, 102, 119, 136, 153, 170, 187, 204, 221, 238, 255}},
      {"A/dxt5", {200, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100}},
      {"A/cut", {0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}},
      {"A/opaque", {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.mName);
    STexPic *t = GL_LoadTexture(c.mName, FT_NOMIPS, ETT_Base, 0, -1, 0);
    ASSERT_NE(t, nullptr);
    ASSERT_FALSE(t->mTexFlags & FT_DEFAULT);
    int w = 0, h = 0;
    TBytes got = mfReadBack(t->mAPIName, 0, &w, &h);
    ASSERT_EQ(w, 4);
    ASSERT_EQ(h, 4);
    for (int i = 0; i < 16; i++)
      EXPECT_EQ(got[4 * i + 3], c.mAlpha[i]) << i;
  }
}

// The fog ramp texture: white, each texel's alpha the ramp at its centre,
// made even when the ramp table has not been filled yet (the device open
// makes the built-in textures before the render buffer fills its tables).
// Textures are made square by default: each of the 32 rows becomes 8.
TEST_F(TexturesTest, FogRampTextureHoldsTheRamp)
{
  for (float &v : gFogRampTable)
    v = 0;
  mfWrite("T00.dtx", sT00Pack(nullptr));
  mpR->mfLoadDefaultTextures();
  ASSERT_NE(mpR->mpFogTexture, nullptr);
  int w = 0, h = 0;
  TBytes texels = mfReadBack(mpR->mpFogTexture->mAPIName, 0, &w, &h);
  ASSERT_EQ(w, 256);
  ASSERT_EQ(h, 256);
  for (auto &k : kFogRampTexels)
    for (int row : {8 * k.y, 8 * k.y + 7}) {
      const uint8_t *p = &texels[4 * ((size_t)row * w + k.x)];
      EXPECT_EQ(p[3], k.alpha) << k.x << "," << row;
      EXPECT_EQ(p[0] & p[1] & p[2], 255) << k.x << "," << row;
    }
  // Clamped to its edge texels: far depths keep the last column's fog.
  GLint wrap[2] = {0, 0};
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap[0]);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrap[1]);
  EXPECT_EQ(wrap[0], (GLint)GL_CLAMP_TO_EDGE);
  EXPECT_EQ(wrap[1], (GLint)GL_CLAMP_TO_EDGE);
}

// Cube faces loaded through the manager in the order xpos, xneg, ypos,
// yneg, zpos, zneg: the xpos face names and binds the cube, every face goes
// to its own face target at its size, the last one clamps the cube, and each
// face reads back in its own colour.
TEST_F(TexturesTest, CubeFacesGoToTheirTargetsOfOneCube)
{
  mfWrite("T00.dtx", sT00Pack(nullptr));
  mpR->mfLoadDefaultTextures();
  const char *const faces[6] = {"xpos", "xneg", "ypos", "yneg", "zpos", "zneg"};
  for (int f = 0; f < 6; f++) {
    SPicture pic = gfPatternPicture(8, 8);
    for (int i = 0; i < 64; i++) {
      pic.mRGBA[4 * i] = (uint8_t)(40 * f);
      pic.mRGBA[4 * i + 1] = (uint8_t)(255 - 40 * f);
      pic.mRGBA[4 * i + 2] = 7;
      pic.mRGBA[4 * i + 3] = 255;
    }
    mfWrite(std::string("sky") + faces[f] + ".tga", gfWriteTGA(pic));
  }
  mRec.ClearCalls();
  STexPic *first = nullptr;
  for (int f = 0; f < 6; f++) {
    STexPic *t = GL_LoadTexture((std::string("sky") + faces[f]).c_str(), FT_NOMIPS, ETT_Cube, 0, -1, 0);
    ASSERT_NE(t, nullptr) << faces[f];
    EXPECT_EQ(t->mPicType, ETT_Cube);
    if (!f)
      first = t;
  }
  std::vector<std::string> images, binds;
  int clamps = 0;
  for (const std::string &c : mRec.mfCalls()) {
    if (c.compare(0, 13, "glTexImage2D(") == 0)
      images.push_back(c.substr(13, c.find(", ", c.find(", ", c.find(", ", c.find(", ", c.find(", ") + 2) + 2) + 2) + 2) - 13));
    if (c.compare(0, 21, "glBindTexture(0x8513,") == 0)
      binds.push_back(c);
    clamps += c.compare(0, 30, "glTexParameteri(0x8513, 0x2802") == 0 && c.find("33071") != std::string::npos;
  }
  // Targets 0x8515 to 0x851a, level 0, each 8 x 8 (internal format between).
  ASSERT_EQ(images.size(), 6u);
  for (int f = 0; f < 6; f++) {
    char target[16];
    snprintf(target, sizeof(target), "0x%x, 0, ", 0x8515 + f);
    EXPECT_EQ(images[f].compare(0, strlen(target), target), 0) << images[f];
    EXPECT_NE(images[f].find(", 8, 8"), std::string::npos) << images[f];
  }
  ASSERT_FALSE(binds.empty());
  char bind[48];
  snprintf(bind, sizeof(bind), "glBindTexture(0x8513, 0x%x)", (unsigned)first->mAPIName);
  for (const std::string &b : binds)
    EXPECT_EQ(b, bind);
  EXPECT_EQ(clamps, 1);
  // Each face of the one cube holds its own colour.
  glBindTexture(GL_TEXTURE_CUBE_MAP_EXT, (GLuint)first->mAPIName);
  for (int f = 0; f < 6; f++) {
    TBytes texels(8 * 8 * 4);
    glGetTexImage(GL_TEXTURE_CUBE_MAP_POSITIVE_X_EXT + (GLenum)f, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    EXPECT_EQ(texels[0], 40 * f) << faces[f];
    EXPECT_EQ(texels[1], 255 - 40 * f) << faces[f];
    EXPECT_EQ(texels[2], 7) << faces[f];
  }
}

// A loaded cube's name holds a cube map, which the driver refuses to bind as
// a 2D texture: a filter change leaves it out, a layer drawing it binds it
// on the cube target with cube texturing on and its flat coordinates turned
// onto the "xpos" face, and the next 2D bind of the unit turns both off
// again. No call raises an error.
TEST_F(TexturesTest, ACubeIsNeverBoundAsATwoDimensionalTexture)
{
  mfWrite("T00.dtx", sT00Pack(nullptr));
  mpR->mfLoadDefaultTextures();
  const char *const faces[6] = {"xpos", "xneg", "ypos", "yneg", "zpos", "zneg"};
  STexPic *cube = nullptr;
  for (int f = 0; f < 6; f++) {
    mfWrite(std::string("env") + faces[f] + ".tga", gfWriteTGA(gfPatternPicture(8, 8)));
    STexPic *t = GL_LoadTexture((std::string("env") + faces[f]).c_str(), 0, ETT_Cube, 0, -1, 0);
    ASSERT_NE(t, nullptr) << faces[f];
    if (!f)
      cube = t;
  }
  STexPic *plain = GL_LoadTexture("T00/white", FT_DEFAULT, ETT_Base, 0, -1, 0);
  ASSERT_NE(plain, nullptr);
  while (glGetError() != GL_NO_ERROR) {
  }
  GL_SelectUnit(0);
  mRec.ClearCalls();
  mpR->mfSetTextureFilter("GL_LINEAR_MIPMAP_LINEAR");
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  STexLayer layer{};
  layer.mpTexPic = cube;
  EXPECT_EQ(layer.mfBind(0, 0), 1);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_CUBE_MAP_EXT));
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_CUBE_MAP_EXT, &bound);
  EXPECT_EQ(bound, cube->mAPIName);
  char twoD[48];
  snprintf(twoD, sizeof(twoD), "glBindTexture(0xde1, 0x%x)", (unsigned)cube->mAPIName);
  for (const std::string &c : mRec.mfCalls())
    EXPECT_NE(c, twoD);
  // The layer's flat coordinates look into the "xpos" face, as the
  // Direct3D package draws it: (s, t) = (0.25, 0.75) becomes the direction
  // (1, -0.5, 0.5), whose major axis is +X, face coordinates ((-z / x + 1)
  // / 2, (-y / x + 1) / 2) = (0.25, 0.75).
  auto texMatrixTimes = [](const float in[4], float out[4]) {
    GLfloat m[16];
    glGetFloatv(GL_TEXTURE_MATRIX, m);
    for (int row = 0; row < 4; row++)
      out[row] = m[row] * in[0] + m[4 + row] * in[1] + m[8 + row] * in[2] + m[12 + row] * in[3];
  };
  const float st[4] = {0.25f, 0.75f, 0, 1}, onX[4] = {1, -0.5f, 0.5f, 1};
  float dir[4];
  texMatrixTimes(st, dir);
  for (int k = 0; k < 4; k++)
    EXPECT_FLOAT_EQ(dir[k], onX[k]) << k;
  layer.mpTexPic = plain;
  EXPECT_EQ(layer.mfBind(0, 0), 1);
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_CUBE_MAP_EXT));
  // Flat textures take their coordinates as they are again.
  texMatrixTimes(st, dir);
  for (int k = 0; k < 4; k++)
    EXPECT_FLOAT_EQ(dir[k], st[k]) << k;
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// A re-open makes a new context, in which no unit has cube texturing on:
// the free before it and the reload after it each forget what the old
// context had, so the next cube bound on either unit turns cube texturing on
// there again.
TEST_F(TexturesTest, AfterAReloadACubeIsTurnedOnAgainOnEitherUnit)
{
  mRec.SetExtensions("GL_ARB_multitexture GL_EXT_texture_cube_map");
  mpR->mFeatures = 0;
  mpR->mfCheckExtensions();
  ASSERT_TRUE(glActiveTextureARB);
  const struct
  {
    const char *mWhat;
    bool mFree, mReload;
  } cases[] = {
      {"free and reload", true, true},
      {"the free alone", true, false},
      {"the reload alone", false, true},
  };
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mWhat);
    const char *const faces[6] = {"xpos", "xneg", "ypos", "yneg", "zpos", "zneg"};
    STexPic *cube = nullptr;
    for (int f = 0; f < 6; f++) {
      std::string name = "env" + std::to_string(n) + faces[f];
      mfWrite(name + ".tga", gfWriteTGA(gfPatternPicture(8, 8)));
      STexPic *t = GL_LoadTexture(name.c_str(), 0, ETT_Cube, 0, -1, 0);
      ASSERT_NE(t, nullptr) << faces[f];
      if (!f)
        cube = t;
    }
    n++;
    STexLayer layer{};
    layer.mpTexPic = cube;
    for (int unit : {0, 1})
      EXPECT_EQ(layer.mfBind(0, unit), 1);
    GL_SelectUnit(0);
    // The device goes; the next open's context starts with nothing on.
    if (c.mFree)
      mpR->mfFreeResources(0);
    mfRelease();
    ASSERT_TRUE(mfMakeContext());
    mpR->mCurUnit = 0;
    if (c.mReload)
      mpR->mfReloadTextures();
    for (int unit : {1, 0}) {
      SCOPED_TRACE(unit);
      mRec.ClearCalls();
      EXPECT_EQ(layer.mfBind(0, unit), 1);
      std::vector<std::string> calls = mRec.mfCalls();
      EXPECT_EQ(std::count(calls.begin(), calls.end(), "glEnable(0x8513)"), 1);
      EXPECT_TRUE(glIsEnabled(GL_TEXTURE_CUBE_MAP_EXT));
      GLfloat m[16];
      glGetFloatv(GL_TEXTURE_MATRIX, m);
      EXPECT_FLOAT_EQ(m[2], -2.0f); // the flat coordinates turned onto the "xpos" face
    }
    GL_SelectUnit(0);
    mpR->mfFreeResources(0);
  }
}

// The video surface: power-of-two sizes (square by default), no surface for
// 8-bit movies, frames stored bottom-up and converted from B, G, R (A) or
// x-5-5-5 into the upload order, read back from the device top row first.
TEST_F(TexturesTest, VideoSurfaceSizesAndFrames)
{
  // The built-in textures hold the first slots, as after an open.
  mfWrite("T00.dtx", sT00Pack(nullptr));
  mpR->mfLoadDefaultTextures();
  int w = 0, h = 0;
  EXPECT_EQ(mpR->mfCreateVideoSurf(320, 240, 8, &w, &h), 0);
  const struct
  {
    int square;
    int w, h;
  } sizes[] = {{1, 512, 512}, {0, 512, 256}};
  for (auto &c : sizes) {
    CV_gl_SquareTextures.mVarInt = c.square;
    w = h = 0;
    int n = mpR->mfCreateVideoSurf(320, 240, 24, &w, &h);
    EXPECT_GT(n, 0);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    ASSERT_NE(gTexPics[n], nullptr);
    EXPECT_STREQ(gTexPics[n]->mFullName, "$videoSurf");
    EXPECT_EQ(gTexPics[n]->mSrcWidth, c.w);
    mpR->mfDeleteVideoSurf(n);
    EXPECT_EQ(gTexPics[n], nullptr);
  }
  CV_gl_SquareTextures.mVarInt = 1;

  // Frames of a 4 x 2 surface, in both upload orders: the texels read back
  // as R, G, B the same way.
  for (GLenum order : {(GLenum)GL_RGBA, (GLenum)GL_BGRA_EXT}) {
    SCOPED_TRACE(order);
    gGLTexFormat = order;
    CV_gl_SquareTextures.mVarInt = 0;
    int n = mpR->mfCreateVideoSurf(3, 2, 24, &w, &h);
    CV_gl_SquareTextures.mVarInt = 1;
    ASSERT_GT(n, 0);
    ASSERT_EQ(w, 4);
    ASSERT_EQ(h, 2);
    int api = gTexPics[n]->mAPIName;
    // 24 bits: the first stored row black, the last white: white on top.
    TBytes frame24(4 * 2 * 3, 0);
    for (int i = 12; i < 24; i++)
      frame24[i] = 255;
    mpR->mfUpdateVideoSurf(n, 24, frame24.data());
    TBytes got = mfReadBack(api, 0);
    ASSERT_EQ(got.size(), 32u);
    EXPECT_EQ(got[0], 255);
    EXPECT_EQ(got[3], 255);
    EXPECT_EQ(got[16], 0);
    EXPECT_EQ(got[19], 255);
    // 32 bits B, G, R, A; the bottom stored row first.
    const uint8_t bgra[4] = {10, 20, 30, 40};
    TBytes frame32(4 * 2 * 4, 0);
    memcpy(&frame32[16], bgra, 4);
    mpR->mfUpdateVideoSurf(n, 32, frame32.data());
    got = mfReadBack(api, 0);
    // (The surface has no alpha: its internal format is RGB.)
    EXPECT_EQ(got[0], 30);
    EXPECT_EQ(got[1], 20);
    EXPECT_EQ(got[2], 10);
    // 16 bits: 0x7c00 is full red (31 x 8).
    TBytes frame16(4 * 2 * 2, 0);
    frame16[8] = 0x00, frame16[9] = 0x7c;
    frame16[10] = 0x1f, frame16[11] = 0x00; // the next texel: blue
    mpR->mfUpdateVideoSurf(n, 16, frame16.data());
    got = mfReadBack(api, 0);
    EXPECT_EQ(got[0], 248);
    EXPECT_EQ(got[1], 0);
    EXPECT_EQ(got[2], 0);
    EXPECT_EQ(got[4 + 0], 0);
    EXPECT_EQ(got[4 + 2], 248);
    mpR->mfDeleteVideoSurf(n);
  }
  gGLTexFormat = GL_RGBA;
  // The internal format follows r_TextureBits: GL_RGB5, GL_RGB8, else 3.
  const struct
  {
    int bits;
    const char *call;
  } formats[] = {{16, "glTexImage2D(0xde1, 0, 32848, 16, 16, 0, 0x1908"},
                 {32, "glTexImage2D(0xde1, 0, 32849, 16, 16, 0, 0x1908"},
                 {0, "glTexImage2D(0xde1, 0, 3, 16, 16, 0, 0x1908"}};
  for (auto &f : formats) {
    CV_r_TextureBits.mVarInt = f.bits;
    mRec.ClearCalls();
    int n = mpR->mfCreateVideoSurf(16, 16, 32, &w, &h);
    int found = 0;
    for (const std::string &c : mRec.mfCalls())
      found += c.compare(0, strlen(f.call), f.call) == 0;
    EXPECT_EQ(found, 1) << f.bits;
    mpR->mfDeleteVideoSurf(n);
  }
  CV_r_TextureBits.mVarInt = 0;
}

// The surface's texture name is none that the package binds by its fixed
// numbering: lightmaps uploaded before and after it leave its frame alone.
TEST_F(TexturesTest, VideoSurfaceKeepsItsFrameBesideLightmaps)
{
  mfWrite("T00.dtx", sT00Pack(nullptr));
  mpR->mfLoadDefaultTextures();
  CLightOGL uploader;
  const TBytes grey(128 * 128 * 4, 0x40);
  uploader.mfBeginUpload(nullptr);
  uploader.mfUploadBlock(grey.data());
  uploader.mfEndUpload();
  int w = 0, h = 0;
  CV_gl_SquareTextures.mVarInt = 0;
  int n = mpR->mfCreateVideoSurf(4, 2, 24, &w, &h);
  CV_gl_SquareTextures.mVarInt = 1;
  ASSERT_GT(n, 0);
  const int api = gTexPics[n]->mAPIName;
  TBytes white(4 * 2 * 3, 255);
  mpR->mfUpdateVideoSurf(n, 24, white.data());
  // A level with three lightmaps takes 4352, 4353 and 4354.
  uploader.mfBeginUpload(nullptr);
  for (int i = 0; i < 3; i++)
    uploader.mfUploadBlock(grey.data());
  uploader.mfEndUpload();
  for (int i = 0; i < 3; i++)
    EXPECT_NE(api, gLightmaps[i]->mAPIName);
  int rw = 0;
  TBytes got = mfReadBack(api, 0, &rw);
  EXPECT_EQ(rw, 4);
  ASSERT_EQ(got.size(), 32u);
  for (size_t i = 0; i < got.size(); i++)
    EXPECT_EQ(got[i], 255) << i;
  mpR->mfDeleteVideoSurf(n);
  // The lightmaps are still there, whole.
  got = mfReadBack(gLightmaps[1]->mAPIName, 0, &rw);
  EXPECT_EQ(rw, 128);
  EXPECT_EQ(got[0], 0x40);
  GL_ReleaseLightPBuffer();
  memset(gLightmaps, 0, sizeof(gLightmaps));
  gNumLightmaps = 0;
}

// Deleting or updating a number that is not the surface changes nothing;
// freeing the textures takes the surface's buffer with them.
TEST_F(TexturesTest, VideoSurfaceIgnoresOtherNumbers)
{
  mfWrite("T00.dtx", sT00Pack(nullptr));
  mpR->mfLoadDefaultTextures();
  size_t before = host().mMemory.mfLiveBytes();
  size_t newBefore = host().mMemory.mfLiveBlocksTagged("new");
  int w = 0, h = 0;
  int n = mpR->mfCreateVideoSurf(16, 16, 32, &w, &h);
  ASSERT_GT(n, 0);
  EXPECT_GT(host().mMemory.mfLiveBytes(), before);
  mpR->mfDeleteVideoSurf(0);
  ASSERT_NE(gTexPics[0], nullptr);
  EXPECT_TRUE(gTexPics[0]->mbLoaded);
  mRec.ClearCalls();
  mpR->mfUpdateVideoSurf(0, 32, nullptr);
  mpR->mfUpdateVideoSurf(MAX_TEXPICS + 5, 32, nullptr);
  mpR->mfUpdateVideoSurf(-1, 32, nullptr);
  EXPECT_EQ(mRec.CountCalls("glTexSubImage2D"), 0);
  // A second surface replaces the first.
  int again = mpR->mfCreateVideoSurf(16, 16, 32, &w, &h);
  EXPECT_GT(again, 0);
  EXPECT_EQ(mRec.CountCalls("glDeleteTextures"), 1);
  mpR->mfFreeTextures();
  mpR->mfUpdateVideoSurf(again, 32, nullptr);
  EXPECT_EQ(mRec.CountCalls("glTexSubImage2D"), 0);
  EXPECT_EQ(host().mMemory.mfLiveBlocksTagged("new"), newBefore) << host().mMemory.mfReport();
}

TEST_F(TexturesTest, MissingTextureShowsTheDefaultUnderItsOwnName)
{
  mfWrite("T00.dtx", sT00Pack(nullptr));
  mpR->mfLoadDefaultTextures();
  STexPic *t = GL_LoadTexture("T00/nothing", 0, ETT_Bump, 0, -1, 7);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->mAPIName, 256);
  EXPECT_STREQ(t->mFullName, "T00\\nothing");
  EXPECT_EQ(t->mPicType, ETT_Bump);
  EXPECT_EQ(t->mbLoaded, 1);
  EXPECT_EQ(t->mpAlpha, nullptr);
  EXPECT_TRUE(t->mTexFlags & FT_DEFAULT);
  // Asked again it is the same slot, not a new one.
  int count = gNumTexPics;
  EXPECT_EQ(GL_LoadTexture("T00/nothing", 0, ETT_Bump, 0, -1, 7), t);
  EXPECT_EQ(gNumTexPics, count);
  // A bad entry (sizes past its member) is a missing one.
  STexEntryDesc bad;
  bad.mWidth = 64;
  bad.mHeight = 64;
  bad.mData = sRGB(2, 2, 1);
  mfWrite("Bad.dtx", gfBuildPack({gfTexEntry("big", bad)}));
  size_t before = host().mMemory.mfLiveBlocksTagged("malloc");
  t = GL_LoadTexture("Bad/big", 0, 0, 0, -1, 0);
  EXPECT_EQ(t->mAPIName, 256);
  EXPECT_TRUE(host().mLog.mfHas(CHostLog::LK_Log, "Bad texture entry 'big'"));
  EXPECT_EQ(host().mMemory.mfLiveBlocksTagged("malloc"), before) << host().mMemory.mfReport();
}

TEST_F(TexturesTest, LooseFilesFollowTheExtensionOrder)
{
  SPicture red = gfPatternPicture(4, 4);
  for (auto &b : red.mRGBA)
    b = 0;
  for (int i = 0; i < 16; i++)
    red.mRGBA[4 * i] = red.mRGBA[4 * i + 3] = 255;
  SPicture green = red;
  for (int i = 0; i < 16; i++) {
    green.mRGBA[4 * i] = 0;
    green.mRGBA[4 * i + 1] = 255;
  }
  const int idx[16] = {};
  mfWrite("x.dds", gfWriteDDS("DXT1", 4, 4, 0, gfDXT1Block(0x001F, 0x001F, idx)));
  mfWrite("x.jpg", gfWriteJPEG(4, 4, 3, TBytes(48, 0), 95));
  mfWrite("y.tif", gfWriteTIFF(red, false));
  mfWrite("y.png", gfWritePNG(green));
  mpR->mFeatures &= ~RFT_COMPRESSED_TEXTURES;
  STexPic *x = GL_LoadTexture("x", FT_NOMIPS, 0, 0, -1, 0);
  EXPECT_EQ(x->mPixFormat, TPF_RGB); // the JPEG, not the DDS
  STexPic *y = GL_LoadTexture("y", FT_NOMIPS, 0, 0, -1, 0);
  TBytes got = mfReadBack(y->mAPIName, 0);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0], 0);
  EXPECT_EQ(got[1], 255);
  // With FT_ALLOWDXT the DDS is taken and decoded: blue.
  mpR->mfFreeResources(0);
  STexPic *d = GL_LoadTexture("x", FT_NOMIPS | FT_ALLOWDXT, 0, 0, -1, 0);
  EXPECT_EQ(d->mPixFormat, TPF_DXT1);
  got = mfReadBack(d->mAPIName, 0);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[2], 255);
  EXPECT_EQ(got[0], 0);
}

// The shared search of a name's loose files, as this package takes them: a
// DXT file only when the caller allows it (here the device compresses nothing).
TEST_F(TexturesTest, LooseFileSearchByTheSharedCases)
{
  mpR->mFeatures &= ~RFT_COMPRESSED_TEXTURES;
  SLooseImageBackend b;
  b.mTextures = mDir + "/Textures";
  b.mfLoad = [](const char *name, bool takeDXT) {
    return GL_LoadImageFile(name, takeDXT ? FT_NOMIPS | FT_ALLOWDXT : FT_NOMIPS, 0, 0);
  };
  b.mfTexel = [this](const STexPic *t, uint8_t rgb[3]) {
    TBytes got = mfReadBack(t->mAPIName, 0);
    if (got.size() < 4)
      return false;
    memcpy(rgb, got.data(), 3);
    return true;
  };
  gfRunLooseImageCases(b);
}

// Tiny files claiming huge pictures, of every format, through this
// package's loose-file loader: each refused within the limits the file
// holds.
TEST_F(TexturesTest, TinyFilesClaimingHugePicturesMakeNoTexture)
{
  SLooseImageBackend b;
  b.mTextures = mDir + "/Textures";
  b.mfLoad = [](const char *name, bool takeDXT) {
    return GL_LoadImageFile(name, takeDXT ? FT_NOMIPS | FT_ALLOWDXT : FT_NOMIPS, 0, 0);
  };
  gfRunTinyHugeImageCases(b);
}

TEST_F(TexturesTest, UploadSizesAndLevelCounts)
{
  struct
  {
    int mW, mH, mSquare, mRoundDown, mResolution;
    uint32_t mFlags;
    int mOutW, mOutH, mLevels;
  } cases[] = {
      {100, 60, 1, 0, 1, 0, 128, 128, 8},
      {100, 60, 0, 0, 1, 0, 128, 64, 8},
      {100, 60, 0, 1, 1, 0, 64, 32, 7},
      {100, 60, 1, 1, 1, 0, 32, 32, 6},
      {256, 64, 0, 0, 1, 0, 256, 64, 9},
      {256, 256, 1, 0, 0, 0, 128, 128, 8},
      {256, 256, 1, 0, 0, FT_DEFAULT, 256, 256, 9},
      {1, 1, 1, 0, 1, 0, 1, 1, 1},
      {16, 16, 1, 0, 1, FT_NOMIPS, 16, 16, 1},
  };
  for (auto &c : cases) {
    mfSetVar("gl_SquareTextures", c.mSquare ? "1" : "0");
    mfSetVar("gl_Round_Down", c.mRoundDown ? "1" : "0");
    mfSetVar("r_TexResolution", c.mResolution ? "1" : "0");
    std::vector<uint32_t> pixels((size_t)c.mW * c.mH, 0xFF336699u);
    char name[32];
    snprintf(name, sizeof(name), "mem%dx%d_%d", c.mW, c.mH, gNumTexPics);
    STexPic *t = mpR->mfCreateTexture(name, c.mW, c.mH, c.mFlags, (uint8_t *)pixels.data(), 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->mTexWidth, c.mOutW) << name;
    EXPECT_EQ(t->mTexHeight, c.mOutH) << name;
    EXPECT_EQ(t->mSrcWidth, c.mW);
    EXPECT_EQ(mfLevels(t->mAPIName), c.mLevels) << name;
    // The caller's pixels are never touched.
    EXPECT_EQ(pixels[0], 0xFF336699u);
    int w = 0;
    TBytes last = mfReadBack(t->mAPIName, c.mLevels - 1, &w);
    ASSERT_FALSE(last.empty());
    // A constant image stays constant down the chain (either filter).
    bool bgra = gGLTexFormat == GL_BGRA_EXT;
    EXPECT_EQ(last[0], bgra ? 0x33 : 0x99) << name;
  }
}

// Each level of the chain is reduced from the level before it, not from the
// picture: a 4 x 4 whose channels differ (red and green along the texels,
// blue by column and row; opaque), read back at levels 1 and 2. The
// 2 x 2 averages were worked out by hand; level 2 is their average, where a
// chain reduced from the picture each time would repeat the top-left block.
TEST_F(TexturesTest, EveryMipLevelComesFromTheOneBefore)
{
  mfSetVar("gl_SquareTextures", "0");
  mfSetVar("gl_Round_Down", "0");
  mfSetVar("r_TexResolution", "1");
  std::vector<uint8_t> texels;
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++)
      texels.insert(texels.end(), {(uint8_t)(16 * (x + 4 * y)), (uint8_t)(255 - 16 * (x + 4 * y)),
                                   (uint8_t)(8 * x + 64 * y), 255});
  STexPic *t = mpR->mfCreateTexture("chain4x4", 4, 4, 0, texels.data(), 0);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(mfLevels(t->mAPIName), 3);
  const uint8_t level1[4][3] = {{40, 215, 36}, {72, 183, 52}, {168, 87, 164}, {200, 55, 180}};
  const uint8_t level2[3] = {120, 135, 108};
  bool bgra = gGLTexFormat == GL_BGRA_EXT;
  auto expect = [bgra](const TBytes &got, size_t at, const uint8_t want[3], const char *what) {
    ASSERT_GE(got.size(), at + 4) << what;
    EXPECT_EQ(got[at], want[bgra ? 2 : 0]) << what;
    EXPECT_EQ(got[at + 1], want[1]) << what;
    EXPECT_EQ(got[at + 2], want[bgra ? 0 : 2]) << what;
  };
  int w = 0;
  TBytes one = mfReadBack(t->mAPIName, 1, &w);
  EXPECT_EQ(w, 2);
  for (int i = 0; i < 4; i++)
    expect(one, 4 * (size_t)i, level1[i], ("level 1 texel " + std::to_string(i)).c_str());
  expect(mfReadBack(t->mAPIName, 2), 0, level2, "level 2");
}

TEST_F(TexturesTest, MipFiltersBoxAndTent)
{
  // A 4 x 4 of bytes v(x, y): box averages each 2 x 2 block, the tent weighs
  // 1 2 1 around it with wrap-around.
  uint32_t src[16];
  for (int i = 0; i < 16; i++)
    src[i] = (uint32_t)(i * 16) * 0x01010101u;
  uint32_t box[4], tent[4];
  gfMipBox(src, 4, 4, box);
  gfMipTent(src, 4, 4, tent);
  // Box of (0, 16, 64, 80) >> 2 = 40.
  EXPECT_EQ(box[0] & 0xFF, 40u);
  EXPECT_EQ(box[3] & 0xFF, (160u + 176 + 224 + 240) >> 2);
  // Tent at (0, 0): rows 3, 0, 1 and columns 3, 0, 1 (wrap), weights 1 2 1.
  int v[4][4];
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++)
      v[y][x] = (y * 4 + x) * 16;
  const int rows[3] = {3, 0, 1}, w[3] = {1, 2, 1};
  int sum = 0;
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++)
      sum += v[rows[i]][rows[j]] * w[i] * w[j];
  EXPECT_EQ(tent[0] & 0xFF, (uint32_t)(sum >> 4));
}

TEST_F(TexturesTest, ResamplersByTheirRules)
{
  // Point sampling 4 -> 3: step = floor(4 x 65536 / 3) = 87381, columns
  // (43690 + x step) / 65536 = 0, 1, 3; rows floor(y x 4 / 3) = 0, 1, 2.
  uint32_t src[16];
  for (int i = 0; i < 16; i++)
    src[i] = (uint32_t)i;
  uint32_t dst[9];
  gfResamplePoint(dst, 3, 3, src, 4, 4);
  const uint32_t expectPoint[9] = {0, 1, 3, 4, 5, 7, 8, 9, 11};
  for (int i = 0; i < 9; i++)
    EXPECT_EQ(dst[i], expectPoint[i]) << i;
  // Box 3 -> 2 on a row of 30, 60, 90: (30 x 2 + 60 x 1) / 3 = 40, (60 + 180) / 3 = 80.
  uint32_t row[3] = {30, 60, 90};
  uint32_t out[2];
  gfResampleBox(out, 2, 1, row, 3, 1);
  EXPECT_EQ(out[0], 40u);
  EXPECT_EQ(out[1], 80u);
  EXPECT_EQ(host().mLog.mfCount(CHostLog::LK_Error), 0);
}

// The area resampler on sizes up, down, odd and of one texel against the
// sums taken texel by texel: every source texel gives dn units, every
// destination texel takes sn units, the sum divided by sn; rows first, then
// columns.
TEST_F(TexturesTest, BoxResampleMatchesTheAreaSumsTexelByTexel)
{
  auto line = [](const uint8_t *s, int sn, int sstride, uint8_t *d, int dn, int dstride) {
    for (int di = 0; di < dn; di++)
      for (int c = 0; c < 4; c++) {
        // Destination texel di covers units [di sn, (di + 1) sn) of sn dn.
        int64_t sum = 0;
        for (int64_t u = (int64_t)di * sn; u < (int64_t)(di + 1) * sn;) {
          int64_t si = u / dn, end = std::min((si + 1) * dn, (int64_t)(di + 1) * sn);
          sum += s[si * sstride + c] * (end - u);
          u = end;
        }
        d[di * dstride + c] = (uint8_t)(sum / sn);
      }
  };
  const int sizes[][4] = {{3, 1, 2, 1},   {1, 1, 5, 3},    {7, 5, 3, 2},     {1000, 7, 1024, 5},
                          {33, 17, 64, 64}, {64, 64, 33, 17}, {300, 2, 7, 1},   {5, 300, 1, 9},
                          {129, 65, 128, 64}, {17, 19, 17, 19}};
  uint32_t seed = 5;
  for (const auto &z : sizes) {
    int sw = z[0], sh = z[1], dw = z[2], dh = z[3];
    std::vector<uint32_t> src((size_t)sw * sh), got((size_t)dw * dh), rows((size_t)dw * sh), want(got.size());
    for (uint32_t &t : src)
      t = seed = seed * 1664525u + 1013904223u;
    for (int y = 0; y < sh; y++)
      line((const uint8_t *)&src[(size_t)y * sw], sw, 4, (uint8_t *)&rows[(size_t)y * dw], dw, 4);
    for (int x = 0; x < dw; x++)
      line((const uint8_t *)&rows[x], sh, 4 * dw, (uint8_t *)&want[x], dh, 4 * dw);
    gfResampleBox(got.data(), dw, dh, src.data(), sw, sh);
    EXPECT_EQ(got, want) << sw << "x" << sh << " -> " << dw << "x" << dh;
  }
  EXPECT_EQ(host().mLog.mfCount(CHostLog::LK_Error), 0);
}

TEST_F(TexturesTest, BindCacheSkipsRepeatsAndColorOpsTexGen)
{
  mRec.ClearCalls();
  mpR->mBoundTextures[0] = mpR->mBoundTextures[1] = 0;
  GL_SelectUnit(0);
  for (int name : {300, 300, 301, 301, 300})
    mpR->mfBindTexNum(name, 0);
  EXPECT_EQ(mRec.CountCalls("glBindTexture"), 3);

  STexPic pic = {};
  pic.mbLoaded = 1;
  pic.mAPIName = 305;
  STexLayer layer{};
  // As the default state leaves the units: modulate.
  memset(mpR->mColorOps, ECO_Modulate, sizeof(mpR->mColorOps));
  layer.mpTexPic = &pic;
  struct
  {
    int mOp;
    GLint mMode;
  } ops[] = {{0, GL_REPLACE}, {6, GL_ADD}, {1, GL_MODULATE}, {4, GL_COMBINE4_NV}};
  for (auto &o : ops) {
    layer.mColorOp = (uint8_t)o.mOp;
    EXPECT_EQ(layer.mfBind(0, 0), 1);
    GLint mode = 0;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
    EXPECT_EQ(mode, o.mMode) << o.mOp;
  }
  layer.eGenTC = 10;
  layer.mfBind(0, 0);
  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_GEN_S));
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_R));
  GLint gen = 0;
  glGetTexGeniv(GL_S, GL_TEXTURE_GEN_MODE, &gen);
  EXPECT_EQ(gen, (GLint)GL_SPHERE_MAP);
  layer.mfResetTexGen(0);
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_S));
  // r_NoBindTextures shows the missing-texture picture.
  mfSetVar("r_NoBindTextures", "1");
  mRec.ClearCalls();
  layer.mfBind(0, 0);
  EXPECT_EQ(mpR->mBoundTextures[0], 256u);
  mfSetVar("r_NoBindTextures", "0");
  layer.mpTexPic = nullptr;
}

namespace {
// A procedure that counts its steps and uploads and touches no device.
class CCountingProcedureGL : public CTexProcedure
{
public:
  int mUpdates = 0, mUploads = 0;
  void mfUpdate(double, int) override { mUpdates++; }
  void mfUploadTexture(int) override { mUploads++; }
};
} // namespace

// A layer with a procedure hands the bind to it only while r_TexProcedures
// is on; switched off the procedure is neither stepped nor uploaded and the
// layer binds its own texture.
TEST_F(TexturesTest, ALayersProcedureRunsOnlyWithTexProcedures)
{
  STexPic pic = {};
  pic.mbLoaded = 1;
  pic.mAPIName = 307;
  CCountingProcedureGL proc;
  proc.mType = ETP_Water;
  STexLayer layer{};
  layer.mpTexPic = &pic;
  layer.mpProcedure = &proc;
  struct
  {
    const char *on;
    int updates;
    GLuint bound;
  } table[] = {{"1", 1, 0}, {"0", 0, 307}};
  for (auto &c : table) {
    SCOPED_TRACE(c.on);
    mfSetVar("r_TexProcedures", c.on);
    proc.mUpdates = proc.mUploads = 0;
    GL_SelectUnit(0);
    mpR->mBoundTextures[0] = mpR->mBoundTextures[1] = 0;
    EXPECT_EQ(layer.mfBind(0, 0), 1);
    EXPECT_EQ(proc.mUpdates, c.updates);
    EXPECT_EQ(proc.mUploads, c.updates);
    EXPECT_EQ(mpR->mBoundTextures[0], c.bound);
  }
  mfSetVar("r_TexProcedures", "1");
  layer.mpProcedure = nullptr;
  layer.mpTexPic = nullptr;
}

// The final size at the limits of each rule: sides already a power of two and
// one past, rounding up or down, the device maximum exactly and one past,
// and the quality halving on both sides of its two variables for the kinds
// it spares (full resolution, sky, default) and the one it touches (sky).
TEST_F(TexturesTest, FinalSizeAtEachRulesLimit)
{
  struct
  {
    int w, h, roundDown, texRes, skyQuality;
    uint32_t flags;
    int outW, outH;
    const char *why;
  } table[] = {
      {64, 32, 0, 1, 1, FT_NOMIPS, 64, 32, "powers of two stay"},
      {65, 33, 0, 1, 1, FT_NOMIPS, 128, 64, "one past rounds up"},
      {63, 31, 0, 1, 1, FT_NOMIPS, 64, 32, "one short rounds up"},
      {64, 32, 1, 1, 1, FT_NOMIPS, 64, 32, "powers of two stay, rounding down"},
      {127, 65, 1, 1, 1, FT_NOMIPS, 64, 64, "rounding down"},
      {256, 257, 0, 1, 1, FT_NOMIPS, 256, 256, "one past the maximum of 256"},
      {257, 64, 0, 1, 1, FT_NOMIPS, 256, 64, "one past the maximum, across"},
      {256, 128, 0, 1, 1, FT_NOMIPS, 256, 128, "the maximum itself"},
      {64, 32, 0, 0, 1, FT_NOMIPS, 32, 16, "low quality halves"},
      {64, 32, 0, 0, 1, FT_NOMIPS | FT_FULLRES, 64, 32, "full resolution is spared"},
      {64, 32, 0, 0, 1, FT_NOMIPS | FT_DEFAULT, 64, 32, "the default picture is spared"},
      {64, 32, 0, 0, 1, FT_NOMIPS | FT_SKY, 64, 32, "a sky is spared by the texture quality"},
      {64, 32, 0, 1, 0, FT_NOMIPS | FT_SKY, 32, 16, "low sky quality halves a sky"},
      {64, 32, 0, 1, 0, FT_NOMIPS, 64, 32, "sky quality leaves other textures"},
      {64, 32, 0, 0, 0, FT_NOMIPS | FT_SKY, 32, 16, "both low: a sky halves once"},
  };
  mfSetVar("gl_SquareTextures", "0");
  gMaxTexSize = 256;
  for (auto &c : table) {
    SCOPED_TRACE(c.why);
    mfSetVar("gl_Round_Down", c.roundDown ? "1" : "0");
    mfSetVar("r_TexResolution", c.texRes ? "1" : "0");
    mfSetVar("r_SkyQuality", c.skyQuality ? "1" : "0");
    std::vector<uint32_t> pixels((size_t)c.w * c.h, 0xFF336699u);
    char name[32];
    snprintf(name, sizeof(name), "lim%d", gNumTexPics);
    STexPic *t = mpR->mfCreateTexture(name, c.w, c.h, c.flags, (uint8_t *)pixels.data(), 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->mTexWidth, c.outW);
    EXPECT_EQ(t->mTexHeight, c.outH);
    int w = 0, h = 0;
    mfReadBack(t->mAPIName, 0, &w, &h);
    EXPECT_EQ(w, c.outW);
    EXPECT_EQ(h, c.outH);
  }
}

// The alpha an upload keeps beside the texture, and the texels the device
// gets: each channel from its own byte, on a picture whose four channels all
// differ in every texel (so a channel taken from a neighbour's byte shows).
TEST_F(TexturesTest, UploadKeepsEachChannelFromItsOwnByte)
{
  const int w = 4, h = 2;
  TBytes texels;
  for (int i = 0; i < w * h; i++)
    texels.insert(texels.end(), {(uint8_t)(0x10 + i), (uint8_t)(0x40 + 3 * i), (uint8_t)(0x80 + 5 * i),
                                 (uint8_t)(0xC0 + 7 * i)});
  TBytes given = texels;
  mfSetVar("gl_SquareTextures", "0");
  mfSetVar("gl_Round_Down", "0");
  mfSetVar("r_TexResolution", "1");
  STexPic *t = mpR->mfCreateTexture("mem_channels", w, h, FT_ALPHA | FT_NOMIPS, given.data(), 0);
  ASSERT_NE(t, nullptr);
  ASSERT_NE(t->mpAlpha, nullptr);
  for (int i = 0; i < w * h; i++)
    EXPECT_EQ(t->mpAlpha[i], texels[4 * i + 3]) << "texel " << i;
  // The texels are in the upload byte order; read back as R, G, B, A.
  bool bgra = gGLTexFormat == GL_BGRA_EXT;
  int rw = 0, rh = 0;
  TBytes back = mfReadBack(t->mAPIName, 0, &rw, &rh);
  ASSERT_EQ(rw, w);
  ASSERT_EQ(rh, h);
  for (int i = 0; i < w * h; i++) {
    const uint8_t *in = &texels[4 * i];
    TBytes want = bgra ? TBytes{in[2], in[1], in[0], in[3]} : TBytes{in[0], in[1], in[2], in[3]};
    EXPECT_EQ(TBytes(back.begin() + 4 * i, back.begin() + 4 * i + 4), want) << "texel " << i;
  }
  EXPECT_EQ(given, texels); // the caller's texels stay as given
}

// Software gamma: every colour byte goes up through the intensity table and
// then the gamma table, alpha as it is, and the caller's texels stay as
// given; tables that together change nothing leave the texels alone.
TEST_F(TexturesTest, SoftwareGammaTakesBothTablesInTurn)
{
  const int w = 16, h = 16;
  TBytes texels;
  for (int i = 0; i < w * h; i++)
    texels.insert(texels.end(), {(uint8_t)i, (uint8_t)(255 - i), (uint8_t)(i * 7), (uint8_t)(i * 3)});
  const struct
  {
    const char *mName;
    int mGammaStep, mIntensityStep; // table[x] = x + step, kept within 0..255
  } table[] = {
      {"both the same", 0, 0},
      {"gamma brightens", 9, 0},
      {"intensity darkens", 0, -5},
      {"both", 4, 6},
      {"one undoes the other inside the range", 3, -3},
  };
  mfSetVar("gl_SquareTextures", "0");
  mfSetVar("r_TexResolution", "1");
  mpR->mFeatures &= ~RFT_HWGAMMA;
  auto clamp = [](int v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); };
  int n = 0;
  for (const auto &t : table) {
    SCOPED_TRACE(t.mName);
    for (int i = 0; i < 256; i++) {
      mpR->mGammaTable[i] = clamp(i + t.mGammaStep);
      mpR->mIntensityTable[i] = clamp(i + t.mIntensityStep);
    }
    TBytes given = texels;
    STexPic *pic = mpR->mfCreateTexture(("gamma" + std::to_string(n++)).c_str(), w, h, FT_ALPHA | FT_NOMIPS,
                                        given.data(), 0);
    ASSERT_NE(pic, nullptr);
    const bool bgra = gGLTexFormat == GL_BGRA_EXT;
    TBytes back = mfReadBack(pic->mAPIName, 0);
    ASSERT_EQ(back.size(), texels.size());
    int wrong = 0;
    for (int i = 0; i < w * h; i++) {
      uint8_t want[4];
      for (int c = 0; c < 3; c++)
        want[c] = clamp(clamp(texels[4 * (size_t)i + c] + t.mIntensityStep) + t.mGammaStep);
      want[3] = texels[4 * (size_t)i + 3];
      // The upload order's bytes 0 and 2, read back as R and B.
      const uint8_t got[4] = {back[4 * (size_t)i + (bgra ? 2 : 0)], back[4 * (size_t)i + 1],
                              back[4 * (size_t)i + (bgra ? 0 : 2)], back[4 * (size_t)i + 3]};
      if (memcmp(got, want, 4) && wrong++ < 3)
        ADD_FAILURE() << "texel " << i;
    }
    EXPECT_EQ(given, texels);
  }
  for (int i = 0; i < 256; i++)
    mpR->mGammaTable[i] = mpR->mIntensityTable[i] = (uint8_t)i;
}

// A loose DDS cut inside its mip chain is no texture: the next file of the
// name is taken (here a PNG), and with none the default shows, never a
// chain shorter than the file declares.
TEST_F(TexturesTest, DdsCutInsideItsMipChainIsNotTaken)
{
  mfWrite("T00.dtx", sT00Pack(nullptr));
  mpR->mfLoadDefaultTextures();
  const int idx[16] = {};
  TBytes blocks; // 8 x 8, 4 x 4, 2 x 2, 1 x 1: 4 + 1 + 1 + 1 blocks
  for (int i = 0; i < 7; i++) {
    TBytes b = gfDXT1Block(0x001F, 0x001F, idx);
    blocks.insert(blocks.end(), b.begin(), b.end());
  }
  TBytes whole = gfWriteDDS("DXT1", 8, 8, 4, blocks);
  mfWrite("whole.dds", whole);
  mfWrite("cut.dds", TBytes(whole.begin(), whole.end() - 8));
  mfWrite("cutpng.dds", TBytes(whole.begin(), whole.end() - 8));
  SPicture green = gfPatternPicture(8, 8);
  for (int i = 0; i < 64; i++)
    memcpy(&green.mRGBA[4 * i], "\x00\xff\x00\xff", 4);
  mfWrite("cutpng.png", gfWritePNG(green));
  STexPic *w = GL_LoadTexture("whole", FT_ALLOWDXT, 0, 0, -1, 0);
  EXPECT_EQ(w->mPixFormat, TPF_DXT1);
  EXPECT_EQ(mfLevels(w->mAPIName), 4);
  STexPic *c = GL_LoadTexture("cut", FT_ALLOWDXT, 0, 0, -1, 0);
  EXPECT_EQ(c->mAPIName, 256); // the default's
  EXPECT_TRUE(c->mTexFlags & FT_DEFAULT);
  STexPic *p = GL_LoadTexture("cutpng", FT_ALLOWDXT | FT_NOMIPS, 0, 0, -1, 0);
  EXPECT_NE(p->mPixFormat, TPF_DXT1);
  TBytes got = mfReadBack(p->mAPIName, 0);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(TBytes(got.begin(), got.begin() + 4), TBytes({0, 255, 0, 255}));
}
