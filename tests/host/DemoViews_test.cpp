// The demo's views (data/views.txt) as the checks see them: every view
// drawn through both packages at a small size agrees between them but for
// edges, and the views of the moving and 2D features show them at work.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "MeshWriter.h"
#include "PackWriter.h"
#include "TerrainWriter.h"
#include "TexturePatterns.h"
#include "ViewFrame.h"
#include "ViewLines.h"
#include "ViewList.h"
#include "ViewerRun.h"

namespace {

std::vector<SViewLine> sViews() { return gfDemoViewList(); }

class DemoViews : public CViewSessionTest
{
protected:
  // Opens the package with the console settings ("--set NAME VALUE") the
  // views ask for: device settings hold for the whole session.
  void mfOpen(const char *package, const std::vector<SViewLine> &views = {})
  {
    for (const SViewLine &v : views)
      for (size_t i = 0; i + 2 < v.mOptions.size(); i++)
        if (v.mOptions[i] == "--set")
          mpHost->mConsole.mfSet(v.mOptions[i + 1].c_str(), v.mOptions[i + 2].c_str());
    gfOpenView(mpViewer, mpHost, package, VD_Mesa, kW, kH, "sample.dlv");
  }
  // The view's frames at the demo's times (frame n at n / 30 s), with its
  // status and picture options.
  std::vector<std::vector<uint8_t>> mfFrames(const SViewLine &v, bool withOptions = true)
  {
    SViewCamera camera;
    for (int k = 0; k < 3; k++)
      camera.mPos[k] = v.mPos[k], camera.mAngles[k] = v.mAngles[k];
    bool status = withOptions && gfViewOption(v, "--status") == "on";
    std::string picture = withOptions ? gfViewOption(v, "--picture") : "";
    std::vector<std::vector<uint8_t>> out;
    for (int n = 0; n < v.mFrames; n++) {
      EXPECT_TRUE(mpViewer->mfDrawFrame(camera, (float)n / 30.0f, status, picture.c_str()));
      std::vector<uint8_t> rgba;
      int w = 0, h = 0;
      EXPECT_TRUE(mpViewer->mfReadFrame(&rgba, &w, &h));
      out.push_back(rgba);
    }
    return out;
  }
  // One frame from the view's place at frame n's time, without its options.
  std::vector<uint8_t> mfFrameAt(const SViewLine &at, int frame)
  {
    SViewCamera camera;
    for (int k = 0; k < 3; k++)
      camera.mPos[k] = at.mPos[k], camera.mAngles[k] = at.mAngles[k];
    EXPECT_TRUE(mpViewer->mfDrawFrame(camera, (float)frame / 30.0f, false));
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    EXPECT_TRUE(mpViewer->mfReadFrame(&rgba, &w, &h));
    return rgba;
  }
  static const int kW = 96, kH = 72;
};

// The 4 x 4 blocks whose mean colours differ by more than the tolerance
// from every block of the other frame up to a pixel away: the devices place
// pixel centres half a pixel apart, which moves an edge by a row or a
// column, and sample detailed textures a little differently, which block
// means smooth out; a surface drawn otherwise still moves them.
int sBlocksApart(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, int w, int h, int tolerance)
{
  auto mean = [&](const std::vector<uint8_t> &f, int bx, int by, int *sum) {
    sum[0] = sum[1] = sum[2] = 0;
    for (int y = by; y < by + 4; y++)
      for (int x = bx; x < bx + 4; x++) {
        SRGB c = sPixel(f, w, x, y);
        sum[0] += c.r, sum[1] += c.g, sum[2] += c.b;
      }
  };
  int n = 0;
  for (int by = 0; by + 4 <= h; by += 4)
    for (int bx = 0; bx + 4 <= w; bx += 4) {
      int sa[3];
      mean(a, bx, by, sa);
      bool apart = true;
      for (int dy = -1; dy <= 1 && apart; dy++)
        for (int dx = -1; dx <= 1 && apart; dx++) {
          if (bx + dx < 0 || by + dy < 0 || bx + dx + 4 > w || by + dy + 4 > h)
            continue;
          int sb[3];
          mean(b, bx + dx, by + dy, sb);
          bool far = false;
          for (int c = 0; c < 3; c++)
            far = far || abs(sa[c] - sb[c]) > 16 * tolerance;
          apart = far;
        }
      n += apart;
    }
  return n;
}

const SViewLine &sView(const std::vector<SViewLine> &views, const char *name) { return gfDemoView(views, name); }

} // namespace

// Every view's last frame through KorGL and KorD3D8: at most 15 in a
// hundred of their 4 x 4 blocks differ in mean colour (the sprays' and the
// sun flares' random parts and the textures' sampling move some). The status view prints measured frame
// times, so it is compared without its overlay.
TEST_F(DemoViews, EveryViewLooksTheSameThroughBothPackages)
{
  std::vector<SViewLine> views = sViews();
  ASSERT_GE(views.size(), 8u);
  std::vector<std::vector<uint8_t>> last[2];
  const char *packages[2] = {"KorGL", "KorD3D8"};
  for (int p = 0; p < 2; p++) {
    SCOPED_TRACE(packages[p]);
    mfOpen(packages[p], views);
    for (const SViewLine &v : views)
      last[p].push_back(mfFrames(v, gfViewOption(v, "--status").empty()).back());
    mpViewer->mfUnload();
    EXPECT_EQ(mpHost->mMemory.mfLiveBytes(), 0u) << mpHost->mMemory.mfReport();
  }
  for (size_t i = 0; i < views.size(); i++) {
    SCOPED_TRACE(views[i].mName);
    EXPECT_LE(sBlocksApart(last[0][i], last[1][i], kW, kH, 24), (kW / 4) * (kH / 4) * 15 / 100);
  }
}

// A view drawn after another looks as it does alone, through both
// packages: the hall's frame leaves the lightmaps' styled copies as the
// fountain's frames will find them (its batches restyle them in the middle
// of its item walk), so the fountain's last frame shows the same light as
// when it is drawn first (the spray's random parts move a few blocks).
TEST_F(DemoViews, AViewLooksTheSameAfterAnother)
{
  std::vector<SViewLine> views = sViews();
  const SViewLine &a = sView(views, "hall");
  const SViewLine &b = sView(views, "fountain");
  for (const char *package : {"KorGL", "KorD3D8"}) {
    SCOPED_TRACE(package);
    mfOpen(package);
    std::vector<uint8_t> alone = mfFrames(b).back();
    mpViewer->mfUnload();
    mfOpen(package);
    mfFrames(a);
    std::vector<uint8_t> after = mfFrames(b).back();
    mpViewer->mfUnload();
    EXPECT_LE(sBlocksApart(alone, after, kW, kH, 8), (kW / 4) * (kH / 4) * 3 / 100);
  }
}

