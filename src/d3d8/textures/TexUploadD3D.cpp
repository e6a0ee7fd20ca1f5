// The upload of the Direct3D package: image data in memory made into a
// record's prepared levels (size, software gamma, alpha plane, palettes, the
// mip rule), then bound so that the fillers refill the device texture; and
// the renderer's texture-data operations built on it.
#include <cstring>

#include "Assert.h"
#include "ConsoleVars.h"
#include "D3DConsoleVars.h"
#include "Render3DD3D.h"
#include "TexImage.h"
#include "TexLevels.h"
#include "TexturesD3D.h"

namespace
{
enum { SCRATCH_TEXELS = 65536 };
// Palette expansion goes here; larger images get a block of their own.
uint32_t sScratch[SCRATCH_TEXELS];

const uint32_t kNoMipFlags = FT_LINEAR | FT_NOMIPS | FT_FULLRGBA;

bool sHardwareGamma() { return gRendererD3D && (gRendererD3D->mFeatures & RFT_HWGAMMA); }

bool sSizeOk(int w, int h) { return w > 0 && h > 0 && w <= TEX_MAX_SIDE && h <= TEX_MAX_SIDE; }

// Indices through the record's palette into the scratch buffer (or a host
// block, returned in *own, for images beyond it).
uint32_t *sExpand(const STexPicD3D *pic, const uint8_t *indices, uint32_t **own)
{
  int count = pic->mTexWidth * pic->mTexHeight;
  uint32_t *dst = sScratch;
  *own = nullptr;
  if (count > SCRATCH_TEXELS) {
    dst = *own = (uint32_t *)gfHostAlloc((size_t)count * 4, "malloc");
    if (!dst)
      return nullptr;
  }
  gfExpandPalette(indices, count, pic->mpPalette, dst);
  return dst;
}

// The mip rule: a chain or one level by the switch, the bump settings and
// the record's no-mip flags.
void sMakeLevels(STexPicD3D *pic, const uint8_t *data, int bindFlags, int mipSwitch)
{
  if (gfIsBumpBind(bindFlags)) {
    if (!CV_d3d8_MipBump.mVarInt || (pic->mTexFlags & kNoMipFlags)) {
      pic->mTexFlags |= FT_LINEAR | FT_NOMIPS;
      gfStoreLevel(pic, data, bindFlags, false);
    } else
      gfBuildMips(pic, data, bindFlags, false);
  } else if (mipSwitch && !(pic->mTexFlags & kNoMipFlags))
    gfBuildMips(pic, data, bindFlags, false);
  else
    gfStoreLevel(pic, data, bindFlags, false);
}

void sMakeCompressed(STexPicD3D *pic, const uint8_t *data, int bindFlags, int dataLength)
{
  int one = gfCompressedLevelSize(pic, pic->mTexWidth, pic->mTexHeight);
  bool chain;
  if (gfIsBumpBind(bindFlags)) {
    chain = CV_d3d8_MipBump.mVarInt && !(pic->mTexFlags & kNoMipFlags);
    if (!chain)
      pic->mTexFlags |= FT_LINEAR | FT_NOMIPS;
  } else
    chain = CV_d3d8_UseMipmapping.mVarInt && !(pic->mTexFlags & kNoMipFlags);
  if (chain)
    gfStoreCompressedMips(pic, data, bindFlags, false, dataLength);
  else if (one > 0 && one <= dataLength)
    gfStoreCompressedLevel(pic, data, bindFlags, false, one);
}


// Square-texture sizing; true when the size changed.
bool sSquareSize(STexPicD3D *pic, int *w, int *h)
{
  *w = gfTexSize(pic->mTexWidth);
  *h = gfTexSize(pic->mTexHeight);
  if (*w > gMaxTexSize)
    *w = gMaxTexSize;
  if (*h > gMaxTexSize)
    *h = gMaxTexSize;
  if (*w != *h) {
    bool smaller = CV_d3d8_Round_Down.mVarInt != 0;
    *w = *h = smaller ? (*w < *h ? *w : *h) : (*w > *h ? *w : *h);
  }
  uint32_t f = pic->mTexFlags;
  if ((!(f & (FT_DEFAULT | FT_SKY | FT_FULLRES)) && !CV_r_TexResolution.mVarInt) ||
      ((f & FT_SKY) && !CV_r_SkyQuality.mVarInt)) {
    *w = *w > 1 ? *w / 2 : 1;
    *h = *h > 1 ? *h / 2 : 1;
  }
  return *w != pic->mTexWidth || *h != pic->mTexHeight;
}

// The 32-bit image's own steps: alpha plane, software gamma, size. Returns
// the texels to make levels of: data itself, or a work block in *work.
uint8_t *sPrepareTexels(STexPicD3D *pic, uint8_t *data, uint8_t **work)
{
  *work = nullptr;
  int count = pic->mTexWidth * pic->mTexHeight;
  gfHostFree(pic->mpAlpha);
  pic->mpAlpha = nullptr;
  if (pic->mTexFlags & FT_ALPHA)
    pic->mpAlpha = gfExtractChannel((const uint32_t *)(const void *)data, pic->mTexWidth, pic->mTexHeight,
                                    FT_CHANNEL_ALPHA);
  uint8_t *texels = data;
  bool gamma = !sHardwareGamma() && !(pic->mTexFlags & FT_NOGAMMA) && pic->mPicType != 1 && pic->mPicType != 3 &&
               gRendererD3D && gfGammaTablesChange(gRendererD3D->mfGetGammaTable(), gRendererD3D->mfGetIntensityTable());
  if (gamma) {
    // The caller's image stays as it was given.
    *work = (uint8_t *)gfHostAlloc((size_t)count * 4, "malloc");
    if (*work) {
      memcpy(*work, data, (size_t)count * 4);
      gfGammaCorrect(pic->mTexWidth, pic->mTexHeight, *work, 0);
      texels = *work;
    }
  }
  int w, h;
  if (CV_d3d8_SquareTextures.mVarInt && sSquareSize(pic, &w, &h)) {
    uint8_t *resized = (uint8_t *)gfHostAlloc((size_t)w * h * 4, "malloc");
    if (resized) {
      txImgResample((uint32_t *)resized, w, h, (const uint32_t *)texels, pic->mTexWidth, pic->mTexHeight);
      gfHostFree(*work);
      *work = resized;
      texels = resized;
      pic->mTexWidth = w;
      pic->mTexHeight = h;
    }
  }
  return texels;
}
} // namespace

