// The stand-in's drawing half on pixels: clears, pre-transformed and
// transformed triangles, blending, depth, culling, textures, and what a
// locked back buffer and the window show.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "D3D8Control.h"
#include "D3DDeviceTest.h"

namespace {

enum { W = 32, H = 16 };

struct SVertRHW
{
  float x, y, z, rhw;
  D3DCOLOR color;
  float u, v;
};
const DWORD kFVF_RHW = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

struct SVert
{
  float x, y, z;
  D3DCOLOR color;
  float u, v;
};
const DWORD kFVF_XYZ = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

class D3D8PixelsTest : public TD3DDeviceTest<>
{
protected:
  void SetUp() override
  {
    KorD3DReset();
    mfOpenWindow("D3D8PixelsTest", W, H);
    ASSERT_EQ(D3D_OK, mfCreateDevice(D3DFMT_D24S8));
    mpDevice->SetRenderState(D3DRS_LIGHTING, 0);
    mpDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    mpDevice->SetRenderState(D3DRS_ZENABLE, 0);
    mpDevice->SetVertexShader(kFVF_RHW);
    mpDevice->BeginScene();
  }
  void TearDown() override { mfCloseWindow(); }
  // Ends the scene, presents, and reads what the window shows.
  void mfPresent()
  {
    mpDevice->EndScene();
    ASSERT_EQ(D3D_OK, mpDevice->Present(nullptr, nullptr, nullptr, nullptr));
    mFrame.assign(W * H * 4, 0);
    int w = 0, h = 0;
    ASSERT_GT(KorGetPresentedFrame(mWnd, mFrame.data(), (int)mFrame.size(), &w, &h), 0);
    ASSERT_EQ(W, w);
    ASSERT_EQ(H, h);
  }
  void mfExpect(int x, int y, int r, int g, int b, const char *what)
  {
    const uint8_t *p = &mFrame[(y * W + x) * 4];
    EXPECT_NEAR(r, p[0], 2) << what << " at " << x << "," << y;
    EXPECT_NEAR(g, p[1], 2) << what << " at " << x << "," << y;
    EXPECT_NEAR(b, p[2], 2) << what << " at " << x << "," << y;
  }
  // A pre-transformed rectangle x0 .. x1, y0 .. y1 (pixels) as a fan.
  void mfRect(float x0, float y0, float x1, float y1, float z, D3DCOLOR c)
  {
    SVertRHW v[4] = {{x0, y0, z, 1, c, 0, 0}, {x1, y0, z, 1, c, 1, 0}, {x1, y1, z, 1, c, 1, 1}, {x0, y1, z, 1, c, 0, 1}};
    ASSERT_EQ(D3D_OK, mpDevice->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(SVertRHW)));
  }
  // The device made again, its targets drawn through framebuffer objects
  // where Mesa has them or in contexts of their own, with the set-up's
  // states, in a scene.
  void mfTargetsThrough(bool fbo)
  {
    mpDevice->EndScene();
    KorD3DSetFramebufferObjects(fbo);
    D3DPRESENT_PARAMETERS p = mfParams(0, 0, D3DFMT_D24S8);
    ASSERT_EQ(D3D_OK, mpDevice->Reset(&p));
    mpDevice->SetRenderState(D3DRS_LIGHTING, 0);
    mpDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    mpDevice->SetRenderState(D3DRS_ZENABLE, 0);
    mpDevice->SetVertexShader(kFVF_RHW);
    mpDevice->BeginScene();
  }
  std::vector<uint8_t> mFrame;
};

TEST_F(D3D8PixelsTest, ClearKeepsToTheViewport)
{
  mpDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699u, 1, 0);
  D3DVIEWPORT8 vp = {4, 2, 8, 4, 0, 1};
  mpDevice->SetViewport(&vp);
  mpDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000u, 1, 0);
  mfPresent();
  mfExpect(0, 0, 0x33, 0x66, 0x99, "outside");
  mfExpect(4, 2, 255, 0, 0, "viewport's top left");
  mfExpect(11, 5, 255, 0, 0, "viewport's bottom right");
  mfExpect(12, 5, 0x33, 0x66, 0x99, "right of it");
  mfExpect(11, 6, 0x33, 0x66, 0x99, "below it");
}

TEST_F(D3D8PixelsTest, PretransformedPixelCentresAndBlending)
{
  mpDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1, 0);
  // Pixel centres are at integer coordinates: 8 .. 24 covers columns 8-23.
  mfRect(8, 4, 24, 12, 0.5f, 0xFF00FF00u);
  mpDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  mpDevice->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  mpDevice->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  // Red at alpha 0x80 over blue: 128/255 red, 127/255 blue (the texture
  // stage passes the vertex alpha on).
  mpDevice->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  mfRect(0, 0, 4, 4, 0.5f, 0x80FF0000u);
  mfPresent();
  mfExpect(8, 4, 0, 255, 0, "first covered");
  mfExpect(23, 11, 0, 255, 0, "last covered");
  mfExpect(7, 4, 0, 0, 255, "left of it");
  mfExpect(24, 11, 0, 0, 255, "right of it");
  mfExpect(8, 12, 0, 0, 255, "below it");
  mfExpect(1, 1, 128, 0, 127, "blended");
}

TEST_F(D3D8PixelsTest, DepthAndCulling)
{
  mpDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1, 0);
  mpDevice->SetRenderState(D3DRS_ZENABLE, 1);
  mpDevice->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  mfRect(0, 0, 16, 16, 0.2f, 0xFFFF0000u); // near, red
  mfRect(8, 0, 24, 16, 0.6f, 0xFF00FF00u); // far, green: hidden where red is
  // Transformed: identity matrices, so clip space is given directly. The
  // right quarter, counter-clockwise on the screen, is culled by the
  // default mode; the same triangle clockwise is drawn.
  mpDevice->SetVertexShader(kFVF_XYZ);
  mpDevice->SetRenderState(D3DRS_ZENABLE, 0);
  mpDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  SVert ccw[3] = {{0.5f, 1, 0.5f, 0xFF0000FFu, 0, 0}, {0.5f, -1, 0.5f, 0xFF0000FFu, 0, 0}, {1, 1, 0.5f, 0xFF0000FFu, 0, 0}};
  SVert cw[3] = {{0.5f, 1, 0.5f, 0xFFFFFF00u, 0, 0}, {1, 1, 0.5f, 0xFFFFFF00u, 0, 0}, {0.5f, -1, 0.5f, 0xFFFFFF00u, 0, 0}};
  mpDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, ccw, sizeof(SVert));
  mfPresent();
  mfExpect(10, 8, 255, 0, 0, "near wins");
  mfExpect(20, 8, 0, 255, 0, "far where alone");
  mfExpect(26, 2, 0, 0, 0, "culled");
  mpDevice->BeginScene();
  mpDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, cw, sizeof(SVert));
  mfPresent();
  mfExpect(26, 2, 255, 255, 0, "drawn clockwise");
}

TEST_F(D3D8PixelsTest, TextureTexelsAndBackBufferLock)
{
  // 2 x 2 A8R8G8B8: memory bytes are blue, green, red, alpha.
  IDirect3DTexture8 *tex = nullptr;
  ASSERT_EQ(D3D_OK, mpDevice->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex));
  D3DLOCKED_RECT lr;
  ASSERT_EQ(D3D_OK, tex->LockRect(0, &lr, nullptr, 0));
  const uint32_t texels[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
  memcpy(lr.pBits, &texels[0], 8);
  memcpy((uint8_t *)lr.pBits + lr.Pitch, &texels[2], 8);
  tex->UnlockRect(0);
  mpDevice->SetTexture(0, tex);
  mpDevice->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
  mpDevice->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_POINT);
  mpDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1, 0);
  mfRect(0, 0, 16, 16, 0.5f, 0xFFFFFFFFu);
  // Modulated by half grey on the right.
  mpDevice->SetTexture(0, nullptr);
  mfRect(16, 0, 32, 16, 0.5f, 0xFF808080u);
  mpDevice->SetTexture(0, tex);
  tex->Release();
  mfPresent();
  mfExpect(3, 3, 255, 0, 0, "texel 0,0");
  mfExpect(12, 3, 0, 255, 0, "texel 1,0");
  mfExpect(3, 12, 0, 0, 255, "texel 0,1");
  mfExpect(12, 12, 255, 255, 255, "texel 1,1");
  mfExpect(20, 8, 128, 128, 128, "no texture samples white");

  IDirect3DSurface8 *back = nullptr;
  ASSERT_EQ(D3D_OK, mpDevice->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back));
  D3DSURFACE_DESC d;
  back->GetDesc(&d);
  EXPECT_EQ(D3DFMT_X8R8G8B8, d.Format);
  // Not made lockable: the frame is read from a copy in system memory.
  EXPECT_EQ(D3DERR_INVALIDCALL, back->LockRect(&lr, nullptr, D3DLOCK_READONLY));
  IDirect3DSurface8 *image = nullptr;
  ASSERT_EQ(D3D_OK, mpDevice->CreateImageSurface(d.Width, d.Height, d.Format, &image));
  EXPECT_EQ(D3D_OK, mpDevice->CopyRects(back, nullptr, 0, image, nullptr));
  back->Release();
  ASSERT_EQ(D3D_OK, image->LockRect(&lr, nullptr, D3DLOCK_READONLY));
  const uint8_t *row = (const uint8_t *)lr.pBits + 12 * lr.Pitch;
  EXPECT_EQ(0xFF, row[3 * 4 + 0]); // blue byte first
  EXPECT_EQ(0x00, row[3 * 4 + 2]);
  image->UnlockRect();
  image->Release();
}

} // namespace

