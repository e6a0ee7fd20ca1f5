// Loading textures of the Direct3D package: ".dtx" pack entries (with their
// compressed "_tc" variants and shared palettes), loose image files, kept
// palettes, the built-in textures, the renderer's load operations and the
// statistics page.
#include <cstdio>
#include <cstring>

#include "ConsoleVars.h"
#include "Effector.h"
#include "FogRamp.h"
#include "ImageFile.h"
#include "Quantize.h"
#include "Render3DD3D.h"
#include "ResFile.h"
#include "TexImage.h"
#include "TexRegistry.h"
#include "TexturesD3D.h"

namespace
{
float sAverage(int byte, bool convert)
{
  float v = (float)byte / 255.0f;
  return convert && gSystemInfo.mpfnConvertFloat ? gSystemInfo.mpfnConvertFloat(v) : v;
}

int sFeatures() { return gRendererD3D ? gRendererD3D->mFeatures : 0; }

// The palette kept in device order (bytes 2, 1, 0, 3 of each entry) with a
// copy of the indices; FT_ALPHA when an entry has alpha below 255.
bool sKeepPalette(STexPicD3D *t, const uint8_t *palette, const uint8_t *indices, bool alphaFlag)
{
  size_t count = (size_t)t->mTexWidth * t->mTexHeight;
  gfHostFree(t->mpPalette);
  gfHostFree(t->mpPixels);
  t->mpPalette = (uint8_t *)gfHostAlloc(TEX_PALETTE_BYTES, "malloc");
  t->mpPixels = (uint8_t *)gfHostAlloc(count, "malloc");
  if (!t->mpPalette || !t->mpPixels)
    return false;
  for (int i = 0; i < 256; i++) {
    const uint8_t *p = palette + 4 * i;
    uint8_t *d = t->mpPalette + 4 * i;
    d[0] = p[2];
    d[1] = p[1];
    d[2] = p[0];
    d[3] = p[3];
    if (alphaFlag && p[3] < 255)
      t->mTexFlags |= FT_ALPHA;
  }
  memcpy(t->mpPixels, indices, count);
  return true;
}

// 24- or 32-bit data quantised to at most 256 colours, the palette in
// device order like any kept one.
bool sQuantise(STexPicD3D *t, int format, const uint8_t *pixels)
{
  uint8_t full[TEX_PALETTE_BYTES], *indices = nullptr;
  bool ok = gfTexQuantise(format, pixels, t->mTexWidth, t->mTexHeight, full, &indices) &&
            sKeepPalette(t, full, indices, false);
  delete[] indices;
  return ok;
}

// Texels in device order (B, G, R, A) of pack-layout data, with the flag
// rules of the loaders; null for a format without texels.
uint8_t *sTexels(STexPicD3D *t, int format, const uint8_t *pixels, const uint8_t *palette, uint32_t callerFlags,
                 bool alphaFlag)
{
  bool anyAlpha = false;
  bool maxAlpha = format == TPF_Indexed && (callerFlags & FT_ALPHA);
  uint8_t *texels = (uint8_t *)gfTexToUploadOrder(format, pixels, palette, t->mTexWidth, t->mTexHeight, true,
                                                  maxAlpha, &anyAlpha);
  if (texels && alphaFlag && (format == TPF_RGBA || (format == TPF_Indexed && !maxAlpha && anyAlpha)))
    t->mTexFlags |= FT_ALPHA;
  return texels;
}

uint32_t sDXTFlag(int format) { return format == TPF_DXT1 ? FT_DXT1 : format == TPF_DXT3 ? FT_DXT3 : FT_DXT5; }

// An entry of the pack read and checked: its bytes (host block) and header.
uint8_t *sReadEntry(CResFile &pack, const STexPicD3D *t, bool allowCompressed, STexPackHeader &h, int *length,
                    bool *compressed)
{
  int index = -1;
  *compressed = false;
  if (allowCompressed && (sFeatures() & RFT_COMPRESSED_TEXTURES)) {
    char member[TEX_NAME_ROOM + 4];
    snprintf(member, sizeof(member), "%s_tc", t->mBaseName);
    index = pack.mfFileFind(member);
    *compressed = index >= 0;
  }
  if (index < 0)
    index = pack.mfFileFind(t->mBaseName);
  if (index < 0)
    return nullptr;
  uint8_t *data = gfTexReadMember(pack, index, length);
  if (!data || !gfReadTexPackHeader(data, *length, h) || !gfTexPackEntryFits(h, *length)) {
    if (data && gSystemInfo.mLog) {
      gSystemInfo.mLog->mfLog(3, "Bad texture entry '%s' in '%s'\n", t->mBaseName, pack.mfGetPath());
      gfTexReportBadEntry(pack, pack.mfEntry(index)->mName, data, *length);
    }
    gfHostFree(data);
    return nullptr;
  }
  return data;
}

// The 8-bit entry's palette: inline before the indices, or the pack's
// "Palette" member (into out). Null when neither is there.
const uint8_t *sPalette(CResFile &pack, const STexPackHeader &h, const uint8_t **pixels, uint8_t *out)
{
  if (h.mFlags & 1) {
    const uint8_t *p = *pixels;
    *pixels += TEX_PALETTE_BYTES;
    return p;
  }
  int index = pack.mfFileFind("Palette");
  int length = 0;
  uint8_t *shared = gfTexReadMember(pack, index, &length);
  bool ok = shared && length >= TEX_PALETTE_BYTES;
  if (ok)
    memcpy(out, shared, TEX_PALETTE_BYTES);
  gfHostFree(shared);
  return ok ? out : nullptr;
}

// Makes a record from a pack entry: 1 loaded, 0 not in the pack (or bad),
// -1 refused (the loader returns null).
int sLoadFromPack(STexPicD3D *t, const char *packPath, int apiName, int bindFlags, bool keepPalette)
{
  CResFile pack(packPath);
  if (!pack.Open(RA_Read)) {
    gfTexReportUnopenedPack(pack);
    return 0;
  }
  if (pack.mfGetError())
    return 0;
  STexPackHeader h;
  int length = 0;
  bool compressed = false;
  uint8_t *entry = sReadEntry(pack, t, !keepPalette, h, &length, &compressed);
  if (!entry)
    return 0;
  t->mAPIName = apiName ? apiName : t->mNumber + 1;
  for (int c = 0; c < 3; c++)
    t->mAverageColor[c] = sAverage(h.mAvgColor[c], true);
  t->mSrcWidth = t->mTexWidth = h.mWidth;
  t->mSrcHeight = t->mTexHeight = h.mHeight;
  t->mPixFormat = h.mFormat;
  bool dxt = h.mFormat >= TPF_DXT1 && h.mFormat <= TPF_DXT5;
  const uint8_t *pixels = dxt ? entry + TEX_PACK_HEADER : entry + h.mDataOffset;
  uint8_t paletteBuf[TEX_PALETTE_BYTES];
  const uint8_t *palette = nullptr;
  if (h.mFormat == TPF_Indexed && !(palette = sPalette(pack, h, &pixels, paletteBuf))) {
    gfHostFree(entry);
    return -1;
  }
  int result = 1;
  if (keepPalette) {
    bool ok = false;
    if (h.mFormat == TPF_Indexed)
      ok = sKeepPalette(t, palette, pixels, true);
    else if (h.mFormat == TPF_RGB || h.mFormat == TPF_RGBA)
      ok = sQuantise(t, h.mFormat, pixels);
    if (ok)
      D3D_UploadTexture(nullptr, t->mTexWidth, t->mTexHeight, t->mTexFlags, t->mpPixels, 0, 0, t);
    result = ok ? 1 : -1;
  } else {
    uint8_t *texels = nullptr;
    int dataLength = 0;
    if (dxt) {
      // Compressed blocks come only with the "_tc" entry.
      dataLength = compressed ? length - TEX_PACK_HEADER : 0;
      if (dataLength > 0 && (texels = (uint8_t *)gfHostAlloc((size_t)dataLength, "malloc")))
        memcpy(texels, pixels, (size_t)dataLength);
      t->mTexFlags |= sDXTFlag(h.mFormat);
    } else if (h.mFormat == TPF_Indexed || h.mFormat == TPF_RGB || h.mFormat == TPF_RGBA)
      texels = sTexels(t, h.mFormat, pixels, palette, t->mTexFlags, true);
    D3D_UploadTexture(nullptr, t->mTexWidth, t->mTexHeight, t->mTexFlags, texels, bindFlags, dataLength, t);
    CRender3DD3D *r = gRendererD3D;
    if (r && gfIsBumpBind(bindFlags) && !gSystemInfo.mNoVideo)
      r->mfBindTexture(0, bindFlags);
    if (texels != t->mpPixels)
      gfHostFree(texels);
  }
  gfHostFree(entry);
  if (result > 0)
    gfRaiseTexCount(t);
  return result;
}
} // namespace

