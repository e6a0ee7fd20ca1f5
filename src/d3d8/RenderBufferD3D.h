// The Direct3D render buffer: the batch's vertices in managed vertex buffers
// (one per format), its 16-bit indices in a managed index buffer, both
// written by the elements while locked, and the side arrays in one system
// block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "D3D8.h"
#include "EfRecords.h"

struct SEffector;
struct SEfLayer;

// One managed vertex buffer of a format.
class StaticVB
{
public:
  IDirect3DVertexBuffer8 *mpVB;
  int mVertexCount;
  int mbLocked;
  D3DVERTEXBUFFER_DESC mDesc;
  uint8_t *mpLocked;

  // Creates the buffer on the device; false (after the assertion) on refusal.
  bool mfCreate(IDirect3DDevice8 *device, int count, int stride, DWORD fvf);
  // Locks the whole buffer for count vertices; null on failure.
  uint8_t *mfLock(int count);
  void mfUnlock();
  // Unlocks and releases the device buffer.
  void mfRelease();
};

// One managed 16-bit index buffer.
class StaticIB
{
public:
  IDirect3DIndexBuffer8 *mpIB;
  int mIndexCount;
  int mbLocked;
  D3DINDEXBUFFER_DESC mDesc;
  uint16_t *mpLocked;

  bool mfCreate(IDirect3DDevice8 *device, int count);
  uint16_t *mfLock(int count);
  void mfUnlock();
  void mfRelease();
};

// One vertex format: stride, packed-colour and first-coordinate offsets,
// flexible vertex format code and its buffer.
struct SVertFormatD3D
{
  int mStride;
  int mOffsColor;
  int mOffsTC;
  DWORD mFVF;
  StaticVB *mpVB;
};
enum { D3D_NUM_VERT_FORMATS = 5, D3D_2D_VERT_FORMAT = 4 };
extern SVertFormatD3D gVertFormatsD3D[D3D_NUM_VERT_FORMATS];

// Bounds of d3d8_RB_Verts and d3d8_RB_Tris: enough for one quad; vertices
// stay addressable by 16-bit indices.
enum { D3D_RB_MIN_VERTS = 4, D3D_RB_MAX_VERTS = 65536, D3D_RB_MIN_TRIS = 2, D3D_RB_MAX_TRIS = 524288 };

// Where each array of the system block starts, as byte offsets from the
// block's first 32-byte boundary, and the size of the whole block.
struct SRBBlockLayoutD3D
{
  size_t mNormals, mFogFactors, mTexCoords0, mTexCoords1, mColors, mIndices;
  size_t mBump[8];
  size_t mEnd;
  // Bytes to allocate: room for every array and for a block start on any boundary.
  size_t mSize;
};
SRBBlockLayoutD3D gfRB_BlockLayoutD3D(int verts, int tris, bool bump);

// The system block (null before the allocation and after the release).
extern uint8_t *gRBBlock;
// Frees the block; the static buffers stay with the device.
void gfRB_Free();
// The static buffers on the renderer's device (after the allocation and
// again after each rebuild of the device); the old ones released first.
bool gfRB_CreateStaticBuffers(IDirect3DDevice8 *device);
void gfRB_ReleaseStaticBuffers();

// The batch starts (installed as the shared entries of RBBatch.h).
void gfRB_StartD3D(SEffector *ef, int fog);
void gfRB_Start2DD3D(SEffector *ef);
// Selects a vertex format (-1: the current one) and locks its buffer and the
// batch's index buffer again.
void gfRB_SetVertexFormat(int format, SEffector *ef);
// Hands the batch to the device: both buffers unlocked, the format, stream
// and indices set.
void gfRB_BindBuffers();
// Unlocks the current vertex buffer and the batch's index buffer.
void gfRB_UnlockBuffers();

// The scratch vertices of draws that pass vertices by pointer (format 0x142).
struct SScratchVertD3D
{
  float x, y, z;
  uint32_t mColor;
  float u, v;
};
enum { D3D_SCRATCH_VERTS = 4096 };
extern SScratchVertD3D gScratchVerts[D3D_SCRATCH_VERTS];

// A layer draw routine as the effector records keep it (cast to TDrawFunc):
// 0 when nothing was drawn.
typedef int (*TD3DLayerFunc)(SEfLayer *layer);
int gfD3DCallDrawFunc(TDrawFunc f, SEfLayer *layer);
