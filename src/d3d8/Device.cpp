// Getting a device: the name after the package's ".", the search, the
// creation with the best vertex processing, the capabilities, texture
// formats and initial states; and letting all of it go again.
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "Assert.h"
#include "ConsoleVars.h"
#include "D3DConsoleVars.h"
#include "D3DX8.h"
#include "HostCalls.h"
#include "Render3DD3D.h"
#include "RenderBufferD3D.h"
#include "TexPic.h"

namespace {

// A device name selects the automatic search (-1) or an adapter number.
int sAdapterOfName(const char *name)
{
  if (!strncasecmp(name, "auto", 4))
    return -1;
  if (!strncasecmp(name, "primary", 7) || !strncasecmp(name, "3dfx", 4) || !strncasecmp(name, "second", 6) ||
      !strncasecmp(name, "Voodoo", 6))
    return 0;
  if (name[0] >= '0' && name[0] <= '9') {
    long n = atol(name);
    return n > 1000 ? 1000 : (int)n;
  }
  gfHostLog(4, "Unknown device name '%s' (use AutoDetect)\n", name);
  gfHostLog(4, "Only 'Auto', 'Primary', '3dfx' or digital number of device are supported\n");
  return -1;
}

} // namespace

const char *CRender3DD3D::mfErrorText(HRESULT hr)
{
  // One buffer: callers use one text at a time.
  static char text[256];
  D3DXGetErrorStringA(hr, text, sizeof text);
  return text;
}

int CRender3DD3D::mfError(const char *message, HRESULT hr)
{
  if (message)
    gfHostLog(4, "%s (%s)\n", message, mfErrorText(hr));
  mfUnSetRes();
  return 0;
}

int CRender3DD3D::mfSetRes()
{
  KOR_GUARD
  gfHostFindVar("vid_fullscreen");
  mfUnSetRes();
  mpD3D = Direct3DCreate8(D3D_SDK_VERSION);
  if (!mpD3D)
    return mfError("Direct3D8 not installed", 0);
  HRESULT hr = mfBuildDeviceList();
  if (FAILED(hr))
    return mfError("Couldn't build list of D3D devices", hr);

  const char *selection = gSystemInfo.mDriverName ? gSystemInfo.mDriverName : "";
  const char *dot = strchr(selection, '.');
  int adapter = sAdapterOfName(dot ? dot + 1 : "");

  mCurAdapter = -1;
  int allowSoftware = 0, softwareOnly = 0;
  if (CV_d3d8_AllowSoftware.mVarInt >= 2)
    allowSoftware = softwareOnly = 1;
  for (;;) {
    if (adapter < 0) {
      for (int a = 0; a < mNumAdapters; a++)
        if (mfFindBestMode(a, allowSoftware, softwareOnly))
          break;
    } else {
      mfFindBestMode(adapter, allowSoftware, softwareOnly);
    }
    if (mCurAdapter >= 0)
      break;
    if (!allowSoftware && CV_d3d8_AllowSoftware.mVarInt) {
      allowSoftware = 1;
      continue;
    }
    return mfError("Can't find any suitable D3D device\n", 0);
  }

  if (!mbHALExists)
    gfHostLog(4, "No hardware-accelerated Direct3D devices were found.\n");
  else if (!mbHALHasModes)
    gfHostLog(4, "Druvo requires functionality that is not available on your Direct3D hardware accelerator.\n");
  else if (!mbHALWindowed)
    gfHostLog(4, "Your Direct3D hardware accelerator cannot render into a window.\n");
  else if (!mbHALDesktopWindowed)
    gfHostLog(4, "Your Direct3D hardware accelerator cannot render into a window with the current desktop display "
                 "settings.\n");

  if (!mhFocusWnd)
    mhFocusWnd = mhWnd;
  GetWindowRect(mhWnd, &mWindowRect);
  GetClientRect(mhWnd, &mClientRect);
  hr = mfInitDevice();
  if (FAILED(hr))
    return mfError("Couldn't initialize 3D environment", hr);
  // A device made again (after a loss) gets the render buffer's buffers anew.
  if (gRBBlock)
    gfRB_CreateStaticBuffers(mpDevice);
  return 1;
  KOR_UNGUARD("CRender3DD3D::mfSetRes")
}

