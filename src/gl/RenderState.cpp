// The render-state word and the cull mode turned into OpenGL state, each
// with its cache, and the state of a freshly opened device.
#include <cmath>
#include <cstring>
#include <strings.h>

#include "Assert.h"
#include "GLConsoleVars.h"
#include "GLLibrary.h"
#include "Render3DOpenGL.h"
#include "Textures.h"

int gCullMode = 1;

static const GLenum kSrcFactors[16] = {
    0, GL_ZERO, GL_ONE, GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA,
    GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_SRC_ALPHA_SATURATE};
static const int kNumSrcFactors = 10;
static const GLenum kDstFactors[16] = {
    0, GL_ZERO, GL_ONE, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA,
    GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA};
static const int kNumDstFactors = 9;

static void sSetBlend(uint32_t state)
{
  if ((state & GS_BLEND_MASK) == 0) {
    glDisable(GL_BLEND);
    return;
  }
  uint32_t src = state & GS_BLSRC_MASK;
  uint32_t dst = (state & GS_BLDST_MASK) >> 4;
  bool ok = true;
  if (src == 0 || src >= (uint32_t)kNumSrcFactors) {
    gSystemInfo.mLog->mfError("CRender3DOpenGL::mfState: invalid src blend state bits '%d'", (int)src);
    ok = false;
  }
  if (dst == 0 || dst >= (uint32_t)kNumDstFactors) {
    gSystemInfo.mLog->mfError("CRender3DOpenGL::mfState: invalid dst blend state bits '%d'",
                              (int)(state & GS_BLDST_MASK));
    ok = false;
  }
  glEnable(GL_BLEND);
  if (ok)
    glBlendFunc(kSrcFactors[src], kDstFactors[dst]);
}

static void sSetAlphaTest(uint32_t state)
{
  switch (state & GS_ALPHATEST_MASK) {
  case 0:
    glDisable(GL_ALPHA_TEST);
    break;
  case GS_ALPHATEST_GT0:
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.0f);
    break;
  case GS_ALPHATEST_LT128:
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_LESS, 0.5f);
    break;
  case GS_ALPHATEST_GE128:
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GEQUAL, 0.5f);
    break;
  default: // combinations keep the alpha test as it was
    break;
  }
}

static void sEnable(GLenum cap, bool on)
{
  if (on)
    glEnable(cap);
  else
    glDisable(cap);
}

void CRender3DOpenGL::mfState(uint32_t state)
{
  if (state == mCurState)
    return;
  uint32_t changed = state ^ mCurState;
  if (changed & GS_CLAMP) {
    GLint wrap = (state & GS_CLAMP) ? kClampWrap : (GLint)GL_REPEAT;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
  }
  if (changed & GS_DEPTHFUNC_EQUAL)
    glDepthFunc((state & GS_DEPTHFUNC_EQUAL) ? GL_EQUAL : GL_LEQUAL);
  if (changed & GS_BLEND_MASK) {
    if ((state & GS_BLEND_MASK) == GS_BLEND_MASK)
      state = (state & ~GS_BLEND_MASK) | (mCurState & GS_BLEND_MASK);
    else
      sSetBlend(state);
  }
  if (changed & GS_DEPTHWRITE)
    glDepthMask((state & GS_DEPTHWRITE) ? GL_TRUE : GL_FALSE);
  if (changed & GS_WIREFRAME)
    glPolygonMode(GL_FRONT_AND_BACK, (state & GS_WIREFRAME) ? GL_LINE : GL_FILL);
  if (changed & GS_NODEPTHTEST)
    sEnable(GL_DEPTH_TEST, !(state & GS_NODEPTHTEST));
  if (changed & GS_ALPHATEST_MASK)
    sSetAlphaTest(state);
  mCurState = state;
}

void CRender3DOpenGL::mfSetCull(int mode)
{
  if (mode == gCullMode)
    return;
  if (mode == 2) {
    glDisable(GL_CULL_FACE);
  } else {
    bool mirrored = (gCurViewFlags & 2) != 0;
    glEnable(GL_CULL_FACE);
    glCullFace((mode == 0) != mirrored ? GL_FRONT : GL_BACK);
  }
  gCullMode = mode;
}

// Picks mMinFilter and mMagFilter from gl_TextureFilter; a name outside the
// table keeps the filters chosen before (the default one the first time).
static void sChooseFilters(CRender3DOpenGL *r)
{
  if (GL_FindTextureFilter(CV_gl_TextureFilter.mVarString, &r->mMinFilter, &r->mMagFilter))
    return;
  if (!r->mMinFilter) {
    r->mMinFilter = GL_LINEAR_MIPMAP_NEAREST;
    r->mMagFilter = GL_LINEAR;
  }
}

static void sSetUnitTexture(CRender3DOpenGL *r, int unit)
{
  sChooseFilters(r);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, (GLint)r->mMinFilter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, (GLint)r->mMagFilter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  r->mfSetColorOp(ECO_Modulate, unit);
}

void CRender3DOpenGL::mfSetDefaultState()
{
  glClearColor(1.0f, 0.0f, 0.5f, 0.5f);
  glClearDepth(1.0);
  glCullFace(GL_FRONT);
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
  if (mFeatures & RFT_MULTITEXTURE) {
    GL_SelectUnit(1);
    sSetUnitTexture(this, 1);
    glDisable(GL_TEXTURE_2D);
    GL_SelectUnit(0);
  }
  glEnable(GL_TEXTURE_2D);
  sSetUnitTexture(this, 0);
  glShadeModel(GL_SMOOTH);
  glDepthFunc(GL_LEQUAL);
  glFogi(GL_FOG_MODE, GL_LINEAR);
  glFogf(GL_FOG_START, 0.0f);
  glFogf(GL_FOG_END, 255.0f);
  glEnableClientState(GL_VERTEX_ARRAY);
  mCurState = GS_DEPTHWRITE | GS_NODEPTHTEST;
  memset(mColorOps, ECO_Modulate, sizeof(mColorOps));
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glDepthMask(GL_TRUE);
  glDisable(GL_DEPTH_TEST);
  if (gCullMode != 2) {
    glDisable(GL_CULL_FACE);
    gCullMode = 2;
  }
  glDisable(GL_BLEND);
  glEnable(GL_SCISSOR_TEST);
  if (mFeatures & RFT_BUMP_DOT3) {
    GL_SelectUnit(1);
    glEnable(GL_TEXTURE_CUBE_MAP_EXT);
    glBindTexture(GL_TEXTURE_CUBE_MAP_EXT, 128);
    GL_BuildNormCubeMap(32);
    glDisable(GL_TEXTURE_CUBE_MAP_EXT);
    GL_SelectUnit(0);
  }
}
