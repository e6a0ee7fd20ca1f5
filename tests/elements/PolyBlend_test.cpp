// Blended polygons: the script and its messages, the colour of an object,
// the quads and beams written into the buffer, the animated kind's draw-range
// chains, and their lives.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "CObject.h"
#include "EfRecords.h"
#include "Effector.h"
#include "FastSqrt.h"
#include "Frame.h"
#include "Names.h"
#include "FlushCounter.h"
#include "RBBatch.h"
#include "REFactory.h"
#include "REPolyBlend.h"
#include "RenderBuffer.h"
#include "TestHost.h"
#include "TexPic.h"
#include "View.h"
#include "WorldWalk.h"

namespace {

class PolyBlendTest : public HostTest
{
protected:
  void SetUp() override
  {
    HostTest::SetUp();
    if (!gbSqrtTableBuilt)
      gfBuildSqrtTable();
    CEffector::mfInit();
    mpEf = CEffector::mfAlloc(EEF_2D, -1);
    snprintf(mpEf->mName, sizeof(mpEf->mName), "blend");
    // Three orients: 0 faces the view, 1 and 2 have their own axes.
    CEffector::mNumOrients = 3;
    memset(CEffector::mOrients, 0, sizeof(SOrient) * 3);
    CEffector::mOrients[0].mFlags = 1;
    CEffector::mOrients[1].mAxisX = SVector3(0, 1, 0);
    CEffector::mOrients[1].mAxisY = SVector3(0, 0, 1);
    CEffector::mOrients[1].mNormal = SVector3(-1, 0, 0);
    CEffector::mOrients[1].mOrigin = SVector3(0, 0, 5);
    gRenderer = &mR;
    gfRB_Reset();
    gRBOps.mpfnStart = gfNameBatchEffector;
    MAX_RENDVERTS = 64;
    MAX_RENDTRIS = 64;
    mVerts.assign(64 * 10, 0);
    mIndices.assign(64 * 3, 0);
    mColors.assign(64 * 4, 0);
    mNormals.assign(64 * 4, 0);
    gRB.mpVertBase = gRB.mpVerts = reinterpret_cast<uint8_t *>(mVerts.data());
    gRB.mpIndices = mIndices.data();
    gRB.mpColors = mColors.data();
    gRB.mpNormals = mNormals.data();
    gRB.mVertStride = 24;
    gRB.mOffsColor = 12;
    gRB.mOffsTC = 16;
    gRB.mVertexType = EVT_COLORS | EVT_BASESHARED;
    gRB.mpEffector = mpEf;
    memset(&gCurView, 0, sizeof(gCurView));
    gCurView.mForward = SVector3(1, 0, 0);
    gCurView.mLeft = SVector3(0, 1, 0); // right is -y
    gCurView.mUp = SVector3(0, 0, 1);
    memset(&gRenderFrame, 0, sizeof(gRenderFrame));
    memset((void *)&mObj, 0, sizeof(mObj));
    mObj.mOrigin = SVector3(100, 0, 0);
    gDrawObject = &mObj;
    gElemTime = 0;
    gbBGRA = 0;
    memset(&gPolyBlendStats, 0, sizeof(gPolyBlendStats));
  }
  void TearDown() override
  {
    for (CREBase *e : mOwned)
      delete e;
    gDrawObject = nullptr;
    gRenderer = nullptr;
    gRBOps.mpfnStart = nullptr;
    gfRB_Reset();
    CEffector::mNumOrients = 0;
    CEffector::mfShutdown();
    CName::mfFreeTable();
    EXPECT_EQ(host().mMemory.mfLiveBlocks(), 0u) << host().mMemory.mfReport();
    HostTest::TearDown();
  }
  CREPolyBlend_Base *mfBlend(int kind, const std::string &script, bool factory = false)
  {
    CREBase *e = factory ? gfCreateREByType(kind) : gfNewClientEffect(kind);
    EXPECT_NE(e, nullptr);
    mOwned.push_back(e);
    std::vector<char> text(script.begin(), script.end());
    text.push_back(0);
    EXPECT_EQ(e->mfCompile(mpEf, text.data()), 1);
    return static_cast<CREPolyBlend_Base *>(e);
  }
  SVector3 mfVertex(int i) const
  {
    const float *f = reinterpret_cast<const float *>(&mVerts[(size_t)i * 6]);
    return SVector3(f[0], f[1], f[2]);
  }
  const uint8_t *mfColor(int i) const { return reinterpret_cast<const uint8_t *>(&mVerts[(size_t)i * 6 + 3]); }
  int32_t mfWord(int vertex) const
  {
    int32_t w;
    memcpy(&w, &mNormals[(size_t)vertex * 4 + 3], 4);
    return w;
  }
  // One layer whose one unit shows a sequence of frames from first.
  STexSequence *mfSequence(STexPic *first, int frames, float timePerFrame)
  {
    void *block = gfHostAlloc(sizeof(STexSequence), "new");
    memset(block, 0, sizeof(STexSequence));
    STexSequence *seq = new (block) STexSequence();
    seq->mpFirstFrame = first;
    seq->mNumFrames = frames;
    seq->mTimePerFrame = timePerFrame;
    mfUnit()->mpSequence = seq;
    return seq;
  }
  // The effector's one layer, drawing a sequence, with its one unit.
  STexLayer *mfUnit()
  {
    mpEf->mLayers.Grow(1);
    memset((void *)&mpEf->mLayers[0], 0, sizeof(SEfLayer));
    mpEf->mLayers[0].mfAddTexLayers(1);
    mpEf->mLayers[0].mState = GS_ANIMSEQUENCE;
    return mpEf->mLayers[0].mTexLayers[0];
  }
  bool mfLogged(const std::string &t, int level = 3)
  {
    for (const auto &e : host().mLog.mEntries)
      if (e.mKind == CHostLog::LK_Log && e.mLevel == level && e.mText.find(t) != std::string::npos)
        return true;
    return false;
  }

