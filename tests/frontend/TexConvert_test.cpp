// The texel conversions of texture loading, each checked texel by texel
// against its definition worked out plainly here: pack-layout data into
// upload order, a loose image into texture-data form with its average, and
// the box mipmap level, over sizes with odd and single sides and data whose
// every byte differs.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "HostMemory.h"
#include "ImageFile.h"
#include "TestHost.h"
#include "TexImage.h"
#include "TexPic.h"

namespace {

typedef std::vector<uint8_t> TBytes;

TBytes sRandomBytes(size_t n, unsigned seed)
{
  std::mt19937 rng(seed);
  TBytes b(n);
  for (uint8_t &v : b)
    v = (uint8_t)rng();
  return b;
}

const int kSides[][2] = {{1, 1}, {3, 5}, {17, 9}, {64, 2}, {1, 33}, {256, 256}};

// Texel i of pack-layout data as bytes 0..3 in upload order.
void sExpectedTexel(int format, const uint8_t *pixels, const uint8_t *palette, size_t i, bool bgra, bool maxAlpha,
                    uint8_t out[4])
{
  uint8_t r, g, b, a;
  if (format == TPF_Indexed) {
    const uint8_t *p = palette + 4 * pixels[i];
    r = p[0], g = p[1], b = p[2];
    a = maxAlpha ? std::max(r, std::max(g, b)) : p[3];
  } else if (format == TPF_RGB) {
    r = pixels[3 * i], g = pixels[3 * i + 1], b = pixels[3 * i + 2], a = 255;
  } else {
    r = pixels[4 * i], g = pixels[4 * i + 1], b = pixels[4 * i + 2], a = pixels[4 * i + 3];
  }
  out[0] = bgra ? b : r;
  out[1] = g;
  out[2] = bgra ? r : b;
  out[3] = a;
}

TEST(TexConvert, UploadOrderTexelByTexel)
{
  CTestHost host;
  const struct
  {
    int mFormat;
    bool mMaxAlpha;
    bool mOpaque; // the palette's or the texels' alpha all 255
  } table[] = {
      {TPF_Indexed, false, false}, {TPF_Indexed, false, true}, {TPF_Indexed, true, false},
      {TPF_RGB, false, true},      {TPF_RGBA, false, false},   {TPF_RGBA, false, true},
  };
  unsigned seed = 1;
  for (const auto &t : table)
    for (const auto &side : kSides)
      for (bool bgra : {false, true}) {
        const int w = side[0], h = side[1];
        const size_t n = (size_t)w * h;
        SCOPED_TRACE(testing::Message() << "format " << t.mFormat << " max alpha " << t.mMaxAlpha << " opaque "
                                        << t.mOpaque << " " << w << "x" << h << " bgra " << bgra);
        const int bytes = t.mFormat == TPF_Indexed ? 1 : t.mFormat == TPF_RGB ? 3 : 4;
        TBytes pixels = sRandomBytes(n * bytes, seed++), palette = sRandomBytes(1024, seed++);
        if (t.mOpaque)
          for (size_t i = 0; i < 256; i++)
            palette[4 * i + 3] = 255;
        if (t.mOpaque && t.mFormat == TPF_RGBA)
          for (size_t i = 0; i < n; i++)
            pixels[4 * i + 3] = 255;
        bool anyAlpha = !t.mOpaque;
        uint32_t *out = gfTexToUploadOrder(t.mFormat, pixels.data(), palette.data(), w, h, bgra, t.mMaxAlpha,
                                           &anyAlpha);
        ASSERT_NE(out, nullptr);
        bool expectAlpha = false;
        int wrong = 0;
        for (size_t i = 0; i < n; i++) {
          uint8_t e[4];
          sExpectedTexel(t.mFormat, pixels.data(), palette.data(), i, bgra, t.mMaxAlpha, e);
          expectAlpha |= e[3] < 255;
          if (memcmp(&out[i], e, 4) && wrong++ < 3)
            ADD_FAILURE() << "texel " << i;
        }
        EXPECT_EQ(anyAlpha, expectAlpha);
        gfHostFree(out);
      }
}

// A loose image: format 0 is the 256-entry RGB palette (alpha 0 at the
// transparent index) then the indices; 2 and 3 the R, G, B (and A) bytes of
// every texel; the average of each of R, G, B over the texels, rounded down.
TEST(TexConvert, ImageToTexDataByteForByte)
{
  CTestHost host;
  const struct
  {
    int mFormat;
    int mBits;
    int mExpected;
  } table[] = {
      {EIF_PCX, 8, TPF_Indexed}, {EIF_GIF, 8, TPF_Indexed}, {EIF_PNG, 24, TPF_RGB},
      {EIF_TGA, 32, TPF_RGBA},   {EIF_BMP, 24, TPF_RGB},    {EIF_RGBA8, 32, TPF_RGBA},
  };
  unsigned seed = 100;
  for (const auto &t : table)
    for (const auto &side : kSides) {
      const int w = side[0], h = side[1];
      const size_t n = (size_t)w * h;
      SCOPED_TRACE(testing::Message() << "image format " << t.mFormat << " " << w << "x" << h);
      CImageFile image;
      ASSERT_TRUE(image.mfAllocPlanes(w, h));
      image.mFormat = t.mFormat;
      image.mBits = t.mBits;
      image.mExtra = 7;
      TBytes rgba = sRandomBytes(4 * n, seed++), indices = sRandomBytes(n, seed++), pal = sRandomBytes(768, seed++);
      memcpy(image.mRGBA, rgba.data(), rgba.size());
      memcpy(image.mIndices, indices.data(), n);
      image.mPalette = new uint8_t[768];
      memcpy(image.mPalette, pal.data(), 768);
      STexData data;
      ASSERT_TRUE(gfImageToTexData(&image, data));
      EXPECT_EQ(data.mFormat, t.mExpected);
      TBytes expect;
      uint64_t sum[3] = {0, 0, 0};
      if (t.mExpected == TPF_Indexed) {
        for (int e = 0; e < 256; e++) {
          expect.insert(expect.end(), pal.begin() + 3 * e, pal.begin() + 3 * e + 3);
          expect.push_back(e == 7 ? 0 : 255);
        }
        expect.insert(expect.end(), indices.begin(), indices.end());
        for (size_t i = 0; i < n; i++)
          for (int c = 0; c < 3; c++)
            sum[c] += pal[3 * (size_t)indices[i] + c];
      } else {
        const int bytes = t.mExpected == TPF_RGB ? 3 : 4;
        for (size_t i = 0; i < n; i++) {
          expect.insert(expect.end(), rgba.begin() + 4 * i, rgba.begin() + 4 * i + bytes);
          for (int c = 0; c < 3; c++)
            sum[c] += rgba[4 * i + c];
        }
      }
      ASSERT_EQ(data.mSize, (int)expect.size());
      EXPECT_EQ(memcmp(data.mpData, expect.data(), expect.size()), 0);
      for (int c = 0; c < 3; c++)
        EXPECT_EQ(data.mAvg[c], (int)(sum[c] / n)) << "channel " << c;
      gfHostFree(data.mpData);
    }
}

// The box level: each texel the four texels of its 2 x 2 block summed and
// divided by 4 (rounded down), byte by byte; a side of 1 takes its texel
// twice; an odd side's last row or column is left out.
TEST(TexConvert, BoxMipLevelTexelByTexel)
{
  const int sides[][2] = {{2, 2}, {4, 4}, {5, 3}, {7, 7}, {1, 8}, {8, 1}, {1, 1}, {33, 17}, {256, 64}};
  unsigned seed = 200;
  for (const auto &side : sides) {
    const int w = side[0], h = side[1];
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    TBytes src = sRandomBytes(4 * (size_t)w * h, seed++);
    const int nw = w > 1 ? w / 2 : 1, nh = h > 1 ? h / 2 : 1;
    std::vector<uint32_t> dst((size_t)nw * nh, 0xDEADBEEF);
    gfMipBox((const uint32_t *)(const void *)src.data(), w, h, dst.data());
    int wrong = 0;
    for (int y = 0; y < nh; y++)
      for (int x = 0; x < nw; x++)
        for (int c = 0; c < 4; c++) {
          int xs[2] = {w > 1 ? 2 * x : 0, w > 1 ? 2 * x + 1 : 0}, ys[2] = {h > 1 ? 2 * y : 0, h > 1 ? 2 * y + 1 : 0};
          int s = 0;
          for (int yy : ys)
            for (int xx : xs)
              s += src[4 * ((size_t)yy * w + xx) + c];
          const uint8_t got = ((const uint8_t *)&dst[(size_t)y * nw + x])[c];
          if (got != s / 4 && wrong++ < 3)
            ADD_FAILURE() << "texel " << x << "," << y << " byte " << c << ": " << (int)got << ", not " << s / 4;
        }
  }
}

// One byte a texel: the channel a flag names (green before red before blue
// before alpha when several are given), else the mean of bytes 0 to 2
// rounded down; an alpha plane is byte 3 of every texel.
TEST(TexConvert, ChannelPlaneTexelByTexel)
{
  CTestHost host;
  const struct
  {
    uint32_t mFlags;
    int mByte; // -1: the mean
  } table[] = {
      {FT_CHANNEL_RED, 0},   {FT_CHANNEL_GREEN, 1}, {FT_CHANNEL_BLUE, 2},
      {FT_CHANNEL_ALPHA, 3}, {0, -1},               {FT_CHANNEL_ALPHA | FT_CHANNEL_RED, 0},
  };
  unsigned seed = 300;
  for (const auto &t : table)
    for (const auto &side : kSides) {
      const int w = side[0], h = side[1];
      SCOPED_TRACE(testing::Message() << "flags " << t.mFlags << " " << w << "x" << h);
      TBytes texels = sRandomBytes(4 * (size_t)w * h, seed++);
      uint8_t *plane = gfExtractChannel((const uint32_t *)(const void *)texels.data(), w, h, t.mFlags);
      ASSERT_NE(plane, nullptr);
      int wrong = 0;
      for (size_t i = 0; i < (size_t)w * h; i++) {
        const uint8_t *p = &texels[4 * i];
        const int expect = t.mByte >= 0 ? p[t.mByte] : (p[0] + p[1] + p[2]) / 3;
        if (plane[i] != expect && wrong++ < 3)
          ADD_FAILURE() << "texel " << i << ": " << (int)plane[i] << ", not " << expect;
      }
      gfHostFree(plane);
    }
}

} // namespace
