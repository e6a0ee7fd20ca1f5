// The Direct3D corona test over depth the stand-in drew: nine samples 5
// pixels apart, weighted 3 / 2 / 1, against walls covering some of them;
// the screen-edge clamp, the fade, a failed depth lock, and the seven depth
// formats decoded.
#include "ConsoleVars.h"
#include "ElementsD3DSupport.h"
#include "REFlare.h"

namespace {

struct SCoronaTestVert
{
  float x, y, z, rhw;
  D3DCOLOR color;
};

class CoronaD3DTest : public ElementsD3DTest
{
protected:
  void SetUp() override
  {
    ElementsD3DTest::SetUp();
    memset(&mState, 0, sizeof mState);
    mState.mRGB[0] = 0.25f, mState.mRGB[1] = 0.5f, mState.mRGB[2] = 0.75f;
    mState.mEyeZ = -50;
    gRenderFrame.mTime = 10;
  }
  // A wall of window pixels x0 <= x < x1, every row, at the depth of eye z
  // (depth = f / (f - n) x (1 - n / -eyeZ) for n 1, f 100).
  void mfWall(float x0, float x1, float eyeZ)
  {
    IDirect3DDevice8 *d = mpR->mpDevice;
    float z = (100.0f / 99.0f) * (1.0f - 1.0f / -eyeZ);
    SCoronaTestVert v[4] = {{x0, 0, z, 1, 0xFFFFFFFF}, {x1, 0, z, 1, 0xFFFFFFFF}, {x0, (float)H, z, 1, 0xFFFFFFFF},
                     {x1, (float)H, z, 1, 0xFFFFFFFF}};
    d->SetRenderState(D3DRS_ZENABLE, 1);
    d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(SCoronaTestVert)), D3D_OK);
  }
  float mfCheck(float *alpha = nullptr)
  {
    float out[4] = {-1, -1, -1, -1};
    mState.mfCheckVisibility(out);
    if (alpha)
      *alpha = out[3];
    return mState.mVisibility;
  }
  SCoronaState mState;
};

TEST_F(CoronaD3DTest, DepthBufferIsLockableAtTheWindowSize)
{
  ASSERT_TRUE(mpR->mpDepthSurface);
  D3DSURFACE_DESC desc;
  mpR->mpDepthSurface->GetDesc(&desc);
  EXPECT_EQ(desc.Format, D3DFMT_D16_LOCKABLE);
  EXPECT_EQ(mpR->mScreenHeight, (int)H);
}

TEST_F(CoronaD3DTest, WallsHideTheirSamplesByWeight)
{
  // Corona at x 32, y 24 from the bottom: columns 27, 32, 37 and rows from
  // the top 19, 24, 29. Weights 1 2 1 / 2 3 2 / 1 2 1 over 9.
  const struct
  {
    float x0, x1, mEyeZ;
    float mVisibility;
    const char *mWhat;
  } cases[] = {
      {0, 0, -10, 1.0f, "nothing drawn: the far plane is behind"},
      {0, 64, -10, 0.0f, "a wall 40 units in front of all nine"},
      {0, 64, -40, 1.0f, "a wall only 10 units in front hides nothing"},
      {0, 64, -20, 0.0f, "a wall 30 units in front hides all nine"},
      {0, 64, -26.5f, 1.0f, "23.5 units in front: still seen"},
      {0, 64, -25.5f, 0.0f, "24.5 units in front: hidden"},
      {0, 34, -10, 4.0f / 9, "left and centre columns hidden: 1 + 2 + 1 left"},
      {30, 34, -10, 8.0f / 9, "the centre column hidden: 2 + 3 + 2 gone"},
      {0, 30, -10, 1.0f, "the left column hidden: 11 of 9, capped"},
      {0, 64, -80, 1.0f, "a wall behind the corona"},
  };
  mState.mScreenX = 32;
  mState.mScreenY = 24;
  for (const auto &c : cases) {
    mpR->mpDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    if (c.x1 > c.x0)
      mfWall(c.x0, c.x1, c.mEyeZ);
    EXPECT_NEAR(mfCheck(), c.mVisibility, 1e-5f) << c.mWhat;
  }
}

