// The factory of the Direct3D 8 stand-in: the fixture it answers from, the
// journal and failure table, and the control functions.
#include <map>

#include "D3D8Internal.h"

namespace kord3d {

// Answers Direct3D 8 adapter, format and caps queries from one editable fixture and creates
// devices that pass its checks. The fixture is filled with defaults on first use or by a reset,
// and the factory methods read it afresh on each call, so an edit made through KorD3DGetFixture
// shows in the next query. Beside it sit a journal of recorded lines, with bytes attached by line
// index, and a table of failures that gfTakeFailure hands out. The exported control functions at
// the end read and set this shared state; none of it is locked here.
KorD3DLive gLive;
int gbDrawing = 1;
int gbDebugRuntime = 1;
int gbSwitchedAway = 0;
// Counted down by CGLDraw::sfMakeCurrentFails, one for each forced failure; at zero or below none
// is forced.
int gMakeCurrentFailures = 0;
int gbStateCaching = 1;
int gbFramebufferObjects = 1;
int gRefusedFramebuffers = 0, gFailedTargetContexts = 0;
bool gbRecording;
// Goes true with the first failure asked for and stays so until KorD3DReset, even if the failure
// is erased or used up.
bool gbFailuresAsked;

namespace {

KorD3DFixture sFixture;
bool sbFixtureSet;
std::vector<std::string> sJournal;
// Bytes passed by pointer, by journal line.
std::map<size_t, std::vector<uint8_t>> sJournalData;

// A positive mCount is the number of failures left, zero means used up, and a negative one never
// runs out.
struct SFailure
{
  HRESULT mHR;
  int mCount;
};
// Keyed by the prefix and name that gfTakeFailure joins, so KorD3DFailCall must be given that
// whole joined string.
std::map<std::string, SFailure> sFailures;

void sDefaultCaps(D3DCAPS8 &c, D3DDEVTYPE type)
{
  // Whatever is not set below reads as unsupported. Pure devices are one case: their DevCaps bit
  // stays clear, so mfCreateDevice refuses them under the defaults.
  memset(&c, 0, sizeof c);
  c.DeviceType = type;
  c.Caps2 = D3DCAPS2_FULLSCREENGAMMA | D3DCAPS2_CANRENDERWINDOWED | D3DCAPS2_CANMANAGERESOURCE;
  c.DevCaps = D3DDEVCAPS_HWRASTERIZATION;
  // Pre-transformed vertices are clipped too (their z to 0 .. 1).
  c.PrimitiveMiscCaps = D3DPMISCCAPS_CLIPTLVERTS;
  c.RasterCaps = D3DPRASTERCAPS_DITHER | D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_FOGTABLE | D3DPRASTERCAPS_MIPMAPLODBIAS |
                 D3DPRASTERCAPS_ZBIAS | D3DPRASTERCAPS_ANISOTROPY;
  c.TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_CUBEMAP |
                  D3DPTEXTURECAPS_MIPMAP;
  c.TextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MINFANISOTROPIC |
                        D3DPTFILTERCAPS_MIPFPOINT | D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
                        D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MAGFANISOTROPIC;
  c.MaxTextureWidth = c.MaxTextureHeight = 2048;
  c.MaxTextureAspectRatio = 2048;
  c.MaxAnisotropy = 2;
  c.StencilCaps = 0xFF;
  c.TextureOpCaps = D3DTEXOPCAPS_DISABLE | D3DTEXOPCAPS_SELECTARG1 | D3DTEXOPCAPS_SELECTARG2 | D3DTEXOPCAPS_MODULATE |
                    D3DTEXOPCAPS_MODULATE2X | D3DTEXOPCAPS_MODULATE4X | D3DTEXOPCAPS_ADD | D3DTEXOPCAPS_ADDSIGNED |
                    D3DTEXOPCAPS_BLENDDIFFUSEALPHA | D3DTEXOPCAPS_DOTPRODUCT3;
  c.MaxActiveLights = 8;
  c.MaxUserClipPlanes = 1;
  c.MaxPrimitiveCount = 0xFFFFF;
  c.MaxVertexIndex = 0xFFFFF;
  c.MaxStreams = 1;
  c.MaxStreamStride = 255;
  // Only the HAL device gets hardware transform and lighting, so with these defaults the reference
  // device can be created with software vertex processing alone. In exchange the reference device
  // has more texture stages and pixel shaders.
  if (type == D3DDEVTYPE_HAL) {
    c.DevCaps |= D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    c.MaxTextureBlendStages = 2;
    c.MaxSimultaneousTextures = 2;
    c.VertexShaderVersion = D3DVS_VERSION(1, 1);
    // The macro sets the high word even for version 0.0, giving 0xFFFF0000, so "no pixel shaders"
    // is not a plain zero here.
    c.PixelShaderVersion = D3DPS_VERSION(0, 0);
    c.MaxVertexShaderConst = 96;
  } else {
    c.MaxTextureBlendStages = 8;
    c.MaxSimultaneousTextures = 4;
    c.VertexShaderVersion = D3DVS_VERSION(1, 1);
    c.PixelShaderVersion = D3DPS_VERSION(1, 1);
    c.MaxVertexShaderConst = 96;
    c.TextureOpCaps |= D3DTEXOPCAPS_BUMPENVMAP | D3DTEXOPCAPS_ADDSIGNED2X;
  }
}

void sDefaultDevice(KorD3DDeviceFixture &d, D3DDEVTYPE type)
{
  // Must come before the caps are filled in. It also leaves createResult at D3D_OK and
  // depthMatchesColourSize off, and starts the format counts at zero for the loops below.
  memset(&d, 0, sizeof d);
  d.exists = 1;
  sDefaultCaps(d.caps, type);
  // This one list serves display modes and back buffers, and mfCheckDeviceFormat accepts its
  // formats as render targets too.
  const D3DFORMAT display[] = {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_R5G6B5};
  for (D3DFORMAT f : display)
    d.displayFormats[d.numDisplayFormats++] = f;
  const D3DFORMAT depth[] = {D3DFMT_D16_LOCKABLE, D3DFMT_D16, D3DFMT_D24S8, D3DFMT_D24X8};
  for (D3DFORMAT f : depth)
    d.depthFormats[d.numDepthFormats++] = f;
  const D3DFORMAT tex[] = {D3DFMT_A8R8G8B8, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_V8U8,
                           D3DFMT_L6V5U5,   D3DFMT_P8,       D3DFMT_DXT1,     D3DFMT_DXT3,   D3DFMT_DXT5};
  for (D3DFORMAT f : tex)
    d.textureFormats[d.numTextureFormats++] = f;
}

void sDefaultFixture(KorD3DFixture &f)
{
  memset(&f, 0, sizeof f);
  f.numAdapters = 1;
  KorD3DAdapterFixture &a = f.adapters[0];
  snprintf(a.identifier.Driver, sizeof a.identifier.Driver, "kord3d.dll");
  snprintf(a.identifier.Description, sizeof a.identifier.Description, "Kor Direct3D 8 Adapter");
  // Each half packs two 16-bit numbers, so the two together read as version 6.13.10.2180.
  a.identifier.DriverVersion.u.HighPart = (6 << 16) | 13;
  a.identifier.DriverVersion.u.LowPart = (10 << 16) | 2180;
  a.identifier.VendorId = 4318;
  a.identifier.DeviceId = 256;
  a.identifier.SubSysId = 0;
  a.identifier.Revision = 1;
  a.identifier.DeviceIdentifier = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
  a.desktop = {1024, 768, 60, D3DFMT_X8R8G8B8};
  // Three sizes, two formats and two rates make 12 modes, with the rate changing fastest: mode 0
  // is 640x480 R5G6B5 at 60 Hz, mode 1 the same at 75 Hz, and mode 4 is 800x600 R5G6B5 at 60 Hz.
  const UINT sizes[3][2] = {{640, 480}, {800, 600}, {1024, 768}};
  const D3DFORMAT formats[2] = {D3DFMT_R5G6B5, D3DFMT_A8R8G8B8};
  for (auto &s : sizes)
    for (D3DFORMAT fmt : formats)
      for (UINT hz : {60u, 75u})
        a.modes[a.numModes++] = {s[0], s[1], hz, fmt};
  // The slot is the device type less one, as mfDeviceFixture looks it up. Slot 2 stays zeroed, so
  // its exists flag is 0 and that type is reported as not available.
  sDefaultDevice(a.devices[0], D3DDEVTYPE_HAL);
  sDefaultDevice(a.devices[1], D3DDEVTYPE_REF);
}

KorD3DFixture &sGetFixture()
{
  if (!sbFixtureSet) {
    sDefaultFixture(sFixture);
    sbFixtureSet = true;
  }
  return sFixture;
}

// Looks at no more than 24 entries whatever the count says, since the counts can be edited from
// outside; a zero or negative count finds nothing.
bool sHas(const D3DFORMAT *list, int count, D3DFORMAT f)
{
  for (int i = 0; i < count && i < 24; i++)
    if (list[i] == f)
      return true;
  return false;
}

} // namespace

void gfRecord(std::string line)
{
  // Bounded, so that a long run with the journal on cannot eat the machine.
  if (sJournal.size() < 1000000)
    sJournal.push_back(std::move(line));
}

void sFormatFloats(std::string &out, const float *v, int count)
{
  for (int i = 0; i < count; i++)
    sFormat(out, v[i]);
}

// Attaches a copy of the bytes to the newest journal line, so it has to follow the gfRecord call
// it belongs to. A second call for the same line replaces the first one's bytes.
void gfRecordData(const void *data, size_t bytes)
{
  if (sJournal.empty() || !data)
    return;
  const uint8_t *p = static_cast<const uint8_t *>(data);
  sJournalData[sJournal.size() - 1].assign(p, p + bytes);
}

// Writes *hr only when it returns true. With a count of 2 the first two calls take the failure and
// the third goes through; a negative count is never lowered.
bool gfTakeFailure(const char *prefix, const char *name, HRESULT *hr)
{
  // Spares the usual case, with no failures set, from building the key string.
  if (sFailures.empty())
    return false;
  auto it = sFailures.find(std::string(prefix) + name);
  if (it == sFailures.end() || it->second.mCount == 0)
    return false;
  *hr = it->second.mHR;
  if (it->second.mCount > 0)
    it->second.mCount--;
  return true;
}

// The constructor and destructor keep the count of living factories that KorD3DGetLive reports.
CFactory::CFactory() { gLive.factories++; }
CFactory::~CFactory() { gLive.factories--; }

const KorD3DDeviceFixture *CFactory::mfDeviceFixture(UINT adapter, D3DDEVTYPE type) const
{
  KorD3DFixture &f = sGetFixture();
  // Both adapter tests are needed: 0xFFFFFFFF turns into -1 in the signed comparison and passes
  // it, and only the unsigned one stops it. The type range keeps type - 1 within slots 0 to 2.
  if ((int)adapter >= f.numAdapters || adapter >= KOR_D3D_MAX_ADAPTERS || type < 1 || type > 3)
    return nullptr;
  const KorD3DDeviceFixture *d = &f.adapters[adapter].devices[type - 1];
  return d->exists ? d : nullptr;
}

UINT CFactory::mfGetAdapterCount()
{
  int n = sGetFixture().numAdapters;
  // The count can be edited through the fixture, so it is held between 0 and the array's size; the
  // other adapter queries rely on this before they index.
  return n < 0 ? 0 : n > KOR_D3D_MAX_ADAPTERS ? (UINT)KOR_D3D_MAX_ADAPTERS : (UINT)n;
}

HRESULT CFactory::mfGetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER8 *out)
{
  if (adapter >= mfGetAdapterCount() || !out)
    return D3DERR_INVALIDCALL;
  *out = sGetFixture().adapters[adapter].identifier;
  return D3D_OK;
}

