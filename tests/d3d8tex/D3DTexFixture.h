// A Direct3D renderer on the stand-in's device for the texture tests: the
// formats, features and colour depth a test asks for, the fillers built from
// them, and everything released again.
#pragma once

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "D3D8Control.h"
#include "D3DDeviceTest.h"
#include "Render3DD3D.h"
#include "TestHost.h"
#include "TexFillers.h"
#include "TexturesD3D.h"

class D3DTexTest : public TD3DDeviceTest<HostTest>
{
protected:
  void SetUp() override
  {
    HostTest::SetUp();
    gfCopySystemInfo(host().mInfo);
    KorD3DReset();
    KorD3DSetDrawing(0);
    mfOpenWindow("D3DTexTest", 64, 32);
    ASSERT_EQ(D3D_OK, mfCreateDevice());
    void *block = gfHostAlloc(sizeof(CRender3DD3D), "test renderer");
    ASSERT_TRUE(block);
    memset(block, 0, sizeof(CRender3DD3D));
    mpR = new (block) CRender3DD3D(0, 0);
    gRendererD3D = mpR;
    // The renderer holds the device from here on.
    mpR->mpDevice = mpDevice;
    mpDevice = nullptr;
    mpR->mColorBits = 32;
    mpR->mTextureBits = 32;
    mpR->mMaxAnisotropy = 4;
    mpR->mFeatures = RFT_MULTITEXTURE | RFT_ANISOTROPIC | RFT_PALETTED_TEXTURES | RFT_COMPRESSED_TEXTURES;
    for (int i = 0; i < 256; i++)
      mpR->mGammaTable[i] = mpR->mIntensityTable[i] = (uint8_t)i;
    mfFormats({PF_8888, PF_1555, PF_4444, PF_0565, PF_BumpU8V8, PF_Paletted8, PF_DXT1, PF_DXT3, PF_DXT5});
    gfInitTexColumns();
    gMaxTexSize = 2048;
  }
  void TearDown() override
  {
    if (mpR) {
      mpR->mfReleaseTexSurfs();
      gfFreeD3DTextures();
      gfFreeTexFillers();
      mpDevice = mpR->mpDevice;
      mpR->mpDevice = nullptr;
      gRendererD3D = nullptr;
      mpR->~CRender3DD3D();
      gfHostFree(mpR);
    }
    mfCloseWindow();
    HostTest::TearDown();
  }
  // The device takes exactly these formats; the fillers are built anew.
  void mfFormats(std::initializer_list<int> formats)
  {
    static const D3DFORMAT kFormat[PF_Count] = {D3DFMT_A8R8G8B8, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_R5G6B5,
                                                D3DFMT_X1R5G5B5, D3DFMT_V8U8,     D3DFMT_L6V5U5,   D3DFMT_P8,
                                                D3DFMT_DXT1,     D3DFMT_DXT3,     D3DFMT_DXT5};
    for (auto &f : mpR->mPixelFormats)
      memset(&f, 0, sizeof(f));
    for (int f : formats) {
      mpR->mPixelFormats[f].mFormat = kFormat[f];
      mpR->mPixelFormats[f].mBitsPerPixel = f == PF_8888 ? 32 : (f >= PF_Paletted8 ? 8 : 16);
    }
    gfBuildTexFillers();
  }
  IDirect3DDevice8 *mfDevice() { return mpR->mpDevice; }
  // Bytes of a device texture's level, read through a lock.
  std::vector<uint8_t> mfLevelBytes(IDirect3DTexture8 *tex, int level, int rowBytes, int rows)
  {
    std::vector<uint8_t> out;
    D3DLOCKED_RECT lr = {};
    if (!tex || FAILED(tex->LockRect((UINT)level, &lr, nullptr, 0)))
      return out;
    for (int y = 0; y < rows; y++) {
      const uint8_t *row = (const uint8_t *)lr.pBits + (size_t)y * lr.Pitch;
      out.insert(out.end(), row, row + rowBytes);
    }
    tex->UnlockRect((UINT)level);
    return out;
  }
  CRender3DD3D *mpR = nullptr;
};