namespace {

// The bytes of a render target's level, copied into an image surface.
std::vector<uint8_t> sTargetBytes(IDirect3DDevice8 *dev, IDirect3DSurface8 *level)
{
  D3DSURFACE_DESC d;
  level->GetDesc(&d);
  IDirect3DSurface8 *image = nullptr;
  std::vector<uint8_t> out;
  if (FAILED(dev->CreateImageSurface(d.Width, d.Height, d.Format, &image)))
    return out;
  D3DLOCKED_RECT lr;
  if (SUCCEEDED(dev->CopyRects(level, nullptr, 0, image, nullptr)) &&
      SUCCEEDED(image->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
    const UINT bytes = d.Format == D3DFMT_X8R8G8B8 ? 4 : 2;
    for (UINT y = 0; y < d.Height; y++) {
      const uint8_t *row = (const uint8_t *)lr.pBits + (size_t)y * lr.Pitch;
      out.insert(out.end(), row, row + d.Width * bytes);
    }
    image->UnlockRect();
  }
  image->Release();
  return out;
}

// Two render targets, A of 8 x 8 and B of 4 x 4, their levels and the
// device's back buffer; released when it goes.
struct STwoTargets
{
  explicit STwoTargets(IDirect3DDevice8 *dev)
  {
    mbMade = dev->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &mpA) == D3D_OK &&
             dev->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &mpB) == D3D_OK;
    if (!mbMade)
      return;
    mpA->GetSurfaceLevel(0, &mpALevel);
    mpB->GetSurfaceLevel(0, &mpBLevel);
    dev->GetRenderTarget(&mpBack);
  }
  ~STwoTargets()
  {
    for (IUnknown *o : {(IUnknown *)mpALevel, (IUnknown *)mpBLevel, (IUnknown *)mpBack, (IUnknown *)mpA,
                        (IUnknown *)mpB})
      if (o)
        o->Release();
  }
  bool mbMade = false;
  IDirect3DTexture8 *mpA = nullptr, *mpB = nullptr;
  IDirect3DSurface8 *mpALevel = nullptr, *mpBLevel = nullptr, *mpBack = nullptr;
};

// A 4 x 4 target cleared red, then green drawn into its top left.
void sExpectDrawnOverCleared(IDirect3DDevice8 *dev, IDirect3DSurface8 *level)
{
  std::vector<uint8_t> t = sTargetBytes(dev, level);
  ASSERT_EQ(t.size(), 4u * 4 * 4);
  EXPECT_EQ((std::vector<int>{t[0], t[1], t[2]}), (std::vector<int>{0, 255, 0})) << "drawn";
  EXPECT_EQ((std::vector<int>{t[60], t[61], t[62]}), (std::vector<int>{0, 0, 255})) << "cleared";
}

} // namespace

TEST_F(D3D8PixelsTest, RenderTargetTextureIsDrawnAndSampled)
{
  IDirect3DTexture8 *tex = nullptr;
  ASSERT_EQ(D3D_OK, mpDevice->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &tex));
  IDirect3DSurface8 *level = nullptr, *back = nullptr, *depth = nullptr;
  ASSERT_EQ(D3D_OK, tex->GetSurfaceLevel(0, &level));
  ASSERT_EQ(D3D_OK, mpDevice->GetRenderTarget(&back));
  ASSERT_EQ(D3D_OK, mpDevice->GetDepthStencilSurface(&depth));
  mpDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1, 0);

  ASSERT_EQ(D3D_OK, mpDevice->SetRenderTarget(level, nullptr));
  IDirect3DSurface8 *current = nullptr, *noDepth = nullptr;
  ASSERT_EQ(D3D_OK, mpDevice->GetRenderTarget(&current));
  EXPECT_EQ(current, level);
  current->Release();
  EXPECT_EQ(D3DERR_NOTFOUND, mpDevice->GetDepthStencilSurface(&noDepth));
  // The viewport is the target's; without depth only colour clears.
  EXPECT_EQ(KorD3DGetState(mpDevice)->viewport.Width, 16u);
  EXPECT_EQ(D3DERR_INVALIDCALL, mpDevice->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1, 0));
  mpDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1, 0);
  mfRect(4, 4, 12, 12, 0.5f, 0xFF00FF00u);
  ASSERT_EQ(D3D_OK, mpDevice->SetRenderTarget(back, depth));
  ASSERT_EQ(D3D_OK, mpDevice->GetRenderTarget(&current));
  EXPECT_EQ(current, back);
  current->Release();
  EXPECT_EQ(KorD3DGetState(mpDevice)->viewport.Width, (DWORD)W);

  // Texels B, G, R, X: the quad covers 4..11, blue around it.
  std::vector<uint8_t> t = sTargetBytes(mpDevice, level);
  ASSERT_EQ(t.size(), 16u * 16 * 4);
  auto texel = [&t](int x, int y) { return std::vector<int>(t.begin() + (y * 16 + x) * 4, t.begin() + (y * 16 + x) * 4 + 3); };
  EXPECT_EQ(texel(4, 4), (std::vector<int>{0, 255, 0}));
  EXPECT_EQ(texel(11, 11), (std::vector<int>{0, 255, 0}));
  EXPECT_EQ(texel(3, 4), (std::vector<int>{255, 0, 0}));
  EXPECT_EQ(texel(12, 12), (std::vector<int>{255, 0, 0}));

  // Drawn again later, the target keeps what it held where nothing covers it.
  ASSERT_EQ(D3D_OK, mpDevice->SetRenderTarget(level, nullptr));
  mfRect(0, 0, 2, 2, 0.5f, 0xFFFF0000u);
  ASSERT_EQ(D3D_OK, mpDevice->SetRenderTarget(back, depth));
  t = sTargetBytes(mpDevice, level);
  EXPECT_EQ(texel(1, 1), (std::vector<int>{0, 0, 255}));
  EXPECT_EQ(texel(8, 8), (std::vector<int>{0, 255, 0}));
  EXPECT_EQ(texel(14, 1), (std::vector<int>{255, 0, 0}));

  // The texture samples what was drawn; the back buffer only shows that.
  mpDevice->SetTexture(0, tex);
  mfRect(0, 0, 16, 16, 0.5f, 0xFFFFFFFFu);
  mpDevice->SetTexture(0, nullptr);
  mfPresent();
  mfExpect(1, 1, 255, 0, 0, "sampled red corner");
  mfExpect(8, 8, 0, 255, 0, "sampled green quad");
  mfExpect(14, 1, 0, 0, 255, "sampled blue clear");
  mfExpect(20, 8, 0, 0, 0, "back buffer beside it");
  level->Release();
  back->Release();
  depth->Release();
  tex->Release();
}

