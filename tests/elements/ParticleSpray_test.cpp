// Particle sprays: the script's records and its limits, the pools, and the
// frame steps (emission, motion, ageing, plane and world collisions, sparks)
// with every variation at zero, and the quads written into the buffer.
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "CObject.h"
#include "ConsoleVars.h"
#include "EfRecords.h"
#include "Effector.h"
#include "Frame.h"
#include "Names.h"
#include "FlushCounter.h"
#include "RBBatch.h"
#include "REFactory.h"
#include "REParticleSpray.h"
#include "Random.h"
#include "RenderBuffer.h"
#include "TestHost.h"
#include "View.h"
#include "WorldWalk.h"

namespace {

class CFlushRecorder : public CFlushCounter
{
public:
  int mfDrawParticles(SParticleSprayInfo *info, int flags) override
  {
    mDrawn.push_back(info);
    mFlags = flags;
    return 1;
  }
  int mFlags = -1;
  std::vector<SParticleSprayInfo *> mDrawn;
};

// The particle kinds of these tests: nothing varies.
const char *const kStill = "VarYaw = 0 VarPitch = 0 VarSpeed = 0 VarLife = 0 VarStartColor (0 0 0 0) "
                           "VarEndColor (0 0 0 0) ";

class ParticleSprayTest : public HostTest
{
protected:
  void SetUp() override
  {
    HostTest::SetUp();
    CEffector::mfInit();
    mpEf = CEffector::mfAlloc(EEF_2D, -1);
    snprintf(mpEf->mName, sizeof(mpEf->mName), "spray");
    gRenderer = &mR;
    gfRB_Reset();
    gRBOps.mpfnStart = gfNameBatchEffector;
    memset((void *)&mObj, 0, sizeof(mObj));
    gCurObject = &mObj;
    gFrameID = 100;
    gElemTime = 0;
    gbBGRA = 0;
    memset(&gParticleStats, 0, sizeof(gParticleStats));
    gParticleImpact = SVector3(0, 0, 0);
    memset(&gCurView, 0, sizeof(gCurView));
    gCurView.mLeft = SVector3(0, -1, 0); // right is +y
    gCurView.mUp = SVector3(0, 0, 1);
  }
  void TearDown() override
  {
    for (CREParticleSpray *s : mSprays)
      delete s;
    gSprayParticleLimit = MAX_SPRAY_PARTICLES;
    gSpraySparkLimit = MAX_SPRAY_SPARKS;
    gCurObject = nullptr;
    gRenderer = nullptr;
    gRBOps.mpfnStart = nullptr;
    gSystemInfo.mpfnTrace = nullptr;
    gfRB_Reset();
    CEffector::mfShutdown();
    CName::mfFreeTable();
    EXPECT_EQ(host().mMemory.mfLiveBlocks(), 0u) << host().mMemory.mfReport();
    HostTest::TearDown();
  }
  CREParticleSpray *mfSpray(const std::string &script)
  {
    CREParticleSpray *s = static_cast<CREParticleSpray *>(gfCreateREByType(ERE_ParticleSpray));
    EXPECT_NE(s, nullptr);
    if (!s)
      return nullptr;
    mSprays.push_back(s);
    std::vector<char> text(script.begin(), script.end());
    text.push_back(0);
    EXPECT_EQ(s->mfCompile(mpEf, text.data()), 1);
    return s;
  }
  // One frame: the object pass's update.
  void mfFrame(CREParticleSpray *s)
  {
    gFrameID++;
    s->mfUpdate(&s->mInfo);
  }
  std::vector<SParticle *> mfLive(CREParticleSpray *s)
  {
    std::vector<SParticle *> v;
    for (SParticle *p = s->mInfo.mpLive; p; p = p->mpNext)
      v.push_back(p);
    return v;
  }
  bool mfLogged(const std::string &text) { return host().mLog.mfHas(CHostLog::LK_Log, text); }

  SEffector *mpEf = nullptr;
  CFlushRecorder mR;
  CCObject mObj;
  std::vector<CREParticleSpray *> mSprays;
};

void sExpectNear(const SVector3 &v, float x, float y, float z, const char *what)
{
  EXPECT_NEAR(v.x, x, 1e-5f) << what;
  EXPECT_NEAR(v.y, y, 1e-5f) << what;
  EXPECT_NEAR(v.z, z, 1e-5f) << what;
}

} // namespace

TEST_F(ParticleSprayTest, FactoryAndSectionMakeASprayWithTheDefaults)
{
  CREParticleSpray *s = mfSpray("");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->mType, ERE_ParticleSpray);
  EXPECT_EQ(s->mFlags & REF_OBJECT_SPACE, REF_OBJECT_SPACE);
  const SParticleInfo &p = s->mInfo.mParticle;
  EXPECT_EQ(p.mVarYaw, 360.0f);
  EXPECT_EQ(p.mPitch, 90.0f);
  EXPECT_EQ(p.mVarPitch, 40.0f);
  EXPECT_FLOAT_EQ(p.mSpeed, 0.05f);
  EXPECT_EQ(p.mLife, 60);
  EXPECT_EQ(p.mVarLife, 15);
  EXPECT_FLOAT_EQ(p.mStartColor.b, 0.8f);
  EXPECT_FLOAT_EQ(p.mVarEndColor.b, 0.2f);
  EXPECT_FLOAT_EQ(p.mForce.z, -0.001f);
  EXPECT_EQ(s->mInfo.mTotalParticles, 4096);
  EXPECT_EQ(s->mInfo.mEmits, 100);
  EXPECT_EQ(s->mInfo.mVarEmits, 15);
  // The default pool: 4096 records handed out in array order, no sparks.
  ASSERT_NE(s->mpParticleBlock, nullptr);
  EXPECT_EQ(s->mnRecordsParticles, 4096);
  for (int i = 0; i < 4096; i++)
    ASSERT_EQ(s->mfTakeFree(false), &s->mpParticleBlock[i]) << i;
  EXPECT_EQ(s->mfTakeFree(false), nullptr);
  EXPECT_EQ(s->mpSparkBlock, nullptr);
  EXPECT_EQ(s->mfTakeFree(true), nullptr);

  CREBase *e = gfNewClientEffect(ERE_ParticleSpray);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->mType, ERE_ParticleSpray);
  EXPECT_EQ(static_cast<CREParticleSpray *>(e)->mInfo.mEmits, 100);
  delete e;
}

