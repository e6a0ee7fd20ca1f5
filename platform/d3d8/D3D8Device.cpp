// The device of the Direct3D 8 stand-in: the state it keeps, the objects it
// makes, and the calls it forwards to its drawing half.
#include <algorithm>
#ifdef __SSE2__
#include <emmintrin.h>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#endif

#include "D3D8Internal.h"

namespace kord3d {

namespace {

// Holds the living devices in order of creation. The constructor appends and the destructor
// removes, so gfSetSwitchedAway, KorD3DGetDevice and KorD3DGetState find no destroyed device here.
// The list takes no references.
std::vector<CDevice *> sDevices;

// Clears the whole matrix first, so only the four diagonal cells need a value of their own.
void sIdentity(D3DMATRIX &m)
{
  memset(&m, 0, sizeof m);
  m.m[0][0] = m.m[1][1] = m.m[2][2] = m.m[3][3] = 1;
}

// Float render states travel through the DWORD array as raw bits, so 1.0f is stored as 0x3F800000
// and not as the integer 1. memcpy takes the bits over without breaking the aliasing rules.
DWORD sFloatBits(float f)
{
  DWORD d;
  memcpy(&d, &f, 4);
  return d;
}

// The device's defaults, as a new device starts.
void sDefaultState(KorD3DState &s)
{
  // Writes only the defaults set here and leaves every other state as it was, so the caller must
  // have zeroed the struct beforehand, as mfStartState does.
  DWORD *rs = s.renderStates;
  rs[D3DRS_ZENABLE] = D3DZB_TRUE;
  rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
  rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
  rs[D3DRS_ZWRITEENABLE] = 1;
  rs[D3DRS_LASTPIXEL] = 1;
  rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
  rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
  rs[D3DRS_CULLMODE] = D3DCULL_CCW;
  rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
  rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_FOGEND] = sFloatBits(1.0f);
  rs[D3DRS_FOGDENSITY] = sFloatBits(1.0f);
  rs[D3DRS_STENCILFAIL] = rs[D3DRS_STENCILZFAIL] = rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
  rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_STENCILMASK] = rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFF;
  rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
  rs[D3DRS_CLIPPING] = 1;
  rs[D3DRS_LIGHTING] = 1;
  rs[D3DRS_COLORVERTEX] = 1;
  rs[D3DRS_LOCALVIEWER] = 1;
  rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
  rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
  rs[D3DRS_POINTSIZE] = sFloatBits(1.0f);
  rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFF;
  rs[D3DRS_COLORWRITEENABLE] = 0xF;
  rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
  for (int i = 0; i < 8; i++) {
    DWORD *ts = s.stageStates[i];
    // Only stage 0 starts active. The other stages start with D3DTOP_DISABLE for both color and
    // alpha, so a texture set on stage 1 has no effect until its operation is changed.
    ts[D3DTSS_COLOROP] = i == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    ts[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    ts[D3DTSS_COLORARG2] = D3DTA_CURRENT;
    ts[D3DTSS_ALPHAOP] = i == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    ts[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    ts[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    ts[D3DTSS_TEXCOORDINDEX] = i;
    ts[D3DTSS_ADDRESSU] = ts[D3DTSS_ADDRESSV] = ts[D3DTSS_ADDRESSW] = D3DTADDRESS_WRAP;
    ts[D3DTSS_MAGFILTER] = ts[D3DTSS_MINFILTER] = D3DTEXF_POINT;
    ts[D3DTSS_MIPFILTER] = D3DTEXF_NONE;
    ts[D3DTSS_MAXANISOTROPY] = 1;
  }
  sIdentity(s.world);
  sIdentity(s.view);
  sIdentity(s.projection);
  // Multiplying by 257 spreads 8 bits evenly over 16: 0 stays 0, 128 becomes 32896 and 255 becomes
  // 65535, a linear ramp that reaches both ends.
  for (int i = 0; i < 256; i++)
    s.gamma.red[i] = s.gamma.green[i] = s.gamma.blue[i] = (WORD)(i * 257);
}

} // namespace

// The order matters: mfMakeSurfaces reads the present parameters that mfStartState puts into
// mState, and changes a default set there. The device joins sDevices last, when its state and
// surfaces exist. The reference on the factory lasts until the destructor.
CDevice::CDevice(CFactory *factory, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behaviour,
                 const D3DPRESENT_PARAMETERS &params, const D3DCAPS8 &caps)
  : mpFactory(factory), mCaps(caps)
{
  gLive.devices++;
  factory->AddRef();
  // Palettes are cleared here and not in mfStartState, so their entries survive a Reset while the
  // rest of the state goes back to its defaults.
  memset(mPalettes, 0, sizeof mPalettes);
  mfStartState(adapter, type, focus, behaviour, params);
  mfMakeSurfaces();
  sDevices.push_back(this);
}

// Every state as a new device has it.
void CDevice::mfStartState(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behaviour,
                           const D3DPRESENT_PARAMETERS &params)
{
  // Wipes the texture, stream and index pointers without releasing them, so a live device must
  // call mfReleaseBound first. The params argument must not refer to mState.params, which this
  // line would zero before it is copied.
  memset(&mState, 0, sizeof mState);
  mState.adapter = adapter;
  mState.type = type;
  mState.focusWindow = focus;
  mState.behaviour = behaviour;
  mState.params = params;
  sDefaultState(mState);
  mState.renderStates[D3DRS_SOFTWAREVERTEXPROCESSING] = (behaviour & D3DCREATE_SOFTWARE_VERTEXPROCESSING) ? 1 : 0;
}

// Lets go of the textures and buffers set on the device.
void CDevice::mfReleaseBound()
{
  // Drops the references but leaves the pointers in mState as they are. The caller must overwrite
  // or abandon the state afterwards: mfReset runs mfStartState next, and the destructor ends the
  // object.
  for (int i = 0; i < 8; i++)
    if (mState.textures[i])
      mState.textures[i]->Release();
  if (mState.streamSource)
    mState.streamSource->Release();
  if (mState.indices)
    mState.indices->Release();
}

// Bound resources and surfaces go first, while the device is still whole. The factory reference
// goes near the end, since it may be the one that keeps the factory alive.
CDevice::~CDevice()
{
  mfReleaseBound();
  mfFreeSurfaces();
  sDevices.erase(std::remove(sDevices.begin(), sDevices.end(), this), sDevices.end());
  mpFactory->Release();
  gLive.devices--;
}

// The back buffer and depth surface of the present parameters, the target
// they make, and the drawing half of that size.
void CDevice::mfMakeSurfaces()
{
  const D3DPRESENT_PARAMETERS &params = mState.params;
  mState.viewport = {0, 0, params.BackBufferWidth, params.BackBufferHeight, 0, 1};
  // Replaces the default from sDefaultState: depth testing starts on only when the device has an
  // automatic depth surface. This is why mfMakeSurfaces has to run after mfStartState.
  mState.renderStates[D3DRS_ZENABLE] = params.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
  mpBackBuffer = new CSurface(this, CSurface::SK_BackBuffer, params.BackBufferFormat, params.BackBufferWidth,
                              params.BackBufferHeight, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, nullptr, nullptr);
  if (params.EnableAutoDepthStencil)
    mpDepth = new CSurface(this, CSurface::SK_Depth, params.AutoDepthStencilFormat, params.BackBufferWidth,
                           params.BackBufferHeight, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, nullptr, nullptr);
  // The back buffer now carries two references, one for mpBackBuffer and one for mpRenderTarget,
  // and the depth surface is counted the same way. mfFreeSurfaces releases each pointer separately
  // and mfOutsideRefs subtracts both.
  mpRenderTarget = mpBackBuffer;
  mpRenderTarget->AddRef();
  mpRenderDepth = mpDepth;
  if (mpRenderDepth)
    mpRenderDepth->AddRef();
  // The drawing half is made last, when the surfaces and the viewport of the device it receives
  // are set. With gbDrawing off mpGL stays null, and the calls still check their arguments and
  // keep state and counts.
  mpGL = gbDrawing ? gfCreateGLDraw(this) : nullptr;
}

void CDevice::mfFreeSurfaces()
{
  // The targets' bytes go with them.
  gfGLDropDrawn(mpGL);
  // Each of the four pointers owns a reference of its own, even where two name the same surface,
  // so each one is released. Nulling them matters for mfMakeSurfaces, which leaves mpDepth
  // untouched when no automatic depth surface is asked for.
  for (CSurface **s : {&mpRenderTarget, &mpRenderDepth, &mpBackBuffer, &mpDepth}) {
    if (*s)
      (*s)->Release();
    *s = nullptr;
  }
  gfDestroyGLDraw(mpGL);
  mpGL = nullptr;
}

// Counts the references held by anyone but the device. AddRef returns the raised count, so one
// less is the present count, and the Release undoes the probe. A back buffer that is also the
// target has a count of 2 and own is 2, giving 0; after one mfGetBackBuffer the count is 3 and the
// result 1.
int CDevice::mfOutsideRefs(CSurface *surface) const
{
  if (!surface)
    return 0;
  int refs = (int)surface->AddRef() - 1;
  surface->Release();
  int own = 1 + (mpRenderTarget == surface) + (mpRenderDepth == surface);
  return refs - own;
}

// Keeps the device's list of default-pool resources. An entry in it blocks mfReset and has its
// bytes dropped by gfSetSwitchedAway, so a resource has to be taken out before it is destroyed.
void gfTrackDefault(CDevice *device, CDefaultResource *resource, bool alive)
{
  std::vector<CDefaultResource *> &list = device->mDefaults;
  if (alive)
    list.push_back(resource);
  else
    list.erase(std::remove(list.begin(), list.end(), resource), list.end());
}

// Drives mLost for every device: 0 is working, 1 is lost while switched away, 2 is back but
// waiting for a Reset. Leaving sets 1 from any value, and returning turns 1 into 2. Only a
// successful mfReset brings back 0.
void gfSetSwitchedAway(int away)
{
  gbSwitchedAway = away != 0;
  for (CDevice *d : sDevices) {
    if (away) {
      d->mLost = 1;
      // What was drawn into a target and not yet read goes with its bytes.
      gfGLDropDrawn(d->mpGL);
      for (CDefaultResource *r : d->mDefaults)
        r->mfLoseBytes();
    } else if (d->mLost) {
      d->mLost = 2;
    }
  }
}

HRESULT CDevice::mfTestCooperativeLevel()
{
  // A caller polls this until D3DERR_DEVICENOTRESET appears and then calls mfReset, which refuses
  // to work while the answer is still D3DERR_DEVICELOST.
  return mLost == 1 ? D3DERR_DEVICELOST : mLost == 2 ? D3DERR_DEVICENOTRESET : D3D_OK;
}

// A fixed 64 MB, 67108864 bytes, whatever has been created so far.
UINT CDevice::mfGetAvailableTextureMem() { return 64u << 20; }

HRESULT CDevice::mfGetDirect3D(IDirect3D8 **out)
{
  if (!out)
    return D3DERR_INVALIDCALL;
  // The caller receives a reference of its own and must release it.
  mpFactory->AddRef();
  *out = mpFactory;
  return D3D_OK;
}

HRESULT CDevice::mfGetDeviceCaps(D3DCAPS8 *out)
{
  if (!out)
    return D3DERR_INVALIDCALL;
  *out = mCaps;
  return D3D_OK;
}

HRESULT CDevice::mfGetDisplayMode(D3DDISPLAYMODE *out)
{
  if (!out)
    return D3DERR_INVALIDCALL;
  // A full-screen device reports its back buffer's size and format with a refresh rate of 60. A
  // windowed one has no mode of its own, so the adapter is asked for the desktop's. The format
  // checks for textures and targets build on this answer.
  D3DDISPLAYMODE m = {mState.params.BackBufferWidth, mState.params.BackBufferHeight, 60,
                      mState.params.BackBufferFormat};
  if (mState.params.Windowed)
    mpFactory->mfGetAdapterDisplayMode(mState.adapter, &m);
  *out = m;
  return D3D_OK;
}

// Runs in three steps: refuse while resources are outstanding, check the parameters on a copy,
// then rebuild surfaces and state. Nothing is freed before the checks have passed, so a failed
// call leaves the old surfaces and state in place and changes only mLost.
HRESULT CDevice::mfReset(D3DPRESENT_PARAMETERS *params)
{
  if (!params)
    return D3DERR_INVALIDCALL;
  if (mLost == 1)
    return D3DERR_DEVICELOST;
  // A Reset that fails leaves the device lost until one succeeds: Present
  // answers D3DERR_DEVICELOST, nothing draws. Nothing else keeps it from
  // being reset, so the cooperative test answers D3DERR_DEVICENOTRESET.
  // Everything in video memory must have been let go first: default-pool
  // resources and what the caller holds of the back buffer and depth surface.
  if (!mDefaults.empty() || mfOutsideRefs(mpBackBuffer) > 0 || mfOutsideRefs(mpDepth) > 0 ||
      (mpRenderTarget && mpRenderTarget != mpBackBuffer) || (mpRenderDepth && mpRenderDepth != mpDepth)) {
    // This applies to a working device as well: one forgotten default-pool resource turns mLost
    // from 0 to 2, and drawing and Present stop until a later Reset succeeds. A tracked resource
    // counts even if it is merely bound to the device, since mfReleaseBound runs further down.
    mLost = 2;
    return D3DERR_INVALIDCALL;
  }
  // The factory's check gets a copy, so the caller's structure changes only when the parameters
  // are accepted.
  D3DPRESENT_PARAMETERS p = *params;
  HRESULT hr = mpFactory->mfCheckParams(mState.adapter, mpFactory->mfDeviceFixture(mState.adapter, mState.type),
                                        mState.focusWindow, &p);
  if (FAILED(hr)) {
    mLost = 2;
    return hr;
  }
  *params = p;
  // New buffers, and every state as a new device has it (the counts go on).
  mfFreeSurfaces();
  mfReleaseBound();
  // The copy still holds the pointers just released by mfReleaseBound, so only its plain values
  // may be used. mfStartState wipes mState, which is why they are passed from the copy.
  const KorD3DState kept = mState;
  mfStartState(kept.adapter, kept.type, kept.focusWindow, kept.behaviour, p);
  // Only the three counts are carried over. inScene is not, so a Reset inside a scene ends it and
  // the next draw needs a new BeginScene.
  mState.scenes = kept.scenes;
  mState.presents = kept.presents;
  mState.primitives = kept.primitives;
  mfMakeSurfaces();
  mLost = 0;
  return D3D_OK;
}

HRESULT CDevice::mfPresent(const RECT *source, const RECT *dest, HWND destWindow, const RGNDATA *dirty)
{
  // Both lost values give the same answer here; mfTestCooperativeLevel is what tells them apart.
  // Refused calls do not raise the count of presents.
  if (mLost)
    return D3DERR_DEVICELOST;
  // Present between BeginScene and EndScene is an invalid call (Wine presents).
  if (mState.inScene)
    return D3DERR_INVALIDCALL;
  mState.presents++;
  if (mpGL)
    gfGLPresent(mpGL, destWindow ? destWindow : mfPresentWindow());
  return D3D_OK;
}

HRESULT CDevice::mfGetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface8 **out)
{
  if (!out)
    return D3DERR_INVALIDCALL;
  *out = nullptr;
  // There is one back buffer object whatever the count asked for: with a BackBufferCount of 2,
  // index 0 and index 1 both return it. The caller must release the reference, or mfReset will
  // refuse.
  if (index >= mState.params.BackBufferCount)
    return D3DERR_INVALIDCALL;
  mpBackBuffer->AddRef();
  *out = mpBackBuffer;
  return D3D_OK;
}

void CDevice::mfSetGammaRamp(DWORD flags, const D3DGAMMARAMP *ramp)
{
  // The call has no result to report an error with, so a null ramp is ignored and the old one
  // stays. gammaSets counts the ramps accepted, which shows a repeated set of the same ramp too.
  if (!ramp)
    return;
  mState.gamma = *ramp;
  mState.gammaFlags = flags;
  mState.gammaSets++;
}

void CDevice::mfGetGammaRamp(D3DGAMMARAMP *out)
{
  if (out)
    *out = mState.gamma;
}

// A texture is made only in a format the adapter lists for it (what
// CheckDeviceFormat answers for that usage), render targets and dynamic
// textures only in video memory, dynamic ones only where the caps allow.
bool CDevice::mfTextureUsageOK(DWORD usage, D3DFORMAT format, D3DPOOL pool, D3DRESOURCETYPE type)
{
  if (!gfFormatKnown(format))
    return false;
  if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DYNAMIC)) && pool != D3DPOOL_DEFAULT)
    return false;
  if ((usage & D3DUSAGE_DYNAMIC) && !(mCaps.Caps2 & D3DCAPS2_DYNAMICTEXTURES))
    return false;
  D3DDISPLAYMODE mode;
  mfGetDisplayMode(&mode);
  // Only the render target and depth bits go on to the format check. The dynamic bit has been
  // settled above from the pool and the caps. The display mode's format is part of the question,
  // so the answer can differ between windowed and full-screen devices.
  return SUCCEEDED(mpFactory->mfCheckDeviceFormat(mState.adapter, mState.type, mode.Format,
                                                   usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL), type,
                                                   format));
}

