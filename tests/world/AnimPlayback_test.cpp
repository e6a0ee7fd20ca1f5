// Animation playback over time through the model interface: layers opened by
// the start flags, forward, backward and looping advance, events with root
// motion and end callbacks, and the poses of the blend modes. Expected values
// are worked out by hand from the key frames written here.
#include "MotionTestSupport.h"

#include <cstring>

namespace {

// A key with the file's rotation and translation.
SAnimKeyDesc sKey(int frame, float rotY = 0, float transX = 0, uint32_t flags = 0)
{
  return {(int16_t)frame, flags, {0, rotY, 0}, {transX, 0, 0}};
}

// Root keys whose engine y is 10 per frame (the file's TransX is the
// engine's -y).
std::vector<SAnimKeyDesc> sRootKeys(int n)
{
  std::vector<SAnimKeyDesc> keys;
  for (int k = 0; k < n; k++)
    keys.push_back(sKey(k, 0, -10.0f * k));
  return keys;
}

SAnimActionDesc sAction(const std::string &name, float frameTime, std::vector<SAnimTrackDesc> tracks)
{
  SAnimActionDesc a;
  a.mName = name;
  a.mParams = {{"FrameTime", 0, frameTime, 0, ""}, {"Speed", 0, 1.0f, 0, ""}};
  a.mTracks = std::move(tracks);
  return a;
}

// What the host's callbacks saw.
struct SCalls
{
  SAnimState *mpState = nullptr;
  std::vector<int> mEventFrames;
  std::vector<SVector3> mDeltas;
  int mEnds = 0;
  CRModelMotion *mpModel = nullptr;
  int mStopAtFrame = -1;
  uint8_t mObject[1024] = {}; // the host object the timed update writes into
};
SCalls *gpCalls;

void sOnEvent(void *)
{
  int frame = gpCalls->mpState->mLayers[0].mCurFrame;
  gpCalls->mEventFrames.push_back(frame);
  if (frame == gpCalls->mStopAtFrame)
    gpCalls->mpModel->mfStopAction(gpCalls->mpState, 1);
}
void sOnMove(void *, float *d) { gpCalls->mDeltas.push_back(SVector3(d[0], d[1], d[2])); }
void sOnEnd(void *) { gpCalls->mEnds++; }

} // namespace

class AnimPlayTest : public MotionTest
{
protected:
  void SetUp() override
  {
    MotionTest::SetUp();
    gpCalls = &mCalls;
    memset(&mState, 0, sizeof(mState));
    mCalls.mpState = &mState;
  }
  void TearDown() override
  {
    gpCalls = nullptr;
    MotionTest::TearDown();
  }
  // The figure with these actions as its compiled animation.
  CRModelMotion *mfFigure(const std::vector<SAnimActionDesc> &actions)
  {
    SAnimSetDesc set;
    set.mActions = actions;
    mfWrite("figure.dmd", gfBuildDmd(gfFigureModel()));
    mfWrite("anim.dma", gfBuildDma(set));
    mfWriteText("figure.txt", "FileAnim = anim\n");
    CRModelMotion *m = mfLoad("figure.dmd");
    EXPECT_TRUE(m && m->mbLoaded && m->mpAnimation) << mfLogText();
    mCalls.mpModel = m;
    return m;
  }
  // The four-key walk of the root: y 0, 10, 20, 30.
  CRModelMotion *mfRootFigure(int keys = 4, float frameTime = 0.1f)
  {
    return mfFigure({sAction("Step", frameTime, {{"pelvis", sRootKeys(keys)}})});
  }
  SAnimLayer &mfLayer(int i) { return mState.mLayers[i]; }
  float mfRootY(CRModelMotion *m) { return m->mBones[0]->mAnimTrans.y; }

  SAnimState mState;
  SCalls mCalls;
};

