// The sample level's rooms as a level designer checks them, through both
// packages: the door opens onto the annex, every wall's bricks lie in level
// courses, the arch is lit like the room it hangs in, the grate's bars
// close its frame and the fog under the pool's water shows.
// Each check reads the view's camera from data/views.txt and finds the
// place it measures from world points (gfViewScreen).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "ViewFrame.h"
#include "ViewLines.h"

namespace
{

struct SGeoRect
{
  int x0, y0, x1, y1; // x1, y1 past the last
};

// The screen rectangle that holds the projections of two world points,
// cut to the frame.
SGeoRect sGeoRectOf(const SViewLine &v, const float a[3], const float b[3], int w, int h)
{
  std::pair<float, float> p = gfViewScreen(v, a[0], a[1], a[2], w, h),
                          q = gfViewScreen(v, b[0], b[1], b[2], w, h);
  SGeoRect r;
  r.x0 = std::max(0, (int)std::ceil(std::min(p.first, q.first)));
  r.x1 = std::min(w, (int)std::floor(std::max(p.first, q.first)));
  r.y0 = std::max(0, (int)std::ceil(std::min(p.second, q.second)));
  r.y1 = std::min(h, (int)std::floor(std::max(p.second, q.second)));
  return r;
}

int sGeoSum(SRGB c) { return c.r + c.g + c.b; }

class WorldGeometry : public CViewSessionTest
{
protected:
  void mfOpen(const char *package, int w, int h)
  {
    gfOpenView(mpViewer, mpHost, package, VD_Mesa, w, h, "sample.dlv");
  }
  std::vector<uint8_t> mfFrame(const SViewLine &v, int n, int w, int h)
  {
    SViewCamera camera;
    for (int k = 0; k < 3; k++)
      camera.mPos[k] = v.mPos[k], camera.mAngles[k] = v.mAngles[k];
    EXPECT_TRUE(mpViewer->mfDrawFrame(camera, (float)n / 30.0f, false));
    std::vector<uint8_t> rgba;
    int fw = 0, fh = 0;
    EXPECT_TRUE(mpViewer->mfReadFrame(&rgba, &fw, &fh));
    EXPECT_EQ(fw, w);
    EXPECT_EQ(fh, h);
    return rgba;
  }
};

} // namespace

// The door view's last frame, the door slid part way up: under it, through
// the doorway in the hall's east wall (x 512, y 224..288), the annex's
// stone floor shows in lamp C's blue light. Where the hall's wall ran on
// behind the door, the gap showed its red bricks (nine pixels in ten warm,
// red past blue by 30 and more); the annex's floor has none so warm.
TEST_F(WorldGeometry, TheDoorOpensOntoTheAnnex)
{
  std::vector<SViewLine> views = gfDemoViewList();
  const SViewLine &v = gfDemoView(views, "door");
  ASSERT_GE(v.mFrames, 2);
  const int w = 320, h = 240;
  // Points on the wall's plane under the door: the line of sight through
  // them falls past the doorway's 16 units, onto the annex's floor.
  const float lo[3] = {512, 236, 14}, hi[3] = {512, 276, 28};
  SGeoRect r = sGeoRectOf(v, lo, hi, w, h);
  ASSERT_GT((r.x1 - r.x0) * (r.y1 - r.y0), 100);
  for (const char *package : {"KorGL", "KorD3D8"}) {
    SCOPED_TRACE(package);
    mfOpen(package, w, h);
    std::vector<uint8_t> f = mfFrame(v, v.mFrames - 1, w, h);
    int warm = 0, n = 0;
    long red = 0, blue = 0;
    for (int y = r.y0; y < r.y1; y++)
      for (int x = r.x0; x < r.x1; x++) {
        SRGB c = sPixel(f, w, x, y);
        warm += c.r >= c.b + 30;
        red += c.r, blue += c.b;
        n++;
      }
    EXPECT_LE(warm * 10, n) << warm << " of " << n << " pixels warm";
    EXPECT_GE(blue, red) << "the annex's floor under lamp C";
    mpViewer->mfUnload();
  }
}

