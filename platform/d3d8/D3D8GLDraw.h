// Inside the stand-in's drawing half: the OpenGL entry points it finds in
// Mesa, the drawing half's record (its contexts, the render target, and the
// copy of what Mesa holds) and the helpers its files share.
#pragma once

#include <cstring>
#include <vector>

#include "D3D8Internal.h"
#include "GLTypes.h"

namespace kord3d {

// OpenGL enumerants used here (prefixed: GLTypes.h holds some of them).
enum : GLenum {
  kGL_POINTS = 0, kGL_LINES = 1, kGL_LINE_STRIP = 3, kGL_TRIANGLES = 4, kGL_TRIANGLE_STRIP = 5, kGL_TRIANGLE_FAN = 6,
  kGL_NEVER = 0x200, kGL_LESS, kGL_EQUAL, kGL_LEQUAL, kGL_GREATER, kGL_NOTEQUAL, kGL_GEQUAL, kGL_ALWAYS,
  kGL_ZERO = 0, kGL_ONE = 1, kGL_SRC_COLOR = 0x300, kGL_ONE_MINUS_SRC_COLOR, kGL_SRC_ALPHA, kGL_ONE_MINUS_SRC_ALPHA,
  kGL_DST_ALPHA, kGL_ONE_MINUS_DST_ALPHA, kGL_DST_COLOR, kGL_ONE_MINUS_DST_COLOR, kGL_SRC_ALPHA_SATURATE,
  kGL_FRONT = 0x404, kGL_BACK = 0x405, kGL_FRONT_AND_BACK = 0x408, kGL_CW = 0x900, kGL_CCW = 0x901,
  kGL_CULL_FACE = 0xB44, kGL_LIGHTING = 0xB50, kGL_LIGHT_MODEL_AMBIENT = 0xB53, kGL_COLOR_MATERIAL = 0xB57,
  kGL_FOG = 0xB60, kGL_FOG_DENSITY = 0xB62, kGL_FOG_START = 0xB63, kGL_FOG_END = 0xB64, kGL_FOG_MODE = 0xB65,
  kGL_FOG_COLOR = 0xB66, kGL_DEPTH_TEST = 0xB71, kGL_STENCIL_TEST = 0xB90, kGL_NORMALIZE = 0xBA1,
  kGL_ALPHA_TEST = 0xBC0, kGL_DITHER = 0xBD0, kGL_BLEND = 0xBE2, kGL_SCISSOR_TEST = 0xC11,
  kGL_UNPACK_ALIGNMENT = 0xCF5, kGL_PACK_ALIGNMENT = 0xD05, kGL_TEXTURE_2D = 0xDE1,
  kGL_POINT = 0x1B00, kGL_LINE = 0x1B01, kGL_FILL = 0x1B02, kGL_FLAT = 0x1D00, kGL_SMOOTH = 0x1D01,
  kGL_AMBIENT = 0x1200, kGL_DIFFUSE = 0x1201, kGL_SPECULAR = 0x1202, kGL_POSITION = 0x1203,
  kGL_SPOT_DIRECTION = 0x1204, kGL_SPOT_EXPONENT = 0x1205, kGL_SPOT_CUTOFF = 0x1206,
  kGL_CONSTANT_ATTENUATION = 0x1207, kGL_LINEAR_ATTENUATION = 0x1208, kGL_QUADRATIC_ATTENUATION = 0x1209,
  kGL_EMISSION = 0x1600, kGL_SHININESS = 0x1601, kGL_LIGHT0 = 0x4000, kGL_CLIP_PLANE0 = 0x3000,
  kGL_KEEP = 0x1E00, kGL_REPLACE = 0x1E01, kGL_INCR = 0x1E02, kGL_DECR = 0x1E03, kGL_INVERT = 0x150A,
  kGL_INCR_WRAP = 0x8507, kGL_DECR_WRAP = 0x8508,
  kGL_UNSIGNED_BYTE = 0x1401, kGL_UNSIGNED_SHORT = 0x1403, kGL_UNSIGNED_INT = 0x1405, kGL_FLOAT = 0x1406,
  kGL_STENCIL_INDEX = 0x1901, kGL_DEPTH_COMPONENT = 0x1902, kGL_RGBA = 0x1908, kGL_MODELVIEW = 0x1700, kGL_PROJECTION = 0x1701,
  kGL_EXP = 0x800, kGL_EXP2 = 0x801, kGL_LINEAR = 0x2601, kGL_NEAREST = 0x2600,
  kGL_NEAREST_MIPMAP_NEAREST = 0x2700, kGL_LINEAR_MIPMAP_NEAREST = 0x2701, kGL_NEAREST_MIPMAP_LINEAR = 0x2702,
  kGL_LINEAR_MIPMAP_LINEAR = 0x2703, kGL_TEXTURE_MAG_FILTER = 0x2800, kGL_TEXTURE_MIN_FILTER = 0x2801,
  kGL_TEXTURE_WRAP_S = 0x2802, kGL_TEXTURE_WRAP_T = 0x2803, kGL_REPEAT = 0x2901, kGL_CLAMP_TO_EDGE = 0x812F,
  kGL_CLAMP_TO_BORDER = 0x812D, kGL_MIRRORED_REPEAT = 0x8370, kGL_TEXTURE_MAX_LEVEL = 0x813D,
  kGL_TEXTURE_ENV = 0x2300, kGL_TEXTURE_ENV_MODE = 0x2200, kGL_TEXTURE_ENV_COLOR = 0x2201,
  kGL_TEXTURE_FILTER_CONTROL = 0x8500, kGL_TEXTURE_LOD_BIAS = 0x8501,
  kGL_COMBINE = 0x8570, kGL_COMBINE_RGB = 0x8571, kGL_COMBINE_ALPHA = 0x8572, kGL_RGB_SCALE = 0x8573,
  kGL_ADD_SIGNED = 0x8574, kGL_INTERPOLATE = 0x8575, kGL_CONSTANT = 0x8576, kGL_PRIMARY_COLOR = 0x8577,
  kGL_PREVIOUS = 0x8578, kGL_SOURCE0_RGB = 0x8580, kGL_SOURCE0_ALPHA = 0x8588, kGL_OPERAND0_RGB = 0x8590,
  kGL_OPERAND0_ALPHA = 0x8598, kGL_SUBTRACT = 0x84E7, kGL_DOT3_RGBA = 0x86AF, kGL_MODULATE = 0x2100,
  kGL_ADD = 0x104, kGL_ALPHA_SCALE = 0xD1C, kGL_TEXTURE = 0x1702, kGL_TEXTURE0 = 0x84C0,
  kGL_VERTEX_ARRAY = 0x8074, kGL_NORMAL_ARRAY = 0x8075, kGL_COLOR_ARRAY = 0x8076, kGL_TEXTURE_COORD_ARRAY = 0x8078,
  kGL_COLOR_BUFFER_BIT = 0x4000, kGL_DEPTH_BUFFER_BIT = 0x100, kGL_STENCIL_BUFFER_BIT = 0x400,
  kGL_POLYGON_OFFSET_FILL = 0x8037, kGL_S = 0x2000, kGL_T = 0x2001, kGL_R = 0x2002, kGL_TEXTURE_GEN_MODE = 0x2500,
  kGL_EYE_LINEAR = 0x2400, kGL_EYE_PLANE = 0x2502, kGL_NORMAL_MAP = 0x8511, kGL_REFLECTION_MAP = 0x8512,
  kGL_TEXTURE_GEN_S = 0xC60, kGL_TEXTURE_GEN_T = 0xC61, kGL_TEXTURE_GEN_R = 0xC62,
  kOSMESA_Y_UP = 0x11,
  kGL_FRAMEBUFFER = 0x8D40, kGL_RENDERBUFFER = 0x8D41, kGL_COLOR_ATTACHMENT0 = 0x8CE0,
  kGL_DEPTH_ATTACHMENT = 0x8D00, kGL_STENCIL_ATTACHMENT = 0x8D20, kGL_FRAMEBUFFER_COMPLETE = 0x8CD5,
  kGL_RGBA8 = 0x8058, kGL_DEPTH24_STENCIL8 = 0x88F0,
};

// The GL 1.x entry points the drawing half calls, found in Mesa by name.
#define KOR_D3DGL_LIST(X)                                                             \
  X(void, glViewport, (GLint, GLint, GLsizei, GLsizei))                               \
  X(void, glDepthRange, (GLclampd, GLclampd))                                         \
  X(void, glScissor, (GLint, GLint, GLsizei, GLsizei))                                \
  X(void, glEnable, (GLenum))                                                         \
  X(void, glDisable, (GLenum))                                                        \
  X(void, glClearColor, (GLclampf, GLclampf, GLclampf, GLclampf))                     \
  X(void, glClearDepth, (GLclampd))                                                   \
  X(void, glClearStencil, (GLint))                                                    \
  X(void, glClear, (GLbitfield))                                                      \
  X(void, glColorMask, (GLboolean, GLboolean, GLboolean, GLboolean))                  \
  X(void, glDepthMask, (GLboolean))                                                   \
  X(void, glStencilMask, (GLuint))                                                    \
  X(void, glDepthFunc, (GLenum))                                                      \
  X(void, glBlendFunc, (GLenum, GLenum))                                              \
  X(void, glAlphaFunc, (GLenum, GLclampf))                                            \
  X(void, glCullFace, (GLenum))                                                       \
  X(void, glFrontFace, (GLenum))                                                      \
  X(void, glPolygonMode, (GLenum, GLenum))                                            \
  X(void, glShadeModel, (GLenum))                                                     \
  X(void, glFogi, (GLenum, GLint))                                                    \
  X(void, glFogf, (GLenum, GLfloat))                                                  \
  X(void, glFogfv, (GLenum, const GLfloat *))                                         \
  X(void, glStencilFunc, (GLenum, GLint, GLuint))                                     \
  X(void, glStencilOp, (GLenum, GLenum, GLenum))                                      \
  X(void, glPolygonOffset, (GLfloat, GLfloat))                                        \
  X(void, glMatrixMode, (GLenum))                                                     \
  X(void, glLoadMatrixf, (const GLfloat *))                                           \
  X(void, glMultMatrixf, (const GLfloat *))                                           \
  X(void, glLoadIdentity, ())                                                         \
  X(void, glClipPlane, (GLenum, const GLdouble *))                                    \
  X(void, glLightfv, (GLenum, GLenum, const GLfloat *))                               \
  X(void, glLightf, (GLenum, GLenum, GLfloat))                                        \
  X(void, glMaterialfv, (GLenum, GLenum, const GLfloat *))                            \
  X(void, glMaterialf, (GLenum, GLenum, GLfloat))                                     \
  X(void, glLightModelfv, (GLenum, const GLfloat *))                                  \
  X(void, glGenTextures, (GLsizei, GLuint *))                                         \
  X(void, glDeleteTextures, (GLsizei, const GLuint *))                                \
  X(void, glBindTexture, (GLenum, GLuint))                                            \
  X(void, glTexImage2D, (GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const GLvoid *)) \
  X(void, glTexSubImage2D, (GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const GLvoid *)) \
  X(void, glTexParameteri, (GLenum, GLenum, GLint))                                   \
  X(void, glTexEnvi, (GLenum, GLenum, GLint))                                         \
  X(void, glTexEnvf, (GLenum, GLenum, GLfloat))                                       \
  X(void, glTexEnvfv, (GLenum, GLenum, const GLfloat *))                              \
  X(void, glTexGeni, (GLenum, GLenum, GLint))                                         \
  X(void, glTexGenfv, (GLenum, GLenum, const GLfloat *))                              \
  X(void, glActiveTexture, (GLenum))                                                  \
  X(void, glClientActiveTexture, (GLenum))                                            \
  X(void, glEnableClientState, (GLenum))                                              \
  X(void, glDisableClientState, (GLenum))                                             \
  X(void, glVertexPointer, (GLint, GLenum, GLsizei, const GLvoid *))                  \
  X(void, glColorPointer, (GLint, GLenum, GLsizei, const GLvoid *))                   \
  X(void, glNormalPointer, (GLenum, GLsizei, const GLvoid *))                         \
  X(void, glTexCoordPointer, (GLint, GLenum, GLsizei, const GLvoid *))                \
  X(void, glDrawArrays, (GLenum, GLint, GLsizei))                                     \
  X(void, glDrawElements, (GLenum, GLsizei, GLenum, const GLvoid *))                  \
  X(void, glReadPixels, (GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, GLvoid *))   \
  X(void, glPixelStorei, (GLenum, GLint))                                             \
  X(void, glPointSize, (GLfloat))                                                     \
  X(void, glDrawPixels, (GLsizei, GLsizei, GLenum, GLenum, const GLvoid *))           \
  X(void, glRasterPos2f, (GLfloat, GLfloat))                                          \
  X(void, glFinish, ())

// Framebuffer objects, which render targets are drawn into when Mesa has
// them (else a context of their own).
#define KOR_D3DGL_FBO_LIST(X)                                                         \
  X(void, glGenFramebuffers, (GLsizei, GLuint *))                                     \
  X(void, glBindFramebuffer, (GLenum, GLuint))                                        \
  X(void, glFramebufferRenderbuffer, (GLenum, GLenum, GLenum, GLuint))                \
  X(GLenum, glCheckFramebufferStatus, (GLenum))                                       \
  X(void, glGenRenderbuffers, (GLsizei, GLuint *))                                    \
  X(void, glBindRenderbuffer, (GLenum, GLuint))                                       \
  X(void, glRenderbufferStorage, (GLenum, GLenum, GLsizei, GLsizei))

struct SGL
{
#define KOR_D3DGL_FIELD(ret, name, params) ret(*name) params = nullptr;
  KOR_D3DGL_LIST(KOR_D3DGL_FIELD)
  KOR_D3DGL_FBO_LIST(KOR_D3DGL_FIELD)
  void *(*OSMesaGetCurrentContext)() = nullptr;
  bool mbFbo = false;
  void *(*OSMesaCreateContextExt)(GLenum, GLint, GLint, GLint, void *) = nullptr;
  GLboolean (*OSMesaMakeCurrent)(void *, void *, GLenum, GLsizei, GLsizei) = nullptr;
  void (*OSMesaDestroyContext)(void *) = nullptr;
  void (*OSMesaPixelStore)(GLint, GLint) = nullptr;
  void *(*OSMesaGetProcAddress)(const char *) = nullptr;
  bool mbOk = false;
};


// The entry points, found once (mbOk false when Mesa lacks any of the list).
SGL &gfGL();

// A fraction of a pixel that moves edges lying on pixel centres.
const float kTieBreak = 1.0f / 256;

inline float gfBitsFloat(DWORD bits)
{
  float f;
  memcpy(&f, &bits, 4);
  return f;
}

// One vertex as GL takes it.
struct SGLVertex
{
  float mPos[4];
  uint8_t mColor[4]; // R, G, B, A
  float mNormal[3];
  float mTex[8][2];
};

inline void gfUnpackColor(D3DCOLOR c, uint8_t *rgba)
{
  rgba[0] = (uint8_t)(c >> 16);
  rgba[1] = (uint8_t)(c >> 8);
  rgba[2] = (uint8_t)c;
  rgba[3] = (uint8_t)(c >> 24);
}

// One level of any format into RGBA8 rows; or, not for block formats, the
// rectangle (left, top, right, bottom within the level) into rows of its own.
void gfToRGBA(D3DFORMAT format, const SLevel &level, const PALETTEENTRY *palette, uint8_t *rgba,
              const int *rect = nullptr);
// RGBA8 rows, top row first, into a level of a colour format: the texels of
// the rectangle (left, top, right, bottom; null: all), cut to both sizes.
void gfFromRGBA(const uint8_t *rgba, int width, int height, SLevel *level, D3DFORMAT format,
                const int *rect = nullptr);

class CGLDraw
{
public:
  CDevice *mpDevice;
  void *mpContext = nullptr;
  std::vector<uint8_t> mColor; // RGBA8, top row first
  int mWidth = 0, mHeight = 0;
  GLuint mWhite = 0;
  std::vector<CTexture *> mTextures; // those with a GL name
  std::vector<SGLVertex> mVerts;
  std::vector<uint32_t> mIndices;

