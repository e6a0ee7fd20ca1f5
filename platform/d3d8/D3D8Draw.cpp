// The drawing half of the stand-in's device: OpenGL 1.x on a Mesa
// off-screen context over the device's own back buffer (RGBA8, top row
// first, like a window's pixels). Every draw applies the device's whole
// state; Present copies the buffer into the window's pixels.
//
// The mapping keeps Direct3D's rules where they show on pixels: pixel
// centres at integer coordinates, depth 0 .. 1 of clip space, the viewport
// rectangle from the top, clockwise front faces, pre-transformed vertices
// drawn in pixels with their z as depth, clipped to 0 .. 1 while clipping is
// on, a stage whose colour operation is DISABLE ending the cascade. Stages
// without a texture sample white.
#include <cmath>

#include "D3D8Internal.h"
#include "DriverCommon.h"
#include "GLTypes.h"

namespace kord3d {

namespace {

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

// The GL 1.x entry points this file calls, found in Mesa by name.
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

template <class T> void sBind(T &fn, const char *name, SGL &gl)
{
  void *p = kordrv::gfMesaProc(name);
  if (!p && gl.OSMesaGetProcAddress)
    p = gl.OSMesaGetProcAddress(name);
  fn = reinterpret_cast<T>(p);
}

SGL &sGL()
{
  static SGL gl;
  static bool tried;
  if (!tried) {
    tried = true;
    sBind(gl.OSMesaGetProcAddress, "OSMesaGetProcAddress", gl);
    sBind(gl.OSMesaCreateContextExt, "OSMesaCreateContextExt", gl);
    sBind(gl.OSMesaMakeCurrent, "OSMesaMakeCurrent", gl);
    sBind(gl.OSMesaDestroyContext, "OSMesaDestroyContext", gl);
    sBind(gl.OSMesaPixelStore, "OSMesaPixelStore", gl);
    bool ok = gl.OSMesaCreateContextExt && gl.OSMesaMakeCurrent && gl.OSMesaDestroyContext && gl.OSMesaPixelStore;
#define KOR_D3DGL_BIND(ret, name, params) \
  sBind(gl.name, #name, gl);              \
  ok = ok && gl.name;
    KOR_D3DGL_LIST(KOR_D3DGL_BIND)
    gl.mbOk = ok;
    KOR_D3DGL_FBO_LIST(KOR_D3DGL_BIND)
    sBind(gl.OSMesaGetCurrentContext, "OSMesaGetCurrentContext", gl);
    gl.mbFbo = ok && gl.OSMesaGetCurrentContext;
  }
  return gl;
}

// A fraction of a pixel that moves edges lying on pixel centres.
const float kTieBreak = 1.0f / 256;

float sF(DWORD bits)
{
  float f;
  memcpy(&f, &bits, 4);
  return f;
}

GLenum sCmp(DWORD f)
{
  return f >= D3DCMP_NEVER && f <= D3DCMP_ALWAYS ? kGL_NEVER + (f - 1) : kGL_ALWAYS;
}

GLenum sBlend(DWORD b, bool dest)
{
  switch (b) {
  case D3DBLEND_ZERO:
    return kGL_ZERO;
  case D3DBLEND_ONE:
    return kGL_ONE;
  case D3DBLEND_SRCCOLOR:
    return kGL_SRC_COLOR;
  case D3DBLEND_INVSRCCOLOR:
    return kGL_ONE_MINUS_SRC_COLOR;
  case D3DBLEND_SRCALPHA:
  case D3DBLEND_BOTHSRCALPHA:
    return kGL_SRC_ALPHA;
  case D3DBLEND_INVSRCALPHA:
  case D3DBLEND_BOTHINVSRCALPHA:
    return kGL_ONE_MINUS_SRC_ALPHA;
  case D3DBLEND_DESTALPHA:
    return kGL_DST_ALPHA;
  case D3DBLEND_INVDESTALPHA:
    return kGL_ONE_MINUS_DST_ALPHA;
  case D3DBLEND_DESTCOLOR:
    return kGL_DST_COLOR;
  case D3DBLEND_INVDESTCOLOR:
    return kGL_ONE_MINUS_DST_COLOR;
  case D3DBLEND_SRCALPHASAT:
    return dest ? kGL_ONE : kGL_SRC_ALPHA_SATURATE;
  default:
    return dest ? kGL_ZERO : kGL_ONE;
  }
}

GLenum sStencilOp(DWORD op)
{
  switch (op) {
  case D3DSTENCILOP_ZERO:
    return kGL_ZERO;
  case D3DSTENCILOP_REPLACE:
    return kGL_REPLACE;
  case D3DSTENCILOP_INCRSAT:
    return kGL_INCR;
  case D3DSTENCILOP_DECRSAT:
    return kGL_DECR;
  case D3DSTENCILOP_INVERT:
    return kGL_INVERT;
  case D3DSTENCILOP_INCR:
    return kGL_INCR_WRAP;
  case D3DSTENCILOP_DECR:
    return kGL_DECR_WRAP;
  default:
    return kGL_KEEP;
  }
}

GLenum sPrimitive(D3DPRIMITIVETYPE t)
{
  switch (t) {
  case D3DPT_POINTLIST:
    return kGL_POINTS;
  case D3DPT_LINELIST:
    return kGL_LINES;
  case D3DPT_LINESTRIP:
    return kGL_LINE_STRIP;
  case D3DPT_TRIANGLELIST:
    return kGL_TRIANGLES;
  case D3DPT_TRIANGLESTRIP:
    return kGL_TRIANGLE_STRIP;
  default:
    return kGL_TRIANGLE_FAN;
  }
}

// One vertex as GL takes it.
struct SGLVertex
{
  float mPos[4];
  uint8_t mColor[4]; // R, G, B, A
  float mNormal[3];
  float mTex[8][2];
};

void sUnpackColor(D3DCOLOR c, uint8_t *rgba)
{
  rgba[0] = (uint8_t)(c >> 16);
  rgba[1] = (uint8_t)(c >> 8);
  rgba[2] = (uint8_t)c;
  rgba[3] = (uint8_t)(c >> 24);
}

// ---- Texel conversion to RGBA8.

uint8_t sExpand(uint32_t v, int bits) { return bits == 0 ? 255 : (uint8_t)((v * 255 + ((1u << bits) - 1) / 2) / ((1u << bits) - 1)); }

void sRGB565(uint16_t c, uint8_t *o)
{
  o[0] = sExpand(c >> 11, 5);
  o[1] = sExpand((c >> 5) & 63, 6);
  o[2] = sExpand(c & 31, 5);
}

// A DXT colour block of 8 bytes into 16 texels (alpha left as it is unless
// the block is DXT1 with its transparent entry).
void sDecodeColorBlock(const uint8_t *b, uint8_t out[16][4], bool dxt1)
{
  uint16_t c0 = (uint16_t)(b[0] | b[1] << 8), c1 = (uint16_t)(b[2] | b[3] << 8);
  uint8_t pal[4][4];
  sRGB565(c0, pal[0]);
  sRGB565(c1, pal[1]);
  pal[0][3] = pal[1][3] = pal[2][3] = pal[3][3] = 255;
  for (int k = 0; k < 3; k++) {
    if (c0 > c1 || !dxt1) {
      pal[2][k] = (uint8_t)((2 * pal[0][k] + pal[1][k]) / 3);
      pal[3][k] = (uint8_t)((pal[0][k] + 2 * pal[1][k]) / 3);
    } else {
      pal[2][k] = (uint8_t)((pal[0][k] + pal[1][k]) / 2);
      pal[3][k] = 0;
    }
  }
  if (dxt1 && c0 <= c1)
    pal[3][3] = 0;
  uint32_t bits = b[4] | b[5] << 8 | b[6] << 16 | (uint32_t)b[7] << 24;
  for (int i = 0; i < 16; i++) {
    const uint8_t *p = pal[(bits >> (2 * i)) & 3];
    out[i][0] = p[0];
    out[i][1] = p[1];
    out[i][2] = p[2];
    if (dxt1)
      out[i][3] = p[3];
  }
}

void sDecodeDXT(D3DFORMAT format, const SLevel &level, uint8_t *rgba)
{
  UINT bw = (level.mWidth + 3) / 4, bh = (level.mHeight + 3) / 4;
  int blockBytes = format == D3DFMT_DXT1 ? 8 : 16;
  for (UINT by = 0; by < bh; by++)
    for (UINT bx = 0; bx < bw; bx++) {
      const uint8_t *b = &level.mBytes[(size_t)by * level.mPitch + (size_t)bx * blockBytes];
      uint8_t texels[16][4];
      if (format == D3DFMT_DXT1) {
        sDecodeColorBlock(b, texels, true);
      } else {
        sDecodeColorBlock(b + 8, texels, false);
        if (format == D3DFMT_DXT2 || format == D3DFMT_DXT3) {
          for (int i = 0; i < 16; i++)
            texels[i][3] = sExpand((b[i / 2] >> (4 * (i & 1))) & 15, 4);
        } else {
          uint8_t a[8] = {b[0], b[1]};
          for (int k = 2; k < 8; k++)
            a[k] = b[0] > b[1] ? (uint8_t)(((8 - k) * b[0] + (k - 1) * b[1]) / 7)
                               : k < 6 ? (uint8_t)(((6 - k) * b[0] + (k - 1) * b[1]) / 5) : (k == 6 ? 0 : 255);
          uint64_t bits = 0;
          for (int k = 0; k < 6; k++)
            bits |= (uint64_t)b[2 + k] << (8 * k);
          for (int i = 0; i < 16; i++)
            texels[i][3] = a[(bits >> (3 * i)) & 7];
        }
      }
      for (int i = 0; i < 16; i++) {
        UINT x = bx * 4 + (i & 3), y = by * 4 + i / 4;
        if (x < level.mWidth && y < level.mHeight)
          memcpy(&rgba[((size_t)y * level.mWidth + x) * 4], texels[i], 4);
      }
    }
}

// One level of any format into RGBA8 rows; or, not for block formats, the
// rectangle (left, top, right, bottom within the level) into rows of its own.
void sToRGBA(D3DFORMAT format, const SLevel &level, const PALETTEENTRY *palette, uint8_t *rgba,
             const int *rect = nullptr)
{
  if (gfFormatRows(format, 4) == 1) {
    sDecodeDXT(format, level, rgba);
    return;
  }
  const UINT x0 = rect ? (UINT)rect[0] : 0, y0 = rect ? (UINT)rect[1] : 0;
  const UINT x1 = rect ? (UINT)rect[2] : level.mWidth, y1 = rect ? (UINT)rect[3] : level.mHeight;
  // Render targets and lightmaps are these: a loop of their own, without the
  // choice of format at every texel.
  if (format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8) {
    const bool alpha = format == D3DFMT_A8R8G8B8;
    for (UINT y = y0; y < y1; y++) {
      const uint8_t *in = &level.mBytes[(size_t)y * level.mPitch + (size_t)x0 * 4];
      uint8_t *o = &rgba[(size_t)(y - y0) * (x1 - x0) * 4];
      for (UINT x = 0; x < x1 - x0; x++, in += 4, o += 4) {
        o[0] = in[2];
        o[1] = in[1];
        o[2] = in[0];
        o[3] = alpha ? in[3] : 255;
      }
    }
    return;
  }
  const bool twoBytes = gfFormatPitch(format, 1) == 2;
  for (UINT y = y0; y < y1; y++) {
    const uint8_t *row = &level.mBytes[(size_t)y * level.mPitch];
    for (UINT x = x0; x < x1; x++) {
      uint8_t *o = &rgba[((size_t)(y - y0) * (x1 - x0) + (x - x0)) * 4];
      uint32_t v16 = 0;
      if (twoBytes)
        v16 = row[x * 2] | row[x * 2 + 1] << 8;
      switch (format) {
      case D3DFMT_A8R8G8B8:
      case D3DFMT_X8R8G8B8:
        o[0] = row[x * 4 + 2];
        o[1] = row[x * 4 + 1];
        o[2] = row[x * 4];
        o[3] = format == D3DFMT_A8R8G8B8 ? row[x * 4 + 3] : 255;
        break;
      case D3DFMT_R8G8B8:
        o[0] = row[x * 3 + 2];
        o[1] = row[x * 3 + 1];
        o[2] = row[x * 3];
        o[3] = 255;
        break;
      case D3DFMT_R5G6B5:
        sRGB565((uint16_t)v16, o);
        o[3] = 255;
        break;
      case D3DFMT_X1R5G5B5:
      case D3DFMT_A1R5G5B5:
        o[0] = sExpand((v16 >> 10) & 31, 5);
        o[1] = sExpand((v16 >> 5) & 31, 5);
        o[2] = sExpand(v16 & 31, 5);
        o[3] = format == D3DFMT_A1R5G5B5 ? ((v16 & 0x8000) ? 255 : 0) : 255;
        break;
      case D3DFMT_A4R4G4B4:
      case D3DFMT_X4R4G4B4:
        o[0] = sExpand((v16 >> 8) & 15, 4);
        o[1] = sExpand((v16 >> 4) & 15, 4);
        o[2] = sExpand(v16 & 15, 4);
        o[3] = format == D3DFMT_A4R4G4B4 ? sExpand(v16 >> 12, 4) : 255;
        break;
      case D3DFMT_P8: {
        const PALETTEENTRY &p = palette[row[x]];
        o[0] = p.peRed;
        o[1] = p.peGreen;
        o[2] = p.peBlue;
        o[3] = p.peFlags;
        break;
      }
      case D3DFMT_L8:
        o[0] = o[1] = o[2] = row[x];
        o[3] = 255;
        break;
      case D3DFMT_A8:
        o[0] = o[1] = o[2] = 255;
        o[3] = row[x];
        break;
      case D3DFMT_A8L8:
        o[0] = o[1] = o[2] = row[x * 2];
        o[3] = row[x * 2 + 1];
        break;
      case D3DFMT_V8U8: // signed offsets shown around mid-grey
        o[0] = (uint8_t)(row[x * 2] ^ 0x80);
        o[1] = (uint8_t)(row[x * 2 + 1] ^ 0x80);
        o[2] = 128;
        o[3] = 255;
        break;
      default: // the other bump formats: no colour of their own
        o[0] = o[1] = o[2] = 128;
        o[3] = 255;
        break;
      }
    }
  }
}

} // namespace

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
    SGL &gl = sGL();
    if (mbFbo) {
      if (!mfContextCurrent())
        return false;
      mfBindFbo(mFbo);
      return true;
    }
    if (!mpTargetContext ||
        !gl.OSMesaMakeCurrent(mpTargetContext, mTargetColor.data(), kGL_UNSIGNED_BYTE, mTargetWidth, mTargetHeight))
      return false;
    gl.OSMesaPixelStore(kOSMESA_Y_UP, 0);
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
    SGL &gl = sGL();
    if (!mpContext)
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
    sGL().glBindFramebuffer(kGL_FRAMEBUFFER, fbo);
    mBoundFbo = fbo;
  }
  // The renderbuffers at the target's size; false when Mesa will not draw into them.
  bool mfMakeFbo();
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

CGLDraw *gfCreateGLDraw(CDevice *device)
{
  SGL &gl = sGL();
  if (!gl.mbOk)
    return nullptr;
  const D3DPRESENT_PARAMETERS &p = device->mState.params;
  int depthBits = 0, stencilBits = 0;
  if (p.EnableAutoDepthStencil) {
    switch (p.AutoDepthStencilFormat) {
    case D3DFMT_D15S1:
      depthBits = 16, stencilBits = 1;
      break;
    case D3DFMT_D24S8:
      depthBits = 24, stencilBits = 8;
      break;
    case D3DFMT_D24X4S4:
      depthBits = 24, stencilBits = 4;
      break;
    case D3DFMT_D24X8:
      depthBits = 24;
      break;
    case D3DFMT_D32:
      depthBits = 32;
      break;
    default:
      depthBits = 16;
      break;
    }
  }
  CGLDraw *g = new CGLDraw;
  g->mpDevice = device;
  g->mbFbo = gl.mbFbo;
  g->mWidth = (int)p.BackBufferWidth;
  g->mHeight = (int)p.BackBufferHeight;
  g->mColor.assign((size_t)g->mWidth * g->mHeight * 4, 0);
  // Mesa's stencil buffer is 8 bits whatever is asked; depth keeps its size.
  g->mpContext = gl.OSMesaCreateContextExt(kGL_RGBA, depthBits, stencilBits ? 8 : 0, 0, nullptr);
  if (!g->mpContext || !g->mfCurrent()) {
    gfDestroyGLDraw(g);
    return nullptr;
  }
  gl.glPixelStorei(kGL_UNPACK_ALIGNMENT, 1);
  gl.glPixelStorei(kGL_PACK_ALIGNMENT, 1);
  const uint8_t white[4] = {255, 255, 255, 255};
  gl.glGenTextures(1, &g->mWhite);
  gl.glBindTexture(kGL_TEXTURE_2D, g->mWhite);
  gl.glTexParameteri(kGL_TEXTURE_2D, kGL_TEXTURE_MIN_FILTER, kGL_NEAREST);
  gl.glTexParameteri(kGL_TEXTURE_2D, kGL_TEXTURE_MAG_FILTER, kGL_NEAREST);
  gl.glTexImage2D(kGL_TEXTURE_2D, 0, kGL_RGBA, 1, 1, 0, kGL_RGBA, kGL_UNSIGNED_BYTE, white);
  return g;
}

void gfDestroyGLDraw(CGLDraw *g)
{
  if (!g)
    return;
  for (CTexture *t : g->mTextures)
    t->mGLName = 0;
  if (g->mpTargetContext)
    sGL().OSMesaDestroyContext(g->mpTargetContext);
  if (g->mpContext)
    sGL().OSMesaDestroyContext(g->mpContext);
  delete g;
}

void gfGLForgetTexture(CGLDraw *g, CTexture *t)
{
  if (!t->mGLName)
    return;
  if (g->mfMainCurrent())
    sGL().glDeleteTextures(1, &t->mGLName);
  t->mGLName = 0;
  g->mfForgetState();
  for (size_t i = 0; i < g->mTextures.size(); i++)
    if (g->mTextures[i] == t) {
      g->mTextures.erase(g->mTextures.begin() + i);
      break;
    }
}

// The viewport rectangle in GL window coordinates (y from the bottom).
static void sViewportRect(CGLDraw *g, GLint *r)
{
  const D3DVIEWPORT8 &v = g->mpDevice->mState.viewport;
  r[0] = (GLint)v.X;
  r[1] = g->mfH() - (GLint)(v.Y + v.Height);
  r[2] = (GLint)v.Width;
  r[3] = (GLint)v.Height;
}

void gfGLClear(CGLDraw *g, DWORD count, const D3DRECT *rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil)
{
  if (!g->mfCurrent())
    return;
  SGL &gl = sGL();
  g->mfForgetState();
  uint8_t c[4];
  sUnpackColor(color, c);
  gl.glClearColor(c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, c[3] / 255.0f);
  gl.glClearDepth(z < 0 ? 0 : z > 1 ? 1 : z);
  gl.glClearStencil((GLint)stencil);
  gl.glColorMask(1, 1, 1, 1);
  gl.glDepthMask(1);
  gl.glStencilMask(0xFFFFFFFF);
  GLbitfield bits = 0;
  if (flags & D3DCLEAR_TARGET)
    bits |= kGL_COLOR_BUFFER_BIT;
  if (flags & D3DCLEAR_ZBUFFER)
    bits |= kGL_DEPTH_BUFFER_BIT;
  if (flags & D3DCLEAR_STENCIL)
    bits |= kGL_STENCIL_BUFFER_BIT;
  // Clears keep to the viewport, and each rectangle to it.
  GLint vp[4];
  sViewportRect(g, vp);
  gl.glEnable(kGL_SCISSOR_TEST);
  if (!count) {
    gl.glScissor(vp[0], vp[1], vp[2], vp[3]);
    gl.glClear(bits);
  }
  for (DWORD i = 0; i < count; i++) {
    const D3DRECT &r = rects[i];
    GLint x1 = r.x1 > vp[0] ? r.x1 : vp[0], x2 = r.x2 < vp[0] + vp[2] ? r.x2 : vp[0] + vp[2];
    GLint top = g->mfH() - (vp[1] + vp[3]);
    GLint y1 = r.y1 > top ? r.y1 : top, y2 = r.y2 < top + vp[3] ? r.y2 : top + vp[3];
    if (x1 >= x2 || y1 >= y2)
      continue;
    gl.glScissor(x1, g->mfH() - y2, x2 - x1, y2 - y1);
    gl.glClear(bits);
    if (bits & kGL_COLOR_BUFFER_BIT)
      g->mfMarkDrawn(x1, y1, x2, y2);
  }
  if (!count && (bits & kGL_COLOR_BUFFER_BIT))
    g->mfMarkDrawn(vp[0], g->mfH() - (vp[1] + vp[3]), vp[0] + vp[2], g->mfH() - vp[1]);
}

// Transforms: a Direct3D matrix in memory is the transposed GL matrix, so
// each loads unchanged. Projection gets Direct3D's clip depth 0 .. w and
// the half-pixel shift of its pixel centres.
static void sLoadTransforms(CGLDraw *g, bool rhw, const GLint *vp)
{
  SGL &gl = sGL();
  const KorD3DState &s = g->mpDevice->mState;
  const DWORD *rs = s.renderStates;
  g->mpDevice->mState.transformLoads++;
  gl.glMatrixMode(kGL_PROJECTION);
  if (rhw) {
    gl.glLoadIdentity();
  } else {
    float fix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 0, 1.0f / vp[2], -(1.0f - 2 * kTieBreak) / vp[3], -1, 1};
    gl.glLoadMatrixf(fix);
    gl.glMultMatrixf(&s.projection.m[0][0]);
  }
  gl.glMatrixMode(kGL_MODELVIEW);
  if (rhw) {
    gl.glLoadIdentity();
  } else {
    gl.glLoadMatrixf(&s.view.m[0][0]);
    // The clip plane is given in world space: loaded under the view alone.
    if (rs[D3DRS_CLIPPLANEENABLE] & 1) {
      GLdouble plane[4] = {s.clipPlane[0], s.clipPlane[1], s.clipPlane[2], s.clipPlane[3]};
      gl.glClipPlane(kGL_CLIP_PLANE0, plane);
      gl.glEnable(kGL_CLIP_PLANE0);
    } else {
      gl.glDisable(kGL_CLIP_PLANE0);
    }
    gl.glMultMatrixf(&s.world.m[0][0]);
  }
  if (rhw)
    gl.glDisable(kGL_CLIP_PLANE0);
}

