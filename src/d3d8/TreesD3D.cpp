// Tree bark and leaves in the Direct3D package: each element copies its
// arrays once into a write-only vertex buffer and a 16-bit index buffer and
// draws them with one indexed draw per layer. The arrays stay, so that the
// buffers can be made again for a new device.
#include <cstring>

#include "Assert.h"
#include "EfRecords.h"
#include "ElementsD3D.h"
#include "HostCalls.h"
#include "RETerrain.h"
#include "RETree.h"
#include "Render3DD3D.h"

namespace {

const char kModule[] = "RenderDll\\KorD3D8_dll\\D3DRenderRE";

// The lines the element's assertion reports name.
struct STreeLines
{
  int mVBCreate, mIBCreate, mVBLock, mVBUnlock, mIBLock, mIBUnlock;
};
const STreeLines kBranchLines = {85, 89, 93, 102, 110, 113};
const STreeLines kLeafLines = {204, 208, 211, 220, 228, 231};

// Elements holding buffers of the present device, and those whose buffers
// went with a device: the latter are built again at their next draw.
TArray<CREBase *> sWithBuffers, sLost;

// Walks from the end so that a removal does not shift entries still to be looked at, and
// duplicates go too. An emptied list gives back its storage.
void sForget(TArray<CREBase *> &list, CREBase *e)
{
  for (int i = list.Num() - 1; i >= 0; i--)
    if (list[i] == e)
      list.Remove(i);
  if (list.Num() == 0)
    list.Free();
}

bool sListed(const TArray<CREBase *> &list, const CREBase *e)
{
  for (int i = 0; i < list.Num(); i++)
    if (list[i] == e)
      return true;
  return false;
}

// Leaves sWithBuffers and sLost alone: the caller keeps them in step. Both pointers become null,
// so a second call releases nothing.
template <class E> void sReleaseBuffers(E *e)
{
  if (e->mpVertexBuffer)
    static_cast<IDirect3DVertexBuffer8 *>(e->mpVertexBuffer)->Release();
  if (e->mpIndexBuffer)
    static_cast<IDirect3DIndexBuffer8 *>(e->mpIndexBuffer)->Release();
  e->mpVertexBuffer = nullptr;
  e->mpIndexBuffer = nullptr;
}

int sNumVerts(const CREBranches *e) { return e->mBranchVerts.Num(); }
int sNumVerts(const CRELeaves *e) { return 4 * e->mNumLeaves; }

// Writes 32 bytes: position at 0, normal at 12, texture coordinates at 24. The offsets must agree
// with FVF_BRANCH and BRANCH_STRIDE.
void sWriteVertex(const CREBranches *e, int i, uint8_t *p)
{
  memcpy(p, e->mBranchVerts[i].mfData(), 12);
  memcpy(p + 12, e->mBranchNormals[i].mfData(), 12);
  memcpy(p + 24, &e->mBranchTexCoords[i], 8);
}

// A leaf's four vertices share its normal; the colour is already in the
// device's byte order.
void sWriteVertex(const CRELeaves *e, int i, uint8_t *p)
{
  memcpy(p, e->mLeafVerts[i].mfData(), 12);
  // Integer division picks the leaf: vertices 4 to 7 all take normal 1.
  memcpy(p + 12, e->mLeafNormals[i / 4].mfData(), 12);
  memcpy(p + 24, &e->mLeafColors[i], 4);
  memcpy(p + 28, &e->mLeafTexCoords[i], 8);
}

// Starts by dropping the old buffers and taking the element off both lists. It then ends in
// sWithBuffers on success, in sLost when there is no device, and in neither after any other early
// return, so that sDraw does not repeat a failed build every frame.
template <class E> void sBuild(E *e, DWORD fvf, UINT stride, const STreeLines &l)
{
  if (!e)
    return;
  sReleaseBuffers(e);
  sForget(sWithBuffers, e);
  sForget(sLost, e);
  CRender3DD3D *r = gRendererD3D;
  // Without a device the first draw on one builds.
  if (!r || !r->mpDevice) {
    sLost.Add(e);
    return;
  }
  const int numVerts = sNumVerts(e);
  // Exactly 65536 vertices still pass, since the highest index is then 65535, the largest a 16-bit
  // index holds.
  if (numVerts > 0x10000) {
    gfHostLog(3, "Tree element of %d vertices is beyond the 65536 of 16-bit indices: not drawn\n", numVerts);
    return;
  }
  if (!e->mfBuildListIndices() || e->mDeviceIndices.Num() == 0)
    return;
  IDirect3DDevice8 *dev = r->mpDevice;
  IDirect3DVertexBuffer8 *vb = nullptr;
  IDirect3DIndexBuffer8 *ib = nullptr;
  // Default-pool buffers do not survive a device reset and must be released before it, which is
  // why sWithBuffers tracks their owners.
  HRESULT hr = dev->CreateVertexBuffer((UINT)numVerts * stride, D3DUSAGE_WRITEONLY, fvf, D3DPOOL_DEFAULT, &vb);
  if (!KOR_CHECK_AT(hr == D3D_OK && vb, "(hr == D3D_OK) && (pVB)", kModule, l.mVBCreate))
    return;
  // Two bytes an index: 36 indices take 72 bytes.
  const UINT ibBytes = (UINT)e->mDeviceIndices.Num() * 2;
  hr = dev->CreateIndexBuffer(ibBytes, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib);
  bool ok = KOR_CHECK_AT(hr == D3D_OK && ib, "(hr == D3D_OK) && (pIB)", kModule, l.mIBCreate);
  BYTE *p = nullptr;
  if (ok) {
    // Offset and size of 0 lock the whole buffer.
    hr = vb->Lock(0, 0, &p, D3DLOCK_NOSYSLOCK);
    ok = KOR_CHECK_AT(hr == D3D_OK && p, "hr == D3D_OK", kModule, l.mVBLock);
  }
  if (ok) {
    for (int i = 0; i < numVerts; i++)
      sWriteVertex(e, i, p + (size_t)i * stride);
    ok = KOR_CHECK_AT(vb->Unlock() == D3D_OK, "hr == D3D_OK", kModule, l.mVBUnlock);
  }
  if (ok) {
    p = nullptr;
    hr = ib->Lock(0, 0, &p, D3DLOCK_NOSYSLOCK);
    ok = KOR_CHECK_AT(hr == D3D_OK && p, "hr == D3D_OK", kModule, l.mIBLock);
  }
  if (ok) {
    memcpy(p, e->mDeviceIndices.mpData, ibBytes);
    ok = KOR_CHECK_AT(ib->Unlock() == D3D_OK, "hr == D3D_OK", kModule, l.mIBUnlock);
  }
  // After a report nothing half-made is kept: the element draws nothing.
  if (!ok) {
    // The index buffer may be null if its creation failed; the vertex buffer exists here, as its
    // own failure returned earlier.
    if (ib)
      ib->Release();
    vb->Release();
    return;
  }
  e->mpVertexBuffer = vb;
  e->mpIndexBuffer = ib;
  sWithBuffers.Add(e);
}

template <class E> void sDraw(E *e, SEfLayer *layer, DWORD fvf, UINT stride, const STreeLines &lines, bool leaves)
{
  CRender3DD3D *r = gRendererD3D;
  if (!e || !r || !r->mpDevice)
    return;
  // Only an element in sLost is rebuilt here. One without buffers that is not listed had its build
  // refused and is skipped below.
  if ((!e->mpVertexBuffer || !e->mpIndexBuffer) && sListed(sLost, e))
    sBuild(e, fvf, stride, lines);
  // Read after the possible rebuild, which replaces both pointers.
  auto *vb = static_cast<IDirect3DVertexBuffer8 *>(e->mpVertexBuffer);
  auto *ib = static_cast<IDirect3DIndexBuffer8 *>(e->mpIndexBuffer);
  if (!vb || !ib || !layer || layer->mTexLayers.Num() < 1 || !layer->mTexLayers[0])
    return;
  if (!layer->mTexLayers[0]->mfBind((int)layer->mState, 0))
    return;
  r->mfSetTexColorOp(1, 0);
  r->mfState(layer->mState);
  IDirect3DDevice8 *dev = r->mpDevice;
  // Both branches set the same three things in a different order; all must be in place before the
  // draw.
  if (leaves) {
    dev->SetStreamSource(0, vb, stride);
    dev->SetIndices(ib, 0);
    dev->SetVertexShader(fvf);
  } else {
    dev->SetVertexShader(fvf);
    dev->SetStreamSource(0, vb, stride);
    dev->SetIndices(ib, 0);
  }
  // Three indices make a triangle, so 36 indices draw 12. The result is only stored, not reported.
  gLastD3DResult = dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, (UINT)sNumVerts(e), 0,
                                             (UINT)e->mDeviceIndices.Num() / 3);
}