  // A surface other than the back buffer that draws go into (null: the back
  // buffer), with a context of its own that shares the textures, over RGBA8
  // rows of the surface's size, top row first like the back buffer.
  CSurface *mpTarget = nullptr;
  // Set while the target is drawn with the device's depth surface, whose
  // depth and stencil the back buffer's context holds the rest of the time.
  bool mbTargetSharesDepth = false;
  // Set while the target is not yet entered: a context could not be made
  // current when it was set. Its draws enter it first, or are not done.
  bool mbTargetPending = false;
  CSurface *mpTargetDepth = nullptr; // the depth surface it was set with
  void *mpTargetContext = nullptr;
  // With framebuffer objects the target is drawn in the back buffer's own
  // context, into a colour and a depth-stencil renderbuffer of the target's
  // size: no context is switched, which had Mesa copy out the whole back
  // buffer each time a target was set.
  bool mbFbo = false;
  GLuint mFbo = 0, mFboColor = 0, mFboDepth = 0;
  int mFboWidth = 0, mFboHeight = 0;
  GLuint mBoundFbo = 0;
  std::vector<uint8_t> mTargetColor;
  int mTargetWidth = 0, mTargetHeight = 0;
  // The rectangle of the target drawn into since its bytes were last
  // brought up to date (left, top, right, bottom; empty when right <= left).
  int mDirty[4] = {0, 0, 0, 0};
  // The pixel bounds of the pre-transformed vertices of the draw (left, top,
  // right, bottom), which it cannot draw beyond.
  float mRhwBounds[4] = {0, 0, 0, 0};
  std::vector<uint8_t> mTexels; // a resolved rectangle on its way to the texture
  std::vector<uint8_t> mRows;   // a target's texels on their way into Mesa
  // The transforms and clip plane each context was last given: loading the
  // same matrices again before every draw has Mesa derive its matrices and
  // the eye-space plane anew each time.
  struct STransforms
  {
    bool mbValid = false;
    bool mbRhw = false;
    GLint mViewport[2] = {0, 0};
    D3DMATRIX mProjection, mView, mWorld;
    bool mbClip = false;
    float mClipPlane[4] = {0, 0, 0, 0};
  };
  STransforms mTransforms[2]; // the back buffer's context, the target's
  STransforms &mfTransforms() { return mTransforms[mfContextIndex()]; }
  int mfContextIndex() const { return mpTarget && !mbFbo ? 1 : 0; }
  // Matrices or the clip plane were set outside the draws.
  void mfForgetTransforms() { mTransforms[0].mbValid = mTransforms[1].mbValid = false; }
  // The device state each context's last draw gave Mesa, in blocks that go
  // again only when one of their inputs differs (Mesa derives its shaders
  // and lighting anew after every change, needed or not).
  struct SRaster
  {
    DWORD mStates[32];
    bool mbDepth, mbRhw;
  };
  struct SViewport
  {
    D3DVIEWPORT8 mViewport;
    int mSize[2];
    bool mbRhw;
  };
  struct SLighting
  {
    bool mbLit;
    DWORD mAmbient;
    D3DMATERIAL8 mMaterial;
    D3DLIGHT8 mLights[8];
    BOOL mEnabled[8];
    D3DMATRIX mView;
  };
  struct SStage
  {
    bool mbOn;
    const void *mpTexture;
    GLuint mName;
    DWORD mFactor;
    DWORD mStates[13];
  };
  struct SApplied
  {
    bool mbRaster = false, mbViewport = false, mbLighting = false;
    bool mbStages[8] = {};
    SRaster mRaster;
    SViewport mViewport;
    SLighting mLighting;
    SStage mStages[8];
  };
  SApplied mApplied[2];
  // Mesa's state was set outside the draws (a clear, a target's texels or
  // depth written, a texture bound or deleted): the next draw gives it all.
  void mfForgetState()
  {
    for (SApplied &a : mApplied) {
      a.mbRaster = a.mbViewport = a.mbLighting = false;
      for (bool &b : a.mbStages)
        b = false;
    }
  }