void CGLDraw::mfApplyState(DWORD fvf, bool rhw)
{
  SGL &gl = sGL();
  const KorD3DState &s = mpDevice->mState;
  const DWORD *rs = s.renderStates;
  GLint vp[4];
  sViewportRect(this, vp);
  SApplied &applied = mApplied[mfContextIndex()];
  {
    SViewport key;
    memset(&key, 0, sizeof key);
    key.mViewport = s.viewport;
    key.mSize[0] = mfW(), key.mSize[1] = mfH();
    key.mbRhw = rhw;
    if (!applied.mbViewport || memcmp(&key, &applied.mViewport, sizeof key)) {
      gl.glEnable(kGL_SCISSOR_TEST);
      gl.glScissor(vp[0], vp[1], vp[2], vp[3]);
      if (rhw) {
        gl.glViewport(0, 0, mfW(), mfH());
        gl.glDepthRange(0, 1);
      } else {
        gl.glViewport(vp[0], vp[1], vp[2], vp[3]);
        gl.glDepthRange(s.viewport.MinZ, s.viewport.MaxZ);
      }
      applied.mViewport = key;
      applied.mbViewport = true;
    }
  }
  {
    // The render states the block below reads.
    static const D3DRENDERSTATETYPE kStates[] = {
        D3DRS_ZENABLE,         D3DRS_ZFUNC,          D3DRS_ZWRITEENABLE,     D3DRS_COLORWRITEENABLE,
        D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND,      D3DRS_DESTBLEND,        D3DRS_ALPHATESTENABLE,
        D3DRS_ALPHAFUNC,       D3DRS_ALPHAREF,       D3DRS_CULLMODE,         D3DRS_FILLMODE,
        D3DRS_SHADEMODE,       D3DRS_DITHERENABLE,   D3DRS_ZBIAS,            D3DRS_STENCILENABLE,
        D3DRS_STENCILFUNC,     D3DRS_STENCILREF,     D3DRS_STENCILMASK,      D3DRS_STENCILFAIL,
        D3DRS_STENCILZFAIL,    D3DRS_STENCILPASS,    D3DRS_STENCILWRITEMASK, D3DRS_FOGTABLEMODE,
        D3DRS_FOGVERTEXMODE,   D3DRS_FOGENABLE,      D3DRS_FOGSTART,         D3DRS_FOGEND,
        D3DRS_FOGDENSITY,      D3DRS_FOGCOLOR,       D3DRS_POINTSIZE};
    static_assert(sizeof kStates / sizeof kStates[0] <= sizeof(SRaster::mStates) / sizeof(DWORD), "room for the states");
    SRaster key;
    memset(&key, 0, sizeof key);
    for (size_t i = 0; i < sizeof kStates / sizeof kStates[0]; i++)
      key.mStates[i] = rs[kStates[i]];
    key.mbDepth = mpDevice->mpRenderDepth != nullptr;
    key.mbRhw = rhw;
    if (!applied.mbRaster || memcmp(&key, &applied.mRaster, sizeof key)) {
      mpDevice->mState.stateLoads++;
      bool depth = rs[D3DRS_ZENABLE] != D3DZB_FALSE && mpDevice->mpRenderDepth;
      if (depth)
        gl.glEnable(kGL_DEPTH_TEST);
      else
        gl.glDisable(kGL_DEPTH_TEST);
      gl.glDepthFunc(sCmp(rs[D3DRS_ZFUNC]));
      gl.glDepthMask(rs[D3DRS_ZWRITEENABLE] ? 1 : 0);
      DWORD cw = rs[D3DRS_COLORWRITEENABLE];
      gl.glColorMask(cw & 1 ? 1 : 0, cw & 2 ? 1 : 0, cw & 4 ? 1 : 0, cw & 8 ? 1 : 0);
      if (rs[D3DRS_ALPHABLENDENABLE]) {
        gl.glEnable(kGL_BLEND);
        DWORD src = rs[D3DRS_SRCBLEND], dst = rs[D3DRS_DESTBLEND];
        if (src == D3DBLEND_BOTHSRCALPHA)
          dst = D3DBLEND_INVSRCALPHA;
        if (src == D3DBLEND_BOTHINVSRCALPHA)
          dst = D3DBLEND_SRCALPHA;
        gl.glBlendFunc(sBlend(src, false), sBlend(dst, true));
      } else {
        gl.glDisable(kGL_BLEND);
      }
      if (rs[D3DRS_ALPHATESTENABLE]) {
        gl.glEnable(kGL_ALPHA_TEST);
        gl.glAlphaFunc(sCmp(rs[D3DRS_ALPHAFUNC]), (rs[D3DRS_ALPHAREF] & 0xFF) / 255.0f);
      } else {
        gl.glDisable(kGL_ALPHA_TEST);
      }
      // Front faces are clockwise on the screen, which the y flip keeps.
      gl.glFrontFace(kGL_CW);
      if (rs[D3DRS_CULLMODE] == D3DCULL_CCW) {
        gl.glEnable(kGL_CULL_FACE);
        gl.glCullFace(kGL_BACK);
      } else if (rs[D3DRS_CULLMODE] == D3DCULL_CW) {
        gl.glEnable(kGL_CULL_FACE);
        gl.glCullFace(kGL_FRONT);
      } else {
        gl.glDisable(kGL_CULL_FACE);
      }
      gl.glPolygonMode(kGL_FRONT_AND_BACK, rs[D3DRS_FILLMODE] == D3DFILL_POINT       ? kGL_POINT
                                           : rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? kGL_LINE
                                                                                     : kGL_FILL);
      gl.glShadeModel(rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT ? kGL_FLAT : kGL_SMOOTH);
      if (rs[D3DRS_DITHERENABLE])
        gl.glEnable(kGL_DITHER);
      else
        gl.glDisable(kGL_DITHER);
      // Z bias: larger is nearer.
      if (rs[D3DRS_ZBIAS]) {
        gl.glEnable(kGL_POLYGON_OFFSET_FILL);
        gl.glPolygonOffset(0, -(float)(rs[D3DRS_ZBIAS] & 31));
      } else {
        gl.glDisable(kGL_POLYGON_OFFSET_FILL);
      }
      if (rs[D3DRS_STENCILENABLE] && mpDevice->mpRenderDepth) {
        gl.glEnable(kGL_STENCIL_TEST);
        gl.glStencilFunc(sCmp(rs[D3DRS_STENCILFUNC]), (GLint)rs[D3DRS_STENCILREF], rs[D3DRS_STENCILMASK]);
        gl.glStencilOp(sStencilOp(rs[D3DRS_STENCILFAIL]), sStencilOp(rs[D3DRS_STENCILZFAIL]),
                       sStencilOp(rs[D3DRS_STENCILPASS]));
        gl.glStencilMask(rs[D3DRS_STENCILWRITEMASK]);
      } else {
        gl.glDisable(kGL_STENCIL_TEST);
      }
      // Table fog over eye distance, vertex fog not kept apart.
      DWORD fogMode = rs[D3DRS_FOGTABLEMODE] ? rs[D3DRS_FOGTABLEMODE] : rs[D3DRS_FOGVERTEXMODE];
      if (rs[D3DRS_FOGENABLE] && fogMode != D3DFOG_NONE && !rhw) {
        gl.glEnable(kGL_FOG);
        gl.glFogi(kGL_FOG_MODE, fogMode == D3DFOG_EXP ? kGL_EXP : fogMode == D3DFOG_EXP2 ? kGL_EXP2 : kGL_LINEAR);
        gl.glFogf(kGL_FOG_START, sF(rs[D3DRS_FOGSTART]));
        gl.glFogf(kGL_FOG_END, sF(rs[D3DRS_FOGEND]));
        gl.glFogf(kGL_FOG_DENSITY, sF(rs[D3DRS_FOGDENSITY]));
        uint8_t c[4];
        sUnpackColor(rs[D3DRS_FOGCOLOR], c);
        float fc[4] = {c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, 1};
        gl.glFogfv(kGL_FOG_COLOR, fc);
      } else {
        gl.glDisable(kGL_FOG);
      }
      float size = sF(rs[D3DRS_POINTSIZE]);
      gl.glPointSize(size >= 1 && size <= 64 ? size : 1);
      applied.mRaster = key;
      applied.mbRaster = true;
    }
  }

  // The transforms go to Mesa only when they changed.
  STransforms key;
  key.mbValid = true;
  key.mbRhw = rhw;
  if (!rhw) {
    key.mViewport[0] = vp[2], key.mViewport[1] = vp[3];
    key.mProjection = s.projection, key.mView = s.view, key.mWorld = s.world;
    key.mbClip = (rs[D3DRS_CLIPPLANEENABLE] & 1) != 0;
    if (key.mbClip)
      memcpy(key.mClipPlane, s.clipPlane, sizeof key.mClipPlane);
  }
  STransforms &last = mfTransforms();
  const bool same = last.mbValid && last.mbRhw == rhw &&
                    (rhw || (!memcmp(last.mViewport, key.mViewport, sizeof key.mViewport) &&
                             !memcmp(&last.mProjection, &key.mProjection, sizeof key.mProjection) &&
                             !memcmp(&last.mView, &key.mView, sizeof key.mView) &&
                             !memcmp(&last.mWorld, &key.mWorld, sizeof key.mWorld) && last.mbClip == key.mbClip &&
                             !memcmp(last.mClipPlane, key.mClipPlane, sizeof key.mClipPlane)));
  if (!same)
    sLoadTransforms(this, rhw, vp);
  last = key;

  // Fixed-function lights, with the range and attenuation of the device
  // taken as GL's attenuation.
  bool lit = rs[D3DRS_LIGHTING] && !rhw;
  SLighting lighting;
  memset(&lighting, 0, sizeof lighting);
  lighting.mbLit = lit;
  if (lit) {
    lighting.mAmbient = rs[D3DRS_AMBIENT];
    lighting.mMaterial = s.material;
    memcpy(lighting.mLights, s.lights, sizeof lighting.mLights);
    memcpy(lighting.mEnabled, s.lightEnabled, sizeof lighting.mEnabled);
    // Lights are placed under the view.
    lighting.mView = s.view;
  }
  if (!applied.mbLighting || memcmp(&lighting, &applied.mLighting, sizeof lighting)) {
    if (lit) {
      gl.glEnable(kGL_LIGHTING);
      gl.glEnable(kGL_NORMALIZE);
      uint8_t a[4];
      sUnpackColor(rs[D3DRS_AMBIENT], a);
      float amb[4] = {a[0] / 255.0f, a[1] / 255.0f, a[2] / 255.0f, 1};
      gl.glLightModelfv(kGL_LIGHT_MODEL_AMBIENT, amb);
      const D3DMATERIAL8 &m = s.material;
      gl.glDisable(kGL_COLOR_MATERIAL);
      gl.glMaterialfv(kGL_FRONT_AND_BACK, kGL_DIFFUSE, &m.Diffuse.r);
      gl.glMaterialfv(kGL_FRONT_AND_BACK, kGL_AMBIENT, &m.Ambient.r);
      gl.glMaterialfv(kGL_FRONT_AND_BACK, kGL_SPECULAR, &m.Specular.r);
      gl.glMaterialfv(kGL_FRONT_AND_BACK, kGL_EMISSION, &m.Emissive.r);
      gl.glMaterialf(kGL_FRONT_AND_BACK, kGL_SHININESS, m.Power < 0 ? 0 : m.Power > 128 ? 128 : m.Power);
      // Light positions are world space: set under the view alone.
      gl.glLoadMatrixf(&s.view.m[0][0]);
      for (int i = 0; i < 8; i++) {
        GLenum l = kGL_LIGHT0 + i;
        if (!s.lightEnabled[i]) {
          gl.glDisable(l);
          continue;
        }
        const D3DLIGHT8 &d = s.lights[i];
        gl.glEnable(l);
        gl.glLightfv(l, kGL_DIFFUSE, &d.Diffuse.r);
        gl.glLightfv(l, kGL_SPECULAR, &d.Specular.r);
        gl.glLightfv(l, kGL_AMBIENT, &d.Ambient.r);
        if (d.Type == D3DLIGHT_DIRECTIONAL) {
          float dir[4] = {-d.Direction.x, -d.Direction.y, -d.Direction.z, 0};
          gl.glLightfv(l, kGL_POSITION, dir);
          gl.glLightf(l, kGL_SPOT_CUTOFF, 180);
        } else {
          float pos[4] = {d.Position.x, d.Position.y, d.Position.z, 1};
          gl.glLightfv(l, kGL_POSITION, pos);
          if (d.Type == D3DLIGHT_SPOT) {
            gl.glLightfv(l, kGL_SPOT_DIRECTION, &d.Direction.x);
            gl.glLightf(l, kGL_SPOT_CUTOFF, d.Phi * 90.0f / 3.14159265f);
            gl.glLightf(l, kGL_SPOT_EXPONENT, d.Falloff);
          } else {
            gl.glLightf(l, kGL_SPOT_CUTOFF, 180);
          }
        }
        gl.glLightf(l, kGL_CONSTANT_ATTENUATION, d.Attenuation0);
        gl.glLightf(l, kGL_LINEAR_ATTENUATION, d.Attenuation1);
        gl.glLightf(l, kGL_QUADRATIC_ATTENUATION, d.Attenuation2);
      }
      gl.glMultMatrixf(&s.world.m[0][0]);
    } else {
      gl.glDisable(kGL_LIGHTING);
    }
    applied.mLighting = lighting;
    applied.mbLighting = true;
  }
  mfApplyStages(fvf);
}

