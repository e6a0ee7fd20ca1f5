// The OpenGL lightmap uploader: each 128 x 128 block becomes a texture of the
// lightmap table, and a lightmap whose styles changed is rebuilt either on
// the device, in an off-screen pixel buffer that shares the textures, or by
// the processor pass from the level's own lightmap data.
#include "LightOGL.h"

#include <cstdio>
#include <initializer_list>

#include "Assert.h"

#include "Effector.h"
#include "GLLibrary.h"
#include "GLLog.h"
#include "Render3DOpenGL.h"
#include "TexPic.h"
#include "Textures.h"
#include "View.h"
#include "World.h"

int gLightmapNameBase;
int gLightmapFormat = 3;
SPBuffer *gPBuffer;

namespace {
enum : int
{
  WGL_SUPPORT_OPENGL_ARB = 0x2010,
  WGL_DOUBLE_BUFFER_ARB = 0x2011,
  WGL_PIXEL_TYPE_ARB = 0x2013,
  WGL_ACCUM_BITS_ARB = 0x201D,
  WGL_DEPTH_BITS_ARB = 0x2022,
  WGL_STENCIL_BITS_ARB = 0x2023,
  WGL_TYPE_RGBA_ARB = 0x202B,
  WGL_TYPE_COLORINDEX_ARB = 0x202C,
  WGL_DRAW_TO_PBUFFER_ARB = 0x202D,
  WGL_PBUFFER_WIDTH_ARB = 0x2034,
  WGL_PBUFFER_HEIGHT_ARB = 0x2035,
  WGL_PBUFFER_LOST_ARB = 0x2036,
};
enum : GLenum
{
  kTexEnvMode = 0x2200,   // GL_TEXTURE_ENV_MODE
  kTexEnv = 0x2300,       // GL_TEXTURE_ENV
  kModulate = 0x2100,     // GL_MODULATE
  kReplace = 0x1E01,      // GL_REPLACE
  kBlend = 0x0BE2,        // GL_BLEND
  kDepthTest = 0x0B71,    // GL_DEPTH_TEST
  kCullFace = 0x0B44,     // GL_CULL_FACE
  kScissor = 0x0C11,      // GL_SCISSOR_TEST
  kAlphaTest = 0x0BC0,    // GL_ALPHA_TEST
  kFog = 0x0B60,          // GL_FOG
  kLighting = 0x0B50,     // GL_LIGHTING
  kOne = 1,               // GL_ONE
};

void sLog(int level, const char *text)
{
  if (gSystemInfo.mLog)
    gSystemInfo.mLog->mfLog(level, "%s", text);
}

bool sPBuffersPresent()
{
  return wglChoosePixelFormatARB && wglCreatePbufferARB && wglGetPbufferDCARB && wglReleasePbufferDCARB &&
         wglDestroyPbufferARB && wglQueryPbufferARB;
}

// The level's unstyled texels of a lightmap, or null.
const uint8_t *sLevelLightmap(int n)
{
  if (!gpWorld || !gpWorld->mpLightmaps || n < 0 || n >= gpWorld->mNumLightmaps)
    return nullptr;
  return gpWorld->mpLightmaps + (size_t)n * 65536;
}

void sBindLightmap(int apiName)
{
  if (gRendererGL)
    gRendererGL->mfBindTexture(apiName);
  else
    glBindTexture(GL_TEXTURE_2D, (GLuint)apiName);
}

// Output of the processor pass.
uint8_t sLightOut[128 * 128 * 4];

void sUpdateOnCpu(STexPic *lightmap, SWorldSurface *chain)
{
  const uint8_t *base = sLevelLightmap(lightmap->mLightmapNum);
  for (SWorldSurface *s = chain; s; s = s->mpNextStyled) {
    SLightRect r;
    if (!gfBuildStyledRect(base, s, &r, sLightOut))
      continue;
    sBindLightmap(lightmap->mAPIName);
    glTexSubImage2D(GL_TEXTURE_2D, 0, r.mX, r.mY, r.mWidth, r.mHeight, GL_RGBA, GL_UNSIGNED_BYTE, sLightOut);
  }
}

// One textured quad in pixel-buffer texels: x, y, w, h there, from s, t of
// the bound 128 x 128 texture.
void sQuad(float x, float y, float w, float h, float s, float t)
{
  const float k = 1.0f / 128;
  glBegin(GL_QUADS);
  glTexCoord2f(s * k, t * k);
  glVertex2f(x, y);
  glTexCoord2f((s + w) * k, t * k);
  glVertex2f(x + w, y);
  glTexCoord2f((s + w) * k, (t + h) * k);
  glVertex2f(x + w, y + h);
  glTexCoord2f(s * k, (t + h) * k);
  glVertex2f(x, y + h);
  glEnd();
}

// The state the device pass draws with, set in the pixel buffer's own
// context: the renderer's caches describe the main context and are never
// touched here, so they stay true once the main context is current again.
void sPassState()
{
  glViewport(0, 0, 128, 128);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // Rows of the pixel buffer are rows of the texture, as the copy reads them.
  glOrtho(0, 128, 0, 128, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  for (GLenum cap : {kBlend, kDepthTest, kCullFace, kScissor, kAlphaTest, kFog, kLighting})
    glDisable(cap);
  glEnable(GL_TEXTURE_2D);
  glColor4f(1, 1, 1, 1);
}

void sUpdateOnDevice(STexPic *lightmap, SWorldSurface *chain)
{
  sPassState();
  glBindTexture(GL_TEXTURE_2D, (GLuint)lightmap->mAPIName);
  // The texture holds the last styled result: start again from the level's
  // unstyled texels.
  if (const uint8_t *base = sLevelLightmap(lightmap->mLightmapNum))
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 128, 128, GL_RGBA, GL_UNSIGNED_BYTE, base);
  glTexEnvi(kTexEnv, kTexEnvMode, kReplace);
  sQuad(0, 0, 128, 128, 0, 0);
  glTexEnvi(kTexEnv, kTexEnvMode, kModulate);
  glEnable(kBlend);
  glBlendFunc(kOne, kOne);
  for (SWorldSurface *s = chain; s; s = s->mpNextStyled) {
    SLightRect r;
    if (!gfStyleBounds(s, &r))
      continue;
    for (int i = 0; i < s->mNumStyles; i++) {
      const SSurfLightStyle &rec = s->mpStyles[i];
      const float *c = rec.mCachedColor;
      if ((c[0] == 0 && c[1] == 0 && c[2] == 0) || !rec.mpBlock)
        continue;
      glBindTexture(GL_TEXTURE_2D, (GLuint)rec.mpBlock->mAPIName);
      glColor4f(c[0], c[1], c[2], 1);
      sQuad((float)rec.mX, (float)rec.mY, (float)rec.mWidth, (float)rec.mHeight, (float)rec.mBlockX,
            (float)rec.mBlockY);
    }
  }
  glDisable(kBlend);
  glBindTexture(GL_TEXTURE_2D, (GLuint)lightmap->mAPIName);
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 128, 128);
  glFlush();
}
} // namespace

