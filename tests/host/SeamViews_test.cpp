// The demo's views looked at as a person sees them, through both packages:
// where the sky box's faces meet, where a repeating texture starts again,
// along the edge of the fire's quad, across the light pool on the hall's
// planks and down the hall's corner; the metal pillar, the pool's water and
// the glow above the fire.
// Each check reads the view's camera from data/views.txt and measures the
// frame's own pixels (or the picture the tools write): a seam is a step
// between neighbouring pixels that the surfaces around it never take.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "TerrainWriter.h"
#include "TexturePatterns.h"
#include "ViewFrame.h"
#include "ViewLines.h"

namespace {

const int kSeamW = 320, kSeamH = 240;

std::pair<float, float> sSeamScreen(const SViewLine &v, float x, float y, float z)
{
  return gfViewScreen(v, x, y, z, kSeamW, kSeamH);
}

int sSum(SRGB c) { return c.r + c.g + c.b; }

int sMaxChannelApart(SRGB a, SRGB b) { return std::max({abs(a.r - b.r), abs(a.g - b.g), abs(a.b - b.b)}); }

// Blue sky or white cloud over it: blue leads red well and green a little.
bool sSkyBlue(SRGB c) { return c.b >= c.r + 30 && c.b >= c.g + 8; }

// Mean over rows y0..y1 of the summed channel difference between columns x
// and x + 1.
double sColumnStep(const std::vector<uint8_t> &f, int x, int y0, int y1)
{
  double sum = 0;
  for (int y = y0; y < y1; y++)
    sum += abs(sSum(sPixel(f, kSeamW, x, y)) - sSum(sPixel(f, kSeamW, x + 1, y)));
  return sum / (y1 - y0);
}

class SeamViews : public CViewSessionTest
{
protected:
  void mfOpen(const char *package, const SViewLine &v, int width = kSeamW, int height = kSeamH)
  {
    for (size_t i = 0; i + 2 < v.mOptions.size(); i++)
      if (v.mOptions[i] == "--set")
        mpHost->mConsole.mfSet(v.mOptions[i + 1].c_str(), v.mOptions[i + 2].c_str());
    gfOpenView(mpViewer, mpHost, package, VD_Mesa, width, height, "sample.dlv");
  }
  // Frame n of the view (at n / 30 s), with its dynamic lights.
  std::vector<uint8_t> mfFrame(const SViewLine &v, int n, int width = kSeamW, int height = kSeamH)
  {
    SViewCamera camera;
    for (int k = 0; k < 3; k++)
      camera.mPos[k] = v.mPos[k], camera.mAngles[k] = v.mAngles[k];
    mpViewer->mfSetLights(gfViewLightsOf(v));
    EXPECT_TRUE(mpViewer->mfDrawFrame(camera, (float)n / 30.0f, false));
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    EXPECT_TRUE(mpViewer->mfReadFrame(&rgba, &w, &h));
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, height);
    return rgba;
  }
};

} // namespace

// The sky and the tree look up past the courtyard's walls at the sky box:
// its side faces meet each other and the top's picture without a step.
// Between neighbouring pixels that both show sky, no channel jumps by more
// than the faces' own gradient and soft clouds take (a face's clouds
// ending at its edge jumped by 50 and more).
TEST_F(SeamViews, TheSkyBoxFacesMeetWithoutASeam)
{
  std::vector<SViewLine> views = gfDemoViewList();
  for (const char *package : {"KorGL", "KorD3D8"})
    for (const char *name : {"sky", "tree"}) {
      SCOPED_TRACE(std::string(package) + " " + name);
      const SViewLine &v = gfDemoView(views, name);
      // The sun's flares, added over the sky, are not the sky box's.
      mpHost->mConsole.mfSet("r_SunFlares", "0");
      mfOpen(package, v);
      std::vector<uint8_t> f = mfFrame(v, 0);
      int worst = 0, wx = 0, wy = 0, pairs = 0;
      for (int y = 0; y + 1 < kSeamH; y++)
        for (int x = 0; x + 1 < kSeamW; x++) {
          SRGB c = sPixel(f, kSeamW, x, y);
          if (!sSkyBlue(c) || y >= kSeamH / 2)
            continue;
          for (SRGB n : {sPixel(f, kSeamW, x + 1, y), sPixel(f, kSeamW, x, y + 1)}) {
            if (!sSkyBlue(n))
              continue;
            pairs++;
            int d = sMaxChannelApart(c, n);
            if (d > worst)
              worst = d, wx = x, wy = y;
          }
        }
      EXPECT_GE(pairs, kSeamW * kSeamH / 5);
      EXPECT_LE(worst, 24) << "at " << wx << " " << wy;
      mpViewer->mfUnload();
    }
}