int gfTexSize(int size) { return gfPow2Size(size, CV_d3d8_Round_Down.mVarInt != 0); }

void gfGammaCorrect(int width, int height, uint8_t *texels, int gammaOnly)
{
  CRender3DD3D *r = gRendererD3D;
  if (!r || !texels || width <= 0 || height <= 0)
    return;
  const uint8_t *gamma = r->mfGetGammaTable(), *intensity = r->mfGetIntensityTable();
  bool hw = sHardwareGamma();
  if (gammaOnly && hw)
    return;
  int count = width * height;
  for (uint8_t *p = texels; count-- > 0; p += 4)
    for (int c = 0; c < 3; c++)
      p[c] = gammaOnly ? gamma[p[c]] : hw ? intensity[p[c]] : gamma[intensity[p[c]]];
}

void D3D_UploadTexture(const char *name, int width, int height, uint32_t flags, uint8_t *data, int bindFlags,
                       int dataLength, STexPic *texture)
{
  if (!data)
    return;
  if (!sSizeOk(width, height)) {
    if (gSystemInfo.mLog)
      gSystemInfo.mLog->mfLog(3, "Texture '%s' has a bad size (%d x %d)\n", texture ? texture->mFullName : name,
                              width, height);
    return;
  }
  STexPicD3D *pic = gfTexD3D(texture);
  if (!pic) {
    pic = gfTexD3D(D3D_TextureInfoForName(name, -1, 0, nullptr));
    if (!pic)
      return;
    pic->mTexFlags = flags;
    pic->mbLoaded = 1;
    pic->mAPIName = pic->mNumber + 1;
    pic->mPixFormat = TPF_RGBA;
    gfRaiseTexCount(pic);
  }
  // The data is width x height, whatever size the record had before.
  pic->mSrcWidth = pic->mTexWidth = width;
  pic->mSrcHeight = pic->mTexHeight = height;
  if (pic->mTexFlags & FT_KEEPDATA) {
    pic->mpPixels = data;
    return;
  }
  bool compressed = (pic->mTexFlags & FT_DXT) != 0;
  uint8_t *work = nullptr;
  uint8_t *texels = data;
  // Alpha, gamma and size are steps of 32-bit texels; a height map (160)
  // holds one byte a texel and goes up as it is.
  if (!compressed && !pic->mpPalette && bindFlags != TBF_BUMPHEIGHT)
    texels = sPrepareTexels(pic, data, &work);
  pic->mpNextFrame = nullptr;
  pic->mBindFlags = bindFlags;

  if (!gSystemInfo.mNoVideo) {
    int mipSwitch = (pic->mTexFlags & FT_PALETTE) ? CV_d3d8_MipProcedures.mVarInt : CV_d3d8_UseMipmapping.mVarInt;
    bool paletted = !compressed && pic->mpPalette && pic->mpPixels;
    // A paletted device texture needs a device that takes them.
    if (!(gRendererD3D && (gRendererD3D->mFeatures & RFT_PALETTED_TEXTURES)))
      pic->mTexFlags &= ~FT_HWPALETTE;
    if (paletted && (pic->mTexFlags & FT_HWPALETTE)) {
      // The levels are the kept indices, whatever texels came with them.
      // The inverse map is made when the mipmaps first need it.
      if (gfTexPackPalette(pic))
        sMakeLevels(pic, pic->mpPixels, bindFlags, mipSwitch);
    } else if (paletted) {
      uint32_t *own = nullptr;
      if (uint32_t *expanded = sExpand(pic, pic->mpPixels, &own))
        sMakeLevels(pic, (const uint8_t *)expanded, bindFlags, mipSwitch);
      gfHostFree(own);
    } else if (compressed)
      sMakeCompressed(pic, texels, bindFlags, dataLength);
    else
      sMakeLevels(pic, texels, bindFlags, mipSwitch);
  }
  gfHostFree(work);
  if (gRendererD3D)
    gRendererD3D->mfBindTexture(pic->mAPIName, bindFlags);
}

