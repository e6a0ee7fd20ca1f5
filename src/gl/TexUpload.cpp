// Texture upload: final size and resampling, software gamma, internal
// formats, 2D and cube targets, mipmap chains (box or tent), compressed and
// paletted uploads, the filter table and the renderer operations that make
// or replace textures from memory.
#include <cstring>
#include <strings.h>

#include "ConsoleVars.h"
#include "DDSDecode.h"
#include "EfRecords.h"
#include "GLConsoleVars.h"
#include "GLLibrary.h"
#include "HostCalls.h"
#include "NormalMaps.h"
#include "Render3DOpenGL.h"
#include "TexImage.h"
#include "Textures.h"
#include "World.h"

uint32_t gTexExpandBuffer[TEX_EXPAND_TEXELS];

namespace
{
const struct
{
  const char *mName;
  GLenum mMin, mMag;
} kFilters[] = {
    {"GL_NEAREST", GL_NEAREST, GL_NEAREST},
    {"GL_LINEAR", GL_LINEAR, GL_LINEAR},
    {"GL_NEAREST_MIPMAP_NEAREST", GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST},
    {"GL_LINEAR_MIPMAP_NEAREST", GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR},
    {"GL_NEAREST_MIPMAP_LINEAR", GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST},
    {"GL_LINEAR_MIPMAP_LINEAR", GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR},
};

const GLenum kCubeWraps[3] = {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R};
const char *const kCubeFaces[6] = {"xpos", "xneg", "ypos", "yneg", "zpos", "zneg"};

int sFeatures() { return gRendererGL ? gRendererGL->mFeatures : 0; }

// Levels of a full chain down to 1 x 1.
int sChainLength(int w, int h)
{
  int n = 1;
  while (w > 1 || h > 1) {
    w = gfMipSide(w);
    h = gfMipSide(h);
    n++;
  }
  return n;
}

GLint sInternalFormat(bool alpha)
{
  switch (CV_r_TextureBits.mVarInt) {
  case 16:
    return alpha ? (GLint)GL_RGBA4 : (GLint)GL_RGB5;
  case 32:
    return alpha ? (GLint)GL_RGBA8 : (GLint)GL_RGB8;
  default:
    return alpha ? 4 : 3;
  }
}

// Whether decoded DXT texels hold an alpha the texture must keep.
bool sDecodedHasAlpha(const uint32_t *texels, int w, int h, uint32_t flags)
{
  if (flags & (FT_ALPHA | FT_DXT3 | FT_DXT5))
    return true;
  for (size_t i = 0, n = (size_t)w * (size_t)h; i < n; i++)
    if ((texels[i] >> 24) != 0xFF)
      return true;
  return false;
}

// Algorithm of the final size; sides never below 1.
void sFinalSize(const STexPic *pic, int &w, int &h)
{
  w = GL_RoundSize(w);
  h = GL_RoundSize(h);
  if (w > gMaxTexSize && gMaxTexSize > 0)
    w = gMaxTexSize;
  if (h > gMaxTexSize && gMaxTexSize > 0)
    h = gMaxTexSize;
  bool halve = true;
  if (CV_gl_SquareTextures.mVarInt && w != h) {
    if (CV_gl_Round_Down.mVarInt) {
      w = h = w < h ? w : h;
      halve = false;
    } else
      w = h = w > h ? w : h;
  }
  uint32_t f = pic->mTexFlags;
  if (halve && ((!(f & (FT_FULLRES | FT_SKY | FT_DEFAULT)) && !CV_r_TexResolution.mVarInt) ||
                ((f & FT_SKY) && !CV_r_SkyQuality.mVarInt))) {
    w /= 2;
    h /= 2;
  }
  if (w < 1)
    w = 1;
  if (h < 1)
    h = 1;
}

// The cube face a cube record's name ends in, -1 for none.
int sCubeFace(const STexPic *pic)
{
  size_t n = strlen(pic->mFullName);
  if (n < 4)
    return -1;
  for (int f = 0; f < 6; f++)
    if (!strcasecmp(pic->mFullName + n - 4, kCubeFaces[f]))
      return f;
  return -1;
}

// The "xpos" record of a cube face's set: its API name names the cube.
int sCubeName(const STexPic *pic)
{
  char name[sizeof(pic->mFullName)];
  memcpy(name, pic->mFullName, sizeof(name));
  size_t n = strlen(name);
  memcpy(name + n - 4, "xpos", 4);
  int count = gNumTexPics > MAX_TEXPICS ? MAX_TEXPICS : gNumTexPics;
  for (int i = 0; i < count; i++) {
    const STexPic *t = gTexPics[i];
    if (t && t->mbLoaded && t->mPicType == ETT_Cube && !strcasecmp(t->mFullName, name))
      return t->mAPIName;
  }
  return 0;
}

void sSetFilters(GLenum target, const STexPic *pic, uint32_t flags)
{
  CRender3DOpenGL *r = gRendererGL;
  if (flags & FT_LINEAR || !r) {
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  } else {
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, (GLint)r->mMinFilter);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, (GLint)r->mMagFilter);
    if (r->mFeatures & RFT_ANISOTROPIC)
      glTexParameterf(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, CV_r_Texture_Filter_Anisotropic.mVarInt ? 2.0f : 1.0f);
  }
  (void)pic;
}

