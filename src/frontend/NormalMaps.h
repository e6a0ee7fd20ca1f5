// Normal maps from 8-bit height maps, without a device: the floating-point
// chain of bump textures, the byte builder of procedural height maps and the
// directions of the normalisation cube map.
#pragma once

#include <cstddef>
#include <cstdint>

struct SHeightMap
{
  int mWidth;
  int mHeight;
  uint8_t *mpData; // one height a texel, rows of mWidth
};

// One level of a floating-point normal map: mWidth x mHeight triples x, y, z.
struct SNormalLevel
{
  int mWidth = 0;
  int mHeight = 0;
  float *mpNormals = nullptr;

  SNormalLevel() = default;
  ~SNormalLevel();
  SNormalLevel(const SNormalLevel &) = delete;
  SNormalLevel &operator=(const SNormalLevel &) = delete;
  // Frees and reallocates zero-filled when the size changes; false on no memory.
  bool mfResize(int w, int h);
  float *mfAt(int x, int y) { return mpNormals + 3 * ((size_t)y * mWidth + x); }
  const float *mfAt(int x, int y) const { return mpNormals + 3 * ((size_t)y * mWidth + x); }
};

// Level 0 by central differences (borders copied), then halved levels of
// renormalised 2 x 2 sums down to 1 x 1. A scale with a 0 in it takes the
// aspect default. New[] array of *levels levels, null on bad input.
SNormalLevel *gfBuildNormalMapChain(const SHeightMap &map, int *levels, const float scale[3]);
void gfFreeNormalMapChain(SNormalLevel *chain);

// Storage of a unit component: nearest integer of n x 127 + 128 - 0.4999
// (unsigned byte), n x 127 - 0.4999 (signed byte), n x 32767 - 0.4999
// (signed short), ties to even.
uint8_t gfNormalToUByte(float n);
int8_t gfNormalToSByte(float n);
int16_t gfNormalToShort(float n);

// Byte builder: RGBA normals (z in byte 0) from wrap-around forward
// differences; host block (tag "malloc").
uint8_t *gfHeightToNormalRGBA(const uint8_t *heights, int w, int h, int rowLength, int rows, float scale);
// The next level (alpha: the summed vector's length / 4); frees level.
uint8_t *gfHalveNormalRGBA(uint8_t *level, int w, int h, int nw, int nh);

// Face f (+X, -X, +Y, -Y, +Z, -Z) of the normalisation cube map, size x size
// texels of bytes x, y, z into out.
void gfNormCubeFace(int face, int size, uint8_t *out);
