// The stand-in's copies of what Mesa holds, tried input by input: a draw,
// one input of a copy's key changed, and a second draw must give the picture
// that the second draw gives with the copies switched off (every draw then
// gives Mesa all, as a device that never drew). The first draw is of
// triangles of no area, so that it leaves nothing on the pixels but what it
// told Mesa; each case also checks that its change shows. One device serves
// a test, its state set back to a new device's between the runs (a new
// device for each would have Mesa compile its shaders anew every time).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "D3D8Control.h"
#include "D3DDeviceTest.h"

namespace d3d8caches
{

enum
{
  W = 32,
  H = 16
};

struct SVert
{
  float x, y, z;
  float nx, ny, nz;
  D3DCOLOR color;
  float u, v;
};
const DWORD kFVF = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1;

struct SVertRHW
{
  float x, y, z, rhw;
  D3DCOLOR color;
  float u, v;
};
const DWORD kFVF_RHW = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

D3DMATRIX sIdentity()
{
  D3DMATRIX m = {};
  for (int i = 0; i < 4; i++)
    m.m[i][i] = 1;
  return m;
}

D3DMATRIX sMove(float x, float y, float z)
{
  D3DMATRIX m = sIdentity();
  m.m[3][0] = x, m.m[3][1] = y, m.m[3][2] = z;
  return m;
}

// A left-handed perspective, near 0.5 and far 10, x over [-1, 1] at a
// distance of 1, y over half that (the window is twice as wide as high).
D3DMATRIX sPerspective(float scale = 1)
{
  D3DMATRIX m = {};
  const float zn = 0.5f, zf = 10;
  m.m[0][0] = scale;
  m.m[1][1] = 2 * scale;
  m.m[2][2] = zf / (zf - zn);
  m.m[2][3] = 1;
  m.m[3][2] = -zn * zf / (zf - zn);
  return m;
}

// What a case's device holds: the device and the objects the case makes.
struct SScene
{
  IDirect3DDevice8 *mpDevice = nullptr;
  std::vector<IDirect3DTexture8 *> mTextures;
  std::vector<IUnknown *> mObjects; // released after the textures
  IDirect3DTexture8 *mfTexture(size_t i) const { return i < mTextures.size() ? mTextures[i] : nullptr; }
};

// A texture of a format whose texels are 32-bit colours, given in rows.
IDirect3DTexture8 *sTexture(IDirect3DDevice8 *dev, UINT w, UINT h, UINT levels,
                            const std::function<uint32_t(UINT level, UINT x, UINT y)> &texel)
{
  IDirect3DTexture8 *t = nullptr;
  if (FAILED(dev->CreateTexture(w, h, levels, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t)))
    return nullptr;
  for (UINT l = 0; l < levels; l++) {
    D3DLOCKED_RECT lr;
    if (FAILED(t->LockRect(l, &lr, nullptr, 0)))
      continue;
    for (UINT y = 0; y < std::max(1u, h >> l); y++)
      for (UINT x = 0; x < std::max(1u, w >> l); x++) {
        const uint32_t c = texel(l, x, y);
        memcpy((uint8_t *)lr.pBits + y * lr.Pitch + x * 4, &c, 4);
      }
    t->UnlockRect(l);
  }
  return t;
}

// One case: the base state, the change, and the draws compared.
struct SCase
{
  const char *mWhat;
  std::function<void(SScene &)> mSetup;
  std::function<void(SScene &)> mChange;
  // The draws compared; with `flat` true, the same calls with every
  // vertex at the place of the first (the priming draw).
  std::function<void(SScene &, bool flat)> mDraw;
  // False for a change that is a draw of nothing: what it changes is what
  // Mesa was told, not the picture.
  bool mbShows = true;
};

class D3D8CachesTest : public TD3DDeviceTest<>
{
protected:
  void SetUp() override
  {
    KorD3DReset();
    mfOpenWindow("D3D8CachesTest", W, H);
    ASSERT_EQ(D3D_OK, mfCreateDevice(D3DFMT_D24S8));
    mNew = *KorD3DGetState(mpDevice);
    ASSERT_EQ(D3D_OK, mpDevice->GetRenderTarget(&mpBack));
    ASSERT_EQ(D3D_OK, mpDevice->GetDepthStencilSurface(&mpDepth));
  }
  void TearDown() override
  {
    for (IUnknown *o : {(IUnknown *)mpBack, (IUnknown *)mpDepth})
      if (o)
        o->Release();
    mfCloseWindow();
  }
  // The device's state as a new device has it, through its own calls.
  void mfStateAsNew()
  {
    IDirect3DDevice8 *dev = mpDevice;
    const KorD3DState &now = *KorD3DGetState(dev);
    dev->SetRenderTarget(mpBack, mpDepth);
    for (DWORD i = 0; i < 256; i++)
      if (now.renderStates[i] != mNew.renderStates[i])
        dev->SetRenderState((D3DRENDERSTATETYPE)i, mNew.renderStates[i]);
    for (DWORD i = 0; i < 8; i++) {
      dev->SetTexture(i, nullptr);
      for (DWORD k = 0; k < 32; k++)
        if (now.stageStates[i][k] != mNew.stageStates[i][k])
          dev->SetTextureStageState(i, (D3DTEXTURESTAGESTATETYPE)k, mNew.stageStates[i][k]);
      dev->LightEnable(i, 0);
    }
    dev->SetTransform(D3DTS_WORLD, &mNew.world);
    dev->SetTransform(D3DTS_VIEW, &mNew.view);
    dev->SetTransform(D3DTS_PROJECTION, &mNew.projection);
    dev->SetViewport(&mNew.viewport);
    dev->SetMaterial(&mNew.material);
    dev->SetClipPlane(0, mNew.clipPlane);
    dev->SetCurrentTexturePalette(0);
  }

