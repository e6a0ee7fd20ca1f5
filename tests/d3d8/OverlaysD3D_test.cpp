// The passes over a drawn batch on the stand-in: the dynamic-light spot
// (coordinates, side flags, height falloff and colours worked out by hand,
// the reduced triangle list in the second index buffer), the detail passes,
// the fog overlay, an additive spot on pixels; and the particle points and
// lines of slot 74 (colour packing, the scratch array's bound).
#include <cmath>

#include "ConsoleVars.h"
#include "D3DBatchSupport.h"
#include "LayersD3D.h"
#include "REParticleSpray.h"
#include "TexturesD3D.h"
#include "View.h"
#include "World.h"

namespace {

typedef int (*TLayerRoutine)(SEfLayer *layer);

class OverlaysTest : public D3DBatchTest
{
protected:
  explicit OverlaysTest(int drawing = 0) : D3DBatchTest(drawing) {}
  void SetUp() override
  {
    D3DBatchTest::SetUp();
    mSavedNums = CV_r_DetailNums.mVarInt;
    mSavedScale = CV_r_DetailScale.mVarFloat;
    memset(mLights, 0, sizeof mLights);
    gRenderFrame.mpDLights = mLights;
    gRenderFrame.mNumDLights = 0;
  }
  void TearDown() override
  {
    CV_r_DetailNums.mVarInt = mSavedNums;
    CV_r_DetailScale.mVarFloat = mSavedScale;
    gRenderFrame.mpDLights = nullptr;
    gRenderFrame.mNumDLights = 0;
    KorD3DSetRecording(0);
    D3DBatchTest::TearDown();
  }
  // A batch of the effector holding these vertices (x, y, z; colour white,
  // coordinates (0.3, 0.7) and (0.1, 0.2)) and triangles.
  void mfBatch(SEffector *ef, const std::vector<SVector3> &points, const std::vector<uint32_t> &indices)
  {
    mGeometry.mVerts.clear();
    mGeometry.mIndices = indices;
    for (const SVector3 &p : points)
      mGeometry.mVerts.push_back({p.x, p.y, p.z, {255, 255, 255, 255}, 0.3f, 0.7f, 0.1f, 0.2f});
    mfFill(ef, mGeometry);
  }
  uint8_t *mfVertex(int i) { return gRB.mpVertBase + (size_t)i * (size_t)gRB.mVertStride; }
  float *mfCoords(int i) { return reinterpret_cast<float *>(mfVertex(i) + gRB.mOffsTC); }
  // The first count indices of the second index buffer.
  std::vector<uint16_t> mfReduced(int count)
  {
    std::vector<uint16_t> out((size_t)count);
    BYTE *p = nullptr;
    IDirect3DIndexBuffer8 *ib = gRB.mpStaticIB2->mpIB;
    if (ib && ib->Lock(0, 0, &p, D3DLOCK_READONLY) == D3D_OK) {
      memcpy(out.data(), p, 2 * (size_t)count);
      ib->Unlock();
    }
    return out;
  }
  std::vector<std::string> mfCalls(const char *prefix)
  {
    std::vector<std::string> out;
    for (const std::string &c : mfJournal())
      if (c.compare(0, strlen(prefix), prefix) == 0)
        out.push_back(c);
    return out;
  }
  SDynLight &mfLight(int i, SVector3 origin, float radius, SVector3 color, int flags = 0)
  {
    SDynLight &l = mLights[i];
    l.mOrigin = l.mObjOrigin = origin;
    l.mRadius = radius;
    l.mColor = color;
    l.mDLFlags = flags;
    if (gRenderFrame.mNumDLights <= i)
      gRenderFrame.mNumDLights = i + 1;
    return l;
  }

