/*
 * Fills the table that gfFastSqrt indexes: the upper half serves odd biased exponents (1.0 is
 * 0x3F800000, giving index 32768), the lower half even ones.
 */
#include "FastSqrt.h"

#include <cmath>

uint32_t gSqrtTable[65536];
bool gbSqrtTableBuilt;

static uint32_t sMantissaOfSqrt(uint32_t base, uint32_t i)
{
  uint32_t bits = base | (i << 8);
  float f;
  memcpy(&f, &bits, 4);
  f = sqrtf(f);
  memcpy(&bits, &f, 4);
  return bits & 0x7FFFFF;
}

void gfBuildSqrtTable()
{
  for (uint32_t i = 0; i < 32768; i++) {
    gSqrtTable[32768 + i] = sMantissaOfSqrt(0x3F800000u, i); // 1.0 .. 2.0
    gSqrtTable[i] = sMantissaOfSqrt(0x40000000u, i);         // 2.0 .. 4.0
  }
  gbSqrtTableBuilt = true;
}