// DXT levels from consecutive parts of the data while they fit.
int sUploadCompressed(GLenum target, const uint8_t *data, int size, int w, int h, uint32_t flags)
{
  int format = flags & FT_DXT1 ? TPF_DXT1 : flags & FT_DXT3 ? TPF_DXT3 : TPF_DXT5;
  GLenum internal = format == TPF_DXT1   ? GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
                    : format == TPF_DXT3 ? GL_COMPRESSED_RGBA_S3TC_DXT3_EXT
                                         : GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
  if (!glCompressedTexImage2DARB)
    return 0;
  bool one = flags & (FT_FULLRGBA | FT_NOMIPS);
  int64_t at = 0;
  int level = 0;
  while (w || h) {
    int cw = w ? w : 1, ch = h ? h : 1;
    int64_t need = gfDXTLevelSize(format, cw, ch);
    // A level the data cannot hold is never handed to the driver.
    if (at + need > size)
      break;
    glCompressedTexImage2DARB(target, level, internal, cw, ch, 0, (GLsizei)need, data + at);
    at += need;
    level++;
    if (one || at >= size)
      break;
    w >>= 1;
    h >>= 1;
  }
  return level;
}

int sUploadPaletted(GLenum target, STexPic *pic, uint32_t flags)
{
  int w = pic->mTexWidth, h = pic->mTexHeight;
  bool mips = CV_gl_MipProcedures.mVarInt && !(pic->mTexFlags & FT_NOMIPS);
  if ((flags & FT_HWPALETTE) && (sFeatures() & RFT_PALETTED_TEXTURES) && glColorTableEXT) {
    // The inverse map is made when the mipmaps first need it.
    if (!gfTexPackPalette(pic))
      return 0;
    glColorTableEXT(target, GL_RGBA, 256, gGLTexFormat, GL_UNSIGNED_BYTE, pic->mpPalette);
    if (mips)
      return GL_BuildPalettedMipmaps(target, pic, pic->mpPixels, 0);
    GL_UploadIndexLevel(target, 0, w, h, pic->mpPixels, 0);
    return 1;
  }
  // Larger images than the shared scratch get a buffer of their own.
  size_t count = (size_t)w * (size_t)h;
  uint32_t *texels = count <= TEX_EXPAND_TEXELS ? gTexExpandBuffer : (uint32_t *)gfHostAlloc(count * 4, "malloc");
  if (!texels)
    return 0;
  gfExpandPalette(pic->mpPixels, (int)count, pic->mpPalette, texels);
  GLint comps = flags & FT_ALPHA ? 4 : 3;
  int levels = 1;
  if (mips)
    levels = GL_BuildMipmaps(target, texels, w, h, comps, pic);
  else
    glTexImage2D(target, 0, comps, w, h, 0, gGLTexFormat, GL_UNSIGNED_BYTE, texels);
  if (texels != gTexExpandBuffer)
    gfHostFree(texels);
  return levels;
}

