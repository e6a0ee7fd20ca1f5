// The Direct3D 8 stand-in on its own: the factory's default set, the
// journal, injected failures, and buffers that keep their bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "D3D8Control.h"
#include "D3DDeviceTest.h"
#include "D3DX8.h"

namespace {

class D3D8DeviceTest : public TD3DDeviceTest<>
{
protected:
  void SetUp() override
  {
    // Must come first: the journal test ends with recording on and the device switched away, which
    // would otherwise carry over into the next test's creation.
    KorD3DReset();
    KorD3DSetDrawing(0);
    mfOpenWindow("D3D8DeviceTest", 64, 32);
  }
  void TearDown() override { mfCloseWindow(); }
  HRESULT mfCreate(DWORD behaviour = D3DCREATE_SOFTWARE_VERTEXPROCESSING, BOOL windowed = 1)
  {
    return mfCreateDevice(D3DFMT_D16, behaviour, windowed);
  }
};

TEST_F(D3D8DeviceTest, FactoryAnswersFromTheDefaultSet)
{
  EXPECT_EQ(nullptr, Direct3DCreate8(119));
  mpD3D = Direct3DCreate8(D3D_SDK_VERSION);
  ASSERT_NE(nullptr, mpD3D);
  EXPECT_EQ(1u, mpD3D->GetAdapterCount());
  EXPECT_EQ(12u, mpD3D->GetAdapterModeCount(0));
  D3DDISPLAYMODE m;
  ASSERT_EQ(D3D_OK, mpD3D->GetAdapterDisplayMode(0, &m));
  EXPECT_EQ(D3DFMT_X8R8G8B8, m.Format);
  // Twelve modes are numbered 0 to 11, so 12 is the first index past the end.
  EXPECT_EQ(D3DERR_INVALIDCALL, mpD3D->EnumAdapterModes(0, 12, &m));
  struct Case
  {
    D3DDEVTYPE type;
    DWORD usage;
    D3DRESOURCETYPE rtype;
    D3DFORMAT format;
    HRESULT expect;
  } cases[] = {
    {D3DDEVTYPE_HAL, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24S8, D3D_OK},
    {D3DDEVTYPE_HAL, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D32, D3DERR_NOTAVAILABLE},
    {D3DDEVTYPE_HAL, 0, D3DRTYPE_TEXTURE, D3DFMT_DXT5, D3D_OK},
    {D3DDEVTYPE_HAL, 0, D3DRTYPE_TEXTURE, D3DFMT_A8L8, D3DERR_NOTAVAILABLE},
    {D3DDEVTYPE_REF, 0, D3DRTYPE_TEXTURE, D3DFMT_P8, D3D_OK},
    {D3DDEVTYPE_SW, 0, D3DRTYPE_TEXTURE, D3DFMT_P8, D3DERR_NOTAVAILABLE},
  };
  // The P8 rows differ only in device type, which shows that each type answers from its own format
  // list.
  for (const Case &c : cases)
    EXPECT_EQ(c.expect, mpD3D->CheckDeviceFormat(0, c.type, D3DFMT_X8R8G8B8, c.usage, c.rtype, c.format))
      << c.type << " " << c.format;
}

// Vertex processing has to be named exactly once: neither flag (0) and both together are refused
// alike.
TEST_F(D3D8DeviceTest, CreationChecksBehaviourAndFormats)
{
  struct Case
  {
    DWORD behaviour;
    HRESULT expect;
  } cases[] = {
    {D3DCREATE_SOFTWARE_VERTEXPROCESSING, D3D_OK},
    {D3DCREATE_HARDWARE_VERTEXPROCESSING, D3D_OK},
    {D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE, D3DERR_INVALIDCALL}, // the default HAL is not pure
    {D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_SOFTWARE_VERTEXPROCESSING, D3DERR_INVALIDCALL},
    {0, D3DERR_INVALIDCALL},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.expect, mfCreate(c.behaviour)) << c.behaviour;
    // A refused creation leaves no device but still leaves the factory, hence the test here and
    // the unconditional release of mpD3D below. Both pointers are cleared so that the next round
    // starts afresh.
    if (mpDevice)
      mpDevice->Release();
    mpDevice = nullptr;
    mpD3D->Release();
    mpD3D = nullptr;
  }
  // A windowed device takes the client size and the desktop format.
  ASSERT_EQ(D3D_OK, mfCreate());
  const KorD3DState *s = KorD3DGetState(mpDevice);
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(64u, s->params.BackBufferWidth);
  EXPECT_EQ(32u, s->params.BackBufferHeight);
  EXPECT_EQ(1u, s->renderStates[D3DRS_SOFTWAREVERTEXPROCESSING]);
}

