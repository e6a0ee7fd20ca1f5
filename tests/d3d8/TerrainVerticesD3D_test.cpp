// Every field of the terrain vertices the Direct3D package sends: position
// from the cell and the scales (x along rows, y along columns), height,
// cover-tile and detail coordinates, on a fixture whose scales and heights
// are not whole numbers and differ per axis.
#include "ElementsD3DSupport.h"
#include "RETerrain.h"
#include "TestTerrain.h"

namespace {

float sHeight(int r, int c) { return 0.5f * (float)r + 0.25f * (float)c + 0.125f; }

class TerrainVerticesD3DTest : public ElementsD3DTest
{
protected:
  void SetUp() override
  {
    ElementsD3DTest::SetUp();
    gfReleaseTerrainPools();
    gfResetTerrainGlobals();
    mpT = gfTestTerrain(128, sHeight, 2.5f);
    mpT->mScaleY = 1.25f;
    mpT->mScaleDetail = 0.375f;
    mpT->mMaxDistance = 1000;
    mpT->mFarDist = mpT->mMaxDistance - 64;
    gCurView.mOrigin = SVector3(64, 64, 0);
    gfBuildTerrainIndexBuffers();
  }
  void TearDown() override
  {
    delete mpT;
    gfReleaseTerrainPools();
    gfResetTerrainGlobals();
    ElementsD3DTest::TearDown();
  }
  CRETerrain *mpT = nullptr;
};

} // namespace

TEST_F(TerrainVerticesD3DTest, FarStripsCarryEveryField)
{
  // A far sector at level 3 is four strips of row pairs r, r + 8, each the
  // vertices (r, c), (r + 8, c) for c = 0, 8, .. 32.
  STerrainSector *s = mpT->mfSector(32, 64);
  ASSERT_TRUE(s);
  s->mDist = mpT->mFarDist;
  s->mLod = 3;
  s->mFullList = 0;
  mpT->mVisSectors.Free();
  mpT->mVisSectors.Add(s);
  KorD3DClearCalls();
  gTerrainOps.mpfnDrawSectors(mpT);
  struct SVert
  {
    float x, y, z;
    uint32_t colour;
    float s0, t0, s1, t1;
  };
  int strip = 0;
  for (int i = 0; i < KorD3DNumCalls(); i++) {
    int bytes = 0;
    const void *data = KorD3DCallData(i, &bytes);
    if (!data)
      continue;
    ASSERT_EQ(bytes, 10 * 32) << KorD3DCall(i);
    const SVert *v = static_cast<const SVert *>(data);
    const int r0 = 8 * strip;
    for (int k = 0; k < 10; k++) {
      const int r = r0 + (k & 1) * 8, c = (k / 2) * 8;
      SCOPED_TRACE("strip " + std::to_string(strip) + " vertex " + std::to_string(k));
      EXPECT_FLOAT_EQ(v[k].x, (float)(32 + r) * 2.5f);
      EXPECT_FLOAT_EQ(v[k].y, (float)(64 + c) * 1.25f);
      EXPECT_FLOAT_EQ(v[k].z, sHeight(32 + r, 64 + c));
      EXPECT_EQ(v[k].colour & 0xFFFFFFu, 0xFFFFFFu);
      EXPECT_FLOAT_EQ(v[k].s0, (float)c / 32);
      EXPECT_FLOAT_EQ(v[k].t0, (float)r / 32);
      EXPECT_FLOAT_EQ(v[k].s1, (float)c * 0.375f);
      EXPECT_FLOAT_EQ(v[k].t1, (float)r * 0.375f);
    }
    strip++;
  }
  EXPECT_EQ(strip, 4);
}
