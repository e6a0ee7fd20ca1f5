// The tree client effect: its parameters and script, the rebuild of its
// geometry, and the cull that pushes a leaves item and a bark item per
// visible object.
#include "RETree.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "Assert.h"
#include "CObject.h"
#include "ConsoleVars.h"
#include "Culling.h"
#include "Effector.h"
#include "Random.h"
#include "RendItems.h"
#include "Script.h"
#include "SystemInfo.h"
#include "World.h"
#include "WorldWalk.h"

CRETree::CRETree()
    : mTreeDepth(31), mBranchSize(0.12f), mpLeavesEf(nullptr), mpBarkEf(nullptr),
      mCharacter((int)(gfRand() / 3276.8)), mLeafSize(1), mFullness(0), mSpread(1),
      // A script is expected to give these three: a half-and-half split, no
      // depth setting and the unit scale stand in until it does.
      mBalance(0.5f), mTwist(30), mMinSize(0.07f), mDepth(0), mScale(1), mbRebuild(0), mpLeaves(nullptr),
      mpBranches(nullptr), mpRoot(new STreeNode), mRadius(0), mCenter(0, 0, 0), mMins(0, 0, 0), mMaxs(0, 0, 0)
{
  mType = ERE_Tree;
  mFlags |= REF_OBJECT_SPACE | REF_SHARED;
}

CRETree::~CRETree()
{
  delete mpLeaves;
  delete mpBranches;
  STreeNode::mfFree(mpRoot);
}

void CRETree::mfSetBarkEf(SEffector *ef)
{
  mpBarkEf = ef;
  mbRebuild = 1;
}
void CRETree::mfSetLeavesEf(SEffector *ef)
{
  mpLeavesEf = ef;
  mbRebuild = 1;
}

#define KOR_TREE_SETTER(name, field, type)                                                                            \
  void CRETree::name(type *v)                                                                                        \
  {                                                                                                                  \
    if (!v)                                                                                                          \
      return;                                                                                                        \
    field = *v;                                                                                                      \
    mbRebuild = 1;                                                                                                   \
  }
KOR_TREE_SETTER(mfSetLeafSize, mLeafSize, float)
KOR_TREE_SETTER(mfSetBranchSize, mBranchSize, float)
KOR_TREE_SETTER(mfSetFullness, mFullness, float)
KOR_TREE_SETTER(mfSetSpread, mSpread, float)
KOR_TREE_SETTER(mfSetBalance, mBalance, float)
KOR_TREE_SETTER(mfSetTwist, mTwist, float)
KOR_TREE_SETTER(mfSetScale, mScale, float)
KOR_TREE_SETTER(mfSetCharacter, mCharacter, int)
#undef KOR_TREE_SETTER

void CRETree::mfSetDepth(float *v)
{
  if (!v)
    return;
  mDepth = *v;
  float r = 1 - mDepth;
  mMinSize = r * r * r * r * 0.49f + 0.01f;
  mbRebuild = 1;
}

void CRETree::mfSetTreeDepth(int *v)
{
  if (!v)
    return;
  mTreeDepth = *v < 10 ? 10 : (*v > 64 ? 64 : *v);
  mbRebuild = 1;
}

namespace {

// Table order is part of the format: keywords match as prefixes.
#define TREE_KEYWORDS(X) \
  X(TK_EfBark, 1, "EfBark") \
  X(TK_EfLeaves, 2, "EfLeaves") \
  X(TK_LeafSize, 3, "LeafSize") \
  X(TK_BranchSize, 4, "BranchSize") \
  X(TK_Fullness, 5, "Fullness") \
  X(TK_Depth, 6, "Depth") \
  X(TK_Spread, 7, "Spread") \
  X(TK_Balance, 8, "Balance") \
  X(TK_Twist, 9, "Twist") \
  X(TK_Scale, 10, "Scale") \
  X(TK_Character, 12, "Character") \
  X(TK_TreeDepth, 11, "TreeDepth")
enum { TREE_KEYWORDS(KOR_KEYWORD_ID) };
const SKeywordDesc sTreeKeywords[] = {TREE_KEYWORDS(KOR_KEYWORD_ROW){0, nullptr}};

// "lo hi", or one number for both (lo starts at 0.5); a value drawn between
// them, drawing even when they are equal.
float sRange(const char *text)
{
  float v[2] = {0.5f, 0.5f};
  if (gfGetFloats(text, v, 2) < 2)
    v[1] = v[0];
  return v[0] + (float)gfRand() * (v[1] - v[0]) * (1.0f / 32767.0f);
}

// A drawn value as an int, truncated toward zero and held to the int range.
int sRangeInt(const char *text)
{
  float f = sRange(text);
  if (!(f > -2147483520.0f))
    return f != f ? 0 : INT32_MIN;
  return f < 2147483520.0f ? (int)f : INT32_MAX;
}

} // namespace