  SEffector *mpEf = nullptr;
  CFlushCounter mR;
  CCObject mObj;
  std::vector<CREBase *> mOwned;
  std::vector<uint32_t> mVerts, mIndices;
  std::vector<uint8_t> mColors;
  std::vector<float> mNormals;
};

void sNear(const SVector3 &v, float x, float y, float z, const std::string &what)
{
  EXPECT_NEAR(v.x, x, 1e-3f) << what;
  EXPECT_NEAR(v.y, y, 1e-3f) << what;
  EXPECT_NEAR(v.z, z, 1e-3f) << what;
}

} // namespace

TEST_F(PolyBlendTest, ScriptEntriesAndTheirMessages)
{
  const struct
  {
    const char *mScript;
    int mOrients;
    int mFlags;
    const char *mMessage;
    int mLevel;
  } cases[] = {
      {"Trace Orients (0 1)", 2, REF_BLEND_TRACE | REF_BLEND_ORIENT0, nullptr, 0},
      {"Orients (1 5 0)", 1, 0, "Can't declare 5 orient (Use Ortho mode)", 3},
      {"Orients (-1 0)", 0, 0, "Can't declare -1 orient (Use Ortho mode)", 3},
      {"Orients ()", 0, 0, "Can't declare orient for effector 'blend'", 5},
      {"Type = Ray", 0, 0, "unknown Type parameter 'Ray' in Effector 'blend' (CREPolyBlend)", 3},
      {"RGBStyle 'Flash' (1 2 3)", 0, 0, "unknown RgbStyle parameter 'Flash' in Effector 'blend' (CREPolyBlend)", 3},
      {"AlphaStyle 'Decay'", 0, 0, "missing RgbStyle Decay value in Effector 'blend' (skipped) (CREPolyBlend)", 3},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mScript);
    host().mLog.mEntries.clear();
    CREPolyBlend_Base *b = mfBlend(ERE_PolyBlend, c.mScript);
    EXPECT_EQ(b->mNumOrients, c.mOrients);
    EXPECT_EQ(b->mFlags, c.mFlags);
    for (int i = 0; i < c.mOrients; i++)
      EXPECT_NE(b->mOrients[i], nullptr);
    if (c.mMessage) {
      EXPECT_TRUE(mfLogged(c.mMessage, c.mLevel)) << host().mLog.mfAll();
    }
  }

  CREPolyBlend_Base *b = mfBlend(ERE_AnimPolyBlend, "Type = Beam Scale = 3 ScalY = 5 RGBStyle 'Decay' (0 1 2) "
                                                    "AlphaStyle 'Decay' (1 0 4)");
  EXPECT_EQ(b->mType, ERE_AnimPolyBlend);
  EXPECT_EQ(b->mBlendType, EBT_Beam);
  EXPECT_EQ(b->mScaleX, 3.0f);
  EXPECT_EQ(b->mScaleY, 5.0f);
  EXPECT_EQ(b->mRGBStyle, 1);
  EXPECT_EQ(b->mRGBFrom, 0.0f);
  EXPECT_EQ(b->mRGBTo, 1.0f);
  EXPECT_EQ(b->mRGBDecayTime, 2.0f);
  EXPECT_EQ(b->mAlphaStyle, 1);
  EXPECT_EQ(b->mAlphaFrom, 1.0f);
  EXPECT_EQ(b->mAlphaTo, 0.0f);
  EXPECT_EQ(b->mAlphaDecayTime, 4.0f);
  CREPolyBlend_Base *missing = mfBlend(ERE_PolyBlend, "RGBStyle 'Decay'");
  EXPECT_EQ(missing->mRGBFrom, 1.0f);
  EXPECT_EQ(missing->mRGBTo, 0.0f);
  EXPECT_EQ(missing->mRGBDecayTime, 1.0f);
}