  // A run on the test's device: its state as new, the copies of what Mesa
  // holds on or off, set up, primed or not, changed or not, drawn, and the
  // back buffer's pixels read (R, G, B, A), or the scene's own read.
  std::vector<uint8_t> mfRun(const SCase &c, bool prime, bool change,
                             const std::function<std::vector<uint8_t>(SScene &)> &read = nullptr,
                             bool cached = true)
  {
    std::vector<uint8_t> out;
    if (!mpDevice)
      return out;
    mfStateAsNew();
    KorD3DSetStateCaching(cached);
    SScene s;
    s.mpDevice = mpDevice;
    mpDevice->BeginScene();
    c.mSetup(s);
    if (prime)
      c.mDraw(s, true);
    if (change)
      c.mChange(s);
    c.mDraw(s, false);
    mpDevice->EndScene();
    out = read ? read(s) : mfBackBuffer();
    for (DWORD i = 0; i < 8; i++)
      mpDevice->SetTexture(i, nullptr);
    for (IDirect3DTexture8 *t : s.mTextures)
      if (t)
        t->Release();
    for (IUnknown *o : s.mObjects)
      o->Release();
    KorD3DSetStateCaching(1);
    return out;
  }
  KorD3DState mNew;
  IDirect3DSurface8 *mpBack = nullptr, *mpDepth = nullptr;
  std::vector<uint8_t> mfBackBuffer()
  {
    IDirect3DSurface8 *bb = nullptr;
    EXPECT_EQ(D3D_OK, mpDevice->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb));
    std::vector<uint8_t> out = bb ? sSurfaceRGBA(mpDevice, bb) : std::vector<uint8_t>();
    if (bb)
      bb->Release();
    return out;
  }
  // A 32-bit surface's texels as R, G, B, A, copied out as a real device allows.
  static std::vector<uint8_t> sSurfaceRGBA(IDirect3DDevice8 *dev, IDirect3DSurface8 *surface)
  {
    std::vector<uint8_t> out;
    D3DSURFACE_DESC d;
    IDirect3DSurface8 *copy = nullptr;
    D3DLOCKED_RECT lr;
    if (SUCCEEDED(surface->GetDesc(&d)) &&
        SUCCEEDED(dev->CreateImageSurface(d.Width, d.Height, d.Format, &copy)) &&
        SUCCEEDED(dev->CopyRects(surface, nullptr, 0, copy, nullptr)) &&
        SUCCEEDED(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
      for (UINT y = 0; y < d.Height; y++)
        for (UINT x = 0; x < d.Width; x++) {
          const uint8_t *p = (const uint8_t *)lr.pBits + y * lr.Pitch + x * 4;
          out.insert(out.end(), {p[2], p[1], p[0], d.Format == D3DFMT_A8R8G8B8 ? p[3] : (uint8_t)255});
        }
      copy->UnlockRect();
    }
    if (copy)
      copy->Release();
    return out;
  }
  // The first pixel where the pictures differ by more than the tolerance,
  // as "x,y: r g b a against r g b a", or "" when none does.
  static std::string sFirstDifference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, int width,
                                      int tolerance = 2)
  {
    if (a.size() != b.size() || a.empty())
      return "pictures of " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + " bytes";
    for (size_t i = 0; i < a.size(); i += 4)
      for (int k = 0; k < 4; k++)
        if (std::abs(a[i + k] - b[i + k]) > tolerance) {
          char buf[128];
          snprintf(buf, sizeof buf, "%d,%d: %d %d %d %d against %d %d %d %d", (int)(i / 4) % width,
                   (int)(i / 4) / width, a[i], a[i + 1], a[i + 2], a[i + 3], b[i], b[i + 1], b[i + 2],
                   b[i + 3]);
          return buf;
        }
    return "";
  }
  // Every case of the table: drawn after a priming draw and the change, it
  // gives what a fresh device gives for the change; and the change shows.
  void mfCheck(const std::vector<SCase> &cases, int width = W,
               const std::function<std::vector<uint8_t>(SScene &)> &read = nullptr)
  {
    for (const SCase &c : cases) {
      SCOPED_TRACE(c.mWhat);
      const std::vector<uint8_t> cached = mfRun(c, true, true, read);
      const std::vector<uint8_t> fresh = mfRun(c, false, true, read, false);
      const std::vector<uint8_t> unchanged = mfRun(c, false, false, read, false);
      EXPECT_EQ(sFirstDifference(cached, fresh, width), "")
          << "drawn after another draw, against the copies off";
      if (c.mbShows) {
        EXPECT_NE(sFirstDifference(fresh, unchanged, width, 0), "") << "the change does not show";
      }
    }
  }
};

// ---- Transformed quads: corners of four colours, facing the eye.

// The quad from (-1, -1) to (1, 1) at z 0, as two triangles.
void sQuad(IDirect3DDevice8 *dev, bool flat, float z = 0, D3DCOLOR tint = 0)
{
  const D3DCOLOR c[4] = {0xFFFF0000u ^ tint, 0x8000FF00u ^ tint, 0x400000FFu ^ tint, 0xC0FFFFFFu ^ tint};
  SVert v[6] = {{-1, -1, z, 0, 0, -1, c[0], 0, 1}, {-1, 1, z, 0, 0, -1, c[1], 0, 0},
                {1, 1, z, 0, 0, -1, c[2], 1, 0},   {-1, -1, z, 0, 0, -1, c[0], 0, 1},
                {1, 1, z, 0, 0, -1, c[2], 1, 0},   {1, -1, z, 0, 0, -1, c[3], 1, 1}};
  if (flat)
    for (SVert &p : v)
      p.x = v[0].x, p.y = v[0].y, p.z = v[0].z;
  dev->SetVertexShader(kFVF);
  EXPECT_EQ(D3D_OK, dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(SVert)));
}

// A pre-transformed rectangle of the window's pixels, corners of four colours.
void sRect(IDirect3DDevice8 *dev, bool flat, float x0, float y0, float x1, float y1, float z = 0.5f,
           float u1 = 1, float v1 = 1)
{
  SVertRHW v[4] = {{x0, y0, z, 1, 0xFFFF0000u, 0, 0},
                   {x1, y0, z, 1, 0xFF00FF00u, u1, 0},
                   {x1, y1, z, 1, 0x800000FFu, u1, v1},
                   {x0, y1, z, 1, 0xFFFFFFFFu, 0, v1}};
  if (flat)
    for (SVertRHW &p : v)
      p.x = v[0].x, p.y = v[0].y;
  dev->SetVertexShader(kFVF_RHW);
  EXPECT_EQ(D3D_OK, dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(SVertRHW)));
}

// The base of the transformed cases: no lighting, no culling, depth 1 on
// the left half and 0.85 on the right (the quad lies at about 0.79), the
// quad moved right in the world and the eye moved back.
void sTransformedBase(SScene &s)
{
  IDirect3DDevice8 *dev = s.mpDevice;
  dev->SetRenderState(D3DRS_LIGHTING, 0);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  dev->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  const D3DMATRIX world = sMove(0.1f, 0, 0), view = sMove(0, 0, 2), projection = sPerspective();
  dev->SetTransform(D3DTS_WORLD, &world);
  dev->SetTransform(D3DTS_VIEW, &view);
  dev->SetTransform(D3DTS_PROJECTION, &projection);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF202020u, 1, 1);
  const D3DRECT right = {W / 2, 0, W, H};
  dev->Clear(1, &right, D3DCLEAR_ZBUFFER, 0, 0.85f, 1);
}

void sDrawQuad(SScene &s, bool flat) { sQuad(s.mpDevice, flat); }

// Draws of the other kind first: the priming draw a quad of no area, the
// one compared a pre-transformed rectangle over the window; and the other
// way round.
void sRectAfterQuad(SScene &s, bool flat)
{
  if (flat)
    sQuad(s.mpDevice, true);
  else
    sRect(s.mpDevice, false, 0, 0, W, H, 0.1f);
}
void sQuadAfterRect(SScene &s, bool flat)
{
  if (flat)
    sRect(s.mpDevice, true, 0, 0, W, H, 0.1f);
  else
    sQuad(s.mpDevice, false);
}

// The clip plane x >= 0.2 of the world, on.
void sClipBase(SScene &s)
{
  sTransformedBase(s);
  const float plane[4] = {1, 0, 0, -0.2f};
  s.mpDevice->SetClipPlane(0, plane);
  s.mpDevice->SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
}

