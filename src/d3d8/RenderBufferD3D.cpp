// The render buffer's allocation (renderer slot 18) and release, the static
// vertex and index buffers, and the tables the allocation fills.
#include "RenderBufferD3D.h"

#include <cstring>

#include "Assert.h"
#include "D3DConsoleVars.h"
#include "HostCalls.h"
#include "RBBatch.h"
#include "RBStart.h"
#include "Render3DD3D.h"
#include "RendItems.h"
#include "RenderBuffer.h"
#include "WaveForms.h"

// Rows are indexed by format number, and sVBs uses the same index. The offsets follow from the
// format code: 0x142 is a 12-byte position, a 4-byte colour at 12 and one coordinate pair at 16,
// 24 bytes in all. 0x152 puts a 12-byte normal after the position, which moves the colour to 24
// and the coordinates to 28. A row must keep stride, offsets and code in step.
SVertFormatD3D gVertFormatsD3D[D3D_NUM_VERT_FORMATS] = {
    {24, 12, 16, 0x142, nullptr}, {32, 12, 16, 0x242, nullptr}, {40, 12, 16, 0x342, nullptr},
    {36, 24, 28, 0x152, nullptr}, {32, 16, 24, 0x1C4, nullptr},
};
// The address exactly as gfHostAlloc gave it, so it is the one to free. The arrays start at the
// next 32-byte boundary, which may lie a few bytes further on.
uint8_t *gRBBlock;
SScratchVertD3D gScratchVerts[D3D_SCRATCH_VERTS];

namespace {

// The assertions quote the buffers' own sources.
const char *const kVBModule = "StaticVB.h";
const char *const kIBModule = "StaticIB.h";

StaticVB sVBs[D3D_NUM_VERT_FORMATS];
StaticIB sIBs[2];
// The block's index array, where the indices go without a locked buffer.
uint16_t *sBlockIndices;

// Rounds up to a multiple of 32: 33 gives 64, while 32 stays 32.
size_t sRound32(size_t n) { return (n + 31) & ~(size_t)31; }

// The lock both buffer kinds share: the whole buffer, checked as their
// sources check it. A buffer locked twice keeps its first lock and pointer.
template <class Buffer>
BYTE *sLock(Buffer *buffer, int &locked, BYTE *held, const char *module, const int lines[4], int count,
            int available, DWORD flags)
{
  if (!KOR_CHECK_AT(count <= available, "theLockCount <= mVertexCount", module, lines[0]))
    return nullptr;
  // Returning the held pointer without another device lock keeps one Unlock enough for the buffer.
  if (!KOR_CHECK_AT(!locked, "!mbLocked", module, lines[1]))
    return held;
  BYTE *data = nullptr;
  // Offset 0 with size 0 asks Direct3D for the whole buffer, so count serves only the check above.
  // A buffer that was never created fails here like a refused lock.
  HRESULT hr = buffer ? buffer->Lock(0, 0, &data, flags) : D3DERR_INVALIDCALL;
  if (!KOR_CHECK_AT(hr == D3D_OK, "hr == D3D_OK", module, lines[2]))
    return nullptr;
  if (!KOR_CHECK_AT(data != nullptr, "pLockedData != 0", module, lines[3])) {
    // The flag is not set yet, so mfUnlock would skip this buffer; the device lock has to be
    // undone here.
    buffer->Unlock();
    return nullptr;
  }
  locked = 1;
  return data;
}

} // namespace

// ---- the static buffers

bool StaticVB::mfCreate(IDirect3DDevice8 *device, int count, int stride, DWORD fvf)
{
  // The old pointer is overwritten, not released, so mfRelease has to come first, as in
  // gfRB_CreateStaticBuffers.
  mpVB = nullptr;
  mVertexCount = count;
  mbLocked = 0;
  mpLocked = nullptr;
  mDesc = {D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, 0, D3DPOOL_MANAGED, (UINT)(count * stride), fvf};
  HRESULT hr = device ? device->CreateVertexBuffer(mDesc.Size, 0, fvf, D3DPOOL_MANAGED, &mpVB) : D3DERR_INVALIDCALL;
  // After a failure mpVB is null, and a later mfLock then returns null through its
  // D3DERR_INVALIDCALL path.
  if (!KOR_CHECK_AT(hr == D3D_OK && mpVB, "( hr == D3D_OK ) && ( mpVB )", kVBModule, 46)) {
    if (mpVB)
      mpVB->Release();
    mpVB = nullptr;
    return false;
  }
  return true;
}

uint8_t *StaticVB::mfLock(int count)
{
  // One number for each check in sLock, in the order the checks run.
  static const int kLines[4] = {57, 59, 69, 70};
  mpLocked = sLock(mpVB, mbLocked, mpLocked, kVBModule, kLines, count, mVertexCount, 0);
  return mpLocked;
}

