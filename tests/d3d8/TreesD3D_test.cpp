// Trees in the Direct3D package: the buffers a small bark element and a leaf
// element make (sizes, bytes, list), their draw calls and pixels, injected
// creation and lock failures, and buffers made again on a new device.
#include <cstring>

#include "ElementsD3DSupport.h"
#include "RETree.h"

namespace {

const char kRE[] = "RenderDll\\KorD3D8_dll\\D3DRenderRE";

class TreesD3DTest : public ElementsD3DTest
{
protected:
  // One strip of four: the square [-5, 5] x [-5, 5] at eye z -10 (a
  // quarter of the view each way, pixels 16..47 x 12..35).
  CREBranches *mfBark()
  {
    CREBranches *b = new CREBranches(nullptr, 1);
    const float xy[4][2] = {{-5, -5}, {-5, 5}, {5, -5}, {5, 5}};
    for (int i = 0; i < 4; i++) {
      EXPECT_EQ(b->mfAddVertex(SVector3(0, 0, 1), STexCoord2{xy[i][0] / 10 + 0.5f, xy[i][1] / 10 + 0.5f},
                               SVector3(xy[i][0], xy[i][1], -10), 1),
                i);
      b->mBranchIndices.Add(i);
    }
    return b;
  }
  // One leaf of size 4 turned to face the viewer: the square [-4, 4]^2 at
  // eye z -10, all four vertices coloured.
  CRELeaves *mfLeaf(uint32_t color)
  {
    CRELeaves *l = new CRELeaves(nullptr, 7, 4.0f);
    SMatrix44 frame = {};
    frame[2] = 1;                      // local x -> z
    frame[4] = 1;                      // local y -> x
    frame[9] = 1;                      // local z -> y
    frame[13] = -4, frame[14] = -10;   // lift by -h, push to z -10
    frame[15] = 1;
    EXPECT_TRUE(l->mfAddLeaf(frame, 1));
    for (int i = 0; i < 4; i++)
      l->mLeafColors[i] = color;
    return l;
  }
};

TEST_F(TreesD3DTest, BarkBuffersHoldTheVerticesAndTheList)
{
  CREBranches *b = mfBark();
  b->mfBuildGeometry();
  // 4 vertices x 32 bytes, XYZ | NORMAL | TEX1, default pool; 6 indices x 2.
  EXPECT_EQ(mfCalls("CreateVertexBuffer"), (std::vector<std::string>{"CreateVertexBuffer 128 8 274 0 p"}));
  EXPECT_EQ(mfCalls("CreateIndexBuffer"), (std::vector<std::string>{"CreateIndexBuffer 12 8 101 0 p"}));
  ASSERT_TRUE(b->mpVertexBuffer && b->mpIndexBuffer);
  auto *vb = static_cast<IDirect3DVertexBuffer8 *>(b->mpVertexBuffer);
  auto *ib = static_cast<IDirect3DIndexBuffer8 *>(b->mpIndexBuffer);
  BYTE *p = nullptr;
  ASSERT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK);
  float v[8];
  memcpy(v, p + 32 * 3, sizeof v);
  vb->Unlock();
  // Vertex 3: position, normal, coordinates.
  const float want[8] = {5, 5, -10, 0, 0, 1, 1, 1};
  for (int i = 0; i < 8; i++)
    EXPECT_FLOAT_EQ(v[i], want[i]) << i;
  ASSERT_EQ(ib->Lock(0, 0, &p, 0), D3D_OK);
  uint16_t idx[6];
  memcpy(idx, p, sizeof idx);
  ib->Unlock();
  EXPECT_EQ(std::vector<uint16_t>(idx, idx + 6), (std::vector<uint16_t>{0, 1, 2, 3, 2, 1}));
  delete b;
  EXPECT_EQ(mfLive().vertexBuffers + mfLive().indexBuffers, 0);
}

