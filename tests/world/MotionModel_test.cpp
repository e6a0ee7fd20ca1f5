// Motion models over tool-written files: the members become bones, meshes,
// joints and welds in the engine's axes with the values worked out from the
// figure by hand; the rest-pose box; and every kind of bad file refused
// whole with its message.
#include "MotionTestSupport.h"

#include <cstring>
#include <functional>
#include <set>

namespace {

const float kRoot12 = 3.4641016f; // the length of (2, 2, 2)

SPackMember *sMemberOf(std::vector<SPackMember> &members, const std::string &name)
{
  for (auto &m : members)
    if (m.mName == name)
      return &m;
  return nullptr;
}

} // namespace

TEST_F(MotionTest, FigureMembersBecomeItsRecords)
{
  mfWrite("figure.dmd", gfBuildDmd(gfFigureModel()));
  CRModelMotion *m = mfLoad("figure.dmd");
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->mbLoaded, 1) << mfLogText();
  EXPECT_EQ(m->mScale, 1.0f);
  ASSERT_EQ(m->mVerts.Num(), 16);
  ASSERT_EQ(m->mTexCoords.Num(), 10);
  ASSERT_EQ(m->mBones.Num(), 5);
  EXPECT_EQ(m->mpAnimation, nullptr); // no list file
  // File (x, y, z) is engine (-z, -x, y); t counts from the top.
  gfExpectVec(m->mVerts[1].mPos, 0, -1, 0, "v1");
  gfExpectVec(m->mVerts[5].mPos, 0, -1, 1, "v5");
  gfExpectVec(m->mVerts[12].mPos, 0, 0, -1, "v12");
  gfExpectVec(m->mVerts[0].mNormal, -1, 0, 0, "normal");
  EXPECT_EQ(m->mVerts[2].mbEdge, 1);
  EXPECT_EQ(m->mVerts[3].mbEdge, 0);
  EXPECT_FLOAT_EQ(m->mTexCoords[9], 0.75f);
  EXPECT_FLOAT_EQ(m->mTexCoords[8], 0.5f);
  EXPECT_FLOAT_EQ(m->mTexCoords[5], 0.0f);

  const char *names[] = {"pelvis", "torso", "head", "leg+L", "hat"};
  const int firstVerts[] = {0, 3, 7, 10, 13}, numVerts[] = {3, 4, 3, 3, 3};
  for (int i = 0; i < 5; i++) {
    SMotionBone *b = m->mBones[i];
    EXPECT_EQ(b->mIndex, i);
    EXPECT_STREQ(b->mName, names[i]);
    EXPECT_EQ(b->mFirstVertex, firstVerts[i]);
    EXPECT_EQ(b->mNumVertices, numVerts[i]);
    EXPECT_EQ(b->mPoseWord, 9u);
    EXPECT_NE(b->mpElement, nullptr) << i; // render type 1: indexed elements
    EXPECT_EQ(b->mpCmdElement, nullptr) << i;
    EXPECT_EQ(b->mpElement->mType, ERE_MotionMesh);
    EXPECT_EQ(b->mpElement->mFlags, 1);
    EXPECT_EQ(b->mpElement->mBone, i);
    EXPECT_EQ(b->mCommands.Num(), 0) << i;
  }
  // The hierarchy: pelvis (torso (head (hat)), leg).
  EXPECT_EQ(m->mpRoot->mpBone, m->mBones[0]);
  EXPECT_EQ(m->mpRoot->mUnused, -1);
  ASSERT_EQ(m->mBones[0]->mChildren.Num(), 2);
  EXPECT_EQ(m->mBones[0]->mChildren[0]->mpBone, m->mBones[1]);
  EXPECT_EQ(m->mBones[0]->mChildren[1]->mpBone, m->mBones[3]);
  EXPECT_EQ(m->mBones[0]->mChildren[1]->mUnused, -1);
  ASSERT_EQ(m->mBones[2]->mChildren.Num(), 1);
  EXPECT_EQ(m->mBones[2]->mChildren[0]->mpBone, m->mBones[4]);
  ASSERT_EQ(m->mBones[4]->mParents.Num(), 1);
  EXPECT_EQ(m->mBones[4]->mParents[0]->mpBone, m->mBones[2]);
  EXPECT_EQ(m->mBones[0]->mParents.Num(), 0);

  // Boxes: file (-1,-1,-1)..(2,2,2) becomes (1,1,-1) and (-2,-2,2), sorted.
  SMotionBone *pelvis = m->mBones[0];
  const float box[6] = {-2, -2, -1, 1, 1, 2};
  for (int k = 0; k < 6; k++)
    EXPECT_FLOAT_EQ(pelvis->mBox[k], box[k]) << k;
  EXPECT_NEAR(pelvis->mRadius, kRoot12, 1e-5f);
  gfExpectVec(pelvis->mCenter, -0.5f, -0.5f, 0.5f, "pelvis centre");
  // The hat's box reaches past 8192: dropped, its centre kept.
  SMotionBone *hat = m->mBones[4];
  for (int k = 0; k < 6; k++)
    EXPECT_EQ(hat->mBox[k], 0.0f) << k;
  EXPECT_EQ(hat->mRadius, 0.0f);
  gfExpectVec(hat->mCenter, -0.5f, 4499.5f, 0.5f, "hat centre");

  // Rest transforms: the torso 10 up the file's y (engine z); the head 8 up
  // plus its pivot 1 along file z (engine -x), turned 90 degrees about file
  // z, which is -90 about the engine's x.
  gfExpectVec(m->mBones[1]->mTrans, 0, 0, 10, "torso");
  gfExpectVec(m->mBones[1]->mAngles, 0, 0, 0, "torso angles");
  gfExpectVec(m->mBones[3]->mTrans, 0, -2, -10, "leg");
  SMotionBone *head = m->mBones[2];
  gfExpectVec(head->mTrans, -1, 0, 8, "head");
  gfExpectVec(head->mAngles, 0, 0, -90, "head angles");
  const float rest[16] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, -1, 0, 8, 1};
  for (int k = 0; k < 16; k++)
    EXPECT_NEAR(head->mRestMatrix[k], rest[k], 1e-5f) << k;
  const float rest34[12] = {-1, 0, 8, 1, 0, 0, 0, 0, -1, 0, 1, 0};
  for (int k = 0; k < 12; k++)
    EXPECT_NEAR(head->mRest34[k], rest34[k], 1e-5f) << k;

  // Posed at rest: the head's model matrix is its rest rotation with the
  // torso's 10 added to the translation.
  const float headModel[16] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, -1, 0, 18, 1};
  for (int k = 0; k < 16; k++)
    EXPECT_NEAR(head->mModelMatrix[k], headModel[k], 1e-5f) << k;
  // The model box holds every posed vertex but the hat's (kept out by its
  // flag): x from the head's -1, y from the leg's -3 to the head's 1, z from
  // the leg's -11 to the head's 19.
  gfExpectVec(m->mMins, -1, -3, -11, "mins");
  gfExpectVec(m->mMaxs, 0, 1, 19, "maxs");

  // Effectors: the default by the header's name; the torso's two skins of
  // its own, every other bone drawn with the default.
  ASSERT_NE(m->mpDefaultEf, nullptr);
  EXPECT_STREQ(m->mpDefaultEf->mName, "models/figure");
  EXPECT_EQ(m->mpSkinEf, m->mpDefaultEf);
  ASSERT_EQ(m->mBones[1]->mEffectors.Num(), 2);
  EXPECT_STREQ(m->mBones[1]->mEffectors[0]->mName, "figure/torso");
  EXPECT_STREQ(m->mBones[1]->mEffectors[1]->mName, "figure/torso_burnt");
  EXPECT_EQ(m->mBones[1]->mpCurEffector, m->mBones[1]->mEffectors[0]);
  EXPECT_EQ(m->mBones[0]->mpCurEffector, m->mpDefaultEf);
  EXPECT_EQ(m->mBones[1]->mfFindEffector("FIGURE/TORSO_BURNT"), 1);
  EXPECT_EQ(m->mBones[1]->mfFindEffector("figure/arm"), -1);
  ASSERT_EQ(mpRender->mLookups.size(), 3u);
  EXPECT_EQ(mpRender->mLookups[0].mName, "models/figure");
  EXPECT_EQ(mpRender->mLookups[0].mKind, EEF_Model);
  EXPECT_EQ(mpRender->mLookups[2].mKind, EEF_Model); // the torso has vertices

  // Blending: the joint's and the shared point's bones lose the rigid flag;
  // the hat keeps it beside its stored flag 0x1.
  EXPECT_EQ(m->mbRigid, 0);
  EXPECT_EQ(m->mbNoGeometry, 0);
  for (int i = 0; i < 4; i++)
    EXPECT_EQ(m->mBones[i]->mFlags, 0u) << i;
  EXPECT_EQ(hat->mFlags, (uint32_t)(MBF_NOBOX | MBF_RIGID));

  // Bone names match up to a '+' or '-', in any case.
  EXPECT_EQ(m->mfFindBone("LEG"), m->mBones[3]);
  EXPECT_EQ(m->mfFindBone("leg+L"), nullptr);
  EXPECT_EQ(m->mfFindBone("le"), nullptr);
  EXPECT_EQ(m->mfFindBoneIndex("Hat"), 4);
}