// The door view: the door, the level's sub-model, slides up while the view
// runs, so its pixels change between the first and the last frame, and
// only in the door's columns (x 504..520 seen from 104 units before it:
// the middle third of the frame at most).
TEST_F(DemoViews, TheDoorMoves)
{
  std::vector<SViewLine> views = sViews();
  const SViewLine &v = sView(views, "door");
  ASSERT_GE(v.mFrames, 2);
  mfOpen("KorGL");
  ASSERT_EQ(mpViewer->mfMissing(), 0) << mpHost->mLog.mfAll();
  std::vector<std::vector<uint8_t>> frames = mfFrames(v);
  int changed = 0, outside = 0;
  for (int y = 0; y < kH; y++)
    for (int x = 0; x < kW; x++)
      if (!sNear(sPixel(frames.front(), kW, x, y), sPixel(frames.back(), kW, x, y), 8)) {
        changed++;
        outside += x < kW / 3 || x >= 2 * kW / 3;
      }
  EXPECT_GE(changed, 20);
  EXPECT_EQ(outside, 0);
  mpViewer->mfClose();
}

// The status view: the overlay's text, in the sample font (white glyphs
// blended over the scene), appears from the twelfth frame on; the first
// frame shows none of its white. Light styles are held still, so that only the
// overlay tells the frames apart from the same frames drawn without it.
TEST_F(DemoViews, TheStatusOverlayPrintsItsText)
{
  std::vector<SViewLine> views = sViews();
  const SViewLine &v = sView(views, "status");
  ASSERT_GE(v.mFrames, 12);
  ASSERT_EQ(gfViewOption(v, "--status"), "on");
  mpHost->mConsole.mfSet("r_NoLightStyles", "1");
  mfOpen("KorGL");
  std::vector<std::vector<uint8_t>> frames = mfFrames(v);
  std::vector<std::vector<uint8_t>> plain = mfFrames(v, false);
  auto glyphs = [&](const std::vector<uint8_t> &f, const std::vector<uint8_t> &base, int *white) {
    int n = 0;
    *white = 0;
    for (int y = 0; y < kH; y++)
      for (int x = 0; x < kW; x++)
        if (!sNear(sPixel(f, kW, x, y), sPixel(base, kW, x, y), 8)) {
          n++;
          *white += sNear(sPixel(f, kW, x, y), {255, 255, 255}, 40);
        }
    return n;
  };
  int white = 0;
  glyphs(frames.front(), plain.front(), &white);
  EXPECT_EQ(white, 0);
  EXPECT_GE(glyphs(frames.back(), plain.back(), &white), 60);
  EXPECT_GE(white, 30);
  // The lines start at x 4: the first columns stay as the scene has them.
  for (int y = 0; y < kH; y++)
    for (int x = 0; x < 3; x++)
      EXPECT_TRUE(sNear(sPixel(frames.back(), kW, x, y), sPixel(plain.back(), kW, x, y), 8)) << x << "," << y;
}

// The picture view: the 2D picture stands in the top right corner, a
// quarter of the frame's height square, and nowhere else, through both
// packages.
TEST_F(DemoViews, ThePictureStandsInItsCorner)
{
  std::vector<SViewLine> views = sViews();
  const SViewLine &v = sView(views, "picture");
  ASSERT_FALSE(gfViewOption(v, "--picture").empty());
  for (const char *package : {"KorGL", "KorD3D8"}) {
    SCOPED_TRACE(package);
    mfOpen(package);
    std::vector<uint8_t> with = mfFrames(v).back(), without = mfFrames(v, false).back();
    const int side = kH / 4, margin = kH / 48;
    int inside = 0, outside = 0;
    for (int y = 0; y < kH; y++)
      for (int x = 0; x < kW; x++) {
        bool corner = x >= kW - side - margin && x < kW - margin && y >= margin && y < margin + side;
        bool changed = !sNear(sPixel(with, kW, x, y), sPixel(without, kW, x, y), 8);
        inside += corner && changed;
        outside += !corner && changed;
      }
    EXPECT_GE(inside, side * side / 3);
    EXPECT_EQ(outside, 0);
    mpViewer->mfUnload();
  }
}

namespace {

// The pixels where two frames differ beyond a tolerance.
std::vector<std::pair<int, int>> sChanged(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, int w, int h)
{
  std::vector<std::pair<int, int>> out;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      if (!sNear(sPixel(a, w, x, y), sPixel(b, w, x, y), 8))
        out.push_back({x, y});
  return out;
}

// Where a world point projects to (column, row) in a view without roll,
// by its yaw (0 looks along +x, 90 along +y) and pitch (positive looks
// down), 90 degrees across.
std::pair<float, float> sScreen(const SViewLine &v, float x, float y, float z, int w, int h)
{
  return gfViewScreen(v, x, y, z, w, h);
}

// The frame's pixel where the world point projects to.
SRGB sPixelAt(const std::vector<uint8_t> &f, const SViewLine &v, float x, float y, float z, int w, int h)
{
  std::pair<float, float> at = sScreen(v, x, y, z, w, h);
  return sPixel(f, w, (int)lrintf(at.first), (int)lrintf(at.second));
}

} // namespace

// The fountain view (yaw 90, the spray at 800 800 0 leaving its pipe 40
// units up, in a basin 752..848 on x and y): between the first and the
// last frame the spray's pixels move; drops rise above the pipe's mouth
// and, by the last frame, fall back past it into the basin: a tenth or
// more of the changed pixels lie below the mouth's row, and every changed
// pixel lies between the basin's sides. Light styles are held still.
TEST_F(DemoViews, TheFountainPoursIntoItsBasin)
{
  std::vector<SViewLine> views = sViews();
  const SViewLine &v = sView(views, "fountain");
  ASSERT_GE(v.mFrames, 2);
  ASSERT_EQ(v.mAngles[1], 90);
  mpHost->mConsole.mfSet("r_NoLightStyles", "1");
  mfOpen("KorGL");
  ASSERT_EQ(mpViewer->mfMissing(), 0) << mpHost->mLog.mfAll();
  std::vector<std::vector<uint8_t>> frames = mfFrames(v);
  auto changed = sChanged(frames.front(), frames.back(), kW, kH);
  EXPECT_GE(changed.size(), 30u);
  const float mouth = sScreen(v, 800, 800, 40, kW, kH).second;
  // The basin's sides where they stand nearest the eye (y 752).
  const float left = sScreen(v, 752, 752, 16, kW, kH).first, right = sScreen(v, 848, 752, 16, kW, kH).first;
  int below = 0, aside = 0;
  for (auto &c : changed) {
    below += c.second > mouth + 1.5f;
    aside += c.first < left - 1 || c.first > right + 1;
  }
  EXPECT_GE(below * 10, (int)changed.size()) << "mouth row " << mouth << ", " << below << " of " << changed.size();
  EXPECT_EQ(aside, 0) << "basin columns " << left << ".." << right;
}