void sUploadNormalMap(STexPic *pic, const uint32_t *texels, int apiName)
{
  uint8_t *heights = gfExtractChannel(texels, pic->mTexWidth, pic->mTexHeight, pic->mTexFlags);
  if (!heights)
    return;
  SHeightMap map = {pic->mTexWidth, pic->mTexHeight, heights};
  if (gRendererGL)
    gRendererGL->mfBindTexture(apiName);
  const float scale[3] = {0, 0, 0};
  GL_UploadHeightMap(map, scale, !(pic->mTexFlags & FT_NOMIPS), 0, GL_RGB8, 0);
  gfHostFree(heights);
}
} // namespace

bool GL_FindTextureFilter(const char *name, GLenum *minFilter, GLenum *magFilter)
{
  for (auto &f : kFilters)
    if (name && !strcasecmp(name, f.mName)) {
      *minFilter = f.mMin;
      *magFilter = f.mMag;
      return true;
    }
  return false;
}

int GL_RoundSize(int n)
{
  if (n <= 0)
    return 0;
  if (n > (1 << 30))
    n = 1 << 30;
  int p = 1;
  while (p < n)
    p <<= 1;
  if (CV_gl_Round_Down.mVarInt && p > n)
    p >>= 1;
  return p;
}

namespace
{
// The chain below level 0: each level reduced from the previous one into
// two alternating scratch buffers and handed on; the level count.
template <class T, class Reduce, class Upload>
int sMipChain(const T *data, int w, int h, Reduce reduce, Upload upload)
{
  size_t half = (size_t)gfMipSide(w) * (size_t)gfMipSide(h);
  T *a = (T *)gfHostAlloc(half * sizeof(T), "malloc");
  T *b = (T *)gfHostAlloc(half * sizeof(T), "malloc");
  const T *prev = data;
  int levels = 1;
  while (a && b && (w > 1 || h > 1)) {
    reduce(prev, w, h, a);
    w = gfMipSide(w);
    h = gfMipSide(h);
    upload(levels++, w, h, a);
    T *t = a;
    a = b;
    b = t;
    prev = b;
  }
  gfHostFree(a);
  gfHostFree(b);
  return levels;
}
} // namespace

int GL_BuildMipmaps(GLenum target, const uint32_t *data, int w, int h, GLint internalFormat, const STexPic *pic)
{
  glTexImage2D(target, 0, internalFormat, w, h, 0, gGLTexFormat, GL_UNSIGNED_BYTE, data);
  bool box = CV_r_SimpleMipmaps.mVarInt || (pic && (pic->mTexFlags & FT_BOXMIPS));
  return sMipChain(data, w, h, box ? gfMipBox : gfMipTent, [&](int level, int lw, int lh, const uint32_t *p) {
    glTexImage2D(target, level, internalFormat, lw, lh, 0, gGLTexFormat, GL_UNSIGNED_BYTE, p);
  });
}

void GL_UpdateMipmaps(const uint32_t *data, int w, int h)
{
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, gGLTexFormat, GL_UNSIGNED_BYTE, data);
  sMipChain(data, w, h, gfMipBox, [](int level, int lw, int lh, const uint32_t *p) {
    glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, lw, lh, gGLTexFormat, GL_UNSIGNED_BYTE, p);
  });
}