TEST_F(MotionTest, SlotTablesAndIndexListsByRenderType)
{
  // Torso faces (3,4,5 | 0,1,2) and (3,5,6 | 3,2,3): vertex 3 comes back with
  // coordinate 3, so it gets the slot after the bone's four.
  const std::vector<int> torsoSlots = {0, 1 | 1 << 16, 2 | 2 << 16, 3 | 3 << 16, 0 | 3 << 16};
  struct
  {
    int type;
    std::vector<int> torsoIndices, pelvisIndices, pelvisSlots;
    int cmdVerts;
    bool indexed;
  } table[] = {
      {1, {0, 1, 2, 4, 2, 3}, {0, 1, 2}, {0, 1 | 1 << 16, 2 | 3 << 16}, 0, true},
      // The commands are a strip and a fan over the same corners.
      {0, {3, 0, 1, 2, -3, 4, 2, 3, 0}, {0}, {0, 0, 0}, 6, false},
      {2, {}, {}, {}, 0, true},
  };
  for (auto &t : table) {
    mfForget();
    CV_r_MotModelRenderType.mVarInt = t.type;
    mfWrite("figure.dmd", gfBuildDmd(gfFigureModel()));
    CRModelMotion *m = mfLoad("figure.dmd");
    ASSERT_TRUE(m && m->mbLoaded) << t.type;
    SMotionBone *torso = m->mBones[1], *pelvis = m->mBones[0];
    EXPECT_EQ(std::vector<int>(torso->mIndices.mpData, torso->mIndices.mpData + torso->mIndices.Num()),
              t.torsoIndices)
        << t.type;
    EXPECT_EQ(std::vector<int>(pelvis->mIndices.mpData, pelvis->mIndices.mpData + pelvis->mIndices.Num()),
              t.pelvisIndices)
        << t.type;
    EXPECT_EQ(std::vector<int>(pelvis->mSlots.mpData, pelvis->mSlots.mpData + pelvis->mSlots.Num()), t.pelvisSlots)
        << t.type;
    std::vector<int> slots(torso->mSlots.mpData, torso->mSlots.mpData + torso->mSlots.Num());
    EXPECT_EQ(slots, t.type == 2 ? std::vector<int>() : torsoSlots) << t.type;
    EXPECT_EQ(torso->mNumCmdVerts, t.cmdVerts) << t.type;
    EXPECT_EQ(torso->mpElement != nullptr, t.indexed) << t.type;
    EXPECT_EQ(torso->mpCmdElement != nullptr, !t.indexed) << t.type;
    // Only type 2 keeps the commands.
    EXPECT_EQ(torso->mCommands.Num(), t.type == 2 ? 15 : 0) << t.type;
  }
}

