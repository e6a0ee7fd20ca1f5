// Procedural trees: the generator, the shape of seeded trees against values
// worked out by hand (and with python's Rodrigues rotation for the leaves),
// the script's ranges and clamps, the bounds and the render items.
#include <cmath>
#include <string>
#include <vector>

#include "CObject.h"
#include "ConsoleVars.h"
#include "EfRecords.h"
#include "Effector.h"
#include "Names.h"
#include "NullRender.h"
#include "REFactory.h"
#include "RETree.h"
#include "Random.h"
#include "RendItems.h"
#include "SinCos.h"
#include "TestHost.h"
#include "View.h"
#include "WorldWalk.h"

namespace {

class TreeTest : public HostTest
{
protected:
  void SetUp() override
  {
    HostTest::SetUp();
    CEffector::mfInit();
    gfResetTreeRandom();
    gfSRand(7);
  }
  void TearDown() override
  {
    for (CRETree *t : mTrees)
      delete t;
    gTreeVertexLimit = MAX_TREE_VERTS;
    gfResetRendItems();
    CEffector::mfShutdown();
    CName::mfFreeTable();
    EXPECT_EQ(host().mMemory.mfLiveBlocks(), 0u) << host().mMemory.mfReport();
    HostTest::TearDown();
  }
  CRETree *mfTree(const std::string &script)
  {
    CRETree *t = new CRETree;
    mTrees.push_back(t);
    std::vector<char> text(script.begin(), script.end());
    text.push_back(0);
    EXPECT_EQ(t->mfCompile(nullptr, text.data()), 1);
    return t;
  }
  std::vector<CRETree *> mTrees;
};

void sNear(const SVector3 &v, double x, double y, double z, const std::string &what)
{
  EXPECT_NEAR(v.x, x, 2e-5) << what;
  EXPECT_NEAR(v.y, y, 2e-5) << what;
  EXPECT_NEAR(v.z, z, 2e-5) << what;
}

// Every parameter fixed; Character 0 keeps the node tree the constructor made.
const char *const kFixed = "Character = 0 Twist = 30 Spread = 1 Balance = 0.5 Fullness = 0 ";

} // namespace

TEST_F(TreeTest, GeneratorFollowsTheMinimalStandardSequence)
{
  EXPECT_FLOAT_EQ(gfTreeRandom(), (float)(16807.0 / 2147483647.0));
  EXPECT_FLOAT_EQ(gfTreeRandom(), (float)(282475249.0 / 2147483647.0));
  gfResetTreeRandom();
  EXPECT_FLOAT_EQ(gfTreeRandom(), (float)(16807.0 / 2147483647.0));
}

TEST_F(TreeTest, TableSinesFoldByQuadrant)
{
  gfInitSinCosTable();
  const struct
  {
    double mDeg, mSin, mCos;
  } cases[] = {{0, 0, 1},     {90, 1, 0},      {-90, -1, 0},       {180, 0, -1},          {270, -1, 0},
               {30, 0.5, std::sqrt(3) / 2}, {-330, 0.5, std::sqrt(3) / 2}, {45.05, std::sin(45.05 * M_PI / 180), std::cos(45.05 * M_PI / 180)},
               {720 + 135, std::sqrt(0.5), -std::sqrt(0.5)}};
  for (const auto &c : cases) {
    double s, co;
    gfSinCosDeg(c.mDeg, &s, &co);
    EXPECT_NEAR(s, c.mSin, 1e-6) << c.mDeg;
    EXPECT_NEAR(co, c.mCos, 1e-6) << c.mDeg;
  }
  gfResetSinCosTable();
}

