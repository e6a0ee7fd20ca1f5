// The batch start both backends share.
#include "RBStart.h"

#include <cstring>

#include "ConsoleVars.h"
#include "EfRecords.h"
#include "HostCalls.h"
#include "Light.h"
#include "Render3D.h"
#include "RBOverflow.h"
#include "RendItems.h"
#include "RenderBuffer.h"
#include "World.h"

namespace {

// gRBFogLayers [0, sNumCopied) are copies of the effector's layers (sharing
// its units); [sNumCopied, sNumOwned) are the fog layers the start made.
int sNumCopied;
int sNumOwned;

// One appended fog layer: white, coordinates untouched, modulated.
bool sMakeFogLayer(SEfLayer *layer, int rgbGen, int alphaGen, uint32_t state)
{
  memset((void *)layer, 0, sizeof(SEfLayer));
  layer->mfAddTexLayers(1);
  if (layer->mTexLayers.Num() < 1 || !layer->mTexLayers[0])
    return false;
  STexLayer *unit = layer->mTexLayers[0];
  unit->mpTexPic = gRenderer ? gRenderer->mpWhiteTexture : nullptr;
  unit->eGenTC = EGTC_None;
  unit->mColorOp = ECO_Modulate;
  layer->mRGBGen = rgbGen;
  layer->mAlphaGen = alphaGen;
  layer->mState = state;
  // The mark of a layer the batch owns.
  layer->mCloudsSpeed = 1;
  return true;
}

// The fog record of a key's fog number; null when the level has no such volume.
SFogVolume *sFogRecord(int fog)
{
  if (!gpWorld || fog <= 0 || fog >= gpWorld->mNumFogs || fog >= gpWorld->mFogs.Num())
    return nullptr;
  return &gpWorld->mFogs[fog];
}

void sUseEffectorLayers(SEffector *ef)
{
  gRB.mpLayers = ef && ef->mLayers.Num() > 0 ? &ef->mLayers[0] : nullptr;
  gRB.mNumLayers = ef ? ef->mLayers.Num() : 0;
}

// The blended first layer fades itself by fog.
bool sFirstLayerFades(const SEffector *ef)
{
  if ((ef->mFlags & EF_FOGONLY) || ef->mLayers.Num() < 1)
    return false;
  const SEfLayer &first = ef->mLayers[0];
  if (!(first.mState & GS_BLEND_MASK))
    return false;
  // Only the three fog kinds fade a layer; another word there (a sky
  // layer's clouds depth) is none.
  return first.mFogKind >= EFB_Color && first.mFogKind <= EFB_Alpha;
}

// Copies of the effector's layers and one or two fading layers behind them.
void sAppendFogLayers(SEffector *ef, ERBFogDrop drop)
{
  int n = ef->mLayers.Num();
  bool twoPart = CV_r_TwoPartFog.mVarInt != 0;
  int extra = twoPart ? 2 : 1;
  bool fades = sFirstLayerFades(ef);
  if (n + extra > RB_NUM_FOG_LAYERS - 1) {
    // Checked before copying, so the copy never runs past the 32 records.
    // Nothing appended, so nothing to drop: the effector keeps its own layers.
    gfHostLog(3, "overflowed Effector layer in Effector '%s'\n", ef->mName);
    return;
  }
  if (fades && drop == RBFD_AppendFewer)
    extra--;
  if (extra == 0)
    return;
  if (n > 0)
    memcpy((void *)gRBFogLayers, (const void *)&ef->mLayers[0], sizeof(SEfLayer) * (size_t)n);
  sNumCopied = sNumOwned = n;
  SEfLayer *fog = &gRBFogLayers[n];
  bool ok;
  if (!twoPart)
    ok = sMakeFogLayer(&fog[0], ERGB_FogAlpha, 9, GS_BLSRC_SRCALPHA | GS_BLDST_ONEMINUSSRCALPHA);
  else {
    ok = sMakeFogLayer(&fog[0], ERGB_OneMinusFog, 10, GS_BLSRC_DSTCOL | GS_BLDST_ZERO);
    if (ok && extra > 1)
      ok = sMakeFogLayer(&fog[1], ERGB_FogColor, 11, GS_BLSRC_ONE | GS_BLDST_ONE);
  }
  sNumOwned = n + extra;
  if (!ok) {
    gfRB_ReleaseFogLayers();
    return;
  }
  gRB.mpLayers = gRBFogLayers;
  gRB.mNumLayers = n + extra;
  if (fades && drop == RBFD_DropLast)
    gRB.mNumLayers--;
}

// Lightmaps about to be drawn whose styles changed since their last build.
void sRebuildStyledLightmaps()
{
  for (int i = 0; i < gRB.mNumLayers; i++) {
    SEfLayer &layer = gRB.mpLayers[i];
    for (int k = 0; k < layer.mTexLayers.Num(); k++) {
      STexLayer *unit = layer.mTexLayers[k];
      if (unit && unit->mbLightmap)
        gfUpdatePendingStyles(unit->mpTexPic);
    }
  }
}

void sBeginBatch(SEffector *ef)
{
  gfRB_ReleaseFogLayers();
  gRB.mpEffector = ef;
  gRB.mNumIndices = 0;
  gRB.mNumVerts = 0;
  gRB.mDLightBits = 0;
  gRB.mb2D = 0;
  gRB.mpStripList = nullptr;
  gRB.mpDrawElement = nullptr;
  gRB.mFog = 0;
  gRB.mpFog = nullptr;
  sUseEffectorLayers(ef);
}

} // namespace

