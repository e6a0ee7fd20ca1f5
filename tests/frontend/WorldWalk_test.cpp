// The world walk and the object pass over a small level built in memory.
//
// The level, seen from above (x to the right):
//
//   N0 splits at x = 0: front N1, back N2.
//   N1 splits at x = 100: front L2 (100..200, cluster 2, area 1), back L1
//   (0..100, cluster 1). N2 (x -100..0, |y| and |z| up to 20) splits at y = 0:
//   front L0, back L3 (both cluster 0).
//   Cluster 0 sees 0, 1, 2; cluster 1 sees 0, 1; cluster 2 sees 1, 2.
//   Surfaces: S0 in L1, S1 in L2, S2 in L0, S3 in L1 and L2, S4 (sky, no
//   element) in L1, S5 in L3.
//
// The eye stands in L1 at (50, 0, 0) looking down +x with a 90 x 90 view, so N2
// lies wholly behind it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "CObject.h"
#include "Culling.h"
#include "EfRecords.h"
#include "FakeRender.h"
#include "FrontTestVars.h"
#include "RendElement.h"
#include "RendItems.h"
#include "TestHost.h"
#include "View.h"
#include "World.h"
#include "WorldWalk.h"

namespace {

// Records the walk's calls and behaves like a lit face: it pushes an item on
// its first add of a view and grows its light mask.
class CRecElement : public CREBase
{
public:
  int mAdds = 0, mLitAdds = 0, mLightAdds = 0;
  int mLastBits = 0, mAddedLights = 0;
  uint32_t mEfKey = 0;
  void mfAddSurface(SWorldSurface *s) override
  {
    mAdds++;
    gfPushRendItem(mEfKey, 0, s->mFog, 0, this);
  }
  void mfAddLitSurface(SWorldSurface *s, int bits) override
  {
    mLitAdds++;
    mLastBits = bits;
    mDLightMask = bits;
    gfPushRendItem(mEfKey, 0, s->mFog, bits != 0, this);
  }
  void mfAddLights(int bits) override
  {
    mLightAdds++;
    mAddedLights = bits;
    mDLightMask |= bits;
  }
};

// An effect element whose occlusion answer is set by the test.
class COccluder : public CREBase
{
public:
  int mAnswer = 0;
  int mCalls = 0;
  int mfOccludeObject(CCObject *) override
  {
    mCalls++;
    return mAnswer;
  }
};

// A model that culls a 16-unit box around the object and pushes one item.
class CBoxModel : public CModel
{
public:
  CREBase mElement;
  uint32_t mEfKey = 0;
  int mOccludes = 0;
  CBoxModel() : CModel(EMT_Mesh) {}
  void mfOcclude() override
  {
    mOccludes++;
    SVector3 mins = gCurObject->mOrigin - SVector3(8, 8, 8);
    SVector3 maxs = gCurObject->mOrigin + SVector3(8, 8, 8);
    if (!gfCullBox(&mins, &maxs))
      gfPushRendItem(mEfKey, gCurObjectIndex, 0, 0, &mElement);
  }
};

template <class T> void sResize(TArray<T> &a, int n)
{
  a.Free();
  a.Grow(n);
  memset((void *)a.mpData, 0, sizeof(T) * (size_t)n);
}

class WorldWalk : public HostTest
{
protected:
  CModelBsp *mpWorld = nullptr;
  CFakeRender3D *mpRender = nullptr;
  CRecElement *mpE[6] = {};
  std::vector<std::unique_ptr<unsigned char[]>> mEffectors;

  void SetUp() override
  {
    HostTest::SetUp();
    gfSetVariableDefaults();
    gfResetWorldWalk();
    gfResetRendItems();
    memset(&gRenderFrame, 0, sizeof(gRenderFrame));
    memset(&gCurView, 0, sizeof(gCurView));
    mpRender = new CFakeRender3D();
    mpRender->mScreenWidth = 640;
    mpRender->mScreenHeight = 480;
    mpRender->mViewCluster = -1;
    mpRender->mSkyViewCluster = -1;
    mfBuildWorld();
  }
  void TearDown() override
  {
    delete mpWorld;
    EXPECT_EQ(gpWorld, nullptr);
    delete mpRender;
    for (int i = 0; i < gModels.Num(); i++)
      delete gModels[i];
    gModels.Free();
    gfSetVariableDefaults();
    gfResetWorldWalk();
    gfResetRendItems();
    HostTest::TearDown();
  }
  // The problems reported to the host (errors, warnings, logs up to level 3,
  // leaving out progress and timings), each as "kind level: text".
  std::vector<std::string> mfReported()
  {
    std::vector<std::string> out;
    for (auto &e : host().mLog.mEntries) {
      if (e.mKind == CHostLog::LK_Error)
        out.push_back("error: " + e.mText);
      else if (e.mKind == CHostLog::LK_Warning)
        out.push_back("warning: " + e.mText);
      else if (e.mKind == CHostLog::LK_Log && e.mLevel <= 3)
        out.push_back("log " + std::to_string(e.mLevel) + ": " + e.mText);
    }
    return out;
  }

