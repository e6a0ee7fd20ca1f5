// The planes of a patch build sorted by the direction of their normals, so
// that a plane query only looks at planes that can possibly match. Answers
// are those of a scan of the whole table: the first matching plane.
#pragma once

#include <cstdint>

struct SPatchPlane;

struct SVec3d
{
  double x, y, z;
};

class CPatchPlaneIndex
{
public:
  // Cells of 1/8 per normal component over [-1.125, 1.125).
  enum
  {
    CELL_SCALE = 8,
    CELL_SIDE = 2 * CELL_SCALE + 2,
    NUM_CELLS = CELL_SIDE * CELL_SIDE * CELL_SIDE,
    MAX_PLANES = 2048,
  };

  void mfClear();
  // Takes in the planes the table gained since the last call; a table that
  // shrank was started anew.
  void mfSync(const SPatchPlane *planes, int numPlanes);

  // The lowest plane number below best for which match holds, looking at the
  // planes in the cells whose normal lies within lo..hi on every axis; best
  // is lowered to it.
  template <class F> void mfLowest(const double *lo, const double *hi, int *best, F match) const;
  // The same over the planes kept out of the cells.
  template <class F> void mfLowestOdd(int *best, F match) const { mfLowestIn(mOdd, mNumOdd, best, match); }
  // The same over the planes in the cells whose normal is far from unit
  // length (a box of directions does not hold them).
  template <class F> void mfLowestLoose(int *best, F match) const
  {
    mfLowestIn(mLoose, mNumLoose, best, match);
  }
  // The same over the cells for which mayHold (the cell's normal box lo..hi
  // and the least and greatest distance of its planes) holds.
  template <class C, class F> void mfLowestWhere(C mayHold, int *best, F match) const;
  // How many cells the box lo..hi covers.
  static int mfCellsIn(const double *lo, const double *hi);
  int mfNumOccupied() const { return mNumOccupied; }
  int mfNumLoose() const { return mNumLoose; }

  // Planes whose squared normal length is off 1 by more than this are loose.
  static constexpr double UNIT_SLACK = 0.001;

private:
  static int mfCell(double x);
  template <class F> static void mfLowestIn(const int *list, int num, int *best, F match);

  int mNumIndexed = 0;
  uint32_t mStamp = 1;
  uint32_t mCellStamp[NUM_CELLS] = {};
  int mHead[NUM_CELLS];
  int mTail[NUM_CELLS];
  float mDistMin[NUM_CELLS];
  float mDistMax[NUM_CELLS];
  int mNext[MAX_PLANES];
  int mNumOccupied = 0;
  int mOccupied[MAX_PLANES];
  // Planes with a normal component outside the cells. A plane with a
  // component or its distance not finite is left out: no point lies on it
  // and no plane equals it.
  int mNumOdd = 0;
  int mOdd[MAX_PLANES];
  int mNumLoose = 0;
  int mLoose[MAX_PLANES];
};

template <class F> void CPatchPlaneIndex::mfLowestIn(const int *list, int num, int *best, F match)
{
  for (int k = 0; k < num && list[k] < *best; k++)
    if (match(list[k])) {
      *best = list[k];
      return;
    }
}

template <class F>
void CPatchPlaneIndex::mfLowest(const double *lo, const double *hi, int *best, F match) const
{
  int x0 = mfCell(lo[0]), x1 = mfCell(hi[0]), y0 = mfCell(lo[1]), y1 = mfCell(hi[1]);
  int z0 = mfCell(lo[2]), z1 = mfCell(hi[2]);
  for (int x = x0; x <= x1; x++)
    for (int y = y0; y <= y1; y++)
      for (int z = z0; z <= z1; z++) {
        int c = (x * CELL_SIDE + y) * CELL_SIDE + z;
        if (mCellStamp[c] != mStamp)
          continue;
        // Chains run in plane order: the first match is the cell's lowest.
        for (int i = mHead[c]; i >= 0 && i < *best; i = mNext[i])
          if (match(i)) {
            *best = i;
            break;
          }
      }
}

template <class C, class F> void CPatchPlaneIndex::mfLowestWhere(C mayHold, int *best, F match) const
{
  for (int k = 0; k < mNumOccupied; k++) {
    int c = mOccupied[k];
    if (mHead[c] >= *best)
      continue;
    int x = c / (CELL_SIDE * CELL_SIDE), y = c / CELL_SIDE % CELL_SIDE, z = c % CELL_SIDE;
    SVec3d lo = {(double)x / CELL_SCALE - 1.125, (double)y / CELL_SCALE - 1.125,
                 (double)z / CELL_SCALE - 1.125};
    SVec3d hi = {lo.x + 1.0 / CELL_SCALE, lo.y + 1.0 / CELL_SCALE, lo.z + 1.0 / CELL_SCALE};
    if (!mayHold(lo, hi, mDistMin[c], mDistMax[c]))
      continue;
    for (int i = mHead[c]; i >= 0 && i < *best; i = mNext[i])
      if (match(i)) {
        *best = i;
        break;
      }
  }
}
