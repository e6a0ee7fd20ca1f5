// The Direct3D batch start: the vertex format and the locked buffers, the
// fog layers a fogged batch gets (counts, contents, the drop rule of each
// backend), their release, and the lightmaps with pending styles.
#include <string>

#include "ConsoleVars.h"
#include "D3DBatchSupport.h"
#include "Light.h"
#include "RBStart.h"
#include "World.h"

namespace {

struct SFogCase
{
  const char *name;
  int layers;
  int twoPart, noTess, noFog;
  int fog;                // the key's fog number (the level has volumes 1 and 2)
  uint32_t firstState;    // state word of the effector's first layer
  int firstFogKind;
  bool fogOnly;
  int count;              // layers of the batch
  int batchFog;           // gRB.mFog
  std::vector<int> added; // rgbGen of the appended layers the batch shows
  bool overflow;
};

class BatchStartD3DTest : public D3DBatchTest
{
protected:
  void SetUp() override
  {
    D3DBatchTest::SetUp();
    mpWorld = new CModelBsp;
    mpWorld->mFogs.Grow(3);
    memset((void *)mpWorld->mFogs.mpData, 0, 3 * sizeof(SFogVolume));
    mpWorld->mNumFogs = 3;
    gpWorld = mpWorld;
  }
  void TearDown() override
  {
    gfRB_ReleaseFogLayers();
    gpWorld = nullptr;
    delete mpWorld;
    CV_r_TwoPartFog.mVarInt = CV_r_FogNoTess.mVarInt = CV_r_NoFog.mVarInt = CV_r_ShowNormals.mVarInt = 0;
    D3DBatchTest::TearDown();
  }
  SEffector *mfLayered(const SFogCase &c)
  {
    std::vector<uint32_t> states((size_t)c.layers, RS_OPAQUE);
    states[0] = c.firstState;
    SEffector *ef = mfEffector(c.name, states);
    ef->mLayers[0].mFogKind = c.firstFogKind;
    if (c.fogOnly)
      ef->mFlags |= EF_FOGONLY;
    return ef;
  }
  void mfSetFogVars(const SFogCase &c)
  {
    CV_r_TwoPartFog.mVarInt = c.twoPart;
    CV_r_FogNoTess.mVarInt = c.noTess;
    CV_r_NoFog.mVarInt = c.noFog;
  }
  // The batch's layers: the effector's (or copies sharing their units), then
  // the appended ones with the expected generators and states.
  void mfCheckLayers(SEffector *ef, const SFogCase &c)
  {
    ASSERT_EQ(gRB.mNumLayers, c.count);
    EXPECT_EQ(gRB.mFog, c.batchFog);
    EXPECT_EQ(gRB.mpFog, c.batchFog ? &mpWorld->mFogs[c.batchFog] : nullptr);
    int own = c.count - (int)c.added.size();
    for (int i = 0; i < own; i++) {
      EXPECT_EQ(gRB.mpLayers[i].mState, ef->mLayers[i].mState) << i;
      EXPECT_EQ(gRB.mpLayers[i].mTexLayers[0], ef->mLayers[i].mTexLayers[0]) << i;
      EXPECT_FALSE(gfRB_IsBufferFogLayer(&gRB.mpLayers[i])) << i;
    }
    for (size_t k = 0; k < c.added.size(); k++) {
      SCOPED_TRACE(k);
      const SEfLayer &l = gRB.mpLayers[own + (int)k];
      EXPECT_TRUE(gfRB_IsBufferFogLayer(&l));
      EXPECT_EQ(l.mRGBGen, c.added[k]);
      // FogAlpha 8 -> alpha 9 and 0x65; OneMinusFog 9 -> 10, 0x13; FogColor 10 -> 11, 0x22.
      EXPECT_EQ(l.mAlphaGen, c.added[k] + 1);
      EXPECT_EQ(l.mState, c.added[k] == 8 ? 0x65u : c.added[k] == 9 ? 0x13u : 0x22u);
      EXPECT_EQ(l.mCloudsSpeed, 1.0f);
      EXPECT_EQ(l.mpRGBWave, nullptr);
      ASSERT_EQ(l.mTexLayers.Num(), 1);
      EXPECT_EQ(l.mTexLayers[0]->mpTexPic, mpR->mpWhiteTexture);
      EXPECT_EQ(l.mTexLayers[0]->eGenTC, 0);
      EXPECT_EQ(l.mTexLayers[0]->mColorOp, 1);
    }
    EXPECT_EQ(mfLogHas("overflowed Effector layer in Effector '" + std::string(c.name) + "'\n"), c.overflow);
  }

