// The Direct3D 8 interfaces as this system's stand-in offers them: abstract
// classes with the interfaces' method names, generated from D3D8Methods.def,
// and the factory. The stand-in (the D3D8 shared library) draws through Mesa
// into the window's pixels and can record every call (D3D8Control.h).
#pragma once

#include "D3D8Types.h"

#ifndef _WIN32

struct IDirect3D8;
struct IDirect3DDevice8;
struct IDirect3DSurface8;
struct IDirect3DBaseTexture8;
struct IDirect3DTexture8;
struct IDirect3DCubeTexture8;
struct IDirect3DVertexBuffer8;
struct IDirect3DIndexBuffer8;

#define KOR_D3D_PURE(ret, name, params, args) virtual ret name params = 0;

struct IUnknown
{
#define KOR_D3D_UNKNOWN KOR_D3D_PURE
#include "D3D8Methods.def"
protected:
  virtual ~IUnknown() = default;
};

struct IDirect3D8 : IUnknown
{
#define KOR_D3D_FACTORY KOR_D3D_PURE
#include "D3D8Methods.def"
};

struct IDirect3DDevice8 : IUnknown
{
#define KOR_D3D_DEVICE KOR_D3D_PURE
#include "D3D8Methods.def"
};

struct IDirect3DResource8 : IUnknown
{
#define KOR_D3D_RESOURCE KOR_D3D_PURE
#include "D3D8Methods.def"
};

struct IDirect3DBaseTexture8 : IDirect3DResource8
{
#define KOR_D3D_BASETEXTURE KOR_D3D_PURE
#include "D3D8Methods.def"
};

struct IDirect3DTexture8 : IDirect3DBaseTexture8
{
#define KOR_D3D_TEXTURE KOR_D3D_PURE
#include "D3D8Methods.def"
};

struct IDirect3DCubeTexture8 : IDirect3DBaseTexture8
{
#define KOR_D3D_CUBETEXTURE KOR_D3D_PURE
#include "D3D8Methods.def"
};

struct IDirect3DSurface8 : IUnknown
{
#define KOR_D3D_SURFACE KOR_D3D_PURE
#include "D3D8Methods.def"
};

struct IDirect3DVertexBuffer8 : IDirect3DResource8
{
#define KOR_D3D_VERTEXBUFFER KOR_D3D_PURE
#include "D3D8Methods.def"
};

struct IDirect3DIndexBuffer8 : IDirect3DResource8
{
#define KOR_D3D_INDEXBUFFER KOR_D3D_PURE
#include "D3D8Methods.def"
};

#undef KOR_D3D_PURE

// The factory: null unless sdkVersion is D3D_SDK_VERSION (or the stand-in is
// told to act as if Direct3D were missing).
KORD3D8_API IDirect3D8 *Direct3DCreate8(UINT sdkVersion);
#endif
