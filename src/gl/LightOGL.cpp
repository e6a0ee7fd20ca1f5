// The OpenGL lightmap uploader: each 128 x 128 block becomes a texture of the
// lightmap table, and a lightmap whose styles changed is rebuilt either on
// the device, in an off-screen pixel buffer that shares the textures, or by
// the processor pass from the level's own lightmap data.
#include "LightOGL.h"

#include <cstdio>
#include <cstring>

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
  kModelViewMatrix = 0x0BA6,  // GL_MODELVIEW_MATRIX
  kProjectionMatrix = 0x0BA7, // GL_PROJECTION_MATRIX
};
// Records add into the pixel buffer: source and destination ONE.
const uint32_t kStateAdd = GS_BLSRC_ONE | GS_BLDST_ONE;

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

// The level's unstyled texels of the surface's rectangle, rows of its width:
// those the level packed at load, else copied out of the lightmap here.
const uint8_t *sUnstyledRect(const uint8_t *base, const SWorldSurface *s, const SLightRect &rect)
{
  const int size = 4 * rect.mWidth * rect.mHeight;
  const CModelBsp *w = gpWorld;
  if (w && w->mNumSurfaces > 0 && s >= &w->mSurfaces[0] && s < &w->mSurfaces[0] + w->mNumSurfaces &&
      s->mUnstyledAt >= 0 && (int64_t)s->mUnstyledAt + size <= w->mUnstyledTexels.Num())
    return &w->mUnstyledTexels[s->mUnstyledAt];
  for (int y = 0; y < rect.mHeight; y++)
    memcpy(&sLightOut[(size_t)y * rect.mWidth * 4], base + ((size_t)(rect.mY + y) * 128 + rect.mX) * 4,
           (size_t)rect.mWidth * 4);
  return sLightOut;
}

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

// The renderer's caches of device state describe the context that is
// current. The pixel buffer's context has state of its own, so the device
// pass keeps the main context's caches aside, gives the pixel buffer a known
// state with caches that tell the truth about it, and puts the main
// context's caches back once that context is current again.
struct SDeviceCaches
{
  uint32_t mCurState;
  int mCullMode;
  GLuint mBoundTextures[2];
  bool mbCubeOn[2];
  int mCurUnit;
  uint8_t mColorOps[8];
  uint8_t mTexGenModes[8];
};

SDeviceCaches sTakeCaches(const CRender3DOpenGL *r)
{
  SDeviceCaches c;
  c.mCurState = r->mCurState;
  c.mCullMode = gCullMode;
  memcpy(c.mBoundTextures, r->mBoundTextures, sizeof(c.mBoundTextures));
  memcpy(c.mbCubeOn, r->mbCubeOn, sizeof(c.mbCubeOn));
  c.mCurUnit = r->mCurUnit;
  memcpy(c.mColorOps, r->mColorOps, sizeof(c.mColorOps));
  memcpy(c.mTexGenModes, r->mTexGenModes, sizeof(c.mTexGenModes));
  return c;
}

void sPutCaches(CRender3DOpenGL *r, const SDeviceCaches &c)
{
  r->mCurState = c.mCurState;
  gCullMode = c.mCullMode;
  memcpy(r->mBoundTextures, c.mBoundTextures, sizeof(c.mBoundTextures));
  memcpy(r->mbCubeOn, c.mbCubeOn, sizeof(c.mbCubeOn));
  r->mCurUnit = c.mCurUnit;
  memcpy(r->mColorOps, c.mColorOps, sizeof(c.mColorOps));
  memcpy(r->mTexGenModes, c.mTexGenModes, sizeof(c.mTexGenModes));
}

// The pixel buffer's context, whatever an earlier pass or its creation left,
// in the state the caches are then set to: unit 0 textured and modulating,
// nothing bound, no blending, no depth test, no culling. The pass binds no
// effector layer, so coordinate generation stays off as it always is there.
void sPassBaseline(CRender3DOpenGL *r)
{
  if (glActiveTextureARB)
    glActiveTextureARB(GL_TEXTURE0_ARB);
  if (glClientActiveTextureARB)
    glClientActiveTextureARB(GL_TEXTURE0_ARB);
  r->mCurUnit = 0;
  glBindTexture(GL_TEXTURE_2D, 0);
  r->mBoundTextures[0] = r->mBoundTextures[1] = 0;
  glDisable(GL_TEXTURE_CUBE_MAP_EXT);
  r->mbCubeOn[0] = r->mbCubeOn[1] = false;
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  memset(r->mColorOps, ECO_Modulate, sizeof(r->mColorOps));
  glDisable(GL_BLEND);
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_DEPTH_TEST);
  glDepthMask(GL_TRUE);
  glDepthFunc(GL_LEQUAL);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  r->mCurState = GS_DEPTHWRITE | GS_NODEPTHTEST;
  glDisable(GL_CULL_FACE);
  gCullMode = 2;
  glDisable(GL_FOG);
  glDisable(GL_LIGHTING);
}

