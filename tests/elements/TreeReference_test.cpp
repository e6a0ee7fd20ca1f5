// Tree generation against the plain recursive generator it replaced: a
// segment record on the heap per segment and every array grown one element
// at a time. For every script the rebuild must leave the very arrays that
// one would (every float bit for bit, every index, the counts and the
// capacities), make the same random nodes and say the same about the limit.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Effector.h"
#include "Names.h"
#include "RETree.h"
#include "Random.h"
#include "SinCos.h"
#include "TestHost.h"

namespace {

// ---- the reference generator

SVector3 rApply(const SMatrix44 &m, const SVector3 &p)
{
  // Points are row vectors: the rows of the matrix are the images of the axes and elements 12 to
  // 14 hold the translation.
  return SVector3(p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12], p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
                  p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]);
}

SVector3 rRow(const SMatrix44 &m, int r) { return SVector3(m[4 * r], m[4 * r + 1], m[4 * r + 2]); }

// With row vectors, rMul(a, b) applies a first and then b, so a acts in the local frame of b.
SMatrix44 rMul(const SMatrix44 &a, const SMatrix44 &b)
{
  SMatrix44 out;
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++)
      out[4 * r + c] = a[4 * r] * b[c] + a[4 * r + 1] * b[4 + c] + a[4 * r + 2] * b[8 + c] + a[4 * r + 3] * b[12 + c];
  return out;
}

SMatrix44 rIdentity()
{
  SMatrix44 m = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
  return m;
}

// Builds the matrix from a quaternion, so h is half the angle in radians, and the axis must have
// unit length. For 90 degrees about z, w and s are both 0.7071, so m[1] is 1 and m[4] is -1: x
// turns to y. The terms stay in double and are narrowed only when stored, which matters for a bit
// for bit comparison.
SMatrix44 rRotation(const SVector3 &axis, float degrees)
{
  double h = degrees * M_PI / 360.0;
  double w = cos(h), s = sin(h);
  double x = axis.x * s, y = axis.y * s, z = axis.z * s;
  SMatrix44 m = rIdentity();
  m[0] = (float)(1 - 2 * (y * y + z * z));
  m[1] = (float)(2 * (x * y + w * z));
  m[2] = (float)(2 * (x * z - w * y));
  m[4] = (float)(2 * (x * y - w * z));
  m[5] = (float)(1 - 2 * (x * x + z * z));
  m[6] = (float)(2 * (y * z + w * x));
  m[8] = (float)(2 * (x * z + w * y));
  m[9] = (float)(2 * (y * z - w * x));
  m[10] = (float)(1 - 2 * (x * x + y * y));
  return m;
}

// The negated test also sends a NaN to 0, where v <= 0 would let it through.
float rClamp01(float v) { return !(v > 0) ? 0 : (v > 1 ? 1 : v); }

// Vertex numbers of the two rings of one segment, kept so that a parent can join its top ring to
// the bottom rings of its children. A segment owns its children, so deleting the trunk frees the
// whole tree.
struct RSegment
{
  int mBottom[TREE_RING_SIDES + 1];
  int mTop[TREE_RING_SIDES + 1];
  RSegment *mpFirst = nullptr, *mpSecond = nullptr;
  ~RSegment()
  {
    delete mpFirst;
    delete mpSecond;
  }
};

struct RGrowth
{
  const CRETree *mpTree;
  CREBranches *mpBranches;
  CRELeaves *mpLeaves;
  bool mbFull;
};

// Checks both rings before adding anything, so one negative vertex number drops the whole strip
// and the index count stays a multiple of 2N + 2.
void rStrip(CREBranches *b, const int *first, const int *second)
{
  for (int i = 0; i <= TREE_RING_SIDES; i++)
    if (first[i] < 0 || second[i] < 0)
      return;
  for (int i = 0; i <= TREE_RING_SIDES; i++) {
    b->mBranchIndices.Add(first[i]);
    b->mBranchIndices.Add(second[i]);
  }
}

RSegment *rGrow(RGrowth &g, const SMatrix44 &m, float v, float t, float d, int k, STreeNode *node);

