// The layer draw routines that effectors keep by vertex kind: each draws one
// layer of the batch the flush has bound (vertex and index buffers), through
// the stage colour-operation cache; and the particle points and lines.
#include <cstring>

#include "CObject.h"
#include "EfRecords.h"
#include "Frame.h"
#include "HWPrograms.h"
#include "LayersD3D.h"
#include "REParticleSpray.h"
#include "REPolyBlend.h"
#include "Render3DD3D.h"
#include "RBStart.h"
#include "RenderBuffer.h"
#include "RenderBufferD3D.h"
#include "WorldWalk.h"

HRESULT gLastDrawResult;

namespace {

CRender3DD3D *sR() { return gRendererD3D; }

// The routines as the effector records keep them.
int sRenderEffector(SEfLayer *l) { return sR() ? sR()->mfRenderEffector(l) : 0; }
int sRenderPortalEffector(SEfLayer *l) { return sR() ? sR()->mfRenderPortalEffector(l) : 0; }
int sDrawNothing(SEfLayer *l) { return sR() ? sR()->mfDrawNothing(l) : 0; }
int sRenderScreenEffector(SEfLayer *l) { return sR() ? sR()->mfRenderScreenEffector(l) : 0; }
int sRenderAnimEffector(SEfLayer *l) { return sR() ? sR()->mfRenderAnimEffector(l) : 0; }
int sMTDrawMeshHW(SEfLayer *l) { return sR() ? sR()->mfMTDrawMeshHW(static_cast<SShadeLayer *>(l)) : 0; }

typedef int (*TLayerRoutine)(SEfLayer *layer);
TDrawFunc sAsDrawFunc(TLayerRoutine f) { return reinterpret_cast<TDrawFunc>(f); }

STexLayer *sUnit(SEfLayer *layer, int i)
{
  return layer && i >= 0 && i < layer->mTexLayers.Num() ? layer->mTexLayers[i] : nullptr;
}

// Binds unit n of the layer on a stage (-1: the current one); 0 when the
// layer has no such unit or it shows nothing.
int sBindUnit(SEfLayer *layer, int n, uint32_t state, int stage)
{
  STexLayer *unit = sUnit(layer, n);
  return unit ? unit->mfBind((int)state, stage) : 0;
}

// A finished spray (or run-out sequence) of a client effect draws no more.
bool sObjectFinished()
{
  const SEffector *ef = gRB.mpEffector;
  return ef && ef->mpClientEffect && gCurObject && gCurObject->mbFinished == 1;
}

// The one-unit draw: state, (optionally) stage 0's colour operation, unit 0, the batch.
int sOneUnit(CRender3DD3D *r, SEfLayer *layer, bool colorOp, const char *message)
{
  r->mfState(layer->mState);
  if (colorOp) {
    STexLayer *unit = sUnit(layer, 0);
    if (unit)
      r->mfSetTexColorOp(unit->mColorOp, 0);
  }
  if (!sBindUnit(layer, 0, layer->mState, -1))
    return 0;
  return r->mfDrawBatch(message);
}

// Layers of three and two units go to the bump and two-unit routines.
int sMultiUnit(CRender3DD3D *r, SEfLayer *layer, bool *handled)
{
  const int units = layer->mTexLayers.Num();
  *handled = units >= 2;
  if (units >= 3)
    return r->mfMTDrawMeshBump(layer);
  return units == 2 ? r->mfMTDrawMesh(layer) : 0;
}

// Pixel-shader deselection and stage reset of the hardware routine.
void sEndHW(CRender3DD3D *r, SShadeLayer *layer)
{
  if (layer->mpPShader)
    layer->mpPShader->mfSet(0);
  r->mfResetStage1();
}

// One draw range of an animated texture's chain.
CRender3DD3D *sRangeRenderer;
HRESULT sRangeResult;
void sDrawRange(int firstVertex, int numVerts, int firstIndex, int numIndices)
{
  CRender3DD3D *r = sRangeRenderer;
  if (!r || !r->mpDevice || numIndices < 3)
    return;
  HRESULT hr = r->mpDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, (UINT)firstVertex, (UINT)numVerts,
                                                 (UINT)firstIndex, (UINT)(numIndices / 3));
  gLastDrawResult = hr;
  sRangeResult = hr;
  if (FAILED(hr))
    r->mfError("CRender3DD3D::mfRenderAnimEffector: DrawIndexedPrimitive error", hr);
}

} // namespace