// Sixteen small rectangles drawn into a 64 x 64 target reach its bytes
// together, when the bytes are read (here a copy while it is the target,
// then a sampling), and only the part of the target they lie in.
TEST_F(D3D8PixelsTest, ATargetGoesIntoItsBytesWhenReadAndOnlyWhereDrawn)
{
  IDirect3DTexture8 *tex = nullptr;
  ASSERT_EQ(D3D_OK, mpDevice->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &tex));
  IDirect3DSurface8 *level = nullptr, *back = nullptr, *depth = nullptr;
  ASSERT_EQ(D3D_OK, tex->GetSurfaceLevel(0, &level));
  ASSERT_EQ(D3D_OK, mpDevice->GetRenderTarget(&back));
  ASSERT_EQ(D3D_OK, mpDevice->GetDepthStencilSurface(&depth));
  ASSERT_EQ(D3D_OK, mpDevice->SetRenderTarget(level, nullptr));
  const int before = KorD3DGetState(mpDevice)->targetTexels;
  // 2 x 2 rectangles 3 pixels apart: x and y from 4 to 15.
  for (int i = 0; i < 16; i++) {
    float x = 4.0f + 3 * (i % 4), y = 4.0f + 3 * (i / 4);
    mfRect(x, y, x + 2, y + 2, 0.5f, 0xFF00FF00u);
  }
  EXPECT_EQ(KorD3DGetState(mpDevice)->targetTexels, before) << "drawn, not yet read";
  std::vector<uint8_t> t = sTargetBytes(mpDevice, level);
  const int read = KorD3DGetState(mpDevice)->targetTexels - before;
  // The rectangles' 12 x 12 pixels and a margin, far from the target's 4096.
  EXPECT_GE(read, 12 * 12);
  EXPECT_LE(read, 20 * 20);
  ASSERT_EQ(t.size(), 64u * 64 * 4);
  auto texel = [&t](int x, int y) { return std::vector<int>(t.begin() + (y * 64 + x) * 4, t.begin() + (y * 64 + x) * 4 + 3); };
  EXPECT_EQ(texel(4, 4), (std::vector<int>{0, 255, 0}));
  EXPECT_EQ(texel(14, 14), (std::vector<int>{0, 255, 0}));
  EXPECT_EQ(texel(6, 6), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(texel(40, 40), (std::vector<int>{0, 0, 0}));
  // Read again with nothing drawn since: nothing more to bring over, also
  // when the target is left.
  sTargetBytes(mpDevice, level);
  ASSERT_EQ(D3D_OK, mpDevice->SetRenderTarget(back, depth));
  EXPECT_EQ(KorD3DGetState(mpDevice)->targetTexels - before, read);
  // Drawn again and left: the texture samples the new rectangle.
  ASSERT_EQ(D3D_OK, mpDevice->SetRenderTarget(level, nullptr));
  mfRect(20, 4, 30, 12, 0.5f, 0xFFFF0000u);
  ASSERT_EQ(D3D_OK, mpDevice->SetRenderTarget(back, depth));
  EXPECT_LE(KorD3DGetState(mpDevice)->targetTexels - before, read + 14 * 14);
  mpDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1, 0);
  mpDevice->SetTexture(0, tex);
  mfRect(0, 0, 64, 64, 0.5f, 0xFFFFFFFFu);
  mpDevice->SetTexture(0, nullptr);
  mfPresent();
  mfExpect(4, 4, 0, 255, 0, "sampled first rectangle");
  mfExpect(25, 8, 255, 0, 0, "sampled later rectangle");
  mfExpect(6, 6, 0, 0, 0, "sampled between them");
  // Drawn into once more after the texture was sampled: the next sampling
  // shows the new rectangle beside what was there.
  ASSERT_EQ(D3D_OK, mpDevice->BeginScene());
  ASSERT_EQ(D3D_OK, mpDevice->SetRenderTarget(level, nullptr));
  mfRect(6, 6, 8, 8, 0.5f, 0xFF0000FFu);
  ASSERT_EQ(D3D_OK, mpDevice->SetRenderTarget(back, depth));
  mpDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1, 0);
  mpDevice->SetTexture(0, tex);
  mfRect(0, 0, 64, 64, 0.5f, 0xFFFFFFFFu);
  mpDevice->SetTexture(0, nullptr);
  mfPresent();
  mfExpect(6, 6, 0, 0, 255, "sampled newest rectangle");
  mfExpect(4, 4, 0, 255, 0, "sampled first rectangle again");
  mfExpect(25, 8, 255, 0, 0, "sampled later rectangle again");
  level->Release();
  back->Release();
  depth->Release();
  tex->Release();
}

// Targets of two sizes set in turn, the back buffer drawn between them:
// each keeps its own texels (what it held comes back when it is set again)
// and the back buffer what was drawn into it.
TEST_F(D3D8PixelsTest, TargetsOfTwoSizesInTurnKeepTheirOwnTexels)
{
  IDirect3DTexture8 *texA = nullptr, *texB = nullptr;
  ASSERT_EQ(D3D_OK, mpDevice->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &texA));
  ASSERT_EQ(D3D_OK, mpDevice->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &texB));
  IDirect3DSurface8 *a = nullptr, *b = nullptr, *back = nullptr, *depth = nullptr;
  ASSERT_EQ(D3D_OK, texA->GetSurfaceLevel(0, &a));
  ASSERT_EQ(D3D_OK, texB->GetSurfaceLevel(0, &b));
  ASSERT_EQ(D3D_OK, mpDevice->GetRenderTarget(&back));
  ASSERT_EQ(D3D_OK, mpDevice->GetDepthStencilSurface(&depth));
  mpDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1, 0);
  mfRect(16, 0, 20, 4, 0.5f, 0xFFFFFF00u);
  ASSERT_EQ(D3D_OK, mpDevice->SetRenderTarget(a, nullptr));
  mpDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000u, 1, 0);
  ASSERT_EQ(D3D_OK, mpDevice->SetRenderTarget(back, depth));
  mfRect(20, 0, 24, 4, 0.5f, 0xFF00FFFFu);
  ASSERT_EQ(D3D_OK, mpDevice->SetRenderTarget(b, nullptr));
  mpDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00u, 1, 0);
  mfRect(0, 0, 4, 4, 0.5f, 0xFF0000FFu);
  ASSERT_EQ(D3D_OK, mpDevice->SetRenderTarget(a, nullptr));
  mfRect(4, 4, 8, 8, 0.5f, 0xFF0000FFu);
  ASSERT_EQ(D3D_OK, mpDevice->SetRenderTarget(back, depth));
  mfRect(24, 0, 28, 4, 0.5f, 0xFFFF00FFu);

  // Texels B, G, R.
  const struct
  {
    IDirect3DSurface8 *mSurface;
    int mWidth, mX, mY;
    std::vector<int> mBGR;
    const char *mWhat;
  } kTexels[] = {
      {a, 8, 2, 2, {0, 0, 255}, "the first target's clear"},
      {a, 8, 5, 5, {255, 0, 0}, "drawn when it was set again"},
      {a, 8, 3, 3, {0, 0, 255}, "beside that"},
      {b, 16, 2, 2, {255, 0, 0}, "the second target's rectangle"},
      {b, 16, 14, 14, {0, 255, 0}, "the second, larger target's clear"},
  };
  for (const auto &c : kTexels) {
    std::vector<uint8_t> t = sTargetBytes(mpDevice, c.mSurface);
    ASSERT_EQ(t.size(), (size_t)c.mWidth * c.mWidth * 4) << c.mWhat;
    const uint8_t *p = &t[((size_t)c.mY * c.mWidth + c.mX) * 4];
    EXPECT_EQ((std::vector<int>{p[0], p[1], p[2]}), c.mBGR) << c.mWhat;
  }
  mfPresent();
  const struct
  {
    int mX, mY, mR, mG, mB;
    const char *mWhat;
  } kPixels[] = {
      {17, 1, 255, 255, 0, "back buffer before the targets"},
      {21, 1, 0, 255, 255, "between them"},
      {25, 1, 255, 0, 255, "after them"},
      {2, 2, 0, 0, 0, "no target's drawing"},
      {5, 5, 0, 0, 0, "nor the other's"},
      {14, 14, 0, 0, 0, "nor the larger one's"},
  };
  for (const auto &c : kPixels)
    mfExpect(c.mX, c.mY, c.mR, c.mG, c.mB, c.mWhat);
  for (IUnknown *o : {(IUnknown *)a, (IUnknown *)b, (IUnknown *)back, (IUnknown *)depth, (IUnknown *)texA, (IUnknown *)texB})
    o->Release();
}

// Each 16-bit format a render target takes holds what was drawn, alpha
// too: a rectangle of orange (255, 128, 0) at alpha 0x40 over a clear of
// black at alpha 0xFF (the alpha the diffuse colour's, no blending).
TEST_F(D3D8PixelsTest, SixteenBitRenderTargets)
{
  struct SCase
  {
    D3DFORMAT mFormat;
    uint16_t mMask;
    // R 31, G 128 >> 2 = 32 or 128 >> 3 = 16, B 0; in 4 bits R 15, G 8.
    uint16_t mDrawn, mCleared;
  } cases[] = {{D3DFMT_R5G6B5, 0xFFFF, 31 << 11 | 32 << 5, 0},
               {D3DFMT_X1R5G5B5, 0x7FFF, 31 << 10 | 16 << 5, 0},
               // Alpha 0x40 is below half: no alpha bit; the clear's 0xFF sets it.
               {D3DFMT_A1R5G5B5, 0xFFFF, 31 << 10 | 16 << 5, 0x8000},
               {D3DFMT_A4R4G4B4, 0xFFFF, 4 << 12 | 15 << 8 | 8 << 4, 15 << 12},
               {D3DFMT_X4R4G4B4, 0x0FFF, 15 << 8 | 8 << 4, 0}};
  mpDevice->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
  for (const SCase &c : cases) {
    SCOPED_TRACE(c.mFormat);
    IDirect3DTexture8 *tex = nullptr;
    if (c.mFormat == D3DFMT_X4R4G4B4) {
      // Not among the default card's texture formats.
      KorD3DDeviceFixture &hal = KorD3DGetFixture()->adapters[0].devices[0];
      hal.textureFormats[hal.numTextureFormats++] = D3DFMT_X4R4G4B4;
    }
    ASSERT_EQ(D3D_OK, mpDevice->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, c.mFormat, D3DPOOL_DEFAULT, &tex));
    IDirect3DSurface8 *level = nullptr, *back = nullptr;
    tex->GetSurfaceLevel(0, &level);
    mpDevice->GetRenderTarget(&back);
    ASSERT_EQ(D3D_OK, mpDevice->SetRenderTarget(level, nullptr));
    mpDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1, 0);
    mfRect(0, 0, 4, 8, 0.5f, 0x40FF8000u);
    mpDevice->SetRenderTarget(back, nullptr);
    std::vector<uint8_t> t = sTargetBytes(mpDevice, level);
    ASSERT_EQ(t.size(), 8u * 8 * 2);
    EXPECT_EQ((t[2 * 9] | t[2 * 9 + 1] << 8) & c.mMask, c.mDrawn);
    EXPECT_EQ((t[2 * 13] | t[2 * 13 + 1] << 8) & c.mMask, c.mCleared);
    level->Release();
    back->Release();
    tex->Release();
  }
}

