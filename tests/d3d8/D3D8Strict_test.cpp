// The Direct3D 8 stand-in refuses what a real device refuses: locks of
// video memory and of a back buffer not made lockable, textures in formats
// the adapter does not list, a Reset while video memory lives, and the life
// cycle of a lost device; its journal shows the records a Set call passes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "D3D8Control.h"
#include "D3DDeviceTest.h"

namespace {

class D3D8StrictTest : public TD3DDeviceTest<>
{
protected:
  void SetUp() override
  {
    KorD3DReset();
    KorD3DSetDrawing(0);
    mfOpenWindow("D3D8StrictTest", 64, 32);
    ASSERT_EQ(D3D_OK, mfCreateDevice());
  }
  void TearDown() override { mfCloseWindow(); }
  KorD3DDeviceFixture &mfHAL() { return KorD3DGetFixture()->adapters[0].devices[0]; }
  // Windowed present parameters of that size and depth format (none: no depth).
  D3DPRESENT_PARAMETERS mfParams(UINT w, UINT h, D3DFORMAT depth, DWORD flags = 0)
  {
    D3DPRESENT_PARAMETERS p;
    memset(&p, 0, sizeof p);
    p.BackBufferCount = 1;
    p.SwapEffect = D3DSWAPEFFECT_FLIP;
    p.hDeviceWindow = mWnd;
    p.Windowed = 1;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.BackBufferWidth = w;
    p.BackBufferHeight = h;
    p.EnableAutoDepthStencil = depth != D3DFMT_UNKNOWN;
    p.AutoDepthStencilFormat = depth;
    p.Flags = flags;
    return p;
  }
  HRESULT mfLockLevel(IDirect3DTexture8 *tex)
  {
    D3DLOCKED_RECT lr;
    HRESULT hr = tex->LockRect(0, &lr, nullptr, 0);
    if (SUCCEEDED(hr))
      tex->UnlockRect(0);
    return hr;
  }
};

TEST_F(D3D8StrictTest, TextureLocksFollowPoolAndUsage)
{
  struct Case
  {
    const char *what;
    DWORD usage;
    D3DPOOL pool;
    int dynamicCaps;
    HRESULT create, lock;
  } cases[] = {
      {"managed", 0, D3DPOOL_MANAGED, 0, D3D_OK, D3D_OK},
      {"system memory", 0, D3DPOOL_SYSTEMMEM, 0, D3D_OK, D3D_OK},
      {"video memory", 0, D3DPOOL_DEFAULT, 0, D3D_OK, D3DERR_INVALIDCALL},
      {"render target", D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, 0, D3D_OK, D3DERR_INVALIDCALL},
      {"dynamic without the caps", D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT, 0, D3DERR_INVALIDCALL, 0},
      {"dynamic", D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT, 1, D3D_OK, D3D_OK},
      {"dynamic managed", D3DUSAGE_DYNAMIC, D3DPOOL_MANAGED, 1, D3DERR_INVALIDCALL, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The caps a device reports are those it was made with.
    mpDevice->Release();
    mpDevice = nullptr;
    mpD3D->Release();
    mpD3D = nullptr;
    DWORD &caps2 = mfHAL().caps.Caps2;
    caps2 = c.dynamicCaps ? caps2 | D3DCAPS2_DYNAMICTEXTURES : caps2 & ~D3DCAPS2_DYNAMICTEXTURES;
    ASSERT_EQ(D3D_OK, mfCreateDevice());
    IDirect3DTexture8 *tex = nullptr;
    ASSERT_EQ(c.create, mpDevice->CreateTexture(8, 8, 1, c.usage, D3DFMT_A8R8G8B8, c.pool, &tex));
    if (!tex)
      continue;
    EXPECT_EQ(c.lock, mfLockLevel(tex));
    // The level's surface locks as its texture does.
    IDirect3DSurface8 *level = nullptr;
    ASSERT_EQ(D3D_OK, tex->GetSurfaceLevel(0, &level));
    D3DLOCKED_RECT lr;
    HRESULT hr = level->LockRect(&lr, nullptr, 0);
    EXPECT_EQ(c.lock, hr);
    if (SUCCEEDED(hr))
      level->UnlockRect();
    level->Release();
    tex->Release();
  }
  // Cube textures likewise.
  IDirect3DCubeTexture8 *cube = nullptr;
  mfHAL().caps.TextureCaps |= D3DPTEXTURECAPS_CUBEMAP;
  mpDevice->Release();
  mpDevice = nullptr;
  mpD3D->Release();
  mpD3D = nullptr;
  ASSERT_EQ(D3D_OK, mfCreateDevice());
  ASSERT_EQ(D3D_OK, mpDevice->CreateCubeTexture(8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &cube));
  D3DLOCKED_RECT lr;
  EXPECT_EQ(D3DERR_INVALIDCALL, cube->LockRect(D3DCUBEMAP_FACE_POSITIVE_X, 0, &lr, nullptr, 0));
  cube->Release();
}

TEST_F(D3D8StrictTest, TheBackBufferLocksOnlyWhenMadeLockable)
{
  IDirect3DSurface8 *back = nullptr, *depth = nullptr, *image = nullptr;
  ASSERT_EQ(D3D_OK, mpDevice->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back));
  D3DLOCKED_RECT lr;
  EXPECT_EQ(D3DERR_INVALIDCALL, back->LockRect(&lr, nullptr, D3DLOCK_READONLY));
  // What a real device allows instead: a copy into system memory.
  ASSERT_EQ(D3D_OK, mpDevice->CreateImageSurface(64, 32, D3DFMT_X8R8G8B8, &image));
  EXPECT_EQ(D3D_OK, mpDevice->CopyRects(back, nullptr, 0, image, nullptr));
  ASSERT_EQ(D3D_OK, image->LockRect(&lr, nullptr, D3DLOCK_READONLY));
  image->UnlockRect();
  // Depth surfaces are not copied, and nothing is copied into the back buffer.
  ASSERT_EQ(D3D_OK, mpDevice->GetDepthStencilSurface(&depth));
  EXPECT_EQ(D3DERR_INVALIDCALL, mpDevice->CopyRects(depth, nullptr, 0, image, nullptr));
  EXPECT_EQ(D3DERR_INVALIDCALL, mpDevice->CopyRects(image, nullptr, 0, back, nullptr));
  depth->Release();
  image->Release();
  back->Release();

  // Made again with a lockable back buffer, it locks.
  D3DPRESENT_PARAMETERS p = mfParams(64, 32, D3DFMT_D16, D3DPRESENTFLAG_LOCKABLE_BACKBUFFER);
  ASSERT_EQ(D3D_OK, mpDevice->Reset(&p));
  ASSERT_EQ(D3D_OK, mpDevice->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back));
  EXPECT_EQ(D3D_OK, back->LockRect(&lr, nullptr, D3DLOCK_READONLY));
  back->UnlockRect();
  back->Release();
}

