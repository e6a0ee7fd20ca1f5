// The loaded level in memory: BSP nodes and leaves, world surfaces, fog
// volumes, visibility rows and the light grid, as the front end's walk, the
// surface elements and the backends read them. The current level is gpWorld.
#pragma once

#include <cstdint>

#include "Maths.h"
#include "Model.h"
#include "RendElement.h"
#include "TArray.h"

struct SEffector;
struct STexPic;
class CCObject;
class CREBase;
struct SLevelNode;

// One light-style rectangle of a surface's lightmap, with the copy of its
// texels that a style block holds.
struct SSurfLightStyle
{
  int mStyle;
  float mCachedColor[3]; // the style colour last applied, 0 at load
  int mX, mY;            // place in the surface's own lightmap
  int mWidth, mHeight;
  const uint8_t *mpTexels; // RGB texels inside the level's style data
  int mSpare;
  STexPic *mpBlock;      // the style block holding the copy, null until built
  int mBlockX, mBlockY;
};
typedef SSurfLightStyle SLightStyleRect;

// The head that nodes and leaves share; mContents -1 marks a node, so the
// walk can tell them apart.
struct SLevelNodeHead
{
  int mContents;
  int mVisFrame;  // stamp of the main view's visibility marking
  int mVisFrame2; // stamp of the sky-zone pass
  SVector3 mMins, mMaxs;
  SLevelNode *mpParent; // null for the root
};

enum { CONTENTS_NODE = -1 };

struct SWorldSurface;

struct SLevelLeaf : SLevelNodeHead
{
  int mCluster; // -1 for none
  int mArea;
  SWorldSurface **mppFaces; // the leaf's first entry in the level's leaf faces
  int mNumFaces;
  int16_t mKept[2];         // kept for the host
  int mNumColliders;
  CREBase **mppColliders;   // elements that answer trace queries; null when none
};

struct SLevelNode : SLevelNodeHead
{
  SPlane *mpPlane;
  SLevelNodeHead *mpChildren[2]; // front, back: a node or a leaf
  int mChildNums[2];             // as in the file: c >= 0 node c, c < 0 leaf -1 - c
};

typedef SLevelLeaf SWorldLeaf;
typedef SLevelNode SWorldNode;

inline bool gfIsNode(const SLevelNodeHead *h) { return h->mContents == CONTENTS_NODE; }

struct SWorldTexInfo
{
  float mVecs[2][4];
  int mFlags;
  char *mpName;
  SEffector *mpEffector;
};

struct SWorldBrushSide
{
  SPlane *mpPlane;
  SWorldTexInfo *mpTexInfo;
};

struct SWorldBrush
{
  int mContents;
  int mFirstSide;
  int mNumSides;
  int mSndEnvironment;
};

// A fog surface plane: the fog lies on its non-negative side.
struct SFogPlane
{
  SVector3 mNormal;
  float mDist;
};

// One fog volume, numbered from 1 (entry 0 of the level's array stays empty).
struct SFogVolume
{
  int mBrush;
  SVector3 mMins, mMaxs;
  uint32_t mColorPacked; // R, G, B, A bytes
  float mDepthScale;
  // Copied from the fog effector.
  float mColor[4];      // red, green, blue (0 to 1), and a fourth value
  int mbPlane;          // the fog axis: non-zero when the volume has a surface plane
  float mDensity;
  uint32_t mFogGen[6];  // the effector's fog wave, word for word; kind 0 = none
  SFogPlane mPlane;
};

struct SWorldSurface
{
  int mFrame;  // visit stamp of the main walk
  int mFrame2; // visit stamp of the sky walk
  SEffector *mpEffector;
  CREBase *mpElement; // null for a sky surface
  int mFog;           // index into the level's fog volumes, 0 = none
  int mSurfFlags;
  SWorldTexInfo *mpTexInfo;
  int mLightmap;
  int mNumStyles;
  SSurfLightStyle *mpStyles;
  SPlane *mpPlane;
  CCObject *mpObject;   // per-entity object of a world effect, owned by the level
  SWorldSurface *mpNext; // grouping chain of the preparation
  // The restyle chain of the surface's lightmap, kept apart from the other
  // chains so that neither overwrites the other; the mark keeps a surface
  // from being chained twice.
  SWorldSurface *mpNextStyled;
  int mbStyleChained;
  // Where the level's unstyled texels of the surface's style rectangle start
  // in the level's mUnstyledTexels, row after row; -1 when none are kept.
  int mUnstyledAt;
};

struct SWorldModel
{
  SVector3 mMins, mMaxs;
  float mKept[3];
  float mRadius;
  int mFirstSurface;
  int mSpare;
  int mNumSurfaces;
  int mKept2;
};

// One light-grid point: ambient and directed colour, direction as two angles
// of 256 steps per turn.
struct SLightGridPoint
{
  uint8_t mAmbient[3];
  uint8_t mDirected[3];
  uint8_t mLatitude;
  uint8_t mLongitude;
};

// One row of visible clusters holds at most this many bytes.
enum { MAX_VIS_ROW = 32000 };