TEST_F(CoronaD3DTest, SamplesStayInsideTheWindow)
{
  // At x 2 the columns are 0, 5 and 10 (not -3, 2, 7): a wall over
  // columns 4..8 hides the centre column only.
  mState.mScreenX = 2;
  mState.mScreenY = 24;
  mfWall(4, 9, -10);
  EXPECT_NEAR(mfCheck(), 8.0f / 9, 1e-5f);
  // At the top right corner the columns 58, 63, 68 are held to 58, 63, 63
  // (rows -4 to 0, then 5 and 10): a wall over the last two columns hides the
  // centre and right columns, 7 + 4 of the weights.
  mpR->mpDevice->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  mState.mScreenX = 63;
  mState.mScreenY = 47;
  mfWall(62, 64, -10);
  EXPECT_NEAR(mfCheck(), 4.0f / 9, 1e-5f);
  mfWall(0, 64, -80);
  mState.mScreenY = 0;
  EXPECT_NEAR(mfCheck(), 1.0f, 1e-5f);
}

TEST_F(CoronaD3DTest, FadeRisesOverOneOverTheRateAndHidesAtOnce)
{
  mState.mScreenX = 32;
  mState.mScreenY = 24;
  const float rate = CV_r_CoronaFade.mVarFloat;
  ASSERT_GT(rate, 0);
  float a;
  // Seen: the fade starts a millisecond back.
  gRenderFrame.mTime = 10;
  mfCheck(&a);
  EXPECT_NEAR(a, 0.001f * rate, 1e-4f);
  EXPECT_EQ(mState.mbVisible, 1);
  gRenderFrame.mTime = 10 + 0.5f / rate;
  mfCheck(&a);
  EXPECT_NEAR(a, (0.5f / rate + 0.001f) * rate, 1e-3f);
  gRenderFrame.mTime = 10 + 1.0f / rate;
  mfCheck(&a);
  EXPECT_FLOAT_EQ(a, 1.0f);
  // Half hidden and faded in: alpha is the visibility.
  mfWall(0, 34, -10);
  mfCheck(&a);
  EXPECT_NEAR(a, 4.0f / 9, 1e-5f);
  // Hidden: alpha 0 at once, the fade turned round.
  mfWall(0, 64, -10);
  gRenderFrame.mTime = 11;
  mfCheck(&a);
  EXPECT_EQ(a, 0.0f);
  EXPECT_EQ(mState.mbVisible, 0);
  EXPECT_FLOAT_EQ(mState.mFadeStart, 11 - 0.001f);
}

TEST_F(CoronaD3DTest, FailedDepthLockIsLoggedAndShowsNothing)
{
  KorD3DFailCall("Surface.LockRect", D3DERR_INVALIDCALL, 1);
  float out[4] = {9, 9, 9, 9};
  EXPECT_EQ(mState.mfCheckVisibility(out), 0);
  EXPECT_TRUE(mfLogHas("D3D Driver: Lock on Zbuffer failed (")) << host().mLog.mfAll();
  EXPECT_FLOAT_EQ(out[0], 0.25f);
  EXPECT_FLOAT_EQ(out[2], 0.75f);
  EXPECT_EQ(out[3], 0.0f);
}

TEST_F(CoronaD3DTest, DepthFormatsDecodeToTheUnitRange)
{
  const struct
  {
    D3DFORMAT mFormat;
    std::vector<uint8_t> mRow; // sample 1 is read
    float mWant;
  } cases[] = {
      {D3DFMT_D16, {0xFF, 0xFF, 0x00, 0x80}, 0.5f},
      {D3DFMT_D16_LOCKABLE, {0, 0, 0x00, 0x40}, 0.25f},
      {D3DFMT_D15S1, {0, 0, 0x00, 0x40}, 0.5f},
      {D3DFMT_D32, {0, 0, 0, 0, 0x00, 0x00, 0x00, 0xC0}, 0.75f},
      // 24 bits of depth above the stencil or unused byte.
      {D3DFMT_D24S8, {0, 0, 0, 0, 0xFF, 0x00, 0x00, 0x80}, 0.5f},
      {D3DFMT_D24X8, {0, 0, 0, 0, 0x12, 0x00, 0x00, 0x40}, 0.25f},
      {D3DFMT_D24X4S4, {0, 0, 0, 0, 0x0F, 0x00, 0x00, 0xFF}, 255.0f / 256},
  };
  for (const auto &c : cases) {
    float z = -1;
    ASSERT_TRUE(gfDecodeDepthSample(c.mFormat, c.mRow.data(), 1, &z)) << c.mFormat;
    EXPECT_FLOAT_EQ(z, c.mWant) << c.mFormat;
  }
  uint8_t row[8] = {};
  float z;
  EXPECT_FALSE(gfDecodeDepthSample(D3DFMT_A8R8G8B8, row, 0, &z));
}

} // namespace
