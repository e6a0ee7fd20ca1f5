// Texture-coordinate generation and the modifier chain of a layer's units.
#include <cmath>

#include "EfEvalTestSupport.h"

using TexCoords = EvalTest;

namespace {

std::vector<STestVert> sTexVerts()
{
  return {
    {{0, 0, 0}, {0, 0, 1}, 0, {0.25f, 0.5f}, {0.75f, 0.125f}, {0, 0, 0, 0}},
    {{512, 256, 0}, {0.6f, 0, 0.8f}, 0, {1, 2}, {0.5f, 0.5f}, {0, 0, 0, 0}},
  };
}

struct STCCase
{
  const char *mWhat;
  int mGenTC;
  std::vector<STCMod *> mMods;
  float mTime;
  float mExpect[2][2];
  std::vector<std::string> mErrors;
};

STCMod *sScale(float u, float v) { return gfMod(STCModScale{ETE_Scale, u, v}); }
STCMod *sScroll(int kind, float u, float v) { return gfMod(STCModScroll{kind, u, v}); }

} // namespace

TEST_F(TexCoords, GeneratorsAndModifiers)
{
  const float sin256 = 0.999998808f, sin512 = -0.00307095563f, sin768 = -0.99998939f;
  const STCCase cases[] = {
    {"lightmap copy", EGTC_Lightmap, {}, 0, {{0.75f, 0.125f}, {0.5f, 0.5f}}, {}},
    {"base copy", EGTC_Base, {}, 0, {{0.25f, 0.5f}, {1, 2}}, {}},
    {"none keeps", EGTC_None, {}, 0, {{9, 8}, {9, 8}}, {}},
    {"shared keeps and is modified", EGTC_Shared, {sScale(2, 0.5f)}, 0, {{18, 4}, {18, 4}}, {}},
    {"invalid 7 is reported, modifiers still run", 7, {sScale(2, 0.5f)}, 0, {{18, 4}, {18, 4}},
     {"ERROR: invalid eGenTC '7' specified for Effector\n"}},
    {"device-generated 8 is skipped whole", 8, {sScale(2, 0.5f)}, 0, {{9, 8}, {9, 8}}, {}},
    {"scale", EGTC_Base, {sScale(2, 3)}, 0, {{0.5f, 1.5f}, {2, 6}}, {}},
    // 3 x 0.25 = 0.75 - ceil 1 = -0.25; 3 x -0.5 = -1.5 - ceil -1 = -0.5.
    {"scroll", EGTC_Base, {sScroll(ETE_Scroll, 0.25f, -0.5f)}, 3, {{0, 0}, {0.75f, 1.5f}}, {}},
    {"const scroll", EGTC_Base, {sScroll(ETE_ConstScroll, 0.25f, -0.5f)}, 3, {{0.5f, 0}, {1.25f, 1.5f}}, {}},
    {"scale then scroll", EGTC_Base, {sScale(2, 3), sScroll(ETE_ConstScroll, 0.25f, -0.5f)}, 0,
     {{0.75f, 1.0f}, {2.25f, 5.5f}}, {}},
    {"scroll then scale", EGTC_Base, {sScroll(ETE_ConstScroll, 0.25f, -0.5f), sScale(2, 3)}, 0,
     {{1.0f, 0.0f}, {2.5f, 4.5f}}, {}},
    // Angle 90 at time 1: k = -256, sn = sin[768], cs = sin[0] = 0, about (0.5, 0.5).
    {"rotate", EGTC_Base, {gfMod(STCModRotate{ETE_Rotate, 90, 55})}, 1,
     {{0.5f + 0.5f * (-sin768 - 1), 0.5f + 0.25f * sin768 - 0.5f * sin768},
      {-2 * sin768 + 0.5f + 0.5f * sin768, sin768 + 0.5f - 0.5f * sin768}},
     {}},
    {"turbulence", EGTC_Base, {gfMod(STCModTurbulence{ETE_Turbulence, gfWave(0, 7, 0.5f, 0.25f, 1)})}, 0,
     {{0.25f + 0.5f * sin256, 0.5f + 0.5f * sin256}, {1 + 0.5f * sin768, 2 + 0.5f * sin512}}, {}},
    {"stretch", EGTC_Base, {gfMod(STCModStretch{ETE_Stretch, gfWave(EWF_SawTooth, 0, 1, 0.5f, 0)})}, 0,
     {{0, 0.5f}, {1.5f, 3.5f}}, {}},
    {"stretch by a zero wave keeps", EGTC_Base, {gfMod(STCModStretch{ETE_Stretch, gfWave(EWF_Sin, 0, 1, 0, 0)})}, 0,
     {{0.25f, 0.5f}, {1, 2}}, {}},
    {"transform", EGTC_Base, {gfMod(STCModTransform{ETE_Transform, {2, 1, 9}, {0.5f, 3, 9}})}, 0,
     {{0.75f, 1.75f}, {3, 7}}, {}},
    {"unknown modifier, then the next", EGTC_Base, {gfMod(STCModScale{9, 5, 5}), sScale(2, 3)}, 0,
     {{0.5f, 1.5f}, {2, 6}}, {"ERROR: unknown TexEval '9' in Effector 'Test/Eval'\n"}},
  };
  for (const STCCase &c : cases) {
    SCOPED_TRACE(c.mWhat);
    host().mLog.mEntries.clear();
    SLayerFixture f;
    f.mfAddUnit(c.mGenTC, c.mMods);
    mfBatch(sTexVerts(), 1);
    for (int k = 0; k < 2; k++)
      mfTC(k, 0)[0] = 9, mfTC(k, 0)[1] = 8;
    gEfTime = c.mTime;
    gfRB_EvalTexCoords(&f.mLayer);
    for (int k = 0; k < 2; k++) {
      EXPECT_NEAR(mfTC(k, 0)[0], c.mExpect[k][0], 1e-5f) << "vertex " << k;
      EXPECT_NEAR(mfTC(k, 0)[1], c.mExpect[k][1], 1e-5f) << "vertex " << k;
    }
    EXPECT_EQ(mfErrors(), c.mErrors);
  }
}

