// Uploads and binds on the Direct3D stand-in: the device textures the
// fillers make (format, sizes, level count) read back level by level, the
// stage cache, filler columns, the mip-filter and anisotropy states, bump
// maps on their stage, paletted and compressed textures, and bad numbers.
#include "D3DConsoleVars.h"
#include "D3DTexFixture.h"
#include "ConsoleVars.h"
#include "EfRecords.h"
#include "TexProcedure.h"

namespace
{
typedef std::vector<uint8_t> TBytes;

// w x h texels of bytes B, G, R, A, texel i = (i, 2i, 3i, 255 - i).
TBytes sTexels(int w, int h)
{
  TBytes t((size_t)w * h * 4);
  for (int i = 0; i < w * h; i++) {
    t[4 * i] = (uint8_t)i;
    t[4 * i + 1] = (uint8_t)(2 * i);
    t[4 * i + 2] = (uint8_t)(3 * i);
    t[4 * i + 3] = (uint8_t)(255 - i);
  }
  return t;
}

class TexBindTest : public D3DTexTest
{
protected:
  void SetUp() override
  {
    D3DTexTest::SetUp();
    mSaved = {CV_d3d8_UseMipmapping.mVarInt, CV_d3d8_SquareTextures.mVarInt, CV_d3d8_MipBump.mVarInt,
              CV_d3d8_UseTrilinear.mVarInt, CV_r_SimpleMipmaps.mVarInt};
    mAniso = CV_r_Texture_Filter_Anisotropic.mVarFloat;
    CV_d3d8_UseMipmapping.mVarInt = 1;
    CV_d3d8_SquareTextures.mVarInt = 0;
    CV_d3d8_MipBump.mVarInt = 0;
    CV_d3d8_UseTrilinear.mVarInt = 0;
    CV_r_SimpleMipmaps.mVarInt = 1;
    CV_r_Texture_Filter_Anisotropic.mVarFloat = 0;
  }
  void TearDown() override
  {
    CV_d3d8_UseMipmapping.mVarInt = mSaved[0];
    CV_d3d8_SquareTextures.mVarInt = mSaved[1];
    CV_d3d8_MipBump.mVarInt = mSaved[2];
    CV_d3d8_UseTrilinear.mVarInt = mSaved[3];
    CV_r_SimpleMipmaps.mVarInt = mSaved[4];
    CV_r_Texture_Filter_Anisotropic.mVarFloat = mAniso;
    KorD3DSetRecording(0);
    D3DTexTest::TearDown();
  }
  DWORD mfStage(int stage, int state) { return KorD3DGetState(mfDevice())->stageStates[stage][state]; }
  std::vector<int> mSaved;
  float mAniso = 0;
};

TEST_F(TexBindTest, UploadFillsTheDeviceTextureLevelByLevel)
{
  TBytes texels = sTexels(4, 2);
  const TBytes original = texels;
  STexPicD3D *pic = gfTexD3D(D3D_CreateTexture("Test/Plain", 4, 2, 0, texels.data(), 0));
  ASSERT_TRUE(pic);
  EXPECT_EQ(pic->mAPIName, pic->mNumber + 1);
  EXPECT_EQ(texels, original);
  // Two prepared levels (4 x 2, 2 x 1): the device texture has as many.
  ASSERT_EQ(pic->mLevels32.Num(), 2);
  ASSERT_TRUE(pic->mpD3DTex32);
  EXPECT_EQ(pic->mpD3DTex32->GetLevelCount(), 2u);
  D3DSURFACE_DESC desc;
  ASSERT_EQ(D3D_OK, pic->mpD3DTex32->GetLevelDesc(0, &desc));
  EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
  EXPECT_EQ(desc.Width, 4u);
  EXPECT_EQ(desc.Height, 2u);
  // Filled through locks: managed memory, since video memory would not lock.
  EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
  EXPECT_EQ(desc.Usage, 0u);
  EXPECT_EQ(mfLevelBytes(pic->mpD3DTex32, 0, 16, 2), original);
  // Level 1: 2 x 2 blocks summed and shifted right by 2: texels 0, 1, 4, 5
  // give (10 >> 2, 20 >> 2, 30 >> 2, (1020 - 10) >> 2) = (2, 5, 7, 252).
  TBytes level1 = mfLevelBytes(pic->mpD3DTex32, 1, 8, 1);
  const TBytes expect1 = {2, 5, 7, 252, 4, 9, 13, 250};
  EXPECT_EQ(level1, expect1);
  EXPECT_EQ(pic->mDirtyMask & 1u, 0u);
  // Stage 0 shows it, with the point mip filter (trilinear off) and, with
  // anisotropy 0 on a device that has it, linear filters at anisotropy 1.
  EXPECT_EQ(KorD3DGetState(mfDevice())->textures[0], (IDirect3DBaseTexture8 *)pic->mpD3DTex32);
  EXPECT_EQ(mfStage(0, D3DTSS_MIPFILTER), (DWORD)D3DTEXF_POINT);
  EXPECT_EQ(mfStage(0, D3DTSS_MINFILTER), (DWORD)D3DTEXF_LINEAR);
  EXPECT_EQ(mfStage(0, D3DTSS_MAXANISOTROPY), 1u);
}

TEST_F(TexBindTest, CachedBindsMakeNoDeviceCallColumnsRefill)
{
  TBytes texels = sTexels(4, 4);
  STexPicD3D *pic = gfTexD3D(D3D_CreateTexture("Test/Cache", 4, 4, 0, texels.data(), 0));
  ASSERT_TRUE(pic);
  KorD3DSetRecording(1);
  KorD3DClearCalls();
  mpR->mfBindTexNum(pic->mAPIName, 0);
  EXPECT_EQ(KorD3DNumCalls(), 0);
  // Another column (0x62 is an alpha format byte): refilled and set, with
  // the 8888 filler again on a device that has it.
  mpR->mfBindTexNum(pic->mAPIName, 0x62);
  EXPECT_EQ(KorD3DCountCalls("Texture.LockRect"), 3);
  EXPECT_EQ(KorD3DCountCalls("SetTexture"), 1);
  EXPECT_EQ(pic->mDirtyMask & 3u, 0u);
  KorD3DClearCalls();
  mpR->mfBindTexNum(pic->mAPIName, 0x62);
  EXPECT_EQ(KorD3DNumCalls(), 0);
  // Unbinding and binding again sets the texture without refilling it.
  mpR->mfBindTexNum(0, 0);
  mpR->mfBindTexNum(pic->mAPIName, 0);
  EXPECT_EQ(KorD3DCountCalls("SetTexture"), 2);
  EXPECT_EQ(KorD3DCountCalls("Texture.LockRect"), 0);
  // A number that is no texture unbinds the stage and is logged.
  mpR->mfBindTexNum(4000, 0);
  EXPECT_EQ(KorD3DGetState(mfDevice())->textures[0], nullptr);
  EXPECT_TRUE(host().mLog.mfHas(CHostLog::LK_Log, "Bind of texture number 4000 that does not exist\n"));
}

TEST_F(TexBindTest, SixteenBitDevicesPackTexelsByColumn)
{
  // Neither 8888 nor 4444: alpha textures take 1555 with a note in the log.
  mfFormats({PF_1555, PF_0565, PF_BumpU8V8});
  EXPECT_TRUE(host().mLog.mfHas(CHostLog::LK_Log, "Can't find Pixel formats with alpha components\n"));
  const TBytes texel = {0x08, 0x10, 0xFF, 0x01};
  TBytes data = texel;
  STexPicD3D *pic = gfTexD3D(D3D_CreateTexture("Test/Alpha", 1, 1, 0, data.data(), 0x62));
  ASSERT_TRUE(pic && pic->mpD3DTex16);
  D3DSURFACE_DESC desc;
  pic->mpD3DTex16->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Format, D3DFMT_A1R5G5B5);
  // Red 31, green 2, blue 1, alpha bit set.
  EXPECT_EQ(mfLevelBytes(pic->mpD3DTex16, 0, 2, 1), (TBytes{0x41, 0xFC}));
  // A colour texture goes to 0565: red 31 << 11 | green 4 << 5 | blue 1.
  data = texel;
  STexPicD3D *colour = gfTexD3D(D3D_CreateTexture("Test/Colour", 1, 1, 0, data.data(), 0));
  ASSERT_TRUE(colour && colour->mpD3DTex16);
  colour->mpD3DTex16->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Format, D3DFMT_R5G6B5);
  EXPECT_EQ(mfLevelBytes(colour->mpD3DTex16, 0, 2, 1), (TBytes{0x81, 0xF8}));
  // Nothing for colour or alpha at all: the reports, and binds show nothing.
  mfFormats({PF_BumpU8V8});
  EXPECT_TRUE(host().mLog.mfHas(CHostLog::LK_Error, "Can't find alpha pixel formats\n"));
  EXPECT_TRUE(host().mLog.mfHas(CHostLog::LK_Error, "Can't find color pixel formats\n"));
}

