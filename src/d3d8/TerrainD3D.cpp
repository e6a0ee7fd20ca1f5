// Terrain in the Direct3D package. The inner grid of a sector (or the whole
// patch at full detail) lives in pooled, managed vertex buffers, one pool a
// patch size, each with one prebuilt index buffer: a sector is uploaded only
// when its level changes. The edge cells are strips made every frame, so
// that they can be stitched to coarser neighbours; sectors near the radius
// are all strips, faded out through their vertex alpha.
#include <cstdio>
#include <cstring>

#include "Assert.h"
#include "ConsoleVars.h"
#include "ElementsD3D.h"
#include "Frame.h"
#include "HostCalls.h"
#include "RETerrain.h"
#include "Render3DD3D.h"
#include "RendItems.h"
#include "TerrainStrips.h"
#include "TexturesD3D.h"
#include "View.h"

namespace {

const char kModule[] = "RenderDll\\KorD3D8_dll\\D3DRETerrain";
const int N = TERRAIN_SECTOR_CELLS;
const uint32_t TERRAIN_STATE = 0x165;

struct STerrainVertex
{
  float x, y, z;
  uint32_t mColor;
  float s0, t0, s1, t1;
};
static_assert(sizeof(STerrainVertex) == TERRAIN_STRIDE, "terrain vertex");

// The texture numbers of the cover tiles, tile n at n (0: none). The
// terrain names tile n TERRAIN_TEXNAME_BASE + n, a device texture name in
// the OpenGL package; here each tile is a record of the texture manager.
TArray<int> sTileTextures;

// What a sector's texture name binds: its tile's texture, or the name.
int sTexOfSector(const STerrainSector *s)
{
  int tile = s->mTexName - TERRAIN_TEXNAME_BASE;
  if (tile < 0)
    return s->mTexName;
  return tile < sTileTextures.Num() ? sTileTextures[tile] : 0;
}

struct STerrainPool
{
  int mbReady;
  STerrainSlots mSlots;
  IDirect3DIndexBuffer8 *mpIB;
  TArray<IDirect3DVertexBuffer8 *> mVBs; // one a buffer of mSlots, null after a device went
};

// The sixth record exists for an inner grid at level 4, which the level
// choice never makes.
STerrainPool sPools[TERRAIN_NUM_POOLS + 1];
int sbPoolsBuilt;

IDirect3DDevice8 *sDevice() { return gRendererD3D ? gRendererD3D->mpDevice : nullptr; }

void sMakeIndexBuffer(STerrainPool &p)
{
  IDirect3DDevice8 *dev = sDevice();
  const int n = p.mSlots.mLayout.mN;
  if (!dev || p.mpIB || n < 1)
    return;
  const UINT bytes = (UINT)(n * n * 6 * 2);
  IDirect3DIndexBuffer8 *ib = nullptr;
  if (FAILED(dev->CreateIndexBuffer(bytes, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib)) || !ib)
    return;
  BYTE *data = nullptr;
  if (FAILED(ib->Lock(0, bytes, &data, D3DLOCK_NOSYSLOCK)) || !data) {
    ib->Release();
    return;
  }
  gfTerrainPatchIndices(n, reinterpret_cast<uint16_t *>(data));
  ib->Unlock();
  p.mpIB = ib;
}

IDirect3DVertexBuffer8 *sMakeVertexBuffer(const STerrainPool &p)
{
  IDirect3DDevice8 *dev = sDevice();
  IDirect3DVertexBuffer8 *vb = nullptr;
  HRESULT hr = dev ? dev->CreateVertexBuffer((UINT)p.mSlots.mLayout.mVertsPerBuffer * TERRAIN_STRIDE,
                                             D3DUSAGE_WRITEONLY, FVF_TERRAIN, D3DPOOL_MANAGED, &vb)
                   : D3DERR_INVALIDCALL;
  if (!KOR_CHECK_AT(hr == D3D_OK && vb, "hr == D3D_OK && pl->mpVB", kModule, 233))
    return nullptr;
  return vb;
}

// After a device rebuild: the index buffer and the vertex buffers of the
// places in use are made again (their patches upload at their next draw).
void sRestore(STerrainPool &p)
{
  if (!p.mbReady)
    return;
  sMakeIndexBuffer(p);
  for (int i = 0; i < p.mVBs.Num(); i++)
    if (!p.mVBs[i])
      p.mVBs[i] = sMakeVertexBuffer(p);
}

uint32_t sAlloc(int pool)
{
  STerrainPool &p = sPools[pool];
  if (!p.mbReady)
    return 0;
  if (p.mSlots.mfNeedsBuffer()) {
    if (!p.mSlots.mfAddBuffer()) {
      gfHostLog(3, "Terrain pool %d is full (%d buffers)\n", pool, TERRAIN_MAX_POOL_BUFFERS);
      return 0;
    }
    IDirect3DVertexBuffer8 *vb = sMakeVertexBuffer(p);
    p.mVBs.Add(vb);
    if (!vb || p.mVBs.Num() != p.mSlots.mPatchesUsed.Num()) {
      if (vb)
        vb->Release();
      p.mSlots.mPatchesUsed.Remove(p.mSlots.mPatchesUsed.Num() - 1);
      if (p.mVBs.Num() > p.mSlots.mPatchesUsed.Num())
        p.mVBs.Remove(p.mVBs.Num() - 1);
      return 0;
    }
  }
  return p.mSlots.mfAlloc();
}

STerrainPool *sPoolOf(uint32_t handle)
{
  int pool = (int)(handle >> TERRAIN_POOL_SHIFT);
  return handle && pool < TERRAIN_NUM_POOLS && sPools[pool].mbReady ? &sPools[pool] : nullptr;
}

// Gives a sector's slot back and clears the sector's handle (so that a
// second release does nothing).
void sRelease(unsigned &handle)
{
  if (STerrainPool *p = sPoolOf(handle))
    p->mSlots.mfRelease(handle);
  handle = 0;
}

STerrainSlot *sSlot(unsigned handle)
{
  STerrainPool *p = sPoolOf(handle);
  return p ? p->mSlots.mfSlot(handle) : nullptr;
}

// One vertex of cell (r, c); alpha 0..255 in the colour's top byte.
STerrainVertex sVertex(const STerrainSector *s, int r, int c, bool fade)
{
  const CRETerrain *t = s->mpTerrain;
  STerrainVertex v;
  v.x = (float)(s->mCellX + r) * t->mScaleX;
  v.y = (float)(s->mCellY + c) * t->mScaleY;
  v.z = s->mpHeights[r * TERRAIN_PATCH_SIDE + c];
  v.mColor = 0xFFFFFFFFu;
  if (fade) {
    float a = gfTerrainFadeAlpha(s, r, c);
    a = a < 0 ? 0 : (a > 1 ? 1 : a);
    v.mColor = ((uint32_t)(a * 255.0f) << 24) | 0xFFFFFFu;
  }
  v.s0 = (float)c / N;
  v.t0 = (float)r / N;
  v.s1 = (float)c * t->mScaleDetail;
  v.t1 = (float)r * t->mScaleDetail;
  return v;
}

// Strips drawn from the caller's memory.
class CStripDraw final : public CTerrainStripSink
{
public:
  CStripDraw(const STerrainSector *s, bool fade) : mpSector(s), mbFade(fade), mCount(0) {}
  void mfBegin() override { mCount = 0; }
  void mfVertex(int r, int c) override
  {
    if (mCount < kMax)
      mVerts[mCount++] = sVertex(mpSector, r, c, mbFade);
  }
  void mfEnd() override
  {
    IDirect3DDevice8 *dev = sDevice();
    if (!dev || mCount < 3)
      return;
    HRESULT hr = dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, (UINT)(mCount - 2), mVerts, TERRAIN_STRIDE);
    KOR_CHECK_AT(hr == D3D_OK, "hr == D3D_OK", kModule, 362);
  }
  void mfCull(int mode) override { gRendererD3D->mfSetCull(mode); }

private:
  static const int kMax = 2 * TERRAIN_PATCH_SIDE;
  const STerrainSector *mpSector;
  bool mbFade;
  int mCount;
  STerrainVertex mVerts[kMax];
};

