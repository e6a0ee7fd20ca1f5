// The texture table of the OpenGL package: names to slots, loading from
// ".dtx" packs and loose image files, the built-in textures, the reload
// after a device re-open, the per-unit bind cache, texture generation and
// colour operations.
#include "Textures.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "ConsoleVars.h"
#include "Effector.h"
#include "FogRamp.h"
#include "GLLibrary.h"
#include "HostCalls.h"
#include "ImageFile.h"
#include "Light.h"
#include "LightOGL.h"
#include "Quantize.h"
#include "Render3DOpenGL.h"
#include "RenderBuffer.h"
#include "ResFile.h"
#include "TexImage.h"
#include "TexProcedure.h"
#include "TexRegistry.h"
#include "World.h"

namespace
{
bool sBGRA() { return gGLTexFormat == GL_BGRA_EXT; }

bool sCompressing() { return gRendererGL && (gRendererGL->mFeatures & RFT_COMPRESSED_TEXTURES); }

float sAverage(int byte)
{
  float v = (float)byte / 255.0f;
  return gSystemInfo.mpfnConvertFloat ? gSystemInfo.mpfnConvertFloat(v) : v;
}

void sRaiseCount(const STexPic *t)
{
  if (t->mNumber >= gNumTexPics)
    gNumTexPics = t->mNumber + 1;
}

STexPic *sNewRecord()
{
  STexPic *t = (STexPic *)gfHostAlloc(sizeof(STexPic), "new STexPic");
  if (t) {
    memset(t, 0, sizeof(*t));
    t->mLightmapNum = -1;
  }
  return t;
}

// A full table or a number beyond it gives no record.
const STexLookup kLookup = {"GL_TextureInfoForName", sNewRecord, nullptr, false, false};

// A texture that was not found shows slot 0 under its own names, slot and
// type. The copy owns none of slot 0's buffers.
void sCopyNoTexture(STexPic *t)
{
  STexPic *def = gTexPics[0];
  if (def && def != t) {
    STexPic keep = *t;
    *t = *def;
    memcpy(t->mBaseName, keep.mBaseName, sizeof(t->mBaseName));
    memcpy(t->mFullName, keep.mFullName, sizeof(t->mFullName));
    memcpy(t->mPackName, keep.mPackName, sizeof(t->mPackName));
    t->mNumber = keep.mNumber;
    t->mPicType = keep.mPicType;
    t->mUserValue = keep.mUserValue;
    t->mpPalette = t->mpPixels = t->mpInverseMap = t->mpAlpha = nullptr;
    t->mpPackedPalette = nullptr;
    t->mpNextFrame = nullptr;
  }
  // A missing "T00/notex" itself stays an empty, loaded record with the
  // default flag, so that nothing tries to load it again this session.
  t->mbLoaded = 1;
  t->mTexFlags |= FT_DEFAULT;
  sRaiseCount(t);
}

// The palette in upload order into mpPalette (FT_ALPHA when an entry has
// alpha below 255) and a copy of the indices into mpPixels.
bool sKeepPalette(STexPic *t, const uint8_t *palette, const uint8_t *indices, int w, int h)
{
  gfHostFree(t->mpPalette);
  gfHostFree(t->mpPixels);
  t->mpPalette = (uint8_t *)gfHostAlloc(TEX_PALETTE_BYTES, "malloc");
  t->mpPixels = (uint8_t *)gfHostAlloc((size_t)w * h, "malloc");
  if (!t->mpPalette || !t->mpPixels)
    return false;
  for (int i = 0; i < 256; i++) {
    const uint8_t *p = palette + 4 * i;
    uint8_t *d = t->mpPalette + 4 * i;
    d[0] = sBGRA() ? p[2] : p[0];
    d[1] = p[1];
    d[2] = sBGRA() ? p[0] : p[2];
    d[3] = p[3];
    if (p[3] < 255)
      t->mTexFlags |= FT_ALPHA;
  }
  memcpy(t->mpPixels, indices, (size_t)w * h);
  return true;
}

// RGB or RGBA data quantised to 256 colours into mpPixels and mpPalette.
bool sQuantise(STexPic *t, int format, const uint8_t *pixels, int w, int h)
{
  uint8_t full[TEX_PALETTE_BYTES], *indices = nullptr;
  bool ok = gfTexQuantise(format, pixels, w, h, full, &indices) && sKeepPalette(t, full, indices, w, h);
  delete[] indices;
  return ok;
}

// Texels of a decoded entry (pack layout) handed to the upload. Paletted
// records upload their kept indices; others their upload-order texels.
STexPic *sUploadEntry(STexPic *t, int format, const uint8_t *pixels, const uint8_t *palette, int dxtSize,
                      bool keepPalette)
{
  int w = t->mTexWidth, h = t->mTexHeight;
  if (keepPalette) {
    bool ok = format == TPF_Indexed ? sKeepPalette(t, palette, pixels, w, h) : sQuantise(t, format, pixels, w, h);
    if (!ok)
      return nullptr;
    GL_UploadTexture(nullptr, w, h, t->mTexFlags, t->mpPixels, 0, 0, t, t->mAPIName);
    return t;
  }
  uint8_t *buffer = nullptr;
  if (format >= TPF_DXT1 && format <= TPF_DXT5) {
    buffer = (uint8_t *)gfHostAlloc((size_t)dxtSize, "malloc");
    if (!buffer)
      return nullptr;
    memcpy(buffer, pixels, (size_t)dxtSize);
    t->mTexFlags |= format == TPF_DXT1 ? FT_DXT1 : format == TPF_DXT3 ? FT_DXT3 : FT_DXT5;
  } else if (format == TPF_Indexed || format == TPF_RGB || format == TPF_RGBA) {
    bool anyAlpha = false;
    bool maxAlpha = format == TPF_Indexed && (t->mTexFlags & FT_ALPHA);
    buffer = (uint8_t *)gfTexToUploadOrder(format, pixels, palette, w, h, sBGRA(), maxAlpha, &anyAlpha);
    if (!buffer)
      return nullptr;
    if (format == TPF_RGBA || (format == TPF_Indexed && anyAlpha))
      t->mTexFlags |= FT_ALPHA;
  }
  GL_UploadTexture(nullptr, w, h, t->mTexFlags, buffer, 0, format >= TPF_DXT1 ? dxtSize : 0, t, t->mAPIName);
  // With FT_KEEPDATA the record keeps the texels it was given.
  if (t->mpPixels != buffer)
    gfHostFree(buffer);
  return t;
}

// Algorithm of a pack load: the record filled and uploaded, or null when the
// pack, the member or its data is missing or bad (the caller falls back).
STexPic *sLoadFromPack(STexPic *t, const char *packPath, int apiName, bool keepPalette)
{
  CResFile pack(packPath);
  if (!pack.Open(RA_Read)) {
    gfTexReportUnopenedPack(pack);
    return nullptr;
  }
  char member[TEX_NAME_ROOM + 4];
  int index = -1;
  bool compressed = false;
  if (sCompressing() && !keepPalette) {
    snprintf(member, sizeof(member), "%s_tc", t->mBaseName);
    index = pack.mfFileFind(member);
    compressed = index >= 0;
  }
  if (index < 0)
    index = pack.mfFileFind(t->mBaseName);
  if (index < 0)
    return nullptr;
  int length = 0;
  uint8_t *data = gfTexReadMember(pack, index, &length);
  STexPackHeader h;
  if (!data || !gfReadTexPackHeader(data, length, h) || !gfTexPackEntryFits(h, length)) {
    if (data && gSystemInfo.mLog) {
      gSystemInfo.mLog->mfLog(3, "Bad texture entry '%s' in '%s'\n", t->mBaseName, packPath);
      gfTexReportBadEntry(pack, pack.mfEntry(index)->mName, data, length);
    }
    gfHostFree(data);
    return nullptr;
  }
  (void)compressed;
  bool dxt = h.mFormat >= TPF_DXT1 && h.mFormat <= TPF_DXT5;
  if (keepPalette && (dxt || (h.mFormat != TPF_Indexed && h.mFormat != TPF_RGB && h.mFormat != TPF_RGBA))) {
    gfHostFree(data);
    return nullptr;
  }
  t->mAPIName = apiName ? apiName : t->mNumber + STEX_NAMEBASE;
  for (int c = 0; c < 3; c++)
    t->mAverageColor[c] = sAverage(h.mAvgColor[c]);
  t->mSrcWidth = t->mTexWidth = h.mWidth;
  t->mSrcHeight = t->mTexHeight = h.mHeight;
  t->mPixFormat = h.mFormat;

  const uint8_t *pixels = dxt ? data + TEX_PACK_HEADER : data + h.mDataOffset;
  const uint8_t *palette = nullptr;
  uint8_t *shared = nullptr;
  if (h.mFormat == TPF_Indexed) {
    if (h.mFlags & 1) {
      palette = pixels;
      pixels += TEX_PALETTE_BYTES;
    } else {
      int pi = pack.mfFileFind("Palette");
      int plen = 0;
      shared = pi >= 0 ? gfTexReadMember(pack, pi, &plen) : nullptr;
      if (!shared || plen < TEX_PALETTE_BYTES) {
        gfHostFree(shared);
        gfHostFree(data);
        return nullptr;
      }
      palette = shared;
    }
  }
  STexPic *r = sUploadEntry(t, h.mFormat, pixels, palette, length - TEX_PACK_HEADER, keepPalette);
  gfHostFree(shared);
  gfHostFree(data);
  if (r)
    sRaiseCount(t);
  return r;
}
} // namespace