uint32_t gfPackColorD3D(const SColorF &c, int bgra)
{
  auto byte = [](float v) -> uint32_t {
    if (!(v > 0))
      return 0;
    return v >= 1 ? 255u : (uint32_t)(v * 255.0f);
  };
  uint32_t r = byte(c.r), g = byte(c.g), b = byte(c.b), a = byte(c.a);
  return (a << 24) | (g << 8) | (bgra ? (r << 16) | b : (b << 16) | r);
}

bool gfD3DSkipFogLayer(const SEfLayer *layer) { return gRB.mbFogDone && gfRB_IsBufferFogLayer(layer); }

// The draw routines by kind; the model kind draws nothing here.
const TDrawFunc kDrawFuncs[] = {sAsDrawFunc(sRenderEffector),     sAsDrawFunc(sRenderPortalEffector),
                                sAsDrawFunc(sDrawNothing),        sAsDrawFunc(sDrawNothing),
                                sAsDrawFunc(sRenderScreenEffector), sAsDrawFunc(sRenderAnimEffector),
                                sAsDrawFunc(sMTDrawMeshHW)};

TDrawFunc CRender3DD3D::mfGetDrawFunc(int kind) { return gfDrawFuncOfKind(kDrawFuncs, kind); }

int CRender3DD3D::mfDrawBatch(const char *message)
{
  if (!mpDevice || gRB.mNumIndices < 3 || gRB.mNumVerts <= 0)
    return 0;
  HRESULT hr = mpDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, (UINT)gRB.mNumVerts, 0,
                                              (UINT)(gRB.mNumIndices / 3));
  gLastDrawResult = hr;
  if (FAILED(hr))
    mfError(message, hr);
  return hr;
}

void CRender3DD3D::mfResetStage1()
{
  mCurStage = 0;
  mfSetTexColorOp(ECO_Modulate, 0);
  if (mStageColorOp[1] != 0)
    mfSetTexColorOp(0, 1);
  if (mpDevice)
    mpDevice->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
}

int CRender3DD3D::mfRenderEffector(SEfLayer *layer)
{
  if (!layer || !mpDevice || gfD3DSkipFogLayer(layer) || sObjectFinished())
    return 0;
  bool handled;
  int hr = sMultiUnit(this, layer, &handled);
  if (handled)
    return hr;
  return sOneUnit(this, layer, true, "CRender3DD3D::mfRenderEffector: DrawIndexedPrimitive error");
}

int CRender3DD3D::mfRenderScreenEffector(SEfLayer *layer)
{
  if (!layer || !mpDevice)
    return 0;
  bool handled;
  int hr = sMultiUnit(this, layer, &handled);
  if (handled)
    return hr;
  return sOneUnit(this, layer, false, "CRender3DD3D::mfRenderScreenEffector: DrawIndexedPrimitive error");
}

int CRender3DD3D::mfRenderPortalEffector(SEfLayer *layer)
{
  if (!layer || !mpDevice || gfD3DSkipFogLayer(layer))
    return 0;
  STexLayer *unit = sUnit(layer, 0);
  if (unit && unit->mbLightmap)
    return 0;
  if (!sBindUnit(layer, 0, layer->mPortalState, -1))
    return 0;
  mfState(layer->mPortalState);
  return mfDrawBatch("CRender3DD3D::mfRenderPortalEffector: DrawIndexedPrimitive error");
}

int CRender3DD3D::mfDrawNothing(SEfLayer *) { return 0; }

int CRender3DD3D::mfRenderAnimEffector(SEfLayer *layer)
{
  if (!layer || !mpDevice || gfD3DSkipFogLayer(layer))
    return 0;
  mfSetTexColorOp(ECO_Modulate, 0);
  if (!(layer->mState & GS_ANIMSEQUENCE)) {
    mfState(layer->mState);
    if (!sBindUnit(layer, 0, layer->mState, -1))
      return 0;
    return mfDrawBatch("CRender3DD3D::mfRenderAnimEffector: DrawIndexedPrimitive error");
  }
  // Each layer has its own row of the slot table (the element fills the row
  // of the layer that shows the sequence).
  STexLayer *unit = sUnit(layer, 0);
  const long row = gRB.mpLayers ? layer - gRB.mpLayers : -1;
  if (!unit || row < 0 || row >= gRB.mNumLayers || row >= BLEND_SLOT_LAYERS)
    return 0;
  sRangeRenderer = this;
  sRangeResult = 0;
  for (STexPic *tex : gBlendSlots[row]) {
    if (!tex)
      break;
    if (tex->mAnimQuadFirst < 0)
      continue;
    unit->mpTexPic = tex;
    if (!unit->mfBind((int)layer->mState, -1))
      continue;
    mfState(layer->mState);
    gfBlendChainRanges(tex, sDrawRange);
    if (FAILED(sRangeResult) || !mpDevice)
      break;
  }
  sRangeRenderer = nullptr;
  return sRangeResult;
}

