// The immediate 2D operations between the frame and the unlock: textured
// screen rectangles, points and line strips as pre-transformed vertices in
// the 2D state, pictures loaded by name, and a texture's texels read back.
#include <cstring>

#include "Assert.h"
#include "Maths.h"
#include "Picture2D.h"
#include "Render3DD3D.h"
#include "TexturesD3D.h"

namespace {

// A screen vertex: position in pixels with rhw 1, diffuse and specular
// colours, one pair of texture coordinates.
struct SScreenVertexD3D
{
  float x, y, z, rhw;
  D3DCOLOR diffuse, specular;
  float u, v;
};
static_assert(sizeof(SScreenVertexD3D) == 32, "screen vertex");
const DWORD FVF_SCREEN = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1;

// Pictures are loaded unmipped and linear, as built-in textures.
const uint32_t kPicFlags = 0x4003;

// The depth the current projection gives screen vertices. Read from the
// device: the projection is whatever the last view set (identity before).
// A view's projection with its near plane past 1 gives a depth below 0,
// which a device that clips screen vertices drops: held to 0 .. 1 (2D
// draws test no depth).
float sScreenZ(IDirect3DDevice8 *dev)
{
  D3DMATRIX m;
  if (FAILED(dev->GetTransform(D3DTS_PROJECTION, &m)))
    return 0;
  float z = m.m[2][2] + m.m[3][2];
  return z < 0 ? 0 : z > 1 ? 1 : z;
}

uint8_t sByte(float v) { return (uint8_t)(int)(v * 255.0f); }

// Each channel times 255, truncated; out of range values are clamped first.
D3DCOLOR sPack(const SColorF &c)
{
  auto ch = [](float v) { return sByte(v < 0 ? 0 : v > 1 ? 1 : v); };
  return (D3DCOLOR)ch(c.a) << 24 | (D3DCOLOR)ch(c.r) << 16 | (D3DCOLOR)ch(c.g) << 8 | ch(c.b);
}

// A quad of a screen rectangle as a fan: (x, y), (x, y + h), (x + w, y + h),
// (x + w, y), moved up and left by half a pixel: the device's pixel centres
// lie on whole coordinates, so only so does each pixel take its own texel
// (a styled lightmap's copy would otherwise come out blurred by a texel and
// half a texel off, its patches darkened by the black between them).
int sDrawQuad(IDirect3DDevice8 *dev, int x, int y, int w, int h, const SPicCoords &c, D3DCOLOR color)
{
  const float z = sScreenZ(dev);
  const float x0 = (float)x - 0.5f, y0 = (float)y - 0.5f, x1 = (float)(x + w) - 0.5f, y1 = (float)(y + h) - 0.5f;
  SScreenVertexD3D v[4] = {
      {x0, y0, z, 1, color, 0, c.s0, c.t0},
      {x0, y1, z, 1, color, 0, c.s0, c.t1},
      {x1, y1, z, 1, color, 0, c.s1, c.t1},
      {x1, y0, z, 1, color, 0, c.s1, c.t0},
  };
  if (FAILED(dev->SetVertexShader(FVF_SCREEN)))
    return 0;
  return SUCCEEDED(dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(SScreenVertexD3D))) ? 1 : 0;
}

const SPicCoords kWhole = {0, 0, 1, 1};

} // namespace

int CRender3DD3D::mfDrawPicForTex(STexPic *tex, int x, int y, int w, int h, uint32_t)
{
  KOR_GUARD
  if (!tex || !mpDevice)
    return 0;
  // Opaque, no depth test, whatever state was asked.
  mfState(RS_NODEPTH);
  mfBindTexture(tex->mAPIName, 0);
  return sDrawQuad(mpDevice, x, y, w, h, kWhole, 0xFFFFFFFFu);
  KOR_UNGUARD("CRender3DD3D::mfDrawPicForTex")
}

int CRender3DD3D::mfDrawPic(int x, int y, int w, int h, uint32_t)
{
  KOR_GUARD
  if (!mpDevice)
    return 0;
  mfState(RS_NODEPTH);
  sDrawQuad(mpDevice, x, y, w, h, kWhole, 0xFFFFFFFFu);
  return 1;
  KOR_UNGUARD("CRender3DD3D::mfDrawPic")
}

