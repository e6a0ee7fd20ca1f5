// The Direct3D package drawing a level as the host drives it: a small room
// written here, rendered through the viewing session on the stand-in device
// (which draws through Mesa) and read back from the presented frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <string>
#include <vector>

#include "BinDir.h"
#include "D3D8Control.h"
#include "LevelWriter.h"
#include "Render3D.h"
#include "RunProgram.h"
#include "ViewFrame.h"

namespace {

class D3DLevelView : public CViewSessionTest
{
protected:
  void SetUp() override
  {
    char tmpl[] = "/tmp/kord3dlevelXXXXXX";
    mDir = mkdtemp(tmpl);
    mDataFolder = mDir;
    CViewSessionTest::SetUp();
  }
  void TearDown() override
  {
    CViewSessionTest::TearDown();
    gfRemoveTree(mDir);
  }

  // Writes the level and its textures into the data folder.
  void mfWrite(const SLevelDesc &desc, const char *name)
  {
    std::string error;
    for (const char *sub : {"/Levels", "/Textures"})
      mkdir((mDir + sub).c_str(), 0755);
    ASSERT_TRUE(gfWriteLevelFile(mDir + "/Levels/" + name, desc, &error)) << error;
    ASSERT_TRUE(gfWriteLevelTextures(mDir + "/Textures", desc, &error)) << error;
    // The fonts the build writes, which an open needs.
    std::string data = gfBinDir() + "/../data";
    mkdir((mDir + "/Effectors").c_str(), 0755);
    ASSERT_EQ(gfCopyTree(data + "/System", mDir + "/System"), "");
    ASSERT_EQ(gfCopyTree(data + "/Textures/Fonts", mDir + "/Textures/Fonts"), "");
    ASSERT_EQ(gfCopyFile(data + "/Effectors/Fonts.des", mDir + "/Effectors/Fonts.des"), "");
  }

  void mfOpen(const char *package, const char *level, int width, int height)
  {
    gfOpenView(mpViewer, mpHost, package, VD_Mesa, width, height, level);
    mWidth = width;
    mHeight = height;
  }

  void mfDraw(float x, float y, float z, float pitch, float yaw)
  {
    gfDrawView(mpViewer, x, y, z, pitch, yaw, &mFrame, mWidth, mHeight);
  }
  SRGB mfAt(int x, int y) const { return sPixel(mFrame, mWidth, x, y); }

  std::string mDir;
  std::vector<uint8_t> mFrame;
  int mWidth = 0, mHeight = 0;
};

// One room, 512 x 512 x 256, every side under one flat lightmap (the
// builder gives every side the whole block, s and t 0..1 across it), with a
// style rectangle at texels 16..48 of it (x and y 64..192 on the floor).
// The walls are a checker of two colours in 16-texel squares, one texel a
// unit; floor and ceiling are plain.
const SRGB kWallA = {200, 100, 250}, kWallB = {250, 200, 40}, kFloor = {100, 220, 60}, kCeiling = {240, 240, 120};

SLevelDesc sRoom(SRGB light, SRGB piece)
{
  SLevelDesc desc;
  desc.mLightmaps.push_back(gfFlatLightmap((uint8_t)light.r, (uint8_t)light.g, (uint8_t)light.b));
  desc.mRooms.push_back(gfLevelRoom("room", {0, 0, 0}, {512, 512, 256}, "Textures/wall", "Textures/floor",
                                    "Textures/ceiling"));
  SLevelStyle style;
  style.mStyle = 1;
  style.mX = style.mY = 16;
  style.mWidth = style.mHeight = 32;
  style.mRGB[0] = (uint8_t)piece.r, style.mRGB[1] = (uint8_t)piece.g, style.mRGB[2] = (uint8_t)piece.b;
  desc.mRooms[0].mFloorStyles.push_back(style);
  auto tex = [&](const char *name, SRGB c, SRGB c2) {
    SLevelTexture t;
    t.mName = name;
    t.mRGB[0] = (uint8_t)c.r, t.mRGB[1] = (uint8_t)c.g, t.mRGB[2] = (uint8_t)c.b;
    t.mRGB2[0] = (uint8_t)c2.r, t.mRGB2[1] = (uint8_t)c2.g, t.mRGB2[2] = (uint8_t)c2.b;
    t.mbChecker = c.r != c2.r || c.g != c2.g || c.b != c2.b;
    desc.mTextures.push_back(t);
  };
  tex("Textures/wall", kWallA, kWallB);
  tex("Textures/floor", kFloor, kFloor);
  tex("Textures/ceiling", kCeiling, kCeiling);
  desc.mbGrid = false;
  return desc;
}

// The room's lightmap (40 60 30) passes the map's two overbright bits
// unscaled in a window, where the device's own overbright shift is 0.
const SRGB kLight = {40, 60, 30}, kShifted = {160, 240, 120};
// The style's piece, added as it is (style texels are not shifted).
const SRGB kPiece = {60, 10, 100};

} // namespace