// The terrain view, through both packages: against the same view without
// terrains, the terrain covers its place, and it shows its cover texture
// drawn as it stands (the texture replacing the vertex colour), each
// sector its own tile in its place, where its level surface put it, far
// from the world's origin (cells of four units from 256 1024, 1 above the
// paving). On its flat ground, cells 48 or more from the hill's middle
// (88 88) every 4 cells (but for the last row before the courtyard's far
// wall, within a pixel of it at this size), the pixel at a cell's point is near the mean of
// the cover's 4 x 4 texels about the cell (two texels a cell, texel x
// along the cell's column; the mean forgives the filtering of the far
// cells) at nine points in ten or more, in four sectors or more.
TEST_F(DemoViews, TheTerrainShowsItsCoverTiles)
{
  std::vector<SViewLine> views = sViews();
  const SViewLine &v = sView(views, "terrain");
  for (const char *package : {"KorGL", "KorD3D8"}) {
    SCOPED_TRACE(package);
    mpHost->mConsole.mfSet("r_Terrains", "1");
    mfOpen(package);
    std::vector<uint8_t> with = mfFrames(v).back();
    mpViewer->mfClose();
    mpHost->mConsole.mfSet("r_Terrains", "0");
    ASSERT_TRUE(mpViewer->mfOpen(VD_Mesa, kW, kH) && mpViewer->mfLoadLevel("sample.dlv"));
    std::vector<uint8_t> without = mfFrames(v).back();
    mpViewer->mfUnload();
    EXPECT_GE(sChanged(with, without, kW, kH).size(), 200u);
    bool sector[4][4] = {};
    int points = 0, near = 0;
    for (int row = 2; row < 128; row += 4)
      for (int column = 2; column < 124; column += 4) {
        if ((row - 88) * (row - 88) + (column - 88) * (column - 88) < 48 * 48)
          continue;
        std::pair<float, float> at =
            sScreen(v, kSampleTerrainOrigin[0] + kSampleTerrainCell * row,
                    kSampleTerrainOrigin[1] + kSampleTerrainCell * column, kSampleTerrainOrigin[2], kW, kH);
        int x = (int)lrintf(at.first), y = (int)lrintf(at.second);
        if (x < 0 || y < 0 || x >= kW || y >= kH)
          continue;
        int sum[3] = {0, 0, 0};
        for (int ty = 2 * row - 1; ty <= 2 * row + 2; ty++)
          for (int tx = 2 * column - 1; tx <= 2 * column + 2; tx++) {
            uint8_t rgba[4];
            gfSampleCoverTexel(tx, ty, rgba);
            for (int k = 0; k < 3; k++)
              sum[k] += rgba[k];
          }
        points++;
        if (sNear(sPixel(with, kW, x, y), {sum[0] / 16, sum[1] / 16, sum[2] / 16}, 16)) {
          near++;
          sector[row / 32][column / 32] = true;
        }
      }
    int sectors = 0;
    for (auto &r : sector)
      for (bool b : r)
        sectors += b;
    EXPECT_GE(points, 60);
    EXPECT_GE(near * 10, points * 9) << near << " of " << points;
    EXPECT_GE(sectors, 4);
  }
}

// The tree view: against the same view without trees, the tree's pixels
// fill its crown: the upper half of the box they span (the leaves; the
// trunk below is narrow) is at least a quarter covered.
TEST_F(DemoViews, TheTreeFillsItsCrown)
{
  std::vector<SViewLine> views = sViews();
  const SViewLine &v = sView(views, "tree");
  // The terrain's grass behind the leaves is not the tree's.
  mpHost->mConsole.mfSet("r_Terrains", "0");
  mfOpen("KorGL");
  std::vector<uint8_t> with = mfFrames(v).back();
  mpViewer->mfClose();
  mpHost->mConsole.mfSet("r_Trees", "0");
  ASSERT_TRUE(mpViewer->mfOpen(VD_Mesa, kW, kH) && mpViewer->mfLoadLevel("sample.dlv"));
  std::vector<uint8_t> without = mfFrames(v).back();
  auto tree = sChanged(with, without, kW, kH);
  ASSERT_GE(tree.size(), 100u);
  int x0 = kW, x1 = -1, y0 = kH, y1 = -1;
  for (auto &c : tree)
    x0 = std::min(x0, c.first), x1 = std::max(x1, c.first), y0 = std::min(y0, c.second), y1 = std::max(y1, c.second);
  int mid = (y0 + y1) / 2, crown = 0;
  for (auto &c : tree)
    crown += c.second <= mid;
  EXPECT_GE(crown * 4, (x1 - x0 + 1) * (mid - y0 + 1)) << x0 << " " << x1 << " " << y0 << " " << y1;
}

// The bark view (yaw 180 from 230 800 45): the trunk of the tree at 200 800
// under the hardware lights, against the same frame with r_HWLights 0. Its
// effector's light material "Bark" is white, so a pixel keeps the share of
// its texel the device's lighting gives: the ambient light (OpenGL's model
// ambient 0.4 times the white vertex colour its colour material takes;
// Direct3D's ambient 0x20 / 255 times the white material) plus the sun's
// diffuse N.L, held to 1. The sun is light 0 (the courtyard's sun panel
// makes the flare list current), from the eye towards the panel's centre
// 512 1535 328: (282, 735, 283) / 836.56. The trunk's ring normals are
// (cos a, sin a, 0) at a = 0, 60, ...: its left edge (a = 300, -y) faces
// away from the sun, N.L < 0; its middle faces the eye (a = 0, +x), N.L =
// 0.337; its right edge (a = 60) takes 0.929, which both devices hold to
// 1. The lighting is the same all the way up the trunk, so each column's
// share is its sum over the rows, lit over unlit.
TEST_F(DemoViews, TheSunLightsTheBarkThroughTheHardwareLights)
{
  std::vector<SViewLine> views = sViews();
  const SViewLine &v = sView(views, "bark");
  const float sunX = 282 / 836.56f;
  const char *packages[2] = {"KorGL", "KorD3D8"};
  const float ambient[2] = {0.4f, 32 / 255.0f};
  std::vector<float> share[2];
  int left[2], right[2];
  for (int p = 0; p < 2; p++) {
    SCOPED_TRACE(packages[p]);
    mfOpen(packages[p]);
    std::vector<uint8_t> lit = mfFrameAt(v, 0);
    mpHost->mConsole.mfSet("r_HWLights", "0");
    std::vector<uint8_t> plain = mfFrameAt(v, 0);
    mpHost->mConsole.mfSet("r_HWLights", "1");
    ASSERT_EQ(sBlocksApart(lit, mfFrameAt(v, 0), kW, kH, 1), 0) << "lit again";
    mpViewer->mfUnload();
    for (int x = 0; x < kW; x++) {
      int a = 0, b = 0;
      for (int y = 8; y < kH - 8; y++) {
        SRGB l = sPixel(lit, kW, x, y), u = sPixel(plain, kW, x, y);
        a += l.r + l.g + l.b;
        b += u.r + u.g + u.b;
      }
      share[p].push_back(b ? (float)a / (float)b : 1);
    }
    // The trunk: the columns the lights change, one run about the middle
    // (what lies behind it is not lit by them).
    left[p] = kW, right[p] = -1;
    for (int x = 0; x < kW; x++)
      if (share[p][x] < 0.998f)
        left[p] = std::min(left[p], x), right[p] = std::max(right[p], x);
    ASSERT_GE(right[p] - left[p], 12) << left[p] << " " << right[p];
    for (int x = left[p]; x <= right[p]; x++)
      EXPECT_LT(share[p][x], 0.998f) << x;
    const std::vector<float> &s = share[p];
    // The shadowed edge keeps the ambient light alone (its first whole
    // column takes a little of the slope towards the middle).
    EXPECT_GE(s[left[p] + 1], ambient[p] - 0.02f);
    EXPECT_LE(s[left[p] + 1], ambient[p] + 0.08f);
    // Brighter towards the sun all the way across, nearly whole at the
    // right edge.
    for (int x = left[p] + 1; x < right[p]; x++)
      EXPECT_LE(s[x], s[x + 1] + 0.01f) << x;
    EXPECT_GE(s[right[p] - 1], 0.88f);
    // The middle of the silhouette (its two edge vertices lie alike on
    // either side) is where the ring's a = 0 vertex stands: the sun adds
    // its x component to the ambient there.
    float mid = (float)(left[p] + right[p] + 1) / 2 - 0.5f;
    int c = (int)mid;
    float at = s[c] + (s[c + 1] - s[c]) * (mid - (float)c);
    EXPECT_NEAR(at - ambient[p], sunX, 0.05f) << at;
  }
  // Alike through both packages but for their ambient light: where neither
  // holds the light to 1 (the shadowed half), the sun adds the same
  // (Direct3D's pixel centres, half a pixel towards the shadow, take up to
  // 0.02 less of the slope).
  for (int x = std::max(left[0], left[1]) + 2; x < (left[0] + right[0]) / 2; x++)
    EXPECT_NEAR(share[0][x] - share[1][x], ambient[0] - ambient[1], 0.035f) << x;
}

