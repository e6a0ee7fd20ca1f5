// The element factory: the kinds it makes for the renderer and for the
// script sections, and the kinds it refuses.
#include "NullRender.h"
#include "REFactory.h"
#include "TestHost.h"

namespace {

class REFactoryTest : public HostTest
{
protected:
  void TearDown() override
  {
    EXPECT_EQ(host().mMemory.mfLiveBlocks(), 0u) << host().mMemory.mfReport();
    HostTest::TearDown();
  }
};

// Faces, patches, meshes, client polygons, flares of a level and the tree's
// parts are made by their owners, never by kind.
TEST_F(REFactoryTest, KindsThatNoClientEffectMakesGiveNull)
{
  CNullRender3D r;
  const int kinds[] = {-1,          ERE_Base,       ERE_BspFace,      ERE_CurvePatch, ERE_MotionMesh,
                       ERE_Mesh,    ERE_ClientPoly, ERE_ClientPoly2D, ERE_TriMesh,    ERE_Flare,
                       ERE_Leaves,  ERE_Branches,   18,               1000};
  for (int kind : kinds) {
    EXPECT_EQ(r.mfCreateREByType(kind), nullptr) << kind;
    EXPECT_EQ(gfNewClientEffect(kind), nullptr) << kind;
  }
}

TEST_F(REFactoryTest, MadeKindsCarryTheirTypeAndGoBackToTheHost)
{
  CNullRender3D r;
  for (int kind : {(int)ERE_PolyBlend, (int)ERE_AnimPolyBlend, (int)ERE_ParticleSpray, (int)ERE_FlareProp,
                   (int)ERE_Tree, (int)ERE_Terrain, (int)ERE_SkyZone}) {
    CREBase *a = r.mfCreateREByType(kind);
    CREBase *b = gfNewClientEffect(kind);
    ASSERT_NE(a, nullptr) << kind;
    ASSERT_NE(b, nullptr) << kind;
    EXPECT_EQ(a->mType, kind);
    EXPECT_EQ(b->mType, kind);
    delete a;
    delete b;
  }
}

} // namespace
