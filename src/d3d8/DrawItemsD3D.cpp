// Drawing a view's sorted render items on the device (the shared walk with
// this device's steps), and the faces of a portal over the view it shows.
#include "Assert.h"
#include "CObject.h"
#include "ItemWalk.h"
#include "Portals.h"
#include "RBBatch.h"
#include "RenderLog.h"
#include "Render3DD3D.h"
#include "Ticks.h"
#include "View.h"
#include "ViewD3D.h"
#include "WorldWalk.h"

namespace {

// The walk's device steps on Direct3D.
class CD3DWalkDevice : public CItemWalkDevice
{
public:
  explicit CD3DWalkDevice(CRender3DD3D *r) : mpR(r) {}
  void mfFlush() override { mpR->mfRB_End(); }
  void mfStartBatch(SEffector *ef, int fog) override { gfRB_Start(ef, fog); }
  void mfLoadModelView(const SMatrix44 &m) override
  {
    mpR->mfLoadViewMatrix(m);
  }
  void mfSetViewModelDepth(bool on) override
  {
    // View model items are squeezed into the front of the depth range, 0 to 0.3, so the world's
    // depths beyond that cannot cover them. The record changes even without a device; switching
    // off returns to the view's own far limit.
    mpR->mViewport.MaxZ = on ? 0.3f : mpR->mViewMaxZ;
    if (mpR->mpDevice)
      mpR->mpDevice->SetViewport(&mpR->mViewport);
  }
  CRender3DD3D *mpR;
};

// The walk takes a plain function, so the renderer comes from the global; without one, no portals
// count as drawn.
int sRenderPortals(int first, int count) { return gRenderer ? gRenderer->mfRenderPortals(first, count) : 0; }

double sMs(uint64_t ticks) { return (double)ticks * gSystemInfo.mSecondsPerTick * 1000.0; }

} // namespace

void CRender3DD3D::mfRB_DrawAll(int first, int end)
{
  if (mLogFile)
    mfRB_DrawAllLog(first, end);
  else
    mfRB_Walk(first, end, false);
}

void CRender3DD3D::mfRB_DrawAllLog(int first, int end)
{
  KOR_GUARD
  mfRB_Walk(first, end, true);
  KOR_UNGUARD("CRender3DD3D::mfRB_DrawAllLog")
}

void CRender3DD3D::mfRB_Walk(int first, int end, bool log)
{
  if (!mpDevice)
    return;
  uint64_t entry = log ? gfReadTicks() : 0;
  CCObject *savedObject = gCurObject;
  // Both bounds go in by address, so the range walked below is the one this call leaves. It comes
  // before the view is prepared because portals draw views of their own.
  if (!gfBeginItemWalk(this, &first, &end, sRenderPortals, "ERROR: bad eSort value (%d) in Effector '%s'\n"))
    return;
  // A portal may have cost the device.
  if (!mpDevice)
    return;
  mfPrepareView(1);
  uint64_t skyStart = log ? gfReadTicks() : 0;
  if (gD3DViewPasses.mpfnDrawSky)
    gD3DViewPasses.mpfnDrawSky();
  if (log) {
    uint64_t spent = gfReadTicks() - skyStart;
    // The ticks are unsigned: 134 gives 100, while 20 gives 0 instead of wrapping to a huge time.
    gfRenderLog(this, " Time 'RenderSky': %f ms\n", sMs(spent > 34 ? spent - 34 : 0));
  }
  mfSetWorldLights();

  CD3DWalkDevice device(this);
  gfWalkRendItems(this, first, end, device, log ? "CRender3DD3D::mfFillEffector" : nullptr);
  // Counted from entry, so portals and sky are included.
  if (log)
    gfRenderLog(this, "  Time 'RenderEffectors': %f msec\n", sMs(gfReadTicks() - entry));
  // The walk can lose the device too. Otherwise the view's matrix, full depth range and culling
  // are put back, since items may have left their own.
  if (mpDevice) {
    gObjTransform = gCurView.mTransform;
    mfLoadViewMatrix(gCurView.mTransform.mModelView);
    if (gD3DViewPasses.mpfnDrawStencilShadow)
      gD3DViewPasses.mpfnDrawStencilShadow();
    mViewport.MaxZ = mViewMaxZ;
    mpDevice->SetViewport(&mViewport);
    mfSetCull(1);
  }
  gCurObject = savedObject;
  gDrawObject = nullptr;
}

int CRender3DD3D::mfRenderWarpZone(SPortalGroup *group, SRenderView *saved)
{
  KOR_GUARD
  // The device may be lost while the portal's view is drawn.
  if (!mpDevice || !gfRenderPortalView(this, group, saved) || !mpDevice)
    return 0;
  if (gfPreparePortalFaces(this, group))
    mpDevice->SetTransform(D3DTS_VIEW, reinterpret_cast<const D3DMATRIX *>(gObjTransform.mModelView.m));
  // A clip plane left on from the portal's view would cut the faces too.
  mpDevice->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
  gfDrawPortalFaces(this, group, mfGetDrawFunc(1));
  // Reached only once the faces are drawn; the early return leaves the count alone.
  mNumPortalsDrawn--;
  return 1;
  KOR_UNGUARD("CRender3DD3D::mfRenderWarpZone")
}
