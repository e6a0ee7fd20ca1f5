// The layer draw routines on the stand-in: which routine each vertex kind
// gets, the device calls of each (state, stage colour operations through
// their cache, binds, draws), the skip rules, the animated draw ranges, the
// two-unit and hardware routines' stage reset on every way out, and pixels
// of a one-unit and a two-unit quad.
#include <cstring>

#include "CObject.h"
#include "HWPrograms.h"
#include "LayersD3DSupport.h"
#include "REPolyBlend.h"
#include "TestGeometry.h"
#include "WorldWalk.h"

namespace {

typedef int (*TLayerRoutine)(SEfLayer *layer);

int sRun(CRender3DD3D *r, int kind, SEfLayer *layer)
{
  TDrawFunc f = r->mfGetDrawFunc(kind);
  return f ? reinterpret_cast<TLayerRoutine>(f)(layer) : -12345;
}

// A pixel shader that records its selections and selects a handle on the device.
class CRecordingShader : public CPShader
{
public:
  std::vector<int> mSets;
  int mfSet(int on) override
  {
    mSets.push_back(on);
    if (gRendererD3D && gRendererD3D->mpDevice)
      gRendererD3D->mpDevice->SetPixelShader(on ? 7 : 0);
    return 1;
  }
};

const char *const kDraw1 = "DrawIndexedPrimitive 4 0 4 0 2";

class LayerRoutinesTest : public LayersD3DTest
{
protected:
  void SetUp() override
  {
    LayersD3DTest::SetUp();
    mpTex = mfTexture("Test/Layer0", 0xFF0000FFu);
    mpTex2 = mfTexture("Test/Layer1", 0xFF00FF00u);
    ASSERT_TRUE(mpTex && mpTex2);
    mfBindQuads({{-1, -1, 0, 1, 0.5f, 0xFFFFFFFFu}});
    KorD3DSetRecording(1);
  }
  // The renderer's caches as a fresh case expects them: the set-up's state
  // word, stage 0 showing code 3 (so that any other code is written), stage
  // 1 off, nothing bound.
  void mfFresh()
  {
    mpR->mState = 0x10100;
    mpR->mStageColorOp[0] = ECO_Modulate4X;
    mpR->mStageColorOp[1] = 0;
    mpR->mCurStage = 0;
    for (SStageTexD3D &s : mpR->mStageTex)
      s.mBoundKey = -1;
    KorD3DClearCalls();
  }
  STexPic *mpTex = nullptr, *mpTex2 = nullptr;
};

TEST_F(LayerRoutinesTest, EachVertexKindGetsItsRoutine)
{
  // One unit of colour op Modulate2X; the layer's state is additive, its
  // portal state alpha-blended.
  SShadeLayer *layer = mfLayer({mpTex}, 0x10122, ECO_Modulate2X);
  layer->mPortalState = 0x10165;
  const std::vector<std::string> additive = {"SetRenderState 27 1", "SetRenderState 19 2", "SetRenderState 20 2"};
  const std::vector<std::string> alpha = {"SetRenderState 27 1", "SetRenderState 19 5", "SetRenderState 20 6"};
  auto join = [](std::vector<std::string> a, const std::vector<std::string> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case
  {
    int kind;
    std::vector<std::string> calls;
  } cases[] = {
    // State, stage 0 from the unit's code, bind, draw.
    {0, join(additive, {"SetTextureStageState 0 1 5", "SetTexture 0 p", kDraw1})},
    // Bind with the portal state, then that state.
    {1, join({"SetTexture 0 p"}, join(alpha, {kDraw1}))},
    {2, {}},
    {3, {}},
    // No colour operation.
    {4, join(additive, {"SetTexture 0 p", kDraw1})},
    // Stage 0 modulate whatever the unit says.
    {5, join({"SetTextureStageState 0 1 4"}, join(additive, {"SetTexture 0 p", kDraw1}))},
    // Both stages modulate, stage 1 alpha from the diffuse colour, then stage 1 off again.
    {6, join(additive, {"SetTextureStageState 0 1 4", "SetTextureStageState 1 1 4", "SetTextureStageState 1 4 3",
                        "SetTexture 0 p", kDraw1, "SetTextureStageState 1 1 1", "SetTextureStageState 1 4 1"})},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind));
    mfFresh();
    EXPECT_EQ(sRun(mpR, c.kind, layer), D3D_OK);
    EXPECT_EQ(mfCalls(), c.calls);
  }
  EXPECT_EQ(mpR->mfGetDrawFunc(7), nullptr);
  EXPECT_EQ(mpR->mfGetDrawFunc(-1), nullptr);
}

