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

void gfRB_SetVertexFormat(int format, SEffector *ef)
{
  if (format < 0)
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
  gRB.mpIndices16 = gRB.mpStaticIB ? gRB.mpStaticIB->mfLock(3 * MAX_RENDTRIS) : nullptr;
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

void gfRB_BindBuffers()
{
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