void StaticVB::mfUnlock()
{
  if (!mbLocked)
    return;
  // The flag and pointer are cleared before the device call, so the object counts as unlocked even
  // if Unlock fails.
  mbLocked = 0;
  mpLocked = nullptr;
  HRESULT hr = mpVB ? mpVB->Unlock() : D3DERR_INVALIDCALL;
  KOR_CHECK_AT(hr == D3D_OK, "hr == D3D_OK", kVBModule, 82);
}

void StaticVB::mfRelease()
{
  mfUnlock();
  if (mpVB)
    mpVB->Release();
  mpVB = nullptr;
}

bool StaticIB::mfCreate(IDirect3DDevice8 *device, int count)
{
  mpIB = nullptr;
  mIndexCount = count;
  mbLocked = 0;
  mpLocked = nullptr;
  // Two bytes per index: the top limit of 524288 triangles needs 3 * 524288 * 2 = 3145728 bytes.
  mDesc = {D3DFMT_INDEX16, D3DRTYPE_INDEXBUFFER, 0, D3DPOOL_MANAGED, (UINT)(count * 2)};
  HRESULT hr =
      device ? device->CreateIndexBuffer(mDesc.Size, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &mpIB) : D3DERR_INVALIDCALL;
  if (!KOR_CHECK_AT(hr == D3D_OK && mpIB, "( hr == D3D_OK ) && ( mpIB )", kIBModule, 54)) {
    if (mpIB)
      mpIB->Release();
    mpIB = nullptr;
    return false;
  }
  return true;
}

uint16_t *StaticIB::mfLock(int count)
{
  static const int kLines[4] = {64, 65, 74, 75};
  BYTE *held = reinterpret_cast<BYTE *>(mpLocked);
  mpLocked = reinterpret_cast<uint16_t *>(
      sLock(mpIB, mbLocked, held, kIBModule, kLines, count, mIndexCount, D3DLOCK_NOSYSLOCK));
  return mpLocked;
}

void StaticIB::mfUnlock()
{
  if (!mbLocked)
    return;
  mbLocked = 0;
  mpLocked = nullptr;
  HRESULT hr = mpIB ? mpIB->Unlock() : D3DERR_INVALIDCALL;
  KOR_CHECK_AT(hr == D3D_OK, "hr == D3D_OK", kIBModule, 88);
}

void StaticIB::mfRelease()
{
  mfUnlock();
  if (mpIB)
    mpIB->Release();
  mpIB = nullptr;
}

void gfRB_ReleaseStaticBuffers()
{
  // This also works before the first creation: the static objects start zeroed, so there is
  // nothing to unlock or release.
  for (int i = 0; i < D3D_NUM_VERT_FORMATS; i++) {
    sVBs[i].mfRelease();
    gVertFormatsD3D[i].mpVB = nullptr;
  }
  for (StaticIB &ib : sIBs)
    ib.mfRelease();
  gRB.mpStaticVB = nullptr;
  gRB.mpStaticIB = nullptr;
  gRB.mpStaticIB2 = nullptr;
  gRB.mpVerts = gRB.mpVertBase = nullptr;
  // Indices that pointed into the released buffer go back to the block's.
  gRB.mpIndices16 = sBlockIndices;
}

bool gfRB_CreateStaticBuffers(IDirect3DDevice8 *device)
{
  gfRB_ReleaseStaticBuffers();
  bool ok = sIBs[0].mfCreate(device, 3 * MAX_RENDTRIS);
  // The call stands before "&& ok" so that an earlier failure does not skip it. Every buffer is
  // tried, and one refusal makes the result false.
  ok = sIBs[1].mfCreate(device, 3 * MAX_RENDTRIS) && ok;
  gRB.mpStaticIB = &sIBs[0];
  gRB.mpStaticIB2 = &sIBs[1];
  for (int i = 0; i < D3D_NUM_VERT_FORMATS; i++) {
    SVertFormatD3D &f = gVertFormatsD3D[i];
    ok = sVBs[i].mfCreate(device, MAX_RENDVERTS, f.mStride, f.mFVF) && ok;
    // Set even when the creation failed: the entry then points to an object without a device
    // buffer, whose mfLock returns null.
    f.mpVB = &sVBs[i];
  }
  return ok;
}

// ---- the system block

SRBBlockLayoutD3D gfRB_BlockLayoutD3D(int verts, int tris, bool bump)
{
  // Negative counts become 0 before the conversion, since -1 as size_t would be a huge count.
  const size_t v = verts > 0 ? (size_t)verts : 0, t = tris > 0 ? (size_t)tris : 0;
  SRBBlockLayoutD3D l = {};
  size_t pos = 0;
  // Each array is followed by 32 spare bytes, so that the arrays of one
  // vertex count do not all start at one offset within a 4 KiB page (where
  // loads from one can wait on stores into another).
  auto take = [&pos](size_t size) {
    // For 100 vertices the normals take 16 * 102 = 1632 bytes at 0, so pos becomes 1664. The fog
    // factors start there, and their 400 bytes move pos to 2096, which puts the first coordinates
    // at 2112.
    size_t start = sRound32(pos);
    pos = start + size + 32;
    return start;
  };
  l.mNormals = take(16 * (v + 2));
  l.mFogFactors = take(4 * v);
  l.mTexCoords0 = take(8 * v);
  l.mTexCoords1 = take(8 * v);
  l.mColors = take(4 * v);
  l.mIndices = take(2 * 3 * t);
  // Without bump the offsets are 0, the same as that of the normals, so sCarve must get the same
  // bump flag to turn them into null pointers.
  for (size_t &b : l.mBump)
    b = bump ? take(16 * (v + 2)) : 0;
  l.mEnd = pos;
  l.mSize = pos + 31;
  return l;
}

