// A renderer on the stand-in's device with a batch bound as the flush binds
// it: a vertex buffer of quads in format 0 (position, colour, one pair), the
// quads' index buffer, gRB's counts and layers, and textures made in code.
// The journal can be read back filtered to the calls the layer routines
// make.
#pragma once

#include <algorithm>
#include <deque>
#include <cstdio>
#include <string>
#include <vector>

#include "D3DTestSupport.h"
#include "EfRecords.h"
#include "Effector.h"
#include "KorWin32Control.h"
#include "LayersD3D.h"
#include "RenderBuffer.h"
#include "TexturesD3D.h"
#include "WorldWalk.h"

// One vertex of format 0.
struct SLayerVert
{
  float x, y, z;
  uint32_t color; // bytes B, G, R, A
  float u, v;
};

class LayersD3DTest : public D3DTest
{
protected:
  enum { W = 64, H = 48 };

  void SetUp() override
  {
    D3DTest::SetUp();
    KorD3DSetDrawing(mbDraw);
    ASSERT_EQ(mfSetRes(), 1) << host().mLog.mfAll();
    IDirect3DDevice8 *d = mpR->mpDevice;
    D3DMATRIX id;
    memset(&id, 0, sizeof id);
    for (int i = 0; i < 4; i++)
      id.m[i][i] = 1;
    d->SetTransform(D3DTS_WORLD, &id);
    d->SetTransform(D3DTS_VIEW, &id);
    d->SetTransform(D3DTS_PROJECTION, &id);
    d->BeginScene();
    gfRB_Reset();
  }
  void TearDown() override
  {
    for (SEffector *ef : mEffectors) {
      ef->mpClientEffect = nullptr;
      CEffector::mfDelete(ef);
    }
    mEffectors.clear();
    for (SShadeLayer &l : mLayers)
      l.mfRelease();
    mLayers.clear();
    mfReleaseBuffers();
    gfRB_Reset();
    gCurObject = nullptr;
    KorD3DSetRecording(0);
    if (mpR)
      mpR->mfUnSetRes();
    gfFreeD3DTextures();
    D3DTest::TearDown();
  }

