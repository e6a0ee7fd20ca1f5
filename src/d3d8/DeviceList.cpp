// The list of adapters, device types and display modes, the depth format
// search, and the choice of a device and mode from the host's settings.
#include <cstdlib>
#include <cstring>

#include "Assert.h"
#include "ConsoleVars.h"
#include "HostCalls.h"
#include "Render3DD3D.h"

namespace {

// A variable that was not found reads as 0, so a missing vid_fullscreen counts as windowed.
int sVarInt(SConsoleVar *v) { return v ? v->mVarInt : 0; }

int sClamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Format descending, then width and height ascending.
int sCompareModes(const void *a, const void *b)
{
  return gfCompareModes(static_cast<const D3DDISPLAYMODE *>(a), static_cast<const D3DDISPLAYMODE *>(b));
}

// The behaviour the device's vertex processing allows.
DWORD sBehaviour(const D3DCAPS8 &caps)
{
  // Direct3D accepts a pure device only together with hardware vertex processing, so that cap is
  // looked at just inside this branch. Without the hardware bit the pure one is ignored.
  if (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT)
    return (caps.DevCaps & D3DDEVCAPS_PUREDEVICE) ? D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE
                                                  : D3DCREATE_HARDWARE_VERTEXPROCESSING;
  return D3DCREATE_SOFTWARE_VERTEXPROCESSING;
}

} // namespace

int gfCompareModes(const D3DDISPLAYMODE *a, const D3DDISPLAYMODE *b)
{
  // The fields are compared, not subtracted, because Width and Height are unsigned: 640 - 800
  // would wrap to a huge value. Format 23 sorts ahead of 21.
  if (a->Format != b->Format)
    return a->Format > b->Format ? -1 : 1;
  if (a->Width != b->Width)
    return a->Width < b->Width ? -1 : 1;
  if (a->Height != b->Height)
    return a->Height < b->Height ? -1 : 1;
  return 0;
}

// Returns through out the first format in the table that meets mReqDepthBits and mReqStencilBits
// and that the device accepts. A caller sets those two members before the call. On failure out is
// left untouched.
bool CRender3DD3D::mfFindDepthStencilFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT *out)
{
  const int z = mReqDepthBits, s = mReqStencilBits;
  // Order decides between formats that fit, and the 16-bit ones come first. A request for 24 and 8
  // leaves D24S8 alone; 16 and 0 allows six of the seven, from D16_LOCKABLE on; 32 and 8 allows
  // none, as D32 has no stencil.
  struct SCandidate
  {
    D3DFORMAT mFormat;
    bool mbAllowed;
  } candidates[] = {
    {D3DFMT_D16_LOCKABLE, z <= 16 && s == 0}, {D3DFMT_D16, z <= 16 && s == 0}, {D3DFMT_D15S1, z <= 15 && s <= 1},
    {D3DFMT_D24X8, z <= 24 && s == 0},        {D3DFMT_D24S8, z <= 24 && s <= 8}, {D3DFMT_D24X4S4, z <= 24 && s <= 4},
    {D3DFMT_D32, z <= 32 && s == 0},
  };
  for (const SCandidate &c : candidates) {
    if (!c.mbAllowed)
      continue;
    // The format has to exist as a depth surface and also work with a render target of the
    // adapter's format. The first check does not imply the second.
    if (SUCCEEDED(mpD3D->CheckDeviceFormat(adapter, type, adapterFormat, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                           c.mFormat)) &&
        SUCCEEDED(mpD3D->CheckDepthStencilMatch(adapter, type, adapterFormat, adapterFormat, c.mFormat))) {
      *out = c.mFormat;
      return true;
    }
  }
  return false;
}