int CRETree::mfCompile(SEffector *ef, char *text)
{
  KOR_GUARD
  char empty[1] = "";
  char *cursor = text ? text : empty;
  char *name, *value;
  int id;
  while ((id = gfGetKeyword(&cursor, sTreeKeywords, &name, &value)) > 0) {
    const char *arg = name ? name : value;
    float f;
    int n;
    switch (id) {
    case TK_EfBark: mfSetBarkEf(arg && *arg ? CEffector::mfForName(arg, -1, EEF_TreeBark, 0) : nullptr); break;
    case TK_EfLeaves: mfSetLeavesEf(arg && *arg ? CEffector::mfForName(arg, -1, EEF_TreeLeaves, 0) : nullptr); break;
    case TK_LeafSize: f = sRange(arg), mfSetLeafSize(&f); break;
    case TK_BranchSize: f = sRange(arg), mfSetBranchSize(&f); break;
    case TK_Fullness: f = sRange(arg), mfSetFullness(&f); break;
    case TK_Depth: f = sRange(arg), mfSetDepth(&f); break;
    case TK_Spread: f = sRange(arg), mfSetSpread(&f); break;
    case TK_Balance: f = sRange(arg), mfSetBalance(&f); break;
    case TK_Twist: f = sRange(arg), mfSetTwist(&f); break;
    case TK_Scale: f = sRange(arg), mfSetScale(&f); break;
    case TK_Character: n = sRangeInt(arg), mfSetCharacter(&n); break;
    case TK_TreeDepth: n = sRangeInt(arg), mfSetTreeDepth(&n); break;
    }
  }
  mfRebuild();
  return 1;
  KOR_UNGUARD("CRETree::mfCompile")
}

void CRETree::mfRebuild()
{
  if (!mbRebuild)
    return;
  mbRebuild = 0;
  delete mpLeaves;
  mpLeaves = new CRELeaves(mpLeavesEf, 7, mLeafSize);
  delete mpBranches;
  mpBranches = new CREBranches(mpBarkEf, TREE_RING_SIDES);
  // Each new root draws one number: Character picks a different sequence.
  // The roots before the last are freed unused, so their draws are skipped
  // at once (a script may ask for two thousand million of them).
  if (mCharacter > 0) {
    gfSkipTreeRandom(mCharacter - 1);
    STreeNode::mfFree(mpRoot);
    mpRoot = new STreeNode;
  }
  mfGenerate(mpBranches, mpLeaves, mpRoot);
  if (mpLeaves) {
    mpLeaves->mLeafVerts.Shrink();
    mpLeaves->mLeafColors.Shrink();
  }
  if (mpBranches) {
    mpBranches->mBranchVerts.Shrink();
    mpBranches->mBranchNormals.Shrink();
    mpBranches->mBranchIndices.Shrink();
    mpBranches->mBranchTexCoords.Shrink();
  }
  mfBuildGeometry();

  SVector3 lo(100000, 100000, 100000), hi(-100000, -100000, -100000);
  // Component by component without an index: a tree has tens of thousands
  // of vertices, and the checked builds pay for every indexed access.
  auto widen = [&](const TArray<SVector3> &verts) {
    const SVector3 *v = verts.mpData;
    for (int i = 0, n = verts.Num(); i < n; i++, v++) {
      lo.x = v->x < lo.x ? v->x : lo.x;
      lo.y = v->y < lo.y ? v->y : lo.y;
      lo.z = v->z < lo.z ? v->z : lo.z;
      hi.x = v->x > hi.x ? v->x : hi.x;
      hi.y = v->y > hi.y ? v->y : hi.y;
      hi.z = v->z > hi.z ? v->z : hi.z;
    }
  };
  if (mpBranches)
    widen(mpBranches->mBranchVerts);
  if (mpLeaves)
    widen(mpLeaves->mLeafVerts);
  mMins = lo;
  mMaxs = hi;
  mCenter = (lo + hi) * 0.5f;
  SVector3 d = mMins - mCenter;
  mRadius = sqrtf(gfDot(d, d));
}

void CRETree::mfBuildGeometry()
{
  if (gSystemInfo.mNoVideo)
    return;
  if (mpBranches)
    mpBranches->mfBuildGeometry();
  if (mpLeaves)
    mpLeaves->mfBuildGeometry();
}

int CRETree::mfAddObject(CCObject *object, int)
{
  if (!object || !CV_r_Trees.mVarInt)
    return 1;
  SVector3 center = mCenter + object->mOrigin;
  int side = gfCullSphere(&center, mRadius);
  if (side == 2)
    return 1;
  if (side == 1) {
    SVector3 lo = mMins + object->mOrigin, hi = mMaxs + object->mOrigin;
    if (gfCullBox(&lo, &hi))
      return 1;
  }
  // Without both effectors there is nothing to key the items by.
  if (!mpLeavesEf || !mpBarkEf || !mpLeaves || !mpBranches)
    return 1;
  int index = gfAddRendObject(object);
  if (index < 0)
    return 1;
  gfPushRendItem(mpLeavesEf->mSortKey, index, 0, 0, mpLeaves);
  gfPushRendItem(mpBarkEf->mSortKey, index, 0, 0, mpBranches);
  return 1;
}

int CRETree::mfOccludeObject(CCObject *object) { return mfAddObject(object, 0); }

void CRETree::mfAddSurface(SWorldSurface *surface)
{
  if (surface)
    mfAddObject(surface->mpObject, 0);
}

void CRETree::mfAddLitSurface(SWorldSurface *surface, int lightBits) { mfAddLitAsSurface(surface, lightBits); }

CREBase *CRETree::mfAddWorldEffect(SEffector *ef, SWorldSurface *surface, const void *record)
{
  return gfAddSharedWorldEffect(ef, surface, record);
}
