// The Direct3D renderer opened windowed (64 x 48) on the stand-in, with
// identity transforms, so that a test can put a batch into the render buffer
// at a known place and read back the journal or the pixels. Quads are given in
// window pixels (x right, y down) and become positions in the device's clip
// space at depth 0.5. Colours are given R, G, B, A: the client colours keep
// that order, the vertex buffer gets the package's B, G, R, A (gbBGRA is set
// as the package entry sets it).
#pragma once

#include <cstring>
#include <vector>

#include "D3DTestSupport.h"
#include "EfRecords.h"
#include "Frame.h"
#include "Effector.h"
#include "RBBatch.h"
#include "RenderBuffer.h"
#include "RenderBufferD3D.h"
#include "TestGeometry.h"

class D3DBatchTest : public D3DTest
{
protected:
  enum { W = 64, H = 48 };

  // Pixel tests turn drawing on before the device is made.
  explicit D3DBatchTest(int drawing = 0) : mDrawing(drawing) {}

  void SetUp() override
  {
    D3DTest::SetUp();
    mSavedBGRA = gbBGRA;
    gbBGRA = 1;
    host().mfSetDataFolder(gfBinDir() + "/../data");
    KorD3DSetDrawing(mDrawing);
    mfBeforeOpen();
    ASSERT_EQ(mpR->mfOpen("batch"), 1) << host().mLog.mfAll();
    mbOpened = true;
    ASSERT_NE(gRB.mpStaticIB, nullptr);
  }
  void TearDown() override
  {
    if (mbOpened && mpR)
      mpR->mfClose(0);
    mbOpened = false;
    gbBGRA = mSavedBGRA;
    D3DTest::TearDown();
  }

  // What a fixture sets in the host before the renderer opens.
  virtual void mfBeforeOpen() {}

  // The frame's begin, identity world, view and projection, no texture on
  // stage 0 (it samples white), a clear to black.
  void mfBeginFrame()
  {
    ASSERT_EQ(mpR->mfLock(0, 0, 0, 0), 1);
    D3DMATRIX identity;
    memset(&identity, 0, sizeof identity);
    identity.m[0][0] = identity.m[1][1] = identity.m[2][2] = identity.m[3][3] = 1;
    for (D3DTRANSFORMSTATETYPE t : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION})
      mpR->mpDevice->SetTransform(t, &identity);
    mpR->mfBindTexture(0, 0);
    mpR->mpDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  }

  // A world effector (format 0, no culling) with one layer per state word.
  SEffector *mfEffector(const char *name, const std::vector<uint32_t> &states)
  {
    return gfTestEffector(name, states, mpR->mpWhiteTexture);
  }

  // A quad over the window pixels [x0, x1) x [y0, y1) in the colour r, g, b, a.
  static void mfAddQuad(CTestGeometry &g, float x0, float y0, float x1, float y1, const uint8_t rgba[4])
  {
    uint32_t b = (uint32_t)g.mVerts.size();
    const float c[4][4] = {{x0, y0, 0, 0}, {x1, y0, 1, 0}, {x1, y1, 1, 1}, {x0, y1, 0, 1}};
    for (auto &k : c) {
      STestVert v = {2 * k[0] / W - 1, 1 - 2 * k[1] / H, 0.5f, {rgba[0], rgba[1], rgba[2], rgba[3]},
                     k[2],             k[3],             k[2], k[3]};
      g.mVerts.push_back(v);
    }
    for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u})
      g.mIndices.push_back(b + i);
  }

  // Starts a batch for the effector and lets the element fill it.
  void mfFill(SEffector *ef, CTestGeometry &g, int fog = 0)
  {
    gfRB_Start(ef, fog);
    mfAppend(g);
  }
  // Appends the element to the open batch, its vertex colours in the
  // package's order as the common element code writes them.
  static void mfAppend(CTestGeometry &g)
  {
    int first = gRB.mNumVerts;
    g.mfPrepare();
    for (int i = first; i < gRB.mNumVerts && gRB.mpVertBase; i++) {
      uint8_t *c = gRB.mpVertBase + (size_t)i * (size_t)gRB.mVertStride + gRB.mOffsColor;
      uint8_t t = c[0];
      c[0] = c[2];
      c[2] = t;
    }
  }

  // The back buffer as R, G, B, 0 bytes, rows from the top.
  std::vector<uint8_t> mfPixels()
  {
    std::vector<uint8_t> px((size_t)W * H * 4);
    EXPECT_EQ(mpR->mfReadPixels(px.data()), 0);
    return px;
  }
  // Whether the pixel at (x, y) is r, g, b within the tolerance.
  static bool mfPixelIs(const std::vector<uint8_t> &px, int x, int y, int r, int g, int b, int tolerance = 3)
  {
    const uint8_t *p = &px[((size_t)y * W + x) * 4];
    return abs(p[0] - r) <= tolerance && abs(p[1] - g) <= tolerance && abs(p[2] - b) <= tolerance;
  }
  static std::string mfPixelText(const std::vector<uint8_t> &px, int x, int y)
  {
    const uint8_t *p = &px[((size_t)y * W + x) * 4];
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
  }

  int mDrawing;
  bool mbOpened = false;
  int mSavedBGRA = 0;
};

// The same with the stand-in drawing through Mesa.
class D3DBatchPixelTest : public D3DBatchTest
{
protected:
  D3DBatchPixelTest() : D3DBatchTest(1) {}
};