// The formats a render target is drawn in are those whose texels the
// drawing goes into: 3-3-2 colour, alpha alone, luminance and palettes are
// refused as targets even where the card offers them as textures.
TEST_F(D3D8PixelsTest, RenderTargetsComeInTheFormatsTheyAreDrawnIn)
{
  KorD3DDeviceFixture &hal = KorD3DGetFixture()->adapters[0].devices[0];
  for (D3DFORMAT f : {D3DFMT_R3G3B2, D3DFMT_A8, D3DFMT_A8R3G3B2, D3DFMT_X4R4G4B4, D3DFMT_R8G8B8})
    hal.textureFormats[hal.numTextureFormats++] = f;
  const struct
  {
    D3DFORMAT format;
    bool taken;
  } cases[] = {{D3DFMT_R8G8B8, true},    {D3DFMT_A8R8G8B8, true}, {D3DFMT_X8R8G8B8, true},
               {D3DFMT_R5G6B5, true},    {D3DFMT_X1R5G5B5, true}, {D3DFMT_A1R5G5B5, true},
               {D3DFMT_A4R4G4B4, true},  {D3DFMT_X4R4G4B4, true}, {D3DFMT_R3G3B2, false},
               {D3DFMT_A8, false},       {D3DFMT_A8R3G3B2, false}, {D3DFMT_P8, false}};
  IDirect3D8 *d3d = nullptr;
  ASSERT_EQ(D3D_OK, mpDevice->GetDirect3D(&d3d));
  for (const auto &c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE,
                                     c.format),
              c.taken ? D3D_OK : D3DERR_NOTAVAILABLE);
  }
  d3d->Release();
}

// A switch from a larger target to a smaller one while no context can be
// made current to read the larger one's drawing: that drawing is lost with
// its target, never resolved later into the smaller one's bytes by the
// smaller one's size (which wrote past them). The smaller one holds what it
// is given; the larger one, set again, is drawn into as before. Through
// framebuffer objects and through contexts of the targets' own alike.
TEST_F(D3D8PixelsTest, ADrawingASwitchCannotReadStaysWithItsTarget)
{
  for (bool fbo : {true, false}) {
    SCOPED_TRACE(fbo ? "framebuffer objects" : "contexts of their own");
    mfTargetsThrough(fbo);
    IDirect3DTexture8 *big = nullptr, *small = nullptr;
    ASSERT_EQ(D3D_OK, mpDevice->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &big));
    ASSERT_EQ(D3D_OK, mpDevice->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &small));
    IDirect3DSurface8 *bigLevel = nullptr, *smallLevel = nullptr, *back = nullptr;
    big->GetSurfaceLevel(0, &bigLevel);
    small->GetSurfaceLevel(0, &smallLevel);
    mpDevice->GetRenderTarget(&back);
    ASSERT_EQ(D3D_OK, mpDevice->SetRenderTarget(bigLevel, nullptr));
    mpDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1, 0);
    mfRect(0, 0, 16, 16, 0.5f, 0xFF00FF00u);
    // Both reads of the drawing the switch makes fail.
    KorD3DFailMakeCurrent(2);
    ASSERT_EQ(D3D_OK, mpDevice->SetRenderTarget(smallLevel, nullptr));
    mpDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000u, 1, 0);
    ASSERT_EQ(D3D_OK, mpDevice->SetRenderTarget(back, nullptr));
    std::vector<uint8_t> t = sTargetBytes(mpDevice, smallLevel);
    ASSERT_EQ(t.size(), 4u * 4 * 4);
    for (int i = 0; i < 16; i++)
      EXPECT_EQ((std::vector<int>{t[4 * i], t[4 * i + 1], t[4 * i + 2]}), (std::vector<int>{0, 0, 255})) << i;
    ASSERT_EQ(D3D_OK, mpDevice->SetRenderTarget(bigLevel, nullptr));
    mfRect(0, 0, 4, 4, 0.5f, 0xFFFFFFFFu);
    ASSERT_EQ(D3D_OK, mpDevice->SetRenderTarget(back, nullptr));
    t = sTargetBytes(mpDevice, bigLevel);
    ASSERT_EQ(t.size(), 16u * 16 * 4);
    auto texel = [&t](int x, int y) {
      return std::vector<int>(t.begin() + (y * 16 + x) * 4, t.begin() + (y * 16 + x) * 4 + 3);
    };
    EXPECT_EQ(texel(1, 1), (std::vector<int>{255, 255, 255})) << "drawn after";
    EXPECT_EQ(texel(8, 8), (std::vector<int>{0, 0, 0})) << "the drawing lost, the bytes as they were";
    for (IUnknown *o : {(IUnknown *)bigLevel, (IUnknown *)smallLevel, (IUnknown *)back, (IUnknown *)big,
                        (IUnknown *)small})
      o->Release();
  }
}

// A target set while its context cannot be made current is entered at its
// first draw; a draw that cannot enter it is not done (nor drawn into the
// back buffer). That failure leaves framebuffer objects in use for the
// device, and the target its own size. Through framebuffer objects and
// through contexts of the targets' own alike.
TEST_F(D3D8PixelsTest, ATargetSetWhileNoContextCanBeMadeIsEnteredAtItsFirstDraw)
{
  for (bool through : {true, false}) {
    SCOPED_TRACE(through ? "framebuffer objects" : "contexts of their own");
    mfTargetsThrough(through);
    mpDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1, 0);
    STwoTargets two(mpDevice);
    ASSERT_TRUE(two.mbMade);
    IDirect3DSurface8 *aLevel = two.mpALevel, *bLevel = two.mpBLevel, *back = two.mpBack;
    const KorD3DState *s = KorD3DGetState(mpDevice);
    ASSERT_EQ(D3D_OK, mpDevice->SetRenderTarget(aLevel, nullptr));
    const bool viaFbo = s->targetsInFbo == 1;
    if (!through) {
      EXPECT_FALSE(viaFbo);
    }
    ASSERT_EQ(s->targetsInFbo + s->targetsInContext, 1);
    ASSERT_EQ(D3D_OK, mpDevice->SetRenderTarget(back, nullptr));
    KorD3DFailMakeCurrent(1);
    ASSERT_EQ(D3D_OK, mpDevice->SetRenderTarget(bLevel, nullptr));
    EXPECT_EQ(s->targetsInFbo + s->targetsInContext, 1) << "not entered";
    KorD3DFailMakeCurrent(1);
    mfRect(0, 0, 4, 4, 0.5f, 0xFFFFFFFFu);
    EXPECT_EQ(s->targetsInFbo + s->targetsInContext, 1) << "not entered by the draw that failed";
    mpDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000u, 1, 0);
    mfRect(0, 0, 2, 2, 0.5f, 0xFF00FF00u);
    EXPECT_EQ(s->targetsInFbo, viaFbo ? 2 : 0);
    EXPECT_EQ(s->targetsInContext, viaFbo ? 0 : 2);
    ASSERT_EQ(D3D_OK, mpDevice->SetRenderTarget(aLevel, nullptr));
    EXPECT_EQ(s->targetsInFbo, viaFbo ? 3 : 0) << "framebuffer objects kept";
    ASSERT_EQ(D3D_OK, mpDevice->SetRenderTarget(back, nullptr));
    sExpectDrawnOverCleared(mpDevice, bLevel);
    mfPresent();
    mfExpect(1, 1, 0, 0, 0, "the back buffer, not drawn into");
  }
}

