// The sample world's views as a level designer looks at them: the random
// effects agree between the packages frame after frame, and the terrain,
// the fire, the pillar and the gallery's procedures show what their lines
// in data/views.txt say.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "LevelWriter.h"
#include "ModelWriter.h"
#include "Platform.h"
#include "TerrainWriter.h"
#include "TexturePatterns.h"
#include "ViewFrame.h"
#include "ViewLines.h"
#include "ViewList.h"

namespace {

// The packages read the demo's fixed clock (korview --clock 1000), from
// which they seed their random numbers: both draw the same numbers.
class WorldViews : public CViewSessionTest
{
protected:
  void TearDown() override
  {
    CViewSessionTest::TearDown();
    unsetenv("KOR_FIXED_CLOCK");
  }
  // Opens the package with the console settings ("--set NAME VALUE") the
  // view asks for, if a view is given.
  void mfOpenWorld(const char *package, int w, int h, const SViewLine *view = nullptr, EViewDriver driver = VD_Mesa)
  {
    mW = w, mH = h;
    for (size_t i = 0; view && i + 2 < view->mOptions.size(); i++)
      if (view->mOptions[i] == "--set")
        mpHost->mConsole.mfSet(view->mOptions[i + 1].c_str(), view->mOptions[i + 2].c_str());
    gfSetFixedClock(kClockMs * 1000u);
    gfOpenView(mpViewer, mpHost, package, driver, w, h, "sample.dlv");
  }
  // The view's frames at the demo's times (frame n at n / 30 s).
  std::vector<std::vector<uint8_t>> mfWorldFrames(const SViewLine &v)
  {
    SViewCamera camera;
    for (int k = 0; k < 3; k++)
      camera.mPos[k] = v.mPos[k], camera.mAngles[k] = v.mAngles[k];
    std::vector<std::vector<uint8_t>> out;
    for (int n = 0; n < v.mFrames; n++) {
      gfSetFixedClock(kClockMs * 1000u + (uint64_t)n * 1000000u / 30u);
      EXPECT_TRUE(mpViewer->mfDrawFrame(camera, (float)n / 30.0f, false));
      std::vector<uint8_t> rgba;
      int w = 0, h = 0;
      EXPECT_TRUE(mpViewer->mfReadFrame(&rgba, &w, &h));
      out.push_back(rgba);
    }
    return out;
  }
  // The view's first frame alone, the package closed again after it.
  std::vector<uint8_t> mfStillFrame(const char *package, const SViewLine &v)
  {
    mfOpenWorld(package, 320, 240);
    SViewLine still = v;
    still.mFrames = 1;
    std::vector<uint8_t> f = mfWorldFrames(still).back();
    mpViewer->mfUnload();
    return f;
  }
  // The channel sums over the square of pixels reach pixels each way about
  // where the world point x y z stands in the frame.
  SRGB mfSumAround(const std::vector<uint8_t> &f, const SViewLine &v, float x, float y, float z, int reach) const
  {
    std::pair<float, float> at = gfViewScreen(v, x, y, z, mW, mH);
    SRGB sum = {0, 0, 0};
    for (int dy = -reach; dy <= reach; dy++)
      for (int dx = -reach; dx <= reach; dx++) {
        SRGB c = sPixel(f, mW, (int)lrintf(at.first) + dx, (int)lrintf(at.second) + dy);
        sum.r += c.r, sum.g += c.g, sum.b += c.b;
      }
    return sum;
  }
  static const uint64_t kClockMs = 1000;
  int mW = 0, mH = 0;
};

// The 4 x 4 blocks of frame a whose mean colour is more than tolerance
// levels off, in a channel, from every block of frame b up to a pixel away:
// the devices place pixel centres half a pixel apart and filter sharp
// textures a little differently, which block means a pixel apart forgive;
// a spark or a drop drawn elsewhere does not.
int sWorldBlocksApart(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, int w, int h, int tolerance)
{
  // Sums over the blocks at every place, from running sums.
  std::vector<int64_t> sa((size_t)(w + 1) * (h + 1) * 3), sb(sa.size());
  for (int pass = 0; pass < 2; pass++) {
    const std::vector<uint8_t> &f = pass ? b : a;
    std::vector<int64_t> &s = pass ? sb : sa;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++)
        for (int c = 0; c < 3; c++)
          s[((size_t)(y + 1) * (w + 1) + x + 1) * 3 + c] = f[((size_t)y * w + x) * 4 + c] +
                                                            s[((size_t)y * (w + 1) + x + 1) * 3 + c] +
                                                            s[((size_t)(y + 1) * (w + 1) + x) * 3 + c] -
                                                            s[((size_t)y * (w + 1) + x) * 3 + c];
  }
  auto block = [&](const std::vector<int64_t> &s, int x, int y, int c) {
    auto at = [&](int u, int v) { return s[((size_t)v * (w + 1) + u) * 3 + c]; };
    return at(x + 4, y + 4) - at(x, y + 4) - at(x + 4, y) + at(x, y);
  };
  int n = 0;
  for (int by = 0; by + 4 <= h; by += 4)
    for (int bx = 0; bx + 4 <= w; bx += 4) {
      bool apart = true;
      for (int dy = -1; dy <= 1 && apart; dy++)
        for (int dx = -1; dx <= 1 && apart; dx++) {
          int x = bx + dx, y = by + dy;
          if (x < 0 || y < 0 || x + 4 > w || y + 4 > h)
            continue;
          bool far = false;
          for (int c = 0; c < 3; c++)
            far = far || std::abs(block(sa, bx, by, c) - block(sb, x, y, c)) > 16 * tolerance;
          apart = far;
        }
      n += apart;
    }
  return n;
}

} // namespace