bool CGLDraw::mfTextureCurrent(const CTexture *t) const
{
  // A texture drawn into as the target has its drawing still to come.
  if (mpTarget && mpTarget->mpContainer == t && mDirty[2] > mDirty[0])
    return false;
  const UINT palette = mpDevice->mCurPalette;
  return t->mGLName && t->mGLGeneration == t->mGeneration &&
         (t->mFormat != D3DFMT_P8 ||
          (t->mGLPalette == palette && t->mGLPaletteGeneration == mpDevice->mPaletteGenerations[palette]));
}

GLuint CGLDraw::mfUpload(CTexture *t)
{
  SGL &gl = sGL();
  if (!t->mGLName) {
    gl.glGenTextures(1, &t->mGLName);
    mTextures.push_back(t);
    t->mGLGeneration = 0;
    memset(t->mGLParams, 0, sizeof t->mGLParams);
  }
  gl.glBindTexture(kGL_TEXTURE_2D, t->mGLName);
  // Sampling the texture drawn into reads what was drawn.
  if (mpTarget && mpTarget->mpContainer == t)
    mfResolveTarget();
  // Paletted textures take the palette current at the draw.
  const UINT palette = mpDevice->mCurPalette;
  const unsigned paletteGeneration = mpDevice->mPaletteGenerations[palette];
  if (mfTextureCurrent(t))
    return t->mGLName;
  // The levels keep their sizes: once Mesa holds them, new texels replace
  // the old in place, with no storage made anew.
  const bool stored = t->mGLGeneration != 0;
  std::vector<uint8_t> rgba;
  for (size_t i = 0; i < t->mLevels.size(); i++) {
    const SLevel &l = t->mLevels[i];
    rgba.assign((size_t)l.mWidth * l.mHeight * 4, 0);
    sToRGBA(t->mFormat, l, mpDevice->mPalettes[mpDevice->mCurPalette], rgba.data());
    if (stored) {
      gl.glTexSubImage2D(kGL_TEXTURE_2D, (GLint)i, 0, 0, (GLsizei)l.mWidth, (GLsizei)l.mHeight, kGL_RGBA,
                         kGL_UNSIGNED_BYTE, rgba.data());
      mpDevice->mState.texelsReplaced += (int)(l.mWidth * l.mHeight);
    } else {
      gl.glTexImage2D(kGL_TEXTURE_2D, (GLint)i, kGL_RGBA, (GLsizei)l.mWidth, (GLsizei)l.mHeight, 0, kGL_RGBA,
                      kGL_UNSIGNED_BYTE, rgba.data());
    }
  }
  gl.glTexParameteri(kGL_TEXTURE_2D, kGL_TEXTURE_MAX_LEVEL, (GLint)t->mLevels.size() - 1);
  t->mGLGeneration = t->mGeneration;
  t->mGLPalette = palette;
  t->mGLPaletteGeneration = paletteGeneration;
  return t->mGLName;
}

