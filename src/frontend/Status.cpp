// The status overlay (the pages of "scr_printrenderstatus" with the frame
// rate) and the echo reply.
#include "Status.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "ConsoleVars.h"
#include "HostCalls.h"
#include "MotionModel.h"
#include "CurvePatch.h"
#include "Effector.h"
#include "REClientPoly.h"
#include "REParticleSpray.h"
#include "REPolyBlend.h"
#include "RETerrain.h"
#include "Render3D.h"
#include "TexPic.h"
#include "Ticks.h"
#include "View.h"
#include "WorldElements.h"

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

// ---- overlay ----

// One overlay line at the left edge; the printer moves the cursor upwards.
void gfStatusLineV(CRender3D *r, int colour, const char *format, va_list args)
{
  char line[512];
  vsnprintf(line, sizeof(line), format, args);
  if (gSystemInfo.mTextX)
    *gSystemInfo.mTextX = 4;
  r->mfPrintText(line, 3, colour, 1);
}

void gfStatusLine(const char *format, ...)
{
  if (!gRenderer)
    return;
  va_list args;
  va_start(args, format);
  gfStatusLineV(gRenderer, -1, format, args);
  va_end(args);
}

static void sPrintLine(CRender3D *r, const char *fmt, ...) KOR_PRINTF(2, 3);
static void sPrintLine(CRender3D *r, const char *fmt, ...)
{
  va_list args;
  va_start(args, fmt);
  gfStatusLineV(r, 0, fmt, args);
  va_end(args);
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

  // The element pages, by the variable's value from 2 on; 10 is the
  // texture page, any other value the general page.
  static void (*const sElementPages[])() = {
      CREBspFace::mfPrintStatus,      CRECurvePatch::mfPrintStatus,  CRModelMotion::mfPrintStatus,
      CREClientPoly::mfPrintStatus,   CREPolyBlend_Base::mfPrintStatus, CREParticleSpray::mfPrintStatus,
      CRETriMesh::mfPrintStatus,      CRETerrain::mfPrintStatus,
  };
  int page = gStatusVar->mVarInt;
  if (page >= 2 && page < 2 + (int)(sizeof(sElementPages) / sizeof(sElementPages[0])))
    sElementPages[page - 2]();
  else if (page == 10)
    mfPrintTexStatus();
  else
    sPrintGeneralPage(this);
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
