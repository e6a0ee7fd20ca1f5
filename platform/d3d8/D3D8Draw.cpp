// The drawing half of the stand-in's device: OpenGL 1.x on a Mesa
// off-screen context over the device's own back buffer (RGBA8, top row
// first, like a window's pixels): contexts, clears, vertices and draws,
// Present, which copies the buffer into the window's pixels, and reads of
// the back buffer. What of the device's state each draw gives Mesa is in
// D3D8DrawState.cpp, render targets in D3D8Targets.cpp.
//
// The mapping keeps Direct3D's rules where they show on pixels: pixel
// centres at integer coordinates, depth 0 .. 1 of clip space, the viewport
// rectangle from the top, clockwise front faces, pre-transformed vertices
// drawn in pixels with their z as depth, clipped to 0 .. 1 while clipping is
// on, a stage whose colour operation is DISABLE ending the cascade. Stages
// without a texture sample white.
#include <cmath>

#include "D3D8GLDraw.h"
#include "DriverCommon.h"

namespace kord3d {

namespace {

template <class T> void sBind(T &fn, const char *name, SGL &gl)
{
  void *p = kordrv::gfMesaProc(name);
  if (!p && gl.OSMesaGetProcAddress)
    p = gl.OSMesaGetProcAddress(name);
  fn = reinterpret_cast<T>(p);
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

} // namespace

SGL &gfGL()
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

CGLDraw *gfCreateGLDraw(CDevice *device)
{
  SGL &gl = gfGL();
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
  g->mbFbo = gl.mbFbo && gbFramebufferObjects;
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
    gfGL().OSMesaDestroyContext(g->mpTargetContext);
  if (g->mpContext)
    gfGL().OSMesaDestroyContext(g->mpContext);
  delete g;
}

void gfGLForgetTexture(CGLDraw *g, CTexture *t)
{
  if (!t->mGLName)
    return;
  if (g->mfMainCurrent())
    gfGL().glDeleteTextures(1, &t->mGLName);
  t->mGLName = 0;
  g->mfForgetState();
  for (size_t i = 0; i < g->mTextures.size(); i++)
    if (g->mTextures[i] == t) {
      g->mTextures.erase(g->mTextures.begin() + i);
      break;
    }
}

// The viewport rectangle in GL window coordinates (y from the bottom).
void gfViewportRect(CGLDraw *g, GLint *r)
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
  SGL &gl = gfGL();
  g->mfForgetState();
  uint8_t c[4];
  gfUnpackColor(color, c);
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
  gfViewportRect(g, vp);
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
    gfUnpackColor(diffuse, v.mColor);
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
  SGL &gl = gfGL();
  bool rhw = (fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW;
  if (!gbStateCaching) {
    g->mfForgetState();
    g->mfForgetTransforms();
  }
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
  gfViewportRect(g, vp);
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
  SGL &gl = gfGL();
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

void gfGLReadColor(CGLDraw *g, SLevel *level, D3DFORMAT format)
{
  if (!g->mfMainCurrent())
    return;
  gfGL().glFinish();
  gfFromRGBA(g->mColor.data(), g->mWidth, g->mHeight, level, format);
}

void gfGLReadDepth(CGLDraw *g, SLevel *level, D3DFORMAT format)
{
  if (!g->mfMainCurrent())
    return;
  SGL &gl = gfGL();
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