UINT CFactory::mfGetAdapterModeCount(UINT adapter)
{
  // A count of 0 for an unknown adapter also makes mfEnumAdapterModes refuse every mode of it, so
  // that method needs no adapter check of its own.
  if (adapter >= mfGetAdapterCount())
    return 0;
  int n = sGetFixture().adapters[adapter].numModes;
  return n < 0 ? 0 : n > KOR_D3D_MAX_MODES ? (UINT)KOR_D3D_MAX_MODES : (UINT)n;
}

HRESULT CFactory::mfEnumAdapterModes(UINT adapter, UINT mode, D3DDISPLAYMODE *out)
{
  if (mode >= mfGetAdapterModeCount(adapter) || !out)
    return D3DERR_INVALIDCALL;
  *out = sGetFixture().adapters[adapter].modes[mode];
  return D3D_OK;
}

HRESULT CFactory::mfGetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE *out)
{
  if (adapter >= mfGetAdapterCount() || !out)
    return D3DERR_INVALIDCALL;
  *out = sGetFixture().adapters[adapter].desktop;
  return D3D_OK;
}

HRESULT CFactory::mfCheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat, D3DFORMAT backBufferFormat,
                                    BOOL windowed)
{
  const KorD3DDeviceFixture *d = mfDeviceFixture(adapter, type);
  if (!d)
    return D3DERR_NOTAVAILABLE;
  if (!sHas(d->displayFormats, d->numDisplayFormats, displayFormat) ||
      !sHas(d->displayFormats, d->numDisplayFormats, backBufferFormat))
    return D3DERR_NOTAVAILABLE;
  return D3D_OK;
}