// The random effects draw from the one 15-bit generator both packages seed
// from the same clock, so the sparks' lightning and the fountain's spray
// stand in the same places through both, frame after frame, at the demo's
// size: in every frame at most 1 in 200 of the 4 x 4 blocks differ by more
// than 12 levels in mean colour (a still view such as the hall's keeps
// about as many). A package drawing numbers the other does not moves every
// later effect, and the frames drift apart as the view runs.
TEST_F(WorldViews, RandomEffectsAgreeBetweenThePackagesFrameAfterFrame)
{
  std::vector<SViewLine> views = gfDemoViewList();
  for (const char *name : {"procs", "fountain"}) {
    SCOPED_TRACE(name);
    const SViewLine &v = gfDemoView(views, name);
    ASSERT_GE(v.mFrames, 12);
    std::vector<std::vector<uint8_t>> f[2];
    const char *packages[2] = {"KorGL", "KorD3D8"};
    for (int p = 0; p < 2; p++) {
      mfOpenWorld(packages[p], 640, 480);
      f[p] = mfWorldFrames(v);
      mpViewer->mfUnload();
    }
    const int blocks = (mW / 4) * (mH / 4);
    for (size_t i = 0; i < f[0].size(); i++) {
      int apart = sWorldBlocksApart(f[0][i], f[1][i], mW, mH, 12);
      EXPECT_LE(apart * 200, blocks) << "frame " << i << ": " << apart << " blocks apart";
    }
  }
}

