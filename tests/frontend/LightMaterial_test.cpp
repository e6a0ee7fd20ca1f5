// The light-material registry: lookups without regard to case, the defaults
// of a new material, stable records as the registry grows, and the current
// material handed to the renderer only when it changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeRender.h"
#include "LightMaterial.h"
#include "TestHost.h"

namespace {

class CMaterialRender : public CFakeRender3D
{
public:
  std::vector<std::pair<SLightMaterial *, int>> mCalls;
  void mfSetLightMaterial(SLightMaterial *m, int on) override { mCalls.push_back({m, on}); }
};

class LightMaterials : public HostTest
{
protected:
  void SetUp() override
  {
    HostTest::SetUp();
    mpRender = new CMaterialRender;
    gRenderer = mpRender;
  }
  void TearDown() override
  {
    gfFreeLightMaterials();
    gRenderer = nullptr;
    delete mpRender;
    EXPECT_EQ(host().mMemory.mfLiveBlocks(), 0u);
    HostTest::TearDown();
  }
  bool mfErrored(const std::string &t) { return host().mLog.mfHas(CHostLog::LK_Error, t); }
  CMaterialRender *mpRender = nullptr;
};

TEST_F(LightMaterials, AddFindsByNameWithoutCaseAndStartsFromTheDefaults)
{
  SLightMaterial *a = SLightMaterial::mfAdd("Shiny");
  ASSERT_TRUE(a);
  EXPECT_EQ(SLightMaterial::mfAdd("sHINY"), a);
  EXPECT_EQ(gLightMaterials.Num(), 1);
  EXPECT_EQ(SLightMaterial::mfGet("SHINY"), a);
  EXPECT_EQ(a->mIndex, 0);
  EXPECT_EQ(a->mSide, 2);
  const SColorF *colors[4][2] = {{&a->mFrontAmbient, &a->mBackAmbient},
                                 {&a->mFrontDiffuse, &a->mBackDiffuse},
                                 {&a->mFrontSpecular, &a->mBackSpecular},
                                 {&a->mFrontEmission, &a->mBackEmission}};
  const float want[4] = {0.2f, 0.8f, 0, 0};
  for (int i = 0; i < 4; i++)
    for (const SColorF *c : colors[i]) {
      EXPECT_FLOAT_EQ(c->r, want[i]);
      EXPECT_FLOAT_EQ(c->b, want[i]);
      EXPECT_FLOAT_EQ(c->a, 1.0f);
    }
  EXPECT_EQ(a->mFrontShininess, 0);
  // A long name is cut to 63 characters.
  std::string longName(80, 'x');
  SLightMaterial *b = SLightMaterial::mfAdd(longName.c_str());
  ASSERT_TRUE(b);
  EXPECT_EQ(std::string(b->mName), longName.substr(0, 63));
  EXPECT_EQ(b->mIndex, 1);
}

TEST_F(LightMaterials, RecordsStayWhereTheyAreAsTheRegistryGrows)
{
  SLightMaterial *first = SLightMaterial::mfAdd("m0");
  for (int i = 1; i < 100; i++)
    SLightMaterial::mfAdd(("m" + std::to_string(i)).c_str());
  EXPECT_EQ(gLightMaterials.Num(), 100);
  EXPECT_EQ(SLightMaterial::mfGet("M0"), first);
  EXPECT_EQ(std::string(first->mName), "m0");
  EXPECT_EQ(SLightMaterial::mfGet("m99")->mIndex, 99);
}

TEST_F(LightMaterials, BadNamesAreReported)
{
  EXPECT_EQ(SLightMaterial::mfAdd(nullptr), nullptr);
  EXPECT_TRUE(mfErrored("SLightMaterial::mfAdd: NULL name\n"));
  EXPECT_EQ(SLightMaterial::mfGet(nullptr), nullptr);
  EXPECT_TRUE(mfErrored("SLightMaterial::mfGet: NULL name\n"));
  EXPECT_EQ(SLightMaterial::mfGet("nothing"), nullptr);
  EXPECT_TRUE(host().mLog.mfHas(CHostLog::LK_Log, "Can't find LightMaterial 'nothing'\n"));
  EXPECT_EQ(gLightMaterials.Num(), 0);
  // An empty name is reported and then goes on like any other.
  SLightMaterial *e = SLightMaterial::mfAdd("");
  ASSERT_TRUE(e);
  EXPECT_EQ(SLightMaterial::mfGet(""), e);
}

TEST_F(LightMaterials, RendererHearsOnlyOfChanges)
{
  SLightMaterial *a = SLightMaterial::mfAdd("a"), *b = SLightMaterial::mfAdd("b");
  SLightMaterial::mfSetCurrent(a);
  SLightMaterial::mfSetCurrent(a);
  SLightMaterial::mfSetCurrent(b);
  SLightMaterial::mfClearCurrent();
  SLightMaterial::mfClearCurrent();
  std::vector<std::pair<SLightMaterial *, int>> want = {{a, 1}, {b, 1}, {nullptr, 0}};
  EXPECT_EQ(mpRender->mCalls, want);
  EXPECT_EQ(gpCurLightMaterial, nullptr);
}

} // namespace
