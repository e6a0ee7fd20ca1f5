// Inside the Direct3D 8 stand-in: the journal and failure table, the
// generated recording wrappers, and the object classes.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <type_traits>
#include <new>
#include <vector>

#include "D3D8Control.h"

namespace kord3d {

// ---- Journal and failures.
// Whether the journal records, and whether any failure was ever asked for
// since the last reset: every call reads these two words first.
extern bool gbRecording, gbFailuresAsked;
inline bool gfRecording() { return gbRecording; }
void gfRecord(std::string line);
// Keeps a copy of bytes a call passed by pointer with its journal line, the last one.
void gfRecordData(const void *data, size_t bytes);
// The answer of an injected failure of the named call, or false.
bool gfTakeFailure(const char *prefix, const char *name, HRESULT *hr);

template <class T> void sFormat(std::string &out, T v)
{
  char buf[64];
  if constexpr (std::is_pointer<T>::value)
    snprintf(buf, sizeof buf, " %s", v ? "p" : "0");
  else if constexpr (std::is_floating_point<T>::value)
    snprintf(buf, sizeof buf, " %g", (double)v);
  else if constexpr (std::is_enum<T>::value)
    snprintf(buf, sizeof buf, " %lld", (long long)(typename std::underlying_type<T>::type)v);
  else
    snprintf(buf, sizeof buf, " %lld", (long long)v);
  out += buf;
}

// Records passed by pointer print their values, so that tests see them:
// "0" for none, else the fields in declaration order.
void sFormatFloats(std::string &out, const float *v, int count);
inline void sFormat(std::string &out, const D3DVIEWPORT8 *v)
{
  if (!v)
    return sFormat(out, (const void *)nullptr);
  for (DWORD d : {v->X, v->Y, v->Width, v->Height})
    sFormat(out, d);
  const float z[2] = {v->MinZ, v->MaxZ};
  sFormatFloats(out, z, 2);
}
inline void sFormat(std::string &out, const D3DMATRIX *v)
{
  if (!v)
    return sFormat(out, (const void *)nullptr);
  float f[16];
  memcpy(f, v, sizeof f);
  sFormatFloats(out, f, 16);
}
inline void sFormat(std::string &out, const D3DMATERIAL8 *v)
{
  if (!v)
    return sFormat(out, (const void *)nullptr);
  float f[17];
  memcpy(f, v, sizeof f);
  sFormatFloats(out, f, 17);
}
inline void sFormat(std::string &out, const D3DLIGHT8 *v)
{
  if (!v)
    return sFormat(out, (const void *)nullptr);
  sFormat(out, v->Type);
  float f[25];
  memcpy(f, &v->Diffuse, sizeof f);
  sFormatFloats(out, f, 25);
}
// The clip plane: a, b, c, d.
inline void sFormat(std::string &out, const float *v)
{
  if (!v)
    return sFormat(out, (const void *)nullptr);
  sFormatFloats(out, v, 4);
}

template <class... T>
__attribute__((noinline)) bool gfEnterWatched(const char *prefix, const char *name, HRESULT *hr,
                                              const std::tuple<T...> &args)
{
  if (gfRecording()) {
    std::string line = std::string(prefix) + name;
    std::apply([&line](auto... a) { (sFormat(line, a), ...); }, args);
    gfRecord(std::move(line));
  }
  return gbFailuresAsked && gfTakeFailure(prefix, name, hr);
}

// Whether a call is journalled or may be made to fail. Unwatched, a call
// costs these two reads and goes straight on to its work: its arguments are
// gathered for the journal only when watched.
inline bool gfWatched() { return __builtin_expect(gbRecording || gbFailuresAsked, 0); }

template <class R> R gfFailValue(HRESULT hr)
{
  if constexpr (std::is_same<R, HRESULT>::value)
    return hr;
  else if constexpr (std::is_void<R>::value)
    return;
  else
    return R();
}

// A generated method: journal, injected failure, then the implementation
// mf<name>. The watched path is a method of its own, so that the unwatched
// one is the two reads and a jump.
#define KOR_D3D_WATCHED(ret, name, params, args)                               \
  __attribute__((noinline)) ret mfWatched##name params                         \
  {                                                                            \
    HRESULT fail_ = D3D_OK;                                                    \
    if (kord3d::gfEnterWatched(this->mfPrefix(), #name, &fail_, std::make_tuple args)) \
      return kord3d::gfFailValue<ret>(fail_);                                  \
    return this->mf##name args;                                                \
  }                                                                            \
  ret name params override                                                     \
  {                                                                            \
    if (kord3d::gfWatched())                                                   \
      return mfWatched##name args;                                             \
    return this->mf##name args;                                                \
  }
#define KOR_D3D_IMPL(ret, name, params, args)                                  \
  KOR_D3D_WATCHED(ret, name, params, args)                                     \
  ret mf##name params;

// Reference counting shared by every object.
template <class I> class TCounted : public I
{
public:
  ULONG AddRef() override { return ++mRefs; }
  ULONG Release() override
  {
    ULONG left = --mRefs;
    if (!left)
      delete this;
    return left;
  }
  virtual ~TCounted() = default;

protected:
  ULONG mRefs = 1;
};

class CDevice;

// A D3DPOOL_DEFAULT resource, which its device knows of: its bytes are gone
// when the device is lost, and while it lives the device cannot be reset.
class CDefaultResource
{
public:
  virtual void mfLoseBytes() = 0;

protected:
  ~CDefaultResource() = default;
};
void gfTrackDefault(CDevice *device, CDefaultResource *resource, bool alive);

// Bytes of one row of texels (of one row of 4 x 4 blocks for DXT) and the
// number of such rows.
UINT gfFormatPitch(D3DFORMAT format, UINT width);
UINT gfFormatRows(D3DFORMAT format, UINT height);
bool gfFormatKnown(D3DFORMAT format);

// What the resources share: the device, the type, a priority.
template <class I> class TResource : public TCounted<I>
{
public:
  explicit TResource(CDevice *device, D3DRESOURCETYPE type) : mpDevice(device), mType(type) {}
  const char *mfPrefix() const { return mpPrefix; }
#define KOR_D3D_RESOURCE KOR_D3D_IMPL
#include "D3D8Methods.def"
protected:
  CDevice *mpDevice;
  D3DRESOURCETYPE mType;
  DWORD mPriority = 0;
  const char *mpPrefix = "";
};

// One level of a texture or a plain surface: system-memory bytes that keep
// their contents between locks.
struct SLevel
{
  UINT mWidth = 0, mHeight = 0, mPitch = 0;
  std::vector<uint8_t> mBytes;
  int mLocked = 0;
  void mfInit(D3DFORMAT format, UINT width, UINT height);
};

class CSurface : public TCounted<IDirect3DSurface8>
{
public:
  enum EKind { SK_Image, SK_Level, SK_BackBuffer, SK_Depth, SK_Target };
  CSurface(CDevice *device, EKind kind, D3DFORMAT format, UINT width, UINT height, DWORD usage, D3DPOOL pool,
           SLevel *level, IUnknown *container);
  ~CSurface() override;
  // A texture's level counts as its texture: holding the level holds the
  // texture (and the texture frees its levels).
  ULONG AddRef() override { return mpContainer ? mpContainer->AddRef() : TCounted::AddRef(); }
  ULONG Release() override { return mpContainer ? mpContainer->Release() : TCounted::Release(); }
  const char *mfPrefix() const { return "Surface."; }
#define KOR_D3D_SURFACE KOR_D3D_IMPL
#include "D3D8Methods.def"
  EKind mKind;
  D3DSURFACE_DESC mDesc;
  SLevel *mpLevel; // the texels: the container's level, or mOwn
  SLevel mOwn;
  CDevice *mpDevice;
  IUnknown *mpContainer; // a texture holds its level surfaces
  // A render target of its own locks only when it was made lockable.
  bool mbLockable = false;
};

// A render target made on its own (CreateRenderTarget): video memory, whose
// bytes go with a lost device and which keeps the device from a Reset.
class CTargetSurface : public CSurface, public CDefaultResource
{
public:
  CTargetSurface(CDevice *device, D3DFORMAT format, UINT width, UINT height, bool lockable);
  ~CTargetSurface() override;
  void mfLoseBytes() override;
};

class CTexture : public TResource<IDirect3DTexture8>, public CDefaultResource
{
public:
  CTexture(CDevice *device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool);
  ~CTexture() override;
#define KOR_D3D_BASETEXTURE KOR_D3D_IMPL
#define KOR_D3D_TEXTURE KOR_D3D_IMPL
#include "D3D8Methods.def"
  void mfLoseBytes() override;
  D3DFORMAT mFormat;
  DWORD mUsage;
  D3DPOOL mPool;
  std::vector<SLevel> mLevels;
  std::vector<CSurface *> mSurfaces;
  DWORD mLOD = 0;
  // Bumped by every unlock; a drawing device uploads again when it changed.
  unsigned mGeneration = 1;
  unsigned mGLName = 0;
  unsigned mGLGeneration = 0;
  // For a paletted texture: the palette and its generation Mesa's texels
  // were converted with.
  UINT mGLPalette = 0;
  unsigned mGLPaletteGeneration = 0;
  // Its minifying and magnifying filters and wrap modes as Mesa holds them
  // (none yet: zeros).
  int mGLParams[4] = {};
};

class CCubeTexture : public TResource<IDirect3DCubeTexture8>, public CDefaultResource
{
public:
  CCubeTexture(CDevice *device, UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool);
  ~CCubeTexture() override;
#define KOR_D3D_BASETEXTURE KOR_D3D_IMPL
#define KOR_D3D_CUBETEXTURE KOR_D3D_IMPL
#include "D3D8Methods.def"
  void mfLoseBytes() override;
  D3DFORMAT mFormat;
  DWORD mUsage;
  D3DPOOL mPool;
  UINT mNumLevels;
  std::vector<SLevel> mLevels; // face-major: face x mNumLevels + level
  std::vector<CSurface *> mSurfaces;
  DWORD mLOD = 0;
};

// A buffer: its description and bytes, one lock at a time.
// Buffer memory starts on a cache line, as a driver's does.
template <class T> struct TLineAligned
{
  typedef T value_type;
  TLineAligned() = default;
  template <class U> TLineAligned(const TLineAligned<U> &) {}
  T *allocate(size_t n) { return static_cast<T *>(::operator new(n * sizeof(T), std::align_val_t(64))); }
  void deallocate(T *p, size_t) { ::operator delete(p, std::align_val_t(64)); }
  template <class U> bool operator==(const TLineAligned<U> &) const { return true; }
  template <class U> bool operator!=(const TLineAligned<U> &) const { return false; }
};

template <class I, class D> class TBuffer : public TResource<I>, public CDefaultResource
{
public:
  TBuffer(CDevice *device, D3DRESOURCETYPE type, const D &desc, const char *prefix)
    : TResource<I>(device, type), mDesc(desc), mBytes(desc.Size, 0)
  {
    this->mpPrefix = prefix;
    if (desc.Pool == D3DPOOL_DEFAULT)
      gfTrackDefault(device, this, true);
  }
  ~TBuffer() override
  {
    if (mDesc.Pool == D3DPOOL_DEFAULT)
      gfTrackDefault(this->mpDevice, this, false);
  }
  void mfLoseBytes() override { std::fill(mBytes.begin(), mBytes.end(), 0); }
  HRESULT mfLock(UINT offset, UINT size, BYTE **out, DWORD flags)
  {
    if (!out || mLocked || offset > mBytes.size() || size > mBytes.size() - offset)
      return D3DERR_INVALIDCALL;
    mLocked = 1;
    *out = mBytes.data() + offset;
    return D3D_OK;
  }
  HRESULT mfUnlock()
  {
    if (!mLocked)
      return D3DERR_INVALIDCALL;
    mLocked = 0;
    return D3D_OK;
  }
  HRESULT mfGetDesc(D *out)
  {
    if (!out)
      return D3DERR_INVALIDCALL;
    *out = mDesc;
    return D3D_OK;
  }
  D mDesc;
  std::vector<uint8_t, TLineAligned<uint8_t>> mBytes;
  int mLocked = 0;
};

// The wrapper alone, for methods whose mf<name> a base class holds.
#define KOR_D3D_WRAP KOR_D3D_WATCHED

class CVertexBuffer : public TBuffer<IDirect3DVertexBuffer8, D3DVERTEXBUFFER_DESC>
{
public:
  CVertexBuffer(CDevice *device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool);
  ~CVertexBuffer() override;
#define KOR_D3D_VERTEXBUFFER KOR_D3D_WRAP
#include "D3D8Methods.def"
};

class CIndexBuffer : public TBuffer<IDirect3DIndexBuffer8, D3DINDEXBUFFER_DESC>
{
public:
  CIndexBuffer(CDevice *device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool);
  ~CIndexBuffer() override;
#define KOR_D3D_INDEXBUFFER KOR_D3D_WRAP
#include "D3D8Methods.def"
};

class CFactory : public TCounted<IDirect3D8>
{
public:
  CFactory();
  ~CFactory() override;
  const char *mfPrefix() const { return "D3D8."; }
#define KOR_D3D_FACTORY KOR_D3D_IMPL
#include "D3D8Methods.def"
  // The fixture's device record of an adapter and type, or null.
  const KorD3DDeviceFixture *mfDeviceFixture(UINT adapter, D3DDEVTYPE type) const;
  // Checks and completes present parameters as CreateDevice and Reset take them.
  HRESULT mfCheckParams(UINT adapter, const KorD3DDeviceFixture *d, HWND focusWindow, D3DPRESENT_PARAMETERS *p);
};

class CGLDraw;

class CDevice : public TCounted<IDirect3DDevice8>
{
public:
  CDevice(CFactory *factory, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behaviour,
          const D3DPRESENT_PARAMETERS &params, const D3DCAPS8 &caps);
  ~CDevice() override;
  const char *mfPrefix() const { return ""; }
#define KOR_D3D_DEVICE KOR_D3D_IMPL
#include "D3D8Methods.def"
  // The window whose pixels Present fills.
  bool mfShaderDraw(D3DPRIMITIVETYPE type, UINT primitiveCount);
  HWND mfPresentWindow() const { return mState.params.hDeviceWindow ? mState.params.hDeviceWindow : mState.focusWindow; }

  CFactory *mpFactory;
  D3DCAPS8 mCaps;
  KorD3DState mState;
  CSurface *mpBackBuffer = nullptr;
  CSurface *mpDepth = nullptr;
  CSurface *mpRenderTarget = nullptr;
  CSurface *mpRenderDepth = nullptr;
  PALETTEENTRY mPalettes[16][256];
  // Bumped when a palette's entries change: paletted textures upload again
  // only when the palette they were converted with did.
  unsigned mPaletteGenerations[16] = {};
  UINT mCurPalette = 0;
  DWORD mNextShader = 1;
  std::vector<DWORD> mVertexShaders, mPixelShaders;
  bool mfTextureUsageOK(DWORD usage, D3DFORMAT format, D3DPOOL pool, D3DRESOURCETYPE type);
  bool mfTextureSizeOK(UINT width, UINT height, UINT levels) const;
  // What a shader creation accepts (D3D8Shaders.cpp).
  bool mfShaderVersionOK(DWORD version, bool vertex) const;
  CGLDraw *mpGL = nullptr;
  // 0 working, 1 lost, 2 lost but ready for a Reset.
  int mLost = 0;
  std::vector<CDefaultResource *> mDefaults;
  void mfStartState(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behaviour, const D3DPRESENT_PARAMETERS &params);
  void mfReleaseBound();
  // The surfaces, the state and the drawing half for the parameters.
  void mfMakeSurfaces();
  void mfFreeSurfaces();
  // References to the surface beyond the device's own.
  int mfOutsideRefs(CSurface *surface) const;
};

// The drawing half (D3D8Draw.cpp): null when Mesa is missing or drawing is off.
CGLDraw *gfCreateGLDraw(CDevice *device);
void gfDestroyGLDraw(CGLDraw *gl);
void gfGLClear(CGLDraw *gl, DWORD count, const D3DRECT *rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil);
void gfGLDraw(CGLDraw *gl, D3DPRIMITIVETYPE type, UINT count, const void *vertices, UINT stride, DWORD fvf,
              const void *indices, int indexSize, UINT minIndex, UINT numVertices);
void gfGLPresent(CGLDraw *gl, HWND window);
// Copies the colour buffer into a surface of the back buffer's format, top row first.
void gfGLReadColor(CGLDraw *gl, SLevel *level, D3DFORMAT format);
void gfGLReadDepth(CGLDraw *gl, SLevel *level, D3DFORMAT format);
void gfGLForgetTexture(CGLDraw *gl, CTexture *texture);
// Draws and clears from now on go into that surface (the back buffer, or a
// render-target texture's level, which then samples what was drawn).
// A depth surface given with a target is the same depth and stencil the
// back buffer was drawn with: what it holds goes with it both ways.
void gfGLSetTarget(CGLDraw *gl, CSurface *target, CSurface *depth);
// What was drawn into the render target goes into its bytes (a read of them
// comes next); or, with the bytes lost, is forgotten.
void gfGLResolveTarget(CGLDraw *gl);
void gfGLDropDrawn(CGLDraw *gl);

// True when the tokens are a whole program of that kind (version, known
// instructions with their parameters, the end token within 8192 tokens).
bool gfShaderTokensValid(const DWORD *tokens, bool vertex);
// True when the declaration is well formed up to its end token and its
// constants fit numConsts registers.
bool gfDeclarationValid(const DWORD *tokens, DWORD numConsts);

extern KorD3DLive gLive;
extern int gbDrawing;
extern int gbDebugRuntime;
extern int gbSwitchedAway;
// Make-currents of Mesa's contexts still to fail (KorD3DFailMakeCurrent).
extern int gMakeCurrentFailures;
// Whether draws give Mesa only what changed (KorD3DSetStateCaching).
extern int gbStateCaching;
// Whether targets may be drawn through framebuffer objects
// (KorD3DSetFramebufferObjects).
extern int gbFramebufferObjects;
// Framebuffers Mesa is still to call incomplete, and targets' contexts it is
// still not to make (KorD3DRefuseFramebuffers, KorD3DFailTargetContexts).
extern int gRefusedFramebuffers, gFailedTargetContexts;
// Losing (1) or regaining (0) every device.
void gfSetSwitchedAway(int away);

} // namespace kord3d