// The recording driver forwards to Mesa what KorGL asks of it, and KorGL
// takes its paletted textures there (Mesa has none: KorGL expands them
// itself), so each frame of every view, with its options, is the same
// through both, byte for byte. A palette kept for the target, not for the
// texture bound, drew the procedures' panels through the last palette given.
TEST_F(WorldViews, TheRecorderDrawsEveryViewAsMesaDoes)
{
  std::vector<SViewLine> views = gfDemoViewList();
  ASSERT_GE(views.size(), 20u);
  for (const SViewLine &v : views) {
    SCOPED_TRACE(v.mName);
    SViewCamera camera;
    for (int k = 0; k < 3; k++)
      camera.mPos[k] = v.mPos[k], camera.mAngles[k] = v.mAngles[k];
    const bool status = gfViewOption(v, "--status") == "on";
    const std::string picture = gfViewOption(v, "--picture");
    std::vector<std::vector<uint8_t>> f[2];
    for (int d = 0; d < 2; d++) {
      mfOpenWorld("KorGL", 96, 72, &v, d ? VD_Recorder : VD_Mesa);
      mpViewer->mfSetLights(gfViewLightsOf(v));
      for (int n = 0; n < v.mFrames; n++) {
        gfSetFixedClock(kClockMs * 1000u + (uint64_t)n * 1000000u / 30u);
        EXPECT_TRUE(mpViewer->mfDrawFrame(camera, (float)n / 30.0f, status, picture.c_str()));
        std::vector<uint8_t> rgba;
        int w = 0, h = 0;
        EXPECT_TRUE(mpViewer->mfReadFrame(&rgba, &w, &h));
        f[d].push_back(rgba);
      }
      mpViewer->mfUnload();
      // Each run starts from a host of its own: no view's settings stay.
      TearDown();
      SetUp();
    }
    ASSERT_EQ(f[0].size(), f[1].size());
    for (size_t i = 0; i < f[0].size(); i++) {
      size_t apart = 0;
      for (size_t b = 0; b < f[0][i].size() && b < f[1][i].size(); b++)
        apart += f[0][i][b] != f[1][i][b];
      EXPECT_EQ(apart, 0u) << "frame " << i + 1 << ": " << apart << " bytes apart";
    }
  }
}

// The fountain view (the spray 160 units ahead, its drops blue against the
// courtyard's brown walls and grey floor): its drops leave at about 9 units
// a frame and fall back by 2.5 units a frame each frame, so the spray's top
// climbs for about four frames and then stops where the drops turn: in
// the view's 12 frames its highest blue row climbs a twelfth of the frame
// or more and reaches its highest three frames or more before the end. A
// spray that only rises reaches its highest in the last frame.
TEST_F(WorldViews, TheFountainsSprayRisesAndFalls)
{
  std::vector<SViewLine> views = gfDemoViewList();
  const SViewLine &v = gfDemoView(views, "fountain");
  ASSERT_EQ(v.mFrames, 12);
  mfOpenWorld("KorGL", 160, 120);
  std::vector<std::vector<uint8_t>> f = mfWorldFrames(v);
  mpViewer->mfUnload();
  std::vector<int> top;
  for (const std::vector<uint8_t> &frame : f) {
    int row = mH;
    for (int y = 0; y < mH && row == mH; y++)
      for (int x = 0; x < mW; x++) {
        SRGB c = sPixel(frame, mW, x, y);
        if (c.b > c.r + 60) {
          row = y;
          break;
        }
      }
    top.push_back(row);
  }
  ASSERT_LT(top.front(), mH) << "no spray in the first frame";
  const int highest = *std::min_element(top.begin(), top.end());
  EXPECT_GE((top.front() - highest) * 12, mH) << top.front() << " -> " << highest;
  int reached = 0;
  while (top[(size_t)reached] > highest + 1)
    reached++;
  EXPECT_LE(reached, (int)top.size() - 4) << "highest in frame " << reached;
}

