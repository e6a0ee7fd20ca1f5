// The state word each extra pass over a batch leaves as the renderer's
// current one, against the words the passes are given: the spot of a
// dynamic light (clamped coordinates, no depth writes), the detail passes,
// and the fog overlay of an opaque and of a fog-only effector; with the
// device's blend, depth function and depth-write states that follow.
#include "ConsoleVars.h"
#include "D3DBatchSupport.h"
#include "TexturesD3D.h"
#include "View.h"
#include "World.h"

namespace {

class PassStatesD3DTest : public D3DBatchTest
{
protected:
  void SetUp() override
  {
    D3DBatchTest::SetUp();
    mSavedNums = CV_r_DetailNums.mVarInt;
    memset(mLights, 0, sizeof mLights);
    gRenderFrame.mpDLights = mLights;
    gRenderFrame.mNumDLights = 0;
  }
  void TearDown() override
  {
    CV_r_DetailNums.mVarInt = mSavedNums;
    gRenderFrame.mpDLights = nullptr;
    gRenderFrame.mNumDLights = 0;
    D3DBatchTest::TearDown();
  }
  // One triangle at the light, white, coordinates (0.3, 0.7) and (0.1, 0.2).
  void mfBatch(SEffector *ef)
  {
    mGeometry.mVerts.clear();
    mGeometry.mIndices = {0, 1, 2};
    for (SVector3 p : {SVector3(0.5f, 0, 0), SVector3(0, 0.5f, 0), SVector3(0, 0, 0.25f)})
      mGeometry.mVerts.push_back({p.x, p.y, p.z, {255, 255, 255, 255}, 0.3f, 0.7f, 0.1f, 0.2f});
    mfFill(ef, mGeometry);
  }
  void mfExpectDevice(DWORD src, DWORD dst, DWORD zfunc)
  {
    const KorD3DState *st = KorD3DGetState(mpR->mpDevice);
    EXPECT_EQ(st->renderStates[D3DRS_ALPHABLENDENABLE], (DWORD)TRUE);
    EXPECT_EQ(st->renderStates[D3DRS_SRCBLEND], src);
    EXPECT_EQ(st->renderStates[D3DRS_DESTBLEND], dst);
    EXPECT_EQ(st->renderStates[D3DRS_ZFUNC], zfunc);
    EXPECT_EQ(st->renderStates[D3DRS_ZWRITEENABLE], (DWORD)FALSE);
  }
  CTestGeometry mGeometry;
  SDynLight mLights[2];
  int mSavedNums = 0;
};

} // namespace

TEST_F(PassStatesD3DTest, SpotAndDetailPassesLeaveTheirWords)
{
  ASSERT_NO_FATAL_FAILURE(mfBeginFrame());
  struct
  {
    const char *what;
    int flags;
    uint32_t word;
    DWORD dst;
  } table[] = {
      {"spot", 0, 0x102023, D3DBLEND_ONE},
      {"detail", DLF_DETAIL, 0x100033, D3DBLEND_SRCCOLOR},
  };
  for (auto &c : table) {
    SCOPED_TRACE(c.what);
    SEffector *ef = gfTestEffector(c.what, {RS_OPAQUE}, mpR->mpWhiteTexture, ES_Opaque, 1);
    ASSERT_TRUE(ef);
    std::vector<uint8_t> texels(16, 0x80);
    ef->mpDetail = D3D_CreateTexture((std::string("Test/Detail") + c.what).c_str(), 2, 2, FT_NOMIPS, texels.data(), 0);
    CV_r_DetailNums.mVarInt = 1;
    mLights[0].mOrigin = mLights[0].mObjOrigin = SVector3(0, 0, 0);
    mLights[0].mRadius = 8;
    mLights[0].mColor = SVector3(1, 1, 1);
    mLights[0].mDLFlags = c.flags;
    gRenderFrame.mNumDLights = 1;
    mfBatch(ef);
    gRB.mDLightBits = 1;
    mpR->mfRB_DynLM();
    EXPECT_EQ(mpR->mState, c.word);
    mfExpectDevice(D3DBLEND_DESTCOLOR, c.dst, D3DCMP_EQUAL);
    gfRB_UnlockBuffers();
  }
  mpR->mfUnLock();
}

TEST_F(PassStatesD3DTest, FogOverlayWordFollowsTheSort)
{
  ASSERT_NO_FATAL_FAILURE(mfBeginFrame());
  SFogVolume fog;
  memset(&fog, 0, sizeof fog);
  fog.mColorPacked = 0xFF403020u;
  fog.mDensity = 1;
  struct { bool fogOnly; uint32_t word; DWORD zfunc; } table[] = {
      {false, 0x100065, D3DCMP_EQUAL},
      {true, 0x65, D3DCMP_LESSEQUAL},
  };
  for (auto &c : table) {
    SCOPED_TRACE(c.fogOnly);
    SEffector *ef = mfEffector(c.fogOnly ? "Test/FogOnlyWord" : "Test/FoggedWord", {RS_OPAQUE});
    if (c.fogOnly)
      ef->mFlags2 |= EF2_FOGONLY;
    mfBatch(ef);
    gRB.mpFog = &fog;
    gRB.mFog = 1;
    mpR->mfRB_FogOverlay();
    EXPECT_EQ(mpR->mState, c.word);
    mfExpectDevice(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, c.zfunc);
    gRB.mpFog = nullptr;
    gfRB_UnlockBuffers();
  }
  mpR->mfUnLock();
}