// Bricks lie in level courses on all four of the hall's walls: looking
// straight at a wall, the mortar between courses runs the whole width of a
// patch of wall, so the mean of a row steps from row to row far more than
// the mean of a column steps from column to column (its joints are short
// and staggered). Level courses step two times as much by rows as by
// columns; bricks stood on end (the east and south walls' texture axes
// turned a quarter) stepped half as much.
TEST_F(WorldGeometry, EveryWallsBricksLieInLevelCourses)
{
  std::vector<SViewLine> views = gfDemoViewList();
  const struct
  {
    const char *view;
    float lo[3], hi[3]; // a patch of bare wall the view looks straight at
  } walls[] = {
      {"door", {512, 300, 70}, {512, 360, 140}},  // east, beside the door
      {"mirror", {150, 0, 120}, {300, 0, 220}},   // south, beside the mirror
      {"marks", {220, 512, 30}, {300, 512, 190}}, // north, beside the marks and the arch's column
      {"panel", {0, 350, 40}, {0, 440, 200}},     // west, beside the panel
  };
  const int w = 320, h = 240;
  for (const char *package : {"KorGL", "KorD3D8"}) {
    SCOPED_TRACE(package);
    mfOpen(package, w, h);
    for (const auto &wall : walls) {
      SCOPED_TRACE(wall.view);
      const SViewLine &v = gfDemoView(views, wall.view);
      SGeoRect r = sGeoRectOf(v, wall.lo, wall.hi, w, h);
      ASSERT_GE(r.x1 - r.x0, 30);
      ASSERT_GE(r.y1 - r.y0, 30);
      std::vector<uint8_t> f = mfFrame(v, 0, w, h);
      std::vector<double> rows, cols;
      for (int y = r.y0; y < r.y1; y++) {
        double s = 0;
        for (int x = r.x0; x < r.x1; x++)
          s += sGeoSum(sPixel(f, w, x, y));
        rows.push_back(s / (r.x1 - r.x0));
      }
      for (int x = r.x0; x < r.x1; x++) {
        double s = 0;
        for (int y = r.y0; y < r.y1; y++)
          s += sGeoSum(sPixel(f, w, x, y));
        cols.push_back(s / (r.y1 - r.y0));
      }
      auto steps = [](const std::vector<double> &p) {
        double s = 0;
        for (size_t i = 1; i < p.size(); i++)
          s += std::fabs(p[i] - p[i - 1]);
        return s / (double)(p.size() - 1);
      };
      double byRows = steps(rows), byCols = steps(cols);
      EXPECT_GE(byRows, 1.4 * byCols) << "rows step " << byRows << ", columns " << byCols;
    }
    mpViewer->mfUnload();
  }
}

// The arch vaults the hall's north-west corner under its ceiling, lit by
// the same lamps: its stone is about as bright as the ceiling's stone
// beside it (drawn without a lightmap it showed the texture's own colour,
// eight times brighter). The pixels where the arch's surface turns
// edge-on, along its foot on the west wall (its seam with the north wall
// lies behind the beam that carries its other foot), are no brighter than
// the walls there.
TEST_F(WorldGeometry, TheArchIsLitLikeTheRoomAroundIt)
{
  std::vector<SViewLine> views = gfDemoViewList();
  const SViewLine &v = gfDemoView(views, "arch");
  const int w = 640, h = 480;
  // Points of the vault (x 0..192, y 352..512, rising from z 192 at its
  // feet to 255 at its crown: z = 192 + 63 (1 - ((x - 96) / 96)^2)) on its
  // side facing the camera, and of the ceiling (z 256) beside it.
  auto vault = [](float x) { return 192 + 63 * (1 - (x - 96) / 96 * (x - 96) / 96); };
  const float arch[][3] = {
      {100, 380, vault(100)}, {120, 420, vault(120)}, {140, 450, vault(140)}, {110, 440, vault(110)}};
  const float ceiling[][3] = {{230, 380, 256}, {230, 440, 256}, {180, 330, 256}, {260, 400, 256}};
  auto mean = [&](const std::vector<uint8_t> &f, const float(*points)[3], int count) {
    long s = 0;
    int n = 0;
    for (int i = 0; i < count; i++) {
      std::pair<float, float> p = gfViewScreen(v, points[i][0], points[i][1], points[i][2], w, h);
      for (int dy = -2; dy <= 2; dy++)
        for (int dx = -2; dx <= 2; dx++) {
          int x = (int)p.first + dx, y = (int)p.second + dy;
          EXPECT_TRUE(x >= 0 && x < w && y >= 0 && y < h);
          if (x >= 0 && x < w && y >= 0 && y < h)
            s += sGeoSum(sPixel(f, w, x, y)), n++;
        }
    }
    return n ? (double)s / n : 0.0;
  };
  for (const char *package : {"KorGL", "KorD3D8"}) {
    SCOPED_TRACE(package);
    mfOpen(package, w, h);
    std::vector<uint8_t> f = mfFrame(v, 0, w, h);
    double a = mean(f, arch, 4), c = mean(f, ceiling, 4);
    EXPECT_LE(a, 2 * c) << "arch " << a << ", ceiling " << c;
    EXPECT_GE(a, c / 3) << "arch " << a << ", ceiling " << c;
    int bright = 0, seen = 0;
    for (float y = 360; y <= 424; y += 16) {
      std::pair<float, float> p = gfViewScreen(v, 1, y, vault(1), w, h);
      for (int dy = -2; dy <= 2; dy++)
        for (int dx = -2; dx <= 2; dx++) {
          int px = (int)p.first + dx, py = (int)p.second + dy;
          if (px < 0 || px >= w || py < 0 || py >= h)
            continue;
          seen++;
          bright += sGeoSum(sPixel(f, w, px, py)) > 2 * c + 30;
        }
    }
    EXPECT_GE(seen, 100);
    EXPECT_EQ(bright, 0);
    mpViewer->mfUnload();
  }
}

