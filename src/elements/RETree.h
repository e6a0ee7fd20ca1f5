// Procedural trees: the client effect "Tree" (CRETree) holds the shape read
// from the script and the two elements it generates, the bark (CREBranches,
// tapered tubes drawn as triangle strips) and the foliage (CRELeaves, one
// quad a leaf). The backend turns their arrays into device geometry.
#pragma once

#include <cstdint>

#include "Maths.h"
#include "RendElement.h"
#include "TArray.h"

struct SEffector;
struct SEfLayer;

// The generator of the random node tree: Park-Miller over one double state,
// 1.0 when the package is loaded, shared by every tree.
extern double gTreeRandState;
// A value in (0, 1).
float gfTreeRandom();
// The load-time state again (tests).
void gfResetTreeRandom();
// The generator as count draws would leave it, without drawing them.
void gfSkipTreeRandom(long long count);

// One node of a tree's persistent random tree: a draw taken when the node is
// made, and the children the two branches of a segment use, made on demand.
struct STreeNode : public CHostAllocated
{
  float mValue;
  STreeNode *mpLeft, *mpRight;

  STreeNode();
  // Null when the host has no memory for a new child.
  STreeNode *mfLeft();
  STreeNode *mfRight();
  // Frees the node and everything below it.
  static void mfFree(STreeNode *node);
};

struct STexCoord2
{
  float s, t;
};

enum
{
  TREE_RING_SIDES = 6,
  // The Direct3D package draws trees with 16-bit indices: neither element
  // grows beyond this many vertices.
  MAX_TREE_VERTS = 65535,
};

// The most vertices either element of a tree grows to: MAX_TREE_VERTS, or
// fewer where a checked build bounds its work (a tree stops at the lower
// limit by the same rules). Values outside 1..MAX_TREE_VERTS mean
// MAX_TREE_VERTS.
extern int gTreeVertexLimit;
int gfTreeVertexLimit();

class CREBranches : public CREBase
{
public:
  TArray<SVector3> mBranchVerts;     // already times the tree's scale
  TArray<SVector3> mBranchNormals;   // one a vertex, not normalised
  TArray<STexCoord2> mBranchTexCoords;
  TArray<int> mBranchIndices;        // strips of 2N + 2 indices, one after the other
  TArray<uint16_t> mDeviceIndices;   // triangle lists of the Direct3D package
  SEffector *mpEffector;
  uint32_t mGLList;                  // device geometry: display list (OpenGL)
  void *mpVertexBuffer;              // Direct3D only
  void *mpIndexBuffer;               // Direct3D only
  int mNumSides;
  float (*mpRing)[2];                // (cos, sin) of 2 pi i / N, i = 0..N

  CREBranches(SEffector *ef, int sides);
  ~CREBranches() override;
  void mfPrepare() override;
  void mfDraw(SEffector *ef, SEfLayer *layer) override;
  void mfBuildGeometry() override;
  int mfAddObject(CCObject *, int) override { return 0; }
  int mfOccludeObject(CCObject *) override { return 0; }

  // Appends a vertex (position times scale) and returns its index, or -1
  // when the arrays disagree or are full.
  int mfAddVertex(const SVector3 &normal, const STexCoord2 &tc, const SVector3 &pos, float scale);
  // Only whole, consistent arrays are sent: a strip index past the vertices
  // would have the device read beyond them.
  bool mfDrawable() const;
  // mDeviceIndices := the strips as a triangle list: per strip of 2N + 2
  // indices (s0, s1, s2), then (s(k+2), s(k+1), s(k)) for odd k and
  // (s(k), s(k+1), s(k+2)) for even k, k = 1 .. 2N - 1. False (and an empty
  // list) when the arrays are not drawable or a partial strip is left over.
  bool mfBuildListIndices();
};

