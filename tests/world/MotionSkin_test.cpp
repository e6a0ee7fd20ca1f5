// Skinning and the render-buffer fill of the figure's bones from bone
// objects whose matrices the test sets: a joint's parent and child sides, a
// shared point, and the vertex layouts. Expected positions are worked out by
// hand from the figure's vertices in the engine's axes.
#include "MotionTestSupport.h"

#include <cstring>

#include "RBOverflow.h"
#include "RenderBuffer.h"
#include "WorldWalk.h"

namespace {

// A 3x4 bone matrix: translation, then the rows.
void sSet34(float *m, SVector3 t, SVector3 r0 = {1, 0, 0}, SVector3 r1 = {0, 1, 0}, SVector3 r2 = {0, 0, 1})
{
  const SVector3 parts[4] = {t, r0, r1, r2};
  for (int i = 0; i < 4; i++)
    for (int k = 0; k < 3; k++)
      m[3 * i + k] = parts[i][k];
}


} // namespace

class MotionSkinTest : public MotionTest
{
protected:
  void SetUp() override
  {
    MotionTest::SetUp();
    mfWrite("figure.dmd", gfBuildDmd(gfFigureModel()));
    mpModel = mfLoad("figure.dmd");
    ASSERT_TRUE(mpModel && mpModel->mbLoaded) << mfLogText();
    memset((void *)gBoneObjects, 0, sizeof(gBoneObjects));
    // One instance in records 0-4: the pelvis at the origin, the leg turned
    // a quarter about z at its rest place (0, -2, -10), the torso 10 up,
    // the head 5 along x.
    for (int i = 0; i < 5; i++) {
      gBoneObjects[i].mFirst = 0;
      gBoneObjects[i].mBone = i;
      sSet34(gBoneObjects[i].mModel34, {0, 0, 0});
      sSet34(gBoneObjects[i].mInvModel34, {0, 0, 0});
    }
    sSet34(gBoneObjects[3].mModel34, {0, -2, -10}, {0, 1, 0}, {-1, 0, 0});
    sSet34(gBoneObjects[3].mInvModel34, {2, 0, 10}, {0, -1, 0}, {1, 0, 0});
    sSet34(gBoneObjects[1].mModel34, {0, 0, 10});
    sSet34(gBoneObjects[1].mInvModel34, {0, 0, -10});
    sSet34(gBoneObjects[2].mModel34, {5, 0, 0});
    gpCurModel = mpModel;
    gfMotResetFrame();
  }
  void TearDown() override
  {
    gCurObject = nullptr;
    gpCurModel = nullptr;
    gfRB_Reset();
    MotionTest::TearDown();
  }
  const SMotionVertex *mfSkin(int bone)
  {
    gCurObject = &gBoneObjects[bone].mObject;
    return gfMotionSkin(mpModel, mpModel->mBones[bone]);
  }
  CRModelMotion *mpModel = nullptr;
};

TEST_F(MotionSkinTest, JointSidesAndSharedPoints)
{
  struct
  {
    const char *what;
    int bone;
    std::vector<SVector3> positions;
  } table[] = {
      // Pelvis vertex 1 (0, -1, 0), weight 0.5 towards the leg: into the
      // leg's rest space (0, 1, 10), out through the turned leg (-1, -2, 0),
      // halfway: (-0.5, -1.5, 0).
      {"parent side", 0, {{0, 0, 0}, {-0.5f, -1.5f, 0}, {0, 0, 1}}},
      // Leg vertex 1 (0, -1, 0), weight 1: fully where the pelvis puts it,
      // (0, -3, -10), back in the turned leg's space (-1, 0, 0); vertex 0
      // sits on the joint and stays.
      {"child side", 3, {{0, 0, 0}, {-1, 0, 0}, {0, 0, -1}}},
      // Torso vertex 0 shared with the head's vertex 0: the mean of
      // (0, 0, 10) and (5, 0, 0), in the torso's space.
      {"shared point", 1, {{2.5f, 0, -5}, {0, -1, 0}, {0, -1, 1}, {0, 0, 1}}},
  };
  for (auto &t : table) {
    const SMotionVertex *s = mfSkin(t.bone);
    ASSERT_EQ(s, gMotionScratch) << t.what;
    for (size_t v = 0; v < t.positions.size(); v++)
      gfExpectVec(s[v].mPos, t.positions[v].x, t.positions[v].y, t.positions[v].z, t.what);
  }
  // The model's own vertices are not touched, and an object that is no bone
  // record gives them back unblended.
  gfExpectVec(mpModel->mVerts[1].mPos, 0, -1, 0, "model vertex");
  CCObject other;
  gCurObject = &other;
  EXPECT_EQ(gfMotionSkin(mpModel, mpModel->mBones[0]), &mpModel->mVerts[0]);
}

