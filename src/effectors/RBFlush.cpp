// The flush steps both backends share.
#include "RBFlush.h"

#include "EfRecords.h"
#include "Frame.h"
#include "RenderLog.h"
#include "Render3D.h"
#include "RenderBuffer.h"
#include "Status.h"
#include "SystemInfo.h"
#include "WorldWalk.h"

namespace {

// The frame of each animated unit chosen by time; the walk of a layer stops
// at its first unit without a texture or a sequence.
void sAdvanceSequences()
{
  for (int l = 0; l < gRB.mNumLayers; l++) {
    SEfLayer &layer = gRB.mpLayers[l];
    for (int u = 0; u < layer.mTexLayers.Num(); u++) {
      STexLayer *unit = layer.mTexLayers[u];
      if (!unit || (!unit->mpTexPic && !unit->mpSequence))
        break;
      gfShowLayerFrame(unit, gEfTime);
    }
  }
}

} // namespace

bool gfRB_BatchIsSound(const char *who)
{
  SEffector *ef = gRB.mpEffector;
  if (gRB.mNumVerts < 0 || gRB.mNumVerts > MAX_RENDVERTS || gRB.mNumIndices < 0 ||
      gRB.mNumIndices > 3 * MAX_RENDTRIS) {
    gSystemInfo.mLog->mfError("%s: bad counts (%d verts, %d inds) in Effector '%s'\n", who, gRB.mNumVerts,
                              gRB.mNumIndices, ef ? ef->mName : "");
    return false;
  }
  gRB.mNumIndices -= gRB.mNumIndices % 3;
  const uint32_t n = (uint32_t)gRB.mNumVerts;
  for (int i = 0; i < gRB.mNumIndices; i++)
    if (gRB.mpIndices[i] >= n) {
      gSystemInfo.mLog->mfError("%s: index %u beyond %d verts in Effector '%s'\n", who, gRB.mpIndices[i],
                                gRB.mNumVerts, ef ? ef->mName : "");
      return false;
    }
  return true;
}

void gfRB_PrepareLayers()
{
  SEffector *ef = gRB.mpEffector;
  if (!ef)
    return;
  if (ef->mFlags2 & EF2_SEQUENCES)
    sAdvanceSequences();
  if ((ef->mFlags & EF_NEEDNORMALS) && ef->mNormalGen == 3 && gRB.mpNormals)
    for (int i = 0; i < gRB.mNumVerts; i++) {
      float *n = gRB.mpNormals + 4 * i;
      n[0] = ef->mCustomNormal.x;
      n[1] = ef->mCustomNormal.y;
      n[2] = ef->mCustomNormal.z;
    }
  gfRB_EvalDeforms();
  gfRB_EvalFog();
}

bool gfRB_DrawLayers(SEfLayer *layers, int count, size_t stride, bool (*draw)(SEfLayer *layer))
{
  gRB.mbFogDone = 0;
  for (int i = 0; i < count; i++) {
    SEfLayer *layer = reinterpret_cast<SEfLayer *>(reinterpret_cast<uint8_t *>(layers) + stride * (size_t)i);
    gfRB_EvalTexCoords(layer);
    gfRB_EvalColors(layer);
    if (!draw(layer))
      return false;
  }
  return true;
}

void gfRB_LogBatch(CRender3D *renderer, const char *fogLabel)
{
  SEffector *ef = gRB.mpEffector;
  if (renderer && renderer->mLogFile && ef)
    gfRenderLog(renderer, " RendEffector '%s', ID: %d, LM: %d, Obj: 0x%llx, %s: %d (%d verts, %d inds)\n", ef->mName,
                ef->mIndex, ef->mLightmapIndex, (unsigned long long)(uintptr_t)gCurObject, fogLabel, gRB.mFog,
                gRB.mNumVerts, gRB.mNumIndices);
}