int CLightOGL::mfBeginUpload(CModelBsp *)
{
  KOR_GUARD
  if (gPBuffer) {
    gPBuffer->mfCheckLost();
  } else if (sPBuffersPresent()) {
    gPBuffer = new SPBuffer(128, 128, 1);
    if (gPBuffer && gPBuffer->mfCreate(1)) {
      gPBuffer->mfCheckLost();
    } else if (gPBuffer) {
      gPBuffer->mfRelease();
      delete gPBuffer;
      gPBuffer = nullptr;
    }
  }
  gfRestartFrameNumbers(1);
  GL_EnableUnit1(1);
  GL_SelectUnit(1);
  int previous = gLightmapNameBase;
  if (!gLightmapNameBase)
    gLightmapNameBase = 4352;
  gNumLightmaps = 0;
  gLightmapFormat = 3;
  return previous;
  KOR_UNGUARD("CLightOGL::mfBeginUpload")
}

void CLightOGL::mfUploadBlock(const uint8_t *block)
{
  KOR_GUARD
  // The table is full: the block has no number to be found by.
  if (gNumLightmaps >= MAX_LIGHTSURFS || !block) {
    if (gSystemInfo.mLog)
      gSystemInfo.mLog->mfError("CLightOGL::mfUploadBlock() - MAX_LIGHTSURFS exceeded\n");
    return;
  }
  int apiName = gLightmapNameBase + gNumLightmaps;
  sBindLightmap(apiName);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, kClampWrap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, kClampWrap);
  glTexImage2D(GL_TEXTURE_2D, 0, gLightmapFormat, 128, 128, 0, GL_RGBA, GL_UNSIGNED_BYTE, block);
  char name[32];
  snprintf(name, sizeof(name), "$lightmap%d", gNumLightmaps);
  STexPic *t = CLight::mfBuildTexImage(name, 128, 128, apiName);
  gLightmaps[gNumLightmaps] = t;
  if (t)
    t->mLightmapNum = gNumLightmaps;
  gNumLightmaps++;
  if (gNumLightmaps == MAX_LIGHTSURFS && gSystemInfo.mLog)
    gSystemInfo.mLog->mfError("CLightOGL::mfUploadBlock() - MAX_LIGHTSURFS exceeded\n");
  KOR_UNGUARD("CLightOGL::mfUploadBlock")
}

