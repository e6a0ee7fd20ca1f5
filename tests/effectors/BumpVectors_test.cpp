// The bump passes' light slots and tangent-space vectors: which lights take
// a slot, positions in the object's space, and the vectors each vertex keeps
// (expected values worked out with exact square roots; the fast inverse
// square root is good to a few parts in a thousand).
#include "BumpVectors.h"
#include "EfEvalTestSupport.h"

namespace {

class BumpVectors : public EvalTest
{
protected:
  void SetUp() override
  {
    EvalTest::SetUp();
    for (int j = 0; j < BUMP_MAX_SLOTS; j++) {
      mLight[j].assign(4 * 8, -7.0f);
      mHalf[j].assign(4 * 8, -7.0f);
      gRB.mpBumpLightVecs[j] = mLight[j].data();
      gRB.mpBumpHalfVecs[j] = mHalf[j].data();
    }
    gCurView.mOrigin = SVector3(1, 2, 3);
    gSunDir = SVector3(0, 0.6f, 0.8f);
    gRenderFrame.mViewOrg = SVector3(2, 2, 10);
  }
  void mfLights(const std::vector<SVector3> &origins, const std::vector<int> &flags)
  {
    mLights.assign(origins.size(), SDynLight{});
    for (size_t i = 0; i < origins.size(); i++) {
      mLights[i].mOrigin = origins[i];
      mLights[i].mDLFlags = flags[i];
    }
    gRenderFrame.mNumDLights = (int)mLights.size();
    gRenderFrame.mpDLights = mLights.data();
  }
  std::vector<float> mLight[BUMP_MAX_SLOTS], mHalf[BUMP_MAX_SLOTS];
  std::vector<SDynLight> mLights;
};

void sExpectNear(const SVector3 &got, const SVector3 &want, float tol = 0.05f)
{
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.z, want.z, tol);
}

TEST_F(BumpVectors, TheFastInverseSquareRootAndTheProjectivePoint)
{
  // The estimate and its Newton step, worked out bit by bit.
  const float cases[][2] = {{4.0f, 0.49915358f}, {0.01f, 9.9825211f}, {2.0f, 0.70693004f}, {12345.0f, 0.0089928191f}};
  for (auto &c : cases)
    EXPECT_FLOAT_EQ(gfInvSqrt(c[0]), c[1]) << c[0];
  // w = x + 1 and a translation of 2 in x.
  float m[16] = {1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 2, 0, 0, 1};
  const float in[3] = {1, 2, 3};
  float out[3];
  gfTransformPoint(out, in, m);
  EXPECT_FLOAT_EQ(out[0], 1.5f);
  EXPECT_FLOAT_EQ(out[1], 1.0f);
  EXPECT_FLOAT_EQ(out[2], 1.5f);
}

// The sun first, then the first three lights in frame order whose bit is set
// and whose flag bit 0 is clear.
TEST_F(BumpVectors, LightSlotsTakeTheSunAndUpToThreeLights)
{
  mfLights({{10, 0, 0}, {20, 0, 0}, {30, 0, 0}, {40, 0, 0}, {50, 0, 0}}, {0, DLF_DETAIL, 0, 0, 0});
  struct SCase
  {
    uint32_t mBits;
    std::vector<float> mX; // light x of slots 1..
  } cases[] = {
      {0x1F, {10, 30, 40}},
      {0x14, {30, 50}},
      {0x02, {}},
      {0, {}},
  };
  for (const SCase &c : cases) {
    SCOPED_TRACE(c.mBits);
    gRB.mDLightBits = c.mBits;
    SBumpLightSlot slots[BUMP_MAX_SLOTS];
    int n = gfBumpLightSlots(slots);
    ASSERT_EQ(n, 1 + (int)c.mX.size());
    // No object: world space. The sun 2000 units along its direction.
    sExpectNear(slots[0].mLightPos, SVector3(1, 1202, 1603));
    for (int j = 0; j < n; j++)
      sExpectNear(slots[j].mEyePos, SVector3(2, 2, 10));
    for (size_t j = 0; j < c.mX.size(); j++)
      sExpectNear(slots[j + 1].mLightPos, SVector3(c.mX[j], 0, 0));
  }
}

// An object turned a quarter about z at (100, 0, 0): positions come into
// its space.
TEST_F(BumpVectors, SlotsAreInTheObjectsSpace)
{
  CCObject object;
  memset((void *)&object, 0, sizeof(object));
  gCurObject = &object;
  gObjTransform.mObjOrigin = SVector3(100, 0, 0);
  gObjTransform.mObjAxes[0] = SVector3(0, 1, 0);
  gObjTransform.mObjAxes[1] = SVector3(-1, 0, 0);
  gObjTransform.mObjAxes[2] = SVector3(0, 0, 1);
  mfLights({{5, -3, 6}}, {0});
  gRB.mDLightBits = 1;
  SBumpLightSlot slots[BUMP_MAX_SLOTS];
  ASSERT_EQ(gfBumpLightSlots(slots), 2);
  sExpectNear(slots[0].mLightPos, SVector3(1202, 99, 1603));
  sExpectNear(slots[0].mEyePos, SVector3(2, 98, 10));
  sExpectNear(slots[1].mLightPos, SVector3(-3, 95, 6));
  sExpectNear(slots[1].mEyePos, SVector3(2, 98, 10));
  gCurObject = nullptr;
}