STexPic *GL_TextureInfoForName(const char *name, int number, int type, char *packPath)
{
  return gfTexInfoForName(name, number, type, packPath, kLookup);
}

STexPic *GL_LoadTexture(const char *name, uint32_t flags, int type, int apiName, int number, int userValue)
{
  char packPath[KOR_MAX_PATH];
  STexPic *t = GL_TextureInfoForName(name, number, type, packPath);
  if (!t || t->mbLoaded)
    return t;
  t->mTexFlags = flags;
  t->mbLoaded = 1;
  t->mUserValue = userValue;
  if (packPath[0] && sLoadFromPack(t, packPath, apiName, false))
    return t;
  t->mbLoaded = 0;
  t->mTexFlags = flags;
  if (STexPic *img = GL_LoadImageFile(t->mFullName, flags, 0, type))
    return img;
  gfTexReportNotFound(t->mFullName);
  sCopyNoTexture(t);
  return t;
}

STexPic *GL_LoadPalTexture(const char *name, uint32_t flags, int type, int apiName, int number)
{
  char packPath[KOR_MAX_PATH];
  STexPic *t = GL_TextureInfoForName(name, number, type, packPath);
  if (!t || t->mbLoaded)
    return t;
  flags |= FT_PALETTE;
  t->mTexFlags = flags;
  t->mbLoaded = 1;
  if (packPath[0] && sLoadFromPack(t, packPath, apiName, true))
    return t;
  t->mbLoaded = 0;
  t->mTexFlags = flags;
  return GL_LoadImageFile(t->mFullName, flags, 0, type);
}