TEST_F(D3D8CachesTest, TransformsAndTheClipPlane)
{
  auto set = [](D3DTRANSFORMSTATETYPE which, D3DMATRIX m) {
    return [which, m](SScene &s) { s.mpDevice->SetTransform(which, &m); };
  };
  const float otherPlane[4] = {-1, 0, 0, 0.5f};
  mfCheck({
      {"the world matrix", sTransformedBase, set(D3DTS_WORLD, sMove(-0.3f, 0, 0)), sDrawQuad},
      {"the view matrix", sTransformedBase, set(D3DTS_VIEW, sMove(0, 0.5f, 2)), sDrawQuad},
      {"the projection", sTransformedBase, set(D3DTS_PROJECTION, sPerspective(0.5f)), sDrawQuad},
      {"the viewport's width", sTransformedBase,
       [](SScene &s) {
         D3DVIEWPORT8 vp = {0, 0, W / 2, H, 0, 1};
         s.mpDevice->SetViewport(&vp);
       },
       sDrawQuad},
      {"the viewport's height", sTransformedBase,
       [](SScene &s) {
         D3DVIEWPORT8 vp = {0, 0, W, H / 2, 0, 1};
         s.mpDevice->SetViewport(&vp);
       },
       sDrawQuad},
      {"the clip plane turned on", sTransformedBase,
       [](SScene &s) {
         const float plane[4] = {1, 0, 0, -0.2f};
         s.mpDevice->SetClipPlane(0, plane);
         s.mpDevice->SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
       },
       sDrawQuad},
      {"the clip plane turned off", sClipBase,
       [](SScene &s) { s.mpDevice->SetRenderState(D3DRS_CLIPPLANEENABLE, 0); }, sDrawQuad},
      {"another clip plane", sClipBase, [&](SScene &s) { s.mpDevice->SetClipPlane(0, otherPlane); },
       sDrawQuad},
      // The plane stays where it is in the world while the quad moves ...
      {"the world matrix, with the clip plane", sClipBase, set(D3DTS_WORLD, sMove(0.4f, 0, 0)), sDrawQuad},
      // ... and moves with the world when the eye does.
      {"the view matrix, with the clip plane", sClipBase, set(D3DTS_VIEW, sMove(-0.4f, 0, 2)), sDrawQuad},
      {"a pre-transformed draw between", sTransformedBase,
       [](SScene &s) { sRect(s.mpDevice, true, 0, 0, 4, 4); }, sDrawQuad, false},
      {"a pre-transformed draw between, with the clip plane", sClipBase,
       [](SScene &s) { sRect(s.mpDevice, true, 0, 0, 4, 4); }, sDrawQuad, false},
  });
}

// Where the clip plane cuts: in the world, x = 0.2, seen through the view
// alone. The eye 2 back and moved by ex, the quad's world x from -0.9 to
// 1.1: the cut lies at x (1 + (0.2 - ex) / 2) * 16 of the window, the
// quad's right edge at (1 + (1.1 - ex) / 2) * 16; the first pixel kept is
// the first whose centre (an integer) lies at or beyond the cut. (In the
// quad's own space the cut would lie 0.8 pixels further right.)
TEST_F(D3D8CachesTest, TheClipPlaneIsKeptInTheWorld)
{
  const struct
  {
    float mEyeX;
    int mCut, mEdge; // first pixel kept, first pixel beyond the quad
  } kCases[] = {{0, 18, 25}, {-0.4f, 21, 28}, {0.4f, 15, 22}};
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.mEyeX);
    SCase one = {"", sClipBase,
                 [&](SScene &s) {
                   const D3DMATRIX view = sMove(-c.mEyeX, 0, 2);
                   s.mpDevice->SetTransform(D3DTS_VIEW, &view);
                 },
                 sDrawQuad};
    const std::vector<uint8_t> p = mfRun(one, true, true);
    ASSERT_EQ(p.size(), (size_t)W * H * 4);
    // The left half's depth lets the quad through; the row in the middle.
    const int y = H / 2;
    auto drawn = [&](int x) { return p[(y * W + x) * 4 + 1] != 0x20 || p[(y * W + x) * 4] != 0x20; };
    int first = -1, last = -1;
    for (int x = 0; x < W; x++)
      if (drawn(x)) {
        first = first < 0 ? x : first;
        last = x;
      }
    EXPECT_EQ(first, c.mCut) << "the cut";
    EXPECT_NEAR(last + 1, c.mEdge, 1) << "the quad's right edge";
  }
}

// ---- Lights: a white material lit by a point light in front of the quad
// and a dim directional one.

void sLitBase(SScene &s)
{
  sTransformedBase(s);
  IDirect3DDevice8 *dev = s.mpDevice;
  dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  dev->SetRenderState(D3DRS_LIGHTING, 1);
  dev->SetRenderState(D3DRS_AMBIENT, 0x00202020u);
  D3DMATERIAL8 m = {};
  m.Diffuse = {1, 1, 1, 1};
  m.Ambient = {1, 1, 1, 1};
  dev->SetMaterial(&m);
  D3DLIGHT8 point = {};
  point.Type = D3DLIGHT_POINT;
  point.Diffuse = {1, 0.8f, 0.6f, 1};
  point.Position = {0.6f, 0.3f, -0.4f};
  point.Range = 10;
  point.Attenuation1 = 1;
  dev->SetLight(0, &point);
  dev->LightEnable(0, 1);
  D3DLIGHT8 sun = {};
  sun.Type = D3DLIGHT_DIRECTIONAL;
  sun.Diffuse = {0, 0.2f, 0.4f, 1};
  sun.Direction = {0.5f, 0, 1};
  dev->SetLight(1, &sun);
}

TEST_F(D3D8CachesTest, Lights)
{
  auto light = [](const std::function<void(D3DLIGHT8 &)> &edit) {
    return [edit](SScene &s) {
      D3DLIGHT8 l;
      s.mpDevice->GetLight(0, &l);
      edit(l);
      s.mpDevice->SetLight(0, &l);
    };
  };
  mfCheck({
      {"lighting turned on", sTransformedBase,
       [](SScene &s) {
         sLitBase(s);
         s.mpDevice->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
       },
       sDrawQuad},
      {"lighting turned off", sLitBase, [](SScene &s) { s.mpDevice->SetRenderState(D3DRS_LIGHTING, 0); },
       sDrawQuad},
      {"the ambient colour", sLitBase,
       [](SScene &s) { s.mpDevice->SetRenderState(D3DRS_AMBIENT, 0x00600000u); }, sDrawQuad},
      {"the material", sLitBase,
       [](SScene &s) {
         D3DMATERIAL8 m = {};
         m.Diffuse = {0.2f, 1, 0.5f, 1};
         m.Emissive = {0, 0, 0.3f, 1};
         s.mpDevice->SetMaterial(&m);
       },
       sDrawQuad},
      {"the light's colour", sLitBase, light([](D3DLIGHT8 &l) {
         l.Diffuse = {0.2f, 1, 0.2f, 1};
       }),
       sDrawQuad},
      {"the light's place", sLitBase, light([](D3DLIGHT8 &l) {
         l.Position = {-0.8f, -0.3f, -0.4f};
       }),
       sDrawQuad},
      {"the light's attenuation", sLitBase, light([](D3DLIGHT8 &l) { l.Attenuation1 = 3; }), sDrawQuad},
      {"a second light enabled", sLitBase, [](SScene &s) { s.mpDevice->LightEnable(1, 1); }, sDrawQuad},
      {"the light disabled", sLitBase, [](SScene &s) { s.mpDevice->LightEnable(0, 0); }, sDrawQuad},
      // The light, set before, stays where it is in the world.
      {"the view matrix, the light set before it", sLitBase,
       [](SScene &s) {
         const D3DMATRIX view = sMove(-0.5f, 0, 2);
         s.mpDevice->SetTransform(D3DTS_VIEW, &view);
       },
       sDrawQuad},
      {"the world matrix, the lights kept", sLitBase,
       [](SScene &s) {
         const D3DMATRIX world = sMove(-0.5f, 0, 0);
         s.mpDevice->SetTransform(D3DTS_WORLD, &world);
       },
       sDrawQuad},
      {"a pre-transformed draw between", sLitBase, [](SScene &s) { sRect(s.mpDevice, true, 0, 0, 4, 4); },
       sDrawQuad, false},
  });
}