static GLenum sAddress(DWORD a)
{
  switch (a) {
  case D3DTADDRESS_CLAMP:
    return kGL_CLAMP_TO_EDGE;
  case D3DTADDRESS_MIRROR:
    return kGL_MIRRORED_REPEAT;
  case D3DTADDRESS_BORDER:
    return kGL_CLAMP_TO_BORDER;
  default:
    return kGL_REPEAT;
  }
}

void CGLDraw::mfBindStage(int unit, IDirect3DBaseTexture8 *texture, const DWORD *ts)
{
  SGL &gl = sGL();
  // Only plain textures are drawn; cube textures exist as objects only.
  CTexture *t = nullptr;
  if (texture && texture->GetType() == D3DRTYPE_TEXTURE)
    t = static_cast<CTexture *>(static_cast<IDirect3DTexture8 *>(texture));
  if (!t) {
    gl.glBindTexture(kGL_TEXTURE_2D, mWhite);
    return;
  }
  mfUpload(t);
  bool mips = t->mLevels.size() > 1 && ts[D3DTSS_MIPFILTER] != D3DTEXF_NONE;
  bool linMin = ts[D3DTSS_MINFILTER] >= D3DTEXF_LINEAR, linMip = ts[D3DTSS_MIPFILTER] >= D3DTEXF_LINEAR;
  GLenum minF = !mips ? (linMin ? kGL_LINEAR : kGL_NEAREST)
                      : linMin ? (linMip ? kGL_LINEAR_MIPMAP_LINEAR : kGL_LINEAR_MIPMAP_NEAREST)
                               : (linMip ? kGL_NEAREST_MIPMAP_LINEAR : kGL_NEAREST_MIPMAP_NEAREST);
  const int params[4] = {(int)minF, (int)(ts[D3DTSS_MAGFILTER] >= D3DTEXF_LINEAR ? kGL_LINEAR : kGL_NEAREST),
                         (int)sAddress(ts[D3DTSS_ADDRESSU]), (int)sAddress(ts[D3DTSS_ADDRESSV])};
  const GLenum names[4] = {kGL_TEXTURE_MIN_FILTER, kGL_TEXTURE_MAG_FILTER, kGL_TEXTURE_WRAP_S, kGL_TEXTURE_WRAP_T};
  // They belong to the texture, whichever stage samples it.
  for (int k = 0; k < 4; k++)
    if (t->mGLParams[k] != params[k]) {
      gl.glTexParameteri(kGL_TEXTURE_2D, names[k], params[k]);
      t->mGLParams[k] = params[k];
    }
}

