// Tree generation: the random node tree, the recursive branching of tapered
// segments ending in leaves, and the two elements that keep the geometry.
//
// Frames are 4 x 4 in row-vector form: a point p goes to p.x row0 + p.y row1
// + p.z row2 + row3, and "A followed by B" is the product A x B.
#include <cmath>

#include "Assert.h"
#include "HostCalls.h"
#include "Render3D.h"
#include "RenderBuffer.h"
#include "RETree.h"
#include "SinCos.h"

double gTreeRandState = 1.0;
STreeDeviceOps gTreeDeviceOps;
int gTreeVertexLimit = MAX_TREE_VERTS;

namespace {

// TArray::Add for a value from outside the array: straight into the room
// the generation reserved, else through Add. A large tree appends a few
// hundred thousand elements.
template <class T> void sPut(TArray<T> &a, const T &value)
{
  if (a.mnUse < a.mnMax)
    a.mpData[a.mnUse++] = value;
  else
    a.Add(value);
}

} // namespace

int gfTreeVertexLimit()
{
  return gTreeVertexLimit >= 1 && gTreeVertexLimit < MAX_TREE_VERTS ? gTreeVertexLimit : MAX_TREE_VERTS;
}

float gfTreeRandom()
{
  const double a = 16807.0, m = 2147483647.0;
  double t = gTreeRandState * a;
  gTreeRandState = t - floor(t / m) * m;
  return (float)(gTreeRandState / m);
}

void gfResetTreeRandom() { gTreeRandState = 1.0; }

void gfSkipTreeRandom(long long count)
{
  // The state times 16807^count modulo 2^31 - 1: what count draws leave, in
  // as many squarings as count has bits. States stay below 2^31, so every
  // product fits 64 bits.
  const uint64_t m = 2147483647u;
  uint64_t state = (uint64_t)gTreeRandState % m, base = 16807;
  for (; count > 0; count >>= 1) {
    if (count & 1)
      state = state * base % m;
    base = base * base % m;
  }
  gTreeRandState = (double)state;
}

STreeNode::STreeNode() : mValue(gfTreeRandom()), mpLeft(nullptr), mpRight(nullptr) {}

STreeNode *STreeNode::mfLeft()
{
  if (!mpLeft)
    mpLeft = new STreeNode;
  return mpLeft;
}

STreeNode *STreeNode::mfRight()
{
  if (!mpRight)
    mpRight = new STreeNode;
  return mpRight;
}

void STreeNode::mfFree(STreeNode *node)
{
  if (!node)
    return;
  mfFree(node->mpLeft);
  mfFree(node->mpRight);
  delete node;
}

// ---- the elements

CREBranches::CREBranches(SEffector *ef, int sides)
    : mpEffector(ef), mGLList(0), mpVertexBuffer(nullptr), mpIndexBuffer(nullptr), mNumSides(sides > 0 ? sides : TREE_RING_SIDES),
      mpRing(nullptr)
{
  mType = ERE_Branches;
  mFlags = REF_OBJECT_SPACE;
  mpRing = (float (*)[2])gfHostNew(sizeof(float) * 2 * (size_t)(mNumSides + 1), "new");
  if (mpRing)
    for (int i = 0; i <= mNumSides; i++) {
      double a = 2 * M_PI * i / mNumSides;
      mpRing[i][0] = (float)cos(a);
      mpRing[i][1] = (float)sin(a);
    }
}

CREBranches::~CREBranches()
{
  if (gTreeDeviceOps.mpfnReleaseBranches)
    gTreeDeviceOps.mpfnReleaseBranches(this);
  gfHostDelete(mpRing);
}

int CREBranches::mfAddVertex(const SVector3 &normal, const STexCoord2 &tc, const SVector3 &pos, float scale)
{
  int index = mBranchVerts.Num();
  if (!KOR_CHECK_AT(mBranchNormals.Num() == index && mBranchTexCoords.Num() == index,
                    "(normals.Num()==index)&&(texcoords.Num()==index)",
                    "RENDERDLL\\Common\\RendElements\\ProcTree\\Branches", 46))
    return -1;
  if (index >= gfTreeVertexLimit())
    return -1;
  sPut(mBranchVerts, pos * scale);
  sPut(mBranchNormals, normal);
  sPut(mBranchTexCoords, tc);
  return mBranchVerts.Num() == index + 1 ? index : -1;
}

