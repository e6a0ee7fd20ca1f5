// The curve-patch element: sphere-then-box culling, dynamic lights by box,
// and the draw that keeps the columns and rows the distance asks for and
// streams them as triangle strips cut to what the render buffer still
// takes. Traces go to the patch's collision facets.
#include <cmath>
#include <cstring>

#include "ConsoleVars.h"
#include "Culling.h"
#include "CurvWorld.h"
#include "CurvePatch.h"
#include "EfRecords.h"
#include "Light.h"
#include "RBOverflow.h"
#include "RendItems.h"
#include "Render3D.h"
#include "RenderBuffer.h"
#include "Status.h"
#include "View.h"
#include "WorldElements.h"
#include "WorldWalk.h"

SPatchStats gPatchStats;

CRECurvePatch::CRECurvePatch()
    : mMins(0, 0, 0), mMaxs(0, 0, 0), mCenter(0, 0, 0), mRadius(0), mLodCenter(0, 0, 0), mLodRadius(0),
      mpGrid(nullptr), mWidth(0), mHeight(0), mpWidthErr(nullptr), mpHeightErr(nullptr), mLightMask(0),
      mpCollide(nullptr), mbSharesArrays(0)
{
  mType = ERE_CurvePatch;
  mFlags = REF_OBJECT_SPACE | REF_COLLIDER;
  mbDLight = 1;
}

CRECurvePatch::~CRECurvePatch()
{
  if (mbSharesArrays)
    return;
  gfHostFree(mpGrid);
  gfHostFree(mpWidthErr);
  gfHostFree(mpHeightErr);
  gfFreePatchCollide(mpCollide);
}

int CRECurvePatch::mfCull()
{
  gPatchStats.mTested++;
  int side = gfCullSphere(&mCenter, mRadius);
  if (side == 2) {
    gPatchStats.mSphereOut++;
    return 1;
  }
  if (side == 0) {
    gPatchStats.mSphereIn++;
    return 0;
  }
  gPatchStats.mSphereClip++;
  side = gfCullObjBox(&mMins, &mMaxs);
  if (side == 2) {
    gPatchStats.mBoxOut++;
    return 1;
  }
  if (side == 1)
    gPatchStats.mBoxClip++;
  else
    gPatchStats.mBoxIn++;
  return 0;
}

int CRECurvePatch::mfCheckLights(int lightBits)
{
  uint32_t bits = gfLightsReaching(lightBits, (uint32_t)mLightMask, this, [](const void *e, const SDynLight &l) {
    const CRECurvePatch *p = static_cast<const CRECurvePatch *>(e);
    for (int k = 0; k < 3; k++)
      if (l.mOrigin[k] - l.mRadius > p->mMaxs[k] || l.mOrigin[k] + l.mRadius < p->mMins[k])
        return false;
    return true;
  });
  mLightMask = (int)((uint32_t)mLightMask | bits);
  mDLightMask = mLightMask;
  return mLightMask;
}

void CRECurvePatch::mfAddLights(int lightBits) { mfCheckLights(lightBits); }

int CRECurvePatch::mfPush(SWorldSurface *surface, int lit)
{
  gfPushRendItem(surface->mpEffector->mSortKey, 0, surface->mFog, lit && mLightMask != 0, this);
  if (surface->mNumStyles > 0)
    CLight::mfCheckSurfaceStyles(surface);
  return 0;
}

void CRECurvePatch::mfAddSurface(SWorldSurface *surface)
{
  if (!CV_r_Curves.mVarInt || !surface || !surface->mpEffector || mfCull())
    return;
  mLightMask = mDLightMask = 0;
  mfPush(surface, 0);
}

void CRECurvePatch::mfAddLitSurface(SWorldSurface *surface, int lightBits)
{
  if (!CV_r_Curves.mVarInt || !surface || !surface->mpEffector || mfCull())
    return;
  // Cleared once per view, as the faces do: lights are numbered anew.
  if (mDLightFrame != gSurfFrame) {
    mDLightFrame = gSurfFrame;
    mLightMask = mDLightMask = 0;
  }
  if (lightBits)
    mfCheckLights(lightBits);
  mfPush(surface, 1);
}

CREBase *CRECurvePatch::mfCopy()
{
  CRECurvePatch *c = new CRECurvePatch;
  if (!c)
    return nullptr;
  mfCopyBaseTo(c);
  c->mCollideSlots[0] = mCollideSlots[0];
  c->mCollideSlots[1] = mCollideSlots[1];
  c->mMins = mMins;
  c->mMaxs = mMaxs;
  c->mCenter = mCenter;
  c->mRadius = mRadius;
  c->mLodCenter = mLodCenter;
  c->mLodRadius = mLodRadius;
  c->mpGrid = mpGrid;
  c->mWidth = mWidth;
  c->mHeight = mHeight;
  c->mpWidthErr = mpWidthErr;
  c->mpHeightErr = mpHeightErr;
  c->mLightMask = mLightMask;
  c->mpCollide = mpCollide;
  c->mbSharesArrays = 1;
  return c;
}