// A section's blend draws nothing until it has orients; the factory's has
// orient 0 and half size 8.
TEST_F(PolyBlendTest, FactoryBlendHasOneQuadOnOrientZero)
{
  CREPolyBlend_Base *section = mfBlend(ERE_PolyBlend, "");
  section->mfPrepare();
  EXPECT_EQ(gRB.mNumVerts, 0);
  CREPolyBlend_Base *factory = mfBlend(ERE_PolyBlend, "", true);
  EXPECT_EQ(factory->mNumOrients, 1);
  EXPECT_EQ(factory->mOrients[0], &CEffector::mOrients[0]);
  factory->mfPrepare();
  ASSERT_EQ(gRB.mNumVerts, 4);
  ASSERT_EQ(gRB.mNumIndices, 6);
  // Facing the view from 100 ahead: right is -y, up is +z, half size 8.
  sNear(mfVertex(0), 100, -8, 8, "q0");
  sNear(mfVertex(1), 100, 8, 8, "q1");
  sNear(mfVertex(2), 100, 8, -8, "q2");
  sNear(mfVertex(3), 100, -8, -8, "q3");
  const uint32_t want[6] = {3, 0, 2, 2, 0, 1};
  for (int i = 0; i < 6; i++)
    EXPECT_EQ(mIndices[i], want[i]);
  const float *tc = reinterpret_cast<const float *>(&mVerts[4]);
  EXPECT_EQ(tc[0], 0.0f);
  EXPECT_EQ(tc[1], 0.0f);
  EXPECT_EQ(gPolyBlendStats.mPrepared, 2);
  EXPECT_EQ(gPolyBlendStats.mVerts, 4);
}

