// The dynamic-light spot on a batch's vertices (both packages' light passes).
#include "LightSpot.h"

#include <cstring>

// The square is r wide and centred on the light, and s falls as p.x grows. With l.x = 100 and r =
// 50, p.x = 125 gives s = 0 and no flag, while 130 gives -0.1 and SPOT_S_LOW.
uint8_t gfSpotCoords(const SVector3 &l, float r, const float *p, float st[2])
{
  const float s = (l.x - p[0]) / r + 0.5f, t = (l.y - p[1]) / r + 0.5f;
  st[0] = s;
  st[1] = t;
  return (uint8_t)((s < 0 ? SPOT_S_LOW : 0) | (s > 1 ? SPOT_S_HIGH : 0) | (t < 0 ? SPOT_T_LOW : 0) |
                   (t > 1 ? SPOT_T_HIGH : 0));
}

void gfSpotCoordsOf(const SVector3 &l, float r, const uint8_t *positions, int positionStride, int n,
                    float *coords, int coordStride, uint8_t *flags)
{
  if (!positions || !coords || !flags)
    return;
  uint8_t *out = reinterpret_cast<uint8_t *>(coords);
  for (int i = 0; i < n; i++) {
    float p[3], st[2];
    // Copying bytes lets the strides be of any size, without float alignment.
    memcpy(p, positions + (size_t)i * (size_t)positionStride, sizeof p);
    flags[i] = gfSpotCoords(l, r, p, st);
    memcpy(out + (size_t)i * (size_t)coordStride, st, sizeof st);
  }
}