// The sizes the caps allow: with POW2 both sides are powers of 2, unless
// NONPOW2CONDITIONAL allows others for a texture of one level; with
// SQUAREONLY both sides are equal.
bool CDevice::mfTextureSizeOK(UINT width, UINT height, UINT levels) const
{
  const DWORD caps = mCaps.TextureCaps;
  // A power of 2 shares no bit with the number below it: 256 & 255 is 0, while 100 & 99 is 96.
  // Zero would pass too, so mfCreateTexture refuses it before calling here.
  const bool pow2 = !(width & (width - 1)) && !(height & (height - 1));
  // levels is the caller's raw argument. A 100 by 60 texture passes under the conditional cap with
  // levels 1, but not with levels 0, which asks for a full mip chain.
  if ((caps & D3DPTEXTURECAPS_POW2) && !pow2 && !((caps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) && levels == 1))
    return false;
  return !(caps & D3DPTEXTURECAPS_SQUAREONLY) || width == height;
}

// The result is nulled before the other checks, so a refused call never leaves an old pointer in
// the caller's variable. The other creating methods do the same.
HRESULT CDevice::mfCreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                 IDirect3DTexture8 **out)
{
  if (!out)
    return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (!width || !height || width > mCaps.MaxTextureWidth || height > mCaps.MaxTextureHeight ||
      !mfTextureSizeOK(width, height, levels) || !mfTextureUsageOK(usage, format, pool, D3DRTYPE_TEXTURE))
    return D3DERR_INVALIDCALL;
  *out = new CTexture(this, width, height, levels, usage, format, pool);
  return D3D_OK;
}