int CRender3DD3D::mfDrawPartialPicForTex(STexPic *tex, SRect *dst, SRect *src, SColorF *color, uint32_t flags)
{
  KOR_GUARD
  if (!tex || !dst || !src || !mpDevice)
    return 0;
  const SPicCoords c = gfPartialPicCoords(tex, src);
  // Bit 0 asks for the blended 2D word; otherwise the flags are a state word.
  const uint32_t state = (flags & 1) ? RS_2D : flags | RS_NODEPTH;
  mfState(state);
  mfBindTexture(tex->mAPIName, (int)state);
  const D3DCOLOR tint = (flags & 2) && color ? sPack(*color) : 0xFFFFFFFFu;
  sDrawQuad(mpDevice, dst->mX, dst->mY, dst->mWidth, dst->mHeight, c, tint);
  return 1;
  KOR_UNGUARD("CRender3DD3D::mfDrawPartialPicForTex")
}

int CRender3DD3D::mfLoadPic(const char *name, int bindFlags)
{
  if (!name)
    return 0;
  STexPic *tex = D3D_LoadTexture(name, kPicFlags, bindFlags, 0, 0, -1);
  return tex ? tex->mNumber : 0;
}

int CRender3DD3D::mfDrawPicForName(const char *name, int x, int y, int w, int h, uint32_t state)
{
  if (!name)
    return 0;
  STexPic *tex = D3D_LoadTexture(name, kPicFlags, 0, 0, 0, -1);
  // A name that was not found shows the no-texture: nothing is drawn.
  if (!tex || gfIsNoTexCopy(tex))
    return 0;
  return mfDrawPicForTex(tex, x, y, w, h, state);
}

// Points and line strips: the points' x and y on the screen, one colour.
int CRender3DD3D::mfDrawScreenVerts(D3DPRIMITIVETYPE type, SVector3 *points, int count, SColorF *color,
                                    uint32_t state)
{
  if (!mpDevice)
    return 0;
  mfState((state & 1) ? RS_2D : state | RS_NODEPTH);
  // They show their colour: a picture's texture left on the stage would
  // tint them with its first texel.
  mfBindTexture(0, 0);
  // A strip needs two points for its first line.
  const int prims = type == D3DPT_LINESTRIP ? count - 1 : count;
  if (!points || prims <= 0)
    return 1;
  SScreenVertexD3D *v = new SScreenVertexD3D[(size_t)count];
  if (!v)
    return 0;
  const float z = sScreenZ(mpDevice);
  const D3DCOLOR c = color ? sPack(*color) : 0xFFFFFFFFu;
  for (int i = 0; i < count; i++)
    v[i] = {points[i].x, points[i].y, z, 1, c, 0, 0, 0};
  int ok = 0;
  if (SUCCEEDED(mpDevice->SetVertexShader(FVF_SCREEN)))
    ok = SUCCEEDED(mpDevice->DrawPrimitiveUP(type, (UINT)prims, v, sizeof(SScreenVertexD3D))) ? 1 : 0;
  delete[] v;
  return ok;
}

int CRender3DD3D::mfDrawPoints(SVector3 *points, int count, SColorF *color, uint32_t state)
{
  return mfDrawScreenVerts(D3DPT_POINTLIST, points, count, color, state);
}

int CRender3DD3D::mfDrawLineStrip(SVector3 *points, int count, SColorF *color, uint32_t state)
{
  return mfDrawScreenVerts(D3DPT_LINESTRIP, points, count, color, state);
}

int CRender3DD3D::mfGetPicForNum(int num, void **pixels, int *width, int *height, int *apiName)
{
  KOR_GUARD
  if (num < 0 || num >= MAX_TEXPICS || !gTexPics[num] || !gTexPics[num]->mbLoaded)
    return 0;
  STexPicD3D *pic = gfTexD3D(gTexPics[num]);
  // Only 32-bit levels hold texels to hand out; a level smaller than the
  // record says is not read past.
  const int w = pic->mTexWidth, h = pic->mTexHeight;
  const SMipLevel *level = pic->mLevels32.Num() > 0 ? *pic->mLevels32(0) : nullptr;
  if (!level || w <= 0 || h <= 0)
    return 0;
  const size_t size = (size_t)w * (size_t)h * 4;
  if ((size_t)level->mfSize() < size)
    return 0;
  if (pixels) {
    void *block = gfHostAlloc(size, "malloc");
    if (!block)
      return 0;
    memcpy(block, level->mfBytes(), size);
    *pixels = block;
  }
  if (width)
    *width = w;
  if (height)
    *height = h;
  if (apiName)
    *apiName = pic->mAPIName;
  return 1;
  KOR_UNGUARD("CRender3DD3D::mfGetPicForNum")
}
