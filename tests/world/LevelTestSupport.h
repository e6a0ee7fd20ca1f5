// A level test: a host with a data folder, a renderer whose effector lookup
// hands out recorded effectors by name, and helpers that write a level with
// the level writer and load it through the model registry.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Effector.h"
#include "FakeRender.h"
#include "PackageFolderTest.h"
#include "LevelWriter.h"
#include "Model.h"
#include "ResFile.h"
#include "TestHost.h"
#include "TexPic.h"
#include "RenderBuffer.h"
#include "View.h"
#include "World.h"
#include "WorldElements.h"

// Effectors by name, made on first lookup with 64 x 64 pictures; every
// lookup and release is recorded.
class CLevelRender : public CFakeRender3D
{
public:
  struct SLookup
  {
    std::string mName;
    int mLightmap, mKind, mFlags;
  };
  std::vector<SLookup> mLookups;
  std::vector<SEffector *> mDeleted;
  std::map<std::string, SEffector *> mEffectors;
  // Settings applied to an effector when it is made, by name.
  std::map<std::string, std::function<void(SEffector *)>> mSetup;
  // Names whose next lookups give no effector, with how many to refuse.
  std::map<std::string, int> mRefuse;
  std::vector<STexPic *> mPics;
  int mCount = 0;
  std::vector<std::string> mPrinted;
  int mFlushes = 0;

  int mfPrintText(const char *text, int, int, int) override
  {
    mPrinted.push_back(text);
    return 1;
  }
  // A flush draws and empties the batch.
  void mfRB_End() override
  {
    mFlushes++;
    gRB.mNumVerts = gRB.mNumIndices = 0;
    gRB.mpVerts = gRB.mpVertBase;
  }

  SEffector *mfEfForName(const char *name, int lightmap, int kind, int flags) override
  {
    mLookups.push_back({name, lightmap, kind, flags});
    auto refuse = mRefuse.find(name);
    if (refuse != mRefuse.end() && refuse->second > 0) {
      refuse->second--;
      return nullptr;
    }
    auto it = mEffectors.find(name);
    if (it != mEffectors.end())
      return it->second;
    SEffector *ef = new SEffector();
    snprintf(ef->mName, sizeof(ef->mName), "%s", name);
    ef->mIndex = ++mCount;
    ef->mSortKey = (uint32_t)ef->mIndex << 7;
    ef->mFlags = EF_LIGHTMAPPED;
    auto setup = mSetup.find(name);
    if (setup != mSetup.end())
      setup->second(ef);
    mEffectors[name] = ef;
    CEffector::mNumNormalEfs++;
    return ef;
  }
  void mfEfDelete(SEffector *ef) override
  {
    mDeleted.push_back(ef);
    for (auto it = mEffectors.begin(); it != mEffectors.end(); ++it)
      if (it->second == ef) {
        mEffectors.erase(it);
        delete ef;
        return;
      }
  }
  // A picture of that source size for the effector's first unit.
  void mfGivePicture(SEffector *ef, int w, int h)
  {
    STexPic *p = new STexPic();
    p->mSrcWidth = w;
    p->mSrcHeight = h;
    mPics.push_back(p);
    ef->mLayers.Grow(1);
    memset((void *)&ef->mLayers[ef->mLayers.Num() - 1], 0, sizeof(SEfLayer));
    SEfLayer &l = ef->mLayers[ef->mLayers.Num() - 1];
    l.mfAddTexLayers(1);
    l.mTexLayers[0]->mpTexPic = p;
  }
  void mfClear()
  {
    for (auto &e : mEffectors) {
      for (int i = 0; i < e.second->mLayers.Num(); i++)
        for (int k = 0; k < e.second->mLayers[i].mTexLayers.Num(); k++)
          if (STexLayer *u = e.second->mLayers[i].mTexLayers[k]) {
            // Pictures and sequences are the test's.
            u->mpTexPic = nullptr;
            u->mpSequence = nullptr;
          }
      delete e.second;
    }
    mEffectors.clear();
    for (STexPic *p : mPics)
      delete p;
    mPics.clear();
  }
  ~CLevelRender() override { mfClear(); }
};

