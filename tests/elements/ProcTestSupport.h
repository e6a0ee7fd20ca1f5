// What the procedure tests share: a renderer that records the upload and bind
// slots, and an 8-bit source texture built in memory.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "../frontend/FakeRender.h"
#include "EfRecords.h"
#include "TestHost.h"
#include "TexPic.h"
#include "TexProcedure.h"

// Records the two slots the upload uses.
class CRecordingRender : public CFakeRender3D
{
public:
  struct SUpload
  {
    STexPic *mTex;
    int mWidth, mHeight, mUnit, mPaletted;
    std::vector<uint32_t> mTexels;
  };
  std::vector<SUpload> mUploads;
  std::vector<std::pair<int, int>> mBinds;
  int mfUploadTexImage(STexPic *tex, uint8_t *data, int width, int height, int, int unit, int paletted) override
  {
    SUpload u{tex, width, height, unit, paletted, {}};
    if (paletted)
      u.mTexels.assign(data, data + width * height);
    else
      u.mTexels.assign((uint32_t *)data, (uint32_t *)data + width * height);
    mUploads.push_back(u);
    return 1;
  }
  void mfBindTexNum(int apiName, int unit) override { mBinds.push_back({apiName, unit}); }
  // Textures the glass asks for by name.
  std::vector<std::pair<std::string, STexPic *>> mPalTextures;
  std::vector<std::string> mLoadedPalNames;
  STexPic *mfLoadPalTexture(const char *name, uint32_t, int *, int, int) override
  {
    mLoadedPalNames.push_back(name ? name : "");
    for (const auto &t : mPalTextures)
      if (name && t.first == name)
        return t.second;
    return nullptr;
  }
};

// An 8-bit texture with its palette, texels (x * 7 + y * 13) & 255 unless
// filled otherwise.
struct SProcTexture
{
  std::vector<uint8_t> mTexels;
  uint32_t mPalette[256];
  STexPic mPic{};
  STexLayer mLayer{};

  SProcTexture(int w, int h, int apiName = 42)
  {
    mTexels.resize((size_t)w * h);
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++)
        mTexels[(size_t)y * w + x] = (uint8_t)((x * 7 + y * 13) & 255);
    for (int i = 0; i < 256; i++)
      mPalette[i] = 0xFF000000u | (uint32_t)i * 0x010101u;
    mPic.mTexWidth = w;
    mPic.mTexHeight = h;
    mPic.mAPIName = apiName;
    mPic.mpPalette = (uint8_t *)mPalette;
    mPic.mpPixels = mTexels.data();
    mLayer.mpTexPic = &mPic;
  }
  SProcTexture(const SProcTexture &) = delete;
  SProcTexture &operator=(const SProcTexture &) = delete;
};

// A fresh host with the recording renderer installed; every procedure is
// cleared afterwards and nothing may be left allocated.
class ProcTest : public HostTest
{
protected:
  void SetUp() override
  {
    HostTest::SetUp();
    mSaved = gRenderer;
    gRenderer = &mRender;
  }
  void TearDown() override
  {
    gRenderer = mSaved;
    CTexProcedure::mfClearAll();
    EXPECT_EQ(host().mMemory.mfLiveBlocks(), 0u) << host().mMemory.mfReport();
    HostTest::TearDown();
  }
  // The texts logged at level 3, in order.
  std::vector<std::string> mfLevel3() const
  {
    std::vector<std::string> out;
    for (auto &e : mpHost->mLog.mEntries)
      if (e.mKind == CHostLog::LK_Log && e.mLevel == 3)
        out.push_back(e.mText);
    return out;
  }
  // The assertion message of that expression and module; the line is where
  // the check sits, so only its being a number is checked.
  bool mfAsserted(const std::string &expr, const std::string &module) const
  {
    const std::string head = "Assert: Druvo fatal error <" + expr + ">. Module: <" + module + ">. Line: ";
    for (auto &e : mpHost->mLog.mEntries)
      if (e.mKind == CHostLog::LK_Error && e.mText.size() > head.size() && e.mText.compare(0, head.size(), head) == 0 &&
          e.mText.find_first_not_of("0123456789", head.size()) == std::string::npos)
        return true;
    return false;
  }
  CRecordingRender mRender;
  CRender3D *mSaved = nullptr;
};