// A dynamic light beside the tree's trunk lights the side it stands by,
// though the tree's object has its origin at 200 800 0. The trunk's lowest
// ring, 7.2 up, has radius 7.2 (branch size 0.08 of the scale 90) and
// vertices at a = 0, 60, ... (normals (cos a, sin a, 0)); seen from 230 800
// 12 looking along -x, its a = 300 vertex (203.6, 793.765, 7.2) is the left
// edge and its a = 0 vertex the middle. The light, 2 out along the left
// vertex's normal at 204.6 792.03 7.2, reaches it straight on (the sun does
// not): OpenGL's attenuation 1 / (2 + 0.1 x 4) adds 0.417 of the texel to
// its ambient 0.4; Direct3D's light (no falloff) adds 1 to its ambient
// 0.125, held to 1: 0.875. The a = 0 and a = 240 vertices, 8.38 away, are
// turned from the light and take none of it, so what it adds falls away
// across the left half and the right half keeps its colours.
TEST_F(DemoViews, ADynamicLightLightsTheSideOfTheTrunkItStandsBy)
{
  SViewLine v;
  v.mPos[0] = 230, v.mPos[1] = 800, v.mPos[2] = 12;
  v.mAngles[1] = 180;
  SViewLight lamp;
  lamp.mPos[0] = 204.6f, lamp.mPos[1] = 792.03f, lamp.mPos[2] = 7.2f;
  lamp.mRadius = 4;
  const char *packages[2] = {"KorGL", "KorD3D8"};
  const float added[2] = {1 / 2.4f, 1 - 32 / 255.0f};
  for (int p = 0; p < 2; p++) {
    SCOPED_TRACE(packages[p]);
    mfOpen(packages[p]);
    std::vector<uint8_t> lit = mfFrameAt(v, 0);
    mpViewer->mfSetLights({lamp});
    std::vector<uint8_t> lamped = mfFrameAt(v, 0);
    mpViewer->mfSetLights({});
    mpHost->mConsole.mfSet("r_HWLights", "0");
    std::vector<uint8_t> plain = mfFrameAt(v, 0);
    mpHost->mConsole.mfSet("r_HWLights", "1");
    mpViewer->mfUnload();
    // Column sums over the rows about the ring (row 45), as shares of the
    // texel: the trunk is where the hardware lights change the plain frame.
    std::vector<float> share, gain;
    for (int x = 0; x < kW; x++) {
      int a = 0, b = 0, c = 0;
      for (int y = 40; y <= 50; y++) {
        SRGB l = sPixel(lit, kW, x, y), m = sPixel(lamped, kW, x, y), u = sPixel(plain, kW, x, y);
        a += l.r + l.g + l.b;
        b += m.r + m.g + m.b;
        c += u.r + u.g + u.b;
      }
      share.push_back(c ? (float)a / (float)c : 1);
      gain.push_back(c ? (float)(b - a) / (float)c : 0);
    }
    int left = kW, right = -1;
    for (int x = 0; x < kW; x++)
      if (share[x] < 0.998f)
        left = std::min(left, x), right = std::max(right, x);
    ASSERT_GE(right - left, 16) << left << " " << right;
    // Nearly all of it at the first whole column, less towards the middle.
    EXPECT_GE(gain[left + 1], 0.75f * added[p]);
    EXPECT_LE(gain[left + 1], added[p] + 0.02f);
    const int mid = (left + right) / 2;
    for (int x = left + 1; x < mid; x++)
      EXPECT_GE(gain[x], gain[x + 1] - 0.01f) << x;
    for (int x = mid + 1; x <= right + 1; x++)
      EXPECT_NEAR(gain[x], 0, 0.01f) << x;
  }
}

// The marks view (yaw 90, the north wall 211 units ahead): the two scorch
// marks, blended polygons at 96 511 96 and 160 511 128 lying on the wall,
// darken it at their centres to well under half its colour (they show once
// the sun's flares are traced out of the closed hall), while the wall
// between and beside them keeps its own.
TEST_F(DemoViews, TheMarksDarkenTheWall)
{
  std::vector<SViewLine> views = sViews();
  const SViewLine &v = sView(views, "marks");
  ASSERT_EQ(v.mAngles[1], 90);
  ASSERT_EQ(v.mAngles[0], 0);
  mfOpen("KorGL");
  std::vector<uint8_t> f = mfFrames(v).back();
  auto at = [&](float x, float z) {
    SRGB c = sPixelAt(f, v, x, 511, z, kW, kH);
    return c.r + c.g + c.b;
  };
  // Below the beam that carries the vault, which shades the wall above
  // from lamp B.
  int wall = at(128, 150);
  // The brick wall is dim away from the lamps, but lit.
  EXPECT_GT(wall, 40);
  EXPECT_LT(at(96, 96) * 2, wall);
  EXPECT_LT(at(160, 128) * 2, wall);
  EXPECT_NEAR(at(260, 112), wall, 30);
}