HRESULT CDevice::mfCreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                     IDirect3DCubeTexture8 **out)
{
  if (!out)
    return D3DERR_INVALIDCALL;
  *out = nullptr;
  // A cube has square faces, so one edge length stands for both sides and is held against the
  // maximum texture width.
  if (!edge || edge > mCaps.MaxTextureWidth || !(mCaps.TextureCaps & D3DPTEXTURECAPS_CUBEMAP) ||
      !mfTextureUsageOK(usage, format, pool, D3DRTYPE_CUBETEXTURE))
    return D3DERR_INVALIDCALL;
  *out = new CCubeTexture(this, edge, levels, usage, format, pool);
  return D3D_OK;
}

HRESULT CDevice::mfCreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer8 **out)
{
  if (!out)
    return D3DERR_INVALIDCALL;
  *out = nullptr;
  // Empty buffers are refused, and 64 MB is the largest size accepted, the same figure
  // mfGetAvailableTextureMem reports.
  if (!length || length > (64u << 20))
    return D3DERR_INVALIDCALL;
  *out = new CVertexBuffer(this, length, usage, fvf, pool);
  return D3D_OK;
}

HRESULT CDevice::mfCreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                     IDirect3DIndexBuffer8 **out)
{
  if (!out)
    return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (!length || length > (64u << 20) || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32))
    return D3DERR_INVALIDCALL;
  *out = new CIndexBuffer(this, length, usage, format, pool);
  return D3D_OK;
}