  CModelBsp *mpWorld = nullptr;
};

const uint32_t kBlend = 0x65;

TEST_F(BatchStartD3DTest, FogLayersOfAFoggedBatch)
{
  const SFogCase cases[] = {
      {"one", 1, 0, 0, 0, 1, RS_OPAQUE, 0, false, 2, 1, {8}, false},
      {"two", 1, 1, 0, 0, 2, RS_OPAQUE, 0, false, 3, 2, {9, 10}, false},
      {"thirty", 30, 0, 0, 0, 1, RS_OPAQUE, 0, false, 31, 1, {8}, false},
      {"thirtyTwo", 30, 1, 0, 0, 1, RS_OPAQUE, 0, false, 30, 1, {}, true},
      {"twentyNineTwo", 29, 1, 0, 0, 1, RS_OPAQUE, 0, false, 31, 1, {9, 10}, false},
      {"thirtyOne", 31, 0, 0, 0, 1, RS_OPAQUE, 0, false, 31, 1, {}, true},
      {"forty", 40, 0, 0, 0, 1, RS_OPAQUE, 0, false, 40, 1, {}, true},
      {"noTess", 2, 0, 1, 0, 1, RS_OPAQUE, 0, false, 2, 1, {}, false},
      {"noFog", 2, 0, 0, 1, 1, RS_OPAQUE, 0, false, 2, 0, {}, false},
      {"unfogged", 2, 0, 0, 0, 0, RS_OPAQUE, 0, false, 2, 0, {}, false},
      {"noSuchVolume", 2, 0, 0, 0, 3, RS_OPAQUE, 0, false, 2, 0, {}, false},
      // The blended first layer fades itself: the last layer goes.
      {"fades", 2, 0, 0, 0, 1, kBlend, 1, false, 2, 1, {}, false},
      {"fadesTwo", 2, 1, 0, 0, 1, kBlend, 3, false, 3, 1, {9}, false},
      // Nothing appended on overflow: the effector keeps all its own layers.
      {"fadesOverflow", 31, 0, 0, 0, 1, kBlend, 2, false, 31, 1, {}, true},
      {"fadesTwoOverflow", 30, 1, 0, 0, 1, kBlend, 1, false, 30, 1, {}, true},
      // Only kinds 1 to 3 fade a layer; another word there fogs it as any layer.
      {"fadesKind5", 2, 0, 0, 0, 1, kBlend, 5, false, 3, 1, {8}, false},
      {"fadesCloudsDepth", 2, 0, 0, 0, 1, kBlend, 0x43480000, false, 3, 1, {8}, false},
      {"fadesFogOnly", 2, 0, 0, 0, 1, kBlend, 1, true, 3, 1, {8}, false},
      {"opaqueKind", 2, 0, 0, 0, 1, RS_OPAQUE, 1, false, 3, 1, {8}, false},
      {"fadesNoTess", 2, 0, 1, 0, 1, kBlend, 1, false, 2, 1, {}, false},
  };
  for (const SFogCase &c : cases) {
    SCOPED_TRACE(c.name);
    host().mLog.mEntries.clear();
    SEffector *ef = mfLayered(c);
    mfSetFogVars(c);
    // The batch before was flushed: its buffers were given back.
    gfRB_UnlockBuffers();
    gfRB_Start(ef, c.fog);
    mfCheckLayers(ef, c);
    EXPECT_EQ(gRB.mpEffector, ef);
    EXPECT_EQ(host().mLog.mfCount(CHostLog::LK_Error), 0) << host().mLog.mfAll();
  }
}

TEST_F(BatchStartD3DTest, OpenGLDropRuleAppendsFewer)
{
  const SFogCase cases[] = {
      {"glFades", 2, 0, 0, 0, 1, kBlend, 1, false, 2, 1, {}, false},
      {"glFadesTwo", 2, 1, 0, 0, 1, kBlend, 3, false, 3, 1, {9}, false},
      // Nothing appended: the effector keeps all its layers.
      {"glFadesOverflow", 31, 0, 0, 0, 1, kBlend, 2, false, 31, 1, {}, true},
      // Only kinds 1-3 fade a layer there.
      {"glKind5", 2, 0, 0, 0, 1, kBlend, 5, false, 3, 1, {8}, false},
  };
  for (const SFogCase &c : cases) {
    SCOPED_TRACE(c.name);
    host().mLog.mEntries.clear();
    SEffector *ef = mfLayered(c);
    mfSetFogVars(c);
    gfRB_StartLayers(ef, c.fog, RBFD_AppendFewer);
    mfCheckLayers(ef, c);
  }
}

TEST_F(BatchStartD3DTest, NextStartReleasesExactlyTheAppendedLayers)
{
  const SFogCase two = {"released", 3, 1, 0, 0, 1, RS_OPAQUE, 0, false, 5, 1, {9, 10}, false};
  const SFogCase dropped = {"dropped", 3, 1, 0, 0, 1, kBlend, 1, false, 4, 1, {9}, false};
  for (const SFogCase *c : {&two, &dropped}) {
    SCOPED_TRACE(c->name);
    SEffector *ef = mfLayered(*c);
    std::vector<STexLayer *> units;
    for (int i = 0; i < ef->mLayers.Num(); i++)
      units.push_back(ef->mLayers[i].mTexLayers[0]);
    mfSetFogVars(*c);
    size_t before = host().mMemory.mfLiveBlocks();
    gfRB_Start(ef, 1);
    mfCheckLayers(ef, *c);
    // Each appended layer holds a unit and its array (also the one the drop hid).
    EXPECT_EQ(host().mMemory.mfLiveBlocks(), before + 4);
    gfRB_UnlockBuffers();
    gfRB_Start(ef, 0);
    EXPECT_EQ(host().mMemory.mfLiveBlocks(), before);
    EXPECT_EQ(host().mMemory.mBadFrees, 0);
    EXPECT_EQ(gRB.mpLayers, &ef->mLayers[0]);
    ASSERT_EQ(ef->mLayers.Num(), c->layers);
    for (int i = 0; i < ef->mLayers.Num(); i++) {
      ASSERT_EQ(ef->mLayers[i].mTexLayers.Num(), 1);
      EXPECT_EQ(ef->mLayers[i].mTexLayers[0], units[(size_t)i]);
      EXPECT_EQ(ef->mLayers[i].mTexLayers[0]->mpTexPic, mpR->mpWhiteTexture);
    }
    // A 2D start releases them too.
    gfRB_UnlockBuffers();
    gfRB_Start(ef, 1);
    gfRB_UnlockBuffers();
    gfRB_Start2D(ef);
    EXPECT_EQ(host().mMemory.mfLiveBlocks(), before);
    gfRB_UnlockBuffers();
  }
  EXPECT_EQ(host().mLog.mfCount(CHostLog::LK_Error), 0) << host().mLog.mfAll();
}

TEST_F(BatchStartD3DTest, FormatsAndLockedBuffers)
{
  struct Case
  {
    bool screen;
    int format, vertexType, showNormals;
    int stride, colour, coords;
    DWORD fvf;
    int type;
  } cases[] = {
      {false, 0, 0x3, 0, 24, 12, 16, 0x142, 0x3},   {false, 3, 0x3, 0, 36, 24, 28, 0x152, 0x3},
      {false, 1, 0x3, 1, 32, 12, 16, 0x242, 0x23},  {false, 2, 0x23, 1, 40, 12, 16, 0x342, 0x23},
      {false, 0, 0x40, 1, 24, 12, 16, 0x142, 0x40}, {true, 0, 0x3, 0, 32, 16, 24, 0x1C4, 0x3},
  };
  SEffector *ef = mfEffector("formats", {RS_OPAQUE});
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.format) + (c.screen ? " screen" : ""));
    gfRB_UnlockBuffers();
    ef->mVertFormat = c.format;
    ef->mVertexType = c.vertexType;
    CV_r_ShowNormals.mVarInt = c.showNormals;
    gRB.mNumVerts = gRB.mNumIndices = 7;
    gRB.mDLightBits = 1;
    KorD3DSetRecording(1);
    KorD3DClearCalls();
    if (c.screen)
      gfRB_Start2D(ef);
    else
      gfRB_Start(ef, 0);
    const int expectFormat = c.screen ? 4 : c.format;
    EXPECT_EQ(gRB.mCurVertFormat, expectFormat);
    EXPECT_EQ(gRB.mVertStride, c.stride);
    EXPECT_EQ(gRB.mOffsColor, c.colour);
    EXPECT_EQ(gRB.mOffsTC, c.coords);
    EXPECT_EQ(gRB.mFVF, c.fvf);
    EXPECT_EQ(gRB.mVertexType, c.type);
    EXPECT_EQ(gRB.mb2D, c.screen ? 1 : 0);
    EXPECT_EQ(gRB.mNumVerts, 0);
    EXPECT_EQ(gRB.mNumIndices, 0);
    EXPECT_EQ(gRB.mDLightBits, 0u);
    EXPECT_EQ(gRB.mpDrawElement, nullptr);
    EXPECT_EQ(gRB.mpStaticVB, gVertFormatsD3D[expectFormat].mpVB);
    EXPECT_EQ(gRB.mpStaticVB->mbLocked, 1);
    EXPECT_EQ(gRB.mpStaticIB->mbLocked, 1);
    EXPECT_EQ(gRB.mpVerts, gRB.mpStaticVB->mpLocked);
    EXPECT_EQ(gRB.mpVertBase, gRB.mpVerts);
    const std::vector<std::string> locks = {"VB.Lock 0 0 p 0", "IB.Lock 0 0 p 2048"};
    EXPECT_EQ(mfJournal(), locks);
  }
  // Format -1 keeps the current one and locks again.
  gfRB_UnlockBuffers();
  gfRB_SetVertexFormat(-1, ef);
  EXPECT_EQ(gRB.mCurVertFormat, 4);
  EXPECT_EQ(gRB.mpStaticVB->mbLocked, 1);
  EXPECT_EQ(host().mLog.mfCount(CHostLog::LK_Error), 0) << host().mLog.mfAll();
  // A batch left open in another format gives that format's buffer back.
  // The index buffer is every format's: still locked, its lock asserts.
  gfRB_SetVertexFormat(1, ef);
  EXPECT_EQ(gVertFormatsD3D[4].mpVB->mbLocked, 0);
  EXPECT_EQ(gVertFormatsD3D[1].mpVB->mbLocked, 1);
  EXPECT_EQ(gRB.mpStaticIB->mbLocked, 1);
  ASSERT_EQ(host().mLog.mfCount(CHostLog::LK_Error), 1) << host().mLog.mfAll();
  EXPECT_TRUE(mfErrorHas("Assert: Druvo fatal error <!mbLocked>. Module: <StaticIB.h>. Line: 65"));
}