TEST_F(AnimPlayTest, FourKeysForwardThenTheEndOnce)
{
  CRModelMotion *m = mfRootFigure();
  ASSERT_EQ(m->mfStartAction(&mState, "step", 0, 0, 3, -1, -1, nullptr, (void *)sOnEnd, 0.0f, 0), 1);
  EXPECT_EQ(mfLayer(0).mAction, 1);
  EXPECT_TRUE(mfLayer(0).mFlags & ALF_PLAYING);
  EXPECT_FLOAT_EQ(mfLayer(0).mFrameTime, 0.1f);
  // Root translation halfway between keys, the key itself when reached; at
  // 0.3 the range ends on key 3, reported once.
  struct
  {
    float time;
    int playing, frame;
    float y;
  } steps[] = {{0.05f, 1, 0, 5}, {0.1f, 1, 1, 10}, {0.15f, 1, 1, 15}, {0.25f, 1, 2, 25},
               {0.3f, 0, 2, 30}, {0.35f, 0, 2, 30}, {1.0f, 0, 2, 30}};
  for (auto &s : steps) {
    EXPECT_EQ(m->mfAnimate(&mState, mCalls.mObject, s.time), s.playing) << s.time;
    EXPECT_EQ(mfLayer(0).mCurFrame, s.frame) << s.time;
    EXPECT_NEAR(mfRootY(m), s.y, 1e-3f) << s.time;
    EXPECT_EQ(mCalls.mEnds, s.playing ? 0 : 1) << s.time;
    EXPECT_NEAR(mfLayer(0).mTime, s.time, 1e-6f);
  }
  EXPECT_EQ(mfLayer(0).mNextFrame, 3);
  EXPECT_TRUE(mfLayer(0).mFlags & ALF_ENDED);
  // A stopped base layer keeps its action (and its last pose).
  EXPECT_EQ(mfLayer(0).mAction, 1);
}

TEST_F(AnimPlayTest, LoopsBackwardAndStillLayers)
{
  struct
  {
    const char *what;
    int flags, start, end, loopStart, loopEnd;
    float frameTime;
    std::vector<std::pair<float, int>> frames; // time, current frame
    bool playsAtEnd;
  } table[] = {
      // Loop 1 to 3: at key 3 back to key 1.
      {"loop range", 0, 0, 3, 1, 3, 0.1f, {{0.1f, 1}, {0.2f, 2}, {0.3f, 1}, {0.4f, 2}, {0.5f, 1}}, true},
      // Flag 0x4 with a negative loop start loops the whole range.
      {"loop whole", ALF_LOOP, 0, 2, -1, -1, 0.1f, {{0.1f, 1}, {0.2f, 0}, {0.3f, 1}}, true},
      // Start 5, end 2: backwards through 4 and 3, ending on 3 towards 2.
      {"reverse", 0, 5, 2, -1, -1, 0.1f, {{0.05f, 5}, {0.1f, 4}, {0.2f, 3}, {0.3f, 3}}, false},
      // A frame time of 0 never leaves the first key.
      {"still", 0, 0, 3, -1, -1, 0.0f, {{0.5f, 0}, {100.0f, 0}}, true},
      // Frames beyond the track are held at its last key (the end marker, 6).
      {"clamped", 0, 4, 99, -1, -1, 0.1f, {{0.1f, 5}, {0.2f, 5}}, false},
  };
  for (auto &t : table) {
    mfForget();
    memset(&mState, 0, sizeof(mState));
    CRModelMotion *m = mfRootFigure(6, t.frameTime);
    ASSERT_EQ(m->mfStartAction(&mState, "Step", t.flags, t.start, t.end, t.loopStart, t.loopEnd, nullptr, nullptr,
                               0.0f, 0),
              1)
        << t.what;
    for (auto &f : t.frames) {
      m->mfAnimate(&mState, nullptr, f.first);
      EXPECT_EQ(mfLayer(0).mCurFrame, f.second) << t.what << " at " << f.first;
    }
    EXPECT_EQ((mfLayer(0).mFlags & ALF_PLAYING) != 0, t.playsAtEnd) << t.what;
  }
  // The reverse run ends with the root on key 2.
  mfForget();
  memset(&mState, 0, sizeof(mState));
  CRModelMotion *m = mfRootFigure(6);
  m->mfStartAction(&mState, "Step", 0, 5, 2, -1, -1, nullptr, nullptr, 0.0f, 0);
  EXPECT_NEAR(mfRootY(m), 50, 1e-3f);
  m->mfAnimate(&mState, nullptr, 0.15f);
  EXPECT_NEAR(mfRootY(m), 35, 1e-3f);
  m->mfAnimate(&mState, nullptr, 0.3f);
  EXPECT_NEAR(mfRootY(m), 20, 1e-3f);
  EXPECT_TRUE(mfLayer(0).mFlags & ALF_REVERSE);
}