class LevelTest : public PackageFolderTest
{
protected:
  void SetUp() override
  {
    HostTest::SetUp();
    mfSetUpFolder("korlevel", "Levels");
    gfResCacheReset();
    gfResetWorldElementStats();
    mpRender = new CLevelRender;
    gRenderer = mpRender;
    CEffector::mNumNormalEfs = 0;
  }
  void TearDown() override
  {
    CModel::mfClearAll();
    EXPECT_EQ(gpWorld, nullptr);
    gfResCacheReset();
    gRenderer = nullptr;
    delete mpRender;
    CEffector::mNumNormalEfs = 0;
    CEffector::mpSkyEf = nullptr;
    CEffector::mSkyBox[0] = nullptr;
    CEffector::mpLightningEf = nullptr;
    CEffector::mLightning.mMap[0] = 0;
    gSystemInfo.mNoVideo = 0;
    gWorldOps = SWorldOps();
    gfSetVariableDefaults();
    PackageFolderTest::TearDown();
  }

  // Two rooms side by side, a pillar in the first, a mesh, a fog pool, a
  // door and an entity: the level most tests read.
  static SLevelDesc mfTwoRooms()
  {
    SLevelDesc d;
    d.mLightmaps.push_back(gfFlatLightmap(100, 50, 20));
    d.mLightmaps.push_back(gfFlatLightmap(10, 20, 30));
    d.mRooms.push_back(gfLevelRoom("hall", {0, 0, 0}, {256, 256, 128}, "T/wall", "T/floor", "T/ceil"));
    d.mRooms.push_back(gfLevelRoom("annex", {256, 0, 0}, {512, 256, 128}, "T/wall", "T/floor", "T/ceil"));
    d.mRooms[1].mLightmap = 1;
    d.mRooms[1].mContents = 0x40000;
    SLevelStyle st;
    st.mStyle = 3;
    st.mX = 4;
    st.mY = 8;
    st.mWidth = 2;
    st.mHeight = 3;
    st.mRGB[0] = 9;
    d.mRooms[0].mFloorStyles.push_back(st);
    d.mPillars.push_back({0, {96, 96, 0}, {160, 160, 128}, "T/pillar"});
    SLevelMesh m;
    m.mRoom = 1;
    m.mTex = "T/mesh";
    m.mPos = {{300, 10, 0}, {340, 10, 0}, {320, 50, 20}};
    m.mNormals = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}};
    m.mColors = {0x11223344u, 0x55667788u, 0x99AABBCCu};
    m.mST = {0, 0, 1, 0, 0.5f, 1};
    m.mIndices = {0, 1, 2};
    d.mMeshes.push_back(m);
    d.mFogs.push_back({"F/pool", {256, 0, 0}, {512, 256, 32}});
    d.mSubModels.push_back({{250, 100, 0}, {262, 140, 96}, "T/door"});
    d.mEntities.push_back({"info_player_start", {64, 64, 16}, ""});
    return d;
  }

  // Writes the level into the levels folder.
  void mfWrite(const std::string &name, const std::vector<SPackMember> &lumps)
  {
    ASSERT_FALSE(lumps.empty());
    ASSERT_TRUE(gfWriteFileBytes(mDir + "/Levels/" + name, gfBuildPack(lumps)));
  }
  void mfWrite(const std::string &name, const SLevelDesc &d)
  {
    std::string error;
    std::vector<SPackMember> lumps = gfBuildLevelLumps(d, &error);
    ASSERT_TRUE(error.empty()) << error;
    mfWrite(name, lumps);
  }
  // Loads a level through the registry; the model whatever came of it.
  CModelBsp *mfLoad(const std::string &name)
  {
    CModel *m = CModel::mfForName(name.c_str(), 1);
    return dynamic_cast<CModelBsp *>(m);
  }
  CModelBsp *mfWriteAndLoad(const SLevelDesc &d, const std::string &name = "test.dlv")
  {
    mfWrite(name, d);
    return mfLoad(name);
  }
  bool mfErrored(const std::string &text) const { return mpHost->mLog.mfHas(CHostLog::LK_Error, text); }
  bool mfLogged(const std::string &text) const { return mpHost->mLog.mfHas(CHostLog::LK_Log, text); }

  CLevelRender *mpRender = nullptr;
};
