// Shaders on the stand-in's device: creation checks the declaration and
// program tokens against the device's versions, selection and deletion keep
// the handles, and constants land in the device state. Drawing through a
// vertex shader handle is counted, not drawn (D3D8Device.cpp): the programs
// are not run.
#include <algorithm>
#include <cstring>

#include "D3D8Internal.h"

namespace kord3d {

namespace {

enum { MAX_PROGRAM_TOKENS = 8192, MAX_DECLARATION_TOKENS = 1024 };

bool sKnownOpcode(DWORD op, bool vertex)
{
  if (vertex)
    return op <= D3DSIO_M3x2 || op == D3DSIO_EXPP || op == D3DSIO_LOGP;
  switch (op) {
  case D3DSIO_NOP: case D3DSIO_MOV: case D3DSIO_ADD: case D3DSIO_SUB: case D3DSIO_MAD: case D3DSIO_MUL:
  case D3DSIO_DP3: case D3DSIO_DP4: case D3DSIO_LRP:
    return true;
  default:
    return op >= D3DSIO_TEXCOORD && op <= D3DSIO_BEM && op != D3DSIO_EXPP && op != D3DSIO_LOGP;
  }
}

// A handle that must be one of the list's (when isHandle) becomes current.
HRESULT sSelect(const std::vector<DWORD> &list, DWORD handle, bool isHandle, DWORD *current)
{
  if (isHandle && std::find(list.begin(), list.end(), handle) == list.end())
    return D3DERR_INVALIDCALL;
  *current = handle;
  return D3D_OK;
}

HRESULT sGet(DWORD *out, DWORD value)
{
  if (!out)
    return D3DERR_INVALIDCALL;
  *out = value;
  return D3D_OK;
}

// A deleted current shader leaves nothing selected.
HRESULT sDelete(std::vector<DWORD> &list, DWORD handle, DWORD *current)
{
  auto it = std::find(list.begin(), list.end(), handle);
  if (it == list.end())
    return D3DERR_INVALIDCALL;
  list.erase(it);
  if (*current == handle)
    *current = 0;
  return D3D_OK;
}

} // namespace

bool gfShaderTokensValid(const DWORD *t, bool vertex)
{
  if (!t || (t[0] >> 16) != (vertex ? 0xFFFEu : 0xFFFFu) || ((t[0] >> 8) & 0xFF) != 1)
    return false;
  int i = 1;
  while (i < MAX_PROGRAM_TOKENS) {
    DWORD token = t[i];
    if (token == D3DVS_END())
      return true;
    if (token & D3DSP_PARAM)
      return false; // a parameter without its instruction
    DWORD op = token & D3DSI_OPCODE_MASK;
    if (op == D3DSIO_COMMENT) {
      i += 1 + (int)((token & D3DSI_COMMENTSIZE_MASK) >> D3DSI_COMMENTSIZE_SHIFT);
      continue;
    }
    if (!sKnownOpcode(op, vertex))
      return false;
    i++;
    if (op == D3DSIO_DEF) {
      if (i >= MAX_PROGRAM_TOKENS - 5 || !(t[i] & D3DSP_PARAM))
        return false;
      i += 5;
      continue;
    }
    while (i < MAX_PROGRAM_TOKENS && (t[i] & D3DSP_PARAM))
      i++;
  }
  return false;
}

bool gfDeclarationValid(const DWORD *t, DWORD numConsts)
{
  if (!t)
    return false;
  bool stream = false;
  for (int i = 0; i < MAX_DECLARATION_TOKENS; i++) {
    DWORD token = t[i];
    switch (token >> D3DVSD_TOKENTYPESHIFT) {
    case D3DVSD_TOKEN_NOP:
      if (token)
        return false;
      break;
    case D3DVSD_TOKEN_STREAM:
      if ((token & ~(D3DVSD_STREAMTESS_BIT | D3DVSD_STREAMNUMBER_MASK)) != 0x20000000u)
        return false;
      stream = true;
      break;
    case D3DVSD_TOKEN_STREAMDATA:
      if (!stream)
        return false;
      if (!(token & D3DVSD_DATALOADTYPE_BIT) &&
          ((token & D3DVSD_VERTEXREG_MASK) > 15 || ((token & D3DVSD_DATATYPE_MASK) >> D3DVSD_DATATYPE_SHIFT) > D3DVSDT_SHORT4))
        return false;
      break;
    case D3DVSD_TOKEN_TESSELLATOR:
      break;
    case D3DVSD_TOKEN_CONSTMEM: {
      DWORD count = (token & D3DVSD_CONSTCOUNT_MASK) >> D3DVSD_CONSTCOUNT_SHIFT;
      if ((token & D3DVSD_CONSTADDRESS_MASK) + count > numConsts)
        return false;
      i += (int)count * 4;
      break;
    }
    case D3DVSD_TOKEN_EXT:
      i += (int)((token & D3DVSD_EXTCOUNT_MASK) >> D3DVSD_EXTCOUNT_SHIFT);
      break;
    case D3DVSD_TOKEN_END:
      return token == D3DVSD_END();
    default:
      return false;
    }
  }
  return false;
}

// The device takes programs up to its caps' version; vertex shaders of any
// 1.x version run on software vertex processing.
bool CDevice::mfShaderVersionOK(DWORD version, bool vertex) const
{
  DWORD caps = (vertex ? mCaps.VertexShaderVersion : mCaps.PixelShaderVersion) & 0xFFFF;
  if (vertex && (mState.behaviour & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MIXED_VERTEXPROCESSING)))
    caps = 0x0101;
  return (version & 0xFFFF) <= caps;
}

