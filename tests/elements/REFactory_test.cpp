// The element factory: which kinds it makes, and the ClientEffect names.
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

TEST_F(REFactoryTest, SectionNamesGiveTheirKindsWithoutRegardToCase)
{
  const struct
  {
    const char *mName;
    int mKind;
  } cases[] = {
      {"PolyBlend", ERE_PolyBlend},
      {"animpolyblend", ERE_AnimPolyBlend},
      {"particlespray", ERE_ParticleSpray},
      {"TREE", ERE_Tree},
      {"Terrain", ERE_Terrain},
      {"Flare", ERE_FlareProp},
      {"SkyZone", ERE_SkyZone},
      // Whole names only; client polygons come from their own pools.
      {"Smoke", ERE_Base},
      {"Poly", ERE_Base},
      {"ParticleSprays", ERE_Base},
      {"ClientPoly", ERE_Base},
      {"", ERE_Base},
      {nullptr, ERE_Base},
  };
  for (const auto &c : cases)
    EXPECT_EQ(gfClientEffectKind(c.mName), c.mKind) << (c.mName ? c.mName : "(null)");
  EXPECT_EQ(gfNewClientEffect("Smoke"), nullptr);
  EXPECT_EQ(gfNewClientEffect(nullptr), nullptr);
}

TEST_F(REFactoryTest, KindsThatNoClientEffectMakesGiveNull)
{
  CNullRender3D r;
  const int kinds[] = {-1,          ERE_Base,     ERE_BspFace, ERE_CurvePatch, ERE_MotionMesh,
                       ERE_Mesh,    ERE_ClientPoly, ERE_ClientPoly2D, ERE_TriMesh, ERE_Flare,
                       ERE_Leaves,  ERE_Branches, 18,          1000};
  for (int kind : kinds)
    EXPECT_EQ(r.mfCreateREByType(kind), nullptr) << kind;
}

} // namespace