// The colour of an object: light style, all-zero colour bytes as white,
// decays against the object's start time (bounded past their end and for a
// time of zero), bytes truncated.
TEST_F(PolyBlendTest, ObjectColourFollowsStyleAndDecay)
{
  std::vector<float> styles(256 * 4, 0);
  styles[4 * 7 + 0] = 0.5f, styles[4 * 7 + 1] = 0.25f, styles[4 * 7 + 2] = 1.0f;
  gRenderFrame.mpLightStyles = styles.data();
  mObj.mLightStyle = 7;
  mObj.mStartTime = 10;
  const struct
  {
    const char *mScript;
    float mTime;
    uint8_t mColor[4];
  } cases[] = {
      {"", 11, {127, 63, 255, 255}},
      // Decay over two seconds: halfway at 11 (0.494118 x 255 = 125.99996),
      // capped at 0.988235 (251.99992) from 12.
      {"RGBStyle 'Decay' (0 1 2)", 11, {125, 125, 125, 255}},
      {"RGBStyle 'Decay' (0 1 2)", 50, {251, 251, 251, 255}},
      {"RGBStyle 'Decay' (0 1 0)", 11, {251, 251, 251, 255}},
      // Alpha from 1 to 0 over four seconds: a quarter in, 0.75; over, 0.
      {"AlphaStyle 'Decay' (1 0 4)", 11, {255, 255, 255, 191}},
      {"AlphaStyle 'Decay' (1 0 4)", 20, {255, 255, 255, 0}},
      {"AlphaStyle 'Decay' (1 0 0)", 11, {255, 255, 255, 0}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.mScript) + " at " + std::to_string(c.mTime));
    gElemTime = c.mTime;
    gRB.mNumVerts = gRB.mNumIndices = 0;
    gRB.mpVerts = gRB.mpVertBase;
    CREPolyBlend_Base *b = mfBlend(ERE_PolyBlend, c.mScript, true);
    b->mfPrepare();
    ASSERT_EQ(gRB.mNumVerts, 4);
    for (int k = 0; k < 4; k++)
      EXPECT_EQ(mfColor(0)[k], c.mColor[k]) << k;
  }
  gRenderFrame.mpLightStyles = nullptr;
}

// Orient axes, normals -N for types with normals, distance-scaled sizes and
// the BGRA order of interleaved colours.
TEST_F(PolyBlendTest, OrientAxesScaledSizesAndNormals)
{
  mObj.mColor[0] = 200, mObj.mColor[1] = 100, mObj.mColor[2] = 50, mObj.mColor[3] = 255;
  // Orient 1 moves the quad 5 up: 100 units from the eye; ScalX -1 gives a
  // half width of 0.1 x 100.
  CREPolyBlend_Base *b = mfBlend(ERE_PolyBlend, "Orients (1) ScalX = -1 ScalY = -0.5 AlphaStyle 'Decay' (1 1 1)");
  mObj.mOrigin = SVector3(sqrtf(100 * 100 - 25), 0, 0);
  gRB.mVertexType = EVT_COLORS | EVT_BASESHARED | EVT_NORMALS;
  gbBGRA = 1;
  b->mfPrepare();
  ASSERT_EQ(gRB.mNumVerts, 4);
  float x = mObj.mOrigin.x;
  sNear(mfVertex(0), x, 10, 10, "q0");
  sNear(mfVertex(1), x, -10, 10, "q1");
  sNear(mfVertex(2), x, -10, 0, "q2");
  sNear(mfVertex(3), x, 10, 0, "q3");
  for (int k = 0; k < 4; k++) {
    EXPECT_EQ(mNormals[4 * k], 1.0f);
    EXPECT_EQ(mNormals[4 * k + 1], 0.0f);
  }
  const uint8_t bgra[4] = {50, 100, 200, 255};
  for (int k = 0; k < 4; k++)
    EXPECT_EQ(mfColor(0)[k], bgra[k]);
}