// A switch from one target to another whose framebuffer Mesa will not
// complete, while Mesa makes no context of the target's own either: the
// device draws its targets in contexts of their own from then on, the new
// target is entered at its first draw with its own size, and the old one
// keeps what it was given.
TEST_F(D3D8PixelsTest, ATargetWhoseFramebufferIsRefusedGoesOnInAContextOfItsOwn)
{
  mfTargetsThrough(true);
  STwoTargets two(mpDevice);
  ASSERT_TRUE(two.mbMade);
  IDirect3DSurface8 *aLevel = two.mpALevel, *bLevel = two.mpBLevel, *back = two.mpBack;
  const KorD3DState *s = KorD3DGetState(mpDevice);
  ASSERT_EQ(D3D_OK, mpDevice->SetRenderTarget(aLevel, nullptr));
  const bool viaFbo = s->targetsInFbo == 1;
  mpDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1, 0);
  KorD3DRefuseFramebuffers(1);
  KorD3DFailTargetContexts(1);
  ASSERT_EQ(D3D_OK, mpDevice->SetRenderTarget(bLevel, nullptr));
  EXPECT_EQ(s->targetsInContext, 0) << "not entered";
  mpDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000u, 1, 0);
  mfRect(0, 0, 2, 2, 0.5f, 0xFF00FF00u);
  EXPECT_EQ(s->targetsInContext, viaFbo ? 1 : 2);
  ASSERT_EQ(D3D_OK, mpDevice->SetRenderTarget(back, nullptr));
  sExpectDrawnOverCleared(mpDevice, bLevel);
  std::vector<uint8_t> t = sTargetBytes(mpDevice, aLevel);
  ASSERT_EQ(t.size(), 8u * 8 * 4);
  for (int i = 0; i < 64; i++)
    EXPECT_EQ((std::vector<int>{t[4 * i], t[4 * i + 1], t[4 * i + 2]}), (std::vector<int>{255, 0, 0})) << i;
  ASSERT_EQ(D3D_OK, mpDevice->SetRenderTarget(aLevel, nullptr));
  EXPECT_EQ(s->targetsInFbo, viaFbo ? 1 : 0) << "framebuffer objects off for good";
  ASSERT_EQ(D3D_OK, mpDevice->SetRenderTarget(back, nullptr));
}

TEST_F(D3D8PixelsTest, TextureOfTheCurrentTargetLivesUntilTheTargetChanges)
{
  IDirect3DTexture8 *tex = nullptr;
  ASSERT_EQ(D3D_OK, mpDevice->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &tex));
  IDirect3DSurface8 *level = nullptr, *back = nullptr;
  tex->GetSurfaceLevel(0, &level);
  mpDevice->GetRenderTarget(&back);
  ASSERT_EQ(D3D_OK, mpDevice->SetRenderTarget(level, nullptr));
  level->Release();
  tex->Release();
  KorD3DLive live;
  KorD3DGetLive(&live);
  EXPECT_EQ(live.textures, 1);
  // Still drawn into while it is the target.
  mpDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00u, 1, 0);
  mfRect(0, 0, 4, 4, 0.5f, 0xFFFF0000u);
  ASSERT_EQ(D3D_OK, mpDevice->SetRenderTarget(back, nullptr));
  back->Release();
  KorD3DGetLive(&live);
  EXPECT_EQ(live.textures, 0);
}

namespace {

// A lockable render target set with the device's depth surface draws with
// the depth and stencil the back buffer's draws left there, and what its
// own draws write into them is there again for the back buffer.
TEST_F(D3D8PixelsTest, ATargetWithTheDepthSurfaceSharesItsDepthAndStencil)
{
  mpDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000u, 1, 0);
  // Two rectangles count up the stencil: 1 in each alone, 2 where they
  // overlap (columns 8-11, rows 6-9). A third writes depth 0.25 alone
  // over columns 24-27, rows 0-3.
  mpDevice->SetRenderState(D3DRS_STENCILENABLE, 1);
  mpDevice->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
  mpDevice->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_INCRSAT);
  mfRect(4, 2, 12, 10, 0.5f, 0xFF0000FFu);
  mfRect(8, 6, 20, 14, 0.5f, 0xFF0000FFu);
  mpDevice->SetRenderState(D3DRS_STENCILENABLE, 0);
  mpDevice->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  mfRect(24, 0, 28, 4, 0.25f, 0xFF0000FFu);

  IDirect3DSurface8 *target = nullptr, *back = nullptr, *depth = nullptr;
  ASSERT_EQ(D3D_OK, mpDevice->CreateRenderTarget(W, H, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 1, &target));
  ASSERT_EQ(D3D_OK, mpDevice->GetRenderTarget(&back));
  ASSERT_EQ(D3D_OK, mpDevice->GetDepthStencilSurface(&depth));
  ASSERT_EQ(D3D_OK, mpDevice->SetRenderTarget(target, depth));
  mpDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1, 0);
  // Green where the stencil is 2 (tested, not written); red where the depth
  // is nearer than 0.5.
  mpDevice->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  mpDevice->SetRenderState(D3DRS_STENCILENABLE, 1);
  mpDevice->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
  mpDevice->SetRenderState(D3DRS_STENCILREF, 2);
  mpDevice->SetRenderState(D3DRS_STENCILWRITEMASK, 0);
  mpDevice->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
  mfRect(0, 0, W, H, 0.5f, 0xFF00FF00u);
  mpDevice->SetRenderState(D3DRS_STENCILENABLE, 0);
  mpDevice->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  mpDevice->SetRenderState(D3DRS_ZFUNC, D3DCMP_GREATER);
  mpDevice->SetRenderState(D3DRS_ZWRITEENABLE, 0);
  mfRect(0, 0, W, H, 0.5f, 0xFFFF0000u);
  // The target writes 5 into the stencil over columns 0-1, rows 0-1.
  mpDevice->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  mpDevice->SetRenderState(D3DRS_STENCILENABLE, 1);
  mpDevice->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
  mpDevice->SetRenderState(D3DRS_STENCILREF, 5);
  mpDevice->SetRenderState(D3DRS_STENCILWRITEMASK, 0xFF);
  mpDevice->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
  mfRect(0, 0, 2, 2, 0.5f, 0xFF000000u);

  // Its bytes are B, G, R, X.
  D3DLOCKED_RECT lr;
  ASSERT_EQ(D3D_OK, target->LockRect(&lr, nullptr, D3DLOCK_READONLY));
  auto pixel = [&lr](int x, int y) {
    const uint8_t *p = (const uint8_t *)lr.pBits + (size_t)y * lr.Pitch + x * 4;
    return std::vector<int>{p[2], p[1], p[0]};
  };
  const std::vector<int> black = {0, 0, 0}, green = {0, 255, 0}, red = {255, 0, 0};
  EXPECT_EQ(pixel(8, 6), green);
  EXPECT_EQ(pixel(11, 9), green);
  EXPECT_EQ(pixel(7, 6), black) << "stencil 1";
  EXPECT_EQ(pixel(12, 9), black) << "stencil 1";
  EXPECT_EQ(pixel(30, 14), black) << "stencil 0";
  EXPECT_EQ(pixel(24, 0), red);
  EXPECT_EQ(pixel(27, 3), red);
  EXPECT_EQ(pixel(28, 3), black) << "depth 1";
  target->UnlockRect();

  // Back on the back buffer: white where the stencil is 5, grey where 1.
  ASSERT_EQ(D3D_OK, mpDevice->SetRenderTarget(back, depth));
  mpDevice->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
  mpDevice->SetRenderState(D3DRS_STENCILWRITEMASK, 0);
  mpDevice->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
  mfRect(0, 0, W, H, 0.5f, 0xFFFFFFFFu);
  mpDevice->SetRenderState(D3DRS_STENCILREF, 1);
  mfRect(0, 0, W, H, 0.5f, 0xFF808080u);
  target->Release();
  back->Release();
  depth->Release();
  mfPresent();
  mfExpect(0, 0, 255, 255, 255, "stencil 5 from the target");
  mfExpect(1, 1, 255, 255, 255, "stencil 5 from the target");
  mfExpect(5, 3, 128, 128, 128, "stencil 1");
  mfExpect(9, 7, 0, 0, 255, "stencil 2");
  mfExpect(30, 14, 0, 0, 0, "stencil 0");
}

} // namespace