// Gathers the modes of an adapter, tests HAL and then REF against the colour formats found, and
// copies the modes whose format was confirmed. Slots are filled in place and counted once they
// prove usable; mfFindBestMode reads the result.
HRESULT CRender3DD3D::mfBuildDeviceList()
{
  KOR_GUARD
  SConsoleVar *zDepth = gfHostFindVar("vid_ZDepth");
  SConsoleVar *stencilDepth = gfHostFindVar("vid_StencilDepth");
  SConsoleVar *fullScreen = gfHostFindVar("vid_fullscreen");
  mbHALExists = mbHALHasModes = mbHALWindowed = mbHALDesktopWindowed = 0;
  mNumAdapters = 0;
  const D3DDEVTYPE kTypes[2] = {D3DDEVTYPE_HAL, D3DDEVTYPE_REF};
  const char *const kNames[2] = {"HAL", "REF"};

  UINT numAdapters = mpD3D->GetAdapterCount();
  for (UINT a = 0; a < numAdapters && mNumAdapters < D3D_MAX_ADAPTERS; a++) {
    SD3DAdapterInfo &r = mAdapters[mNumAdapters];
    memset(&r, 0, sizeof r);
    mpD3D->GetAdapterIdentifier(a, 0, &r.mIdentifier);
    mpD3D->GetAdapterDisplayMode(a, &r.mDesktopMode);

    // Raw modes: distinct by size and format, refresh rates dropped.
    D3DDISPLAYMODE raw[D3D_MAX_RAW_MODES];
    int numRaw = 0;
    D3DFORMAT formats[D3D_MAX_FORMATS];
    int numFormats = 1;
    // The desktop's format holds index 0 throughout, even if no listed mode has it; the windowed
    // tests below rely on that index.
    formats[0] = r.mDesktopMode.Format;
    UINT numModes = mpD3D->GetAdapterModeCount(a);
    for (UINT m = 0; m < numModes && numRaw < D3D_MAX_RAW_MODES; m++) {
      D3DDISPLAYMODE dm;
      if (FAILED(mpD3D->EnumAdapterModes(a, m, &dm)))
        continue;
      int k = 0;
      while (k < numRaw && !(raw[k].Width == dm.Width && raw[k].Height == dm.Height && raw[k].Format == dm.Format))
        k++;
      if (k < numRaw)
        continue;
      dm.RefreshRate = 0;
      raw[numRaw++] = dm;
      if (dm.Width > r.mMaxWidth)
        r.mMaxWidth = dm.Width;
      if (dm.Height > r.mMaxHeight)
        r.mMaxHeight = dm.Height;
      int f = 0;
      // A format beyond D3D_MAX_FORMATS is not recorded, so its modes match nothing in the final
      // loop and drop out.
      while (f < numFormats && formats[f] != dm.Format)
        f++;
      if (f == numFormats && numFormats < D3D_MAX_FORMATS)
        formats[numFormats++] = dm.Format;
    }
    qsort(raw, (size_t)numRaw, sizeof(raw[0]), sCompareModes);

    // HAL comes before REF, so the search in mfFindBestMode meets the hardware device first.
    for (int t = 0; t < 2 && r.mNumDevices < D3D_MAX_DEVICES; t++) {
      SD3DDeviceInfo &d = r.mDevices[r.mNumDevices];
      memset(&d, 0, sizeof d);
      d.mType = kTypes[t];
      mpD3D->GetDeviceCaps(a, d.mType, &d.mCaps);
      d.mName = kNames[t];
      d.mMultiSampleType = D3DMULTISAMPLE_NONE;
      d.mbWindowed = sVarInt(fullScreen) == 0 ? 1 : 0;
      bool hal = d.mType == D3DDEVTYPE_HAL;

      bool confirmed[D3D_MAX_FORMATS];
      DWORD behaviour[D3D_MAX_FORMATS];
      D3DFORMAT depth[D3D_MAX_FORMATS];
      for (int i = 0; i < numFormats; i++) {
        confirmed[i] = false;
        behaviour[i] = 0;
        depth[i] = D3DFMT_UNKNOWN;
        D3DFORMAT f = formats[i];
        if (FAILED(mpD3D->CheckDeviceType(a, d.mType, f, f, FALSE)))
          continue;
        if (hal) {
          mbHALExists = 1;
          if (d.mCaps.Caps2 & D3DCAPS2_CANRENDERWINDOWED) {
            mbHALWindowed = 1;
            if (i == 0)
              mbHALDesktopWindowed = 1;
          }
        }
        behaviour[i] = sBehaviour(d.mCaps);
        confirmed[i] = true;
        // Set anew for each format, because the fallbacks below overwrite both members. A missing
        // depth variable becomes 15, which still lets D15S1 through.
        mReqDepthBits = sClamp(sVarInt(zDepth), 15, 32);
        mReqStencilBits = sClamp(sVarInt(stencilDepth), 0, 8);
        if (mfFindDepthStencilFormat(a, d.mType, f, &depth[i]))
          continue;
        // The stencil is given up before the depth: a request of 32 and 8 fits no candidate, but
        // 32 and 0 can get D32.
        mReqStencilBits = 0;
        if (mfFindDepthStencilFormat(a, d.mType, f, &depth[i]))
          continue;
        bool found = false;
        static const int kDepths[3] = {32, 24, 16}, kStencils[3] = {8, 4, 0};
        // The last resort goes from deep to shallow, with the largest stencil first. If all nine
        // pairs fail, the colour format is withdrawn, as its modes would have no depth buffer.
        for (int z : kDepths) {
          for (int s : kStencils) {
            mReqDepthBits = z;
            mReqStencilBits = s;
            if ((found = mfFindDepthStencilFormat(a, d.mType, f, &depth[i])))
              break;
          }
          if (found)
            break;
        }
        if (!found)
          confirmed[i] = false;
      }

      for (int m = 0; m < numRaw; m++)
        for (int i = 0; i < numFormats; i++) {
          // The entries of formats are distinct, so a mode matches at most one and takes over its
          // behaviour and depth format. Modes past D3D_MAX_MODES are dropped.
          if (raw[m].Format != formats[i] || !confirmed[i] || d.mNumModes >= D3D_MAX_MODES)
            continue;
          d.mModes[d.mNumModes++] = {raw[m].Width, raw[m].Height, raw[m].Format, behaviour[i], depth[i]};
          if (hal)
            mbHALHasModes = 1;
        }
      // Modes keep the depth format of their own colour format; a window's
      // back buffer has the desktop's, which may need another one.
      d.mDesktopDepthFormat = confirmed[0] ? depth[0] : D3DFMT_UNKNOWN;
      if (confirmed[0]) {
        if (d.mCaps.Caps2 & D3DCAPS2_CANRENDERWINDOWED)
          d.mbCanDoWindowed = 1;
        else
          d.mbWindowed = 0;
      }
      if (d.mNumModes > 0)
        r.mNumDevices++;
    }
    if (r.mNumDevices > 0)
      mNumAdapters++;
  }
  return mNumAdapters > 0 ? (HRESULT)D3D_OK : (HRESULT)D3DRESULT_NODEVICE;
  KOR_UNGUARD("CRender3DD3D::mfBuildDeviceList")
}