// A stage argument as a combine source and operand.
static void sArg(DWORD arg, bool alpha, GLenum *source, GLenum *operand)
{
  switch (arg & D3DTA_SELECTMASK) {
  case D3DTA_CURRENT:
    *source = kGL_PREVIOUS;
    break;
  case D3DTA_TEXTURE:
    *source = kGL_TEXTURE;
    break;
  case D3DTA_TFACTOR:
    *source = kGL_CONSTANT;
    break;
  default: // diffuse; specular and temp have no source of their own here
    *source = kGL_PRIMARY_COLOR;
    break;
  }
  bool useAlpha = alpha || (arg & D3DTA_ALPHAREPLICATE);
  bool complement = (arg & D3DTA_COMPLEMENT) != 0;
  *operand = useAlpha ? (complement ? kGL_ONE_MINUS_SRC_ALPHA : kGL_SRC_ALPHA)
                      : (complement ? kGL_ONE_MINUS_SRC_COLOR : kGL_SRC_COLOR);
}

// One half (colour or alpha) of a stage as texture-env combine.
static void sCombine(DWORD op, DWORD arg1, DWORD arg2, bool alpha)
{
  SGL &gl = sGL();
  GLenum modeName = alpha ? kGL_COMBINE_ALPHA : kGL_COMBINE_RGB;
  GLenum src0 = alpha ? kGL_SOURCE0_ALPHA : kGL_SOURCE0_RGB, opnd0 = alpha ? kGL_OPERAND0_ALPHA : kGL_OPERAND0_RGB;
  GLenum s1, o1, s2, o2;
  sArg(arg1, alpha, &s1, &o1);
  sArg(arg2, alpha, &s2, &o2);
  GLenum mode = kGL_MODULATE;
  float scale = 1;
  GLenum s3 = 0, o3 = kGL_SRC_ALPHA;
  switch (op) {
  case D3DTOP_SELECTARG1:
    mode = kGL_REPLACE;
    break;
  case D3DTOP_SELECTARG2:
    mode = kGL_REPLACE;
    s1 = s2, o1 = o2;
    break;
  case D3DTOP_MODULATE2X:
    scale = 2;
    break;
  case D3DTOP_MODULATE4X:
    scale = 4;
    break;
  case D3DTOP_ADD:
    mode = kGL_ADD;
    break;
  case D3DTOP_ADDSIGNED:
    mode = kGL_ADD_SIGNED;
    break;
  case D3DTOP_ADDSIGNED2X:
    mode = kGL_ADD_SIGNED;
    scale = 2;
    break;
  case D3DTOP_SUBTRACT:
    mode = kGL_SUBTRACT;
    break;
  case D3DTOP_BLENDDIFFUSEALPHA:
    mode = kGL_INTERPOLATE, s3 = kGL_PRIMARY_COLOR;
    break;
  case D3DTOP_BLENDTEXTUREALPHA:
    mode = kGL_INTERPOLATE, s3 = kGL_TEXTURE;
    break;
  case D3DTOP_BLENDFACTORALPHA:
    mode = kGL_INTERPOLATE, s3 = kGL_CONSTANT;
    break;
  case D3DTOP_BLENDCURRENTALPHA:
    mode = kGL_INTERPOLATE, s3 = kGL_PREVIOUS;
    break;
  case D3DTOP_DOTPRODUCT3:
    mode = alpha ? kGL_MODULATE : kGL_DOT3_RGBA;
    break;
  case D3DTOP_BUMPENVMAP:
  case D3DTOP_BUMPENVMAPLUMINANCE: // the stage only bends the next one's coordinates
    mode = kGL_REPLACE, s1 = kGL_PREVIOUS, o1 = alpha ? kGL_SRC_ALPHA : kGL_SRC_COLOR;
    break;
  default:
    break;
  }
  gl.glTexEnvi(kGL_TEXTURE_ENV, modeName, (GLint)mode);
  gl.glTexEnvi(kGL_TEXTURE_ENV, src0, (GLint)s1);
  gl.glTexEnvi(kGL_TEXTURE_ENV, opnd0, (GLint)o1);
  gl.glTexEnvi(kGL_TEXTURE_ENV, src0 + 1, (GLint)s2);
  gl.glTexEnvi(kGL_TEXTURE_ENV, opnd0 + 1, (GLint)o2);
  if (s3) {
    gl.glTexEnvi(kGL_TEXTURE_ENV, src0 + 2, (GLint)s3);
    gl.glTexEnvi(kGL_TEXTURE_ENV, opnd0 + 2, kGL_SRC_ALPHA);
  }
  (void)o3;
  gl.glTexEnvf(kGL_TEXTURE_ENV, alpha ? kGL_ALPHA_SCALE : kGL_RGB_SCALE, scale);
}

