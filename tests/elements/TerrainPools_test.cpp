// The device-free half of pooled terrain drawing: the five pools' sizes, the
// patch index list, slot handles and their reuse, and the fade of a cell
// read from the distance table exactly as the axes are crossed.
#include <cmath>
#include <vector>

#include "RETerrain.h"
#include "TerrainStrips.h"
#include "TestHost.h"

namespace {

class TerrainPoolTest : public HostTest
{
};

// Strips as lists of (r, c), cull changes as (-1, mode).
class CRecordSink final : public CTerrainStripSink
{
public:
  std::vector<std::vector<std::pair<int, int>>> mStrips;
  void mfBegin() override { mStrips.emplace_back(); }
  void mfVertex(int r, int c) override { mStrips.back().push_back({r, c}); }
  void mfEnd() override {}
  void mfCull(int mode) override { mStrips.push_back({{-1, mode}}); }
};

using SCells = std::vector<std::pair<int, int>>;

} // namespace

TEST_F(TerrainPoolTest, PoolSizesFollowTheirPatches)
{
  const struct
  {
    int mPool, mN, mVpp, mVpb, mPpb, mTris;
  } cases[] = {
      // vertices per buffer: the first multiple of (n + 1)^2 at or above 5000.
      {0, 32, 1089, 5445, 5, 2048},
      {1, 30, 961, 5766, 6, 1800},
      {2, 14, 225, 5175, 23, 392},
      {3, 6, 49, 5047, 103, 72},
      {4, 2, 9, 5004, 556, 8},
  };
  for (const auto &c : cases) {
    ASSERT_EQ(gfTerrainPoolQuads(c.mPool), c.mN);
    STerrainPoolLayout l = gfTerrainPoolLayout(c.mN);
    EXPECT_EQ(l.mVertsPerPatch, c.mVpp) << c.mPool;
    EXPECT_EQ(l.mVertsPerBuffer, c.mVpb) << c.mPool;
    EXPECT_EQ(l.mPatchesPerBuffer, c.mPpb) << c.mPool;
    EXPECT_EQ(l.mTrisPerPatch, c.mTris) << c.mPool;
  }
  EXPECT_EQ(gfTerrainPoolQuads(5), 0);
}

TEST_F(TerrainPoolTest, PatchIndicesWalkQuadsRowByRow)
{
  // n = 2: three vertices a row; quad (row, q) from v = 3 row + q.
  std::vector<uint16_t> got(2 * 2 * 6);
  gfTerrainPatchIndices(2, got.data());
  const std::vector<uint16_t> want = {0, 3, 4, 0, 4, 1, 1, 4, 5, 1, 5, 2,
                                      3, 6, 7, 3, 7, 4, 4, 7, 8, 4, 8, 5};
  EXPECT_EQ(got, want);
  // The largest pool's last quad: v = 31 x 33 + 31 = 1054.
  std::vector<uint16_t> big(32 * 32 * 6);
  gfTerrainPatchIndices(32, big.data());
  EXPECT_EQ(std::vector<uint16_t>(big.end() - 6, big.end()), (std::vector<uint16_t>{1054, 1087, 1088, 1054, 1088, 1055}));
}