void CLightOGL::mfEndUpload()
{
  KOR_GUARD
  GL_SelectUnit(0);
  GL_EnableUnit1(0);
  KOR_UNGUARD("CLightOGL::mfEndUpload")
}

int CLightOGL::mfUpdateStyles(STexPic *lightmap)
{
  KOR_GUARD
  if (!lightmap || lightmap->mLightmapNum < 0 || lightmap->mLightmapNum >= MAX_LIGHTSURFS)
    return 1;
  SWorldSurface *chain = gLightStyleChains[lightmap->mLightmapNum];
  bool any = false;
  for (SWorldSurface *s = chain; s; s = s->mpNextStyled) {
    SLightRect r;
    if (!gfStyleBounds(s, &r))
      continue;
    any = true;
    if (gRenderer && gRenderer->mLogFile)
      gfRenderLog(gRenderer, "Update %d LightStyles for %d LM (%d x %d)\n", s->mNumStyles, lightmap->mLightmapNum,
                  r.mWidth, r.mHeight);
  }
  if (!any)
    return 1;
  if (gPBuffer && gPBuffer->mfMakeCurrent()) {
    sUpdateOnDevice(lightmap, chain);
    if (gRendererGL)
      gRendererGL->mfMakeCurrent();
  } else {
    sUpdateOnCpu(lightmap, chain);
  }
  return 1;
  KOR_UNGUARD("CLightOGL::mfUpdateStyles")
}

// ---- The pixel buffer.

SPBuffer::SPBuffer(int width, int height, int mode)
    : mhPBufferDC(nullptr), mhPBufferRC(nullptr), mhPBuffer(nullptr), mMode(mode), mWidth(width), mHeight(height)
{
}

