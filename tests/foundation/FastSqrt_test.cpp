// The square-root table and the random generator.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "FastSqrt.h"
#include "Random.h"

static uint32_t sMantissa(float f)
{
  uint32_t b;
  memcpy(&b, &f, 4);
  return b & 0x7FFFFF;
}

TEST(FastSqrt, TableEntries)
{
  gfBuildSqrtTable();
  EXPECT_EQ(gSqrtTable[32768], 0u);
  EXPECT_EQ(gSqrtTable[0], sMantissa(sqrtf(2.0f)));
  EXPECT_EQ(gSqrtTable[32767], sMantissa(sqrtf(2.0f + 32767.0f / 16384.0f)));
  EXPECT_EQ(gSqrtTable[65535], sMantissa(sqrtf(1.0f + 32767.0f / 32768.0f)));
}

TEST(FastSqrt, MatchesSqrtfWithinTableStep)
{
  gfBuildSqrtTable();
  EXPECT_EQ(gfFastSqrt(4.0f), 2.0f);
  EXPECT_EQ(gfFastSqrt(0.25f), 0.5f);
  EXPECT_EQ(gfFastSqrt(0.0f), 0.0f);
  for (float x : {1e-6f, 0.01f, 0.7f, 1.0f, 2.0f, 3.99f, 17.0f, 1234.5f, 1e6f, 3.4e38f}) {
    float r = gfFastSqrt(x);
    // 15 mantissa bits of the input are used: relative error below 2^-15.
    EXPECT_NEAR(r, sqrtf(x), sqrtf(x) * 3.1e-5f) << x;
  }
}

TEST(Random, SeedableAndFifteenBits)
{
  gfSRand(7);
  int first[8];
  for (int &v : first)
    v = gfRand();
  gfSRand(7);
  for (int v : first)
    EXPECT_EQ(gfRand(), v);
  int top = 0;
  for (int i = 0; i < 100000; i++) {
    int v = gfRand();
    ASSERT_GE(v, 0);
    ASSERT_LE(v, KOR_RAND_MAX);
    top = v > top ? v : top;
  }
  EXPECT_GT(top, 32000);
}