// What each script entry leaves in the records, and the entries refused
// with their messages.
TEST_F(ParticleSprayTest, ScriptEntriesAndTheirLimits)
{
  const struct
  {
    const char *mScript;
    std::function<void(CREParticleSpray *)> mCheck;
    const char *mMessage; // the one level-3 line the script logs, or null
  } cases[] = {
      {"TotalParticles = 10 Emits = 3 VarEmits = 1 StartPos (1 2 3) VarStartPos (0.5 0 0) Life = -1 AllowMerge",
       [](CREParticleSpray *s) {
         EXPECT_EQ(s->mInfo.mTotalParticles, 10);
         EXPECT_EQ(s->mInfo.mEmits, 3);
         EXPECT_EQ(s->mInfo.mVarEmits, 1);
         sExpectNear(s->mInfo.mStartPos, 1, 2, 3, "start");
         sExpectNear(s->mInfo.mVarStartPos, 0.5f, 0, 0, "var start");
         EXPECT_EQ(s->mInfo.mLife, -1.0f);
         EXPECT_EQ(s->mFlags & REF_OBJECT_SPACE, 0);
         EXPECT_EQ(s->mnRecordsParticles, 10);
       },
       nullptr},
      // A Particle block starts its stack, squeeze and stages again.
      {"Particle { StackSize = 5 Squeeze = 2 Size = 4 VarEndSize = 1 Lines Move { Type 'Wave' } } "
       "Particle { Yaw = 10 }",
       [](CREParticleSpray *s) {
         const SParticleInfo &p = s->mInfo.mParticle;
         EXPECT_EQ(p.mStackSize, 1);
         EXPECT_EQ(p.mSqueeze, 0.0f);
         EXPECT_EQ(p.mNumMoves, 0);
         EXPECT_EQ(p.mStartSize, 4.0f);
         EXPECT_EQ(p.mEndSize, 4.0f);
         EXPECT_EQ(p.mVarStartSize, 0.0f);
         EXPECT_EQ(p.mVarEndSize, 1.0f);
         EXPECT_EQ(p.mDrawType, EPD_Lines);
         EXPECT_EQ(p.mYaw, 10.0f);
       },
       nullptr},
      {"Particle { PolySegs SegmOffs = 0.5 SegmsMax = 3 StackSize = 8 }",
       [](CREParticleSpray *s) {
         EXPECT_EQ(s->mInfo.mParticle.mDrawType, EPD_PolySegs);
         EXPECT_EQ(s->mInfo.mParticle.mSegmOffs, 0.5f);
         EXPECT_EQ(s->mInfo.mParticle.mSegmsMax, 3);
         EXPECT_EQ(s->mInfo.mParticle.mStackSize, 8);
       },
       nullptr},
      {"Particle { Polygons StackSize = 12 }",
       [](CREParticleSpray *s) { EXPECT_EQ(s->mInfo.mParticle.mStackSize, 8); },
       "StackSize 12 out of range 1..8 in Particle Effector 'spray' (use 8)\n"},
      {"Particle { Beam StackSize = -3 }",
       [](CREParticleSpray *s) {
         EXPECT_EQ(s->mInfo.mParticle.mDrawType, EPD_Beam);
         EXPECT_EQ(s->mInfo.mParticle.mStackSize, 1);
       },
       "StackSize -3 out of range 1..8 in Particle Effector 'spray' (use 1)\n"},
      {"Particle { SegmsMax = 100000 }",
       [](CREParticleSpray *s) { EXPECT_EQ(s->mInfo.mParticle.mSegmsMax, MAX_PARTICLE_SEGMENTS); },
       "SegmsMax 100000 out of range 0..1024 in Particle Effector 'spray' (use 1024)\n"},
      // Stages: the type's block is its wave form; Dir belongs to the kind.
      {"Particle { Move { Type 'Whirl' { WaveForm { Type = Sin Amp = 90 Freq = 2 } } Dir (0 0 1) } "
       "Move { Type 'Squeeze' VarDir (1 1 1) } Move { Type 'Smoke' } Move { Dir (0 1 0) } }",
       [](CREParticleSpray *s) {
         const SParticleInfo &p = s->mInfo.mParticle;
         ASSERT_EQ(p.mNumMoves, 2);
         EXPECT_EQ(p.mMoves[0].mType, EPM_Whirl);
         EXPECT_EQ(p.mMoves[0].mWave.mAmp, 90.0f);
         EXPECT_EQ(p.mMoves[0].mWave.mFreq, 2.0f);
         EXPECT_NE(p.mMoves[0].mWave.mWaveType, 0);
         EXPECT_EQ(p.mMoves[1].mType, EPM_Squeeze);
         // The last Dir read holds, even from a refused block.
         sExpectNear(p.mDir, 0, 1, 0, "dir");
         sExpectNear(p.mVarDir, 1, 1, 1, "var dir");
       },
       "Unknown move type 'Smoke' in Effector 'spray' (skipping)\n"},
      {"Particle { Move { Type 'Wave' } Move { Type 'Wave' } Move { Type 'Wave' } Move { Type 'Wave' } "
       "Move { Type 'Whirl' } }",
       [](CREParticleSpray *s) {
         EXPECT_EQ(s->mInfo.mParticle.mNumMoves, 4);
         EXPECT_EQ(s->mInfo.mParticle.mMoves[3].mType, EPM_Wave);
       },
       "MAX_PART_MOVE_STAGES hit in Effector 'spray'\n"},
      {"Particle { Move { Type } }", [](CREParticleSpray *s) { EXPECT_EQ(s->mInfo.mParticle.mNumMoves, 0); },
       "missing parameters for Move Type in Particle Client Effector 'spray' (Skipping)\n"},
      // A plane collision without a block: its defaults and four sparks a hit.
      {"TotalParticles = 5 Collide = Plane",
       [](CREParticleSpray *s) {
         EXPECT_EQ(s->mInfo.mCollide, EPC_Plane);
         sExpectNear(s->mInfo.mPlaneAxis, 0, 0, -1, "axis");
         EXPECT_EQ(s->mInfo.mNumSparks, 4);
         EXPECT_EQ(s->mInfo.mTotalSparks, 20);
         EXPECT_EQ(s->mInfo.mSparks.mLife, 0);
         ASSERT_NE(s->mpSparkBlock, nullptr);
         EXPECT_EQ(s->mnRecordsSparks, 20);
       },
       nullptr},
      {"TotalParticles = 3 Collide 'True' { NumSparks = 2 PlaneAxis (1 0 0) PlaneOffs (0 0 4) "
       "Sparks { Life = 5 StackSize = 3 } }",
       [](CREParticleSpray *s) {
         EXPECT_EQ(s->mInfo.mCollide, EPC_True);
         EXPECT_EQ(s->mInfo.mNumSparks, 2);
         EXPECT_EQ(s->mInfo.mTotalSparks, 6);
         sExpectNear(s->mInfo.mPlaneAxis, 1, 0, 0, "axis");
         sExpectNear(s->mInfo.mPlaneOffs, 0, 0, 4, "offs");
         EXPECT_EQ(s->mInfo.mSparks.mLife, 5);
         EXPECT_EQ(s->mInfo.mSparks.mStackSize, 3);
       },
       nullptr},
      {"Collide 'Plane' { PlaneAxis }", [](CREParticleSpray *s) { sExpectNear(s->mInfo.mPlaneAxis, 0, 0, -1, "axis"); },
       "missing parameters for PlaneAxis in Particle Client Effector 'spray' (Use default)\n"},
      {"Collide 'Lava'", [](CREParticleSpray *s) { EXPECT_EQ(s->mInfo.mCollide, EPC_None); },
       "Can't determine collision type 'Lava' in Effector 'spray' (skipping)\n"},
      {"Collide", [](CREParticleSpray *s) { EXPECT_EQ(s->mInfo.mCollide, EPC_None); },
       "Missing Collide arg in Particle Effector 'spray'\n"},
      // Pools: none for zero, counts outside their range held to it.
      {"TotalParticles = 0",
       [](CREParticleSpray *s) {
         EXPECT_EQ(s->mpParticleBlock, nullptr);
         EXPECT_EQ(s->mpFreeParticles, nullptr);
       },
       nullptr},
      {"TotalParticles = -5", [](CREParticleSpray *s) { EXPECT_EQ(s->mInfo.mTotalParticles, 0); },
       "TotalParticles -5 out of range 0..32768 in Particle Effector 'spray' (use 0)\n"},
      {"TotalParticles = 100000", [](CREParticleSpray *s) { EXPECT_EQ(s->mInfo.mTotalParticles, MAX_SPRAY_PARTICLES); },
       "TotalParticles 100000 out of range 0..32768 in Particle Effector 'spray' (use 32768)\n"},
      {"TotalParticles = 2000 Collide 'Plane' { NumSparks = 100 }",
       [](CREParticleSpray *s) { EXPECT_EQ(s->mInfo.mTotalSparks, MAX_SPRAY_SPARKS); },
       "200000 sparks are more than 65536 (pool cut)\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mScript);
    host().mLog.mEntries.clear();
    CREParticleSpray *s = mfSpray(c.mScript);
    ASSERT_NE(s, nullptr);
    c.mCheck(s);
    std::vector<std::string> lines;
    for (auto &e : host().mLog.mEntries)
      if (e.mKind == CHostLog::LK_Log && e.mLevel == 3)
        lines.push_back(e.mText);
    EXPECT_EQ(lines, c.mMessage ? std::vector<std::string>{c.mMessage} : std::vector<std::string>{});
  }
}

TEST_F(ParticleSprayTest, CopyHasItsOwnEmptyPool)
{
  CREParticleSpray *s = mfSpray("TotalParticles = 4 Emits = 2 VarEmits = 0 AllowMerge Collide = Plane");
  mfFrame(s);
  ASSERT_EQ(s->mInfo.mNumLive, 2);
  CREParticleSpray *c = static_cast<CREParticleSpray *>(s->mfCopy());
  ASSERT_NE(c, nullptr);
  mSprays.push_back(c);
  EXPECT_EQ(c->mFlags, s->mFlags);
  EXPECT_EQ(c->mInfo.mTotalParticles, 4);
  EXPECT_EQ(c->mInfo.mTotalSparks, 16);
  EXPECT_EQ(c->mInfo.mpLive, nullptr);
  EXPECT_EQ(c->mInfo.mNumLive, 0);
  EXPECT_NE(c->mpParticleBlock, s->mpParticleBlock);
  EXPECT_EQ(c->mnRecordsParticles, 4);
  EXPECT_EQ(c->mnUsedParticles, 0);
  EXPECT_EQ(c->mfTakeFree(false), c->mpParticleBlock);
  EXPECT_NE(c->mpSparkBlock, nullptr);
  EXPECT_EQ(c->mnRecordsSparks, 16);
}

// Lower pool limits hold the counts by the same rules and messages.
TEST_F(ParticleSprayTest, LowerPoolLimitsHoldTheCountsAlike)
{
  gSprayParticleLimit = 100;
  gSpraySparkLimit = 120;
  const struct
  {
    const char *mScript;
    int mParticles, mSparks;
    const char *mMessage;
  } cases[] = {
      {"", 100, 0, "TotalParticles 4096 out of range 0..100 in Particle Effector 'spray' (use 100)\n"},
      {"TotalParticles = 50 Collide = Plane", 50, 120, "200 sparks are more than 120 (pool cut)\n"},
      {"TotalParticles = 10 Collide 'Plane' { NumSparks = 500 }", 10, 120,
       "NumSparks 500 out of range 0..120 in Particle Effector 'spray' (use 120)\n"},
      {"TotalParticles = 20 Collide = Plane", 20, 80, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mScript);
    host().mLog.mEntries.clear();
    CREParticleSpray *s = mfSpray(c.mScript);
    EXPECT_EQ(s->mInfo.mTotalParticles, c.mParticles);
    EXPECT_EQ(s->mInfo.mTotalSparks, c.mSparks);
    EXPECT_EQ(s->mnRecordsParticles, c.mParticles);
    EXPECT_EQ(s->mnRecordsSparks, c.mSparks);
    if (c.mMessage) {
      EXPECT_TRUE(mfLogged(c.mMessage)) << host().mLog.mfAll();
    }
  }
  gSprayParticleLimit = -1;
  gSpraySparkLimit = 1 << 30;
  EXPECT_EQ(gfSprayParticleLimit(), MAX_SPRAY_PARTICLES);
  EXPECT_EQ(gfSpraySparkLimit(), MAX_SPRAY_SPARKS);
}

// The pool as the spray first had it: every record linked in array order,
// emission taking the head, a dead particle pushed back on it. The spray
// must hand out the very records, in the same order, that list would.
TEST_F(ParticleSprayTest, PoolHandsOutRecordsAsTheLinkedListWould)
{
  CREParticleSpray *s = mfSpray(std::string("TotalParticles = 6 Emits = 0 VarEmits = 0 Particle { ") + kStill + "}");
  ASSERT_NE(s->mpParticleBlock, nullptr);
  std::vector<int> list = {0, 1, 2, 3, 4, 5}; // the eagerly linked free list
  std::vector<int> live;
  // >= 0: emit one; < 0: the particle emitted as number -op-1 dies.
  const int ops[] = {0, 0, 0, -2, 0, 0, -1, -4, 0, 0, 0, 0, 0, -3, -5, -6, 0, 0, 0, 0, 0, 0};
  std::vector<SParticle *> emitted;
  for (size_t i = 0; i < sizeof(ops) / sizeof(ops[0]); i++) {
    SCOPED_TRACE(i);
    if (ops[i] >= 0) {
      int want = list.empty() ? -1 : list.front();
      if (!list.empty())
        list.erase(list.begin());
      int got = s->mfEmit(&s->mInfo, &s->mInfo.mParticle);
      ASSERT_EQ(got, want >= 0 ? 1 : 0);
      if (got) {
        ASSERT_EQ(s->mInfo.mpLive, &s->mpParticleBlock[want]);
        emitted.push_back(s->mInfo.mpLive);
      }
    } else {
      SParticle *p = emitted[(size_t)(-ops[i] - 1)];
      p->mLife = 0;
      EXPECT_EQ(s->mfUpdateParticle(p, &s->mInfo), 0);
      list.insert(list.begin(), (int)(p - s->mpParticleBlock));
    }
  }
  EXPECT_EQ(s->mInfo.mNumLive, 6);
}

// A record handed out the first time starts cleared, whatever the host's
// memory held: emission leaves the trail past the stack as it finds it.
TEST_F(ParticleSprayTest, FirstUseOfARecordStartsFromZero)
{
  CREParticleSpray *s = mfSpray(std::string("TotalParticles = 3 Particle { ") + kStill + "Lines }");
  ASSERT_NE(s->mpParticleBlock, nullptr);
  memset((void *)s->mpParticleBlock, 0x5a, sizeof(SParticle) * 3);
  ASSERT_EQ(s->mfEmit(&s->mInfo, &s->mInfo.mParticle), 1);
  SParticle *p = s->mInfo.mpLive;
  ASSERT_EQ(p, &s->mpParticleBlock[0]);
  for (int k = 1; k < PARTICLE_TRAIL; k++)
    sExpectNear(p->mTrail[k], 0, 0, 0, "trail");
  EXPECT_EQ(p->mpNext, nullptr);
}

// One particle straight up at speed 1 under a force of -0.5 a frame, red to
// blue over three frames; worked out by hand frame by frame.
TEST_F(ParticleSprayTest, ParticleMovesAgesAndReturnsToThePool)
{
  std::string script = std::string("TotalParticles = 1 Emits = 1 VarEmits = 0 StartPos (1 2 3) Particle { ") + kStill +
                       "Pitch = 90 Speed = 1 Life = 3 StartColor (1 0 0 1) EndColor (0 0 1 0) "
                       "Force (0 0 -0.5) StackSize = 2 }";
  CREParticleSpray *s = mfSpray(script);
  mfFrame(s);
  std::vector<SParticle *> live = mfLive(s);
  ASSERT_EQ(live.size(), 1u);
  SParticle *p = live[0];
  sExpectNear(p->mPos, 1, 2, 3, "born");
  sExpectNear(p->mVel, 0, 0, 1, "velocity");
  EXPECT_EQ(p->mLife, 3);
  EXPECT_NEAR(p->mColorStep.r, -1.0f / 3, 1e-6f);
  EXPECT_NEAR(p->mColorStep.b, 1.0f / 3, 1e-6f);
  EXPECT_NEAR(p->mColorStep.a, -1.0f / 3, 1e-6f);

  const struct
  {
    float mZ, mTrail0, mTrail1, mVelZ;
    int mLife;
    float mR;
  } steps[] = {
      {4.0f, 3.0f, 3.0f, 0.5f, 2, 2.0f / 3},
      {4.5f, 4.0f, 3.0f, 0.0f, 1, 1.0f / 3},
      {4.5f, 4.5f, 4.0f, -0.5f, 0, 0.0f},
  };
  for (const auto &st : steps) {
    mfFrame(s);
    ASSERT_EQ(mfLive(s).size(), 1u);
    EXPECT_NEAR(p->mPos.z, st.mZ, 1e-5f);
    EXPECT_NEAR(p->mTrail[0].z, st.mTrail0, 1e-5f);
    EXPECT_NEAR(p->mTrail[1].z, st.mTrail1, 1e-5f);
    EXPECT_NEAR(p->mVel.z, st.mVelZ, 1e-5f);
    EXPECT_EQ(p->mLife, st.mLife);
    EXPECT_NEAR(p->mColor.r, st.mR, 1e-5f);
    EXPECT_NEAR(p->mPrevColor.r, st.mR + 1.0f / 3, 1e-5f);
  }
  // Life 0: back to the pool, and the freed record is the next one born.
  mfFrame(s);
  live = mfLive(s);
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(live[0], p);
  sExpectNear(p->mPos, 1, 2, 3, "reborn");
  EXPECT_EQ(p->mLife, 3);
  // A second update in the same frame does nothing.
  s->mfUpdate(&s->mInfo);
  EXPECT_EQ(p->mLife, 3);
}

// Both squeezes shrink x and y by their own factor and leave z: the kind's
// by its life left times its value, a Squeeze stage by its wave at the life
// left. The start (2 3 5) tells each axis from the others.
TEST_F(ParticleSprayTest, SqueezeShrinksXAndYAndLeavesZ)
{
  const struct
  {
    const char *mParticle;
    SVector3 mMoved[2]; // after the first and second moves
  } cases[] = {
      // 4 of 4 frames left x 0.5, then 3 of 4 x 0.5.
      {"Squeeze = 0.5", {SVector3(1, 1.5f, 5), SVector3(0.75f, 1.125f, 5)}},
      {"Move { Type 'Squeeze' { WaveForm { Type = Sin Level = 0.25 Amp = 0 } } }",
       {SVector3(0.5f, 0.75f, 5), SVector3(0.5f, 0.75f, 5)}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mParticle);
    CREParticleSpray *s = mfSpray(std::string("TotalParticles = 1 Emits = 1 VarEmits = 0 StartPos (2 3 5) Particle { ") +
                                  kStill + "Speed = 0 Force (0 0 0) Life = 4 " + c.mParticle + " }");
    mfFrame(s);
    std::vector<SParticle *> live = mfLive(s);
    ASSERT_EQ(live.size(), 1u);
    sExpectNear(live[0]->mPos, 2, 3, 5, "born");
    for (const SVector3 &want : c.mMoved) {
      mfFrame(s);
      ASSERT_EQ(mfLive(s).size(), 1u);
      sExpectNear(live[0]->mPos, want.x, want.y, want.z, "moved");
    }
  }
}

// A spray of negative life emits one pool's worth in all and then ends.
TEST_F(ParticleSprayTest, NegativeLifeEmitsThePoolOnceThenFinishes)
{
  std::string script = std::string("TotalParticles = 10 Emits = 100 VarEmits = 0 Life = -1 Particle { ") + kStill +
                       "Life = 2 Polygons Size = 1 }";
  CREParticleSpray *s = mfSpray(script);
  EXPECT_EQ(s->mfIsAlive(mpEf, &mObj, 0), 1);
  mfFrame(s);
  EXPECT_EQ(s->mInfo.mNumLive, 10);
  EXPECT_EQ(mObj.mNumEmitted, 10);
  mfFrame(s);
  mfFrame(s);
  EXPECT_EQ(mObj.mNumEmitted, 10);
  EXPECT_EQ(s->mInfo.mNumLive, 10); // at life 0, freed at the next update
  mfFrame(s);
  EXPECT_EQ(s->mInfo.mNumLive, 0);
  EXPECT_EQ(mObj.mNumEmitted, 10);
  EXPECT_EQ(s->mfIsAlive(mpEf, &mObj, 0), 0);
  EXPECT_EQ(mObj.mbFinished, 0);
  s->mfPrepare();
  EXPECT_EQ(mObj.mbFinished, 1);
}

// Emits and VarEmits at the ends of an int: their sum stands at the limit
// rather than wrapping, so a full count fills the pool and an empty one
// emits nothing. The seed fixes the one draw of the frame's variation,
// (draw - 16383) / 16383 of VarEmits: 41 for seed 1, 30003 for 9176 and
// 32767 for 30091.
TEST_F(ParticleSprayTest, EmitCountsAtTheLimitsHoldTheirSign)
{
  const struct
  {
    const char *mCounts;
    uint32_t mSeed;
    int mLive;
  } kCases[] = {
      {"Emits = 2 VarEmits = 4", 9176, 5},                    // 2 + 3.33
      {"Emits = 2147483647 VarEmits = 15", 9176, 6},          // + 12.5 would wrap below zero
      {"Emits = -2147483648 VarEmits = 15", 1, 0},            // - 14.96 would wrap above zero
      {"Emits = 0 VarEmits = 2147483647", 30091, 6},          // 1.00006 of it is past an int
  };
  for (const auto &c : kCases) {
    CREParticleSpray *s = mfSpray(std::string("TotalParticles = 6 ") + c.mCounts + " Particle { " + kStill +
                                  "Life = 50 Polygons Size = 1 }");
    ASSERT_NE(s, nullptr);
    gfSRand(c.mSeed);
    mfFrame(s);
    EXPECT_EQ(s->mInfo.mNumLive, c.mLive) << c.mCounts;
  }
  gfSRand(1);
}

namespace {

struct STraceCall
{
  SVector3 mStart, mEnd, mMins, mMaxs;
  void *mSkip;
  int mMask;
  int mCalls;
} sTrace;

STraceResult *sQuarterTrace(STraceResult *out, float start[3], float mins[3], float maxs[3], float end[3], void *skip,
                           int mask)
{
  sTrace.mStart = SVector3(start[0], start[1], start[2]);
  sTrace.mEnd = SVector3(end[0], end[1], end[2]);
  sTrace.mMins = SVector3(mins[0], mins[1], mins[2]);
  sTrace.mMaxs = SVector3(maxs[0], maxs[1], maxs[2]);
  sTrace.mSkip = skip;
  sTrace.mMask = mask;
  sTrace.mCalls++;
  out->mFraction = 0.25f;
  return out;
}

} // namespace

// Collisions end the particle where the Part puts it and throw the sparks
// from there; the numbers below are worked out by hand.
TEST_F(ParticleSprayTest, CollisionsMoveTheParticleAndThrowSparks)
{
  const struct
  {
    const char *mName;
    const char *mCollide;
    const char *mParticle;
    int mFrames;         // frames after the birth frame until the hit
    SVector3 mHit;       // the particle's position once hit (object space)
  } cases[] = {
      // Falling from z 1 under -0.6 a frame onto the plane z 0 (normal up):
      // the hit frame goes from 0.4 to -0.8, moved back by (0.4 - 0.1) / 1.2 of 1.2.
      {"plane", "Collide 'Plane' { PlaneAxis (0 0 1) NumSparks = 2 Sparks { Life = 4 Speed = 0 VarSpeed = 0 } }",
       "Speed = 0 Force (0 0 -0.6)", 3, SVector3(0, 0, -0.5f)},
      // The plane raised to 0.5, falling 0.5 a frame: the hit frame ends on
      // the plane (now = 0), moved back by (0.5 - 0.1) / 0.5 of 0.5.
      {"offset", "Collide 'Plane' { PlaneAxis (0 0 1) PlaneOffs (0 0 0.5) NumSparks = 2 Sparks { Life = 4 } }",
       "Speed = 0 Force (0 0 -0.5)", 2, SVector3(0, 0, 0.9f)},
      // Gliding along the plane: before = now = 0, so it dies where it is.
      {"along", "Collide 'Plane' { PlaneAxis (0 0 1) PlaneOffs (0 0 1) NumSparks = 2 Sparks { Life = 4 } }",
       "Pitch = 0 Speed = 1 Force (0 0 0)", 1, SVector3(1, 0, 1)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mName);
    mObj.mOrigin = SVector3(100, 50, 7); // the origin cancels out of the plane test
    std::string script = std::string("TotalParticles = 1 Emits = 1 VarEmits = 0 StartPos (0 0 1) ") + c.mCollide +
                         " Particle { " + kStill + "Life = 50 " + c.mParticle + " }";
    CREParticleSpray *s = mfSpray(script);
    mfFrame(s);
    SParticle *p = s->mInfo.mpLive;
    ASSERT_NE(p, nullptr);
    for (int i = 1; i < c.mFrames; i++) {
      mfFrame(s);
      ASSERT_GT(p->mLife, 0) << "frame " << i;
    }
    mfFrame(s);
    EXPECT_EQ(p->mLife, 0);
    sExpectNear(p->mPos, c.mHit.x, c.mHit.y, c.mHit.z, "hit");
    sExpectNear(gParticleImpact, c.mHit.x, c.mHit.y, c.mHit.z, "impact");
    std::vector<SParticle *> live = mfLive(s);
    ASSERT_EQ(live.size(), 3u);
    EXPECT_EQ(s->mInfo.mNumLiveSparks, 2);
    for (int k = 0; k < 2; k++) {
      EXPECT_EQ(live[k]->mbSpark, 1);
      sExpectNear(live[k]->mPos, c.mHit.x, c.mHit.y, c.mHit.z, "spark");
      EXPECT_EQ(live[k]->mLife, 4);
    }
    // Sparks never collide: they fall through the plane and age.
    for (int f = 0; f < 4; f++)
      mfFrame(s);
    EXPECT_EQ(s->mInfo.mNumLiveSparks, 2);
    mfFrame(s);
    EXPECT_EQ(s->mInfo.mNumLiveSparks, 0);
  }
}

TEST_F(ParticleSprayTest, WorldCollisionFollowsTheHostTrace)
{
  memset(&sTrace, 0, sizeof(sTrace));
  gSystemInfo.mpfnTrace = sQuarterTrace;
  mObj.mOrigin = SVector3(10, 0, 0);
  std::string script = std::string("TotalParticles = 1 Emits = 1 VarEmits = 0 Collide 'True' { NumSparks = 0 } "
                                   "Particle { ") +
                       kStill + "Pitch = 0 Speed = 2 Force (0 0 0) Life = 9 }";
  CREParticleSpray *s = mfSpray(script);
  mfFrame(s);
  EXPECT_EQ(sTrace.mCalls, 0);
  mfFrame(s);
  ASSERT_EQ(sTrace.mCalls, 1);
  // From the last position to the new one, in world space, as a point.
  sExpectNear(sTrace.mStart, 10, 0, 0, "start");
  sExpectNear(sTrace.mEnd, 12, 0, 0, "end");
  sExpectNear(sTrace.mMins, 0, 0, 0, "mins");
  sExpectNear(sTrace.mMaxs, 0, 0, 0, "maxs");
  EXPECT_EQ(sTrace.mSkip, &mObj);
  EXPECT_EQ(sTrace.mMask, 0x119);
  SParticle *p = s->mInfo.mpLive;
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->mLife, 0);
  sExpectNear(p->mPos, 0.5f, 0, 0, "hit");
}