// A torso whose four vertices come back with many coordinates: each new pair
// takes the next slot in the order of first use, worked out here, with pair
// tables of every size the bone's faces need.
TEST_F(MotionTest, ManyCoordinatesAVertexGetSlotsInOrderOfUse)
{
  for (int faces : {1, 20, 120, 700}) {
    SCOPED_TRACE(faces);
    mfForget();
    CV_r_MotModelRenderType.mVarInt = 1;
    SDmdModel model = gfFigureModel();
    SDmdBone &torso = model.mBones[1];
    const int first = torso.mFirstVert, verts = torso.mVertCount;
    torso.mFirstFace = (int)model.mFaces.size();
    torso.mFaceCount = faces;
    // Coordinates repeat every 97 faces, so later faces find pairs made
    // before them.
    const int coords = 97 * 3;
    model.mTexCoords.resize(2 * (size_t)coords, 0.5f);
    for (int f = 0; f < faces; f++) {
      SDmdFace face;
      for (int k = 0; k < 3; k++) {
        face.mVerts[k] = (int16_t)(first + (f + k) % verts);
        face.mTCs[k] = (int16_t)((3 * f + k * 5) % coords);
      }
      model.mFaces.push_back(face);
    }
    std::vector<int> slots(verts, -1), indices;
    std::vector<std::pair<int, int>> extra;
    for (int f = 0; f < faces; f++)
      for (int k = 0; k < 3; k++) {
        const int v = model.mFaces[(size_t)(torso.mFirstFace + f)].mVerts[k] - first;
        const int t = model.mFaces[(size_t)(torso.mFirstFace + f)].mTCs[k];
        int slot = -1;
        if (slots[v] < 0) {
          slots[v] = t;
          slot = v;
        } else if (slots[v] == t)
          slot = v;
        for (size_t e = 0; slot < 0 && e < extra.size(); e++)
          if (extra[e] == std::make_pair(v, t))
            slot = verts + (int)e;
        if (slot < 0) {
          extra.push_back({v, t});
          slot = verts + (int)extra.size() - 1;
        }
        indices.push_back(slot);
      }
    std::vector<int> table;
    for (int v = 0; v < verts; v++)
      table.push_back(slots[v] < 0 ? 0 : v | slots[v] << 16);
    for (auto &e : extra)
      table.push_back(e.first | e.second << 16);
    mfWrite("figure.dmd", gfBuildDmd(model));
    CRModelMotion *m = mfLoad("figure.dmd");
    ASSERT_TRUE(m && m->mbLoaded) << mfLogText();
    const SMotionBone *b = m->mBones[1];
    EXPECT_EQ(std::vector<int>(b->mSlots.mpData, b->mSlots.mpData + b->mSlots.Num()), table);
    EXPECT_EQ(std::vector<int>(b->mIndices.mpData, b->mIndices.mpData + b->mIndices.Num()), indices);
  }
}

