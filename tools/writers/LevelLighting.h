// The level writer's light: lightmaps computed from point lights (distance
// fall-off, the surface's angle, shadows of the boxes standing in a room),
// the blocks they are packed into, and the light-grid points of models.
#pragma once

#include <cstdint>
#include <vector>

#include "LevelWriter.h"

// Component a (0 x, 1 y, 2 z) of v; whether p lies in the box (sides
// included).
float gfLvAxis(const SLvVec &v, int a);
bool gfLvInside(const SLvVec &p, const SLvVec &mins, const SLvVec &maxs);

// Light reaching point p of a surface facing n, from the lights of the room
// that holds p + n (a light lights only its own room), as R, G, B in 0..255
// units: per light colour x max(0, 1 - distance / radius) x cos(angle),
// nothing when a pillar stands between. style 0: the steady lights and the
// level's ambient; another style: that style's lights alone.
void gfLevelLightAt(const SLevelDesc &d, const SLvVec &p, const SLvVec &n, int style, float rgb[3]);

// Places rectangles in 128 x 128 lightmap blocks, a shelf at a time; a new
// block is opened when the current one is full.
class CLightmapAtlas
{
public:
  // Block number and place of a w x h rectangle (each at most 128).
  void mfPlace(int w, int h, int *block, int *x, int *y);
  std::vector<std::vector<uint8_t>> mBlocks; // 128 x 128 RGB each
private:
  int mShelfY = 0, mShelfH = 0, mX = 0;
};

// The lightmap of one quad c0..c3 (corners counter-clockwise from its front)
// facing n: w x h luxels of at most luxel units with a one-texel border,
// placed in the atlas. Returns the lightmap coordinates of corner
// parameters (a, b) through lmAt; the style rectangles of the quad's styled
// lights (the whole rectangle with its border, where any light reaches)
// are appended to *styles with their texels.
struct SQuadLightmap
{
  int mBlock = -1, mX = 0, mY = 0, mW = 1, mH = 1;
  void mfCoords(float a, float b, float *s, float *t) const;
};
SQuadLightmap gfLightQuad(const SLevelDesc &d, CLightmapAtlas &atlas, const SLvVec c[4], const SLvVec &n,
                          std::vector<SLevelStyle> *styles);

// One light-grid point at p: ambient, directed colour and the direction
// bytes (latitude, longitude) of the summed light; all zero outside rooms.
void gfLevelGridPoint(const SLevelDesc &d, const SLvVec &p, uint8_t out[8]);
