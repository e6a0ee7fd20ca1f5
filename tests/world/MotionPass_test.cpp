// The object pass of the figure: bone objects with their transforms, render
// items for the visible bones, hidden groups, and the switches that keep a
// model from being drawn.
#include "MotionTestSupport.h"
#include "RunProgram.h"

#include <cstring>

#include "RendItems.h"
#include "View.h"
#include "WorldWalk.h"

class MotionPassTest : public MotionTest
{
protected:
  void SetUp() override
  {
    MotionTest::SetUp();
    ASSERT_TRUE(gfWriteFigure(mModels, "figure", false));
    mpModel = mfLoad("figure.dmd");
    ASSERT_TRUE(mpModel && mpModel->mbLoaded) << mfLogText();
    memset((void *)&mObject, 0, sizeof(mObject));
    mObject.mOrigin = SVector3(100, 0, 0);
    mObject.mModel = (uint8_t)mpModel->mIndex;
    mObjects[0] = nullptr;
    mObjects[1] = &mObject;
    memset(&gRenderFrame, 0, sizeof(gRenderFrame));
    gRenderFrame.mpObjects = mObjects;
    gRenderFrame.mNumObjects = 2;
    memset(&gCurView, 0, sizeof(gCurView));
    // Planes that keep everything in view.
    for (SPlane &p : gCurView.mFrustum) {
      p.mNormal = SVector3(1, 0, 0);
      p.mDist = -1e6f;
    }
    mfNewFrame();
    gCurObject = &mObject;
    gCurObjectIndex = 1;
  }
  void TearDown() override
  {
    gCurObject = nullptr;
    memset(&gRenderFrame, 0, sizeof(gRenderFrame));
    gfResetWorldWalk();
    gfResetRendItems();
    MotionTest::TearDown();
  }
  // No items, bone objects or walk marks of an earlier frame.
  static void mfNewFrame()
  {
    gfResetRendItems();
    gfBeginFrameWalk();
    gfMotResetFrame();
  }
  CRModelMotion *mpModel = nullptr;
  CCObject mObject;
  CCObject *mObjects[2];
};

TEST_F(MotionPassTest, BoneObjectsAndItemsOfTheVisibleBones)
{
  // The head group (head and hat) hidden by its byte.
  mObject.mGroupState[1] = 0x80;
  mpModel->mfOcclude();
  ASSERT_EQ(gNumRendItems, 3);
  EXPECT_EQ(gNumBoneObjects, 5);
  EXPECT_EQ(gfNumRendObjects(), 5);
  // Bone world positions: the pelvis at the origin, the torso 10 up, the
  // leg 2 aside and 10 down; the head 18 up and 1 back, the hat 3 out
  // along the head's turned z.
  const SVector3 origins[5] = {{100, 0, 0}, {100, 0, 10}, {99, 0, 18}, {100, -2, -10}, {99, 3, 18}};
  for (int i = 0; i < 5; i++) {
    const SBoneObject &r = gBoneObjects[i];
    EXPECT_EQ(r.mFirst, 0);
    EXPECT_EQ(r.mBone, i);
    EXPECT_EQ(r.mObject.mModel, mpModel->mIndex);
    EXPECT_EQ(r.mObject.mpLightFrom, &mObject);
    gfExpectVec(r.mObject.mOrigin, origins[i].x, origins[i].y, origins[i].z, "bone origin");
  }
  // The torso's model matrix as translation then rows, and its inverse.
  const float torso[12] = {0, 0, 10, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int k = 0; k < 12; k++) {
    EXPECT_NEAR(gBoneObjects[1].mModel34[k], torso[k], 1e-5f) << k;
    EXPECT_NEAR(gBoneObjects[1].mInvModel34[k], k == 2 ? -10.0f : torso[k], 1e-5f) << k;
  }
  // Items for pelvis, torso and leg, each with its own bone object and the
  // bone's element.
  const int bones[3] = {0, 1, 3};
  for (int i = 0; i < 3; i++) {
    SRendItemKeyParts key = gfUnpackRendItemKey(gRendItems[i].mKey);
    EXPECT_EQ(key.mObject, 2 + i) << i;
    EXPECT_EQ(gRendItems[i].mpElement, mpModel->mBones[bones[i]]->mpElement) << i;
    EXPECT_EQ(gfRendObject(key.mObject), &gBoneObjects[bones[i]].mObject) << i;
  }
  EXPECT_EQ(gMotStats.mModels, 1);
  EXPECT_EQ(gMotStats.mOccluded, 1);
}