// Picks the first permitted device that can serve the settings and makes it current. An
// allowSoftware of 0 rules out REF, and softwareOnly rules out HAL. Returns false when none fits,
// with mCurAdapter and the adapter's mCurDevice unchanged.
bool CRender3DD3D::mfFindBestMode(int adapter, int allowSoftware, int softwareOnly)
{
  KOR_GUARD
  // Safe only because the list build failed when it was empty.
  if (adapter >= mNumAdapters)
    adapter = mNumAdapters - 1;
  if (adapter < 0)
    adapter = 0;
  SD3DAdapterInfo &a = mAdapters[adapter];
  SConsoleVar *fullScreen = gfHostFindVar("vid_fullscreen");
  int width = gfHostVarInt("vid_width"), height = gfHostVarInt("vid_height");
  int bits = gfHostVarInt("vid_colordepth");
  int chosen = -1;
  for (UINT d = 0; d < a.mNumDevices && chosen < 0; d++) {
    SD3DDeviceInfo &dev = a.mDevices[d];
    bool hal = dev.mType == D3DDEVTYPE_HAL;
    if ((!allowSoftware && !hal) || (softwareOnly && hal))
      continue;
    if (!sVarInt(fullScreen)) {
      // A window keeps the desktop's mode: the device's current mode stays.
      if (dev.mbCanDoWindowed)
        chosen = (int)d;
      continue;
    }
    int best = -1, bestError = 0, bestBits = 0;
    for (UINT m = 0; m < dev.mNumModes; m++) {
      const SD3DModeInfo &mode = dev.mModes[m];
      // Only these three: X8R8G8B8 is never chosen here.
      int modeBits = mode.mFormat == D3DFMT_R8G8B8 ? 24 : mode.mFormat == D3DFMT_A8R8G8B8 ? 32
                     : mode.mFormat == D3DFMT_R5G6B5 ? 16 : 0;
      if (!modeBits)
        continue;
      // For 800x600x32, the mode 800x600x16 scores 16 and 1024x768x32 scores 224 + 168 = 392. The
      // strict comparison keeps the earlier mode on a tie: with 24 bits asked, 16 and 32 both
      // score 8 at equal size, and R5G6B5 wins because the list has it first.
      int error = abs((int)mode.mWidth - width) + abs((int)mode.mHeight - height) + abs(modeBits - bits);
      if (best < 0 || error < bestError) {
        best = (int)m;
        bestError = error;
        bestBits = modeBits;
      }
    }
    if (best < 0)
      continue;
    chosen = (int)d;
    a.mCurDevice = d;
    mCurAdapter = adapter;
    dev.mCurMode = (UINT)best;
    const SD3DModeInfo &mode = dev.mModes[best];
    mColorBits = bestBits;
    mScreenWidth = (int)mode.mWidth;
    mScreenHeight = (int)mode.mHeight;
    gfHostLog(4, "Best-match display mode: %ix%ix%i (Error=%i)\n", mScreenWidth, mScreenHeight, bestBits, bestError);
    // The settings are overwritten with the mode found, so the read of vid_colordepth below yields
    // its bits; in a window it still yields the host's value.
    gfHostSetVarInt("vid_width", mScreenWidth);
    gfHostSetVarInt("vid_height", mScreenHeight);
    gfHostSetVarInt("vid_colordepth", bestBits);
  }
  if (chosen < 0)
    return false;
  int colorDepth = gfHostVarInt("vid_colordepth");
  mTextureBits = CV_r_TextureBits.mVarInt ? CV_r_TextureBits.mVarInt : colorDepth;
  mColorBits = colorDepth;
  mCurAdapter = adapter;
  a.mCurDevice = (UINT)chosen;
  return true;
  KOR_UNGUARD("CRender3DD3D::mfFindBestMode")
}