// Two triangles share vertices 1 and 2 with different mappings: those keep
// the later triangle's vectors.
TEST_F(BumpVectors, EveryVertexKeepsItsLastTrianglesVectors)
{
  mfBatch({
      {{0, 0, 0}, {0, 0, 1}, 0, {0, 0}, {0, 0}, {}},
      {{4, 0, 0}, {0, 0.6f, 0.8f}, 0, {1, 0}, {0, 0}, {}},
      {{0, 4, 0}, {0, 0, 1}, 0, {0.5f, 0}, {0, 0}, {}},
      {{4, 4, 1}, {0.6f, 0, 0.8f}, 0, {0.25f, 0}, {0, 0}, {}},
  });
  ASSERT_EQ(gRB.mOffsTC, 16);
  const float s[4] = {0, 1, 0.5f, 0.25f};
  for (int k = 0; k < 4; k++)
    mfTC(k, 0)[0] = s[k];
  uint32_t indices[6] = {0, 1, 2, 2, 1, 3};
  gRB.mpIndices = indices;
  gRB.mNumIndices = 6;
  const SBumpLightSlot slots[2] = {{{1, 1202, 1603}, {2, 2, 10}}, {{5, -3, 6}, {2, 2, 10}}};
  ASSERT_TRUE(gfBumpVectors(slots, 2));
  struct SWant
  {
    int mVertex, mSlot;
    SVector3 mLight, mHalf;
  } want[] = {
      {0, 0, {0.53636f, 0.26874f, 0.80006f}, {0.32053f, 0.27136f, 0.90754f}},
      {0, 1, {-0.58797f, 0.37417f, 0.71714f}, {-0.26936f, 0.33937f, 0.90126f}},
      {1, 0, {-0.00137f, 0.00061f, 1.00000f}, {-0.01866f, 0.23869f, 0.97092f}},
      {1, 1, {0.44211f, 0.77830f, 0.44233f}, {0.21866f, 0.66640f, 0.71281f}},
      {2, 0, {-0.18652f, -0.56111f, 0.80102f}, {0.02966f, -0.24246f, 0.96971f}},
      {2, 1, {0.65519f, 0.47650f, 0.57208f}, {0.47789f, 0.31840f, 0.81868f}},
      {3, 0, {-0.50302f, -0.24236f, 0.63977f}, {-0.58443f, 0.08129f, 0.80736f}},
      {3, 1, {0.08584f, 0.60953f, 0.53116f}, {-0.21444f, 0.62820f, 0.74791f}},
  };
  for (const SWant &w : want) {
    SCOPED_TRACE(::testing::Message() << "vertex " << w.mVertex << " slot " << w.mSlot);
    const float *l = &mLight[w.mSlot][4 * w.mVertex];
    const float *h = &mHalf[w.mSlot][4 * w.mVertex];
    sExpectNear(SVector3(l[0], l[1], l[2]), w.mLight, 6e-3f);
    sExpectNear(SVector3(h[0], h[1], h[2]), w.mHalf, 6e-3f);
    // The fourth float is left alone.
    EXPECT_EQ(l[3], -7.0f);
  }
  // Slots past the count and vertices past the batch stay untouched.
  EXPECT_EQ(mLight[2][0], -7.0f);
  EXPECT_EQ(mLight[0][4 * 4], -7.0f);
}

TEST_F(BumpVectors, ABatchWithoutBumpArraysOrWithStrayIndicesWritesNothingThere)
{
  mfBatch({{{0, 0, 0}, {0, 0, 1}, 0, {0, 0}, {0, 0}, {}}, {{4, 0, 0}, {0, 0, 1}, 0, {1, 0}, {0, 0}, {}},
           {{0, 4, 0}, {0, 0, 1}, 0, {0, 1}, {0, 0}, {}}});
  uint32_t indices[6] = {0, 1, 7, 0, 1, 2};
  gRB.mpIndices = indices;
  gRB.mNumIndices = 6;
  const SBumpLightSlot slot = {{0, 0, 10}, {0, 0, 10}};
  // A triangle naming a vertex past the batch is skipped; the next is not.
  ASSERT_TRUE(gfBumpVectors(&slot, 1));
  EXPECT_EQ(mLight[0][4 * 7], -7.0f);
  EXPECT_NE(mLight[0][4 * 2], -7.0f);
  gRB.mpBumpHalfVecs[0] = nullptr;
  EXPECT_FALSE(gfBumpVectors(&slot, 1));
}

} // namespace
