// Drawing a view's sorted render items: the walk that batches items by
// effector, fog, light flag and object, and the flush that evaluates a batch
// and draws its layers.
#include <cstring>

#include "CObject.h"
#include "ConsoleVars.h"
#include "EfRecords.h"
#include "Effector.h"
#include "GLBatch.h"
#include "GLConsoleVars.h"
#include "GLLibrary.h"
#include "GLLog.h"
#include "Model.h"
#include "RBBatch.h"
#include "RBFlush.h"
#include "RendElement.h"
#include "RendItems.h"
#include "HWPrograms.h"
#include "ItemWalk.h"
#include "LightMaterial.h"
#include "Render3DOpenGL.h"
#include "RenderBuffer.h"
#include "Status.h"
#include "Ticks.h"
#include "View.h"
#include "WorldWalk.h"


namespace {

int sMs(const CRender3D *r)
{
  return r->mLogFile ? (int)((double)gfReadTicks() * gSystemInfo.mSecondsPerTick * 1000.0) : 0;
}

void sEmpty()
{
  gRB.mNumVerts = 0;
  gRB.mNumIndices = 0;
  gRB.mpVerts = gRB.mpVertBase;
}

// Vertex arrays of a batch drawn with `layers` layers.
bool sSetArrays(SEffector *ef, int layers)
{
  const int stride = gRB.mVertStride;
  if (layers == 1 && !(ef->mFlags & EF_MULTITEXTURE)) {
    gRB.mbInterleaved = 1;
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glColorPointer(4, GL_UNSIGNED_BYTE, stride, gRB.mpVertBase + gRB.mOffsColor);
    glTexCoordPointer(2, GL_FLOAT, stride, gRB.mpVertBase + gRB.mOffsTC);
  } else {
    gRB.mbInterleaved = 0;
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  }
  GL_ResetSources();
  glVertexPointer(3, GL_FLOAT, stride, gRB.mpVertBase);
  if (glLockArraysEXT) {
    glLockArraysEXT(0, gRB.mNumVerts);
    return true;
  }
  return false;
}

void sEndArrays(bool locked)
{
  if (locked && glUnlockArraysEXT)
    glUnlockArraysEXT();
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  if (gRB.mCurChunk > 0 && gRB.mCurChunk <= gRB.mNumFences && glSetFenceNV)
    glSetFenceNV(gRB.mFences[gRB.mCurChunk].mFence, GL_ALL_COMPLETED_NV);
}

void sPolygonOffset(bool on)
{
  if (on) {
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(CV_gl_OffsetFactor.mVarFloat, CV_gl_OffsetUnits.mVarFloat);
  } else
    glDisable(GL_POLYGON_OFFSET_FILL);
}

} // namespace

// ---- the walk

void CRender3DOpenGL::mfRB_DrawAll(int first, int last) { mfRB_Walk(first, last, mLogFile != nullptr); }

void CRender3DOpenGL::mfRB_DrawAllLog(int first, int last) { mfRB_Walk(first, last, true); }

namespace {

// The walk's device steps on OpenGL.
class CGLWalkDevice : public CItemWalkDevice
{
public:
  explicit CGLWalkDevice(CRender3DOpenGL *r) : mpR(r) {}
  void mfFlush() override { mpR->mfRB_End(); }
  void mfStartBatch(SEffector *ef, int fog) override { gfRB_StartGL(ef, fog); }
  void mfLoadModelView(const SMatrix44 &m) override { glLoadMatrixf(m.m); }
  void mfSetViewModelDepth(bool on) override
  {
    if (on)
      glDepthRange(0.0, 0.3);
    else
      glDepthRange(mpR->mDepthRangeNear, mpR->mDepthRangeFar);
  }
  CRender3DOpenGL *mpR;
};

} // namespace

void CRender3DOpenGL::mfRB_Walk(int first, int last, bool log)
{
  CCObject *savedObject = gCurObject;
  if (!gfBeginItemWalk(this, &first, &last, gGLPassOps.mpfnRenderPortals, "ERROR: bad eSort (%d) in Effector '%s'\n"))
    return;

  mfSetColorOp(ECO_Modulate, 0);
  mfPrepareView(1);
  int skyStart = log ? sMs(this) : 0;
  if (gGLPassOps.mpfnDrawSky)
    gGLPassOps.mpfnDrawSky();
  if (log)
    gfRenderLog(this, " Time 'RenderSky': %d ms\n", sMs(this) - skyStart);
  mfSetWorldLights();

  int walkStart = log ? sMs(this) : 0;
  CGLWalkDevice device(this);
  gfWalkRendItems(this, first, last, device, log ? "CRender3DOpenGL::mfFillEffector" : nullptr);
  if (log)
    gfRenderLog(this, "  Time 'RenderEffectors': %d ms\n", sMs(this) - walkStart);

  gObjTransform = gCurView.mTransform;
  glLoadMatrixf(gCurView.mTransform.mModelView.m);
  mfDrawStencilShadow();
  glDepthRange(mDepthRangeNear, mDepthRangeFar);
  mfSetCull(2);
  mfSetColorOp(ECO_Modulate, 0);
  gCurObject = savedObject;
  gDrawObject = nullptr;
}

// ---- the flush

// Steps of a flush before the layers: limits, statistics, sequences, custom
// normals, deforms and fog. False: nothing to draw.
bool CRender3DOpenGL::mfRB_Prepare(const char *who, const char *trisMsg, const char *vertsMsg)
{
  SEffector *ef = gRB.mpEffector;
  if (gRB.mNumIndices == 0)
    return false;
  if ((ef->mFlags & EF_FOGONLY) && !gRB.mFog)
    return false;
  if (!gfRB_BatchIsSound(who))
    return false;
  if (gRB.mNumIndices >= 3 * MAX_RENDTRIS)
    gSystemInfo.mLog->mfError("%s", trisMsg);
  if (gRB.mNumVerts >= MAX_RENDVERTS)
    gSystemInfo.mLog->mfError("%s", vertsMsg);
  return true;
}