// The gallery view's two water panels on the far wall (x 1023): the
// ripples' (y 32..128) refract their blue crested water, the drops' (y
// 384..480) light a still green pool of their own. Already in the view's
// one frame, before either has stepped, the two read apart: about their
// middles the drops' panel is greener than blue and the ripples' bluer
// than green, through both packages.
TEST_F(WorldViews, TheGallerysRipplesAndDropsReadApart)
{
  std::vector<SViewLine> views = gfDemoViewList();
  const SViewLine &v = gfDemoView(views, "gallery");
  for (const char *package : {"KorGL", "KorD3D8"}) {
    SCOPED_TRACE(package);
    mfOpenWorld(package, 160, 120);
    std::vector<uint8_t> f = mfWorldFrames(v).back();
    mpViewer->mfUnload();
    auto mean = [&](float y) {
      std::pair<float, float> at = gfViewScreen(v, 1023, y, 96, mW, mH);
      SRGB sum = {0, 0, 0};
      for (int dy = -2; dy <= 2; dy++)
        for (int dx = -2; dx <= 2; dx++) {
          SRGB c = sPixel(f, mW, (int)lrintf(at.first) + dx, (int)lrintf(at.second) + dy);
          sum.r += c.r, sum.g += c.g, sum.b += c.b;
        }
      return SRGB{sum.r / 25, sum.g / 25, sum.b / 25};
    };
    SRGB ripples = mean(80), drops = mean(432);
    EXPECT_GT(ripples.b, ripples.g + 15) << sText(ripples);
    EXPECT_GT(drops.g, drops.b + 15) << sText(drops);
  }
}

// The fire view: the fire's quad (x 767, y 392..472, z 0..96) shows its
// eight frames added over the annex wall. The flames thin out toward the
// pictures' top edge and are gone at it: in every frame of the view, along
// the middle third of the quad, the row four units below its top edge adds
// less than 20 levels a channel on average to the wall four units above
// it. Flames cut by the edge end there in a flat, bright line.
TEST_F(WorldViews, TheFlamesFadeOutBelowTheFiresTopEdge)
{
  std::vector<SViewLine> views = gfDemoViewList();
  const SViewLine &v = gfDemoView(views, "fire");
  ASSERT_EQ(v.mAngles[1], 0);
  for (const char *package : {"KorGL", "KorD3D8"}) {
    SCOPED_TRACE(package);
    mfOpenWorld(package, 320, 240);
    std::vector<std::vector<uint8_t>> f = mfWorldFrames(v);
    mpViewer->mfUnload();
    const int below = (int)lrintf(gfViewScreen(v, 767, 432, 92, mW, mH).second);
    const int above = (int)lrintf(gfViewScreen(v, 767, 432, 100, mW, mH).second);
    const int x0 = (int)lrintf(gfViewScreen(v, 767, 445, 96, mW, mH).first);
    const int x1 = (int)lrintf(gfViewScreen(v, 767, 419, 96, mW, mH).first);
    ASSERT_GT(x1 - x0, 10);
    ASSERT_GT(below - above, 3);
    for (size_t n = 0; n < f.size(); n++) {
      int added = 0;
      for (int x = x0; x <= x1; x++) {
        SRGB a = sPixel(f[n], mW, x, below), b = sPixel(f[n], mW, x, above);
        added += (a.r - b.r) + (a.g - b.g) + (a.b - b.b);
      }
      EXPECT_LT(added, 3 * 20 * (x1 - x0 + 1)) << "frame " << n << ": " << added / (3 * (x1 - x0 + 1));
    }
  }
}