// Balance 0.5 and no fullness give both children sqrt(0.5) at +45 and -45
// degrees about (sin 30, cos 30, 0); Depth -0.2 sets the minimum size to
// 1.2^4 x 0.49 + 0.01 = 1.026, so both end in leaves at once: one segment,
// the foot and two leaves.
TEST_F(TreeTest, OneSegmentTreeHasTheRingsFootAndLeavesOfTheRules)
{
  CRETree *t = mfTree(std::string(kFixed) + "BranchSize = 0.1 LeafSize = 0.5 Scale = 2 Depth = -0.2 TreeDepth = 10");
  EXPECT_NEAR(t->mMinSize, 1.026064f, 1e-5f);
  CREBranches *b = t->mpBranches;
  CRELeaves *l = t->mpLeaves;
  ASSERT_NE(b, nullptr);
  ASSERT_NE(l, nullptr);
  ASSERT_EQ(b->mBranchVerts.Num(), 21);
  ASSERT_EQ(b->mBranchNormals.Num(), 21);
  ASSERT_EQ(b->mBranchIndices.Num(), 28);
  ASSERT_EQ(l->mNumLeaves, 2);
  ASSERT_EQ(l->mLeafVerts.Num(), 8);
  ASSERT_EQ(l->mLeafNormals.Num(), 2);
  // The arrays are cut to their use.
  EXPECT_EQ(b->mBranchVerts.mnMax, 21);
  EXPECT_EQ(l->mLeafVerts.mnMax, 8);

  const double taper = std::sqrt(0.5);
  for (int i = 0; i <= 6; i++) {
    double c = std::cos(2 * M_PI * i / 6), s = std::sin(2 * M_PI * i / 6);
    std::string at = " ring vertex " + std::to_string(i);
    sNear(b->mBranchVerts[i], 0.2 * c, 0.2 * s, 0.2, "bottom" + at);
    sNear(b->mBranchVerts[7 + i], 2 * taper * 0.1 * c, 2 * taper * 0.1 * s, 1.8, "top" + at);
    sNear(b->mBranchVerts[14 + i], 0.3 * c, 0.3 * s, -1.0, "foot" + at);
    sNear(b->mBranchNormals[i], c, s, 0, "bottom normal" + at);
    sNear(b->mBranchNormals[14 + i], c, s, 0.5, "foot normal" + at);
    EXPECT_NEAR(b->mBranchTexCoords[i].s, i / 6.0, 1e-6);
    EXPECT_NEAR(b->mBranchTexCoords[i].t, 0.0, 1e-6);
    EXPECT_NEAR(b->mBranchTexCoords[7 + i].t, 0.8, 1e-6);
    EXPECT_NEAR(b->mBranchTexCoords[14 + i].t, -0.6, 1e-6);
    // The segment's strip pairs top with bottom; the foot's strip pairs the
    // trunk's bottom with the foot.
    EXPECT_EQ(b->mBranchIndices[2 * i], 7 + i);
    EXPECT_EQ(b->mBranchIndices[2 * i + 1], i);
    EXPECT_EQ(b->mBranchIndices[14 + 2 * i], i);
    EXPECT_EQ(b->mBranchIndices[14 + 2 * i + 1], 14 + i);
  }

  // The two leaves on the branch tips (python: Rodrigues turns of the unit
  // axes by +45 and -45 degrees, times sqrt(0.5), lifted by 1, times 2).
  const double leaf[8][3] = {
      {-0.089680, -0.655330, 1.75}, {0.089680, 0.655330, 2.25}, {0.955705, 0.155330, 3.25}, {0.776346, -1.155330, 2.75},
      {-0.089680, -0.655330, 2.25}, {0.089680, 0.655330, 1.75}, {-0.776346, 1.155330, 2.75}, {-0.955705, -0.155330, 3.25},
  };
  for (int k = 0; k < 8; k++)
    sNear(l->mLeafVerts[k], leaf[k][0], leaf[k][1], leaf[k][2], "leaf vertex " + std::to_string(k));
  sNear(l->mLeafNormals[0], 0.551777, 0.089680, -0.433013, "first leaf normal");
  sNear(l->mLeafNormals[1], 0.551777, 0.089680, 0.433013, "second leaf normal");
  const float tc[4][2] = {{1, 1}, {0, 1}, {0, 0}, {1, 0}};
  for (int k = 0; k < 8; k++) {
    EXPECT_EQ(l->mLeafTexCoords[k].s, tc[k % 4][0]);
    EXPECT_EQ(l->mLeafTexCoords[k].t, tc[k % 4][1]);
    EXPECT_EQ(l->mLeafColors[k], 0xFFFFFFFFu);
  }

  // Bounds over both elements: the leaves reach furthest sideways and up,
  // the foot down.
  sNear(t->mMins, -0.955705, -1.155330, -1.0, "mins");
  sNear(t->mMaxs, 0.955705, 1.155330, 3.25, "maxs");
  sNear(t->mCenter, 0, 0, 1.125, "centre");
  EXPECT_NEAR(t->mRadius, std::sqrt(0.955705 * 0.955705 + 1.155330 * 1.155330 + 2.125 * 2.125), 1e-4);
}