TEST_F(MotionTest, JointBlendsAndWelds)
{
  mfWrite("figure.dmd", gfBuildDmd(gfFigureModel()));
  CRModelMotion *m = mfLoad("figure.dmd");
  ASSERT_TRUE(m && m->mbLoaded) << mfLogText();
  SMotionBone *pelvis = m->mBones[0], *leg = m->mBones[3];
  ASSERT_EQ(pelvis->mJointBlends.Num(), 1);
  const SJointBlend &p = pelvis->mJointBlends[0];
  EXPECT_EQ(p.mbChild, 0);
  EXPECT_EQ(p.mOther, 3);
  ASSERT_EQ(p.mCount, 1);
  EXPECT_EQ(p.mpWeights[0].mWeight, 0.5f);
  EXPECT_EQ(p.mpWeights[0].mVertex, 1);
  ASSERT_EQ(leg->mJointBlends.Num(), 1);
  const SJointBlend &l = leg->mJointBlends[0];
  EXPECT_EQ(l.mbChild, 1);
  EXPECT_EQ(l.mOther, 0);
  ASSERT_EQ(l.mCount, 2);
  EXPECT_EQ(l.mpWeights[0].mWeight, 0.25f);
  EXPECT_EQ(l.mpWeights[0].mVertex, 0);
  EXPECT_EQ(l.mpWeights[1].mWeight, 1.0f);
  EXPECT_EQ(l.mpWeights[1].mVertex, 1);
  EXPECT_EQ(m->mBones[1]->mJointBlends.Num(), 0);
  // The point shared by the torso's vertex 0 and the head's vertex 0.
  for (int self : {1, 2}) {
    SMotionBone *b = m->mBones[self];
    ASSERT_EQ(b->mWelds.Num(), 1) << self;
    EXPECT_EQ(b->mWelds[0].mOthers, 1);
    EXPECT_EQ(b->mWelds[0].mVertex, 0);
    EXPECT_EQ(b->mWelds[0].mBones[0], 3 - self);
    EXPECT_EQ(b->mWelds[0].mVertices[0], 0);
  }
  EXPECT_EQ(m->mBones[4]->mWelds.Num(), 0);
  // Load-time records are gone.
  EXPECT_EQ(m->mJoints.Num(), 0);
  EXPECT_EQ(m->mDepends.Num(), 0);
  EXPECT_EQ(host().mLog.mfCount(CHostLog::LK_Log), 0) << mfLogText();
}

TEST_F(MotionTest, JointProblemsAreReportedOncePerJoint)
{
  struct
  {
    uint8_t a, b;
    uint32_t flagsA, flagsB;
    int16_t countA;
    const char *line;
    int blends; // joint blends of the pelvis and leg together
  } table[] = {
      {0, 3, 1, 1, 1, "Joint 0 ('pelvis'<->'leg+L') has two childs (model: figure.dmd)\n", 0},
      {0, 3, 0, 0, 1, "Joint 0 ('pelvis'<->'leg+L') is empty (model: figure.dmd)\n", 0},
      {0, 0, 0, 1, 1, "Joint 0 has two the same bones 'pelvis' (model: figure.dmd)\n", 0},
      {0, 3, 0, 1, 0, "Parent 'pelvis' hasn't weighted vertexes with child 'leg+L' (model: figure.dmd)\n", 1},
      {3, 0, 1, 0, 0, "Child 'leg+L' hasn't weighted vertexes with parent 'pelvis' (model: figure.dmd)\n", 1},
  };
  for (auto &t : table) {
    mfForget();
    SDmdModel fig = gfFigureModel();
    SDmdJoint &j = fig.mJoints[0];
    j.mBoneA = t.a;
    j.mBoneB = t.b;
    j.mFlagsA = t.flagsA;
    j.mFlagsB = t.flagsB;
    j.mCountA = t.countA;
    // Each list holds vertices of its own bone.
    if (t.a == 3) {
      j.mFirstA = 1;
      j.mCountA = t.countA ? 2 : 0;
      j.mFirstB = 0;
      j.mCountB = 1;
    }
    mfWrite("figure.dmd", gfBuildDmd(fig));
    CRModelMotion *m = mfLoad("figure.dmd");
    ASSERT_TRUE(m && m->mbLoaded) << t.line << mfLogText();
    EXPECT_TRUE(mfLogged(t.line, 8)) << t.line << mfLogText();
    EXPECT_EQ(host().mLog.mfCount(CHostLog::LK_Log), 1) << mfLogText();
    EXPECT_EQ(m->mBones[0]->mJointBlends.Num() + m->mBones[3]->mJointBlends.Num(), t.blends) << t.line;
  }
}