void CGLDraw::mfApplyStages(DWORD fvf)
{
  SGL &gl = sGL();
  const KorD3DState &s = mpDevice->mState;
  DWORD units = mpDevice->mCaps.MaxSimultaneousTextures;
  if (units < 1)
    units = 1;
  if (units > 8)
    units = 8;
  bool on = true;
  uint8_t tf[4];
  sUnpackColor(s.renderStates[D3DRS_TEXTUREFACTOR], tf);
  float factor[4] = {tf[0] / 255.0f, tf[1] / 255.0f, tf[2] / 255.0f, tf[3] / 255.0f};
  // The stage states the setting below reads.
  static const D3DTEXTURESTAGESTATETYPE kStates[] = {
      D3DTSS_COLOROP,   D3DTSS_COLORARG1, D3DTSS_COLORARG2, D3DTSS_ALPHAOP,       D3DTSS_ALPHAARG1,
      D3DTSS_ALPHAARG2, D3DTSS_MINFILTER, D3DTSS_MAGFILTER, D3DTSS_MIPFILTER,     D3DTSS_ADDRESSU,
      D3DTSS_ADDRESSV,  D3DTSS_MIPMAPLODBIAS, D3DTSS_TEXCOORDINDEX};
  static_assert(sizeof kStates / sizeof kStates[0] == sizeof(SStage::mStates) / sizeof(DWORD), "room for the states");
  SApplied &applied = mApplied[mfContextIndex()];
  bool touched = false;
  for (DWORD i = 0; i < 8; i++) {
    const DWORD *ts = s.stageStates[i];
    on = on && i < units && ts[D3DTSS_COLOROP] != D3DTOP_DISABLE;
    SStage key;
    memset(&key, 0, sizeof key);
    key.mbOn = on;
    CTexture *t = nullptr;
    if (on) {
      IDirect3DBaseTexture8 *texture = s.textures[i];
      if (texture && texture->GetType() == D3DRTYPE_TEXTURE)
        t = static_cast<CTexture *>(static_cast<IDirect3DTexture8 *>(texture));
      key.mpTexture = texture;
      key.mName = t ? t->mGLName : 0;
      key.mFactor = s.renderStates[D3DRS_TEXTUREFACTOR];
      for (size_t k = 0; k < sizeof kStates / sizeof kStates[0]; k++)
        key.mStates[k] = ts[kStates[k]];
    }
    // A texture whose texels changed goes to Mesa again; an eye-space
    // coordinate plane is taken under the transforms of the draw.
    const bool same = applied.mbStages[i] && !memcmp(&key, &applied.mStages[i], sizeof key) &&
                      (!t || mfTextureCurrent(t)) &&
                      (ts[D3DTSS_TEXCOORDINDEX] & 0xFFFF0000u) != D3DTSS_TCI_CAMERASPACEPOSITION;
    if (same)
      continue;
    mpDevice->mState.stageLoads++;
    touched = true;
    gl.glActiveTexture(kGL_TEXTURE0 + i);
    applied.mStages[i] = key;
    applied.mbStages[i] = true;
    if (!on) {
      gl.glDisable(kGL_TEXTURE_2D);
      gl.glDisable(kGL_TEXTURE_GEN_S);
      gl.glDisable(kGL_TEXTURE_GEN_T);
      gl.glDisable(kGL_TEXTURE_GEN_R);
      continue;
    }
    gl.glEnable(kGL_TEXTURE_2D);
    mfBindStage((int)i, s.textures[i], ts);
    gl.glTexEnvi(kGL_TEXTURE_ENV, kGL_TEXTURE_ENV_MODE, kGL_COMBINE);
    gl.glTexEnvfv(kGL_TEXTURE_ENV, kGL_TEXTURE_ENV_COLOR, factor);
    sCombine(ts[D3DTSS_COLOROP], ts[D3DTSS_COLORARG1], ts[D3DTSS_COLORARG2], false);
    DWORD aop = ts[D3DTSS_ALPHAOP] == D3DTOP_DISABLE ? D3DTOP_SELECTARG1 : ts[D3DTSS_ALPHAOP];
    DWORD a1 = ts[D3DTSS_ALPHAOP] == D3DTOP_DISABLE ? D3DTA_CURRENT : ts[D3DTSS_ALPHAARG1];
    sCombine(aop, a1, ts[D3DTSS_ALPHAARG2], true);
    gl.glTexEnvf(kGL_TEXTURE_FILTER_CONTROL, kGL_TEXTURE_LOD_BIAS, sF(ts[D3DTSS_MIPMAPLODBIAS]));
    DWORD gen = ts[D3DTSS_TEXCOORDINDEX] & 0xFFFF0000u;
    if (gen == D3DTSS_TCI_PASSTHRU) {
      gl.glDisable(kGL_TEXTURE_GEN_S);
      gl.glDisable(kGL_TEXTURE_GEN_T);
      gl.glDisable(kGL_TEXTURE_GEN_R);
    } else {
      GLint mode = gen == D3DTSS_TCI_CAMERASPACENORMAL     ? kGL_NORMAL_MAP
                   : gen == D3DTSS_TCI_CAMERASPACEPOSITION ? kGL_EYE_LINEAR
                                                          : kGL_REFLECTION_MAP;
      const GLenum coords[3] = {kGL_S, kGL_T, kGL_R};
      const GLenum enables[3] = {kGL_TEXTURE_GEN_S, kGL_TEXTURE_GEN_T, kGL_TEXTURE_GEN_R};
      for (int k = 0; k < 3; k++) {
        gl.glTexGeni(coords[k], kGL_TEXTURE_GEN_MODE, mode);
        if (mode == kGL_EYE_LINEAR) {
          float plane[4] = {k == 0 ? 1.0f : 0, k == 1 ? 1.0f : 0, k == 2 ? 1.0f : 0, 0};
          gl.glTexGenfv(coords[k], kGL_EYE_PLANE, plane);
        }
        gl.glEnable(enables[k]);
      }
    }
    // The upload named a texture seen for the first time.
    applied.mStages[i].mName = t ? t->mGLName : 0;
  }
  if (touched)
    gl.glActiveTexture(kGL_TEXTURE0);
}

void CGLDraw::mfDecode(const void *vertices, UINT stride, DWORD fvf, UINT first, UINT count, bool rhw)
{
  mVerts.resize(count);
  UINT numTex = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  const KorD3DState &s = mpDevice->mState;
  const D3DVIEWPORT8 &vp = s.viewport;
  for (UINT i = 0; i < count; i++) {
    const uint8_t *p = (const uint8_t *)vertices + (size_t)(first + i) * stride;
    SGLVertex &v = mVerts[i];
    memset(&v, 0, sizeof v);
    float pos[4] = {0, 0, 0, 1};
    memcpy(pos, p, rhw ? 16 : 12);
    p += rhw ? 16 : 12;
    if (rhw) {
      for (int k = 0; k < 2; k++) {
        if (i == 0 || pos[k] < mRhwBounds[k])
          mRhwBounds[k] = pos[k];
        if (i == 0 || pos[k] > mRhwBounds[k + 2])
          mRhwBounds[k + 2] = pos[k];
      }
      // Pixels to clip space with the pixel centre at integer coordinates;
      // z as it is: with clipping on (as a device that clips them), a z
      // outside 0 .. 1 is clipped, else clamped; w from rhw for perspective.
      float w = pos[3] > 0 ? 1.0f / pos[3] : 1.0f;
      float z = s.renderStates[D3DRS_CLIPPING] ? pos[2] : pos[2] < 0 ? 0 : pos[2] > 1 ? 1 : pos[2];
      float x = 2.0f * (pos[0] + 0.5f) / (float)mfW() - 1.0f;
      // (A hair above the centre, so that ties on a centre go Direct3D's way
      // after the flip: top edges in, bottom edges out.)
      float y = 1.0f - 2.0f * (pos[1] + 0.5f - kTieBreak) / (float)mfH();
      v.mPos[0] = x * w;
      v.mPos[1] = y * w;
      v.mPos[2] = (2 * z - 1) * w;
      v.mPos[3] = w;
    } else {
      memcpy(v.mPos, pos, sizeof pos);
    }
    if (fvf & D3DFVF_NORMAL) {
      memcpy(v.mNormal, p, 12);
      p += 12;
    }
    if (fvf & D3DFVF_PSIZE)
      p += 4;
    D3DCOLOR diffuse = 0xFFFFFFFFu;
    if (fvf & D3DFVF_DIFFUSE) {
      memcpy(&diffuse, p, 4);
      p += 4;
    }
    sUnpackColor(diffuse, v.mColor);
    if (fvf & D3DFVF_SPECULAR)
      p += 4;
    for (UINT t = 0; t < numTex && t < 8; t++) {
      memcpy(v.mTex[t], p, 8);
      p += 8;
    }
  }
  (void)vp;
}