HRESULT CFactory::mfCheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                      D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat)
{
  const KorD3DDeviceFixture *d = mfDeviceFixture(adapter, type);
  if (!d)
    return D3DERR_NOTAVAILABLE;
  // Depth-stencil usage is settled by the depth list alone, before the render target and texture
  // rules are looked at.
  if (usage & D3DUSAGE_DEPTHSTENCIL)
    return sHas(d->depthFormats, d->numDepthFormats, checkFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
  // Drawn into are the RGB colour formats of 5 bits a channel and more, and
  // the 4-bit one with or without alpha: never a palette, a bump map,
  // luminance, alpha alone, 3-3-2 colour or a block-compressed format.
  static const D3DFORMAT kTargets[] = {D3DFMT_R8G8B8,   D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5,
                                       D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_X4R4G4B4};
  // Has to come before the list lookup below: DXT1 and P8 are in the default texture list and
  // would otherwise pass as render targets.
  if ((usage & D3DUSAGE_RENDERTARGET) && !sHas(kTargets, (int)(sizeof(kTargets) / sizeof(kTargets[0])), checkFormat))
    return D3DERR_NOTAVAILABLE;
  // Either list will do. With the defaults X8R8G8B8 passes through the display list and A4R4G4B4
  // through the texture list, while R8G8B8 is in neither and is refused.
  if (usage & D3DUSAGE_RENDERTARGET)
    return sHas(d->displayFormats, d->numDisplayFormats, checkFormat) ||
                   sHas(d->textureFormats, d->numTextureFormats, checkFormat)
               ? D3D_OK
               : D3DERR_NOTAVAILABLE;
  return sHas(d->textureFormats, d->numTextureFormats, checkFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

// Whether the fixture's size rule lets the depth format go with the colour.
static bool sSizesMatch(const KorD3DDeviceFixture *d, D3DFORMAT colour, D3DFORMAT depth)
{
  // Off in the default fixture, where any depth format goes with any colour format.
  if (!d->depthMatchesColourSize)
    return true;
  // Formats are sorted only into 16-bit and the rest. D16 with R5G6B5 matches; D24S8 with R5G6B5
  // does not.
  const bool depth16 = depth == D3DFMT_D16_LOCKABLE || depth == D3DFMT_D16 || depth == D3DFMT_D15S1;
  const bool colour16 = colour == D3DFMT_R5G6B5 || colour == D3DFMT_X1R5G5B5 || colour == D3DFMT_A1R5G5B5 ||
                        colour == D3DFMT_A4R4G4B4 || colour == D3DFMT_X4R4G4B4;
  return depth16 == colour16;
}

HRESULT CFactory::mfCheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                           D3DFORMAT renderTargetFormat, D3DFORMAT depthStencilFormat)
{
  const KorD3DDeviceFixture *d = mfDeviceFixture(adapter, type);
  if (!d || !sHas(d->depthFormats, d->numDepthFormats, depthStencilFormat) ||
      !sSizesMatch(d, renderTargetFormat, depthStencilFormat))
    return D3DERR_NOTAVAILABLE;
  return D3D_OK;
}

HRESULT CFactory::mfGetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS8 *out)
{
  const KorD3DDeviceFixture *d = mfDeviceFixture(adapter, type);
  // Tested before the device, so a null out gives D3DERR_INVALIDCALL even when the device does not
  // exist.
  if (!out)
    return D3DERR_INVALIDCALL;
  if (!d)
    return D3DERR_NOTAVAILABLE;
  *out = d->caps;
  // Set on the caller's copy, so the ordinal follows the adapter asked for whatever the fixture's
  // caps hold.
  out->AdapterOrdinal = adapter;
  return D3D_OK;
}

// Checks the parameters and fills in missing ones in place. The adapter and d must already have
// been validated by mfDeviceFixture, as the adapter is used as an index unchecked.
HRESULT CFactory::mfCheckParams(UINT adapter, const KorD3DDeviceFixture *d, HWND focusWindow,
                                D3DPRESENT_PARAMETERS *p)
{
  if (!p->hDeviceWindow && !focusWindow)
    return D3DERR_INVALIDCALL;
  if (p->BackBufferCount > 3)
    return D3DERR_INVALIDCALL;
  KorD3DAdapterFixture &a = sGetFixture().adapters[adapter];
  // Only windowed devices get a missing format or size filled in; a full-screen request with a
  // zero size fails the size check further down.
  if (p->Windowed) {
    if (!(d->caps.Caps2 & D3DCAPS2_CANRENDERWINDOWED))
      return D3DERR_NOTAVAILABLE;
    if (p->BackBufferFormat == D3DFMT_UNKNOWN)
      p->BackBufferFormat = a.desktop.Format;
    // One missing dimension replaces both: 640x0 in a window with an 800x600 client area becomes
    // 800x600. An empty client area leaves zeros, which are refused below.
    if (!p->BackBufferWidth || !p->BackBufferHeight) {
      RECT r = {0, 0, 0, 0};
      GetClientRect(p->hDeviceWindow ? p->hDeviceWindow : focusWindow, &r);
      p->BackBufferWidth = r.right - r.left;
      p->BackBufferHeight = r.bottom - r.top;
    }
  }
  // Comes after the defaults are filled in, so a format taken from the desktop must be in the
  // device's list as well.
  if (!sHas(d->displayFormats, d->numDisplayFormats, p->BackBufferFormat))
    return D3DERR_INVALIDCALL;
  if (p->BackBufferWidth == 0 || p->BackBufferHeight == 0 || p->BackBufferWidth > 4096 || p->BackBufferHeight > 4096)
    return D3DERR_INVALIDCALL;
  if (p->EnableAutoDepthStencil && (!sHas(d->depthFormats, d->numDepthFormats, p->AutoDepthStencilFormat) ||
                                   !sSizesMatch(d, p->BackBufferFormat, p->AutoDepthStencilFormat)))
    return D3DERR_INVALIDCALL;
  // The caller sees this 1 too, because mfCreateDevice copies the parameters back on success.
  if (p->BackBufferCount == 0)
    p->BackBufferCount = 1;
  // A multisampled back buffer cannot be locked.
  if ((p->Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) && p->MultiSampleType != D3DMULTISAMPLE_NONE)
    return D3DERR_INVALIDCALL;
  return D3D_OK;
}

HRESULT CFactory::mfCreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviour,
                                 D3DPRESENT_PARAMETERS *params, IDirect3DDevice8 **out)
{
  if (!out || !params)
    return D3DERR_INVALIDCALL;
  *out = nullptr;
  const KorD3DDeviceFixture *d = mfDeviceFixture(adapter, type);
  if (!d)
    return D3DERR_NOTAVAILABLE;
  // A result set in the fixture wins over the checks below, so it is returned even for parameters
  // that would be refused.
  if (d->createResult != D3D_OK)
    return d->createResult;
  // Exactly one kind of vertex processing, and hardware only where the caps have it.
  DWORD vp = behaviour & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                          D3DCREATE_MIXED_VERTEXPROCESSING);
  // Comparing for equality refuses none of the three flags as well as two or more of them at once.
  if (vp != D3DCREATE_SOFTWARE_VERTEXPROCESSING && vp != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
      vp != D3DCREATE_MIXED_VERTEXPROCESSING)
    return D3DERR_INVALIDCALL;
  // Mixed processing needs the hardware cap just as hardware processing does.
  if (vp != D3DCREATE_SOFTWARE_VERTEXPROCESSING && !(d->caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT))
    return D3DERR_INVALIDCALL;
  if ((behaviour & D3DCREATE_PUREDEVICE) && !(d->caps.DevCaps & D3DDEVCAPS_PUREDEVICE))
    return D3DERR_INVALIDCALL;
  if (gbSwitchedAway)
    return D3DERR_NOTAVAILABLE;
  // The checks work on a copy, so a refused call leaves the caller's parameters as they were; only
  // success writes the filled-in values back.
  D3DPRESENT_PARAMETERS p = *params;
  HRESULT hr = mfCheckParams(adapter, d, focusWindow, &p);
  if (FAILED(hr))
    return hr;
  *params = p;
  *out = new CDevice(this, adapter, type, focusWindow, behaviour, p, d->caps);
  return D3D_OK;
}

} // namespace kord3d

