// What the procedure tests share: a renderer that records the upload and bind
// slots, and an 8-bit source texture built in memory.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "../frontend/FakeRender.h"
#include "EfRecords.h"
#include "TexPic.h"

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