STexPic *D3D_LoadTexture(const char *name, uint32_t flags, int bindFlags, int type, int apiName, int number)
{
  char packPath[KOR_MAX_PATH];
  STexPicD3D *t = gfTexD3D(D3D_TextureInfoForName(name, number, type, packPath));
  if (!t || t->mbLoaded)
    return t;
  t->mUserValue = bindFlags;
  t->mbLoaded = 1;
  t->mTexFlags = flags;
  int r = packPath[0] ? sLoadFromPack(t, packPath, apiName, bindFlags, false) : 0;
  if (r > 0)
    return t;
  if (r < 0) {
    t->mbLoaded = 0;
    return nullptr;
  }
  t->mbLoaded = 0;
  if (STexPic *img = D3D_LoadImageFile(t->mFullName, t->mTexFlags, 0, type))
    return img;
  gfTexReportNotFound(t->mFullName);
  gfCopyNoTexture(t);
  return t;
}

STexPic *D3D_LoadPalTexture(const char *name, uint32_t flags, int, int type, int apiName, int number)
{
  char packPath[KOR_MAX_PATH];
  STexPicD3D *t = gfTexD3D(D3D_TextureInfoForName(name, number, type, packPath));
  if (!t || t->mbLoaded)
    return t;
  t->mbLoaded = 1;
  t->mTexFlags = flags | FT_PALETTE;
  int r = packPath[0] ? sLoadFromPack(t, packPath, apiName, 0, true) : 0;
  if (r > 0)
    return t;
  t->mbLoaded = 0;
  return r < 0 ? nullptr : D3D_LoadImageFile(t->mFullName, t->mTexFlags, 0, type);
}

