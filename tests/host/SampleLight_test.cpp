// The sample world's models and outdoor features as its views show them:
// the pyramid and the figure lit by the level's light grid and the frame's
// lights, the door's planks upright, the terrain filling its place and its
// hill seen from the courtyard, the sun's flares and a round moon.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "LevelWriter.h"
#include "MeshWriter.h"
#include "ModelWriter.h"
#include "PackWriter.h"
#include "TerrainWriter.h"
#include "TexturePatterns.h"
#include "ViewFrame.h"
#include "ViewLines.h"
#include "ViewList.h"

namespace
{

class SampleLight : public CViewSessionTest
{
protected:
  void mfOpen(const char *package, int w, int h)
  {
    mW = w, mH = h;
    gfOpenView(mpViewer, mpHost, package, VD_Mesa, w, h, "sample.dlv");
  }
  // The view's frame n (at n / 30 s), with the view's lights unless told.
  std::vector<uint8_t> mfFrame(const SViewLine &v, int n = 0, bool lights = true)
  {
    SViewCamera camera;
    for (int k = 0; k < 3; k++)
      camera.mPos[k] = v.mPos[k], camera.mAngles[k] = v.mAngles[k];
    mpViewer->mfSetLights(lights ? gfViewLightsOf(v) : std::vector<SViewLight>());
    EXPECT_TRUE(mpViewer->mfDrawFrame(camera, (float)n / 30.0f, false));
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    EXPECT_TRUE(mpViewer->mfReadFrame(&rgba, &w, &h));
    EXPECT_EQ(w, mW);
    EXPECT_EQ(h, mH);
    return rgba;
  }
  // The mean of R + G + B over the 5 x 5 pixels about a world point.
  int mfBrightness(const std::vector<uint8_t> &f, const SViewLine &v, const float *p)
  {
    std::pair<float, float> at = gfViewScreen(v, p[0], p[1], p[2], mW, mH);
    int x0 = (int)lrintf(at.first), y0 = (int)lrintf(at.second), sum = 0;
    EXPECT_TRUE(x0 >= 2 && y0 >= 2 && x0 + 2 < mW && y0 + 2 < mH) << x0 << " " << y0;
    if (!(x0 >= 2 && y0 >= 2 && x0 + 2 < mW && y0 + 2 < mH))
      return 0;
    for (int y = y0 - 2; y <= y0 + 2; y++)
      for (int x = x0 - 2; x <= x0 + 2; x++) {
        SRGB c = sPixel(f, mW, x, y);
        sum += c.r + c.g + c.b;
      }
    return sum / 25;
  }
  // How far apart two frames are about a world point: the channels'
  // differences of their 5 x 5 means, summed.
  int mfApart(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, const SViewLine &v,
              const float *p)
  {
    std::pair<float, float> at = gfViewScreen(v, p[0], p[1], p[2], mW, mH);
    int x0 = (int)lrintf(at.first), y0 = (int)lrintf(at.second), d[3] = {0, 0, 0};
    EXPECT_TRUE(x0 >= 2 && y0 >= 2 && x0 + 2 < mW && y0 + 2 < mH) << x0 << " " << y0;
    if (!(x0 >= 2 && y0 >= 2 && x0 + 2 < mW && y0 + 2 < mH))
      return 0;
    for (int y = y0 - 2; y <= y0 + 2; y++)
      for (int x = x0 - 2; x <= x0 + 2; x++) {
        SRGB c = sPixel(a, mW, x, y), e = sPixel(b, mW, x, y);
        d[0] += c.r - e.r, d[1] += c.g - e.g, d[2] += c.b - e.b;
      }
    return (abs(d[0]) + abs(d[1]) + abs(d[2])) / 25;
  }
  int mW = 0, mH = 0;
};

const char *const kPackages[] = {"KorGL", "KorD3D8"};

// The middle of one side of the sample pyramid (side 64, apex 96 up, at
// 400 400 0 turned 30 degrees): the side whose outward facing points at
// the given angle before the turn (0 along +x).
void sPyramidSide(float facing, float out[3])
{
  const float turn = (facing + 30) * (float)M_PI / 180;
  // A side's middle: a third of the way up from its base edge's middle
  // (32 out) toward the apex.
  out[0] = 400 + cosf(turn) * 32 * 2 / 3;
  out[1] = 400 + sinf(turn) * 32 * 2 / 3;
  out[2] = 32;
}

// Whether a pixel shows the pyramid's green-blue stone.
bool sStone(SRGB c) { return c.g > c.r + 10 && c.b > c.r + 5; }

SRGB sMeanOf(const SPicture &p, int x0, int y0, int w, int h)
{
  long s[3] = {0, 0, 0};
  for (int y = y0; y < y0 + h; y++)
    for (int x = x0; x < x0 + w; x++)
      for (int k = 0; k < 3; k++)
        s[k] += p.mRGBA[4 * ((size_t)y * p.mWidth + x) + k];
  long n = (long)w * h;
  return {(int)(s[0] / n), (int)(s[1] / n), (int)(s[2] / n)};
}

int sRGBSum(SRGB c) { return c.r + c.g + c.b; }

} // namespace