TEST_F(TerrainPoolTest, SlotsComeFromReleasedRecordsBeforeNewPlaces)
{
  STerrainSlots s = {};
  s.mfInit(0);
  const uint32_t pool = 0u << 29;
  // No buffer yet: nothing until one is added.
  EXPECT_TRUE(s.mfNeedsBuffer());
  EXPECT_EQ(s.mfAlloc(), 0u);
  ASSERT_TRUE(s.mfAddBuffer());
  std::vector<uint32_t> h;
  for (int i = 0; i < 5; i++)
    h.push_back(s.mfAlloc());
  // Record 0 is reserved: the first handle is 1; places 0..4 of buffer 0.
  EXPECT_EQ(h, (std::vector<uint32_t>{pool | 1, pool | 2, pool | 3, pool | 4, pool | 5}));
  EXPECT_EQ(s.mfSlot(h[4])->mLocation, gfTerrainLocation(0, 0, 4));
  EXPECT_TRUE(s.mfNeedsBuffer());
  // A released slot is handed out again before any new buffer place.
  EXPECT_TRUE(s.mfRelease(h[1]));
  EXPECT_FALSE(s.mfNeedsBuffer());
  EXPECT_EQ(s.mfAlloc(), h[1]);
  EXPECT_EQ(s.mfSlot(h[1])->mLocation, gfTerrainLocation(0, 0, 1));
  // The sixth patch goes to place 0 of a second buffer.
  ASSERT_TRUE(s.mfAddBuffer());
  uint32_t sixth = s.mfAlloc();
  EXPECT_EQ(sixth, pool | 6);
  EXPECT_EQ(s.mfSlot(sixth)->mLocation, gfTerrainLocation(0, 1, 0));
  EXPECT_EQ(gfTerrainLocBuffer(s.mfSlot(sixth)->mLocation), 1);
  // Handle 0, a handle twice, or one of another pool change nothing.
  EXPECT_FALSE(s.mfRelease(0));
  EXPECT_TRUE(s.mfRelease(h[2]));
  EXPECT_FALSE(s.mfRelease(h[2]));
  EXPECT_FALSE(s.mfRelease(h[3] | (1u << 29)));
  EXPECT_EQ(s.mfAlloc(), h[2]);
  uint32_t seventh = s.mfAlloc();
  EXPECT_EQ(seventh, pool | 7);
  EXPECT_EQ(s.mfSlot(seventh)->mLocation, gfTerrainLocation(0, 1, 1));
  s.mfFree();
}

TEST_F(TerrainPoolTest, PoolWithPatchesOfAnotherPoolKeepsItsBits)
{
  STerrainSlots s = {};
  s.mfInit(4);
  ASSERT_TRUE(s.mfAddBuffer());
  uint32_t h = s.mfAlloc();
  EXPECT_EQ(h, (4u << 29) | 1u);
  uint32_t loc = s.mfSlot(h)->mLocation;
  EXPECT_EQ(gfTerrainLocPool(loc), 4);
  EXPECT_EQ(gfTerrainLocPlace(loc), 0);
  // A location names at most 512 buffers.
  for (int i = 1; i < TERRAIN_MAX_POOL_BUFFERS; i++)
    ASSERT_TRUE(s.mfAddBuffer());
  EXPECT_FALSE(s.mfAddBuffer());
  s.mfFree();
}

TEST_F(TerrainPoolTest, FadeReadsTheTableWithCrossedAxes)
{
  // A 128-cell terrain: fade factor 16 / (64 - 32) = 0.5. The table holds
  // row x 0.5 + column x 0.01 at [row x 128 + column].
  CRETerrain *t = gfNewTerrain();
  t->mTWidth = t->mTHeight = 128;
  t->mFadeScale = 0.5f;
  std::vector<float> table(128 * 128);
  for (int row = 0; row < 128; row++)
    for (int col = 0; col < 128; col++)
      table[row * 128 + col] = row * 0.5f + col * 0.01f;
  t->mpDistTable = table.data();
  t->mViewRelX = 40.5f;
  t->mViewRelY = 20.25f;
  STerrainSector s;
  s.mpTerrain = t;
  s.mCellX = 32;
  s.mCellY = 64;
  const struct
  {
    int r, c;
    float mAlpha;
  } cases[] = {
      // column = trunc(32 + 3 - 20.25) = 14, row = trunc(64 + 5 - 40.5) = 28:
      // d = 14 + 0.14, alpha = 16 - 7.07.
      {3, 5, 16.0f - 0.5f * (28 * 0.5f + 14 * 0.01f)},
      // column = trunc(32 + 0 - 20.25) = 11, row = trunc(64 + 32 - 40.5) = 55.
      {0, 32, 16.0f - 0.5f * (55 * 0.5f + 11 * 0.01f)},
  };
  for (const auto &c : cases)
    EXPECT_NEAR(gfTerrainFadeAlpha(&s, c.r, c.c), c.mAlpha, 1e-4f) << c.r << " " << c.c;
  // Outside the table: half width + half height, 128: 16 - 64.
  t->mViewRelY = 60.0f;
  EXPECT_FLOAT_EQ(gfTerrainFadeAlpha(&s, 0, 0), 16.0f - 0.5f * 128.0f);
  t->mpDistTable = nullptr;
  s.mpTerrain = nullptr;
  delete t;
}

