// The passes the flush adds over a drawn batch: one additive spot per
// dynamic light that touches it, the detail overlay of detail lights, and
// the fog overlay of batches fogged without fog layers. The light passes
// draw only the triangles the spot can reach, from the second index buffer.
#include <cmath>
#include <cstring>

#include "ConsoleVars.h"
#include "EfRecords.h"
#include "LayersD3D.h"
#include "LightSpot.h"
#include "Render3DD3D.h"
#include "RenderBuffer.h"
#include "RenderBufferD3D.h"
#include "View.h"
#include "World.h"

namespace {

// The passes handle the first 1023 vertices of a batch; triangles that use
// later ones have no flags and are left out of the reduced lists.
enum { DL_MAX_VERTS = 1023, DL_MAX_DETAIL_PASSES = 8 };
uint8_t sFlags[DL_MAX_VERTS + 1];

uint8_t *sVertex(int i) { return gRB.mpVertBase + (size_t)i * (size_t)gRB.mVertStride; }
float *sCoords(int i) { return reinterpret_cast<float *>(sVertex(i) + gRB.mOffsTC); }

// Spot coordinates into the vertices' first pair, flags of the first n.
void sSpot(const SVector3 &l, float r, int n)
{
  gfSpotCoordsOf(l, r, gRB.mpVertBase, gRB.mVertStride, n, sCoords(0), gRB.mVertStride, sFlags);
}

// The triangles the spot reaches, into the locked second index buffer.
int sReduce(int n)
{
  StaticIB *ib = gRB.mpStaticIB2;
  uint16_t *out = ib ? ib->mfLock(ib->mIndexCount) : nullptr;
  if (!out)
    return 0;
  int kept = gfKeepSpotTriangles(gRB.mpIndices16, gRB.mNumIndices, sFlags, n, out, ib->mIndexCount);
  ib->mfUnlock();
  return kept;
}

void sBindPic(CRender3DD3D *r, STexPic *pic, int bindFlags)
{
  if (pic)
    r->mfBindTexture(pic->mAPIName, bindFlags);
}

} // namespace

// The written vertices reach the device with the buffers handed over; the
// reduced list is drawn from the second index buffer; then the batch's index
// buffer is bound and both buffers locked again, as the flush left them.
bool CRender3DD3D::mfOpenReduced()
{
  gfRB_BindBuffers();
  if (!mpDevice)
    return false;
  mpDevice->SetIndices(gRB.mpStaticIB2->mpIB, 0);
  return true;
}

int CRender3DD3D::mfDrawReduced(int kept, uint32_t state)
{
  mfState(state);
  HRESULT hr = mpDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, (UINT)gRB.mNumVerts, 0, (UINT)(kept / 3));
  gLastDrawResult = hr;
  if (FAILED(hr))
    mfError("CRender3DD3D::mfRB_DynLM: DrawIndexedPrimitive error", hr);
  return hr;
}

void CRender3DD3D::mfCloseReduced()
{
  if (!mpDevice)
    return;
  mpDevice->SetIndices(gRB.mpStaticIB->mpIB, 0);
  gfRB_SetVertexFormat(-1, gRB.mpEffector);
}

