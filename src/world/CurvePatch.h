// Curved level surfaces: the tessellator that turns a grid of quadratic
// Bezier patches into a vertex grid with per-column and per-row error
// values, and the render element that draws that grid at a level of detail
// and answers traces through its collision facets.
#pragma once

#include "Maths.h"
#include "World.h"

struct SPatchCollide;
struct STraceWork;
struct STraceResult;
struct SPatchPlane;

// A control point and a tessellated vertex alike (40 bytes).
struct SPatchVert
{
  float mXYZ[3];
  float mST[2];
  float mLM[2];
  float mNormal[3];
};
static_assert(sizeof(SPatchVert) == 40, "patch vertices are 40 bytes");

enum { MAX_TESS_SIZE = 65 };

// Error value of a column or row on a straight line.
constexpr float TESS_STRAIGHT = 999.0f;

class CRECurvePatch : public CRECollider
{
public:
  SVector3 mMins, mMaxs;
  SVector3 mCenter;
  float mRadius;
  SVector3 mLodCenter; // the sphere for the distance: the surface's own bounds
  float mLodRadius;
  SPatchVert *mpGrid; // mWidth x mHeight, row by row
  int mWidth, mHeight;
  float *mpWidthErr, *mpHeightErr; // 1 / largest chord distance, 999 straight
  int mLightMask;
  SPatchCollide *mpCollide;
  // A copy shares the arrays of its original and frees none of them.
  int mbSharesArrays;

  CRECurvePatch();
  ~CRECurvePatch() override;
  void mfPrepare() override;
  void mfAddLights(int lightBits) override;
  void mfAddSurface(SWorldSurface *surface) override;
  void mfAddLitSurface(SWorldSurface *surface, int lightBits) override;
  CREBase *mfCopy() override;
  // The element's trace slots, forwarded to the collision facets.
  virtual void mfTrace(const STraceWork *tw, const float *start, const float *end, STraceResult *result,
                       int isPoint);
  virtual int mfPositionTest(const STraceWork *tw, const float *pos, SPatchPlane **plane, float *depth);

  // 1 when outside the frustum.
  int mfCull();
  // Keeps the light bits whose light cube touches the box; the grown mask.
  int mfCheckLights(int lightBits);
  // Writes the kept columns of the given rows at the buffer's write pointer.
  void mfEmitRows(int firstRow, const int *rows, const int *columns, int numRows, int numColumns);
  // The columns and rows drawn at distance d; their numbers.
  int mfKeptColumns(float d, int *columns) const;
  int mfKeptRows(float d, int *rows) const;
  static void mfPrintStatus();

private:
  int mfPush(SWorldSurface *surface, int lit);
};

// Status counters of the patches, cleared with the frame's statistics.
struct SPatchStats
{
  int mTested, mSphereOut, mSphereClip, mSphereIn, mBoxOut, mBoxClip, mBoxIn, mPrepared, mVerts, mIndices;
};
extern SPatchStats gPatchStats;

class CTess
{
public:
  // The element of a width x height control grid (row by row), or null for
  // a grid that is not odd-sized, at least 3 and at most 65 on each side.
  CRECurvePatch *mfTessCurve(int width, int height, const SPatchVert *points);
  CRECurvePatch *mfCreateRE(int width, int height, SPatchVert (*grid)[MAX_TESS_SIZE], const float *widthErr,
                            const float *heightErr);
  static void mfMidVert(const SPatchVert &a, const SPatchVert &b, SPatchVert *out);
  // Normals of the grid (rows of MAX_TESS_SIZE).
  static void mfGridNormals(int width, int height, SPatchVert (*grid)[MAX_TESS_SIZE]);
  // The largest side a grid is refined to; outside 3..65 it is 65. A smaller
  // side runs the same code over fewer vertices (the fuzz target uses one).
  int mSizeLimit = MAX_TESS_SIZE;
  int mfSizeLimit() const
  {
    return mSizeLimit >= 3 && mSizeLimit < MAX_TESS_SIZE ? mSizeLimit : MAX_TESS_SIZE;
  }
};
extern CTess gTess;

// Sets the level's patch operations to these patches.
void gfInstallCurvePatchOps();