// The banner view (yaw 180, the banner 140 units ahead, standing on 100 900
// 0 and facing the camera): the client polygon shows its picture as it is,
// the yellow cross at its middle and the blue field beside it, where the
// square projects.
TEST_F(DemoViews, TheClientPolygonShowsItsPicture)
{
  std::vector<SViewLine> views = sViews();
  const SViewLine &v = sView(views, "banner");
  mfOpen("KorGL");
  std::vector<uint8_t> f = mfFrames(v).back();
  auto at = [&](float y, float z) { return sPixelAt(f, v, 100, y, z, kW, kH); };
  const SRGB cross = {kBannerCross[0], kBannerCross[1], kBannerCross[2]};
  const SRGB field = {kBannerField[0], kBannerField[1], kBannerField[2]};
  EXPECT_TRUE(sNear(at(900, 32), cross, 12)) << sText(at(900, 32));
  EXPECT_TRUE(sNear(at(880, 50), field, 12)) << sText(at(880, 50));
  EXPECT_TRUE(sNear(at(920, 14), field, 12)) << sText(at(920, 14));
  EXPECT_FALSE(sNear(at(948, 32), field, 40)) << sText(at(948, 32));
}

// What the effectors animate moves: the pool's rolling water, the fire's
// frames and the gallery's procedures change their share of the view's
// pixels between the first and the last frame (the pool is small in its
// view), through both packages.
TEST_F(DemoViews, WaterFireAndProceduresMove)
{
  std::vector<SViewLine> views = sViews();
  for (const char *package : {"KorGL", "KorD3D8"}) {
    SCOPED_TRACE(package);
    mfOpen(package);
    const struct
    {
      const char *mName;
      int mPerMille;
    } moving[] = {{"pool", 5}, {"fire", 20}, {"procs", 20}};
    for (const auto &m : moving) {
      SCOPED_TRACE(m.mName);
      const SViewLine &v = sView(views, m.mName);
      ASSERT_GE(v.mFrames, 2);
      std::vector<std::vector<uint8_t>> f = mfFrames(v);
      int moved = 0;
      for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++) {
          SRGB a = sPixel(f.front(), kW, x, y), b = sPixel(f.back(), kW, x, y);
          moved += abs(a.r - b.r) > 24 || abs(a.g - b.g) > 24 || abs(a.b - b.b) > 24;
        }
      EXPECT_GE(moved * 1000, kW * kH * m.mPerMille) << moved << " pixels moved";
    }
    mpViewer->mfUnload();
  }
}

// The coronas view looks at lamp B (416 416 220, colour 110 100 80) from
// 123 units; its corona is the fx/corona picture (grey, about 0.95 in the
// middle, less as filtering spreads it) in the lamp's colour doubled
// (ColorScale 2: 0.86 0.78 0.63), added over the scene: about 209 189 152
// at the lamp's pixel against the same frame drawn with r_Coronas 0, so
// blue over green 0.63 / 0.78 = 0.81 whatever the filtering, and red as
// much as the frame has room for. Lamp C
// (640 256 170) is in the frame behind the annex wall, 150 units before it:
// nothing is added there. Then the camera steps into the annex (600 416
// 150, looking up at lamp B through the annex's west wall, 96 units before
// the lamp): the corona is hidden. KorGL fades it out by the fade speed
// r_CoronaFade (8 a second from a millisecond before the first hidden
// frame: 0.992, 0.725, 0.459, 0.192, then 0, 1/30 s apart); KorD3D8 weighs
// the hidden samples into the alpha, which is 0 at once. The corona fades
// in the same way on its first frames. Light styles are
// held still, so that only the coronas change.
TEST_F(DemoViews, ALampsCoronaShowsAndFadesOnceHidden)
{
  std::vector<SViewLine> views = sViews();
  const SViewLine &v = sView(views, "coronas");
  ASSERT_EQ(v.mFrames, 12);
  SViewLine behind = v;
  behind.mPos[0] = 600, behind.mPos[1] = 416, behind.mPos[2] = 150;
  behind.mAngles[0] = -21, behind.mAngles[1] = 180;
  // What the corona adds at a world point's pixel, channel by channel.
  auto added = [&](const std::vector<uint8_t> &with, const std::vector<uint8_t> &without, const SViewLine &at,
                   float x, float y, float z) {
    SRGB a = sPixelAt(with, at, x, y, z, kW, kH), b = sPixelAt(without, at, x, y, z, kW, kH);
    return SRGB{a.r - b.r, a.g - b.g, a.b - b.b};
  };
  for (const char *package : {"KorGL", "KorD3D8"}) {
    SCOPED_TRACE(package);
    const bool gl = !strcmp(package, "KorGL");
    // Lamp C's pulse lights the annex wall: light styles are held still.
    mpHost->mConsole.mfSet("r_NoLightStyles", "1");
    mfOpen(package, views);
    mpHost->mConsole.mfSet("r_Coronas", "1");
    std::vector<std::vector<uint8_t>> coming = mfFrames(v);
    const std::vector<uint8_t> &seen = coming.back();
    std::vector<std::vector<uint8_t>> hidden;
    for (int k = 0; k < 6; k++)
      hidden.push_back(mfFrameAt(behind, v.mFrames + k));
    mpHost->mConsole.mfSet("r_Coronas", "0");
    std::vector<uint8_t> plain = mfFrameAt(v, v.mFrames + 6), plainBehind = mfFrameAt(behind, v.mFrames + 7);

    SRGB b = added(seen, plain, v, 416, 416, 220);
    EXPECT_GE(b.g, 189 * 3 / 4) << sText(b);
    EXPECT_LE(b.g, 189 + 12) << sText(b);
    EXPECT_NEAR((float)b.b / (float)b.g, 0.81f, 0.05f) << sText(b);
    SRGB under = sPixelAt(plain, v, 416, 416, 220, kW, kH);
    EXPECT_GE(b.r, std::min(b.g, 255 - under.r)) << sText(b);
    // The glow spreads around the lamp: the 5 x 5 pixels around it all
    // brighten.
    std::pair<float, float> lamp = sScreen(v, 416, 416, 220, kW, kH);
    int lx = (int)lrintf(lamp.first), ly = (int)lrintf(lamp.second), brighter = 0;
    for (int y = ly - 2; y <= ly + 2; y++)
      for (int x = lx - 2; x <= lx + 2; x++) {
        SRGB a = sPixel(seen, kW, x, y), o = sPixel(plain, kW, x, y);
        brighter += a.g - o.g > 24;
      }
    EXPECT_EQ(brighter, 25);
    // Fading in from a millisecond before the first frame, 8 a second:
    // 0.008, 0.275, 0.541, 0.808, then full from the fifth frame (1/30 s
    // apart).
    const float rise[5] = {0.008f, 0.275f, 0.541f, 0.808f, 1};
    for (int k = 0; k < 5; k++) {
      SRGB a = added(coming[k], plain, v, 416, 416, 220);
      EXPECT_NEAR(a.g, b.g * rise[k], 8) << "frame " << k << ": " << sText(a);
    }
    SRGB c = added(seen, plain, v, 640, 256, 170);
    EXPECT_TRUE(sNear(c, {0, 0, 0}, 6)) << "lamp C behind the wall: " << sText(c);

    // Behind the pillar.
    const float fade[6] = {0.992f, 0.725f, 0.459f, 0.192f, 0, 0};
    SRGB first = added(hidden[0], plainBehind, behind, 416, 416, 220);
    if (gl) {
      EXPECT_GT(first.g, 60) << "the first hidden frame keeps nearly all: " << sText(first);
    }
    for (int k = 0; k < 6; k++) {
      SCOPED_TRACE(k);
      SRGB h = added(hidden[k], plainBehind, behind, 416, 416, 220);
      float want = gl ? first.g * fade[k] / fade[0] : 0;
      EXPECT_NEAR(h.g, want, 8) << sText(h);
    }
    mpViewer->mfUnload();
  }
}