void gfRB_ReleaseFogLayers()
{
  for (int i = sNumCopied; i < sNumOwned; i++)
    gRBFogLayers[i].mfRelease();
  if (sNumOwned > 0)
    memset((void *)gRBFogLayers, 0, sizeof(SEfLayer) * (size_t)sNumOwned);
  sNumCopied = sNumOwned = 0;
}

bool gfRB_IsBufferFogLayer(const SEfLayer *layer)
{
  return layer >= gRBFogLayers + sNumCopied && layer < gRBFogLayers + sNumOwned;
}

void gfRB_StartLayers(SEffector *ef, int fog, ERBFogDrop drop)
{
  sBeginBatch(ef);
  // A fog number the level does not have is no fog.
  SFogVolume *record = fog && !CV_r_NoFog.mVarInt ? sFogRecord(fog) : nullptr;
  if (record && ef) {
    gRB.mFog = fog;
    gRB.mpFog = record;
    if (!CV_r_FogNoTess.mVarInt)
      sAppendFogLayers(ef, drop);
  }
  sRebuildStyledLightmaps();
}

void gfRB_StartLayers2D(SEffector *ef)
{
  sBeginBatch(ef);
  gRB.mb2D = 1;
}

int gfRB_BoundedVar(const SConsoleVar &var, int low, int high)
{
  int v = var.mVarInt;
  if (v >= low && v <= high)
    return v;
  int used = v < low ? low : high;
  gfHostLog(3, "%s %d out of range (%d..%d), using %d\n", var.mVarName, v, low, high, used);
  return used;
}

void gfRB_TakeLimits(const SConsoleVar &verts, int minVerts, int maxVerts, const SConsoleVar &tris, int minTris,
                     int maxTris)
{
  MAX_RENDVERTS = gfRB_BoundedVar(verts, minVerts, maxVerts);
  MAX_RENDTRIS = gfRB_BoundedVar(tris, minTris, maxTris);
}

void gfRB_AllocDone(CRender3D *r, void (*start)(SEffector *ef, int fog), void (*start2D)(SEffector *ef))
{
  gRBEvalFuncs = gRBEvalFuncs_C;
  gNumRendItems = 0;
  if (r)
    memset(r->mStats, 0, sizeof(r->mStats));
  gRBOps.mpfnStart = start;
  gRBOps.mpfnStart2D = start2D;
  gRBOps.mScreenOffset = 0;
}