// With the styles held off (r_NoLightStyles switched on before the first
// frame, whose refresh then redraws the lightmap plain, outside the frame's
// scene), every surface shows its texture modulated by the lightmap: the
// two stages of the lightmapped layer in one pass.
TEST_F(D3DLevelView, LitSurfacesShowTextureTimesLightmap)
{
  mfWrite(sRoom(kLight, kPiece), "room.dlv");
  mpHost->mConsole.mfSet("r_NoLightStyles", "1");
  mfOpen("KorD3D8", "room.dlv", 64, 48);
  const struct
  {
    const char *what;
    float pos[3], pitch, yaw;
    SRGB texture;
  } views[] = {
      {"floor", {256, 256, 128}, 90, 0, kFloor},
      // Above the style rectangle: its piece is held off.
      {"floor under the style", {128, 128, 32}, 90, 0, kFloor},
      {"ceiling", {256, 256, 128}, -90, 0, kCeiling},
  };
  for (auto &v : views) {
    SCOPED_TRACE(v.what);
    mfDraw(v.pos[0], v.pos[1], v.pos[2], v.pitch, v.yaw);
    SRGB want = sLit(v.texture, kShifted);
    for (int y : {2, mHeight / 2, mHeight - 3})
      for (int x : {2, mWidth / 2, mWidth - 3})
        EXPECT_TRUE(sNear(mfAt(x, y), want, 3)) << x << "," << y << ": " << sText(mfAt(x, y)) << " want "
                                                << sText(want);
  }
  // The -x wall from 64 units: 128 units across the frame, two units a
  // pixel, so the 16-unit squares (8 pixels) of both colours alternate along
  // a row. Row 20 runs through the middle of a row of squares (z 128..144:
  // the eye's height is a square's edge).
  mfDraw(64, 256, 128, 0, 180);
  SRGB a = sLit(kWallA, kShifted), b = sLit(kWallB, kShifted);
  int onA = 0, onB = 0;
  for (int x = 0; x < mWidth; x++) {
    SRGB c = mfAt(x, 20);
    onA += sNear(c, a, 4);
    onB += sNear(c, b, 4);
  }
  EXPECT_GE(onA, 16) << sText(mfAt(mWidth / 2, 20));
  EXPECT_GE(onB, 16) << sText(mfAt(mWidth / 2, 20));
}

// With the styles on (the viewer's style table is all 1.0), the first
// frame's refresh draws the plain lightmap with the style's piece added
// (ONE + ONE) into the styled copy: (160 240 120) + (60 10 100) = (220 250
// 220) under the rectangle, the plain lightmap beside it.
TEST_F(D3DLevelView, AStyledLightmapShowsItsPieceFromTheFirstFrame)
{
  mfWrite(sRoom(kLight, kPiece), "room.dlv");
  mfOpen("KorD3D8", "room.dlv", 64, 48);
  const SRGB styled = {220, 250, 220};
  const struct
  {
    const char *what;
    float pos[3];
    SRGB light;
  } views[] = {
      // Looking down from 32 units: 64 x 48 units of floor around the eye.
      {"under the style", {128, 128, 32}, styled},
      {"beside it", {384, 384, 32}, kShifted},
  };
  for (int frame = 0; frame < 2; frame++)
    for (auto &v : views) {
      SCOPED_TRACE(std::string(v.what) + " frame " + std::to_string(frame));
      mfDraw(v.pos[0], v.pos[1], v.pos[2], 90, 0);
      SRGB want = sLit(kFloor, v.light);
      for (int y : {2, mHeight / 2, mHeight - 3})
        for (int x : {2, mWidth / 2, mWidth - 3})
          EXPECT_TRUE(sNear(mfAt(x, y), want, 3)) << x << "," << y << ": " << sText(mfAt(x, y)) << " want "
                                                  << sText(want);
    }
}

