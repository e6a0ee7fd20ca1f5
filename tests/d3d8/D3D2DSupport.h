// The Direct3D renderer on a drawing device, in a frame's 2D state, for the
// picture, video and lightmap tests: textures made from texels given in the
// texture's byte order (B, G, R, A), and the back buffer read as R, G, B.
#pragma once

#include <array>
#include <cstdlib>
#include <vector>

#include "D3DTestSupport.h"
#include "TexturesD3D.h"
#include "VideoSurfD3D.h"

typedef std::vector<uint8_t> TBytes;
typedef std::array<int, 3> TRGB;

// A texel in the texture's byte order from R, G, B, A.
inline void gfPutTexel(TBytes &t, int i, int r, int g, int b, int a = 255)
{
  t[4 * i] = (uint8_t)b, t[4 * i + 1] = (uint8_t)g, t[4 * i + 2] = (uint8_t)r, t[4 * i + 3] = (uint8_t)a;
}

class D3D2DTest : public D3DTest
{
protected:
  void SetUp() override
  {
    D3DTest::SetUp();
    KorD3DSetDrawing(1);
    ASSERT_EQ(mfSetRes(), 1) << host().mLog.mfAll();
    gfInitTexColumns();
    // Slot 0 holds the no-texture, as the default textures leave it.
    STexPic *none = mfQuadrants("T00/notex");
    ASSERT_TRUE(none && none->mNumber == 0);
    ASSERT_EQ(mpR->mfLock(0, 0, 0, 0), 1);
  }
  void TearDown() override
  {
    if (mpR) {
      if (mpR->mpDevice)
        mpR->mpDevice->EndScene();
      mpR->mfReleaseTexSurfs();
      gfReleaseVideoSurfD3D();
      gfFreeD3DTextures();
    }
    D3DTest::TearDown();
  }
  // A texture of w x h texels without mips, from texels in its byte order.
  STexPic *mfTexture(const char *name, int w, int h, TBytes texels)
  {
    return D3D_CreateTexture(name, w, h, FT_NOMIPS, texels.data(), 0);
  }
  // 8 x 8 texels, opaque quadrants: red top left, green top right, blue
  // bottom left, white bottom right.
  STexPic *mfQuadrants(const char *name)
  {
    TBytes t(8 * 8 * 4);
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 8; x++) {
        int q = (y >= 4) * 2 + (x >= 4);
        static const int kColor[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
        gfPutTexel(t, y * 8 + x, kColor[q][0], kColor[q][1], kColor[q][2]);
      }
    return mfTexture(name, 8, 8, t);
  }
  // The back buffer as drawn so far, R, G, B at a pixel.
  TRGB mfPixel(int x, int y)
  {
    std::vector<int> c = mfBackBufferRGB(x, y);
    return {c[0], c[1], c[2]};
  }
  static bool sNear(const TRGB &a, const TRGB &b, int tolerance = 2)
  {
    for (int k = 0; k < 3; k++)
      if (std::abs(a[k] - b[k]) > tolerance)
        return false;
    return true;
  }
};

#define EXPECT_RGB_NEAR(expect, actual)                                                                          \
  do {                                                                                                         \
    TRGB e_ = (expect), a_ = (actual);                                                                         \
    EXPECT_TRUE(D3D2DTest::sNear(e_, a_)) << "expected " << e_[0] << "," << e_[1] << "," << e_[2] << " got "   \
                                          << a_[0] << "," << a_[1] << "," << a_[2];                            \
  } while (0)