TEST_F(TexCoords, NormalGenerators)
{
  // Eye 10 units above the origin; vertex 0 faces it, vertex 1 is at the eye,
  // vertex 2 has a tilted normal.
  std::vector<STestVert> verts = {
    {{0, 0, 0}, {0, 0, 1}, 0, {0, 0}, {0, 0}, {0, 0, 0, 0}},
    {{0, 0, 10}, {0, 0, 1}, 0, {0, 0}, {0, 0}, {0, 0, 0, 0}},
    {{0, 0, 0}, {0, 0.6f, 0.8f}, 0, {0, 0}, {0, 0}, {0, 0, 0, 0}},
    {{0, 0, 0}, {0.6f, 0, 0.8f}, 0, {0, 0}, {0, 0}, {0, 0, 0, 0}},
  };
  gObjTransform.mEyePos = SVector3(0, 0, 10);
  float *m = gObjTransform.mModelView.m;
  m[0] = 0.5f, m[4] = 0.25f, m[8] = 0, m[1] = 0.1f, m[5] = 0.2f, m[9] = 0.3f;
  CCObject object = {};
  const float axes[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
  memcpy(object.mAxes.m, axes, sizeof(axes));

  struct SCase
  {
    int mGenTC;
    CCObject *mpObject;
    float mExpect[4][2];
  };
  const SCase cases[] = {
    // R = 2 (D.n) n - D with D the unit vector to the eye; s = (R.y + 1) / 2, t = (1 - R.z) / 2.
    {EGTC_Environment, nullptr, {{0.5f, 0}, {0.5f, 0.5f}, {0.98f, 0.36f}, {0.5f, 0.36f}}},
    {EGTC_SphereMap, nullptr, {{0.5f, 0.35f}, {0.5f, 0.35f}, {0.575f, 0.32f}, {0.65f, 0.35f}}},
    // Plus on t, not one minus.
    {EGTC_SphereMapEnvironment, &object, {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.2f, 0.5f}, {0.5f, 0.8f}}},
    {EGTC_SphereMapEnvironment, nullptr, {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.8f}, {0.8f, 0.5f}}},
  };
  for (const SCase &c : cases) {
    SCOPED_TRACE(c.mGenTC);
    gCurObject = c.mpObject;
    SLayerFixture f;
    f.mfAddUnit(c.mGenTC);
    mfBatch(verts, 0);
    gfRB_EvalTexCoords(&f.mLayer);
    for (int k = 0; k < 4; k++) {
      // The bit-method root is good to about a part in a thousand.
      EXPECT_NEAR(mfTC(k, 0)[0], c.mExpect[k][0], 2e-3f) << "vertex " << k;
      EXPECT_NEAR(mfTC(k, 0)[1], c.mExpect[k][1], 2e-3f) << "vertex " << k;
    }
  }
}