// The terrain view: the terrain's sectors (32 x 32 cells) meet without a
// line along their edges. Walking each edge between sectors as it stands on
// screen, the pixels on it stand no brighter than the ground two or three
// pixels to either side across it, but at a few of the grass's own bright
// specks (a cover tile sampled past its edge, its far side wrapped in, drew
// a light line along a quarter of the edges' length).
TEST_F(SeamViews, TheTerrainSectorsMeetWithoutALine)
{
  std::vector<SViewLine> views = gfDemoViewList();
  const SViewLine &v = gfDemoView(views, "terrain");
  for (const char *package : {"KorGL", "KorD3D8"}) {
    SCOPED_TRACE(package);
    mfOpen(package, v);
    std::vector<uint8_t> f = mfFrame(v, 0);
    auto ground = [&](float row, float column) {
      int r0 = (int)row, c0 = (int)column;
      float fr = row - (float)r0, fc = column - (float)c0;
      auto h = [&](int r, int c) {
        return gfSampleTerrainHeight(std::min(r, (int)SAMPLE_TERRAIN_SIDE),
                                     std::min(c, (int)SAMPLE_TERRAIN_SIDE));
      };
      float z = (h(r0, c0) * (1 - fc) + h(r0, c0 + 1) * fc) * (1 - fr) +
                (h(r0 + 1, c0) * (1 - fc) + h(r0 + 1, c0 + 1) * fc) * fr;
      return sSeamScreen(v, kSampleTerrainOrigin[0] + kSampleTerrainCell * row,
                         kSampleTerrainOrigin[1] + kSampleTerrainCell * column, kSampleTerrainOrigin[2] + z);
    };
    int points = 0, lines = 0;
    for (int edge = 32; edge < SAMPLE_TERRAIN_SIDE; edge += 32)
      for (int across = 0; across < 2; across++)
        for (float t = 1; t < SAMPLE_TERRAIN_SIDE - 1; t += 0.25f) {
          float row = across ? t : (float)edge, column = across ? (float)edge : t;
          // The hill's upper part, within 20 cells of its top, shades
          // strongly across a few pixels.
          if ((row - 88) * (row - 88) + (column - 88) * (column - 88) < 20 * 20)
            continue;
          std::pair<float, float> at = ground(row, column);
          std::pair<float, float> on = ground(across ? t + 0.25f : row, across ? column : t + 0.25f);
          float dx = on.first - at.first, dy = on.second - at.second, len = sqrtf(dx * dx + dy * dy);
          if (len < 1e-3f || at.first < 3 || at.second < 3 || at.first >= kSeamW - 3 ||
              at.second >= kSeamH - 3)
            continue;
          // Across the edge as it lies on screen: on it, and two and a half
          // pixels to either side.
          float nx = -dy / len, ny = dx / len;
          auto sum = [&](float k) {
            int x = (int)lrintf(at.first + k * nx), y = (int)lrintf(at.second + k * ny);
            return sSum(sPixel(f, kSeamW, std::clamp(x, 0, kSeamW - 1), std::clamp(y, 0, kSeamH - 1)));
          };
          int side = std::max(sum(-2.5f), sum(2.5f)), on0 = std::max({sum(-0.7f), sum(0), sum(0.7f)});
          points++;
          lines += on0 > side + 40;
        }
    EXPECT_GE(points, 1000);
    EXPECT_LE(lines * 25, points) << lines << " of " << points << " points on the edges stand out";
    mpViewer->mfUnload();
  }
}