// The lists hold plain pointers, so an element must leave both before it is destroyed; otherwise
// gfReleaseTreeBuffers would follow a dangling one.
template <class E> void sRelease(E *e)
{
  if (!e)
    return;
  sReleaseBuffers(e);
  sForget(sWithBuffers, e);
  sForget(sLost, e);
}

} // namespace

// Format, stride and report lines must match those in gfBuildBranchesD3D, because a draw may build
// the buffers itself.
void gfDrawBranchesD3D(CREBranches *e, SEffector *, SEfLayer *layer)
{
  KOR_GUARD
  sDraw(e, layer, FVF_BRANCH, BRANCH_STRIDE, kBranchLines, false);
  KOR_UNGUARD("CREBranches::mfDraw")
}

void gfDrawLeavesD3D(CRELeaves *e, SEffector *, SEfLayer *layer)
{
  KOR_GUARD
  sDraw(e, layer, FVF_LEAF, LEAF_STRIDE, kLeafLines, true);
  KOR_UNGUARD("CRELeaves::mfDraw")
}

void gfBuildBranchesD3D(CREBranches *e)
{
  KOR_GUARD
  sBuild(e, FVF_BRANCH, BRANCH_STRIDE, kBranchLines);
  KOR_UNGUARD("CREBranches::mfBuildGeometry")
}

