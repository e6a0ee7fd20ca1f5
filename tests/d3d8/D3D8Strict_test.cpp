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

// A render target made on its own locks only when it was made lockable;
// the adapter must draw into its format, multisampling (which this device
// does not offer, and which no device locks) is refused; a depth surface
// locks only in the lockable 16-bit format, never one with stencil.
TEST_F(D3D8StrictTest, RenderTargetsLockOnlyWhenMadeLockable)
{
  const struct
  {
    const char *what;
    UINT width;
    D3DFORMAT format;
    D3DMULTISAMPLE_TYPE samples;
    BOOL lockable;
    HRESULT made, locked;
  } cases[] = {
      {"lockable", 64, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 1, D3D_OK, D3D_OK},
      {"lockable 16-bit", 64, D3DFMT_R5G6B5, D3DMULTISAMPLE_NONE, 1, D3D_OK, D3D_OK},
      {"not lockable", 64, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, D3D_OK, D3DERR_INVALIDCALL},
      {"multisampled", 64, D3DFMT_X8R8G8B8, (D3DMULTISAMPLE_TYPE)2, 0, D3DERR_INVALIDCALL, 0},
      {"multisampled lockable", 64, D3DFMT_X8R8G8B8, (D3DMULTISAMPLE_TYPE)2, 1, D3DERR_INVALIDCALL, 0},
      {"a depth format", 64, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 1, D3DERR_INVALIDCALL, 0},
      {"a block format", 64, D3DFMT_DXT1, D3DMULTISAMPLE_NONE, 1, D3DERR_INVALIDCALL, 0},
      {"no width", 0, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 1, D3DERR_INVALIDCALL, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    IDirect3DSurface8 *target = nullptr;
    EXPECT_EQ(c.made, mpDevice->CreateRenderTarget(c.width, 32, c.format, c.samples, c.lockable, &target));
    EXPECT_EQ(target != nullptr, c.made == D3D_OK);
    if (!target)
      continue;
    D3DSURFACE_DESC d;
    target->GetDesc(&d);
    EXPECT_EQ(d.Usage, (DWORD)D3DUSAGE_RENDERTARGET);
    EXPECT_EQ(d.Pool, D3DPOOL_DEFAULT);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(c.locked, target->LockRect(&lr, nullptr, D3DLOCK_READONLY));
    if (c.locked == D3D_OK) {
      EXPECT_EQ(lr.Pitch, c.format == D3DFMT_R5G6B5 ? 128 : 256);
      EXPECT_EQ(D3D_OK, target->UnlockRect());
    }
    target->Release();
  }
  // Depth surfaces: only D16_LOCKABLE locks, which has no stencil.
  const struct
  {
    D3DFORMAT format;
    HRESULT locked;
  } depths[] = {{D3DFMT_D16_LOCKABLE, D3D_OK}, {D3DFMT_D16, D3DERR_INVALIDCALL}, {D3DFMT_D24S8, D3DERR_INVALIDCALL}};
  for (const auto &c : depths) {
    SCOPED_TRACE("depth " + std::to_string(c.format));
    D3DPRESENT_PARAMETERS p = mfParams(64, 32, c.format);
    ASSERT_EQ(D3D_OK, mpDevice->Reset(&p));
    IDirect3DSurface8 *depth = nullptr;
    ASSERT_EQ(D3D_OK, mpDevice->GetDepthStencilSurface(&depth));
    D3DLOCKED_RECT lr;
    EXPECT_EQ(c.locked, depth->LockRect(&lr, nullptr, D3DLOCK_READONLY));
    if (c.locked == D3D_OK)
      depth->UnlockRect();
    depth->Release();
  }
}

// SetRenderTarget takes a depth surface only when it covers the whole
// target and goes with its format; a null target keeps the current one. A
// render target of its own is video memory: a Reset waits for its release.
TEST_F(D3D8StrictTest, ADepthSurfaceMustCoverItsTarget)
{
  KorD3DDeviceFixture &hal = mfHAL();
  hal.depthMatchesColourSize = 1;
  D3DPRESENT_PARAMETERS p = mfParams(64, 32, D3DFMT_D16);
  p.BackBufferFormat = D3DFMT_R5G6B5;
  ASSERT_EQ(D3D_OK, mpDevice->Reset(&p));
  IDirect3DSurface8 *back = nullptr, *depth = nullptr;
  ASSERT_EQ(D3D_OK, mpDevice->GetRenderTarget(&back));
  ASSERT_EQ(D3D_OK, mpDevice->GetDepthStencilSurface(&depth));
  const struct
  {
    const char *what;
    UINT w, h;
    D3DFORMAT format;
    bool withDepth;
    HRESULT set;
  } cases[] = {
      {"the depth's size", 64, 32, D3DFMT_R5G6B5, true, D3D_OK},
      {"smaller", 16, 8, D3DFMT_R5G6B5, true, D3D_OK},
      {"wider", 65, 32, D3DFMT_R5G6B5, true, D3DERR_INVALIDCALL},
      {"taller", 64, 33, D3DFMT_R5G6B5, true, D3DERR_INVALIDCALL},
      {"larger without depth", 128, 64, D3DFMT_R5G6B5, false, D3D_OK},
      // 16-bit depth with 32-bit colour, which this card does not pair.
      {"a depth of another size class", 64, 32, D3DFMT_X8R8G8B8, true, D3DERR_INVALIDCALL},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    IDirect3DSurface8 *target = nullptr;
    ASSERT_EQ(D3D_OK, mpDevice->CreateRenderTarget(c.w, c.h, c.format, D3DMULTISAMPLE_NONE, 1, &target));
    EXPECT_EQ(c.set, mpDevice->SetRenderTarget(target, c.withDepth ? depth : nullptr));
    IDirect3DSurface8 *current = nullptr;
    ASSERT_EQ(D3D_OK, mpDevice->GetRenderTarget(&current));
    EXPECT_EQ(current, c.set == D3D_OK ? target : back) << "a refused call changes nothing";
    current->Release();
    EXPECT_EQ(KorD3DGetState(mpDevice)->viewport.Width, c.set == D3D_OK ? c.w : 64u);
    if (c.set == D3D_OK) {
      D3DPRESENT_PARAMETERS again = p;
      EXPECT_EQ(D3DERR_INVALIDCALL, mpDevice->Reset(&again)) << "while the target is set";
      // A null target keeps the current one, whose size the depth must cover.
      EXPECT_EQ(c.w <= 64 && c.h <= 32 ? D3D_OK : D3DERR_INVALIDCALL, mpDevice->SetRenderTarget(nullptr, depth));
    }
    ASSERT_EQ(D3D_OK, mpDevice->SetRenderTarget(back, depth));
    D3DPRESENT_PARAMETERS again = p;
    EXPECT_EQ(D3DERR_INVALIDCALL, mpDevice->Reset(&again)) << "while the target lives";
    target->Release();
  }
  back->Release();
  depth->Release();
  EXPECT_EQ(D3D_OK, mpDevice->Reset(&p));
}

// Only a depth surface with stencil bits has a stencil to clear.
TEST_F(D3D8StrictTest, AStencilClearWantsAStencil)
{
  const struct
  {
    D3DFORMAT depth;
    HRESULT cleared;
  } cases[] = {{D3DFMT_D16, D3DERR_INVALIDCALL}, {D3DFMT_D24X8, D3DERR_INVALIDCALL}, {D3DFMT_D24S8, D3D_OK}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.depth));
    D3DPRESENT_PARAMETERS p = mfParams(64, 32, c.depth);
    ASSERT_EQ(D3D_OK, mpDevice->Reset(&p));
    EXPECT_EQ(c.cleared, mpDevice->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1, 0));
    EXPECT_EQ(D3D_OK, mpDevice->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1, 0));
  }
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
      // Steps of 64 where the processor has them, 16 after them, then the
      // last 16 again; 16, 8 and one by one where it has not.
      {"21, one past at the end", 21, 20, 800, 0, 800, D3DERR_INVALIDCALL},
      {"21, one past in the first step", 21, 3, 800, 0, 800, D3DERR_INVALIDCALL},
      {"21, from vertex 100, one below at the end", 21, 19, 99, 100, 800, D3DERR_INVALIDCALL},
      {"21, the last vertex at the end", 21, 20, 799, 0, 800, D3D_OK},
      {"69, one past at the end", 69, 68, 800, 0, 800, D3DERR_INVALIDCALL},
      {"69, one past just after the step of 64", 69, 64, 800, 0, 800, D3DERR_INVALIDCALL},
      {"69, from vertex 100, the first at the end", 69, 68, 100, 100, 800, D3D_OK},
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

