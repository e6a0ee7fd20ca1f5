// Shared helpers of the image loader tests: decode bytes through the probe,
// compare pixels.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ImageFile.h"
#include "ImageWriters.h"
#include "TestHost.h"

struct SImageDeleter
{
  void operator()(CImageFile *p) const { delete p; }
};
typedef std::unique_ptr<CImageFile, SImageDeleter> TImage;

inline TImage gfProbe(const TBytes &bytes)
{
  return TImage(gfImageProbe(bytes.empty() ? nullptr : bytes.data(), (int)bytes.size()));
}

// A loader run straight on the bytes (not through the probe).
template <class T> TImage gfDecodeAs(const TBytes &bytes)
{
  return TImage(new ("new") T(bytes.data(), (int)bytes.size()));
}

inline std::vector<uint8_t> gfPixel(const CImageFile &img, int x, int y)
{
  const uint8_t *p = img.mRGBA + 4 * ((size_t)y * img.mWidth + x);
  return {p[0], p[1], p[2], p[3]};
}

inline std::vector<uint8_t> gfRGBA(int r, int g, int b, int a) { return {(uint8_t)r, (uint8_t)g, (uint8_t)b, (uint8_t)a}; }

// True when the image holds exactly the picture's pixels.
inline ::testing::AssertionResult gfSamePixels(const CImageFile *img, const SPicture &pic)
{
  if (!img)
    return ::testing::AssertionFailure() << "no image (error " << gImageError << ": " << gImageErrorText << ")";
  if (img->mWidth != pic.mWidth || img->mHeight != pic.mHeight)
    return ::testing::AssertionFailure() << "size " << img->mWidth << "x" << img->mHeight;
  for (int y = 0; y < pic.mHeight; y++)
    for (int x = 0; x < pic.mWidth; x++)
      for (int c = 0; c < 4; c++) {
        int want = pic.mRGBA[4 * ((size_t)y * pic.mWidth + x) + c];
        int got = img->mRGBA[4 * ((size_t)y * pic.mWidth + x) + c];
        if (want != got)
          return ::testing::AssertionFailure()
                 << "pixel " << x << "," << y << " channel " << c << ": " << got << " want " << want;
      }
  return ::testing::AssertionSuccess();
}

// Every prefix of a file decodes without reading past it, and whatever it
// gives is a whole image or nothing.
inline void gfCheckTruncations(const TBytes &file, int step = 1)
{
  for (size_t n = 0; n < file.size(); n += step) {
    TBytes cut(file.begin(), file.begin() + n);
    TImage img = gfProbe(cut);
    if (img) {
      EXPECT_EQ(gImageError, 0);
      EXPECT_TRUE(img->mRGBA || img->mIndices) << n;
    }
  }
}

class ImageTest : public HostTest
{
protected:
  void SetUp() override
  {
    HostTest::SetUp();
    gImageMaxPixels = IMG_DEFAULT_MAX_PIXELS;
  }
};
