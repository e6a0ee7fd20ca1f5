// The few helpers of the Direct3D 8 extension library the package calls,
// from the stand-in.
#pragma once

#include "D3D8.h"

struct D3DXVECTOR3
{
  float x, y, z;
};

// The text of a result code, cut to size and terminated.
KORD3D8_API HRESULT D3DXGetErrorStringA(HRESULT hr, char *buffer, UINT size);
// A cube texture; levels 0 makes the whole chain down to 1 x 1.
KORD3D8_API HRESULT D3DXCreateCubeTexture(IDirect3DDevice8 *device, UINT size, UINT levels, DWORD usage,
                                          D3DFORMAT format, D3DPOOL pool, IDirect3DCubeTexture8 **out);
// out := v / |v| (a zero vector stays zero); returns out.
KORD3D8_API D3DXVECTOR3 *D3DXVec3Normalize(D3DXVECTOR3 *out, const D3DXVECTOR3 *v);
