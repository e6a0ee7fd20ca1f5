// The spot a dynamic light throws on a batch: each vertex's coordinates on
// the light's square, the sides of the square the vertex lies beyond, and
// the triangles that the spot can reach.
#pragma once

#include <cstdint>

#include "Maths.h"

// Side flags of a vertex: s < 0, s > 1, t < 0, t > 1.
enum { SPOT_S_LOW = 1, SPOT_S_HIGH = 2, SPOT_T_LOW = 4, SPOT_T_HIGH = 8 };

// The spot coordinates of a point p for a light at l with radius r (> 0):
// s = (l.x - p.x) / r + 0.5, t = (l.y - p.y) / r + 0.5; returns the side flags.
uint8_t gfSpotCoords(const SVector3 &l, float r, const float *p, float st[2]);

// The same for n points positionStride bytes apart, writing each pair of
// coordinates coordStride bytes apart and one flag byte a point.
void gfSpotCoordsOf(const SVector3 &l, float r, const uint8_t *positions, int positionStride, int n,
                    float *coords, int coordStride, uint8_t *flags);

// Copies the triangles of an index list that the spot can reach: all three
// vertices among the first n (the ones with flags) and not all beyond one
// side. Only whole triangles count; the copy stops before maxOut indices
// would be passed. Returns the number of indices copied.
template <class In, class Out>
int gfKeepSpotTriangles(const In *indices, int numIndices, const uint8_t *flags, int n, Out *out, int maxOut)
{
  if (!indices || !flags || !out || numIndices < 3 || n <= 0)
    return 0;
  int kept = 0;
  const int tris = numIndices / 3;
  for (int t = 0; t < tris && kept + 3 <= maxOut; t++) {
    const In *i = indices + 3 * t;
    if ((int64_t)i[0] >= n || (int64_t)i[1] >= n || (int64_t)i[2] >= n)
      continue;
    if (flags[i[0]] & flags[i[1]] & flags[i[2]])
      continue;
    out[kept++] = (Out)i[0];
    out[kept++] = (Out)i[1];
    out[kept++] = (Out)i[2];
  }
  return kept;
}