// The dlight view's light (350 412 36, radius 170, orange) stands 50 to 60
// units west of the pyramid: the pyramid's side facing it (the one facing
// -x before the turn) is brighter with the light than without, redder
// most, and by a third or more, through both packages: the light adds
// radius squared x 16 over the distance squared (some 110) to the grid's
// directed light (some 300 long) and turns it toward itself. A model lit
// without the frame's lights, or whose faces face nowhere, shows the same
// either way; a light as far as the grid's directed light outweighed
// (330 420 30, radius 140, some 50) lit the side by a sixth.
TEST_F(SampleLight, TheDynamicLightLightsThePyramidsSideTowardIt)
{
  std::vector<SViewLine> views = gfDemoViewList();
  const SViewLine &v = gfDemoView(views, "dlight");
  ASSERT_EQ(gfViewLightsOf(v).size(), 1u);
  float side[3];
  sPyramidSide(180, side);
  for (const char *package : kPackages) {
    SCOPED_TRACE(package);
    mfOpen(package, 320, 240);
    std::vector<uint8_t> lit = mfFrame(v), dark = mfFrame(v, 0, false);
    std::pair<float, float> at = gfViewScreen(v, side[0], side[1], side[2], mW, mH);
    SRGB a = sPixel(lit, mW, (int)at.first, (int)at.second),
         b = sPixel(dark, mW, (int)at.first, (int)at.second);
    EXPECT_TRUE(sStone(b)) << sText(b);
    EXPECT_GE(a.r - b.r, 6) << sText(a) << " against " << sText(b);
    EXPECT_GE(mfBrightness(lit, v, side) - mfBrightness(dark, v, side), 12);
    EXPECT_GE(mfBrightness(lit, v, side) * 3, mfBrightness(dark, v, side) * 4)
        << mfBrightness(lit, v, side) << " against " << mfBrightness(dark, v, side);
    mpViewer->mfUnload();
  }
}

// The mesh view sees two sides of the pyramid (those facing -x and +y
// before its turn): lamp B's light reaches them from above and a little
// to the north-east through the light grid, turned toward the one facing
// +y (turned to 120 degrees, 75 from the light's bearing, against 165 for
// the other): its stone is the brighter by a tenth of what the light adds
// at least. Faces that face nowhere take the ambient light alone, alike.
TEST_F(SampleLight, TheGridShadesThePyramidsSidesApart)
{
  std::vector<SViewLine> views = gfDemoViewList();
  const SViewLine &v = gfDemoView(views, "mesh");
  float west[3], north[3];
  sPyramidSide(180, west);
  sPyramidSide(90, north);
  for (const char *package : kPackages) {
    SCOPED_TRACE(package);
    mfOpen(package, 320, 240);
    std::vector<uint8_t> f = mfFrame(v);
    for (const float *p : {west, north}) {
      std::pair<float, float> at = gfViewScreen(v, p[0], p[1], p[2], mW, mH);
      EXPECT_TRUE(sStone(sPixel(f, mW, (int)at.first, (int)at.second)));
    }
    int a = mfBrightness(f, v, west), b = mfBrightness(f, v, north);
    EXPECT_GE(b - a, 12) << "facing -x " << a << ", facing +y " << b;
    mpViewer->mfUnload();
  }
}