STexPic *GL_LoadImageFile(const char *fullName, uint32_t flags, int, int type)
{
  // The caller may take DXT files the device would only decode.
  bool takeDXT = sCompressing() || (flags & FT_ALLOWDXT);
  return gfTexLoadImageFile(fullName, flags, 0, type, takeDXT, gfTextureFromImage);
}

STexPic *gfTextureFromImage(CImageFile *image, const char *name, const char *, uint32_t flags, int, int type)
{
  if (!image)
    return nullptr;
  STexPic *t = GL_TextureInfoForName(name, -1, type, nullptr);
  if (!t)
    return nullptr;
  if (t->mbLoaded)
    return t;
  // A TIFF is never a texture; the search goes on with the next file.
  if (image->mFormat == EIF_TIF)
    return nullptr;
  STexData data;
  if (!gfImageToTexData(image, data))
    return nullptr;
  t->mbLoaded = 1;
  t->mAPIName = t->mNumber + STEX_NAMEBASE;
  for (int c = 0; c < 3; c++)
    t->mAverageColor[c] = sAverage(data.mAvg[c]);
  t->mSrcWidth = t->mTexWidth = image->mWidth;
  t->mSrcHeight = t->mTexHeight = image->mHeight;
  t->mPixFormat = data.mFormat;
  t->mTexFlags = flags;
  const uint8_t *pixels = data.mpData;
  const uint8_t *palette = nullptr;
  if (data.mFormat == TPF_Indexed) {
    palette = data.mpData;
    pixels += TEX_PALETTE_BYTES;
  }
  bool keep = (flags & FT_PALETTE) && data.mFormat <= TPF_RGBA;
  // A loose 8-bit image given no FT_ALPHA keeps its palette alpha without
  // the flag, unlike a pack entry.
  uint32_t before = t->mTexFlags;
  STexPic *r = sUploadEntry(t, data.mFormat, pixels, palette, data.mSize, keep);
  if (r && !keep && data.mFormat == TPF_Indexed && !(before & FT_ALPHA))
    t->mTexFlags &= ~FT_ALPHA;
  gfHostFree(data.mpData);
  if (!r) {
    t->mbLoaded = 0;
    return nullptr;
  }
  sRaiseCount(t);
  return t;
}

