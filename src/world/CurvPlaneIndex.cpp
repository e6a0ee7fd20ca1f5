// Planes of a patch build in cells by their normal's components. A cell is
// emptied by a stamp rather than a clear, as every patch starts a new table.
#include "CurvPlaneIndex.h"

#include <cmath>
#include <cstring>

#include "CurvWorld.h"

// Chains the planes of a growing table into cells chosen by their three normal components. mfSync
// takes in what the table gained and must run before the queries in the header, which walk these
// chains. The assert matters because the chain, odd and loose arrays are sized by MAX_PLANES and
// indexed or filled by plane number.
static_assert((int)CPatchPlaneIndex::MAX_PLANES == (int)MAX_PATCH_PLANES, "the index holds the whole table");

int CPatchPlaneIndex::mfCell(double x)
{
  double c = std::floor((x + 1.125) * CELL_SCALE);
  return c < 0 ? 0 : c > CELL_SIDE - 1 ? CELL_SIDE - 1 : (int)c;
}

int CPatchPlaneIndex::mfCellsIn(const double *lo, const double *hi)
{
  int n = 1;
  for (int k = 0; k < 3; k++)
    n *= mfCell(hi[k]) - mfCell(lo[k]) + 1;
  return n;
}

void CPatchPlaneIndex::mfClear()
{
  mNumIndexed = 0;
  mNumOdd = 0;
  mNumLoose = 0;
  mNumOccupied = 0;
  // A stamp that wraps to 0 would match cells last stamped 0, so the stamps are cleared and
  // counting restarts at 1.
  if (++mStamp == 0) {
    memset(mCellStamp, 0, sizeof(mCellStamp));
    mStamp = 1;
  }
}

void CPatchPlaneIndex::mfSync(const SPatchPlane *planes, int numPlanes)
{
  if (numPlanes < mNumIndexed)
    mfClear();
  for (; mNumIndexed < numPlanes && mNumIndexed < MAX_PLANES; mNumIndexed++) {
    int i = mNumIndexed;
    const float *n = planes[i].mNormal;
    double len2 = (double)n[0] * n[0] + (double)n[1] * n[1] + (double)n[2] * n[2];
    if (!std::isfinite(len2) || !std::isfinite(planes[i].mDist))
      continue;
    bool inCells = true;
    for (int k = 0; k < 3; k++)
      inCells = inCells && n[k] >= -1.125f && n[k] < 1.125f;
    if (!inCells) {
      mOdd[mNumOdd++] = i;
      continue;
    }
    if (!(std::fabs(len2 - 1) <= UNIT_SLACK))
      mLoose[mNumLoose++] = i;
    int c = (mfCell(n[0]) * CELL_SIDE + mfCell(n[1])) * CELL_SIDE + mfCell(n[2]);
    mNext[i] = -1;
    float d = planes[i].mDist;
    if (mCellStamp[c] != mStamp) {
      mCellStamp[c] = mStamp;
      mHead[c] = i;
      mDistMin[c] = mDistMax[c] = d;
      mOccupied[mNumOccupied++] = c;
    } else {
      // Appending at the tail keeps each chain in ascending plane order, which lets a query stop
      // at a cell's first match.
      mNext[mTail[c]] = i;
      mDistMin[c] = std::fmin(mDistMin[c], d);
      mDistMax[c] = std::fmax(mDistMax[c], d);
    }
    mTail[c] = i;
  }
}
