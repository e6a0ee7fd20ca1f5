// Lightmaps of a tool-written level on Mesa: uploaded as the level loads,
// rebuilt after a style change on the device (pixel buffer) and on the
// processor, and drawn under a lightmapped quad. Texels are read back from
// the textures; expected values are the level's bytes and their weighted sums.
#include <cstdlib>
#include <sys/stat.h>

#include "BatchTestSupport.h"
#include "LevelWriter.h"
#include "Light.h"
#include "LightOGL.h"
#include "Model.h"
#include "ResFile.h"
#include "RunProgram.h"
#include "World.h"

namespace {

const uint8_t kBase[3] = {20, 30, 40};
const uint8_t kStyleRGB[3] = {100, 60, 40};
const int kStyle = 3;

class Lightmaps : public BatchTest
{
protected:
  void SetUp() override
  {
    BatchTest::SetUp();
    char tmpl[] = "/tmp/korlightXXXXXX";
    mDir = mkdtemp(tmpl);
    mkdir((mDir + "/Levels").c_str(), 0755);
    host().mfSetDataFolder(mDir);
    gfResCacheReset();
    memset(mTable, 0, sizeof(mTable));
    // As the package's constructor makes it; the renderer deletes it.
    gLightUploader = new CLightOGL;
  }
  void TearDown() override
  {
    memset(&gRenderFrame, 0, sizeof(gRenderFrame));
    gfClearLightStyleChains();
    BatchTest::TearDown();
    gfResCacheReset();
    gfRemoveTree(mDir);
  }

  // One room lit by a flat lightmap, its floor carrying one style rectangle.
  CModelBsp *mfOpenAndLoad(const char *driver, bool pbuffers = true)
  {
    if (!pbuffers)
      mfSetVar("GL_ARB_pbuffer", "0");
    if (!mfOpen(driver))
      return nullptr;
    mfSetVar("r_MapOverbrightBits", "0");
    return mfLoad("lit.dlv", gfFlatLightmap(kBase[0], kBase[1], kBase[2]));
  }
  // The same room under that lightmap (128 x 128 RGB) as a level of that name.
  CModelBsp *mfLoad(const char *name, const std::vector<uint8_t> &lightmap)
  {
    SLevelDesc d;
    d.mLightmaps.push_back(lightmap);
    d.mRooms.push_back(gfLevelRoom("hall", {0, 0, 0}, {256, 256, 128}, "T/wall", "T/floor", "T/ceil"));
    SLevelStyle st;
    st.mStyle = kStyle;
    st.mX = 4, st.mY = 8, st.mWidth = 2, st.mHeight = 3;
    memcpy(st.mRGB, kStyleRGB, 3);
    d.mRooms[0].mFloorStyles.push_back(st);
    return mfLoadLevel(name, d);
  }
  // That level of rooms whose floors ("T/floor") draw a lightmap, so their
  // surfaces keep their styles; the last styled one is mpStyled.
  CModelBsp *mfLoadLevel(const char *name, const SLevelDesc &d)
  {
    SEffector *floor = CEffector::mfAlloc(EEF_World, -1);
    if (!floor) {
      ADD_FAILURE() << "no effector for the floor";
      return nullptr;
    }
    snprintf(floor->mName, sizeof(floor->mName), "T/floor");
    floor->mLightmapIndex = -3;
    floor->mFlags |= EF_LIGHTMAPPED;
    std::string error;
    if (!gfWriteLevelFile(mDir + "/Levels/" + name, d, &error)) {
      ADD_FAILURE() << error;
      return nullptr;
    }
    CModelBsp *w = dynamic_cast<CModelBsp *>(CModel::mfForName(name, 1));
    for (int i = 0; w && i < w->mNumSurfaces; i++)
      if (w->mSurfaces[i].mNumStyles > 0)
        mpStyled = &w->mSurfaces[i];
    gRenderFrame.mpLightStyles = mTable;
    return w;
  }

