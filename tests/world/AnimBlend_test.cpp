// The blend modes of a second animation layer over a base layer, on the root
// bone (whose translation add, average and blend-into-start spare) and on
// the torso, angles and translations both. Values are worked out by hand
// from the keys below.
#include "MotionTestSupport.h"

#include <cstring>

namespace
{
// Keys about y with a translation; the file's TransX is the engine's -y.
SAnimTrackDesc sTrack(const char *bone, const float (&angle)[3], const float (&y)[3])
{
  SAnimTrackDesc t{bone, {}};
  for (int k = 0; k < 3; k++)
    t.mKeys.push_back({(int16_t)k, 0, {0, angle[k], 0}, {-y[k], 0, 0}});
  return t;
}

SAnimActionDesc sAction3(const std::string &name, std::vector<SAnimTrackDesc> tracks, float frameTime = 1)
{
  SAnimActionDesc a;
  a.mName = name;
  a.mParams = {{"FrameTime", 0, frameTime, 0, ""}};
  a.mTracks = std::move(tracks);
  return a;
}

// At time 1.5 (halfway from key 1 to key 2):
//   Base pelvis angle 30, y 20; Base torso angle 40, y 3;
//   Over pelvis angle 120, y 250; Over torso angle 80, y 40.
// At time 0.5: Base pelvis 10, y 5; torso 15, y 1.5. Over's key 0: pelvis
// 100, y 100; torso 50, y 10.
const SAnimActionDesc sBase = sAction3("Base", {sTrack("pelvis", {0, 20, 40}, {0, 10, 30}),
                                                sTrack("torso", {10, 20, 60}, {1, 2, 4})});
const SAnimActionDesc sOver = sAction3("Over", {sTrack("pelvis", {100, 110, 130}, {100, 200, 300}),
                                                sTrack("torso", {50, 70, 90}, {10, 30, 50})});
// Over's keys at half the frame time.
const SAnimActionDesc sSlow = sAction3("Slow", sOver.mTracks, 0.5f);
} // namespace

class AnimBlend : public MotionTest
{
protected:
  CRModelMotion *mfFigure(std::vector<SAnimActionDesc> actions = {sBase, sOver, sSlow})
  {
    SAnimSetDesc set;
    set.mActions = std::move(actions);
    mfWrite("figure.dmd", gfBuildDmd(gfFigureModel()));
    mfWrite("anim.dma", gfBuildDma(set));
    mfWriteText("figure.txt", "FileAnim = anim\n");
    CRModelMotion *m = mfLoad("figure.dmd");
    EXPECT_TRUE(m && m->mbLoaded && m->mpAnimation) << mfLogText();
    return m;
  }
  SAnimState mState;
};

TEST_F(AnimBlend, SecondLayerModesOnRootAndTorso)
{
  CRModelMotion *m = mfFigure();
  ASSERT_TRUE(m);
  SMotionBone *root = m->mBones[0], *torso = m->mBones[1];
  ASSERT_EQ(root->mIndex, 0);
  struct
  {
    const char *what, *over;
    int flags;
    float overStart, time;
    float rootAngle, rootY, torsoAngle, torsoY;
  } table[] = {
      {"replace", "Over", 0, 0, 1.5f, 120, 250, 80, 40},
      // Sums, the root's translation kept.
      {"add", "Over", ALF_ADD, 0, 1.5f, 150, 20, 120, 43},
      // The mean of the two layers; the root's translation kept.
      {"average", "Over", ALF_AVERAGE, 0, 1.5f, 75, 20, 60, 21.5f},
      // Halfway through its range (key 1 of 0-2): halfway to Over's pose,
      // the root's translation too.
      {"from pose", "Over", ALF_FROM_POSE, 0, 1.5f, 75, 135, 60, 21.5f},
      // g = 1 x 30.30303 x (0.5 - 0.49) = 0.30303 of the way to Over's
      // start key; the root's translation kept.
      {"into start, under way", "Over", ALF_INTO_START, 0.49f, 0.5f, 10 + 90 * 0.30303f, 5, 15 + 35 * 0.30303f,
       1.5f + 8.5f * 0.30303f},
      // The layer's own frame time counts: 0.5 x 30.30303 x 0.01 = 0.151515.
      {"into start, slower", "Slow", ALF_INTO_START, 0.49f, 0.5f, 10 + 90 * 0.151515f, 5, 15 + 35 * 0.151515f,
       1.5f + 8.5f * 0.151515f},
      // g >= 1: every bone, the root too, takes the start key.
      {"into start, done", "Over", ALF_INTO_START, 0, 0.5f, 100, 100, 50, 10},
  };
  for (auto &c : table) {
    SCOPED_TRACE(c.what);
    memset(&mState, 0, sizeof(mState));
    ASSERT_EQ(m->mfStartAction(&mState, "Base", 0, 0, 2, -1, -1, nullptr, nullptr, 0.0f, 1), 1);
    ASSERT_EQ(m->mfStartAction(&mState, c.over, c.flags, 0, 2, -1, -1, nullptr, nullptr, c.overStart, 2), 2);
    m->mfAnimate(&mState, nullptr, c.time);
    ASSERT_EQ(m->mfApplyFullPose(&mState, 1, c.time), 1);
    EXPECT_NEAR(root->mAnimAngles.y, c.rootAngle, 2e-3f);
    EXPECT_NEAR(root->mAnimTrans.y, c.rootY, 2e-3f);
    EXPECT_NEAR(torso->mAnimAngles.y, c.torsoAngle, 2e-3f);
    EXPECT_NEAR(torso->mAnimTrans.y, c.torsoY, 2e-3f);
  }
}