TEST_F(LayerRoutinesTest, ColourOpCodesGoThroughTheStageCache)
{
  struct Case
  {
    int code;
    DWORD op;
  } cases[] = {
    {0, D3DTOP_DISABLE},     {1, D3DTOP_MODULATE},   {2, D3DTOP_MODULATE2X}, {3, D3DTOP_MODULATE4X},
    {4, D3DTOP_BLENDDIFFUSEALPHA}, {5, D3DTOP_MODULATE}, {6, D3DTOP_ADD}, {7, D3DTOP_ADDSIGNED},
    {8, D3DTOP_MODULATE}, // AddSigned2X
    {9, D3DTOP_BUMPENVMAP},  {10, D3DTOP_SELECTARG1}, {11, D3DTOP_MODULATE}, {200, D3DTOP_MODULATE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("code " + std::to_string(c.code));
    SShadeLayer *layer = mfLayer({mpTex}, 0x10100, c.code);
    mfFresh();
    mpR->mStageColorOp[0] = 0xEE;
    sRun(mpR, 0, layer);
    std::vector<std::string> calls = mfCalls();
    const std::string want = "SetTextureStageState 0 1 " + std::to_string(c.op);
    EXPECT_EQ(mfCount(calls, "SetTextureStageState 0 1 "), 1);
    EXPECT_TRUE(mfHas(calls, want)) << want;
    EXPECT_EQ(mpR->mStageColorOp[0], (uint8_t)c.code);
    // The same code again reaches the device no more.
    KorD3DClearCalls();
    sRun(mpR, 0, layer);
    EXPECT_EQ(mfCount(mfCalls(), "SetTextureStageState 0 1 "), 0);
    EXPECT_EQ(mfCount(mfCalls(), "DrawIndexedPrimitive"), 1);
  }
}

TEST_F(LayerRoutinesTest, TwoUnitsDrawInOnePassAndPutStageOneBack)
{
  const std::vector<std::string> head = {"SetTextureStageState 0 1 4", "SetTextureStageState 1 1 4",
                                         "SetTextureStageState 1 4 3", "SetRenderState 7 1"};
  const std::vector<std::string> tail = {"SetTextureStageState 1 1 1", "SetTextureStageState 1 4 1"};
  struct Case
  {
    const char *name;
    STexPic *unit0, *unit1;
    int kind;
    std::vector<std::string> middle;
  } cases[] = {
    // Depth write without blend whatever the layer's state; unit i on stage i.
    {"both", mpTex, mpTex2, 0, {"SetTexture 0 p", "SetTexture 1 p", kDraw1}},
    {"screen", mpTex, mpTex2, 4, {"SetTexture 0 p", "SetTexture 1 p", kDraw1}},
    // A unit that shows nothing: no draw, stage 1 off all the same.
    {"second empty", mpTex, nullptr, 0, {"SetTexture 0 p"}},
    {"first empty", nullptr, mpTex2, 0, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SShadeLayer *layer = mfLayer({c.unit0, c.unit1}, 0x10122, ECO_Add);
    mfFresh();
    sRun(mpR, c.kind, layer);
    std::vector<std::string> want = head;
    want.insert(want.end(), c.middle.begin(), c.middle.end());
    want.insert(want.end(), tail.begin(), tail.end());
    EXPECT_EQ(mfCalls(), want);
    EXPECT_EQ(mpR->mCurStage, 0);
    EXPECT_EQ(mpR->mStageColorOp[1], 0);
    EXPECT_EQ(mpR->mState, 0x100u);
  }
}

TEST_F(LayerRoutinesTest, ThreeUnitsDrawTheBaseTexture)
{
  SShadeLayer *layer = mfLayer({mpTex, mpTex2, mpTex2}, 0x10100, ECO_Modulate);
  mfFresh();
  EXPECT_EQ(sRun(mpR, 0, layer), D3D_OK);
  std::vector<std::string> calls = mfCalls();
  EXPECT_EQ(mfCount(calls, "DrawIndexedPrimitive"), 1);
  EXPECT_EQ(mfCount(calls, "SetTexture 1"), 0);
}

TEST_F(LayerRoutinesTest, PortalsSkipLightmapLayers)
{
  SShadeLayer *layer = mfLayer({mpTex}, 0x10100);
  layer->mTexLayers[0]->mbLightmap = 1;
  mfFresh();
  EXPECT_EQ(sRun(mpR, 1, layer), 0);
  EXPECT_EQ(mfCalls(), std::vector<std::string>{});
  // The ordinary routine still draws it.
  EXPECT_EQ(sRun(mpR, 0, layer), D3D_OK);
  EXPECT_EQ(mfCount(mfCalls(), "DrawIndexedPrimitive"), 1);
}

TEST_F(LayerRoutinesTest, OwnedFogLayersAreSkippedWhileTheFirstLayerFades)
{
  // The batch's layers are the fog copies; copy 1 is one the batch appended.
  SEfLayer &own = gRBFogLayers[1];
  own.mfAddTexLayers(1);
  own.mTexLayers[0]->mpTexPic = mpTex;
  own.mState = 0x10165;
  own.mCloudsSpeed = 1;
  gRB.mpLayers = gRBFogLayers;
  gRB.mNumLayers = 2;
  struct Case
  {
    int kind;
    int faded;
    bool drawn;
  } cases[] = {
    {0, 1, false}, {1, 1, false}, {5, 1, false}, {4, 1, true}, // the screen routine has no skip rule
    {0, 0, true},  {1, 0, true},  {5, 0, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind) + " faded " + std::to_string(c.faded));
    gRB.mbFogDone = c.faded;
    mfFresh();
    sRun(mpR, c.kind, &own);
    EXPECT_EQ(mfCount(mfCalls(), "DrawIndexedPrimitive"), c.drawn ? 1 : 0);
  }
  own.mfRelease();
  own.mCloudsSpeed = 0;
}

TEST_F(LayerRoutinesTest, FinishedClientEffectObjectsAreNotDrawn)
{
  SEffector *ef = mfEffector();
  ASSERT_TRUE(ef);
  gRB.mpEffector = ef;
  CTestGeometry element;
  alignas(16) static uint8_t object[sizeof(CCObject)];
  memset(object, 0, sizeof object);
  CCObject *o = reinterpret_cast<CCObject *>(object);
  gCurObject = o;
  SShadeLayer *layer = mfLayer({mpTex}, 0x10100);
  struct Case
  {
    bool clientEffect;
    int finished;
    bool drawn;
  } cases[] = {
    {false, 1, true}, {true, 1, false}, {true, 0, true}, {true, 2, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.clientEffect) + " " + std::to_string(c.finished));
    ef->mpClientEffect = c.clientEffect ? &element : nullptr;
    o->mbFinished = c.finished;
    mfFresh();
    sRun(mpR, 0, layer);
    EXPECT_EQ(mfCount(mfCalls(), "DrawIndexedPrimitive"), c.drawn ? 1 : 0);
  }
  ef->mpClientEffect = nullptr;
}