// A beam from the object's beam start to its origin, across the view's up
// axis; one of no length is a degenerate quad at the origin.
TEST_F(PolyBlendTest, BeamRunsFromItsStartToTheObject)
{
  CREPolyBlend_Base *b = mfBlend(ERE_PolyBlend, "Type = Beam Scale = 8", true);
  mObj.mBeamStart[0] = 100, mObj.mBeamStart[1] = 0, mObj.mBeamStart[2] = 0;
  mObj.mOrigin = SVector3(110, 0, 0);
  b->mfPrepare();
  ASSERT_EQ(gRB.mNumVerts, 4);
  // Along +x, (1, 0, 0) x (0, 0, 1) = (0, -1, 0).
  sNear(mfVertex(0), 100, -8, 0, "q0");
  sNear(mfVertex(1), 100, 8, 0, "q1");
  sNear(mfVertex(2), 110, 8, 0, "q2");
  sNear(mfVertex(3), 110, -8, 0, "q3");
  gRB.mNumVerts = gRB.mNumIndices = 0;
  gRB.mpVerts = gRB.mpVertBase;
  mObj.mOrigin = SVector3(100, 0, 0);
  b->mfPrepare();
  for (int k = 0; k < 4; k++)
    sNear(mfVertex(k), 100, 0, 0, "degenerate");
}

// Quads of the animated kind join per-texture chains in the normals' fourth
// words: 4, first index, 6, next quad's vertex (0 ends); a batch that starts
// empty starts the chains again.
TEST_F(PolyBlendTest, AnimatedQuadsChainTheirRangesPerTexture)
{
  STexPic a, c;
  memset(&a, 0, sizeof(a));
  memset(&c, 0, sizeof(c));
  mfUnit()->mpTexPic = &a;
  CREPolyBlend_Base *b = mfBlend(ERE_AnimPolyBlend, "Orients (0 1)");
  b->mfPrepare(); // quads at vertices 0 and 4
  mpEf->mLayers[0].mTexLayers[0]->mpTexPic = &c;
  b->mfPrepare(); // 8 and 12 show the other texture
  mpEf->mLayers[0].mTexLayers[0]->mpTexPic = &a;
  b->mfPrepare(); // 16 and 20 join the first chain
  ASSERT_EQ(gRB.mNumVerts, 24);
  EXPECT_EQ(a.mAnimQuadFirst, 0);
  EXPECT_EQ(a.mAnimQuadLast, 20);
  EXPECT_EQ(c.mAnimQuadFirst, 8);
  EXPECT_EQ(c.mAnimQuadLast, 12);
  const struct
  {
    int mVertex, mIndex, mNext;
  } ranges[] = {{0, 0, 4}, {4, 6, 16}, {8, 12, 12}, {12, 18, 0}, {16, 24, 20}, {20, 30, 0}};
  for (const auto &r : ranges) {
    SCOPED_TRACE(r.mVertex);
    EXPECT_EQ(mfWord(r.mVertex), 4);
    EXPECT_EQ(mfWord(r.mVertex + 1), r.mIndex);
    EXPECT_EQ(mfWord(r.mVertex + 2), 6);
    EXPECT_EQ(mfWord(r.mVertex + 3), r.mNext);
  }
  EXPECT_EQ(gBlendSlots[0][0], &a);
  EXPECT_EQ(gBlendSlots[0][1], &c);
  gRB.mNumVerts = gRB.mNumIndices = 0;
  gRB.mpVerts = gRB.mpVertBase;
  mpEf->mLayers[0].mTexLayers[0]->mpTexPic = &c;
  b->mfPrepare();
  EXPECT_EQ(gBlendSlots[0][0], &c);
  EXPECT_EQ(gBlendSlots[0][1], nullptr);
  EXPECT_EQ(c.mAnimQuadFirst, 0);
  EXPECT_EQ(gPolyBlendStats.mAnimPrepared, 4);
}