TEST_F(AnimPlayTest, EventsRootMotionAndTheTimedAge)
{
  CRModelMotion *m = mfRootFigure(6);
  SAnimEvent events[] = {{2, 4, nullptr, sOnEvent}, {0, 9, sOnMove, nullptr}, {-1, 0, nullptr, nullptr}};
  m->mfStartAction(&mState, "Step", 0, 0, 5, -1, -1, events, (void *)sOnEnd, 0.0f, 0);
  for (float t : {0.1f, 0.2f, 0.25f, 0.3f, 0.4f, 0.5f, 0.6f})
    m->mfAnimateTimed(&mState, mCalls.mObject, t);
  EXPECT_EQ(mCalls.mEventFrames, (std::vector<int>{2, 3, 4}));
  // Moves at keys 0 (nothing moved yet) to 4, and at the end on key 5:
  // 10 units of y each.
  ASSERT_EQ(mCalls.mDeltas.size(), 6u);
  gfExpectVec(mCalls.mDeltas[0], 0, 0, 0, "start");
  for (int i = 1; i < 6; i++)
    gfExpectVec(mCalls.mDeltas[i], 0, 10, 0, "step");
  gfExpectVec(SVector3(mState.mRootPos[0], mState.mRootPos[1], mState.mRootPos[2]), 0, 50, 0, "root");
  EXPECT_EQ(mCalls.mEnds, 1);
  // The last event ran at 0.4, 0.4 after the start.
  float age;
  memcpy(&age, mCalls.mObject + 912, 4);
  EXPECT_NEAR(age, 0.4f, 1e-6f);

  // An event that stops the layer ends the advance there: the layer stays
  // as the callback left it and reports no end.
  mfForget();
  memset(&mState, 0, sizeof(mState));
  mCalls = SCalls();
  mCalls.mpState = &mState;
  m = mfRootFigure(6);
  mCalls.mStopAtFrame = 2;
  m->mfStartAction(&mState, "Step", 0, 0, 5, -1, -1, events, (void *)sOnEnd, 0.0f, 0);
  EXPECT_EQ(m->mfAnimate(&mState, nullptr, 0.45f), 0);
  EXPECT_EQ(mCalls.mEventFrames, (std::vector<int>{2}));
  EXPECT_EQ(mfLayer(0).mAction, 0);
  EXPECT_EQ(mCalls.mEnds, 0);
  EXPECT_EQ(mfLayer(0).mFlags & ALF_CHANGED, 0u);
}