// Writes the patch's vertices (rows and columns from..to at step) into its
// place; the slot is filled after a good unlock.
bool sUpload(const STerrainSector *s, unsigned handle, int from, int to, int step)
{
  STerrainPool *p = sPoolOf(handle);
  STerrainSlot *slot = sSlot(handle);
  if (!p || !slot)
    return false;
  const int buffer = gfTerrainLocBuffer(slot->mLocation), place = gfTerrainLocPlace(slot->mLocation);
  IDirect3DVertexBuffer8 *vb = buffer < p->mVBs.Num() ? p->mVBs[buffer] : nullptr;
  if (!vb)
    return false;
  const int vpp = p->mSlots.mLayout.mVertsPerPatch;
  BYTE *data = nullptr;
  HRESULT hr = vb->Lock((UINT)(place * vpp) * TERRAIN_STRIDE, (UINT)vpp * TERRAIN_STRIDE, &data, D3DLOCK_NOSYSLOCK);
  if (!KOR_CHECK_AT(hr == D3D_OK && data, "hr == D3D_OK", kModule, 277))
    return false;
  STerrainVertex *out = reinterpret_cast<STerrainVertex *>(data);
  int written = 0;
  for (int r = from; r <= to; r += step)
    for (int c = from; c <= to; c += step)
      if (written < vpp)
        out[written++] = sVertex(s, r, c, false);
  hr = vb->Unlock();
  if (!KOR_CHECK_AT(hr == D3D_OK, "hr == D3D_OK", kModule, 285))
    return false;
  slot->mbFilled = written == vpp;
  return slot->mbFilled != 0;
}

