// Client polygons: the two queues and their limits, the bytes a queued
// polygon writes into each vertex layout of the render buffer, the effector
// drawing in 2D, the 2D flush into batches and the sprites facing the view.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ClientPolys.h"
#include "Effector.h"
#include "EfRecords.h"
#include "Frame.h"
#include "Names.h"
#include "NullRender.h"
#include "RBBatch.h"
#include "REClientPoly.h"
#include "RendItems.h"
#include "RenderBuffer.h"
#include "TestHost.h"
#include "TexPic.h"
#include "View.h"

namespace {

// Records the batch ends and starts the flush asks for.
class CBatchRecorder : public CNullRender3D
{
public:
  void mfRB_End() override
  {
    mEvents.push_back("end");
    gRB.mNumVerts = gRB.mNumIndices = 0;
    gRB.mpVerts = gRB.mpVertBase;
  }
  std::vector<std::string> mEvents;
};

CBatchRecorder *sRecorder;

void sStart2D(SEffector *ef)
{
  sRecorder->mEvents.push_back(std::string("start ") + (ef ? ef->mName : "null"));
  gRB.mpEffector = ef;
  gRB.mb2D = 1;
}

class ClientPolys : public HostTest
{
protected:
  void SetUp() override
  {
    HostTest::SetUp();
    CEffector::mfInit();
    mpR = new CBatchRecorder;
    sRecorder = mpR;
    gRenderer = mpR;
    gfRB_Reset();
    MAX_RENDVERTS = 1024;
    MAX_RENDTRIS = 2048;
    mVerts.assign((size_t)MAX_RENDVERTS * 40 / 4, 0);
    mIndices.assign((size_t)MAX_RENDTRIS * 3, 0);
    mColors.assign((size_t)MAX_RENDVERTS * 4, 0);
    mTC.assign((size_t)MAX_RENDVERTS * 2, 0);
    gRB.mpVertBase = gRB.mpVerts = reinterpret_cast<uint8_t *>(mVerts.data());
    gRB.mpIndices = mIndices.data();
    gRB.mpColors = mColors.data();
    gRB.mpTexCoords0 = mTC.data();
    gRBOps.mpfnStart2D = sStart2D;
    gNumClientPolys = gNumClientPolys2D = 0;
    gNumRendItems = 0;
    gbBGRA = 0;
  }
  void TearDown() override
  {
    gRBOps.mpfnStart2D = nullptr;
    gfRB_Reset();
    gNumClientPolys = gNumClientPolys2D = 0;
    gNumRendItems = 0;
    gbBGRA = 0;
    gRenderer = nullptr;
    delete mpR;
    CEffector::mfShutdown();
    CName::mfFreeTable();
    HostTest::TearDown();
  }
  SEffector *mfEffector(const char *name, int sort = 0)
  {
    SEffector *ef = CEffector::mfAlloc(EEF_2D, -1);
    snprintf(ef->mName, sizeof(ef->mName), "%s", name);
    gfPackEffectorSortKey(sort, ef->mIndex, &ef->mSortKey);
    return ef;
  }
  // Gives the effector one layer whose unit shows tex.
  void mfGiveTexture(SEffector *ef, STexPic *tex)
  {
    ef->mLayers.Grow(1);
    SEfLayer *layer = &ef->mLayers[ef->mLayers.Num() - 1];
    memset((void *)layer, 0, sizeof(SEfLayer));
    layer->mfAddTexLayers(1);
    layer->mTexLayers[0]->mpTexPic = tex;
  }
  // Queues an n-vertex 2D polygon; vertex i at (i, 2i), colour i, s 0.5 i, t 0.25 i.
  bool mfQueue2D(SEffector *ef, int n)
  {
    std::vector<uint32_t> in((size_t)n * 5 + 5);
    for (int i = 0; i < n; i++) {
      float f[5] = {(float)i, 2.0f * i, 0, 0.5f * i, 0.25f * i};
      memcpy(&in[(size_t)i * 5], f, sizeof(f));
      in[(size_t)i * 5 + 2] = 0x11223300u + (uint32_t)i;
    }
    int before = gNumClientPolys2D;
    mpR->mfAddClientPoly2D(ef ? ef->mIndex : -1, n, in.data());
    return gNumClientPolys2D == before + 1;
  }
  const float *mfWords() const { return reinterpret_cast<const float *>(mVerts.data()); }
  uint32_t mfWord(size_t i) const { return mVerts[i]; }

