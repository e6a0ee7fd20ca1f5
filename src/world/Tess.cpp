// Tessellation of curved surfaces: the control grid is refined where the
// curve leaves its chord by more than r_CurveSubdivisions, the approximating
// points are moved onto the curve, straight columns and rows are dropped
// again, and the grid gets smooth normals.
#include <cmath>
#include <cstring>

#include "ConsoleVars.h"
#include "CurvePatch.h"
#include "CurvWorld.h"
#include "HostMemory.h"
#include "LevelFile.h"

// Turns a grid of quadratic control points into a newly allocated CRECurvePatch. mfTessCurve
// copies the caller's points into one static working grid, and the passes edit it in place while
// the sizes and two error arrays are kept in step. The order matters: projection needs the odd
// columns and rows to be control points still, so it follows refinement and precedes removal.
// mfGridNormals then reads the final positions, and mfCreateRE copies the finished grid out.
CTess gTess;

typedef SPatchVert (*TGrid)[MAX_TESS_SIZE]; // grid[row][column]

void CTess::mfMidVert(const SPatchVert &a, const SPatchVert &b, SPatchVert *out)
{
  const float *pa = a.mXYZ, *pb = b.mXYZ;
  float *po = out->mXYZ;
  // Runs over ten adjacent floats from mXYZ, so texture coordinates and normal are averaged with
  // the position; this depends on the field layout of SPatchVert.
  for (int k = 0; k < 10; k++)
    po[k] = (pa[k] + pb[k]) * 0.5f;
}

// Only the square that holds the points: the rest of the working grid is
// never read.
static void sTranspose(TGrid g, int width, int height)
{
  const int n = width > height ? width : height;
  for (int j = 0; j < n; j++)
    for (int i = j + 1; i < n; i++) {
      SPatchVert t = g[j][i];
      g[j][i] = g[i][j];
      g[i][j] = t;
    }
}

// Distance of the curve through a, b, c from the chord a-c.
static float sChordDistance(const SPatchVert &a, const SPatchVert &b, const SPatchVert &c)
{
  SVector3 pa(a.mXYZ[0], a.mXYZ[1], a.mXYZ[2]), pb(b.mXYZ[0], b.mXYZ[1], b.mXYZ[2]),
      pc(c.mXYZ[0], c.mXYZ[1], c.mXYZ[2]);
  // The quadratic curve at its middle parameter. With a (0,0,0), b (4,8,0) and c (8,0,0), m is
  // (4,4,0), which lies 4 from the chord.
  SVector3 m = (pa + pb * 2 + pc) * 0.25f;
  SVector3 d = pc - pa;
  float len = std::sqrt(gfDot(d, d));
  // When a and c coincide, d stays zero and the result is simply the distance from a to m.
  if (len > 0)
    d = d * (1.0f / len);
  SVector3 v = m - pa;
  SVector3 off = v - d * gfDot(v, d);
  return std::sqrt(gfDot(off, off));
}

// One refinement pass across the columns; err gets one value per column.
static void sRefineColumns(TGrid g, int *width, int height, float *err, int most)
{
  memset(err, 0, sizeof(float) * MAX_TESS_SIZE);
  float limit = CV_r_CurveSubdivisions.mVarFloat;
  // i is the even end column of a three-column segment, and i - 1 its control column. Widths grow
  // by 2, so they stay odd.
  for (int i = 2; i < *width;) {
    float e = 0;
    for (int j = 0; j < height; j++) {
      float d = sChordDistance(g[j][i - 2], g[j][i - 1], g[j][i]);
      if (d > e)
        e = d;
    }
    // The worst row decides for the whole column, since the grid must stay rectangular. Past this
    // test e is at least 0.1, so the divisions below cannot be by zero.
    if (e < 0.1f) {
      err[i - 1] = TESS_STRAIGHT;
    } else if (*width + 2 <= most && e > limit) {
      err[i] = 1.0f / e;
      *width += 2;
      // Splits the segment a, b, c into a, p, q, n, c, where q is on the curve. The three points
      // are computed before the shift overwrites their sources, and the shift runs from the right
      // so that no column is lost.
      for (int j = 0; j < height; j++) {
        SPatchVert *row = g[j];
        SPatchVert p, n, q;
        CTess::mfMidVert(row[i - 2], row[i - 1], &p);
        CTess::mfMidVert(row[i - 1], row[i], &n);
        CTess::mfMidVert(p, n, &q);
        for (int k = *width - 1; k >= i + 2; k--)
          row[k] = row[k - 2];
        row[i - 1] = p;
        row[i] = q;
        row[i + 1] = n;
      }
      // i is unchanged, so the first half is tested again and may be split further.
      continue;
    } else {
      err[i - 1] = 1.0f / e;
    }
    i += 2;
  }
}

