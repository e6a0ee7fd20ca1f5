// The OpenGL render buffer and batch drawing: allocation limits, the
// backend's batch starts, the index submission shared by every draw
// routine, and the entries of the passes other parts of the backend supply.
#pragma once

#include <cstdint>

#include "GLTypes.h"

struct SEffector;
struct SEfLayer;
struct STexLayer;

// Bounds of gl_RB_Verts and gl_RB_Tris: enough for one quad, and a block
// that stays well inside a 32-bit size.
enum
{
  RB_MIN_VERTS = 4,
  RB_MAX_VERTS = 262144,
  RB_MIN_TRIS = 2,
  RB_MAX_TRIS = 524288,
};

// The size in bytes of the system block for v vertices and t triangles.
size_t gfRB_SystemBlockSize(int verts, int tris, bool bump);

// The backend's batch starts (installed as the shared entries of RBBatch.h).
void gfRB_StartGL(SEffector *ef, int fog);
void gfRB_Start2DGL(SEffector *ef);
// Releases the buffer, its fast memory and fences; safe when nothing is allocated.
void gfRB_Free();

// Calls an effector's draw routine with a layer.
void GL_CallDrawFunc(void (*f)(), SEfLayer *layer);
// Forgets where the arrays pointed (the immediate path then reads the batch).
void GL_ResetSources();

// Triangles of an index list as strips: the vertex routine gets each index.
void gfDrawStrips(int count, const uint32_t *indices, void (*vertex)(int index));
// One vertex of the batch in immediate mode: colour, coordinates, position.
void gfEmitVertex(int index);
// Sends count indices of the batch by gl_Primitives.
void GL_SendIndices(int count, const uint32_t *indices);
// Binds a texture unit record on a device unit (-1: the current one); 0 when
// it shows no texture. The bind itself goes through the renderer's
// mfBindTexNum, where the texture manager keeps its cache.
int GL_BindTexLayer(STexLayer *unit, int glUnit);

// Passes that other parts of the backend draw; a null entry draws nothing
// (or, for the portals, leaves the portal items to the ordinary walk).
struct SGLPassOps
{
  void (*mpfnDrawSky)();
  void (*mpfnRenderSkyZone)();
  void (*mpfnDrawSunFlares)();
  // Draws leading portal items; returns how many it consumed.
  int (*mpfnRenderPortals)(int first, int count);
};
extern SGLPassOps gGLPassOps;

// A draw routine as the effector records keep it: a layer routine stored as
// the opaque TDrawFunc.
typedef void (*TGLLayerFunc)(SEfLayer *layer);
