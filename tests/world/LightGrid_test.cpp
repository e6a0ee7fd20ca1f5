// The light grid of a tool-written level, sampled where moving objects
// stand: points laid over the world's box, each with its own colour, and the
// trilinear blend between them worked out by hand.
#include "LevelTestSupport.h"

#include "Render3D.h"

namespace {

// One room 256 x 256 x 128: the world's box widened by 1 gives 5 x 5 x 2
// points from the origin (64 x 64 x 128 cells).
class LightGrid : public LevelTest
{
protected:
  void SetUp() override
  {
    LevelTest::SetUp();
    CV_r_MapOverbrightBits.mVarInt = 0;
    CV_r_AmbientLightScale.mVarFloat = 1;
    CV_r_DirectLightScale.mVarFloat = 1;
    mpRender->mOverbrightScale = 1;
    mpRender->mOverbrightByte = 255;
    mpRender->mOverbrightBits = 0;
  }

  // Ambient (10 + 20x + 5y, 50, 100 + 60z), directed (8x, 4y, 0) at point
  // (x, y, z).
  CModelBsp *mfLoadGrid()
  {
    SLevelDesc d;
    d.mLightmaps.push_back(gfFlatLightmap(0, 0, 0));
    d.mRooms.push_back(gfLevelRoom("hall", {0, 0, 0}, {256, 256, 128}, "T/wall", "T/floor", "T/ceil"));
    std::string error;
    std::vector<SPackMember> lumps = gfBuildLevelLumps(d, &error);
    SPackMember *grid = gfFindLump(lumps, "SGridPoints");
    if (!grid || grid->mData.size() != 8 * 50)
      return nullptr;
    for (int z = 0; z < 2; z++)
      for (int y = 0; y < 5; y++)
        for (int x = 0; x < 5; x++) {
          uint8_t *p = &grid->mData[8 * (x + 5 * (y + 5 * z))];
          const uint8_t v[8] = {(uint8_t)(10 + 20 * x + 5 * y), 50, (uint8_t)(100 + 60 * z),
                                (uint8_t)(8 * x), (uint8_t)(4 * y), 0, 0, 0};
          memcpy(p, v, 8);
        }
    mfWrite("grid.dlv", lumps);
    return mfLoad("grid.dlv");
  }
};

TEST_F(LightGrid, SampledPointsBlendTheirNeighbours)
{
  CModelBsp *w = mfLoadGrid();
  ASSERT_TRUE(w && w->mbLoaded);
  EXPECT_EQ(w->mGridBounds[0], 5);
  EXPECT_EQ(w->mGridBounds[1], 5);
  EXPECT_EQ(w->mGridBounds[2], 2);
  EXPECT_EQ(w->mNumGridPoints, 50);
  EXPECT_FLOAT_EQ(w->mGridOrigin.x, 0);
  struct SCase
  {
    SVector3 mAt;
    float mAmbient[3]; // the grid's blend plus 32 of the overbright scale
    float mDirected[3];
  };
  const SCase cases[] = {
      {{128, 64, 0}, {55 + 32, 82, 132}, {16, 4, 0}},       // on point (2, 1, 0)
      {{96, 160, 32}, {52.5f + 32, 82, 147}, {12, 10, 0}},  // halfway on x and y, a quarter up
      {{256, 256, 128}, {110 + 32, 82, 192}, {32, 16, 0}},  // the last point
      {{224, 16, 96}, {81.25f + 32, 82, 177}, {28, 1, 0}},  // x 3.5, y 0.25, z 0.75
  };
  for (const SCase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.mAt.x << " " << c.mAt.y << " " << c.mAt.z);
    mpRender->mfLightFromGrid(&c.mAt);
    for (int k = 0; k < 3; k++) {
      EXPECT_NEAR(gAmbientLight[k], c.mAmbient[k], 1e-3f);
      EXPECT_NEAR(gDirectedLight[k], c.mDirected[k], 1e-3f);
    }
    EXPECT_EQ(gAmbientLightRGBA[1], 82);
  }
}

TEST_F(LightGrid, MapOverbrightShiftsEveryPointKeepingTheHue)
{
  // Shift 1: ambient (10, 50, 100) at the origin becomes (20, 100, 200);
  // point (4, 4, 1) has (110, 50, 160), past 255 as (220, 100, 320) and so
  // (175, 79, 255) by 255 / 320.
  CV_r_MapOverbrightBits.mVarInt = 1;
  CModelBsp *w = mfLoadGrid();
  ASSERT_TRUE(w && w->mbLoaded && w->mNumGridPoints == 50);
  const SLightGridPoint &a = w->mGridPoints[0];
  EXPECT_EQ(std::vector<int>({a.mAmbient[0], a.mAmbient[1], a.mAmbient[2]}), std::vector<int>({20, 100, 200}));
  const SLightGridPoint &b = w->mGridPoints[49];
  EXPECT_EQ(std::vector<int>({b.mAmbient[0], b.mAmbient[1], b.mAmbient[2]}), std::vector<int>({175, 79, 255}));
  EXPECT_EQ(std::vector<int>({b.mDirected[0], b.mDirected[1], b.mDirected[2]}), std::vector<int>({64, 32, 0}));
}

} // namespace

// A world box off the cell grid on both sides of zero: the origin is the
// first cell corner inside the box (rounded up: 99 gives 128, -101 gives
// -64), the top the last one inside (rounded down).
TEST_F(LightGrid, GridCornersLieInsideAnUnevenBox)
{
  SLevelDesc d;
  d.mLightmaps.push_back(gfFlatLightmap(0, 0, 0));
  // Widened by 1: x 99 .. 357.5, y -101 .. 157, z 29 .. 291.
  d.mRooms.push_back(gfLevelRoom("hall", {100, -100, 30}, {356.5f, 156, 290}, "T/wall", "T/floor", "T/ceil"));
  CModelBsp *w = mfWriteAndLoad(d, "uneven.dlv");
  ASSERT_TRUE(w && w->mbLoaded) << host().mLog.mfAll();
  ASSERT_FLOAT_EQ(w->mSubModels[0].mMins.x, 99);
  ASSERT_FLOAT_EQ(w->mSubModels[0].mMaxs.x, 357.5f);
  // x: 128 .. 320 (4 points); y: -64 .. 128 (4); z: 128 .. 256 (2).
  EXPECT_FLOAT_EQ(w->mGridOrigin.x, 128);
  EXPECT_FLOAT_EQ(w->mGridOrigin.y, -64);
  EXPECT_FLOAT_EQ(w->mGridOrigin.z, 128);
  EXPECT_EQ(w->mGridBounds[0], 4);
  EXPECT_EQ(w->mGridBounds[1], 4);
  EXPECT_EQ(w->mGridBounds[2], 2);
}
