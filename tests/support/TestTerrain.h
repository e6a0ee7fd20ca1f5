// A terrain built straight from a height function, without map files: a
// side x side cell field at scale, cut into sectors with their tree, and a
// distance table of each cell's distance from the centre cell.
#pragma once

#include <cmath>
#include <functional>

#include "RETerrain.h"
#include "HostMemory.h"

inline CRETerrain *gfTestTerrain(int side, const std::function<float(int, int)> &h, float scale = 1.0f)
{
  CRETerrain *t = gfNewTerrain();
  t->mTWidth = t->mTHeight = side;
  t->mScaleX = t->mScaleY = scale;
  t->mGridWidth = t->mGridHeight = side + 1;
  t->mHalfWidth = t->mHalfHeight = side / 2;
  t->mFarDist = t->mMaxDistance - 64;
  t->mFadeScale = 16.0f / (float)(side / 2 - 32);
  t->mpHeightGrid = (float *)gfHostAlloc(sizeof(float) * (side + 1) * (side + 1), "new");
  for (int r = 0; r <= side; r++)
    for (int c = 0; c <= side; c++)
      t->mfHeight(r, c) = h(r, c);
  t->mpDistTable = (float *)gfHostAlloc(sizeof(float) * side * side, "new");
  for (int r = 0; r < side; r++)
    for (int c = 0; c < side; c++)
      t->mpDistTable[c + r * side] = sqrtf((float)((r - side / 2) * (r - side / 2) + (c - side / 2) * (c - side / 2)));
  t->mfBuildSectors();
  t->mfCreateTree();
  return t;
}