  void mfBuildWorld()
  {
    CModelBsp *w = mpWorld = new CModelBsp;
    gpWorld = w;
    sResize(w->mPlanes, 3);
    w->mNumPlanes = 3;
    const SVector3 normals[3] = {{1, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const float dists[3] = {0, 100, 0};
    for (int i = 0; i < 3; i++) {
      w->mPlanes[i].mNormal = normals[i];
      w->mPlanes[i].mDist = dists[i];
      w->mPlanes[i].mType = (uint8_t)gfPlaneType(&normals[i]);
    }
    sResize(w->mLeafs, 4);
    w->mNumLeafs = 4;
    sResize(w->mNodes, 3);
    w->mNumNodes = 3;
    SLevelNode *n = &w->mNodes[0];
    SLevelLeaf *l = &w->mLeafs[0];
    auto node = [&](int i, int plane, SLevelNodeHead *front, SLevelNodeHead *back, SVector3 mins, SVector3 maxs) {
      n[i].mContents = CONTENTS_NODE;
      n[i].mpPlane = &w->mPlanes[plane];
      n[i].mpChildren[0] = front;
      n[i].mpChildren[1] = back;
      n[i].mMins = mins;
      n[i].mMaxs = maxs;
      front->mpParent = back->mpParent = &n[i];
    };
    auto leaf = [&](int i, int cluster, int area, SVector3 mins, SVector3 maxs) {
      l[i].mCluster = cluster;
      l[i].mArea = area;
      l[i].mMins = mins;
      l[i].mMaxs = maxs;
    };
    leaf(0, 0, 0, {-100, 0, -20}, {0, 20, 20});
    leaf(1, 1, 0, {0, -50, -50}, {100, 50, 50});
    leaf(2, 2, 1, {100, -50, -50}, {200, 50, 50});
    leaf(3, 0, 0, {-100, -20, -20}, {0, 0, 20});
    node(0, 0, &n[1], &n[2], {-100, -50, -50}, {200, 50, 50});
    node(1, 1, &l[2], &l[1], {0, -50, -50}, {200, 50, 50});
    node(2, 2, &l[0], &l[3], {-100, -20, -20}, {0, 20, 20});
    w->mNumClusters = 3;
    w->mNumAreas = 2;

    sResize(w->mSurfaces, 6);
    w->mNumSurfaces = 6;
    for (int i = 0; i < 6; i++) {
      if (i == 4)
        continue; // the sky
      mpE[i] = new CRecElement;
      mpE[i]->mbDLight = 1;
      w->mSurfaces[i].mpElement = mpE[i];
      uint32_t key = 0;
      gfPackEffectorSortKey(2, 10 + i, &key);
      mpE[i]->mEfKey = key;
    }
    const int faces[] = {2, 0, 3, 4, 1, 3, 5}; // L0: S2; L1: S0 S3 S4; L2: S1 S3; L3: S5
    sResize(w->mLeafFaces, 7);
    w->mNumLeafFaces = 7;
    for (int i = 0; i < 7; i++)
      w->mLeafFaces[i] = &w->mSurfaces[faces[i]];
    const int first[] = {0, 1, 4, 6}, count[] = {1, 3, 2, 1};
    for (int i = 0; i < 4; i++) {
      l[i].mppFaces = &w->mLeafFaces[first[i]];
      l[i].mNumFaces = count[i];
    }

    // N = 3, offsets (pvs, phs) per cluster, then one row byte each.
    const int size = 4 + 3 * 8 + 3;
    w->mpVisData = (uint8_t *)gfHostAlloc(size, "malloc");
    int *hdr = (int *)w->mpVisData;
    hdr[0] = 3;
    for (int c = 0; c < 3; c++)
      hdr[1 + 2 * c] = hdr[2 + 2 * c] = 28 + c;
    w->mpVisData[28] = 0x07;
    w->mpVisData[29] = 0x03;
    w->mpVisData[30] = 0x06;
    w->mpVisHeader = hdr;
    w->mVisDataSize = size;
  }

  // Starts a frame and a view with the eye at org looking down +x.
  void mfView(SVector3 org, int rdFlags = 0, SDynLight *lights = nullptr, int numLights = 0,
              CCObject **objects = nullptr, int numObjects = 0, uint8_t *areaBits = nullptr)
  {
    SRenderFrame f;
    memset(&f, 0, sizeof(f));
    f.mWidth = 640;
    f.mHeight = 480;
    f.mFovX = f.mFovY = 90;
    f.mViewOrg = org;
    f.mRdFlags = rdFlags;
    f.mpDLights = lights;
    f.mNumDLights = numLights;
    f.mpObjects = objects;
    f.mNumObjects = numObjects;
    f.mpAreaBits = areaBits;
    gfSetRenderFrame(&f);
    mfNextView(org);
  }
  // Another view of the same frame.
  void mfNextView(SVector3 org, int viewFlags = 0)
  {
    gfViewFromFrame(&gRenderFrame, 480, &gCurView);
    gCurView.mOrigin = gCurView.mPVSOrigin = org;
    gCurView.mFlags = viewFlags;
    mpRender->mfSetViewMatrix();
    mpRender->mfSetupFrustum();
    gSurfFrame++;
    gViewCount++;
  }

  SEffector *mfEffector(int sort, int index, CREBase *clientEffect)
  {
    mEffectors.emplace_back(new unsigned char[sizeof(SEffector)]());
    SEffector *ef = new (mEffectors.back().get()) SEffector;
    gfPackEffectorSortKey(sort, index, &ef->mSortKey);
    ef->mpClientEffect = clientEffect;
    return ef;
  }

  std::vector<int> mfAdds() const
  {
    std::vector<int> v;
    for (CRecElement *e : mpE)
      v.push_back(e ? e->mAdds + e->mLitAdds : -1);
    return v;
  }
};

} // namespace

TEST_F(WorldWalk, VisibleSetAndFrustum)
{
  mfView({50, 0, 0});
  mpRender->mfOccludeBspWorld();
  EXPECT_EQ(gVisFrame, 1);
  EXPECT_EQ(mpRender->mViewCluster, 1);
  EXPECT_EQ(mpRender->mpViewLeaf, &mpWorld->mLeafs[1]);
  // L2 (cluster 2) is outside the visible set; N2 lies behind the eye.
  EXPECT_EQ(mfAdds(), (std::vector<int>{1, 0, 0, 1, -1, 0}));
  EXPECT_TRUE(gbSkyVisible);
  EXPECT_EQ(gNumRendItems, 2);
  EXPECT_EQ(mpWorld->mLeafs[0].mVisFrame, 1); // in the set, just not in view
  EXPECT_EQ(mpWorld->mNodes[2].mVisFrame, 1);
  EXPECT_NE(mpWorld->mLeafs[2].mVisFrame, 1);
  EXPECT_EQ(gCurView.mVisMins, SVector3(0, -50, -50));
  EXPECT_EQ(gCurView.mVisMaxs, SVector3(100, 50, 50));

  // Without culling every stamped leaf's surfaces are handed on.
  CV_r_NoCull.mVarInt = 1;
  mfNextView({50, 0, 0});
  mpRender->mfOccludeBspWorld();
  EXPECT_EQ(mfAdds(), (std::vector<int>{2, 0, 1, 2, -1, 1}));
  EXPECT_EQ(gCurView.mVisMins, SVector3(-100, -50, -50));

  // Without the visible set only the frustum removes leaves; S3 in two
  // leaves is added once.
  CV_r_NoCull.mVarInt = 0;
  CV_r_NoVis.mVarInt = 1;
  mpRender->mViewCluster = -1;
  mfNextView({50, 0, 0});
  mpRender->mfOccludeBspWorld();
  EXPECT_EQ(mfAdds(), (std::vector<int>{3, 1, 1, 3, -1, 1}));
  EXPECT_EQ(mpWorld->mLeafs[2].mVisFrame, gVisFrame);
}

// A portal view also culls against its clip plane: a leaf wholly behind it
// hands on nothing (its sky neither), one touching or crossing it is walked.
TEST_F(WorldWalk, PortalViewsCullBehindTheirClipPlane)
{
  struct SCase
  {
    const char *name;
    bool portal;
    SVector3 normal;
    float dist;
    bool noCull;
    std::vector<int> adds;
    bool sky;
  };
  // Eye at x 50 looking down +x, every leaf in the visible set: L1 (x 0..100,
  // S0 S3 S4) and L2 (x 100..200, S1 S3) lie ahead, L0 and L3 behind the eye.
  const SCase cases[] = {
      {"no portal", false, {1, 0, 0}, 120, false, {1, 1, 0, 1, -1, 0}, true},
      {"L1 wholly behind", true, {1, 0, 0}, 120, false, {0, 1, 0, 1, -1, 0}, false},
      {"L1 touching", true, {1, 0, 0}, 100, false, {1, 1, 0, 1, -1, 0}, true},
      // The plane is pulled back a hundredth of a unit: within it L1 stays,
      // beyond it goes.
      {"L1 within the pull-back", true, {1, 0, 0}, 100.005f, false, {1, 1, 0, 1, -1, 0}, true},
      {"L1 just beyond it", true, {1, 0, 0}, 100.02f, false, {0, 1, 0, 1, -1, 0}, false},
      {"L2 wholly behind", true, {-1, 0, 0}, -90, false, {1, 0, 0, 1, -1, 0}, true},
      {"no culling", true, {1, 0, 0}, 120, true, {1, 1, 1, 1, -1, 1}, true},
  };
  CV_r_NoVis.mVarInt = 1;
  for (const SCase &c : cases) {
    SCOPED_TRACE(c.name);
    for (CRecElement *e : mpE)
      if (e)
        e->mAdds = e->mLitAdds = 0;
    CV_r_NoCull.mVarInt = c.noCull ? 1 : 0;
    mpRender->mViewCluster = -1;
    mfView({50, 0, 0});
    mfNextView({50, 0, 0}, c.portal ? RVF_PORTAL : 0);
    gCurView.mClipPlane[0] = c.normal.x;
    gCurView.mClipPlane[1] = c.normal.y;
    gCurView.mClipPlane[2] = c.normal.z;
    gCurView.mClipPlane[3] = c.dist;
    gbSkyVisible = false;
    mpRender->mfOccludeBspWorld();
    EXPECT_EQ(mfAdds(), c.adds);
    EXPECT_EQ(gbSkyVisible, c.sky);
  }
}

TEST_F(WorldWalk, RemarkingTheVisibleSet)
{
  mfView({50, 0, 0});
  mpRender->mfOccludeBspWorld();
  EXPECT_EQ(gVisFrame, 1);
  // Moving within the cluster marks nothing again.
  mfView({60, 10, 0});
  mpRender->mfOccludeBspWorld();
  EXPECT_EQ(gVisFrame, 1);
  // Unless the frame asks for it.
  mfView({60, 10, 0}, RDF_MARKPVS);
  mpRender->mfOccludeBspWorld();
  EXPECT_EQ(gVisFrame, 2);
  // A locked set stays, even in another cluster.
  CV_r_LockPVS.mVarInt = 1;
  mfView({150, 0, 0});
  mpRender->mfOccludeBspWorld();
  EXPECT_EQ(gVisFrame, 2);
  EXPECT_EQ(mpRender->mViewCluster, 1);
  CV_r_LockPVS.mVarInt = 0;
  mfView({150, 0, 0});
  mpRender->mfOccludeBspWorld();
  EXPECT_EQ(gVisFrame, 3);
  EXPECT_EQ(mpRender->mViewCluster, 2);
  EXPECT_EQ(mpWorld->mLeafs[1].mVisFrame, 3);
  EXPECT_EQ(mpWorld->mLeafs[2].mVisFrame, 3);
  EXPECT_NE(mpWorld->mLeafs[0].mVisFrame, 3);
  EXPECT_NE(mpWorld->mNodes[2].mVisFrame, 3);
  // A frame without a world walks nothing.
  int adds = mpE[1]->mAdds;
  mfView({150, 0, 0}, RDF_NOWORLDMODEL | RDF_MARKPVS);
  mpRender->mfOccludeBspWorld();
  EXPECT_EQ(gVisFrame, 3);
  EXPECT_EQ(mpE[1]->mAdds, adds);
}

TEST_F(WorldWalk, AreaBitsHideLeaves)
{
  uint8_t onlyArea0 = 0x01;
  mfView({150, 0, 0}, 0, nullptr, 0, nullptr, 0, &onlyArea0);
  mpRender->mfOccludeBspWorld();
  EXPECT_EQ(mpWorld->mLeafs[1].mVisFrame, gVisFrame);
  EXPECT_NE(mpWorld->mLeafs[2].mVisFrame, gVisFrame); // area 1 hidden
  uint8_t both = 0x03;
  mfView({150, 0, 0}, RDF_MARKPVS, nullptr, 0, nullptr, 0, &both);
  mpRender->mfOccludeBspWorld();
  EXPECT_EQ(mpWorld->mLeafs[2].mVisFrame, gVisFrame);
  // A leaf whose area the level does not number is not hidden by a missing bit.
  mpWorld->mLeafs[2].mArea = 5000;
  mfView({150, 0, 0}, RDF_MARKPVS, nullptr, 0, nullptr, 0, &onlyArea0);
  mpRender->mfOccludeBspWorld();
  EXPECT_EQ(mpWorld->mLeafs[2].mVisFrame, gVisFrame);
}

TEST_F(WorldWalk, LightsSplitAtNodes)
{
  CV_r_NoVis.mVarInt = 1;
  SDynLight lights[2] = {};
  lights[0].mOrigin = SVector3(150, 0, 0); // reaches L2 only
  lights[0].mRadius = 30;
  lights[1].mOrigin = SVector3(50, 0, 0); // reaches L1 only
  lights[1].mRadius = 10;
  mfView({50, 0, 0}, 0, lights, 2);
  mpRender->mfOccludeBspWorld();
  EXPECT_EQ(mpE[1]->mLitAdds, 1);
  EXPECT_EQ(mpE[1]->mLastBits, 1);
  EXPECT_EQ(mpE[0]->mLitAdds, 1);
  EXPECT_EQ(mpE[0]->mLastBits, 2);
  // S3 is met first in L2, then again in L1, where light 1 reaches it.
  EXPECT_EQ(mpE[3]->mLitAdds, 1);
  EXPECT_EQ(mpE[3]->mLastBits, 1);
  EXPECT_EQ(mpE[3]->mLightAdds, 1);
  EXPECT_EQ(mpE[3]->mAddedLights, 2);
  EXPECT_EQ(mpE[3]->mDLightMask, 3);
  // Items of lit elements carry the light flag.
  EXPECT_EQ(gNumRendItems, 3);
  for (int i = 0; i < gNumRendItems; i++)
    EXPECT_EQ(gRendItems[i].mKey & RIK_LIT, 1u);
}

// A light reaches both sides of a node plane while it lies within its radius
// of the plane, on either side; at exactly the radius it stays on its own side.
TEST_F(WorldWalk, LightsNearANodePlaneReachBothSides)
{
  CV_r_NoVis.mVarInt = 1;
  struct
  {
    float mX, mRadius;
    int mBitsL1, mBitsL2; // light bits S0 (in L1) and S1 (in L2) are added with
  } cases[] = {
      {95, 10, 1, 1},  // behind N1's plane (x = 100), within the radius
      {105, 10, 1, 1}, // in front, within the radius
      {90, 10, 1, 0},  // behind by exactly the radius
      {110, 10, 0, 1}, // in front by exactly the radius
      {91, 10, 1, 1},
      {109, 10, 1, 1},
  };
  for (const auto &c : cases) {
    SDynLight light = {};
    light.mOrigin = SVector3(c.mX, 0, 0);
    light.mRadius = c.mRadius;
    for (CRecElement *e : mpE)
      if (e)
        e->mLastBits = -1;
    mfView({50, 0, 0}, 0, &light, 1);
    mpRender->mfOccludeBspWorld();
    EXPECT_EQ(mpE[0]->mLastBits, c.mBitsL1) << "light at x = " << c.mX;
    EXPECT_EQ(mpE[1]->mLastBits, c.mBitsL2) << "light at x = " << c.mX;
  }
}

TEST_F(WorldWalk, FortyLightsWalkAsThirtyTwo)
{
  SDynLight lights[40] = {};
  for (SDynLight &l : lights) {
    l.mOrigin = SVector3(50, 0, 0);
    l.mRadius = 1000;
  }
  mfView({50, 0, 0}, 0, lights, 40);
  EXPECT_EQ(gRenderFrame.mNumDLights, 32);
  mpRender->mfOccludeBspWorld();
  EXPECT_EQ(mpE[0]->mLastBits, -1);
}

TEST_F(WorldWalk, DetailLightOncePerFrame)
{
  CV_r_DetailTextures.mVarInt = 1;
  mpRender->mFeatures = RFT_DETAIL_TEXTURES;
  // The host has no light array at all.
  mfView({50, 0, 0});
  mpRender->mfOccludeBspWorld();
  ASSERT_EQ(gRenderFrame.mNumDLights, 1);
  const SDynLight &d = gRenderFrame.mpDLights[0];
  EXPECT_EQ(d.mDLFlags, DLF_DETAIL);
  EXPECT_EQ(d.mRadius, 200);
  EXPECT_EQ(d.mOrigin, SVector3(50, 0, 0));
  EXPECT_EQ(mpE[0]->mLitAdds, 1);
  EXPECT_EQ(mpE[0]->mLastBits, 1);
  // A second view of the frame (a portal, the sky zone) adds no second one.
  mfNextView({50, 0, 0});
  mpRender->mfOccludeBspWorld();
  EXPECT_EQ(gRenderFrame.mNumDLights, 1);

  // With 32 host lights it is the 33rd, in the package's own array.
  SDynLight lights[32] = {};
  mfView({50, 0, 0}, 0, lights, 32);
  mpRender->mfOccludeBspWorld();
  EXPECT_EQ(gRenderFrame.mNumDLights, 33);
  EXPECT_EQ(gRenderFrame.mpDLights[32].mDLFlags, DLF_DETAIL);
  EXPECT_EQ(lights[31].mDLFlags, 0);
}

TEST_F(WorldWalk, SkyZonePass)
{
  mfView({50, 0, 0});
  mfNextView({50, 0, 0}, RVF_SKYZONE);
  mpRender->mfOccludeBspWorld();
  EXPECT_EQ(gSkyVisFrame, 1);
  EXPECT_EQ(gVisFrame, 0);
  EXPECT_EQ(mpRender->mSkyViewCluster, 1);
  EXPECT_EQ(mpWorld->mLeafs[1].mVisFrame2, 1);
  EXPECT_EQ(mpWorld->mSurfaces[0].mFrame2, gViewCount);
  EXPECT_EQ(mpWorld->mSurfaces[0].mFrame, 0);
  EXPECT_EQ(mfAdds(), (std::vector<int>{1, 0, 0, 1, -1, 0}));
  // The sky pass never records the sky as seen.
  EXPECT_FALSE(gbSkyVisible);
  // The lock does not hold the sky pass; an unchanged cluster does.
  CV_r_LockPVS.mVarInt = 1;
  mfNextView({150, 0, 0}, RVF_SKYZONE);
  mpRender->mfOccludeBspWorld();
  EXPECT_EQ(gSkyVisFrame, 2);
  mfNextView({150, 10, 0}, RVF_SKYZONE);
  mpRender->mfOccludeBspWorld();
  EXPECT_EQ(gSkyVisFrame, 2);
}

TEST_F(WorldWalk, ObjectPass)
{
  CModel *none = new CModel(EMT_Null);
  gModels.Add(none);
  CBoxModel *box = new CBoxModel;
  box->mIndex = 1;
  gfPackEffectorSortKey(3, 40, &box->mEfKey);
  gModels.Add(box);

  COccluder hidden, shown, managed;
  hidden.mAnswer = 1;
  managed.mAnswer = 1;
  SEffector *efHidden = mfEffector(4, 1, &hidden);
  SEffector *efShown = mfEffector(4, 2, &shown);
  SEffector *efManaged = mfEffector(5, 3, &managed);

  CCObject o[10] = {};
  o[1].mModel = 1;
  o[1].mOrigin = SVector3(150, 0, 0); // in view
  o[2].mModel = 1;
  o[2].mOrigin = SVector3(-200, 0, 0); // behind the eye: its box is culled
  o[3].mpEffector = efHidden;          // its effect occludes it
  o[4].mpEffector = efShown;
  o[5].mFlags = COF_CLIENT_EFFECT;     // managed by its effect
  o[5].mpEffector = efManaged;
  o[6].mModel = 9;                     // no such model
  o[6].mpEffector = efShown;
  o[8].mFlags = COF_SUN;
  o[8].mOrigin = SVector3(100, 0, 0);
  CCObject *list[10] = {&o[0], &o[1], &o[2], &o[3], &o[4], &o[5], &o[6], nullptr, &o[8], &o[9]};
  mfView({50, 0, 0}, 0, nullptr, 0, list, 10);
  CCObject *before = gCurObject;
  mpRender->mfOccludeObjects();
  EXPECT_EQ(gCurObject, before);
  EXPECT_EQ(box->mOccludes, 2);
  EXPECT_EQ(hidden.mCalls, 1);
  EXPECT_EQ(managed.mCalls, 1);
  EXPECT_EQ(shown.mCalls, 2);
  EXPECT_EQ(gpTraceIgnore, &o[5]);
  EXPECT_EQ(mfReported(), std::vector<std::string>{"log 3: Model number: 9 (> 2\n"});
  SVector3 sun = SVector3(100, 0, 2000) * (1 / sqrtf(100 * 100 + 2000 * 2000));
  EXPECT_NEAR(gSunDir.x, sun.x, 1e-6f);
  EXPECT_NEAR(gSunDir.z, sun.z, 1e-6f);

  struct SItem
  {
    uint32_t key;
    CREBase *element;
  } expect[] = {
      {box->mEfKey | (1u << 18), &box->mElement},
      {efShown->mSortKey | (4u << 18), &shown},
      {efManaged->mSortKey | (5u << 18), &managed},
      {efShown->mSortKey | (6u << 18), &shown},
  };
  ASSERT_EQ(gNumRendItems, 4);
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(gRendItems[i].mKey, expect[i].key) << i;
    EXPECT_EQ(gRendItems[i].mpElement, expect[i].element) << i;
  }