using namespace kord3d;

KORD3D8_API IDirect3D8 *Direct3DCreate8(UINT sdkVersion)
{
  // Recorded before the version is looked at, so refused calls are in the journal too.
  if (gfRecording()) {
    std::string line = "Direct3DCreate8";
    sFormat(line, sdkVersion);
    gfRecord(line);
  }
  // A non-zero missing field in the fixture makes creation return null even for the right SDK
  // version.
  if (sdkVersion != D3D_SDK_VERSION || sGetFixture().missing)
    return nullptr;
  return new CFactory;
}

// Puts the fixture, journal, failures and switches back to their starting values. The fixture is
// rewritten in place, so pointers from KorD3DGetFixture stay valid, and gLive is left alone
// because it counts objects that may still exist.
KORD3D8_API void KorD3DReset()
{
  sDefaultFixture(sFixture);
  sbFixtureSet = true;
  gbRecording = false;
  sJournal.clear();
  sJournalData.clear();
  sFailures.clear();
  gbFailuresAsked = false;
  gbSwitchedAway = 0;
  gbDrawing = 1;
  gbDebugRuntime = 1;
  gMakeCurrentFailures = 0;
  gbStateCaching = 1;
  gbFramebufferObjects = 1;
  gRefusedFramebuffers = gFailedTargetContexts = 0;
}