// ---- built-in textures and the reload after a re-open

namespace
{
const char *const kFogName = "T00/fog";

// The fog ramp as a texture: white, its alpha the ramp's amount.
STexPic *sMakeFogTexture()
{
  enum { FOG_W = 256, FOG_H = 32 };
  uint32_t *fog = (uint32_t *)gfHostAlloc(FOG_W * FOG_H * 4, "malloc");
  if (!fog)
    return nullptr;
  gfFillFogRampTexels(fog, FOG_W, FOG_H);
  STexPic *t = GL_UploadTexture(kFogName, FOG_W, FOG_H, FT_CLAMP | FT_DEFAULT | FT_ALPHA | FT_NOMIPS | FT_LINEAR,
                                (uint8_t *)fog, 0, 0, nullptr, 0);
  gfHostFree(fog);
  return t;
}

// The fog texture is made, not loaded: reloads make it again.
bool sIsFogTexture(const char *name) { return !strcasecmp(name, "T00\\fog"); }

} // namespace

void CRender3DOpenGL::mfLoadDefaultTextures()
{
  KOR_GUARD
  mpNoTexture = GL_LoadTexture("T00/notex", FT_DEFAULT, 0, 0, -1, 0);
  mpWhiteTexture = GL_LoadTexture("T00/white", FT_DEFAULT, 0, 0, -1, 0);
  mpDotTexture = GL_LoadTexture("Lens/dot_r", FT_CLAMP | FT_DEFAULT, 0, 0, -1, 0);
  mpFogTexture = sMakeFogTexture();
  KOR_UNGUARD("CRender3DOpenGL::mfLoadDefaultTextures")
}

namespace
{
// What a reload needs of a slot, taken before the slots are refilled.
struct SSaved
{
  char mName[sizeof(STexPic::mFullName)];
  uint32_t mFlags;
  int mAPIName;
  int mType;
};

// The slots in use at the last free noted, and the table emptied for the
// reload; null when nothing was in use.
SSaved *sSnapshot(int *saved)
{
  int count = gSavedNumTexPics > MAX_TEXPICS ? MAX_TEXPICS : gSavedNumTexPics;
  *saved = count;
  if (count <= 0)
    return nullptr;
  SSaved *list = (SSaved *)gfHostAlloc(sizeof(SSaved) * (size_t)count, "malloc");
  if (!list)
    return nullptr;
  for (int i = 0; i < count; i++) {
    STexPic *t = gTexPics[i];
    memset(&list[i], 0, sizeof(list[i]));
    if (t) {
      memcpy(list[i].mName, t->mFullName, sizeof(list[i].mName));
      list[i].mName[sizeof(list[i].mName) - 1] = 0;
      list[i].mFlags = t->mTexFlags;
      list[i].mAPIName = t->mAPIName;
      list[i].mType = t->mPicType;
    }
  }
  gNumTexPics = 0;
  return list;
}
} // namespace

void CRender3DOpenGL::mfReloadDefaults()
{
  int saved = 0;
  SSaved *list = sSnapshot(&saved);
  if (!list)
    return;
  for (int i = 0; i < saved; i++) {
    SSaved &e = list[i];
    if (!e.mName[0] || !(e.mFlags & FT_DEFAULT) || sIsFogTexture(e.mName))
      continue;
    if (e.mFlags & FT_PALETTE)
      GL_LoadPalTexture(e.mName, e.mFlags, e.mType, e.mAPIName, i);
    else
      GL_LoadTexture(e.mName, e.mFlags, e.mType, e.mAPIName, i, 0);
  }
  gfHostFree(list);
  mpFogTexture = sMakeFogTexture();
}