TEST_F(D3D8StrictTest, TexturesComeOnlyInTheAdaptersFormats)
{
  // An adapter that offers two texture formats.
  KorD3DDeviceFixture &hal = mfHAL();
  hal.numTextureFormats = 2;
  hal.textureFormats[0] = D3DFMT_R5G6B5;
  hal.textureFormats[1] = D3DFMT_A8R8G8B8;
  const struct
  {
    D3DFORMAT format;
    DWORD usage;
    bool made;
  } cases[] = {
      {D3DFMT_R5G6B5, 0, true},         {D3DFMT_A8R8G8B8, 0, true},
      {D3DFMT_A4R4G4B4, 0, false},      {D3DFMT_DXT1, 0, false},
      {D3DFMT_P8, 0, false},            {D3DFMT_X8R8G8B8, 0, false},
      // A render target may also take a display format.
      {D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, true},
      {D3DFMT_A4R4G4B4, D3DUSAGE_RENDERTARGET, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.format) + " usage " + std::to_string(c.usage));
    HRESULT check = mpD3D->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, c.usage, D3DRTYPE_TEXTURE, c.format);
    EXPECT_EQ(SUCCEEDED(check), c.made);
    IDirect3DTexture8 *tex = nullptr;
    D3DPOOL pool = c.usage ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED;
    HRESULT hr = mpDevice->CreateTexture(16, 16, 1, c.usage, c.format, pool, &tex);
    EXPECT_EQ(hr, c.made ? D3D_OK : D3DERR_INVALIDCALL);
    EXPECT_EQ(tex != nullptr, c.made);
    if (tex)
      tex->Release();
  }
}