// The fire view: the fire's quad (x 767, y 392..472, z 0..96) shows its
// frames clamped, so its top edge (z 96) shows no line of the flames'
// bottom row. In the quad's outer columns, where the flames never reach its
// top, no row near the edge stands brighter than the wall two rows above
// and the flames two rows below, in any frame of the view.
TEST_F(SeamViews, TheFireShowsNoLineAlongItsTopEdge)
{
  std::vector<SViewLine> views = gfDemoViewList();
  const SViewLine &v = gfDemoView(views, "fire");
  ASSERT_EQ(v.mAngles[1], 0);
  const int top = (int)lrintf(sSeamScreen(v, 767, 432, 96).second);
  const int left = (int)ceilf(sSeamScreen(v, 767, 472, 48).first), right = (int)sSeamScreen(v, 767, 392, 48).first;
  ASSERT_GT(right - left, 40);
  std::vector<int> cold;
  for (int x = left + 2; x < left + (right - left) / 5; x++)
    cold.push_back(x);
  for (int x = right - (right - left) / 5; x < right - 2; x++)
    cold.push_back(x);
  for (const char *package : {"KorGL", "KorD3D8"}) {
    SCOPED_TRACE(package);
    mfOpen(package, v);
    for (int n = 0; n < v.mFrames; n++) {
      std::vector<uint8_t> f = mfFrame(v, n);
      int most = 0, at = 0;
      for (int y = top - 4; y <= top + 4; y++) {
        int bright = 0;
        for (int x : cold) {
          int c = sSum(sPixel(f, kSeamW, x, y));
          bright += c > std::max(sSum(sPixel(f, kSeamW, x, y - 2)), sSum(sPixel(f, kSeamW, x, y + 2))) + 30;
        }
        if (bright > most)
          most = bright, at = y;
      }
      EXPECT_LE(most * 4, (int)cold.size()) << "frame " << n << ", row " << at << " (the edge at " << top << ")";
    }
    mpViewer->mfUnload();
  }
}

// The dlight view: the orange pool the light (350 412 36, radius 170) lays
// on the hall's planks shows no straight edge. The planks' picture starts
// again every 64 units (one repeat of the floor's texture coordinates), so
// the rows of floor y 384 and 448 cross the pool where a picture that does
// not repeat without a seam steps, and the pool lights the step up into the
// edge of a box. Across such a row (the frame's rows one above and two below
// it, averaged over the pool's columns) the floor changes no more than
// across the rows a few units to either side of it. At the demo's size,
// where the planks' grain is resolved.
TEST_F(SeamViews, TheLightPoolShowsNoStraightEdge)
{
  std::vector<SViewLine> views = gfDemoViewList();
  const SViewLine &v = gfDemoView(views, "dlight");
  ASSERT_EQ(gfViewLightsOf(v).size(), 1u);
  ASSERT_EQ(v.mAngles[1], 90);
  const int w = 640, h = 480;
  auto at = [&](float x, float y) {
    std::pair<float, float> p = sSeamScreen(v, x, y, 0);
    return std::pair<float, float>{p.first * w / kSeamW, (p.second - kSeamH / 2.0f) * w / kSeamW + h / 2.0f};
  };
  for (const char *package : {"KorGL", "KorD3D8"}) {
    SCOPED_TRACE(package);
    for (size_t i = 0; i + 2 < v.mOptions.size(); i++)
      if (v.mOptions[i] == "--set")
        mpHost->mConsole.mfSet(v.mOptions[i + 1].c_str(), v.mOptions[i + 2].c_str());
    gfOpenView(mpViewer, mpHost, package, VD_Mesa, w, h, "sample.dlv");
    SViewCamera camera;
    for (int k = 0; k < 3; k++)
      camera.mPos[k] = v.mPos[k], camera.mAngles[k] = v.mAngles[k];
    mpViewer->mfSetLights(gfViewLightsOf(v));
    ASSERT_TRUE(mpViewer->mfDrawFrame(camera, 0.0f, false));
    std::vector<uint8_t> f;
    int fw = 0, fh = 0;
    ASSERT_TRUE(mpViewer->mfReadFrame(&f, &fw, &fh));
    ASSERT_EQ(fw, w);
    // The mean step over the pool's columns across the frame row of floor y.
    auto step = [&](float y) {
      int r = (int)floorf(at(330, y).second), x0 = (int)ceilf(at(290, y).first), x1 = (int)at(370, y).first;
      double sum = 0;
      for (int x = x0; x < x1; x++)
        sum += abs(sSum(sPixel(f, w, x, r - 1)) - sSum(sPixel(f, w, x, r + 2)));
      return sum / (x1 - x0);
    };
    for (float seam : {384.0f, 448.0f}) {
      std::vector<double> beside;
      for (float d : {-10.0f, -7.0f, -5.0f, -3.0f, 3.0f, 5.0f, 7.0f, 10.0f})
        beside.push_back(step(seam + d));
      std::sort(beside.begin(), beside.end());
      double typical = (beside[3] + beside[4]) / 2;
      EXPECT_LE(step(seam), typical * 1.6 + 2) << "floor y " << seam << ", beside " << typical;
    }
    mpViewer->mfUnload();
  }
}

