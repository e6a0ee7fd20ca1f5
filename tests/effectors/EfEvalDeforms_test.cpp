// Vertex deforms over a small batch: displacements along the normals, the
// edge marks, accumulation in script order and the FromCenter push.
#include "EfEvalTestSupport.h"

using Deforms = EvalTest;

namespace {

// Three vertices with unit normals along z, x and y; the second is an edge.
std::vector<STestVert> sVerts()
{
  // The coordinate sums are 0, 6 and 8, so a deform that reads the position gives each vertex a
  // different wave index. Each normal has one non-zero component, so a displacement changes one
  // coordinate.
  return {
    {{0, 0, 0}, {0, 0, 1}, 0, {0.5f, 0.25f}, {0, 0}, {0, 0, 0, 0}},
    {{1, 2, 3}, {1, 0, 0}, 1, {0, 0}, {0, 0}, {0, 0, 0, 0}},
    {{10, 0, -2}, {0, 1, 0}, 0, {1, 1}, {0, 0}, {0, 0, 0, 0}},
  };
}

SDeform sDeform(int kind, SWaveForm wave, float invDiv)
{
  return SDeform{kind, wave, invDiv};
}

struct SDeformCase
{
  const char *mWhat;
  std::vector<SDeform> mDeforms;
  // Becomes gEfTime for the run.
  float mTime;
  uint32_t mFlags;
  float mMove[3]; // displacement along each vertex's normal
  std::vector<std::string> mErrors;
};

} // namespace