void CRender3DD3D::mfRB_DynLM()
{
  if (!mpDevice || !gRB.mpVertBase || !gRB.mpIndices16 || !gRB.mpStaticIB || !gRB.mpStaticIB2 || !mpDotTexture)
    return;
  const int n = gRB.mNumVerts < DL_MAX_VERTS ? gRB.mNumVerts : DL_MAX_VERTS;
  const SDynLight *lights = gRenderFrame.mpDLights;
  int numLights = lights ? gRenderFrame.mNumDLights : 0;
  if (numLights > MAX_DLIGHTS + 1)
    numLights = MAX_DLIGHTS + 1;
  for (int i = 0; i < numLights && i < 32 && mpDevice; i++) {
    if (!(gRB.mDLightBits & (1u << i)))
      continue;
    const SDynLight &light = lights[i];
    // A light without a radius lights nothing (and would divide by zero).
    if (!(light.mRadius > 0))
      continue;
    if (light.mDLFlags & DLF_DETAIL) {
      mfRB_DetailLight(light, n);
      continue;
    }
    const SVector3 &l = light.mObjOrigin;
    const float r = light.mRadius;
    sSpot(l, r, n);
    const float rgb[3] = {light.mColor.z, light.mColor.y, light.mColor.x}; // blue, green, red bytes
    for (int v = 0; v < n; v++) {
      float p[3];
      memcpy(p, sVertex(v), sizeof p);
      const float k = gfDynLightIntensity(fabsf(l.z - p[2]), r) * 255.0f;
      uint8_t *c = sVertex(v) + gRB.mOffsColor;
      for (int ch = 0; ch < 3; ch++) {
        const float b = rgb[ch] * k;
        c[ch] = (uint8_t)(b > 0 ? (b < 255 ? b : 255) : 0);
      }
      c[3] = 255;
    }
    const int kept = sReduce(n);
    if (!kept)
      continue;
    if (!mfOpenReduced())
      return;
    sBindPic(this, mpDotTexture, 0);
    mfDrawReduced(kept, 0x102023);
    mfCloseReduced();
  }
}

void CRender3DD3D::mfRB_DetailLight(const SDynLight &light, int n)
{
  SEffector *ef = gRB.mpEffector;
  if (!ef || !ef->mpDetail || CV_r_DetailNums.mVarInt <= 0)
    return;
  // The second pair is written only where the format has one.
  const bool secondPair = gRB.mVertStride >= gRB.mOffsTC + 16;
  const int passes = CV_r_DetailNums.mVarInt < DL_MAX_DETAIL_PASSES ? CV_r_DetailNums.mVarInt : DL_MAX_DETAIL_PASSES;
  float r = light.mRadius, scale = CV_r_DetailScale.mVarFloat;
  for (int pass = 0; pass < passes && mpDevice; pass++, r *= 0.25f, scale *= 4.0f) {
    for (int v = 0; v < n; v++) {
      float *tc = sCoords(v);
      if (secondPair) {
        tc[2] = scale * tc[0];
        tc[3] = scale * tc[1];
      }
      const uint32_t grey = 0x7F7F7F;
      memcpy(sVertex(v) + gRB.mOffsColor, &grey, 4);
    }
    sSpot(light.mObjOrigin, r, n);
    const int kept = sReduce(n);
    if (!kept)
      continue;
    if (!mfOpenReduced())
      return;
    mfSetTexColorOp(ECO_Modulate, 0);
    mfSetTexColorOp(ECO_Modulate, 1);
    mpDevice->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    mCurStage = 0;
    sBindPic(this, ef->mpDetail, 0);
    mCurStage = (mFeatures & RFT_MULTITEXTURE) ? 1 : 0;
    sBindPic(this, mpDotTexture, 0);
    // Stage 0 modulates, kept in the cache as code 5, so that the reset
    // writes modulate again.
    mfSetTexColorOp(5, 0);
    mfDrawReduced(kept, 0x100033);
    mfResetStage1();
    mfCloseReduced();
  }
}

void CRender3DD3D::mfRB_FogOverlay()
{
  if (!mpDevice || !gRB.mpFog || !gRB.mpVertBase)
    return;
  const uint32_t packed = gRB.mpFog->mColorPacked;
  for (int i = 0; i < gRB.mNumVerts; i++)
    memcpy(sVertex(i) + gRB.mOffsColor, &packed, 4);
  gfCalcFogCoords(sCoords(0), gRB.mVertStride);
  sBindPic(this, mpFogTexture, 0x65);
  const SEffector *ef = gRB.mpEffector;
  mfState(ef && (ef->mFlags2 & EF2_FOGONLY) ? 0x65 : 0x100065);
  gfRB_BindBuffers();
  mfDrawBatch("CRender3DD3D::mfRB_FogOverlay: DrawIndexedPrimitive error");
  if (mpDevice)
    gfRB_SetVertexFormat(-1, gRB.mpEffector);
}