// The reflection worked out by the rule, step by step in floats: D = E - p,
// r from the bits of |D|^2 (0x5f3759df less half of them) and one Newton
// step, D scaled by r unless r is 0, R = 2(D.n)n - D, s = (R.y + 1) 0.5,
// t = 0.5 - R.z 0.5. Every vertex of a batch of any length gets exactly
// these bits, whichever way the package groups its vertices.
TEST_F(TexCoords, EnvironmentFollowsTheRuleToTheBitOnEveryVertex)
{
  const SVector3 eye(40.7f, -30.3f, 75.1f);
  std::vector<STestVert> verts;
  for (int i = 0; i < 21; i++) {
    const float a = 0.37f * (float)i;
    STestVert v = {{30.37f * i - 100.13f, 17.53f * i + 0.71f, 3.3f - 8.29f * i}, {0, 0, 1}, 0, {0, 0}, {0, 0}, {0, 0, 0, 0}};
    const float len = std::sqrt(1 + a * a);
    v.mNormal[0] = a / len, v.mNormal[2] = 1 / len;
    verts.push_back(v);
  }
  // One vertex at the eye, one in each group of eight.
  for (int at : {6, 13}) {
    verts[at].mPos[0] = eye.x, verts[at].mPos[1] = eye.y, verts[at].mPos[2] = eye.z;
  }
  gObjTransform.mEyePos = eye;
  for (int count : {1, 3, 4, 5, 8, 11, 12, 16, 19, 21})
    for (int format : {0, 1, 2, 3}) {
      SCOPED_TRACE(testing::Message() << count << " vertices, format " << format);
      SLayerFixture f;
      f.mfAddUnit(EGTC_Environment);
      mfBatch(std::vector<STestVert>(verts.begin(), verts.begin() + count), format);
      gfRB_EvalTexCoords(&f.mLayer);
      for (int k = 0; k < count; k++) {
        const STestVert &v = verts[k];
        float d[3] = {eye.x - v.mPos[0], eye.y - v.mPos[1], eye.z - v.mPos[2]};
        const float x = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        uint32_t bits;
        memcpy(&bits, &x, 4);
        bits = 0x5f3759dfu - (bits >> 1);
        float r;
        memcpy(&r, &bits, 4);
        r = r * (1.5f - 0.5f * x * r * r);
        if (r != 0)
          for (float &c : d)
            c *= r;
        const float u = d[0] * v.mNormal[0] + d[1] * v.mNormal[1] + d[2] * v.mNormal[2];
        const float ry = v.mNormal[1] * (2 * u) - d[1], rz = v.mNormal[2] * (2 * u) - d[2];
        const float want[2] = {(ry + 1) * 0.5f, 0.5f - rz * 0.5f};
        EXPECT_EQ(memcmp(mfTC(k, 0), want, 8), 0)
            << "vertex " << k << ": " << mfTC(k, 0)[0] << ", " << mfTC(k, 0)[1] << " for " << want[0] << ", " << want[1];
      }
    }
}

TEST_F(TexCoords, UnitsWithoutTextureOrRoomAreLeftAlone)
{
  SLayerFixture f;
  f.mfAddUnit(EGTC_Base, {sScale(2, 2)}, false);
  f.mfAddUnit(EGTC_Lightmap, {sScale(2, 2)});
  mfBatch(sTexVerts(), 1);
  for (int k = 0; k < 2; k++)
    mfTC(k, 0)[0] = mfTC(k, 0)[1] = 7;
  gfRB_EvalTexCoords(&f.mLayer);
  EXPECT_EQ(mfTC(0, 0)[0], 7);
  EXPECT_EQ(mfTC(0, 0)[1], 7);
  // The second unit lies 8 bytes after the first.
  EXPECT_FLOAT_EQ(mfTC(0, 1)[0], 1.5f);
  EXPECT_FLOAT_EQ(mfTC(1, 1)[1], 1.0f);

  // Format 0 has room for one unit: the second would run into the next vertex.
  mfBatch(sTexVerts(), 0);
  gfRB_EvalTexCoords(&f.mLayer);
  EXPECT_EQ(mfPos(1)[0], 512);
  EXPECT_EQ(mfPos(1)[1], 256);
}