TEST_F(Deforms, MoveAlongTheNormals)
{
  // The sine table's entry for a quarter period, index 256 of 1024, is slightly below 1, and the
  // 2e-6 tolerance below needs the real value.
  const float sin256 = 0.999998808f;
  // With frequency 0 the wave stands: the move is (level + table value) x amplitude, (0.5 +
  // 0.999998808) x 2 = 2.9999976, whatever the time. A moving wave gives value x amplitude +
  // level, so the square at 0.75 is -1 x 2 + 0.5 = -1.5. Bulge takes its index from the sine table
  // even when the wave names another kind, and adds both base coordinates to the position sum: the
  // second vertex has 6 x 0.1 + 0.125 + 0.5 = 1.225 periods, index 230.
  const SDeformCase cases[] = {
    {"standing sine", {sDeform(EDT_Wave, gfWave(EWF_Sin, 0.5f, 2, 0.25f, 0), 0.1f)}, 3, 0,
     {2.9999976f, 2.9999976f, 2.9999976f}, {}},
    {"standing square reads the sine table", {sDeform(EDT_Wave, gfWave(EWF_Square, 0, 1, 0.25f, 0), 0)}, 0, 0,
     {sin256, sin256, sin256}, {}},
    {"standing triangle reads the sine table", {sDeform(EDT_Wave, gfWave(EWF_Triangle, 0, 1, 0.25f, 0), 0)}, 0, 0,
     {sin256, sin256, sin256}, {}},
    {"standing saw tooth is refused", {sDeform(EDT_Wave, gfWave(EWF_SawTooth, 0, 1, 0.25f, 0), 0)}, 0, 0,
     {0, 0, 0},
     {"ERROR: fWaveDeform_C called with invalid function '4' in Effector 'Test/Eval'\n"}},
    {"moving hill is refused", {sDeform(EDT_Wave, gfWave(EWF_Hill, 0, 1, 0, 1), 0)}, 0, 0, {0, 0, 0},
     {"ERROR: fWaveDeform_C called with invalid function '6' in Effector 'Test/Eval'\n"}},
    {"sine with position", {sDeform(EDT_Wave, gfWave(EWF_Sin, 0.25f, 2, 0, 1), 0.1f)}, 0.5f, 0,
     {0.243858084f, 1.42258716f, 2.15173292f}, {}},
    {"triangle with position", {sDeform(EDT_Wave, gfWave(EWF_Triangle, 0.25f, 2, 0, 1), 0.1f)}, 0.5f, 0,
     {2.25f, 1.046875f, 1.8515625f}, {}},
    {"square ignores the position", {sDeform(EDT_Wave, gfWave(EWF_Square, 0.5f, 2, 0, 1), 5)}, 0.75f, 0,
     {-1.5f, -1.5f, -1.5f}, {}},
    {"edges stay with the flag", {sDeform(EDT_Wave, gfWave(EWF_Square, 0.5f, 2, 0, 1), 5)}, 0.75f,
     EF_NODEFORMEDGES, {-1.5f, 0, -1.5f}, {}},
    {"bulge adds the base coordinates", {sDeform(EDT_Bulge, gfWave(EWF_SawTooth, 0, 1, 0.125f, 2), 0.1f)}, 0.25f, 0,
     {-0.952750146f, 0.987519622f, -0.709815919f}, {}},
    {"bulge skips edges", {sDeform(EDT_Bulge, gfWave(EWF_SawTooth, 0, 1, 0.125f, 2), 0.1f)}, 0.25f,
     EF_NODEFORMEDGES, {-0.952750146f, 0, -0.709815919f}, {}},
    {"squeeze", {sDeform(EDT_Squeeze, gfWave(EWF_SawTooth, 1, 2, 0, 1), 0)}, 0.25f, 0, {1.5f, 1.5f, 1.5f}, {}},
    {"squeeze skips edges", {sDeform(EDT_Squeeze, gfWave(EWF_SawTooth, 1, 2, 0, 1), 0)}, 0.25f, EF_NODEFORMEDGES,
     {1.5f, 0, 1.5f}, {}},
    {"unknown kind, then the next",
     {sDeform(7, gfWave(EWF_Sin, 0, 1, 0, 0), 0), sDeform(EDT_Squeeze, gfWave(EWF_SawTooth, 1, 2, 0, 1), 0)},
     0.25f, 0, {1.5f, 1.5f, 1.5f}, {"Unknown deform type 7 in Effector 'Test/Eval'\n"}},
    // The second deform's index reads the positions the first one moved.
    {"two deforms accumulate",
     {sDeform(EDT_Wave, gfWave(EWF_Sin, 0, 1, 0.25f, 0), 0),
      sDeform(EDT_Wave, gfWave(EWF_Sin, 0.25f, 2, 0, 1), 0.1f)},
     0.5f, 0, {sin256 - 0.927557230f, sin256 + 2.15362549f, sin256 + 1.41760612f}, {}},
  };
  // The two formats are laid out differently, yet the moves must agree, so positions have to be
  // stepped by the batch's stride.
  for (int format : {0, 3}) {
    for (const SDeformCase &c : cases) {
      SCOPED_TRACE(std::string(c.mWhat) + " format " + std::to_string(format));
      host().mLog.mEntries.clear();
      // One effector serves all the cases, so the deforms of the case before must go first.
      mpEf->mDeforms.Free();
      // The order of adding is the order of running. In the accumulating case the first deform
      // lifts vertex 0 by about 1, so the second reads 1 x 0.1 + 0.5 = 0.6 of a period and gives
      // -0.9276; from the unmoved position it would give 0.2439.
      for (const SDeform &d : c.mDeforms)
        mpEf->mDeforms.Add(d);
      mpEf->mFlags = c.mFlags;
      gEfTime = c.mTime;
      // Deforms write into the batch in place, so this copy keeps the starting positions for the
      // expected values.
      std::vector<STestVert> verts = sVerts();
      mfBatch(verts, format);
      gfRB_EvalDeforms();
      for (int k = 0; k < 3; k++)
        for (int i = 0; i < 3; i++)
          EXPECT_NEAR(mfPos(k)[i], verts[k].mPos[i] + verts[k].mNormal[i] * c.mMove[k], 2e-6f)
              << "vertex " << k << " axis " << i;
      // The whole list is compared, so an unexpected report fails a case just as a missing one
      // does.
      EXPECT_EQ(mfErrors(), c.mErrors);
    }
  }
}

