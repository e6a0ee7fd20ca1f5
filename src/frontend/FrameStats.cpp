// The per-frame statistics: the counters the status pages print, reset at
// every frame start, and the overdraw sum kept in one of them.
#include <cstring>

#include "ConsoleVars.h"
#include "HostCalls.h"
#include "REClientPoly.h"
#include "REParticleSpray.h"
#include "REPolyBlend.h"
#include "RendItems.h"
#include "Render3D.h"
#include "View.h"
#include "WorldElements.h"
#include "WorldWalk.h"

float CRender3D::mfGetOverdrawSum() const
{
  float f;
  memcpy(&f, &mStats[RST_OverdrawSum], sizeof(f));
  return f;
}

void CRender3D::mfSetOverdrawSum(float sum) { memcpy(&mStats[RST_OverdrawSum], &sum, sizeof(sum)); }

bool CRender3D::mfOverdrawAllowed()
{
  if (mStencilBits < 4)
    gSystemInfo.mLog->mfLog(3, "not enough stencil bits to measure overdraw: %d\n", mStencilBits);
  else if (CV_r_Shadows.mVarInt)
    gSystemInfo.mLog->mfLog(3, "Stencil shadows and overdraw measurement are mutually exclusive\n");
  else
    return true;
  gfHostSetVar("r_measureoverdraw", "0");
  CV_r_MeasureOverdraw.mVarFlags &= ~CVF_Modified;
  return false;
}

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