TEST_F(TerrainPoolTest, EdgeBesideACoarserNeighbourSnapsOddVertices)
{
  // Level 1 (step 2) with a coarser neighbour on the x0 + 32 side: strip 1
  // pairs rows 30 and 32, the row-32 vertex of every odd column step moved
  // up by 2 onto the neighbour's grid.
  CRecordSink sink;
  gfTerrainBorderStrips(sink, 2, NB_ROW_UP, false);
  ASSERT_EQ(sink.mStrips.size(), 6u);
  ASSERT_EQ(sink.mStrips[0].size(), 34u);
  EXPECT_EQ(SCells(sink.mStrips[0].begin(), sink.mStrips[0].begin() + 8),
            (SCells{{30, 0}, {32, 0}, {30, 2}, {32, 4}, {30, 4}, {32, 4}, {30, 6}, {32, 8}}));
  EXPECT_EQ(SCells(sink.mStrips[0].end() - 2, sink.mStrips[0].end()), (SCells{{30, 32}, {32, 32}}));
  // The other edges keep their own grid: strip 2 rows 0 and 2.
  EXPECT_EQ(SCells(sink.mStrips[1].begin(), sink.mStrips[1].begin() + 4), (SCells{{0, 0}, {2, 0}, {0, 2}, {2, 2}}));
  // Cull mode 0 around strips 3 (columns 30, 32) and 4 (columns 0, 2), then 1.
  EXPECT_EQ(sink.mStrips[2], (SCells{{-1, 0}}));
  EXPECT_EQ(SCells(sink.mStrips[3].begin(), sink.mStrips[3].begin() + 2), (SCells{{0, 30}, {0, 32}}));
  EXPECT_EQ(SCells(sink.mStrips[4].begin(), sink.mStrips[4].begin() + 2), (SCells{{0, 0}, {0, 2}}));
  EXPECT_EQ(sink.mStrips[5], (SCells{{-1, 1}}));

  // Faded: strips 3 and 4 send each pair the other way round, no cull
  // change; a coarser neighbour at y0 - 32 moves odd rows of column 0 down.
  CRecordSink faded;
  gfTerrainBorderStrips(faded, 4, NB_COL_DOWN, true);
  ASSERT_EQ(faded.mStrips.size(), 4u);
  EXPECT_EQ(SCells(faded.mStrips[2].begin(), faded.mStrips[2].begin() + 2), (SCells{{0, 32}, {0, 28}}));
  EXPECT_EQ(SCells(faded.mStrips[3].begin(), faded.mStrips[3].begin() + 4), (SCells{{0, 4}, {0, 0}, {4, 4}, {0, 0}}));
}

TEST_F(TerrainPoolTest, InnerAndWholeGridsStepThroughTheirRows)
{
  const struct
  {
    bool mInner;
    int mStep;
    size_t mStrips, mVerts;
    std::pair<int, int> mFirst, mLast;
  } cases[] = {
      // Inner grid at step 8: rows 8 and 16 start strips over columns 8..24.
      {true, 8, 2, 6, {8, 8}, {24, 24}},
      {true, 1, 30, 62, {1, 1}, {31, 31}},
      // The whole patch at step 8 (far level 3) and step 1 (a full list).
      {false, 8, 4, 10, {0, 0}, {32, 32}},
      {false, 1, 32, 66, {0, 0}, {32, 32}},
  };
  for (const auto &c : cases) {
    CRecordSink sink;
    if (c.mInner)
      gfTerrainInteriorStrips(sink, c.mStep);
    else
      gfTerrainGridStrips(sink, c.mStep);
    ASSERT_EQ(sink.mStrips.size(), c.mStrips) << c.mStep;
    EXPECT_EQ(sink.mStrips.front().size(), c.mVerts) << c.mStep;
    EXPECT_EQ(sink.mStrips.front().front(), c.mFirst) << c.mStep;
    EXPECT_EQ(sink.mStrips.back().back(), c.mLast) << c.mStep;
  }
}
