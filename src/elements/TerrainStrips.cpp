#include "TerrainStrips.h"

#include "RETerrain.h"

namespace {
const int N = TERRAIN_SECTOR_CELLS;
const int kPoolQuads[TERRAIN_NUM_POOLS] = {32, 30, 14, 6, 2};
} // namespace

float gfTerrainFadeAlpha(const STerrainSector *s, int r, int c)
{
  const CRETerrain *t = s->mpTerrain;
  // The axes cross here (rows by the y offset, columns by the x offset), as
  // the distance table was laid out.
  int ix = (int)((float)(s->mCellX + r) - t->mViewRelY);
  int iy = (int)((float)(s->mCellY + c) - t->mViewRelX);
  float d;
  if (t->mpDistTable && ix >= 0 && ix < t->mTWidth && iy >= 0 && iy < t->mTHeight)
    d = t->mpDistTable[iy * t->mTWidth + ix];
  else
    d = (float)(t->mTWidth / 2 + t->mTHeight / 2);
  return 16.0f - d * t->mFadeScale;
}

void gfTerrainBorderStrips(CTerrainStripSink &sink, int h, int flags, bool reversed)
{
  const int l = N - h;
  sink.mfBegin();
  for (int c = 0; c <= N; c += h) {
    sink.mfVertex(l, c);
    sink.mfVertex(N, ((c / h) & 1) && (flags & NB_ROW_UP) ? c + h : c);
  }
  sink.mfEnd();
  sink.mfBegin();
  for (int c = 0; c <= N; c += h) {
    sink.mfVertex(0, ((c / h) & 1) && (flags & NB_ROW_DOWN) ? c - h : c);
    sink.mfVertex(h, c);
  }
  sink.mfEnd();
  if (!reversed)
    sink.mfCull(0);
  sink.mfBegin();
  for (int row = 0; row <= N; row += h) {
    int moved = ((row / h) & 1) && (flags & NB_COL_UP) ? row + h : row;
    if (reversed) {
      sink.mfVertex(moved, N);
      sink.mfVertex(row, l);
    } else {
      sink.mfVertex(row, l);
      sink.mfVertex(moved, N);
    }
  }
  sink.mfEnd();
  sink.mfBegin();
  for (int row = 0; row <= N; row += h) {
    int moved = ((row / h) & 1) && (flags & NB_COL_DOWN) ? row - h : row;
    if (reversed) {
      sink.mfVertex(row, h);
      sink.mfVertex(moved, 0);
    } else {
      sink.mfVertex(moved, 0);
      sink.mfVertex(row, h);
    }
  }
  sink.mfEnd();
  if (!reversed)
    sink.mfCull(1);
}

void gfTerrainInteriorStrips(CTerrainStripSink &sink, int h)
{
  const int l = N - h;
  for (int row = h; h < l && row < l; row += h) {
    sink.mfBegin();
    for (int c = h; c <= l; c += h) {
      sink.mfVertex(row, c);
      sink.mfVertex(row + h, c);
    }
    sink.mfEnd();
  }
}

void gfTerrainGridStrips(CTerrainStripSink &sink, int step)
{
  if (step < 1)
    return;
  for (int r = 0; r < N; r += step) {
    sink.mfBegin();
    for (int c = 0; c <= N; c += step) {
      sink.mfVertex(r, c);
      sink.mfVertex(r + step, c);
    }
    sink.mfEnd();
  }
}

// ---- pools

int gfTerrainPoolQuads(int pool) { return pool >= 0 && pool < TERRAIN_NUM_POOLS ? kPoolQuads[pool] : 0; }

STerrainPoolLayout gfTerrainPoolLayout(int n)
{
  STerrainPoolLayout l = {};
  if (n < 1)
    return l;
  l.mN = n;
  l.mVertsPerPatch = (n + 1) * (n + 1);
  l.mPatchesPerBuffer = (TERRAIN_MIN_POOL_VERTS + l.mVertsPerPatch - 1) / l.mVertsPerPatch;
  l.mVertsPerBuffer = l.mPatchesPerBuffer * l.mVertsPerPatch;
  l.mTrisPerPatch = 2 * n * n;
  return l;
}

void gfTerrainPatchIndices(int n, uint16_t *out)
{
  for (int row = 0; row < n; row++)
    for (int q = 0; q < n; q++) {
      const int v = row * (n + 1) + q;
      *out++ = (uint16_t)v;
      *out++ = (uint16_t)(v + n + 1);
      *out++ = (uint16_t)(v + n + 2);
      *out++ = (uint16_t)v;
      *out++ = (uint16_t)(v + n + 2);
      *out++ = (uint16_t)(v + 1);
    }
}

void STerrainSlots::mfInit(int pool)
{
  mfFree();
  mPool = pool;
  mLayout = gfTerrainPoolLayout(gfTerrainPoolQuads(pool));
  STerrainSlot reserved = {0, 0, 1, 0};
  mSlots.Add(reserved);
}

void STerrainSlots::mfFree()
{
  mSlots.Free();
  mPatchesUsed.Free();
  mFreeHead = 0;
}

bool STerrainSlots::mfNeedsBuffer() const
{
  if (mFreeHead)
    return false;
  int n = mPatchesUsed.Num();
  return n == 0 || mPatchesUsed[n - 1] >= mLayout.mPatchesPerBuffer;
}

bool STerrainSlots::mfAddBuffer()
{
  if (mPatchesUsed.Num() >= TERRAIN_MAX_POOL_BUFFERS)
    return false;
  mPatchesUsed.Add(0);
  return true;
}

uint32_t STerrainSlots::mfAlloc()
{
  if (mSlots.Num() == 0)
    return 0;
  if (mFreeHead) {
    int i = mFreeHead;
    mFreeHead = mSlots[i].mNextFree;
    mSlots[i].mNextFree = 0;
    mSlots[i].mbInUse = 1;
    mSlots[i].mbFilled = 0;
    return (uint32_t)i | ((uint32_t)mPool << TERRAIN_POOL_SHIFT);
  }
  if (mfNeedsBuffer())
    return 0;
  const int buffer = mPatchesUsed.Num() - 1;
  const int i = mSlots.Num();
  // The index part of a handle ends below the pool bits.
  if (i >= (1 << TERRAIN_POOL_SHIFT))
    return 0;
  STerrainSlot slot = {gfTerrainLocation(mPool, buffer, mPatchesUsed[buffer]), 0, 1, 0};
  mSlots.Add(slot);
  if (mSlots.Num() != i + 1)
    return 0;
  mPatchesUsed[buffer]++;
  return (uint32_t)i | ((uint32_t)mPool << TERRAIN_POOL_SHIFT);
}

STerrainSlot *STerrainSlots::mfSlot(uint32_t handle)
{
  const int i = (int)(handle & ((1u << TERRAIN_POOL_SHIFT) - 1));
  if (i == 0 || (int)(handle >> TERRAIN_POOL_SHIFT) != mPool || i >= mSlots.Num() || !mSlots[i].mbInUse)
    return nullptr;
  return &mSlots[i];
}

bool STerrainSlots::mfRelease(uint32_t handle)
{
  STerrainSlot *slot = mfSlot(handle);
  if (!slot)
    return false;
  slot->mbInUse = 0;
  slot->mbFilled = 0;
  slot->mNextFree = mFreeHead;
  mFreeHead = (int)(slot - mSlots.mpData);
  return true;
}