CRELeaves::CRELeaves(SEffector *ef, int, float leafSize)
    : mpEffector(ef), mLeafSize(leafSize), mNumLeaves(0), mGLList(0), mpVertexBuffer(nullptr), mpIndexBuffer(nullptr)
{
  mType = ERE_Leaves;
  mFlags = REF_OBJECT_SPACE;
}

CRELeaves::~CRELeaves()
{
  if (gTreeDeviceOps.mpfnReleaseLeaves)
    gTreeDeviceOps.mpfnReleaseLeaves(this);
}

namespace {

SVector3 sApply(const SMatrix44 &m, const SVector3 &p)
{
  return SVector3(p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12], p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
                  p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]);
}

SVector3 sRow(const SMatrix44 &m, int r) { return SVector3(m[4 * r], m[4 * r + 1], m[4 * r + 2]); }

// a x b.
SMatrix44 sMul(const SMatrix44 &a, const SMatrix44 &b)
{
  SMatrix44 out;
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++)
      out[4 * r + c] = a[4 * r] * b[c] + a[4 * r + 1] * b[4 + c] + a[4 * r + 2] * b[8 + c] + a[4 * r + 3] * b[12 + c];
  return out;
}

SMatrix44 sIdentity()
{
  SMatrix44 m = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
  return m;
}

// The right-handed turn by degrees about a unit axis, from the unit
// quaternion of half the angle, in row-vector form.
SMatrix44 sRotation(const SVector3 &axis, float degrees)
{
  double h = degrees * M_PI / 360.0;
  double w = cos(h), s = sin(h);
  double x = axis.x * s, y = axis.y * s, z = axis.z * s;
  SMatrix44 m = sIdentity();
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

// Not-a-number counts as 0.
float sClamp01(float v) { return !(v > 0) ? 0 : (v > 1 ? 1 : v); }

} // namespace

bool CREBranches::mfDrawable() const
{
  int n = mBranchVerts.Num();
  if (n == 0 || mBranchNormals.Num() != n || mBranchTexCoords.Num() != n)
    return false;
  for (int i = 0; i < mBranchIndices.Num(); i++)
    if (mBranchIndices[i] < 0 || mBranchIndices[i] >= n)
      return false;
  return true;
}

bool CRELeaves::mfDrawable() const
{
  int n = mNumLeaves;
  return n > 0 && mLeafNormals.Num() >= n && mLeafVerts.Num() >= 4 * n && mLeafColors.Num() >= 4 * n &&
         mLeafTexCoords.Num() >= 4 * n;
}

bool CREBranches::mfBuildListIndices()
{
  mDeviceIndices.Free();
  const int stride = 2 * mNumSides + 2, size = mBranchIndices.Num();
  if (!mfDrawable() || mNumSides < 1 || size % stride)
    return false;
  // 16-bit indices: the generator keeps below MAX_TREE_VERTS, a vertex past
  // 65535 could not be named.
  if (mBranchVerts.Num() > 0x10000 || !mDeviceIndices.Grow(size / stride * 2 * mNumSides * 3))
    return false;
  uint16_t *out = mDeviceIndices.mpData;
  for (int base = 0; base < size; base += stride) {
    const int *s = &mBranchIndices[base];
    *out++ = (uint16_t)s[0], *out++ = (uint16_t)s[1], *out++ = (uint16_t)s[2];
    for (int k = 1; k <= 2 * mNumSides - 1; k++) {
      if (k & 1)
        *out++ = (uint16_t)s[k + 2], *out++ = (uint16_t)s[k + 1], *out++ = (uint16_t)s[k];
      else
        *out++ = (uint16_t)s[k], *out++ = (uint16_t)s[k + 1], *out++ = (uint16_t)s[k + 2];
    }
  }
  return true;
}

