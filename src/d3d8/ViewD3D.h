// What the Direct3D view rendering shares with the rest of the package: the
// device projection, and the passes of neighbouring drawing concerns that the
// frame calls (the sky, the sun flares, the stencil darkening): the
// package's own passes, which a test may replace; an empty entry is skipped.
#pragma once

#include "D3D8.h"

struct SFlareList;

struct SD3DViewPasses
{
  void (*mpfnDrawSky)();
  void (*mpfnDrawSunFlares)(SFlareList *list);
  void (*mpfnDrawStencilShadow)();
};
extern SD3DViewPasses gD3DViewPasses;

// The projection last given to the device (row-major, Direct3D's 0..1 depth).
// Screen-space vertices take their depth from it: z = m[2][2] + m[3][2].
extern D3DMATRIX gProjectionD3D;

// The Direct3D projection of the fields of view (degrees) and depth planes:
// right-handed, the eye looking down -z, depth 0 at the near plane and 1 at
// the far one.
void gfBuildProjectionD3D(float fovX, float fovY, float zNear, float zFar, D3DMATRIX *out);

// The 24-byte vertex of the user-pointer draws (format 0x142).
struct SD3DViewVertex
{
  float x, y, z;
  D3DCOLOR color;
  float s, t;
};
enum : DWORD { D3DVIEW_FVF = 0x142 };
