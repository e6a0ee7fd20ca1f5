// The Direct3D 8 stand-in answers as the interfaces document a device
// answering where Wine answers otherwise: draws only inside a scene, Present
// only outside one, a failed Reset leaving the device lost, unlocking only
// what is locked; and textures only in the sizes the caps allow.
#include <gtest/gtest.h>

#include <cstring>

#include "D3D8Control.h"
#include "D3DDeviceTest.h"

namespace {

class D3D8AnswersTest : public TD3DDeviceTest<>
{
protected:
  void SetUp() override
  {
    KorD3DReset();
    KorD3DSetDrawing(0);
    mfOpenWindow("D3D8AnswersTest", 64, 32);
    ASSERT_EQ(D3D_OK, mfCreateDevice());
  }
  void TearDown() override { mfCloseWindow(); }
  KorD3DDeviceFixture &mfHAL() { return KorD3DGetFixture()->adapters[0].devices[0]; }
  // The device again, made with these texture caps.
  void mfRemake(DWORD textureCaps)
  {
    mpDevice->Release();
    mpDevice = nullptr;
    mpD3D->Release();
    mpD3D = nullptr;
    mfHAL().caps.TextureCaps = textureCaps;
    ASSERT_EQ(D3D_OK, mfCreateDevice());
  }
};

struct SVertex
{
  float x, y, z;
  DWORD colour;
};
const SVertex kTriangle[3] = {{0, 0, 0, 0xFFFFFFFF}, {1, 0, 0, 0xFFFFFFFF}, {0, 1, 0, 0xFFFFFFFF}};

} // namespace

// The same draws, from a buffer and from memory, refused outside a scene and
// taken inside one; Present the other way round.
TEST_F(D3D8AnswersTest, DrawsInsideAScenePresentsOutside)
{
  IDirect3DVertexBuffer8 *vb = nullptr;
  ASSERT_EQ(D3D_OK, mpDevice->CreateVertexBuffer(sizeof kTriangle, 0, D3DFVF_XYZ | D3DFVF_DIFFUSE,
                                                 D3DPOOL_MANAGED, &vb));
  BYTE *bytes = nullptr;
  ASSERT_EQ(D3D_OK, vb->Lock(0, 0, &bytes, 0));
  memcpy(bytes, kTriangle, sizeof kTriangle);
  vb->Unlock();
  ASSERT_EQ(D3D_OK, mpDevice->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE));
  ASSERT_EQ(D3D_OK, mpDevice->SetStreamSource(0, vb, sizeof(SVertex)));
  static const struct
  {
    bool inScene;
    HRESULT draw, present;
  } kCases[] = {{false, D3DERR_INVALIDCALL, D3D_OK}, {true, D3D_OK, D3DERR_INVALIDCALL}};
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.inScene ? "inside a scene" : "outside a scene");
    if (c.inScene) {
      ASSERT_EQ(D3D_OK, mpDevice->BeginScene());
    }
    EXPECT_EQ(c.draw, mpDevice->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1));
    EXPECT_EQ(c.draw, mpDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, kTriangle, sizeof(SVertex)));
    EXPECT_EQ(c.present, mpDevice->Present(nullptr, nullptr, nullptr, nullptr));
    if (c.inScene) {
      ASSERT_EQ(D3D_OK, mpDevice->EndScene());
    }
  }
  EXPECT_EQ(2u, KorD3DGetState(mpDevice)->primitives);
  mpDevice->SetStreamSource(0, nullptr, 0);
  vb->Release();
}