// The lampc view looks up at lamp C (640 256 170, colour 110 165 255) from
// 100 units before it and 70 below, with a lockable 16-bit depth so that
// KorD3D8's corona test can read it. Its corona is the fx/corona picture
// (grey, about 0.95 bright in the middle) in the lamp's colour as it is
// (0.43 0.65 1: its blue is full already, and doubled it would whiten):
// some 104 157 242 added at the lamp's pixel, less as filtering spreads it
// or where the frame runs out of room; blue over green over red, blue
// twice red and more. Both packages show it, alike. Light styles are held
// still. (A picture tinted yellow-white, in the colour doubled, added 209
// 218 145.)
TEST_F(DemoViews, LampCsCoronaShowsThroughBothPackages)
{
  std::vector<SViewLine> views = sViews();
  const SViewLine &v = sView(views, "lampc");
  SRGB added[2];
  const char *packages[2] = {"KorGL", "KorD3D8"};
  for (int p = 0; p < 2; p++) {
    SCOPED_TRACE(packages[p]);
    mpHost->mConsole.mfSet("r_NoLightStyles", "1");
    mfOpen(packages[p], {v});
    mpHost->mConsole.mfSet("r_Coronas", "1");
    std::vector<uint8_t> seen = mfFrames(v, false).back();
    mpHost->mConsole.mfSet("r_Coronas", "0");
    std::vector<uint8_t> plain = mfFrameAt(v, v.mFrames);
    SRGB a = sPixelAt(seen, v, 640, 256, 170, kW, kH), under = sPixelAt(plain, v, 640, 256, 170, kW, kH);
    added[p] = {a.r - under.r, a.g - under.g, a.b - under.b};
    EXPECT_GE(added[p].g, std::min(157 * 3 / 4, 255 - under.g)) << sText(added[p]);
    EXPECT_LE(added[p].g, 157 + 12) << sText(added[p]);
    EXPECT_GE(added[p].b, std::min(242 * 3 / 4, 255 - under.b)) << sText(added[p]);
    EXPECT_GT(added[p].b, added[p].g) << sText(added[p]);
    EXPECT_GT(added[p].g, added[p].r) << sText(added[p]);
    EXPECT_GE(added[p].b, 2 * added[p].r) << sText(added[p]);
    mpViewer->mfUnload();
  }
  EXPECT_TRUE(sNear(added[0], added[1], 24)) << sText(added[0]) << " against " << sText(added[1]);
}

// The dlight view's host light: 350 412 36, radius 170, colour 1 0.55 0.2.
// The floor under it is 36 units away, inside half the radius: full
// intensity, so the light pass adds the floor's own colour times the light's
// (DST_COLOR, ONE) times the spot picture, near 1 in its middle, less
// around it: each channel at the light's foot gains the spot's value times
// the light's channel, so green gains 0.55 and blue 0.2 of what red gains,
// and red gains 0.6 to 1 times the floor's own. The floor outside the
// light's square (10 units beyond its radius to the side) takes nothing.
// Both packages alike.
TEST_F(DemoViews, AHostLightLightsTheFloorUnderIt)
{
  std::vector<SViewLine> views = sViews();
  const SViewLine &v = sView(views, "dlight");
  std::vector<SViewLight> lights = gfViewLightsOf(v);
  ASSERT_EQ(lights.size(), 1u);
  const char *packages[2] = {"KorGL", "KorD3D8"};
  SRGB foot[2];
  for (int p = 0; p < 2; p++) {
    SCOPED_TRACE(packages[p]);
    mfOpen(packages[p], {v});
    mpViewer->mfSetLights(lights);
    std::vector<uint8_t> lit = mfFrames(v).back();
    mpViewer->mfSetLights({});
    std::vector<uint8_t> plain = mfFrames(v).back();
    // Sums over the 3 x 3 pixels around each point, so that the floor's
    // grain and the rounding to bytes weigh less.
    auto sum = [&](const std::vector<uint8_t> &f, float x, float y) {
      std::pair<float, float> at = sScreen(v, x, y, 0, kW, kH);
      int cx = (int)lrintf(at.first), cy = (int)lrintf(at.second);
      SRGB t = {0, 0, 0};
      for (int yy = cy - 1; yy <= cy + 1; yy++)
        for (int xx = cx - 1; xx <= cx + 1; xx++) {
          SRGB c = sPixel(f, kW, xx, yy);
          t.r += c.r, t.g += c.g, t.b += c.b;
        }
      return t;
    };
    const float lx = lights[0].mPos[0], ly = lights[0].mPos[1];
    SRGB a = sum(lit, lx, ly), b = sum(plain, lx, ly);
    foot[p] = a;
    ASSERT_GT(b.r, 0);
    ASSERT_GT(b.b, 0);
    const float red = (float)a.r / (float)b.r - 1;
    EXPECT_GE(red, 0.6f) << sText(a) << " over " << sText(b);
    EXPECT_LE(red, 1.0f) << sText(a) << " over " << sText(b);
    EXPECT_NEAR(((float)a.g / (float)b.g - 1) / red, 0.55f, 0.06f) << sText(a) << " over " << sText(b);
    EXPECT_NEAR(((float)a.b / (float)b.b - 1) / red, 0.2f, 0.06f) << sText(a) << " over " << sText(b);
    const float outside = lx - lights[0].mRadius - 10;
    EXPECT_TRUE(sNear(sum(lit, outside, ly), sum(plain, outside, ly), 9)) << "outside the light's square";
    mpViewer->mfUnload();
  }
  EXPECT_TRUE(sNear(foot[0], foot[1], 9 * 12)) << sText(foot[0]) << " against " << sText(foot[1]);
}