void CRender3DOpenGL::mfReloadTextures()
{
  KOR_GUARD
  // A new context has nothing bound.
  mBoundTextures[0] = mBoundTextures[1] = 0;
  mbCubeOn[0] = mbCubeOn[1] = false;
  int saved = 0;
  SSaved *list = sSnapshot(&saved);
  if (!list)
    return;
  for (int i = 0; i < saved; i++) {
    SSaved &s = list[i];
    if (!s.mName[0] || sIsFogTexture(s.mName))
      continue;
    if (s.mFlags & FT_PALETTE)
      GL_LoadPalTexture(s.mName, s.mFlags, s.mType, s.mAPIName, i);
    else if (s.mFlags & FT_LIGHTMAP) {
      STexPic *t = gTexPics[i];
      gfCopyTexField(t->mBaseName, sizeof(t->mBaseName), s.mName);
      gfCopyTexField(t->mFullName, sizeof(t->mFullName), s.mName);
      t->mPackName[0] = 0;
      t->mAPIName = s.mAPIName;
      t->mTexFlags = FT_LIGHTMAP;
      t->mbLoaded = 1;
      t->mNumber = i;
      sRaiseCount(t);
    } else
      GL_LoadTexture(s.mName, s.mFlags, s.mType, s.mAPIName, i, 0);
  }
  // The lightmaps come back from the level's own data.
  int numLightmaps = gNumLightmaps;
  if (gLightUploader && gpWorld) {
    gLightUploader->mfBeginUpload(gpWorld);
    int k = 0;
    const uint8_t *maps = gpWorld->mpLightmaps;
    for (int i = 0; i < saved; i++) {
      if (!list[i].mName[0] || !(list[i].mFlags & FT_LIGHTMAP))
        continue;
      if (!maps || k >= gpWorld->mNumLightmaps)
        break;
      mfBindTexture(4352 + k);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      glTexImage2D(GL_TEXTURE_2D, 0, (GLint)gLightmapFormat, 128, 128, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                   maps + (size_t)k * 65536);
      k++;
    }
    gLightUploader->mfEndUpload();
  }
  gNumLightmaps = numLightmaps;
  gSavedNumTexPics = 0;
  gfHostFree(list);
  KOR_UNGUARD("CRender3DOpenGL::mfReloadTextures")
}

// ---- renderer operations by name and number

STexPic *CRender3DOpenGL::mfLoadTexture(const char *name, uint32_t flags, int userValue, int type)
{
  return GL_LoadTexture(name, flags, type, 0, -1, userValue);
}

STexPic *CRender3DOpenGL::mfLoadPalTexture(const char *name, uint32_t flags, int *apiName, int, int type)
{
  return GL_LoadPalTexture(name, flags, type, apiName ? *apiName : 0, -1);
}

void CRender3DOpenGL::mfBindTexNum(int apiName, int) { mfBindTexture(apiName); }

int CRender3DOpenGL::mfBindAllTextures()
{
  int count = gNumTexPics > MAX_TEXPICS ? MAX_TEXPICS : gNumTexPics;
  for (int i = 0; i < count; i++) {
    STexPic *t = gTexPics[i];
    if (t && t->mbLoaded && !(t->mTexFlags & FT_DEFAULT))
      mfBindTexture(t->mAPIName);
  }
  return gNumTexPics;
}

void CRender3DOpenGL::mfPrintTexStatus()
{
  int copies = 0;
  for (int i = CEffector::mFirstCopyEf; i >= 0 && i < 2048 && i < CEffector::mEffectorTable.Num(); i++) {
    if (!CEffector::mEffectorTable[i])
      break;
    copies++;
  }
  char line[64];
  const char *fmt[3] = {"Used %d Total Textures\n", "Used %d Total Effectors\n", "Used %d Total Copy Effectors\n\n"};
  const int values[3] = {gNumTexPics, CEffector::mNumNormalEfs, copies};
  for (int i = 0; i < 3; i++) {
    if (gSystemInfo.mTextX)
      *gSystemInfo.mTextX = 4;
    snprintf(line, sizeof(line), fmt[i], values[i]);
    mfPrintText(line, 3, -1, 1);
  }
}

// ---- binding

void CRender3DOpenGL::mfBindTexture(int apiName)
{
  int unit = mCurUnit == 1 ? 1 : 0;
  mfEndCube();
  if (mBoundTextures[unit] == (GLuint)apiName)
    return;
  mBoundTextures[unit] = (GLuint)apiName;
  glBindTexture(GL_TEXTURE_2D, (GLuint)apiName);
}