TEST_F(D3D8StrictTest, ResetRefusesWhileVideoMemoryLivesAndAppliesTheParameters)
{
  mpDevice->SetRenderState(D3DRS_ZFUNC, D3DCMP_EQUAL);
  IDirect3DVertexBuffer8 *vb = nullptr;
  IDirect3DTexture8 *managed = nullptr, *target = nullptr;
  IDirect3DSurface8 *back = nullptr;
  ASSERT_EQ(D3D_OK, mpDevice->CreateVertexBuffer(96, 0, 0x142, D3DPOOL_DEFAULT, &vb));
  ASSERT_EQ(D3D_OK, mpDevice->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &target));
  ASSERT_EQ(D3D_OK, mpDevice->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed));
  ASSERT_EQ(D3D_OK, mpDevice->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back));
  D3DPRESENT_PARAMETERS p = mfParams(32, 16, D3DFMT_UNKNOWN);
  EXPECT_EQ(D3DERR_INVALIDCALL, mpDevice->Reset(&p)) << "a default-pool buffer and texture";
  vb->Release();
  EXPECT_EQ(D3DERR_INVALIDCALL, mpDevice->Reset(&p)) << "a render target";
  target->Release();
  EXPECT_EQ(D3DERR_INVALIDCALL, mpDevice->Reset(&p)) << "the caller's back buffer";
  back->Release();
  // Parameters the device could not be made with are refused as well.
  D3DPRESENT_PARAMETERS bad = mfParams(32, 16, D3DFMT_D32);
  EXPECT_EQ(D3DERR_INVALIDCALL, mpDevice->Reset(&bad));
  // A managed texture is no reason to refuse.
  ASSERT_EQ(D3D_OK, mpDevice->Reset(&p));
  const KorD3DState *s = KorD3DGetState(mpDevice);
  EXPECT_EQ(32u, s->params.BackBufferWidth);
  EXPECT_EQ(16u, s->params.BackBufferHeight);
  EXPECT_EQ(0, s->params.EnableAutoDepthStencil);
  EXPECT_EQ(32u, s->viewport.Width);
  EXPECT_EQ((DWORD)D3DCMP_LESSEQUAL, s->renderStates[D3DRS_ZFUNC]) << "states start again";
  EXPECT_EQ((DWORD)D3DZB_FALSE, s->renderStates[D3DRS_ZENABLE]);
  ASSERT_EQ(D3D_OK, mpDevice->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back));
  D3DSURFACE_DESC d;
  back->GetDesc(&d);
  EXPECT_EQ(32u, d.Width);
  EXPECT_EQ(16u, d.Height);
  back->Release();
  IDirect3DSurface8 *depth = nullptr;
  EXPECT_EQ(D3DERR_NOTFOUND, mpDevice->GetDepthStencilSurface(&depth));
  EXPECT_EQ(D3D_OK, mfLockLevel(managed));
  managed->Release();
}

