// The level writer's light: lightmaps computed from point lights (distance
// fall-off, the surface's angle, shadows of the boxes standing in a room),
// the blocks they are packed into, and the light-grid points of models.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "LevelWriter.h"

// Component a (0 x, 1 y, 2 z) of v; whether p lies in the box (sides
// included).
float gfLvAxis(const SLvVec &v, int a);
bool gfLvInside(const SLvVec &p, const SLvVec &mins, const SLvVec &maxs);

// The level's lights looked up by room: the room that holds a point found
// through a coarse grid of candidate rooms, each room's lights and the
// pillars that shadow them listed once, in the description's order (so
// sums run in the same order as over the whole list). The description
// must outlive it and stay as it was.
class CLevelLights
{
public:
  explicit CLevelLights(const SLevelDesc &d);
  // The first room (in the description's order) whose box holds p; -1 none.
  int mfRoomOf(const SLvVec &p) const;
  // Light reaching point p of a surface facing n, from the lights of the
  // room that holds p + n (a light lights only its own room), as R, G, B
  // in 0..255 units: per light colour x max(0, 1 - distance / radius) x
  // cos(angle), nothing when a pillar stands between. style 0: the steady
  // lights and the level's ambient, in a room open to the sky also the
  // sky's light and the sun's x cos(angle) unless a pillar shadows it;
  // another style: that style's lights alone.
  void mfLightAt(const SLvVec &p, const SLvVec &n, int style, float rgb[3]) const;
  // One light-grid point at p: ambient, directed colour and the direction
  // bytes (latitude, longitude) of the summed light (in a room open to the
  // sky the sun's among them, the sky's light in the ambient); all zero
  // outside rooms.
  void mfGridPoint(const SLvVec &p, uint8_t out[8]) const;
  // The styles other than 0 the lights have, in the order they first appear.
  const std::vector<int> &mfStyles() const { return mStyles; }
  const SLevelDesc &mfDesc() const { return mD; }

private:
  bool mfShadowed(int room, const SLvVec &p, const SLvVec &light) const;
  const SLevelDesc &mD;
  std::vector<std::vector<int>> mRoomLights, mRoomPillars;
  std::vector<int> mStyles;
  // Candidate rooms per cell of the grid over x and y, in room order.
  float mCellOrigin[2] = {0, 0}, mCellSize = 256;
  int mCells[2] = {1, 1};
  std::vector<std::vector<int>> mCellRooms;
  int mfCell(float v, int a) const;
};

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
SQuadLightmap gfLightQuad(const CLevelLights &lights, CLightmapAtlas &atlas, const SLvVec c[4], const SLvVec &n,
                          std::vector<SLevelStyle> *styles);
// The same for any surface: lu x lv units across its parameters a, b
// (0..1 each), at(a, b) giving its point and facing there.
SQuadLightmap gfLightSurface(const CLevelLights &lights, CLightmapAtlas &atlas, float lu, float lv,
                             const std::function<void(float a, float b, SLvVec *p, SLvVec *n)> &at,
                             std::vector<SLevelStyle> *styles);