// A render target in a format the adapter draws into, in video memory; this
// device offers no multisampling, so a multisampled one (never lockable on
// any device) is refused with the rest.
HRESULT CDevice::mfCreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                      BOOL lockable, IDirect3DSurface8 **out)
{
  if (!out)
    return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (!width || !height || width > 4096 || height > 4096 || !gfFormatKnown(format) ||
      multiSample != D3DMULTISAMPLE_NONE)
    return D3DERR_INVALIDCALL;
  // The format is asked for as a render target surface, not as a texture, so a format that works
  // for one may still be refused for the other.
  D3DDISPLAYMODE mode;
  mfGetDisplayMode(&mode);
  if (FAILED(mpFactory->mfCheckDeviceFormat(mState.adapter, mState.type, mode.Format, D3DUSAGE_RENDERTARGET,
                                            D3DRTYPE_SURFACE, format)))
    return D3DERR_INVALIDCALL;
  *out = new CTargetSurface(this, format, width, height, lockable != 0);
  return D3D_OK;
}

HRESULT CDevice::mfCreateImageSurface(UINT width, UINT height, D3DFORMAT format, IDirect3DSurface8 **out)
{
  if (!out)
    return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (!width || !height || width > 4096 || height > 4096 || !gfFormatKnown(format))
    return D3DERR_INVALIDCALL;
  *out = new CSurface(this, CSurface::SK_Image, format, width, height, 0, D3DPOOL_SYSTEMMEM, nullptr, nullptr);
  return D3D_OK;
}

HRESULT CDevice::mfCopyRects(IDirect3DSurface8 *source, const RECT *sourceRects, UINT count, IDirect3DSurface8 *dest,
                             const POINT *destPoints)
{
  CSurface *s = static_cast<CSurface *>(source);
  CSurface *d = static_cast<CSurface *>(dest);
  if (!s || !d || s->mDesc.Format != d->mDesc.Format || !s->mpLevel || !d->mpLevel)
    return D3DERR_INVALIDCALL;
  // Depth surfaces are not copied; the back buffer gives what was drawn.
  if (s->mKind == CSurface::SK_Depth || d->mKind == CSurface::SK_Depth || d->mKind == CSurface::SK_BackBuffer)
    return D3DERR_INVALIDCALL;
  // The memcpy below reads the surfaces' bytes, so pixels that exist only in the drawing half must
  // be brought over first: by a read of the back buffer's color, or by resolving the current
  // target.
  if (s->mKind == CSurface::SK_BackBuffer && mpGL)
    gfGLReadColor(mpGL, s->mpLevel, s->mDesc.Format);
  else if (s == mpRenderTarget)
    gfGLResolveTarget(mpGL);
  RECT whole = {0, 0, (LONG)s->mDesc.Width, (LONG)s->mDesc.Height};
  // Without source rectangles the count is ignored and the whole surface is copied once;
  // destPoints[0] still places it if given. Without destination points each rectangle lands at its
  // own position.
  UINT n = sourceRects ? count : 1;
  UINT texel = gfFormatPitch(s->mDesc.Format, 1);
  // Four rows of pixels take four rows of bytes in a plain format. Block formats pack them into
  // fewer, and the row arithmetic below would then miss its place.
  if (gfFormatRows(s->mDesc.Format, 4) != 4)
    return D3DERR_INVALIDCALL; // block formats are copied by whole levels only
  for (UINT i = 0; i < n; i++) {
    RECT r = sourceRects ? sourceRects[i] : whole;
    POINT p = destPoints ? destPoints[i] : POINT{r.left, r.top};
    if (r.left < 0 || r.top < 0 || r.right > (LONG)s->mDesc.Width || r.bottom > (LONG)s->mDesc.Height ||
        r.left >= r.right || r.top >= r.bottom || p.x < 0 || p.y < 0 ||
        p.x + (r.right - r.left) > (LONG)d->mDesc.Width || p.y + (r.bottom - r.top) > (LONG)d->mDesc.Height)
      return D3DERR_INVALIDCALL;
    // Copies row by row because the two pitches may differ. With 4-byte texels, a rectangle
    // starting at (5, 5) and a point (10, 20), source row 5 from byte 20 goes to destination row
    // 20 at byte 40.
    for (LONG y = r.top; y < r.bottom; y++)
      memcpy(&d->mpLevel->mBytes[(size_t)(p.y + y - r.top) * d->mpLevel->mPitch + (size_t)p.x * texel],
             &s->mpLevel->mBytes[(size_t)y * s->mpLevel->mPitch + (size_t)r.left * texel],
             (size_t)(r.right - r.left) * texel);
  }
  // The raised generation is the mark on the texture that its bytes have changed.
  if (d->mpContainer)
    static_cast<CTexture *>(d->mpContainer)->mGeneration++;
  return D3D_OK;
}

// A null target keeps the current one, but a null depth takes the depth surface away. All checks
// come before the first change, so a refused call leaves target, depth and viewport as they were.
HRESULT CDevice::mfSetRenderTarget(IDirect3DSurface8 *target, IDirect3DSurface8 *depth)
{
  CSurface *t = static_cast<CSurface *>(target);
  CSurface *d = static_cast<CSurface *>(depth);
  if (t && !(t->mDesc.Usage & D3DUSAGE_RENDERTARGET))
    return D3DERR_INVALIDCALL;
  if (d && !(d->mDesc.Usage & D3DUSAGE_DEPTHSTENCIL))
    return D3DERR_INVALIDCALL;
  // The depth surface must cover the whole target and go with its format.
  const CSurface *drawn = t ? t : mpRenderTarget;
  // A depth surface may be larger than the target but not smaller: 1024 by 768 serves a 640 by 480
  // target, and the reverse is refused.
  if (d && (d->mDesc.Width < drawn->mDesc.Width || d->mDesc.Height < drawn->mDesc.Height))
    return D3DERR_INVALIDCALL;
  if (d) {
    D3DDISPLAYMODE mode;
    mfGetDisplayMode(&mode);
    if (FAILED(mpFactory->mfCheckDepthStencilMatch(mState.adapter, mState.type, mode.Format, drawn->mDesc.Format,
                                                   d->mDesc.Format)))
      return D3DERR_INVALIDCALL;
  }
  // What was drawn into the target goes into its bytes while it lives: the
  // device may hold the last reference to it.
  if (mpGL)
    gfGLResolveTarget(mpGL);
  if (t) {
    // The new surface gains its reference before the old one loses its own. Setting the current
    // target again would otherwise risk destroying it in between.
    t->AddRef();
    mpRenderTarget->Release();
    mpRenderTarget = t;
  }
  if (d)
    d->AddRef();
  if (mpRenderDepth)
    mpRenderDepth->Release();
  mpRenderDepth = d;
  // Every successful call puts the viewport back to the whole target with depth 0 to 1, even if
  // the target is unchanged, so a caller's viewport must be set afterwards.
  mState.viewport = {0, 0, mpRenderTarget->mDesc.Width, mpRenderTarget->mDesc.Height, 0, 1};
  if (mpGL)
    gfGLSetTarget(mpGL, mpRenderTarget, mpRenderDepth);
  return D3D_OK;
}