void GL_UploadIndexLevel(GLenum target, int level, int lw, int lh, const uint8_t *p, int subImage)
{
  // Rows of indices are read at the default unpack alignment of 4: a level
  // whose rows are no multiple of that goes with its rows padded, else the
  // driver reads past each row and takes the wrong indices for the next.
  uint8_t *padded = nullptr;
  if (lw % 4 && lh > 1) {
    const size_t stride = ((size_t)lw + 3) & ~(size_t)3;
    padded = (uint8_t *)gfHostAlloc(stride * (size_t)lh, "malloc");
    if (!padded)
      return;
    for (int y = 0; y < lh; y++)
      memcpy(padded + (size_t)y * stride, p + (size_t)y * (size_t)lw, (size_t)lw);
    p = padded;
  }
  if (subImage)
    glTexSubImage2D(target, level, 0, 0, lw, lh, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, p);
  else
    glTexImage2D(target, level, GL_COLOR_INDEX8_EXT, lw, lh, 0, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, p);
  gfHostFree(padded);
}

int GL_BuildPalettedMipmaps(GLenum target, STexPic *pic, const uint8_t *indices, int subImage)
{
  auto upload = [&](int level, int lw, int lh, const uint8_t *p) {
    GL_UploadIndexLevel(target, level, lw, lh, p, subImage);
  };
  upload(0, pic->mTexWidth, pic->mTexHeight, indices);
  if (!gfTexInverseMap(pic))
    return 1;
  auto halve = [pic](const uint8_t *src, int w, int h, uint8_t *dst) { gfHalvePaletted(pic, src, w, h, dst); };
  return sMipChain(indices, pic->mTexWidth, pic->mTexHeight, halve, upload);
}

