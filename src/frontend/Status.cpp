// The renderer's small services around a frame: the per-frame statistics, the
// status overlay and echo reply, the animated frame of a texture layer, and the
// queries through which the host's map tools reach the effector tables.
#include "Status.h"
#include "TexProcedure.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "ConsoleVars.h"
#include "HostCalls.h"
#include "MotionModel.h"
#include "CurvePatch.h"
#include "EfCompiler.h"
#include "Effector.h"
#include "Frame.h"
#include "REClientPoly.h"
#include "REParticleSpray.h"
#include "REPolyBlend.h"
#include "RETerrain.h"
#include "RendItems.h"
#include "Render3D.h"
#include "TexPic.h"
#include "Ticks.h"
#include "View.h"
#include "World.h"
#include "WorldElements.h"
#include "WorldWalk.h"

TStatusTicks gpfnStatusTicks = gfReadTicks;
SConsoleVar *gStatusVar;

// Frame-rate state: the time is taken every ten calls.
static int sFpsCountdown = 1;
static double sFpsLastTime = -1.0;
static double sFpsFrameTime = 0.0;

void gfResetStatus()
{
  gStatusVar = nullptr;
  gpfnStatusTicks = gfReadTicks;
  sFpsCountdown = 1;
  sFpsLastTime = -1.0;
  sFpsFrameTime = 0.0;
}

// ---- frame statistics ----

float CRender3D::mfGetOverdrawSum() const
{
  float f;
  memcpy(&f, &mStats[RST_OverdrawSum], sizeof(f));
  return f;
}

void CRender3D::mfSetOverdrawSum(float sum) { memcpy(&mStats[RST_OverdrawSum], &sum, sizeof(sum)); }

void CRender3D::mfResetFrameStats()
{
  gNumRendItems = 0;
  memset(mStats, 0, sizeof(mStats));
  gfResetWorldElementStats();
  memset(&gClientPolyStats, 0, sizeof(gClientPolyStats));
  memset(&gParticleStats, 0, sizeof(gParticleStats));
  memset(&gPolyBlendStats, 0, sizeof(gPolyBlendStats));
  // The other element kinds' status-page counters join this reset when
  // their printers exist.
  mPortalDepth = 0;
  mpCurPortal = nullptr;
  mNumPortalGroups = 0;
  mNumPortalsDrawn = 0;
  gbSkyVisible = false;
  // A negative host count or a missing array counts as no objects.
  gNumObjects = gRenderFrame.mpObjects && gRenderFrame.mNumObjects > 0 ? gRenderFrame.mNumObjects : 0;
  mbViewCleared = 0;
}

// ---- overlay ----

// One overlay line at the left edge; the printer moves the cursor upwards.
static void sPrintLine(CRender3D *r, const char *fmt, ...) KOR_PRINTF(2, 3);
static void sPrintLine(CRender3D *r, const char *fmt, ...)
{
  char line[512];
  va_list args;
  va_start(args, fmt);
  vsnprintf(line, sizeof(line), fmt, args);
  va_end(args);
  if (gSystemInfo.mTextX)
    *gSystemInfo.mTextX = 4;
  r->mfPrintText(line, 3, 0, 1);
}

// The counter is tested before it drops, so the first time is taken on the
// second call and the first frame time on the twelfth.
static void sTakeFrameTime()
{
  if (sFpsCountdown <= 0) {
    double now = (double)gpfnStatusTicks() * gSystemInfo.mSecondsPerTick;
    if (sFpsLastTime != -1.0 && now != sFpsLastTime)
      sFpsFrameTime = (now - sFpsLastTime) * 0.1;
    sFpsLastTime = now;
    sFpsCountdown = 10;
  }
  sFpsCountdown--;
}