  // The texels of a texture as the device holds them.
  std::vector<uint8_t> mfTexels(const STexPic *t)
  {
    std::vector<uint8_t> v(128 * 128 * 4);
    glBindTexture(GL_TEXTURE_2D, (GLuint)t->mAPIName);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, v.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    mpR->mBoundTextures[0] = mpR->mBoundTextures[1] = 0;
    return v;
  }
  static std::vector<uint8_t> mfAt(const std::vector<uint8_t> &t, int x, int y)
  {
    const uint8_t *p = &t[4 * (y * 128 + x)];
    return {p[0], p[1], p[2], p[3]};
  }

  // Gives the style a colour and rebuilds the styled lightmap as a batch start would.
  void mfRestyle(float r, float g, float b)
  {
    mTable[4 * kStyle] = r, mTable[4 * kStyle + 1] = g, mTable[4 * kStyle + 2] = b;
    CLight::mfCheckSurfaceStyles(mpStyled);
    gfUpdatePendingStyles(gLightmaps[mpStyled->mLightmap]);
  }

  std::string mDir;
  float mTable[256 * 4];
  SWorldSurface *mpStyled = nullptr;
};

TEST_F(Lightmaps, UploadedAsTheLevelLoads)
{
  CModelBsp *w = mfOpenAndLoad("KorGL.OpenGL32");
  ASSERT_TRUE(w && w->mbLoaded) << host().mLog.mfAll();
  ASSERT_TRUE(mpStyled);
  ASSERT_EQ(CV_r_MapOverbrightBits.mVarInt, 0);
  // The level's lightmap, then the style block.
  ASSERT_EQ(gNumLightmaps, 2);
  for (int i = 0; i < 2; i++) {
    SCOPED_TRACE(i);
    STexPic *t = gLightmaps[i];
    ASSERT_TRUE(t);
    EXPECT_EQ(std::string(t->mFullName), "$lightmap" + std::to_string(i));
    EXPECT_EQ(t->mAPIName, 4352 + i);
    EXPECT_EQ(t->mLightmapNum, i);
    EXPECT_TRUE(t->mTexFlags & FT_LIGHTMAP);
    EXPECT_EQ(t->mTexWidth, 128);
  }
  std::vector<uint8_t> lm = mfTexels(gLightmaps[0]);
  for (auto xy : {std::pair<int, int>{0, 0}, {127, 127}, {4, 8}})
    EXPECT_EQ(mfAt(lm, xy.first, xy.second), std::vector<uint8_t>({kBase[0], kBase[1], kBase[2], 255}));
  const SSurfLightStyle &r = mpStyled->mpStyles[0];
  EXPECT_EQ(r.mpBlock, gLightmaps[1]);
  std::vector<uint8_t> block = mfTexels(gLightmaps[1]);
  EXPECT_EQ(mfAt(block, r.mBlockX + 1, r.mBlockY + 2),
            std::vector<uint8_t>({kStyleRGB[0], kStyleRGB[1], kStyleRGB[2], 255}));
}

struct SPassCase
{
  const char *mWhat;
  bool mbPbuffers;
  int mTolerance;
};

class LightmapPasses : public Lightmaps, public ::testing::WithParamInterface<SPassCase>
{
};

TEST_P(LightmapPasses, StyleChangeGivesTheWeightedSum)
{
  const SPassCase &c = GetParam();
  CModelBsp *w = mfOpenAndLoad("KorGL.OpenGL32", c.mbPbuffers);
  ASSERT_TRUE(w && w->mbLoaded && mpStyled) << host().mLog.mfAll();
  EXPECT_EQ(gPBuffer != nullptr, c.mbPbuffers);
  const STexPic *lm = gLightmaps[mpStyled->mLightmap];
  struct SStep
  {
    float mColor[3];
    int mWant[3];
  };
  // Base (20, 30, 40) plus (100, 60, 40) times the colour.
  const SStep steps[] = {
      {{0.5f, 1, 0.25f}, {70, 90, 50}},
      {{1, 1, 1}, {120, 90, 80}},
      {{1, 0.5f, 0}, {120, 60, 40}},
      {{0, 0, 0}, {20, 30, 40}},
  };
  for (const SStep &s : steps) {
    SCOPED_TRACE(testing::Message() << s.mColor[0] << " " << s.mColor[1] << " " << s.mColor[2]);
    mfRestyle(s.mColor[0], s.mColor[1], s.mColor[2]);
    std::vector<uint8_t> t = mfTexels(lm);
    for (auto xy : {std::pair<int, int>{4, 8}, {5, 10}}) {
      std::vector<uint8_t> p = mfAt(t, xy.first, xy.second);
      EXPECT_TRUE(gfNear(p, s.mWant[0], s.mWant[1], s.mWant[2], c.mTolerance))
          << (int)p[0] << " " << (int)p[1] << " " << (int)p[2];
    }
    // Outside the rectangle the lightmap keeps the level's texels.
    for (auto xy : {std::pair<int, int>{3, 8}, {6, 8}, {4, 11}, {100, 100}})
      EXPECT_TRUE(gfNear(mfAt(t, xy.first, xy.second), kBase[0], kBase[1], kBase[2], 0));
  }
  // The same colour twice: no rebuild, the same texels.
  std::vector<uint8_t> before = mfTexels(lm);
  mfRestyle(0, 0, 0);
  EXPECT_EQ(mfTexels(lm), before);
  // The main context is current again: the frame still draws.
  mfDrawFrame(kBlack);
  EXPECT_TRUE(gfNear(mfPixel(2, 2), 0, 0, 0));
}

// A level of three lightmaps, a room on each (texels that differ from
// lightmap to lightmap and from texel to texel), each room's floor with a
// style: each lightmap texture holds its own lightmap's texels as the level
// loads, after its floor's style is set and put back (from its own
// lightmap's texels), and after the textures are reloaded (a device reset).
TEST_P(LightmapPasses, EachLightmapComesFromItsOwnPlaceInTheLevelsData)
{
  const SPassCase &c = GetParam();
  if (!c.mbPbuffers)
    mfSetVar("GL_ARB_pbuffer", "0");
  ASSERT_TRUE(mfOpen("KorGL.OpenGL32"));
  mfSetVar("r_MapOverbrightBits", "0");
  SLevelDesc d;
  for (int i = 0; i < 3; i++) {
    std::vector<uint8_t> lightmap(128 * 128 * 3);
    for (int y = 0; y < 128; y++)
      for (int x = 0; x < 128; x++)
        for (int k = 0; k < 3; k++)
          lightmap[3 * (y * 128 + x) + k] = (uint8_t)(x * 37 + y * 101 + k * 50 + i * 90);
    d.mLightmaps.push_back(lightmap);
    d.mRooms.push_back(gfLevelRoom("room" + std::to_string(i), {300.0f * i, 0, 0}, {300.0f * i + 256, 256, 128},
                                   "T/wall", "T/floor", "T/ceil"));
    d.mRooms.back().mLightmap = i;
    SLevelStyle st;
    st.mStyle = kStyle;
    st.mX = 4, st.mY = 8, st.mWidth = 2, st.mHeight = 3;
    memcpy(st.mRGB, kStyleRGB, 3);
    d.mRooms.back().mFloorStyles.push_back(st);
  }
  CModelBsp *w = mfLoadLevel("three.dlv", d);
  ASSERT_TRUE(w && w->mbLoaded) << host().mLog.mfAll();
  ASSERT_EQ(w->mNumLightmaps, 3);
  EXPECT_EQ(gPBuffer != nullptr, c.mbPbuffers);
  gRenderFrame.mpLightStyles = mTable;
  // Every texel of lightmap n, within the pass's rounding.
  auto expectOwn = [&](int n, const char *when) {
    const std::vector<uint8_t> t = mfTexels(gLightmaps[n]);
    int wrong = 0, firstX = -1, firstY = -1;
    for (int y = 0; y < 128; y++)
      for (int x = 0; x < 128; x++) {
        const uint8_t *want = &d.mLightmaps[(size_t)n][3 * (y * 128 + x)];
        if (!gfNear(mfAt(t, x, y), want[0], want[1], want[2], c.mTolerance) && wrong++ == 0)
          firstX = x, firstY = y;
      }
    EXPECT_EQ(wrong, 0) << "lightmap " << n << " " << when << ", first at " << firstX << ", " << firstY;
  };
  for (int n = 0; n < 3; n++)
    expectOwn(n, "as loaded");
  int styled = 0;
  for (int i = 0; i < w->mNumSurfaces; i++) {
    if (w->mSurfaces[i].mNumStyles == 0)
      continue;
    mpStyled = &w->mSurfaces[i];
    ASSERT_EQ(mpStyled->mLightmap, styled);
    mfRestyle(1, 1, 1);
    mfRestyle(0, 0, 0);
    expectOwn(mpStyled->mLightmap, "after its style");
    styled++;
  }
  EXPECT_EQ(styled, 3);
  mpR->mfFreeResources(0);
  mpR->mfReloadTextures();
  for (int n = 0; n < 3; n++)
    expectOwn(n, "reloaded");
}

INSTANTIATE_TEST_SUITE_P(Passes, LightmapPasses,
                         ::testing::Values(SPassCase{"Device", true, 2}, SPassCase{"Processor", false, 0}),
                         [](const ::testing::TestParamInfo<SPassCase> &i) { return std::string(i.param.mWhat); });

// A style back at black leaves the rectangle with the level's own texels,
// each in its place (neighbours differ by far more than the pass's
// rounding), on the first level and on a second one with other texels.
TEST_F(Lightmaps, RestyledRectangleStartsAgainFromItsLevelsTexels)
{
  ASSERT_TRUE(mfOpen("KorGL.OpenGL32"));
  mfSetVar("r_MapOverbrightBits", "0");
  for (int level = 0; level < 2; level++) {
    SCOPED_TRACE(level);
    std::vector<uint8_t> lightmap(128 * 128 * 3);
    for (int y = 0; y < 128; y++)
      for (int x = 0; x < 128; x++)
        for (int k = 0; k < 3; k++)
          lightmap[3 * (y * 128 + x) + k] = (uint8_t)(x * 37 + y * 101 + k * 50 + level * 90);
    mpStyled = nullptr;
    CModelBsp *w = mfLoad(level ? "other.dlv" : "lit.dlv", lightmap);
    ASSERT_TRUE(w && w->mbLoaded && mpStyled && gPBuffer) << host().mLog.mfAll();
    const STexPic *lm = gLightmaps[mpStyled->mLightmap];
    mfRestyle(1, 1, 1);
    mfRestyle(0, 0, 0);
    const std::vector<uint8_t> t = mfTexels(lm);
    // The style rectangle is 2 x 3 texels at (4, 8).
    for (int y = 8; y < 11; y++)
      for (int x = 4; x < 6; x++) {
        const uint8_t *want = &lightmap[3 * (y * 128 + x)];
        std::vector<uint8_t> p = mfAt(t, x, y);
        EXPECT_TRUE(gfNear(p, want[0], want[1], want[2], 2))
            << x << ", " << y << ": " << (int)p[0] << " " << (int)p[1] << " " << (int)p[2] << " for "
            << (int)want[0] << " " << (int)want[1] << " " << (int)want[2];
      }
  }
}

// Rooms whose floors all carry a style over the whole lightmap: the level
// keeps no more packed texels than its lightmaps hold, and every floor still
// starts again from the level's texels.
TEST_F(Lightmaps, SharedWholeLightmapStylesKeepNoMoreThanTheLightmaps)
{
  ASSERT_TRUE(mfOpen("KorGL.OpenGL32"));
  mfSetVar("r_MapOverbrightBits", "0");
  std::vector<uint8_t> lightmap(128 * 128 * 3);
  for (size_t i = 0; i < lightmap.size(); i++)
    lightmap[i] = (uint8_t)(i * 7 + i / 384);
  SLevelDesc d;
  d.mLightmaps.push_back(lightmap);
  for (int i = 0; i < 3; i++) {
    d.mRooms.push_back(gfLevelRoom("room" + std::to_string(i), {300.0f * i, 0, 0}, {300.0f * i + 256, 256, 128},
                                   "T/wall", "T/floor", "T/ceil"));
    SLevelStyle st;
    st.mStyle = kStyle;
    st.mWidth = st.mHeight = 128;
    d.mRooms.back().mFloorStyles.push_back(st);
  }
  CModelBsp *w = mfLoadLevel("rooms.dlv", d);
  ASSERT_TRUE(w && w->mbLoaded && gPBuffer) << host().mLog.mfAll();
  gRenderFrame.mpLightStyles = mTable;
  EXPECT_LE(w->mUnstyledTexels.Num(), w->mNumLightmaps * 128 * 128 * 4);
  int styled = 0;
  for (int i = 0; i < w->mNumSurfaces; i++) {
    if (w->mSurfaces[i].mNumStyles == 0)
      continue;
    SCOPED_TRACE(i);
    styled++;
    mpStyled = &w->mSurfaces[i];
    mfRestyle(1, 1, 1);
    mfRestyle(0, 0, 0);
    const std::vector<uint8_t> t = mfTexels(gLightmaps[mpStyled->mLightmap]);
    for (auto xy : {std::pair<int, int>{0, 0}, {1, 0}, {0, 1}, {77, 45}, {127, 127}}) {
      const uint8_t *want = &lightmap[3 * (xy.second * 128 + xy.first)];
      EXPECT_TRUE(gfNear(mfAt(t, xy.first, xy.second), want[0], want[1], want[2], 2)) << xy.first << ", " << xy.second;
    }
  }
  EXPECT_EQ(styled, 3);
}

TEST_F(Lightmaps, LightmappedQuadShowsTheRestyledTexelAfterBatchStart)
{
  CModelBsp *w = mfOpenAndLoad("KorGL.OpenGL32");
  ASSERT_TRUE(w && w->mbLoaded && mpStyled) << host().mLog.mfAll();
  SEffector *ef = mfEffector("lit", {GS_DEPTHWRITE}, ES_Opaque, 1);
  ef->mLayers[0].mfAddTexLayers(1);
  STexLayer *unit = ef->mLayers[0].mTexLayers[1];
  unit->mpTexPic = gLightmaps[mpStyled->mLightmap];
  unit->mbLightmap = 1;
  unit->mColorOp = ECO_Modulate;
  unit->eGenTC = EGTC_Shared;
  CTestGeometry *g = mfElement();
  const uint8_t white[4] = {255, 255, 255, 255};
  g->mfAddQuad(100, -50, -37.5f, 50, 37.5f, white);
  // Every corner samples the centre of texel (5, 9), inside the rectangle.
  for (STestVert &v : g->mVerts)
    v.s2 = 5.5f / 128, v.t2 = 9.5f / 128;
  mfObject(ef, g);
  mTable[4 * kStyle] = 1, mTable[4 * kStyle + 1] = 1, mTable[4 * kStyle + 2] = 1;
  CLight::mfCheckSurfaceStyles(mpStyled);
  mfDrawFrame(kBlack);
  std::vector<uint8_t> p = mfPixel(32, 24);
  EXPECT_TRUE(gfNear(p, 120, 90, 80)) << (int)p[0] << " " << (int)p[1] << " " << (int)p[2];
  EXPECT_EQ(gLightStyleChains[mpStyled->mLightmap], nullptr);
}

// After the device pass the main context is current with its own caches:
// the lightmap texture bound there is bound again for real (the pass left
// it bound in the pixel buffer's context), and the additive state the pass
// drew its records with is applied again (the main context still blends as
// the 2D mode set it).
TEST_F(Lightmaps, MainContextDrawsWithItsOwnTextureAndStateAfterTheDevicePass)
{
  CModelBsp *w = mfOpenAndLoad("KorGL.OpenGL32");
  ASSERT_TRUE(w && w->mbLoaded && mpStyled && gPBuffer) << host().mLog.mfAll();
  STexPic *lm = gLightmaps[mpStyled->mLightmap];
  mpR->mfLock(0, 0, 1, 1);
  mpR->mfClearBuffers(3, 0.2f, 0.2f, 0.2f, 1);
  const uint8_t red[4] = {255, 0, 0, 255};
  GLuint redName = mfMakeTexture(1, 1, red);
  mpR->mfBindTexture((int)redName);
  mfRestyle(1, 1, 1);
  // One unstyled texel of the lightmap added over the grey (51) screen.
  SRect dst = {0, 0, 64, 48}, src = {64, 64, 1, 1};
  SColorF white(1, 1, 1, 1);
  EXPECT_EQ(mpR->mfDrawPartialPicForTex(lm, &dst, &src, &white, GS_BLSRC_ONE | GS_BLDST_ONE), 1);
  mpR->mfUnLock();
  glDeleteTextures(1, &redName);
  std::vector<uint8_t> p = mfPixel(32, 24);
  EXPECT_TRUE(gfNear(p, 51 + kBase[0], 51 + kBase[1], 51 + kBase[2])) << (int)p[0] << " " << (int)p[1] << " "
                                                                        << (int)p[2];
  // The pass itself drew what it asked for.
  std::vector<uint8_t> t = mfAt(mfTexels(lm), 4, 8);
  EXPECT_TRUE(gfNear(t, 120, 90, 80, 2)) << (int)t[0] << " " << (int)t[1] << " " << (int)t[2];
}

struct SLostCase
{
  const char *mWhat;
  const char *mDriver;
  const char *mLose; // the driver's switch that loses every pixel buffer
};

class LostPixelBuffers : public Lightmaps, public ::testing::WithParamInterface<SLostCase>
{
};

TEST_P(LostPixelBuffers, AreMadeAgainAndDrawTheStyles)
{
  const SLostCase &c = GetParam();
  CModelBsp *w = mfOpenAndLoad(c.mDriver);
  ASSERT_TRUE(w && w->mbLoaded && mpStyled && gPBuffer) << host().mLog.mfAll();
  typedef void (*TLose)();
  auto lose = reinterpret_cast<TLose>(GetProcAddress(mpR->mGLC.mhLibHandle, c.mLose));
  ASSERT_TRUE(lose);
  HPBUFFERARB old = gPBuffer->mhPBuffer;
  // Not lost: the next upload keeps it.
  gLightUploader->mfBeginUpload(w);
  gLightUploader->mfEndUpload();
  EXPECT_EQ(gPBuffer->mhPBuffer, old);
  lose();
  if (mRec.mLib)
    mRec.ClearCalls();
  gLightUploader->mfBeginUpload(w);
  gLightUploader->mfEndUpload();
  EXPECT_NE(gPBuffer->mhPBuffer, old);
  if (mRec.mLib) {
    EXPECT_EQ(mRec.CountCalls("wglDestroyPbufferARB"), 1);
    EXPECT_EQ(mRec.CountCalls("wglCreatePbufferARB"), 1);
    EXPECT_EQ(mRec.CountCalls("wglShareLists"), 1);
  }
  mfRestyle(1, 1, 1);
  std::vector<uint8_t> p = mfAt(mfTexels(gLightmaps[mpStyled->mLightmap]), 4, 8);
  EXPECT_TRUE(gfNear(p, 120, 90, 80, 2)) << (int)p[0] << " " << (int)p[1] << " " << (int)p[2];
}

INSTANTIATE_TEST_SUITE_P(Drivers, LostPixelBuffers,
                         ::testing::Values(SLostCase{"Mesa", "KorGL.OpenGL32", "KorDrvLosePbuffers"},
                                           SLostCase{"Recorder", "KorGL.GLRecorder", "KorRecLosePbuffers"}),
                         [](const ::testing::TestParamInfo<SLostCase> &i) { return std::string(i.param.mWhat); });

} // namespace