int D3D_UpdateTextureLevels(STexPic *texture, uint8_t *data, int bindFlags, int procedural, int byteLevels)
{
  if (!KOR_CHECK_AT(data, "dst", "RenderDll/KorD3D8_dll/D3DTextures", 1042))
    return 0;
  STexPicD3D *pic = gfTexD3D(texture);
  if (!pic || !sSizeOk(pic->mTexWidth, pic->mTexHeight))
    return 0;
  uint32_t *own = nullptr;
  // Indices for a texture without a device palette go up as their colours.
  if (byteLevels && bindFlags != TBF_BUMPHEIGHT && !(pic->mTexFlags & FT_HWPALETTE)) {
    if (!pic->mpPalette)
      return 0;
    data = (uint8_t *)sExpand(pic, data, &own);
    if (!data)
      return 0;
    byteLevels = 0;
  }
  TUArray<SMipLevel *> &levels = gfTexLevels(pic, bindFlags == TBF_BUMPHEIGHT || byteLevels);
  bool chain;
  if (gfIsBumpBind(bindFlags)) {
    chain = CV_d3d8_MipBump.mVarInt && !(pic->mTexFlags & kNoMipFlags);
    if (!chain)
      pic->mTexFlags |= FT_LINEAR | FT_NOMIPS;
  } else {
    int mipSwitch = procedural ? CV_d3d8_MipProcedures.mVarInt : CV_d3d8_UseMipmapping.mVarInt;
    chain = mipSwitch && !(pic->mTexFlags & kNoMipFlags);
  }
  if (chain) {
    bool keep = levels.Num() >= 2;
    if (!keep)
      gfDeleteLevels(levels);
    gfBuildMips(pic, data, bindFlags, keep);
  } else {
    bool keep = levels.Num() == 1;
    if (!keep)
      gfDeleteLevels(levels);
    gfStoreLevel(pic, data, bindFlags, keep);
  }
  gfHostFree(own);
  if (gRendererD3D)
    gRendererD3D->mfBindTexture(pic->mAPIName, bindFlags);
  return 1;
}

STexPic *D3D_CreateTexture(const char *name, int width, int height, uint32_t flags, uint8_t *data, int bindFlags)
{
  STexPicD3D *pic = gfTexD3D(D3D_TextureInfoForName(name, -1, 0, nullptr));
  if (!pic)
    return nullptr;
  pic->mAPIName = pic->mNumber + 1;
  pic->mbLoaded = 1;
  pic->mTexFlags = flags;
  pic->mSrcWidth = pic->mTexWidth = width;
  pic->mSrcHeight = pic->mTexHeight = height;
  pic->mPixFormat = TPF_RGBA;
  D3D_UploadTexture(name, width, height, flags, data, bindFlags, 0, pic);
  CRender3DD3D *r = gRendererD3D;
  if (r && gfIsBumpBind(bindFlags))
    r->mfBindTexture(0, bindFlags);
  gfRaiseTexCount(pic);
  return pic;
}

int CRender3DD3D::mfUpdateTexData(int apiName, uint8_t *data, int width, int height, int keepPalette,
                                  int bindFlags)
{
  STexPic *pic = apiName > 0 && apiName <= MAX_TEXPICS ? gTexPics[apiName - 1] : nullptr;
  if (!pic || pic->mAPIName != apiName)
    return 0;
  if (keepPalette)
    pic->mTexFlags |= FT_PALETTE;
  D3D_UploadTexture(nullptr, width, height, pic->mTexFlags, data, bindFlags, 0, pic);
  return 1;
}

int CRender3DD3D::mfUploadTexImage(STexPic *tex, uint8_t *data, int, int, int procedural, int bindFlags,
                                   int byteLevels)
{
  if (!tex)
    return 0;
  STexPic *pic = tex->mAPIName > 0 && tex->mAPIName <= MAX_TEXPICS ? gTexPics[tex->mAPIName - 1] : nullptr;
  return pic ? D3D_UpdateTextureLevels(pic, data, bindFlags, procedural, byteLevels) : 0;
}

STexPic *CRender3DD3D::mfCreateTexture(const char *name, int width, int height, uint32_t flags, uint8_t *data,
                                       int bindFlags)
{
  return D3D_CreateTexture(name, width, height, flags, data, bindFlags);
}