TEST_F(AnimBlend, BaseLayerAlwaysReplaces)
{
  // A blend mode asked of layer 1 is not used: the first layer posed
  // replaces, so the pose is Over's own.
  CRModelMotion *m = mfFigure();
  ASSERT_TRUE(m);
  for (int flags : {ALF_ADD, ALF_AVERAGE}) {
    memset(&mState, 0, sizeof(mState));
    ASSERT_EQ(m->mfStartAction(&mState, "Over", flags, 0, 2, -1, -1, nullptr, nullptr, 0.0f, 1), 1);
    mState.mLayers[0].mBlendMode = flags == ALF_ADD ? 1 : 5;
    m->mfAnimate(&mState, nullptr, 1.5f);
    m->mfApplyFullPose(&mState, 1, 1.5f);
    EXPECT_NEAR(m->mBones[0]->mAnimAngles.y, 120, 2e-3f) << flags;
    EXPECT_NEAR(m->mBones[1]->mAnimAngles.y, 80, 2e-3f) << flags;
    EXPECT_NEAR(m->mBones[1]->mAnimTrans.y, 40, 2e-3f) << flags;
  }
}

TEST_F(AnimBlend, AnglePairsWrapPastA120DegreeGap)
{
  // Halfway between two keys of the torso: a gap of more than 120 degrees
  // either way is taken the short way round (360 off the next key), a gap of
  // exactly 120 is not; gaps between 120 and a half turn show which.
  struct { float a, n, halfway; } table[] = {
      {10.5f, 130.5f, 70.5f},     // +120: as it stands
      {10.5f, 131, -109.25f},     // +120.5: 131 - 360 = -229
      {0, 150, -105},             // +150: -210
      {10.5f, -109.5f, -49.5f},   // -120: as it stands
      {10.5f, -110, 130.25f},     // -120.5: -110 + 360 = 250
      {-30.25f, 140, -125.125f},  // +170.25: -220
  };
  std::vector<SAnimActionDesc> actions;
  for (size_t i = 0; i < sizeof table / sizeof table[0]; i++) {
    const float angle[3] = {table[i].a, table[i].n, table[i].n};
    const float y[3] = {0, 0, 0};
    actions.push_back(sAction3("W" + std::to_string(i), {sTrack("pelvis", {0, 0, 0}, y), sTrack("torso", angle, y)}));
  }
  CRModelMotion *m = mfFigure(actions);
  ASSERT_TRUE(m);
  for (size_t i = 0; i < actions.size(); i++) {
    SCOPED_TRACE(actions[i].mName);
    memset(&mState, 0, sizeof(mState));
    ASSERT_EQ(m->mfStartAction(&mState, actions[i].mName.c_str(), 0, 0, 2, -1, -1, nullptr, nullptr, 0.0f, 1), 1);
    m->mfAnimate(&mState, nullptr, 0.5f);
    m->mfApplyFullPose(&mState, 1, 0.5f);
    EXPECT_NEAR(m->mBones[1]->mAnimAngles.y, table[i].halfway, 2e-3f);
  }
}