void gfBuildLeavesD3D(CRELeaves *e)
{
  KOR_GUARD
  sBuild(e, FVF_LEAF, LEAF_STRIDE, kLeafLines);
  KOR_UNGUARD("CRELeaves::mfBuildGeometry")
}

void gfReleaseBranchesD3D(CREBranches *e)
{
  KOR_GUARD
  sRelease(e);
  KOR_UNGUARD("CREBranches::~CREBranches")
}

void gfReleaseLeavesD3D(CRELeaves *e)
{
  KOR_GUARD
  sRelease(e);
  KOR_UNGUARD("CRELeaves::~CRELeaves")
}

// Moves every element from sWithBuffers to sLost, so that its next draw on a device builds it
// again. No duplicates arise in sLost, since sBuild takes an element off it before listing it in
// sWithBuffers.
void gfReleaseTreeBuffers()
{
  for (int i = 0; i < sWithBuffers.Num(); i++) {
    CREBase *e = sWithBuffers[i];
    // Whatever is not ERE_Branches is cast to leaves. This holds while sBuild is used for these
    // two types alone; a third would need its own case.
    if (e->mType == ERE_Branches)
      sReleaseBuffers(static_cast<CREBranches *>(e));
    else
      sReleaseBuffers(static_cast<CRELeaves *>(e));
    sLost.Add(e);
  }
  sWithBuffers.Free();
}
