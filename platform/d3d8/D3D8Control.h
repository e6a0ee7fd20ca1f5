// Scripting and inspection of the Direct3D 8 stand-in, for tests and the
// host: the adapters, device types, modes, formats and caps the factory
// reports (a fixed default set that a test may change), answers and failures
// of chosen calls, the journal of calls made, and the state a device holds.
#pragma once

#include "D3D8.h"

// What one device type of an adapter offers.
struct KorD3DDeviceFixture
{
  int exists;
  D3DCAPS8 caps;
  // Display formats that CheckDeviceType accepts (as display and back buffer).
  D3DFORMAT displayFormats[24];
  int numDisplayFormats;
  // Texture formats that CheckDeviceFormat accepts with usage 0 (any adapter format).
  D3DFORMAT textureFormats[24];
  int numTextureFormats;
  // Depth formats that CheckDeviceFormat (DEPTHSTENCIL) and CheckDepthStencilMatch accept.
  D3DFORMAT depthFormats[8];
  int numDepthFormats;
  // What CreateDevice answers for this type (D3D_OK: a device is made).
  HRESULT createResult;
  // 1: a depth format goes only with a colour format of its size class (16-bit
  // depth with 16-bit colour, 24/32-bit depth with 32-bit colour), as on some
  // cards of the day: CheckDepthStencilMatch refuses the others and
  // CreateDevice refuses such a pair. 0 (default): any pair.
  int depthMatchesColourSize;
};

// Room past the package's own limits (10 adapters, 100 modes, 20 formats),
// so that a test can offer one more than it takes.
enum { KOR_D3D_MAX_ADAPTERS = 12, KOR_D3D_MAX_MODES = 256 };

struct KorD3DAdapterFixture
{
  D3DADAPTER_IDENTIFIER8 identifier;
  D3DDISPLAYMODE desktop;
  // Modes as EnumAdapterModes lists them, refresh rates included.
  D3DDISPLAYMODE modes[KOR_D3D_MAX_MODES];
  int numModes;
  // By device type - 1: HAL, REF, SW.
  KorD3DDeviceFixture devices[3];
};

struct KorD3DFixture
{
  int missing; // Direct3DCreate8 answers null
  int numAdapters;
  KorD3DAdapterFixture adapters[KOR_D3D_MAX_ADAPTERS];
};

// The default set, which KorD3DReset restores:
// - one adapter, "kord3d.dll" / "Kor Direct3D 8 Adapter", vendor 4318 device 256,
//   desktop 1024 x 768 X8R8G8B8 at 60 Hz;
// - modes 640x480, 800x600, 1024x768, each in R5G6B5 and A8R8G8B8, each at 60 and 75 Hz;
// - a HAL device: display formats X8R8G8B8, A8R8G8B8, R5G6B5; depth D16_LOCKABLE,
//   D16, D24S8, D24X8; textures A8R8G8B8, A1R5G5B5, A4R4G4B4, R5G6B5, X1R5G5B5,
//   V8U8, L6V5U5, P8, DXT1, DXT3, DXT5; caps of a two-texture card with hardware
//   transform, full-screen gamma, windowed rendering, mipmaps, trilinear, LOD
//   bias, z bias, anisotropy 2, stencil, vertex shader 1.1, textures up to 2048;
// - a REF device with the same formats, software vertex processing only, and
//   four textures, eight blend stages, pixel shader 1.1;
// - no SW device.
KORD3D8_API void KorD3DReset();
// The live fixture; changes apply to calls made from then on.
KORD3D8_API KorD3DFixture *KorD3DGetFixture();

// ---- Journal: one line per call, "Name arg arg ..." with integers in
// decimal, floats as %g and pointers as "p" (set) or "0", except records
// given to a Set call (viewport, matrix, material, light, clip plane), whose
// fields follow in declaration order. Device methods go
// by their name, the others with a prefix: "D3D8.", "Texture.", "Cube.",
// "Surface.", "VB.", "IB.". Off by default; KorD3DReset empties it.
KORD3D8_API void KorD3DSetRecording(int on);
KORD3D8_API int KorD3DNumCalls();
KORD3D8_API const char *KorD3DCall(int index);
KORD3D8_API void KorD3DClearCalls();
// Lines of that name (the text before the first space).
KORD3D8_API int KorD3DCountCalls(const char *name);
// The vertex bytes that a journal line's DrawPrimitiveUP passed (its vertex
// count times the stride); null and 0 bytes for other lines.
KORD3D8_API const void *KorD3DCallData(int index, int *bytes);

// ---- Failures: the next count calls of the named method (journal name)
// answer hr without doing anything (-1: all of them, 0: none).
KORD3D8_API void KorD3DFailCall(const char *name, HRESULT hr, int count);
// ---- Device loss, as when the player switches away from a full-screen
// game. Switching away (1) loses every live device: TestCooperativeLevel and
// Present answer D3DERR_DEVICELOST, Reset too, drawing does nothing, the
// bytes of its D3DPOOL_DEFAULT resources are gone, and CreateDevice answers
// D3DERR_NOTAVAILABLE. Switching back (0): a lost device answers
// D3DERR_DEVICENOTRESET (Present still D3DERR_DEVICELOST) until a Reset,
// which refuses (D3DERR_INVALIDCALL) while default-pool resources or
// references to its back buffer or depth surface made outside the device
// live; a released device may also be replaced by a new one.
KORD3D8_API void KorD3DSetSwitchedAway(int away);