HRESULT CDevice::mfGetRenderTarget(IDirect3DSurface8 **out)
{
  if (!out)
    return D3DERR_INVALIDCALL;
  mpRenderTarget->AddRef();
  *out = mpRenderTarget;
  return D3D_OK;
}

HRESULT CDevice::mfGetDepthStencilSurface(IDirect3DSurface8 **out)
{
  if (!out)
    return D3DERR_INVALIDCALL;
  *out = mpRenderDepth;
  // Having no depth surface is reported as not found, with the caller's pointer already null and
  // no reference taken.
  if (!mpRenderDepth)
    return D3DERR_NOTFOUND;
  mpRenderDepth->AddRef();
  return D3D_OK;
}

HRESULT CDevice::mfBeginScene()
{
  // Scenes do not nest: a second begin without an end is refused and not counted. inScene is what
  // the draw calls and mfPresent test.
  if (mState.inScene)
    return D3DERR_INVALIDCALL;
  mState.inScene = 1;
  mState.scenes++;
  return D3D_OK;
}

HRESULT CDevice::mfEndScene()
{
  if (!mState.inScene)
    return D3DERR_INVALIDCALL;
  mState.inScene = 0;
  return D3D_OK;
}

HRESULT CDevice::mfClear(DWORD count, const D3DRECT *rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil)
{
  if ((count && !rects) || !(flags & (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)))
    return D3DERR_INVALIDCALL;
  if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !mpRenderDepth)
    return D3DERR_INVALIDCALL;
  // Only a depth format with stencil bits has a stencil to clear.
  const D3DFORMAT depth = mpRenderDepth ? mpRenderDepth->mDesc.Format : D3DFMT_UNKNOWN;
  if ((flags & D3DCLEAR_STENCIL) && depth != D3DFMT_D15S1 && depth != D3DFMT_D24S8 && depth != D3DFMT_D24X4S4)
    return D3DERR_INVALIDCALL;
  // On a lost device a valid clear still reports success and does nothing. The draw calls treat
  // their lost state the same way.
  if (mpGL && !mLost)
    gfGLClear(mpGL, count, rects, flags, color, z, stencil);
  return D3D_OK;
}

// Maps a transform type to its place in the state, or null for a type that is not kept.
// mfSetTransform accepts such a type and drops the matrix, while mfGetTransform refuses it.
static D3DMATRIX *sTransform(KorD3DState &s, D3DTRANSFORMSTATETYPE state)
{
  switch (state) {
  case D3DTS_WORLD:
    return &s.world;
  case D3DTS_VIEW:
    return &s.view;
  case D3DTS_PROJECTION:
    return &s.projection;
  default:
    return nullptr;
  }
}

HRESULT CDevice::mfSetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX *matrix)
{
  D3DMATRIX *m = sTransform(mState, state);
  if (!matrix)
    return D3DERR_INVALIDCALL;
  if (m) // texture transforms are kept nowhere: nothing here draws with them
    *m = *matrix;
  return D3D_OK;
}

HRESULT CDevice::mfGetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX *out)
{
  D3DMATRIX *m = sTransform(mState, state);
  if (!out || !m)
    return D3DERR_INVALIDCALL;
  *out = *m;
  return D3D_OK;
}

HRESULT CDevice::mfSetViewport(const D3DVIEWPORT8 *viewport)
{
  if (!viewport)
    return D3DERR_INVALIDCALL;
  const D3DVIEWPORT8 &v = *viewport;
  if (v.X + v.Width > mpRenderTarget->mDesc.Width || v.Y + v.Height > mpRenderTarget->mDesc.Height ||
      v.MinZ < 0 || v.MaxZ > 1 || v.MinZ > v.MaxZ)
    return D3DERR_INVALIDCALL;
  // Valid only for the target current at this moment; mfSetRenderTarget replaces it when the
  // target changes.
  mState.viewport = v;
  return D3D_OK;
}

HRESULT CDevice::mfGetViewport(D3DVIEWPORT8 *out)
{
  if (!out)
    return D3DERR_INVALIDCALL;
  *out = mState.viewport;
  return D3D_OK;
}

HRESULT CDevice::mfSetMaterial(const D3DMATERIAL8 *material)
{
  if (!material)
    return D3DERR_INVALIDCALL;
  mState.material = *material;
  return D3D_OK;
}

HRESULT CDevice::mfGetMaterial(D3DMATERIAL8 *out)
{
  if (!out)
    return D3DERR_INVALIDCALL;
  *out = mState.material;
  return D3D_OK;
}

HRESULT CDevice::mfSetLight(DWORD index, const D3DLIGHT8 *light)
{
  // Two limits apply: 8 is the bound for the state's arrays, and the caps may allow fewer lights.
  // The getters test only the 8, so a light above the caps reads back as the zeros from
  // mfStartState.
  if (!light || index >= 8 || index >= mCaps.MaxActiveLights)
    return D3DERR_INVALIDCALL;
  mState.lights[index] = *light;
  return D3D_OK;
}

HRESULT CDevice::mfGetLight(DWORD index, D3DLIGHT8 *out)
{
  if (!out || index >= 8)
    return D3DERR_INVALIDCALL;
  *out = mState.lights[index];
  return D3D_OK;
}

HRESULT CDevice::mfLightEnable(DWORD index, BOOL enable)
{
  if (index >= 8 || index >= mCaps.MaxActiveLights)
    return D3DERR_INVALIDCALL;
  // Any nonzero BOOL is stored as 1, so mfGetLightEnable answers with exactly 0 or 1.
  mState.lightEnabled[index] = enable ? 1 : 0;
  return D3D_OK;
}

HRESULT CDevice::mfGetLightEnable(DWORD index, BOOL *out)
{
  if (!out || index >= 8)
    return D3DERR_INVALIDCALL;
  *out = mState.lightEnabled[index];
  return D3D_OK;
}

HRESULT CDevice::mfSetClipPlane(DWORD index, const float *plane)
{
  // One clip plane is kept, so index 0 is the only one accepted for setting or reading.
  if (!plane || index >= 1)
    return D3DERR_INVALIDCALL;
  memcpy(mState.clipPlane, plane, sizeof mState.clipPlane);
  return D3D_OK;
}

HRESULT CDevice::mfGetClipPlane(DWORD index, float *out)
{
  if (!out || index >= 1)
    return D3DERR_INVALIDCALL;
  memcpy(out, mState.clipPlane, sizeof mState.clipPlane);
  return D3D_OK;
}

