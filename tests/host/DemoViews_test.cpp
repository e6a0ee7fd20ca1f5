// The demo's views (data/views.txt) as the checks see them: every view
// drawn through both packages at a small size agrees between them but for
// edges, and the views of the moving and 2D features show them at work.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "MeshWriter.h"
#include "PackWriter.h"
#include "TerrainWriter.h"
#include "ViewFrame.h"
#include "ViewList.h"

namespace {

std::vector<SViewLine> sViews()
{
  std::vector<uint8_t> bytes;
  std::vector<SViewLine> views;
  std::string error;
  EXPECT_TRUE(gfReadFileBytes(std::string(SOURCE_DIR) + "/data/views.txt", bytes));
  EXPECT_TRUE(gfParseViewList(std::string(bytes.begin(), bytes.end()), &views, &error)) << error;
  return views;
}

class DemoViews : public CViewSessionTest
{
protected:
  void mfOpen(const char *package)
  {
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

const SViewLine &sView(const std::vector<SViewLine> &views, const char *name)
{
  const SViewLine *v = gfFindView(views, name);
  if (!v)
    ADD_FAILURE() << "data/views.txt has no view " << name;
  static const SViewLine none;
  return v ? *v : none;
}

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
    mfOpen(packages[p]);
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
// quarter of the frame's height square, and nowhere else.
TEST_F(DemoViews, ThePictureStandsInItsCorner)
{
  std::vector<SViewLine> views = sViews();
  const SViewLine &v = sView(views, "picture");
  ASSERT_FALSE(gfViewOption(v, "--picture").empty());
  mfOpen("KorGL");
  // Known: the chrome pillar's lit metal (rgbGen LightingDiffuse on a world
  // surface) takes the grid light last sampled for an object, which the
  // first frame has not sampled yet, so the first frame's pillar is darker.
  // Both frames compared come after one.
  mfFrames(v, false);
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
  float p = v.mAngles[0] * (float)M_PI / 180.0f, a = v.mAngles[1] * (float)M_PI / 180.0f;
  float dx = x - v.mPos[0], dy = y - v.mPos[1], dz = z - v.mPos[2];
  float level = dx * cosf(a) + dy * sinf(a), side = dx * sinf(a) - dy * cosf(a);
  float ahead = level * cosf(p) - dz * sinf(p), up = level * sinf(p) + dz * cosf(p);
  return {w / 2.0f + side / ahead * (w / 2.0f), h / 2.0f - up / ahead * (w / 2.0f)};
}

// The frame's pixel where the world point projects to.
SRGB sPixelAt(const std::vector<uint8_t> &f, const SViewLine &v, float x, float y, float z, int w, int h)
{
  std::pair<float, float> at = sScreen(v, x, y, z, w, h);
  return sPixel(f, w, (int)lrintf(at.first), (int)lrintf(at.second));
}

} // namespace

// The fountain view (yaw 90, the spray at 800 800 0 emitting 40 units up):
// between the first and the last frame the spray's pixels move, and every
// pixel that changed lies above the point it is emitted from (particles
// rise from it and, falling, stay above it for their whole life). Light
// styles are held still.
TEST_F(DemoViews, TheFountainSpraysAboveItsSource)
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
  const float source = sScreen(v, 800, 800, 40, kW, kH).second;
  int below = 0, aside = 0;
  for (auto &c : changed) {
    below += c.second > source + 1.5f;
    // The spray's speed spreads it a few tens of units to either side.
    aside += abs(c.first - kW / 2) > kW / 4;
  }
  EXPECT_EQ(below, 0) << "source row " << source;
  EXPECT_EQ(aside, 0);
}

// The terrain view, through both packages: against the same view without
// terrains, the terrain shows its cover texture's block colours (drawn as
// they are, the texture replacing the vertex colour), several different
// blocks of them; it stands where its level surface put it, far from the
// world's origin.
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
    bool block[4][4] = {};
    int covered = 0;
    for (auto &c : sChanged(with, without, kW, kH)) {
      SRGB p = sPixel(with, kW, c.first, c.second);
      for (int bu = 0; bu < 4; bu++)
        for (int bv = 0; bv < 4; bv++) {
          uint8_t rgba[4];
          gfSampleCoverColour(bu, bv, rgba);
          if (sNear(p, {rgba[0], rgba[1], rgba[2]}, 12)) {
            block[bu][bv] = true;
            covered++;
          }
        }
    }
    int blocks = 0;
    for (auto &row : block)
      for (bool b : row)
        blocks += b;
    EXPECT_GE(covered, 200);
    EXPECT_GE(blocks, 4);
  }
}

// The tree view: against the same view without trees, the tree's pixels
// fill its crown: the upper half of the box they span (the leaves; the
// trunk below is narrow) is at least a quarter covered.
TEST_F(DemoViews, TheTreeFillsItsCrown)
{
  std::vector<SViewLine> views = sViews();
  const SViewLine &v = sView(views, "tree");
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
  int wall = at(128, 180);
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

// The chrome view (the pillar 224..288 on x and y, its corner at 224 224
// straight ahead): the metal adds its cube's "xpos" face, looked up by the
// reflection of the eye about the surface. Above the eye's height (128) the
// reflection rises and meets the face's sky (0.85 0.9 1.0, bluer than
// red), below it the dark ground (0.25 0.2 0.15): the pillar's two visible
// sides show both, not saturated, through both packages alike.
TEST_F(DemoViews, TheChromePillarReflectsItsCubeFace)
{
  std::vector<SViewLine> views = sViews();
  const SViewLine &v = sView(views, "chrome");
  std::vector<uint8_t> f[2];
  const char *packages[2] = {"KorGL", "KorD3D8"};
  for (int p = 0; p < 2; p++) {
    mfOpen(packages[p]);
    f[p] = mfFrames(v).back();
    mpViewer->mfUnload();
  }
  const float sides[2][2] = {{224, 244}, {244, 224}};
  for (int p = 0; p < 2; p++)
    for (auto &side : sides) {
      SCOPED_TRACE(std::string(packages[p]) + " side " + std::to_string((int)side[0]) + " " +
                   std::to_string((int)side[1]));
      SRGB high = sPixelAt(f[p], v, side[0], side[1], 190, kW, kH);
      SRGB low = sPixelAt(f[p], v, side[0], side[1], 50, kW, kH);
      EXPECT_LT(std::max({high.r, high.g, high.b}), 245) << sText(high);
      EXPECT_GT(high.b, high.r + 8) << sText(high);
      EXPECT_LT(2 * (low.r + low.g + low.b), high.r + high.g + high.b) << sText(low) << " under " << sText(high);
      SRGB other = sPixelAt(f[1 - p], v, side[0], side[1], 190, kW, kH);
      EXPECT_TRUE(sNear(high, other, 12)) << sText(high) << " against " << sText(other);
    }
}