void CRender3DOpenGL::mfRB_Count()
{
  mStats[RST_RendEffectors]++;
  mStats[RST_RendVerts] += gRB.mNumVerts;
  mStats[RST_RendIndices] += gRB.mNumIndices;
  mStats[RST_RendPassIndices] += gRB.mNumIndices * gRB.mNumLayers;
  gfRB_PrepareLayers();
}

void CRender3DOpenGL::mfRB_LogBatch() { gfRB_LogBatch(this, "Fog"); }

// The layers of the batch in order, then the dynamic lights and the fog overlay.
void CRender3DOpenGL::mfRB_DrawLayers(SEfLayer *layers, int count, size_t stride)
{
  SEffector *ef = gRB.mpEffector;
  gfRB_DrawLayers(layers, count, stride, [](SEfLayer *layer) {
    GL_CallDrawFunc(gRB.mpEffector->mpDrawFunc, layer);
    return true;
  });
  if (gRB.mDLightBits)
    mfRB_DynLM();
  if (gRB.mFog && CV_r_FogNoTess.mVarInt && (ef->mFlags2 & (EF2_OPAQUESORT | EF2_FOGONLY)))
    mfRB_FogOverlay();
}

// One pass over the batch: arrays, cull mode, the layers, then the arrays
// released, the chunk fenced and the debug views.
void CRender3DOpenGL::mfRB_DrawPass(SEfLayer *layers, int count, size_t stride)
{
  SEffector *ef = gRB.mpEffector;
  bool locked = sSetArrays(ef, count);
  mfSetCull(ef->mCull);
  if (!gRB.mbInterleaved) {
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  }
  mfRB_DrawLayers(layers, count, stride);
  sEndArrays(locked);
  if (CV_r_ShowLines.mVarInt)
    mfShowLines();
  if (CV_r_ShowNormals.mVarInt)
    mfShowNormals();
}

// A batch whose element draws itself (trees), with the effector's light
// material; the vertex program (when given) is bound around it.
void CRender3DOpenGL::mfRB_DrawSelf(CVProgram *program)
{
  SEffector *ef = gRB.mpEffector;
  if (program)
    program->mfSet(1);
  // Through the registry, whose current material is the one the device holds.
  if (ef->mpLightMaterial && CV_r_HWLights.mVarInt)
    SLightMaterial::mfSetCurrent(ef->mpLightMaterial);
  mfSetCull(ef->mCull);
  for (int i = 0; i < gRB.mNumLayers; i++)
    gRB.mpDrawElement->mfDraw(ef, &gRB.mpLayers[i]);
  SLightMaterial::mfClearCurrent();
  if (program)
    program->mfSet(0);
}

// Statistics, evaluation and the log line; false when r_NoDraw keeps the
// batch from the device.
bool CRender3DOpenGL::mfRB_ReadyToDraw()
{
  mfRB_Count();
  if (CV_r_NoDraw.mVarInt)
    return false;
  mfRB_LogBatch();
  return true;
}

void CRender3DOpenGL::mfRB_End()
{
  SEffector *ef = gRB.mpEffector;
  if (!ef || !gRB.mpVertBase)
    return;
  KOR_GUARD
  if (ef->mTechniques.Num() > 0) {
    mfRB_EndHW();
    return;
  }
  if (gRB.mpDrawElement)
    mfRB_DrawSelf(nullptr);
  else if (mfRB_Prepare("CRender3DOpenGL::mfRB_End", "CRender3DOpenGL::mfRB_End: Effector MAX_RENDTRIS hit\n",
                        "CRender3DOpenGL::mRB_End: Effector MAX_RENDVERTS hit\n")) {
    if (ef == CEffector::mpStencilShadowEf)
      mfDrawShadowVolume();
    else if (mfRB_ReadyToDraw()) {
      const bool offset = (ef->mFlags & EF_POLYGONOFFSET) != 0;
      if (offset)
        sPolygonOffset(true);
      mfRB_DrawPass(gRB.mpLayers, gRB.mNumLayers, sizeof(SEfLayer));
      if (offset)
        sPolygonOffset(false);
    }
  }
  sEmpty();
  KOR_UNGUARD_EF("CRender3DOpenGL::mfRB_End", ef)
}

void CRender3DOpenGL::mfRB_EndHW()
{
  SEffector *ef = gRB.mpEffector;
  KOR_GUARD
  SEfTechnique *first = ef->mTechniques[0];
  if (gRB.mpDrawElement)
    mfRB_DrawSelf(first ? first->mpVProgram : nullptr);
  else if (mfRB_Prepare("CRender3DOpenGL::mfRB_EndHW", "CRender3DOpenGL::mfRB_EndHW: Effector MAX_RENDTRIS hit\n",
                        "CRender3DOpenGL::mRB_EndHW: Effector MAX_RENDVERTS hit\n") &&
           mfRB_ReadyToDraw()) {
    const bool offset = (ef->mFlags & EF_POLYGONOFFSET) != 0;
    if (offset)
      sPolygonOffset(true);
    gfRB_DrawTechniques(ef, [this](SShadeLayer *layers, int count) {
      mfRB_DrawPass(layers, count, sizeof(SShadeLayer));
      return true;
    });
    if (offset)
      sPolygonOffset(false);
  }
  sEmpty();
  KOR_UNGUARD_EF("CRender3DOpenGL::mfRB_EndHW", ef)
}