TEST_F(D3D8StrictTest, ALostDeviceComesBackOnlyThroughAReset)
{
  IDirect3DVertexBuffer8 *video = nullptr, *managed = nullptr;
  ASSERT_EQ(D3D_OK, mpDevice->CreateVertexBuffer(24, 0, 0x142, D3DPOOL_DEFAULT, &video));
  ASSERT_EQ(D3D_OK, mpDevice->CreateVertexBuffer(24, 0, 0x142, D3DPOOL_MANAGED, &managed));
  for (IDirect3DVertexBuffer8 *vb : {video, managed}) {
    BYTE *b = nullptr;
    ASSERT_EQ(D3D_OK, vb->Lock(0, 0, &b, 0));
    memset(b, 0x5A, 24);
    vb->Unlock();
  }
  auto firstByte = [](IDirect3DVertexBuffer8 *vb) {
    BYTE *b = nullptr, v = 0;
    if (SUCCEEDED(vb->Lock(0, 0, &b, 0))) {
      v = b[0];
      vb->Unlock();
    }
    return v;
  };
  D3DPRESENT_PARAMETERS p = mfParams(64, 32, D3DFMT_D16);

  KorD3DSetSwitchedAway(1);
  EXPECT_EQ(D3DERR_DEVICELOST, mpDevice->TestCooperativeLevel());
  EXPECT_EQ(D3DERR_DEVICELOST, mpDevice->Present(nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(D3DERR_DEVICELOST, mpDevice->Reset(&p));
  // Video memory is gone; managed memory keeps its bytes.
  EXPECT_EQ(0, firstByte(video));
  EXPECT_EQ(0x5A, firstByte(managed));
  // No new device while switched away.
  IDirect3DDevice8 *other = nullptr;
  D3DPRESENT_PARAMETERS q = p;
  EXPECT_EQ(D3DERR_NOTAVAILABLE,
            mpD3D->CreateDevice(0, D3DDEVTYPE_HAL, mWnd, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &q, &other));
  EXPECT_EQ(other, nullptr);

  KorD3DSetSwitchedAway(0);
  EXPECT_EQ(D3DERR_DEVICENOTRESET, mpDevice->TestCooperativeLevel());
  EXPECT_EQ(D3DERR_DEVICELOST, mpDevice->Present(nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(D3DERR_INVALIDCALL, mpDevice->Reset(&p)) << "the default-pool buffer lives";
  video->Release();
  ASSERT_EQ(D3D_OK, mpDevice->Reset(&p));
  EXPECT_EQ(D3D_OK, mpDevice->TestCooperativeLevel());
  EXPECT_EQ(D3D_OK, mpDevice->Present(nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(0x5A, firstByte(managed));
  managed->Release();
}

TEST_F(D3D8StrictTest, JournalShowsTheRecordsOfSetCalls)
{
  KorD3DSetRecording(1);
  D3DMATRIX m;
  for (int i = 0; i < 16; i++)
    m.m[i / 4][i % 4] = (float)(i + 1);
  mpDevice->SetTransform(D3DTS_VIEW, &m);
  D3DMATERIAL8 mat = {{1, 0.5f, 0.25f, 1}, {0.1f, 0.2f, 0.3f, 0.4f}, {0, 0, 0, 0}, {0, 0, 1, 0}, 8};
  mpDevice->SetMaterial(&mat);
  D3DLIGHT8 light;
  memset(&light, 0, sizeof light);
  light.Type = D3DLIGHT_POINT;
  light.Diffuse = {1, 0.5f, 0, 0};
  light.Position = {-2, 3, 4};
  light.Range = 100;
  light.Attenuation0 = 1;
  mpDevice->SetLight(1, &light);
  const float plane[4] = {0, 0, 1, -16};
  mpDevice->SetClipPlane(0, plane);
  D3DVIEWPORT8 vp = {8, 4, 32, 16, 0.99f, 1};
  mpDevice->SetViewport(&vp);
  mpDevice->SetViewport(nullptr);
  mpDevice->GetViewport(&vp);
  const char *expect[] = {
      "SetTransform 2 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16",
      "SetMaterial 1 0.5 0.25 1 0.1 0.2 0.3 0.4 0 0 0 0 0 0 1 0 8",
      "SetLight 1 1 1 0.5 0 0 0 0 0 0 0 0 0 0 -2 3 4 0 0 0 100 0 1 0 0 0 0",
      "SetClipPlane 0 0 0 1 -16",
      "SetViewport 8 4 32 16 0.99 1",
      "SetViewport 0",
      // What a Get call fills is no argument of it.
      "GetViewport p",
  };
  ASSERT_EQ(KorD3DNumCalls(), 7);
  for (int i = 0; i < 7; i++)
    EXPECT_STREQ(KorD3DCall(i), expect[i]);
}

} // namespace

namespace {

// A draw of n 16-bit indices, all `fill` but one `odd` at `at`, over
// vertices lo .. lo + count - 1 of a buffer of 2048 vertices.
HRESULT sDrawIndices(IDirect3DDevice8 *device, UINT n, uint16_t fill, int at, uint16_t odd, UINT lo, UINT count,
                     D3DFORMAT format = D3DFMT_INDEX16)
{
  IDirect3DVertexBuffer8 *vb = nullptr;
  IDirect3DIndexBuffer8 *ib = nullptr;
  const UINT size = format == D3DFMT_INDEX32 ? 4 : 2;
  HRESULT hr = device->CreateVertexBuffer(2048 * 24, 0, 0x142, D3DPOOL_MANAGED, &vb);
  if (SUCCEEDED(hr))
    hr = device->CreateIndexBuffer(n * size, 0, format, D3DPOOL_MANAGED, &ib);
  BYTE *b = nullptr;
  if (SUCCEEDED(hr) && SUCCEEDED(hr = ib->Lock(0, 0, &b, 0))) {
    for (UINT i = 0; i < n; i++) {
      uint32_t v = (int)i == at ? odd : fill;
      memcpy(b + i * size, &v, size);
    }
    ib->Unlock();
    device->SetVertexShader(0x142);
    device->SetStreamSource(0, vb, 24);
    device->SetIndices(ib, 0);
    device->BeginScene();
    hr = device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, lo, count, 0, n / 3);
    device->EndScene();
    device->SetStreamSource(0, nullptr, 24);
    device->SetIndices(nullptr, 0);
  }
  if (ib)
    ib->Release();
  if (vb)
    vb->Release();
  return hr;
}

} // namespace

// Every index of a draw names one of the vertices the draw says it uses:
// the last one is taken, one past it or one below the first is refused,
// wherever in a long or short list it stands.
TEST_F(D3D8StrictTest, IndexedDrawsStayInsideTheirVertices)
{
  struct Case
  {
    const char *what;
    UINT n;
    int at;
    uint16_t odd;
    UINT lo, count;
    HRESULT hr;
  } cases[] = {
      {"long, the last vertex", 1200, 1199, 799, 0, 800, D3D_OK},
      {"long, one past, at the end", 1200, 1199, 800, 0, 800, D3DERR_INVALIDCALL},
      {"long, one past, in the first block", 1200, 3, 800, 0, 800, D3DERR_INVALIDCALL},
      {"long, one past, in the tail", 1203, 1201, 800, 0, 800, D3DERR_INVALIDCALL},
      {"long, from vertex 100, the last", 1200, 600, 899, 100, 800, D3D_OK},
      {"long, from vertex 100, one below", 1200, 17, 99, 100, 800, D3DERR_INVALIDCALL},
      {"long, from vertex 100, one past", 1200, 17, 900, 100, 800, D3DERR_INVALIDCALL},
      {"long, the top index", 48, 20, 0xFFFF, 0, 800, D3DERR_INVALIDCALL},
      // Steps of 64 where the processor has them, 16 after them, one by one last.
      {"long, one past, in the last step of 64", 1200, 1151, 800, 0, 800, D3DERR_INVALIDCALL},
      {"long, one past, just after the steps of 64", 1200, 1152, 800, 0, 800, D3DERR_INVALIDCALL},
      {"long, the top index, in a step of 64", 1200, 700, 0xFFFF, 0, 800, D3DERR_INVALIDCALL},
      {"long, from vertex 100, one below, in a step of 64", 1200, 500, 99, 100, 800, D3DERR_INVALIDCALL},
      {"long, from vertex 100, the first", 1200, 1100, 100, 100, 800, D3D_OK},
      {"short, the last vertex", 6, 5, 3, 0, 4, D3D_OK},
      {"short, one past", 6, 5, 4, 0, 4, D3DERR_INVALIDCALL},
      {"short, one below", 6, 0, 1, 2, 4, D3DERR_INVALIDCALL},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const uint16_t fill = (uint16_t)c.lo;
    EXPECT_EQ(sDrawIndices(mpDevice, c.n, fill, c.at, c.odd, c.lo, c.count), c.hr);
  }
  // 32-bit indices keep the same rule.
  EXPECT_EQ(sDrawIndices(mpDevice, 48, 0, 40, 800, 0, 800, D3DFMT_INDEX32), D3DERR_INVALIDCALL);
  EXPECT_EQ(sDrawIndices(mpDevice, 48, 0, 40, 799, 0, 800, D3DFMT_INDEX32), D3D_OK);
}
