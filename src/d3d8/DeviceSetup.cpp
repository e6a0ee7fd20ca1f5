// A new device's set-up: capabilities into the feature word, the adapter and
// card lines of the log, texture formats, and the initial render and stage
// states; and the release of everything that belongs to the device.
#include <cstring>

#include "Assert.h"
#include "ConsoleVars.h"
#include "D3DConsoleVars.h"
#include "D3DX8.h"
#include "HostCalls.h"
#include "ElementsD3D.h"
#include "Render3DD3D.h"
#include "RenderBufferD3D.h"
#include "ShadersD3D.h"

namespace {

// Direct3D's state calls take a DWORD, so a float travels as its bit pattern: -0.5f becomes
// 0xBF000000. A cast would convert the value instead, giving 65535 in place of the bits of
// 65535.0f.
DWORD sBits(float f)
{
  DWORD d;
  memcpy(&d, &f, 4);
  return d;
}

struct SCard
{
  DWORD mId;
  const char *mText;
};

// The identification lines of a vendor and its known devices.
void sIdentify(DWORD vendor, DWORD device)
{
  static const SCard kAti[] = {{18242, "ATI Rage Pro"}, {21062, "ATI Rage 128"}};
  static const SCard kNVidia[] = {{32, "Riva TNT"}, {40, "Riva TNT2"}, {41, "Riva TNT2 Ultra"}};
  static const SCard k3dfx[] = {{1, "3dfx Voodoo"}, {2, "3dfx Voodoo2"}, {3, "3dfx Voodoo Banshee"}, {5, "3dfx Voodoo3"}};
  static const SCard kNVidia128[] = {{24, "Riva 128"}, {25, "Riva 128"}};
  static const SCard kIntel[] = {{30720, "Intel i740"}, {7121, "Intel 810L"}, {7123, "Intel 810 DC100"}, {7125, "Intel 810E"}};
  static const SCard kMatrox[] = {{1313, "Matrox G200"}, {1317, "Matrox G400"}};
  struct SVendor
  {
    DWORD mId;
    const char *mText;
    const SCard *mpCards;
    // Must equal the length of the card table, as the loop below reads that many entries.
    int mNumCards;
  } vendors[] = {
    {4098, "ATI video card", kAti, 2},          {4318, "NVidia video card", kNVidia, 3},
    {4634, "3dfx video card", k3dfx, 4},        {4818, "NVidia video card", kNVidia128, 2},
    {32902, "Intel video card", kIntel, 4},     {4139, "Matrox video card", kMatrox, 2},
  };
  for (const SVendor &v : vendors) {
    if (v.mId != vendor)
      continue;
    gfHostLog(4, "D3D Detected: %s\n", v.mText);
    for (int i = 0; i < v.mNumCards; i++)
      if (v.mpCards[i].mId == device)
        gfHostLog(4, "D3D Detected: %s\n", v.mpCards[i].mText);
    // These ranges include both ends, so 256 to 259 covers four ids. They are tested beside the
    // table, for vendor 4318 alone.
    if (vendor == 4318 && ((device >= 256 && device <= 259) || (device >= 272 && device <= 275) ||
                           (device >= 336 && device <= 339)))
      gfHostLog(4, "D3D Detected: GeForce256 (or higher)\n");
    return;
  }
  gfHostLog(4, "D3D Detected: Generic 3D accelerator\n");
}

} // namespace