void CRECurvePatch::mfTrace(const STraceWork *tw, const float *start, const float *end, STraceResult *result,
                            int isPoint)
{
  gCurvWorld.mfTraceToPatch(tw, start, end, result, mpCollide, isPoint);
}

int CRECurvePatch::mfPositionTest(const STraceWork *tw, const float *pos, SPatchPlane **plane, float *depth)
{
  return gCurvWorld.mfPositionTest(tw, pos, mpCollide, plane, depth);
}

// The first and last entries always; inner ones whose error value the
// bias over the distance reaches.
static int sKept(const float *err, int count, float limit, int *out)
{
  int n = 0;
  for (int i = 0; i < count; i++)
    if (i == 0 || i == count - 1 || err[i] <= limit)
      out[n++] = i;
  return n;
}

int CRECurvePatch::mfKeptColumns(float d, int *columns) const
{
  return sKept(mpWidthErr, mWidth, CV_r_CurveLodBias.mVarFloat / d, columns);
}

int CRECurvePatch::mfKeptRows(float d, int *rows) const
{
  return sKept(mpHeightErr, mHeight, CV_r_CurveLodBias.mVarFloat / d, rows);
}

void CRECurvePatch::mfEmitRows(int firstRow, const int *rows, const int *columns, int numRows, int numColumns)
{
  int n = gRB.mNumVerts;
  SRBFillPlan plan = gfRB_StartFill(RBF_Face);
  SRBFillVert v;
  for (int r = 0; r < numRows; r++) {
    const SPatchVert *row = mpGrid + rows[firstRow + r] * mWidth;
    for (int c = 0; c < numColumns; c++) {
      const SPatchVert &p = row[columns[c]];
      v.mpXYZ = p.mXYZ;
      v.mpST = p.mST;
      v.mpLM = p.mLM;
      v.mColor = 0xFFFFFFFFu;
      v.mpNormal = p.mNormal;
      gfRB_FillVertex(plan, n++, v);
    }
  }
  gfRB_EndFill(plan);
}

// Flushes the batch and starts it again for the same effector and fog.
static void sRestartBatch()
{
  if (gRenderer)
    gRenderer->mfRB_End();
  if (gRBOps.mpfnStart)
    gRBOps.mpfnStart(gRB.mpEffector, gRB.mFog);
}

// The distance from the eye along the view axis, less the patch's radius.
// The two triangles of every cell of n rows of nc vertices from base, into
// out; the count written.
template <class T> static int sStripIndices(T *out, int base, int n, int nc)
{
  int k = 0;
  for (int s = 0; s < n - 1; s++)
    for (int c = 0; c < nc - 1; c++) {
      const uint32_t upper = (uint32_t)(base + s * nc + c), lower = upper + (uint32_t)nc;
      out[k++] = (T)upper;
      out[k++] = (T)lower;
      out[k++] = (T)(upper + 1);
      out[k++] = (T)(upper + 1);
      out[k++] = (T)lower;
      out[k++] = (T)(lower + 1);
    }
  return k;
}

static float sLodDistance(const CRECurvePatch *p)
{
  const SObjectTransform &o = gObjTransform;
  SVector3 c = o.mObjOrigin + o.mObjAxes[0] * p->mLodCenter.x + o.mObjAxes[1] * p->mLodCenter.y +
               o.mObjAxes[2] * p->mLodCenter.z;
  float d = std::fabs(gfDot(gCurView.mForward, c - gCurView.mOrigin)) - p->mLodRadius;
  return d < 1 ? 1 : d;
}

