// Terrain in the Direct3D package: the pools' index buffers, one pooled
// patch for a full-detail sector, stitched strips and an inner grid beside a
// coarser neighbour, uploads only on a level change, the draw list sorted by
// buffer, far sectors as strips, injected failures, a device rebuild, and
// patches on pixels.
#include <climits>

#include "ElementsD3DSupport.h"
#include "RETerrain.h"
#include "TerrainStrips.h"
#include "TestTerrain.h"

namespace {

const char kTerrainModule[] = "RenderDll\\KorD3D8_dll\\D3DRETerrain";

class TerrainD3DTest : public ElementsD3DTest
{
protected:
  void SetUp() override
  {
    ElementsD3DTest::SetUp();
    gfReleaseTerrainPools();
    gfResetTerrainGlobals();
    memset(&gTerrainStats, 0, sizeof gTerrainStats);
    // 128 x 128 cells: four by four sectors, flat at height 0.
    mpT = gfTestTerrain(128, [](int, int) { return 0.0f; });
    mpT->mMaxDistance = 1000;
    mpT->mFarDist = mpT->mMaxDistance - 64;
    mpT->mScaleDetail = 1;
    for (int i = 0; i < mpT->mSectorGrid.Num(); i++)
      mpT->mSectorGrid[i]->mLod = 0;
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
  STerrainSector *mfSector(int x0, int y0) { return mpT->mfSector(x0, y0); }
  // One frame of the visible sectors given.
  void mfDraw(std::initializer_list<STerrainSector *> visible)
  {
    mpT->mVisSectors.Free();
    for (STerrainSector *s : visible)
      mpT->mVisSectors.Add(s);
    KorD3DClearCalls();
    gTerrainOps.mpfnDrawSectors(mpT);
  }
  std::vector<std::string> mfCulls() { return mfCalls("SetRenderState 22 "); }
  // The sector at 32, 32 seen from 40 above its middle, over a blue frame.
  void mfLookDownOnTheSector()
  {
    D3DMATRIX v = {};
    v.m[0][0] = 1, v.m[1][1] = 1, v.m[2][2] = 1, v.m[3][3] = 1;
    v.m[3][0] = -16 - 32, v.m[3][1] = -16 - 32, v.m[3][2] = -40;
    mpR->mpDevice->SetTransform(D3DTS_VIEW, &v);
    mpR->mpDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FFu, 1.0f, 0);
  }