// Counts of deeper trees, worked out level by level.
TEST_F(TreeTest, DepthAndBalanceDecideTheSegmentAndLeafCounts)
{
  const struct
  {
    const char *mScript;
    int mSegments, mLeaves, mStrips;
  } cases[] = {
      // Minimum size 0.95^4 x 0.49 + 0.01 = 0.409: sizes 1, 0.707 and 0.5
      // grow, 0.354 ends: 1 + 2 + 4 segments, 8 leaves; strips: 7 own, 6
      // to children, the foot.
      {"Balance = 0.5 Depth = 0.05 TreeDepth = 20", 7, 8, 14},
      // Balance 0: the first child keeps size 1 and grows until the depth
      // limit of 10, every second child is a leaf at once: 10 segments, 10
      // + 1 leaves; strips: 10 own, 9 to first children, the foot.
      {"Balance = 0 Depth = 0.5 TreeDepth = 10", 10, 11, 20},
      // TreeDepth 5 is raised to 10.
      {"Balance = 0 Depth = 0.5 TreeDepth = 5", 10, 11, 20},
      {"Balance = 0 Depth = 0.5 TreeDepth = 12", 12, 13, 24},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mScript);
    gfResetTreeRandom();
    CRETree *t = mfTree(std::string("Character = 0 Twist = 30 Spread = 1 Fullness = 0 BranchSize = 0.1 ") + c.mScript);
    ASSERT_NE(t->mpBranches, nullptr);
    EXPECT_EQ(t->mpBranches->mBranchVerts.Num(), 14 * c.mSegments + 7);
    EXPECT_EQ(t->mpBranches->mBranchIndices.Num(), 14 * c.mStrips);
    EXPECT_EQ(t->mpLeaves->mNumLeaves, c.mLeaves);
    EXPECT_EQ(t->mpLeaves->mLeafVerts.Num(), 4 * c.mLeaves);
    // Every index names a vertex.
    for (int i = 0; i < t->mpBranches->mBranchIndices.Num(); i++) {
      ASSERT_GE(t->mpBranches->mBranchIndices[i], 0);
      ASSERT_LT(t->mpBranches->mBranchIndices[i], t->mpBranches->mBranchVerts.Num());
    }
  }
}

// Fullness brings in the node values: the trunk's children take the second
// and third draws after the root's (the node tree grows in generation order).
TEST_F(TreeTest, FullnessUsesTheNodeValuesInGenerationOrder)
{
  CRETree *t = mfTree("Character = 0 Twist = 30 Spread = 1 Balance = 0.5 Fullness = 1 BranchSize = 0.1 Depth = -0.2 "
                      "TreeDepth = 10");
  ASSERT_NE(t->mpRoot, nullptr);
  ASSERT_NE(t->mpRoot->mpLeft, nullptr);
  ASSERT_NE(t->mpRoot->mpRight, nullptr);
  const double m = 2147483647.0;
  double s1 = 16807.0, s2 = std::fmod(s1 * 16807, m), s3 = std::fmod(s2 * 16807, m);
  EXPECT_FLOAT_EQ(t->mpRoot->mValue, (float)(s1 / m));
  EXPECT_FLOAT_EQ(t->mpRoot->mpLeft->mValue, (float)(s2 / m));
  EXPECT_FLOAT_EQ(t->mpRoot->mpRight->mValue, (float)(s3 / m));
  // The top ring tapers to the larger child: sqrt(0.5) + (v x 0.3 - 0.1).
  double taper = std::max(std::sqrt(0.5) + (s2 / m * 0.3 - 0.1), std::sqrt(0.5) + (s3 / m * 0.3 - 0.1));
  sNear(t->mpBranches->mBranchVerts[7], taper * 0.1, 0, 0.9, "top ring");
}