// The figure view: the figure's shirt (its skin's red and pale stripes)
// takes the light where it stands, so it is no brighter against its
// texture than the hall's east wall behind it at its brightest against
// the brick's, and no darker than the wall at its darkest (a fullbright
// figure showed its texture's own colour against walls at a third of
// theirs); nor more than half again as bright against its texture as the
// planks about its feet against theirs (with lamp A's flickering light
// counted whole in the grid, though its rectangle reaches the lightmaps
// unshifted, it was twice as bright).
TEST_F(SampleLight, TheFigureIsLitWithinTheWallsRange)
{
  std::vector<SViewLine> views = gfDemoViewList();
  const SViewLine &v = gfDemoView(views, "figure");
  const SRGB shirt = sMeanOf(gfBodySkin(), 0, 0, 32, 32),
             brick = sMeanOf(gfTexturePattern("brick"), 0, 0, 64, 64);
  // Bare wall about the figure and the door, at several heights.
  const float wall[][3] = {{511, 40, 40},   {511, 60, 170}, {511, 200, 150}, {511, 320, 60},
                           {511, 330, 160}, {511, 30, 120}, {511, 190, 20}};
  for (const char *package : kPackages) {
    SCOPED_TRACE(package);
    mfOpen(package, 320, 240);
    std::vector<uint8_t> f = mfFrame(v);
    float lo = 1e9f, hi = 0;
    for (const float *p : wall) {
      float ratio = (float)mfBrightness(f, v, p) / (float)sRGBSum(brick);
      lo = std::min(lo, ratio), hi = std::max(hi, ratio);
    }
    // The shirt: the reddest pixels about the torso's height (the wall's
    // bricks are far darker red).
    long sum = 0;
    int n = 0;
    for (int y = 0; y < mH / 2; y++)
      for (int x = mW / 3; x < 2 * mW / 3; x++) {
        SRGB c = sPixel(f, mW, x, y);
        if (c.r > 2 * c.g + 20 && c.r > 2 * c.b + 20 && c.r > 60)
          sum += sRGBSum(c), n++;
      }
    ASSERT_GE(n, 20);
    float ratio = (float)sum / n / (float)sRGBSum({190, 40, 40});
    EXPECT_LE(ratio, hi) << "shirt " << ratio << ", wall " << lo << ".." << hi << " (mean shirt "
                         << sRGBSum(shirt) << ")";
    EXPECT_GE(ratio, lo) << "shirt " << ratio << ", wall " << lo << ".." << hi;
    // Nor much brighter than the floor it walks on, about its feet.
    const SRGB planks = sMeanOf(gfTexturePattern("planks"), 0, 0, 64, 64);
    const float floor[][3] = {{370, 100, 0}, {370, 156, 0}, {430, 100, 0}, {430, 156, 0}};
    float under = 0;
    for (const float *p : floor)
      under += (float)mfBrightness(f, v, p) / (float)sRGBSum(planks) / 4;
    EXPECT_LE(ratio, 1.5f * under) << "shirt " << ratio << ", floor " << under;
    mpViewer->mfUnload();
  }
}

// The door view's first frame, the door shut in its doorway (y 224..288,
// z 0..128, its face at x 513): its planks stand upright, their joints
// and grain running up and down, so across the door, between its iron
// straps, the mean of a column steps from column to column more than the
// mean of a row from row to row (a door whose picture lay on its side
// stepped more by rows).
TEST_F(SampleLight, TheDoorsPlanksStandUpright)
{
  std::vector<SViewLine> views = gfDemoViewList();
  const SViewLine &v = gfDemoView(views, "door");
  for (const char *package : kPackages) {
    SCOPED_TRACE(package);
    mfOpen(package, 320, 240);
    std::vector<uint8_t> f = mfFrame(v);
    std::pair<float, float> a = gfViewScreen(v, 513, 230, 90, mW, mH),
                            b = gfViewScreen(v, 513, 282, 36, mW, mH);
    int x0 = (int)std::min(a.first, b.first), x1 = (int)std::max(a.first, b.first);
    int y0 = (int)std::min(a.second, b.second), y1 = (int)std::max(a.second, b.second);
    ASSERT_GE(x1 - x0, 30);
    ASSERT_GE(y1 - y0, 30);
    auto steps = [&](bool byColumns) {
      std::vector<double> means;
      for (int i = byColumns ? x0 : y0; i < (byColumns ? x1 : y1); i++) {
        double s = 0;
        for (int j = byColumns ? y0 : x0; j < (byColumns ? y1 : x1); j++)
          s += sRGBSum(byColumns ? sPixel(f, mW, i, j) : sPixel(f, mW, j, i));
        means.push_back(s / (byColumns ? y1 - y0 : x1 - x0));
      }
      double s = 0;
      for (size_t i = 1; i < means.size(); i++)
        s += std::fabs(means[i] - means[i - 1]);
      return s / (double)(means.size() - 1);
    };
    double byColumns = steps(true), byRows = steps(false);
    EXPECT_GE(byColumns, 1.4 * byRows) << "columns step " << byColumns << ", rows " << byRows;
    mpViewer->mfUnload();
  }
}