TEST_F(MotionTest, HeaderScaleAndBoneLayouts)
{
  struct
  {
    int header, layout;
    float scale;
    int torsoSkins;
  } table[] = {
      {168, 292, 0, 2}, {168, 324, 0, 2}, {164, 284, 0, 0}, {168, 292, 2, 2}, {168, 292, 1, 2},
  };
  for (auto &t : table) {
    mfForget();
    SDmdModel fig = gfFigureModel();
    fig.mHeaderSize = t.header;
    fig.mBoneLayout = t.layout;
    fig.mScale = t.scale;
    mfWrite("figure.dmd", gfBuildDmd(fig));
    CRModelMotion *m = mfLoad("figure.dmd");
    ASSERT_TRUE(m && m->mbLoaded) << t.layout << mfLogText();
    float s = t.scale == 0 ? 1 : t.scale;
    EXPECT_EQ(m->mScale, s);
    EXPECT_EQ(m->mBones[1]->mEffectors.Num(), t.torsoSkins) << t.layout;
    EXPECT_EQ(m->mBones[1]->mCommands.Num(), 0);
    gfExpectVec(m->mVerts[5].mPos, 0, -s, s, "v5");
    gfExpectVec(m->mBones[1]->mTrans, 0, 0, 10 * s, "torso");
    EXPECT_NEAR(m->mBones[1]->mRestMatrix[14], 10 * s, 1e-5f);
    EXPECT_NEAR(m->mBones[1]->mRest34[2], 10 * s, 1e-5f);
    EXPECT_NEAR(m->mBones[0]->mBox[3], s, 1e-5f);
    gfExpectVec(m->mBones[0]->mCenter, -0.5f * s, -0.5f * s, 0.5f * s, "centre");
    gfExpectVec(m->mMins, -s, -3 * s, -11 * s, "mins");
    gfExpectVec(m->mMaxs, 0, s, 19 * s, "maxs");
    // A 164-byte header never reads the effector members, even when present.
    EXPECT_EQ(host().mLog.mfCount(CHostLog::LK_Log), 0) << mfLogText();
  }
}

TEST_F(MotionTest, MoreThanSixtyFourBonesAreCut)
{
  SDmdModel m;
  m.mChilds.push_back(0);
  for (int i = 0; i < 66; i++) {
    SDmdBone b;
    b.mName = "b" + std::to_string(i);
    if (i == 0) {
      b.mChildCount = 65;
      b.mFirstChild = 1;
    } else
      m.mChilds.push_back((int16_t)i);
    m.mBones.push_back(b);
  }
  // One bone past the cut has a mesh; it is still posed.
  m.mVerts = {{{0, 0, 0}, {0, 0, 1}, 0}};
  m.mBones[65].mVertCount = 1;
  m.mBones[65].mMatrix[12] = 4;
  mfWrite("many.dmd", gfBuildDmd(m));
  CRModelMotion *model = mfLoad("many.dmd");
  ASSERT_TRUE(model && model->mbLoaded) << mfLogText();
  EXPECT_TRUE(mfLogged("Model 'many.dmd' has to many bones\n")) << mfLogText();
  EXPECT_EQ(model->mBones.Num(), 64);
  ASSERT_EQ(model->mExtraBones.Num(), 2);
  EXPECT_STREQ(model->mExtraBones[1]->mName, "b65");
  gfExpectVec(model->mExtraBones[1]->mTrans, 0, -4, 0, "posed past the cut");
  EXPECT_NEAR(model->mExtraBones[1]->mModelMatrix[13], -4, 1e-5f);
  // Only the first 64 bones count for the model box: none has a vertex.
  gfExpectVec(model->mMins, 100000, 100000, 100000, "mins");
  EXPECT_EQ(model->mbNoGeometry, 0);
}