// The terrain view: the terrain (cells of four units from 256 1024, 1
// above the paving) draws its cover as it stands, and the sample's cover
// is ground shaded by the level's sun, low to the north-north-east (toward
// +y and a little +x): the hill (80 high about cell 88 88) shows its form
// by its shade. Seen from the courtyard, its flank toward +x (cell 104 88),
// turned a little toward the sun, is at least 35 levels brighter on
// average than its flank toward -x and -y (cell 76 80), and the flat grass beside
// it (cell 50 110) lies between the two, through both packages. A cover of
// flat colours shows both flanks alike.
TEST_F(WorldViews, TheTerrainsHillShowsItsFormByItsShade)
{
  std::vector<SViewLine> views = gfDemoViewList();
  const SViewLine &v = gfDemoView(views, "terrain");
  for (const char *package : {"KorGL", "KorD3D8"}) {
    SCOPED_TRACE(package);
    mfOpenWorld(package, 320, 240);
    std::vector<uint8_t> f = mfWorldFrames(v).back();
    mpViewer->mfUnload();
    // The mean of the channels about the cell's point on the ground.
    auto brightness = [&](int row, int column) {
      float z = kSampleTerrainOrigin[2] + gfSampleTerrainHeight(row, column);
      std::pair<float, float> at = gfViewScreen(v, kSampleTerrainOrigin[0] + kSampleTerrainCell * row,
                                                kSampleTerrainOrigin[1] + kSampleTerrainCell * column, z, mW, mH);
      int sum = 0;
      for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++) {
          SRGB c = sPixel(f, mW, (int)lrintf(at.first) + dx, (int)lrintf(at.second) + dy);
          sum += c.r + c.g + c.b;
        }
      return sum / 27;
    };
    int lit = brightness(104, 88), shaded = brightness(76, 80), flat = brightness(50, 110);
    EXPECT_GE(lit - shaded, 35) << lit << " against " << shaded;
    EXPECT_GT(flat, shaded) << flat;
    EXPECT_LT(flat, lit) << flat;
    // The sky still lights what the sun does not reach (a cover shaded
    // for the night kept the flank at a third of the flat).
    EXPECT_GE(shaded * 2, flat) << shaded << " against " << flat;
  }
}

// The fountain view looks north across the courtyard toward the sun (low
// to the north-north-east): the basin's front (y 752, facing the eye) is
// turned from the sun, in shade, which the sky lights: the mean of its
// middle is at least two fifths of the sunlit paving's beside the basin
// (720 730 0, clear of its shadow), of the same stone, and darker than it,
// through both packages. A courtyard lit as at night by the level's
// ambient alone left the front at a sixth.
TEST_F(WorldViews, TheSkyLightsTheFountainsShadedSide)
{
  std::vector<SViewLine> views = gfDemoViewList();
  const SViewLine &v = gfDemoView(views, "fountain");
  ASSERT_EQ(v.mAngles[1], 90);
  for (const char *package : {"KorGL", "KorD3D8"}) {
    SCOPED_TRACE(package);
    std::vector<uint8_t> f = mfStillFrame(package, v);
    auto brightness = [&](float x, float y, float z) {
      SRGB sum = mfSumAround(f, v, x, y, z, 1);
      return (sum.r + sum.g + sum.b) / 27;
    };
    int front = (brightness(776, 752, 8) + brightness(824, 752, 8)) / 2, paving = brightness(720, 730, 0);
    EXPECT_GE(front * 5, paving * 2) << front << " against " << paving;
    EXPECT_LT(front, paving);
  }
}

// The pool view (from 640 60 110, 35 degrees down): the water (576..704
// by 160..352 at z 24) takes the annex's light, its lightmap over it, so
// about its middle it is no more than twice as bright (the mean of its
// channels) as the annex floor before the rim (640 135 0), and still
// blue. Water drawn at its picture's own brightness was four times the
// floor's in the dim annex.
TEST_F(WorldViews, ThePoolsWaterIsLitAsTheAnnexIs)
{
  std::vector<SViewLine> views = gfDemoViewList();
  const SViewLine &v = gfDemoView(views, "pool");
  for (const char *package : {"KorGL", "KorD3D8"}) {
    SCOPED_TRACE(package);
    std::vector<uint8_t> f = mfStillFrame(package, v);
    auto mean = [&](float x, float y, float z) {
      SRGB sum = mfSumAround(f, v, x, y, z, 2);
      return SRGB{sum.r / 25, sum.g / 25, sum.b / 25};
    };
    SRGB water = mean(640, 256, 24), floor = mean(640, 135, 0);
    int w = water.r + water.g + water.b, fl = floor.r + floor.g + floor.b;
    EXPECT_LE(w, 2 * fl) << sText(water) << " against " << sText(floor);
    EXPECT_GT(water.b, water.r + 20) << sText(water);
  }
}