namespace
{
// The unit's texture matrix while a cube is bound: a layer's coordinates
// are two (s, t) in 0..1, generated as for a flat picture, and they look
// into the cube's "xpos" face at (s, t), the face the Direct3D package draws
// flat: the direction (1, 1 - 2t, 1 - 2s) falls on +X at face (s, t).
// Column by column: s, t, r, q.
const GLfloat kCubeFaceMatrix[16] = {0, 0, -2, 0, 0, -2, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1};

void sLoadTextureMatrix(const GLfloat *m)
{
  glMatrixMode(GL_TEXTURE);
  if (m)
    glLoadMatrixf(m);
  else
    glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
}
} // namespace

// A name that holds a cube map cannot be bound as a 2D texture (the driver
// refuses it): the cube goes on its own target, which the 2D binding cache
// does not see.
void CRender3DOpenGL::mfBindCube(int apiName)
{
  int unit = mCurUnit == 1 ? 1 : 0;
  glBindTexture(GL_TEXTURE_CUBE_MAP_EXT, (GLuint)apiName);
  if (!mbCubeOn[unit]) {
    glEnable(GL_TEXTURE_CUBE_MAP_EXT);
    sLoadTextureMatrix(kCubeFaceMatrix);
  }
  mbCubeOn[unit] = true;
}

void CRender3DOpenGL::mfEndCube()
{
  int unit = mCurUnit == 1 ? 1 : 0;
  if (!mbCubeOn[unit])
    return;
  glDisable(GL_TEXTURE_CUBE_MAP_EXT);
  sLoadTextureMatrix(nullptr);
  mbCubeOn[unit] = false;
}

void GL_BindTexture(int apiName)
{
  if (gRendererGL)
    gRendererGL->mfBindTexture(apiName);
}

void GL_SelectUnit(int unit)
{
  CRender3DOpenGL *r = gRendererGL;
  unit = unit ? 1 : 0;
  if (!r || !glActiveTextureARB || unit == r->mCurUnit)
    return;
  r->mCurUnit = unit;
  glActiveTextureARB(unit ? GL_TEXTURE1_ARB : GL_TEXTURE0_ARB);
  if (glClientActiveTextureARB)
    glClientActiveTextureARB(unit ? GL_TEXTURE1_ARB : GL_TEXTURE0_ARB);
}

void GL_EnableUnit1(int on)
{
  CRender3DOpenGL *r = gRendererGL;
  if (!r || !(r->mFeatures & RFT_MULTITEXTURE))
    return;
  GL_SelectUnit(1);
  if (on) {
    glEnable(GL_TEXTURE_2D);
    return;
  }
  glDisable(GL_TEXTURE_2D);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  GL_SelectUnit(0);
}

namespace
{
void sTexGen(GLenum mode, bool r)
{
  const GLenum coords[3] = {GL_S, GL_T, GL_R};
  const GLenum caps[3] = {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R};
  for (int i = 0; i < 3; i++) {
    bool on = i < 2 || r;
    if (on)
      glTexGeni(coords[i], GL_TEXTURE_GEN_MODE, (GLint)mode);
    if (on)
      glEnable(caps[i]);
    else
      glDisable(caps[i]);
  }
}

void sTexGenOff()
{
  glDisable(GL_TEXTURE_GEN_S);
  glDisable(GL_TEXTURE_GEN_T);
  glDisable(GL_TEXTURE_GEN_R);
}

void sSetUnit(int unit)
{
  if (unit >= 0)
    GL_SelectUnit(unit);
}
} // namespace

int STexLayer::mfBind(int, int unit)
{
  CRender3DOpenGL *r = gRendererGL;
  if (!r)
    return 0;
  sSetUnit(unit);
  if (!mpTexPic)
    return 0;
  int cur = r->mCurUnit == 1 ? 1 : 0;
  if (mpProcedure && CV_r_TexProcedures.mVarInt)
    mpProcedure->mfSetTexture(gEfTime, this, -1);
  else if (CV_r_NoBindTextures.mVarInt && !(mpTexPic->mTexFlags & (FT_LIGHTMAP | FT_DEFAULT)))
    r->mfBindTexture(STEX_NAMEBASE);
  else if (GL_IsCubeName(mpTexPic))
    r->mfBindCube(mpTexPic->mAPIName);
  else
    r->mfBindTexture(mpTexPic->mAPIName);
  if (eGenTC > 6 && r->mTexGenModes[cur] != eGenTC) {
    switch (eGenTC) {
    case 8:
      sTexGen(GL_REFLECTION_MAP_NV, true);
      break;
    case 9:
      sTexGen(GL_EMBOSS_MAP_NV, true);
      break;
    case 10:
      sTexGen(GL_SPHERE_MAP, false);
      break;
    default:
      sTexGenOff();
      break;
    }
    r->mTexGenModes[cur] = eGenTC;
  }
  r->mfSetColorOp(mColorOp, cur);
  return 1;
}