KORD3D8_API KorD3DFixture *KorD3DGetFixture() { return &sGetFixture(); }

KORD3D8_API void KorD3DSetRecording(int on) { gbRecording = on != 0; }
KORD3D8_API int KorD3DNumCalls() { return (int)sJournal.size(); }
// The pointer belongs to the journal and holds only until the journal is cleared or another line
// is added. An index out of range gives an empty string.
KORD3D8_API const char *KorD3DCall(int index)
{
  return index >= 0 && index < (int)sJournal.size() ? sJournal[index].c_str() : "";
}
// Lines and bytes go together: the bytes are keyed by line index and would otherwise attach
// themselves to new lines.
KORD3D8_API void KorD3DClearCalls()
{
  sJournal.clear();
  sJournalData.clear();
}
KORD3D8_API const void *KorD3DCallData(int index, int *bytes)
{
  // A negative index is sent straight to "not found" instead of being converted to a huge size_t.
  // A line without bytes gives null and a size of 0.
  auto it = index >= 0 ? sJournalData.find((size_t)index) : sJournalData.end();
  if (bytes)
    *bytes = it == sJournalData.end() ? 0 : (int)it->second.size();
  return it == sJournalData.end() ? nullptr : it->second.data();
}
// Counts lines that are the name alone or the name followed by a space, so "Clear" counts "Clear
// 1" but not "ClearAll". The name must not be null.
KORD3D8_API int KorD3DCountCalls(const char *name)
{
  int n = 0;
  size_t len = strlen(name);
  for (const std::string &line : sJournal)
    if (line.compare(0, len, name) == 0 && (line.size() == len || line[len] == ' '))
      n++;
  return n;
}