TEST_F(TreesD3DTest, LeafBufferCarriesColourAndTheLeafNormal)
{
  CRELeaves *l = mfLeaf(0xFF00FF00u);
  l->mfBuildGeometry();
  EXPECT_EQ(mfCalls("CreateVertexBuffer"), (std::vector<std::string>{"CreateVertexBuffer 144 8 338 0 p"}));
  EXPECT_EQ(mfCalls("CreateIndexBuffer"), (std::vector<std::string>{"CreateIndexBuffer 12 8 101 0 p"}));
  BYTE *p = nullptr;
  auto *vb = static_cast<IDirect3DVertexBuffer8 *>(l->mpVertexBuffer);
  ASSERT_TRUE(vb);
  ASSERT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK);
  // Vertex 2 (local corner (0, 4, 8)): at (4, 4, -10), the normal is the
  // frame's first row (0, 0, 1), then the colour, then coordinates (0, 0).
  float pos[6], tc[2];
  uint32_t color;
  memcpy(pos, p + 36 * 2, 24);
  memcpy(&color, p + 36 * 2 + 24, 4);
  memcpy(tc, p + 36 * 2 + 28, 8);
  vb->Unlock();
  const float want[6] = {4, 4, -10, 0, 0, 1};
  for (int i = 0; i < 6; i++)
    EXPECT_FLOAT_EQ(pos[i], want[i]) << i;
  EXPECT_EQ(color, 0xFF00FF00u);
  EXPECT_FLOAT_EQ(tc[0], 0);
  EXPECT_FLOAT_EQ(tc[1], 0);
  delete l;
}

TEST_F(TreesD3DTest, BarkAndLeafDrawAtTheirPlaces)
{
  SEfLayer *green = mfLayer("Test/Green", 0, 255, 0);
  SEfLayer *white = mfLayer("Test/White", 255, 255, 255);
  mpR->mfSetCull(2);
  CREBranches *b = mfBark();
  b->mfBuildGeometry();
  KorD3DClearCalls();
  b->mfDraw(nullptr, green);
  std::vector<std::string> calls = mfCalls("Set");
  std::vector<std::string> tail(calls.end() - 3, calls.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"SetVertexShader 274", "SetStreamSource 0 p 32", "SetIndices p 0"}));
  EXPECT_EQ(mfCalls("DrawIndexedPrimitive"), (std::vector<std::string>{"DrawIndexedPrimitive 4 0 4 0 2"}));
  // The square covers pixels 16..47 x 12..35.
  mfExpectPixel(32, 24, {0, 255, 0}, "bark centre");
  mfExpectPixel(17, 13, {0, 255, 0}, "bark corner");
  mfExpectPixel(10, 24, {0, 0, 255}, "left of the bark");
  mfExpectPixel(32, 40, {0, 0, 255}, "below the bark");

  // The leaf, red through a white texture, in front of nothing: clear first.
  mpR->mpDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FFu, 1.0f, 0);
  CRELeaves *l = mfLeaf(0xFFFF0000u);
  l->mfBuildGeometry();
  KorD3DClearCalls();
  l->mfDraw(nullptr, white);
  calls = mfCalls("Set");
  tail.assign(calls.end() - 3, calls.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"SetStreamSource 0 p 36", "SetIndices p 0", "SetVertexShader 338"}));
  EXPECT_EQ(mfCalls("DrawIndexedPrimitive"), (std::vector<std::string>{"DrawIndexedPrimitive 4 0 4 0 2"}));
  // [-4, 4] at -10: pixels 19..44 x 14..33.
  mfExpectPixel(32, 24, {255, 0, 0}, "leaf centre");
  mfExpectPixel(16, 24, {0, 0, 255}, "left of the leaf");
  delete l;
  delete b;
}