// The procs view (yaw 0 from 900 256 96): the sparks panel on the gallery's
// east wall (x 1023, y 144..240, z 48..144) shows the Embers procedure
// through the heat palette the sample's picture carries (heat h is red 3h,
// green 3h - 255, blue 3h - 510, each held to 0..255), unlit. By the last
// frame its lightning and blazes have heated a real share of it: a fifth
// of the panel's pixels or more are red above 60 (heat above 20), every
// pixel keeps the palette's order (red over green over blue, filtering
// mixes entries of the ramp, which keeps it), and the heat moves: a tenth
// of the panel or more changes between the last two frames (one step of
// the procedure), through both packages.
TEST_F(DemoViews, TheSparksFillTheirPanelAndMove)
{
  std::vector<SViewLine> views = sViews();
  const SViewLine &v = sView(views, "procs");
  ASSERT_EQ(v.mAngles[1], 0);
  ASSERT_GE(v.mFrames, 12);
  std::pair<float, float> top = sScreen(v, 1023, 240, 144, kW, kH), bottom = sScreen(v, 1023, 144, 48, kW, kH);
  // A pixel in from the panel's edges.
  const int x0 = (int)ceilf(top.first) + 1, x1 = (int)floorf(bottom.first) - 1;
  const int y0 = (int)ceilf(top.second) + 1, y1 = (int)floorf(bottom.second) - 1;
  ASSERT_GT(x1 - x0, 20);
  ASSERT_GT(y1 - y0, 20);
  const int area = (x1 - x0 + 1) * (y1 - y0 + 1);
  for (const char *package : {"KorGL", "KorD3D8"}) {
    SCOPED_TRACE(package);
    mfOpen(package);
    std::vector<std::vector<uint8_t>> f = mfFrames(v);
    const std::vector<uint8_t> &last = f.back(), &before = f[f.size() - 2];
    int lit = 0, moved = 0, outOfOrder = 0;
    for (int y = y0; y <= y1; y++)
      for (int x = x0; x <= x1; x++) {
        SRGB c = sPixel(last, kW, x, y), b = sPixel(before, kW, x, y);
        lit += c.r > 60;
        outOfOrder += c.g > c.r + 8 || c.b > c.g + 8;
        moved += abs(c.r - b.r) > 24 || abs(c.g - b.g) > 24 || abs(c.b - b.b) > 24;
      }
    EXPECT_GE(lit * 5, area) << lit << " of " << area << " lit";
    EXPECT_EQ(outOfOrder, 0);
    EXPECT_GE(moved * 10, area) << moved << " of " << area << " moved";
    mpViewer->mfUnload();
  }
}

// The chrome view (the pillar 224..288 on x and y, its face x 224 across
// the frame's right half, seen from 74 units): the metal's lit texture with
// its cube's "xpos" face added, looked up by the reflection of the eye about
// the surface. Above the eye's height (120) the reflection rises and meets the face's sky
// (0.38 0.44 0.55), below it the dark ground (0.1 0.08 0.06, 26 20 15): the
// low part (85 high) is darker than the high (170). The metal is lit by the level's lightmap from the
// first frame on, so below the eye the pillar is brighter than the ground's
// reflection alone, and the first frame is the second's. Both packages
// alike.
TEST_F(DemoViews, TheChromePillarReflectsItsCubeFace)
{
  std::vector<SViewLine> views = sViews();
  const SViewLine &v = sView(views, "chrome");
  std::vector<uint8_t> f[2], again[2];
  const char *packages[2] = {"KorGL", "KorD3D8"};
  for (int p = 0; p < 2; p++) {
    mfOpen(packages[p]);
    f[p] = mfFrames(v).back();
    again[p] = mfFrames(v).back();
    mpViewer->mfUnload();
  }
  const float sides[2][2] = {{224, 236}, {224, 276}};
  const SRGB ground = {26, 20, 15};
  for (int p = 0; p < 2; p++) {
    SCOPED_TRACE(packages[p]);
    EXPECT_EQ(sBlocksApart(f[p], again[p], kW, kH, 1), 0) << "the first frame against the second";
    for (auto &side : sides) {
      SCOPED_TRACE(std::to_string((int)side[0]) + " " + std::to_string((int)side[1]));
      SRGB high = sPixelAt(f[p], v, side[0], side[1], 170, kW, kH);
      SRGB low = sPixelAt(f[p], v, side[0], side[1], 85, kW, kH);
      EXPECT_TRUE(sNear(high, sPixelAt(again[p], v, side[0], side[1], 170, kW, kH), 2)) << sText(high);
      EXPECT_TRUE(sNear(low, sPixelAt(again[p], v, side[0], side[1], 85, kW, kH), 2)) << sText(low);
      EXPECT_LT(low.r + low.g + low.b, high.r + high.g + high.b) << sText(low) << " under " << sText(high);
      EXPECT_GT(low.r, ground.r + 16) << sText(low);
      EXPECT_GT(low.g, ground.g + 16) << sText(low);
      EXPECT_GT(low.b, ground.b + 16) << sText(low);
      SRGB other = sPixelAt(f[1 - p], v, side[0], side[1], 170, kW, kH);
      EXPECT_TRUE(sNear(high, other, 12)) << sText(high) << " against " << sText(other);
      other = sPixelAt(f[1 - p], v, side[0], side[1], 85, kW, kH);
      EXPECT_TRUE(sNear(low, other, 12)) << sText(low) << " against " << sText(other);
    }
  }
}

namespace {

// The sky box's side and top pictures as the tools write them (the bottom
// lies under the courtyard's floor), each texel colour once.
std::vector<SRGB> sSkyTexels()
{
  std::vector<SRGB> out;
  std::vector<bool> seen(1 << 15);
  for (const char *face : {"sky_rt", "sky_bk", "sky_lf", "sky_ft", "sky_up"}) {
    SPicture pic = gfTexturePattern(face);
    EXPECT_GT(pic.mWidth, 0) << face;
    for (size_t i = 0; i + 3 < pic.mRGBA.size(); i += 4) {
      const uint8_t *p = &pic.mRGBA[i];
      int key = (p[0] >> 3) << 10 | (p[1] >> 3) << 5 | (p[2] >> 3);
      if (!seen[key]) {
        seen[key] = true;
        out.push_back({p[0], p[1], p[2]});
      }
    }
  }
  return out;
}

// The most the clouds add to a channel: their texture's white (0.97 at
// most) under the brightest of the sky effector's cloud colours (0.7).
const int kCloudAdd = 175;

// How far a pixel lies from showing a sky texel with the clouds laid on:
// every channel at least the texel's, the same grey amount (up to the
// clouds' most) added to each channel that does not saturate, a saturated
// one reachable from the texel. Answers the amount added, or -1 when no
// texel explains the pixel (a tinted face, a foreign colour).
int sCloudOver(SRGB p, const std::vector<SRGB> &texels)
{
  const int tol = 12;
  int best = -1;
  for (const SRGB &t : texels) {
    const int pc[3] = {p.r, p.g, p.b}, tc[3] = {t.r, t.g, t.b};
    int lo = 1000, hi = -1000;
    bool ok = true;
    for (int c = 0; c < 3 && ok; c++) {
      int d = pc[c] - tc[c];
      if (d < -tol || d > kCloudAdd + tol)
        ok = false;
      else if (pc[c] < 250)
        lo = std::min(lo, d), hi = std::max(hi, d);
    }
    if (!ok || (hi >= lo && hi - lo > 2 * tol))
      continue;
    int add = hi >= lo ? std::max(0, hi) : kCloudAdd;
    if (best < 0 || add < best)
      best = add;
    if (best == 0)
      break;
  }
  return best;
}

// What the sky's region of a frame shows: its pixels (those a flat sky
// leaves in the clear colour), how many of them show the sky's texels
// under clouds, and how many are white.
struct SSkyRegion
{
  int mPixels = 0, mSkyColours = 0, mWhite = 0;
};
SSkyRegion sSkyRegion(const std::vector<uint8_t> &flat, const std::vector<uint8_t> &f, const std::vector<SRGB> &texels,
                      int w, int h)
{
  SSkyRegion r;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      if (!sNear(sPixel(flat, w, x, y), {255, 0, 255}, 2))
        continue;
      SRGB p = sPixel(f, w, x, y);
      r.mPixels++;
      r.mSkyColours += sCloudOver(p, texels) >= 0;
      r.mWhite += p.r > 245 && p.g > 245 && p.b > 245;
    }
  return r;
}

} // namespace