// Ranges draw from the project's generator: lo + rand x (hi - lo) / 32767,
// drawing even for one number. Seed 7 gives 61 (the constructor's
// Character), 17422, 15215, 7040.
TEST_F(TreeTest, ScriptRangesDrawFromTheSeededGenerator)
{
  gfSRand(7);
  CRETree *t = mfTree("Character = 0 LeafSize = 3 BranchSize (0.1 0.2) Twist (15) TreeDepth = 100");
  EXPECT_EQ(t->mLeafSize, 3.0f);
  EXPECT_NEAR(t->mBranchSize, 0.1 + 7040 * 0.1 / 32767, 1e-6);
  EXPECT_FLOAT_EQ(t->mTwist, 15.0f);
  EXPECT_EQ(t->mTreeDepth, 64);
  EXPECT_EQ(t->mCharacter, 0);

  int five = 5;
  t->mfSetTreeDepth(&five);
  EXPECT_EQ(t->mTreeDepth, 10);
  EXPECT_EQ(t->mbRebuild, 1);
  float half = 0.5f;
  t->mfSetDepth(&half);
  EXPECT_FLOAT_EQ(t->mMinSize, 0.040625f);
  t->mfRebuild();
  EXPECT_EQ(t->mbRebuild, 0);
}

// A word outside the table ends the block; what came before holds.
TEST_F(TreeTest, UnlistedWordEndsTheBlock)
{
  CRETree *t = mfTree("Character = 0 LeafSize = 2\nLeafy = 5\nBranchSize = 0.3");
  EXPECT_EQ(t->mLeafSize, 2.0f);
  EXPECT_FLOAT_EQ(t->mBranchSize, 0.12f);
  EXPECT_TRUE(host().mLog.mfHas(CHostLog::LK_Log, "Found token 'Leafy = 5' which was not one of the list (Skipping).\n"))
      << host().mLog.mfAll();
  ASSERT_NE(t->mpBranches, nullptr);
  EXPECT_GT(t->mpBranches->mBranchVerts.Num(), 0);
}

// A script that would grow without end is cut at the vertex limit the
// 16-bit packages can index.
TEST_F(TreeTest, RunawayTreeStopsAtTheVertexLimit)
{
  CRETree *t = mfTree("Character = 0 Balance = 0.5 Fullness = 5 Depth = 1 TreeDepth = 64 BranchSize = 0.1");
  EXPECT_LE(t->mpBranches->mBranchVerts.Num(), MAX_TREE_VERTS);
  EXPECT_LE(t->mpLeaves->mLeafVerts.Num(), MAX_TREE_VERTS);
  EXPECT_EQ(t->mpBranches->mBranchIndices.Num() % 14, 0);
  EXPECT_TRUE(host().mLog.mfHas(CHostLog::LK_Log, "Tree reached 65535 vertices: its branches end in leaves there\n"))
      << host().mLog.mfAll();
}

// A lower limit cuts by the same rules: a segment grows while its two rings
// and the foot's still fit (verts + 21 <= limit), so a limit of 500 keeps 35
// segments and the foot, 497 vertices. Limits outside 1..65535 mean 65535.
TEST_F(TreeTest, LowerVertexLimitCutsTheTreeByTheSameRules)
{
  const struct
  {
    int mLimit, mEffective, mBranchVerts;
  } cases[] = {{500, 500, 497}, {1000, 1000, 987}, {22, 22, 21}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mLimit);
    host().mLog.mEntries.clear();
    gfResetTreeRandom();
    gTreeVertexLimit = c.mLimit;
    EXPECT_EQ(gfTreeVertexLimit(), c.mEffective);
    CRETree *t = mfTree("Character = 0 Balance = 0.5 Fullness = 5 Depth = 1 TreeDepth = 64 BranchSize = 0.1");
    EXPECT_EQ(t->mpBranches->mBranchVerts.Num(), c.mBranchVerts);
    EXPECT_LE(t->mpLeaves->mLeafVerts.Num(), c.mEffective);
    EXPECT_TRUE(host().mLog.mfHas(CHostLog::LK_Log, "Tree reached " + std::to_string(c.mEffective) + " vertices"))
        << host().mLog.mfAll();
  }
  for (int outside : {0, -3, 65536, 1 << 30}) {
    gTreeVertexLimit = outside;
    EXPECT_EQ(gfTreeVertexLimit(), MAX_TREE_VERTS) << outside;
  }
}