// Runs once the device exists: it needs mpDevice, mCaps, the current adapter and device, the
// screen size and mTextureBits in place. Most feature bits are added to mFeatures, which
// mfUnSetRes clears. Later steps read bits and formats settled by earlier ones, so the order
// matters. A failed SetViewport is the one early error return.
HRESULT CRender3DD3D::mfSetupDevice()
{
  KOR_GUARD
  const D3DCAPS8 &c = mCaps;
  SD3DAdapterInfo *adapter = mfCurAdapter();
  SD3DDeviceInfo *device = mfCurDevice();
  if (c.Caps2 & D3DCAPS2_FULLSCREENGAMMA)
    mFeatures |= RFT_HWGAMMA;
  mbCalibrateGamma = (c.Caps2 & D3DCAPS2_CANCALIBRATEGAMMA) ? 1 : 0;

  const D3DADAPTER_IDENTIFIER8 &id = adapter->mIdentifier;
  gfHostLog(4, "D3D Adapter: Driver name: %s\n", id.Driver);
  gfHostLog(4, "D3D Adapter: Driver description: %s\n", id.Description);
  // Both halves pack two 16-bit numbers. HighPart 0x0004000E and LowPart 0x000A0467 print as
  // 4.14.10.1127.
  uint32_t hi = (uint32_t)id.DriverVersion.u.HighPart, lo = id.DriverVersion.u.LowPart;
  gfHostLog(4, "D3D Adapter: Driver version: %d.%02d.%02d.%04d\n", (int)(hi >> 16), (int)(hi & 0xFFFF), (int)(lo >> 16),
            (int)(lo & 0xFFFF));
  const GUID &g = id.DeviceIdentifier;
  gfHostLog(4, "D3D Adapter: Driver GUID: %08X-%04X-%04X-%02X%02X%02X%02X%02X%02X%02X%02X\n", (unsigned)g.Data1, g.Data2, g.Data3,
            g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  gfHostLog(4, "D3D Adapter: VendorId = %i\n", (int)id.VendorId);
  gfHostLog(4, "D3D Adapter: DeviceId = %i\n", (int)id.DeviceId);
  gfHostLog(4, "D3D Adapter: SubSysId = %i\n", (int)id.SubSysId);
  gfHostLog(4, "D3D Adapter: Revision = %i\n", (int)id.Revision);
  if (CV_d3d8_NoDeviceID.mVarInt)
    gfHostLog(4, "D3D Detected: -nodeviceid specified, 3D device identification skipped\n");
  else
    sIdentify(id.VendorId, id.DeviceId);

  mViewport = {0, 0, (DWORD)mScreenWidth, (DWORD)mScreenHeight, 0.0f, 1.0f};
  HRESULT hr = mpDevice->SetViewport(&mViewport);
  if (FAILED(hr)) {
    mfError("SetViewport failed", hr);
    return hr;
  }
  gfHostLog(4, "D3D Driver: MaxTextureBlendStages   = %i\n", (int)c.MaxTextureBlendStages);
  gfHostLog(4, "D3D Driver: MaxSimultaneousTextures = %i\n", (int)c.MaxSimultaneousTextures);
  if (CV_r_UseMultitexture.mVarInt && c.MaxSimultaneousTextures > 1)
    mFeatures |= RFT_MULTITEXTURE;

  // Texture formats the device takes in the adapter's format.
  memset(mPixelFormats, 0, sizeof mPixelFormats);
  mpFirstPixelFormat = nullptr;
  // The check depends on the display format in use: the desktop's in a window, the current mode's
  // in full screen.
  D3DFORMAT adapterFormat = adapter->mDesktopMode.Format;
  if (!device->mbWindowed)
    adapterFormat = device->mModes[device->mCurMode].mFormat;
  auto passes = [&](D3DFORMAT f) {
    return SUCCEEDED(mpD3D->CheckDeviceFormat((UINT)mCurAdapter, device->mType, adapterFormat, 0, D3DRTYPE_TEXTURE, f));
  };
  if (mTextureBits > 23 && passes(D3DFMT_A8R8G8B8))
    mfRecognizePixelFormat(&mPixelFormats[PF_8888], D3DFMT_A8R8G8B8, 32, "8888");
  // Still null means 32-bit textures were not asked for or were refused. mTextureBits then becomes
  // 16 whatever it held, so that it agrees with the formats tried here.
  if (!mpFirstPixelFormat) {
    mTextureBits = 16;
    if (passes(D3DFMT_A1R5G5B5))
      mfRecognizePixelFormat(&mPixelFormats[PF_1555], D3DFMT_A1R5G5B5, 16, "1555");
    if (passes(D3DFMT_A4R4G4B4))
      mfRecognizePixelFormat(&mPixelFormats[PF_4444], D3DFMT_A4R4G4B4, 16, "4444");
    if (passes(D3DFMT_R5G6B5))
      mfRecognizePixelFormat(&mPixelFormats[PF_0565], D3DFMT_R5G6B5, 16, "0565");
    else if (passes(D3DFMT_X1R5G5B5))
      mfRecognizePixelFormat(&mPixelFormats[PF_0555], D3DFMT_X1R5G5B5, 16, "0555");
  }
  if (passes(D3DFMT_V8U8))
    mfRecognizePixelFormat(&mPixelFormats[PF_BumpU8V8], D3DFMT_V8U8, 16, "BumpU8V8");
  if (passes(D3DFMT_L6V5U5))
    mfRecognizePixelFormat(&mPixelFormats[PF_BumpU5V5L6], D3DFMT_L6V5U5, 16, "BumpU5V5L6");
  if (CV_r_PalettedTextures.mVarInt && passes(D3DFMT_P8)) {
    mfRecognizePixelFormat(&mPixelFormats[PF_Paletted8], D3DFMT_P8, 8, "Paletted8");
    mFeatures |= RFT_PALETTED_TEXTURES;
  }
  if (CV_r_CompressTextures.mVarInt) {
    const struct
    {
      EPixelFormatD3D mIndex;
      D3DFORMAT mFormat;
      const char *mName;
    } dxt[] = {{PF_DXT1, D3DFMT_DXT1, "DXT1"}, {PF_DXT3, D3DFMT_DXT3, "DXT3"}, {PF_DXT5, D3DFMT_DXT5, "DXT5"}};
    // One accepted format is enough for the feature bit, so the bit does not promise that all
    // three entries are filled.
    for (const auto &d : dxt)
      if (passes(d.mFormat)) {
        mfRecognizePixelFormat(&mPixelFormats[d.mIndex], d.mFormat, 8, d.mName);
        mFeatures |= RFT_COMPRESSED_TEXTURES;
      }
  }

  // The branch for missing mipmaps is taken when they are wanted but unsupported; with the setting
  // off, RFT_NO_MIPMAPS is not set. This runs before the mip filter is chosen, as that choice
  // reads the mipmapping and trilinear settings.
  if (!CV_d3d8_UseMipmapping.mVarInt || (c.TextureCaps & D3DPTEXTURECAPS_MIPMAP)) {
    if (c.TextureFilterCaps & D3DPTFILTERCAPS_MIPFLINEAR)
      gfHostLog(4, "D3D Driver: Supports trilinear texture filtering\n");
    else
      gfHostSetVar("d3d8_usetrilinear", "0");
  } else {
    gfHostSetVar("d3d8_usemipmapping", "0");
    gfHostLog(4, "D3D Driver: Mipmapping not available with this driver\n");
    mFeatures |= RFT_NO_MIPMAPS;
  }

  if (c.TextureCaps & D3DPTEXTURECAPS_ALPHAPALETTE)
    gfHostLog(4, "D3D Driver: Supports alpha palettes\n");
  if (c.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) {
    gfHostLog(4, "D3D Driver: Requires square textures\n");
    gMaxTexAspect = 1;
  } else {
    gMaxTexAspect = (int)c.MaxTextureAspectRatio;
    // A reported ratio of 0 gives no limit, so the longer side is used: 2048 by 1024 gives 2048.
    // The cap at the end of this method then brings it to 2.
    if (!gMaxTexAspect)
      gMaxTexAspect = (int)(c.MaxTextureWidth > c.MaxTextureHeight ? c.MaxTextureWidth : c.MaxTextureHeight);
    if (gMaxTexAspect < 1)
      gMaxTexAspect = 1;
  }
  // This cap is a restriction, so its absence is the ability, unlike the raster caps tested next.
  if (!(c.TextureCaps & D3DPTEXTURECAPS_POW2))
    gfHostLog(4, "D3D Driver: Supports non-power-of-2 textures\n");
  if (c.RasterCaps & D3DPRASTERCAPS_MIPMAPLODBIAS)
    gfHostLog(4, "D3D Driver: Supports LOD biasing\n");
  if (c.RasterCaps & D3DPRASTERCAPS_ZBIAS)
    gfHostLog(4, "D3D Driver: Supports Z biasing\n");
  const struct
  {
    DWORD mCap;
    const char *mName;
  } ops[] = {{D3DTEXOPCAPS_ADDSIGNED2X, "ADDSIGNED2X"},
             {D3DTEXOPCAPS_BUMPENVMAP, "BUMPENVMAP"},
             {D3DTEXOPCAPS_BUMPENVMAPLUMINANCE, "BUMPENVMAPLUMINANCE"},
             {D3DTEXOPCAPS_DOTPRODUCT3, "DOTPRODUCT3"},
             {D3DTEXOPCAPS_MODULATEALPHA_ADDCOLOR, "MODULATEALPHA_ADDCOLOR"},
             {D3DTEXOPCAPS_MODULATECOLOR_ADDALPHA, "MODULATECOLOR_ADDALPHA"},
             {D3DTEXOPCAPS_ADD, "ADD"}};
  for (const auto &op : ops)
    if (c.TextureOpCaps & op.mCap)
      gfHostLog(4, "D3D Driver: Supports D3DTOP_%s TextureOp\n", op.mName);

  mMaxAnisotropy = mMaxAnisotropyCopy = 1;
  if (c.RasterCaps & D3DPRASTERCAPS_ANISOTROPY) {
    mMaxAnisotropy = mMaxAnisotropyCopy = (int)c.MaxAnisotropy;
    gfHostLog(4, "D3D Driver: Supports MaxAnisotropy level %d\n", mMaxAnisotropy);
    mFeatures |= RFT_ANISOTROPIC;
  }
  if (c.TextureFilterCaps & D3DPTFILTERCAPS_MAGFAFLATCUBIC)
    gfHostLog(4, "D3D Driver: Supports FlatCubic Filter\n");
  if (c.TextureFilterCaps & D3DPTFILTERCAPS_MAGFGAUSSIANCUBIC)
    gfHostLog(4, "D3D Driver: Supports GaussianCubic Filter\n");
  // mfSetModeVariables derives mStencilBits from the depth format; a device with none of these
  // operations cannot use those bits, so they are set to 0.
  if (c.StencilCaps & (D3DSTENCILCAPS_KEEP | D3DSTENCILCAPS_INCR | D3DSTENCILCAPS_DECR))
    gfHostLog(4, "D3D Driver: Supports Stencil shadows\n");
  else
    mStencilBits = 0;
  gfHostLog(4, "D3D Driver: Textures (%ix%i)-(%ix%i), Max aspect %i\n", gMinTexWidth, gMinTexHeight,
            (int)c.MaxTextureWidth, (int)c.MaxTextureHeight, gMaxTexAspect);
  mpDevice->SetRenderState(D3DRS_ZENABLE, 1);
  if (c.RasterCaps & D3DPRASTERCAPS_WBUFFER)
    gfHostLog(4, "D3D Driver: Supports w-buffering\n");

  // Both bits are decided afresh, and the multitexture bit must be settled first. Type 0 needs
  // more than two blend stages; type 1 needs the dot product, cube maps and the 8888 format found
  // above; other types leave both bits clear.
  mFeatures &= ~(RFT_BUMP_DOT3 | RFT_BUMP_EMBM);
  if (CV_r_UseBumpmap.mVarInt && (mFeatures & RFT_MULTITEXTURE)) {
    if (CV_d3d8_BumpType.mVarInt == 0) {
      if ((c.TextureOpCaps & D3DTEXOPCAPS_BUMPENVMAP) && c.MaxTextureBlendStages > 2)
        mFeatures |= RFT_BUMP_EMBM;
    } else if (CV_d3d8_BumpType.mVarInt == 1) {
      if ((c.TextureOpCaps & D3DTEXOPCAPS_DOTPRODUCT3) && (c.TextureCaps & D3DPTEXTURECAPS_CUBEMAP) &&
          mPixelFormats[PF_8888].mBitsPerPixel) {
        // Set on the strength of the caps, then taken back if a 256-texel cube with a full mip
        // chain cannot really be created.
        mFeatures |= RFT_BUMP_DOT3;
        IDirect3DCubeTexture8 *cube = nullptr;
        gLastD3DResult = D3DXCreateCubeTexture(mpDevice, 256, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube);
        if (FAILED(gLastD3DResult) || !cube)
          mFeatures &= ~RFT_BUMP_DOT3;
        // The cube's faces are the bump pass's to fill; nothing holds it here yet.
        if (cube)
          cube->Release();
      }
    }
  }

  // Initial render states, matching mState 0x10100.
  IDirect3DDevice8 *d = mpDevice;
  d->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
  d->SetRenderState(D3DRS_SPECULARENABLE, 0);
  d->SetRenderState(D3DRS_DITHERENABLE, 1);
  // -1 is no cull mode, so the 2 passed next cannot be taken for one already set on an earlier
  // device.
  gCullMode = -1;
  mfSetCull(2);
  // With GREATER, alpha 127 is rejected and 128 is the lowest that passes once alpha testing is
  // on.
  d->SetRenderState(D3DRS_ALPHAREF, 127);
  d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
  d->SetRenderState(D3DRS_ZBIAS, 0);
  d->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
  // Replaces the enable set earlier. With depth testing off Direct3D writes no depth either,
  // despite ZWRITEENABLE.
  d->SetRenderState(D3DRS_ZENABLE, 0);
  d->SetRenderState(D3DRS_FOGCOLOR, 0);
  d->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
  d->SetRenderState(D3DRS_FOGSTART, sBits(0.0f));
  d->SetRenderState(D3DRS_FOGEND, sBits(65535.0f));
  d->SetRenderState(D3DRS_CLIPPING, 1);
  d->SetRenderState(D3DRS_LIGHTING, 0);
  d->SetRenderState(D3DRS_FOGENABLE, 0);
  d->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
  d->SetRenderState(D3DRS_VERTEXBLEND, 0);
  d->SetRenderState(D3DRS_INDEXEDVERTEXBLENDENABLE, 0);
  // Recorded once the calls above are made. A changed default there needs a matching change here,
  // or the record and the device disagree.
  mState = 0x10100;

  memset(mStageColorOp, 0, sizeof mStageColorOp);
  // Mipmapping off wins over the trilinear setting; with it on, LINEAR blends two levels and POINT
  // takes the nearest.
  DWORD mip = !CV_d3d8_UseMipmapping.mVarInt ? D3DTEXF_NONE : CV_d3d8_UseTrilinear.mVarInt ? D3DTEXF_LINEAR : D3DTEXF_POINT;
  // Shifts the choice half a level towards the larger, sharper mips.
  DWORD bias = sBits(-0.5f);
  d->SetTextureStageState(0, D3DTSS_MIPMAPLODBIAS, bias);
  d->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP);
  d->SetTextureStageState(0, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  mStageColorOp[0] = 1;
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  d->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
  d->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
  d->SetTextureStageState(0, D3DTSS_MIPFILTER, mip);
  d->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
  d->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, 0);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  mStageTex[0].mbMip = CV_d3d8_UseMipmapping.mVarInt;
  // Starts at 1 because stage 0 is done above, and stops at 8, the number of stages in Direct3D 8.
  // These stages combine with CURRENT, the previous stage's result, where stage 0 used DIFFUSE.
  if (mFeatures & RFT_MULTITEXTURE)
    for (DWORD s = 1; s < c.MaxSimultaneousTextures && s < 8; s++) {
      d->SetTextureStageState(s, D3DTSS_MIPMAPLODBIAS, bias);
      d->SetTextureStageState(s, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP);
      d->SetTextureStageState(s, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP);
      d->SetTextureStageState(s, D3DTSS_COLORARG1, D3DTA_TEXTURE);
      d->SetTextureStageState(s, D3DTSS_COLORARG2, D3DTA_CURRENT);
      d->SetTextureStageState(s, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
      d->SetTextureStageState(s, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
      d->SetTextureStageState(s, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
      d->SetTextureStageState(s, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
      d->SetTextureStageState(s, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
      d->SetTextureStageState(s, D3DTSS_MIPFILTER, mip);
      d->SetTextureStageState(s, D3DTSS_TEXCOORDINDEX, 1);
      mStageTex[s].mbMip = CV_d3d8_UseMipmapping.mVarInt;
    }

  gMinTexWidth = gMinTexHeight = 8;
  // A driver ratio of 8 is cut to 2, while the 1 of a square-only device stays.
  if (gMaxTexAspect > 2)
    gMaxTexAspect = 2;
  // The smaller side is taken so that one limit holds for both: 4096 by 2048 gives 2048.
  gMaxTexSize = (int)(c.MaxTextureWidth < c.MaxTextureHeight ? c.MaxTextureWidth : c.MaxTextureHeight);
  return D3D_OK;
  KOR_UNGUARD("CRender3DD3D::mfSetupDevice")
}

// Unbinds and drops textures while keeping the device. mfUnSetRes also calls it, possibly with no
// device left, so the SetTexture loop is guarded.
void CRender3DD3D::mfFlush()
{
  // The device holds a reference to a bound texture, so unbinding comes before the surfaces are
  // released.
  if (mpDevice)
    for (DWORD s = 0; s < mCaps.MaxSimultaneousTextures && s < 8; s++)
      mpDevice->SetTexture(s, nullptr);
  memset(mStageTex, 0, sizeof mStageTex);
  mfSetGamma();
  mfReleaseTexSurfs();
  mfMarkTexturesDirty();
  mNextPalette = 0;
}

// Safe to run twice: one failure path reports twice.
int CRender3DD3D::mfUnSetRes()
{
  // The buffers go before the device that made them.
  gfRB_ReleaseStaticBuffers();
  // mfSetupDevice adds most of its bits to what is there, so leftovers from this device would pass
  // to the next.
  mFeatures = 0;
  // Needs mpDevice still alive to unbind the stages, so it cannot move below the releases.
  mfFlush();
  mfReleaseTexSurfs();
  gfFreeTexFillers();
  gfReleaseShaderHandles();
  // Buffers of the trees and terrain must not outlive their device.
  gfReleaseElementDeviceObjects();
  gfReleaseOverdrawTarget();
  mbDeviceReady = 0;
  gbInScene = 0;
  // Surfaces go before the device and the device before mpD3D, since each was obtained from the
  // one released after it. The pointers are nulled after their release, so a second run skips them
  // instead of releasing twice.
  if (mpDepthSurface)
    mpDepthSurface->Release();
  mpDepthSurface = nullptr;
  if (mpBackBuffer)
    mpBackBuffer->Release();
  mpBackBuffer = nullptr;
  if (mpDevice)
    mpDevice->Release();
  mpDevice = nullptr;
  if (mpD3D)
    mpD3D->Release();
  mpD3D = nullptr;
  return 1;
}