  SDynLight mLights[MAX_DLIGHTS + 1];
  CTestGeometry mGeometry;
  int mSavedNums = 0;
  float mSavedScale = 0;
};

TEST_F(OverlaysTest, LightSpotColoursAndReducedTrianglesAreWorkedOutPerVertex)
{
  ASSERT_NO_FATAL_FAILURE(mfBeginFrame());
  SEffector *ef = mfEffector("Test/Lit", {RS_OPAQUE});
  // Light at the origin, radius 8, colour (1, 0.5, 0.25).
  mfLight(0, {0, 0, 0}, 8, {1, 0.5f, 0.25f});
  mfBatch(ef, {{0, 0, 0}, {4, 0, 4}, {0, -4, 6}, {2, 2, 8}, {-12, 0, -9}, {20, 0, 0}, {30, 5, 0}},
          {0, 1, 2, 4, 5, 0, 5, 6, 5});
  gRB.mDLightBits = 1;
  KorD3DSetRecording(1);
  mpR->mfRB_DynLM();
  struct Expect
  {
    float s, t;
    uint8_t b, g, r;
  } want[] = {
    {0.5f, 0.5f, 63, 127, 255},   // dz 0: full
    {0.0f, 0.5f, 63, 127, 255},   // |dz| = r / 2: still full
    {0.5f, 1.0f, 31, 63, 127},    // |dz| 6: (8 - 6) / 8 x 2 = 0.5
    {0.25f, 0.25f, 0, 0, 0},      // |dz| = r: none
    {2.0f, 0.5f, 0, 0, 0},        // beyond r
    {-2.0f, 0.5f, 63, 127, 255},  // s < 0, height full
    {-3.25f, -0.125f, 63, 127, 255},
  };
  ASSERT_NE(gRB.mpVertBase, nullptr);
  for (int i = 0; i < 7; i++) {
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(mfCoords(i)[0], want[i].s);
    EXPECT_FLOAT_EQ(mfCoords(i)[1], want[i].t);
    const uint8_t *c = mfVertex(i) + gRB.mOffsColor;
    EXPECT_EQ(c[0], want[i].b);
    EXPECT_EQ(c[1], want[i].g);
    EXPECT_EQ(c[2], want[i].r);
    EXPECT_EQ(c[3], 255);
  }
  // Triangle (4, 5, 0) straddles the square; (5, 6, 5) lies beyond s < 0.
  EXPECT_EQ(mfCalls("DrawIndexedPrimitive"), std::vector<std::string>{"DrawIndexedPrimitive 4 0 7 0 2"});
  EXPECT_EQ(mfReduced(6), (std::vector<uint16_t>{0, 1, 2, 4, 5, 0}));
  // Source DST_COLOR, destination ONE, depth EQUAL, clamped coordinates.
  const KorD3DState *st = KorD3DGetState(mpR->mpDevice);
  EXPECT_EQ(st->renderStates[D3DRS_SRCBLEND], (DWORD)D3DBLEND_DESTCOLOR);
  EXPECT_EQ(st->renderStates[D3DRS_DESTBLEND], (DWORD)D3DBLEND_ONE);
  EXPECT_EQ(st->renderStates[D3DRS_ZFUNC], (DWORD)D3DCMP_EQUAL);
  EXPECT_EQ(st->stageStates[0][D3DTSS_ADDRESSU], (DWORD)D3DTADDRESS_CLAMP);
  // The batch's index buffer is bound again and both buffers locked.
  EXPECT_EQ(st->indices, gRB.mpStaticIB->mpIB);
  EXPECT_EQ(mfCalls("SetIndices").size(), 3u);
  EXPECT_TRUE(gRB.mpStaticIB->mbLocked);
  EXPECT_TRUE(gRB.mpStaticVB->mbLocked);
  gfRB_UnlockBuffers();
  mpR->mfUnLock();
}

TEST_F(OverlaysTest, LightsThatReachNothingDrawNothing)
{
  ASSERT_NO_FATAL_FAILURE(mfBeginFrame());
  SEffector *ef = mfEffector("Test/Unlit", {RS_OPAQUE});
  struct Case
  {
    const char *name;
    float radius;
    uint32_t bits;
    SVector3 origin;
    std::vector<uint32_t> indices;
    int draws;
    const char *draw;
  } cases[] = {
    {"radius 0", 0, 1, {0, 0, 0}, {0, 1, 2}, 0, nullptr},
    {"negative radius", -4, 1, {0, 0, 0}, {0, 1, 2}, 0, nullptr},
    {"not in the mask", 8, 2, {0, 0, 0}, {0, 1, 2}, 0, nullptr},
    // Every vertex lies beyond the same side of the square.
    {"square beside the batch", 1, 1, {-50, 0, 0}, {0, 1, 2}, 0, nullptr},
    // Eight indices: two whole triangles, the last two indices unread.
    {"count not a multiple of 3", 8, 1, {0, 0, 0}, {0, 1, 2, 0, 2, 1, 2, 1}, 1, "DrawIndexedPrimitive 4 0 3 0 2"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    memset(mLights, 0, sizeof mLights);
    gRenderFrame.mNumDLights = 0;
    mfLight(0, c.origin, c.radius, {1, 1, 1});
    mfBatch(ef, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, c.indices);
    gRB.mDLightBits = c.bits;
    KorD3DSetRecording(1);
    KorD3DClearCalls();
    mpR->mfRB_DynLM();
    std::vector<std::string> draws = mfCalls("DrawIndexedPrimitive");
    ASSERT_EQ((int)draws.size(), c.draws);
    if (c.draw) {
      EXPECT_EQ(draws[0], c.draw);
    }
    if (c.radius <= 0 || c.bits != 1) {
      // Untouched: the element's colour and coordinates.
      EXPECT_FLOAT_EQ(mfCoords(0)[0], 0.3f);
      EXPECT_EQ(mfVertex(0)[gRB.mOffsColor], 255);
    }
    gfRB_UnlockBuffers();
  }
  mpR->mfUnLock();
}

TEST_F(OverlaysTest, DetailLightsDrawTheirPassesWithAQuarterOfTheRadius)
{
  ASSERT_NO_FATAL_FAILURE(mfBeginFrame());
  // Format 1 has the second coordinate pair the detail passes write.
  SEffector *ef = gfTestEffector("Test/Detail", {RS_OPAQUE}, mpR->mpWhiteTexture, ES_Opaque, 1);
  ASSERT_TRUE(ef);
  std::vector<uint8_t> texels(16, 0x80);
  ef->mpDetail = D3D_CreateTexture("Test/DetailMap", 2, 2, FT_NOMIPS, texels.data(), 0);
  CV_r_DetailNums.mVarInt = 2;
  CV_r_DetailScale.mVarFloat = 2;
  mfLight(0, {0, 0, 0}, 8, {1, 1, 1}, DLF_DETAIL);
  // Triangle 0 near the light; triangle 1 at x 3..4: inside radius 8,
  // beyond s < 0 at radius 2.
  mfBatch(ef, {{2, 0, 0}, {0.5f, 0, 0}, {0, 0.5f, 0}, {3, 0, 0}, {4, 0, 0}, {4, 1, 0}}, {0, 1, 2, 3, 4, 5});
  ASSERT_EQ(gRB.mVertStride, 32);
  gRB.mDLightBits = 1;
  KorD3DSetRecording(1);
  mpR->mfRB_DynLM();
  EXPECT_EQ(mfCalls("DrawIndexedPrimitive"),
            (std::vector<std::string>{"DrawIndexedPrimitive 4 0 6 0 2", "DrawIndexedPrimitive 4 0 6 0 1"}));
  // Vertex 0 at x 2: pass 1 (r 8, scale 2): second := 2 x (0.3, 0.7), first
  // := (0.25, 0.5); pass 2 (r 2, scale 8): second := 8 x (0.25, 0.5), first
  // := (-0.5, 0.5).
  EXPECT_FLOAT_EQ(mfCoords(0)[0], -0.5f);
  EXPECT_FLOAT_EQ(mfCoords(0)[1], 0.5f);
  EXPECT_FLOAT_EQ(mfCoords(0)[2], 2.0f);
  EXPECT_FLOAT_EQ(mfCoords(0)[3], 4.0f);
  const uint8_t *c = mfVertex(0) + gRB.mOffsColor;
  EXPECT_EQ(c[0], 0x7F);
  EXPECT_EQ(c[1], 0x7F);
  EXPECT_EQ(c[2], 0x7F);
  EXPECT_EQ(c[3], 0);
  // Per pass: stages, detail on stage 0, the spot on stage 1, stage 0
  // written again as code 5, the draw, then stage 0 back and stage 1 off.
  std::vector<std::string> ops;
  for (const std::string &call : mfJournal()) {
    unsigned stage, state;
    if (sscanf(call.c_str(), "SetTextureStageState %u %u", &stage, &state) == 2 &&
        (state == D3DTSS_COLOROP || state == D3DTSS_ALPHAOP))
      ops.push_back(call);
    else if (call.compare(0, 20, "DrawIndexedPrimitive") == 0)
      ops.push_back("draw");
  }
  const std::vector<std::string> pass = {"SetTextureStageState 1 1 4", "SetTextureStageState 1 4 3",
                                         "SetTextureStageState 0 1 4", "draw",
                                         "SetTextureStageState 0 1 4", "SetTextureStageState 1 1 1",
                                         "SetTextureStageState 1 4 1"};
  std::vector<std::string> both = pass;
  both.insert(both.end(), pass.begin(), pass.end());
  EXPECT_EQ(ops, both);
  const KorD3DState *st = KorD3DGetState(mpR->mpDevice);
  EXPECT_EQ(st->renderStates[D3DRS_SRCBLEND], (DWORD)D3DBLEND_DESTCOLOR);
  EXPECT_EQ(st->renderStates[D3DRS_DESTBLEND], (DWORD)D3DBLEND_SRCCOLOR);
  EXPECT_EQ(mpR->mCurStage, 0);
  EXPECT_EQ(mpR->mStageColorOp[0], ECO_Modulate);

  // Without a detail texture nothing is drawn.
  ef->mpDetail = nullptr;
  gfRB_UnlockBuffers();
  mfBatch(ef, {{2, 0, 0}, {0.5f, 0, 0}, {0, 0.5f, 0}}, {0, 1, 2});
  gRB.mDLightBits = 1;
  KorD3DClearCalls();
  mpR->mfRB_DynLM();
  EXPECT_EQ(mfCalls("DrawIndexedPrimitive").size(), 0u);
  gfRB_UnlockBuffers();
  mpR->mfUnLock();
}

TEST_F(OverlaysTest, FogOverlayPaintsTheFogColourAndBlends)
{
  ASSERT_NO_FATAL_FAILURE(mfBeginFrame());
  SFogVolume fog;
  memset(&fog, 0, sizeof fog);
  fog.mColorPacked = 0xFF403020u;
  fog.mDensity = 1;
  struct Case
  {
    bool fogOnly;
    DWORD zfunc;
  } cases[] = {{false, D3DCMP_EQUAL}, {true, D3DCMP_LESSEQUAL}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fogOnly);
    SEffector *ef = mfEffector(c.fogOnly ? "Test/FogOnly" : "Test/Fogged", {RS_OPAQUE});
    if (c.fogOnly)
      ef->mFlags2 |= EF2_FOGONLY;
    mfBatch(ef, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {0, 1, 2, 2, 1, 3});
    gRB.mpFog = &fog;
    gRB.mFog = 1;
    KorD3DSetRecording(1);
    KorD3DClearCalls();
    mpR->mfRB_FogOverlay();
    for (int i = 0; i < 4; i++) {
      uint32_t packed;
      memcpy(&packed, mfVertex(i) + gRB.mOffsColor, 4);
      EXPECT_EQ(packed, 0xFF403020u) << i;
    }
    EXPECT_EQ(mfCalls("DrawIndexedPrimitive"), std::vector<std::string>{"DrawIndexedPrimitive 4 0 4 0 2"});
    const KorD3DState *st = KorD3DGetState(mpR->mpDevice);
    EXPECT_EQ(st->renderStates[D3DRS_SRCBLEND], (DWORD)D3DBLEND_SRCALPHA);
    EXPECT_EQ(st->renderStates[D3DRS_DESTBLEND], (DWORD)D3DBLEND_INVSRCALPHA);
    EXPECT_EQ(st->renderStates[D3DRS_ZFUNC], c.zfunc);
    gRB.mpFog = nullptr;
    gfRB_UnlockBuffers();
  }
  mpR->mfUnLock();
}

TEST_F(OverlaysTest, ParticlesArePackedAndDrawnWithinTheScratchArray)
{
  ASSERT_NO_FATAL_FAILURE(mfBeginFrame());
  struct Case
  {
    const char *name;
    int drawType;
    int particles;
    int bgra;
    std::vector<std::string> draws;
  } cases[] = {
    {"points", EPD_Points, 3, 1, {"DrawPrimitiveUP 1 3 p 24"}},
    {"lines", EPD_Lines, 3, 0, {"DrawPrimitiveUP 2 3 p 24"}},
    // 5000 points: a full array, then the rest.
    {"many points", EPD_Points, 5000, 1, {"DrawPrimitiveUP 1 4096 p 24", "DrawPrimitiveUP 1 904 p 24"}},
    // 3000 lines are 6000 vertices: 2048 lines, then 952.
    {"many lines", EPD_Lines, 3000, 1, {"DrawPrimitiveUP 2 2048 p 24", "DrawPrimitiveUP 2 952 p 24"}},
    // The array's edge: 4096 points or 2048 lines fill one draw, one more starts another.
    {"a full array of points", EPD_Points, 4096, 1, {"DrawPrimitiveUP 1 4096 p 24"}},
    {"one point more", EPD_Points, 4097, 1, {"DrawPrimitiveUP 1 4096 p 24", "DrawPrimitiveUP 1 1 p 24"}},
    {"a full array of lines", EPD_Lines, 2048, 1, {"DrawPrimitiveUP 2 2048 p 24"}},
    {"one line more", EPD_Lines, 2049, 1, {"DrawPrimitiveUP 2 2048 p 24", "DrawPrimitiveUP 2 1 p 24"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<SParticle> parts((size_t)c.particles);
    memset((void *)parts.data(), 0, parts.size() * sizeof(SParticle));
    for (int i = 0; i < c.particles; i++) {
      SParticle &p = parts[(size_t)i];
      p.mpNext = i + 1 < c.particles ? &parts[(size_t)i + 1] : nullptr;
      p.mPos = SVector3((float)i, 2, 3);
      p.mTrail[0] = SVector3((float)i, -2, -3);
      // Over 1 and below 0 are clamped.
      p.mColor = {1.5f, -0.2f, 0.5f, 1};
      p.mPrevColor = {0.2f, 0.4f, 0.6f, 0.8f};
    }
    SParticleSprayInfo info;
    memset((void *)&info, 0, sizeof info);
    info.mParticle.mDrawType = c.drawType;
    info.mpLive = parts.data();
    gbBGRA = c.bgra;
    KorD3DSetRecording(1);
    KorD3DClearCalls();
    EXPECT_EQ(mpR->mfDrawParticles(&info, 0), 1);
    EXPECT_EQ(mfCalls("DrawPrimitiveUP"), c.draws);
    EXPECT_EQ(KorD3DGetState(mpR->mpDevice)->vertexShader, 0x142u);
    // The last chunk's first particle: (A, R, G, B) = (255, 255, 0, 127)
    // with bgra, red and blue exchanged without; the previous colour
    // (0.2, 0.4, 0.6, 0.8) = (51, 102, 153, 204).
    const int first = c.drawType == EPD_Lines ? (c.particles > 2048 ? 2048 : 0) : (c.particles > 4096 ? 4096 : 0);
    if (c.drawType == EPD_Lines) {
      EXPECT_EQ(gScratchVerts[0].mColor, c.bgra ? 0xCC336699u : 0xCC996633u);
      EXPECT_FLOAT_EQ(gScratchVerts[0].y, -2.0f);
      EXPECT_EQ(gScratchVerts[1].mColor, c.bgra ? 0xFFFF007Fu : 0xFF7F00FFu);
      EXPECT_FLOAT_EQ(gScratchVerts[1].x, (float)first);
      EXPECT_FLOAT_EQ(gScratchVerts[1].y, 2.0f);
    } else {
      EXPECT_EQ(gScratchVerts[0].mColor, c.bgra ? 0xFFFF007Fu : 0xFF7F00FFu);
      EXPECT_FLOAT_EQ(gScratchVerts[0].x, (float)first);
      EXPECT_FLOAT_EQ(gScratchVerts[0].z, 3.0f);
    }
  }
  gbBGRA = 1;
  // Without a spray: 0 and no draw.
  KorD3DClearCalls();
  EXPECT_EQ(mpR->mfDrawParticles(nullptr, 0), 0);
  EXPECT_EQ(mfCalls("DrawPrimitiveUP").size(), 0u);
  mpR->mfUnLock();
}

// ---- pixels

class OverlayPixelsTest : public OverlaysTest
{
protected:
  OverlayPixelsTest() : OverlaysTest(1) {}
};

TEST_F(OverlayPixelsTest, AnAdditiveSpotBrightensTheLitQuadOnly)
{
  ASSERT_NO_FATAL_FAILURE(mfBeginFrame());
  // A white spot texture, so that the pass adds the vertex colour evenly.
  std::vector<uint8_t> white(16, 0xFF);
  mpR->mpDotTexture = D3D_CreateTexture("Test/Spot", 2, 2, FT_NOMIPS, white.data(), 0);
  SEffector *ef = mfEffector("Test/Spot", {RS_OPAQUE});
  ASSERT_TRUE(ef);
  // Grey 100 quads over pixels 0..31 and 32..63.
  const uint8_t grey[4] = {100, 100, 100, 255};
  CTestGeometry g;
  mfAddQuad(g, 0, 0, 32, 48, grey);
  mfAddQuad(g, 32, 0, 64, 48, grey);
  mfFill(ef, g);
  // The layer as the flush draws it.
  gfRB_BindBuffers();
  TDrawFunc f = mpR->mfGetDrawFunc(0);
  ASSERT_TRUE(f);
  EXPECT_EQ(reinterpret_cast<TLayerRoutine>(f)(&gRB.mpLayers[0]), D3D_OK);
  gfRB_SetVertexFormat(-1, ef);
  // A white light on the left quad (clip x -0.5), radius 0.6: the right
  // quad's vertices all lie beyond s < 0.
  mfLight(0, {-0.5f, 0, 0.5f}, 0.6f, {1, 1, 1});
  gRB.mDLightBits = 1;
  mpR->mfRB_DynLM();
  gfRB_UnlockBuffers();
  std::vector<uint8_t> px = mfPixels();
  // Lit: 100 x 1 + 100 x 1 (source DST_COLOR, destination ONE).
  EXPECT_TRUE(mfPixelIs(px, 16, 24, 200, 200, 200)) << mfPixelText(px, 16, 24);
  EXPECT_TRUE(mfPixelIs(px, 48, 24, 100, 100, 100)) << mfPixelText(px, 48, 24);
  mpR->mfUnLock();
}

} // namespace