TEST_F(AnimPlayTest, StartFlagsChooseTheLayer)
{
  CRModelMotion *m = mfFigure({sAction("A", 0.1f, {{"pelvis", sRootKeys(4)}}),
                               sAction("B", 0.1f, {{"pelvis", sRootKeys(4)}})});
  auto start = [&](const char *name, int flags, int layer) {
    return m->mfStartAction(&mState, name, flags, 0, 3, -1, -1, nullptr, nullptr, 0.0f, layer);
  };
  EXPECT_EQ(start("A", 0, 0), 1);
  // 0x1: not while it plays; nothing changes.
  SAnimState before = mState;
  EXPECT_EQ(start("A", ALF_ONCE, 2), 0);
  EXPECT_EQ(memcmp(&before, &mState, sizeof(mState)), 0);
  // A blend bit without a layer number: the first layer not playing, mode 1.
  EXPECT_EQ(start("B", ALF_ADD, 0), 2);
  EXPECT_EQ(mfLayer(1).mBlendMode, ABM_Add);
  EXPECT_EQ(start("B", ALF_AVERAGE, 0), 3);
  EXPECT_EQ(mfLayer(2).mBlendMode, ABM_Average);
  EXPECT_EQ(start("B", ALF_FROM_POSE, 0), 4);
  EXPECT_EQ(mfLayer(3).mBlendMode, ABM_FromPose);
  EXPECT_EQ(start("A", ALF_ADD, 0), 0); // all four play
  // 0x2: the action's other layers are emptied, its first keeps playing.
  EXPECT_EQ(start("B", ALF_SINGLE | ALF_INTO_START, 4), 4);
  EXPECT_EQ(mfLayer(1).mAction, 2);
  EXPECT_EQ(mfLayer(2).mAction, 0);
  EXPECT_EQ(mfLayer(3).mBlendMode, ABM_IntoStart);
  // 0x80 holds the layers below still.
  EXPECT_EQ(mfLayer(0).mFrameTime, 0.0f);
  EXPECT_EQ(mfLayer(1).mFrameTime, 0.0f);
  // Layer numbers past four, and unknown actions, start nothing.
  EXPECT_EQ(start("A", 0, 5), 0);
  EXPECT_EQ(start("Run", 0, 0), 0);
  EXPECT_TRUE(mfLogged("Can't find action <Run>\n"));
  // The combined flags: the union of the layers', with 0x8000000 for a
  // layer without host bits.
  m->mfRefreshLayers(&mState, 0.0f);
  EXPECT_EQ(mState.mFlags & (ALF_IDLE | ALF_PLAYING | ALF_INTO_START), (uint32_t)(ALF_IDLE | ALF_PLAYING | ALF_INTO_START));

  // Stopping by mask, then all; a parameter by name.
  float speed = 2.5f;
  EXPECT_EQ(m->mfSetActionParam(&mState, 1, "SPEED", &speed), 1);
  EXPECT_FLOAT_EQ(m->mpAnimation->mActions[0]->mParams[1].mValue.mFloat, 2.5f);
  EXPECT_EQ(m->mfSetActionParam(&mState, 1, "Colour", &speed), 0);
  ASSERT_EQ(host().mLog.mfCount(CHostLog::LK_Warning), 1);
  for (auto &e : host().mLog.mEntries) {
    if (e.mKind == CHostLog::LK_Warning) {
      EXPECT_EQ(e.mText, "CMAnimation::mfParseParam: Can't find param <Colour>");
    }
  }
  EXPECT_EQ(m->mfStopAction(&mState, 2), 1);
  EXPECT_EQ(mfLayer(1).mAction, 0);
  EXPECT_EQ(mfLayer(1).mFlags, 0u);
  EXPECT_EQ(m->mfStopAction(&mState, -1), 1);
  for (int i = 0; i < 4; i++)
    EXPECT_EQ(mfLayer(i).mAction | (int)(mfLayer(i).mFlags & ALF_PLAYING), 0) << i;
}