  CBatchRecorder *mpR = nullptr;
  std::vector<uint32_t> mVerts, mIndices;
  std::vector<uint8_t> mColors;
  std::vector<float> mTC;
};

} // namespace

// Counts 3 to 16 are queued as fans; others are refused, as is a 2049th
// polygon; clearing starts again at record 0.
TEST_F(ClientPolys, QueueHoldsFansWithinItsLimits)
{
  SEffector *ef = mfEffector("poly");
  ASSERT_TRUE(mfQueue2D(ef, 3));
  const CREClientPoly2D &tri = gClientPolys2D[0];
  EXPECT_EQ(tri.mType, ERE_ClientPoly2D);
  EXPECT_EQ(tri.mNumIndices, 3);
  EXPECT_EQ(std::vector<int>(tri.mIndices, tri.mIndices + 3), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(tri.mVerts[2].mColor, 0x11223302u);
  EXPECT_FLOAT_EQ(tri.mVerts[2].y, 4.0f);
  EXPECT_FLOAT_EQ(tri.mVerts[2].s, 1.0f);
  EXPECT_FLOAT_EQ(tri.mVerts[2].t, 0.5f);
  ASSERT_TRUE(mfQueue2D(ef, 16));
  const CREClientPoly2D &big = gClientPolys2D[1];
  EXPECT_EQ(big.mNumIndices, 42);
  EXPECT_EQ(big.mIndices[39], 0);
  EXPECT_EQ(big.mIndices[40], 14);
  EXPECT_EQ(big.mIndices[41], 15);
  for (int n : {-1, 0, 2, 17, 1000})
    EXPECT_FALSE(mfQueue2D(ef, n)) << n;
  EXPECT_FALSE(mfQueue2D(nullptr, 4)); // no such effector
  while (gNumClientPolys2D < CLIENTPOLY_POOL)
    ASSERT_TRUE(mfQueue2D(ef, 4));
  EXPECT_FALSE(mfQueue2D(ef, 4));
  EXPECT_EQ(gNumClientPolys2D, 2048);

  // The 3D queue: input x, y, z, colour, s, t stored as x, y, z, s, t, colour.
  const uint32_t one[6 * 3] = {0};
  float v[18];
  for (int i = 0; i < 18; i++)
    v[i] = (float)(i + 1);
  uint32_t in[18];
  memcpy(in, v, sizeof(v));
  in[3] = 0xAABBCCDDu;
  mpR->mfAddClientPoly(ef->mIndex, 3, in);
  ASSERT_EQ(gNumClientPolys, 1);
  const SClientPolyVert &p = gClientPolys[0].mVerts[0];
  EXPECT_EQ(gClientPolys[0].mType, ERE_ClientPoly);
  EXPECT_EQ((std::vector<float>{p.x, p.y, p.z, p.s, p.t}), (std::vector<float>{1, 2, 3, 5, 6}));
  EXPECT_EQ(p.mColor, 0xAABBCCDDu);
  mpR->mfAddClientPoly(ef->mIndex, 17, (void *)one);
  EXPECT_EQ(gNumClientPolys, 1);

  EXPECT_EQ(mpR->mfClearClientPolys(), 0);
  EXPECT_EQ(gNumClientPolys, 0);
  EXPECT_EQ(gNumClientPolys2D, 0);
  ASSERT_TRUE(mfQueue2D(ef, 5));
  EXPECT_EQ(gClientPolys2D[0].mNumVerts, 5);
}

// The words a 3D vertex leaves in the buffer for each vertex type: position
// first, colour and coordinates interleaved or in the separate arrays, the
// colour's red and blue exchanged for a BGRA device when interleaved.
TEST_F(ClientPolys, ThreeDVertexBytesPerVertexType)
{
  CREClientPoly &e = gClientPolys[0];
  e.mpEffector = mfEffector("poly");
  e.mNumVerts = 3;
  e.mNumIndices = 3;
  for (int i = 0; i < 3; i++)
    e.mVerts[i] = {10.0f + i, 20.0f + i, 30.0f + i, 0.5f, 0.75f, 0x44332211u};
  e.mIndices[0] = 0, e.mIndices[1] = 1, e.mIndices[2] = 2;
  const struct
  {
    int type, bgra;
    bool colorInter, colorArray, tcInter, tcArray;
    uint32_t color;
  } cases[] = {
      {0, 0, false, false, false, false, 0},          {1, 0, false, true, true, false, 0x44332211u},
      {2, 0, true, false, false, false, 0x44332211u}, {2, 1, true, false, false, false, 0x44112233u},
      {3, 0, true, false, true, false, 0x44332211u},  {8, 1, false, true, false, true, 0x44332211u},
      {10, 0, true, false, false, true, 0x44332211u}, {34, 0, true, false, false, false, 0x44332211u},
      {5, 0, false, false, false, false, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.type * 10 + c.bgra);
    std::fill(mVerts.begin(), mVerts.end(), 0xEEEEEEEEu);
    std::fill(mColors.begin(), mColors.end(), 0);
    std::fill(mTC.begin(), mTC.end(), 0.0f);
    gRB.mpVerts = gRB.mpVertBase;
    gRB.mNumVerts = 5;
    gRB.mNumIndices = 6;
    gRB.mVertexType = c.type;
    gRB.mVertStride = 36;
    gRB.mOffsColor = 24;
    gRB.mOffsTC = 28;
    gbBGRA = c.bgra;
    EXPECT_EQ(e.mfAppend(), 3);
    EXPECT_EQ(gRB.mNumVerts, 8);
    EXPECT_EQ(gRB.mNumIndices, 9);
    EXPECT_EQ((std::vector<uint32_t>{mIndices[6], mIndices[7], mIndices[8]}), (std::vector<uint32_t>{5, 6, 7}));
    // The second vertex, nine words on.
    const float *w = mfWords() + 9;
    EXPECT_EQ((std::vector<float>{w[0], w[1], w[2]}), (std::vector<float>{11, 21, 31}));
    EXPECT_EQ(mfWord(9 + 6), c.colorInter ? c.color : 0xEEEEEEEEu);
    EXPECT_EQ(mfWord(9 + 7), c.tcInter ? 0x3F000000u : 0xEEEEEEEEu); // 0.5
    EXPECT_EQ(mfWord(9 + 3), 0xEEEEEEEEu);                          // between position and colour
    uint32_t arrayColor;
    memcpy(&arrayColor, &mColors[4 * 6], 4);
    EXPECT_EQ(arrayColor, c.colorArray ? 0x44332211u : 0u);
    EXPECT_EQ(mTC[2 * 6 + 1], c.tcArray ? 0.75f : 0.0f);
    EXPECT_EQ(gRB.mpVerts, gRB.mpVertBase + 3 * 36);
  }
}

// Screen vertices are eight words: x, y, 0, 1, colour, untouched, s, t.
TEST_F(ClientPolys, ScreenVerticesHaveDepthZeroAndWOne)
{
  SEffector *ef = mfEffector("poly");
  ASSERT_TRUE(mfQueue2D(ef, 4));
  std::fill(mVerts.begin(), mVerts.end(), 0xEEEEEEEEu);
  gRB.mVertexType = 3;
  gbBGRA = 1;
  EXPECT_EQ(gClientPolys2D[0].mfAppend(), 6);
  const float *w = mfWords() + 8 * 3;
  EXPECT_EQ((std::vector<float>{w[0], w[1], w[2], w[3]}), (std::vector<float>{3, 6, 0, 1}));
  EXPECT_EQ(mfWord(8 * 3 + 4), 0x11033322u); // 0x11223303 with red and blue exchanged
  EXPECT_EQ(mfWord(8 * 3 + 5), 0xEEEEEEEEu);
  EXPECT_FLOAT_EQ(w[6], 1.5f);
  EXPECT_FLOAT_EQ(w[7], 0.75f);
  EXPECT_EQ(gRB.mpVerts, gRB.mpVertBase + 4 * 32);
}

// With room for 1024 vertices, 1010 + 14 flushes first and 1009 + 14 does not.
TEST_F(ClientPolys, FullBufferIsFlushedAndReopened)
{
  SEffector *ef = mfEffector("big");
  ASSERT_TRUE(mfQueue2D(ef, 14));
  for (int held : {1009, 1010}) {
    mpR->mEvents.clear();
    gRB.mpEffector = ef;
    gRB.mb2D = 1;
    gRB.mNumVerts = held;
    gRB.mNumIndices = 0;
    gRB.mpVerts = gRB.mpVertBase;
    EXPECT_EQ(gClientPolys2D[0].mfAppend(), 36);
    if (held == 1009) {
      EXPECT_TRUE(mpR->mEvents.empty());
      EXPECT_EQ(gRB.mNumVerts, 1023);
    } else {
      EXPECT_EQ(mpR->mEvents, (std::vector<std::string>{"end", "start big"}));
      EXPECT_EQ(gRB.mNumVerts, 14);
    }
  }
}

TEST_F(ClientPolys, DrawEfQueuesAScreenQuad)
{
  SEffector *ef = mfEffector("pic");
  SColorF c(1, 0.5f, 0, 1);
  EXPECT_EQ(mpR->mfDrawEf(ef, 10, 20, 30, 40, &c), 1);
  ASSERT_EQ(gNumClientPolys2D, 1);
  const CREClientPoly2D &q = gClientPolys2D[0];
  EXPECT_EQ(q.mpEffector, ef);
  const float expect[4][4] = {{10, 20, 0, 0}, {40, 20, 1, 0}, {40, 60, 1, 1}, {10, 60, 0, 1}};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ((std::vector<float>{q.mVerts[i].x, q.mVerts[i].y, q.mVerts[i].s, q.mVerts[i].t}),
              (std::vector<float>(expect[i], expect[i] + 4)));
    EXPECT_EQ(q.mVerts[i].mColor, 0xFF007FFFu); // bytes 255, 127, 0, 255
  }
  // Colours beyond 0..1 are clamped.
  SColorF wild(3, -1, 0.25f, 2);
  EXPECT_EQ(mpR->mfDrawEf(ef, 0, 0, 1, 1, &wild), 1);
  EXPECT_EQ(gClientPolys2D[1].mVerts[0].mColor, 0xFF3F00FFu);
  // A null effector is logged and queues nothing; numbers outside the table
  // take the default effector.
  EXPECT_EQ(mpR->mfDrawEf(nullptr, 0, 0, 1, 1, &c), 0);
  EXPECT_TRUE(host().mLog.mfHas(CHostLog::LK_Log, "CRender3D::mfDrawEf: NULL effector\n"));
  EXPECT_EQ(gNumClientPolys2D, 2);
  EXPECT_EQ(mpR->mfDrawEfForNum(100000, 0, 0, 1, 1, &c), CEffector::mpDefaultEf ? 1 : 0);
  EXPECT_EQ(mpR->mfDrawPartialEfForNum(-5, nullptr, nullptr, &c), 0);
  EXPECT_TRUE(host().mLog.mfHas(CHostLog::LK_Log, "CRender3D::mfDrawPartialEf: NULL effector\n"));
}