// The coronas view, at the demo's size and its 16-bit depth buffer, looks
// into the hall's north-east corner (512 512, z 0..256). Where a room's wall
// continued the plane of its neighbour's behind the wall between them (the
// annex's north wall, the hall's), the two met along the corner at one
// depth, and the annex's dark rock showed through wherever the depths
// rounded alike. In the columns about the corner, no pixel is less than half
// as bright as the darker of the two walls four and five columns to either
// side (the rock's pixels were a fifth of it, the brick and its mortar stay
// above seven tenths), in the first frame and in the last, the corona
// faded in.
TEST_F(SeamViews, NoCrackRunsDownTheHallsCorner)
{
  std::vector<SViewLine> views = gfDemoViewList();
  const SViewLine &v = gfDemoView(views, "coronas");
  ASSERT_EQ(gfViewOption(v, "--set"), "vid_zdepth");
  const int w = 640, h = 480;
  const std::pair<float, float> top = gfViewScreen(v, 512, 512, 256, w, h), bottom = gfViewScreen(v, 512, 512, 0, w, h);
  const int y0 = (int)top.second + 3, y1 = std::min(h, (int)bottom.second) - 1;
  ASSERT_GT(y1 - y0, 150);
  for (const char *package : {"KorGL", "KorD3D8"}) {
    SCOPED_TRACE(package);
    mfOpen(package, v, w, h);
    for (int n : {0, v.mFrames - 1}) {
      std::vector<uint8_t> f = mfFrame(v, n, w, h);
      int cracks = 0;
      long walls = 0;
      for (int y = y0; y < y1; y++) {
        float t = (y + 0.5f - top.second) / (bottom.second - top.second);
        int x0 = (int)floorf(top.first + t * (bottom.first - top.first));
        ASSERT_GE(x0, 4);
        ASSERT_LT(x0 + 5, w);
        int side = std::min(sSum(sPixel(f, w, x0 - 4, y)), sSum(sPixel(f, w, x0 + 5, y)));
        walls += side;
        for (int x = x0 - 1; x <= x0 + 2; x++)
          if (2 * sSum(sPixel(f, w, x, y)) < side && ++cracks <= 5)
            ADD_FAILURE() << "frame " << n << ": " << x << " " << y << " " << sText(sPixel(f, w, x, y))
                          << " between walls of " << side;
      }
      EXPECT_EQ(cracks, 0) << "frame " << n;
      // The walls beside the corner are lit brick.
      EXPECT_GT(walls / (y1 - y0), 150) << "frame " << n;
    }
    mpViewer->mfUnload();
  }
}