void sQueue(TArray<SRendItem> &list, const STerrainSector *s, unsigned handle)
{
  STerrainSlot *slot = sSlot(handle);
  if (!slot || !slot->mbFilled)
    return;
  // The sort reads only the key; the element field carries the sector.
  SRendItem item = {slot->mLocation, reinterpret_cast<CREBase *>(const_cast<STerrainSector *>(s))};
  list.Add(item);
}

void sDrawNear(STerrainSector *s, TArray<SRendItem> &list)
{
  int l = 1 << s->mLod;
  if (l >= N)
    l = 16;
  const int o = N - l;
  const int flags = gfTerrainNeighbourFlags(s);
  gfTerrainCount(gTerrainStats.mRenderedTris, (N / l) * (N / l) * 2);
  if (s->mLod == 0 && !flags) {
    sRelease(s->mInteriorList);
    if (!sSlot(s->mFullList))
      s->mFullList = sAlloc(0);
    STerrainSlot *slot = sSlot(s->mFullList);
    if (slot && !slot->mbFilled)
      sUpload(s, s->mFullList, 0, N, 1);
    sQueue(list, s, s->mFullList);
    return;
  }
  sRelease(s->mFullList);
  CStripDraw strips(s, false);
  gfTerrainBorderStrips(strips, l, flags, false);
  STerrainSlot *slot = sSlot(s->mInteriorList);
  if (!slot || s->mListLod != s->mLod || !slot->mbFilled) {
    sRelease(s->mInteriorList);
    s->mInteriorList = sAlloc(s->mLod + 1);
    s->mListLod = s->mLod;
    if (s->mInteriorList)
      sUpload(s, s->mInteriorList, l, o, l);
  }
  sQueue(list, s, s->mInteriorList);
}

void sDrawFar(STerrainSector *s)
{
  int l = 1 << s->mLod;
  if (l >= N)
    l = 16;
  gfTerrainCount(gTerrainStats.mRenderedTris, (N / l) * (N / l) * 2);
  CStripDraw strips(s, true);
  if (s->mLod == 3) {
    sRelease(s->mInteriorList);
    sRelease(s->mFullList);
    gfTerrainGridStrips(strips, 8);
    return;
  }
  gfTerrainBorderStrips(strips, l, gfTerrainNeighbourFlags(s), true);
  gfTerrainInteriorStrips(strips, l);
}