TEST_F(AnimPlayTest, BlendModesPoseTheBones)
{
  // Torso angle about y: "Turn" 0 then 40; "Lean" 50 then 70; the wrap pair
  // 170 and -170 (20 degrees apart through 180).
  auto torso = [](float a, float b) { return SAnimTrackDesc{"torso", {sKey(0, a), sKey(1, b)}}; };
  CRModelMotion *m = mfFigure({sAction("Turn", 1.0f, {{"pelvis", sRootKeys(2)}, torso(0, 40)}),
                               sAction("Lean", 1.0f, {{"pelvis", sRootKeys(2)}, torso(50, 70)}),
                               sAction("Wrap", 1.0f, {{"pelvis", sRootKeys(2)}, torso(170, -170)}),
                               sAction("WrapBack", 1.0f, {{"pelvis", sRootKeys(2)}, torso(-170, 170)}),
                               sAction("Head", 1.0f, {{"head", {sKey(0, 90), sKey(1, 90)}}})});
  SMotionBone *t = m->mBones[1];
  struct
  {
    const char *what, *second;
    int flags;
    float angle;
  } table[] = {
      // At half time: Turn 20, Lean 60.
      {"replace", "", 0, 20},
      {"add", "Lean", ALF_ADD, 80},
      // The mean of the two layers.
      {"average", "Lean", ALF_AVERAGE, 40},
      // From the pose: layer 2 is at its range start, g = 0, so Turn stays.
      {"from pose", "Lean", ALF_FROM_POSE, 20},
  };
  for (auto &c : table) {
    memset(&mState, 0, sizeof(mState));
    ASSERT_EQ(m->mfStartAction(&mState, "Turn", 0, 0, 1, -1, -1, nullptr, nullptr, 0.0f, 1), 1) << c.what;
    if (c.second[0]) {
      ASSERT_EQ(m->mfStartAction(&mState, c.second, c.flags, 0, 1, -1, -1, nullptr, nullptr, 0.0f, 2), 2) << c.what;
    }
    m->mfAnimate(&mState, nullptr, 0.5f);
    EXPECT_EQ(m->mfApplyFullPose(&mState, 1, 0.5f), 1);
    EXPECT_NEAR(t->mAnimAngles.y, c.angle, 1e-3f) << c.what;
  }
  // The wrap pairs pass through 180, not 0, whichever way they turn.
  for (auto w : {std::make_pair("Wrap", 180.0f), std::make_pair("WrapBack", -180.0f)}) {
    memset(&mState, 0, sizeof(mState));
    m->mfStartAction(&mState, w.first, 0, 0, 1, -1, -1, nullptr, nullptr, 0.0f, 1);
    m->mfAnimate(&mState, nullptr, 0.5f);
    m->mfApplyFullPose(&mState, 1, 0.5f);
    EXPECT_NEAR(t->mAnimAngles.y, w.second, 1e-3f) << w.first;
  }
  // A base layer without a track for a bone puts that bone back at rest:
  // "Head" poses the head only, the torso's 180 goes.
  memset(&mState, 0, sizeof(mState));
  m->mfStartAction(&mState, "Head", 0, 0, 1, -1, -1, nullptr, nullptr, 0.0f, 1);
  m->mfApplyFullPose(&mState, 1, 0.0f);
  EXPECT_NEAR(m->mBones[2]->mAnimAngles.y, 90, 1e-3f);
  gfExpectVec(t->mAnimAngles, 0, 0, 0, "torso at rest");
}

TEST_F(AnimPlayTest, KeyFlagsSkinAndHideHalfway)
{
  // The torso's next key hides it with skin 1: shown before halfway, hidden
  // after.
  CRModelMotion *m = mfFigure(
      {sAction("Hide", 1.0f, {{"pelvis", sRootKeys(2)}, {"torso", {sKey(0), sKey(1, 0, 0, AKF_HIDDEN | 1)}}})});
  SMotionBone *t = m->mBones[1];
  for (auto c : {std::make_pair(0.4f, false), std::make_pair(0.6f, true)}) {
    memset(&mState, 0, sizeof(mState));
    m->mfStartAction(&mState, "Hide", 0, 0, 1, -1, -1, nullptr, nullptr, 0.0f, 0);
    m->mfAnimate(&mState, nullptr, c.first);
    m->mfApplyPose(&mState, 1);
    EXPECT_EQ((t->mFlags & MBF_HIDDEN) != 0, c.second) << c.first;
    EXPECT_EQ(t->mSkinIndex, c.second ? 1 : 0) << c.first;
  }
}

TEST_F(AnimPlayTest, ModelsWithoutActionsAnswerNothing)
{
  mfWrite("figure.dmd", gfBuildDmd(gfFigureModel()));
  CRModelMotion *m = mfLoad("figure.dmd");
  ASSERT_TRUE(m && m->mbLoaded);
  EXPECT_EQ(m->mfStartAction(&mState, "Idle", 0, 0, 0, -1, -1, nullptr, nullptr, 0, 0), 0);
  EXPECT_EQ(m->mfAnimate(&mState, nullptr, 1), 0);
  EXPECT_EQ(m->mfStopAction(&mState, -1), 0);
  EXPECT_EQ(m->mfApplyPose(&mState, 1), 0);
  EXPECT_EQ(m->mfApplyFullPose(&mState, 1, 0), 1);
  EXPECT_EQ(m->mfRefreshLayers(&mState, 0), 0);
}
