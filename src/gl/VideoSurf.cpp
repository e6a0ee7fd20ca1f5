// The video surface: one texture of power-of-two size that the host fills
// with decoded movie frames, one frame at a time.
#include <cstring>

#include "ConsoleVars.h"
#include "GLConsoleVars.h"
#include "GLLibrary.h"
#include "HostCalls.h"
#include "Light.h"
#include "Maths.h"
#include "Picture2D.h"
#include "Render3DOpenGL.h"
#include "Textures.h"

namespace {

const char *const kVideoName = "$videoSurf";

uint32_t *gVideoBuffer = nullptr;
GLenum gVideoFormat = GL_RGBA;
GLint gVideoInternalFormat = 3;
// The record of the surface; at most one exists.
STexPic *sVideoPic = nullptr;

// The record of a texture number when it is the video surface.
STexPic *sVideoRecord(int number)
{
  if (!sVideoPic || number < 0 || number >= MAX_TEXPICS || gTexPics[number] != sVideoPic)
    return nullptr;
  return sVideoPic;
}

} // namespace

int CRender3DOpenGL::mfCreateVideoSurf(int width, int height, int bpp, int *widthOut, int *heightOut)
{
  if (bpp == 8)
    return 0;
  // One surface at a time: a second creation replaces the first.
  if (sVideoPic)
    mfDeleteVideoSurf(sVideoPic->mNumber);
  int w, h;
  gfVideoSurfaceSize(width, height, gMaxTexSize, CV_gl_SquareTextures.mVarInt != 0, &w, &h);
  // The name is its slot's, as every table texture's: the driver's own names
  // would collide with the fixed ones the package binds without generating
  // them (lightmaps, terrain tiles).
  STexPic *pic = CLight::mfBuildTexImage(kVideoName, w, h, 0);
  gVideoBuffer = pic ? (uint32_t *)gfHostAlloc((size_t)w * (size_t)h * 4, "new") : nullptr;
  if (!gVideoBuffer) {
    if (pic) {
      gTexPics[pic->mNumber] = nullptr;
      gfHostFree(pic);
    }
    return 0;
  }
  pic->mAPIName = pic->mNumber + STEX_NAMEBASE;
  GLuint name = (GLuint)pic->mAPIName;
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
  // Frame rows are stored bottom-up; the buffer takes them top row first in
  // the upload byte order.
  gfCopyVideoFrame(static_cast<const uint8_t *>(frame), bpp, w, h, reinterpret_cast<uint8_t *>(gVideoBuffer), w * 4,
                   gVideoFormat == GL_BGRA_EXT);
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
