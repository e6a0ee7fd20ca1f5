// An opened Direct3D renderer inside a frame, with a 3D view of the whole
// window set on the device the way the view rendering sets it (main view in
// the front half of the depth range), for the sky, flare and light tests.
#pragma once

#include <cmath>
#include <cstring>
#include <vector>

#include <algorithm>

#include "ClientPolys.h"
#include "ConsoleVars.h"
#include "D3DTestSupport.h"
#include "Effector.h"
#include "Sky.h"
#include "SkyD3D.h"
#include "View.h"
#include "WorldWalk.h"

class D3DSkyTest : public D3DTest
{
protected:
  enum { W = 64, H = 48 };
  void SetUp() override
  {
    D3DTest::SetUp();
    host().mfSetDataFolder(gfBinDir() + "/../data");
    mSavedBGRA = gbBGRA;
    gbBGRA = 1;
    memset(&gRenderFrame, 0, sizeof(gRenderFrame));
    memset(&CEffector::mLightning, 0, sizeof(CEffector::mLightning));
    memset(CEffector::mSkyBox, 0, sizeof(CEffector::mSkyBox));
    CEffector::mSkySmoothLayersMask = 0;
    CEffector::mSkyBorderColor = SColorF(0, 0, 0, 0);
    gbSkyVisible = false;
    gSunGlareFrame = -1;
  }
  void TearDown() override
  {
    KorD3DSetRecording(0);
    memset(CEffector::mSkyBox, 0, sizeof(CEffector::mSkyBox));
    memset(&CEffector::mLightning, 0, sizeof(CEffector::mLightning));
    CEffector::mpSkyEf = nullptr;
    CEffector::mSkySmoothLayersMask = 0;
    gCurFlareList = nullptr;
    gSystemInfo.mpfnTrace = nullptr;
    memset(&gRenderFrame, 0, sizeof(gRenderFrame));
    gbBGRA = mSavedBGRA;
    D3DTest::TearDown();
  }

  // Opens the renderer (drawing through Mesa or not) and begins a frame.
  void mfOpenFrame(bool drawing, float renderTime = 0)
  {
    KorD3DSetDrawing(drawing ? 1 : 0);
    ASSERT_EQ(mpR->mfOpen("sky"), 1) << host().mLog.mfAll();
    ASSERT_EQ(mpR->mfLock(0, 0, renderTime, renderTime), 1);
  }

  // The view from eye with these angles (pitch down positive, yaw), 90 by
  // about 74 degrees (square pixels); the device gets its view matrix, the
  // projection and the main view's depth range 0 .. 0.5.
  void mfView(SVector3 eye, float pitch = 0, float yaw = 0)
  {
    gRenderFrame.mWidth = W;
    gRenderFrame.mHeight = H;
    gRenderFrame.mFovX = 90;
    gRenderFrame.mFovY = 73.7398f;
    gRenderFrame.mViewOrg = eye;
    gRenderFrame.mViewAngles = SVector3(pitch, yaw, 0);
    gfViewFromFrame(&gRenderFrame, H, &gCurView);
    mpR->mfSetViewMatrix();
    mpR->mfSetupFrustum();
    IDirect3DDevice8 *d = mpR->mpDevice;
    d->SetTransform(D3DTS_VIEW, reinterpret_cast<const D3DMATRIX *>(gCurView.mTransform.mModelView.m));
    SMatrix44 p;
    gfBuildProjection(gRenderFrame.mFovX, gRenderFrame.mFovY, 4, 4096, &p);
    d->SetTransform(D3DTS_PROJECTION, reinterpret_cast<const D3DMATRIX *>(p.m));
    mpR->mViewport = {0, 0, W, H, 0.0f, 0.5f};
    d->SetViewport(&mpR->mViewport);
  }

  // A 1 x 1 texture of this device colour (bytes blue, green, red, alpha).
  STexPic *mfTexture(const char *name, const uint8_t bgra[4])
  {
    uint8_t data[4] = {bgra[0], bgra[1], bgra[2], bgra[3]};
    return mpR->mfCreateTexture(name, 1, 1, FT_NOMIPS, data, 0);
  }

  // The window's back buffer as red, green, blue, 0 per pixel.
  std::vector<uint8_t> mfPixels()
  {
    std::vector<uint8_t> p((size_t)mpR->mScreenWidth * mpR->mScreenHeight * 4);
    EXPECT_EQ(mpR->mfReadPixels(p.data()), 0);
    return p;
  }
  bool mfNear(const std::vector<uint8_t> &p, int x, int y, int r, int g, int b, int tolerance = 3)
  {
    const uint8_t *q = &p[((size_t)y * mpR->mScreenWidth + x) * 4];
    return std::abs(q[0] - r) <= tolerance && std::abs(q[1] - g) <= tolerance && std::abs(q[2] - b) <= tolerance;
  }
  std::string mfAt(const std::vector<uint8_t> &p, int x, int y)
  {
    const uint8_t *q = &p[((size_t)y * mpR->mScreenWidth + x) * 4];
    return std::to_string(q[0]) + " " + std::to_string(q[1]) + " " + std::to_string(q[2]);
  }

  // Runs f with a fresh journal recording.
  template <class F> void mfRecorded(F f)
  {
    KorD3DClearCalls();
    KorD3DSetRecording(1);
    f();
    KorD3DSetRecording(0);
  }

  // The DrawPrimitiveUP lines of the journal with their vertices.
  struct SDraw
  {
    std::string mLine;
    std::vector<SScratchVertD3D> mVerts;
  };
  std::vector<SDraw> mfDraws()
  {
    std::vector<SDraw> out;
    for (int i = 0; i < KorD3DNumCalls(); i++) {
      std::string line = KorD3DCall(i);
      if (line.compare(0, 16, "DrawPrimitiveUP ") != 0)
        continue;
      int bytes = 0;
      const void *data = KorD3DCallData(i, &bytes);
      SDraw d{line, {}};
      d.mVerts.resize((size_t)bytes / sizeof(SScratchVertD3D));
      if (bytes)
        memcpy(d.mVerts.data(), data, d.mVerts.size() * sizeof(SScratchVertD3D));
      out.push_back(d);
    }
    return out;
  }

  int mSavedBGRA = 0;
};