// The metal pillar (224..288 on x and y) adds its cube map's reflection of
// the eye about its faces: the sky above the eye's height, the dark ground
// below, so on each face the reflected horizon is the level line of the
// eye's height, straight. The hall view (the eye 96 high) sees the faces x
// 224 and y 224: down every column of them the colour falls most steeply
// within 4 rows of where that line stands (at the demo's size). A face of
// four corners, its reflection made at the corners only, bends the line
// into a tent between them.
TEST_F(WorldViews, ThePillarsReflectedHorizonIsStraight)
{
  std::vector<SViewLine> views = gfDemoViewList();
  const SViewLine &v = gfDemoView(views, "hall");
  for (const char *package : {"KorGL", "KorD3D8"}) {
    SCOPED_TRACE(package);
    mfOpenWorld(package, 640, 480);
    std::vector<uint8_t> f = mfWorldFrames(v).back();
    mpViewer->mfUnload();
    auto row = [&](int x, int y) {
      int sum = 0;
      for (int dx = -1; dx <= 1; dx++) {
        SRGB c = sPixel(f, mW, x + dx, y);
        sum += c.r + c.g + c.b;
      }
      return sum;
    };
    int points = 0, off = 0, worst = 0;
    for (int face = 0; face < 2; face++)
      for (float t = 232; t <= 280; t += 4) {
        float x = face ? t : 224, y = face ? 224 : t;
        std::pair<float, float> at = gfViewScreen(v, x, y, v.mPos[2], mW, mH);
        int cx = (int)lrintf(at.first), expect = (int)lrintf(at.second);
        int best = 0, bestRow = -1;
        for (int r = std::max(4, expect - 60); r < std::min(mH - 4, expect + 60); r++) {
          int fall = 0;
          for (int k = 1; k <= 3; k++)
            fall += row(cx, r - k) - row(cx, r + k);
          if (fall > best)
            best = fall, bestRow = r;
        }
        points++;
        off += abs(bestRow - expect) > 4;
        worst = std::max(worst, abs(bestRow - expect));
      }
    EXPECT_EQ(off, 0) << off << " of " << points << " columns off the line, by up to " << worst << " rows";
  }
}

// The chrome view shows the metal pillar close up and lamp B (416 416 220)
// beside it: by the view's last frame the lamp's corona, added over the
// scene in the lamp's warm colour, has faded in at the lamp's pixel, which
// stands in the frame clear of the pillar: against the same frame drawn
// without coronas, its red there rises by 40 levels or more, through both
// packages (with the view's 16-bit depth buffer, which KorD3D8 reads back
// for its corona test). A lamp behind the pillar shows no corona.
TEST_F(WorldViews, TheChromeViewShowsLampBsCoronaBesideThePillar)
{
  std::vector<SViewLine> views = gfDemoViewList();
  const SViewLine &v = gfDemoView(views, "chrome");
  ASSERT_GE(v.mFrames, 6);
  for (const char *package : {"KorGL", "KorD3D8"}) {
    SCOPED_TRACE(package);
    std::vector<uint8_t> f[2];
    for (int coronas = 0; coronas < 2; coronas++) {
      mfOpenWorld(package, 320, 240, &v);
      mpHost->mConsole.mfSet("r_Coronas", coronas ? "1" : "0");
      f[coronas] = mfWorldFrames(v).back();
      mpViewer->mfUnload();
    }
    std::pair<float, float> at = gfViewScreen(v, 416, 416, 220, mW, mH);
    int x = (int)lrintf(at.first), y = (int)lrintf(at.second);
    ASSERT_TRUE(x >= 2 && y >= 2 && x < mW - 2 && y < mH - 2) << x << " " << y;
    SRGB with = sPixel(f[1], mW, x, y), without = sPixel(f[0], mW, x, y);
    EXPECT_GE(with.r - without.r, 40) << sText(with) << " against " << sText(without);
  }
  mpHost->mConsole.mfSet("r_Coronas", "1");
}