STexPic *D3D_LoadImageFile(const char *name, uint32_t flags, int bindFlags, int type)
{
  bool takeDXT = (sFeatures() & RFT_COMPRESSED_TEXTURES) != 0;
  return gfTexLoadImageFile(name, flags, bindFlags, type, takeDXT, gfTextureFromImage);
}

STexPic *gfTextureFromImage(CImageFile *image, const char *name, const char *, uint32_t flags, int bindFlags,
                            int type)
{
  if (!image)
    return nullptr;
  STexPicD3D *t = gfTexD3D(D3D_TextureInfoForName(name, -1, type, nullptr));
  if (!t || t->mbLoaded)
    return t;
  // A TIFF (or an unknown kind) is no texture; the slot stays unloaded so
  // that the search goes on.
  if (image->mFormat == EIF_TIF || image->mFormat == 8 || image->mFormat < 1 || image->mFormat > 13)
    return nullptr;
  STexData data;
  if (!gfImageToTexData(image, data))
    return nullptr;
  t->mbLoaded = 1;
  t->mAPIName = t->mNumber + 1;
  for (int c = 0; c < 3; c++)
    t->mAverageColor[c] = sAverage(data.mAvg[c], false);
  t->mSrcWidth = t->mTexWidth = image->mWidth;
  t->mSrcHeight = t->mTexHeight = image->mHeight;
  t->mPixFormat = data.mFormat;
  t->mTexFlags = flags;
  const uint8_t *pixels = data.mpData, *palette = nullptr;
  if (data.mFormat == TPF_Indexed) {
    palette = data.mpData;
    pixels += TEX_PALETTE_BYTES;
  }
  bool keep = (flags & FT_PALETTE) != 0;
  bool ok = true;
  uint8_t *texels = nullptr;
  int compressedSize = 0;
  if (data.mFormat >= TPF_DXT1 && data.mFormat <= TPF_DXT5) {
    texels = data.mpData;
    data.mpData = nullptr;
    compressedSize = data.mSize;
    t->mTexFlags |= sDXTFlag(data.mFormat);
  } else {
    if (keep)
      ok = data.mFormat == TPF_Indexed ? sKeepPalette(t, palette, pixels, false) : sQuantise(t, data.mFormat, pixels);
    // Loose images add no alpha flag for their palette; 32-bit ones do.
    texels = sTexels(t, data.mFormat, pixels, palette, flags, false);
    if (data.mFormat == TPF_RGBA)
      t->mTexFlags |= FT_ALPHA;
  }
  if (ok && texels)
    D3D_UploadTexture(nullptr, t->mTexWidth, t->mTexHeight, t->mTexFlags, texels, bindFlags, compressedSize, t);
  gfHostFree(data.mpData);
  if (texels != t->mpPixels)
    gfHostFree(texels);
  if (!ok || !texels) {
    t->mbLoaded = 0;
    return nullptr;
  }
  gfRaiseTexCount(t);
  return t;
}

