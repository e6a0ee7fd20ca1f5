// The few helpers of the Direct3D 8 extension library the package calls,
// from the stand-in.
#pragma once

#include "D3D8.h"

#ifdef _WIN32
// Nothing of the extension library exists here: the stand-in's helpers are
// linked into the package.
#define KORD3DX_API extern "C"
#define D3DXERR_INVALIDDATA MAKE_D3DHRESULT(2905)
#else
#define KORD3DX_API KORD3D8_API
#endif

struct D3DXVECTOR3
{
  float x, y, z;
};

// A block of bytes the library hands out (assembled code, messages).
struct ID3DXBuffer : IUnknown
{
  virtual void *STDMETHODCALLTYPE GetBufferPointer() = 0;
  virtual DWORD STDMETHODCALLTYPE GetBufferSize() = 0;
};
typedef ID3DXBuffer *LPD3DXBUFFER;

// The text of a result code, cut to size and terminated.
KORD3DX_API HRESULT D3DXGetErrorStringA(HRESULT hr, char *buffer, UINT size);
// A cube texture; levels 0 makes the whole chain down to 1 x 1.
KORD3DX_API HRESULT D3DXCreateCubeTexture(IDirect3DDevice8 *device, UINT size, UINT levels, DWORD usage,
                                          D3DFORMAT format, D3DPOOL pool, IDirect3DCubeTexture8 **out);
// out := v / |v| (a zero vector stays zero); returns out.
KORD3DX_API D3DXVECTOR3 *D3DXVec3Normalize(D3DXVECTOR3 *out, const D3DXVECTOR3 *v);
// Assembles a vertex ("vs.1.0", "vs.1.1") or pixel ("ps.1.0" to "ps.1.3")
// shader text of length bytes (it also ends at a NUL) into its tokens, ending
// with the end token. A vertex shader's "def" constants go to constants as
// declaration tokens (null when there are none or constants is null). Errors
// give D3DXERR_INVALIDDATA, no code, and one "line N: error: ..." line each
// in errors (when asked for).
KORD3DX_API HRESULT D3DXAssembleShader(const void *source, UINT length, DWORD flags, LPD3DXBUFFER *constants,
                                       LPD3DXBUFFER *code, LPD3DXBUFFER *errors);