// Texture coordinates of a partial draw: against the effector's texture
// size (64 x 64 without one), or the scales.
TEST_F(ClientPolys, PartialEfCoordinates)
{
  STexPic tex;
  memset(&tex, 0, sizeof(tex));
  tex.mSrcWidth = 128;
  tex.mSrcHeight = 32;
  SEffector *textured = mfEffector("textured");
  mfGiveTexture(textured, &tex);
  SEffector *bare = mfEffector("bare");
  const struct
  {
    SEffector *ef;
    SRect src;
    float sx, sy;
    float s0, t0, s1, t1;
  } cases[] = {
      {textured, {32, 8, -1, 16}, 0, 0, 0.25f, 0.25f, 1.25f, 0.75f}, // full width: s to 1 + x / width
      {textured, {0, 0, 64, -1}, 0, 0, 0, 0, 0.5f, 1},
      {bare, {16, 32, 16, 32}, 0, 0, 0.25f, 0.5f, 0.5f, 1},
      {bare, {4, 2, 8, 4}, 0.5f, 0.25f, 2, 0.5f, 6, 1.5f},
      {bare, {1, 1, -1, -1}, 0.25f, 0.5f, 0.25f, 0.5f, 1.25f, 1.5f}, // -1 is 1 / scale
  };
  for (const auto &c : cases) {
    SRect dst = {5, 6, 7, 8}, src = c.src;
    int before = gNumClientPolys2D;
    EXPECT_EQ(mpR->mfDrawPartialEf(c.ef, &dst, &src, nullptr, c.sx, c.sy), 1);
    ASSERT_EQ(gNumClientPolys2D, before + 1);
    const CREClientPoly2D &q = gClientPolys2D[before];
    EXPECT_FLOAT_EQ(q.mVerts[0].s, c.s0) << before;
    EXPECT_FLOAT_EQ(q.mVerts[0].t, c.t0) << before;
    EXPECT_FLOAT_EQ(q.mVerts[2].s, c.s1) << before;
    EXPECT_FLOAT_EQ(q.mVerts[2].t, c.t1) << before;
    EXPECT_FLOAT_EQ(q.mVerts[2].x, 12);
    EXPECT_FLOAT_EQ(q.mVerts[2].y, 14);
  }
}