// mfSetModeVariables gets its depth bits through this. In full screen, or when the desktop's
// format had no depth match, the mode's own format is the answer.
D3DFORMAT CRender3DD3D::mfDepthFormatFor(const SD3DModeInfo *mode, const SD3DDeviceInfo *device)
{
  if (device->mbWindowed && device->mDesktopDepthFormat != D3DFMT_UNKNOWN)
    return device->mDesktopDepthFormat;
  return mode->mDepthStencilFormat;
}

// Copies the chosen mode into the renderer's members and then into the host's variables. In a
// window mScreenWidth and mScreenHeight are left as they were, so they must hold the window's size
// already.
void CRender3DD3D::mfSetModeVariables(SD3DModeInfo *mode, SD3DDeviceInfo *device)
{
  mbFullScreen = device->mbWindowed ? 0 : 1;
  if (mbFullScreen) {
    mScreenWidth = (int)mode->mWidth;
    mScreenHeight = (int)mode->mHeight;
  }
  // A window's back buffer has the desktop's format, whatever mode the
  // list holds first: the colour bits follow the desktop there.
  D3DFORMAT format = mode->mFormat;
  SD3DAdapterInfo *adapter = mfCurAdapter();
  if (!mbFullScreen && adapter)
    format = adapter->mDesktopMode.Format;
  mAlphaBits = 0;
  switch (format) {
  case D3DFMT_R8G8B8:
    mColorBits = 24;
    break;
  case D3DFMT_A8R8G8B8:
    mColorBits = 32;
    mAlphaBits = 8;
    break;
  case D3DFMT_X8R8G8B8:
    mColorBits = 32;
    break;
  case D3DFMT_A1R5G5B5:
    mColorBits = 16;
    mAlphaBits = 1;
    break;
  case D3DFMT_A4R4G4B4:
    mColorBits = 16;
    mAlphaBits = 4;
    break;
  default:
    // Of this range the cases above leave 23 and 24, R5G6B5 and X1R5G5B5. A format outside it
    // leaves mColorBits at its former value.
    if (format >= 20 && format <= 26)
      mColorBits = 16;
    break;
  }
  mStencilBits = 0;
  switch (mfDepthFormatFor(mode, device)) {
  case D3DFMT_D32:
    mDepthBits = 32;
    break;
  case D3DFMT_D15S1:
    mDepthBits = 16;
    mStencilBits = 1;
    break;
  case D3DFMT_D16:
  case D3DFMT_D16_LOCKABLE:
    mDepthBits = 16;
    break;
  case D3DFMT_D24S8:
    mDepthBits = 24;
    mStencilBits = 8;
    break;
  case D3DFMT_D24X8:
    mDepthBits = 24;
    break;
  case D3DFMT_D24X4S4:
    mDepthBits = 24;
    mStencilBits = 4;
    break;
  default:
    break;
  }
  const struct
  {
    const char *mName;
    int mValue;
  } vars[] = {{"vid_width", mScreenWidth},   {"vid_height", mScreenHeight},         {"vid_colordepth", mColorBits},
              {"vid_zdepth", mDepthBits},    {"vid_stencildepth", mStencilBits}, {"vid_fullscreen", mbFullScreen}};
  for (const auto &v : vars) {
    gfHostSetVarInt(v.mName, v.mValue);
    // These values come from the mode, not from the user, so the modified mark is removed and they
    // do not read as a change still to be applied.
    if (SConsoleVar *var = gfHostFindVar(v.mName))
      var->mVarFlags &= ~CVF_Modified;
  }
}
