// The colour quantiser (5-6-5 histogram, median cut, plain or dithered
// mapping) and the inverse colour map.
#pragma once

#include <cstdint>

// Reduces count RGBA pixels (bytes R, G, B, A; rows of width) to at most
// *colours palette entries (1 to 256). indices (count bytes) and palette
// (*colours x 4 bytes) are used when not null, else allocated with new[]
// for the caller. On return *colours holds the number of entries made.
void gfQuantize(const uint32_t *pixels, int count, int width, uint8_t **indices, uint8_t **palette,
                int *colours, int dither);

// The steps, in the order gfQuantize runs them.
void gfQuantInit();
void gfQuantHistogram(const uint32_t *pixels, int count);
void gfQuantMedianCut(uint8_t **palette, int *colours);
void gfQuantMap(const uint32_t *pixels, int count, uint8_t **indices);
void gfQuantDither(const uint32_t *pixels, int count, int width, const uint8_t *palette, int colours,
                   uint8_t **indices);
void gfQuantFree();

// A quantiser box: bounds in cells (R and B 0-31, G 0-63), its weight, the
// population (sum of its counters) and its number of occupied cells.
struct SQuantBox
{
  int mRMin, mRMax, mGMin, mGMax, mBMin, mBMax;
  int mWeight;
  int mPopulation;
  int mCells;
};

int gfQuantBoxWeight(const SQuantBox &box);
void gfQuantBoxCount(SQuantBox &box);
bool gfQuantShrinkRMin(SQuantBox &box);
bool gfQuantShrinkRMax(SQuantBox &box);
bool gfQuantShrinkGMin(SQuantBox &box);
bool gfQuantShrinkGMax(SQuantBox &box);
bool gfQuantShrinkBMin(SQuantBox &box);
bool gfQuantShrinkBMax(SQuantBox &box);
// The box's population-weighted colour into rgb[0..2]; false for an empty box.
bool gfQuantBoxColor(const SQuantBox &box, uint8_t *rgb);

// For every cell of the (2^redBits) x (2^greenBits) x (2^blueBits) cube
// (cells red-major), the index of the nearest palette colour; a cell equally
// near two colours keeps the earlier. map and distances (ints) have one
// element per cell and are allocated when null (distances freed again).
void gfInvColorMap(int colours, const uint8_t *palette, int redBits, int greenBits, int blueBits,
                   uint8_t **map, int *distances);