bool CRELeaves::mfBuildListIndices()
{
  mDeviceIndices.Free();
  if (!mfDrawable() || 4 * mNumLeaves > 0x10000 || !mDeviceIndices.Grow(6 * mNumLeaves))
    return false;
  uint16_t *out = mDeviceIndices.mpData;
  for (int b = 0; b < mNumLeaves; b++) {
    const uint16_t v = (uint16_t)(4 * b);
    const uint16_t quad[6] = {v, (uint16_t)(v + 1), (uint16_t)(v + 2), v, (uint16_t)(v + 3), (uint16_t)(v + 2)};
    for (uint16_t i : quad)
      *out++ = i;
  }
  return true;
}

bool CRELeaves::mfAddLeaf(const SMatrix44 &frame, float scale)
{
  if (mLeafVerts.Num() + 4 > gfTreeVertexLimit())
    return false;
  const float h = mLeafSize;
  const SVector3 corner[4] = {SVector3(0, -h, 0), SVector3(0, h, 0), SVector3(0, h, 2 * h), SVector3(0, -h, 2 * h)};
  const STexCoord2 tc[4] = {{1, 1}, {0, 1}, {0, 0}, {1, 0}};
  mNumLeaves++;
  sPut(mLeafNormals, sRow(frame, 0));
  for (int k = 0; k < 4; k++) {
    sPut(mLeafVerts, sApply(frame, corner[k]) * scale);
    sPut(mLeafColors, 0xFFFFFFFFu);
    sPut(mLeafTexCoords, tc[k]);
  }
  return true;
}

// ---- generation

