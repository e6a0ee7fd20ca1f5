// What the sky, the sun flares and the hardware lights of the Direct3D
// renderer share: the vertex they draw by pointer and the initialisers of
// the device's light and material records.
#pragma once

#include <cstdint>

#include "D3D8.h"
#include "RenderBufferD3D.h"

struct SSkyPoly;

// The scratch vertex (RenderBufferD3D.h) is of format 0x142: position,
// packed colour (bytes blue, green, red, alpha), texture coordinates.
enum : DWORD { FVF_SCRATCH = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1 };
static_assert(sizeof(SScratchVertD3D) == 24, "format 0x142 vertices are 24 bytes");

// The sky's states: the box blended or alpha tested, its outline copies,
// and what the pass leaves (blend as it was, depth write on); the flares
// added on top with no depth test.
enum : uint32_t
{
  RS_SKYBOX_BLEND = 0x165,
  RS_SKYBOX_ALPHATEST = 0x40000100,
  RS_AFTER_SKY = 0x1FF,
  RS_SUNFLARES = 0x10022,
};

// Copies a sky polygon into the vertices, each with its packed colour, or
// with the one colour given when it is not null.
void gfSkyPolyToVerts(const SSkyPoly *poly, const uint32_t *color, SScratchVertD3D *out);

// A material record: all zero, then diffuse and ambient the colour.
void gfInitMaterialD3D(D3DMATERIAL8 *out, float r, float g, float b, float a);
// A light record: all zero, then the type, white diffuse (alpha 0), position
// (x, y, z) and the same as a unit direction, constant attenuation 1 and
// range 1000.
void gfInitLightD3D(D3DLIGHT8 *out, D3DLIGHTTYPE type, float x, float y, float z);