TEST_F(LayerRoutinesTest, AnimatedTexturesDrawTheirMergedRanges)
{
  // Four quads: texture A chains quads 0, 1 and 3 (0 and 1 follow one
  // another and merge), texture B quad 2; slot 2 is empty and ends the row.
  mfBindQuads({{-1, -1, -0.5f, 1, 0.5f, 0xFFFFFFFFu},
               {-0.5f, -1, 0, 1, 0.5f, 0xFFFFFFFFu},
               {0, -1, 0.5f, 1, 0.5f, 0xFFFFFFFFu},
               {0.5f, -1, 1, 1, 0.5f, 0xFFFFFFFFu}});
  std::vector<float> normals(4 * 16, 0.0f);
  auto word = [&](int v, int32_t w) { memcpy(&normals[4 * (size_t)v + 3], &w, 4); };
  auto range = [&](int q, int next) {
    word(4 * q, 4);
    word(4 * q + 1, 6 * q);
    word(4 * q + 2, 6);
    word(4 * q + 3, next);
  };
  range(0, 4);
  range(1, 12);
  range(3, 0);
  range(2, 0);
  gRB.mpNormals = normals.data();
  STexPic *a = mfTexture("Test/AnimA", 0xFF0000FFu), *b = mfTexture("Test/AnimB", 0xFFFF0000u);
  STexPic *late = mfTexture("Test/AnimLate", 0xFFFFFFFFu);
  a->mAnimQuadFirst = 0;
  b->mAnimQuadFirst = 8;
  late->mAnimQuadFirst = 0;
  SShadeLayer *layer = mfLayer({a}, 0x810100);
  gRB.mpLayers = layer;
  gRB.mNumLayers = 1;
  memset(gBlendSlots, 0, sizeof gBlendSlots);
  gBlendSlots[0][0] = a;
  gBlendSlots[0][1] = b;
  gBlendSlots[0][3] = late;
  mfFresh();
  EXPECT_EQ(sRun(mpR, 5, layer), D3D_OK);
  std::vector<std::string> draws;
  for (const std::string &c : mfCalls())
    if (c.compare(0, 20, "DrawIndexedPrimitive") == 0)
      draws.push_back(c);
  // (triangle list, first vertex, vertex count, first index, triangles)
  EXPECT_EQ(draws, (std::vector<std::string>{"DrawIndexedPrimitive 4 0 8 0 4", "DrawIndexedPrimitive 4 12 4 18 2",
                                             "DrawIndexedPrimitive 4 8 4 12 2"}));
  EXPECT_EQ(mfCount(mfCalls(), "SetTexture 0 p"), 2);

  // A chain that turns back ends: quad 1 names quad 0 as its next.
  range(1, 0);
  word(4 * 1 + 3, 0);
  range(0, 4);
  word(4 + 3, 0);
  memset(gBlendSlots, 0, sizeof gBlendSlots);
  gBlendSlots[0][0] = a;
  KorD3DClearCalls();
  EXPECT_EQ(sRun(mpR, 5, layer), D3D_OK);
  EXPECT_EQ(mfCount(mfCalls(), "DrawIndexedPrimitive"), 1);
  gRB.mpNormals = nullptr;
  memset(gBlendSlots, 0, sizeof gBlendSlots);
}