TEST_F(D3D8DeviceTest, JournalAndInjectedFailures)
{
  ASSERT_EQ(D3D_OK, mfCreate());
  // Turned on only after creation, so the journal's entry 0 is the SetRenderState below.
  KorD3DSetRecording(1);
  mpDevice->SetRenderState(D3DRS_ZFUNC, D3DCMP_EQUAL);
  mpDevice->SetTextureStageState(1, D3DTSS_MIPMAPLODBIAS, 0xBF000000u);
  mpDevice->SetTexture(0, nullptr);
  D3DVIEWPORT8 vp = {0, 0, 32, 16, 0.5f, 1.0f};
  mpDevice->SetViewport(&vp);
  // The count of 1 makes just the next BeginScene fail; the one after it succeeds. Both are
  // journalled, failed or not.
  KorD3DFailCall("BeginScene", D3DERR_DEVICELOST, 1);
  EXPECT_EQ(D3DERR_DEVICELOST, mpDevice->BeginScene());
  EXPECT_EQ(D3D_OK, mpDevice->BeginScene());
  mpDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030u, 1.0f, 0);
  // Asserted, not merely expected, because the loop below reads entries 0 to 6.
  ASSERT_EQ(7, KorD3DNumCalls());
  // Arguments are written as plain decimal numbers: 0xBF000000, the bits of -0.5f, becomes
  // 3204448256, and the colour 0xFF102030 becomes 4279246896. A null pointer is written as 0.
  const char *expect[] = {"SetRenderState 23 3",  "SetTextureStageState 1 19 3204448256", "SetTexture 0 0",
                          "SetViewport 0 0 32 16 0.5 1", "BeginScene",
                          "BeginScene",           "Clear 0 0 1 4279246896 1 0"};
  for (int i = 0; i < 7; i++)
    EXPECT_STREQ(expect[i], KorD3DCall(i));
  EXPECT_EQ(2, KorD3DCountCalls("BeginScene"));
  // Points at the device's live state, so later checks through it see the calls made in between.
  const KorD3DState *s = KorD3DGetState(mpDevice);
  EXPECT_EQ(D3DCMP_EQUAL, s->renderStates[D3DRS_ZFUNC]);
  EXPECT_FLOAT_EQ(0.5f, s->viewport.MinZ);
  EXPECT_EQ(1, s->inScene);
  // A viewport outside the target is refused and changes nothing.
  D3DVIEWPORT8 bad = {40, 0, 32, 16, 0, 1};
  // Starting at column 40 with width 32 it would end at 72, past the 64 wide target.
  EXPECT_EQ(D3DERR_INVALIDCALL, mpDevice->SetViewport(&bad));
  EXPECT_EQ(32u, s->viewport.Width);
  EXPECT_EQ(D3DERR_INVALIDCALL, mpDevice->Present(nullptr, nullptr, nullptr, nullptr)); // inside the scene
  // The scene is closed first so that the Present below is refused for the lost device and not for
  // an open scene.
  EXPECT_EQ(D3D_OK, mpDevice->EndScene());
  KorD3DSetSwitchedAway(1);
  EXPECT_EQ(D3DERR_DEVICELOST, mpDevice->TestCooperativeLevel());
  EXPECT_EQ(D3DERR_DEVICELOST, mpDevice->Present(nullptr, nullptr, nullptr, nullptr));
}