TEST_F(TexBindTest, MipFilterAndAnisotropyFollowTheTexture)
{
  mpR->mMaxAnisotropy = 16;
  CV_r_Texture_Filter_Anisotropic.mVarFloat = 4;
  TBytes a = sTexels(8, 8), b = sTexels(8, 8);
  STexPicD3D *mipped = gfTexD3D(D3D_CreateTexture("Test/Mipped", 8, 8, 0, a.data(), 0));
  ASSERT_TRUE(mipped);
  EXPECT_EQ(mfStage(0, D3DTSS_MIPFILTER), (DWORD)D3DTEXF_POINT);
  // 2 x 4 = 8 under a device maximum of 16.
  EXPECT_EQ(mfStage(0, D3DTSS_MAXANISOTROPY), 8u);
  EXPECT_EQ(mfStage(0, D3DTSS_MAGFILTER), (DWORD)D3DTEXF_ANISOTROPIC);
  // A one-level texture (flag 0x1) turns the mip filter off.
  STexPicD3D *single = gfTexD3D(D3D_CreateTexture("Test/Single", 8, 8, FT_LINEAR, b.data(), 0));
  ASSERT_TRUE(single);
  EXPECT_EQ(single->mLevels32.Num(), 1);
  EXPECT_EQ(single->mpD3DTex32->GetLevelCount(), 1u);
  EXPECT_EQ(mfStage(0, D3DTSS_MIPFILTER), (DWORD)D3DTEXF_NONE);
  // States are written only when they change.
  KorD3DSetRecording(1);
  KorD3DClearCalls();
  mpR->mfBindTexNum(mipped->mAPIName, 0);
  mpR->mfBindTexNum(single->mAPIName, 0);
  mpR->mfBindTexNum(mipped->mAPIName, 0);
  EXPECT_EQ(KorD3DCountCalls("SetTextureStageState"), 3);
}