// The door view and the lamp C view look along y 256, where the door's,
// the planks' and the ceiling's stones' pictures start again: the middle
// column pair of the frame steps no more than the columns beside it (a
// picture that does not repeat without a seam split the door, the floor
// and the ceiling down the middle).
TEST_F(SeamViews, NoSeamRunsDownTheMiddleColumn)
{
  std::vector<SViewLine> views = gfDemoViewList();
  // The rows each band spans: from where one world point on y 256
  // projects to where another does, or to the frame's edge.
  struct SBand
  {
    const char *mView;
    const char *mWhat;
    float mTop[2], mBottom[2]; // x, z of the points; x 0: the frame's edge
  };
  const SBand bands[] = {
      {"door", "the door", {504, 112}, {504, 16}},
      {"door", "the floor before the door", {504, 0}, {0, 0}},
      {"lampc", "the annex ceiling", {0, 0}, {767, 192}},
  };
  for (const char *package : {"KorGL", "KorD3D8"})
    for (const SBand &b : bands) {
      SCOPED_TRACE(std::string(package) + ", " + b.mWhat);
      const SViewLine &v = gfDemoView(views, b.mView);
      ASSERT_EQ(v.mPos[1], 256);
      mfOpen(package, v);
      std::vector<uint8_t> f = mfFrame(v, 0);
      auto row = [&](const float *p, int edge) {
        return p[0] == 0 ? edge : std::min(kSeamH, std::max(0, (int)lrintf(sSeamScreen(v, p[0], 256, p[1]).second)));
      };
      int y0 = row(b.mTop, 0) + 2, y1 = row(b.mBottom, kSeamH) - 2;
      ASSERT_GE(y1 - y0, 8);
      double middle = 0, beside = 0;
      int n = 0;
      for (int x = kSeamW / 2 - 12; x < kSeamW / 2 + 12; x++) {
        double s = sColumnStep(f, x, y0, y1);
        if (x >= kSeamW / 2 - 2 && x <= kSeamW / 2)
          middle = std::max(middle, s);
        else
          beside += s, n++;
      }
      beside /= n;
      EXPECT_LE(middle, beside * 2 + 1.5) << "rows " << y0 << ".." << y1 << ", beside " << beside;
      mpViewer->mfUnload();
    }
}

// The metal pillar (224..288 x 224..288, z 0..256) in the views that show
// it, through both packages: polished metal under the hall's lamps with
// the chrome picture's sky and ground reflected in it. The reflected sky
// added over the lit metal leaves room below white: in the middle columns
// of the pillar's upper third hardly a pixel is white (a sky picture near
// white over metal at its full light saturated it).
TEST_F(SeamViews, TheMetalPillarIsNotWashedOut)
{
  std::vector<SViewLine> views = gfDemoViewList();
  for (const char *package : {"KorGL", "KorD3D8"})
    for (const char *name : {"chrome", "hall", "pillar"}) {
      SCOPED_TRACE(std::string(package) + " " + name);
      const SViewLine &v = gfDemoView(views, name);
      mfOpen(package, v);
      std::vector<uint8_t> f = mfFrame(v, 0);
      // The pillar's corner nearest the camera and its top and bottom there.
      float cx = v.mPos[0] < 256 ? 224.0f : 288.0f, cy = v.mPos[1] < 256 ? 224.0f : 288.0f;
      std::pair<float, float> top = sSeamScreen(v, cx, cy, 256), bottom = sSeamScreen(v, cx, cy, 0);
      const int x0 = (int)top.first - 12, x1 = (int)top.first + 12;
      const int yTop = std::max(0, (int)top.second), yBottom = std::min(kSeamH, (int)bottom.second);
      ASSERT_GE(x0, 0);
      ASSERT_LE(x1, kSeamW);
      ASSERT_GT(yBottom - yTop, 30);
      const int yThird = yTop + (yBottom - yTop) / 3;
      int white = 0, n = 0;
      for (int y = yTop; y < yThird; y++)
        for (int x = x0; x < x1; x++, n++) {
          SRGB c = sPixel(f, kSeamW, x, y);
          white += c.r > 240 && c.g > 240 && c.b > 240;
        }
      EXPECT_LE(white * 20, n) << white << " of " << n << " white, rows " << yTop << ".." << yThird;
      mpViewer->mfUnload();
    }
}