// Moves every odd (approximating) point onto the curve.
static void sProjectOntoCurve(TGrid g, int width, int height)
{
  SPatchVert a, b;
  for (int i = 0; i < width; i++)
    for (int j = 1; j < height - 1; j += 2) {
      // Averaging the two midpoints gives (previous + 2 * point + next) / 4. Only odd points
      // change and only even neighbours are read, so the order within a pass does not matter.
      CTess::mfMidVert(g[j][i], g[j + 1][i], &a);
      CTess::mfMidVert(g[j][i], g[j - 1][i], &b);
      CTess::mfMidVert(a, b, &g[j][i]);
    }
  for (int j = 0; j < height; j++)
    for (int i = 1; i < width - 1; i += 2) {
      CTess::mfMidVert(g[j][i], g[j][i + 1], &a);
      CTess::mfMidVert(g[j][i], g[j][i - 1], &b);
      CTess::mfMidVert(a, b, &g[j][i]);
    }
}

static void sRemoveStraightColumns(TGrid g, int *width, int height, float *err)
{
  // The end columns are never candidates. After a removal the next column slides into i and is
  // skipped, which is harmless: refinement marks only odd columns as straight, so that neighbour
  // was an even one.
  for (int i = 1; i < *width - 1; i++) {
    if (err[i] != TESS_STRAIGHT)
      continue;
    for (int j = 0; j < height; j++)
      for (int k = i; k < *width - 1; k++)
        g[j][k] = g[j][k + 1];
    for (int k = i; k < *width - 1; k++)
      err[k] = err[k + 1];
    (*width)--;
  }
}

static void sRemoveStraightRows(TGrid g, int width, int *height, float *err)
{
  for (int j = 1; j < *height - 1; j++) {
    if (err[j] != TESS_STRAIGHT)
      continue;
    for (int k = j; k < *height - 1; k++) {
      memcpy(g[k], g[k + 1], sizeof(SPatchVert) * (size_t)width);
      err[k] = err[k + 1];
    }
    (*height)--;
  }
}

// Shared by all calls, so two tessellations must not overlap.
static SPatchVert sGrid[MAX_TESS_SIZE][MAX_TESS_SIZE];

CRECurvePatch *CTess::mfTessCurve(int width, int height, const SPatchVert *points)
{
  // The working grid bounds the control grid as well.
  if (!points || width < 3 || height < 3 || !(width & 1) || !(height & 1) || width > MAX_TESS_SIZE ||
      height > MAX_TESS_SIZE) {
    // Sizes must be odd because neighbouring segments share an end point: 3 points make one
    // segment, 5 make two.
    gfLevelLog(3, "Invalid patch matrix (%d x %d)\n", width, height);
    return nullptr;
  }
  TGrid g = sGrid;
  for (int j = 0; j < height; j++)
    for (int i = 0; i < width; i++)
      g[j][i] = points[i + width * j];
  float errs[2][MAX_TESS_SIZE];
  sRefineColumns(g, &width, height, errs[0], mfSizeLimit());
  // With the grid transposed, the column pass refines the rows; the second transpose restores
  // grid[row][column].
  sTranspose(g, width, height);
  sRefineColumns(g, &height, width, errs[1], mfSizeLimit());
  sTranspose(g, height, width);
  sProjectOntoCurve(g, width, height);
  sRemoveStraightColumns(g, &width, height, errs[0]);
  sRemoveStraightRows(g, width, &height, errs[1]);
  // Makes the longer side the width. Transposing alone would reverse the surface's orientation, so
  // the columns are mirrored too, and the old row errors are reversed to match them.
  if (height > width) {
    sTranspose(g, width, height);
    float turned[2][MAX_TESS_SIZE];
    for (int k = 0; k < height; k++)
      turned[0][k] = errs[1][height - 1 - k];
    for (int k = 0; k < width; k++)
      turned[1][k] = errs[0][k];
    memcpy(errs, turned, sizeof(errs));
    int w = width;
    width = height;
    height = w;
    for (int j = 0; j < height; j++)
      for (int i = 0; i < width / 2; i++) {
        SPatchVert t = g[j][i];
        g[j][i] = g[j][width - 1 - i];
        g[j][width - 1 - i] = t;
      }
  }
  mfGridNormals(width, height, g);
  return mfCreateRE(width, height, g, errs[0], errs[1]);
}

static bool sNear(const SPatchVert &a, const SPatchVert &b)
{
  float d[3] = {a.mXYZ[0] - b.mXYZ[0], a.mXYZ[1] - b.mXYZ[1], a.mXYZ[2] - b.mXYZ[2]};
  return d[0] * d[0] + d[1] * d[1] + d[2] * d[2] <= 1.0f;
}