namespace {

// A vertex coordinate that is not a number (a damaged level's lightmap
// coordinates, say) is passed on untransformed with the stage's
// transform off, the default: the stage's other coordinate still
// addresses the texture. Four stripes that vary only along the good
// coordinate show which one was sampled, whatever the device makes of the
// bad one.
// Draws that keep the transforms give them to Mesa once; a changed world
// matrix goes again, and so does an unchanged one after a target drawn with
// the depth surface, whose depth trip through both contexts loads others.
TEST_F(D3D8PixelsTest, TransformsGoToMesaWhenTheyChange)
{
  mpDevice->SetVertexShader(kFVF_XYZ);
  // The right half in clip space; moved by -1 in x it is the left half.
  SVert quad[6] = {{0, -1, 0.5f, 0xFF00FF00u, 0, 0}, {1, -1, 0.5f, 0xFF00FF00u, 0, 0}, {1, 1, 0.5f, 0xFF00FF00u, 0, 0},
                   {0, -1, 0.5f, 0xFF00FF00u, 0, 0}, {1, 1, 0.5f, 0xFF00FF00u, 0, 0}, {0, 1, 0.5f, 0xFF00FF00u, 0, 0}};
  D3DMATRIX left = {};
  for (int i = 0; i < 4; i++)
    left.m[i][i] = 1;
  left.m[3][0] = -1;
  D3DMATRIX up = left;
  up.m[3][0] = 0;
  up.m[3][1] = 1;
  mpDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1, 0);
  mpDevice->SetTransform(D3DTS_WORLD, &left);
  const int before = KorD3DGetState(mpDevice)->transformLoads;
  ASSERT_EQ(D3D_OK, mpDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, sizeof(SVert)));
  ASSERT_EQ(D3D_OK, mpDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, sizeof(SVert)));
  EXPECT_EQ(KorD3DGetState(mpDevice)->transformLoads - before, 1);
  mpDevice->SetTransform(D3DTS_WORLD, &up);
  ASSERT_EQ(D3D_OK, mpDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, sizeof(SVert)));
  EXPECT_EQ(KorD3DGetState(mpDevice)->transformLoads - before, 2);
  mfPresent();
  mfExpect(4, 8, 0, 255, 0, "moved left");
  mfExpect(24, 4, 0, 255, 0, "moved up: the top right quarter");
  mfExpect(24, 12, 0, 0, 0, "the bottom right quarter");

  // The left matrix again, drawn after a target with the depth surface.
  mpDevice->BeginScene();
  mpDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1, 0);
  mpDevice->SetTransform(D3DTS_WORLD, &left);
  ASSERT_EQ(D3D_OK, mpDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, sizeof(SVert)));
  IDirect3DSurface8 *target = nullptr, *back = nullptr, *depth = nullptr;
  ASSERT_EQ(D3D_OK, mpDevice->CreateRenderTarget(W, H, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 1, &target));
  ASSERT_EQ(D3D_OK, mpDevice->GetRenderTarget(&back));
  ASSERT_EQ(D3D_OK, mpDevice->GetDepthStencilSurface(&depth));
  ASSERT_EQ(D3D_OK, mpDevice->SetRenderTarget(target, depth));
  ASSERT_EQ(D3D_OK, mpDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, sizeof(SVert)));
  ASSERT_EQ(D3D_OK, mpDevice->SetRenderTarget(back, depth));
  mpDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1, 0);
  ASSERT_EQ(D3D_OK, mpDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, sizeof(SVert)));
  mfPresent();
  mfExpect(4, 8, 0, 255, 0, "left after the target");
  mfExpect(24, 8, 0, 0, 0, "right after the target");
  target->Release();
  back->Release();
  depth->Release();
}

// A texture changed after it was drawn with goes into the storage Mesa
// holds for it, all of its levels, and the draws after it sample the new
// texels (here a 4 x 4 texture of two levels, green, then red).
TEST_F(D3D8PixelsTest, AChangedTextureReplacesItsTexelsInPlace)
{
  IDirect3DTexture8 *tex = nullptr;
  ASSERT_EQ(D3D_OK, mpDevice->CreateTexture(4, 4, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex));
  auto fill = [tex](uint32_t color) {
    for (UINT level = 0; level < 2; level++) {
      D3DLOCKED_RECT lr;
      ASSERT_EQ(D3D_OK, tex->LockRect(level, &lr, nullptr, 0));
      for (UINT y = 0; y < (4u >> level); y++)
        for (UINT x = 0; x < (4u >> level); x++)
          memcpy((uint8_t *)lr.pBits + y * lr.Pitch + x * 4, &color, 4);
      tex->UnlockRect(level);
    }
  };
  mpDevice->SetTexture(0, tex);
  mpDevice->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
  mpDevice->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_POINT);
  mpDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1, 0);
  fill(0xFF00FF00u);
  const int before = KorD3DGetState(mpDevice)->texelsReplaced;
  mfRect(0, 0, 16, 16, 0.5f, 0xFFFFFFFFu);
  EXPECT_EQ(KorD3DGetState(mpDevice)->texelsReplaced, before) << "the first upload makes the storage";
  fill(0xFFFF0000u);
  mfRect(16, 0, 32, 16, 0.5f, 0xFFFFFFFFu);
  EXPECT_EQ(KorD3DGetState(mpDevice)->texelsReplaced - before, 4 * 4 + 2 * 2);
  mpDevice->SetTexture(0, nullptr);
  tex->Release();
  mfPresent();
  mfExpect(8, 8, 0, 255, 0, "drawn before the change");
  mfExpect(24, 8, 255, 0, 0, "drawn after it");
}

// A paletted texture goes to Mesa again when its texels, the palette
// chosen or that palette's entries changed, and only then. Each step draws
// the 2 x 2 texture into a cell of its own (8 x 8, four to a row).
TEST_F(D3D8PixelsTest, APalettedTextureUploadsAgainOnlyWhenItsPaletteChanged)
{
  auto entries = [](uint8_t r, uint8_t g, uint8_t b) {
    std::vector<PALETTEENTRY> p(256, PALETTEENTRY{0, 0, 0, 255});
    p[1] = PALETTEENTRY{r, g, b, 255};
    p[2] = PALETTEENTRY{255, 255, 255, 255};
    return p;
  };
  IDirect3DTexture8 *tex = nullptr;
  ASSERT_EQ(D3D_OK, mpDevice->CreateTexture(2, 2, 1, 0, D3DFMT_P8, D3DPOOL_MANAGED, &tex));
  auto fill = [tex](uint8_t index) {
    D3DLOCKED_RECT lr;
    ASSERT_EQ(D3D_OK, tex->LockRect(0, &lr, nullptr, 0));
    for (int y = 0; y < 2; y++)
      memset((uint8_t *)lr.pBits + y * lr.Pitch, index, 2);
    tex->UnlockRect(0);
  };
  fill(1);
  ASSERT_EQ(D3D_OK, mpDevice->SetPaletteEntries(0, entries(255, 0, 0).data()));
  ASSERT_EQ(D3D_OK, mpDevice->SetPaletteEntries(1, entries(0, 0, 255).data()));
  ASSERT_EQ(D3D_OK, mpDevice->SetCurrentTexturePalette(0));
  mpDevice->SetTexture(0, tex);
  mpDevice->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
  mpDevice->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_POINT);
  mpDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1, 0);
  IDirect3DDevice8 *dev = mpDevice;
  const struct
  {
    std::function<void()> mChange;
    int mReplaced; // texels uploaded again into Mesa's storage
    int mR, mG, mB;
    const char *mWhat;
  } kSteps[] = {
      {[] {}, 0, 255, 0, 0, "the first draw makes the storage"},
      {[] {}, 0, 255, 0, 0, "nothing changed"},
      {[&] { dev->SetPaletteEntries(0, entries(255, 0, 0).data()); }, 0, 255, 0, 0, "the same entries again"},
      {[&] { dev->SetPaletteEntries(0, entries(0, 255, 0).data()); }, 4, 0, 255, 0, "the palette's entries changed"},
      {[&] { dev->SetPaletteEntries(1, entries(255, 0, 255).data()); }, 0, 0, 255, 0, "another palette changed"},
      {[&] { dev->SetCurrentTexturePalette(1); }, 4, 255, 0, 255, "another palette chosen"},
      {[&] { dev->SetCurrentTexturePalette(0); }, 4, 0, 255, 0, "the first chosen again"},
      {[&] { fill(2); }, 4, 255, 255, 255, "the texels changed"},
  };
  int cell = 0;
  for (const auto &step : kSteps) {
    step.mChange();
    const int before = KorD3DGetState(mpDevice)->texelsReplaced;
    const float x = (float)(cell % 4) * 8, y = (float)(cell / 4) * 8;
    mfRect(x, y, x + 8, y + 8, 0.5f, 0xFFFFFFFFu);
    EXPECT_EQ(KorD3DGetState(mpDevice)->texelsReplaced - before, step.mReplaced) << step.mWhat;
    cell++;
  }
  mpDevice->SetTexture(0, nullptr);
  tex->Release();
  mfPresent();
  cell = 0;
  for (const auto &step : kSteps) {
    mfExpect((cell % 4) * 8 + 4, (cell / 4) * 8 + 4, step.mR, step.mG, step.mB, step.mWhat);
    cell++;
  }
}