void CRECurvePatch::mfPrepare()
{
  gPatchStats.mPrepared++;
  gRB.mDLightBits |= (uint32_t)mLightMask;
  if (!mpGrid || mWidth < 2 || mHeight < 2 || !gRB.mpVerts || !gfRBHasIndices())
    return;
  int columns[MAX_TESS_SIZE], rows[MAX_TESS_SIZE];
  float d = sLodDistance(this);
  int nc = mfKeptColumns(d, columns), nr = mfKeptRows(d, rows);
  int added = 0, addedIndices = 0;
  for (int r = 0; r < nr - 1;) {
    int rowsFit = (MAX_RENDVERTS - gRB.mNumVerts) / nc;
    int stripsFit = (3 * MAX_RENDTRIS - gRB.mNumIndices) / (6 * nc);
    if (rowsFit < 2 || stripsFit < 1) {
      // A patch that an empty buffer cannot take one strip of is left out
      // rather than flushed for ever.
      if (gRB.mNumVerts == 0 && gRB.mNumIndices == 0) {
        if (gSystemInfo.mLog)
          gSystemInfo.mLog->mfError("gfRB_CheckOverflow: numVerts > MAX (%d > %d)\n", 2 * nc, MAX_RENDVERTS);
        break;
      }
      sRestartBatch();
      if (gRB.mNumVerts || gRB.mNumIndices || !gRB.mpVerts || !gfRBHasIndices())
        break;
      continue;
    }
    // n rows make n - 1 strips; the last row starts the next chunk again.
    int n = stripsFit + 1;
    if (n > rowsFit)
      n = rowsFit;
    if (n > nr - r)
      n = nr - r;
    int base = gRB.mNumVerts;
    mfEmitRows(r, rows, columns, n, nc);
    const int k = gRB.mpIndices16 ? sStripIndices(gRB.mpIndices16 + gRB.mNumIndices, base, n, nc)
                                  : sStripIndices(gRB.mpIndices + gRB.mNumIndices, base, n, nc);
    gRB.mNumIndices += k;
    gRB.mNumVerts += n * nc;
    added += n * nc;
    addedIndices += k;
    r += n - 1;
  }
  gPatchStats.mVerts += added;
  gPatchStats.mIndices += addedIndices;
}

void CRECurvePatch::mfPrintStatus()
{
  gfStatusLine("Num Indices: %i\n", gPatchStats.mIndices);
  gfStatusLine("Num Verts: %i\n", gPatchStats.mVerts);
  gfStatusLine("BBox Clip: %i\n", gPatchStats.mBoxClip);
  gfStatusLine("BBox In: %i\n", gPatchStats.mBoxIn);
  gfStatusLine("BBox Out: %i\n", gPatchStats.mBoxOut);
  gfStatusLine("Sphere Clip: %i\n", gPatchStats.mSphereClip);
  gfStatusLine("Sphere In: %i\n", gPatchStats.mSphereIn);
  gfStatusLine("Sphere Out: %i\n", gPatchStats.mSphereOut);
  gfStatusLine("Num Render Curves: %i\n", gPatchStats.mPrepared);
  gfStatusLine("Num BSP Occlude Curves: %i\n", gPatchStats.mTested);
  gfStatusLine("\nCurves status info:\n");
}

// ---- the level's patch operations

static CREBase *sMakeCurvePatch(SWorldSurface *surface, const float *points, int width, int height,
                                const SVector3 *mins, const SVector3 *maxs)
{
  static_assert(sizeof(SPatchVert) == 10 * sizeof(float), "control points are ten floats");
  CRECurvePatch *p = gTess.mfTessCurve(width, height, (const SPatchVert *)points);
  if (!p)
    return nullptr;
  if (mins && maxs) {
    p->mLodCenter = (*mins + *maxs) * 0.5f;
    SVector3 r = *maxs - p->mLodCenter;
    p->mLodRadius = std::sqrt(gfDot(r, r));
  }
  float *xyz = (float *)gfHostAlloc(sizeof(float) * 3 * (size_t)(width * height), "new");
  if (xyz) {
    for (int i = 0; i < width * height; i++)
      memcpy(xyz + 3 * i, points + 10 * i, 12);
    p->mpCollide = gCurvWorld.mfCreatePatchFacets(width, height, xyz);
    gfHostFree(xyz);
  }
  return p;
}

static int sCullPatch(CREBase *e) { return static_cast<CRECurvePatch *>(e)->mfCull(); }

static int sPatchLights(CREBase *e, int lightMask) { return static_cast<CRECurvePatch *>(e)->mfCheckLights(lightMask); }

static void sScalePatchST(CREBase *e, float sx, float sy)
{
  CRECurvePatch *p = static_cast<CRECurvePatch *>(e);
  for (int i = 0; i < p->mWidth * p->mHeight; i++) {
    p->mpGrid[i].mST[0] *= sx;
    p->mpGrid[i].mST[1] *= sy;
  }
}

void gfInstallCurvePatchOps()
{
  gWorldOps.mpfnMakeCurvePatch = sMakeCurvePatch;
  gWorldOps.mpfnCullPatch = sCullPatch;
  gWorldOps.mpfnPatchLights = sPatchLights;
  gWorldOps.mpfnScalePatchST = sScalePatchST;
}
