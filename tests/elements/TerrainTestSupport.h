// Terrain fixtures: a renderer that records the texture loads, tile uploads
// and status lines of the terrain, maps written into a temporary terrain
// folder by the tools' writers, and terrains built straight from a height
// function without files.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../frontend/PackageFolderTest.h"
#include "../support/NullRender.h"
#include "../support/TestHost.h"
#include "HostMemory.h"
#include "PackWriter.h"
#include "RETerrain.h"
#include "TerrainWriter.h"
#include "TestTerrain.h"
#include "TexPic.h"
#include "View.h"
#include "WorldWalk.h"

class CTerrainRender : public CNullRender3D
{
public:
  struct SLoad
  {
    std::string mName;
    uint32_t mFlags;
    TSearchPath mTexturesPath;
  };
  struct SReplace
  {
    int mName, mWidth, mHeight;
    std::vector<uint8_t> mData;
    int mCompressedSize;
  };
  std::vector<SLoad> mLoads;
  std::vector<SReplace> mReplaces;
  std::vector<std::string> mLines;
  std::map<std::string, STexPic *> mPics; // what the loads answer; others get a not-found record
  std::vector<STexPic *> mOwned;

  STexPic *mfLoadTexture(const char *name, uint32_t flags, int, int) override
  {
    mLoads.push_back({name, flags, gSystemInfo.mTexturesPath});
    auto it = mPics.find(name);
    if (it != mPics.end())
      return it->second;
    STexPic *p = mfNewPic(1, 1);
    p->mTexFlags = FT_DEFAULT;
    return p;
  }
  int mfReplaceTexture(int apiName, int width, int height, STexPic *tex, uint8_t *data, int size) override
  {
    size_t n = size > 0 ? (size_t)size : (size_t)width * height * 4;
    mReplaces.push_back({apiName, width, height, std::vector<uint8_t>(data, data + n), size});
    (void)tex;
    return 1;
  }
  int mfPrintText(const char *text, int, int, int) override
  {
    mLines.push_back(text);
    return 1;
  }
  // A record with w x h pixels of four bytes in host memory (the terrain
  // frees the cover's pixels itself).
  STexPic *mfNewPic(int w, int h, size_t bytes = 0)
  {
    STexPic *p = new STexPic;
    memset(p, 0, sizeof(*p));
    p->mbLoaded = 1;
    p->mTexWidth = p->mSrcWidth = w;
    p->mTexHeight = p->mSrcHeight = h;
    size_t n = bytes ? bytes : (size_t)w * h * 4;
    p->mpPixels = (uint8_t *)gfHostAlloc(n, "malloc");
    memset(p->mpPixels, 0, n);
    mOwned.push_back(p);
    return p;
  }
  ~CTerrainRender() override
  {
    for (STexPic *p : mOwned) {
      gfHostFree(p->mpPixels);
      delete p;
    }
  }
};

class TerrainTest : public PackageFolderTest
{
protected:
  void SetUp() override
  {
    HostTest::SetUp();
    mfSetUpFolder("korterrain", "Terrain");
    gfResetWorldWalk();
    gfResetTerrainGlobals();
    gTerrainOps = STerrainOps();
    mpRender = new CTerrainRender;
    gRenderer = mpRender;
  }
  void TearDown() override
  {
    for (CRETerrain *t : mTerrains)
      delete t;
    mTerrains.clear();
    gfResetTerrainGlobals();
    gRenderer = nullptr;
    delete mpRender;
    PackageFolderTest::TearDown();
  }

  void mfWrite(const std::string &name, const std::vector<uint8_t> &bytes)
  {
    ASSERT_TRUE(gfWriteFileBytes(mDir + "/Terrain/" + name, bytes));
  }
  void mfWriteText(const std::string &name, const std::string &text)
  {
    mfWrite(name, std::vector<uint8_t>(text.begin(), text.end()));
  }
  // A square map of side cells: heights h(row, column), an empty static map.
  void mfWriteMaps(const std::string &base, int side, const std::function<float(int, int)> &h)
  {
    mfWrite(base + ".hmp", gfWriteHeightMap(side, side, gfTerrainHeights(side, side, h)));
    mfWrite(base + ".stm", std::vector<uint8_t>((size_t)side * side, 0));
  }

  // Compiles the script text into a new terrain.
  CRETerrain *mfCompile(const std::string &script)
  {
    CRETerrain *t = gfNewTerrain();
    mTerrains.push_back(t);
    std::vector<char> text(script.begin(), script.end());
    text.push_back(0);
    EXPECT_EQ(t->mfCompile(nullptr, text.data()), 1);
    return t;
  }

  // A terrain of side x side cells whose grid (borders included) is h(row,
  // column), cut into sectors without files.
  CRETerrain *mfMake(int side, const std::function<float(int, int)> &h, float scale = 1.0f)
  {
    CRETerrain *t = gfTestTerrain(side, h, scale);
    mTerrains.push_back(t);
    return t;
  }

  CTerrainRender *mpRender = nullptr;
  std::vector<CRETerrain *> mTerrains;
};