TEST_F(Deforms, WaveScaleScalesWaveAndBulge)
{
  // The scale acts on the amplitude and leaves the level alone: if it also halved the square's
  // level of 0.5, the first move would be -0.75 and not -0.5.
  CV_r_WaveScale.mVarFloat = 0.5f;
  mpEf->mDeforms.Add(sDeform(EDT_Wave, gfWave(EWF_Square, 0.5f, 2, 0, 1), 0));
  mpEf->mDeforms.Add(sDeform(EDT_Bulge, gfWave(EWF_Sin, 0, 2, 0.25f, 0), 0));
  mfBatch(sVerts());
  gEfTime = 0.75f;
  gfRB_EvalDeforms();
  // Square: 0.5 x -1 x 2 + 0.5; bulge: 0.5 x sin(index 256) x 2.
  EXPECT_NEAR(mfPos(0)[2], -0.5f + 0.999998808f, 1e-6f);
}

TEST_F(Deforms, BulgeReadsSharedBaseCoordinatesFromTheVertex)
{
  mpEf->mDeforms.Add(sDeform(EDT_Bulge, gfWave(EWF_Sin, 0, 1, 0, 0), 1.0f / 8));
  mfBatch({{{0, 0, 0}, {0, 0, 1}, 0, {9, 9}, {0, 0}, {0, 0, 0, 0}}});
  gRB.mVertexType = EVT_BASESHARED;
  // Must follow mfBatch, which sets the offsets mfTC uses and overwrites the whole vertex buffer.
  mfTC(0, 0)[0] = 1;
  mfTC(0, 0)[1] = 1; // (1 + 1) / 8 = a quarter period
  gfRB_EvalDeforms();
  EXPECT_NEAR(mfPos(0)[2], 0.999998808f, 1e-6f);
}

// The push follows the line from the centre to the vertex, not the normal: the second vertex is
// (3, 4, 0) away, so one unit adds (0.6, 0.8, 0), although its normal points along z.
TEST_F(Deforms, FromCenterPushesAwayFromTheCentre)
{
  // Saw tooth at time 1.25 - 1 = 0.25 with amplitude 4: a push of 1 unit.
  mpEf->mDeforms.Add(sDeform(EDT_FromCenter, gfWave(EWF_SawTooth, 0, 4, 0, 1), 0));
  mpEf->mFlags = EF_NODEFORMEDGES; // does not apply here
  gDeformCenter = SVector3(1, 1, 1);
  CCObject object = {};
  object.mStartTime = 1;
  // Points at a local, so it must be cleared again before the test ends.
  gCurObject = &object;
  gElemTime = 1.25f;
  gEfTime = 100; // not the FromCenter time base
  mfBatch({
    {{1, 1, 1}, {0, 0, 1}, 0, {0, 0}, {0, 0}, {0, 0, 0, 0}},  // at the centre: stays
    {{4, 5, 1}, {0, 0, 1}, 1, {0, 0}, {0, 0}, {0, 0, 0, 0}},  // 3-4-5 away, an edge
    {{1, 1, -1}, {0, 0, 1}, 0, {0, 0}, {0, 0}, {0, 0, 0, 0}},
  });
  gfRB_EvalDeforms();
  const float expect[3][3] = {{1, 1, 1}, {4.6f, 5.8f, 1}, {1, 1, -2}};
  for (int k = 0; k < 3; k++)
    for (int i = 0; i < 3; i++)
      EXPECT_NEAR(mfPos(k)[i], expect[k][i], 1e-3f) << k << " " << i;

  // Without an object the wave's time counts from 0: 1.25 periods, index 256.
  gCurObject = nullptr;
  // The first run has already moved its vertices, so a fresh batch is needed: pushing the old
  // third vertex again would end at -3.
  mfBatch({{{1, 1, -1}, {0, 0, 1}, 0, {0, 0}, {0, 0}, {0, 0, 0, 0}}});
  gfRB_EvalDeforms();
  EXPECT_NEAR(mfPos(0)[2], -2, 1e-3f);
}