// ---- Render states: the quad over the two depths, then two probes that
// show the depth and stencil it wrote (red where its depth is not in front
// of the probe's, blue where its stencil is not 1).

void sProbes(SScene &s, bool flat)
{
  IDirect3DDevice8 *dev = s.mpDevice;
  sQuad(dev, flat);
  if (flat)
    return;
  const DWORD probe[][2] = {{D3DRS_ZENABLE, D3DZB_TRUE},       {D3DRS_ZFUNC, D3DCMP_LESS},
                            {D3DRS_ZWRITEENABLE, 0},           {D3DRS_STENCILENABLE, 0},
                            {D3DRS_ALPHABLENDENABLE, 1},       {D3DRS_SRCBLEND, D3DBLEND_ONE},
                            {D3DRS_DESTBLEND, D3DBLEND_ONE},   {D3DRS_ALPHATESTENABLE, 0},
                            {D3DRS_COLORWRITEENABLE, 15},      {D3DRS_FOGENABLE, 0},
                            {D3DRS_FILLMODE, D3DFILL_SOLID},   {D3DRS_CULLMODE, D3DCULL_NONE},
                            {D3DRS_SHADEMODE, D3DSHADE_FLAT},  {D3DRS_ZBIAS, 0},
                            {D3DRS_TEXTUREFACTOR, 0xFF400000u}};
  for (const auto &p : probe)
    dev->SetRenderState((D3DRENDERSTATETYPE)p[0], p[1]);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
  // Behind the quad by a hair: passes where the quad wrote no depth.
  const D3DMATRIX farther = sMove(0.1f, 0, 0.01f);
  dev->SetTransform(D3DTS_WORLD, &farther);
  sQuad(dev, false);
  dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  dev->SetRenderState(D3DRS_STENCILENABLE, 1);
  dev->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_NOTEQUAL);
  dev->SetRenderState(D3DRS_STENCILREF, 1);
  dev->SetRenderState(D3DRS_STENCILMASK, 0xFF);
  dev->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
  dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF000040u);
  sQuad(dev, false);
}

// The quad's own base: half transparent corners, stencil on and passing.
void sStatesBase(SScene &s)
{
  sTransformedBase(s);
  IDirect3DDevice8 *dev = s.mpDevice;
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
  dev->SetRenderState(D3DRS_STENCILENABLE, 1);
  dev->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
  dev->SetRenderState(D3DRS_STENCILREF, 1);
  dev->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_INCR);
  dev->SetRenderState(D3DRS_FOGCOLOR, 0x00FF8000u);
  dev->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_NONE);
  dev->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
  const float start = 1, end = 4, density = 0.5f;
  dev->SetRenderState(D3DRS_FOGSTART, *(const DWORD *)&start);
  dev->SetRenderState(D3DRS_FOGEND, *(const DWORD *)&end);
  dev->SetRenderState(D3DRS_FOGDENSITY, *(const DWORD *)&density);
}

TEST_F(D3D8CachesTest, RenderStates)
{
  auto base = [](std::vector<std::pair<D3DRENDERSTATETYPE, DWORD>> more) {
    return [more](SScene &s) {
      sStatesBase(s);
      for (const auto &p : more)
        s.mpDevice->SetRenderState(p.first, p.second);
    };
  };
  auto rs = [](D3DRENDERSTATETYPE st, DWORD v) {
    return [st, v](SScene &s) { s.mpDevice->SetRenderState(st, v); };
  };
  auto rsf = [](D3DRENDERSTATETYPE st, float f) {
    return [st, f](SScene &s) { s.mpDevice->SetRenderState(st, *(const DWORD *)&f); };
  };
  const auto blend = base({{D3DRS_ALPHABLENDENABLE, 1},
                           {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
                           {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA}});
  const auto alphaTest =
      base({{D3DRS_ALPHATESTENABLE, 1}, {D3DRS_ALPHAFUNC, D3DCMP_GREATER}, {D3DRS_ALPHAREF, 0x90}});
  const auto fog = base({{D3DRS_FOGENABLE, 1}});
  const float zero = 0, one = 1;
  const auto nearFog = base(
      {{D3DRS_FOGENABLE, 1}, {D3DRS_FOGSTART, *(const DWORD *)&zero}, {D3DRS_FOGEND, *(const DWORD *)&one}});
  const auto plain = base({});
  std::vector<SCase> cases = {
      {"depth off", plain, rs(D3DRS_ZENABLE, D3DZB_FALSE), sProbes},
      {"another depth test", plain, rs(D3DRS_ZFUNC, D3DCMP_GREATER), sProbes},
      {"depth writes off", plain, rs(D3DRS_ZWRITEENABLE, 0), sProbes},
      {"colour writes", plain, rs(D3DRS_COLORWRITEENABLE, 1 | 4), sProbes},
      {"blending on", base({{D3DRS_SRCBLEND, D3DBLEND_SRCALPHA}, {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA}}),
       rs(D3DRS_ALPHABLENDENABLE, 1), sProbes},
      {"another source factor", blend, rs(D3DRS_SRCBLEND, D3DBLEND_ONE), sProbes},
      {"another destination factor", blend, rs(D3DRS_DESTBLEND, D3DBLEND_ONE), sProbes},
      {"alpha test on", base({{D3DRS_ALPHAFUNC, D3DCMP_GREATER}, {D3DRS_ALPHAREF, 0x90}}),
       rs(D3DRS_ALPHATESTENABLE, 1), sProbes},
      {"another alpha test", alphaTest, rs(D3DRS_ALPHAFUNC, D3DCMP_LESS), sProbes},
      {"another alpha reference", alphaTest, rs(D3DRS_ALPHAREF, 0xF0), sProbes},
      {"culled", plain, rs(D3DRS_CULLMODE, D3DCULL_CW), sProbes},
      {"wire frame", plain, rs(D3DRS_FILLMODE, D3DFILL_WIREFRAME), sProbes},
      {"flat shading", plain, rs(D3DRS_SHADEMODE, D3DSHADE_FLAT), sProbes},
      {"stencil off", plain, rs(D3DRS_STENCILENABLE, 0), sProbes},
      {"another stencil test", plain, rs(D3DRS_STENCILFUNC, D3DCMP_NOTEQUAL), sProbes},
      {"another stencil reference", plain, rs(D3DRS_STENCILREF, 2), sProbes},
      {"another stencil mask", base({{D3DRS_STENCILREF, 3}}), rs(D3DRS_STENCILMASK, 1), sProbes},
      {"another stencil pass", plain, rs(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP), sProbes},
      {"another stencil fail", base({{D3DRS_STENCILREF, 2}}), rs(D3DRS_STENCILFAIL, D3DSTENCILOP_ZERO),
       sProbes},
      {"another stencil depth fail", base({{D3DRS_ZFUNC, D3DCMP_GREATER}}),
       rs(D3DRS_STENCILZFAIL, D3DSTENCILOP_ZERO), sProbes},
      {"another stencil write mask", plain, rs(D3DRS_STENCILWRITEMASK, 0xFC), sProbes},
      {"fog on", plain, rs(D3DRS_FOGENABLE, 1), sProbes},
      // (Fog from the eye to 1: a pre-transformed rectangle given fog would
      // show it.)
      {"a pre-transformed draw after a transformed one, with fog", nearFog, [](SScene &) {}, sRectAfterQuad,
       false},
      {"a pre-transformed draw between, with fog", fog,
       [](SScene &s) { sRect(s.mpDevice, true, 0, 0, 4, 4); }, sProbes, false},
      {"another fog mode", fog, rs(D3DRS_FOGTABLEMODE, D3DFOG_EXP), sProbes},
      {"vertex fog alone", fog,
       [](SScene &s) {
         s.mpDevice->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
         s.mpDevice->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_EXP2);
       },
       sProbes},
      {"another fog start", fog, rsf(D3DRS_FOGSTART, 2.5f), sProbes},
      {"another fog end", fog, rsf(D3DRS_FOGEND, 2.5f), sProbes},
      {"another fog density", base({{D3DRS_FOGENABLE, 1}, {D3DRS_FOGTABLEMODE, D3DFOG_EXP}}),
       rsf(D3DRS_FOGDENSITY, 0.1f), sProbes},
      {"another fog colour", fog, rs(D3DRS_FOGCOLOR, 0x000080FFu), sProbes},
      {"the depth surface taken away", plain,
       [](SScene &s) {
         IDirect3DSurface8 *back = nullptr;
         s.mpDevice->GetRenderTarget(&back);
         s.mpDevice->SetRenderTarget(back, nullptr);
         back->Release();
       },
       sProbes},
      {"points, and their size", base({{D3DRS_FILLMODE, D3DFILL_POINT}}), rsf(D3DRS_POINTSIZE, 3), sProbes},
  };
  mfCheck(cases);
}