STexPic *GL_UploadTexture(const char *name, int width, int height, uint32_t flags, uint8_t *data, int,
                          int compressedSize, STexPic *pic, int apiName)
{
  if (!pic) {
    pic = GL_TextureInfoForName(name, -1, 0, nullptr);
    if (!pic)
      return nullptr;
    pic->mTexFlags = flags;
    pic->mbLoaded = 1;
    pic->mSrcWidth = pic->mTexWidth = width;
    pic->mSrcHeight = pic->mTexHeight = height;
    pic->mAPIName = apiName = pic->mNumber + STEX_NAMEBASE;
    pic->mPixFormat = TPF_RGBA;
    if (pic->mNumber >= gNumTexPics)
      gNumTexPics = pic->mNumber + 1;
  }
  pic->mCompressedSize = compressedSize;
  if (!data)
    return pic;
  int w = pic->mTexWidth, h = pic->mTexHeight;
  if (w <= 0 || h <= 0 || w > TEX_MAX_SIDE || h > TEX_MAX_SIDE)
    return pic;
  if (flags & FT_KEEPCHANNEL) {
    gfHostFree(pic->mpPixels);
    pic->mpPixels = gfExtractChannel((const uint32_t *)data, w, h, pic->mTexFlags);
  }
  if (flags & FT_KEEPDATA) {
    // The texels given are kept instead of a channel extracted above.
    if (pic->mpPixels != data)
      gfHostFree(pic->mpPixels);
    pic->mpPixels = data;
    return pic;
  }
  bool dxt = flags & FT_DXT;
  bool paletted = pic->mpPalette && pic->mpPixels && !(flags & FT_KEEPCHANNEL);
  bool bump = pic->mPicType == ETT_Bump || pic->mPicType == ETT_Normal;
  CRender3DOpenGL *r = gRendererGL;
  uint32_t *work = nullptr;       // a block of the upload's own
  const uint32_t *texels = nullptr; // what goes up: the caller's or work

  if (!dxt && !paletted) {
    size_t count = (size_t)w * (size_t)h;
    texels = (const uint32_t *)(const void *)data;
    gfHostFree(pic->mpAlpha);
    pic->mpAlpha = nullptr;
    if (flags & FT_ALPHA)
      pic->mpAlpha = gfExtractChannel(texels, w, h, FT_CHANNEL_ALPHA);
    bool noGamma = (pic->mTexFlags & FT_NOGAMMA) && !(pic->mTexFlags & FT_DEFAULT);
    if (r && !(r->mFeatures & RFT_HWGAMMA) && !noGamma && !bump &&
        gfGammaTablesChange(r->mGammaTable, r->mIntensityTable)) {
      // The caller's pixels stay as given: the tables change a copy.
      work = (uint32_t *)gfHostAlloc(count * 4, "malloc");
      if (!work)
        return pic;
      memcpy(work, data, count * 4);
      gfApplyGammaTables(work, (int)count, r->mGammaTable, r->mIntensityTable);
      texels = work;
    }
    int fw = w, fh = h;
    sFinalSize(pic, fw, fh);
    if (fw != w || fh != h) {
      uint32_t *resized = (uint32_t *)gfHostAlloc((size_t)fw * fh * 4, "malloc");
      if (!resized) {
        gfHostFree(work);
        return pic;
      }
      txImgResample(resized, fw, fh, texels, w, h);
      gfHostFree(work);
      texels = work = resized;
      pic->mTexWidth = w = fw;
      pic->mTexHeight = h = fh;
    }
  }
  GLint internal = sInternalFormat(flags & FT_ALPHA);
  if (gSystemInfo.mNoVideo) {
    gfHostFree(work);
    return pic;
  }

  if (bump) {
    sUploadNormalMap(pic, texels, apiName);
    gfHostFree(work);
    return pic;
  }
  GLenum target = GL_TEXTURE_2D;
  int face = pic->mPicType == ETT_Cube ? sCubeFace(pic) : -1;
  if (face >= 0) {
    target = GL_TEXTURE_CUBE_MAP_POSITIVE_X_EXT + (GLenum)face;
    // The faces go into the cube their own "xpos" face names, whatever
    // cube happens to be bound.
    int cube = face == 0 ? apiName : sCubeName(pic);
    if (!cube) {
      gfHostFree(work);
      return pic;
    }
    glBindTexture(GL_TEXTURE_CUBE_MAP_EXT, (GLuint)cube);
  } else if (pic->mPicType != ETT_Cube && r)
    r->mfBindTexture(apiName);

  int levels = 1;
  if (dxt && (sFeatures() & RFT_COMPRESSED_TEXTURES)) {
    levels = sUploadCompressed(target, data, compressedSize, w, h, flags);
  } else {
    if (dxt) {
      texels = work = GL_DecodeDXT(data, pic, compressedSize);
      if (!work)
        return pic;
      // Decoded blocks keep the alpha they carry, as the compressed formats
      // do on the device: DXT3 and DXT5 always, DXT1 where a block is cut out.
      if (sDecodedHasAlpha(work, w, h, flags))
        internal = sInternalFormat(true);
    }
    if (paletted && !dxt)
      levels = sUploadPaletted(target, pic, flags);
    else if (flags & FT_FULLRGBA)
      glTexImage2D(target, 0, 4, w, h, 0, gGLTexFormat, GL_UNSIGNED_BYTE, texels);
    else if (flags & FT_NOMIPS)
      glTexImage2D(target, 0, internal, w, h, 0, gGLTexFormat, GL_UNSIGNED_BYTE, texels);
    else
      levels = GL_BuildMipmaps(target, texels, w, h, internal, pic);
  }

  if (face == 5)
    for (GLenum wrap : kCubeWraps)
      glTexParameteri(GL_TEXTURE_CUBE_MAP_EXT, wrap, GL_CLAMP_TO_EDGE);
  if (target == GL_TEXTURE_2D) {
    sSetFilters(GL_TEXTURE_2D, pic, flags);
    // A short chain under a mipmap filter would leave the texture
    // incomplete (drawn as if untextured): the last level uploaded ends it.
    if (levels > 0 && levels < sChainLength(w, h))
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, levels - 1);
    if (flags & FT_CLAMP) {
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, kClampWrap);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, kClampWrap);
    }
  }
  gfHostFree(work);
  return pic;
}

// ---- renderer operations

STexPic *CRender3DOpenGL::mfCreateTexture(const char *name, int width, int height, uint32_t flags, uint8_t *data,
                                          int)
{
  return GL_UploadTexture(name, width, height, flags, data, 0, 0, nullptr, 0);
}