// Shader handles are odd numbers above 0xFFFF, so that they never pass for
// a flexible vertex format.
HRESULT CDevice::mfCreateVertexShader(const DWORD *declaration, const DWORD *function, DWORD *handle, DWORD)
{
  if (!declaration || !handle || !gfDeclarationValid(declaration, mCaps.MaxVertexShaderConst))
    return D3DERR_INVALIDCALL;
  // Without a program the declaration feeds the fixed pipeline.
  if (function && (!gfShaderTokensValid(function, true) || !mfShaderVersionOK(function[0], true)))
    return D3DERR_INVALIDCALL;
  *handle = 0x10001u + 2 * mNextShader++;
  mVertexShaders.push_back(*handle);
  return D3D_OK;
}

HRESULT CDevice::mfSetVertexShader(DWORD handle)
{
  // Below 0x10000 the handle is a flexible vertex format.
  return sSelect(mVertexShaders, handle, (handle & 0xFFFF0000u) != 0, &mState.vertexShader);
}

HRESULT CDevice::mfGetVertexShader(DWORD *out) { return sGet(out, mState.vertexShader); }

HRESULT CDevice::mfDeleteVertexShader(DWORD handle) { return sDelete(mVertexShaders, handle, &mState.vertexShader); }

HRESULT CDevice::mfSetVertexShaderConstant(DWORD reg, const void *data, DWORD count)
{
  DWORD limit = std::min<DWORD>(mCaps.MaxVertexShaderConst, 96);
  if (!data || reg >= limit || count > limit - reg)
    return D3DERR_INVALIDCALL;
  memcpy(mState.vsConstants[reg], data, (size_t)count * 16);
  return D3D_OK;
}

HRESULT CDevice::mfCreatePixelShader(const DWORD *function, DWORD *handle)
{
  if (!function || !handle || !gfShaderTokensValid(function, false) || !mfShaderVersionOK(function[0], false))
    return D3DERR_INVALIDCALL;
  *handle = 0x10001u + 2 * mNextShader++;
  mPixelShaders.push_back(*handle);
  return D3D_OK;
}

HRESULT CDevice::mfSetPixelShader(DWORD handle)
{
  return sSelect(mPixelShaders, handle, handle != 0, &mState.pixelShader);
}

HRESULT CDevice::mfGetPixelShader(DWORD *out) { return sGet(out, mState.pixelShader); }

HRESULT CDevice::mfDeletePixelShader(DWORD handle) { return sDelete(mPixelShaders, handle, &mState.pixelShader); }

HRESULT CDevice::mfSetPixelShaderConstant(DWORD reg, const void *data, DWORD count)
{
  if (!data || reg >= 8 || count > 8 - reg)
    return D3DERR_INVALIDCALL;
  memcpy(mState.psConstants[reg], data, (size_t)count * 16);
  return D3D_OK;
}

} // namespace kord3d
