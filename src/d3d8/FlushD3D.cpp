// The batch flush (renderer slot 42): the effector's layers drawn one by one
// from the static buffers, then the passes over the whole batch; the
// hardware path runs each technique's shade layers the same way.
#include <cstring>

#include "Assert.h"
#include "ConsoleVars.h"
#include "D3DConsoleVars.h"
#include "EfRecords.h"
#include "HWPrograms.h"
#include "LightMaterial.h"
#include "RBFlush.h"
#include "RenderLog.h"
#include "Render3DD3D.h"
#include "RenderBuffer.h"
#include "RenderBufferD3D.h"
#include "RendElement.h"
#include "Ticks.h"
#include "WorldWalk.h"

namespace {

// Milliseconds between two tick readings as the log states them.
double sMs(uint64_t from, uint64_t to)
{
  return ((double)(int64_t)(to - from) - 34.0) * gSystemInfo.mSecondsPerTick * 1000.0;
}

} // namespace

bool CRender3DD3D::mfRB_Prepare(bool hw, const char *who, const char *trisMsg, const char *vertsMsg,
                                const char *label)
{
  SEffector *ef = gRB.mpEffector;
  // The plain path hands even an empty batch to the device; the hardware
  // path only unlocks.
  auto finish = [hw]() {
    if (hw)
      gfRB_UnlockBuffers();
    else
      gfRB_BindBuffers();
  };
  if (gRB.mNumIndices == 0 || ((ef->mFlags & EF_FOGONLY) && !gRB.mFog)) {
    finish();
    return false;
  }
  if (!gfRB_BatchIsSound(who)) {
    gfRB_UnlockBuffers();
    return false;
  }
  if (gRB.mNumIndices >= 3 * MAX_RENDTRIS)
    gSystemInfo.mLog->mfError("%s", trisMsg);
  if (gRB.mNumVerts >= MAX_RENDVERTS)
    gSystemInfo.mLog->mfError("%s", vertsMsg);
  // Both triangle counters count indices, as the OpenGL package counts
  // them: the batch's own, and the batch's times its layers (by pass).
  mStats[RST_RendEffectors]++;
  mStats[RST_RendVerts] += gRB.mNumVerts;
  mStats[RST_RendIndices] += gRB.mNumIndices;
  mStats[RST_RendPassIndices] += gRB.mNumLayers * gRB.mNumIndices;
  gfRB_PrepareLayers();
  if (CV_r_NoDraw.mVarInt) {
    finish();
    return false;
  }
  gfRB_LogBatch(this, label);
  return true;
}

void CRender3DD3D::mfRB_DrawSelf()
{
  SEffector *ef = gRB.mpEffector;
  const bool material = ef->mpLightMaterial && CV_r_HWLights.mVarInt;
  if (material)
    SLightMaterial::mfSetCurrent(ef->mpLightMaterial);
  mfSetCull(ef->mCull);
  for (int i = 0; i < gRB.mNumLayers && gRB.mpDrawElement; i++)
    gRB.mpDrawElement->mfDraw(ef, &gRB.mpLayers[i]);
  if (material)
    SLightMaterial::mfClearCurrent();
}

bool CRender3DD3D::mfRB_DrawPass(SEfLayer *layers, int count, size_t stride)
{
  SEffector *ef = gRB.mpEffector;
  bool alive = gfRB_DrawLayers(layers, count, stride, [](SEfLayer *layer) {
    gfRB_BindBuffers();
    gfD3DCallDrawFunc(gRB.mpEffector->mpDrawFunc, layer);
    // A draw error released the device: nothing more of this batch.
    if (!gRendererD3D->mpDevice)
      return false;
    gfRB_SetVertexFormat(-1, gRB.mpEffector);
    return true;
  });
  if (!alive)
    return false;
  if (gRB.mDLightBits)
    mfRB_DynLM();
  if (gRB.mFog && CV_r_FogNoTess.mVarInt && (ef->mFlags2 & (EF2_OPAQUESORT | EF2_FOGONLY)))
    mfRB_FogOverlay();
  if (mpDevice && CV_r_ShowLines.mVarInt)
    mfShowLines();
  if (mpDevice && CV_r_ShowNormals.mVarInt)
    mfShowNormals();
  return mpDevice != nullptr;
}

void CRender3DD3D::mfRB_End()
{
  SEffector *ef = gRB.mpEffector;
  if (!ef) {
    gfRB_UnlockBuffers();
    return;
  }
  KOR_GUARD
  if (ef->mTechniques.Num() > 0) {
    mfRB_EndHW();
    return;
  }
  const uint64_t complex = mLogFile ? gfReadTicks() : 0;
  if (gRB.mpDrawElement) {
    gfRB_BindBuffers();
    mfRB_DrawSelf();
    return;
  }
  if (!mfRB_Prepare(false, "CRender3DD3D::mfRB_End", "CRender3DD3D::mfRB_End: Effector MAX_RENDTRIS hit\n",
                    "CRender3DD3D::mRB_End: Effector MAX_RENDVERTS hit\n", "FB"))
    return;
  const uint64_t renderBuf = mLogFile ? gfReadTicks() : 0;
  mfSetCull(ef->mCull);
  const bool offset = (ef->mFlags & EF_POLYGONOFFSET) != 0;
  if (offset)
    mpDevice->SetRenderState(D3DRS_ZBIAS, (DWORD)CV_d3d8_DecalOffset.mVarInt);
  mfRB_DrawPass(gRB.mpLayers, gRB.mNumLayers, sizeof(SEfLayer));
  gfRB_UnlockBuffers();
  if (offset && mpDevice)
    mpDevice->SetRenderState(D3DRS_ZBIAS, 0);
  if (mLogFile) {
    const uint64_t now = gfReadTicks();
    gfRenderLog(this, "  **Time 'RB_End' (Complex: %f msec, RenderBuf: %f msec)\n", sMs(complex, now),
                sMs(renderBuf, now));
  }
  KOR_UNGUARD_EF("CRender3DD3D::mfRB_End", ef)
}