  // No objects without r_DrawObjects.
  gfResetRendItems();
  CV_r_DrawObjects.mVarInt = 0;
  mpRender->mfOccludeObjects();
  EXPECT_EQ(gNumRendItems, 0);
}

TEST_F(WorldWalk, ViewModelsSkipTheSkyPass)
{
  COccluder effect;
  SEffector *ef = mfEffector(4, 2, &effect);
  gModels.Add(new CModel(EMT_Null)); // model 0, the level's empty one
  CCObject o[3] = {};
  o[1].mFlags = COF_VIEW_MODEL;
  o[1].mpEffector = ef;
  o[2].mFlags = COF_NO_SKY_PASS | COF_CLIENT_EFFECT;
  o[2].mpEffector = ef;
  CCObject *list[3] = {&o[0], &o[1], &o[2]};
  mfView({50, 0, 0}, 0, nullptr, 0, list, 3);
  mfNextView({50, 0, 0}, RVF_SKYZONE);
  mpRender->mfOccludeObjects();
  EXPECT_EQ(gNumRendItems, 0);
  mfNextView({50, 0, 0});
  mpRender->mfOccludeObjects();
  EXPECT_EQ(gNumRendItems, 2);
  EXPECT_EQ(mfReported(), std::vector<std::string>{});
}

TEST_F(WorldWalk, ObjectNumbersStayInTheirField)
{
  COccluder effect;
  SEffector *ef = mfEffector(4, 2, &effect);
  gModels.Add(new CModel(EMT_Null)); // model 0, the level's empty one
  CCObject obj{};
  obj.mpEffector = ef;
  std::vector<CCObject *> list(1100, &obj);
  mfView({50, 0, 0}, 0, nullptr, 0, list.data(), (int)list.size());
  mpRender->mfOccludeObjects();
  EXPECT_EQ(gNumRendItems, MAX_KEY_OBJECTS - 1);
  EXPECT_EQ(gfUnpackRendItemKey(gRendItems[gNumRendItems - 1].mKey).mObject, MAX_KEY_OBJECTS - 1);
  EXPECT_EQ(gfUnpackRendItemKey(gRendItems[gNumRendItems - 1].mKey).mSort, 4);
  EXPECT_EQ(mfReported(), std::vector<std::string>{"log 3: MAX_KEY_OBJECTS hit: objects 1024 to 1099 not drawn\n"});
}

TEST_F(WorldWalk, FogVolumeOfABox)
{
  EXPECT_EQ(gfFogVolumeForBox(&mpWorld->mLeafs[0].mMins, &mpWorld->mLeafs[0].mMaxs), 0);
  sResize(mpWorld->mFogs, 3);
  mpWorld->mNumFogs = 3;
  mpWorld->mFogs[1].mMins = SVector3(0, 0, 0);
  mpWorld->mFogs[1].mMaxs = SVector3(10, 10, 10);
  mpWorld->mFogs[2].mMins = SVector3(20, 0, 0);
  mpWorld->mFogs[2].mMaxs = SVector3(30, 10, 10);
  struct SCase
  {
    SVector3 mins, maxs;
    int fog;
  } cases[] = {
      {{10, 10, 10}, {15, 15, 15}, 1}, // touching counts
      {{-5, -5, -5}, {0, 0, 0}, 1},    // touching volume 1 at the origin, its minimum corner
      {{-5, -5, -5}, {-0.01f, 0, 0}, 0},
      {{11, 0, 0}, {19, 5, 5}, 0},
      {{25, 2, 2}, {40, 3, 3}, 2},
      {{5, 0, 0}, {25, 5, 5}, 1}, // the first one wins
      {{5, 11, 0}, {25, 15, 5}, 0},
  };
  for (const SCase &c : cases)
    EXPECT_EQ(gfFogVolumeForBox(&c.mins, &c.maxs), c.fog);
}

TEST_F(WorldWalk, PointQueriesAndRows)
{
  struct SCase
  {
    SVector3 p;
    int leaf;
  } cases[] = {{{50, 0, 0}, 1}, {{150, 0, 0}, 2}, {{-50, 5, 0}, 0}, {{-50, -5, 0}, 3},
               {{100, 0, 0}, 1}, // on a plane: the back side
               {{0, 0, 0}, 3}};
  for (const SCase &c : cases)
    EXPECT_EQ(mpWorld->mfPointInLeaf(&c.p), &mpWorld->mLeafs[c.leaf]);

  EXPECT_EQ(mpWorld->mfVisRowBytes(), 1);
  EXPECT_EQ(mpWorld->mfClusterPVS(1)[0], 0x03);
  EXPECT_EQ(mpWorld->mfClusterPHS(2)[0], 0x06);
  for (int bad : {-1, 3, 1000000})
    EXPECT_EQ(mpWorld->mfClusterPVS(bad)[0], 0xFF) << bad;

  // A cycle in the nodes ends the search instead of looping.
  mpWorld->mNodes[1].mpChildren[0] = &mpWorld->mNodes[0];
  SVector3 p(150, 0, 0);
  EXPECT_EQ(mpWorld->mfPointInLeaf(&p), nullptr);
  mpRender->mViewCluster = 7;
  mfView({150, 0, 0});
  mpRender->mfOccludeBspWorld(); // walks and stops
  mpWorld->mNodes[1].mpChildren[0] = &mpWorld->mLeafs[2];

  // A zero run is reported and reading goes on after it.
  mpWorld->mpVisData[28] = 0;
  mpWorld->mpVisData[29] = 0;
  EXPECT_EQ(mpWorld->mfClusterPVS(0)[0], 0x06);
  EXPECT_TRUE(host().mLog.mfHas(CHostLog::LK_Error, "CModelBsp::mfDecompressVis: 0 repeat"));
  // A run at the block's end stops there.
  mpWorld->mpVisData[30] = 0;
  EXPECT_EQ(mpWorld->mfClusterPVS(2)[0], 0x00);
}

namespace {

class CThrowingModel : public CModel
{
public:
  CThrowingModel() : CModel(EMT_Mesh) {}
  void mfOcclude() override { throw 42; }
};

} // namespace

TEST_F(WorldWalk, FailuresInTheObjectPassLeaveATrace)
{
  gModels.Add(new CModel(EMT_Null));
  CThrowingModel *m = new CThrowingModel;
  m->mIndex = 1;
  gModels.Add(m);
  CCObject o[2] = {};
  o[1].mModel = 1;
  CCObject *list[2] = {&o[0], &o[1]};
  mfView({50, 0, 0}, 0, nullptr, 0, list, 2);
  EXPECT_THROW(mpRender->mfOccludeObjects(), int);
  EXPECT_TRUE(host().mLog.mfHas(CHostLog::LK_Trace, "CRender3D::mfOccludeObjects"));
}

TEST_F(WorldWalk, TimingsGoToTheRenderLog)
{
  FILE *log = tmpfile();
  ASSERT_NE(log, nullptr);
  mpRender->mLogFile = log;
  mfView({50, 0, 0});
  mpRender->mfOccludeBspWorld();
  mpRender->mfOccludeObjects();
  mpRender->mLogFile = nullptr;
  rewind(log);
  char text[512] = {};
  size_t n = fread(text, 1, sizeof(text) - 1, log);
  fclose(log);
  std::string s(text, n);
  EXPECT_NE(s.find(" Time 'OccludeBspWorld': "), std::string::npos) << s;
  EXPECT_NE(s.find(" ms (2 RendItems)\n"), std::string::npos) << s;
  EXPECT_NE(s.find(" Time 'OccludeObjects': "), std::string::npos) << s;
  EXPECT_NE(s.find(" ms (0 RendItems)\n"), std::string::npos) << s;
}