TEST_F(MotionSkinTest, FillByLayoutAfterWhatTheBatchHolds)
{
  SFillBuffer buf;
  SEffector ef;
  memset((void *)&ef, 0, sizeof(ef));
  gCurObject = &gBoneObjects[1].mObject;
  CREMotionMesh *torso = mpModel->mBones[1]->mpElement;
  ASSERT_NE(torso, nullptr);
  // Torso slots: vertices 0-3 with coordinates 0-3, then vertex 0 with
  // coordinate 3; coordinates (0, 1), (1, 1), (1, 0), (0, 0) after the flip.
  const float st[5][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}, {0, 0}};
  const SVector3 pos[5] = {{2.5f, 0, -5}, {0, -1, 0}, {0, -1, 1}, {0, 0, 1}, {2.5f, 0, -5}};
  for (int layout : {0x3, 0x8}) {
    buf.mfInstall(layout, 2);
    gRB.mpEffector = &ef;
    torso->mfPrepare();
    EXPECT_EQ(gRB.mNumVerts, 7) << layout;
    ASSERT_EQ(gRB.mNumIndices, 6) << layout;
    const uint32_t indices[6] = {2, 3, 4, 6, 4, 5};
    for (int i = 0; i < 6; i++)
      EXPECT_EQ(buf.mIndices[i], indices[i]) << layout;
    for (int v = 0; v < 5; v++) {
      gfExpectVec(buf.mfPos(2 + v), pos[v].x, pos[v].y, pos[v].z, "position");
      float s, t;
      if (layout == 0x3) {
        EXPECT_EQ(buf.mfWord(2 + v, 3), 0xFFFFFFFFu) << v;
        memcpy(&s, &buf.mVerts[SFillBuffer::STRIDE * (2 + v) + 16], 4);
        memcpy(&t, &buf.mVerts[SFillBuffer::STRIDE * (2 + v) + 20], 4);
      } else {
        s = buf.mTC[2 * (2 + v)];
        t = buf.mTC[2 * (2 + v) + 1];
      }
      EXPECT_FLOAT_EQ(s, st[v][0]) << layout << " vertex " << v;
      EXPECT_FLOAT_EQ(t, st[v][1]) << layout << " vertex " << v;
    }
    // The two vertices the batch held are left alone.
    EXPECT_EQ(buf.mfWord(0, 0), 0xCDCDCDCDu);
    EXPECT_EQ(buf.mfWord(1, 5), 0xCDCDCDCDu);
  }
  EXPECT_EQ(gMotStats.mVerts, 10);
  EXPECT_EQ(gMotStats.mIndices, 12);
  EXPECT_EQ(gMotStats.mBones, 2);

  // Normals (the file's z is the engine's -x) with the edge marks of "NoDeformEdges": the pelvis's vertex 2 is
  // an edge vertex. A layout outside the eight writes no vertex data.
  ef.mFlags = EF_NODEFORMEDGES;
  gCurObject = &gBoneObjects[0].mObject;
  buf.mfInstall(0x21, 0);
  gRB.mpEffector = &ef;
  mpModel->mBones[0]->mpElement->mfPrepare();
  for (int v = 0; v < 3; v++) {
    gfExpectVec(SVector3(buf.mNormals[4 * v], buf.mNormals[4 * v + 1], buf.mNormals[4 * v + 2]), -1, 0, 0, "normal");
    int mark;
    memcpy(&mark, &buf.mNormals[4 * v + 3], 4);
    EXPECT_EQ(mark, v == 2 ? 1 : 0) << v;
  }
  buf.mfInstall(0x4, 0);
  mpModel->mBones[0]->mpElement->mfPrepare();
  EXPECT_EQ(gRB.mNumVerts, 3);
  EXPECT_EQ(buf.mfWord(0, 0), 0xCDCDCDCDu);
  EXPECT_EQ(gRB.mpVerts, buf.mVerts + 3 * SFillBuffer::STRIDE);

  // With r_MotModelNoDeform the bone draws the model's own vertices.
  CV_r_MotModelNoDeform.mVarInt = 1;
  gCurObject = &gBoneObjects[1].mObject;
  buf.mfInstall(0x1, 0);
  torso->mfPrepare();
  gfExpectVec(buf.mfPos(0), 0, 0, 0, "unblended");
}

TEST_F(MotionSkinTest, BonesBeyondTheScratchAreDrawnUnblended)
{
  // Two jointed bones: the first with one vertex more than skinning holds.
  SDmdModel m;
  for (int i = 0; i < MOT_MAX_SKIN_VERTS + 2; i++)
    m.mVerts.push_back({{(float)i, 0, 0}, {0, 0, 1}, 0});
  SDmdBone big, small;
  big.mName = "big";
  big.mVertCount = MOT_MAX_SKIN_VERTS + 1;
  big.mChildCount = 1;
  big.mFirstChild = 1;
  small.mName = "small";
  small.mFirstVert = MOT_MAX_SKIN_VERTS + 1;
  small.mVertCount = 1;
  small.mParentCount = 1;
  m.mBones = {big, small};
  m.mChilds = {0, 1};
  m.mParents = {0};
  m.mWeights = {{0, 0.5f}, {0, 0.5f}};
  m.mJoints = {{0, 1, 0, 1, 1, 1, 0, 1}};
  mfWrite("big.dmd", gfBuildDmd(m));
  CRModelMotion *model = mfLoad("big.dmd");
  ASSERT_TRUE(model && model->mbLoaded) << mfLogText();
  EXPECT_TRUE(mfLogged("Bone 'big' of model 'big.dmd' has 1025 vertices to blend (max 1024): drawn unblended\n"))
      << mfLogText();
  EXPECT_EQ(model->mBones[0]->mFlags & MBF_RIGID, (uint32_t)MBF_RIGID);
  EXPECT_EQ(model->mBones[1]->mFlags & MBF_RIGID, 0u);
}