// A level of two lightmaps, a room on each (the second room 600 units along
// x): through both packages the second room's floor shows the second
// lightmap, as it does in a level where that lightmap is the only one and
// lights both rooms, and not the first one's light.
TEST_F(D3DLevelView, TheSecondLightmapLightsItsOwnRoom)
{
  const SRGB first = {40, 60, 30}, second = {50, 20, 45};
  auto level = [&](bool both) {
    SLevelDesc d = sRoom(both ? first : second, kPiece);
    d.mRooms[0].mFloorStyles.clear();
    d.mRooms.push_back(d.mRooms[0]);
    d.mRooms[1] = gfLevelRoom("second", {600, 0, 0}, {1112, 512, 256}, "Textures/wall", "Textures/floor",
                              "Textures/ceiling");
    if (both) {
      d.mLightmaps.push_back(gfFlatLightmap((uint8_t)second.r, (uint8_t)second.g, (uint8_t)second.b));
      d.mRooms[1].mLightmap = 1;
    }
    return d;
  };
  mfWrite(level(true), "two.dlv");
  mfWrite(level(false), "one.dlv");
  for (const char *package : {"KorGL", "KorD3D8"}) {
    SCOPED_TRACE(package);
    std::vector<SRGB> seen[2];
    for (int one = 0; one < 2; one++) {
      mfOpen(package, one ? "one.dlv" : "two.dlv", 64, 48);
      // Down at each room's floor from 32 units.
      for (float x : {856.0f, 256.0f}) {
        mfDraw(x, 256, 32, 90, 0);
        seen[one].push_back(mfAt(mWidth / 2, mHeight / 2));
        seen[one].push_back(mfAt(2, 2));
      }
      mpViewer->mfUnload();
    }
    for (size_t i = 0; i < 2; i++) {
      EXPECT_TRUE(sNear(seen[0][i], seen[1][i], 3))
          << "second room " << i << ": " << sText(seen[0][i]) << " want " << sText(seen[1][i]);
      EXPECT_FALSE(sNear(seen[0][i], seen[0][i + 2], 12))
          << "the first room's light " << sText(seen[0][i + 2]) << " in the second: " << sText(seen[0][i]);
    }
  }
}

// Switching away from a full-screen game loses the device: the frames are
// skipped while it is lost, and once it can come back the frame start makes
// it anew (its buffers, textures, lightmaps and their styled copies too).
// The frames after it are the same pictures as before, the styled lightmap
// and the checkered walls included; the ledger ends at zero (TearDown).
TEST_F(D3DLevelView, FramesAfterALostDeviceAreThePicturesOfBefore)
{
  mfWrite(sRoom(kLight, kPiece), "room.dlv");
  mfOpen("KorD3D8", "room.dlv", 64, 48);
  const struct
  {
    const char *what;
    float pos[3], pitch, yaw;
  } views[] = {
      {"under the style", {128, 128, 32}, 90, 0},
      {"beside it", {384, 384, 32}, 90, 0},
      {"the -x wall", {64, 256, 128}, 0, 180},
  };
  const int n = (int)(sizeof(views) / sizeof(views[0]));
  std::vector<uint8_t> before[n];
  for (int v = 0; v < n; v++) {
    mfDraw(views[v].pos[0], views[v].pos[1], views[v].pos[2], views[v].pitch, views[v].yaw);
    before[v] = mFrame;
  }
  // Under the style its piece shows (the styled copy is a render target).
  EXPECT_TRUE(sNear(sPixel(before[0], mWidth, mWidth / 2, mHeight / 2), sLit(kFloor, {220, 250, 220}), 3));
  CRender3D *r = mpViewer->mfRenderer();
  ASSERT_NE(r, nullptr);

  KorD3DSetSwitchedAway(1);
  EXPECT_EQ(r->mfLock(0, 0, 0, 0), 0) << "lost: the frame is skipped";
  EXPECT_EQ(r->mfLock(0, 0, 0, 0), 0);
  // The viewer skips the frame too: nothing is presented while lost.
  KorD3DClearCalls();
  SViewCamera lost;
  EXPECT_FALSE(mpViewer->mfDrawFrame(lost, 0.0f, true));
  for (int i = 0; i < KorD3DNumCalls(); i++)
    EXPECT_EQ(std::string(KorD3DCall(i)).rfind("Present", 0), std::string::npos) << KorD3DCall(i);
  KorD3DSetSwitchedAway(0);
  for (int v = 0; v < n; v++) {
    SCOPED_TRACE(views[v].what);
    mfDraw(views[v].pos[0], views[v].pos[1], views[v].pos[2], views[v].pitch, views[v].yaw);
    int differ = 0;
    for (int y = 0; y < mHeight; y++)
      for (int x = 0; x < mWidth; x++)
        differ += !sNear(sPixel(before[v], mWidth, x, y), mfAt(x, y), 2);
    EXPECT_EQ(differ, 0) << "at the centre " << sText(mfAt(mWidth / 2, mHeight / 2)) << " before "
                         << sText(sPixel(before[v], mWidth, mWidth / 2, mHeight / 2));
  }
  // Under the style the piece is added again after the loss.
  mfDraw(128, 128, 32, 90, 0);
  EXPECT_TRUE(sNear(mfAt(mWidth / 2, mHeight / 2), sLit(kFloor, {220, 250, 220}), 3))
      << sText(mfAt(mWidth / 2, mHeight / 2));
  EXPECT_EQ(mpHost->mLog.mfCount(CHostLog::LK_Error), 0) << mpHost->mLog.mfAll();
}