// Pictures whose shapes end inside them: cut at the picture's edge, a shape
// ends on its card's straight edge (a leaf cluster) or flat (a flame's
// top). The leaves are transparent along all four edges; every fire frame
// is black (no heat) along its top row and its top two rows hold no more
// than a trace.
TEST(WorldPictures, ShapesEndInsideTheirPictures)
{
  SPicture leaves = gfTexturePattern("leaves");
  ASSERT_EQ(leaves.mWidth, 64);
  int opaque = 0;
  for (int i = 0; i < 64; i++)
    for (const auto &xy : {std::pair<int, int>{i, 0}, {i, 63}, {0, i}, {63, i}})
      opaque += leaves.mfAt(xy.first, xy.second)[3] != 0;
  EXPECT_EQ(opaque, 0) << "leaf texels on the card's edge";
  for (int frame = 1; frame <= 8; frame++) {
    SCOPED_TRACE("fire" + std::to_string(frame));
    SPicture fire = gfTexturePattern("fire" + std::to_string(frame));
    ASSERT_EQ(fire.mWidth, 64);
    int top = 0, next = 0;
    for (int x = 0; x < 64; x++)
      for (int k = 0; k < 3; k++)
        top = std::max(top, (int)fire.mfAt(x, 0)[k]), next = std::max(next, (int)fire.mfAt(x, 1)[k]);
    EXPECT_EQ(top, 0);
    EXPECT_LE(next, 40);
  }
}

// The walking body's boxes at rest (each bone's box moved by its joints up
// to the root): no two boxes have a side in one plane facing the same way
// where the sides overlap (they would fight over the pixels: the arms' tops
// against the torso's at the shoulders), and each shin and forearm reaches
// up past its joint into the box above, at least 0.2 units, and spans
// that box's width less no more than 0.1, so a bent knee or elbow shows no
// step or notch.
TEST(WorldPictures, TheBodysBoxesNeitherFightNorStepAtTheirJoints)
{
  SDmdModel m = gfBodyModel("figure/skin");
  const int n = (int)m.mBones.size();
  ASSERT_EQ(n, 13);
  std::vector<std::array<float, 6>> box((size_t)n);
  for (int b = 0; b < n; b++) {
    float at[3] = {0, 0, 0};
    for (int c = b; c >= 0;) {
      for (int k = 0; k < 3; k++)
        at[k] += m.mBones[(size_t)c].mMatrix[12 + k];
      const SDmdBone &bone = m.mBones[(size_t)c];
      c = bone.mParentCount ? m.mParents[(size_t)bone.mFirstParent] : -1;
    }
    for (int k = 0; k < 6; k++)
      box[(size_t)b][(size_t)k] = m.mBones[(size_t)b].mBox[k] + at[k % 3];
  }
  for (int a = 0; a < n; a++)
    for (int b = a + 1; b < n; b++)
      for (int axis = 0; axis < 3; axis++)
        for (int side = 0; side < 2; side++) {
          size_t k = (size_t)(axis + 3 * side);
          if (std::fabs(box[(size_t)a][k] - box[(size_t)b][k]) > 1e-4f)
            continue;
          bool overlap = true;
          for (int o = 0; o < 3; o++)
            if (o != axis)
              overlap = overlap && std::min(box[(size_t)a][(size_t)o + 3], box[(size_t)b][(size_t)o + 3]) >
                                       std::max(box[(size_t)a][(size_t)o], box[(size_t)b][(size_t)o]) + 1e-4f;
          EXPECT_FALSE(overlap) << m.mBones[(size_t)a].mName << " and " << m.mBones[(size_t)b].mName << " share a side on axis "
                                << axis;
        }
  for (const char *name : {"shinL", "shinR", "forearmL", "forearmR"}) {
    SCOPED_TRACE(name);
    int b = 0;
    while (b < n && m.mBones[(size_t)b].mName != name)
      b++;
    ASSERT_LT(b, n);
    const SDmdBone &bone = m.mBones[(size_t)b];
    ASSERT_EQ(bone.mParentCount, 1);
    const SDmdBone &up = m.mBones[(size_t)m.mParents[(size_t)bone.mFirstParent]];
    EXPECT_GE(bone.mBox[4], 0.2f);
    for (int k : {0, 2}) {
      float width = bone.mBox[3 + k] - bone.mBox[k], above = up.mBox[3 + k] - up.mBox[k];
      EXPECT_LE(width, above);
      EXPECT_GE(width, above - 0.1f);
    }
  }
}

