// Square root through a 2 x 32768 mantissa table, built once per process.
#pragma once

#include <cstdint>
#include <cstring>

extern uint32_t gSqrtTable[65536];
extern bool gbSqrtTableBuilt;

void gfBuildSqrtTable();

// x > 0; a zero stays zero.
inline float gfFastSqrt(float x)
{
  uint32_t b;
  memcpy(&b, &x, 4);
  if ((b & 0x7FFFFFFF) == 0)
    return x;
  uint32_t index = (b >> 8) & 0xFFFF;
  uint32_t expo = (((b - 0x3F800000u) >> 1) + 0x3F800000u) & 0x7F800000u;
  uint32_t r = expo | gSqrtTable[index];
  float f;
  memcpy(&f, &r, 4);
  return f;
}