TEST_F(PolyBlendTest, LivesFollowTheDecayAndTheSequence)
{
  mObj.mStartTime = 5;
  CREPolyBlend_Base *forever = mfBlend(ERE_PolyBlend, "");
  CREPolyBlend_Base *decay = mfBlend(ERE_PolyBlend, "RGBStyle 'Decay' (0 1 2)");
  EXPECT_EQ(forever->mfIsAlive(mpEf, &mObj, 1000), 1);
  EXPECT_EQ(decay->mfIsAlive(mpEf, &mObj, 7), 1);
  EXPECT_EQ(decay->mfIsAlive(mpEf, &mObj, 7.01f), 0);

  // Three frames at 0.5 s each: past three steps the chain has ended.
  STexPic frames[3];
  memset(frames, 0, sizeof(frames));
  frames[0].mpNextFrame = &frames[1];
  frames[1].mpNextFrame = &frames[2];
  mfSequence(&frames[0], 3, 0.5f);
  CREPolyBlend_Base *anim = mfBlend(ERE_AnimPolyBlend, "");
  EXPECT_EQ(anim->mfIsAlive(mpEf, &mObj, 6.2f), 1);
  EXPECT_EQ(anim->mfIsAlive(mpEf, &mObj, 6.6f), 0);
  // A looping chain never ends.
  frames[2].mpNextFrame = &frames[0];
  EXPECT_EQ(anim->mfIsAlive(mpEf, &mObj, 1e6f), 1);
}

namespace {
std::vector<std::pair<int, int>> sRuns;
void sRecordRun(int first, int count) { sRuns.push_back({first, count}); }
} // namespace

// A texture's chain goes out as runs of indices: quads whose vertices follow
// one another are one run. A chain whose words leave the batch or point back
// ends there.
TEST_F(PolyBlendTest, ChainRunsMergeQuadsThatFollowOneAnother)
{
  STexPic a, c;
  memset(&a, 0, sizeof(a));
  memset(&c, 0, sizeof(c));
  STexLayer *unit = mfUnit();
  CREPolyBlend_Base *b = mfBlend(ERE_AnimPolyBlend, "Orients (0 1)");
  for (STexPic *t : {&a, &c, &a}) {
    unit->mpTexPic = t;
    b->mfPrepare();
  }
  ASSERT_EQ(gRB.mNumVerts, 24);
  sRuns.clear();
  EXPECT_EQ(gfBlendChainRuns(&a, sRecordRun), 2);
  EXPECT_EQ(sRuns, (std::vector<std::pair<int, int>>{{0, 12}, {24, 12}}));
  sRuns.clear();
  EXPECT_EQ(gfBlendChainRuns(&c, sRecordRun), 1);
  EXPECT_EQ(sRuns, (std::vector<std::pair<int, int>>{{12, 12}}));

  const struct
  {
    int mVertex; // the word changed
    int32_t mValue;
    std::vector<std::pair<int, int>> mRuns;
  } broken[] = {
      {4 + 3, 0, {{0, 12}}},             // the chain ends after the second quad
      {4 + 3, 2, {{0, 12}}},             // a link back ends it
      {16 + 3, 400, {{0, 12}, {24, 6}}}, // a link past the batch ends it
      {16 + 1, 40, {{0, 12}}},           // indices past the batch: the range is refused
      {16, 0, {{0, 12}}},                // a range of no vertices
      {4 + 2, 1000000, {{0, 6}}},        // an index count past the batch
  };
  for (const auto &row : broken) {
    SCOPED_TRACE(row.mVertex);
    int32_t saved;
    memcpy(&saved, &mNormals[(size_t)row.mVertex * 4 + 3], 4);
    memcpy(&mNormals[(size_t)row.mVertex * 4 + 3], &row.mValue, 4);
    sRuns.clear();
    gfBlendChainRuns(&a, sRecordRun);
    EXPECT_EQ(sRuns, row.mRuns);
    memcpy(&mNormals[(size_t)row.mVertex * 4 + 3], &saved, 4);
  }
  a.mAnimQuadFirst = 24; // beyond the batch
  EXPECT_EQ(gfBlendChainRuns(&a, sRecordRun), 0);
}