// Places a child on the parent's top frame and either grows it or ends it in a leaf. The null
// returned for a leaf tells rGrow that there is no ring to join.
RSegment *rChild(RGrowth &g, const SMatrix44 &top, const SVector3 &axis, bool turn, float size, float angle, float v,
                 float t, float d, int k, STreeNode *node)
{
  SMatrix44 scale = rIdentity();
  scale[0] = scale[5] = scale[10] = size;
  // Scaling comes first, then the turn, then the parent's frame, so the child shrinks and bends
  // about its own base on the parent's tip.
  SMatrix44 f = rMul(scale, turn ? rMul(rRotation(axis, angle), top) : top);
  float dc = d * size;
  // Two rings for this child and one for the foot, which is added last and must still fit. The
  // test runs before the depth and size tests, so a child that would have been a leaf anyway still
  // sets mbFull.
  bool room = g.mpBranches->mBranchVerts.Num() + 3 * (TREE_RING_SIDES + 1) <= MAX_TREE_VERTS;
  if (!room)
    g.mbFull = true;
  if (k < g.mpTree->mTreeDepth && dc >= g.mpTree->mMinSize && room && node)
    return rGrow(g, f, v + 1, t, dc, k, node);
  if (!g.mpLeaves->mfAddLeaf(f, g.mpTree->mScale))
    g.mbFull = true;
  return nullptr;
}

// Adds both rings, then the whole first subtree, then the second, and only then the strips. Vertex
// and index order both follow from this, and the comparison depends on them.
RSegment *rGrow(RGrowth &g, const SMatrix44 &m, float v, float t, float d, int k, STreeNode *node)
{
  const CRETree *tree = g.mpTree;
  CREBranches *br = g.mpBranches;
  const float b = tree->mBranchSize, scale = tree->mScale;
  const int n = TREE_RING_SIDES;
  RSegment *seg = new RSegment;
  float t2 = t + tree->mTwist;
  // Both nodes are fetched, left before right, before either child grows; the order matters
  // because new nodes take draws from the shared generator.
  STreeNode *left = node->mfLeft(), *right = node->mfRight();
  float balance = rClamp01(tree->mBalance);
  // With no fullness the squares of the two sizes add up to 1. Balance 0.3 gives sizes 0.837 and
  // 0.548 and, with spread 1, angles 27 and -63: the thicker child bends less.
  float size1 = rClamp01(sqrtf(1 - balance) + ((left ? left->mValue : 0) * 0.3f - 0.1f) * tree->mFullness);
  float angle1 = tree->mSpread * balance * 90;
  float size2 = rClamp01(sqrtf(balance) + ((right ? right->mValue : 0) * 0.3f - 0.1f) * tree->mFullness);
  float angle2 = -tree->mSpread * (1 - balance) * 90;
  float taper = size1 > size2 ? size1 : size2;
  const SVector3 r0 = rRow(m, 0), r1 = rRow(m, 1);
  // One vertex more than there are sides: the last repeats the first position with texture s at 1
  // instead of 0, closing the seam.
  for (int i = 0; i <= n; i++) {
    float c = br->mpRing[i][0], s = br->mpRing[i][1];
    seg->mBottom[i] = br->mfAddVertex(r0 * c + r1 * s, {(float)i / n, v}, rApply(m, SVector3(b * c, b * s, b)), scale);
  }
  for (int i = 0; i <= n; i++) {
    float c = br->mpRing[i][0], s = br->mpRing[i][1];
    // The ring sits at height 1 - b and the lower one at b, so t advances by the 1 - 2b between
    // them. The child starts at v + 1, leaving 2b for the joint.
    seg->mTop[i] = br->mfAddVertex(r0 * c + r1 * s, {(float)i / n, v + 1 - 2 * b},
                                   rApply(m, SVector3(taper * b * c, taper * b * s, 1 - b)), scale);
  }
  SMatrix44 lift = rIdentity();
  lift[14] = 1;
  const SMatrix44 top = rMul(lift, m);
  double st, ct;
  gfSinCosDeg(t2, &st, &ct);
  SVector3 axis((float)st, (float)ct, 0);
  // The axis must be normalised for rRotation, as sine and cosine from gfSinCosDeg need not give
  // exactly unit length.
  float len = sqrtf(gfDot(axis, axis));
  bool turn = len != 0;
  if (turn)
    axis = axis * (1.0f / len);
  // The trunk is depth 0 and its children are tested as depth 1, so a TreeDepth of 10 allows at
  // most 10 segments in a chain.
  k++;
  seg->mpFirst = rChild(g, top, axis, turn, size1, angle1, v, t2, d, k, left);
  seg->mpSecond = rChild(g, top, axis, turn, size2, angle2, v, t2, d, k, right);
  // Own strip first, then the joint to the second child, then to the first. Swapping them would
  // draw the same surface but fail the index comparison.
  rStrip(br, seg->mTop, seg->mBottom);
  if (seg->mpSecond)
    rStrip(br, seg->mpSecond->mBottom, seg->mTop);
  if (seg->mpFirst)
    rStrip(br, seg->mpFirst->mBottom, seg->mTop);
  return seg;
}