HRESULT CDevice::mfSetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
  // The bound protects the array; the value itself is stored unchecked. Float states must arrive
  // as their bits, in the form sFloatBits gives.
  if (state >= KOR_D3D_NUM_RENDERSTATES)
    return D3DERR_INVALIDCALL;
  mState.renderStates[state] = value;
  return D3D_OK;
}

HRESULT CDevice::mfGetRenderState(D3DRENDERSTATETYPE state, DWORD *out)
{
  if (!out || state >= KOR_D3D_NUM_RENDERSTATES)
    return D3DERR_INVALIDCALL;
  *out = mState.renderStates[state];
  return D3D_OK;
}

HRESULT CDevice::mfGetTexture(DWORD stage, IDirect3DBaseTexture8 **out)
{
  if (!out || stage >= 8)
    return D3DERR_INVALIDCALL;
  *out = mState.textures[stage];
  if (*out)
    (*out)->AddRef();
  return D3D_OK;
}

HRESULT CDevice::mfSetTexture(DWORD stage, IDirect3DBaseTexture8 *texture)
{
  if (stage >= 8)
    return D3DERR_INVALIDCALL;
  // The new texture is referenced before the old one is released, so setting the same texture
  // again cannot destroy it. A null texture empties the stage.
  if (texture)
    texture->AddRef();
  if (mState.textures[stage])
    mState.textures[stage]->Release();
  mState.textures[stage] = texture;
  return D3D_OK;
}

HRESULT CDevice::mfGetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD *out)
{
  if (!out || stage >= 8 || type >= KOR_D3D_NUM_STAGESTATES)
    return D3DERR_INVALIDCALL;
  *out = mState.stageStates[stage][type];
  return D3D_OK;
}

HRESULT CDevice::mfSetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
  if (stage >= 8 || type >= KOR_D3D_NUM_STAGESTATES)
    return D3DERR_INVALIDCALL;
  mState.stageStates[stage][type] = value;
  return D3D_OK;
}

HRESULT CDevice::mfSetPaletteEntries(UINT palette, const PALETTEENTRY *entries)
{
  if (!entries || palette >= 16)
    return D3DERR_INVALIDCALL;
  // The generation rises only when the entries really differ. Setting an identical palette again
  // therefore does not look like a change to whoever compares generations.
  if (memcmp(mPalettes[palette], entries, sizeof mPalettes[palette])) {
    memcpy(mPalettes[palette], entries, sizeof mPalettes[palette]);
    mPaletteGenerations[palette]++;
  }
  return D3D_OK;
}

HRESULT CDevice::mfGetPaletteEntries(UINT palette, PALETTEENTRY *out)
{
  if (!out || palette >= 16)
    return D3DERR_INVALIDCALL;
  memcpy(out, mPalettes[palette], sizeof mPalettes[palette]);
  return D3D_OK;
}

HRESULT CDevice::mfSetCurrentTexturePalette(UINT palette)
{
  if (palette >= 16)
    return D3DERR_INVALIDCALL;
  mCurPalette = palette;
  return D3D_OK;
}

HRESULT CDevice::mfGetCurrentTexturePalette(UINT *out)
{
  if (!out)
    return D3DERR_INVALIDCALL;
  *out = mCurPalette;
  return D3D_OK;
}

// The vertices a primitive count stands for.
static UINT sVertexCount(D3DPRIMITIVETYPE type, UINT count)
{
  // Lists use fresh vertices for each primitive, strips and fans share them: 10 triangles need 30
  // vertices as a list and 12 as a strip or fan. An unknown type gives 0, which the draw calls
  // refuse.
  switch (type) {
  case D3DPT_POINTLIST:
    return count;
  case D3DPT_LINELIST:
    return count * 2;
  case D3DPT_LINESTRIP:
    return count + 1;
  case D3DPT_TRIANGLELIST:
    return count * 3;
  case D3DPT_TRIANGLESTRIP:
  case D3DPT_TRIANGLEFAN:
    return count + 2;
  default:
    return 0;
  }
}