// The flush: in queue order a batch per change of effector; sorted, in key
// order. Items the view already holds are neither sorted nor drawn, and the
// 3D queue stays.
TEST_F(ClientPolys, FlushBatchesByEffector)
{
  SEffector *a = mfEffector("a", 2), *b = mfEffector("b", 1);
  for (SEffector *ef : {a, a, b, a})
    ASSERT_TRUE(mfQueue2D(ef, 3));
  const uint32_t three[18] = {0};
  mpR->mfAddClientPoly(a->mIndex, 3, (void *)three);
  CREBase held;
  gfAddRendItem(0xFFFFFFFFu, &held);
  mpR->mfFlushClientPolys2D(0);
  EXPECT_EQ(mpR->mEvents, (std::vector<std::string>{"start a", "end", "start b", "end", "start a", "end"}));
  EXPECT_EQ(gNumClientPolys2D, 0);
  EXPECT_EQ(gNumClientPolys, 1);
  EXPECT_EQ(gNumRendItems, 1);
  EXPECT_EQ(gRendItems[0].mpElement, &held);

  mpR->mEvents.clear();
  for (SEffector *ef : {a, a, b, a})
    ASSERT_TRUE(mfQueue2D(ef, 3));
  mpR->mfFlushClientPolys2D(1);
  EXPECT_EQ(mpR->mEvents, (std::vector<std::string>{"start b", "end", "start a", "end"}));
  mpR->mEvents.clear();
  mpR->mfFlushClientPolys2D(1); // nothing queued: no batch
  EXPECT_TRUE(mpR->mEvents.empty());
}