namespace {

void sCarve(uint8_t *block, const SRBBlockLayoutD3D &l, bool bump)
{
  // A block at address 4097 gives base 4128: 31 bytes are skipped, the most that mSize allows for.
  uint8_t *base = (uint8_t *)(((uintptr_t)block + 31) & ~(uintptr_t)31);
  gRB.mpNormals = (float *)(base + l.mNormals);
  gRB.mpFogFactors = (float *)(base + l.mFogFactors);
  gRB.mpTexCoords0 = (float *)(base + l.mTexCoords0);
  gRB.mpTexCoords1 = (float *)(base + l.mTexCoords1);
  gRB.mpColors = base + l.mColors;
  // The indices go to the locked index buffer from the first batch start.
  gRB.mpIndices = nullptr;
  // The second copy lets gfRB_ReleaseStaticBuffers restore this pointer after mpIndices16 has
  // pointed into a locked buffer.
  gRB.mpIndices16 = sBlockIndices = (uint16_t *)(base + l.mIndices);
  // Light and half vectors alternate in mBump: i = 3 takes entries 6 and 7.
  for (int i = 0; i < 4; i++) {
    gRB.mpBumpLightVecs[i] = bump ? (float *)(base + l.mBump[2 * i]) : nullptr;
    gRB.mpBumpHalfVecs[i] = bump ? (float *)(base + l.mBump[2 * i + 1]) : nullptr;
  }
}

} // namespace

void CRender3DD3D::mfRB_Alloc()
{
  KOR_GUARD
  gfRB_Free();
  gfRB_TakeLimits(CV_d3d8_RB_Verts, D3D_RB_MIN_VERTS, D3D_RB_MAX_VERTS, CV_d3d8_RB_Tris, D3D_RB_MIN_TRIS,
                  D3D_RB_MAX_TRIS);
  const int v = MAX_RENDVERTS, t = MAX_RENDTRIS;
  gfHostLog(4, "\nAllocate render buffer (%d verts, %d tris)...\n", v, t);
  const bool bump = (mFeatures & RFT_BUMP_DOT3) != 0;
  SRBBlockLayoutD3D layout = gfRB_BlockLayoutD3D(v, t, bump);
  gRBBlock = (uint8_t *)gfHostAlloc(layout.mSize, "malloc");
  // gfRB_Free has already cleared the array pointers and both batch starts, so a failed allocation
  // leaves no start function installed.
  if (!gRBBlock) {
    gSystemInfo.mLog->mfError("Can't allocate buffers for RB");
    return;
  }
  memset(gRBBlock, 0, layout.mSize);
  sCarve(gRBBlock, layout, bump);
  gfRB_CreateStaticBuffers(mpDevice);
  gfRB_FillTables();
  gfRB_FillRandomTables();
  gfRB_AllocDone(this, gfRB_StartD3D, gfRB_Start2DD3D);
  // Direct3D 8 has pixel centres at whole coordinates, so screen positions need half a pixel of
  // shift to line texels up with pixels. gfRB_Free sets it back to 0.
  gRBOps.mScreenOffset = -0.5f;
  KOR_UNGUARD("CRender3DD3D::mfRB_Alloc")
}

void CRender3DD3D::mfRB_Free() { gfRB_Free(); }

void gfRB_Free()
{
  gfRB_ReleaseFogLayers();
  gfRB_UnlockBuffers();
  gfHostFree(gRBBlock);
  gRBBlock = nullptr;
  gRB.mpNormals = gRB.mpFogFactors = gRB.mpTexCoords0 = gRB.mpTexCoords1 = nullptr;
  gRB.mpColors = nullptr;
  gRB.mpIndices = nullptr;
  // sBlockIndices has to go too, or the next gfRB_ReleaseStaticBuffers would put a pointer into
  // the freed block back into mpIndices16.
  gRB.mpIndices16 = sBlockIndices = nullptr;
  for (int i = 0; i < 4; i++)
    gRB.mpBumpLightVecs[i] = gRB.mpBumpHalfVecs[i] = nullptr;
  gRB.mpVerts = gRB.mpVertBase = nullptr;
  gRB.mNumVerts = gRB.mNumIndices = 0;
  gRBOps.mpfnStart = nullptr;
  gRBOps.mpfnStart2D = nullptr;
  gRBOps.mScreenOffset = 0;
}