TEST_F(D3D8DeviceTest, BuffersAndTexturesKeepTheirBytes)
{
  ASSERT_EQ(D3D_OK, mfCreate());
  IDirect3DVertexBuffer8 *vb = nullptr;
  ASSERT_EQ(D3D_OK, mpDevice->CreateVertexBuffer(96, 0, 0x142, D3DPOOL_MANAGED, &vb));
  BYTE *p = nullptr;
  // Offset and size 0 lock the whole buffer, so p[95] is its last byte.
  ASSERT_EQ(D3D_OK, vb->Lock(0, 0, &p, D3DLOCK_NOSYSLOCK));
  EXPECT_EQ(D3DERR_INVALIDCALL, vb->Lock(0, 0, &p, 0)); // locked twice
  p[95] = 0x5A;
  vb->Unlock();
  ASSERT_EQ(D3D_OK, vb->Lock(0, 0, &p, 0));
  EXPECT_EQ(0x5A, p[95]);
  vb->Unlock();
  // 90 + 8 = 98, two bytes more than the buffer's 96.
  EXPECT_EQ(D3DERR_INVALIDCALL, vb->Lock(90, 8, &p, 0)); // past the end

  IDirect3DTexture8 *tex = nullptr;
  // A level count of 0 asks for the full chain down to 1 x 1.
  ASSERT_EQ(D3D_OK, mpDevice->CreateTexture(16, 4, 0, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &tex));
  EXPECT_EQ(5u, tex->GetLevelCount()); // 16x4 8x2 4x1 2x1 1x1
  D3DLOCKED_RECT lr;
  ASSERT_EQ(D3D_OK, tex->LockRect(0, &lr, nullptr, 0));
  EXPECT_EQ(32, lr.Pitch); // four blocks of 8 bytes
  tex->UnlockRect(0);
  D3DSURFACE_DESC d;
  ASSERT_EQ(D3D_OK, tex->GetLevelDesc(4, &d));
  EXPECT_EQ(1u, d.Width);
  // DXT1 stores 4 x 4 texel blocks, so even the 1 x 1 level takes a whole one.
  EXPECT_EQ(8u, d.Size); // one block
  EXPECT_EQ(D3DERR_INVALIDCALL, tex->GetLevelDesc(5, &d));

  // The device holds what is set on it until it lets go.
  mpDevice->SetStreamSource(0, vb, 24);
  mpDevice->SetTexture(0, tex);
  // Gives up the test's own references; from here only the device's bindings keep the two objects
  // alive, and clearing those below frees them.
  vb->Release();
  tex->Release();
  KorD3DLive live;
  KorD3DGetLive(&live);
  EXPECT_EQ(1, live.vertexBuffers);
  EXPECT_EQ(1, live.textures);
  mpDevice->SetStreamSource(0, nullptr, 0);
  mpDevice->SetTexture(0, nullptr);
  // The counts are a copy taken at the call, so they have to be fetched again after the unbinding.
  KorD3DGetLive(&live);
  EXPECT_EQ(0, live.vertexBuffers);
  EXPECT_EQ(0, live.textures);
}

TEST_F(D3D8DeviceTest, ErrorTextsAndNormalise)
{
  char text[256];
  struct Case
  {
    HRESULT hr;
    const char *text;
  } cases[] = {{D3DERR_DEVICELOST, "D3DERR_DEVICELOST"},
               {D3DERR_INVALIDCALL, "D3DERR_INVALIDCALL"},
               {(HRESULT)0x82000003u, "Unknown error 0x82000003"}};
  for (const Case &c : cases) {
    D3DXGetErrorStringA(c.hr, text, sizeof text);
    EXPECT_STREQ(c.text, text);
  }
  // The size includes the terminating zero: 6 bytes hold five characters.
  D3DXGetErrorStringA(D3DERR_DEVICELOST, text, 6);
  EXPECT_STREQ("D3DER", text);
  // The length is 5 (9 + 0 + 16 = 25), giving 3/5 and -4/5.
  D3DXVECTOR3 v = {3, 0, -4}, n;
  D3DXVec3Normalize(&n, &v);
  EXPECT_FLOAT_EQ(0.6f, n.x);
  EXPECT_FLOAT_EQ(-0.8f, n.z);
}

} // namespace