// The pool view: the water (576..704 x 160..352 at z 24) rolls, its
// ripples drifting far enough in the view's twelve frames that most of its
// middle changes (a drift of a fiftieth of a repeat in that time changed a
// pixel in a hundred), and reads as water: blue over red in its middle,
// twice over. The water is lit as the annex is, and with the light styles
// held still lamp C's light is gone from it: a pixel has changed when a
// channel moved by more than a fifth of the middle's mean blue. Through
// both packages.
TEST_F(SeamViews, ThePoolWaterRolls)
{
  std::vector<SViewLine> views = gfDemoViewList();
  const SViewLine &v = gfDemoView(views, "pool");
  ASSERT_GE(v.mFrames, 12);
  std::pair<float, float> a = sSeamScreen(v, 600, 320, 24), b = sSeamScreen(v, 680, 200, 24);
  const int x0 = (int)std::min(a.first, b.first), x1 = (int)std::max(a.first, b.first);
  const int y0 = (int)std::min(a.second, b.second), y1 = (int)std::max(a.second, b.second);
  ASSERT_GT(x1 - x0, 20);
  ASSERT_GT(y1 - y0, 10);
  for (const char *package : {"KorGL", "KorD3D8"}) {
    SCOPED_TRACE(package);
    mfOpen(package, v);
    mpHost->mConsole.mfSet("r_NoLightStyles", "1");
    std::vector<uint8_t> first = mfFrame(v, 0), last = mfFrame(v, v.mFrames - 1);
    int n = 0;
    long red = 0, blue = 0;
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++, n++) {
        SRGB p = sPixel(first, kSeamW, x, y);
        red += p.r, blue += p.b;
      }
    int moved = 0;
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++) {
        SRGB p = sPixel(first, kSeamW, x, y), q = sPixel(last, kSeamW, x, y);
        moved += sMaxChannelApart(p, q) * 5 > blue / n;
      }
    EXPECT_GE(moved * 3, n) << moved << " of " << n << " moved, mean blue " << blue / n;
    EXPECT_GE(blue / n, 2 * (red / n)) << "mean red " << red / n << ", blue " << blue / n;
    mpViewer->mfUnload();
  }
}

// The glow above the fire (the tools' "glow" picture, white, its shape in
// its alpha): round in its middle, where rays would meet in a thin cross.
// Within 9 texels of the centre, a texel on a diagonal has the alpha the
// axis has at its distance (read between the axis' texels) to a tenth
// (rays that kept their strength to the middle made the axes twice the
// diagonals).
TEST_F(SeamViews, TheGlowIsRoundInItsMiddle)
{
  SPicture glow = gfTexturePattern("glow");
  ASSERT_EQ(glow.mWidth, 64);
  ASSERT_EQ(glow.mHeight, 64);
  // The centre lies between texels 31 and 32; texel 32 + j of the middle
  // row is hypot(j + 0.5, 0.5) from it.
  auto axisAt = [&](float dist) {
    for (int j = 0; j + 1 < 31; j++) {
      float d0 = std::hypot(j + 0.5f, 0.5f), d1 = std::hypot(j + 1.5f, 0.5f);
      if (dist >= d0 && dist <= d1) {
        float t = (dist - d0) / (d1 - d0);
        return glow.mfAt(32 + j, 32)[3] * (1 - t) + glow.mfAt(33 + j, 32)[3] * t;
      }
    }
    return 0.0f;
  };
  for (int k = 1; k <= 6; k++) {
    SCOPED_TRACE("diagonal texel " + std::to_string(k));
    float dist = std::hypot(k + 0.5f, k + 0.5f), axis = axisAt(dist);
    ASSERT_GT(axis, 60);
    EXPECT_NEAR(glow.mfAt(32 + k, 32 + k)[3], axis, axis / 10) << "at " << dist << " texels";
  }
}
