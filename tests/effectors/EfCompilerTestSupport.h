// Fixture of the compiler tests: a texture manager that records every texture
// operation, can be told which names are missing (default texture, flagged
// FT_DEFAULT) or give nothing at all, and which source sizes a name has; and
// a compile of one effector body at a time.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "EfCompiler.h"
#include "EfTestSupport.h"
#include "Random.h"

class CCompilerRenderer : public CRecordingRenderer
{
public:
  struct SCall
  {
    std::string mOp; // "load", "pal" or "create"
    std::string mName;
    uint32_t mFlags;
    int mUser;
    int mType;
    int mWidth, mHeight;
  };
  std::vector<SCall> mCalls;
  std::set<std::string> mMissing;
  std::set<std::string> mNull;
  // Source and upload sizes by name (width, height).
  std::map<std::string, std::pair<int, int>> mSizes;

  STexPic *mfGive(const char *name, int type)
  {
    std::string n = name ? name : "";
    if (mNull.count(n))
      return nullptr;
    STexPic *t = mfTexture(n, type);
    if (mMissing.count(n))
      t->mTexFlags |= FT_DEFAULT;
    auto s = mSizes.find(n);
    if (s != mSizes.end()) {
      t->mSrcWidth = t->mTexWidth = s->second.first;
      t->mSrcHeight = t->mTexHeight = s->second.second;
    }
    return t;
  }
  STexPic *mfLoadTexture(const char *name, uint32_t flags, int user, int type) override
  {
    mCalls.push_back({"load", name ? name : "", flags, user, type, 0, 0});
    return mfGive(name, type);
  }
  STexPic *mfLoadPalTexture(const char *name, uint32_t flags, int *, int user, int type) override
  {
    mCalls.push_back({"pal", name ? name : "", flags, user, type, 0, 0});
    return mfGive(name, type);
  }
  STexPic *mfCreateTexture(const char *name, int w, int h, uint32_t flags, uint8_t *data, int user) override
  {
    mCalls.push_back({"create", name ? name : "", flags, user, 0, w, h});
    // The data must cover the whole upload; touching its last byte lets the
    // sanitizer see a short buffer.
    if (data && w > 0 && h > 0)
      mLastByte = data[(size_t)w * h * 4 - 1];
    return mfGive(name, 0);
  }
  uint8_t mLastByte = 0xff;
};

class CompilerTest : public EffectorTest
{
protected:
  void SetUp() override
  {
    EffectorTest::SetUp();
    mpRenderer.reset(::new CCompilerRenderer());
    mR = static_cast<CCompilerRenderer *>(mpRenderer.get());
    mR->mpWhiteTexture = mR->mfTexture("T00/white");
    mR->mpNoTexture = mR->mfTexture("T00/notex");
    gRenderer = mR;
    gbBGRA = 0;
    memset(&gEfCompilerOps, 0, sizeof(gEfCompilerOps));
    sfResetSky();
    gfSRand(1);
    // The table's storage; the script folders are empty.
    CEffector::mfInit();
    mR->mCalls.clear();
  }
  void TearDown() override
  {
    memset(&gEfCompilerOps, 0, sizeof(gEfCompilerOps));
    gbBGRA = 0;
    sfResetSky();
    EffectorTest::TearDown();
  }
  static void sfResetSky()
  {
    CEffector::mbSkyBoxPending = 0;
    memset(CEffector::mSkyBox, 0, sizeof(CEffector::mSkyBox));
    memset(CEffector::mSkyPointColors, 0, sizeof(CEffector::mSkyPointColors));
    memset(CEffector::mSkyCornerColors, 0, sizeof(CEffector::mSkyCornerColors));
    memset(CEffector::mSkySmoothCornerColors0, 0, sizeof(CEffector::mSkySmoothCornerColors0));
    memset(CEffector::mSkySmoothCornerColors1, 0, sizeof(CEffector::mSkySmoothCornerColors1));
    memset(&CEffector::mSkyBorderColor, 0, sizeof(CEffector::mSkyBorderColor));
    memset(&CEffector::mSkyTessPoint, 0, sizeof(CEffector::mSkyTessPoint));
    CEffector::mSkySmoothZone0 = CEffector::mSkySmoothZone1 = 0;
    CEffector::mSkySmoothLayersMask = 0;
  }

  // Compiles one body into a new effector of that kind; the log holds only
  // what this compile wrote.
  SEffector *mfCompile(const std::string &body, int kind = EEF_System, const char *name = "Test")
  {
    SEffector *ef = CEffector::mfAlloc(kind, -1);
    EXPECT_NE(ef, nullptr);
    if (!ef)
      return nullptr;
    snprintf(ef->mName, sizeof(ef->mName), "%s", name);
    std::vector<char> text(body.begin(), body.end());
    text.push_back(0);
    host().mLog.mEntries.clear();
    mR->mCalls.clear();
    return CEffector::mfCompile(ef, text.data());
  }

  // The first unit of a layer.
  static STexLayer *sfUnit(SEffector *ef, int layer = 0)
  {
    if (!ef || layer >= ef->mLayers.Num() || ef->mLayers[layer].mTexLayers.Num() < 1)
      return nullptr;
    return ef->mLayers[layer].mTexLayers[0];
  }

  CCompilerRenderer *mR = nullptr;
};

// One effector body and what it must compile into.
struct SCompileCase
{
  const char *mBody;
  std::function<void(SEffector *)> mCheck;
  // The one level-3 message expected, or null for none.
  const char *mMessage;
};