namespace
{
// A procedure that only counts its steps and binds its texture as it is.
class CCountingProcedure : public CTexProcedure
{
public:
  int mUpdates = 0;
  void mfUpdate(double, int) override { mUpdates++; }
};
} // namespace

// A layer with a procedure hands the bind to it only while r_TexProcedures
// is on; switched off the procedure is not stepped and the layer's own
// texture is bound.
TEST_F(TexBindTest, ALayersProcedureStepsOnlyWithTexProcedures)
{
  // The procedure binds through the package's renderer; both are put back
  // however the test ends.
  struct SRestore
  {
    CRender3D *mpRenderer = gRenderer;
    int mProcs = CV_r_TexProcedures.mVarInt;
    ~SRestore()
    {
      gRenderer = mpRenderer;
      CV_r_TexProcedures.mVarInt = mProcs;
    }
  } restore;
  gRenderer = mpR;
  TBytes texels = sTexels(2, 2);
  STexPic *pic = D3D_CreateTexture("Test/ProcBind", 2, 2, FT_NOMIPS, texels.data(), 0);
  ASSERT_TRUE(pic);
  STexPic *other = D3D_CreateTexture("Test/ProcOther", 2, 2, FT_NOMIPS, texels.data(), 0);
  ASSERT_TRUE(other);
  CCountingProcedure proc;
  proc.mType = ETP_Water;
  proc.mbBindOnly = 1;
  STexLayer layer;
  memset((void *)&layer, 0, sizeof(layer));
  layer.mpTexPic = pic;
  layer.mpProcedure = &proc;
  // What each texture puts on stage 0 when bound by itself.
  auto bound = [&](STexPic *p) {
    mpR->mCurStage = 0;
    mpR->mfBindTexture(p->mAPIName, 0);
    return KorD3DGetState(mfDevice())->textures[0];
  };
  IDirect3DBaseTexture8 *own = bound(pic), *away = bound(other);
  ASSERT_NE(own, nullptr);
  ASSERT_NE(own, away);
  struct { int on, updates; } table[] = {{1, 1}, {0, 0}};
  for (auto &c : table) {
    SCOPED_TRACE(c.on);
    CV_r_TexProcedures.mVarInt = c.on;
    proc.mUpdates = 0;
    ASSERT_EQ(bound(other), away);
    EXPECT_EQ(layer.mfBind(0, 0), 1);
    EXPECT_EQ(proc.mUpdates, c.updates);
    EXPECT_EQ(KorD3DGetState(mfDevice())->textures[0], own);
  }
  layer.mpTexPic = nullptr;
  layer.mpProcedure = nullptr;
}