int STexLayer::mfResetTexGen(int unit)
{
  CRender3DOpenGL *r = gRendererGL;
  if (!r)
    return 1;
  sSetUnit(unit);
  int cur = r->mCurUnit == 1 ? 1 : 0;
  if (eGenTC > 6 && r->mTexGenModes[cur] != 7) {
    sTexGenOff();
    r->mTexGenModes[cur] = 7;
  }
  return 1;
}

int STexLayer::mfBindBump(TArray<STexLayer *> *layers, int upload)
{
  CRender3DOpenGL *r = gRendererGL;
  if (!r)
    return 1;
  STexLayer *first = layers && layers->Num() > 0 ? (*layers)[0] : nullptr;
  CTexProcedure *proc = first ? first->mpProcedure : nullptr;
  if (proc && upload && mpTexPic && proc->mpBuffer)
    r->mfUploadTexImage(mpTexPic, proc->mpBuffer, proc->mWidth, proc->mHeight, 0, 160, 0);
  else if (mpTexPic)
    r->mfBindTexture(mpTexPic->mAPIName);
  return 1;
}

void CRender3DOpenGL::mfBindLayerTexture(STexLayer *layer, int a, int b)
{
  CRender3D::mfBindLayerTexture(layer, a, b);
  if (layer)
    layer->mfBind(a, b);
}

namespace
{
void sSetCombine4(GLenum s0, GLenum o0, GLenum s1, GLenum o1, GLenum s2, GLenum o2, GLenum s3, GLenum o3)
{
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE4_NV);
  glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB_EXT, GL_ADD);
  static const GLenum kSource[4] = {GL_SOURCE0_RGB_EXT, GL_SOURCE1_RGB_EXT, GL_SOURCE2_RGB_EXT, GL_SOURCE3_RGB_NV};
  static const GLenum kOperand[4] = {GL_OPERAND0_RGB_EXT, GL_OPERAND1_RGB_EXT, GL_OPERAND2_RGB_EXT,
                                     GL_OPERAND3_RGB_NV};
  const GLenum args[4][2] = {{s0, o0}, {s1, o1}, {s2, o2}, {s3, o3}};
  for (int i = 0; i < 4; i++) {
    glTexEnvi(GL_TEXTURE_ENV, kSource[i], (GLint)args[i][0]);
    glTexEnvi(GL_TEXTURE_ENV, kOperand[i], (GLint)args[i][1]);
  }
}
} // namespace

void CRender3DOpenGL::mfSetColorOp(int op, int unit)
{
  if (unit < 0 || unit >= (int)sizeof(mColorOps) || mColorOps[unit] == op)
    return;
  switch (op) {
  case 0:
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    break;
  case ECO_Add:
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_ADD);
    break;
  case ECO_BlendDiffuseAlpha: // texture x diffuse alpha + diffuse x (1 - diffuse alpha)
    sSetCombine4(GL_TEXTURE, GL_SRC_COLOR, GL_PRIMARY_COLOR_EXT, GL_SRC_ALPHA, GL_PRIMARY_COLOR_EXT, GL_SRC_COLOR,
                 GL_PRIMARY_COLOR_EXT, GL_ONE_MINUS_SRC_ALPHA);
    break;
  case 5: // unit 0 x unit 1 + diffuse x (1 - unit 1)
    sSetCombine4(GL_TEXTURE0_ARB, GL_SRC_COLOR, GL_TEXTURE1_ARB, GL_SRC_COLOR, GL_PRIMARY_COLOR_EXT, GL_SRC_COLOR,
                 GL_TEXTURE1_ARB, GL_ONE_MINUS_SRC_COLOR);
    break;
  default:
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    break;
  }
  mColorOps[unit] = (uint8_t)op;
}