// A pillar's "cells SIZE" gives each of its faces, besides its four
// corners, a tessellated set: a grid of cells of about that size. The
// pillar of 64 x 64 x 256 in cells of 8: its four sides 8 x 32 cells (9 x
// 33 vertices, 6 indices a cell), its top and bottom 8 x 8; the room's
// faces keep none. A size below 1, a missing or unreadable one, one giving
// more than 256 cells a side, or another word is refused with the line.
TEST(WorldPictures, APillarsCellsCutItsFacesIntoAGrid)
{
  const std::string room = "room hall 0 0 0 512 512 256 brick planks stone\n";
  SLevelDesc d;
  std::string error;
  ASSERT_TRUE(gfParseLevelText(room + "pillar hall 224 224 0 288 288 256 metal cells 8\n", &d, &error)) << error;
  std::vector<SPackMember> lumps = gfBuildLevelLumps(d, &error);
  SPackMember *s = gfFindLump(lumps, "SSurfaces");
  ASSERT_NE(s, nullptr) << error;
  ASSERT_EQ(s->mData.size(), 12u * 34 * 4);
  auto word = [&](int surface, int w) {
    uint32_t v;
    memcpy(&v, &s->mData[((size_t)surface * 34 + (size_t)w) * 4], 4);
    return (int)v;
  };
  int sides = 0, ends = 0;
  for (int f = 0; f < 6; f++)
    EXPECT_EQ(word(f, 10), 0) << "room face " << f;
  for (int f = 6; f < 12; f++) {
    if (word(f, 8) == 9 * 33 && word(f, 10) == 8 * 32 * 6)
      sides++;
    else if (word(f, 8) == 9 * 9 && word(f, 10) == 8 * 8 * 6)
      ends++;
    else
      ADD_FAILURE() << "pillar face " << f << ": " << word(f, 8) << " vertices, " << word(f, 10) << " indices";
  }
  EXPECT_EQ(sides, 4);
  EXPECT_EQ(ends, 2);
  for (const char *tail : {"cells 0", "cells", "cells x", "rows 8", "cells nan"}) {
    SCOPED_TRACE(tail);
    SLevelDesc bad;
    error.clear();
    EXPECT_FALSE(gfParseLevelText(room + "pillar hall 224 224 0 288 288 256 metal " + tail + "\n", &bad, &error));
    EXPECT_NE(error.find("cells SIZE"), std::string::npos) << error;
  }
  // 256 cells a side is the most: 256 units in cells of 1 are taken, 257
  // refused.
  SLevelDesc most, more;
  EXPECT_TRUE(gfParseLevelText(room + "pillar hall 224 224 0 288 288 256 metal cells 1\n", &most, &error)) << error;
  error.clear();
  EXPECT_FALSE(gfParseLevelText(room + "pillar hall 224 224 0 288 288 257 metal cells 1\n", &more, &error));
  EXPECT_NE(error.find("more than 256 cells"), std::string::npos) << error;
}