// ---- The viewport: a sub-rectangle, over depths that its depth range
// moves the quad in front of or behind (0.6 on the left, 0.85 on the right).

void sViewportBase(SScene &s)
{
  sTransformedBase(s);
  const D3DRECT left = {0, 0, W / 2, H};
  s.mpDevice->Clear(1, &left, D3DCLEAR_ZBUFFER, 0, 0.6f, 1);
  const D3DVIEWPORT8 vp = {2, 1, 26, 13, 0, 1};
  s.mpDevice->SetViewport(&vp);
}

TEST_F(D3D8CachesTest, Viewport)
{
  auto vp = [](const std::function<void(D3DVIEWPORT8 &)> &edit) {
    return [edit](SScene &s) {
      D3DVIEWPORT8 v;
      s.mpDevice->GetViewport(&v);
      edit(v);
      s.mpDevice->SetViewport(&v);
    };
  };
  auto rhwRect = [](SScene &s, bool flat) { sRect(s.mpDevice, flat, 0, 0, W, H, 0.1f); };
  mfCheck({
      {"its left", sViewportBase, vp([](D3DVIEWPORT8 &v) { v.X = 5; }), sDrawQuad},
      {"its top", sViewportBase, vp([](D3DVIEWPORT8 &v) { v.Y = 3; }), sDrawQuad},
      {"its width", sViewportBase, vp([](D3DVIEWPORT8 &v) { v.Width = 20; }), sDrawQuad},
      {"its height", sViewportBase, vp([](D3DVIEWPORT8 &v) { v.Height = 9; }), sDrawQuad},
      {"its nearest depth", sViewportBase, vp([](D3DVIEWPORT8 &v) { v.MinZ = 0.5f; }), sDrawQuad},
      {"its farthest depth", sViewportBase, vp([](D3DVIEWPORT8 &v) { v.MaxZ = 0.5f; }), sDrawQuad},
      {"its left, pre-transformed", sViewportBase, vp([](D3DVIEWPORT8 &v) { v.X = 6; }), rhwRect},
      {"a transformed draw between, then pre-transformed", sViewportBase,
       [](SScene &s) { sQuad(s.mpDevice, true); }, rhwRect, false},
      {"a pre-transformed draw after a transformed one", sViewportBase, [](SScene &) {}, sRectAfterQuad,
       false},
      {"a transformed draw after a pre-transformed one", sViewportBase, [](SScene &) {}, sQuadAfterRect,
       false},
      {"a pre-transformed draw between, then transformed", sViewportBase,
       [](SScene &s) { sRect(s.mpDevice, true, 0, 0, W, H, 0.1f); }, sDrawQuad, false},
  });
}

// ---- Texture stages: the window in two rectangles, the left one sampling
// the texture minified twice with coordinates 0 .. 2 (wrapped or clamped),
// the right one magnified twice, over diffuse corners.

// 16 x 16, two levels: level 0 in columns of four colours, level 1 grey;
// alpha falling across the rows.
IDirect3DTexture8 *sStripes(IDirect3DDevice8 *dev)
{
  return sTexture(dev, 16, 16, 2, [](UINT level, UINT x, UINT y) {
    const uint32_t colours[4] = {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0x00FFFFFFu};
    const uint32_t alpha = (uint32_t)(255 - y * 15) << 24;
    return level ? 0x80808080u : alpha | colours[x % 4];
  });
}

void sStagesBase(SScene &s)
{
  IDirect3DDevice8 *dev = s.mpDevice;
  dev->SetRenderState(D3DRS_LIGHTING, 0);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0xC0FFFF00u);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000080u, 1, 0);
  s.mTextures.push_back(sStripes(dev));
  s.mTextures.push_back(
      sTexture(dev, 4, 4, 1, [](UINT, UINT x, UINT y) { return (x + y) % 2 ? 0xFFFF00FFu : 0x8000FFFFu; }));
  dev->SetTexture(0, s.mfTexture(0));
  dev->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_POINT);
  dev->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
  dev->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTEXF_NONE);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
}

void sStagesDraw(SScene &s, bool flat)
{
  sRect(s.mpDevice, flat, 0, 0, W / 2, H, 0.5f, 2, 2);
  sRect(s.mpDevice, flat, W / 2, 0, W, H, 0.5f, 0.5f, 0.5f);
}

