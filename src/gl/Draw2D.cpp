// The immediate 2D operations between the frame and the unlock: pictures,
// points and line strips in the 2D mode (one unit a pixel, origin top left),
// loading pictures by name, reading a texture back and grabbing the screen.
#include <cstring>

#include "Assert.h"
#include "EfRecords.h"
#include "GLLibrary.h"
#include "Maths.h"
#include "Picture2D.h"
#include "Render3DOpenGL.h"
#include "Textures.h"

namespace {

// The picture state word: bit 0 asks for alpha blending; otherwise the word
// is a render state of its own. Pictures never test depth.
uint32_t sPicState(uint32_t state) { return (state & 1) ? GS_BLEND_2D : state | GS_NODEPTHTEST; }

// Pictures are loaded unmipped and linear.
const uint32_t kPicFlags = FT_DEFAULT | FT_NOMIPS | FT_LINEAR;

void sQuad(const float s[2], const float t[2], int x, int y, int w, int h)
{
  glBegin(GL_QUADS);
  glTexCoord2f(s[0], t[0]);
  glVertex2i(x, y);
  glTexCoord2f(s[1], t[0]);
  glVertex2i(x + w, y);
  glTexCoord2f(s[1], t[1]);
  glVertex2i(x + w, y + h);
  glTexCoord2f(s[0], t[1]);
  glVertex2i(x, y + h);
  glEnd();
}

const float kUnit[2] = {0, 1};

} // namespace

int CRender3DOpenGL::mfDrawPicForTex(STexPic *tex, int x, int y, int w, int h, uint32_t state)
{
  KOR_GUARD
  if (!tex)
    return 0;
  mfState(sPicState(state));
  mfBindTexture(tex->mAPIName);
  sQuad(kUnit, kUnit, x, y, w, h);
  mfBindTexture(0);
  return 1;
  KOR_UNGUARD("CRender3DOpenGL::mfDrawPicForTex")
}

int CRender3DOpenGL::mfDrawPic(int x, int y, int w, int h, uint32_t state)
{
  KOR_GUARD
  mfState(sPicState(state));
  sQuad(kUnit, kUnit, x, y, w, h);
  mfBindTexture(0);
  return 1;
  KOR_UNGUARD("CRender3DOpenGL::mfDrawPic")
}

int CRender3DOpenGL::mfDrawPartialPicForTex(STexPic *tex, SRect *dst, SRect *src, SColorF *color, uint32_t state)
{
  KOR_GUARD
  if (!tex || !dst || !src)
    return 0;
  mfBindTexture(tex->mAPIName);
  const SPicCoords c = gfPartialPicCoords(tex, src);
  const float s[2] = {c.s0, c.s1};
  const float t[2] = {c.t0, c.t1};
  static const SColorF kWhite(1, 1, 1, 1);
  const SColorF &given = color ? *color : kWhite;
  uint32_t word;
  const SColorF *use;
  if (state > 3) {
    word = state;
    use = &given;
  } else {
    word = (state & 1) ? GS_BLEND_2D : GS_NODEPTHTEST;
    use = (state & 2) ? &given : &kWhite;
  }
  mfState(word);
  glColor4f(use->r, use->g, use->b, use->a);
  sQuad(s, t, dst->mX, dst->mY, dst->mWidth, dst->mHeight);
  int unit = mCurUnit == 1 ? 1 : 0;
  mfEndCube();
  if (mBoundTextures[unit]) {
    glBindTexture(GL_TEXTURE_2D, 0);
    mBoundTextures[unit] = 0;
  }
  if (state & 2)
    glColor4f(1, 1, 1, 1);
  return 1;
  KOR_UNGUARD("CRender3DOpenGL::mfDrawPartialPicForTex")
}

int CRender3DOpenGL::mfLoadPic(const char *name, int)
{
  if (!name)
    return 0;
  STexPic *tex = GL_LoadTexture(name, kPicFlags, 0, 0, -1, 0);
  return tex ? tex->mNumber : 0;
}

int CRender3DOpenGL::mfDrawPicForName(const char *name, int x, int y, int w, int h, uint32_t state)
{
  if (!name)
    return 0;
  STexPic *tex = GL_LoadTexture(name, kPicFlags, 0, 0, -1, 0);
  if (!tex)
    return 0;
  return mfDrawPicForTex(tex, x, y, w, h, state);
}

int CRender3DOpenGL::mfGetPicForNum(int num, void **pixels, int *width, int *height, int *apiName)
{
  KOR_GUARD
  // Only a loaded slot of the table names a picture.
  if (num < 0 || num >= gNumTexPics || num >= MAX_TEXPICS || !gTexPics[num])
    return 0;
  STexPic *tex = gTexPics[num];
  if (!glGetTexImage)
    return 0;
  if (pixels) {
    void *block = nullptr;
    if (tex->mTexWidth > 0 && tex->mTexHeight > 0) {
      size_t size = (size_t)tex->mTexWidth * (size_t)tex->mTexHeight * 4;
      block = gSystemInfo.mMemory ? gSystemInfo.mMemory->mfAlloc((int)size, "malloc") : nullptr;
      if (block) {
        mfBindTexture(tex->mAPIName);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, block);
      }
    }
    *pixels = block;
  }
  if (width)
    *width = tex->mTexWidth;
  if (height)
    *height = tex->mTexHeight;
  if (apiName)
    *apiName = tex->mAPIName;
  return 1;
  KOR_UNGUARD("CRender3DOpenGL::mfGetPicForNum")
}

int CRender3DOpenGL::mfReadPixels(uint8_t *buffer)
{
  KOR_GUARD
  // Answered as the Direct3D package answers: 0 for a frame read, a failure
  // (here -1) when nothing was.
  if (!buffer || !glReadPixels || mScreenWidth <= 0 || mScreenHeight <= 0)
    return -1;
  const int w = mScreenWidth, h = mScreenHeight;
  const size_t row = (size_t)w * 4, size = row * (size_t)h;
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, buffer);
  // The device's first row is the bottom of the screen; the host's is the top.
  uint8_t *flipped = new uint8_t[size];
  for (int k = 0; k < h; k++)
    memcpy(flipped + (size_t)(h - 1 - k) * row, buffer + (size_t)k * row, row);
  memcpy(buffer, flipped, size);
  delete[] flipped;
  if (mFeatures & RFT_HWGAMMA)
    for (size_t i = 0; i < size; i += 4)
      for (int c = 0; c < 3; c++)
        buffer[i + c] = mGammaTable[buffer[i + c]];
  return 0;
  KOR_UNGUARD("CRender3DOpenGL::mfReadPixels")
}

static void sDrawVerts(CRender3DOpenGL *r, GLenum mode, SVector3 *points, int count, SColorF *color, uint32_t state)
{
  r->mfState(sPicState(state));
  if (color)
    glColor4f(color->r, color->g, color->b, color->a);
  if (!points || count <= 0)
    return;
  glBegin(mode);
  for (int i = 0; i < count; i++)
    glVertex3fv(&points[i].x);
  glEnd();
}

int CRender3DOpenGL::mfDrawPoints(SVector3 *points, int count, SColorF *color, uint32_t state)
{
  sDrawVerts(this, GL_POINTS, points, count, color, state);
  return 1;
}

int CRender3DOpenGL::mfDrawLineStrip(SVector3 *points, int count, SColorF *color, uint32_t state)
{
  sDrawVerts(this, GL_LINE_STRIP, points, count, color, state);
  return 1;
}