// A Reset refused for what still lives in video memory, or for parameters
// the device cannot take, leaves the device lost until a Reset succeeds.
TEST_F(D3D8AnswersTest, AFailedResetLeavesTheDeviceLost)
{
  D3DPRESENT_PARAMETERS good = mfParams(0, 0, D3DFMT_D16);
  D3DPRESENT_PARAMETERS bad = good;
  bad.AutoDepthStencilFormat = D3DFMT_D32; // a depth this device has not
  static const struct
  {
    const char *what;
    bool videoMemory;
  } kCases[] = {{"a default-pool buffer lives", true}, {"parameters the device cannot take", false}};
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    IDirect3DVertexBuffer8 *vb = nullptr;
    if (c.videoMemory) {
      ASSERT_EQ(D3D_OK, mpDevice->CreateVertexBuffer(48, 0, D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DPOOL_DEFAULT, &vb));
    }
    D3DPRESENT_PARAMETERS p = c.videoMemory ? good : bad;
    EXPECT_EQ(D3DERR_INVALIDCALL, mpDevice->Reset(&p));
    EXPECT_EQ(D3DERR_DEVICENOTRESET, mpDevice->TestCooperativeLevel());
    EXPECT_EQ(D3DERR_DEVICELOST, mpDevice->Present(nullptr, nullptr, nullptr, nullptr));
    if (vb)
      vb->Release();
    p = good;
    ASSERT_EQ(D3D_OK, mpDevice->Reset(&p));
    EXPECT_EQ(D3D_OK, mpDevice->TestCooperativeLevel());
    EXPECT_EQ(D3D_OK, mpDevice->Present(nullptr, nullptr, nullptr, nullptr));
  }
}

// Only a locked level or surface unlocks, and only once.
TEST_F(D3D8AnswersTest, OnlyWhatIsLockedUnlocks)
{
  IDirect3DTexture8 *tex = nullptr;
  ASSERT_EQ(D3D_OK, mpDevice->CreateTexture(8, 8, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex));
  IDirect3DSurface8 *level1 = nullptr;
  ASSERT_EQ(D3D_OK, tex->GetSurfaceLevel(1, &level1));
  EXPECT_EQ(D3DERR_INVALIDCALL, tex->UnlockRect(0));
  EXPECT_EQ(D3DERR_INVALIDCALL, level1->UnlockRect());
  D3DLOCKED_RECT lr;
  ASSERT_EQ(D3D_OK, tex->LockRect(0, &lr, nullptr, 0));
  EXPECT_EQ(D3DERR_INVALIDCALL, tex->UnlockRect(1)) << "another level";
  EXPECT_EQ(D3D_OK, tex->UnlockRect(0));
  EXPECT_EQ(D3DERR_INVALIDCALL, tex->UnlockRect(0)) << "a second time";
  ASSERT_EQ(D3D_OK, level1->LockRect(&lr, nullptr, 0));
  EXPECT_EQ(D3D_OK, level1->UnlockRect());
  EXPECT_EQ(D3DERR_INVALIDCALL, level1->UnlockRect()) << "a second time";
  level1->Release();
  tex->Release();
}

// POW2 allows powers of 2 only, or with NONPOW2CONDITIONAL other sizes for
// a texture of one level; SQUAREONLY square sizes only.
TEST_F(D3D8AnswersTest, TextureSizesFollowTheCaps)
{
  const DWORD kBase = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_MIPMAP;
  const DWORD kPow2 = D3DPTEXTURECAPS_POW2, kCond = D3DPTEXTURECAPS_NONPOW2CONDITIONAL,
              kSquare = D3DPTEXTURECAPS_SQUAREONLY;
  static const struct
  {
    DWORD caps;
    UINT w, h, levels;
    bool made;
  } kCases[] = {
      {kPow2, 16, 8, 0, true},          {kPow2, 12, 8, 1, false},          {kPow2, 8, 24, 0, false},
      {kPow2 | kCond, 12, 8, 1, true},  {kPow2 | kCond, 12, 8, 0, false},  {kPow2 | kCond, 16, 8, 0, true},
      {kSquare, 16, 8, 1, false},       {kSquare, 16, 16, 0, true},        {kSquare | kPow2, 12, 12, 1, false},
      {0, 12, 8, 0, true},              {0, 8, 24, 1, true},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(testing::Message() << "caps 0x" << std::hex << c.caps << std::dec << " " << c.w << "x" << c.h
                                    << " levels " << c.levels);
    mfRemake(kBase | c.caps);
    D3DCAPS8 caps;
    ASSERT_EQ(D3D_OK, mpDevice->GetDeviceCaps(&caps));
    EXPECT_EQ(kBase | c.caps, caps.TextureCaps);
    IDirect3DTexture8 *tex = nullptr;
    EXPECT_EQ(c.made ? D3D_OK : D3DERR_INVALIDCALL,
              mpDevice->CreateTexture(c.w, c.h, c.levels, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex));
    EXPECT_EQ(tex != nullptr, c.made);
    if (tex)
      tex->Release();
  }
}