// Indexed draws of either index size, their vertices named from the first
// of the buffer or from further in: each draws its rectangle into a cell of
// its own (8 x 8, four in the top row) and none of the vertices before it,
// which would cover the whole window in red.
TEST_F(D3D8PixelsTest, IndexedDrawsDrawTheVerticesTheirIndicesName)
{
  const struct
  {
    D3DFORMAT mFormat;
    UINT mMinIndex;
  } kCases[] = {{D3DFMT_INDEX16, 0}, {D3DFMT_INDEX16, 2}, {D3DFMT_INDEX32, 0}, {D3DFMT_INDEX32, 3}};
  mpDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1, 0);
  int cell = 0;
  for (const auto &c : kCases) {
    const float x0 = (float)cell * 8, x1 = x0 + 8;
    std::vector<SVertRHW> v(c.mMinIndex, SVertRHW{0, 0, 0.5f, 1, 0xFFFF0000u, 0, 0});
    if (c.mMinIndex)
      v[c.mMinIndex - 1] = {W, H, 0.5f, 1, 0xFFFF0000u, 0, 0};
    const SVertRHW quad[4] = {{x0, 0, 0.5f, 1, 0xFF00FF00u, 0, 0},
                              {x1, 0, 0.5f, 1, 0xFF00FF00u, 0, 0},
                              {x1, 8, 0.5f, 1, 0xFF00FF00u, 0, 0},
                              {x0, 8, 0.5f, 1, 0xFF00FF00u, 0, 0}};
    v.insert(v.end(), quad, quad + 4);
    const UINT m = c.mMinIndex, order[6] = {m, m + 1, m + 2, m, m + 2, m + 3};
    uint16_t i16[6];
    for (int k = 0; k < 6; k++)
      i16[k] = (uint16_t)order[k];
    const void *indices = c.mFormat == D3DFMT_INDEX16 ? (const void *)i16 : (const void *)order;
    EXPECT_EQ(D3D_OK, mpDevice->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, m, 4, 2, indices, c.mFormat, v.data(),
                                                       sizeof(SVertRHW)))
        << cell;
    cell++;
  }
  mfPresent();
  for (int k = 0; k < cell; k++) {
    mfExpect(k * 8 + 1, 1, 0, 255, 0, "the rectangle's top left");
    mfExpect(k * 8 + 6, 6, 0, 255, 0, "its bottom right");
    mfExpect(k * 8 + 4, 12, 0, 0, 0, "below it");
  }
}

// Two draws that differ in one state: the second draws with its own
// (over blue, the first into the left half, the second into the right).
TEST_F(D3D8PixelsTest, TheSecondOfTwoDrawsDrawsWithTheStateChangedBetweenThem)
{
  // Two texels, red then green, drawn from u = 1 to 2: wrapped, the left
  // shows red; clamped, green.
  IDirect3DTexture8 *pair = nullptr;
  ASSERT_EQ(D3D_OK, mpDevice->CreateTexture(2, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pair));
  D3DLOCKED_RECT lr;
  ASSERT_EQ(D3D_OK, pair->LockRect(0, &lr, nullptr, 0));
  const uint32_t texels[2] = {0xFFFF0000u, 0xFF00FF00u};
  memcpy(lr.pBits, texels, sizeof texels);
  pair->UnlockRect(0);
  IDirect3DDevice8 *dev = mpDevice;
  auto rs = [dev](D3DRENDERSTATETYPE st, DWORD v) { dev->SetRenderState(st, v); };
  auto ts = [dev](DWORD stage, D3DTEXTURESTAGESTATETYPE st, DWORD v) { dev->SetTextureStageState(stage, st, v); };
  const struct
  {
    const char *mWhat;
    std::function<void()> mFirst, mChange, mUndo;
    D3DCOLOR mDiffuse;
    int mFirstRGB[3], mSecondRGB[3];
  } kCases[] = {
      {"blending turned off",
       [&] { rs(D3DRS_ALPHABLENDENABLE, 1), rs(D3DRS_SRCBLEND, D3DBLEND_ONE), rs(D3DRS_DESTBLEND, D3DBLEND_ONE); },
       [&] { rs(D3DRS_ALPHABLENDENABLE, 0); }, [&] { rs(D3DRS_ALPHABLENDENABLE, 0); }, 0xFFFF0000u,
       {255, 0, 255}, {255, 0, 0}},
      {"another destination factor",
       [&] { rs(D3DRS_ALPHABLENDENABLE, 1), rs(D3DRS_SRCBLEND, D3DBLEND_ONE), rs(D3DRS_DESTBLEND, D3DBLEND_ONE); },
       [&] { rs(D3DRS_DESTBLEND, D3DBLEND_ZERO); }, [&] { rs(D3DRS_ALPHABLENDENABLE, 0); }, 0xFFFF0000u,
       {255, 0, 255}, {255, 0, 0}},
      {"colour writes narrowed to red", [] {}, [&] { rs(D3DRS_COLORWRITEENABLE, 1 | 8); },
       [&] { rs(D3DRS_COLORWRITEENABLE, 15); }, 0xFFFFFF00u, {255, 255, 0}, {255, 0, 255}},
      {"the alpha reference raised",
       [&] {
         ts(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
         rs(D3DRS_ALPHATESTENABLE, 1), rs(D3DRS_ALPHAFUNC, D3DCMP_GREATER), rs(D3DRS_ALPHAREF, 0x40);
       },
       [&] { rs(D3DRS_ALPHAREF, 0xC0); },
       [&] { rs(D3DRS_ALPHATESTENABLE, 0), ts(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1); }, 0x80FF0000u, {255, 0, 0},
       {0, 0, 255}},
      {"culled", [] {}, [&] { rs(D3DRS_CULLMODE, D3DCULL_CW); }, [&] { rs(D3DRS_CULLMODE, D3DCULL_NONE); },
       0xFFFF0000u, {255, 0, 0}, {0, 0, 255}},
      {"another texture factor",
       [&] {
         ts(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), ts(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
         rs(D3DRS_TEXTUREFACTOR, 0xFF00FF00u);
       },
       [&] { rs(D3DRS_TEXTUREFACTOR, 0xFFFF00FFu); },
       [&] { ts(0, D3DTSS_COLOROP, D3DTOP_MODULATE), ts(0, D3DTSS_COLORARG1, D3DTA_TEXTURE); }, 0xFFFF0000u,
       {0, 255, 0}, {255, 0, 255}},
      {"another colour argument",
       [&] {
         ts(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), ts(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
         rs(D3DRS_TEXTUREFACTOR, 0xFF00FF00u);
       },
       [&] { ts(0, D3DTSS_COLORARG1, D3DTA_TFACTOR); },
       [&] { ts(0, D3DTSS_COLOROP, D3DTOP_MODULATE), ts(0, D3DTSS_COLORARG1, D3DTA_TEXTURE); }, 0xFFFF0000u,
       {255, 0, 0}, {0, 255, 0}},
      {"a second stage turned off",
       [&] { ts(1, D3DTSS_COLOROP, D3DTOP_SELECTARG1), ts(1, D3DTSS_COLORARG1, D3DTA_TFACTOR),
             rs(D3DRS_TEXTUREFACTOR, 0xFF00FF00u); },
       [&] { ts(1, D3DTSS_COLOROP, D3DTOP_DISABLE); }, [&] { ts(1, D3DTSS_COLORARG1, D3DTA_TEXTURE); }, 0xFFFF0000u,
       {0, 255, 0}, {255, 0, 0}},
      {"another texture", [&] { dev->SetTexture(0, pair); }, [&] { dev->SetTexture(0, nullptr); },
       [&] { dev->SetTexture(0, nullptr); }, 0xFFFFFFFFu, {255, 0, 0}, {255, 255, 255}},
      {"the same texture clamped",
       [&] { dev->SetTexture(0, pair), ts(0, D3DTSS_MAGFILTER, D3DTEXF_POINT), ts(0, D3DTSS_MINFILTER, D3DTEXF_POINT); },
       [&] { ts(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP); },
       [&] { dev->SetTexture(0, nullptr), ts(0, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP); }, 0xFFFFFFFFu, {255, 0, 0},
       {0, 255, 0}},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.mWhat);
    mpDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1, 0);
    c.mFirst();
    for (int half = 0; half < 2; half++) {
      if (half)
        c.mChange();
      const float x0 = half ? 16.0f : 0.0f, x1 = x0 + 16;
      SVertRHW v[4] = {{x0, 0, 0.5f, 1, c.mDiffuse, 1, 0}, {x1, 0, 0.5f, 1, c.mDiffuse, 2, 0},
                       {x1, 16, 0.5f, 1, c.mDiffuse, 2, 1}, {x0, 16, 0.5f, 1, c.mDiffuse, 1, 1}};
      ASSERT_EQ(D3D_OK, mpDevice->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(SVertRHW)));
    }
    c.mUndo();
    mfPresent();
    mfExpect(2, 8, c.mFirstRGB[0], c.mFirstRGB[1], c.mFirstRGB[2], "first draw");
    mfExpect(18, 8, c.mSecondRGB[0], c.mSecondRGB[1], c.mSecondRGB[2], "second draw");
    ASSERT_EQ(D3D_OK, mpDevice->BeginScene());
  }
  pair->Release();
}