void sDrawList(CRender3DD3D *r, TArray<SRendItem> &list)
{
  IDirect3DDevice8 *dev = r->mpDevice;
  gfSortRendItems(list.mpData, list.Num());
  int lastPool = -1, lastBuffer = -1;
  for (int i = 0; i < list.Num(); i++) {
    const uint32_t loc = list[i].mKey;
    const int pool = gfTerrainLocPool(loc), buffer = gfTerrainLocBuffer(loc);
    if (pool >= TERRAIN_NUM_POOLS)
      continue;
    STerrainPool &p = sPools[pool];
    IDirect3DVertexBuffer8 *vb = buffer < p.mVBs.Num() ? p.mVBs[buffer] : nullptr;
    // A pool whose index buffer could not be made draws nothing.
    if (!p.mbReady || !p.mpIB || !vb)
      continue;
    if (pool != lastPool || buffer != lastBuffer) {
      HRESULT hr = dev->SetStreamSource(0, vb, TERRAIN_STRIDE);
      KOR_CHECK_AT(hr == D3D_OK, "hr == D3D_OK", kModule, 936);
      gTerrainStats.mPoolSwitches++;
      lastPool = pool;
      lastBuffer = buffer;
    }
    const STerrainSector *s = reinterpret_cast<const STerrainSector *>(list[i].mpElement);
    r->mCurStage = 0;
    r->mfBindTexture(sTexOfSector(s), 0);
    const STerrainPoolLayout &lay = p.mSlots.mLayout;
    HRESULT hr = dev->SetIndices(p.mpIB, (UINT)(gfTerrainLocPlace(loc) * lay.mVertsPerPatch));
    KOR_CHECK_AT(hr == D3D_OK, "hr == D3D_OK", kModule, 941);
    hr = dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, (UINT)lay.mVertsPerPatch, 0, (UINT)lay.mTrisPerPatch);
    KOR_CHECK_AT(hr == D3D_OK, "hr == D3D_OK", kModule, 943);
  }
}

void sDrawSectors(CRETerrain *t)
{
  KOR_GUARD
  CRender3DD3D *r = gRendererD3D;
  if (!t || !r || !r->mpDevice)
    return;
  IDirect3DDevice8 *dev = r->mpDevice;
  for (STerrainPool &p : sPools)
    sRestore(p);
  const SVector3 origin = gfTerrainOrigin();
  t->mViewRelX = gCurView.mOrigin.x - origin.x - (float)t->mHalfWidth;
  t->mViewRelY = gCurView.mOrigin.y - origin.y - (float)t->mHalfWidth;
  TArray<SRendItem> list;
  r->mfSetCull(1);
  if (FAILED(dev->SetVertexShader(FVF_TERRAIN)))
    return;
  // The cover tiles are clamped, as their texture flags ask and the OpenGL
  // textures are: the device's addressing is the stage's, not the
  // texture's, and wrapped, a tile's edge texels took in its far side, a
  // light line along every sector edge.
  r->mCurStage = 0;
  r->mfState(CV_r_ShowLines.mVarInt ? RS_WIRE : TERRAIN_STATE | RS_CLAMP);
  gfTerrainCount(gTerrainStats.mVisibleSectors, t->mVisSectors.Num());
  for (int i = 0; i < t->mVisSectors.Num(); i++) {
    STerrainSector *s = t->mVisSectors[i];
    if (!s || !s->mpHeights || s->mLod > 3)
      continue;
    r->mCurStage = 0;
    r->mfBindTexture(sTexOfSector(s), 0);
    if (s->mDist >= t->mFarDist)
      sDrawFar(s);
    else
      sDrawNear(s, list);
    s->mLastDrawTime = gElemTime;
  }
  sDrawList(r, list);
  if (r->mCaps.RasterCaps & D3DPRASTERCAPS_MIPMAPLODBIAS)
    dev->SetTextureStageState(1, D3DTSS_MIPMAPLODBIAS, 0);
  for (int p = 0; p < TERRAIN_NUM_POOLS; p++)
    gTerrainStats.mVertPools[p] += sPools[p].mVBs.Num();
  KOR_UNGUARD("CRETerrain::mfDrawSectors")
}

