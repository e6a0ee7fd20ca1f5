// The extension-library helpers of the stand-in: error texts, cube textures,
// vector normalisation.
#include <cmath>

#include <cstdio>

#include "D3DX8.h"

namespace {

// Answers small library calls without keeping any state: a result code is looked up in a fixed
// table, cube texture creation is passed on to the device once the pointers are checked, and a
// vector is scaled to unit length with zero length handled apart.
struct SErrorText
{
  HRESULT mHR;
  const char *mText;
};
const SErrorText kErrorTexts[] = {
  {D3D_OK, "D3D_OK"},
  {E_FAIL, "E_FAIL"},
  {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
  {D3DERR_WRONGTEXTUREFORMAT, "D3DERR_WRONGTEXTUREFORMAT"},
  {D3DERR_OUTOFVIDEOMEMORY, "D3DERR_OUTOFVIDEOMEMORY"},
  {D3DERR_NOTFOUND, "D3DERR_NOTFOUND"},
  {D3DERR_MOREDATA, "D3DERR_MOREDATA"},
  {D3DERR_DEVICELOST, "D3DERR_DEVICELOST"},
  {D3DERR_DEVICENOTRESET, "D3DERR_DEVICENOTRESET"},
  {D3DERR_NOTAVAILABLE, "D3DERR_NOTAVAILABLE"},
  {D3DERR_INVALIDDEVICE, "D3DERR_INVALIDDEVICE"},
  {D3DERR_INVALIDCALL, "D3DERR_INVALIDCALL"},
  {D3DERR_DRIVERINVALIDCALL, "D3DERR_DRIVERINVALIDCALL"},
  {D3DXERR_INVALIDDATA, "D3DXERR_INVALIDDATA"},
};

} // namespace

KORD3DX_API HRESULT D3DXGetErrorStringA(HRESULT hr, char *buffer, UINT size)
{
  // A size of zero leaves no room even for the terminator, so it is refused along with a null
  // buffer.
  if (!buffer || !size)
    return D3DERR_INVALIDCALL;
  const char *text = nullptr;
  // The scan runs to the end of the table, so if two entries had equal values the later name would
  // be used.
  for (const SErrorText &e : kErrorTexts)
    if (e.mHR == hr)
      text = e.mText;
  if (text)
    snprintf(buffer, size, "%s", text);
  else
    snprintf(buffer, size, "Unknown error 0x%08X", (unsigned)hr);
  return D3D_OK;
}

KORD3DX_API HRESULT D3DXCreateCubeTexture(IDirect3DDevice8 *device, UINT size, UINT levels, DWORD usage,
                                          D3DFORMAT format, D3DPOOL pool, IDirect3DCubeTexture8 **out)
{
  if (!device || !out)
    return D3DERR_INVALIDCALL;
  return device->CreateCubeTexture(size, levels, usage, format, pool, out);
}

KORD3DX_API D3DXVECTOR3 *D3DXVec3Normalize(D3DXVECTOR3 *out, const D3DXVECTOR3 *v)
{
  float len = std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
  // The result is built apart from out and stored last, so out may point at v itself. For (3, 0,
  // 4) len is 5 and r becomes (0.6, 0, 0.8).
  D3DXVECTOR3 r = {0, 0, 0};
  if (len > 0)
    r = {v->x / len, v->y / len, v->z / len};
  *out = r;
  return out;
}