class CModelBsp : public CModel
{
public:
  int mNumSubModels;
  TArray<SWorldModel> mSubModels;
  int mNumPlanes;
  TArray<SPlane> mPlanes;
  int mNumClusters;
  int mNumLeafs;
  TArray<SLevelLeaf> mLeafs;
  int mNumNodes;
  TArray<SLevelNode> mNodes;
  int mNumTexInfos;
  TArray<SWorldTexInfo> mTexInfos;
  int mNumSurfaces;
  TArray<SWorldSurface> mSurfaces;
  int mNumLeafFaces;
  TArray<SWorldSurface *> mLeafFaces;
  int mNumLeafBrushes;
  TArray<int> mLeafBrushes;
  int mNumBrushes;
  TArray<SWorldBrush> mBrushes;
  int mNumBrushSides;
  TArray<SWorldBrushSide> mBrushSides;
  int mNumFogs; // volumes + 1, or 0 when the level has none
  TArray<SFogVolume> mFogs;
  TArray<SSurfLightStyle> mLightStyles;
  TArray<uint8_t> mLightStyleData;
  // The unstyled texels of every styled surface's rectangle, packed once at
  // load: a restyle starts each rectangle again from them, every frame a
  // style changes.
  TArray<uint8_t> mUnstyledTexels;
  int mNumAreas;
  TArray<uint64_t> mAreas;
  TArray<int> mAreaPortals;
  // The visibility block {N; offsets[N][2]; rows}, null without visibility;
  // mpVisHeader sees it as ints. mVisDataSize bounds every read of it.
  uint8_t *mpVisData;
  const int *mpVisHeader;
  int mVisDataSize;
  int mLightingSize;
  int mNumLightmaps;
  uint8_t *mpLightmaps;
  uint8_t *mpObjects;
  int mObjectsSize;
  // The light grid.
  SVector3 mGridSize;
  SVector3 mGridInvSize;
  SVector3 mGridOrigin;
  int mGridBounds[3];
  int mNumGridPoints;
  TArray<SLightGridPoint> mGridPoints;

  CModelBsp();
  ~CModelBsp() override;

  // slot 1: reads the level from gCurResFile. A file that fails a check is
  // reported and leaves the level empty and unloaded.
  void mfLoadModel() override;
  // Effectors, sky, coordinate normalisation, colliders and sound
  // environments once every lump is read; then the deform-edge buffers.
  void mfPostLoad();
  void mfPrepareWorld();
  void mfAllocDeformEdges();
  // Gives back everything the level holds; it is empty afterwards.
  void mfFree();

  // Writes one decompressed row of the visibility block; the row stops at the
  // block's end.
  virtual void mfDecompressVis(const uint8_t *in, uint8_t *out);
  // The leaf containing the point; null for a level without nodes.
  virtual SLevelLeaf *mfPointInLeaf(const SVector3 *point);
  // The cluster's row of visible (hearable) clusters, bit c & 7 of byte c >> 3;
  // every bit is set for cluster -1, a cluster the visibility data does not
  // hold, or a level without visibility.
  virtual const uint8_t *mfClusterPVS(int cluster);
  virtual const uint8_t *mfClusterPHS(int cluster);

  // Bytes in the rows mfClusterPVS returns.
  int mfVisRowBytes() const;
  // The root, or null for a level without nodes.
  SLevelNodeHead *mfRoot();

  // Lump readers, in reading order; false for a file that must not load.
  bool mfLoadHeader();
  bool mfLoadTexinfo();
  bool mfLoadLighting();
  bool mfLoadLightStyles();
  void mfKeepUnstyledTexels();
  bool mfLoadPlanes();
  bool mfLoadBrushSides();
  bool mfLoadBrushes();
  bool mfLoadFog();
  bool mfLoadSurfaces();
  bool mfLoadLeafFaces();
  bool mfLoadBModels();
  bool mfLoadLeafBrushes();
  bool mfLoadLeafs();
  bool mfLoadNodes();
  bool mfLoadVisibility();
  bool mfLoadLightGrid();
  bool mfLoadObjects();
  // Hands the lightmaps to the package's uploader; packs the style
  // rectangles into style blocks and uploads those.
  void mfBuildLightmaps();
  void mfBuildStyleBlocks();

  // Load statistics of the surfaces, logged at the end of the surface lump.
  int mNumFacesLoaded, mNumPatchesLoaded, mNumMeshesLoaded, mNumEffectsLoaded;
  int mNumEffectorsAtSurfaces; // effectors the surface lump created
  int mVersion;

private:
  const uint8_t *mfClusterRow(int cluster, int which, uint8_t *buffer);
  bool mfSetParents();
};

// Limits of a level beyond which a file is refused.
enum
{
  MAX_MAP_AREAS = 1024,
  MAX_MAP_CLUSTERS = MAX_VIS_ROW * 8,
  MAX_MAP_EFFECTORS = 1024,
};

// Stand-ins for element code that the level reaches but that lives in other
// subsystems' files: each entry is set by that code; a null entry means the
// feature is not there, and the level behaves as the comments say.
class CModelBsp;
struct SWorldOps
{
  // The element of a curve patch from its width x height control points (10
  // floats each: position, s, t, lightmap s, t, normal) and bounds; null
  // leaves the surface empty ("Empty curve patch!").
  CREBase *(*mpfnMakeCurvePatch)(SWorldSurface *surface, const float *points, int width, int height,
                                 const SVector3 *mins, const SVector3 *maxs);
  // 1 when the patch is outside the view (null: never).
  int (*mpfnCullPatch)(CREBase *patch);
  // The patch's grown light mask (null: no lights).
  int (*mpfnPatchLights)(CREBase *patch, int lightMask);
  // Scales the s, t of every vertex of the patch's grid.
  void (*mpfnScalePatchST)(CREBase *patch, float scaleS, float scaleT);
};
extern SWorldOps gWorldOps;

// Elements that answer trace queries (CREBase flag REF_COLLIDER) carry two
// words right behind their base part, which the level sets to -1.
class CRECollider : public CREBase
{
public:
  int mCollideSlots[2];
  CRECollider() : mCollideSlots{-1, -1} {}
};

// The style-block allocator over 128 columns: the lowest place of that size
// (leftmost among equals) into x, y; 0 when the block has no room.
int gfAllocLightBlock(int width, int height, int *x, int *y);
// Empties the style block under construction.
void gfClearLightBlock();

// The current level.
extern CModelBsp *gpWorld;
