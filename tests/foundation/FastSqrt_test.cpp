// The process tables built at construction (square roots, sines) and the
// random generator.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "FastSqrt.h"
#include "Random.h"
#include "SinCos.h"
#include "TestHost.h"

static uint32_t sBits(float f)
{
  uint32_t b;
  memcpy(&b, &f, 4);
  return b;
}

static float sFloat(uint32_t b)
{
  float f;
  memcpy(&f, &b, 4);
  return f;
}

TEST(FastSqrt, TableHoldsMantissasOfBothHalves)
{
  gfBuildSqrtTable();
  EXPECT_TRUE(gbSqrtTableBuilt);
  EXPECT_EQ(gSqrtTable[32768], 0u);
  EXPECT_EQ(gSqrtTable[0], sBits(sqrtf(2.0f)) & 0x7FFFFF);
  EXPECT_EQ(gSqrtTable[32767], sBits(sqrtf(3.99993896484375f)) & 0x7FFFFF);
  EXPECT_EQ(gSqrtTable[65535], sBits(sqrtf(1.999969482421875f)) & 0x7FFFFF);
  // Every entry: i in the top 15 mantissa bits of 1.0 or 2.0, square-rooted.
  for (uint32_t i = 0; i < 32768; i++) {
    ASSERT_EQ(gSqrtTable[32768 + i], sBits(sqrtf(1.0f + (float)i / 32768.0f)) & 0x7FFFFF) << i;
    ASSERT_EQ(gSqrtTable[i], sBits(sqrtf(2.0f + (float)i / 16384.0f)) & 0x7FFFFF) << i;
  }
}

TEST(FastSqrt, MatchesSqrtfOverTheFloatRange)
{
  gfBuildSqrtTable();
  struct { float x, root; } exact[] = {{4.0f, 2.0f}, {0.25f, 0.5f}, {1.0f, 1.0f}, {16.0f, 4.0f}, {0.0f, 0.0f}};
  for (auto &e : exact)
    EXPECT_EQ(gfFastSqrt(e.x), e.root) << e.x;
  // Only the top 15 mantissa bits of the input count: the result is sqrtf of
  // the input with its low 8 mantissa bits cleared, and within 2^-16 of the
  // true root. Walk every exponent of normal floats with a spread of mantissas.
  for (uint32_t e = 1; e < 255; e++) {
    for (uint32_t m = 0; m < 0x800000; m += 0x1357) {
      uint32_t b = (e << 23) | m;
      float x = sFloat(b);
      float r = gfFastSqrt(x);
      ASSERT_EQ(sBits(r), sBits(sqrtf(sFloat(b & ~0xFFu)))) << x;
      ASSERT_NEAR(r, sqrtf(x), sqrtf(x) * 1.6e-5f) << x;
    }
  }
}

using SinCos = HostTest;

TEST_F(SinCos, FirstOwnerBuildsLaterOnesCount)
{
  gfResetSinCosTable();
  ASSERT_TRUE(gfNewSinCosOwner());
  ASSERT_NE(sincos_table, nullptr);
  EXPECT_EQ(gSinCosOwners, 1);
  EXPECT_EQ(sincos_table[0], 0.0);
  EXPECT_EQ(sincos_table[900], 1.0);
  for (int i = 0; i < SINCOS_TABLE_SIZE; i++)
    ASSERT_EQ(sincos_table[i], sin(i * M_PI / 1800.0)) << i;
  // The owner is one byte from the package's operator new; the table 901 doubles.
  EXPECT_EQ(host().mMemory.mfLiveBlocksTagged("new"), 2u);
  EXPECT_EQ(host().mMemory.mfLiveBytes(), 1u + 901u * 8u);

  double *table = sincos_table;
  ASSERT_TRUE(gfNewSinCosOwner());
  EXPECT_EQ(gSinCosOwners, 2);
  EXPECT_EQ(sincos_table, table); // not built again
  EXPECT_EQ(host().mMemory.mfLiveBytes(), 2u + 901u * 8u);

  // Renderers give their owners back; the table stays with the package.
  gfFreeSinCosTable();
  gfFreeSinCosTable();
  EXPECT_EQ(host().mMemory.mfLiveBytes(), 901u * 8u);
  EXPECT_EQ(gSinCosOwners, 2);
  gfResetSinCosTable();
  EXPECT_EQ(host().mMemory.mfLiveBlocks(), 0u);
  EXPECT_EQ(host().mLog.mfCount(CHostLog::LK_Error), 0);
}

TEST_F(SinCos, ATableBeforeTheFirstOwnerIsReported)
{
  gfResetSinCosTable();
  static double stray[SINCOS_TABLE_SIZE];
  sincos_table = stray;
  gfInitSinCosTable();
  EXPECT_TRUE(host().mLog.mfHas(CHostLog::LK_Error,
                                "Assert: Druvo fatal error <sincos_table==0>. Module: "
                                "<RENDERDLL\\Common\\RendElements\\ProcTree\\Util>. Line: 50"));
  EXPECT_EQ(sincos_table, stray); // left alone
  sincos_table = nullptr;
  gfResetSinCosTable();
}

TEST(Random, SeedableAndFifteenBits)
{
  // state = state x 214013 + 2531011 (mod 2^32), output bits 16-30 of the
  // new state; the values were worked out from that definition apart from
  // this code.
  struct
  {
    uint32_t mSeed;
    int mFirst[8];
  } pinned[] = {{1, {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358}},
                {7, {61, 17422, 15215, 7040, 15521, 6516, 30152, 11794}},
                {0xFFFFFFFFu, {35, 29739, 3374, 11141, 31308, 7870, 5253, 2445}}};
  for (auto &p : pinned) {
    gfSRand(p.mSeed);
    for (int i = 0; i < 8; i++)
      EXPECT_EQ(gfRand(), p.mFirst[i]) << "seed " << p.mSeed << " output " << i;
  }
  int top = 0;
  for (int i = 0; i < 100000; i++) {
    int v = gfRand();
    ASSERT_GE(v, 0);
    ASSERT_LE(v, KOR_RAND_MAX);
    top = v > top ? v : top;
  }
  EXPECT_EQ(top, KOR_RAND_MAX);
}