int CRender3DD3D::mfMTDrawMesh(SEfLayer *layer)
{
  if (!layer || !mpDevice)
    return 0;
  mfSetTexColorOp(ECO_Modulate, 0);
  mfSetTexColorOp(ECO_Modulate, 1);
  mpDevice->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
  mfState(RS_OPAQUE);
  int hr = 0;
  // Stage 1 goes back off on every way out, a failed bind included.
  if (sBindUnit(layer, 0, layer->mState, 0) && sBindUnit(layer, 1, layer->mState, 1))
    hr = mfDrawBatch("CRender3DD3D::mfMTDrawMesh: DrawIndexedPrimitive error");
  mfResetStage1();
  return hr;
}

int CRender3DD3D::mfMTDrawMeshHW(SShadeLayer *layer)
{
  if (!layer || !mpDevice)
    return 0;
  mfState(layer->mState);
  mfSetTexColorOp(ECO_Modulate, 0);
  mfSetTexColorOp(ECO_Modulate, 1);
  mpDevice->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
  const int units = layer->mTexLayers.Num() < 8 ? layer->mTexLayers.Num() : 8;
  for (int i = 0; i < units; i++)
    sBindUnit(layer, i, layer->mState, i);
  if (layer->mpPShader)
    layer->mpPShader->mfSet(1);
  int hr = mfDrawBatch("CRender3DD3D::mfMTDrawMeshHW: DrawIndexedPrimitive error");
  // The shader and stage 1 are put back on the error path too, so the next
  // routine does not inherit them.
  sEndHW(this, layer);
  return hr;
}

int CRender3DD3D::mfDrawParticles(SParticleSprayInfo *info, int)
{
  SEfLayer *first = gRB.mpLayers && gRB.mNumLayers > 0 ? gRB.mpLayers : nullptr;
  if (first) {
    sBindUnit(first, 0, first->mState, -1);
    mfState(first->mState);
  }
  if (!info)
    return 0;
  if (!mpDevice)
    return 1;
  if (mpWhiteTexture)
    mfBindTexture(mpWhiteTexture->mAPIName, 0);
  const bool lines = info->mParticle.mDrawType == EPD_Lines;
  // The scratch array takes a whole number of lines; a fuller spray goes
  // in several draws. The walk is bounded by the pools' sizes.
  const int room = lines ? D3D_SCRATCH_VERTS - D3D_SCRATCH_VERTS % 2 : D3D_SCRATCH_VERTS;
  const int maxWalk = MAX_SPRAY_PARTICLES + MAX_SPRAY_SPARKS;
  int count = 0, walked = 0;
  auto flush = [&]() {
    if (count == 0 || !mpDevice)
      return;
    mpDevice->SetVertexShader(0x142);
    mpDevice->DrawPrimitiveUP(lines ? D3DPT_LINELIST : D3DPT_POINTLIST, (UINT)(lines ? count / 2 : count),
                              gScratchVerts, sizeof(SScratchVertD3D));
    count = 0;
  };
  auto put = [&](const SVector3 &p, const SColorF &c) {
    SScratchVertD3D &v = gScratchVerts[count++];
    v.x = p.x;
    v.y = p.y;
    v.z = p.z;
    v.mColor = gfPackColorD3D(c, gbBGRA);
    v.u = v.v = 0;
  };
  for (SParticle *p = info->mpLive; p && walked < maxWalk; p = p->mpNext, walked++) {
    if (count + (lines ? 2 : 1) > room)
      flush();
    if (lines)
      put(p->mTrail[0], p->mPrevColor);
    put(p->mPos, p->mColor);
  }
  flush();
  return 1;
}
