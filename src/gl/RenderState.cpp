// The render-state word and the cull mode turned into OpenGL state, each
// with its cache, and the state of a freshly opened device.
#include <cmath>
#include <cstring>
#include <strings.h>

#include "Assert.h"
#include "GLConsoleVars.h"
#include "GLLibrary.h"
#include "Render3DOpenGL.h"

int gCullMode = 1;
int gCurViewFlags;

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
    GLint wrap = (state & GS_CLAMP) ? GL_CLAMP : GL_REPEAT;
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

// The filter names of gl_TextureFilter with their minification and
// magnification filters.
static const struct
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

// Picks mMinFilter and mMagFilter from gl_TextureFilter; a name outside the
// table keeps the filters chosen before (the default one the first time).
static void sChooseFilters(CRender3DOpenGL *r)
{
  const char *name = CV_gl_TextureFilter.mVarString;
  for (auto &f : kFilters)
    if (name && !strcasecmp(name, f.mName)) {
      r->mMinFilter = f.mMin;
      r->mMagFilter = f.mMag;
      return;
    }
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

// ---- Texture-unit helpers that the texture manager may supply in full; these
// weak forms keep the default state complete on their own.

__attribute__((weak)) void GL_SelectUnit(int unit)
{
  CRender3DOpenGL *r = gRendererGL;
  if (!r || unit == r->mCurUnit || !glActiveTextureARB)
    return;
  glActiveTextureARB(GL_TEXTURE0_ARB + (GLenum)unit);
  if (glClientActiveTextureARB)
    glClientActiveTextureARB(GL_TEXTURE0_ARB + (GLenum)unit);
  r->mCurUnit = unit;
}

static void sSetCombine4(GLenum s0, GLenum o0, GLenum s1, GLenum o1, GLenum s2, GLenum o2, GLenum s3, GLenum o3)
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

__attribute__((weak)) void CRender3DOpenGL::mfSetColorOp(int op, int unit)
{
  if (unit < 0 || unit >= (int)sizeof(mColorOps) || mColorOps[unit] == op)
    return;
  switch (op) {
  case 0:
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    break;
  case 6:
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_ADD);
    break;
  case 4: // texture x diffuse alpha + diffuse x (1 - diffuse alpha)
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

// Each texel holds its direction from the cube's centre, scaled into 0..255.
__attribute__((weak)) void GL_BuildNormCubeMap(int size)
{
  if (size <= 0 || size > 256)
    return;
  uint8_t *pixels = (uint8_t *)gfHostAlloc((size_t)size * (size_t)size * 3, "NormCubeMap");
  if (!pixels)
    return;
  for (int face = 0; face < 6; face++) {
    uint8_t *p = pixels;
    for (int y = 0; y < size; y++)
      for (int x = 0; x < size; x++) {
        float s = ((float)x + 0.5f) / (float)size * 2.0f - 1.0f;
        float t = ((float)y + 0.5f) / (float)size * 2.0f - 1.0f;
        float v[3];
        switch (face) {
        case 0: v[0] = 1; v[1] = -t; v[2] = -s; break;
        case 1: v[0] = -1; v[1] = -t; v[2] = s; break;
        case 2: v[0] = s; v[1] = 1; v[2] = t; break;
        case 3: v[0] = s; v[1] = -1; v[2] = -t; break;
        case 4: v[0] = s; v[1] = -t; v[2] = 1; break;
        default: v[0] = -s; v[1] = -t; v[2] = -1; break;
        }
        float len = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        for (int c = 0; c < 3; c++)
          *p++ = (uint8_t)((v[c] / len * 0.5f + 0.5f) * 255.0f);
      }
    glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X_EXT + (GLenum)face, 0, GL_RGB8, size, size, 0, GL_RGB,
                 GL_UNSIGNED_BYTE, pixels);
  }
  gfHostFree(pixels);
}