void sFreeGeometry(STerrainSector *s)
{
  if (!s)
    return;
  sRelease(s->mInteriorList);
  sRelease(s->mFullList);
}

void sCompiled(CRETerrain *) { gfBuildTerrainIndexBuffers(); }

} // namespace

void gfBuildTerrainIndexBuffers()
{
  if (sbPoolsBuilt)
    return;
  sbPoolsBuilt = 1;
  for (int i = 0; i < TERRAIN_NUM_POOLS; i++) {
    STerrainPool &p = sPools[i];
    p.mSlots.mfInit(i);
    // Without a device the index buffer is made at the first draw.
    sMakeIndexBuffer(p);
    p.mbReady = p.mSlots.mSlots.Num() == 1;
  }
}

void gfReleaseTerrainDeviceObjects()
{
  for (STerrainPool &p : sPools) {
    if (p.mpIB)
      p.mpIB->Release();
    p.mpIB = nullptr;
    for (int i = 0; i < p.mVBs.Num(); i++) {
      if (p.mVBs[i])
        p.mVBs[i]->Release();
      p.mVBs[i] = nullptr;
    }
    for (int i = 0; i < p.mSlots.mSlots.Num(); i++)
      p.mSlots.mSlots[i].mbFilled = 0;
  }
}

void gfReleaseTerrainPools()
{
  gfReleaseTerrainDeviceObjects();
  for (STerrainPool &p : sPools) {
    p.mVBs.Free();
    p.mSlots.mfFree();
    p.mbReady = 0;
  }
  sbPoolsBuilt = 0;
  gfForgetTerrainTiles();
}

void gfForgetTerrainTiles() { sTileTextures.Free(); }

// A cover tile cut from the terrain's cover texture: the tile's own record
// "$terrainTile<n>" (made again over the same record when a terrain is built
// again), in the cover's flags and, for compressed tiles, its block format.
int CRender3DD3D::mfReplaceTexture(int apiName, int width, int height, STexPic *tex, uint8_t *data,
                                   int compressedSize)
{
  KOR_GUARD
  int tile = apiName - TERRAIN_TEXNAME_BASE;
  if (!tex || !data || tile < 0 || tile >= MAX_TEXPICS)
    return 0;
  char name[32];
  snprintf(name, sizeof name, "$terrainTile%d", tile);
  STexPic *pic = D3D_TextureInfoForName(name, -1, 0, nullptr);
  if (!pic)
    return 0;
  pic->mbLoaded = 1;
  pic->mAPIName = pic->mNumber + 1;
  pic->mTexFlags = tex->mTexFlags;
  pic->mPixFormat = compressedSize > 0 ? tex->mPixFormat : TPF_RGBA;
  pic->mUserValue = tex->mUserValue;
  D3D_UploadTexture(nullptr, width, height, pic->mTexFlags, data, 0, compressedSize, pic);
  gfRaiseTexCount(pic);
  while (sTileTextures.Num() <= tile)
    sTileTextures.Add(0);
  sTileTextures[tile] = pic->mAPIName;
  return 1;
  KOR_UNGUARD("CRender3DD3D::mfReplaceTexture")
}

int gfTerrainPoolBuffers(int pool) { return pool >= 0 && pool < TERRAIN_NUM_POOLS ? sPools[pool].mVBs.Num() : 0; }

void gfInstallTerrainOpsD3D()
{
  gTerrainOps.mpfnDrawSectors = sDrawSectors;
  gTerrainOps.mpfnFreeGeometry = sFreeGeometry;
  gTerrainOps.mpfnCompiled = sCompiled;
}