TEST_F(MotionPassTest, SwitchesThatDrawNothing)
{
  struct
  {
    const char *what;
    int noMotModel, hand, flags;
    float planeDist;
  } table[] = {
      {"r_NoMotModel", 1, 1, 0, -1e6f},
      {"view model without r_Hand", 0, 0, COF_VIEW_MODEL, -1e6f},
      // Every bone behind one plane of the view.
      {"outside the view", 0, 1, 0, 1e6f},
  };
  for (auto &t : table) {
    mfNewFrame();
    CV_r_NoMotModel.mVarInt = t.noMotModel;
    CV_r_Hand.mVarInt = t.hand;
    mObject.mFlags = t.flags;
    gCurView.mFrustum[0].mDist = t.planeDist;
    mpModel->mfOcclude();
    EXPECT_EQ(gNumRendItems, 0) << t.what;
  }
  // A full pool draws nothing more this frame.
  CV_r_NoMotModel.mVarInt = 0;
  mObject.mFlags = 0;
  gCurView.mFrustum[0].mDist = -1e6f;
  gfResetRendItems();
  gNumBoneObjects = MOT_MAX_BONE_OBJECTS - 5;
  mpModel->mfOcclude();
  EXPECT_EQ(gNumRendItems, 0);
  // At the edge: an instance that leaves the count at 511 is drawn, one that
  // would bring it to 512 is not.
  int bones = mpModel->mBones.Num();
  ASSERT_GT(bones, 1);
  for (int left : {bones + 1, bones}) {
    SCOPED_TRACE(left);
    gfResetRendItems();
    gNumBoneObjects = MOT_MAX_BONE_OBJECTS - left;
    mpModel->mfOcclude();
    bool drawn = left > bones;
    EXPECT_EQ(gNumRendItems > 0, drawn);
    EXPECT_EQ(gNumBoneObjects, MOT_MAX_BONE_OBJECTS - left + (drawn ? bones : 0));
  }
}

// Levels of detail: the distance over r_MotModelLodBias, truncated, is the
// number of steps down the chain "figure_1", "figure_2", stopping at its end.
// The bones of the chosen level give the items' elements.
TEST_F(MotionPassTest, LevelOfDetailAtEachThresholdAndPast)
{
  mfForget();
  for (const char *lod : {"figure_1.dmd", "figure_2.dmd"})
    ASSERT_EQ(gfCopyFile(mModels + "/figure.dmd", mModels + "/" + lod), "");
  mpModel = mfLoad("figure.dmd");
  ASSERT_TRUE(mpModel && mpModel->mbLoaded) << mfLogText();
  mObject.mModel = (uint8_t)mpModel->mIndex;
  CRModelMotion *chain[3] = {mpModel, nullptr, nullptr};
  for (int i = 1; i < 3; i++) {
    chain[i] = dynamic_cast<CRModelMotion *>(chain[i - 1]->mpNextLod);
    ASSERT_TRUE(chain[i] && chain[i]->mbLoaded) << i << mfLogText();
  }
  ASSERT_EQ(chain[2]->mpNextLod, nullptr);
  struct { float bias; SVector3 view, object; int level; } table[] = {
      {250, {0, 0, 0}, {249.75f, 0, 0}, 0},
      {250, {0, 0, 0}, {250, 0, 0}, 1},
      {250, {0, 0, 0}, {250.25f, 0, 0}, 1},
      {250, {0, 0, 0}, {499.75f, 0, 0}, 1},
      {250, {0, 0, 0}, {500, 0, 0}, 2},
      {250, {0, 0, 0}, {749, 0, 0}, 2},
      {250, {0, 0, 0}, {750, 0, 0}, 2},    // three steps asked, the chain has two
      {250, {0, 0, 0}, {5000, 0, 0}, 2},
      // 150, 200 away: 250 along the slant, not along an axis.
      {250, {10, 20, 30}, {160, 220, 30}, 1},
      {250, {10, 20, 30}, {159.85f, 219.8f, 30}, 0},
      // Below the view: 249.75 and 250 from its origin, not from zero.
      {250, {10, 20, 30}, {10, 20, -219.75f}, 0},
      {250, {10, 20, 30}, {10, 20, -220}, 1},
      // A bias that is no integer: 62.5 takes 4 steps at 250, 1 at 62.5.
      {62.5f, {0, 0, 0}, {62.25f, 0, 0}, 0},
      {62.5f, {0, 0, 0}, {62.5f, 0, 0}, 1},
      {62.5f, {0, 0, 0}, {125, 0, 0}, 2},
  };
  for (auto &t : table) {
    mfNewFrame();
    CV_r_MotModelLodBias.mVarFloat = t.bias;
    gCurView.mOrigin = t.view;
    mObject.mOrigin = t.object;
    mpModel->mfOcclude();
    ASSERT_GT(gNumRendItems, 0) << t.object.x;
    for (int l = 0; l < 3; l++)
      EXPECT_EQ(gRendItems[0].mpElement == chain[l]->mBones[0]->mpElement, l == t.level)
          << "bias " << t.bias << " object " << t.object.x << "," << t.object.y << "," << t.object.z << " level " << l;
  }
}