namespace {

// The same draw from the caller's memory: vertices 0 .. count - 1 of 8.
HRESULT sDrawIndicesUP(IDirect3DDevice8 *device, uint16_t odd, UINT count)
{
  const float vertices[8 * 6] = {};
  const uint16_t indices[6] = {0, 1, 2, 0, 2, odd};
  device->SetVertexShader(0x142);
  device->BeginScene();
  HRESULT hr = device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, count, 2, indices, D3DFMT_INDEX16, vertices, 24);
  device->EndScene();
  return hr;
}

} // namespace

// The retail runtime leaves the indices to the card: a device that does not
// draw takes a draw past its vertices; a drawing one, whose vertices Mesa
// reads, still refuses it; a reset brings the debug runtime back.
TEST_F(D3D8StrictTest, TheRetailRuntimeReadsNoIndexOnlyWhereNothingDraws)
{
  EXPECT_EQ(sDrawIndicesUP(mpDevice, 4, 4), D3DERR_INVALIDCALL);
  KorD3DSetDebugRuntime(0);
  EXPECT_EQ(sDrawIndices(mpDevice, 1200, 0, 3, 800, 0, 800), D3D_OK);
  EXPECT_EQ(sDrawIndices(mpDevice, 6, 2, 0, 1, 2, 4), D3D_OK);
  EXPECT_EQ(sDrawIndicesUP(mpDevice, 4, 4), D3D_OK);

  auto remake = [this]() {
    mpDevice->Release();
    mpDevice = nullptr;
    mpD3D->Release();
    mpD3D = nullptr;
    return mfCreateDevice();
  };
  KorD3DSetDrawing(1);
  ASSERT_EQ(D3D_OK, remake());
  KorD3DSetDebugRuntime(0);
  EXPECT_EQ(sDrawIndices(mpDevice, 1200, 0, 3, 800, 0, 800), D3DERR_INVALIDCALL);
  EXPECT_EQ(sDrawIndices(mpDevice, 1200, 0, 3, 799, 0, 800), D3D_OK);
  EXPECT_EQ(sDrawIndicesUP(mpDevice, 4, 4), D3DERR_INVALIDCALL);
  EXPECT_EQ(sDrawIndicesUP(mpDevice, 3, 4), D3D_OK);

  KorD3DReset();
  KorD3DSetDrawing(0);
  ASSERT_EQ(D3D_OK, remake());
  EXPECT_EQ(sDrawIndices(mpDevice, 1200, 0, 3, 800, 0, 800), D3DERR_INVALIDCALL);
}