// The vertex size of a flexible vertex format, 0 for a shader handle or a bad code.
static UINT sFVFSize(DWORD fvf)
{
  // These upper bits also hold the size codes for texture coordinates, so a format using them is
  // turned away here. That is what lets each coordinate set count as two floats, 8 bytes, below.
  if (fvf & 0xFFFF0000u)
    return 0;
  UINT size = 0;
  switch (fvf & D3DFVF_POSITION_MASK) {
  case D3DFVF_XYZ:
    size = 12;
    break;
  case D3DFVF_XYZRHW:
    size = 16;
    break;
  default:
    return 0;
  }
  if (fvf & D3DFVF_NORMAL)
    size += 12;
  if (fvf & D3DFVF_PSIZE)
    size += 4;
  if (fvf & D3DFVF_DIFFUSE)
    size += 4;
  if (fvf & D3DFVF_SPECULAR)
    size += 4;
  // For example XYZRHW with diffuse and one texture set gives 16 + 4 + 8 = 28 bytes, and XYZ with
  // normal and one set gives 12 + 12 + 8 = 32.
  size += 8 * ((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
  return size;
}

// Draws through a vertex shader handle are counted, not drawn: shaders are
// kept as handles only.
bool CDevice::mfShaderDraw(D3DPRIMITIVETYPE type, UINT primitiveCount)
{
  // True tells the draw call that the vertex shader value is a handle and that it should return at
  // once, with success only inside a scene. Such draws skip the buffer and index checks.
  if (!(mState.vertexShader & 0xFFFF0000u))
    return false;
  if (mState.inScene && sVertexCount(type, primitiveCount))
    mState.primitives += primitiveCount;
  return true;
}

// True when vertices 0 .. count - 1 of that stride and size lie in bytes.
static bool sFits(uint64_t count, UINT stride, UINT size, size_t bytes)
{
  // The last vertex needs only its own size, not a full stride: 3 vertices of 28 bytes with stride
  // 32 need 2 * 32 + 28 = 92 bytes. The test for 0 must come first, since count - 1 would wrap
  // around.
  return count > 0 && (count - 1) * stride + size <= bytes;
}

// Every draw comes between BeginScene and EndScene (BeginScene must come
// before any rendering): a draw outside a scene, this one or any other kind,
// is refused as an invalid call (Wine draws it).
HRESULT CDevice::mfDrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount)
{
  if (mfShaderDraw(type, primitiveCount))
    return mState.inScene ? D3D_OK : D3DERR_INVALIDCALL;
  UINT n = sVertexCount(type, primitiveCount);
  CVertexBuffer *vb = static_cast<CVertexBuffer *>(mState.streamSource);
  UINT size = sFVFSize(mState.vertexShader);
  if (!n || !vb || !size || mState.streamStride < size || !mState.inScene)
    return D3DERR_INVALIDCALL;
  // The count runs from the start of the buffer, so startVertex is included, and the sum is taken
  // in 64 bits so that it cannot wrap. The pointer passed below is already moved to startVertex.
  if (!sFits((uint64_t)startVertex + n, mState.streamStride, size, vb->mBytes.size()))
    return D3DERR_INVALIDCALL;
  mState.primitives += primitiveCount;
  if (mpGL && !mLost)
    gfGLDraw(mpGL, type, primitiveCount, &vb->mBytes[(size_t)startVertex * mState.streamStride], mState.streamStride,
             mState.vertexShader, nullptr, 0, 0, n);
  return D3D_OK;
}

// Whether every one of n indices (2 or 4 bytes each) lies in lo .. lo + count
// - 1: their smallest and largest, taken in one branch-free pass.
template <class T> static bool sIndicesInside(const T *idx, UINT n, UINT lo, UINT count)
{
  // The two start at opposite extremes, so the first index replaces both. With n at 0 they would
  // stay crossed, which is why an empty run is answered separately as inside.
  T least = (T)~(T)0, most = 0;
  for (UINT i = 0; i < n; i++) {
    least = idx[i] < least ? idx[i] : least;
    most = idx[i] > most ? idx[i] : most;
  }
  // The upper end is summed in 64 bits, so a lo near the top of 32 bits cannot wrap the range
  // round to small numbers.
  return n == 0 || ((UINT)least >= lo && (uint64_t)most < (uint64_t)lo + count);
}

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
// The test below for n >= 16 on processors with 256-bit integer vectors:
// the largest distance above lo kept lane by lane, 64 indices a step, then
// 16, then the last 16 read again where n is not a multiple.
__attribute__((target("avx2"))) static inline __m256i sDistances(const uint16_t *p, __m256i low)
{
  // The subtraction wraps on purpose. With lo at 100, index 100 becomes 0 and index 99 becomes
  // 65535, so one upper limit catches indices on both sides of the range.
  return _mm256_sub_epi16(_mm256_loadu_si256((const __m256i *)(const void *)p), low);
}

// Must be called only on a processor with AVX2, with n at least 16, count at least 1 and lo +
// count at most 65536; sIndicesInside sees to all of these. Two running maxima are kept and joined
// at the end.
__attribute__((target("avx2"))) static bool sIndicesInsideWide(const uint16_t *p, UINT n, UINT lo, UINT count)
{
  const __m256i low = _mm256_set1_epi16((short)lo);
  __m256i most0 = _mm256_setzero_si256(), most1 = most0;
  UINT i = 0;
  for (; i + 64 <= n; i += 64) {
    most0 = _mm256_max_epu16(most0, _mm256_max_epu16(sDistances(p + i, low), sDistances(p + i + 16, low)));
    most1 = _mm256_max_epu16(most1, _mm256_max_epu16(sDistances(p + i + 32, low), sDistances(p + i + 48, low)));
  }
  for (; i + 16 <= n; i += 16)
    most0 = _mm256_max_epu16(most0, sDistances(p + i, low));
  // Reads the last 16 indices again instead of finishing one by one, which a maximum allows. With
  // n at 100 the loops cover 0 to 95 and this load covers 84 to 99. With fewer than 16 it would
  // read before the array.
  if (i < n)
    most1 = _mm256_max_epu16(most1, sDistances(p + n - 16, low));
  // The saturating subtraction leaves zero for distances up to count - 1 and something above zero
  // beyond. With lo 100 and count 50, index 149 gives 49 - 49 = 0 and index 150 gives 1. The test
  // is true only if all lanes are zero.
  const __m256i over = _mm256_subs_epu16(_mm256_max_epu16(most0, most1), _mm256_set1_epi16((short)(count - 1)));
  return _mm256_testz_si256(over, over) != 0;
}
#define KOR_D3D_WIDE_INDICES 1
#endif

static bool sIndicesInside(const void *idx, int isize, UINT n, UINT lo, UINT count)
{
  if (isize == 4)
    return sIndicesInside((const uint32_t *)idx, n, lo, count);
  const uint16_t *p = (const uint16_t *)idx;
#ifdef __SSE2__
  // Sixteen at a time when the range ends inside 16 bits: an index lies in it
  // exactly when its distance above lo, taken modulo 2^16, is below count,
  // which a saturating subtraction of count - 1 leaves at zero.
  if (n >= 16 && count > 0 && (uint64_t)lo + count <= 0x10000u) {
#ifdef KOR_D3D_WIDE_INDICES
    // The processor is asked once, on the first call that gets here, and the answer is kept.
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide)
      return sIndicesInsideWide(p, n, lo, count);
#endif
    const __m128i low = _mm_set1_epi16((short)lo), last = _mm_set1_epi16((short)(count - 1));
    __m128i over0 = _mm_setzero_si128(), over1 = _mm_setzero_si128();
    UINT i = 0;
    for (; i + 16 <= n; i += 16) {
      __m128i a = _mm_sub_epi16(_mm_loadu_si128((const __m128i *)(const void *)(p + i)), low);
      __m128i b = _mm_sub_epi16(_mm_loadu_si128((const __m128i *)(const void *)(p + i + 8)), low);
      // SSE2 has no unsigned 16-bit maximum, so the excess of each lane is collected with OR. A
      // single index outside leaves a bit set that no later step can clear.
      over0 = _mm_or_si128(over0, _mm_subs_epu16(a, last));
      over1 = _mm_or_si128(over1, _mm_subs_epu16(b, last));
    }
    const __m128i zero = _mm_setzero_si128();
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_or_si128(over0, over1), zero)) != 0xFFFF)
      return false;
    // Fewer than 16 indices remain, and they go to the plain template above. When none remain it
    // answers true.
    return sIndicesInside(p + i, n - i, lo, count);
  }
  // Eight at a time, the unsigned order taken as signed with the top bit
  // flipped; the rest as above.
  if (n >= 8) {
    const __m128i flip = _mm_set1_epi16((short)0x8000);
    __m128i least = _mm_set1_epi16(0x7FFF), most = _mm_set1_epi16((short)0x8000);
    UINT i = 0;
    for (; i + 8 <= n; i += 8) {
      // SSE2 compares 16-bit minimum and maximum as signed only. Flipping the top bit maps 0 to
      // -32768 and 65535 to 32767, which keeps the unsigned order; the same flip undoes it before
      // the lanes are stored.
      __m128i v = _mm_xor_si128(_mm_loadu_si128((const __m128i *)(const void *)(p + i)), flip);
      least = _mm_min_epi16(least, v);
      most = _mm_max_epi16(most, v);
    }
    uint16_t lows[8], highs[8];
    _mm_storeu_si128((__m128i *)(void *)lows, _mm_xor_si128(least, flip));
    _mm_storeu_si128((__m128i *)(void *)highs, _mm_xor_si128(most, flip));
    // Each lane holds the extremes of its own column of indices, so all eight are tested, here in
    // wide arithmetic that copes with a range ending above 65535.
    for (int k = 0; k < 8; k++)
      if (lows[k] < lo || (uint64_t)highs[k] >= (uint64_t)lo + count)
        return false;
    return sIndicesInside(p + i, n - i, lo, count);
  }
