// The wave tables and the two wave-form evaluations.
#include <cmath>
#include <limits>

#include "EfEvalTestSupport.h"

using WaveForms = EvalTest;

TEST_F(WaveForms, TablesHoldTheirShapes)
{
  struct SCase
  {
    const float *mTable;
    int mIndex;
    float mExpect;
  };
  const SCase cases[] = {
    {gSinTable, 0, 0.0f},
    {gSinTable, 256, 0.999998808f},
    {gSinTable, 512, -0.00307095563f},
    {gSinTable, 768, -0.99998939f},
    {gSinTable, 1023, 0.0f}, // sin(2 pi)
    {gSquareTable, 511, 1.0f},
    {gSquareTable, 512, -1.0f},
    {gTriangleTable, 128, 0.5f},
    {gTriangleTable, 256, 1.0f},
    {gTriangleTable, 384, 0.5f},
    {gTriangleTable, 511, 1.0f / 256},
    {gTriangleTable, 512, 1.0f}, // the jump back at the half
    {gTriangleTable, 600, 0.65625f},
    {gTriangleTable, 768, 0.0f},
    {gTriangleTable, 1023, 255.0f / 256},
    {gSawToothTable, 512, 0.5f},
    {gSawToothTable, 1023, 1023.0f / 1024},
    {gInvSawToothTable, 0, 1.0f},
    {gInvSawToothTable, 256, 0.75f},
    {gHillTable, 0, 0.0f},
    {gHillTable, 1023, 0.0f},
    {gHillTable, 511, 0.999998808f}, // sin(511 pi / 1023)
    {gFogRampTable, 0, 0.0f},
    {gFogRampTable, 255, 1.0f},
    {gFogRampTable, 64, 0.50097943f}, // sqrt(64 / 255)
  };
  for (const SCase &c : cases) {
    SCOPED_TRACE(c.mIndex);
    EXPECT_NEAR(c.mTable[c.mIndex], c.mExpect, 2e-7f);
  }
}

TEST_F(WaveForms, EvaluatesAtTheEffectorTime)
{
  struct SCase
  {
    const char *mWhat;
    SWaveForm mWave;
    float mTime;
    float mExpect;
  };
  const SCase cases[] = {
    {"standing sine", gfWave(EWF_Sin, 0, 1, 0.25f, 0), 7.3f, 0.999998808f},
    {"negative phase wraps to 768", gfWave(EWF_Sin, 0, 1, -0.25f, 0), 0, -0.99998939f},
    {"halfway rounds to even, down", gfWave(EWF_SawTooth, 0, 1, 128.5f / 1024, 0), 0, 128.0f / 1024},
    {"halfway rounds to even, up", gfWave(EWF_SawTooth, 0, 1, 129.5f / 1024, 0), 0, 130.0f / 1024},
    {"nearest, not truncated", gfWave(EWF_SawTooth, 0, 1, 0.1249f, 0), 0, 128.0f / 1024},
    {"time wraps past one period", gfWave(EWF_SawTooth, 0, 1, 0, 2), 0.75f, 0.5f},
    {"square first half", gfWave(EWF_Square, 0, 1, 0, 1), 511.0f / 1024, 1.0f},
    {"square second half", gfWave(EWF_Square, 0, 1, 0, 1), 0.5f, -1.0f},
    {"level and amplitude", gfWave(EWF_Triangle, 0.5f, 2, 0.125f, 0), 0, 1.5f},
    {"triangle third quarter", gfWave(EWF_Triangle, 0, 1, 600.0f / 1024, 0), 0, 0.65625f},
    {"inverse saw", gfWave(EWF_InvSawTooth, 1, -1, 0.25f, 0), 0, 0.25f},
    {"inverse hill at phase 0", gfWave(EWF_InvHill, 0, 1, 0, 0), 0, 1.0f},
    {"hill at its top", gfWave(EWF_Hill, 0, 2, 511.0f / 1024, 0), 0, 1.999997616f},
    // A time far past the int range keeps a whole number of periods: index 0.
    {"huge time", gfWave(EWF_Square, 0, 1, 0.25f, 1), 3.0e9f, 1.0f},
    {"NaN time", gfWave(EWF_Square, 0, 3, 0, 1), std::numeric_limits<float>::quiet_NaN(), 3.0f},
  };
  for (const SCase &c : cases) {
    SCOPED_TRACE(c.mWhat);
    gEfTime = c.mTime;
    EXPECT_NEAR(EvalWaveForm(&c.mWave), c.mExpect, 2e-7f);
  }
  EXPECT_TRUE(mfErrors().empty());
}

TEST_F(WaveForms, ExplicitTimeHonoursClamp)
{
  struct SCase
  {
    SWaveForm mWave;
    float mTime;
    float mExpect;
  };
  const SCase cases[] = {
    {gfWave(EWF_SawTooth, 0, 1, 0, 1, 1), 1.5f, 1023.0f / 1024},
    {gfWave(EWF_SawTooth, 0, 1, 0, 1, 0), 1.5f, 0.5f},
    {gfWave(EWF_SawTooth, 0, 1, 0, 1, 1), -0.25f, 0.0f},
    {gfWave(EWF_SawTooth, 0, 1, 0, 1, 0), -0.25f, 0.75f},
    {gfWave(EWF_SawTooth, 0, 1, 0, 1, 1), 0.5f, 0.5f},
    {gfWave(EWF_SawTooth, 0, 1, 0, 1, 1), std::numeric_limits<float>::quiet_NaN(), 0.0f},
  };
  gEfTime = 0.25f; // not used by the explicit-time evaluation
  for (const SCase &c : cases) {
    SCOPED_TRACE(c.mTime);
    EXPECT_NEAR(EvalWaveForm2(&c.mWave, c.mTime), c.mExpect, 1e-7f);
  }
}

TEST_F(WaveForms, BadKindsAreReportedAndGiveOne)
{
  SWaveForm none = gfWave(EWF_None, 3, 4, 0, 0);
  SWaveForm bad = gfWave(9, 3, 4, 0, 0);
  SWaveForm negative = gfWave(-1, 3, 4, 0, 0);
  EXPECT_EQ(EvalWaveForm(&none), 1.0f);
  EXPECT_EQ(EvalWaveForm(&bad), 1.0f);
  EXPECT_EQ(EvalWaveForm2(&none, 1), 1.0f);
  EXPECT_EQ(EvalWaveForm2(&negative, 1), 1.0f);
  EXPECT_EQ(mfErrors(), (std::vector<std::string>{
                            "EvalWaveForm called with 'EWF_None' in Effector 'Test/Eval'\n",
                            "EvalWaveForm: bad EWF '9' in Effector 'Test/Eval'\n",
                            "EvalWaveForm2 called with 'EWF_None' in Effector 'Test/Eval'\n",
                            "EvalWaveForm2: bad EWF '-1' in Effector 'Test/Eval'\n",
                        }));
}