// What a clear or a render target does to Mesa's state between two draws
// of the same state leaves the second drawing with it: green vertices, the
// stage selecting the red texture factor, added to the blue clear.
TEST_F(D3D8PixelsTest, ADrawAfterAClearOrATargetKeepsTheDeviceState)
{
  IDirect3DTexture8 *tex = nullptr;
  ASSERT_EQ(D3D_OK, mpDevice->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &tex));
  IDirect3DSurface8 *level = nullptr, *back = nullptr, *depth = nullptr, *own = nullptr;
  ASSERT_EQ(D3D_OK, tex->GetSurfaceLevel(0, &level));
  ASSERT_EQ(D3D_OK, mpDevice->CreateRenderTarget(W, H, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 1, &own));
  ASSERT_EQ(D3D_OK, mpDevice->GetRenderTarget(&back));
  ASSERT_EQ(D3D_OK, mpDevice->GetDepthStencilSurface(&depth));
  IDirect3DDevice8 *dev = mpDevice;
  const struct
  {
    const char *mWhat;
    std::function<void()> mBetween;
  } kCases[] = {
      {"a clear of a rectangle", [&] {
         D3DRECT r = {28, 12, 32, 16};
         dev->Clear(1, &r, D3DCLEAR_TARGET, 0xFF000000u, 1, 0);
       }},
      {"a target texture set", [&] {
         dev->SetRenderTarget(level, nullptr);
         dev->SetRenderTarget(back, depth);
       }},
      {"a target with the depth surface", [&] {
         dev->SetRenderTarget(own, depth);
         dev->SetRenderTarget(back, depth);
       }},
  };
  mpDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  mpDevice->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  mpDevice->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  mpDevice->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFF0000u);
  mpDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  mpDevice->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.mWhat);
    mpDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1, 0);
    mfRect(0, 0, 8, 8, 0.5f, 0xFF00FF00u);
    c.mBetween();
    mfRect(8, 0, 16, 8, 0.5f, 0xFF00FF00u);
    mfPresent();
    mfExpect(4, 4, 255, 0, 255, "before");
    mfExpect(12, 4, 255, 0, 255, "after");
    ASSERT_EQ(D3D_OK, mpDevice->BeginScene());
  }
  for (IUnknown *o : {(IUnknown *)level, (IUnknown *)back, (IUnknown *)depth, (IUnknown *)own, (IUnknown *)tex})
    o->Release();
}

// A target read while it is set (its texels go into its texture) leaves
// the stage sampling the texture it was given: the second rectangle drawn
// into the target with the green texture is green, not the target's own.
TEST_F(D3D8PixelsTest, ATargetReadBetweenTwoDrawsLeavesTheirTexture)
{
  IDirect3DTexture8 *target = nullptr, *green = nullptr;
  ASSERT_EQ(D3D_OK, mpDevice->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &target));
  ASSERT_EQ(D3D_OK, mpDevice->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &green));
  D3DLOCKED_RECT lr;
  ASSERT_EQ(D3D_OK, green->LockRect(0, &lr, nullptr, 0));
  const uint32_t texel = 0xFF00FF00u;
  memcpy(lr.pBits, &texel, 4);
  green->UnlockRect(0);
  IDirect3DSurface8 *level = nullptr, *back = nullptr, *depth = nullptr;
  ASSERT_EQ(D3D_OK, target->GetSurfaceLevel(0, &level));
  ASSERT_EQ(D3D_OK, mpDevice->GetRenderTarget(&back));
  ASSERT_EQ(D3D_OK, mpDevice->GetDepthStencilSurface(&depth));
  // Sampled once, so that Mesa holds the target's texture.
  mpDevice->SetTexture(0, target);
  mfRect(0, 0, 4, 4, 0.5f, 0xFFFFFFFFu);
  ASSERT_EQ(D3D_OK, mpDevice->SetRenderTarget(level, nullptr));
  mpDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1, 0);
  mpDevice->SetTexture(0, green);
  mfRect(0, 0, 8, 16, 0.5f, 0xFFFFFFFFu);
  std::vector<uint8_t> t = sTargetBytes(mpDevice, level);
  mfRect(8, 0, 16, 16, 0.5f, 0xFFFFFFFFu);
  ASSERT_EQ(D3D_OK, mpDevice->SetRenderTarget(back, depth));
  t = sTargetBytes(mpDevice, level);
  ASSERT_EQ(t.size(), 16u * 16 * 4);
  EXPECT_EQ((std::vector<int>{t[(4 * 16 + 4) * 4], t[(4 * 16 + 4) * 4 + 1], t[(4 * 16 + 4) * 4 + 2]}),
            (std::vector<int>{0, 255, 0}))
      << "drawn before the read";
  EXPECT_EQ((std::vector<int>{t[(4 * 16 + 12) * 4], t[(4 * 16 + 12) * 4 + 1], t[(4 * 16 + 12) * 4 + 2]}),
            (std::vector<int>{0, 255, 0}))
      << "drawn after it";
  mpDevice->SetTexture(0, nullptr);
  for (IUnknown *o : {(IUnknown *)level, (IUnknown *)back, (IUnknown *)depth, (IUnknown *)target, (IUnknown *)green})
    o->Release();
}

// Draws that change no state give Mesa none of it again; one changed
// render state sends the render states, one changed stage that stage.
TEST_F(D3D8PixelsTest, DrawsGiveMesaOnlyTheStatesThatChanged)
{
  IDirect3DDevice8 *dev = mpDevice;
  const struct
  {
    const char *mWhat;
    std::function<void()> mChange;
    int mStateLoads, mStageLoads;
  } kSteps[] = {
      {"nothing changed", [] {}, 0, 0},
      {"the same value set again", [&] { dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL); }, 0, 0},
      {"a render state", [&] { dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS); }, 1, 0},
      {"the first stage", [&] { dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2); }, 0, 1},
      {"the second stage", [&] { dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG1); }, 0, 1},
  };
  mpDevice->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  mfRect(0, 0, 4, 4, 0.5f, 0xFFFFFFFFu);
  for (const auto &step : kSteps) {
    step.mChange();
    const KorD3DState *st = KorD3DGetState(mpDevice);
    const int states = st->stateLoads, stages = st->stageLoads;
    mfRect(0, 0, 4, 4, 0.5f, 0xFFFFFFFFu);
    EXPECT_EQ(st->stateLoads - states, step.mStateLoads) << step.mWhat;
    EXPECT_EQ(st->stageLoads - stages, step.mStageLoads) << step.mWhat;
  }
}

TEST_F(D3D8PixelsTest, ANaNCoordinateLeavesTheOtherInForce)
{
  const float nan = std::nanf("");
  const uint32_t stripes[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
  const struct { bool mbBadU; DWORD mAddress; const char *mWhat; } kCases[] = {
      {true, D3DTADDRESS_CLAMP, "u not a number, clamped"},
      {true, D3DTADDRESS_WRAP, "u not a number, wrapped"},
      {false, D3DTADDRESS_CLAMP, "v not a number, clamped"},
      {false, D3DTADDRESS_WRAP, "v not a number, wrapped"},
  };
  for (const auto &c : kCases) {
    IDirect3DTexture8 *tex = nullptr;
    ASSERT_EQ(D3D_OK, mpDevice->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex));
    D3DLOCKED_RECT lr;
    ASSERT_EQ(D3D_OK, tex->LockRect(0, &lr, nullptr, 0));
    // Stripes across v when u is the bad one, across u when v is.
    for (int y = 0; y < 4; y++)
      for (int x = 0; x < 4; x++)
        memcpy((uint8_t *)lr.pBits + y * lr.Pitch + x * 4, &stripes[c.mbBadU ? y : x], 4);
    tex->UnlockRect(0);
    mpDevice->SetTexture(0, tex);
    tex->Release();
    mpDevice->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
    mpDevice->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_POINT);
    mpDevice->SetTextureStageState(0, D3DTSS_ADDRESSU, c.mAddress);
    mpDevice->SetTextureStageState(0, D3DTSS_ADDRESSV, c.mAddress);
    mpDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1, 0);
    // The good coordinate at 0.375: the middle of stripe 1, green.
    float u = c.mbBadU ? nan : 0.375f, v = c.mbBadU ? 0.375f : nan;
    SVertRHW q[4] = {{0, 0, 0.5f, 1, 0xFFFFFFFFu, u, v},
                     {(float)W, 0, 0.5f, 1, 0xFFFFFFFFu, u, v},
                     {(float)W, (float)H, 0.5f, 1, 0xFFFFFFFFu, u, v},
                     {0, (float)H, 0.5f, 1, 0xFFFFFFFFu, u, v}};
    ASSERT_EQ(D3D_OK, mpDevice->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, q, sizeof(SVertRHW)));
    mfPresent();
    mfExpect(W / 4, H / 2, 0, 255, 0, c.mWhat);
    mfExpect(3 * W / 4, H / 4, 0, 255, 0, c.mWhat);
    mpDevice->SetTexture(0, nullptr);
    mpDevice->BeginScene();
  }
}

} // namespace