// The sample level the build writes, drawn through both packages at 160 x
// 120 from two of the demo's cameras: the hall (brick walls and plank floor
// under the lamps' light, the metal pillar, a corona) and the annex (rock
// walls, the pool, the fire). The textures have detail down to the texel,
// so at places inside the surfaces the two frames are compared by the mean
// of a 9 x 9 box, which the half-pixel offset of the pixel centres leaves
// alone; over the whole frame only edges may differ.
SRGB sBoxMean(const std::vector<uint8_t> &frame, int width, int x, int y)
{
  int sum[3] = {0, 0, 0};
  for (int j = -4; j <= 4; j++)
    for (int i = -4; i <= 4; i++) {
      SRGB c = sPixel(frame, width, x + i, y + j);
      sum[0] += c.r, sum[1] += c.g, sum[2] += c.b;
    }
  return {(sum[0] + 40) / 81, (sum[1] + 40) / 81, (sum[2] + 40) / 81};
}

TEST_F(D3DLevelView, TheSampleLevelLooksTheSameThroughBothPackages)
{
  mpHost->mfSetDataFolder(gfBinDir() + "/../data");
  const struct
  {
    const char *what;
    float pos[3], pitch, yaw;
    int places[5][2];
  } views[] = {
      {"hall", {128, 128, 96}, 10, 20, {{20, 20}, {70, 70}, {110, 40}, {140, 100}, {140, 20}}},
      {"annex", {560, 100, 150}, 30, 45, {{100, 20}, {130, 50}, {140, 100}, {40, 30}, {120, 110}}},
  };
  std::vector<uint8_t> frames[2][2];
  const char *packages[2] = {"KorGL", "KorD3D8"};
  for (int p = 0; p < 2; p++) {
    SCOPED_TRACE(packages[p]);
    mfOpen(packages[p], "sample.dlv", 160, 120);
    for (int v = 0; v < 2; v++) {
      mfDraw(views[v].pos[0], views[v].pos[1], views[v].pos[2], views[v].pitch, views[v].yaw);
      ASSERT_EQ(mFrame.size(), (size_t)mWidth * mHeight * 4);
      frames[p][v] = mFrame;
    }
    mpViewer->mfUnload();
  }
  for (int v = 0; v < 2; v++) {
    SCOPED_TRACE(views[v].what);
    const std::vector<uint8_t> &gl = frames[0][v], &d3d = frames[1][v];
    for (auto &at : views[v].places) {
      SRGB a = sBoxMean(gl, mWidth, at[0], at[1]), b = sBoxMean(d3d, mWidth, at[0], at[1]);
      EXPECT_TRUE(sNear(a, b, 6)) << at[0] << "," << at[1] << ": " << sText(b) << " against " << sText(a);
    }
    int same = 0;
    for (int y = 0; y < mHeight; y++)
      for (int x = 0; x < mWidth; x++)
        same += sNear(sPixel(gl, mWidth, x, y), sPixel(d3d, mWidth, x, y), 24);
    EXPECT_GE(same, mWidth * mHeight * 9 / 10);
  }
}