// The grate (x 896, y 192..320, z 0..128, its picture once across it)
// stands in a closed frame: its bottom bar runs along the floor and its
// right-hand bar (y 192..200, as the view faces it) from the floor to the
// top, opaque grate all along (its warm grey: red past blue; through its
// holes the floor and walls show bluer). The picture's bars once ended a
// quarter of a cell short of its right and bottom edges.
TEST_F(WorldGeometry, TheGratesBarsCloseItsFrame)
{
  std::vector<SViewLine> views = gfDemoViewList();
  const SViewLine &v = gfDemoView(views, "grate");
  const int w = 320, h = 240;
  std::vector<std::array<float, 3>> points;
  for (float y = 200; y <= 312; y += 4)
    points.push_back({896, y, 4}); // the bottom bar
  for (float z = 8; z <= 124; z += 4)
    points.push_back({896, 196, z}); // the right-hand bar
  for (const char *package : {"KorGL", "KorD3D8"}) {
    SCOPED_TRACE(package);
    mfOpen(package, w, h);
    std::vector<uint8_t> f = mfFrame(v, 0, w, h);
    int holes = 0;
    for (const auto &p : points) {
      std::pair<float, float> s = gfViewScreen(v, p[0], p[1], p[2], w, h);
      int x = (int)s.first, y = (int)s.second;
      ASSERT_TRUE(x >= 0 && x < w && y >= 0 && y < h);
      SRGB c = sPixel(f, w, x, y);
      if (c.r < c.b + 8 && ++holes <= 5)
        ADD_FAILURE() << "at " << p[1] << " " << p[2] << ": " << sText(c);
    }
    EXPECT_EQ(holes, 0);
    mpViewer->mfUnload();
  }
}

// The pool view looks down into the annex's pool: under the rolling water
// (alpha 0.8) the fog volume fills the pit below the floor, and the water
// shows its deep blue, blue four times red and more over the middle of the
// pool, and past it by 30 (the water lit as the dim annex is; drawn at its
// picture's own brightness it led red by 90 and more, and with the fog a
// 16-unit layer over the floor, the floor's grey tiles showed through and
// blue led red by 67).
TEST_F(WorldGeometry, TheFogShowsUnderThePoolsWater)
{
  std::vector<SViewLine> views = gfDemoViewList();
  const int w = 320, h = 240;
  const float lo[3] = {600, 200, 24}, hi[3] = {680, 320, 24};
  for (const char *name : {"pool", "annex"}) {
    SCOPED_TRACE(name);
    const SViewLine &v = gfDemoView(views, name);
    SGeoRect r = sGeoRectOf(v, lo, hi, w, h);
    ASSERT_GT((r.x1 - r.x0) * (r.y1 - r.y0), 200);
    for (const char *package : {"KorGL", "KorD3D8"}) {
      SCOPED_TRACE(package);
      mfOpen(package, w, h);
      std::vector<uint8_t> f = mfFrame(v, 0, w, h);
      long red = 0, blue = 0, n = 0;
      for (int y = r.y0; y < r.y1; y++)
        for (int x = r.x0; x < r.x1; x++) {
          SRGB c = sPixel(f, w, x, y);
          red += c.r, blue += c.b, n++;
        }
      EXPECT_GE(blue, 4 * red) << "red " << red / n << ", blue " << blue / n;
      EXPECT_GE(blue - red, 30 * n) << "red " << red / n << ", blue " << blue / n;
      mpViewer->mfUnload();
    }
  }
}