// Records which lightmaps were rebuilt.
class CRecordingLight : public CLight
{
public:
  std::vector<STexPic *> mUpdated;
  void mfUploadBlock(const uint8_t *) override {}
  int mfBeginUpload(CModelBsp *) override { return 0; }
  void mfEndUpload() override {}
  int mfUpdateStyles(STexPic *lightmap) override
  {
    mUpdated.push_back(lightmap);
    return 1;
  }
};

TEST_F(BatchStartD3DTest, PendingStylesOfShownLightmapsAreRebuilt)
{
  CRecordingLight recorder;
  CLight *saved = gLightUploader;
  gLightUploader = &recorder;
  STexPic maps[3];
  memset((void *)maps, 0, sizeof maps);
  maps[0].mLightmapNum = 5;  // pending, shown
  maps[1].mLightmapNum = 6;  // nothing pending
  maps[2].mLightmapNum = -1; // no lightmap number
  SWorldSurface surface;
  memset((void *)&surface, 0, sizeof surface);
  gfClearLightStyleChains();
  gLightStyleChains[5] = &surface;
  gLightStyleChains[7] = &surface; // pending but not shown
  SEffector *ef = mfEffector("styled", {RS_OPAQUE, RS_OPAQUE, RS_OPAQUE, RS_OPAQUE});
  for (int i = 0; i < 3; i++) {
    ef->mLayers[i].mTexLayers[0]->mpTexPic = &maps[i];
    ef->mLayers[i].mTexLayers[0]->mbLightmap = 1;
  }
  // A unit showing a lightmap texture without the lightmap mark is not rebuilt.
  STexPic unmarked;
  memset((void *)&unmarked, 0, sizeof unmarked);
  unmarked.mLightmapNum = 7;
  ef->mLayers[3].mTexLayers[0]->mpTexPic = &unmarked;
  gfRB_Start(ef, 0);
  ASSERT_EQ(recorder.mUpdated.size(), 1u);
  EXPECT_EQ(recorder.mUpdated[0], &maps[0]);
  EXPECT_EQ(gLightStyleChains[5], nullptr);
  EXPECT_EQ(gLightStyleChains[7], &surface);
  gfRB_UnlockBuffers();
  gfRB_Start(ef, 0);
  EXPECT_EQ(recorder.mUpdated.size(), 1u);
  EXPECT_EQ(host().mLog.mfCount(CHostLog::LK_Error), 0) << host().mLog.mfAll();
  gfClearLightStyleChains();
  gLightUploader = saved;
}

} // namespace