static void sPrintGeneralPage(CRender3D *r)
{
  sPrintLine(r, "Render Elements: %i\n", r->mStats[RST_RendElements]);
  sPrintLine(r, "Render Effectors: %i\n", r->mStats[RST_RendEffectors]);
  sPrintLine(r, "Render vertexes: %i\n", r->mStats[RST_RendVerts]);
  sPrintLine(r, "Render triangles: %i\n", r->mStats[RST_RendIndices] / 3);
  sPrintLine(r, "Render triangles by pass: %i\n", r->mStats[RST_RendPassIndices] / 3);
  // Fences are in use when a batch of this frame took an AGP chunk; the
  // count shown is the number of such batches.
  if (r->mStats[RST_FencesUsed] > 0) {
    sPrintLine(r, "Num non finished fences: %i\n", r->mStats[RST_PendingFences]);
    sPrintLine(r, "Num fences: %i\n", r->mStats[RST_FencesUsed]);
  }
  if (CV_r_MeasureOverdraw.mVarInt) {
    double pixels = (double)r->mScreenWidth * r->mScreenHeight;
    sPrintLine(r, "Overdraw: %.2f\n", pixels > 0 ? r->mfGetOverdrawSum() / pixels : 0.0);
  }
  sPrintLine(r, "\nGeneral status info:\n");
}

// The surface, effector and material are host pointers: each may be missing.
static void sPrintHitEffector(CRender3D *r)
{
  STraceSurface *surface = gSystemInfo.mHitSurface ? *gSystemInfo.mHitSurface : nullptr;
  SEffector *ef = surface ? (SEffector *)surface->mpEffector : nullptr;
  if (!ef)
    return;
  char name[sizeof(ef->mName) + 1];
  snprintf(name, sizeof(name), "%.*s", (int)sizeof(ef->mName), ef->mName);
  if (ef->mpMaterial) {
    // The host's material record starts with its 64-byte name.
    char material[65];
    snprintf(material, sizeof(material), "%.64s", (const char *)ef->mpMaterial);
    sPrintLine(r, "Hit Effector: %s,     Material: %s\n\n", name, material);
  } else {
    sPrintLine(r, "Hit Effector: %s,     Material: NULL\n\n", name);
  }
}

static void sPrintLeafOcclude(CRender3D *r)
{
  if (!gpWorld || !gpWorld->mLeafs.mpData)
    return;
  SLevelLeaf *leaf = gpWorld->mfPointInLeaf(&gRenderFrame.mViewOrg);
  if (!leaf)
    return;
  sPrintLine(r, "Leaf Occlude: %d\n", (int)(leaf - (SLevelLeaf *)gpWorld->mLeafs.mpData));
}

void CRender3D::mfPrintRenderStatus(int)
{
  if (!gStatusVar)
    gStatusVar = gfHostFindVar("scr_printrenderstatus");
  if (!gStatusVar)
    return;
  sTakeFrameTime();
  if (sFpsFrameTime == 0.0)
    return;

  mfSetFont(0);
  char line[128];
  snprintf(line, sizeof(line), "Game fps: %f\n", 1.0 / sFpsFrameTime);
  if (gSystemInfo.mTextY)
    *gSystemInfo.mTextY = mScreenHeight - 8;
  if (gSystemInfo.mTextX)
    *gSystemInfo.mTextX = 4;
  mfPrintText(line, 3, 0, 1);
  mfSetFont(0);

  switch (gStatusVar->mVarInt) {
  case 2:
    CREBspFace::mfPrintStatus();
    break;
  case 3:
    CRECurvePatch::mfPrintStatus();
    break;
  case 8:
    CRETriMesh::mfPrintStatus();
    break;
  case 5:
    CREClientPoly::mfPrintStatus();
    break;
  case 6:
    CREPolyBlend_Base::mfPrintStatus();
    break;
  case 7:
    CREParticleSpray::mfPrintStatus();
    break;
  case 4:
    CRModelMotion::mfPrintStatus();
    break;
  case 9:
    CRETerrain::mfPrintStatus();
    break;
  case 10:
    mfPrintTexStatus();
    break;
  default:
    sPrintGeneralPage(this);
    break;
  }
  sPrintHitEffector(this);
  sPrintLeafOcclude(this);
}

int CRender3D::mfPrintEchoReply(int reply)
{
  mfSetFont(12);
  char text[64];
  // The host's reply is shown as an unsigned count: a negative one is 0.
  int n = snprintf(text, sizeof(text), "echo reply: %lu  ", (unsigned long)(reply < 0 ? 0 : reply));
  if (gSystemInfo.mTextY)
    *gSystemInfo.mTextY = mScreenHeight - 8;
  if (gSystemInfo.mTextX)
    *gSystemInfo.mTextX = mScreenWidth - 8 * n;
  return mfPrintText(text, 3, 0, 1);
}

// ---- animated layers ----