KORD3D8_API void KorD3DFailCall(const char *name, HRESULT hr, int count)
{
  // A count of 0 takes the failure back; any other count replaces what was set for that name,
  // including what was left of it.
  if (count == 0)
    sFailures.erase(name);
  else
    sFailures[name] = {hr, count};
  gbFailuresAsked = gbFailuresAsked || count != 0;
}

// Goes through gfSetSwitchedAway, while the setters below write their globals directly.
KORD3D8_API void KorD3DSetSwitchedAway(int away) { gfSetSwitchedAway(away); }
KORD3D8_API void KorD3DSetDrawing(int on) { gbDrawing = on != 0; }
KORD3D8_API void KorD3DSetDebugRuntime(int on) { gbDebugRuntime = on != 0; }
KORD3D8_API void KorD3DFailMakeCurrent(int count) { gMakeCurrentFailures = count; }
KORD3D8_API void KorD3DSetStateCaching(int on) { gbStateCaching = on != 0; }
KORD3D8_API void KorD3DSetFramebufferObjects(int on) { gbFramebufferObjects = on != 0; }
KORD3D8_API void KorD3DRefuseFramebuffers(int count) { gRefusedFramebuffers = count; }
KORD3D8_API void KorD3DFailTargetContexts(int count) { gFailedTargetContexts = count; }
// Hands out a snapshot, which does not follow later changes to the counts.
KORD3D8_API void KorD3DGetLive(KorD3DLive *out)
{
  if (out)
    *out = gLive;
}
