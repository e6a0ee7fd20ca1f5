// The motion model's host interface on the figure: bone traces that hit and
// miss (against a host that intersects a segment with each bone's box),
// damage groups in the host's record, aliases, bone boxes and skins.
#include "MotionTestSupport.h"

#include <cstring>

namespace {

// The host side of the trace: a handle per box, and a segment against the
// box (the traced volume is a point here).
std::vector<std::vector<float>> gBoxes;

int sBoxModel(float *mins, float *maxs)
{
  gBoxes.push_back({mins[0], mins[1], mins[2], maxs[0], maxs[1], maxs[2]});
  return (int)gBoxes.size() - 1;
}

STraceResult *sTraceModel(STraceResult *out, float *start, float *end, float *, float *, int model, int)
{
  const std::vector<float> &b = gBoxes[model];
  float enter = 0, leave = 1;
  int axis = -1;
  float sign = 0;
  for (int k = 0; k < 3; k++) {
    float d = end[k] - start[k];
    if (d == 0) {
      if (start[k] < b[k] || start[k] > b[3 + k])
        return out;
      continue;
    }
    float t0 = (b[k] - start[k]) / d, t1 = (b[3 + k] - start[k]) / d;
    float s = -1;
    if (t0 > t1) {
      std::swap(t0, t1);
      s = 1;
    }
    if (t0 > enter) {
      enter = t0;
      axis = k;
      sign = s;
    }
    leave = std::min(leave, t1);
  }
  if (axis < 0 || enter > leave)
    return out;
  out->mFraction = enter;
  memset(out->mPos, 0, sizeof(out->mPos));
  out->mPos[axis] = sign;
  return out;
}

} // namespace

class MotionInterfaceTest : public MotionTest
{
protected:
  void SetUp() override
  {
    MotionTest::SetUp();
    gBoxes.clear();
    gSystemInfo.mpfnBoxModel = sBoxModel;
    gSystemInfo.mpfnTraceModel = sTraceModel;
    ASSERT_TRUE(gfWriteFigure(mModels, "figure", false));
    mpModel = mfLoad("figure.dmd");
    ASSERT_TRUE(mpModel && mpModel->mbLoaded) << mfLogText();
    memset(&mState, 0, sizeof(mState));
  }
  CRModelMotion *mpModel = nullptr;
  SAnimState mState;
};

TEST_F(MotionInterfaceTest, BoneTracesHitTheNearestBoneAndMiss)
{
  // Bone boxes in the engine's axes: x and y -2..1, z -1..2 around each
  // bone; the torso sits 10 up, the leg 2 to the side and 10 down, the head
  // 18 up and 1 back, turned about x.
  struct
  {
    const char *what;
    float yaw;
    float start[3], end[3];
    int bone;
    float fraction;
    float normal[3];
  } table[] = {
      // Straight down through torso and pelvis: the torso's top at z 12.
      {"down", 0, {0.5f, 0.5f, 100}, {0.5f, 0.5f, -100}, 1, 88.0f / 200, {0, 0, 1}},
      {"miss", 0, {50, 50, 100}, {50, 50, -100}, -1, 0, {0, 0, 0}},
      // The figure turned a quarter: the torso's x and y turn with it, and
      // the hit face's normal is brought back to the world by that turn.
      {"turned", 90, {-100, 0.5f, 10}, {100, 0.5f, 10}, 1, 99.0f / 200, {-1, 0, 0}},
      // Below the feet, beside the leg: nothing.
      {"under", 0, {-100, 0.5f, -30}, {100, 0.5f, -30}, -1, 0, {0, 0, 0}},
  };
  for (auto &t : table) {
    SMotTraceRequest q;
    memset(&q, 0, sizeof(q));
    float mins[3] = {0, 0, 0}, maxs[3] = {0, 0, 0}, start[3], end[3];
    memcpy(start, t.start, sizeof(start));
    memcpy(end, t.end, sizeof(end));
    q.mpMins = mins;
    q.mpMaxs = maxs;
    q.mpStart = start;
    q.mpEnd = end;
    SMotTraceEntity e;
    memset(&e, 0, sizeof(e));
    e.mAngles[1] = t.yaw;
    STraceResult r;
    memset(&r, 0, sizeof(r));
    int hit = mpModel->mfGetBoneTransform(&mState, &r, &q, &e);
    EXPECT_EQ(hit, t.bone >= 0) << t.what;
    EXPECT_EQ(r.mBone, t.bone) << t.what;
    if (t.bone < 0)
      continue;
    EXPECT_NEAR(r.mFraction, t.fraction, 1e-5f) << t.what;
    for (int k = 0; k < 3; k++) {
      EXPECT_NEAR(r.mPos[k], t.normal[k], 1e-5f) << t.what << " normal " << k;
      EXPECT_NEAR(r.mEnd[k], t.start[k] + t.fraction * (t.end[k] - t.start[k]), 1e-3f) << t.what << " end " << k;
    }
  }
  // Every bone with vertices was offered to the host by its own box.
  ASSERT_GE(gBoxes.size(), 5u);
  EXPECT_EQ(gBoxes[0], (std::vector<float>{-2, -2, -1, 1, 1, 2}));
}

