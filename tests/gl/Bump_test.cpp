// Bump layers: each pass's set-up and combiner program on the recording
// driver (calls worked out from the pass table), the passes a batch gets by
// mode, alpha bits and lights, and on Mesa, which has no register combiners,
// the base texture alone.
#include "BatchTestSupport.h"

#include "NVEnums.h"

#include <algorithm>

namespace {

const uint8_t kWhite[4] = {255, 255, 255, 255};

// Stage 0 RGB of every bump program: normal map . cube-map vector.
const std::vector<std::string> kDotStage = {
    "glCombinerInputNV(0x8550, 0x1907, 0x8523, 0x84c0, 0x8538, 0x1907)",
    "glCombinerInputNV(0x8550, 0x1907, 0x8524, 0x84c1, 0x8538, 0x1907)",
    "glCombinerOutputNV(0x8550, 0x1907, 0x852e, 0x8530, 0x8530, 0x0, 0x0, 1, 0, 0)",
};
const std::vector<std::string> kDiffuseAlpha = {
    "glCombinerInputNV(0x8550, 0x1906, 0x8523, 0x0, 0x8537, 0x1906)",
    "glCombinerInputNV(0x8550, 0x1906, 0x8524, 0x84c1, 0x8538, 0x1905)",
    "glCombinerInputNV(0x8550, 0x1906, 0x8525, 0x0, 0x8537, 0x1906)",
    "glCombinerInputNV(0x8550, 0x1906, 0x8526, 0x84c1, 0x8538, 0x1905)",
    "glCombinerOutputNV(0x8550, 0x1906, 0x8530, 0x8530, 0x852e, 0x853f, 0x0, 0, 0, 0)",
};

std::vector<std::string> sJoin(std::initializer_list<std::vector<std::string>> parts)
{
  std::vector<std::string> all;
  for (const auto &p : parts)
    all.insert(all.end(), p.begin(), p.end());
  return all;
}

class BumpRecorded : public BatchTest
{
protected:
  void SetUp() override
  {
    BatchTest::SetUp();
    mfSetVar("r_UseBumpmap", "1");
    ASSERT_TRUE(mfOpen("KorGL.GLRecorder")) << host().mLog.mfAll();
    ASSERT_TRUE(mpR->mFeatures & RFT_BUMP_DOT3);
    memset(&mBasePic, 0, sizeof(mBasePic));
    memset(&mNormalPic, 0, sizeof(mNormalPic));
    mBasePic.mAPIName = 5;
    mNormalPic.mAPIName = 7;
  }
  void TearDown() override
  {
    mfSetVar("gl_BumpMode", "1");
    mfSetVar("gl_BumpShadowing", "0");
    BatchTest::TearDown();
  }
  // A layer of three units: base texture, normal map, and a third.
  SEffector *mfBumpEffector()
  {
    SEffector *ef = mfEffector("bumpy", {GS_DEPTHWRITE});
    SEfLayer &l = ef->mLayers[0];
    l.mfAddTexLayers(2);
    l.mTexLayers[0]->mpTexPic = &mBasePic;
    l.mTexLayers[1]->mpTexPic = &mNormalPic;
    l.mTexLayers[2]->mpTexPic = &mWhitePic;
    return ef;
  }
  // The calls of one set-up, from unit 0 with nothing bound.
  std::vector<std::string> mfSetup(int pass, SEfLayer *layer)
  {
    GL_SelectUnit(0);
    mpR->mBoundTextures[0] = mpR->mBoundTextures[1] = 0;
    mpR->mColorOps[0] = (uint8_t)layer->mTexLayers[0]->mColorOp;
    mRec.ClearCalls();
    host().mLog.mEntries.clear();
    mpR->mfSetupCombiners(pass, layer);
    return mRec.mfCalls();
  }
  // Where the bump passes' calls lie: from the base pass's set-up (the last
  // combiners-off before the equal depth test) to the closing depth function.
  // Empty when there were none.
  std::pair<size_t, size_t> mfBumpWindow(const std::vector<std::string> &all)
  {
    auto equal = std::find(all.begin(), all.end(), "glDepthFunc(0x202)");
    if (equal == all.end())
      return {0, 0};
    auto start = equal;
    while (start != all.begin() && *start != "glDisable(0x8522)")
      --start;
    auto end = std::find(equal, all.end(), "glDepthFunc(0x203)");
    if (end == all.end())
      return {0, 0};
    return {(size_t)(start - all.begin()), (size_t)(end - all.begin())};
  }
  std::vector<std::string> mfBumpCalls()
  {
    std::vector<std::string> all = mRec.mfCalls();
    auto w = mfBumpWindow(all);
    return std::vector<std::string>(all.begin() + (long)w.first, all.begin() + (long)w.second + (w.second ? 1 : 0));
  }
  STexPic mBasePic, mNormalPic;
};

TEST_F(BumpRecorded, EachPassSetsItsUnitsAndProgram)
{
  SEffector *ef = mfBumpEffector();
  SEfLayer *layer = &ef->mLayers[0];
  const std::vector<std::string> bumpUnits = {
      "glActiveTextureARB(0x84c1)", "glClientActiveTextureARB(0x84c1)", "glEnable(0x8513)",
      "glBindTexture(0x8513, 0x80)", "glActiveTextureARB(0x84c0)", "glClientActiveTextureARB(0x84c0)",
      "glEnable(0xde1)", "glBindTexture(0xde1, 0x7)", "glEnable(0x8522)",
  };
  struct SCase
  {
    int mPass;
    std::vector<std::string> mCalls;
  } cases[] = {
      {EBP_Base,
       {"glDisable(0x8522)", "glActiveTextureARB(0x84c1)", "glClientActiveTextureARB(0x84c1)", "glDisable(0xde1)",
        "glDisable(0x8513)", "glActiveTextureARB(0x84c0)", "glClientActiveTextureARB(0x84c0)", "glEnable(0xde1)",
        "glBindTexture(0xde1, 0x5)", "glDisableClientState(0x8078)"}},
      {EBP_Diffuse,
       sJoin({bumpUnits,
              {"glCombinerParameterfvNV(0x852a, p)", "glCombinerParameteriNV(0x854e, 1)"},
              kDotStage,
              kDiffuseAlpha,
              {
                  "glFinalCombinerInputNV(0x8523, 0x852e, 0x8536, 0x1906)",
                  "glFinalCombinerInputNV(0x8524, 0x852e, 0x8536, 0x1907)",
                  "glFinalCombinerInputNV(0x8525, 0x0, 0x8536, 0x1907)",
                  "glFinalCombinerInputNV(0x8526, 0x852a, 0x8536, 0x1907)",
                  "glFinalCombinerInputNV(0x8529, 0x852e, 0x8536, 0x1906)",
              }})},
      {EBP_DiffuseShadowed,
       sJoin({bumpUnits,
              {"glCombinerParameterfvNV(0x852a, p)", "glCombinerParameteriNV(0x854e, 1)"},
              kDotStage,
              kDiffuseAlpha,
              {
                  "glCombinerParameterfvNV(0x852b, p)",
                  "glFinalCombinerInputNV(0x8523, 0x852e, 0x8536, 0x1906)",
                  "glFinalCombinerInputNV(0x8524, 0x8531, 0x8536, 0x1907)",
                  "glFinalCombinerInputNV(0x8527, 0x852e, 0x8536, 0x1907)",
                  "glFinalCombinerInputNV(0x8528, 0x852b, 0x8536, 0x1907)",
                  "glFinalCombinerInputNV(0x8525, 0x0, 0x8536, 0x1907)",
                  "glFinalCombinerInputNV(0x8526, 0x852a, 0x8536, 0x1907)",
                  "glFinalCombinerInputNV(0x8529, 0x852e, 0x8536, 0x1906)",
              }})},
      {EBP_Specular,
       sJoin({bumpUnits,
              {"glCombinerParameteriNV(0x854e, 2)"},
              kDotStage,
              {
                  "glCombinerInputNV(0x8550, 0x1906, 0x8523, 0x0, 0x8537, 0x1906)",
                  "glCombinerInputNV(0x8550, 0x1906, 0x8524, 0x84c1, 0x8536, 0x1905)",
                  "glCombinerOutputNV(0x8550, 0x1906, 0x852e, 0x8530, 0x8530, 0x0, 0x0, 0, 0, 0)",
                  "glCombinerInputNV(0x8551, 0x1907, 0x8523, 0x0, 0x8536, 0x1907)",
                  "glCombinerInputNV(0x8551, 0x1907, 0x8524, 0x0, 0x8536, 0x1907)",
                  "glCombinerInputNV(0x8551, 0x1907, 0x8525, 0x852e, 0x8536, 0x1907)",
                  "glCombinerInputNV(0x8551, 0x1907, 0x8526, 0x852e, 0x853c, 0x1907)",
                  "glCombinerOutputNV(0x8551, 0x1907, 0x8530, 0x8530, 0x852e, 0x0, 0x0, 0, 0, 1)",
                  "glCombinerInputNV(0x8551, 0x1906, 0x8523, 0x0, 0x8537, 0x1906)",
                  "glCombinerInputNV(0x8551, 0x1906, 0x8524, 0x84c1, 0x8538, 0x1905)",
                  "glCombinerOutputNV(0x8551, 0x1906, 0x852e, 0x8530, 0x8530, 0x0, 0x0, 0, 0, 0)",
                  "glFinalCombinerInputNV(0x8523, 0x8531, 0x8536, 0x1907)",
                  "glFinalCombinerInputNV(0x8524, 0x8531, 0x8536, 0x1907)",
                  "glFinalCombinerInputNV(0x8525, 0x0, 0x8536, 0x1907)",
                  "glFinalCombinerInputNV(0x8526, 0x0, 0x8536, 0x1907)",
                  "glFinalCombinerInputNV(0x8527, 0x852e, 0x8536, 0x1907)",
                  "glFinalCombinerInputNV(0x8528, 0x852e, 0x8536, 0x1907)",
                  "glFinalCombinerInputNV(0x8529, 0x852e, 0x8536, 0x1906)",
              }})},
  };
  for (const SCase &c : cases) {
    SCOPED_TRACE(c.mPass);
    EXPECT_EQ(mfSetup(c.mPass, layer), c.mCalls);
    EXPECT_EQ(host().mLog.mfCount(CHostLog::LK_Error), 0);
  }
  // Without the feature the check is reported and the set-up goes on.
  mpR->mFeatures &= ~RFT_BUMP_DOT3;
  std::vector<std::string> calls = mfSetup(EBP_Diffuse, layer);
  EXPECT_EQ(calls, cases[1].mCalls);
  ASSERT_EQ(host().mLog.mfCount(CHostLog::LK_Error), 1);
  EXPECT_TRUE(host().mLog.mfHas(CHostLog::LK_Error, "Assert: Druvo fatal error <mfGetFeatures() & RFT_BUMP_DOT3>. "
                                                    "Module: <RENDERDLL/KorGL_dll/GLRegCombine>. Line: "));
  mpR->mFeatures |= RFT_BUMP_DOT3;
}

// Base and diffuse always; one specular pass per light slot only in mode 1
// with destination alpha. Slots: the sun, then up to three lights whose bit
// is set and whose flag bit 0 is clear.
TEST_F(BumpRecorded, PassesFollowModeAlphaAndLights)
{
  struct SCase
  {
    const char *mWhat;
    const char *mMode, *mShadowing;
    int mAlphaBits;
    int mLights;    // frame lights, at x = 50 + 10 i
    int mBits;      // the batch's light bits
    int mDetail;    // a light with flag bit 0
    int mSpecular;  // specular passes
  } cases[] = {
      {"mode 1, alpha, five lights", "1", "0", 8, 5, 0x1F, -1, 4},
      {"mode 1, alpha, a flagged light", "1", "0", 8, 2, 0x3, 1, 2},
      {"mode 1, alpha, no light", "1", "0", 8, 0, 0, -1, 1},
      {"mode 0", "0", "0", 8, 5, 0x1F, -1, 0},
      {"no alpha bits", "1", "0", 0, 5, 0x1F, -1, 0},
      {"shadowed diffuse", "2", "1", 8, 0, 0, -1, 0},
  };
  for (const SCase &c : cases) {
    SCOPED_TRACE(c.mWhat);
    mfSetVar("gl_BumpMode", c.mMode);
    mfSetVar("gl_BumpShadowing", c.mShadowing);
    mpR->mAlphaBits = c.mAlphaBits;
    mLights.assign((size_t)c.mLights, SDynLight{});
    for (int i = 0; i < c.mLights; i++) {
      mLights[(size_t)i].mOrigin = SVector3(50.0f + 10 * i, 0, 0);
      mLights[(size_t)i].mRadius = 1;
      mLights[(size_t)i].mDLFlags = i == c.mDetail ? DLF_DETAIL : 0;
    }
    SEffector *ef = mfBumpEffector();
    CTestGeometry *g = mfElement();
    g->mfAddQuad(100, -50, -37.5f, 50, 37.5f, kWhite);
    g->mDLights = c.mBits;
    mfObject(ef, g);
    mRec.ClearCalls();
    mfDrawFrame(kBlack);
    std::vector<std::string> calls = mfBumpCalls();
    auto count = [&](const std::string &call) { return (int)std::count(calls.begin(), calls.end(), call); };
    EXPECT_EQ(count("glCombinerParameteriNV(0x854e, 2)"), c.mSpecular);
    int draws = 0;
    for (const std::string &call : calls)
      draws += call.compare(0, 15, "glDrawElements(") == 0;
    EXPECT_EQ(draws, 2 + c.mSpecular);
    // The diffuse pass multiplies, each specular pass adds.
    std::vector<std::string> blends;
    for (const std::string &call : calls)
      if (call.compare(0, 12, "glBlendFunc(") == 0)
        blends.push_back(call);
    std::vector<std::string> want = {"glBlendFunc(0x306, 0x0)"};
    want.insert(want.end(), (size_t)c.mSpecular, "glBlendFunc(0x304, 0x1)");
    EXPECT_EQ(blends, want);
    EXPECT_EQ(count("glCombinerParameterfvNV(0x852b, p)"), c.mShadowing[0] == '1' ? 1 : 0);
    EXPECT_EQ(count("glDepthFunc(0x202)"), 1);
    for (CCObject *o : mObjects)
      delete[] reinterpret_cast<uint8_t *>(o);
    mObjects.clear();
  }
}

// After the passes: blending off, the depth test back, combiners and unit 1
// off, the state cache told to apply blending again, the arrays on.
TEST_F(BumpRecorded, TheLastPassPutsTheStateBack)
{
  SEffector *ef = mfBumpEffector();
  CTestGeometry *g = mfElement();
  g->mfAddQuad(100, -50, -37.5f, 50, 37.5f, kWhite);
  mfObject(ef, g);
  mpR->mAlphaBits = 0;
  mfDrawFrame(kBlack);
  std::vector<std::string> all = mRec.mfCalls();
  auto w = mfBumpWindow(all);
  ASSERT_GT(w.second, 0u);
  auto end = all.begin() + (long)w.second;
  EXPECT_EQ(*(end - 1), "glDisable(0xbe2)");
  std::vector<std::string> after(end + 1, std::min(all.end(), end + 13));
  std::vector<std::string> want = {
      "glDisable(0x8522)", "glActiveTextureARB(0x84c1)", "glClientActiveTextureARB(0x84c1)", "glDisable(0xde1)",
      "glDisable(0x8513)", "glDisableClientState(0x8078)", "glActiveTextureARB(0x84c0)",
      "glClientActiveTextureARB(0x84c0)", "glEnable(0xde1)", "glBindTexture(0xde1, 0x0)",
      "glEnableClientState(0x8076)", "glEnableClientState(0x8078)",
  };
  EXPECT_EQ(after, want);
  // The layer's state, with the blend bits marked for the next state change.
  gRB.mNumIndices = 0;
  mpR->mfMTDrawMeshBump(&ef->mLayers[0]);
  EXPECT_EQ(mpR->mCurState, (uint32_t)GS_DEPTHWRITE | 0xFFu);
}

class BumpPixels : public BatchTest
{
};

// Mesa names no register combiners, so the feature stays off even when asked
// for: the layer shows its base texture (modulated by the vertex colour) in
// one pass, with no bump pass and no report.
TEST_F(BumpPixels, WithoutCombinersTheBaseTextureShows)
{
  mfSetVar("r_UseBumpmap", "1");
  ASSERT_TRUE(mfOpen("KorGL.OpenGL32")) << host().mLog.mfAll();
  EXPECT_FALSE(mpR->mFeatures & RFT_BUMP_DOT3);
  const uint8_t base[4] = {200, 100, 40, 255};
  const uint8_t normal[4] = {128, 128, 255, 255};
  GLuint baseName = mfMakeTexture(1, 1, base);
  GLuint normalName = mfMakeTexture(1, 1, normal);
  STexPic basePic, normalPic;
  memset(&basePic, 0, sizeof(basePic));
  memset(&normalPic, 0, sizeof(normalPic));
  basePic.mAPIName = (int)baseName;
  normalPic.mAPIName = (int)normalName;
  SEffector *ef = mfEffector("bumpy", {GS_DEPTHWRITE});
  SEfLayer &l = ef->mLayers[0];
  l.mfAddTexLayers(2);
  l.mTexLayers[0]->mpTexPic = &basePic;
  l.mTexLayers[1]->mpTexPic = &normalPic;
  l.mTexLayers[2]->mpTexPic = &mWhitePic;
  CTestGeometry *g = mfElement();
  const uint8_t grey[4] = {128, 255, 255, 255};
  // The quad covers columns 16..47, rows 12..35.
  g->mfAddQuad(100, -50, -37.5f, 50, 37.5f, grey);
  mfObject(ef, g);
  host().mLog.mEntries.clear();
  mfDrawFrame(kBlack);
  // 200 x 128 / 255, 100, 40.
  for (auto xy : {std::pair<int, int>{32, 24}, {17, 13}, {46, 34}}) {
    std::vector<uint8_t> p = mfPixel(xy.first, xy.second);
    EXPECT_TRUE(gfNear(p, 100, 100, 40)) << xy.first << "," << xy.second << ": " << (int)p[0] << " " << (int)p[1]
                                         << " " << (int)p[2];
  }
  EXPECT_TRUE(gfNear(mfPixel(8, 24), 0, 0, 0));
  EXPECT_TRUE(gfNear(mfPixel(32, 6), 0, 0, 0));
  EXPECT_EQ(host().mLog.mfCount(CHostLog::LK_Error), 0) << host().mLog.mfAll();
  glDeleteTextures(1, &baseName);
  glDeleteTextures(1, &normalName);
}

} // namespace