// The terrain fills its place (x 256..768, y 1024..1536): in the terrain
// view the ground near the place's far corners changes with terrains
// drawn against without; and from the courtyard's views toward it (sky,
// tree, fountain) the hill's top (cell 88 88, 80 up) is drawn: the pixel
// where it stands changes too (by less than the far corners: the hill's
// face in the sky's shade is near the shaded wall behind it in colour).
TEST_F(SampleLight, TheTerrainFillsItsPlaceAndItsHillIsSeenFromTheCourtyard)
{
  std::vector<SViewLine> views = gfDemoViewList();
  auto cell = [](float row, float column, float out[3]) {
    out[0] = kSampleTerrainOrigin[0] + kSampleTerrainCell * row;
    out[1] = kSampleTerrainOrigin[1] + kSampleTerrainCell * column;
    out[2] = kSampleTerrainOrigin[2] + gfSampleTerrainHeight((int)row, (int)column);
  };
  EXPECT_EQ(kSampleTerrainCell * SAMPLE_TERRAIN_SIDE, 512.0f);
  struct SLook
  {
    const char *mView;
    float mRow, mColumn;
  };
  const SLook looks[] = {
      {"terrain", 8, 116}, {"terrain", 120, 116}, {"sky", 88, 88}, {"tree", 88, 88}, {"fountain", 88, 88}};
  for (const char *package : kPackages) {
    SCOPED_TRACE(package);
    std::vector<std::vector<uint8_t>> with, without;
    for (int terrains = 1; terrains >= 0; terrains--) {
      mpHost->mConsole.mfSet("r_Terrains", terrains ? "1" : "0");
      mfOpen(package, 320, 240);
      for (const SLook &l : looks)
        (terrains ? with : without).push_back(mfFrame(gfDemoView(views, l.mView)));
      mpViewer->mfUnload();
    }
    mpHost->mConsole.mfSet("r_Terrains", "1");
    for (size_t i = 0; i < sizeof(looks) / sizeof(looks[0]); i++) {
      SCOPED_TRACE(std::string(looks[i].mView) + " cell " + std::to_string((int)looks[i].mRow) + " " +
                   std::to_string((int)looks[i].mColumn));
      const SViewLine &v = gfDemoView(views, looks[i].mView);
      float p[3];
      cell(looks[i].mRow, looks[i].mColumn, p);
      // A point a little below the top, on the hill's face.
      if (looks[i].mRow == 88)
        p[2] -= 4;
      EXPECT_GE(mfApart(with[i], without[i], v, p), looks[i].mRow == 88 ? 10 : 20);
    }
  }
}

// The sky view: the sun stands in the sky (the sky zone's, 40 degrees up to
// the north-west), so its flares are drawn over the view: against the same
// frame without sun flares, a good part of the frame is brighter.
TEST_F(SampleLight, TheSunsFlaresShowInTheSkyView)
{
  std::vector<SViewLine> views = gfDemoViewList();
  const SViewLine &v = gfDemoView(views, "sky");
  for (const char *package : kPackages) {
    SCOPED_TRACE(package);
    std::vector<uint8_t> frames[2];
    for (int flares = 0; flares < 2; flares++) {
      mpHost->mConsole.mfSet("r_SunFlares", flares ? "1" : "0");
      mfOpen(package, 160, 120);
      frames[flares] = mfFrame(v);
      mpViewer->mfUnload();
    }
    mpHost->mConsole.mfSet("r_SunFlares", "1");
    int brighter = 0;
    for (int y = 0; y < mH; y++)
      for (int x = 0; x < mW; x++)
        brighter += sRGBSum(sPixel(frames[1], mW, x, y)) > sRGBSum(sPixel(frames[0], mW, x, y)) + 30;
    EXPECT_GE(brighter, mW * mH / 20) << brighter << " pixels brighter";
  }
}