void gfGLDraw(CGLDraw *g, D3DPRIMITIVETYPE type, UINT count, const void *vertices, UINT stride, DWORD fvf,
              const void *indices, int indexSize, UINT minIndex, UINT numVertices)
{
  if (!g->mfCurrent())
    return;
  SGL &gl = sGL();
  bool rhw = (fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW;
  g->mfDecode(vertices, stride, fvf, minIndex, numVertices, rhw);
  g->mfApplyState(fvf, rhw);
  const KorD3DState &s = g->mpDevice->mState;
  SGLVertex *v = g->mVerts.data();
  GLsizei sz = sizeof(SGLVertex);
  gl.glEnableClientState(kGL_VERTEX_ARRAY);
  gl.glVertexPointer(4, kGL_FLOAT, sz, v->mPos);
  gl.glEnableClientState(kGL_COLOR_ARRAY);
  gl.glColorPointer(4, kGL_UNSIGNED_BYTE, sz, v->mColor);
  if (fvf & D3DFVF_NORMAL)
    gl.glEnableClientState(kGL_NORMAL_ARRAY);
  else
    gl.glDisableClientState(kGL_NORMAL_ARRAY);
  gl.glNormalPointer(kGL_FLOAT, sz, v->mNormal);
  for (int i = 0; i < 8; i++) {
    gl.glClientActiveTexture(kGL_TEXTURE0 + i);
    gl.glEnableClientState(kGL_TEXTURE_COORD_ARRAY);
    DWORD set = s.stageStates[i][D3DTSS_TEXCOORDINDEX] & 7;
    gl.glTexCoordPointer(2, kGL_FLOAT, sz, v->mTex[set]);
  }
  gl.glClientActiveTexture(kGL_TEXTURE0);
  GLenum prim = sPrimitive(type);
  UINT n = type == D3DPT_POINTLIST ? count
           : type == D3DPT_LINELIST ? count * 2
           : type == D3DPT_LINESTRIP ? count + 1
           : type == D3DPT_TRIANGLELIST ? count * 3
                                        : count + 2;
  if (indices && !minIndex) {
    // Already numbered from the first vertex decoded.
    gl.glDrawElements(prim, (GLsizei)n, indexSize == 4 ? kGL_UNSIGNED_INT : kGL_UNSIGNED_SHORT, indices);
  } else if (indices) {
    g->mIndices.resize(n);
    for (UINT i = 0; i < n; i++)
      g->mIndices[i] = (indexSize == 4 ? ((const uint32_t *)indices)[i] : ((const uint16_t *)indices)[i]) - minIndex;
    gl.glDrawElements(prim, (GLsizei)n, kGL_UNSIGNED_INT, g->mIndices.data());
  } else {
    gl.glDrawArrays(prim, 0, (GLsizei)n);
  }
  // Every draw keeps to the viewport, one of pre-transformed vertices also
  // to their bounds (a pixel more each way, for the centres' half pixel;
  // points have a size).
  GLint vp[4];
  sViewportRect(g, vp);
  int box[4] = {vp[0], g->mfH() - (vp[1] + vp[3]), vp[0] + vp[2], g->mfH() - vp[1]};
  const float *b = g->mRhwBounds;
  if (rhw && numVertices && type != D3DPT_POINTLIST && b[0] > -1e6f && b[1] > -1e6f && b[2] < 1e6f && b[3] < 1e6f) {
    box[0] = std::max(box[0], (int)std::floor(b[0]) - 1);
    box[1] = std::max(box[1], (int)std::floor(b[1]) - 1);
    box[2] = std::min(box[2], (int)std::ceil(b[2]) + 2);
    box[3] = std::min(box[3], (int)std::ceil(b[3]) + 2);
  }
  g->mfMarkDrawn(box[0], box[1], box[2], box[3]);
}

void gfGLPresent(CGLDraw *g, HWND window)
{
  if (!g->mfMainCurrent())
    return;
  SGL &gl = sGL();
  gl.glFinish();
  HDC dc = window ? GetDC(window) : nullptr;
  if (!dc)
    return;
  void *pixels = nullptr;
  int w = 0, h = 0, cb = 0, db = 0, sb = 0;
  if (KorGetDCSurface(dc, &pixels, &w, &h, &cb, &db, &sb) && pixels) {
    // A full-screen device shows its gamma ramp.
    const KorD3DState &s = g->mpDevice->mState;
    bool ramp = !s.params.Windowed;
    int cw = w < g->mWidth ? w : g->mWidth, ch = h < g->mHeight ? h : g->mHeight;
    for (int y = 0; y < ch; y++) {
      uint8_t *dst = (uint8_t *)pixels + (size_t)y * w * 4;
      const uint8_t *src = &g->mColor[(size_t)y * g->mWidth * 4];
      if (!ramp) {
        memcpy(dst, src, (size_t)cw * 4);
        continue;
      }
      for (int x = 0; x < cw; x++) {
        dst[x * 4] = (uint8_t)(s.gamma.red[src[x * 4]] >> 8);
        dst[x * 4 + 1] = (uint8_t)(s.gamma.green[src[x * 4 + 1]] >> 8);
        dst[x * 4 + 2] = (uint8_t)(s.gamma.blue[src[x * 4 + 2]] >> 8);
        dst[x * 4 + 3] = src[x * 4 + 3];
      }
    }
    KorPresentDC(dc);
  }
  ReleaseDC(window, dc);
}

// RGBA8 rows, top row first, into a level of a colour format: the texels of
// the rectangle (left, top, right, bottom; null: all), cut to both sizes.
static void sFromRGBA(const uint8_t *rgba, int width, int height, SLevel *level, D3DFORMAT format,
                      const int *rect = nullptr)
{
  int w = (int)level->mWidth < width ? (int)level->mWidth : width;
  int h = (int)level->mHeight < height ? (int)level->mHeight : height;
  int x0 = 0, y0 = 0;
  if (rect) {
    x0 = rect[0] > 0 ? rect[0] : 0;
    y0 = rect[1] > 0 ? rect[1] : 0;
    w = rect[2] < w ? rect[2] : w;
    h = rect[3] < h ? rect[3] : h;
  }
  if (format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8) {
    const bool alpha = format == D3DFMT_A8R8G8B8;
    for (int y = y0; y < h; y++) {
      const uint8_t *c = rgba + ((size_t)y * width + x0) * 4;
      uint8_t *dst = &level->mBytes[(size_t)y * level->mPitch + (size_t)x0 * 4];
      for (int x = x0; x < w; x++, c += 4, dst += 4) {
        dst[0] = c[2];
        dst[1] = c[1];
        dst[2] = c[0];
        dst[3] = alpha ? c[3] : 255;
      }
    }
    return;
  }
  for (int y = y0; y < h; y++) {
    const uint8_t *src = rgba + (size_t)y * width * 4;
    uint8_t *dst = &level->mBytes[(size_t)y * level->mPitch];
    for (int x = x0; x < w; x++) {
      const uint8_t *c = src + x * 4;
      switch (format) {
      case D3DFMT_A8R8G8B8:
      case D3DFMT_X8R8G8B8:
        dst[x * 4] = c[2];
        dst[x * 4 + 1] = c[1];
        dst[x * 4 + 2] = c[0];
        dst[x * 4 + 3] = format == D3DFMT_A8R8G8B8 ? c[3] : 255;
        break;
      case D3DFMT_R5G6B5: {
        uint16_t v = (uint16_t)((c[0] >> 3) << 11 | (c[1] >> 2) << 5 | c[2] >> 3);
        dst[x * 2] = (uint8_t)v;
        dst[x * 2 + 1] = (uint8_t)(v >> 8);
        break;
      }
      case D3DFMT_X1R5G5B5:
      case D3DFMT_A1R5G5B5: {
        uint16_t v = (uint16_t)(0x8000 | (c[0] >> 3) << 10 | (c[1] >> 3) << 5 | c[2] >> 3);
        dst[x * 2] = (uint8_t)v;
        dst[x * 2 + 1] = (uint8_t)(v >> 8);
        break;
      }
      default:
        break;
      }
    }
  }
}

void gfGLReadColor(CGLDraw *g, SLevel *level, D3DFORMAT format)
{
  if (!g->mfMainCurrent())
    return;
  sGL().glFinish();
  sFromRGBA(g->mColor.data(), g->mWidth, g->mHeight, level, format);
}

void CGLDraw::mfMarkDrawn(int left, int top, int right, int bottom)
{
  if (!mpTarget)
    return;
  left = left > 0 ? left : 0;
  top = top > 0 ? top : 0;
  right = right < mTargetWidth ? right : mTargetWidth;
  bottom = bottom < mTargetHeight ? bottom : mTargetHeight;
  if (right <= left || bottom <= top)
    return;
  int *d = mDirty;
  if (d[2] <= d[0]) {
    d[0] = left, d[1] = top, d[2] = right, d[3] = bottom;
    return;
  }
  d[0] = left < d[0] ? left : d[0];
  d[1] = top < d[1] ? top : d[1];
  d[2] = right > d[2] ? right : d[2];
  d[3] = bottom > d[3] ? bottom : d[3];
}

void CGLDraw::mfResolveTarget()
{
  if (!mpTarget || mDirty[2] <= mDirty[0])
    return;
  int rect[4] = {mDirty[0], mDirty[1], mDirty[2], mDirty[3]};
  mDirty[0] = mDirty[1] = mDirty[2] = mDirty[3] = 0;
  SGL &gl = sGL();
  if (mbFbo) {
    // The rectangle's rows, read from the bottom up, go into the target's
    // rows from the top.
    if (!mfContextCurrent())
      return;
    mfBindFbo(mFbo);
    const int w = rect[2] - rect[0], h = rect[3] - rect[1];
    mRows.resize((size_t)w * h * 4);
    gl.glReadPixels(rect[0], mTargetHeight - rect[3], w, h, kGL_RGBA, kGL_UNSIGNED_BYTE, mRows.data());
    for (int y = 0; y < h; y++)
      memcpy(&mTargetColor[((size_t)(rect[3] - 1 - y) * mTargetWidth + rect[0]) * 4], &mRows[(size_t)y * w * 4],
             (size_t)w * 4);
  } else {
    // Mesa writes the bytes it was given when the target's context finishes.
    if (!mpTargetContext ||
        !gl.OSMesaMakeCurrent(mpTargetContext, mTargetColor.data(), kGL_UNSIGNED_BYTE, mTargetWidth, mTargetHeight))
      return;
    gl.OSMesaPixelStore(kOSMESA_Y_UP, 0);
    gl.glFinish();
  }
  sFromRGBA(mTargetColor.data(), mTargetWidth, mTargetHeight, mpTarget->mpLevel, mpTarget->mDesc.Format, rect);
  mpDevice->mState.targetTexels += (rect[2] - rect[0]) * (rect[3] - rect[1]);
  if (!mpTarget->mpContainer || mpTarget->mKind != CSurface::SK_Level)
    return;
  CTexture *t = static_cast<CTexture *>(mpTarget->mpContainer);
  // A texture of one level whose upload is current takes the rectangle's
  // texels as its bytes now hold them (a 16-bit target's rounded colours);
  // any other uploads its levels again before it is next sampled.
  const bool current = t->mGLName && t->mGLGeneration == t->mGeneration;
  t->mGeneration++;
  if (!current || t->mLevels.size() != 1 || t->mFormat == D3DFMT_P8 || gfFormatRows(t->mFormat, 4) == 1 ||
      rect[2] > (int)t->mLevels[0].mWidth || rect[3] > (int)t->mLevels[0].mHeight)
    return;
  const int w = rect[2] - rect[0], h = rect[3] - rect[1];
  mTexels.resize((size_t)w * h * 4);
  sToRGBA(t->mFormat, t->mLevels[0], mpDevice->mPalettes[mpDevice->mCurPalette], mTexels.data(), rect);
  gl.glBindTexture(kGL_TEXTURE_2D, t->mGLName);
  gl.glTexSubImage2D(kGL_TEXTURE_2D, 0, rect[0], rect[1], w, h, kGL_RGBA, kGL_UNSIGNED_BYTE, mTexels.data());
  t->mGLGeneration = t->mGeneration;
  mfForgetState();
}

bool CGLDraw::mfMakeFbo()
{
  if (!mfContextCurrent())
    return false;
  SGL &gl = sGL();
  if (!mFbo) {
    gl.glGenFramebuffers(1, &mFbo);
    gl.glGenRenderbuffers(1, &mFboColor);
    gl.glGenRenderbuffers(1, &mFboDepth);
  }
  if (mFboWidth == mTargetWidth && mFboHeight == mTargetHeight)
    return true;
  gl.glBindRenderbuffer(kGL_RENDERBUFFER, mFboColor);
  gl.glRenderbufferStorage(kGL_RENDERBUFFER, kGL_RGBA8, mTargetWidth, mTargetHeight);
  gl.glBindRenderbuffer(kGL_RENDERBUFFER, mFboDepth);
  gl.glRenderbufferStorage(kGL_RENDERBUFFER, kGL_DEPTH24_STENCIL8, mTargetWidth, mTargetHeight);
  gl.glBindRenderbuffer(kGL_RENDERBUFFER, 0);
  mfBindFbo(mFbo);
  gl.glFramebufferRenderbuffer(kGL_FRAMEBUFFER, kGL_COLOR_ATTACHMENT0, kGL_RENDERBUFFER, mFboColor);
  gl.glFramebufferRenderbuffer(kGL_FRAMEBUFFER, kGL_DEPTH_ATTACHMENT, kGL_RENDERBUFFER, mFboDepth);
  gl.glFramebufferRenderbuffer(kGL_FRAMEBUFFER, kGL_STENCIL_ATTACHMENT, kGL_RENDERBUFFER, mFboDepth);
  const bool complete = gl.glCheckFramebufferStatus(kGL_FRAMEBUFFER) == kGL_FRAMEBUFFER_COMPLETE;
  mfBindFbo(0);
  mFboWidth = complete ? mTargetWidth : 0;
  mFboHeight = complete ? mTargetHeight : 0;
  return complete;
}

void gfGLResolveTarget(CGLDraw *g)
{
  if (g)
    g->mfResolveTarget();
}

void gfGLDropDrawn(CGLDraw *g)
{
  if (g)
    g->mDirty[0] = g->mDirty[1] = g->mDirty[2] = g->mDirty[3] = 0;
}

// Mesa draws into a colour buffer of its own, one for all targets of a size,
// and only copies it out into the bytes it was given: a target surface's
// texels go into that buffer when it becomes the target, or a draw that
// covers part of it would write back what another target of its size held.
static void sLoadTargetColor(CGLDraw *g)
{
  SGL &gl = sGL();
  const int w = g->mTargetWidth, h = g->mTargetHeight;
  // GL rows run from the bottom; the surface's from the top. (Every byte of
  // the kept buffer is written here.)
  std::vector<uint8_t> &rows = g->mRows;
  rows.resize((size_t)w * h * 4);
  const CSurface *t = g->mpTarget;
  const PALETTEENTRY *palette = g->mpDevice->mPalettes[g->mpDevice->mCurPalette];
  if (gfFormatRows(t->mDesc.Format, 4) == 1) {
    std::vector<uint8_t> whole((size_t)w * h * 4);
    sToRGBA(t->mDesc.Format, *t->mpLevel, palette, whole.data());
    for (int y = 0; y < h; y++)
      memcpy(&rows[(size_t)(h - 1 - y) * w * 4], &whole[(size_t)y * w * 4], (size_t)w * 4);
  } else {
    for (int y = 0; y < h; y++) {
      const int row[4] = {0, y, w, y + 1};
      sToRGBA(t->mDesc.Format, *t->mpLevel, palette, &rows[(size_t)(h - 1 - y) * w * 4], row);
    }
  }
  // Written as they are: no texture, test, blend, fog or clip plane on the way.
  for (int i = 0; i < 8; i++) {
    gl.glActiveTexture(kGL_TEXTURE0 + i);
    gl.glDisable(kGL_TEXTURE_2D);
  }
  gl.glActiveTexture(kGL_TEXTURE0);
  const GLenum off[] = {kGL_DEPTH_TEST, kGL_STENCIL_TEST, kGL_ALPHA_TEST, kGL_BLEND,
                        kGL_FOG,        kGL_LIGHTING,     kGL_DITHER,     kGL_CLIP_PLANE0};
  for (GLenum e : off)
    gl.glDisable(e);
  gl.glColorMask(1, 1, 1, 1);
  gl.glViewport(0, 0, w, h);
  gl.glMatrixMode(kGL_PROJECTION);
  gl.glLoadIdentity();
  gl.glMatrixMode(kGL_MODELVIEW);
  gl.glLoadIdentity();
  g->mfForgetTransforms();
  g->mfForgetState();
  gl.glRasterPos2f(-1, -1);
  gl.glDrawPixels(w, h, kGL_RGBA, kGL_UNSIGNED_BYTE, rows.data());
}

// Depth and stencil of the rectangle w x h at the top left of the current
// context (D3D rows from the top, so GL rows from height - h), as floats
// and bytes, bottom row first.
static void sReadDepthStencil(int height, int w, int h, std::vector<float> &depth, std::vector<uint8_t> &stencil)
{
  SGL &gl = sGL();
  depth.resize((size_t)w * h);
  stencil.resize((size_t)w * h);
  gl.glReadPixels(0, height - h, w, h, kGL_DEPTH_COMPONENT, kGL_FLOAT, depth.data());
  gl.glReadPixels(0, height - h, w, h, kGL_STENCIL_INDEX, kGL_UNSIGNED_BYTE, stencil.data());
}

// Writes them back there: depth through fragments that always pass and
// write depth alone, stencil straight (no test, every bit).
static void sWriteDepthStencil(int height, int w, int h, const std::vector<float> &depth,
                               const std::vector<uint8_t> &stencil)
{
  SGL &gl = sGL();
  for (int i = 0; i < 8; i++) {
    gl.glActiveTexture(kGL_TEXTURE0 + i);
    gl.glDisable(kGL_TEXTURE_2D);
  }
  gl.glActiveTexture(kGL_TEXTURE0);
  const GLenum off[] = {kGL_STENCIL_TEST, kGL_ALPHA_TEST, kGL_BLEND, kGL_FOG, kGL_LIGHTING, kGL_CLIP_PLANE0,
                        kGL_SCISSOR_TEST};
  for (GLenum e : off)
    gl.glDisable(e);
  gl.glViewport(0, height - h, w, h);
  gl.glMatrixMode(kGL_PROJECTION);
  gl.glLoadIdentity();
  gl.glMatrixMode(kGL_MODELVIEW);
  gl.glLoadIdentity();
  gl.glRasterPos2f(-1, -1);
  gl.glColorMask(0, 0, 0, 0);
  gl.glEnable(kGL_DEPTH_TEST);
  gl.glDepthFunc(kGL_ALWAYS);
  gl.glDepthMask(1);
  gl.glDrawPixels(w, h, kGL_DEPTH_COMPONENT, kGL_FLOAT, depth.data());
  gl.glStencilMask(0xFFFFFFFF);
  gl.glDrawPixels(w, h, kGL_STENCIL_INDEX, kGL_UNSIGNED_BYTE, stencil.data());
  gl.glColorMask(1, 1, 1, 1);
}

// What the target's draws did to the shared depth surface goes back into the
// back buffer's context.
static void sReturnTargetDepth(CGLDraw *g)
{
  if (!g->mpTarget || !g->mbTargetSharesDepth || !g->mfCurrent())
    return;
  std::vector<float> depth;
  std::vector<uint8_t> stencil;
  const int w = g->mTargetWidth < g->mWidth ? g->mTargetWidth : g->mWidth;
  const int h = g->mTargetHeight < g->mHeight ? g->mTargetHeight : g->mHeight;
  sReadDepthStencil(g->mTargetHeight, w, h, depth, stencil);
  if (g->mfMainCurrent())
    sWriteDepthStencil(g->mHeight, w, h, depth, stencil);
  g->mfForgetTransforms();
  g->mfForgetState();
}

void gfGLSetTarget(CGLDraw *g, CSurface *target, CSurface *depthSurface)
{
  // The colour of the target drawn so far goes into its bytes before the
  // buffer serves another.
  g->mfResolveTarget();
  sReturnTargetDepth(g);
  g->mbTargetSharesDepth = false;
  g->mfForgetState();
  if (!target || target->mKind == CSurface::SK_BackBuffer) {
    g->mpTarget = nullptr;
    return;
  }
  SGL &gl = sGL();
  g->mTargetWidth = (int)target->mDesc.Width;
  g->mTargetHeight = (int)target->mDesc.Height;
  if (g->mbFbo && !g->mfMakeFbo())
    g->mbFbo = false;
  if (!g->mbFbo && !g->mpTargetContext) {
    // Depth of its own for a target drawn with depth; the textures are the
    // back buffer's context's.
    g->mpTargetContext = gl.OSMesaCreateContextExt(kGL_RGBA, 24, 8, 0, g->mpContext);
    if (!g->mpTargetContext)
      return;
  }
  g->mpTarget = target;
  // Mesa writes its whole buffer out into these bytes when it finishes; what
  // the surface held before goes into that buffer below (sLoadTargetColor).
  g->mTargetColor.resize((size_t)g->mTargetWidth * g->mTargetHeight * 4);
  if (!g->mfCurrent()) {
    g->mpTarget = nullptr;
    return;
  }
  gl.glPixelStorei(kGL_UNPACK_ALIGNMENT, 1);
  gl.glPixelStorei(kGL_PACK_ALIGNMENT, 1);
  gl.glDisable(kGL_SCISSOR_TEST);
  gl.glDepthMask(1);
  gl.glStencilMask(0xFFFFFFFF);
  gl.glClearDepth(1);
  gl.glClearStencil(0);
  gl.glClear(kGL_DEPTH_BUFFER_BIT | kGL_STENCIL_BUFFER_BIT);
  sLoadTargetColor(g);
  // The device's depth surface brings what the back buffer's draws left in it
  // (a depth surface is at least the target's size, so the top left of it).
  if (depthSurface && depthSurface == g->mpDevice->mpDepth && g->mfMainCurrent()) {
    std::vector<float> depth;
    std::vector<uint8_t> stencil;
    const int w = g->mTargetWidth < g->mWidth ? g->mTargetWidth : g->mWidth;
    const int h = g->mTargetHeight < g->mHeight ? g->mTargetHeight : g->mHeight;
    sReadDepthStencil(g->mHeight, w, h, depth, stencil);
    if (g->mfCurrent()) {
      sWriteDepthStencil(g->mTargetHeight, w, h, depth, stencil);
      g->mfForgetTransforms();
      g->mfForgetState();
      g->mbTargetSharesDepth = true;
    }
  }
}

void gfGLReadDepth(CGLDraw *g, SLevel *level, D3DFORMAT format)
{
  if (!g->mfMainCurrent())
    return;
  SGL &gl = sGL();
  int w = (int)level->mWidth < g->mWidth ? (int)level->mWidth : g->mWidth;
  int h = (int)level->mHeight < g->mHeight ? (int)level->mHeight : g->mHeight;
  std::vector<uint16_t> depth((size_t)g->mWidth * g->mHeight);
  gl.glReadPixels(0, 0, g->mWidth, g->mHeight, kGL_DEPTH_COMPONENT, kGL_UNSIGNED_SHORT, depth.data());
  // GL rows run from the bottom; the surface's from the top.
  for (int y = 0; y < h; y++)
    memcpy(&level->mBytes[(size_t)y * level->mPitch], &depth[(size_t)(g->mHeight - 1 - y) * g->mWidth], (size_t)w * 2);
  (void)format;
}

} // namespace kord3d