class CRELeaves : public CREBase
{
public:
  SEffector *mpEffector;
  float mLeafSize;
  int mNumLeaves;
  uint32_t mGLList;
  void *mpVertexBuffer;              // Direct3D only
  void *mpIndexBuffer;               // Direct3D only
  TArray<SVector3> mLeafVerts;       // four a leaf, times the tree's scale
  TArray<SVector3> mLeafNormals;     // one a leaf
  TArray<uint32_t> mLeafColors;      // four a leaf
  TArray<STexCoord2> mLeafTexCoords; // four a leaf
  TArray<uint16_t> mDeviceIndices;

  CRELeaves(SEffector *ef, int, float leafSize);
  ~CRELeaves() override;
  void mfPrepare() override;
  void mfDraw(SEffector *ef, SEfLayer *layer) override;
  void mfBuildGeometry() override;
  int mfAddObject(CCObject *, int) override { return 0; }
  int mfOccludeObject(CCObject *) override { return 0; }

  // The quad of a leaf on the tip frame (row-vector 4 x 4); false when full.
  bool mfAddLeaf(const SMatrix44 &frame, float scale);
  // Leaves and their four-a-leaf arrays agree.
  bool mfDrawable() const;
  // mDeviceIndices := two triangles a leaf, 4b, 4b+1, 4b+2, 4b, 4b+3, 4b+2;
  // false (and an empty list) when the arrays are not drawable.
  bool mfBuildListIndices();
};

// What the package's backend does with tree geometry; null entries do nothing.
struct STreeDeviceOps
{
  void (*mpfnBuildBranches)(CREBranches *e);
  void (*mpfnBuildLeaves)(CRELeaves *e);
  void (*mpfnDrawBranches)(CREBranches *e, SEffector *ef, SEfLayer *layer);
  void (*mpfnDrawLeaves)(CRELeaves *e, SEffector *ef, SEfLayer *layer);
  // Gives back an element's device geometry (list name, buffers).
  void (*mpfnReleaseBranches)(CREBranches *e);
  void (*mpfnReleaseLeaves)(CRELeaves *e);
};
extern STreeDeviceOps gTreeDeviceOps;

class CRETree : public CREBase
{
public:
  int mTreeDepth;
  float mBranchSize;
  SEffector *mpLeavesEf;
  SEffector *mpBarkEf;
  int mCharacter;
  float mLeafSize;
  float mFullness;
  float mSpread;
  float mBalance;
  float mTwist;
  float mMinSize;
  float mDepth;
  float mScale;
  int mbRebuild;
  CRELeaves *mpLeaves;
  CREBranches *mpBranches;
  STreeNode *mpRoot;
  float mRadius;
  SVector3 mCenter;
  SVector3 mMins, mMaxs;

  CRETree();
  ~CRETree() override;
  int mfAddObject(CCObject *object, int value) override;
  int mfOccludeObject(CCObject *object) override;
  void mfAddSurface(SWorldSurface *surface) override;
  void mfAddLitSurface(SWorldSurface *surface, int lightBits) override;
  CREBase *mfAddWorldEffect(SEffector *ef, SWorldSurface *surface, const void *record) override;
  void mfBuildGeometry() override;
  int mfCompile(SEffector *ef, char *text) override;

  virtual void mfRebuild();
  virtual void mfSetBarkEf(SEffector *ef);
  virtual void mfSetLeavesEf(SEffector *ef);
  virtual void mfSetLeafSize(float *v);
  virtual void mfSetBranchSize(float *v);
  virtual void mfSetFullness(float *v);
  virtual void mfSetDepth(float *v);
  virtual void mfSetSpread(float *v);
  virtual void mfSetBalance(float *v);
  virtual void mfSetTwist(float *v);
  virtual void mfSetScale(float *v);
  virtual void mfSetTreeDepth(int *v);
  virtual void mfSetCharacter(int *v);

  // Grows the geometry of the current parameters into the two elements.
  void mfGenerate(CREBranches *branches, CRELeaves *leaves, STreeNode *root);
};