// One damage per row: the member sizes with their messages, then indices
// that point outside what they index, each refused as an incorrect file.
TEST_F(MotionTest, CorruptFilesAreRefusedWhole)
{
  typedef std::function<void(SDmdModel &)> TEditModel;
  typedef std::function<void(std::vector<SPackMember> &)> TEditMembers;
  const char *kBad = "Incorrect DMD file <bad.dmd>";
  struct
  {
    const char *what;
    TEditModel model;
    TEditMembers members;
    const char *line;
  } table[] = {
      {"165-byte header", nullptr, [](auto &ms) { ms[0].mData.push_back(0); }, kBad},
      {"format 2", [](SDmdModel &m) { m.mFormat = 2; }, nullptr, kBad},
      {"vertex missing", nullptr, [](auto &ms) { sMemberOf(ms, "MVertexes")->mData.resize(15 * 40); },
       "Incorrect size of Vertexes in file <bad.dmd>\n"},
      {"coordinate extra", nullptr, [](auto &ms) { sMemberOf(ms, "MTexCoords")->mData.resize(6 * 8); },
       "Incorrect size of TexCoords in file <bad.dmd>\n"},
      {"bones 292n+1", nullptr, [](auto &ms) { sMemberOf(ms, "MBones")->mData.push_back(0); },
       "Incorrect size of Bones in file <bad.dmd>\n"},
      {"effector bytes", [](SDmdModel &m) { m.mBoneEffectors.push_back(0); },
       [](auto &ms) { sMemberOf(ms, "MBoneEffectors")->mData.pop_back(); },
       "Incorrect size of Bone Effectors in file <bad.dmd>\n"},
      {"effector names", nullptr, [](auto &ms) { sMemberOf(ms, "MNameEffectors")->mData.resize(64); },
       "Incorrect size of Bone Effector Names in file <bad.dmd>\n"},
      {"faces", nullptr, [](auto &ms) { sMemberOf(ms, "MFaces")->mData.resize(5 * 16 + 15); },
       "Incorrect size of Faces in file <bad.dmd>\n"},
      {"childs", nullptr, [](auto &ms) { sMemberOf(ms, "MChilds")->mData.resize(8); },
       "Incorrect size of Childs in file <bad.dmd>\n"},
      {"parents", nullptr, [](auto &ms) { sMemberOf(ms, "MParents")->mData.resize(10); },
       "Incorrect size of Parents in file <bad.dmd>\n"},
      {"weights", nullptr, [](auto &ms) { sMemberOf(ms, "MWeights")->mData.resize(8); },
       "Incorrect size of Weights in file <bad.dmd>\n"},
      {"joints absent", nullptr, [](auto &ms) { sMemberOf(ms, "MJoints")->mName = "MJoint"; },
       "Incorrect size of Joints in file <bad.dmd>\n"},
      {"commands", nullptr, [](auto &ms) { sMemberOf(ms, "MRendCmds")->mData.resize(28); },
       "Incorrect size of RendCmds in file <bad.dmd>\n"},
      {"depends", nullptr, [](auto &ms) { sMemberOf(ms, "MDepends")->mData.resize(28); },
       "Incorrect size of Depends in file <bad.dmd>\n"},
      {"no bones", [](SDmdModel &m) { m = SDmdModel(); }, nullptr, kBad},
      {"face of another bone's vertex", [](SDmdModel &m) { m.mFaces[0].mVerts[2] = 3; }, nullptr, kBad},
      {"face coordinate", [](SDmdModel &m) { m.mFaces[3].mTCs[0] = 5; }, nullptr, kBad},
      {"negative face coordinate", [](SDmdModel &m) { m.mFaces[3].mTCs[0] = -1; }, nullptr, kBad},
      {"bone vertex range", [](SDmdModel &m) { m.mBones[4].mVertCount = 4; }, nullptr, kBad},
      {"bone face range", [](SDmdModel &m) { m.mBones[4].mFaceCount = 2; }, nullptr, kBad},
      {"negative first face", [](SDmdModel &m) { m.mBones[0].mFirstFace = -1; }, nullptr, kBad},
      {"child range", [](SDmdModel &m) { m.mBones[2].mChildCount = 2; }, nullptr, kBad},
      {"parent range", [](SDmdModel &m) { m.mBones[4].mFirstParent = 4; }, nullptr, kBad},
      {"command range", [](SDmdModel &m) { m.mBones[1].mFirstCmd = 1; }, nullptr, kBad},
      {"child entry", [](SDmdModel &m) { m.mChilds[2] = 5; }, nullptr, kBad},
      {"parent entry", [](SDmdModel &m) { m.mParents[1] = -1; }, nullptr, kBad},
      {"root index", [](SDmdModel &m) { m.mRoot = 5; }, nullptr, kBad},
      {"cycle", [](SDmdModel &m) { m.mChilds[4] = 1; }, nullptr, kBad},
      {"root as a child", [](SDmdModel &m) { m.mChilds[4] = 0; }, nullptr, kBad},
      {"child of two bones", [](SDmdModel &m) { m.mChilds[4] = 3; }, nullptr, kBad},
      {"joint bone", [](SDmdModel &m) { m.mJoints[0].mBoneB = 5; }, nullptr, kBad},
      {"weight range", [](SDmdModel &m) { m.mJoints[0].mCountB = 3; }, nullptr, kBad},
      {"weight vertex", [](SDmdModel &m) { m.mWeights[2].mVertex = 3; }, nullptr, kBad},
      {"weight above 1", [](SDmdModel &m) { m.mWeights[0].mWeight = 1.5f; }, nullptr, kBad},
      {"weight not a number", [](SDmdModel &m) { m.mWeights[1].mWeight = NAN; }, nullptr, kBad},
      {"depend count", [](SDmdModel &m) { m.mDepends[0].mNum = 5; }, nullptr, kBad},
      {"depend count 0", [](SDmdModel &m) { m.mDepends[0].mNum = 0; }, nullptr, kBad},
      {"depend bone", [](SDmdModel &m) { m.mDepends[0].mBone[1] = 9; }, nullptr, kBad},
      {"depend vertex", [](SDmdModel &m) { m.mDepends[0].mVertex[1] = 3; }, nullptr, kBad},
      {"command vertex", [](SDmdModel &m) { m.mCmds[2] = 0; }, nullptr, kBad},
      {"command coordinate", [](SDmdModel &m) { m.mCmds[1] = 7; }, nullptr, kBad},
      {"command past its range", [](SDmdModel &m) { m.mCmds[7] = -4; }, nullptr, kBad},
      {"effector byte", [](SDmdModel &m) { m.mBoneEffectors[1] = 2; }, nullptr, kBad},
      {"effector range", [](SDmdModel &m) { m.mBones[1].mEfCount = 3; }, nullptr, kBad},
  };
  for (auto &t : table) {
    mfForget();
    SDmdModel fig = gfFigureModel();
    if (t.model)
      t.model(fig);
    std::vector<SPackMember> members = gfDmdMembers(fig);
    if (t.members)
      t.members(members);
    mfWrite("bad.dmd", gfBuildPack(members));
    CRModelMotion *m = mfLoad("bad.dmd");
    ASSERT_NE(m, nullptr) << t.what;
    EXPECT_EQ(m->mbLoaded, 0) << t.what;
    EXPECT_TRUE(mfLogged(t.line)) << t.what << ": " << mfLogText();
    EXPECT_EQ(host().mLog.mfCount(CHostLog::LK_Log), 1) << t.what << ": " << mfLogText();
    // Nothing half-built stays with the model.
    EXPECT_EQ(m->mBones.Num(), 0) << t.what;
    EXPECT_EQ(m->mVerts.Num(), 0) << t.what;
    EXPECT_EQ(m->mpRoot, nullptr) << t.what;
    EXPECT_EQ(mpRender->mLookups.size(), 0u) << t.what;
    mpRender->mLookups.clear();
  }
}

