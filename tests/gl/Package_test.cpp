// Loading the OpenGL package through the host and constructing its renderer.
#include <gtest/gtest.h>

#include <cstring>

#include "HostServices.h"
#include "PackageLoader.h"
#include "Render3D.h"

TEST(Package, ConstructionWritesBackTablesAndFreesEverything)
{
  CHost host;
  void *sentinel = (void *)&host;
  host.mInfo.mReserved2 = sentinel;
  {
    CPackage pkg(host);
    ASSERT_TRUE(pkg.mfLoad("KorGL")) << pkg.mError;
    EXPECT_EQ(pkg.mpRenderer->mfGetRenderType(), 4);
    EXPECT_EQ(host.mInfo.mReserved2, sentinel);
    EXPECT_EQ(host.mMemory.mfLiveBlocksTagged("new CRender3DOpenGL"), 1u);
    EXPECT_NE(host.mInfo.mpfnLoadModel, nullptr);
    EXPECT_EQ(*host.mInfo.mNumModels, 0);
    EXPECT_EQ(*host.mInfo.mNumEffectors, 0);

    // The host's model-load callback goes through the renderer.
    EXPECT_EQ(host.mInfo.mpfnLoadModel("Objects/box.xyz"), 1);
    EXPECT_EQ(*host.mInfo.mNumModels, 2); // the placeholder and the model

    // A second construction in the same process.
    pkg.mfDestroyRenderer();
    EXPECT_EQ(host.mMemory.mfLiveBytes(), 0u) << host.mMemory.mfReport();
    ASSERT_TRUE(pkg.mfLoad("KorGL")) << pkg.mError;
    EXPECT_EQ(pkg.mpRenderer->mfGetRenderType(), 4);
    pkg.mfUnload();
  }
  EXPECT_EQ(host.mMemory.mfLiveBytes(), 0u) << host.mMemory.mfReport();
  EXPECT_EQ(host.mMemory.mBadFrees, 0);
}

TEST(Package, FailedAllocationGivesNoRenderer)
{
  CHost host;
  CPackage pkg(host);
  host.mMemory.mFailAfter = 0;
  EXPECT_FALSE(pkg.mfLoad("KorGL"));
  EXPECT_EQ(pkg.mpRenderer, nullptr);
  host.mMemory.mFailAfter = -1;
  pkg.mfUnload();
  EXPECT_EQ(host.mMemory.mfLiveBytes(), 0u);
}

TEST(Package, CommonOperations)
{
  CHost host;
  CPackage pkg(host);
  ASSERT_TRUE(pkg.mfLoad("KorGL")) << pkg.mError;
  CRender3D *r = pkg.mpRenderer;
  struct { int in, out; } fonts[] = {{7, 0}, {-1, 0}, {3, 3}, {1, 1}};
  for (auto &f : fonts)
    EXPECT_EQ(r->mfSetFont(f.in), f.out) << f.in;
  struct { const char *mode; int expect; } fogs[] = {
      {"None", 0}, {"linear", 1}, {"Exp", 2}, {"exp2", 3}, {"Fog", 0}};
  for (auto &f : fogs) {
    SFogParams p = {f.mode, 0.5f, 0.25f, 1.0f, 0.01f};
    r->mViewCluster = 5;
    r->mfSetFog(&p);
    EXPECT_EQ(r->mFogMode, f.expect) << f.mode;
    EXPECT_EQ(r->mViewCluster, -1);
    EXPECT_EQ(r->mFogColor[1], 0.25f);
  }
  pkg.mfUnload();
}