int CRender3DOpenGL::mfReplaceTexture(int apiName, int width, int height, STexPic *tex, uint8_t *data,
                                      int compressedSize)
{
  if (!tex)
    return 0;
  int savedW = tex->mTexWidth, savedH = tex->mTexHeight, savedSize = tex->mCompressedSize;
  tex->mTexWidth = width;
  tex->mTexHeight = height;
  STexPic *r = GL_UploadTexture(nullptr, width, height, tex->mTexFlags, data, tex->mUserValue, compressedSize, tex,
                                apiName);
  tex->mTexWidth = savedW;
  tex->mTexHeight = savedH;
  tex->mCompressedSize = savedSize;
  return r ? 1 : 0;
}

int CRender3DOpenGL::mfUpdateTexData(int apiName, uint8_t *data, int width, int height, int, int)
{
  if (!data || width <= 0 || height <= 0)
    return 0;
  mfBindTexture(apiName);
  if (CV_gl_MipProcedures.mVarInt && gpWorld)
    GL_UpdateMipmaps((const uint32_t *)data, width, height);
  else
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, gGLTexFormat, GL_UNSIGNED_BYTE, data);
  return 1;
}

int CRender3DOpenGL::mfUploadTexImage(STexPic *tex, uint8_t *data, int width, int height, int, int mode,
                                      int paletted)
{
  if (!tex || !data || width <= 0 || height <= 0)
    return 0;
  mfBindTexture(tex->mAPIName);
  bool mips = CV_gl_MipProcedures.mVarInt && gpWorld;
  if (mode == 160) {
    GL_UploadNormalMapRGBA(data, width, height, width, height, 4.0f, CV_gl_MipProcedures.mVarInt ? 0 : 3, 1);
    return 1;
  }
  auto linear = [] {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  };
  if (paletted) {
    if (mips && !(tex->mTexFlags & FT_NOMIPS)) {
      GL_BuildPalettedMipmaps(GL_TEXTURE_2D, tex, data, 1);
      sSetFilters(GL_TEXTURE_2D, tex, 0);
    } else {
      GL_UploadIndexLevel(GL_TEXTURE_2D, 0, width, height, data, 1);
      linear();
    }
  } else if (mips) {
    GL_UpdateMipmaps((const uint32_t *)data, width, height);
  } else {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, gGLTexFormat, GL_UNSIGNED_BYTE, data);
    linear();
  }
  return 1;
}

bool GL_IsCubeName(const STexPic *pic) { return pic && pic->mPicType == ETT_Cube && sCubeFace(pic) == 0; }

void CRender3DOpenGL::mfSetTextureFilter(const char *name)
{
  GLenum minFilter, magFilter;
  if (!GL_FindTextureFilter(name, &minFilter, &magFilter)) {
    gfHostLog(3, "Bad texture filter name <%s>\n", name ? name : "");
    return;
  }
  mMinFilter = minFilter;
  mMagFilter = magFilter;
  int count = gNumTexPics > MAX_TEXPICS ? MAX_TEXPICS : gNumTexPics;
  for (int i = 0; i < count; i++) {
    STexPic *t = gTexPics[i];
    if (!t || !t->mbLoaded || (t->mTexFlags & (FT_LINEAR | FT_LIGHTMAP)) || GL_IsCubeName(t))
      continue;
    mfBindTexture(t->mAPIName);
    sSetFilters(GL_TEXTURE_2D, t, t->mTexFlags);
  }
}

uint32_t *GL_DecodeDXT(const uint8_t *data, const STexPic *pic, int compressedSize)
{
  if (!pic)
    return nullptr;
  uint32_t f = pic->mTexFlags;
  uint32_t format = f & FT_DXT1 ? DDSF_DXT1 : f & FT_DXT3 ? DDSF_DXT3 : DDSF_DXT5;
  return gfDecodeDXT(data, compressedSize, pic->mTexWidth, pic->mTexHeight, format, gGLTexFormat == GL_BGRA_EXT);
}
