// The OpenGL render buffer: one host block carved into the batch arrays, with
// NV fast memory in fenced chunks beside it when the driver has it; the start
// of a 3D or 2D batch with the fog layers it appends; the release.
#include <cstring>

#include "ConsoleVars.h"
#include "EfRecords.h"
#include "GLBatch.h"
#include "GLConsoleVars.h"
#include "GLLibrary.h"
#include "HostCalls.h"
#include "RBBatch.h"
#include "RendItems.h"
#include "Render3DOpenGL.h"
#include "RenderBuffer.h"
#include "Light.h"
#include "World.h"

SGLPassOps gGLPassOps;

namespace {

uint8_t *sSysBlock;
uint8_t *sFastBlock;
// gRBFogLayers [0, sNumCopied) are copies of the effector's layers (sharing
// its units); [sNumCopied, sNumOwned) are the fog layers the buffer made.
int sNumCopied;
int sNumOwned;

uint8_t *sAlign32(uint8_t *p) { return (uint8_t *)(((uintptr_t)p + 31) & ~(uintptr_t)31); }

int sBounded(SConsoleVar &var, int low, int high)
{
  int v = var.mVarInt;
  if (v >= low && v <= high)
    return v;
  int used = v < low ? low : high;
  gfHostLog(3, "%s %d out of range (%d..%d), using %d\n", var.mVarName, v, low, high, used);
  return used;
}

// Every area starts at the next 32-byte boundary of a running position that
// advances by the area's size: the spare 32 bytes of each absorb the padding.
bool sCarve(uint8_t *block, int v, int t, bool bump)
{
  uint8_t *pos = block;
  auto take = [&pos](size_t size) {
    uint8_t *start = sAlign32(pos);
    pos += size;
    return start;
  };
  const size_t vs = (size_t)v, ts = (size_t)t;
  gRB.mpVertBase = take(RB_WIDEST_VERTEX * vs + 32);
  gRB.mFences[0].mFence = 0;
  gRB.mFences[0].mpChunk = gRB.mpVertBase;
  gRB.mpIndices = (uint32_t *)take(12 * ts + 32);
  gRB.mpNormals = (float *)take(16 * (vs + 2));
  gRB.mpColors = take(4 * vs + 32);
  gRB.mpTexCoords0 = (float *)take(8 * vs + 32);
  gRB.mpTexCoords1 = (float *)take(8 * vs + 32);
  gRB.mpFogFactors = (float *)take(4 * vs + 32);
  for (int i = 0; i < 4; i++) {
    gRB.mpBumpLightVecs[i] = bump ? (float *)take(16 * (vs + 2)) : nullptr;
    gRB.mpBumpHalfVecs[i] = bump ? (float *)take(16 * (vs + 2)) : nullptr;
  }
  gRB.mpVerts = gRB.mpVertBase;
  return true;
}

bool sAllocSystem(int v, int t, bool bump)
{
  gfHostLog(4, "\nAllocate render buffer in system memory (%d verts, %d tris)...\n", v, t);
  size_t size = gfRB_SystemBlockSize(v, t, bump);
  sSysBlock = (uint8_t *)gfHostAlloc(size, "malloc");
  if (!sSysBlock) {
    gSystemInfo.mLog->mfError("Can't allocate buffers for RB");
    return false;
  }
  memset(sSysBlock, 0, size);
  return sCarve(sSysBlock, v, t, bump);
}

// NV fast memory: the largest ring of chunks the driver gives, from
// mNumFences down to 4; false leaves mNumFences 0.
bool sAllocFast(int v, int t)
{
  gfHostLog(4, "\nAllocate render buffer for NVidia cards (%d verts, %d tris)...\n", v, t);
  const size_t chunk = RB_WIDEST_VERTEX * (size_t)v + 32;
  int n = gRB.mNumFences > RB_MAX_FENCES ? RB_MAX_FENCES : gRB.mNumFences;
  size_t size = chunk * (size_t)n;
  // A driver with the range but without the allocator has no fast memory.
  while (n > 2 && wglAllocateMemoryNV) {
    gfHostLog(4, "  Allocating %f kbytes of fast AGP memory for NVidia cards (%d fences)...", (double)size / 1000.0,
              n);
    sFastBlock = (uint8_t *)wglAllocateMemoryNV((GLsizei)size, 0.0f, 0.0f, 0.5f);
    if (sFastBlock)
      break;
    gfHostLog(4, "Failed\n");
    n -= 2;
    size -= 2 * chunk;
  }
  if (!sFastBlock || !glVertexArrayRangeNV || !glGenFencesNV) {
    gfHostLog(4, "Failed\n");
    if (sFastBlock && wglFreeMemoryNV)
      wglFreeMemoryNV(sFastBlock);
    sFastBlock = nullptr;
    gRB.mNumFences = 0;
    return false;
  }
  gfHostLog(4, "Ok\n");
  gRB.mNumFences = n;
  glVertexArrayRangeNV((GLsizei)size, sFastBlock);
  memset(sFastBlock, 0, size);
  uint8_t *pos = sFastBlock;
  for (int i = 1; i <= n; i++) {
    gRB.mFences[i].mpChunk = sAlign32(pos);
    pos += chunk;
    GLuint fence = 0;
    glGenFencesNV(1, &fence);
    gRB.mFences[i].mFence = fence;
  }
  return true;
}

void sReleaseFogLayers()
{
  for (int i = sNumCopied; i < sNumOwned; i++)
    gRBFogLayers[i].mfRelease();
  // The copies share the effector's units: only forgotten.
  if (sNumOwned > 0)
    memset((void *)gRBFogLayers, 0, sizeof(SEfLayer) * (size_t)sNumOwned);
  sNumCopied = sNumOwned = 0;
}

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

// Fog layers for a fogged batch: copies of the effector's layers and one or
// two fading layers behind them; none when the first layer fades itself.
void sAppendFogLayers(SEffector *ef)
{
  int n = ef->mLayers.Num();
  bool twoPart = CV_r_TwoPartFog.mVarInt != 0;
  int extra = twoPart ? 2 : 1;
  if (n + extra > 31) {
    // Checked before copying, so the copy never runs past the 32 records.
    gfHostLog(3, "overflowed Effector layer in Effector '%s'\n", ef->mName);
    return;
  }
  if (!(ef->mFlags & EF_FOGONLY) && n > 0) {
    const SEfLayer &first = ef->mLayers[0];
    if ((first.mState & GS_BLEND_MASK) && first.mFogKind >= EFB_Color && first.mFogKind <= EFB_Alpha)
      extra--;
  }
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
    sReleaseFogLayers();
    return;
  }
  gRB.mpLayers = gRBFogLayers;
  gRB.mNumLayers = n + extra;
}