void CRender3DD3D::mfRB_EndHW()
{
  SEffector *ef = gRB.mpEffector;
  KOR_GUARD
  SEfTechnique *first = ef->mTechniques[0];
  CVProgram *firstProgram = first ? first->mpVProgram : nullptr;
  if (gRB.mpDrawElement) {
    if (firstProgram)
      firstProgram->mfSet(1);
    const bool material = ef->mpLightMaterial && CV_r_HWLights.mVarInt;
    if (material)
      SLightMaterial::mfSetCurrent(ef->mpLightMaterial);
    mfSetCull(ef->mCull);
    gfRB_BindBuffers();
    for (int i = 0; i < gRB.mNumLayers; i++)
      gRB.mpDrawElement->mfDraw(ef, &gRB.mpLayers[i]);
    if (material)
      SLightMaterial::mfClearCurrent();
    if (firstProgram)
      firstProgram->mfSet(0);
    gfRB_UnlockBuffers();
    return;
  }
  if (!mfRB_Prepare(true, "CRender3DD3D::mfRB_EndHW", "CRender3DD3D::mfRB_EndHW: Effector MAX_RENDTRIS hit\n",
                    "CRender3DD3D::mRB_EndHW: Effector MAX_RENDVERTS hit\n", "Fog"))
    return;
  mfSetCull(ef->mCull);
  const bool offset = (ef->mFlags & EF_POLYGONOFFSET) != 0;
  if (offset)
    mpDevice->SetRenderState(D3DRS_ZBIAS, (DWORD)CV_d3d8_DecalOffset.mVarInt);
  gfRB_DrawTechniques(ef, [this](SShadeLayer *layers, int count) {
    gRB.mpLayers = layers;
    return mfRB_DrawPass(layers, count, sizeof(SShadeLayer));
  });
  // Every technique draws with the decal offset; it goes once they are done.
  if (offset && mpDevice)
    mpDevice->SetRenderState(D3DRS_ZBIAS, 0);
  gfRB_UnlockBuffers();
  KOR_UNGUARD_EF("CRender3DD3D::mfRB_EndHW", ef)
}

void CRender3DD3D::mfShowLines()
{
  mfBindTexture(mpWhiteTexture ? mpWhiteTexture->mAPIName : 0, 0);
  mfState(RS_WIRE);
  // The device draws from the buffers unlocked; they are locked again for
  // the passes after this one.
  gfRB_BindBuffers();
  HRESULT hr = mpDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, (UINT)gRB.mNumVerts, 0,
                                              (UINT)(gRB.mNumIndices / 3));
  if (FAILED(hr)) {
    mfError("CRender3DD3D::mfShowLines: DrawIndexedPrimitive error", hr);
    return;
  }
  gfRB_SetVertexFormat(-1, gRB.mpEffector);
}

void CRender3DD3D::mfShowNormals()
{
  if (!gRB.mpVertBase || !gRB.mpNormals)
    return;
  mfBindTexture(mpWhiteTexture ? mpWhiteTexture->mAPIName : 0, 0);
  mfState(RS_WIRE);
  const float len = CV_r_NormalsLength.mVarFloat;
  mpDevice->SetVertexShader(0x142);
  // Two scratch vertices a line: the scratch array takes 2048 lines a draw.
  const int chunk = D3D_SCRATCH_VERTS / 2;
  for (int first = 0; first < gRB.mNumVerts; first += chunk) {
    int n = gRB.mNumVerts - first < chunk ? gRB.mNumVerts - first : chunk;
    for (int k = 0; k < n; k++) {
      int i = first + k;
      const float *p = reinterpret_cast<const float *>(gRB.mpVertBase + (size_t)i * (size_t)gRB.mVertStride);
      const float *nrm = gRB.mpNormals + 4 * i;
      SScratchVertD3D &a = gScratchVerts[2 * k], &b = gScratchVerts[2 * k + 1];
      a.x = p[0], a.y = p[1], a.z = p[2];
      b.x = p[0] + len * nrm[0], b.y = p[1] + len * nrm[1], b.z = p[2] + len * nrm[2];
    }
    mpDevice->DrawPrimitiveUP(D3DPT_LINELIST, (UINT)n, gScratchVerts, sizeof(SScratchVertD3D));
  }
  mpDevice->SetVertexShader(gRB.mFVF);
}