// Sprites face the view: with the view looking along +x (left +y, up +z)
// the quad spans y and z around the origin. A beam over a texture 64 high
// repeats once every 64 units of its length.
TEST_F(ClientPolys, SpritesFaceTheView)
{
  SEffector *ef = mfEffector("spr"), *cap = mfEffector("cap");
  STexPic tex;
  memset(&tex, 0, sizeof(tex));
  tex.mSrcWidth = tex.mSrcHeight = 64;
  mfGiveTexture(ef, &tex);
  gCurView.mForward = SVector3(1, 0, 0);
  gCurView.mLeft = SVector3(0, 1, 0);
  gCurView.mUp = SVector3(0, 0, 1);
  SSpriteRecord sprite, turned, beam;
  memset(&sprite, 0, sizeof(sprite));
  sprite.mSprRadius = 2;
  sprite.mSprOrigin = SVector3(100, 10, 20);
  sprite.mSprColor = 0x80FF0000u;
  sprite.mSprEffector = (int16_t)ef->mIndex;
  turned = sprite;
  turned.mSprRotation = 360;
  beam = sprite;
  beam.mSprIsBeam = 1;
  beam.mSprFlags = SPRF_BEAM_REPEAT;
  beam.mSprOrigin = SVector3(0, 0, 0);
  beam.mSprEnd = SVector3(0, 0, 256);
  beam.mSprEndColor = 0x12345678u;
  beam.mSprCapEffector = (int16_t)cap->mIndex;
  SSpriteRecord bad = sprite;
  bad.mSprEffector = -3; // no such effector: nothing queued
  SSpriteRecord *list[4] = {&sprite, &turned, &beam, &bad};
  gRenderFrame.mpSprites = list;
  gRenderFrame.mNumSprites = 4;
  mpR->mfBuildSprites();
  gRenderFrame.mpSprites = nullptr;
  gRenderFrame.mNumSprites = 0;
  ASSERT_EQ(gNumClientPolys, 5);
  const float corners[4][5] = {{100, 12, 22, 0, 0}, {100, 8, 22, 1, 0}, {100, 8, 18, 1, 1}, {100, 12, 18, 0, 1}};
  for (int q = 0; q < 2; q++)
    for (int i = 0; i < 4; i++) {
      const SClientPolyVert &v = gClientPolys[q].mVerts[i];
      SCOPED_TRACE(q * 10 + i);
      EXPECT_NEAR(v.x, corners[i][0], 1e-3);
      EXPECT_NEAR(v.y, corners[i][1], 1e-3);
      EXPECT_NEAR(v.z, corners[i][2], 1e-3);
      EXPECT_EQ(v.s, corners[i][3]);
      EXPECT_EQ(v.t, corners[i][4]);
      EXPECT_EQ(v.mColor, 0x80FF0000u);
    }
  // The beam's side quad: O - L, O + L, E + L, E - L; t runs to 256 / 64.
  const CREClientPoly &side = gClientPolys[2];
  EXPECT_EQ(side.mpEffector, ef);
  EXPECT_FLOAT_EQ(side.mVerts[0].y, -2);
  EXPECT_FLOAT_EQ(side.mVerts[2].y, 2);
  EXPECT_FLOAT_EQ(side.mVerts[2].z, 256);
  EXPECT_FLOAT_EQ(side.mVerts[2].t, 4);
  EXPECT_EQ(side.mVerts[0].mColor, 0x80FF0000u);
  EXPECT_EQ(side.mVerts[3].mColor, 0x12345678u);
  EXPECT_EQ(gClientPolys[4].mpEffector, cap);
  EXPECT_FLOAT_EQ(gClientPolys[4].mVerts[2].z, 2);
  EXPECT_FLOAT_EQ(gClientPolys[4].mVerts[2].t, 1);
}