HRESULT CRender3DD3D::mfInitDevice()
{
  KOR_GUARD
  SD3DAdapterInfo *adapter = mfCurAdapter();
  SD3DDeviceInfo *device = mfCurDevice();
  if (!adapter || !device || device->mCurMode >= device->mNumModes)
    return D3DERR_INVALIDCALL;
  SD3DModeInfo *mode = &device->mModes[device->mCurMode];
  mfSetModeVariables(mode, device);

  SetWindowLongA(mhWnd, GWL_STYLE, device->mbWindowed ? (LONG)mWindowedStyle : (LONG)(WS_POPUP | WS_VISIBLE | WS_SYSMENU));

  memset(&mPresentParams, 0, sizeof mPresentParams);
  mPresentParams.BackBufferCount = 1;
  mPresentParams.MultiSampleType = device->mMultiSampleType;
  mPresentParams.SwapEffect = D3DSWAPEFFECT_FLIP;
  mPresentParams.hDeviceWindow = mhWnd;
  mPresentParams.Windowed = device->mbWindowed;
  mPresentParams.EnableAutoDepthStencil = 1;
  mPresentParams.AutoDepthStencilFormat = mfDepthFormatFor(mode, device);
  if (device->mbWindowed) {
    mPresentParams.BackBufferWidth = (UINT)(mClientRect.right - mClientRect.left);
    mPresentParams.BackBufferHeight = (UINT)(mClientRect.bottom - mClientRect.top);
    mPresentParams.BackBufferFormat = adapter->mDesktopMode.Format;
  } else {
    mPresentParams.BackBufferWidth = mode->mWidth;
    mPresentParams.BackBufferHeight = mode->mHeight;
    mPresentParams.BackBufferFormat = mode->mFormat;
  }

  DWORD behaviour = mode->mBehaviour & ~(D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_SOFTWARE_VERTEXPROCESSING);
  if (behaviour & D3DCREATE_PUREDEVICE) {
    // Hardware processing: the flag of an earlier device must not stay.
    behaviour |= D3DCREATE_HARDWARE_VERTEXPROCESSING;
    mbSoftwareVP = 0;
  } else {
    D3DCAPS8 caps;
    memset(&caps, 0, sizeof caps);
    mpD3D->GetDeviceCaps((UINT)mCurAdapter, device->mType, &caps);
    if (!(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) || ((caps.VertexShaderVersion >> 8) & 0xFF) == 0 ||
        CV_d3d8_ForceSoftwareVP.mVarInt) {
      behaviour |= D3DCREATE_SOFTWARE_VERTEXPROCESSING;
      mbSoftwareVP = 1;
    } else {
      behaviour |= D3DCREATE_HARDWARE_VERTEXPROCESSING;
      mbSoftwareVP = 0;
    }
  }
  HRESULT hr = mpD3D->CreateDevice((UINT)mCurAdapter, device->mType, mhFocusWnd, behaviour, &mPresentParams, &mpDevice);
  if (FAILED(hr)) {
    mpDevice = nullptr;
    return hr;
  }
  mpDevice->SetRenderState(D3DRS_SOFTWAREVERTEXPROCESSING, mbSoftwareVP);
  if (device->mbWindowed)
    SetWindowPos(mhWnd, HWND_NOTOPMOST, mWindowRect.left, mWindowRect.top, mWindowRect.right - mWindowRect.left,
                 mWindowRect.bottom - mWindowRect.top, SWP_SHOWWINDOW);
  mpDevice->GetDeviceCaps(&mCaps);
  mBehaviour = behaviour;
  mpDevice->GetGammaRamp(&mSavedGammaRamp);

  if (mCaps.MaxSimultaneousTextures == 2 && (mCaps.VertexShaderVersion & 0xFFFF) == 0x0101)
    mFeatures |= RFT_HW_GF2;
  if (mCaps.MaxSimultaneousTextures == 4 && (mCaps.PixelShaderVersion & 0xFFFF) == 0x0101 &&
      mCaps.MaxTextureBlendStages == 8)
    mFeatures |= RFT_HW_GF3;

  bool hal = device->mType == D3DDEVTYPE_HAL;
  snprintf(mDeviceStats, sizeof mDeviceStats, "%s",
           device->mType == D3DDEVTYPE_REF ? "REF" : hal ? "HAL" : "SW");
  const char *vp = nullptr;
  if ((behaviour & D3DCREATE_HARDWARE_VERTEXPROCESSING) && (behaviour & D3DCREATE_PUREDEVICE))
    vp = hal ? " (pure hw vp)" : " (simulated pure hw vp)";
  else if (behaviour & D3DCREATE_HARDWARE_VERTEXPROCESSING)
    vp = hal ? " (hw vp)" : " (simulated hw vp)";
  else if (behaviour & D3DCREATE_MIXED_VERTEXPROCESSING)
    vp = hal ? " (mixed vp)" : " (simulated mixed vp)";
  else if (behaviour & D3DCREATE_SOFTWARE_VERTEXPROCESSING)
    vp = " (sw vp)";
  size_t used = strlen(mDeviceStats);
  if (vp)
    used += (size_t)snprintf(mDeviceStats + used, sizeof mDeviceStats - used, "%s", vp);
  if (hal && used < sizeof mDeviceStats)
    snprintf(mDeviceStats + used, sizeof mDeviceStats - used, ": %s", adapter->mIdentifier.Description);

  if (SUCCEEDED(mpDevice->GetDepthStencilSurface(&mpDepthSurface))) {
    mpDepthSurface->GetDesc(&mDepthSurfaceDesc);
    if (mDepthSurfaceDesc.Format == D3DFMT_D16_LOCKABLE)
      mFeatures |= RFT_LOCKABLE_DEPTH;
  } else {
    mpDepthSurface = nullptr;
  }
  if (FAILED(mpDevice->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &mpBackBuffer)))
    mpBackBuffer = nullptr;

  hr = mfSetupDevice();
  if (FAILED(hr))
    return hr;
  gfBuildTexFillers();
  mfFlush();
  mbDeviceReady = 1;
  return D3D_OK;
  KOR_UNGUARD("CRender3DD3D::mfInitDevice")
}

void CRender3DD3D::mfRecognizePixelFormat(SPixelFormatD3D *record, D3DFORMAT format, int bits, const char *name)
{
  record->mFormat = format;
  record->mName = name;
  record->mBitsPerPixel = bits;
  record->mMaxWidth = (int)mCaps.MaxTextureWidth;
  record->mMaxHeight = (int)mCaps.MaxTextureHeight;
  record->mReserved[0] = record->mReserved[1] = 0;
  record->mpNext = mpFirstPixelFormat;
  mpFirstPixelFormat = record;
  gfHostLog(4, "  Using '%s' pixel texture format\n", name);
}
