// Collision of curved level surfaces: the control grid becomes convex facets
// bounded by planes, with bevel planes so that boxes can be swept against
// them; the host's traces and position tests ask the facets.
#pragma once

#include <cstdint>

#include "CurvPlaneIndex.h"

struct STraceResult;

enum
{
  MAX_PGRID_SIZE = 129,
  MAX_PATCH_FACETS = 1024,
  MAX_PATCH_PLANES = 2048,
  MAX_POINTS_ON_WINDING = 64,
  MAX_FACET_BORDERS = 26, // 4 edges, 6 axial bevels, 16 edge bevels
};

// The working grid of one build, points[column][row].
struct SPatchGrid
{
  int mWidth, mHeight;
  int mbWrapWidth, mbWrapHeight;
  float mPoints[MAX_PGRID_SIZE][MAX_PGRID_SIZE][3];
};

struct SPatchPlane
{
  float mNormal[3];
  float mDist;
  int mSignBits;    // bit k: normal component k is negative
  int mNormalIndex; // nearest of the 162 unit normals
};

// A convex piece of the surface. A border plane is used flipped when its
// inward flag is 0 while building, and flipped when it is non-zero (-1
// counts) in the traces.
struct SFacet
{
  int mSurfacePlane;
  int mNumBorders;
  int mBorderPlanes[MAX_FACET_BORDERS];
  int mBorderInward[MAX_FACET_BORDERS];
  int mBorderNoAdjust[MAX_FACET_BORDERS];
};

// What a patch keeps; planes and facets are arrays of host memory.
struct SPatchCollide
{
  float mMins[3], mMaxs[3]; // the final grid's bounds grown by 1 unit
  int mNumPlanes;
  SPatchPlane *mpPlanes;
  int mNumFacets;
  SFacet *mpFacets;
};

// Frees the record with its arrays.
void gfFreePatchCollide(SPatchCollide *pc);

// The host's trace work record: the swept box's absolute bounds and the
// offsets of its eight corners, indexed by a plane's sign bits (the corner
// furthest behind the plane).
struct STraceWork
{
  float mBoxMins[3], mBoxMaxs[3];
  int mSpare[2];
  float mOffsets[8][3];
};

// A winding: a convex polygon used while validating and bevelling facets.
struct SWinding
{
  int mNumPoints;
  int mMaxPoints; // room the clip may fill
  float mPoints[MAX_POINTS_ON_WINDING + 4][3];
};

class CCurvWorld
{
public:
  // The collision record of a width x height grid of points (three floats
  // each, row by row); null for a grid that fails the size checks.
  SPatchCollide *mfCreatePatchFacets(int width, int height, const float *points);
  // Lowers result's fraction when the move from start to end hits the patch
  // earlier; with isPoint the trace is a point.
  void mfTraceToPatch(const STraceWork *tw, const float *start, const float *end, STraceResult *result,
                      const SPatchCollide *pc, int isPoint);
  // 1 when the box at pos touches the patch. With plane and depth given, the
  // nearest surface plane (within 15 units) is handed out through a record
  // that the next call overwrites.
  int mfPositionTest(const STraceWork *tw, const float *pos, const SPatchCollide *pc, SPatchPlane **plane,
                     float *depth);

  // The building steps, open to tests.
  void mfSubdivideColumns(SPatchGrid *grid);
  void mfRemoveDuplicateColumns(SPatchGrid *grid);
  void mfTransposeGrid(SPatchGrid *grid);
  void mfFacetsFromGrid(const SPatchGrid *grid, SPatchCollide *pc);
  int mfFindPlane(const float *p1, const float *p2, const float *p3);
  int mfGridPlane(const SPatchGrid *grid, int i, int j, int edge);
  void mfSetBorderInward(SFacet *facet, const SPatchGrid *grid, int i, int j, int which);
  int mfValidateFacet(const SFacet *facet);
  void mfAddFacetBevels(SFacet *facet);
  static int mfPlaneEqual(const SPatchPlane *p, const float *normal, float dist, int *flipped);
  static SWinding *mfBaseWindingForPlane(const float *normal, float dist);
  static SWinding *mfClipWinding(SWinding *w, const float *normal, float dist, float epsilon);
  static void mfWindingBounds(const SWinding *w, float *mins, float *maxs);
  // Surface epsilon 0.125; 0 when the move misses the plane's facet.
  static int mfCheckFacetPlane(const float *plane, const float *start, const float *end, float *enter,
                               float *leave, int *hit);
  void mfTracePoint(const STraceWork *tw, const float *start, const float *end, STraceResult *result,
                    const SPatchCollide *pc);

  // Scratch of the build, empty between calls.
  int mNumPlanes = 0;
  SPatchPlane mPlanes[MAX_PATCH_PLANES];
  int mNumFacets = 0;
  SFacet mFacets[MAX_PATCH_FACETS];
  // The largest side a grid is refined to and the sizes of the
  // plane and facet tables; outside 3..129, 1..2048 and 1..1024 they are
  // those largest values. Smaller ones run the same code over fewer quads,
  // the tables still filling (the fuzz target uses them).
  int mGridLimit = MAX_PGRID_SIZE, mPlaneLimit = MAX_PATCH_PLANES, mFacetLimit = MAX_PATCH_FACETS;
  int mfGridLimit() const { return sLimit(mGridLimit, 3, MAX_PGRID_SIZE); }
  int mfPlaneLimit() const { return sLimit(mPlaneLimit, 1, MAX_PATCH_PLANES); }
  int mfFacetLimit() const { return sLimit(mFacetLimit, 1, MAX_PATCH_FACETS); }
  // The plane table overflowed in this build (reported once, no more facets).
  int mbPlanesFull = 0;
  // The first quad found with a border plane on both of its sides.
  int mbDiagnosed = 0;
  float mDiagPoints[4][3];

  int mfPlaneForNormal(const float *normal, float dist, int *flipped);
  int mfAddBorder(SFacet *facet, const float *normal, float dist);

private:
  static int sLimit(int value, int least, int most) { return value >= least && value < most ? value : most; }
  CPatchPlaneIndex mPlaneIndex;
  int mGridPlanes[MAX_PGRID_SIZE][MAX_PGRID_SIZE][2];
};

void gfFreeWinding(SWinding *w);

extern CCurvWorld gCurvWorld;