  void mfReleaseBuffers()
  {
    if (mpVB)
      mpVB->Release();
    if (mpIB)
      mpIB->Release();
    mpVB = nullptr;
    mpIB = nullptr;
  }
  // Quads in clip space (identity transforms): quad q spans x0..x1, y0..y1
  // at depth z; vertices 4q..4q+3, indices 4q + {0, 1, 2, 0, 2, 3}.
  struct SQuad
  {
    float x0, y0, x1, y1, z;
    uint32_t color;
  };
  void mfBindQuads(const std::vector<SQuad> &quads)
  {
    mVerts.clear();
    mIndices.clear();
    for (const SQuad &q : quads) {
      uint32_t base = (uint32_t)mVerts.size();
      mVerts.push_back({q.x0, q.y0, q.z, q.color, 0, 1});
      mVerts.push_back({q.x0, q.y1, q.z, q.color, 0, 0});
      mVerts.push_back({q.x1, q.y1, q.z, q.color, 1, 0});
      mVerts.push_back({q.x1, q.y0, q.z, q.color, 1, 1});
      for (uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u})
        mIndices.push_back(base + k);
    }
    mfBindBuffers();
  }
  // Puts mVerts and mIndices on the device and into gRB's counts.
  void mfBindBuffers()
  {
    IDirect3DDevice8 *d = mpR->mpDevice;
    if (!mpVB) {
      ASSERT_EQ(D3D_OK, d->CreateVertexBuffer(64 * sizeof(SLayerVert), 0, 0x142, D3DPOOL_MANAGED, &mpVB));
    }
    if (!mpIB) {
      ASSERT_EQ(D3D_OK, d->CreateIndexBuffer(96 * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &mpIB));
    }
    ASSERT_LE(mVerts.size(), 64u);
    ASSERT_LE(mIndices.size(), 96u);
    BYTE *p = nullptr;
    ASSERT_EQ(D3D_OK, mpVB->Lock(0, 0, &p, 0));
    memcpy(p, mVerts.data(), mVerts.size() * sizeof(SLayerVert));
    mpVB->Unlock();
    mIndices16.assign(mIndices.begin(), mIndices.end());
    ASSERT_EQ(D3D_OK, mpIB->Lock(0, 0, &p, 0));
    if (!mIndices16.empty())
      memcpy(p, mIndices16.data(), 2 * mIndices16.size());
    mpIB->Unlock();
    d->SetVertexShader(0x142);
    d->SetStreamSource(0, mpVB, sizeof(SLayerVert));
    d->SetIndices(mpIB, 0);
    gRB.mNumVerts = (int)mVerts.size();
    gRB.mNumIndices = (int)mIndices.size();
    gRB.mpIndices = nullptr;
    gRB.mpIndices16 = mIndices16.data();
    gRB.mVertStride = sizeof(SLayerVert);
    gRB.mOffsColor = 12;
    gRB.mOffsTC = 16;
  }
  // A w x h texture of one colour (bytes B, G, R, A).
  STexPic *mfTexture(const char *name, uint32_t bgra, int w = 2, int h = 2)
  {
    std::vector<uint8_t> texels((size_t)w * h * 4);
    for (int i = 0; i < w * h; i++)
      memcpy(&texels[4 * (size_t)i], &bgra, 4);
    return D3D_CreateTexture(name, w, h, FT_NOMIPS, texels.data(), 0);
  }
  // An empty world effector, freed at the end of the test.
  SEffector *mfEffector()
  {
    SEffector *ef = CEffector::mfAlloc(EEF_World, -1);
    if (ef)
      mEffectors.push_back(ef);
    return ef;
  }
  // A layer with one unit per texture (null: a unit that shows nothing).
  // Every layer is made as a shade layer (without a shader), so that any
  // routine may take it.
  SShadeLayer *mfLayer(std::initializer_list<STexPic *> textures, uint32_t state, int colorOp = ECO_Modulate)
  {
    mLayers.push_back(SShadeLayer{});
    SShadeLayer &l = mLayers.back();
    l.mfAddTexLayers((int)textures.size());
    int i = 0;
    for (STexPic *t : textures) {
      l.mTexLayers[i]->mpTexPic = t;
      l.mTexLayers[i]->mColorOp = (uint8_t)colorOp;
      i++;
    }
    l.mState = state;
    return &l;
  }
  // The journal without texture uploads and filters: colour and alpha
  // operations of the stages, render states, textures, shaders and draws.
  std::vector<std::string> mfCalls()
  {
    std::vector<std::string> out;
    for (const std::string &c : mfJournal()) {
      unsigned stage = 0, state = 0;
      if (sscanf(c.c_str(), "SetTextureStageState %u %u", &stage, &state) == 2) {
        if (state == D3DTSS_COLOROP || state == D3DTSS_ALPHAOP)
          out.push_back(c);
        continue;
      }
      for (const char *name : {"SetRenderState ", "SetTexture ", "SetPixelShader ", "DrawIndexedPrimitive ",
                               "DrawPrimitiveUP ", "SetIndices ", "SetVertexShader "})
        if (c.compare(0, strlen(name), name) == 0)
          out.push_back(c);
    }
    return out;
  }
  int mfCount(const std::vector<std::string> &calls, const std::string &prefix)
  {
    return (int)std::count_if(calls.begin(), calls.end(),
                              [&](const std::string &c) { return c.compare(0, prefix.size(), prefix) == 0; });
  }
  bool mfHas(const std::vector<std::string> &calls, const std::string &call)
  {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }
  // Ends the scene, presents and reads the window: bytes R, G, B, A a pixel, top row first.
  std::vector<uint8_t> mfPresent()
  {
    IDirect3DDevice8 *d = mpR->mpDevice;
    d->EndScene();
    d->Present(nullptr, nullptr, nullptr, nullptr);
    std::vector<uint8_t> frame((size_t)W * H * 4, 0);
    int w = 0, h = 0;
    KorGetPresentedFrame(mpR->mhWnd, frame.data(), (int)frame.size(), &w, &h);
    EXPECT_EQ(W, w);
    EXPECT_EQ(H, h);
    return frame;
  }
  static void mfExpectPixel(const std::vector<uint8_t> &frame, int x, int y, int r, int g, int b, int tol = 3)
  {
    const uint8_t *p = &frame[((size_t)y * W + x) * 4];
    EXPECT_NEAR(p[0], r, tol) << "at " << x << "," << y;
    EXPECT_NEAR(p[1], g, tol) << "at " << x << "," << y;
    EXPECT_NEAR(p[2], b, tol) << "at " << x << "," << y;
  }

  int mbDraw = 0;
  IDirect3DVertexBuffer8 *mpVB = nullptr;
  IDirect3DIndexBuffer8 *mpIB = nullptr;
  std::vector<SLayerVert> mVerts;
  std::vector<uint32_t> mIndices;
  std::vector<uint16_t> mIndices16;
  std::deque<SShadeLayer> mLayers;
  std::vector<SEffector *> mEffectors; // pointers to them stay valid
};