int SPBuffer::mfCreate(int share)
{
  KOR_GUARD
  if (!sPBuffersPresent() || !wglGetCurrentDC || !wglGetCurrentContext || !wglCreateContext)
    return 0;
  HDC dc = wglGetCurrentDC();
  HGLRC rc = wglGetCurrentContext();
  int attributes[] = {WGL_DRAW_TO_PBUFFER_ARB,
                      1,
                      WGL_PIXEL_TYPE_ARB,
                      (mMode & PBM_ColorIndex) ? WGL_TYPE_COLORINDEX_ARB : WGL_TYPE_RGBA_ARB,
                      WGL_SUPPORT_OPENGL_ARB,
                      1,
                      0,
                      0,
                      0,
                      0,
                      0,
                      0,
                      0,
                      0,
                      0};
  int n = 6;
  const int bits[][2] = {{PBM_Double, WGL_DOUBLE_BUFFER_ARB},
                         {PBM_Depth, WGL_DEPTH_BITS_ARB},
                         {PBM_Stencil, WGL_STENCIL_BITS_ARB},
                         {PBM_Accum, WGL_ACCUM_BITS_ARB}};
  for (const auto &b : bits)
    if (mMode & b[0]) {
      attributes[n++] = b[1];
      attributes[n++] = 1;
    }
  int formats[256];
  UINT count = 0;
  if (!wglChoosePixelFormatARB(dc, attributes, nullptr, 256, formats, &count) || count == 0) {
    sLog(3, "PBuffer creation error:  Couldn't find a suitable pixel format.\n");
    return 0;
  }
  mhPBuffer = wglCreatePbufferARB(dc, formats[0], mWidth, mHeight, nullptr);
  if (!mhPBuffer) {
    // The system's error code is not known to this platform layer.
    sLog(3, "PBuffer creation error:  wglCreatePbufferARB() failed\n");
    return 0;
  }
  mhPBufferDC = wglGetPbufferDCARB(mhPBuffer);
  if (!mhPBufferDC) {
    sLog(3, "PBuffer creation error:  wglGetPbufferDCARB() failed\n");
    return 0;
  }
  mhPBufferRC = wglCreateContext(mhPBufferDC);
  if (!mhPBufferRC) {
    sLog(3, "PBuffer creation error:  wglCreateContext() failed\n");
    return 0;
  }
  if (share && (!wglShareLists || !wglShareLists(rc, mhPBufferRC))) {
    sLog(3, "PBuffer: wglShareLists() failed\n");
    return 0;
  }
  wglQueryPbufferARB(mhPBuffer, WGL_PBUFFER_WIDTH_ARB, &mWidth);
  return wglQueryPbufferARB(mhPBuffer, WGL_PBUFFER_HEIGHT_ARB, &mHeight);
  KOR_UNGUARD("SPBuffer::mfCreate")
}

void SPBuffer::mfRelease()
{
  KOR_GUARD
  if (!mhPBuffer)
    return;
  if (mhPBufferRC && wglDeleteContext)
    wglDeleteContext(mhPBufferRC);
  if (mhPBufferDC && wglReleasePbufferDCARB)
    wglReleasePbufferDCARB(mhPBuffer, mhPBufferDC);
  if (wglDestroyPbufferARB)
    wglDestroyPbufferARB(mhPBuffer);
  mhPBuffer = nullptr;
  mhPBufferDC = nullptr;
  mhPBufferRC = nullptr;
  KOR_UNGUARD("SPBuffer::mfRelease")
}

void SPBuffer::mfCheckLost()
{
  KOR_GUARD
  int lost = 0;
  if (mhPBuffer && wglQueryPbufferARB)
    wglQueryPbufferARB(mhPBuffer, WGL_PBUFFER_LOST_ARB, &lost);
  if (!lost)
    return;
  mfRelease();
  mfCreate(1);
  KOR_UNGUARD("SPBuffer::mfCheckLost")
}

int SPBuffer::mfMakeCurrent()
{
  KOR_GUARD
  if (!mhPBufferDC || !mhPBufferRC || !wglMakeCurrent || !wglMakeCurrent(mhPBufferDC, mhPBufferRC)) {
    sLog(3, "SPBuffer::mfMakeCurrent() failed.\n");
    return 0;
  }
  return 1;
  KOR_UNGUARD("SPBuffer::mfMakeCurrent")
}

void GL_ReleaseLightPBuffer()
{
  if (!gPBuffer)
    return;
  gPBuffer->mfRelease();
  delete gPBuffer;
  gPBuffer = nullptr;
}