  CRETerrain *mpT = nullptr;
};

TEST_F(TerrainD3DTest, PoolsAreBuiltOnceWithTheirIndexBuffers)
{
  gfReleaseTerrainPools();
  KorD3DClearCalls();
  gTerrainOps.mpfnCompiled(mpT);
  // n x n x 6 indices of 2 bytes for n = 32, 30, 14, 6, 2; managed.
  EXPECT_EQ(mfCalls("CreateIndexBuffer"),
            (std::vector<std::string>{"CreateIndexBuffer 12288 8 101 1 p", "CreateIndexBuffer 10800 8 101 1 p",
                                      "CreateIndexBuffer 2352 8 101 1 p", "CreateIndexBuffer 432 8 101 1 p",
                                      "CreateIndexBuffer 48 8 101 1 p"}));
  KorD3DClearCalls();
  gTerrainOps.mpfnCompiled(mpT);
  EXPECT_TRUE(mfCalls("CreateIndexBuffer").empty());
  EXPECT_EQ(mfLive().indexBuffers, 5);
}

TEST_F(TerrainD3DTest, FullDetailSectorIsOnePooledPatchWithoutStrips)
{
  STerrainSector *s = mfSector(32, 32);
  mfDraw({s});
  EXPECT_TRUE(mfCalls("DrawPrimitiveUP").empty());
  // Blended over what is behind, with depth write, the tiles clamped: the
  // state word 0x165 and the clamp bit.
  EXPECT_EQ(mpR->mState, 0x2165u);
  // 5445 vertices of 32 bytes, FVF 0x242, managed; the patch's 1089 at place 0.
  EXPECT_EQ(mfCalls("CreateVertexBuffer"), (std::vector<std::string>{"CreateVertexBuffer 174240 8 578 1 p"}));
  EXPECT_EQ(mfCalls("VB.Lock"), (std::vector<std::string>{"VB.Lock 0 34848 p 2048"}));
  EXPECT_EQ(mfCalls("SetStreamSource"), (std::vector<std::string>{"SetStreamSource 0 p 32"}));
  EXPECT_EQ(mfCalls("SetIndices"), (std::vector<std::string>{"SetIndices p 0"}));
  EXPECT_EQ(mfCalls("DrawIndexedPrimitive"), (std::vector<std::string>{"DrawIndexedPrimitive 4 0 1089 0 2048"}));
  // The first handle of any pool is 1.
  EXPECT_EQ(s->mFullList, 1u);
  EXPECT_EQ(s->mInteriorList, 0u);
  EXPECT_EQ(gTerrainStats.mRenderedTris, 2048);
  // Unchanged: no upload, the same draw.
  mfDraw({s});
  EXPECT_TRUE(mfCalls("VB.Lock").empty());
  EXPECT_EQ(mfCalls("DrawIndexedPrimitive").size(), 1u);
  EXPECT_EQ(gTerrainStats.mVertPools[0], 2);
  EXPECT_EQ(gTerrainStats.mVisibleSectors, 2);
}

// A cover tile is sampled clamped on stage 0, whatever stage the last
// layer left current: wrapped, its edge texels took in the far side of the
// tile, a light line along every sector edge.
TEST_F(TerrainD3DTest, CoverTilesAreClampedOnStageZero)
{
  for (DWORD leftover : {0u, 1u}) {
    SCOPED_TRACE(leftover);
    mpR->mfState(0);
    mpR->mCurStage = (int)leftover;
    mfDraw({mfSector(32, 32), mfSector(32, 64)});
    EXPECT_EQ(mfCalls("SetTextureStageState 0 13 "), (std::vector<std::string>{"SetTextureStageState 0 13 3"}));
    EXPECT_EQ(mfCalls("SetTextureStageState 0 14 "), (std::vector<std::string>{"SetTextureStageState 0 14 3"}));
    EXPECT_TRUE(mfCalls("SetTextureStageState 1 13 ").empty());
  }
  // r_ShowLines draws no texture: its word keeps the wrap.
  CV_r_ShowLines.mVarInt = 1;
  mpR->mfState(0);
  mfDraw({mfSector(32, 32)});
  CV_r_ShowLines.mVarInt = 0;
  EXPECT_EQ(mpR->mState & 0x2000u, 0u);
}

// The running totals are never reset: near the largest int they stop there
// instead of wrapping to negative counts.
TEST_F(TerrainD3DTest, RunningTotalsStopAtTheLargestCount)
{
  STerrainSector *s = mfSector(32, 32);
  struct
  {
    int mTris, mSectors, mWantTris, mWantSectors;
  } rows[] = {
      {0, 0, 2048, 1},
      {INT_MAX - 2048, INT_MAX - 1, INT_MAX, INT_MAX},
      {INT_MAX - 2047, INT_MAX, INT_MAX, INT_MAX},
      {INT_MAX, INT_MAX, INT_MAX, INT_MAX},
  };
  for (auto &r : rows) {
    gTerrainStats.mRenderedTris = r.mTris;
    gTerrainStats.mVisibleSectors = r.mSectors;
    mfDraw({s});
    EXPECT_EQ(gTerrainStats.mRenderedTris, r.mWantTris) << r.mTris;
    EXPECT_EQ(gTerrainStats.mVisibleSectors, r.mWantSectors) << r.mSectors;
  }
}

TEST_F(TerrainD3DTest, CoarserNeighbourGivesStitchedStripsAndAnInnerGrid)
{
  STerrainSector *s = mfSector(32, 32);
  s->mLod = 1;
  mfSector(64, 32)->mLod = 2;
  mfDraw({s});
  // Step 2: 17 column pairs, 34 vertices, 32 triangles a strip.
  EXPECT_EQ(mfCalls("DrawPrimitiveUP"), std::vector<std::string>(4, "DrawPrimitiveUP 5 32 p 32"));
  // Strips 3 and 4 with the other cull mode, then back.
  std::vector<std::string> culls = mfCulls();
  ASSERT_GE(culls.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(culls.end() - 2, culls.end()),
            (std::vector<std::string>{"SetRenderState 22 3", "SetRenderState 22 2"}));
  // The inner grid: pool 2, 15 x 15 vertices.
  EXPECT_EQ(mfCalls("CreateVertexBuffer"), (std::vector<std::string>{"CreateVertexBuffer 165600 8 578 1 p"}));
  EXPECT_EQ(mfCalls("VB.Lock"), (std::vector<std::string>{"VB.Lock 0 7200 p 2048"}));
  EXPECT_EQ(mfCalls("DrawIndexedPrimitive"), (std::vector<std::string>{"DrawIndexedPrimitive 4 0 225 0 392"}));
  EXPECT_EQ(s->mInteriorList, (2u << 29) | 1u);
  EXPECT_EQ(s->mFullList, 0u);
}

TEST_F(TerrainD3DTest, InnerGridUploadsOnlyWhenItsLevelChanges)
{
  STerrainSector *s = mfSector(32, 32), *other = mfSector(96, 96);
  s->mLod = 1;
  mfDraw({s});
  EXPECT_EQ(mfCalls("VB.Lock").size(), 1u);
  mfDraw({s});
  EXPECT_TRUE(mfCalls("VB.Lock").empty());
  EXPECT_EQ(mfCalls("DrawIndexedPrimitive").size(), 1u);
  // Level 2: pool 3, 7 x 7 vertices of 32 bytes.
  s->mLod = 2;
  mfDraw({s});
  EXPECT_EQ(mfCalls("VB.Lock"), (std::vector<std::string>{"VB.Lock 0 1568 p 2048"}));
  EXPECT_EQ(mfCalls("DrawIndexedPrimitive"), (std::vector<std::string>{"DrawIndexedPrimitive 4 0 49 0 72"}));
  // The level-1 slot went back: the next level-1 sector takes it again.
  other->mLod = 1;
  mfDraw({other});
  EXPECT_EQ(other->mInteriorList, (2u << 29) | 1u);
  EXPECT_TRUE(mfCalls("CreateVertexBuffer").empty());
  // Freeing the sector gives its slot back.
  s->mfFree();
  EXPECT_EQ(s->mInteriorList, 0u);
}

TEST_F(TerrainD3DTest, DrawListIsSortedSoEachBufferIsSetOnce)
{
  STerrainSector *a = mfSector(0, 96), *full = mfSector(64, 64), *c = mfSector(96, 0);
  a->mLod = c->mLod = 1;
  for (STerrainSector *n : {mfSector(0, 64), mfSector(32, 96), mfSector(64, 0), mfSector(96, 32)})
    n->mLod = 1;
  mfDraw({a, full, c});
  EXPECT_EQ(full->mFullList, 1u);
  // Pool 0 first, then the two pool-2 patches at places 0 and 1.
  EXPECT_EQ(mfCalls("DrawIndexedPrimitive"),
            (std::vector<std::string>{"DrawIndexedPrimitive 4 0 1089 0 2048", "DrawIndexedPrimitive 4 0 225 0 392",
                                      "DrawIndexedPrimitive 4 0 225 0 392"}));
  EXPECT_EQ(mfCalls("SetIndices"), (std::vector<std::string>{"SetIndices p 0", "SetIndices p 0", "SetIndices p 225"}));
  EXPECT_EQ(mfCalls("SetStreamSource").size(), 2u);
  EXPECT_EQ(gTerrainStats.mPoolSwitches, 2);
}

TEST_F(TerrainD3DTest, FarSectorsAreFadedStripsOnly)
{
  STerrainSector *s = mfSector(32, 32);
  s->mDist = mpT->mFarDist;
  // Level 3: the slots go, four rows of strips at step 8 (10 vertices).
  s->mLod = 3;
  s->mFullList = 0;
  mfDraw({s});
  EXPECT_EQ(mfCalls("DrawPrimitiveUP"), std::vector<std::string>(4, "DrawPrimitiveUP 5 8 p 32"));
  EXPECT_TRUE(mfCalls("DrawIndexedPrimitive").empty());
  // Level 1: four edge strips and 14 inner rows of 15 pairs, one cull mode.
  s->mLod = 1;
  mfDraw({s});
  std::vector<std::string> strips = mfCalls("DrawPrimitiveUP");
  ASSERT_EQ(strips.size(), 18u);
  EXPECT_EQ(strips[4], "DrawPrimitiveUP 5 28 p 32");
  EXPECT_TRUE(mfCulls().empty());
  EXPECT_TRUE(mfCalls("VB.Lock").empty());
}

TEST_F(TerrainD3DTest, FailuresSkipDrawingWithoutCrashing)
{
  STerrainSector *s = mfSector(32, 32);
  KorD3DFailCall("SetVertexShader", D3DERR_INVALIDCALL, 1);
  mfDraw({s});
  EXPECT_TRUE(mfCalls("DrawIndexedPrimitive").empty());
  EXPECT_TRUE(mfCalls("VB.Lock").empty());
  // No vertex buffer: reported, the sector not drawn; the next frame makes it.
  KorD3DFailCall("CreateVertexBuffer", D3DERR_OUTOFVIDEOMEMORY, 1);
  mfDraw({s});
  EXPECT_TRUE(mfErrorHas(mfAssertText("hr == D3D_OK && pl->mpVB", kTerrainModule, 233))) << host().mLog.mfAll();
  EXPECT_TRUE(mfCalls("DrawIndexedPrimitive").empty());
  EXPECT_EQ(s->mFullList, 0u);
  mfDraw({s});
  EXPECT_EQ(mfCalls("DrawIndexedPrimitive").size(), 1u);
  // A failed lock: reported, drawn again (and uploaded) next frame.
  s = mfSector(96, 96);
  KorD3DFailCall("VB.Lock", D3DERR_INVALIDCALL, 1);
  mfDraw({s});
  EXPECT_TRUE(mfErrorHas(mfAssertText("hr == D3D_OK", kTerrainModule, 277)));
  EXPECT_TRUE(mfCalls("DrawIndexedPrimitive").empty());
  mfDraw({s});
  EXPECT_EQ(mfCalls("VB.Lock").size(), 1u);
  EXPECT_EQ(mfCalls("DrawIndexedPrimitive").size(), 1u);
}

TEST_F(TerrainD3DTest, NewDeviceMakesTheBuffersAndUploadsAgain)
{
  STerrainSector *s = mfSector(32, 32);
  mfDraw({s});
  ASSERT_EQ(s->mFullList, 1u);
  mpR->mpDevice->EndScene();
  mpR->mfUnSetRes();
  EXPECT_EQ(mfLive().vertexBuffers + mfLive().indexBuffers, 0);
  ASSERT_EQ(mfSetRes(), 1);
  mfBeginScene();
  mfDraw({s});
  EXPECT_EQ(mfCalls("CreateIndexBuffer").size(), 5u);
  EXPECT_EQ(mfCalls("CreateVertexBuffer").size(), 1u);
  EXPECT_EQ(mfCalls("VB.Lock").size(), 1u);
  EXPECT_EQ(mfCalls("DrawIndexedPrimitive").size(), 1u);
  EXPECT_EQ(s->mFullList, 1u);
}

TEST_F(TerrainD3DTest, PatchesCoverTheirCellsOnPixels)
{
  // Seen from above: world (x, y, 0) at eye (x - 16 - X, y - 16 - Y, -40)
  // for the sector at X, Y. The 32 cells span pixels 19..44 x 14..33; every
  // strip must face the viewer through the cull modes it sets.
  SEfLayer *green = mfLayer("Test/Green", 0, 255, 0);
  const struct
  {
    int mLod, mCoarserLod;
    const char *mWhat;
  } cases[] = {
      {0, 0, "full patch"},
      {1, 2, "stitched edges and inner grid"},
      {2, 3, "level 2 beside level 3"},
  };
  for (const auto &c : cases) {
    STerrainSector *s = mfSector(32, 32);
    s->mLod = (uint8_t)c.mLod;
    mfSector(64, 32)->mLod = (uint8_t)c.mCoarserLod;
    mfSector(32, 0)->mLod = (uint8_t)c.mCoarserLod;
    s->mTexName = green->mTexLayers[0]->mpTexPic->mAPIName;
    mfLookDownOnTheSector();
    mfDraw({s});
    // Inside, along the edges the strips make, and outside.
    for (int x : {21, 32, 43})
      for (int y : {15, 24, 32})
        mfExpectPixel(x, y, {0, 255, 0}, c.mWhat);
    mfExpectPixel(10, 24, {0, 0, 255}, c.mWhat);
    mfExpectPixel(32, 40, {0, 0, 255}, c.mWhat);
  }
}

TEST_F(TerrainD3DTest, FarSectorAlphaFadesOverTheBackground)
{
  // The sector at 32, 32 seen from above as above, far at level 3. With
  // the view at 64, 64 both offsets are 0, so cell (32 + r, 32 + c) reads
  // the table at [(32 + c) x 128 + 32 + r]. Fade factor 16 / 32 = 0.5:
  // alpha = clamp(16 - d / 2, 0, 1), blended source alpha over the blue.
  SEfLayer *green = mfLayer("Test/Green", 0, 255, 0);
  STerrainSector *s = mfSector(32, 32);
  s->mLod = 3;
  s->mDist = mpT->mFarDist;
  s->mTexName = green->mTexLayers[0]->mpTexPic->mAPIName;
  D3DMATRIX v = {};
  v.m[0][0] = 1, v.m[1][1] = 1, v.m[2][2] = 1, v.m[3][3] = 1;
  v.m[3][0] = -16 - 32, v.m[3][1] = -16 - 32, v.m[3][2] = -40;
  mpR->mpDevice->SetTransform(D3DTS_VIEW, &v);
  const struct
  {
    float mDist;
    SPixel mWant;
  } cases[] = {
      {0, {0, 255, 0}},      // 16: held to 1, the tile as it is
      {31, {0, 127, 128}},   // 0.5: alpha 127 of 255
      {40, {0, 0, 255}},     // -4: held to 0, nothing shows
  };
  for (const auto &c : cases) {
    for (int i = 0; i < 128 * 128; i++)
      mpT->mpDistTable[i] = c.mDist;
    mpR->mpDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FFu, 1.0f, 0);
    mfDraw({s});
    mfExpectPixel(32, 24, c.mWant, "far sector, distance " + std::to_string(c.mDist));
    mfExpectPixel(22, 16, c.mWant, "far sector, distance " + std::to_string(c.mDist));
  }
}

} // namespace

