// The null renderer for tests of the shared front end, recording the picture
// operations the front end calls.
#pragma once

#include <string>
#include <vector>

#include "Maths.h"
#include "NullRender.h"

class CFakeRender3D : public CNullRender3D
{
public:
  struct SPicDraw
  {
    int mNum;
    SRect mDst, mSrc;
    SColorF mColor;
    uint32_t mState;
  };
  std::vector<std::string> mLoadedPics;
  std::vector<SPicDraw> mPicDraws;

  int mfLoadPic(const char *name, int) override
  {
    mLoadedPics.push_back(name ? name : "");
    return 7;
  }
  int mfDrawPartialPicForNum(int num, SRect *dst, SRect *src, SColorF *color, uint32_t state) override
  {
    mPicDraws.push_back({num, *dst, *src, color ? *color : SColorF(0, 0, 0, 0), state});
    return 1;
  }
};
