// The null renderer for tests of the shared front end, recording the picture
// operations the front end calls.
#pragma once

#include <string>
#include <vector>

#include "NullRender.h"

class CFakeRender3D : public CNullRender3D
{
public:
  struct SPicDraw
  {
    int mNum;
    SRect mDst, mSrc;
    uint32_t mColor, mState;
  };
  std::vector<std::string> mLoadedPics;
  std::vector<SPicDraw> mPicDraws;

  int mfLoadPic(const char *name, int) override
  {
    mLoadedPics.push_back(name ? name : "");
    return 7;
  }
  int mfDrawPartialPicForNum(int num, SRect *dst, SRect *src, uint32_t color, uint32_t state) override
  {
    mPicDraws.push_back({num, *dst, *src, color, state});
    return 1;
  }
};
