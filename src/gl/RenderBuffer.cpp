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
#include "RBStart.h"
#include "RendItems.h"
#include "Render3DOpenGL.h"
#include "RenderBuffer.h"
#include "Light.h"
#include "World.h"

SGLPassOps gGLPassOps;

namespace {

uint8_t *sSysBlock;
uint8_t *sFastBlock;

uint8_t *sAlign32(uint8_t *p) { return (uint8_t *)(((uintptr_t)p + 31) & ~(uintptr_t)31); }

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
  gRB.mpIndices16 = nullptr;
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

} // namespace

size_t gfRB_SystemBlockSize(int verts, int tris, bool bump)
{
  size_t v = (size_t)verts, t = (size_t)tris;
  return 80 * v + 12 * t + 224 + (bump ? 128 * (v + 2) : 0);
}

void CRender3DOpenGL::mfRB_Alloc()
{
  KOR_GUARD
  gfRB_Free();
  gfRB_TakeLimits(CV_gl_RB_Verts, RB_MIN_VERTS, RB_MAX_VERTS, CV_gl_RB_Tris, RB_MIN_TRIS, RB_MAX_TRIS);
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
  gfRB_AllocDone(this, gfRB_StartGL, gfRB_Start2DGL);
  KOR_UNGUARD("CRender3DOpenGL::mfRB_Alloc")
}

void gfRB_StartGL(SEffector *ef, int fog)
{
  gfRB_StartLayers(ef, fog, RBFD_AppendFewer);
  sChooseVertexArea(ef);
  sSetFormat(ef, ef ? ef->mVertFormat : 0);
}

void gfRB_Start2DGL(SEffector *ef)
{
  gfRB_StartLayers2D(ef);
  sChooseVertexArea(ef);
  sSetFormat(ef, 4);
}

void gfRB_Free()
{
  gfRB_ReleaseFogLayers();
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
  gRBOps.mScreenOffset = 0;
}
