// The terrain's frame: the sector tree walked against the frustum, each
// visible sector's distance and level of detail, the levels of neighbours
// brought within one of each other, then the backend's drawing; and the
// terrain's status page.
#include <cmath>
#include <cstdio>

#include "ConsoleVars.h"
#include "Culling.h"
#include "Frame.h"
#include "RETerrain.h"
#include "Render3D.h"
#include "Status.h"
#include "View.h"
#include "CObject.h"
#include "WorldWalk.h"

SVector3 gfTerrainOrigin() { return gCurObject ? gCurObject->mOrigin : SVector3(0, 0, 0); }

void CRETerrain::mfPrepare()
{
  if (gRenderer)
    gRenderer->mStats[RST_RendEffectors]++;
  mVisSectors.mnUse = 0;
  if (mNodes.Num())
    mfWalkTree(&mNodes[0], 15);
  mfPropagateLods();
  if (gTerrainOps.mpfnDrawSectors)
    gTerrainOps.mpfnDrawSectors(this);
}

void CRETerrain::mfWalkTree(STerrainNode *node, int planeMask)
{
  if (!CV_r_NoCull.mVarInt) {
    for (int i = 0; i < 4; i++) {
      if (!(planeMask & (1 << i)))
        continue;
      const SVector3 o = gfTerrainOrigin();
      const SVector3 lo = SVector3(node->mMins[0], node->mMins[1], node->mMins[2]) + o;
      const SVector3 hi = SVector3(node->mMaxs[0], node->mMaxs[1], node->mMaxs[2]) + o;
      int side = gfBoxPlaneSide(&lo, &hi, &gCurView.mFrustum[i]);
      if (side == 2)
        return;
      if (side == 1)
        planeMask &= ~(1 << i);
    }
  }
  if (node->mAxis >= 0) {
    mfWalkTree(node->mpFront, planeMask);
    mfWalkTree(node->mpBack, planeMask);
  }
  for (STerrainLink *l = node->mHead.mpNext; l && l != &node->mHead; l = l->mpNext)
    if (l->mpSector)
      mfVisitSector(l->mpSector);
}

void CRETerrain::mfVisitSector(STerrainSector *s)
{
  const SVector3 o = gfTerrainOrigin(), lo = s->mMins + o, hi = s->mMaxs + o;
  if (gfCullBox(&lo, &hi))
    return;
  SVector3 d = s->mCenter + o - gCurView.mOrigin;
  s->mDist = sqrtf(gfDot(d, d));
  if (s->mDist > mMaxDistance)
    return;
  s->mFrame = (uint8_t)gFrameID;
  s->mLod = s->mDist < 48 ? 0 : (uint8_t)gfTerrainLodForDistance(s->mLodErrors, s->mDist * mLodFactor);
  if (!s->mTexName)
    mfAssignCoverTile(s);
  if (s->mDist > mFarDist)
    s->mLod = 3;
  if (s->mMins.z < mWaterLevel)
    s->mLod = 3;
  mVisSectors.Add(s);
}

// Lowers the sector at x0, y0 and its neighbours to at most one level above
// lod, as long as they were found visible this frame.
void CRETerrain::mfRelax(int x0, int y0, int lod)
{
  const uint8_t frame = (uint8_t)gFrameID;
  for (STerrainSector *n = mfSector(x0, y0);
       n && n->mFrame == frame && n->mLod < TERRAIN_NO_LOD && n->mLod > lod + 1;
       n = mfSector(n->mCellX, n->mCellY - TERRAIN_SECTOR_CELLS), lod++) {
    n->mLod = (uint8_t)(lod + 1);
    mfRelax(n->mCellX + TERRAIN_SECTOR_CELLS, n->mCellY, lod + 1);
    mfRelax(n->mCellX, n->mCellY + TERRAIN_SECTOR_CELLS, lod + 1);
    mfRelax(n->mCellX - TERRAIN_SECTOR_CELLS, n->mCellY, lod + 1);
  }
}

void CRETerrain::mfPropagateLods()
{
  for (int i = 0; i < mVisSectors.Num(); i++) {
    STerrainSector *s = mVisSectors[i];
    mfRelax(s->mCellX + TERRAIN_SECTOR_CELLS, s->mCellY, s->mLod);
    mfRelax(s->mCellX, s->mCellY + TERRAIN_SECTOR_CELLS, s->mLod);
    mfRelax(s->mCellX - TERRAIN_SECTOR_CELLS, s->mCellY, s->mLod);
    mfRelax(s->mCellX, s->mCellY - TERRAIN_SECTOR_CELLS, s->mLod);
  }
}

void CRETerrain::mfPrintStatus()
{
  gfStatusLine("Use Pools: %i\n", gTerrainStats.mPoolSwitches);
  for (int lod = 4; lod >= 0; lod--)
    gfStatusLine("Num VertPools for Lod (%d): %i\n", lod, gTerrainStats.mVertPools[lod]);
  gfStatusLine("Num Rendered Tris: %i\n", gTerrainStats.mRenderedTris);
  gfStatusLine("Num Visible Sectors: %i\n", gTerrainStats.mVisibleSectors);
  gfStatusLine("\nTerrains status info:\n");
}