// The moon (the sky zone's card, 45 degrees up to the north of its camera)
// looks round from the sky view: the pale pixels about where it stands span
// a width and a height within a tenth of each other.
TEST_F(SampleLight, TheMoonLooksRound)
{
  std::vector<SViewLine> views = gfDemoViewList();
  SViewLine zone = gfDemoView(views, "sky");
  // The zone is drawn from its camera with the view's angles.
  zone.mPos[0] = 2304, zone.mPos[1] = 200, zone.mPos[2] = 100;
  for (const char *package : kPackages) {
    SCOPED_TRACE(package);
    mfOpen(package, 640, 480);
    std::vector<uint8_t> f = mfFrame(gfDemoView(views, "sky"));
    std::pair<float, float> at = gfViewScreen(zone, 2304, 400, 300, mW, mH);
    int x0 = mW, x1 = -1, y0 = mH, y1 = -1;
    for (int y = std::max(0, (int)at.second - 80); y < std::min(mH, (int)at.second + 80); y++)
      for (int x = std::max(0, (int)at.first - 80); x < std::min(mW, (int)at.first + 80); x++) {
        SRGB c = sPixel(f, mW, x, y);
        if (c.r > 150 && c.g > 130 && c.b < c.r - 20)
          x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
    ASSERT_GT(x1, x0);
    ASSERT_GT(y1, y0);
    float width = (float)(x1 - x0 + 1), height = (float)(y1 - y0 + 1);
    EXPECT_GE(width, 40);
    EXPECT_LE(std::fabs(width - height), 0.1f * std::max(width, height)) << width << " x " << height;
    mpViewer->mfUnload();
  }
}

// The sample level's vault meets what carries it, as its description
// places it: its feet (the control grid's first and last columns, at the
// height it springs from) lie on the hall's west wall and along the top
// of a stone pillar (the beam) that spans its whole length; its crown
// stands within a unit of the ceiling and its north end at the north wall.
// (It once hung 16 units under the ceiling, 32 off both walls.)
TEST(SampleLevel, TheVaultMeetsWhatCarriesIt)
{
  std::vector<uint8_t> text;
  ASSERT_TRUE(gfReadFileBytes(std::string(SOURCE_DIR) + "/data/Levels/sample.txt", text));
  SLevelDesc d;
  std::string error;
  ASSERT_TRUE(gfParseLevelText(std::string(text.begin(), text.end()), &d, &error)) << error;
  ASSERT_FALSE(d.mRooms.empty());
  const SLevelRoom &hall = d.mRooms[0];
  ASSERT_EQ(hall.mName, "hall");
  ASSERT_EQ(d.mPatches.size(), 1u);
  const SLevelPatch &p = d.mPatches[0];
  ASSERT_EQ(p.mWidth, 3);
  ASSERT_EQ(p.mHeight, 3);
  ASSERT_EQ(p.mPos.size(), 9u);
  float ylo = 1e9f, yhi = -1e9f, crown = 0;
  for (const SLvVec &v : p.mPos)
    ylo = std::min(ylo, v.y), yhi = std::max(yhi, v.y), crown = std::max(crown, v.z);
  EXPECT_EQ(yhi, hall.mMaxs.y);
  // The curve's crown: half way between its feet and the middle column's
  // control point.
  const float foot = p.mPos[0].z, top = (foot + crown) / 2;
  EXPECT_GE(top, hall.mMaxs.z - 1);
  EXPECT_LE(top, hall.mMaxs.z);
  for (int row = 0; row < 3; row++) {
    const SLvVec &west = p.mPos[(size_t)row * 3], &east = p.mPos[(size_t)row * 3 + 2];
    EXPECT_EQ(west.z, foot);
    EXPECT_EQ(east.z, foot);
    EXPECT_EQ(std::min(west.x, east.x), hall.mMins.x) << "row " << row;
    // The other foot on a pillar's top that runs under it from end to end,
    // a beam that stands on a column from the floor (or it would hang in
    // turn).
    float x = std::max(west.x, east.x);
    const SLevelPillar *beam = nullptr;
    for (const SLevelPillar &b : d.mPillars)
      if (b.mRoom == 0 && b.mMaxs.z == foot && b.mMins.x <= x && b.mMaxs.x >= x && b.mMins.y <= ylo &&
          b.mMaxs.y >= yhi)
        beam = &b;
    ASSERT_NE(beam, nullptr) << "row " << row << ": no beam under x " << x;
    bool column = false;
    for (const SLevelPillar &c : d.mPillars)
      column = column ||
               (c.mRoom == 0 && c.mMins.z == 0 && c.mMaxs.z == beam->mMins.z && c.mMins.x < beam->mMaxs.x &&
                c.mMaxs.x > beam->mMins.x && c.mMins.y < beam->mMaxs.y && c.mMaxs.y > beam->mMins.y);
    EXPECT_TRUE(column) << "row " << row;
  }
}