TEST_F(TreesD3DTest, ColourOperationGoesThroughTheCache)
{
  SEfLayer *green = mfLayer("Test/Green", 0, 255, 0);
  CREBranches *b = mfBark();
  b->mfBuildGeometry();
  mpR->mStageColorOp[0] = 0;
  KorD3DClearCalls();
  b->mfDraw(nullptr, green);
  EXPECT_EQ(mfCalls("SetTextureStageState 0 1 "), (std::vector<std::string>{"SetTextureStageState 0 1 4"}));
  EXPECT_EQ(mpR->mStageColorOp[0], 1);
  KorD3DClearCalls();
  b->mfDraw(nullptr, green);
  EXPECT_TRUE(mfCalls("SetTextureStageState 0 1 ").empty());
  EXPECT_EQ(mfCalls("DrawIndexedPrimitive").size(), 1u);
  delete b;
}

TEST_F(TreesD3DTest, FailedCreationOrLockIsReportedAndDrawsNothing)
{
  SEfLayer *green = mfLayer("Test/Green", 0, 255, 0);
  const struct
  {
    const char *mCall;
    bool mLeaves;
    const char *mExpr;
    int mLine;
  } cases[] = {
      {"CreateVertexBuffer", false, "(hr == D3D_OK) && (pVB)", 85},
      {"CreateIndexBuffer", false, "(hr == D3D_OK) && (pIB)", 89},
      {"VB.Lock", false, "hr == D3D_OK", 93},
      {"IB.Lock", false, "hr == D3D_OK", 110},
      {"CreateVertexBuffer", true, "(hr == D3D_OK) && (pVB)", 204},
      {"CreateIndexBuffer", true, "(hr == D3D_OK) && (pIB)", 208},
      {"VB.Lock", true, "hr == D3D_OK", 211},
      {"IB.Lock", true, "hr == D3D_OK", 228},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.mCall) + (c.mLeaves ? " leaves" : " bark"));
    KorD3DFailCall(c.mCall, D3DERR_OUTOFVIDEOMEMORY, 1);
    CREBase *e;
    if (c.mLeaves) {
      CRELeaves *l = mfLeaf(0xFFFFFFFFu);
      l->mfBuildGeometry();
      EXPECT_FALSE(l->mpVertexBuffer || l->mpIndexBuffer);
      e = l;
    } else {
      CREBranches *b = mfBark();
      b->mfBuildGeometry();
      EXPECT_FALSE(b->mpVertexBuffer || b->mpIndexBuffer);
      e = b;
    }
    EXPECT_TRUE(mfErrorHas(mfAssertText(c.mExpr, kRE, c.mLine))) << host().mLog.mfAll();
    EXPECT_EQ(mfLive().vertexBuffers + mfLive().indexBuffers, 0);
    KorD3DClearCalls();
    e->mfDraw(nullptr, green);
    EXPECT_TRUE(mfCalls("DrawIndexedPrimitive").empty());
    delete e;
    host().mLog.mEntries.clear();
  }
}

TEST_F(TreesD3DTest, BuffersAreMadeAgainOnANewDevice)
{
  SEfLayer *green = mfLayer("Test/Green", 0, 255, 0);
  CREBranches *b = mfBark();
  b->mfBuildGeometry();
  ASSERT_EQ(mfLive().vertexBuffers, 1);
  // The device goes: the buffers go first, the arrays stay.
  mpR->mpDevice->EndScene();
  mpR->mfUnSetRes();
  EXPECT_EQ(mfLive().vertexBuffers + mfLive().indexBuffers, 0);
  EXPECT_FALSE(b->mpVertexBuffer || b->mpIndexBuffer);
  ASSERT_EQ(mfSetRes(), 1);
  mfBeginScene();
  green = mfLayer("Test/Green2", 0, 255, 0);
  mpR->mfSetCull(2);
  KorD3DClearCalls();
  b->mfDraw(nullptr, green);
  EXPECT_EQ(mfCalls("CreateVertexBuffer").size(), 1u);
  EXPECT_EQ(mfCalls("DrawIndexedPrimitive").size(), 1u);
  mfExpectPixel(32, 24, {0, 255, 0}, "bark on the new device");
  delete b;
}

} // namespace