// A turned sprite turns its left axis with its up axis, in a plain view and
// in a mirrored one (whose left axis is reflected: forward x left = -up), so
// a full turn is the same sprite as none and half a turn swaps both sides.
TEST_F(ClientPolys, TurnedSpritesKeepTheViewsHandedness)
{
  SEffector *ef = mfEffector("spr");
  struct
  {
    const char *what;
    SVector3 forward;
    int flags;
    float rotation;
    float sign; // +1: corners o + L + U first; -1: o - L - U first
  } table[] = {
      {"plain, none", {1, 0, 0}, 0, 0, 1},         {"plain, full turn", {1, 0, 0}, 0, 360, 1},
      {"plain, half turn", {1, 0, 0}, 0, 180, -1}, {"mirror, none", {-1, 0, 0}, RVF_PORTAL | RVF_MIRROR, 0, 1},
      {"mirror, full turn", {-1, 0, 0}, RVF_PORTAL | RVF_MIRROR, 360, 1},
      {"mirror, half turn", {-1, 0, 0}, RVF_PORTAL | RVF_MIRROR, 180, -1},
  };
  for (auto &c : table) {
    SCOPED_TRACE(c.what);
    gNumClientPolys = 0;
    gCurView.mForward = c.forward;
    gCurView.mLeft = SVector3(0, 1, 0);
    gCurView.mUp = SVector3(0, 0, 1);
    gCurView.mFlags = c.flags;
    SSpriteRecord sprite;
    memset(&sprite, 0, sizeof(sprite));
    sprite.mSprRadius = 2;
    sprite.mSprOrigin = SVector3(100.5f, 10.25f, 20.75f);
    sprite.mSprRotation = c.rotation;
    sprite.mSprEffector = (int16_t)ef->mIndex;
    SSpriteRecord *list[1] = {&sprite};
    gRenderFrame.mpSprites = list;
    gRenderFrame.mNumSprites = 1;
    mpR->mfBuildSprites();
    gRenderFrame.mpSprites = nullptr;
    gRenderFrame.mNumSprites = 0;
    ASSERT_EQ(gNumClientPolys, 1);
    // Corners: o + L + U, o - L + U, o - L - U, o + L - U (times sign).
    const float lu[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    for (int i = 0; i < 4; i++) {
      const SClientPolyVert &v = gClientPolys[0].mVerts[i];
      EXPECT_NEAR(v.x, 100.5f, 1e-3) << i;
      EXPECT_NEAR(v.y, 10.25f + 2 * c.sign * lu[i][0], 1e-3) << i;
      EXPECT_NEAR(v.z, 20.75f + 2 * c.sign * lu[i][1], 1e-3) << i;
    }
  }
  memset(&gCurView, 0, sizeof(gCurView));
}