// The whole generation and the rebuild's shrinks; true when the limit was met.
bool rGenerate(const CRETree *tree, CREBranches *br, CRELeaves *lv, STreeNode *root)
{
  RGrowth g = {tree, br, lv, false};
  // The trunk grows without any test of depth, size or room, so there is always a bottom ring to
  // join to the foot.
  RSegment *trunk = rGrow(g, rIdentity(), 0, 0, 1, 0, root);
  const float b = tree->mBranchSize;
  int foot[TREE_RING_SIDES + 1];
  for (int i = 0; i <= TREE_RING_SIDES; i++) {
    float c = br->mpRing[i][0], s = br->mpRing[i][1];
    // The foot lies at -0.5 and the trunk's bottom ring at b, hence a t of -b - 0.5 against the
    // trunk's 0.
    foot[i] = br->mfAddVertex(SVector3(c, s, 0.5f), {(float)i / TREE_RING_SIDES, -b - 0.5f},
                              SVector3(1.5f * b * c, 1.5f * b * s, -0.5f), tree->mScale);
  }
  rStrip(br, trunk->mBottom, foot);
  delete trunk;
  // Capacities are compared too, so just these six arrays are shrunk; leaf normals and leaf
  // texture coordinates keep the capacity they grew to.
  lv->mLeafVerts.Shrink();
  lv->mLeafColors.Shrink();
  br->mBranchVerts.Shrink();
  br->mBranchNormals.Shrink();
  br->mBranchIndices.Shrink();
  br->mBranchTexCoords.Shrink();
  return g.mbFull;
}

// ---- comparison

template <class T> void sSameArray(const TArray<T> &got, const TArray<T> &want, const char *what)
{
  EXPECT_EQ(got.Num(), want.Num()) << what;
  EXPECT_EQ(got.mnMax, want.mnMax) << what << " capacity";
  // Different lengths would make memcmp read past the shorter array, and an empty array has
  // nothing to compare.
  if (got.Num() != want.Num() || !got.Num())
    return;
  // Comparing bytes tells -0 from 0 and accepts equal NaNs, unlike a float comparison.
  EXPECT_EQ(memcmp(got.mpData, want.mpData, sizeof(T) * (size_t)got.Num()), 0) << what;
}

// Walks both trees in step, node before children. A failed ASSERT leaves only the current call, so
// the callers go on with the remaining branches.
void sSameNodes(const STreeNode *got, const STreeNode *want, int *count)
{
  ASSERT_EQ(got == nullptr, want == nullptr);
  if (!got)
    return;
  ++*count;
  ASSERT_EQ(memcmp(&got->mValue, &want->mValue, sizeof(float)), 0);
  sSameNodes(got->mpLeft, want->mpLeft, count);
  sSameNodes(got->mpRight, want->mpRight, count);
}