namespace {

// What one generation shares: the tree, its two elements, and whether the
// vertex limit has been met.
struct SGrowth
{
  CRETree *mpTree;
  CREBranches *mpBranches;
  CRELeaves *mpLeaves;
  bool mbFull;
};

// How a segment splits: the two children's sizes and angles, and the taper
// of its top ring. Both passes below take it from here, so they agree.
struct SSplit
{
  float mSize1, mAngle1, mSize2, mAngle2, mTaper;
};

SSplit sSplit(const CRETree *tree, const STreeNode *left, const STreeNode *right)
{
  SSplit s;
  float balance = sClamp01(tree->mBalance);
  s.mSize1 = sClamp01(sqrtf(1 - balance) + ((left ? left->mValue : 0) * 0.3f - 0.1f) * tree->mFullness);
  s.mAngle1 = tree->mSpread * balance * 90;
  s.mSize2 = sClamp01(sqrtf(balance) + ((right ? right->mValue : 0) * 0.3f - 0.1f) * tree->mFullness);
  s.mAngle2 = -tree->mSpread * (1 - balance) * 90;
  s.mTaper = s.mSize1 > s.mSize2 ? s.mSize1 : s.mSize2;
  return s;
}

// Room for a segment: its two rings now and the foot's ring at the end.
bool sRoomForSegment(int verts, int limit) { return verts + 3 * (TREE_RING_SIDES + 1) <= limit; }

// ---- the counting pass: what the generation will append, so that every
// array is allocated once instead of growing a few elements at a time (a
// large tree grew each array some forty times). It makes the random nodes
// in the generation's order, so the generation finds them made.

struct SCount
{
  int mVerts, mIndices, mLeaves, mLimit;
};

void sCountGrow(const CRETree *tree, SCount &c, float d, int k, STreeNode *node);

// One child: true when it grows a segment.
bool sCountChild(const CRETree *tree, SCount &c, float size, float d, int k, STreeNode *node)
{
  float dc = d * size;
  if (k < tree->mTreeDepth && dc >= tree->mMinSize && sRoomForSegment(c.mVerts, c.mLimit) && node) {
    sCountGrow(tree, c, dc, k, node);
    return true;
  }
  if (4 * c.mLeaves + 4 <= c.mLimit)
    c.mLeaves++;
  return false;
}

void sCountGrow(const CRETree *tree, SCount &c, float d, int k, STreeNode *node)
{
  const int ring = TREE_RING_SIDES + 1;
  STreeNode *left = node->mfLeft(), *right = node->mfRight();
  SSplit split = sSplit(tree, left, right);
  c.mVerts += 2 * ring;
  k++;
  if (sCountChild(tree, c, split.mSize1, d, k, left))
    c.mIndices += 2 * ring;
  if (sCountChild(tree, c, split.mSize2, d, k, right))
    c.mIndices += 2 * ring;
  c.mIndices += 2 * ring;
}

// Storage for n elements allocated at once: exactly n for an array the
// rebuild shrinks to its count anyway, else the capacity that adding them
// one by one would have reached. Only an empty array is given storage.
template <class T> void sReserve(TArray<T> &a, int n, bool exact)
{
  if (a.mpData || n <= 0)
    return;
  int cap = n;
  if (!exact)
    for (cap = 0; cap < n;) {
      cap = gfTArrayCapacity(cap + 1);
      if (cap < 0)
        return;
    }
  a.mnMax = cap;
  a.Realloc();
}

void sReserveTree(CREBranches *br, CRELeaves *lv, const SCount &c)
{
  const int ring = TREE_RING_SIDES + 1;
  const int verts = c.mVerts + ring, indices = c.mIndices + 2 * ring; // and the foot
  sReserve(br->mBranchVerts, verts, true);
  sReserve(br->mBranchNormals, verts, true);
  sReserve(br->mBranchTexCoords, verts, true);
  sReserve(br->mBranchIndices, indices, true);
  sReserve(lv->mLeafVerts, 4 * c.mLeaves, true);
  sReserve(lv->mLeafColors, 4 * c.mLeaves, true);
  sReserve(lv->mLeafNormals, c.mLeaves, false);
  sReserve(lv->mLeafTexCoords, 4 * c.mLeaves, false);
}

// ---- the generation

// One strip of the pairs (first[i], second[i]); none when a ring lost a
// vertex to the host's memory.
void sStrip(CREBranches *b, const int *first, const int *second)
{
  for (int i = 0; i <= TREE_RING_SIDES; i++)
    if (first[i] < 0 || second[i] < 0)
      return;
  for (int i = 0; i <= TREE_RING_SIDES; i++) {
    sPut(b->mBranchIndices, first[i]);
    sPut(b->mBranchIndices, second[i]);
  }
}

void sLeaf(SGrowth &g, const SMatrix44 &frame)
{
  if (!g.mpLeaves->mfAddLeaf(frame, g.mpTree->mScale))
    g.mbFull = true;
}

void sGrow(SGrowth &g, const SMatrix44 &m, float v, float t, float d, int k, STreeNode *node, int *bottom);

// One child branch: its frame, then a segment (true, its bottom ring in
// bottom) or a leaf.
bool sChild(SGrowth &g, const SMatrix44 &top, const SVector3 &axis, bool turn, float size, float angle, float v,
            float t, float d, int k, STreeNode *node, int *bottom)
{
  SMatrix44 scale = sIdentity();
  scale[0] = scale[5] = scale[10] = size;
  SMatrix44 f = sMul(scale, turn ? sMul(sRotation(axis, angle), top) : top);
  float dc = d * size;
  bool room = sRoomForSegment(g.mpBranches->mBranchVerts.Num(), gfTreeVertexLimit());
  if (!room)
    g.mbFull = true;
  if (k < g.mpTree->mTreeDepth && dc >= g.mpTree->mMinSize && room && node) {
    sGrow(g, f, v + 1, t, dc, k, node, bottom);
    return true;
  }
  sLeaf(g, f);
  return false;
}

// A segment on frame m: its rings (the bottom one into bottom), its two
// children, then its strips, children first.
void sGrow(SGrowth &g, const SMatrix44 &m, float v, float t, float d, int k, STreeNode *node, int *bottom)
{
  CRETree *tree = g.mpTree;
  CREBranches *br = g.mpBranches;
  const float b = tree->mBranchSize, scale = tree->mScale;
  const int n = TREE_RING_SIDES;

  float t2 = t + tree->mTwist;
  STreeNode *left = node->mfLeft(), *right = node->mfRight();
  const SSplit split = sSplit(tree, left, right);

  int top[TREE_RING_SIDES + 1];
  const SVector3 r0 = sRow(m, 0), r1 = sRow(m, 1);
  for (int i = 0; i <= n; i++) {
    float c = br->mpRing[i][0], s = br->mpRing[i][1];
    bottom[i] = br->mfAddVertex(r0 * c + r1 * s, {(float)i / n, v}, sApply(m, SVector3(b * c, b * s, b)), scale);
  }
  for (int i = 0; i <= n; i++) {
    float c = br->mpRing[i][0], s = br->mpRing[i][1];
    top[i] = br->mfAddVertex(r0 * c + r1 * s, {(float)i / n, v + 1 - 2 * b},
                             sApply(m, SVector3(split.mTaper * b * c, split.mTaper * b * s, 1 - b)), scale);
  }

  SMatrix44 lift = sIdentity();
  lift[14] = 1;
  const SMatrix44 lifted = sMul(lift, m);
  double st, ct;
  gfSinCosDeg(t2, &st, &ct);
  SVector3 axis((float)st, (float)ct, 0);
  float len = sqrtf(gfDot(axis, axis));
  bool turn = len != 0;
  if (turn)
    axis = axis * (1.0f / len);

  k++;
  int firstBottom[TREE_RING_SIDES + 1], secondBottom[TREE_RING_SIDES + 1];
  bool first = sChild(g, lifted, axis, turn, split.mSize1, split.mAngle1, v, t2, d, k, left, firstBottom);
  bool second = sChild(g, lifted, axis, turn, split.mSize2, split.mAngle2, v, t2, d, k, right, secondBottom);

  sStrip(br, top, bottom);
  if (second)
    sStrip(br, secondBottom, top);
  if (first)
    sStrip(br, firstBottom, top);
}

} // namespace