// Quads face the view: corners R+U, -R+U, -R-U, R-U times half the size,
// indices 3 0 2 2 0 1, texture coordinates in words 4-5, the colour rounded.
TEST_F(ParticleSprayTest, PolygonsWriteViewFacingQuads)
{
  std::vector<uint32_t> verts(64 * 6), indices(64 * 3);
  std::vector<uint8_t> colors(64 * 4);
  MAX_RENDVERTS = 10;
  MAX_RENDTRIS = 20;
  gRB.mpVertBase = gRB.mpVerts = reinterpret_cast<uint8_t *>(verts.data());
  gRB.mpIndices = indices.data();
  gRB.mpColors = colors.data();
  gRB.mVertStride = 24;
  gRB.mOffsColor = 12;
  gRB.mNumVerts = 1; // a vertex already in the batch
  gRB.mpVerts += 24;
  std::string script = std::string("TotalParticles = 3 Emits = 3 VarEmits = 0 StartPos (5 6 7) Particle { ") +
                       kStill + "Polygons Speed = 0 Size = 2 StartColor (1 0.25 0.5 1) Life = 10 }";
  CREParticleSpray *s = mfSpray(script);
  mfFrame(s);

  const struct
  {
    int mVertexType;
    int mBGRA;
    uint8_t mColor[4];
  } layouts[] = {
      {EVT_COLORS, 0, {255, 64, 128, 255}},
      {EVT_COLORS, 1, {128, 64, 255, 255}},
      {EVT_BASE, 1, {255, 64, 128, 255}}, // the colour array keeps R, G, B, A
  };
  for (const auto &l : layouts) {
    SCOPED_TRACE(l.mVertexType * 10 + l.mBGRA);
    gRB.mVertexType = l.mVertexType;
    gbBGRA = l.mBGRA;
    gRB.mNumVerts = 1;
    gRB.mNumIndices = 0;
    gRB.mpVerts = gRB.mpVertBase + 24;
    mR.mEnds = 0;
    std::fill(colors.begin(), colors.end(), 0);
    s->mfPrepare();
    // Two quads fit below 10 vertices; the third flushes first.
    EXPECT_EQ(mR.mEnds, 1);
    EXPECT_EQ(gRB.mNumVerts, 4);
    EXPECT_EQ(gRB.mNumIndices, 6);
    const uint32_t want[6] = {3, 0, 2, 2, 0, 1};
    for (int i = 0; i < 6; i++)
      EXPECT_EQ(indices[i], want[i]);
    const float corner[4][3] = {{5, 7, 8}, {5, 5, 8}, {5, 5, 6}, {5, 7, 6}};
    const float tc[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int k = 0; k < 4; k++) {
      const float *w = reinterpret_cast<const float *>(&verts[(size_t)k * 6]);
      for (int a = 0; a < 3; a++)
        EXPECT_NEAR(w[a], corner[k][a], 1e-5f) << k;
      EXPECT_EQ(w[4], tc[k][0]);
      EXPECT_EQ(w[5], tc[k][1]);
      const uint8_t *c = (l.mVertexType & EVT_COLORS) ? reinterpret_cast<const uint8_t *>(&verts[(size_t)k * 6 + 3])
                                                      : &colors[(size_t)k * 4];
      for (int b = 0; b < 4; b++)
        EXPECT_EQ(c[b], l.mColor[b]) << k;
    }
  }
  EXPECT_EQ(gParticleStats.mWalked, 9);
}

