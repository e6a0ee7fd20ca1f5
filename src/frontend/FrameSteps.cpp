#include "FrameSteps.h"

#include "CObject.h"
#include "ConsoleVars.h"
#include "Frame.h"
#include "Render3D.h"
#include "RenderLog.h"
#include "RendItems.h"
#include "Ticks.h"
#include "View.h"
#include "World.h"
#include "WorldWalk.h"

namespace {

int sMilliseconds(const CRender3D *r)
{
  return r->mLogFile ? (int)((double)gfReadTicks() * gSystemInfo.mSecondsPerTick * 1000.0) : 0;
}

} // namespace

void CRenderSteps::mfRenderFrameSteps(CRender3D *r, SRenderFrame *frame, int frameNumber)
{
  if (!CV_r_DrawWorld.mVarInt || !frame || !mfHasDevice())
    return;
  gfRenderLog(r, "\n--Start Render frame %i\n", frameNumber);
  int start = sMilliseconds(r);
  gfSetRenderFrame(frame);
  mfStartRenderFrame();

  SRenderView view;
  gfViewFromFrame(&gRenderFrame, r->mScreenHeight, &view);
  mfRenderView(&view);
  // A device given up on the way leaves nothing more to draw on.
  if (mfHasDevice())
    mfDrawFrameOverlays();
  if (mfHasDevice())
    mfEndRenderFrame();
  r->mfResetRendItems();

  frame->mVisFrame = gVisFrame;
  frame->mRdFlags = gRenderFrame.mRdFlags;
  gfRenderLog(r, "TotalTime 'RenderWorld': %d ms\n", sMilliseconds(r) - start);
  gfRenderLog(r, "--End Render frame\n");
}

void CRenderSteps::mfDrawSmoothDLights()
{
  for (int i = 0; i < gRenderFrame.mNumDLights; i++)
    if (gRenderFrame.mpDLights[i].mDLFlags == 0)
      mfDrawSmoothDLight(&gRenderFrame.mpDLights[i]);
}

void gfStartFrameWalk()
{
  gSunDir = SVector3(0.441835f, 0.56807f, 0.694313f);
  gpCurModel = gpWorld;
  gCurObject = gRenderFrame.mpObjects && gRenderFrame.mNumObjects > 0 ? gRenderFrame.mpObjects[0] : nullptr;
  gCurObjectIndex = -1;
  gbViewPrepared = 0;
  gfBeginFrameWalk();
  // The frame number of the walk's stamps: light samples, sun glare.
  gFrameID++;
}

int gfBeginView(const SRenderView *view, int nested)
{
  gCurView = *view;
  if (!(view->mFlags & nested))
    gMainView = *view;
  gSurfFrame++;
  gViewCount++;
  return gNumRendItems;
}

int gfWalkView(CRender3D *r)
{
  r->mfSetViewMatrix();
  r->mfSetupFrustum();
  // Whether the sky shows is each view's own answer: a portal's view that
  // meets the sky leaves the view around it without one, and the other way
  // round. The zone's view keeps the answer of the view it lies behind.
  if (!(gCurView.mFlags & RVF_SKYZONE))
    gbSkyVisible = false;
  r->mfBuildRendItems();
  return gNumRendItems;
}

template <class T> void gfViewDepthRange(int portalAware, int groups, int drawn, T *zNear, T *zFar)
{
  T n = 0, f = T(0.5);
  if (portalAware) {
    if (groups <= 0)
      f = 1;
    else if (drawn > 0) {
      n = T(0.5) / groups * (drawn - 1) + T(0.5);
      f = n + T(0.5) / groups;
    }
  }
  if (gCurView.mFlags & RVF_SKYZONE)
    n = f - T(0.001);
  *zNear = n;
  *zFar = f;
}

template void gfViewDepthRange<float>(int, int, int, float *, float *);
template void gfViewDepthRange<double>(int, int, int, double *, double *);

bool gfViewFlagsChanged()
{
  if (gCurViewFlags == gCurView.mFlags)
    return false;
  gCurViewFlags = gCurView.mFlags;
  return true;
}