TEST_F(MotionInterfaceTest, DamageGroupsInTheHostRecord)
{
  SMotDamageRecord rec;
  memset(&rec, 0, sizeof(rec));
  // The leg's group is the third ("Legs").
  struct
  {
    float amount, minimum, maximum;
    float damage;
    int level;
  } steps[] = {{20, 0, 100, 20, 0}, {20, 0, 100, 40, 1}, {20, 0, 100, 60, 2}, {20, 0, 45, 45, 1}, {-100, 10, 45, 10, 0}};
  for (auto &s : steps) {
    EXPECT_EQ(mpModel->mfAddBoneDamage(&rec, s.amount, 3, s.minimum, s.maximum), s.level) << s.damage;
    EXPECT_FLOAT_EQ(rec.mGroups[2].mDamage, s.damage);
    EXPECT_EQ(rec.mLevels[2], s.level);
  }
  // Bones outside the model change nothing.
  SMotDamageRecord before = rec;
  for (int bone : {-1, 5, 64})
    EXPECT_EQ(mpModel->mfAddBoneDamage(&rec, 50, bone, 0, 100), -1) << bone;
  EXPECT_EQ(memcmp(&before, &rec, sizeof(rec)), 0);
  // Every group at once.
  EXPECT_EQ(mpModel->mfAddDamageAll(&rec, 35, 0, 100), 0);
  EXPECT_FLOAT_EQ(rec.mGroups[0].mDamage, 35);
  EXPECT_EQ(rec.mLevels[0], 1);
  EXPECT_FLOAT_EQ(rec.mGroups[2].mDamage, 45);
  EXPECT_EQ(rec.mLevels[2], 1);

  struct
  {
    int bone;
    float scale;
    int group, type;
  } bones[] = {{0, 1.0f, 0, EDG_Body}, {2, 3.0f, 1, EDG_Head}, {3, 0.5f, 2, EDG_Leg}, {-1, 1.0f, -1, -1}, {7, 1.0f, -1, -1}};
  for (auto &b : bones) {
    EXPECT_FLOAT_EQ(mpModel->mfGetDamageScale(b.bone), b.scale) << b.bone;
    EXPECT_EQ(mpModel->mfGetBoneGroup(b.bone), b.group) << b.bone;
    EXPECT_EQ(mpModel->mfGetGroupValue(b.bone), b.type) << b.bone;
  }
  EXPECT_EQ(mpModel->mfGetNumDamageGroups(), 3);
  // A group whose factor is 0 scales by 1.
  mpModel->mGroups[1]->mDamage = 0;
  EXPECT_FLOAT_EQ(mpModel->mfGetDamageScale(2), 1.0f);
}

TEST_F(MotionInterfaceTest, AliasesBonesAndSkins)
{
  struct
  {
    const char *alias;
    int bone;
  } aliases[] = {{"Origin", 0}, {"FACE", 2}, {"", -1}, {"Tail", -1}};
  for (auto &a : aliases)
    EXPECT_EQ(mpModel->mfGetBoneByAlias(a.alias), a.bone) << a.alias;
  EXPECT_EQ(mpModel->mfGetBoneByAlias(nullptr), -1);

  // The head at rest: 18 up and 1 back from the origin, turned -90 about x.
  float m[12];
  ASSERT_EQ(mpModel->mfGetAliasMatrix(&mState, "Face", m), 1);
  const float head[12] = {-1, 0, 18, 1, 0, 0, 0, 0, -1, 0, 1, 0};
  for (int i = 0; i < 12; i++)
    EXPECT_NEAR(m[i], head[i], 1e-5f) << i;
  EXPECT_EQ(mpModel->mfGetAliasMatrix(&mState, "Tail", m), 0);

  CCObject obj;
  memset((void *)&obj, 0, sizeof(obj));
  obj.mOrigin = SVector3(100, 0, 0);
  obj.mAngles[1] = 90; // a quarter turn: the head's 1 back becomes 1 to the right
  float pos[3] = {7, 7, 7};
  mpModel->mfGetAliasPos(pos, "Face", &obj);
  gfExpectVec(SVector3(pos[0], pos[1], pos[2]), 100, -1, 18, "face");
  float untouched[3] = {7, 7, 7};
  mpModel->mfGetAliasPos(untouched, "", &obj);
  gfExpectVec(SVector3(untouched[0], untouched[1], untouched[2]), 7, 7, 7, "no alias");

  float mins[3], maxs[3];
  mpModel->mfGetBoneVectors(0, mins, maxs);
  gfExpectVec(SVector3(mins[0], mins[1], mins[2]), -2, -2, -1, "pelvis mins");
  gfExpectVec(SVector3(maxs[0], maxs[1], maxs[2]), 1, 1, 2, "pelvis maxs");
  mpModel->mfGetBoneVectors(5, mins, maxs);
  gfExpectVec(SVector3(maxs[0], maxs[1], maxs[2]), 0, 0, 0, "invalid");
  EXPECT_EQ(mpModel->mfGetNumBones(), 5);
  EXPECT_EQ(mpModel->mfGetBoneFlag(1), 2); // the torso's two skins
  EXPECT_EQ(mpModel->mfGetBoneFlag(0), 0);
  EXPECT_EQ(mpModel->mfGetBoneFlag(-3), 0);
  EXPECT_EQ(mpModel->mfReserved14(nullptr, nullptr, nullptr, nullptr), 1);
}