// Segmented particles: quads along the path at spacing SegmOffs x size, at
// most SegmsMax; a path no longer than one spacing, or no spacing, is one quad.
TEST_F(ParticleSprayTest, SegmentedParticlesSpreadQuadsAlongTheirPath)
{
  std::vector<uint32_t> verts(256 * 6), indices(256 * 3);
  MAX_RENDVERTS = 256;
  MAX_RENDTRIS = 256;
  gRB.mpVertBase = gRB.mpVerts = reinterpret_cast<uint8_t *>(verts.data());
  gRB.mpIndices = indices.data();
  gRB.mVertStride = 24;
  gRB.mOffsColor = 12;
  gRB.mVertexType = EVT_COLORS;
  const struct
  {
    const char *mSegs;
    int mQuads;
    float mStepX; // between quad centres
  } cases[] = {
      // Speed 2 a frame after one frame: path 2, spacing 0.5: ratio 4.
      {"SegmOffs = 0.5 SegmsMax = 3", 3, 0.5f},
      {"SegmOffs = 0.5 SegmsMax = 10", 4, 0.5f},
      {"SegmOffs = 0.3 SegmsMax = 10", 7, 0.3f}, // ratio 6.67, 7 quads
      {"SegmOffs = 0.5 SegmsMax = 0", 0, 0},
      {"SegmOffs = 0 SegmsMax = 10", 1, 0},
      {"SegmOffs = 4 SegmsMax = 10", 1, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mSegs);
    std::string script = std::string("TotalParticles = 1 Emits = 1 VarEmits = 0 Particle { ") + kStill +
                         "PolySegs Pitch = 0 Speed = 2 Force (0 0 0) Size = 1 Life = 9 StackSize = 1 " + c.mSegs + " }";
    CREParticleSpray *s = mfSpray(script);
    mfFrame(s);
    mfFrame(s);
    gRB.mNumVerts = gRB.mNumIndices = 0;
    gRB.mpVerts = gRB.mpVertBase;
    s->mfPrepare();
    ASSERT_EQ(gRB.mNumVerts, 4 * c.mQuads);
    // Corner 0 of quad i sits at (s + i step) + R/2 + U/2, s (0, 0, 0).
    for (int i = 0; i < c.mQuads; i++) {
      const float *w = reinterpret_cast<const float *>(&verts[(size_t)(4 * i) * 6]);
      EXPECT_NEAR(w[0], c.mStepX * i, 1e-3f) << i;
      EXPECT_NEAR(w[1], 0.5f, 1e-5f);
      EXPECT_NEAR(w[2], 0.5f, 1e-5f);
    }
  }
}