TEST_F(D3D8CachesTest, TextureStages)
{
  auto ts = [](DWORD stage, D3DTEXTURESTAGESTATETYPE st, DWORD v) {
    return [stage, st, v](SScene &s) { s.mpDevice->SetTextureStageState(stage, st, v); };
  };
  auto base = [](std::vector<std::pair<D3DTEXTURESTAGESTATETYPE, DWORD>> more, DWORD stage = 0) {
    return [more, stage](SScene &s) {
      sStagesBase(s);
      for (const auto &p : more)
        s.mpDevice->SetTextureStageState(stage, p.first, p.second);
    };
  };
  const auto plain = base({});
  const auto second = base({{D3DTSS_COLOROP, D3DTOP_ADD}, {D3DTSS_COLORARG1, D3DTA_TFACTOR}}, 1);
  const float bias = -1;
  mfCheck({
      {"another colour operation", plain, ts(0, D3DTSS_COLOROP, D3DTOP_ADD), sStagesDraw},
      {"another first colour argument", plain, ts(0, D3DTSS_COLORARG1, D3DTA_TFACTOR), sStagesDraw},
      {"another second colour argument", plain, ts(0, D3DTSS_COLORARG2, D3DTA_TFACTOR), sStagesDraw},
      {"another alpha operation", plain, ts(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2), sStagesDraw},
      {"another first alpha argument", plain, ts(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR), sStagesDraw},
      {"another second alpha argument", base({{D3DTSS_ALPHAOP, D3DTOP_MODULATE}}),
       ts(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR), sStagesDraw},
      {"the minifying filter", plain, ts(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR), sStagesDraw},
      {"the magnifying filter", plain, ts(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR), sStagesDraw},
      {"the mip filter", plain, ts(0, D3DTSS_MIPFILTER, D3DTEXF_POINT), sStagesDraw},
      {"u clamped", plain, ts(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP), sStagesDraw},
      {"v mirrored", plain, ts(0, D3DTSS_ADDRESSV, D3DTADDRESS_MIRROR), sStagesDraw},
      {"the mip bias", base({{D3DTSS_MIPFILTER, D3DTEXF_POINT}}),
       ts(0, D3DTSS_MIPMAPLODBIAS, *(const DWORD *)&bias), sStagesDraw},
      {"another coordinate set", plain, ts(0, D3DTSS_TEXCOORDINDEX, 1), sStagesDraw},
      {"another texture", plain, [](SScene &s) { s.mpDevice->SetTexture(0, s.mfTexture(1)); }, sStagesDraw},
      {"no texture", plain, [](SScene &s) { s.mpDevice->SetTexture(0, nullptr); }, sStagesDraw},
      {"the texture factor", base({{D3DTSS_COLORARG2, D3DTA_TFACTOR}}),
       [](SScene &s) { s.mpDevice->SetRenderState(D3DRS_TEXTUREFACTOR, 0x4000FFFFu); }, sStagesDraw},
      {"the second stage turned on", plain,
       [](SScene &s) {
         s.mpDevice->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
         s.mpDevice->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TFACTOR);
       },
       sStagesDraw},
      {"the second stage's operation", second, ts(1, D3DTSS_COLOROP, D3DTOP_SUBTRACT), sStagesDraw},
      {"the second stage's texture",
       base({{D3DTSS_COLOROP, D3DTOP_ADD}, {D3DTSS_COLORARG1, D3DTA_TEXTURE}}, 1),
       [](SScene &s) { s.mpDevice->SetTexture(1, s.mfTexture(1)); }, sStagesDraw},
      {"the first stage off, the second with it", second, ts(0, D3DTSS_COLOROP, D3DTOP_DISABLE), sStagesDraw},
  });
}

// ---- A texture's filters and wrap modes, which belong to the texture
// whichever stage samples it.