namespace {

// The cover tiles go through the texture manager: a sector naming tile n
// (TERRAIN_TEXNAME_BASE + n) shows the texels that tile was made from, a
// tile made again over its number shows the new ones, and no bind of a
// missing texture is logged.
TEST_F(TerrainD3DTest, CoverTilesShowTheirTexels)
{
  STexPic cover{};
  cover.mTexFlags = 0x100410; // the cover's flags once loaded: clamp, allow DXT, box mips
  // Texels in the package's order, blue first, as the cover's kept ones.
  auto tile = [](uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> t;
    for (int i = 0; i < 64; i++)
      t.insert(t.end(), {b, g, r, 255});
    return t;
  };
  std::vector<uint8_t> red = tile(255, 0, 0), yellow = tile(255, 255, 0), white = tile(255, 255, 255);
  ASSERT_EQ(mpR->mfReplaceTexture(TERRAIN_TEXNAME_BASE + 0, 8, 8, &cover, red.data(), 0), 1);
  ASSERT_EQ(mpR->mfReplaceTexture(TERRAIN_TEXNAME_BASE + 1, 8, 8, &cover, yellow.data(), 0), 1);
  const int textures = gNumTexPics;
  const struct
  {
    int mTile;
    const std::vector<uint8_t> *mRemake;
    SPixel mWant;
  } cases[] = {{0, nullptr, {255, 0, 0}}, {1, nullptr, {255, 255, 0}}, {0, &white, {255, 255, 255}}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mTile);
    if (c.mRemake) {
      std::vector<uint8_t> texels = *c.mRemake;
      ASSERT_EQ(mpR->mfReplaceTexture(TERRAIN_TEXNAME_BASE + c.mTile, 8, 8, &cover, texels.data(), 0), 1);
    }
    STerrainSector *s = mfSector(32, 32);
    s->mLod = 0;
    s->mTexName = TERRAIN_TEXNAME_BASE + c.mTile;
    mfLookDownOnTheSector();
    mfDraw({s});
    for (int x : {21, 32, 43})
      for (int y : {15, 24, 32})
        mfExpectPixel(x, y, c.mWant, "tile");
  }
  EXPECT_EQ(gNumTexPics, textures) << "a tile made again keeps its record";
  for (const auto &e : host().mLog.mEntries)
    EXPECT_EQ(e.mText.find("does not exist"), std::string::npos) << e.mText;
}

} // namespace

// Every field of the strip vertices: position from the cell and the scales
// (x along rows, y along columns), height, cover-tile and detail coordinates,
// on a terrain whose scales and heights are not whole numbers and differ per
// axis.
TEST_F(TerrainD3DTest, FarStripsCarryEveryVertexField)
{
  auto height = [](int r, int c) { return 0.5f * (float)r + 0.25f * (float)c + 0.125f; };
  delete mpT;
  mpT = gfTestTerrain(128, height, 2.5f);
  mpT->mScaleY = 1.25f;
  mpT->mScaleDetail = 0.375f;
  mpT->mMaxDistance = 1000;
  mpT->mFarDist = mpT->mMaxDistance - 64;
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
      EXPECT_FLOAT_EQ(v[k].z, height(32 + r, 64 + c));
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