TEST_F(TexBindTest, BumpMapsBindOnTheirStage)
{
  // Heights 4 x 2; with d3d8_MipBump 0 one level, flags gain 0x3.
  TBytes heights = {0, 0, 100, 20, 50, 10, 30, 7};
  STexPicD3D *pic = gfTexD3D(D3D_CreateTexture("Test/Bump", 4, 2, 0, heights.data(), TBF_BUMPHEIGHT));
  ASSERT_TRUE(pic);
  EXPECT_EQ(pic->mTexFlags & 3u, 3u);
  ASSERT_EQ(pic->mLevels8.Num(), 1);
  EXPECT_EQ(pic->mLevels32.Num(), 0);
  ASSERT_TRUE(pic->mpD3DTexBump);
  D3DSURFACE_DESC desc;
  pic->mpD3DTexBump->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Format, D3DFMT_V8U8);
  // Row 0 of the wrapped differences: U = 20 - 0, 0 - 100, 0 - 20, 100 - 0
  // (l - r, wrapping); V is 0, the rows above and below both being row 1.
  TBytes row0 = mfLevelBytes(pic->mpD3DTexBump, 0, 8, 1);
  const TBytes expect = {20, 0, (uint8_t)-100, 0, (uint8_t)-20, 0, 100, 0};
  EXPECT_EQ(row0, expect);
  // Creating it leaves its stage (1: the device has two) unbound again.
  EXPECT_EQ(KorD3DGetState(mfDevice())->textures[1], nullptr);
  EXPECT_EQ(mpR->mCurStage, 0);
  // A bind puts it on stage 1 and hands the stage back to 0.
  mpR->mfBindTexture(pic->mAPIName, TBF_BUMPHEIGHT);
  EXPECT_EQ(KorD3DGetState(mfDevice())->textures[1], (IDirect3DBaseTexture8 *)pic->mpD3DTexBump);
  EXPECT_EQ(KorD3DGetState(mfDevice())->textures[0], nullptr);
  EXPECT_EQ(mpR->mCurStage, 0);
  // So does a cached bind of it.
  mpR->mCurStage = 0;
  mpR->mfBindTexture(pic->mAPIName, TBF_BUMPHEIGHT);
  EXPECT_EQ(mpR->mCurStage, 0);
  // Without a second stage it goes to stage 0.
  mpR->mFeatures &= ~RFT_MULTITEXTURE;
  mpR->mfBindTexture(pic->mAPIName, TBF_BUMPHEIGHT);
  EXPECT_EQ(KorD3DGetState(mfDevice())->textures[0], (IDirect3DBaseTexture8 *)pic->mpD3DTexBump);
}