// The vertex area of the batch: single-pass effectors stream into the next
// fenced chunk, waiting for it when the device may still read it; all others
// use the system area.
void sChooseVertexArea(SEffector *ef)
{
  if (!gRB.mNumFences)
    return;
  CRender3D *r = gRenderer;
  if (ef && (ef->mFlags2 & EF2_SINGLEPASS)) {
    if (gRB.mCurChunk == 0 && glEnableClientState)
      glEnableClientState(GL_VERTEX_ARRAY_RANGE_NV);
    if (r)
      r->mStats[RST_FencesUsed]++;
    int i = gRB.mChunkCount % gRB.mNumFences + 1;
    if (gRB.mChunkCount >= gRB.mNumFences && glTestFenceNV && !glTestFenceNV(gRB.mFences[i].mFence)) {
      if (r)
        r->mStats[RST_PendingFences]++;
      if (glFinishFenceNV)
        glFinishFenceNV(gRB.mFences[i].mFence);
    }
    gRB.mpVertBase = gRB.mFences[i].mpChunk;
    gRB.mCurChunk = i;
    gRB.mChunkCount++;
  } else if (gRB.mCurChunk != 0) {
    if (glDisableClientState)
      glDisableClientState(GL_VERTEX_ARRAY_RANGE_NV);
    gRB.mpVertBase = gRB.mFences[0].mpChunk;
    gRB.mCurChunk = 0;
  }
}

void sSetFormat(SEffector *ef, int format)
{
  int type = ef ? ef->mVertexType : 0;
  if (type < EVT_NORMALS && CV_r_ShowNormals.mVarInt)
    type += EVT_NORMALS;
  gRB.mVertexType = type;
  if (format < 0 || format >= RB_NUM_VERT_FORMATS)
    format = 0;
  gRB.mVertStride = gRBVertFormats[format].mStride;
  gRB.mOffsColor = gRBVertFormats[format].mOffsColor;
  gRB.mOffsTC = gRBVertFormats[format].mOffsTC;
  gRB.mpVerts = gRB.mpVertBase;
}

