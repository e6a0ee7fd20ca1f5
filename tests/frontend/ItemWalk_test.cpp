// The shared item walk's lighting: each lit batch is drawn with the light of
// its own item, whatever was sampled before it.
#include "../effectors/EfTestSupport.h"

#include <cstring>
#include <vector>

#include "CObject.h"
#include "Frame.h"
#include "ItemWalk.h"
#include "RendElement.h"
#include "RendItems.h"
#include "View.h"
#include "WorldWalk.h"

namespace {

// An element of object-space geometry that appends nothing.
class CObjectElement : public CREBase
{
public:
  CObjectElement() { mFlags |= REF_OBJECT_SPACE; }
};

// Records the light in the globals when each batch is drawn.
class CLightDevice : public CItemWalkDevice
{
public:
  struct SBatch
  {
    SEffector *mpEf;
    CCObject *mpObject;
    SVector3 mAmbient, mDirected;
    int mAmbientByte;
  };
  std::vector<SBatch> mBatches;
  SEffector *mpOpen = nullptr;
  void mfFlush() override
  {
    mBatches.push_back({mpOpen, gCurObject, gAmbientLight, gDirectedLight, gAmbientLightRGBA[0]});
  }
  void mfStartBatch(SEffector *ef, int) override { mpOpen = ef; }
  void mfLoadModelView(const SMatrix44 &) override {}
  void mfSetViewModelDepth(bool) override {}
};

class ItemWalk : public EffectorTest
{
protected:
  void SetUp() override
  {
    EffectorTest::SetUp();
    CEffector::mfInit();
    gfResetRendItems();
    gfResetWorldWalk();
    memset(&gRenderFrame, 0, sizeof(gRenderFrame));
    memset(&gCurView, 0, sizeof(gCurView));
    mSavedFrame = gFrameID;
    mpRenderer->mOverbrightScale = 1;
    mpRenderer->mOverbrightByte = 255;
    gRenderFrame.mWidth = 100;
    gRenderFrame.mHeight = 100;
    gfViewFromFrame(&gRenderFrame, 100, &gCurView);
    mpRenderer->mfSetViewMatrix();
  }
  void TearDown() override
  {
    gfResetRendItems();
    gfResetWorldWalk();
    memset(&gRenderFrame, 0, sizeof(gRenderFrame));
    gCurObject = nullptr;
    gFrameID = mSavedFrame;
    EffectorTest::TearDown();
  }

  SEffector *mfLitEffector(const char *name, int sort)
  {
    SEffector *ef = CEffector::mfAlloc(EEF_World, -1);
    snprintf(ef->mName, sizeof(ef->mName), "%s", name);
    ef->eSort = sort;
    ef->mFlags |= EF_LIGHTING;
    gfPackEffectorSortKey(sort, ef->mIndex, &ef->mSortKey);
    return ef;
  }

  int mSavedFrame = 0;
};

} // namespace

// No light grid, so every sample is 150 directed and 150 + 32 ambient
// (overbright scale 1) before the frame's one light: radius 64, red, at
// object A (100 0 0). Its share is 64 x 64 x 16 / l^2 with l at least 16:
// at A 16384 / 64 = 256; at object B (1000 0 0), 900 away, 65536 / 810000;
// at the view origin, where the world is lit, 100 away, 65536 / 10000.
// The world's batch, A's, B's and A's again in a later sort class each get
// their own red, in the first frame as in the next.
TEST_F(ItemWalk, EachLitBatchTakesItsOwnItemsLight)
{
  SEffector *opaque = mfLitEffector("metal", ES_Opaque);
  SEffector *later = mfLitEffector("glass", ES_SeeThrough);
  CCObject world{}, a{}, b{};
  a.mOrigin = SVector3(100, 0, 0);
  b.mOrigin = SVector3(1000, 0, 0);
  for (CCObject *o : {&a, &b})
    o->mAxes.m[0] = o->mAxes.m[4] = o->mAxes.m[8] = 1;
  CCObject *objects[3] = {&world, &a, &b};
  gRenderFrame.mpObjects = objects;
  gRenderFrame.mNumObjects = 3;
  SDynLight light = {};
  light.mOrigin = a.mOrigin;
  light.mColor = SVector3(1, 0, 0);
  light.mRadius = 64;
  gRenderFrame.mpDLights = &light;
  gRenderFrame.mNumDLights = 1;
  CObjectElement surface, meshA, meshB, shellA;
  surface.mFlags = 0;

  struct SWant
  {
    SEffector *ef;
    CCObject *object;
    float red;
  } want[] = {
      {opaque, nullptr, 150 + 6.5536f},
      {opaque, &a, 150 + 256},
      {opaque, &b, 150 + 65536.0f / 810000},
      {later, &a, 150 + 256},
  };
  for (int frame = 1; frame <= 2; frame++) {
    SCOPED_TRACE(frame);
    // Whatever an earlier frame left in the globals.
    gAmbientLight = gDirectedLight = SVector3(0, 0, 0);
    memset(gAmbientLightRGBA, 0, 4);
    gFrameID = 40 + frame;
    gfResetRendItems();
    ASSERT_TRUE(gfPushRendItem(later->mSortKey, 1, 0, 0, &shellA));
    ASSERT_TRUE(gfPushRendItem(opaque->mSortKey, 2, 0, 0, &meshB));
    ASSERT_TRUE(gfPushRendItem(opaque->mSortKey, 1, 0, 0, &meshA));
    ASSERT_TRUE(gfPushRendItem(opaque->mSortKey, 0, 0, 0, &surface));
    CLightDevice device;
    int first = 0, last = gNumRendItems;
    ASSERT_TRUE(gfBeginItemWalk(mpRenderer.get(), &first, &last, nullptr, "bad sort %d %s"));
    gfWalkRendItems(mpRenderer.get(), first, last, device, nullptr);
    ASSERT_EQ(device.mBatches.size(), 4u);
    for (size_t i = 0; i < 4; i++) {
      SCOPED_TRACE(i);
      const CLightDevice::SBatch &got = device.mBatches[i];
      EXPECT_EQ(got.mpEf, want[i].ef);
      EXPECT_EQ(got.mpObject, want[i].object);
      EXPECT_NEAR(got.mDirected.x, want[i].red, 1e-3f);
      EXPECT_NEAR(got.mDirected.y, 150, 1e-3f);
      EXPECT_NEAR(got.mAmbient.x, 182, 1e-3f);
      EXPECT_EQ(got.mAmbientByte, 182);
    }
  }
}
