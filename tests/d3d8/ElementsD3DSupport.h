// A Direct3D renderer drawing on the stand-in for the element tests: a
// device in a 64 x 48 window, a scene begun with a right-handed perspective
// of depth range 1..100, textures made through the texture manager, and the
// back buffer and journal read back.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "D3DTestSupport.h"
#include "EfRecords.h"
#include "ElementsD3D.h"
#include "TexturesD3D.h"
#include "View.h"
#include "ViewD3D.h"

struct SPixel
{
  int r, g, b;
};

class ElementsD3DTest : public D3DTest
{
protected:
  enum { W = 64, H = 48 };
  void SetUp() override
  {
    D3DTest::SetUp();
    KorD3DSetDrawing(1);
    // 16 bits without stencil: the lockable depth buffer the corona test reads.
    mfSetVar("vid_ZDepth", "16");
    mfSetVar("vid_StencilDepth", "0");
    ASSERT_EQ(mfSetRes(), 1) << host().mLog.mfAll();
    mfBeginScene();
    KorD3DSetRecording(1);
  }
  void TearDown() override
  {
    for (SEfLayer *l : mLayers) {
      delete l->mTexLayers[0];
      l->mTexLayers.Free();
      delete l;
    }
    mLayers.clear();
    D3DTest::TearDown();
  }
  void mfBeginScene()
  {
    IDirect3DDevice8 *d = mpR->mpDevice;
    D3DMATRIX id = {};
    for (int i = 0; i < 4; i++)
      id.m[i][i] = 1;
    d->SetTransform(D3DTS_WORLD, &id);
    d->SetTransform(D3DTS_VIEW, &id);
    // Looking down -z: x and y at 45 degrees, depth 0 at eye z -1, 1 at -100.
    const float n = 1, f = 100;
    D3DMATRIX p = {};
    p.m[0][0] = p.m[1][1] = 1;
    p.m[2][2] = f / (n - f);
    p.m[2][3] = -1;
    p.m[3][2] = n * f / (n - f);
    d->SetTransform(D3DTS_PROJECTION, &p);
    gProjectionD3D = p;
    // The front end keeps its own -1..1 form of the same view, as the
    // package does.
    gfBuildProjection(90, 90, n, f, &gCurView.mProjection);
    d->BeginScene();
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FFu, 1.0f, 0);
  }
  // A one-layer effector layer showing a w x h texture of one RGBA colour.
  SEfLayer *mfLayer(const char *name, uint8_t r, uint8_t g, uint8_t b, uint32_t state = 0x100)
  {
    std::vector<uint8_t> texels;
    for (int i = 0; i < 16; i++)
      texels.insert(texels.end(), {r, g, b, 255});
    STexPic *pic = D3D_CreateTexture(name, 4, 4, 0, texels.data(), 0);
    SEfLayer *l = new SEfLayer();
    STexLayer *t = new STexLayer();
    t->mpTexPic = pic;
    l->mTexLayers.Add(t);
    l->mState = state;
    mLayers.push_back(l);
    return l;
  }
  // The back buffer at (x, y), y from the top.
  SPixel mfPixel(int x, int y)
  {
    std::vector<int> c = mfBackBufferRGB(x, y);
    return {c[0], c[1], c[2]};
  }
  void mfExpectPixel(int x, int y, SPixel want, const std::string &what)
  {
    SPixel p = mfPixel(x, y);
    EXPECT_NEAR(p.r, want.r, 3) << what << " at " << x << "," << y;
    EXPECT_NEAR(p.g, want.g, 3) << what << " at " << x << "," << y;
    EXPECT_NEAR(p.b, want.b, 3) << what << " at " << x << "," << y;
  }
  // Journal lines starting with text.
  std::vector<std::string> mfCalls(const std::string &prefix)
  {
    std::vector<std::string> v;
    for (const std::string &c : mfJournal())
      if (c.compare(0, prefix.size(), prefix) == 0)
        v.push_back(c);
    return v;
  }
  KorD3DLive mfLive()
  {
    KorD3DLive l;
    KorD3DGetLive(&l);
    return l;
  }
  std::string mfAssertText(const char *expr, const char *module, int line)
  {
    char buf[256];
    snprintf(buf, sizeof buf, "Assert: Druvo fatal error <%s>. Module: <%s>. Line: %d", expr, module, line);
    return buf;
  }

  std::vector<SEfLayer *> mLayers;
};
