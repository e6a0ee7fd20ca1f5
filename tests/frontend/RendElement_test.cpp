// The base behaviour of render elements.
#include <gtest/gtest.h>

#include <cstring>

#include "CObject.h"
#include "EfRecords.h"
#include "Maths.h"
#include "RendElement.h"
#include "TestHost.h"

namespace {

// Checks a bare CREBase's defaults, its copying, the plain fallback for lit surfaces, and the
// function table through which effector code reaches elements. Heap elements are counted by the
// host's memory, so a test deletes what it creates before expecting zero live blocks.
class RendElement : public HostTest
{
};

// Records what reaches its own mfAddSurface.
class CAddRecorder : public CREBase
{
public:
  int mAdds = 0;
  SWorldSurface *mpLast = nullptr;
  void mfAddSurface(SWorldSurface *surface) override
  {
    mAdds++;
    mpLast = surface;
  }
  // Goes through the base helper, which must come back through the virtual mfAddSurface above for
  // the recorder to count anything.
  void mfAddLitSurface(SWorldSurface *surface, int lightBits) override { mfAddLitAsSurface(surface, lightBits); }
};

} // namespace

TEST_F(RendElement, KindNumbers)
{
  // Position is the expected value, so ERE_Base must be 0 and ERE_SkyZone 17; a kind inserted
  // midway shifts those after it and fails here.
  const int kinds[] = {ERE_Base,         ERE_BspFace,    ERE_CurvePatch, ERE_MotionMesh,   ERE_Mesh,
                       ERE_PolyBlend,    ERE_AnimPolyBlend, ERE_ClientPoly, ERE_ClientPoly2D, ERE_ParticleSpray,
                       ERE_TriMesh,      ERE_Flare,      ERE_FlareProp,  ERE_Tree,         ERE_Leaves,
                       ERE_Branches,     ERE_Terrain,    ERE_SkyZone};
  for (int i = 0; i < 18; i++)
    EXPECT_EQ(kinds[i], i);
}

TEST_F(RendElement, BaseOperations)
{
  CREBase *e = new CREBase;
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(host().mMemory.mfLiveBlocksTagged("new"), 1u);
  EXPECT_EQ(e->mType, ERE_Base);
  EXPECT_EQ(e->mFlags, 0);
  EXPECT_EQ(e->mbDLight, 0);
  EXPECT_EQ(e->mfOccludeObject(nullptr), 0);
  EXPECT_EQ(e->mfAddObject(nullptr, 3), 0);
  EXPECT_EQ(e->mfIsAlive(nullptr, nullptr, 1.5f), 1);
  EXPECT_EQ(e->mfCompile(nullptr, nullptr), 1);
  EXPECT_EQ(e->mfAddWorldEffect(nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(e->mfTransformVerts(nullptr, nullptr, nullptr, nullptr, 16), 0);
  SPlane p;
  // Filled with junk first, so the zeros checked below can only come from mfGetPlane writing those
  // fields.
  memset(&p, 0xAB, sizeof(p));
  e->mfGetPlane(&p);
  EXPECT_EQ(p.mNormal, SVector3(0, 0, 1));
  EXPECT_EQ(p.mDist, 0);
  EXPECT_EQ(p.mType, 0);
  EXPECT_EQ(p.mSignBits, 0);
  SVector3 c(5, 5, 5);
  e->mfGetCenter(&c);
  EXPECT_EQ(c, SVector3(0, 0, 0));
  delete e;
  EXPECT_EQ(host().mMemory.mfLiveBlocks(), 0u);
}

TEST_F(RendElement, CopyIsAPlainElementWithTheSameFields)
{
  CAddRecorder src;
  src.mType = ERE_TriMesh;
  src.mFlags = 5;
  src.mbDLight = 1;
  src.mDLightMask = 0x30;
  src.mDLightFrame = 77;
  CREBase *copy = src.mfCopy();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->mType, ERE_TriMesh);
  EXPECT_EQ(copy->mFlags, 5);
  EXPECT_EQ(copy->mbDLight, 1);
  EXPECT_EQ(copy->mDLightMask, 0x30);
  EXPECT_EQ(copy->mDLightFrame, 77);
  // A plain element: the recorder's own operation is not there.
  copy->mfAddSurface(nullptr);
  EXPECT_EQ(src.mAdds, 0);
  EXPECT_EQ(dynamic_cast<CAddRecorder *>(copy), nullptr);
  delete copy;

  // With 0 the next allocation fails, and mfCopy must then return null; -1 lifts the limit again.
  host().mMemory.mFailAfter = 0;
  EXPECT_EQ(src.mfCopy(), nullptr);
  host().mMemory.mFailAfter = -1;
}

TEST_F(RendElement, SharedPlainFormOfLitAdds)
{
  CAddRecorder e;
  SWorldSurface *s = reinterpret_cast<SWorldSurface *>(&e); // never followed
  // The light bits are dropped on the way: the recorder sees one plain add with the same surface
  // pointer.
  e.mfAddLitSurface(s, 0xFF);
  EXPECT_EQ(e.mAdds, 1);
  EXPECT_EQ(e.mpLast, s);
}

TEST_F(RendElement, EffectorRecordsReachTheElementOperations)
{
  // The table is global, so it is saved here and put back at the end for later tests.
  SEfElementOps saved = gEfElementOps;
  gfInstallElementOps();
  CAddRecorder e;
  e.mType = ERE_ParticleSpray;
  CREBase *copy = gEfElementOps.mpfnCopy(&e);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->mType, ERE_ParticleSpray);
  EXPECT_EQ(gEfElementOps.mpfnIsAlive(copy, nullptr, nullptr, 0), 1);
  gEfElementOps.mpfnBuildGeometry(copy);
  gEfElementOps.mpfnDelete(copy);
  // The source element is on the stack, so zero blocks means mpfnDelete released what mpfnCopy
  // allocated.
  EXPECT_EQ(host().mMemory.mfLiveBlocks(), 0u);
  CCObject obj{};
  obj.mStartTime = 2.5f;
  // The entry returns a pointer to the start time, hence the dereference.
  EXPECT_EQ(*gEfElementOps.mpfnStartTime(&obj), 2.5f);
  gEfElementOps = saved;
}