#endif
  return sIndicesInside(p, n, lo, count);
}

HRESULT CDevice::mfDrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices, UINT startIndex,
                                        UINT primitiveCount)
{
  if (mfShaderDraw(type, primitiveCount))
    return mState.inScene ? D3D_OK : D3DERR_INVALIDCALL;
  UINT n = sVertexCount(type, primitiveCount);
  CVertexBuffer *vb = static_cast<CVertexBuffer *>(mState.streamSource);
  CIndexBuffer *ib = static_cast<CIndexBuffer *>(mState.indices);
  UINT size = sFVFSize(mState.vertexShader);
  if (!n || !vb || !ib || !size || mState.streamStride < size || !mState.inScene || !numVertices)
    return D3DERR_INVALIDCALL;
  int isize = ib->mDesc.Format == D3DFMT_INDEX32 ? 4 : 2;
  if ((uint64_t)(startIndex + n) * isize > ib->mBytes.size())
    return D3DERR_INVALIDCALL;
  // Every index must land inside minIndex .. minIndex + numVertices - 1, and
  // those vertices inside the buffer. The retail runtime reads no index when
  // nothing draws.
  const uint8_t *idx = &ib->mBytes[(size_t)startIndex * isize];
  const bool drawn = mpGL && !mLost;
  // Indices are read only when something draws or the debug runtime is imitated. Otherwise a draw
  // with an index outside the range succeeds and is counted.
  if ((gbDebugRuntime || drawn) && !sIndicesInside(idx, isize, n, minIndex, numVertices))
    return D3DERR_INVALIDCALL;
  // Indices are relative to baseVertex. With baseVertex 100, minIndex 10 and numVertices 20 the
  // last vertex reachable is 129, so 130 vertices must fit. Checked without reading an index, so
  // it holds whether or not anything draws.
  if (!sFits((uint64_t)mState.baseVertex + minIndex + numVertices, mState.streamStride, size, vb->mBytes.size()))
    return D3DERR_INVALIDCALL;
  mState.primitives += primitiveCount;
  if (drawn)
    gfGLDraw(mpGL, type, primitiveCount, &vb->mBytes[(size_t)mState.baseVertex * mState.streamStride],
             mState.streamStride, mState.vertexShader, idx, isize, minIndex, numVertices);
  return D3D_OK;
}

// Draws from the caller's own memory, whose length is unknown here: vertices must really hold the
// n vertices at the given stride. The stream set on the device is neither used nor changed.
HRESULT CDevice::mfDrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void *vertices, UINT stride)
{
  if (mfShaderDraw(type, primitiveCount))
    return mState.inScene ? D3D_OK : D3DERR_INVALIDCALL;
  UINT n = sVertexCount(type, primitiveCount);
  UINT size = sFVFSize(mState.vertexShader);
  if (!n || !vertices || !size || stride < size || !mState.inScene)
    return D3DERR_INVALIDCALL;
  // The vertex data is recorded only after the checks have passed, in full strides, so n * stride
  // bytes must be readable, padding after the last vertex included.
  if (gfRecording())
    gfRecordData(vertices, (size_t)n * stride);
  mState.primitives += primitiveCount;
  if (mpGL && !mLost)
    gfGLDraw(mpGL, type, primitiveCount, vertices, stride, mState.vertexShader, nullptr, 0, 0, n);
  return D3D_OK;
}

HRESULT CDevice::mfDrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices,
                                          UINT primitiveCount, const void *indices, D3DFORMAT indexFormat,
                                          const void *vertices, UINT stride)
{
  if (mfShaderDraw(type, primitiveCount))
    return mState.inScene ? D3D_OK : D3DERR_INVALIDCALL;
  UINT n = sVertexCount(type, primitiveCount);
  UINT size = sFVFSize(mState.vertexShader);
  if (!n || !vertices || !indices || !size || stride < size || !mState.inScene || !numVertices ||
      (indexFormat != D3DFMT_INDEX16 && indexFormat != D3DFMT_INDEX32))
    return D3DERR_INVALIDCALL;
  int isize = indexFormat == D3DFMT_INDEX32 ? 4 : 2;
  const bool drawn = mpGL && !mLost;
  // Tests the indices against the range the caller states. Nothing here can tell whether the
  // vertex memory really reaches minIndex + numVertices, so that remains the caller's promise.
  if ((gbDebugRuntime || drawn) && !sIndicesInside(indices, isize, n, minIndex, numVertices))
    return D3DERR_INVALIDCALL;
  mState.primitives += primitiveCount;
  if (drawn)
    gfGLDraw(mpGL, type, primitiveCount, vertices, stride, mState.vertexShader, indices, isize, minIndex,
             numVertices);
  return D3D_OK;
}

HRESULT CDevice::mfSetStreamSource(UINT stream, IDirect3DVertexBuffer8 *buffer, UINT stride)
{
  if (stream != 0)
    return D3DERR_INVALIDCALL;
  // The same buffer again keeps its one reference.
  if (buffer != mState.streamSource) {
    if (buffer)
      buffer->AddRef();
    if (mState.streamSource)
      mState.streamSource->Release();
  }
  mState.streamSource = buffer;
  // The stride is stored even when the buffer stays the same, so a caller can change it alone. It
  // is not checked here; the draws refuse a stride smaller than the vertex size.
  mState.streamStride = stride;
  return D3D_OK;
}

HRESULT CDevice::mfSetIndices(IDirect3DIndexBuffer8 *buffer, UINT baseVertex)
{
  if (buffer != mState.indices) {
    if (buffer)
      buffer->AddRef();
    if (mState.indices)
      mState.indices->Release();
  }
  mState.indices = buffer;
  // The base vertex belongs to the index buffer setting and changes with each call. It affects
  // mfDrawIndexedPrimitive only, not the draws from caller memory.
  mState.baseVertex = baseVertex;
  return D3D_OK;
}

} // namespace kord3d

using namespace kord3d;

// Gives the youngest living device, or null when there is none. No reference is added, so the
// caller must not release it.
KORD3D8_API IDirect3DDevice8 *KorD3DGetDevice() { return sDevices.empty() ? nullptr : sDevices.back(); }

KORD3D8_API const KorD3DState *KorD3DGetState(IDirect3DDevice8 *device)
{
  // The pointer is only compared with the living devices and not followed, so one to a destroyed
  // device gives null unless a new device has taken its address. The state returned is the live
  // one inside the device and ends with it.
  for (CDevice *d : sDevices)
    if (d == device)
      return &d->mState;
  return nullptr;
}