TEST_F(LayerRoutinesTest, HardwareLayersSelectTheirShaderAndPutEverythingBack)
{
  CRecordingShader shader;
  SShadeLayer *layer = mfLayer({mpTex, mpTex2}, 0x10100);
  layer->mpPShader = &shader;
  mfFresh();
  EXPECT_EQ(sRun(mpR, 6, layer), D3D_OK);
  EXPECT_EQ(mfCalls(), (std::vector<std::string>{"SetTextureStageState 0 1 4", "SetTextureStageState 1 1 4",
                                                 "SetTextureStageState 1 4 3", "SetTexture 0 p", "SetTexture 1 p",
                                                 "SetPixelShader 7", kDraw1, "SetPixelShader 0",
                                                 "SetTextureStageState 1 1 1", "SetTextureStageState 1 4 1"}));
  EXPECT_EQ(shader.mSets, (std::vector<int>{1, 0}));
  EXPECT_EQ(mpR->mCurStage, 0);
  EXPECT_EQ(mpR->mStageColorOp[1], 0);
}

TEST_F(LayerRoutinesTest, DrawFailuresAreReportedAndLeaveNoShaderSelected)
{
  struct Case
  {
    int kind;
    int units;
    const char *message;
  } cases[] = {
    {0, 1, "CRender3DD3D::mfRenderEffector: DrawIndexedPrimitive error"},
    {4, 1, "CRender3DD3D::mfRenderScreenEffector: DrawIndexedPrimitive error"},
    {1, 1, "CRender3DD3D::mfRenderPortalEffector: DrawIndexedPrimitive error"},
    {5, 1, "CRender3DD3D::mfRenderAnimEffector: DrawIndexedPrimitive error"},
    {0, 2, "CRender3DD3D::mfMTDrawMesh: DrawIndexedPrimitive error"},
    {6, 2, "CRender3DD3D::mfMTDrawMeshHW: DrawIndexedPrimitive error"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    if (!mpR->mpDevice) {
      // The last case's error released the device: make it again.
      mfReleaseBuffers();
      ASSERT_EQ(mfSetRes(), 1);
      mpR->mpDevice->BeginScene();
      mpTex = mfTexture("Test/Layer0", 0xFF0000FFu);
      mpTex2 = mfTexture("Test/Layer1", 0xFF00FF00u);
      mfBindQuads({{-1, -1, 0, 1, 0.5f, 0xFFFFFFFFu}});
    }
    CRecordingShader shader;
    SShadeLayer *layer = c.units == 2 ? mfLayer({mpTex, mpTex2}, 0x10100) : mfLayer({mpTex}, 0x10100);
    layer->mpPShader = &shader;
    mfFresh();
    host().mLog.mEntries.clear();
    KorD3DFailCall("DrawIndexedPrimitive", D3DERR_INVALIDCALL, 1);
    EXPECT_EQ(sRun(mpR, c.kind, layer), D3DERR_INVALIDCALL);
    EXPECT_EQ(gLastDrawResult, D3DERR_INVALIDCALL);
    EXPECT_TRUE(mfLogHas(c.message)) << host().mLog.mfAll();
    // The error released the device; nothing was called on it afterwards.
    EXPECT_EQ(mpR->mpDevice, nullptr);
    if (c.kind == 6) {
      EXPECT_EQ(shader.mSets, (std::vector<int>{1, 0}));
    }
    layer->mpPShader = nullptr;
  }
}

TEST_F(LayerRoutinesTest, NothingIsDrawnWithoutADeviceOrALayer)
{
  SShadeLayer *layer = mfLayer({mpTex}, 0x10100);
  for (int kind = 0; kind <= 6; kind++) {
    SCOPED_TRACE(kind);
    mfFresh();
    EXPECT_EQ(sRun(mpR, kind, nullptr), 0);
    EXPECT_EQ(mfCalls(), std::vector<std::string>{});
  }
  // An empty batch draws nothing either.
  gRB.mNumIndices = 2;
  mfFresh();
  EXPECT_EQ(sRun(mpR, 0, layer), 0);
  EXPECT_EQ(mfCount(mfCalls(), "DrawIndexedPrimitive"), 0);
}

// ---- pixels

class LayerPixelsTest : public LayersD3DTest
{
protected:
  void SetUp() override
  {
    mbDraw = 1;
    LayersD3DTest::SetUp();
  }
};

TEST_F(LayerPixelsTest, OneAndTwoUnitQuadsShowTheirTexels)
{
  IDirect3DDevice8 *d = mpR->mpDevice;
  // Unit textures: orange (255, 128, 0) and grey 128.
  STexPic *orange = mfTexture("Test/Orange", 0xFFFF8000u);
  STexPic *grey = mfTexture("Test/Grey", 0xFF808080u);
  d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
  // Left half: orange under a white vertex colour.
  mfBindQuads({{-1, -1, 0, 1, 0.5f, 0xFFFFFFFFu}});
  SShadeLayer *one = mfLayer({orange}, 0x10100, ECO_Modulate);
  EXPECT_EQ(sRun(mpR, 0, one), D3D_OK);
  // Right half: orange x grey x a vertex colour of (255, 255, 128).
  mfBindQuads({{0, -1, 1, 1, 0.5f, 0xFFFFFF80u}});
  SShadeLayer *two = mfLayer({orange, grey}, 0x10100, ECO_Modulate);
  EXPECT_EQ(sRun(mpR, 0, two), D3D_OK);
  std::vector<uint8_t> frame = mfPresent();
  mfExpectPixel(frame, 16, 24, 255, 128, 0);
  // 255 x 128/255 = 128 red, 128 x 128/255 = 64 green, blue 0.
  mfExpectPixel(frame, 48, 24, 128, 64, 0);
}

} // namespace