// What the main context's matrices and clip plane were before the pass.
struct SMainView
{
  GLfloat mModelView[16];
  GLfloat mProjection[16];
  bool mbClip;
};

SMainView sTakeMainView()
{
  SMainView v;
  glGetFloatv(kModelViewMatrix, v.mModelView);
  glGetFloatv(kProjectionMatrix, v.mProjection);
  v.mbClip = glIsEnabled(GL_CLIP_PLANE0) != 0;
  return v;
}

void sPutMainView(const SMainView &v)
{
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(v.mProjection);
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(v.mModelView);
  if (v.mbClip)
    glEnable(GL_CLIP_PLANE0);
  else
    glDisable(GL_CLIP_PLANE0);
}

// The styled records added over the unstyled lightmap in the pixel buffer
// (its context current), then copied into the lightmap texture.
void sDrawOnDevice(CRender3DOpenGL *r, STexPic *lightmap, SWorldSurface *chain)
{
  sPassBaseline(r);
  r->mfSet2DMode(128, 128);
  // The copy reads the pixel buffer's rows from the bottom up into the
  // texture's rows from the first: the 2D mode counts rows from the top, so
  // rows are counted from the bottom here or the lightmap comes back upside
  // down.
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, 128, 0, 128, -99999, 99999);
  glMatrixMode(GL_MODELVIEW);
  // The texture holds the last styled result. Only the chained surfaces'
  // rectangles start again from the level's unstyled texels: resetting the
  // whole lightmap would drop the styles of the other surfaces on it, whose
  // colours did not change and which are therefore not chained.
  r->mfBindTexture(lightmap->mAPIName);
  if (const uint8_t *base = sLevelLightmap(lightmap->mLightmapNum))
    for (SWorldSurface *s = chain; s; s = s->mpNextStyled) {
      SLightRect rect;
      if (!gfStyleBounds(s, &rect) || rect.mX < 0 || rect.mY < 0 || rect.mX + rect.mWidth > 128 ||
          rect.mY + rect.mHeight > 128)
        continue;
      glTexSubImage2D(GL_TEXTURE_2D, 0, rect.mX, rect.mY, rect.mWidth, rect.mHeight, GL_RGBA, GL_UNSIGNED_BYTE,
                      sUnstyledRect(base, s, rect));
    }
  SRect whole = {0, 0, 128, 128}, all = {0, 0, 128, 128};
  r->mfDrawPartialPicForTex(lightmap, &whole, &all, nullptr, 0);
  for (SWorldSurface *s = chain; s; s = s->mpNextStyled) {
    SLightRect rect;
    if (!gfStyleBounds(s, &rect))
      continue;
    for (int i = 0; i < s->mNumStyles; i++) {
      const SSurfLightStyle &rec = s->mpStyles[i];
      SRect dst, src;
      SColorF color;
      if (gfStyleRecordDraw(rec, &dst, &src, &color))
        r->mfDrawPartialPicForTex(rec.mpBlock, &dst, &src, &color, kStateAdd);
    }
  }
  r->mfBindTexture(lightmap->mAPIName);
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 128, 128);
  glFlush();
}

// False when the pixel buffer could not be made current (the processor pass
// is used instead).
bool sUpdateOnDevice(STexPic *lightmap, SWorldSurface *chain)
{
  CRender3DOpenGL *r = gRendererGL;
  if (!r || !gPBuffer)
    return false;
  SMainView view = sTakeMainView();
  SDeviceCaches main = sTakeCaches(r);
  if (!gPBuffer->mfMakeCurrent())
    return false;
  sDrawOnDevice(r, lightmap, chain);
  r->mfMakeCurrent();
  sPutMainView(view);
  sPutCaches(r, main);
  return true;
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
  if (!sUpdateOnDevice(lightmap, chain))
    sUpdateOnCpu(lightmap, chain);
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