TEST_F(D3D8CachesTest, TextureFiltersAndWraps)
{
  // The stripes in both stages, the second adding what it samples.
  auto both = [](SScene &s) {
    sStagesBase(s);
    IDirect3DDevice8 *dev = s.mpDevice;
    dev->SetTexture(1, s.mfTexture(0));
    dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
    dev->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(1, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    dev->SetTextureStageState(1, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    dev->SetTextureStageState(1, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
  };
  mfCheck({
      {"the first stage given another texture", both,
       [](SScene &s) { s.mpDevice->SetTexture(0, s.mfTexture(1)); }, sStagesDraw},
      {"the texture given to a second stage of other filters",
       [](SScene &s) {
         sStagesBase(s);
         IDirect3DDevice8 *dev = s.mpDevice;
         dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
         dev->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
         dev->SetTextureStageState(1, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
         dev->SetTextureStageState(1, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
       },
       [](SScene &s) { s.mpDevice->SetTexture(1, s.mfTexture(0)); }, sStagesDraw},
      {"the first of two stages sampling it changed", both,
       [](SScene &s) { s.mpDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1); },
       sStagesDraw},
      {"another texture drawn with other filters between", sStagesBase,
       [](SScene &s) {
         IDirect3DDevice8 *dev = s.mpDevice;
         dev->SetTexture(0, s.mfTexture(1));
         dev->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
         dev->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
         sRect(dev, true, 0, 0, 4, 4);
         dev->SetTexture(0, s.mfTexture(0));
       },
       sStagesDraw},
      {"the texture made anew", sStagesBase,
       [](SScene &s) {
         IDirect3DDevice8 *dev = s.mpDevice;
         dev->SetTexture(0, nullptr);
         s.mTextures[0]->Release();
         s.mTextures[0] = sTexture(dev, 16, 16, 2, [](UINT level, UINT x, UINT) {
           return level ? 0xFF00FF00u : (x % 2 ? 0xFFFFFF00u : 0x80FF00FFu);
         });
         dev->SetTexture(0, s.mTextures[0]);
       },
       sStagesDraw},
  });
}

// ---- Texels: a texture changed by each way in, and a paletted one.

TEST_F(D3D8CachesTest, TexelsAndPalettes)
{
  // A red 4 x 4 texture in the first stage, selected.
  auto base = [](SScene &s) {
    sStagesBase(s);
    IDirect3DDevice8 *dev = s.mpDevice;
    s.mTextures.push_back(sTexture(dev, 4, 4, 1, [](UINT, UINT, UINT) { return 0xFFFF0000u; }));
    dev->SetTexture(0, s.mfTexture(2));
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  };
  auto palette = [](uint8_t r, uint8_t g, uint8_t b) {
    std::vector<PALETTEENTRY> p(256, PALETTEENTRY{0, 0, 0, 255});
    p[1] = PALETTEENTRY{r, g, b, 255};
    p[2] = PALETTEENTRY{255, 255, 255, 255};
    return p;
  };
  auto paletted = [palette](SScene &s) {
    sStagesBase(s);
    IDirect3DDevice8 *dev = s.mpDevice;
    IDirect3DTexture8 *t = nullptr;
    ASSERT_EQ(D3D_OK, dev->CreateTexture(2, 2, 1, 0, D3DFMT_P8, D3DPOOL_MANAGED, &t));
    D3DLOCKED_RECT lr;
    ASSERT_EQ(D3D_OK, t->LockRect(0, &lr, nullptr, 0));
    for (int y = 0; y < 2; y++)
      memset((uint8_t *)lr.pBits + y * lr.Pitch, 1, 2);
    t->UnlockRect(0);
    s.mTextures.push_back(t);
    dev->SetPaletteEntries(0, palette(255, 0, 0).data());
    dev->SetPaletteEntries(1, palette(0, 0, 255).data());
    dev->SetCurrentTexturePalette(0);
    dev->SetTexture(0, t);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  };
  auto copyInto = [](SScene &s) {
    IDirect3DDevice8 *dev = s.mpDevice;
    IDirect3DSurface8 *image = nullptr, *level = nullptr;
    ASSERT_EQ(D3D_OK, dev->CreateImageSurface(4, 4, D3DFMT_A8R8G8B8, &image));
    D3DLOCKED_RECT lr;
    ASSERT_EQ(D3D_OK, image->LockRect(&lr, nullptr, 0));
    for (int y = 0; y < 4; y++)
      for (int x = 0; x < 4; x++) {
        const uint32_t c = 0xFF00FF00u;
        memcpy((uint8_t *)lr.pBits + y * lr.Pitch + x * 4, &c, 4);
      }
    image->UnlockRect();
    ASSERT_EQ(D3D_OK, s.mfTexture(2)->GetSurfaceLevel(0, &level));
    const RECT r = {0, 0, 2, 2};
    const POINT p = {1, 1};
    EXPECT_EQ(D3D_OK, dev->CopyRects(image, &r, 1, level, &p));
    level->Release();
    image->Release();
  };
  mfCheck({
      {"the texture locked", base,
       [](SScene &s) {
         D3DLOCKED_RECT lr;
         ASSERT_EQ(D3D_OK, s.mfTexture(2)->LockRect(0, &lr, nullptr, 0));
         const uint32_t c = 0xFF0000FFu;
         memcpy((uint8_t *)lr.pBits + lr.Pitch + 4, &c, 4);
         s.mfTexture(2)->UnlockRect(0);
       },
       sStagesDraw},
      {"its level locked", base,
       [](SScene &s) {
         IDirect3DSurface8 *level = nullptr;
         ASSERT_EQ(D3D_OK, s.mfTexture(2)->GetSurfaceLevel(0, &level));
         D3DLOCKED_RECT lr;
         ASSERT_EQ(D3D_OK, level->LockRect(&lr, nullptr, 0));
         const uint32_t c = 0xFFFFFF00u;
         memcpy((uint8_t *)lr.pBits + 2 * lr.Pitch + 8, &c, 4);
         level->UnlockRect();
         level->Release();
       },
       sStagesDraw},
      {"texels copied into its level", base, copyInto, sStagesDraw},
      // (First of the paletted cases: the two palettes have been set as often,
      // so that only the palette's number tells them apart.)
      {"another palette chosen", paletted, [](SScene &s) { s.mpDevice->SetCurrentTexturePalette(1); },
       sStagesDraw},
      {"the palette's entries", paletted,
       [palette](SScene &s) { s.mpDevice->SetPaletteEntries(0, palette(0, 255, 0).data()); }, sStagesDraw},
      {"the paletted texels", paletted,
       [](SScene &s) {
         D3DLOCKED_RECT lr;
         ASSERT_EQ(D3D_OK, s.mfTexture(2)->LockRect(0, &lr, nullptr, 0));
         ((uint8_t *)lr.pBits)[1] = 2;
         s.mfTexture(2)->UnlockRect(0);
       },
       sStagesDraw},
  });
}

// ---- Indices: a draw of the same vertices through other indices.

TEST_F(D3D8CachesTest, Indices)
{
  // Eight rectangles' corners in a row of 4 x 4 cells over the top half;
  // the indices name the rectangles to draw.
  std::vector<SVertRHW> verts;
  for (int k = 0; k < 8; k++) {
    const float x0 = (float)k * 4, x1 = x0 + 4;
    const D3DCOLOR c = 0xFF000000u | (uint32_t)(k * 32) << 16 | (uint32_t)(255 - k * 32);
    const float corners[4][2] = {{x0, 0}, {x1, 0}, {x1, 8}, {x0, 8}};
    for (const auto &p : corners)
      verts.push_back({p[0], p[1], 0.5f, 1, c, 0, 0});
  }
  struct SIndexed
  {
    std::vector<uint32_t> mRects; // which rectangles
    bool mb32;
    UINT mMinIndex; // the first vertex named
  };
  SIndexed now;
  auto draw = [&](SScene &s, bool flat) {
    std::vector<uint32_t> i32;
    for (uint32_t r : now.mRects)
      for (uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u})
        i32.push_back(flat ? now.mMinIndex : r * 4 + k);
    std::vector<uint16_t> i16(i32.begin(), i32.end());
    s.mpDevice->SetVertexShader(kFVF_RHW);
    EXPECT_EQ(D3D_OK,
              s.mpDevice->DrawIndexedPrimitiveUP(
                  D3DPT_TRIANGLELIST, now.mMinIndex, (UINT)verts.size() - now.mMinIndex, (UINT)i32.size() / 3,
                  now.mb32 ? (const void *)i32.data() : (const void *)i16.data(),
                  now.mb32 ? D3DFMT_INDEX32 : D3DFMT_INDEX16, verts.data(), sizeof(SVertRHW)));
  };
  auto base = [&](SIndexed first) {
    return [first, &now](SScene &s) {
      sStagesBase(s);
      s.mpDevice->SetTexture(0, nullptr);
      s.mpDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
      now = first;
    };
  };
  auto to = [&](SIndexed next) { return [next, &now](SScene &) { now = next; }; };
  const struct
  {
    const char *mWhat;
    SIndexed mFirst, mNext;
  } kCases[] = {
      {"other rectangles", {{1, 2}, false, 0}, {{1, 5}, false, 0}},
      {"32-bit indices", {{2, 3}, false, 0}, {{2, 3, 6}, true, 0}},
      {"16-bit indices", {{2, 3}, true, 0}, {{2, 4}, false, 0}},
      {"a first vertex further in", {{2, 3}, false, 0}, {{3, 4}, false, 10}},
      {"the first vertex back at the start", {{3, 4}, true, 10}, {{0, 4}, true, 0}},
  };
  std::vector<SCase> cases;
  for (const auto &c : kCases)
    cases.push_back({c.mWhat, base(c.mFirst), to(c.mNext), draw});
  mfCheck(cases);
  // The indices are no copy: the picture is also worked out by hand, each
  // rectangle named in its cell, the others the clear's blue.
  for (size_t i = 0; i < cases.size(); i++) {
    SCOPED_TRACE(cases[i].mWhat);
    const std::vector<uint8_t> p = mfRun(cases[i], true, true);
    ASSERT_EQ(p.size(), (size_t)W * H * 4);
    const std::vector<uint32_t> &named = kCases[i].mNext.mRects;
    for (int k = 0; k < 8; k++) {
      const bool drawn = std::find(named.begin(), named.end(), (uint32_t)k) != named.end();
      const uint8_t *px = &p[(4 * W + k * 4 + 2) * 4];
      const std::vector<int> want =
          drawn ? std::vector<int>{k * 32, 0, 255 - k * 32} : std::vector<int>{0, 0, 128};
      EXPECT_EQ((std::vector<int>{px[0], px[1], px[2]}), want) << "cell " << k;
    }
  }
}

// ---- Render targets: a second target of one side alike and the other
// not, drawn whole after the first; its texels must be what a fresh
// device draws into it.

TEST_F(D3D8CachesTest, RenderTargetsOfAnotherSize)
{
  UINT sizes[2][2] = {};
  // The target texture of the size, set, cleared and drawn corner to corner.
  auto drawInto = [](SScene &s, UINT w, UINT h, bool flat) {
    IDirect3DDevice8 *dev = s.mpDevice;
    IDirect3DTexture8 *t = nullptr;
    ASSERT_EQ(D3D_OK,
              dev->CreateTexture(w, h, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &t));
    IDirect3DSurface8 *level = nullptr;
    ASSERT_EQ(D3D_OK, t->GetSurfaceLevel(0, &level));
    ASSERT_EQ(D3D_OK, dev->SetRenderTarget(level, nullptr));
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030u, 1, 0);
    sRect(dev, flat, 0, 0, (float)w, (float)h);
    s.mTextures.push_back(t);
    level->Release();
  };
  // (A target of neither side first, so that the first target's buffers
  // are made at its own size whatever a run before left.)
  auto first = [&](SScene &s) {
    sStagesBase(s);
    s.mpDevice->SetTexture(0, nullptr);
    s.mpDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    drawInto(s, 4, 4, false);
    drawInto(s, sizes[0][0], sizes[0][1], false);
  };
  // Drawn into the second size; the change is the first target's draw.
  auto second = [&](SScene &s, bool flat) {
    if (flat)
      return;
    drawInto(s, sizes[1][0], sizes[1][1], false);
  };
  auto read = [](SScene &s) {
    IDirect3DSurface8 *level = nullptr;
    std::vector<uint8_t> out;
    if (SUCCEEDED(s.mTextures.back()->GetSurfaceLevel(0, &level))) {
      out = sSurfaceRGBA(s.mpDevice, level);
      level->Release();
    }
    return out;
  };
  const struct
  {
    UINT mFirst[2], mSecond[2];
  } kCases[] = {{{16, 8}, {16, 16}},
                {{8, 16}, {16, 16}},
                {{16, 16}, {16, 8}},
                {{16, 16}, {8, 16}},
                {{32, 2}, {32, 16}}};
  for (const auto &c : kCases) {
    char what[64];
    snprintf(what, sizeof what, "%u x %u, then %u x %u", c.mFirst[0], c.mFirst[1], c.mSecond[0],
             c.mSecond[1]);
    SCOPED_TRACE(what);
    memcpy(sizes[0], c.mFirst, sizeof sizes[0]);
    memcpy(sizes[1], c.mSecond, sizeof sizes[1]);
    // The first target drawn before (cached) or not at all (fresh).
    const SCase withFirst = {what, first, [](SScene &) {}, second};
    const SCase alone = {what,
                         [](SScene &s) {
                           sStagesBase(s);
                           s.mpDevice->SetTexture(0, nullptr);
                           s.mpDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
                         },
                         [](SScene &) {}, second};
    const std::vector<uint8_t> cached = mfRun(withFirst, false, false, read);
    const std::vector<uint8_t> fresh = mfRun(alone, false, false, read, false);
    EXPECT_EQ(sFirstDifference(cached, fresh, (int)c.mSecond[0]), "");
    // The far corner holds the drawn colour (white's corner), not the clear.
    ASSERT_EQ(cached.size(), (size_t)c.mSecond[0] * c.mSecond[1] * 4);
    const uint8_t *corner = &cached[((c.mSecond[1] - 1) * c.mSecond[0]) * 4];
    EXPECT_GT(corner[0], 0xC0) << "the bottom left corner, drawn";
  }
}

// What was drawn into a target waits in Mesa until a read asks for it; a
// read whose context cannot be made current finds nothing new, and what was
// drawn is still there for the next read and for sampling the texture.
TEST_F(D3D8CachesTest, AReadWhoseContextFailsLeavesWhatWasDrawnForTheNext)
{
  IDirect3DDevice8 *dev = mpDevice;
  dev->SetRenderState(D3DRS_LIGHTING, 0);
  dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  IDirect3DTexture8 *t = nullptr;
  ASSERT_EQ(D3D_OK,
            dev->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &t));
  IDirect3DSurface8 *level = nullptr, *back = nullptr, *depth = nullptr;
  ASSERT_EQ(D3D_OK, t->GetSurfaceLevel(0, &level));
  ASSERT_EQ(D3D_OK, dev->GetRenderTarget(&back));
  ASSERT_EQ(D3D_OK, dev->GetDepthStencilSurface(&depth));
  dev->BeginScene();
  ASSERT_EQ(D3D_OK, dev->SetRenderTarget(level, nullptr));
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1, 0);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  sRect(dev, false, 0, 0, 8, 16);
  auto at = [](const std::vector<uint8_t> &p, int x, int y) {
    return p.size() == 16u * 16 * 4
               ? std::vector<int>{p[(y * 16 + x) * 4], p[(y * 16 + x) * 4 + 1], p[(y * 16 + x) * 4 + 2]}
               : std::vector<int>{};
  };
  KorD3DFailMakeCurrent(1);
  EXPECT_EQ(at(sSurfaceRGBA(dev, level), 2, 8), (std::vector<int>{0, 0, 0})) << "the failed read";
  const std::vector<int> drawn = at(sSurfaceRGBA(dev, level), 2, 8);
  ASSERT_EQ(drawn.size(), 3u);
  EXPECT_GT(drawn[0] + drawn[1] + drawn[2], 0x100) << "the next read";
  // Once more, the failed read the last before the texture is sampled.
  sRect(dev, false, 8, 0, 16, 16);
  KorD3DFailMakeCurrent(1);
  sSurfaceRGBA(dev, level);
  ASSERT_EQ(D3D_OK, dev->SetRenderTarget(back, depth));
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1, 0);
  dev->SetTexture(0, t);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_POINT);
  dev->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
  sRect(dev, false, 0, 0, 16, 16);
  dev->EndScene();
  const std::vector<uint8_t> frame = mfBackBuffer();
  ASSERT_EQ(frame.size(), (size_t)W * H * 4);
  const uint8_t *sampled = &frame[(8 * W + 12) * 4];
  EXPECT_GT(sampled[0] + sampled[1] + sampled[2], 0x60)
      << "the texture sampled where the second rectangle was drawn";
  dev->SetTexture(0, nullptr);
  for (IUnknown *o : {(IUnknown *)level, (IUnknown *)back, (IUnknown *)depth, (IUnknown *)t})
    o->Release();
}