void CRETree::mfGenerate(CREBranches *branches, CRELeaves *leaves, STreeNode *root)
{
  if (!branches || !leaves || !root || !branches->mpRing)
    return;
  SCount count = {0, 0, 0, gfTreeVertexLimit()};
  sCountGrow(this, count, 1, 0, root);
  sReserveTree(branches, leaves, count);

  SGrowth g = {this, branches, leaves, false};
  int trunk[TREE_RING_SIDES + 1];
  sGrow(g, sIdentity(), 0, 0, 1, 0, root, trunk);
  const float b = mBranchSize;
  int foot[TREE_RING_SIDES + 1];
  for (int i = 0; i <= TREE_RING_SIDES; i++) {
    float c = branches->mpRing[i][0], s = branches->mpRing[i][1];
    foot[i] = branches->mfAddVertex(SVector3(c, s, 0.5f), {(float)i / TREE_RING_SIDES, -b - 0.5f},
                                    SVector3(1.5f * b * c, 1.5f * b * s, -0.5f), mScale);
  }
  sStrip(branches, trunk, foot);
  if (g.mbFull)
    gfHostLog(3, "Tree reached %d vertices: its branches end in leaves there\n", gfTreeVertexLimit());
}

// ---- drawing: the backend's, through its operations

namespace {

void sCountPrepare(int verts, int indices)
{
  gRB.mNumVerts = 0;
  gRB.mNumIndices = 0;
  CRender3D *r = gRenderer;
  if (!r)
    return;
  r->mStats[RST_RendEffectors]++;
  r->mStats[RST_RendVerts] += verts;
  r->mStats[RST_RendIndices] += indices;
  r->mStats[RST_RendPassIndices] += indices * gRB.mNumLayers;
}

} // namespace

// The element draws itself when the batch ends: nothing goes into the buffer.
void CREBranches::mfPrepare()
{
  gRB.mpDrawElement = this;
  sCountPrepare(mBranchVerts.Num(), mBranchIndices.Num());
}

void CRELeaves::mfPrepare()
{
  gRB.mpDrawElement = this;
  sCountPrepare(mLeafVerts.Num(), 4 * mLeafVerts.Num());
}

void CREBranches::mfDraw(SEffector *ef, SEfLayer *layer)
{
  if (gTreeDeviceOps.mpfnDrawBranches)
    gTreeDeviceOps.mpfnDrawBranches(this, ef, layer);
}

void CRELeaves::mfDraw(SEffector *ef, SEfLayer *layer)
{
  if (gTreeDeviceOps.mpfnDrawLeaves)
    gTreeDeviceOps.mpfnDrawLeaves(this, ef, layer);
}

void CREBranches::mfBuildGeometry()
{
  if (gTreeDeviceOps.mpfnBuildBranches)
    gTreeDeviceOps.mpfnBuildBranches(this);
}

void CRELeaves::mfBuildGeometry()
{
  if (gTreeDeviceOps.mpfnBuildLeaves)
    gTreeDeviceOps.mpfnBuildLeaves(this);
}
