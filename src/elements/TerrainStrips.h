// The device-free half of drawing a terrain sector: the fade of its cells
// towards the terrain's radius, which cells its strips visit in which order,
// and (for backends that keep patches in shared buffers) the patch pools'
// sizes, index lists and slot bookkeeping.
#pragma once

#include <cstdint>

#include "TArray.h"

class CRETerrain;
struct STerrainSector;

// What receives a sector's strips, vertex by vertex as cells (row r along x,
// column c along y, 0..32 each).
class CTerrainStripSink
{
public:
  virtual void mfBegin() = 0;
  virtual void mfVertex(int r, int c) = 0;
  virtual void mfEnd() = 0;
  // Cull mode 0 or 1, between the edge strips of a near sector.
  virtual void mfCull(int) {}

protected:
  ~CTerrainStripSink() = default;
};

// 16 - d x fade factor for cell (r, c) of the sector, d read from the
// distance table at column x0 + r - view offset y and row y0 + c - view
// offset x (half width + half height outside it); not clamped.
float gfTerrainFadeAlpha(const STerrainSector *s, int r, int c);

// The four edge strips at step h, each odd vertex of an edge next to a
// coarser sector (flags: NB_ bits) moved onto its even neighbour. reversed:
// strips 3 and 4 send their pairs the other way round and the cull mode is
// left alone (faded sectors); otherwise cull 0 before strip 3, 1 after 4.
void gfTerrainBorderStrips(CTerrainStripSink &sink, int h, int flags, bool reversed);
// The inner grid, rows and columns h .. 32 - h, as one strip per row pair.
void gfTerrainInteriorStrips(CTerrainStripSink &sink, int h);
// The whole patch at a step, one strip per row pair.
void gfTerrainGridStrips(CTerrainStripSink &sink, int step);

// ---- patch pools: pool 0 the whole 33 x 33 patch, pools 1..4 the inner
// grid at levels 0..3.
enum
{
  TERRAIN_NUM_POOLS = 5,
  TERRAIN_MIN_POOL_VERTS = 5000,
  TERRAIN_PLACE_BITS = 20,
  TERRAIN_BUFFER_BITS = 9,
  TERRAIN_POOL_SHIFT = 29,
  TERRAIN_MAX_POOL_BUFFERS = 1 << TERRAIN_BUFFER_BITS,
};

struct STerrainPoolLayout
{
  int mN;                // quads per side
  int mVertsPerPatch;    // (n + 1)^2
  int mVertsPerBuffer;   // the smallest multiple of a patch of at least 5000
  int mPatchesPerBuffer;
  int mTrisPerPatch;     // 2 n^2
};
// Quads per side of pool p (0..4): 32, 30, 14, 6, 2.
int gfTerrainPoolQuads(int pool);
STerrainPoolLayout gfTerrainPoolLayout(int n);
// The n x n x 6 indices of a patch: per quad from v = row x (n + 1) + column,
// v, v + n + 1, v + n + 2, v, v + n + 2, v + 1.
void gfTerrainPatchIndices(int n, uint16_t *out);

// A packed location: place in its buffer, buffer, pool.
inline uint32_t gfTerrainLocation(int pool, int buffer, int place)
{
  return ((uint32_t)pool << TERRAIN_POOL_SHIFT) | ((uint32_t)buffer << TERRAIN_PLACE_BITS) | (uint32_t)place;
}
inline int gfTerrainLocPool(uint32_t loc) { return (int)(loc >> TERRAIN_POOL_SHIFT); }
inline int gfTerrainLocBuffer(uint32_t loc) { return (int)((loc >> TERRAIN_PLACE_BITS) & (TERRAIN_MAX_POOL_BUFFERS - 1)); }
inline int gfTerrainLocPlace(uint32_t loc) { return (int)(loc & ((1u << TERRAIN_PLACE_BITS) - 1)); }

struct STerrainSlot
{
  uint32_t mLocation;
  int mNextFree; // index of the next released record, 0 = none
  uint8_t mbInUse;
  uint8_t mbFilled; // the patch's vertices are in the buffer
};

// A pool's slots: record 0 is reserved so that handle 0 means none; the
// free list links record indices, so the array may move as it grows.
struct STerrainSlots
{
  int mPool;
  STerrainPoolLayout mLayout;
  TArray<STerrainSlot> mSlots;
  int mFreeHead;              // 0 = none
  TArray<int> mPatchesUsed;   // per buffer

  void mfInit(int pool);
  void mfFree();
  // True when the next allocation needs a new buffer first.
  bool mfNeedsBuffer() const;
  // Appends an empty buffer; false past the 512 a location can name.
  bool mfAddBuffer();
  // The handle (record index, pool in bits 29-31) of a released record or
  // the next place of the last buffer; 0 when a buffer is needed first or
  // the host has no room.
  uint32_t mfAlloc();
  // Gives a handle back; false (nothing changed) for 0, a handle of another
  // pool, or one not in use.
  bool mfRelease(uint32_t handle);
  // The record of a handle in use, null otherwise.
  STerrainSlot *mfSlot(uint32_t handle);
};