TEST_F(TexBindTest, PalettedAndCompressedTextures)
{
  // 4 x 4 indices of a grey palette, flagged for a paletted device texture.
  STexPicD3D *pic = gfTexD3D(D3D_TextureInfoForName("Test/Pal", -1, 0, nullptr));
  ASSERT_TRUE(pic);
  pic->mbLoaded = 1;
  pic->mAPIName = pic->mNumber + 1;
  pic->mTexFlags = FT_HWPALETTE;
  pic->mpPalette = (uint8_t *)gfHostAlloc(1024, "test");
  pic->mpPixels = (uint8_t *)gfHostAlloc(16, "test");
  for (int i = 0; i < 256; i++) {
    pic->mpPalette[4 * i] = pic->mpPalette[4 * i + 1] = pic->mpPalette[4 * i + 2] = (uint8_t)i;
    pic->mpPalette[4 * i + 3] = i == 7 ? 0 : 255;
  }
  for (int i = 0; i < 16; i++)
    pic->mpPixels[i] = (uint8_t)(i * 16);
  gfRaiseTexCount(pic);
  D3D_UploadTexture(nullptr, 4, 4, pic->mTexFlags, pic->mpPixels, 0, 0, pic);
  // Indices down to 1 x 1: three levels; the kept indices untouched.
  ASSERT_EQ(pic->mLevels8.Num(), 3);
  EXPECT_EQ(pic->mpPixels[5], 80);
  EXPECT_EQ(pic->mbPaletteAlpha, 1);
  ASSERT_TRUE(pic->mpD3DTex8);
  D3DSURFACE_DESC desc;
  pic->mpD3DTex8->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Format, D3DFMT_P8);
  EXPECT_EQ(mfLevelBytes(pic->mpD3DTex8, 0, 4, 4), TBytes(pic->mpPixels, pic->mpPixels + 16));
  EXPECT_EQ(pic->mPaletteNumber, 0);
  EXPECT_EQ(mpR->mNextPalette, 1);
  PALETTEENTRY e[256];
  ASSERT_EQ(D3D_OK, mfDevice()->GetPaletteEntries(0, e));
  EXPECT_EQ(e[7].peRed, 7);
  EXPECT_EQ(e[7].peFlags, 0);
  UINT current = 99;
  mfDevice()->GetCurrentTexturePalette(&current);
  EXPECT_EQ(current, 0u);

  // DXT1 blocks of an 8 x 8 image and its chain (32 + 8 + 8 + 8 bytes).
  TBytes blocks(56);
  for (size_t i = 0; i < blocks.size(); i++)
    blocks[i] = (uint8_t)(i * 3);
  STexPicD3D *dxt = gfTexD3D(D3D_TextureInfoForName("Test/Dxt", -1, 0, nullptr));
  dxt->mbLoaded = 1;
  dxt->mAPIName = dxt->mNumber + 1;
  dxt->mTexFlags = FT_DXT1;
  gfRaiseTexCount(dxt);
  D3D_UploadTexture(nullptr, 8, 8, dxt->mTexFlags, blocks.data(), 0, 56, dxt);
  ASSERT_EQ(dxt->mLevels8.Num(), 4);
  ASSERT_TRUE(dxt->mpD3DTex8);
  EXPECT_EQ(dxt->mpD3DTex8->GetLevelCount(), 4u);
  EXPECT_EQ(mfLevelBytes(dxt->mpD3DTex8, 0, 16, 2), TBytes(blocks.begin(), blocks.begin() + 32));
  EXPECT_EQ(mfLevelBytes(dxt->mpD3DTex8, 3, 8, 1), TBytes(blocks.begin() + 48, blocks.end()));
}
} // namespace