TEST_F(ParticleSprayTest, PointsAndLinesGoToTheDeviceAndHiddenSpraysKeepMoving)
{
  CREParticleSpray *s = mfSpray("TotalParticles = 8 Emits = 2 VarEmits = 0 Particle { Lines }");
  s->mfPrepare();
  ASSERT_EQ(mR.mDrawn.size(), 1u);
  EXPECT_EQ(mR.mDrawn[0], &s->mInfo);
  EXPECT_EQ(mR.mFlags, s->mFlags);

  CV_r_NoParticles.mVarInt = 1;
  gFrameID++;
  EXPECT_EQ(s->mfOccludeObject(&mObj), 1);
  EXPECT_EQ(s->mInfo.mNumLive, 2);
  CV_r_NoCull.mVarInt = 1;
  gFrameID++;
  EXPECT_EQ(s->mfOccludeObject(&mObj), 0);
  EXPECT_EQ(s->mInfo.mNumLive, 4);
  CV_r_NoParticles.mVarInt = 0;
  CV_r_NoCull.mVarInt = 0;
  EXPECT_EQ(gParticleStats.mAdded, 0);
}

// The live particles' box is made once a frame for every view that culls
// the spray. Each input of it changed alone between two culls must give
// what the box made afresh gives (the copy marked stale by hand): the
// view keeps x > 0, and every particle starts at x = -1, out of it.
TEST_F(ParticleSprayTest, TheCullingBoxFollowsEachOfItsInputs)
{
  // A record linked in behind the first live one, at x = 1.
  auto addBehindFirst = [](CREParticleSpray *s, bool spark) {
    SParticle *p = s->mfTakeFree(spark);
    ASSERT_NE(p, nullptr);
    SParticle *first = s->mInfo.mpLive;
    p->mBase = SVector3(1, 0, 0);
    p->mLife = 100;
    p->mbSpark = spark;
    p->mpPrev = first;
    p->mpNext = first->mpNext;
    if (first->mpNext)
      first->mpNext->mpPrev = p;
    first->mpNext = p;
    (spark ? s->mInfo.mNumLiveSparks : s->mInfo.mNumLive)++;
  };
  CCObject other;
  const struct
  {
    const char *mWhat;
    std::function<void(CREParticleSpray *)> mChange;
    CCObject *mpObject; // the object of the second cull
    int mCulled;        // what the box made afresh answers
  } kCases[] = {
      {"nothing changed", [](CREParticleSpray *) {}, &mObj, 1},
      {"the next frame, which moves the particles into the view",
       [](CREParticleSpray *) { gFrameID++; }, &mObj, 0},
      {"the first particle replaced, the count kept",
       [](CREParticleSpray *s) {
         SParticle *old = s->mInfo.mpLive, *p = s->mfTakeFree(false);
         ASSERT_NE(p, nullptr);
         *p = *old;
         p->mBase = SVector3(1, 0, 0);
         if (p->mpNext)
           p->mpNext->mpPrev = p;
         s->mInfo.mpLive = p;
       },
       &mObj, 0},
      {"a particle added behind the first", [&](CREParticleSpray *s) { addBehindFirst(s, false); }, &mObj, 0},
      {"a spark added behind the first", [&](CREParticleSpray *s) { addBehindFirst(s, true); }, &mObj, 0},
      {"another object, the spray in object space",
       [](CREParticleSpray *s) { s->mFlags |= REF_OBJECT_SPACE; }, &other, 0},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.mWhat);
    SPlane keep;
    memset(&keep, 0, sizeof keep);
    keep.mNormal = SVector3(1, 0, 0);
    keep.mType = (uint8_t)gfPlaneType(&keep.mNormal);
    gfPlaneSignBits(&keep);
    for (SPlane &f : gCurView.mFrustum)
      f = keep;
    memset((void *)&other, 0, sizeof(other));
    other.mOrigin = SVector3(3, 0, 0);
    CREParticleSpray *s = mfSpray(std::string("TotalParticles = 4 Emits = 2 VarEmits = 0 StartPos (-1 0 0) Particle { ") +
                                  kStill + "Speed = 0 Life = 100 Points } Collide 'True' { NumSparks = 1 }");
    // (Sparks need a collision; with no host trace there is none.)
    gSystemInfo.mpfnTrace = nullptr;
    gFrameID++;
    ASSERT_EQ(s->mfOccludeObject(&mObj), 1) << "the first cull, made afresh";
    ASSERT_EQ(s->mInfo.mNumLive, 2);
    // The next frame moves them by 2 in x and emits no more.
    s->mInfo.mEmits = 0;
    for (SParticle *p : mfLive(s))
      p->mVel = SVector3(2, 0, 0);
    c.mChange(s);
    const int cached = s->mfOccludeObject(c.mpObject);
    s->mbBoxValid = false;
    const int fresh = s->mfOccludeObject(c.mpObject);
    EXPECT_EQ(cached, fresh) << "the copy against the box made afresh";
    EXPECT_EQ(fresh, c.mCulled);
  }
}