// The sky's region of the views looking up in the courtyard (the sky view,
// and straight up, where the box's top would be), through both packages:
// against a flat sky, which clears it to magenta, it shows the sky box's
// face pictures (sides as they are, the top's picture under the clouds) with
// grey clouds laid on; hardly any of it is white.
TEST_F(DemoViews, TheSkyShowsItsBoxFacesUnderTheClouds)
{
  std::vector<SViewLine> views = sViews();
  const std::vector<SRGB> texels = sSkyTexels();
  for (const char *package : {"KorGL", "KorD3D8"}) {
    SCOPED_TRACE(package);
    // The sun's flares and glare, added over the frame, are not the sky's.
    mpHost->mConsole.mfSet("r_SunFlares", "0");
    mfOpen(package);
    for (const char *name : {"sky", "zenith"}) {
      SCOPED_TRACE(name);
      const SViewLine &v = sView(views, name);
      mpHost->mConsole.mfSet("r_SkyColor", "1 0 1 1");
      mpHost->mConsole.mfSet("r_SkyFlat", "1");
      std::vector<uint8_t> flat = mfFrames(v).back();
      mpHost->mConsole.mfSet("r_SkyFlat", "0");
      std::vector<uint8_t> f = mfFrames(v).back();
      SSkyRegion r = sSkyRegion(flat, f, texels, kW, kH);
      EXPECT_GE(r.mPixels, kW * kH / 3);
      // The sky zone's moon stands in the sky view's region.
      EXPECT_GE(r.mSkyColours * 100, r.mPixels * 90) << r.mSkyColours << " of " << r.mPixels;
      EXPECT_LE(r.mWhite * 100, r.mPixels * 2) << r.mWhite << " of " << r.mPixels;
    }
    mpViewer->mfUnload();
  }
}

// Straight up from the courtyard the clouds drift between the view's first
// and last frame, through both packages.
TEST_F(DemoViews, TheCloudsMove)
{
  std::vector<SViewLine> views = sViews();
  const SViewLine &v = sView(views, "zenith");
  ASSERT_GE(v.mFrames, 2);
  for (const char *package : {"KorGL", "KorD3D8"}) {
    SCOPED_TRACE(package);
    mfOpen(package);
    std::vector<std::vector<uint8_t>> f = mfFrames(v);
    EXPECT_GE(sChanged(f.front(), f.back(), kW, kH).size() * 20, (size_t)(kW * kH));
    mpViewer->mfUnload();
  }
}

// The sky zone (a room away from the rest, its camera at 2304 200 100, a
// moon 45 degrees up to the north of it) stands behind the sky of a view
// that meets a sky surface, with the sky drawn once, behind the moon, under
// r_SkyAlways too. A view that meets none (from above the hall, looking up
// and north past every room) draws neither, keeping the clear colour of
// the flat frame before it (the sun's flares, which the host's trace lets
// through out there, are switched off); under r_SkyAlways it draws the sky
// itself, with no zone in it. Through both packages.
TEST_F(DemoViews, TheSkyZoneStandsBehindTheSkyOnlyWhenASkySurfaceIsMet)
{
  std::vector<SViewLine> views = sViews();
  const std::vector<SRGB> texels = sSkyTexels();
  const SViewLine &sky = sView(views, "sky");
  SViewLine above = sky;
  above.mName = "above";
  above.mPos[0] = 256, above.mPos[1] = 256, above.mPos[2] = 700;
  above.mAngles[0] = -45, above.mAngles[1] = 90;
  above.mFrames = 1;
  // The moon's centre seen from a view: the zone's camera stands at its eye.
  auto moon = [](const SViewLine &v, const std::vector<uint8_t> &f) {
    return sPixelAt(f, v, v.mPos[0], v.mPos[1] + 200, v.mPos[2] + 200, kW, kH);
  };
  auto pale = [](SRGB c) { return c.r > 150 && c.r > c.b + 40 && c.g > c.b + 30; };
  for (const char *package : {"KorGL", "KorD3D8"}) {
    SCOPED_TRACE(package);
    mfOpen(package);
    mpHost->mConsole.mfSet("r_SkyColor", "1 0 1 1");
    for (const char *always : {"0", "1"}) {
      SCOPED_TRACE(std::string("r_SkyAlways ") + always);
      mpHost->mConsole.mfSet("r_SkyAlways", always);
      std::vector<uint8_t> f = mfFrames(sky).back();
      EXPECT_TRUE(pale(moon(sky, f))) << sText(moon(sky, f));

      mpHost->mConsole.mfSet("r_SunFlares", "0");
      mpHost->mConsole.mfSet("r_SkyFlat", "1");
      std::vector<uint8_t> flat = mfFrames(above).back();
      mpHost->mConsole.mfSet("r_SkyFlat", "0");
      f = mfFrames(above).back();
      mpHost->mConsole.mfSet("r_SunFlares", "1");
      SSkyRegion r = sSkyRegion(flat, f, texels, kW, kH);
      EXPECT_EQ(r.mPixels, kW * kH) << "nothing of the world in view";
      if (*always == '0') {
        EXPECT_TRUE(sChanged(flat, f, kW, kH).empty()) << "no sky drawn";
      } else {
        EXPECT_GE(r.mSkyColours * 100, r.mPixels * 95) << r.mSkyColours << " of " << r.mPixels;
        EXPECT_FALSE(pale(moon(above, f))) << sText(moon(above, f));
      }
    }
    mpHost->mConsole.mfSet("r_SkyAlways", "0");
    mpViewer->mfUnload();
  }
}
