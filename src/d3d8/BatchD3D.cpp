// The batch start: the shared layer choice, then the vertex format with its
// buffers locked for the elements; the bind that hands a batch to the device.
#include <cstring>

#include "ConsoleVars.h"
#include "RBFlush.h"
#include "EfRecords.h"
#include "RBStart.h"
#include "Render3DD3D.h"
#include "RenderBuffer.h"
#include "RenderBufferD3D.h"

namespace {

// Counts the batches: the index buffer keeps which batch's indices it holds,
// so a batch of several layers narrows them once.
unsigned sBatchSerial = 1;

} // namespace

void gfRB_SetVertexFormat(int format, SEffector *ef)
{
  // A format chosen anew starts a batch (the flush passes -1 between layers).
  if (format >= 0)
    sBatchSerial = sBatchSerial + 1 ? sBatchSerial + 1 : 1;
  else
    format = gRB.mCurVertFormat;
  // A number no format has takes the first one.
  if (format >= D3D_NUM_VERT_FORMATS)
    format = 0;
  gRB.mCurVertFormat = format;
  const SVertFormatD3D &f = gVertFormatsD3D[format];
  // A batch left open in another format gives its buffer back.
  if (gRB.mpStaticVB && gRB.mpStaticVB != f.mpVB)
    gRB.mpStaticVB->mfUnlock();
  gRB.mVertStride = f.mStride;
  gRB.mOffsColor = f.mOffsColor;
  gRB.mOffsTC = f.mOffsTC;
  gRB.mFVF = f.mFVF;
  gRB.mpStaticVB = f.mpVB;
  gRB.mpVerts = gRB.mpStaticVB ? gRB.mpStaticVB->mfLock(MAX_RENDVERTS) : nullptr;
  // The elements' indices stay in the system block: the lock only readies
  // the device buffer for the bind.
  if (gRB.mpStaticIB)
    gRB.mpStaticIB->mfLock(3 * MAX_RENDTRIS);
  int type = ef ? ef->mVertexType : 0;
  if (type < EVT_NORMALS && CV_r_ShowNormals.mVarInt)
    type += EVT_NORMALS;
  gRB.mVertexType = type;
  gRB.mpVertBase = gRB.mpVerts;
}

void gfRB_StartD3D(SEffector *ef, int fog)
{
  gfRB_StartLayers(ef, fog, RBFD_DropLast);
  gfRB_SetVertexFormat(ef ? ef->mVertFormat : 0, ef);
}

void gfRB_Start2DD3D(SEffector *ef)
{
  gfRB_StartLayers2D(ef);
  gfRB_SetVertexFormat(D3D_2D_VERT_FORMAT, ef);
}

void gfRB_UnlockBuffers()
{
  if (gRB.mpStaticVB)
    gRB.mpStaticVB->mfUnlock();
  if (gRB.mpStaticIB)
    gRB.mpStaticIB->mfUnlock();
}

// The batch's index buffer while it is locked for the batch's indices.
static StaticIB *sLockedIB()
{
  StaticIB *ib = gRB.mpStaticIB;
  return ib && ib->mbLocked && ib->mpLocked && gRB.mpIndices ? ib : nullptr;
}

static void sHeld(StaticIB *ib)
{
  ib->mHeldBatch = sBatchSerial;
  ib->mHeldCount = gRB.mNumIndices < ib->mIndexCount ? gRB.mNumIndices : ib->mIndexCount;
  ib->mpHeldFrom = gRB.mpIndices;
}

bool gfRB_CheckBatch(const char *who)
{
  StaticIB *ib = sLockedIB();
  if (!ib)
    return gfRB_BatchIsSound(who);
  // The check's pass over the indices also narrows them into the buffer.
  if (!gfRB_BatchIsSound(who, ib->mpLocked, ib->mIndexCount))
    return false;
  sHeld(ib);
  return true;
}

void gfRB_BindBuffers()
{
  if (StaticIB *ib = sLockedIB()) {
    int n = gRB.mNumIndices < ib->mIndexCount ? gRB.mNumIndices : ib->mIndexCount;
    // A managed buffer keeps its bytes across locks: the same batch with the
    // same count is already there.
    if (ib->mHeldBatch != sBatchSerial || ib->mHeldCount != n || ib->mpHeldFrom != gRB.mpIndices) {
      gfRB_IndicesBelow(gRB.mpIndices, n, 0xFFFFFFFFu, ib->mpLocked);
      sHeld(ib);
    }
  }
  StaticIB *ib = gRB.mpStaticIB;
  gfRB_UnlockBuffers();
  IDirect3DDevice8 *device = gRendererD3D ? gRendererD3D->mpDevice : nullptr;
  if (!device)
    return;
  device->SetVertexShader(gRB.mFVF);
  device->SetStreamSource(0, gRB.mpStaticVB ? gRB.mpStaticVB->mpVB : nullptr, (UINT)gRB.mVertStride);
  device->SetIndices(ib ? ib->mpIB : nullptr, 0);
}

int gfD3DCallDrawFunc(TDrawFunc f, SEfLayer *layer)
{
  return f ? reinterpret_cast<TD3DLayerFunc>(f)(layer) : 0;
}