STexPic *gfTextureFromImageOp(CImageFile *image, const char *name, const char *group, int flags, int user, int type)
{
  STexPic *t = gfTextureFromImage(image, name, group, (uint32_t)flags, user, type);
  delete image;
  return t;
}

// ---- the renderer's operations

STexPic *CRender3DD3D::mfLoadTexture(const char *name, uint32_t flags, int bindFlags, int type)
{
  return D3D_LoadTexture(name, flags, bindFlags, type, 0, -1);
}

STexPic *CRender3DD3D::mfLoadPalTexture(const char *name, uint32_t flags, int *apiName, int ignored, int type)
{
  return D3D_LoadPalTexture(name, flags, ignored, type, apiName ? *apiName : 0, -1);
}

namespace
{
// Clamped, built in, alpha, no mips, linear; bound in the alpha column.
const uint32_t kFogFlags = 0x104007;
const int kFogBind = 101;
enum { FOG_W = 256, FOG_H = 32 };
} // namespace

void CRender3DD3D::mfLoadDefaultTextures()
{
  // In this order, so that "T00/notex" takes slot 0.
  mpNoTexture = D3D_LoadTexture("T00/notex", 0x4000, 0, 0, 0, -1);
  mpWhiteTexture = D3D_LoadTexture("T00/white", 0x4003, 101, 0, 0, -1);
  mpDotTexture = D3D_LoadTexture("Lens/dot_r", 0x4000, 0, 0, 0, -1);
  mpFogTexture = D3D_LoadTexture("T00/fog", kFogFlags, kFogBind, 0, 0, -1);
  gfMakeMissingFogRamp(this);
}

void gfMakeMissingFogRamp(CRender3DD3D *r)
{
  // Without a picture of its own (a copy of the no-texture holds no levels)
  // the fog would show the no-texture's opaque texels, or white: a fog
  // volume would be a solid wall of its colour.
  const STexPicD3D *had = gfTexD3D(r ? r->mpFogTexture : nullptr);
  if (!r || (had && (had->mLevels32.Num() > 0 || had->mLevels8.Num() > 0)))
    return;
  uint32_t *fog = (uint32_t *)gfHostAlloc(FOG_W * FOG_H * 4, "malloc");
  if (!fog)
    return;
  gfFillFogRampTexels(fog, FOG_W, FOG_H);
  STexPic *t = D3D_CreateTexture("T00/fog", FOG_W, FOG_H, kFogFlags, (uint8_t *)fog, kFogBind);
  gfHostFree(fog);
  if (t) {
    t->mUserValue = kFogBind;
    r->mpFogTexture = t;
  }
}

void CRender3DD3D::mfPrintTexStatus()
{
  int copies = 0;
  for (int i = CEffector::mFirstCopyEf; i >= 0 && i < 2048 && i < CEffector::mEffectorTable.Num(); i++) {
    if (!CEffector::mEffectorTable[i])
      break;
    copies++;
  }
  const char *fmt[3] = {"Used %d Total Textures\n", "Used %d Total Effectors\n\n", "Used %d Total Copy Effectors\n\n"};
  const int values[3] = {gNumTexPics, CEffector::mNumNormalEfs, copies};
  for (int i = 0; i < 3; i++) {
    char line[64];
    if (gSystemInfo.mTextX)
      *gSystemInfo.mTextX = 4;
    snprintf(line, sizeof(line), fmt[i], values[i]);
    mfPrintText(line, 3, -1, 1);
  }
}