int gfLayerFrameNumber(const STexSequence *sequence, float time)
{
  if (!sequence || sequence->mTimePerFrame == 0.0f || sequence->mNumFrames <= 0)
    return -1;
  double q = (double)time / (double)sequence->mTimePerFrame;
  // Non-finite or huge quotients have no frame; inside the int range the
  // integer part's remainder is taken as the integer division does.
  if (!(q > -2147483648.0 && q < 2147483648.0))
    return -1;
  int frame = (int)q % sequence->mNumFrames;
  // Time before the start counts backwards through the loop.
  if (frame < 0)
    frame += sequence->mNumFrames;
  return frame;
}

void CRender3D::mfBindLayerTexture(STexLayer *layer, int a, int b)
{
  if (!layer)
    return;
  int frame = gfLayerFrameNumber(layer->mpSequence, gEfTime);
  if (frame >= 0) {
    STexPic *pic = layer->mpSequence->mpFirstFrame;
    for (int i = 0; i < frame && pic; i++)
      pic = pic->mpNextFrame;
    // A chain shorter than the count keeps the layer's texture.
    if (pic)
      layer->mpTexPic = pic;
  }
  // BIND: the layer's own bind with (a, b) follows here once the texture
  // manager's STexLayer::mfBind exists.
}

// ---- forwards and effector-system queries ----

CTexProcedure *CRender3D::mfTexProcForName(const char *name, int kind)
{
  // The procedural-texture registry's lookup, as the registry installs it.
  return gEfCompilerOps.mpfnProcForName ? gEfCompilerOps.mpfnProcForName(name, kind) : nullptr;
}

void *CRender3D::mfEfGetFileNames(int pass)
{
  if (pass < 0 || pass > 1)
    return nullptr;
  return CEffector::mFileNames[pass];
}

namespace
{
// Puts a file text back as it was before the listing tokenized it, also when
// the listing is left by an exception.
struct SRestoreText
{
  char *mpText;
  char *mpSaved;
  size_t mSize;
  ~SRestoreText()
  {
    memcpy(mpText, mpSaved, mSize);
    gfHostFree(mpSaved);
  }
};
} // namespace

void *CRender3D::mfEfListInScript(const char *fileName, int pass)
{
  if (!fileName || pass < 0 || pass > 1)
    return nullptr;
  int count = CEffector::mNumFiles[pass];
  if (count < 0 || count > MAX_EF_FILES)
    count = MAX_EF_FILES;
  for (int i = 0; i < count; i++) {
    const char *name = CEffector::mFileNames[pass][i];
    char *text = CEffector::mFileTexts[pass][i];
    if (!name || !text || strcasecmp(name, fileName))
      continue;
    size_t size = strlen(text) + 1;
    char *saved = (char *)gfHostAlloc(size, "CRender3D::mfEfListInScript");
    if (!saved)
      return nullptr;
    memcpy(saved, text, size);
    SRestoreText restore{text, saved, size};
    return CEffector::mfListInScript(text);
  }
  return nullptr;
}

void *CRender3D::mfEfGetGlobals(int num)
{
  switch (num) {
  case 1: return &CEffector::mSkyTessPoint;
  case 2: return &CEffector::mSkySmoothZone0;
  case 3: return &CEffector::mSkySmoothZone1;
  case 4: return &CEffector::mSkyBorderColor;
  case 5: return &CEffector::mSkySmoothLayersMask;
  case 6: return CEffector::mSkyBox;
  case 7: return &CEffector::mLightning;
  case 8: return CEffector::mSkyPointColors;
  case 9: return CEffector::mSkyCornerColors;
  case 10: return CEffector::mSkySmoothCornerColors0;
  case 11: return CEffector::mSkySmoothCornerColors1;
  case 12: return &gTexProcedures;
  case 13: return CEffector::mOrients;
  case 14: return &CEffector::mNumOrients;
  case 15: return &CEffector::mpSkyEf;
  default: return nullptr;
  }
}

void *CRender3D::mfEfGetGlobalFlares() { return &gFlareLists; }
void *CRender3D::mfEfGetCurFlare() { return &gCurFlareList; }
void *CRender3D::mfEfGetProcLists() { return gEfProcLists; }
void *CRender3D::mfEfGetDescs() { return CEffector::mpDescs; }