class TreeReferenceTest : public HostTest
{
protected:
  void SetUp() override
  {
    HostTest::SetUp();
    CEffector::mfInit();
  }
  // The effectors and the name table are released before the count of live blocks, which would
  // otherwise report them as leaks.
  void TearDown() override
  {
    CEffector::mfShutdown();
    CName::mfFreeTable();
    EXPECT_EQ(host().mMemory.mfLiveBlocks(), 0u) << host().mMemory.mfReport();
    HostTest::TearDown();
  }
};

} // namespace

TEST_F(TreeReferenceTest, RebuildLeavesWhatThePlainGeneratorWould)
{
  const char *const scripts[] = {
      "",
      "Balance = 0.5 Depth = 0.05 TreeDepth = 20",
      "Balance = 0 Depth = 0.5 TreeDepth = 12 Twist = 0",
      "Balance = 1 Depth = 0.9 Spread = 2 Scale = 3",
      "Balance = 0.3 Fullness = 1 Depth = 0.8 BranchSize = 0.2 LeafSize = 0.5",
      "Balance = 0.7 Fullness = 3 Depth = 1.2 TreeDepth = 40 Twist = 137",
      "Balance = 2 Fullness = -2 Depth = -1 Spread = -1",
      // Cut at the vertex limit, branches first, then leaves.
      "Balance = 0.5 Fullness = 5 Depth = 1 TreeDepth = 64 BranchSize = 0.1",
      "Balance = 0.5 Fullness = 9 Depth = 1 TreeDepth = 64 BranchSize = 0.05 Twist = 90",
  };
  for (const char *script : scripts) {
    SCOPED_TRACE(script);
    // Both generators restart for each script, so no case depends on the ones before it.
    gfResetTreeRandom();
    gfSRand(11);
    // A limit message left by an earlier script would otherwise count for this one.
    host().mLog.mEntries.clear();
    CRETree *tree = new CRETree;
    // Character 0 keeps the node tree made by the constructor, so the reference needs only a
    // single new root.
    std::string text = std::string("Character = 0 ") + script;
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back(0);
    ASSERT_EQ(tree->mfCompile(nullptr, buf.data()), 1);
    ASSERT_NE(tree->mpBranches, nullptr);
    ASSERT_NE(tree->mpLeaves, nullptr);
    const bool logged = host().mLog.mfHas(CHostLog::LK_Log, "Tree reached 65535 vertices");
    // Must be read before the reset below, which overwrites the state.
    const double drawnByTree = gTreeRandState;

    // The same parameters, the same draws from the node generator.
    gfResetTreeRandom();
    STreeNode *root = new STreeNode;
    CREBranches *br = new CREBranches(nullptr, TREE_RING_SIDES);
    CRELeaves *lv = new CRELeaves(nullptr, 7, tree->mLeafSize);
    // Takes its parameters from the compiled tree, so script ranges and clamps are already applied
    // and only the generation itself is compared.
    const bool full = rGenerate(tree, br, lv, root);

    EXPECT_EQ(logged, full);
    EXPECT_EQ(tree->mpLeaves->mNumLeaves, lv->mNumLeaves);
    sSameArray(tree->mpBranches->mBranchVerts, br->mBranchVerts, "branch positions");
    sSameArray(tree->mpBranches->mBranchNormals, br->mBranchNormals, "branch normals");
    sSameArray(tree->mpBranches->mBranchTexCoords, br->mBranchTexCoords, "branch texcoords");
    sSameArray(tree->mpBranches->mBranchIndices, br->mBranchIndices, "strips");
    sSameArray(tree->mpLeaves->mLeafVerts, lv->mLeafVerts, "leaf positions");
    sSameArray(tree->mpLeaves->mLeafNormals, lv->mLeafNormals, "leaf normals");
    sSameArray(tree->mpLeaves->mLeafColors, lv->mLeafColors, "leaf colours");
    sSameArray(tree->mpLeaves->mLeafTexCoords, lv->mLeafTexCoords, "leaf texcoords");
    int nodes = 0;
    sSameNodes(tree->mpRoot, root, &nodes);
    EXPECT_GT(nodes, 0);
    EXPECT_EQ(gTreeRandState, drawnByTree); // as many draws, so as many nodes
    delete br;
    delete lv;
    STreeNode::mfFree(root);
    delete tree;
  }
}