  // The size of what is drawn into.
  int mfW() const { return mpTarget ? mTargetWidth : mWidth; }
  int mfH() const { return mpTarget ? mTargetHeight : mHeight; }
  // Makes the context of what is drawn into current.
  bool mfCurrent()
  {
    if (!mpTarget)
      return mfMainCurrent();
    if (mbTargetPending)
      return mfEnterTarget();
    return mfTargetCurrent();
  }
  // The target's texels and depth into Mesa, its context current; false
  // when a context could not be made current (the target stays pending).
  bool mfEnterTarget();
  // The entered target's context current.
  bool mfTargetCurrent()
  {
    if (mbFbo) {
      if (!mfContextCurrent())
        return false;
      mfBindFbo(mFbo);
      return true;
    }
    return mfTargetContextCurrent();
  }
  // The render target's own context, where Mesa has no framebuffer objects.
  bool mfTargetContextCurrent()
  {
    SGL &gl = gfGL();
    if (!mpTargetContext || sfMakeCurrentFails() ||
        !gl.OSMesaMakeCurrent(mpTargetContext, mTargetColor.data(), kGL_UNSIGNED_BYTE, mTargetWidth, mTargetHeight))
      return false;
    gl.OSMesaPixelStore(kOSMESA_Y_UP, 0);
    return true;
  }
  // A failure a test asked for.
  static bool sfMakeCurrentFails()
  {
    if (gMakeCurrentFailures <= 0)
      return false;
    gMakeCurrentFailures--;
    return true;
  }
  // The back buffer's context, whatever is drawn into. Mesa keeps one colour
  // buffer for contexts of a size, so what the target holds goes into its
  // bytes before the back buffer's context draws or reads.
  bool mfMainCurrent()
  {
    mfResolveTarget();
    if (!mfContextCurrent())
      return false;
    mfBindFbo(0);
    return true;
  }
  // The back buffer's context current, whatever it draws into.
  bool mfContextCurrent()
  {
    SGL &gl = gfGL();
    if (!mpContext || sfMakeCurrentFails())
      return false;
    if (mbFbo && gl.OSMesaGetCurrentContext() == mpContext)
      return true;
    if (!gl.OSMesaMakeCurrent(mpContext, mColor.data(), kGL_UNSIGNED_BYTE, mWidth, mHeight))
      return false;
    gl.OSMesaPixelStore(kOSMESA_Y_UP, 0);
    return true;
  }
  void mfBindFbo(GLuint fbo)
  {
    if (!mbFbo || mBoundFbo == fbo)
      return;
    gfGL().glBindFramebuffer(kGL_FRAMEBUFFER, fbo);
    mBoundFbo = fbo;
  }
  // The renderbuffers at the target's size: 1 when made, 0 when the
  // context could not be made current, -1 when Mesa will not draw into them.
  int mfMakeFbo();
  // What was drawn into the target goes into its bytes, where locks, copies
  // and sampling find it: once, when they are read, and only the rectangle
  // drawn into since (converting the whole target after every draw cost a
  // fifth of a frame).
  void mfResolveTarget();
  // A draw or clear of the target touched the rectangle (target pixels, rows
  // from the top).
  void mfMarkDrawn(int left, int top, int right, int bottom);
  void mfApplyState(DWORD fvf, bool rhw);
  void mfApplyStages(DWORD fvf);
  void mfBindStage(int unit, IDirect3DBaseTexture8 *texture, const DWORD *ts);
  GLuint mfUpload(CTexture *t);
  // Whether Mesa holds the texture's texels as they are now.
  bool mfTextureCurrent(const CTexture *t) const;
  void mfDecode(const void *vertices, UINT stride, DWORD fvf, UINT first, UINT count, bool rhw);
};

// The viewport rectangle in GL window coordinates (y from the bottom).
void gfViewportRect(CGLDraw *g, GLint *r);

} // namespace kord3d