static SVector3 sPos(const SPatchVert &v) { return SVector3(v.mXYZ[0], v.mXYZ[1], v.mXYZ[2]); }

static SVector3 sUnit(const SVector3 &v)
{
  float len = std::sqrt(gfDot(v, v));
  return len > 0 ? v * (1.0f / len) : v;
}

void CTess::mfGridNormals(int width, int height, TGrid g)
{
  static const int dirs[8][2] = {{0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};
  // A side wraps only if every pair of opposite edge points lies within one unit, as on a closed
  // tube.
  bool wrapWidth = true, wrapHeight = true;
  for (int j = 0; j < height && wrapWidth; j++)
    wrapWidth = sNear(g[j][0], g[j][width - 1]);
  for (int i = 0; i < width && wrapHeight; i++)
    wrapHeight = sNear(g[0][i], g[height - 1][i]);
  for (int j = 0; j < height; j++)
    for (int i = 0; i < width; i++) {
      SVector3 centre = sPos(g[j][i]);
      SVector3 around[8];
      bool good[8];
      for (int k = 0; k < 8; k++) {
        good[k] = false;
        for (int dist = 1; dist <= 3; dist++) {
          int x = i + dirs[k][0] * dist, y = j + dirs[k][1] * dist;
          if (wrapWidth) {
            // The first and last columns coincide, so the period is width - 1: with width 5, x =
            // -1 becomes 3 and x = 5 becomes 1, skipping the duplicate.
            if (x < 0)
              x += width - 1;
            else if (x >= width)
              x -= width - 1;
          }
          if (wrapHeight) {
            if (y < 0)
              y += height - 1;
            else if (y >= height)
              y -= height - 1;
          }
          if (x < 0 || x >= width || y < 0 || y >= height)
            break;
          SVector3 d = sPos(g[y][x]) - centre;
          // A neighbour at the same position gives no direction, so the search goes one step
          // further out, up to three.
          if (gfDot(d, d) == 0)
            continue;
          around[k] = sUnit(d);
          good[k] = true;
          break;
        }
      }
      SVector3 sum(0, 0, 0);
      for (int k = 0; k < 8; k++) {
        int next = (k + 1) & 7;
        if (!good[k] || !good[next])
          continue;
        // Each pair of adjacent directions adds one unit normal, so large and small cells weigh
        // the same.
        SVector3 c = gfCross(around[next], around[k]);
        if (gfDot(c, c) == 0)
          continue;
        sum += sUnit(c);
      }
      // If no pair was usable the sum is zero, and sUnit returns it unchanged as a zero normal.
      SVector3 n = sUnit(sum);
      memcpy(g[j][i].mNormal, &n.x, 12);
    }
}

CRECurvePatch *CTess::mfCreateRE(int width, int height, TGrid grid, const float *widthErr, const float *heightErr)
{
  CRECurvePatch *p = new CRECurvePatch;
  if (!p)
    return nullptr;
  p->mpGrid = (SPatchVert *)gfHostAlloc(sizeof(SPatchVert) * (size_t)(width * height), "new");
  p->mpWidthErr = (float *)gfHostAlloc(sizeof(float) * (size_t)width, "new");
  p->mpHeightErr = (float *)gfHostAlloc(sizeof(float) * (size_t)height, "new");
  if (!p->mpGrid || !p->mpWidthErr || !p->mpHeightErr) {
    delete p;
    return nullptr;
  }
  p->mWidth = width;
  p->mHeight = height;
  // Rows lie MAX_TESS_SIZE apart in the working grid but are packed width apart here.
  for (int j = 0; j < height; j++)
    memcpy(p->mpGrid + j * width, grid[j], sizeof(SPatchVert) * (size_t)width);
  memcpy(p->mpWidthErr, widthErr, sizeof(float) * (size_t)width);
  memcpy(p->mpHeightErr, heightErr, sizeof(float) * (size_t)height);
  SVector3 mins(99999, 99999, 99999), maxs(-99999, -99999, -99999);
  for (int i = 0; i < width * height; i++)
    for (int k = 0; k < 3; k++) {
      float v = p->mpGrid[i].mXYZ[k];
      if (v < mins[k])
        mins[k] = v;
      if (v > maxs[k])
        maxs[k] = v;
    }
  p->mMins = mins;
  p->mMaxs = maxs;
  p->mCenter = (mins + maxs) * 0.5f;
  // Half the box diagonal: a box from (0,0,0) to (8,6,0) has centre (4,3,0) and radius 5.
  SVector3 r = p->mCenter - mins;
  p->mRadius = std::sqrt(gfDot(r, r));
  p->mLodCenter = p->mCenter;
  p->mLodRadius = p->mRadius;
  return p;
}
