// The sample world's light on pixels, through both packages: the computed
// lightmaps are brighter near their lamp than far from it, and the styled
// lamps' light moves with the host's light styles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ViewFrame.h"
#include "Viewer.h"

namespace
{

class WorldLight : public TViewSessionTest<::testing::TestWithParam<const char *>>
{
protected:
  void SetUp() override
  {
    TViewSessionTest::SetUp();
    gfOpenView(mpViewer, mpHost, GetParam(), VD_Mesa, 48, 36, "sample.dlv");
  }

  // The mean brightness (R + G + B) of the frame, looking straight down
  // from just above the floor with a narrow view: the floor alone.
  int mfFloorBrightness(float x, float y, float z, float time)
  {
    SViewCamera camera;
    camera.mPos[0] = x, camera.mPos[1] = y, camera.mPos[2] = z;
    camera.mAngles[0] = 90;
    camera.mFovX = 30;
    EXPECT_TRUE(mpViewer->mfDrawFrame(camera, time, false));
    std::vector<uint8_t> frame;
    int w = 0, h = 0;
    EXPECT_TRUE(mpViewer->mfReadFrame(&frame, &w, &h));
    long sum = 0;
    for (int j = 0; j < h; j++)
      for (int i = 0; i < w; i++) {
        SRGB c = sPixel(frame, w, i, j);
        sum += c.r + c.g + c.b;
      }
    return w > 0 && h > 0 ? (int)(sum / ((long)w * h)) : 0;
  }
};

} // namespace

// The hall's plank floor under lamp B (416 416 220, radius 420) against its
// corner under the vault (40 470), which no lamp reaches (lamp A, 96 96
// 220, lies 437 away, lamp B 439): the same planks, lit against ambient
// alone (28 26 24 before the map's overbright shift).
TEST_P(WorldLight, TheFloorIsBrighterNearItsLamp)
{
  int nearLamp = mfFloorBrightness(416, 416, 40, 0);
  int corner = mfFloorBrightness(40, 470, 40, 0);
  EXPECT_GT(corner, 0);
  EXPECT_GT(nearLamp, 2 * corner) << nearLamp << " against " << corner;
  // Half-way between, brightness lies between the two.
  int between = mfFloorBrightness(230, 445, 40, 0);
  EXPECT_GT(between, corner);
  EXPECT_LT(between, nearLamp);
}

// Lamp C (640 256 170) carries style 2, which the host pulses: its floor is
// darkest at time 0.75 (0.55 - 0.45 of the style's light) and brightest at
// 0.25 (all of it); with the styles held off the floor keeps the level's
// static light alone at both times.
TEST_P(WorldLight, ThePulsingLampMovesItsLight)
{
  int dark = mfFloorBrightness(640, 100, 40, 0.75f);
  int bright = mfFloorBrightness(640, 100, 40, 0.25f);
  EXPECT_GT(bright, dark + 20) << bright << " against " << dark;
}

INSTANTIATE_TEST_SUITE_P(Packages, WorldLight, ::testing::Values("KorGL", "KorD3D8"));