// Steps both starts share: the last batch's fog layers go, the counts start again.
// Lightmaps about to be drawn whose styles changed since their last build.
void sRebuildStyledLightmaps(SEffector *ef)
{
  if (!ef)
    return;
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
  sReleaseFogLayers();
  gRB.mpEffector = ef;
  gRB.mNumIndices = 0;
  gRB.mNumVerts = 0;
  gRB.mDLightBits = 0;
  gRB.mb2D = 0;
  gRB.mpStripList = nullptr;
  gRB.mpDrawElement = nullptr;
}

} // namespace

bool gfRB_IsBufferFogLayer(const SEfLayer *layer)
{
  return layer >= gRBFogLayers + sNumCopied && layer < gRBFogLayers + sNumOwned;
}

size_t gfRB_SystemBlockSize(int verts, int tris, bool bump)
{
  size_t v = (size_t)verts, t = (size_t)tris;
  return 80 * v + 12 * t + 224 + (bump ? 128 * (v + 2) : 0);
}

void CRender3DOpenGL::mfRB_Alloc()
{
  KOR_GUARD
  gfRB_Free();
  MAX_RENDVERTS = sBounded(CV_gl_RB_Verts, RB_MIN_VERTS, RB_MAX_VERTS);
  MAX_RENDTRIS = sBounded(CV_gl_RB_Tris, RB_MIN_TRIS, RB_MAX_TRIS);
  const int v = MAX_RENDVERTS, t = MAX_RENDTRIS;
  const bool bump = (mFeatures & RFT_BUMP_DOT3) != 0;
  gRB.mCurChunk = 0;
  gRB.mChunkCount = 0;
  gRB.mNumFences = gGLNumFences;
  if (gRB.mNumFences)
    sAllocFast(v, t);
  if (!sAllocSystem(v, t, bump)) {
    // Nothing half made stays behind: the open fails on a null buffer.
    gfRB_Free();
    return;
  }
  if (glEnableClientState)
    glEnableClientState(GL_VERTEX_ARRAY);
  gfRB_FillTables();
  gRBEvalFuncs = gRBEvalFuncs_C;
  gNumRendItems = 0;
  memset(mStats, 0, sizeof(mStats));
  gRBOps.mpfnStart = gfRB_StartGL;
  gRBOps.mpfnStart2D = gfRB_Start2DGL;
  KOR_UNGUARD("CRender3DOpenGL::mfRB_Alloc")
}

void gfRB_StartGL(SEffector *ef, int fog)
{
  sBeginBatch(ef);
  gRB.mFog = 0;
  gRB.mpFog = nullptr;
  sUseEffectorLayers(ef);
  // A fog number the level does not have is no fog.
  SFogVolume *record = fog && !CV_r_NoFog.mVarInt ? sFogRecord(fog) : nullptr;
  if (record && ef) {
    gRB.mFog = fog;
    gRB.mpFog = record;
    if (!CV_r_FogNoTess.mVarInt)
      sAppendFogLayers(ef);
  }
  sChooseVertexArea(ef);
  sSetFormat(ef, ef ? ef->mVertFormat : 0);
  sRebuildStyledLightmaps(ef);
}

void gfRB_Start2DGL(SEffector *ef)
{
  sBeginBatch(ef);
  sUseEffectorLayers(ef);
  gRB.mFog = 0;
  gRB.mpFog = nullptr;
  gRB.mb2D = 1;
  sChooseVertexArea(ef);
  sSetFormat(ef, 4);
}

void gfRB_Free()
{
  sReleaseFogLayers();
  if (sFastBlock && wglFreeMemoryNV)
    wglFreeMemoryNV(sFastBlock);
  sFastBlock = nullptr;
  gfHostFree(sSysBlock);
  sSysBlock = nullptr;
  if (gRB.mNumFences > 0 && glDeleteFencesNV)
    for (int i = 1; i <= gRB.mNumFences && i <= RB_MAX_FENCES; i++)
      glDeleteFencesNV(1, &gRB.mFences[i].mFence);
  memset(static_cast<void *>(&gRB), 0, sizeof(gRB));
  gRBOps.mpfnStart = nullptr;
  gRBOps.mpfnStart2D = nullptr;
}