// Damage that the size rule lets through.
TEST_F(MotionTest, SizeRuleEdges)
{
  struct
  {
    const char *what;
    int header, layout;
    std::function<void(std::vector<SPackMember> &)> edit;
  } table[] = {
      {"284n + 100", 164, 284, [](auto &ms) { sMemberOf(ms, "MBones")->mData.resize(5 * 284 + 100); }},
      {"part of a vertex record", 168, 292, [](auto &ms) { sMemberOf(ms, "MVertexes")->mData.resize(16 * 40 + 39); }},
      {"effector members beside a 164-byte header", 164, 284,
       [](auto &ms) {
         ms.push_back({"MBoneEffectors", {9, 9, 9}, 0});
         ms.push_back({"MNameEffectors", {1, 2}, 0});
       }},
  };
  for (auto &t : table) {
    mfForget();
    SDmdModel fig = gfFigureModel();
    fig.mHeaderSize = t.header;
    fig.mBoneLayout = t.layout;
    std::vector<SPackMember> members = gfDmdMembers(fig);
    t.edit(members);
    mfWrite("edge.dmd", gfBuildPack(members));
    CRModelMotion *m = mfLoad("edge.dmd");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->mbLoaded, 1) << t.what << ": " << mfLogText();
    EXPECT_EQ(m->mBones.Num(), 5) << t.what;
  }
}

