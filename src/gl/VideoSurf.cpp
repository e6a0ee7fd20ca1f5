// The video surface: one texture of power-of-two size that the host fills
// with decoded movie frames, one frame at a time.
#include <cstring>

#include "ConsoleVars.h"
#include "GLConsoleVars.h"
#include "GLLibrary.h"
#include "HostCalls.h"
#include "Light.h"
#include "Maths.h"
#include "Render3DOpenGL.h"
#include "Textures.h"

namespace {

const char *const kVideoName = "$videoSurf";

uint32_t *gVideoBuffer = nullptr;
GLenum gVideoFormat = GL_RGBA;
GLint gVideoInternalFormat = 3;
// The record of the surface; at most one exists.
STexPic *sVideoPic = nullptr;

int sSide(int n)
{
  n = gfNextPowerOf2(n < 1 ? 1 : n);
  return gMaxTexSize > 0 && n > gMaxTexSize ? gMaxTexSize : n;
}

// The record of a texture number when it is the video surface.
STexPic *sVideoRecord(int number)
{
  if (!sVideoPic || number < 0 || number >= MAX_TEXPICS || gTexPics[number] != sVideoPic)
    return nullptr;
  return sVideoPic;
}

// Frame rows are stored bottom-up; the buffer takes them top row first in
// the upload byte order.
void sConvertFrame(const uint8_t *frame, int bits, int w, int h)
{
  const bool bgra = gVideoFormat == GL_BGRA_EXT;
  const size_t rowBytes = (size_t)bits * (size_t)w / 8;
  uint8_t *out = reinterpret_cast<uint8_t *>(gVideoBuffer);
  for (int y = 0; y < h; y++) {
    const uint8_t *src = frame + rowBytes * (size_t)(h - 1 - y);
    uint8_t *dst = out + (size_t)y * (size_t)w * 4;
    for (int x = 0; x < w; x++, dst += 4) {
      if (bits == 32) {
        const uint8_t *p = src + 4 * x;
        if (bgra)
          memcpy(dst, p, 4);
        else
          dst[0] = p[2], dst[1] = p[1], dst[2] = p[0], dst[3] = p[3];
      } else if (bits == 24) {
        const uint8_t *p = src + 3 * x;
        if (bgra)
          dst[0] = p[0], dst[1] = p[1], dst[2] = p[2];
        else
          dst[0] = p[2], dst[1] = p[1], dst[2] = p[0];
        dst[3] = 255;
      } else {
        uint16_t v = (uint16_t)(src[2 * x] | src[2 * x + 1] << 8);
        uint8_t r = (uint8_t)(((v >> 10) & 31) * 8), g = (uint8_t)(((v >> 5) & 31) * 8), b = (uint8_t)((v & 31) * 8);
        if (bgra)
          dst[0] = b, dst[1] = g, dst[2] = r;
        else
          dst[0] = r, dst[1] = g, dst[2] = b;
        dst[3] = 0;
      }
    }
  }
}

} // namespace

int CRender3DOpenGL::mfCreateVideoSurf(int width, int height, int bpp, int *widthOut, int *heightOut)
{
  if (bpp == 8 || !glGenTextures)
    return 0;
  // One surface at a time: a second creation replaces the first.
  if (sVideoPic)
    mfDeleteVideoSurf(sVideoPic->mNumber);
  int w = sSide(width), h = sSide(height);
  if (CV_gl_SquareTextures.mVarInt && w != h)
    w = h = w > h ? w : h;
  GLuint name = 0;
  glGenTextures(1, &name);
  STexPic *pic = CLight::mfBuildTexImage(kVideoName, w, h, (int)name);
  gVideoBuffer = pic ? (uint32_t *)gfHostAlloc((size_t)w * (size_t)h * 4, "new") : nullptr;
  if (!gVideoBuffer) {
    if (pic) {
      gTexPics[pic->mNumber] = nullptr;
      gfHostFree(pic);
    }
    if (glDeleteTextures)
      glDeleteTextures(1, &name);
    return 0;
  }
  memset(gVideoBuffer, 0, (size_t)w * (size_t)h * 4);
  sVideoPic = pic;
  mfBindTexture((int)name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gVideoFormat = gGLTexFormat;
  gVideoInternalFormat =
      CV_r_TextureBits.mVarInt == 16 ? (GLint)GL_RGB5 : CV_r_TextureBits.mVarInt == 32 ? (GLint)GL_RGB8 : 3;
  glTexImage2D(GL_TEXTURE_2D, 0, gVideoInternalFormat, w, h, 0, gVideoFormat, GL_UNSIGNED_BYTE, gVideoBuffer);
  if (widthOut)
    *widthOut = w;
  if (heightOut)
    *heightOut = h;
  return pic->mNumber;
}

void CRender3DOpenGL::mfDeleteVideoSurf(int number)
{
  // Only the surface itself: any other texture number is left alone.
  STexPic *pic = sVideoRecord(number);
  if (!pic)
    return;
  GLuint name = (GLuint)pic->mAPIName;
  if (pic->mbLoaded && glDeleteTextures)
    glDeleteTextures(1, &name);
  for (GLuint &bound : mBoundTextures)
    if (bound == name)
      bound = 0;
  gfHostFree(gVideoBuffer);
  gVideoBuffer = nullptr;
  gTexPics[number] = nullptr;
  gfHostFree(pic);
  sVideoPic = nullptr;
}

void CRender3DOpenGL::mfUpdateVideoSurf(int number, int bpp, void *frame)
{
  STexPic *pic = sVideoRecord(number);
  if (!pic || !pic->mbLoaded || !gVideoBuffer)
    return;
  const int w = pic->mSrcWidth, h = pic->mSrcHeight;
  if (frame && (bpp == 32 || bpp == 24 || bpp == 16))
    sConvertFrame(static_cast<const uint8_t *>(frame), bpp, w, h);
  mfBindTexture(pic->mAPIName);
  if (glTexSubImage2D)
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, gVideoFormat, GL_UNSIGNED_BYTE, gVideoBuffer);
}

// Freeing the textures takes the surface with them: its buffer goes, and
// its record is not made again by a reload (the host makes a new surface).
void GL_ReleaseVideoSurf()
{
  if (!sVideoPic)
    return;
  gfHostFree(gVideoBuffer);
  gVideoBuffer = nullptr;
  sVideoPic->mFullName[0] = 0;
  sVideoPic->mBaseName[0] = 0;
  sVideoPic = nullptr;
}