// ---- Drawing: devices draw through Mesa when it is there (default on).
// Render targets: SetRenderTarget to a level of a texture made with
// D3DUSAGE_RENDERTARGET sends draws and clears into that level (a
// framebuffer object of the back buffer's context, or a second Mesa context
// sharing the textures where Mesa has none); what was drawn goes into the
// level's bytes (in its format) when they are read, so sampling the texture
// and CopyRects from the level show it, and setting the target again starts
// from what it held. A depth surface given with
// such a target stands for a depth buffer of the target's size, cleared when
// the target is set. Level surfaces count as their texture (AddRef/Release
// go to it), so the current target's texture lives until the target changes.
KORD3D8_API void KorD3DSetDrawing(int on);

// ---- Runtime: the debug runtime (default on) checks every index of an
// indexed draw against the vertices the draw names and refuses a draw that
// leaves them, as a developer's machine does; the retail runtime, as players
// run it, leaves the indices to the card. Off, a device that does not draw
// takes them unread (the null device of the benchmarks); a drawing device
// checks them all the same, since Mesa reads the vertices they name.
// KorD3DReset turns it on again.
KORD3D8_API void KorD3DSetDebugRuntime(int on);

// ---- Mesa's contexts: the next count times a drawing device makes one of
// its contexts current, it fails, as when the driver cannot; what the call
// asked is then not done. SetRenderTarget still succeeds, as the real one
// does for any valid target: what the old target drew that could not be
// read then is lost with it, and a new target not entered then is entered
// at its first draw (a draw that cannot enter it is not done).
// KorD3DReset sets it back to 0.
KORD3D8_API void KorD3DFailMakeCurrent(int count);

// ---- What Mesa holds: a drawing device gives Mesa only the state, the
// texels and the buffer sizes that differ from what it gave before (default
// on). Off, every draw gives all of it, as a device that never drew would,
// so that a test can set each of those copies against the answer made
// afresh. KorD3DReset turns it on again.
KORD3D8_API void KorD3DSetStateCaching(int on);

// ---- Render targets: drawn through framebuffer objects of the back
// buffer's context where Mesa has them (default on); off, each device made
// or reset from then on draws its targets in a context of their own, as
// where Mesa has none. KorD3DReset turns it on again.
KORD3D8_API void KorD3DSetFramebufferObjects(int on);
// The next count framebuffer objects a target asks Mesa to complete are
// incomplete, as where Mesa will not draw into them: the device draws its
// targets in a context of their own from then on. The next count times a
// device asks Mesa for such a context, none is made (it asks again at the
// target's next draw). KorD3DReset sets both back to 0.
KORD3D8_API void KorD3DRefuseFramebuffers(int count);
KORD3D8_API void KorD3DFailTargetContexts(int count);

// ---- Devices and objects.
struct KorD3DState
{
  UINT adapter;
  D3DDEVTYPE type;
  HWND focusWindow;
  DWORD behaviour;
  D3DPRESENT_PARAMETERS params;
  DWORD renderStates[256];
  DWORD stageStates[8][32];
  IDirect3DBaseTexture8 *textures[8];
  D3DMATRIX world, view, projection;
  D3DVIEWPORT8 viewport;
  D3DMATERIAL8 material;
  D3DLIGHT8 lights[8];
  BOOL lightEnabled[8];
  float clipPlane[4];
  DWORD vertexShader, pixelShader;
  IDirect3DVertexBuffer8 *streamSource;
  UINT streamStride;
  IDirect3DIndexBuffer8 *indices;
  UINT baseVertex;
  D3DGAMMARAMP gamma;
  DWORD gammaFlags;
  int gammaSets;
  int inScene;
  int scenes;
  int presents;
  int primitives; // drawn by all draw calls so far
  // Texels of render targets other than the back buffer that went from the
  // drawing into the targets' bytes (as a lock, a copy or a sampling asked).
  int targetTexels;
  // Times the transforms and the clip plane went to Mesa: once for draws
  // that change none of them.
  int transformLoads;
  // Texels of textures uploaded again into the storage Mesa already held.
  int texelsReplaced;
  // Times the render states (tests, blending, culling, stencil, fog) and
  // times one texture stage's states went to Mesa: not for draws that
  // change none of them.
  int stateLoads;
  int stageLoads;
  // Render targets entered through a framebuffer object of the back
  // buffer's context, and through a context of their own (where Mesa has no
  // framebuffer objects, or will not draw into one).
  int targetsInFbo;
  int targetsInContext;
  // Shader constant registers as last loaded.
  float vsConstants[96][4];
  float psConstants[8][4];
};
// The newest device still alive (null when none).
KORD3D8_API IDirect3DDevice8 *KorD3DGetDevice();
KORD3D8_API const KorD3DState *KorD3DGetState(IDirect3DDevice8 *device);
// Objects alive: factories, devices, textures (cube ones too), surfaces, buffers.
struct KorD3DLive
{
  int factories, devices, textures, surfaces, vertexBuffers, indexBuffers;
};
KORD3D8_API void KorD3DGetLive(KorD3DLive *out);