TEST_F(MotionTest, HostWithoutMemoryLeavesNothing)
{
  mfWrite("figure.dmd", gfBuildDmd(gfFigureModel()));
  CRModelMotion *m = dynamic_cast<CRModelMotion *>(CModel::mfFindName("figure.dmd"));
  ASSERT_NE(m, nullptr);
  // Allocations fail from the n-th on, somewhere in the reading or the
  // preparation: the model is then either whole or empty, and an empty one
  // says so with one line of the reader's, naming the file.
  std::set<std::string> reasons = {"Incorrect DMD file <figure.dmd>"};
  for (const char *lump : {"Vertexes", "TexCoords", "Bones", "Bone Effectors", "Bone Effector Names", "Faces", "Childs",
                           "Parents", "Weights", "Joints", "RendCmds", "Depends"})
    reasons.insert(std::string("Incorrect size of ") + lump + " in file <figure.dmd>\n");
  for (int n : {0, 3, 6, 10, 15, 22, 30, 45, 60}) {
    host().mLog.mEntries.clear();
    gfResCacheReset();
    size_t before = host().mMemory.mfLiveBlocks();
    {
      CResFile file((mModels + "/figure.dmd").c_str());
      ASSERT_TRUE(file.Open(RA_Read));
      gCurResFile = &file;
      host().mMemory.mFailAfter = n;
      m->mfLoadModel();
      host().mMemory.mFailAfter = -1;
      gCurResFile = nullptr;
    }
    EXPECT_EQ(m->mbLoaded == 0, m->mBones.Num() == 0) << n;
    // A member the host could not find memory for is named as one that does
    // not read, with that reason, before the loader's own line.
    std::vector<std::string> lines;
    const std::string unread = "<" + mModels + "/figure.dmd>: its member <";
    for (auto &e : host().mLog.mEntries)
      if (e.mKind != CHostLog::LK_Log || e.mLevel <= 3) {
        if (e.mText.compare(0, unread.size(), unread) == 0) {
          EXPECT_NE(e.mText.find("> does not read: CResFile::mfFileRead - Can't allocate "), std::string::npos)
              << e.mText;
          continue;
        }
        lines.push_back(e.mText);
      }
    if (m->mbLoaded) {
      EXPECT_TRUE(lines.empty()) << n << ": " << mfLogText();
    } else {
      ASSERT_EQ(lines.size(), 1u) << n << ": " << mfLogText();
      EXPECT_EQ(reasons.count(lines[0]), 1u) << n << ": " << lines[0];
    }
    m->mfFreeData();
    gfResCacheReset();
    EXPECT_LE(host().mMemory.mfLiveBlocks(), before) << n;
  }
}

// Skins and hide flags for an object: group byte plus whole-model byte, bit 7
// hides, bit 6 shows, the low five bits pick the skin.
TEST_F(MotionTest, SkinsAndHiddenBonesForAnObject)
{
  ASSERT_TRUE(gfWriteFigure(mModels, "figure", false));
  CRModelMotion *m = mfLoad("figure.dmd");
  ASSERT_TRUE(m && m->mbLoaded && m->mGroups.Num() == 3) << mfLogText();
  SEffector *burnt = m->mBones[1]->mEffectors[1];
  struct
  {
    const char *what;
    uint8_t body, head, whole, skin;
    bool pelvisHidden, headHidden;
    int torsoSkin;
    SEffector *torsoEf;
    const char *skinEf; // the bones without skins of their own
  } table[] = {
      {"hide the body, skin 1", 0x81, 0, 0, 0, true, false, 1, burnt, "models/figure"},
      {"show it again", 0x41, 0, 0, 0, false, false, 1, burnt, "models/figure"},
      {"no skin 2", 0x02, 0, 0, 0, false, false, 0, nullptr, "models/figure"},
      {"whole model hidden", 0, 0, 0x80, 0, true, true, 0, m->mBones[1]->mEffectors[0], "models/figure"},
      {"sums of the two bytes", 0x40, 0x40, 0x01, 0, false, false, 1, burnt, "models/figure"},
      {"skin number 3", 0, 0, 0, 3, false, false, 0, m->mBones[1]->mEffectors[0], "models/figure_3"},
      {"skin number 255", 0, 0, 0, 255, false, false, 0, m->mBones[1]->mEffectors[0], "models/figure"},
  };
  static CCObject object;
  for (auto &t : table) {
    memset(&object, 0, sizeof(object));
    object.mGroupState[0] = t.body;
    object.mGroupState[1] = t.head;
    object.mModelState = t.whole;
    object.mSkinNum = t.skin;
    mpRender->mLookups.clear();
    m->mfSetSkins(nullptr, &object);
    EXPECT_EQ((m->mBones[0]->mFlags & MBF_HIDDEN) != 0, t.pelvisHidden) << t.what;
    EXPECT_EQ((m->mBones[2]->mFlags & MBF_HIDDEN) != 0, t.headHidden) << t.what;
    EXPECT_EQ(m->mBones[1]->mSkinIndex, t.torsoSkin) << t.what;
    ASSERT_NE(m->mpSkinEf, nullptr);
    EXPECT_STREQ(m->mpSkinEf->mName, t.skinEf) << t.what;
    EXPECT_EQ(m->mBones[1]->mpCurEffector, t.torsoEf ? t.torsoEf : m->mpSkinEf) << t.what;
    EXPECT_EQ(m->mBones[0]->mpCurEffector, m->mpSkinEf) << t.what;
    EXPECT_EQ(m->mBones[0]->mSkinIndex, 0) << t.what;
    if (t.skin == 3) {
      ASSERT_EQ(mpRender->mLookups.size(), 1u);
      EXPECT_EQ(mpRender->mLookups[0].mKind, EEF_Mesh);
    }
    // Whatever a row hid, the next row's bytes decide afresh only through
    // bits 6 and 7: clear the flags between rows.
    for (int i = 0; i < m->mBones.Num(); i++)
      m->mBones[i]->mFlags &= ~MBF_HIDDEN;
  }
}