// A managed texture outlives a Reset, Mesa's copy of it does not: drawn
// again with the same filters and wrap modes, it is given them again.
TEST_F(D3D8CachesTest, ATextureKeptThroughAResetIsGivenItsFiltersAgain)
{
  // A Reset is refused while the test holds the back buffer or depth surface.
  for (IDirect3DSurface8 **held : {&mpBack, &mpDepth}) {
    (*held)->Release();
    *held = nullptr;
  }
  IDirect3DDevice8 *dev = mpDevice;
  SScene s;
  s.mpDevice = dev;
  s.mTextures.push_back(sStripes(dev));
  auto draw = [&] {
    dev->BeginScene();
    dev->SetRenderState(D3DRS_LIGHTING, 0);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000080u, 1, 0);
    dev->SetTexture(0, s.mfTexture(0));
    // None of them Mesa's own defaults.
    dev->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    dev->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
    dev->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    sStagesDraw(s, false);
    dev->EndScene();
    std::vector<uint8_t> out = mfBackBuffer();
    dev->SetTexture(0, nullptr);
    return out;
  };
  const std::vector<uint8_t> before = draw();
  D3DPRESENT_PARAMETERS p = mfParams(0, 0, D3DFMT_D24S8);
  ASSERT_EQ(D3D_OK, dev->Reset(&p));
  const std::vector<uint8_t> after = draw();
  EXPECT_EQ(sFirstDifference(before, after, W), "");
  s.mTextures[0]->Release();
}

} // namespace d3d8caches