// The object pass: culled by the bounds around the object's origin; a
// visible tree adds its object and pushes leaves, then bark.
TEST_F(TreeTest, VisibleObjectPushesLeavesThenBark)
{
  CRETree *t = mfTree(std::string(kFixed) + "BranchSize = 0.1 LeafSize = 0.5 Scale = 2 Depth = -0.2");
  SEffector *bark = CEffector::mfAlloc(EEF_TreeBark, -1), *leaves = CEffector::mfAlloc(EEF_TreeLeaves, -1);
  ASSERT_TRUE(bark && leaves);
  gfPackEffectorSortKey(3, bark->mIndex, &bark->mSortKey);
  gfPackEffectorSortKey(3, leaves->mIndex, &leaves->mSortKey);
  CCObject obj;
  memset((void *)&obj, 0, sizeof(obj));
  obj.mOrigin = SVector3(100, 0, 0);
  // A frustum of one plane: x >= 50 is inside.
  memset(&gCurView, 0, sizeof(gCurView));
  for (SPlane &p : gCurView.mFrustum) {
    p.mNormal = SVector3(1, 0, 0);
    p.mDist = 50;
  }
  memset(&gRenderFrame, 0, sizeof(gRenderFrame));
  gfResetRendItems();
  gfResetWorldWalk();
  CV_r_Trees.mVarInt = 1;

  // Without effectors there is nothing to push.
  EXPECT_EQ(t->mfOccludeObject(&obj), 1);
  EXPECT_EQ(gNumRendItems, 0);
  t->mfSetBarkEf(bark);
  t->mfSetLeavesEf(leaves);
  EXPECT_EQ(t->mfOccludeObject(&obj), 1);
  ASSERT_EQ(gNumRendItems, 2);
  int index = gfNumRendObjects() - 1;
  EXPECT_EQ(gfRendObject(index), &obj);
  EXPECT_EQ(gRendItems[0].mpElement, t->mpLeaves);
  EXPECT_EQ(gRendItems[0].mKey, leaves->mSortKey | ((uint32_t)index << 18));
  EXPECT_EQ(gRendItems[1].mpElement, t->mpBranches);
  EXPECT_EQ(gRendItems[1].mKey, bark->mSortKey | ((uint32_t)index << 18));

  // Behind the plane, and with r_Trees off: nothing.
  gfResetRendItems();
  obj.mOrigin = SVector3(10, 0, 0);
  EXPECT_EQ(t->mfOccludeObject(&obj), 1);
  EXPECT_EQ(gNumRendItems, 0);
  obj.mOrigin = SVector3(100, 0, 0);
  CV_r_Trees.mVarInt = 0;
  EXPECT_EQ(t->mfOccludeObject(&obj), 1);
  EXPECT_EQ(gNumRendItems, 0);
  gfResetWorldWalk();
}

TEST_F(TreeTest, FactoryMakesATreeWithItsDefaults)
{
  CREBase *e = gfCreateREByType(ERE_Tree);
  ASSERT_NE(e, nullptr);
  CRETree *t = static_cast<CRETree *>(e);
  mTrees.push_back(t);
  EXPECT_EQ(t->mType, ERE_Tree);
  EXPECT_EQ(t->mFlags & 5, 5);
  EXPECT_EQ(t->mTreeDepth, 31);
  EXPECT_FLOAT_EQ(t->mBranchSize, 0.12f);
  EXPECT_FLOAT_EQ(t->mMinSize, 0.07f);
  EXPECT_EQ(t->mTwist, 30.0f);
  EXPECT_GE(t->mCharacter, 0);
  EXPECT_LE(t->mCharacter, 9);
  EXPECT_NE(t->mpRoot, nullptr);
  EXPECT_EQ(t->mpBranches, nullptr);
}

// Character re-seeds the node tree that many times, each new root taking the
// next draw: after the constructor's root (draw 1) the root is draw 1 + N
// (16807^(1 + N) mod 2^31 - 1, from python3), also for a count far too
// large to draw one by one.
TEST_F(TreeTest, CharacterPicksTheRootDrawAtItsCount)
{
  const struct
  {
    const char *mCount;
    double mState;
  } rows[] = {{"1", 282475249.0}, {"5", 470211272.0}, {"2000000000", 846647835.0}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.mCount);
    gfResetTreeRandom();
    CRETree *t = mfTree(std::string("Character = ") + row.mCount + " BranchSize = 0.3 TreeDepth = 10");
    ASSERT_NE(t->mpRoot, nullptr);
    EXPECT_FLOAT_EQ(t->mpRoot->mValue, (float)(row.mState / 2147483647.0));
  }
}