// Each quad shows the frame its offset (2 x its number) picks from the
// sequence: on a looping sequence of three frames, quad 0 shows frame 0 and
// quad 1 frame 2, each starting its own chain; a sequence run out ends the
// object.
TEST_F(PolyBlendTest, AnimatedQuadsTakeTheirOwnFrames)
{
  STexPic frames[3];
  memset(frames, 0, sizeof(frames));
  frames[0].mpNextFrame = &frames[1];
  frames[1].mpNextFrame = &frames[2];
  frames[2].mpNextFrame = &frames[0];
  STexSequence *seq = mfSequence(&frames[0], 3, 1);
  seq->mbLoop = 1;
  CREPolyBlend_Base *b = mfBlend(ERE_AnimPolyBlend, "Orients (0 1)");
  mObj.mStartTime = 3;
  gElemTime = 4.5f; // one whole frame since the start
  b->mfPrepare();
  EXPECT_EQ(gBlendSlots[0][0], &frames[1]);
  EXPECT_EQ(gBlendSlots[0][1], &frames[0]); // 1 + 2 wraps to 0
  EXPECT_EQ(frames[1].mAnimQuadFirst, 0);
  EXPECT_EQ(frames[0].mAnimQuadFirst, 4);
  EXPECT_EQ(mfWord(3), 0);
  EXPECT_EQ(mObj.mbSeqDone, 0);

  // Without the loop: quad 1 asks for frame 3 of three.
  frames[2].mpNextFrame = nullptr;
  seq->mbLoop = 0;
  gRB.mNumVerts = gRB.mNumIndices = 0;
  gRB.mpVerts = gRB.mpVertBase;
  b->mfPrepare();
  EXPECT_EQ(gBlendSlots[0][0], &frames[1]);
  EXPECT_EQ(gBlendSlots[0][1], nullptr);
  EXPECT_EQ(mObj.mbSeqDone, 1);
  EXPECT_EQ(mpEf->mLayers[0].mTexLayers[0]->mpTexPic, nullptr);
}

// In a portal view the position is reflected in the view's clip plane (a
// plane not through the origin, leaning on two axes); a mirror turns the up
// axis over as well. Half size 8, right is -y.
TEST_F(PolyBlendTest, PortalAndMirrorViewsReflectTheQuad)
{
  CREPolyBlend_Base *b = mfBlend(ERE_PolyBlend, "", true);
  mObj.mOrigin = SVector3(30.25f, 5.5f, 2.75f);
  // Plane 0.6 x + 0.8 z = 10: n . P - d = 10.35, so P' = P - 20.7 n.
  const float px = 30.25f - 20.7f * 0.6f, pz = 2.75f - 20.7f * 0.8f;
  struct
  {
    const char *what;
    int flags;
    float x, zTop, zBottom; // q0 and q1 at zTop, q2 and q3 at zBottom
  } table[] = {
      {"plain view", 0, 30.25f, 2.75f + 8, 2.75f - 8},
      {"portal view", RVF_PORTAL, px, pz + 8, pz - 8},
      {"mirror view", RVF_PORTAL | RVF_MIRROR, px, pz - 8, pz + 8},
  };
  for (auto &c : table) {
    gRB.mNumVerts = gRB.mNumIndices = 0;
    gRB.mpVerts = gRB.mpVertBase;
    gCurView.mFlags = c.flags;
    const float plane[4] = {0.6f, 0, 0.8f, 10};
    memcpy(gCurView.mClipPlane, plane, sizeof(plane));
    b->mfPrepare();
    ASSERT_EQ(gRB.mNumVerts, 4) << c.what;
    sNear(mfVertex(0), c.x, 5.5f - 8, c.zTop, std::string(c.what) + " q0");
    sNear(mfVertex(1), c.x, 5.5f + 8, c.zTop, std::string(c.what) + " q1");
    sNear(mfVertex(2), c.x, 5.5f + 8, c.zBottom, std::string(c.what) + " q2");
    sNear(mfVertex(3), c.x, 5.5f - 8, c.zBottom, std::string(c.what) + " q3");
  }
  gCurView.mFlags = 0;
}
