// The package drawing a level as the host drives it: a level of flat-coloured
// rooms (FlatLevel.txt, written here beside the build's sample models and
// scripts, whose colours the checks below work out by hand), rendered on
// Mesa and read back from the presented frame; a closed-room fixture; and
// many open-load-draw-close cycles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <string>
#include <vector>

#include "BinDir.h"
#include "FontWriter.h"
#include "KorWin32Control.h"
#include "LevelWriter.h"
#include "MeshWriter.h"
#include "ModelWriter.h"
#include "Render3D.h"
#include "RunProgram.h"
#include "ViewFrame.h"
#include "Viewer.h"

namespace {

std::string sBin() { return gfBinDir(); }

int sOpenDescriptors()
{
  int n = 0;
  if (DIR *d = opendir("/proc/self/fd")) {
    while (readdir(d))
      n++;
    closedir(d);
  }
  return n;
}

std::string sFlatDataFolder();

// Mesa's own error state, read past the package (which is told to ignore it).
typedef unsigned (*TGetError)();

class LevelView : public CViewSessionTest
{
protected:
  void SetUp() override
  {
    mDescriptors = sOpenDescriptors();
    mFlatDir = sFlatDataFolder();
    mDataFolder = mFlatDir;
    CViewSessionTest::SetUp();
    mhMesa = dlopen((sBin() + "/OpenGL32.so").c_str(), RTLD_NOW);
    ASSERT_NE(mhMesa, nullptr);
    mpfnGetError = (TGetError)dlsym(mhMesa, "glGetError");
    ASSERT_NE(mpfnGetError, nullptr);
  }
  void mfPrepareHost() override
  {
    mpHost->mConsole.mfSet("r_SkyColor", "0.25 0.5 0.75");
    mpHost->mConsole.mfSet("gl_Ignore_Errors", "1");
  }
  void TearDown() override
  {
    CViewSessionTest::TearDown();
    if (mhMesa)
      dlclose(mhMesa);
    gfRemoveTree(mFlatDir);
  }

  void mfOpen(const char *level, int width = 64, int height = 48, EViewDriver driver = VD_Mesa)
  {
    gfOpenView(mpViewer, mpHost, "KorGL", driver, width, height, level);
    mWidth = width;
    mHeight = height;
  }

  // Draws a frame from the camera and reads it back; every device error of
  // the frame is counted.
  void mfDraw(float x, float y, float z, float pitch, float yaw)
  {
    gfDrawView(mpViewer, x, y, z, pitch, yaw, &mFrame, mWidth, mHeight);
    for (unsigned e; (e = mpfnGetError()) != 0 && mGLErrors < 100;)
      mGLErrors++;
  }
  SRGB mfCentre() const { return sPixel(mFrame, mWidth, mWidth / 2, mHeight / 2); }
  // The load problems reported to the host (logs up to level 3), sorted.
  std::vector<std::string> mfLoadReports() const
  {
    std::vector<std::string> out;
    for (const CHostLog::SEntry &e : mpHost->mLog.mEntries)
      if (e.mKind == CHostLog::LK_Log && e.mLevel <= 3)
        out.push_back(e.mText);
    std::sort(out.begin(), out.end());
    return out;
  }
  int mfLogCount(const std::string &text) const
  {
    int n = 0;
    for (const CHostLog::SEntry &e : mpHost->mLog.mEntries)
      n += e.mText == text;
    return n;
  }

  std::string mFlatDir;
  void *mhMesa = nullptr;
  TGetError mpfnGetError = nullptr;
  std::vector<uint8_t> mFrame;
  int mWidth = 0, mHeight = 0;
  int mGLErrors = 0;
  int mDescriptors = 0;
};

// The colour of a sample texture, from the level's own description.
SRGB sTexture(const SLevelDesc &desc, const std::string &name, bool second = false)
{
  for (const SLevelTexture &t : desc.mTextures)
    if (t.mName == name) {
      const uint8_t *c = second ? t.mRGB2 : t.mRGB;
      return {c[0], c[1], c[2]};
    }
  ADD_FAILURE() << "no texture " << name;
  return {0, 0, 0};
}

SLevelDesc sSampleDesc()
{
  std::vector<uint8_t> text;
  SLevelDesc desc;
  std::string error;
  EXPECT_TRUE(gfReadFileBytes(std::string(SOURCE_DIR) + "/tests/host/FlatLevel.txt", text));
  EXPECT_TRUE(gfParseLevelText(std::string(text.begin(), text.end()), &desc, &error)) << error;
  return desc;
}

// A data folder of the build's data (models, scripts, fonts, the world's
// textures) whose level "sample.dlv" is the flat level, with its textures.
std::string sFlatDataFolder()
{
  char tmpl[] = "/tmp/korviewflatXXXXXX";
  std::string dir = mkdtemp(tmpl);
  EXPECT_EQ(gfCopyTree(sBin() + "/../data", dir), "");
  std::string error;
  SLevelDesc desc = sSampleDesc();
  EXPECT_TRUE(gfWriteLevelFile(dir + "/Levels/sample.dlv", desc, &error)) << error;
  EXPECT_TRUE(gfWriteLevelTextures(dir + "/Textures", desc, &error)) << error;
  return dir;
}

// The models the sample level places must stand where the pictures below
// expect them: the pyramid mesh (skinned with its own sandstone) in the
// hall's far corner, the figure (six times its size) walking in the hall,
// facing -x, and the door, the level's sub-model 1, sliding.
void sExpectSampleModels(const SLevelDesc &desc)
{
  std::vector<std::string> placed;
  for (const SLevelEntity &e : desc.mEntities)
    if (e.mClass == "model")
      placed.push_back(e.mModel + " " + std::to_string((int)e.mOrigin.x) + " " + std::to_string((int)e.mOrigin.y) +
                       " " + std::to_string((int)e.mOrigin.z) + " " + std::to_string((int)e.mYaw) + " " + e.mAction);
  EXPECT_EQ(placed, (std::vector<std::string>{"pyramid.dmm 400 400 0 0 ", "figure.dmd 400 128 0 180 Walk",
                                              "*1 0 0 0 0 Slide"}));
}

// A second data folder: the sample level placing its pyramid under a name
// only this folder's models have ("spire.dmm"), the level's textures with
// the ceiling's (the spire's skin) turned to a marker blue (40 40 220), the
// figure and the effector scripts.
const SRGB kMarker = {40, 40, 220};

std::string sSecondDataFolder()
{
  char tmpl[] = "/tmp/korviewmodelsXXXXXX";
  std::string dir = mkdtemp(tmpl);
  SLevelDesc desc = sSampleDesc();
  for (SLevelEntity &e : desc.mEntities)
    if (e.mModel == "pyramid.dmm")
      e.mModel = "spire.dmm";
  for (SLevelTexture &t : desc.mTextures)
    if (t.mName == "Textures/ceiling")
      t.mRGB[0] = (uint8_t)kMarker.r, t.mRGB[1] = (uint8_t)kMarker.g, t.mRGB[2] = (uint8_t)kMarker.b;
  std::string error;
  for (const char *sub : {"/Levels", "/Models", "/Textures"})
    mkdir((dir + sub).c_str(), 0755);
  EXPECT_TRUE(gfWriteLevelFile(dir + "/Levels/sample.dlv", desc, &error)) << error;
  EXPECT_TRUE(gfWriteLevelTextures(dir + "/Textures", desc, &error)) << error;
  EXPECT_TRUE(gfWriteFileBytes(dir + "/Models/spire.dmm", gfBuildDmm(gfPyramidMesh(64, 3, "Textures/ceiling"))));
  EXPECT_TRUE(gfWriteFigure(dir + "/Models", "figure", false, 6));
  EXPECT_EQ(gfCopyTree(sBin() + "/../data/Effectors", dir + "/Effectors"), "");
  return dir;
}

} // namespace

// The hall's lightmap (200 180 150) after the map's overbright shift of one:
// (400 360 300) passes 255, so it is scaled back by 255/400 to keep its hue.
const SRGB kHallLight = {255, 229, 191};


// Walls, floor and ceiling show their own textures modulated by the hall's
// lightmap where the camera faces them; the pillar's checker shows both of
// its colours.
TEST_F(LevelView, SurfacesShowTheirTextures)
{
  SLevelDesc desc = sSampleDesc();
  // The hall's style rectangle stays dark, so the whole lightmap is its base.
  mpHost->mConsole.mfSet("r_NoLightStyles", "1");
  mfOpen("sample.dlv", 128, 96);
  const struct
  {
    const char *what;
    float pos[3], pitch, yaw;
    const char *texture;
  } views[] = {
      // Towards the hall's -x wall, 160 units away: the frame (90 degrees
      // across, 67.5 up and down) spans y 0..320 there, short of the vault
      // in the corner (y from 352), and sees nothing else.
      {"wall", {160, 160, 128}, 0, 180, "Textures/wall"},
      {"floor", {128, 128, 128}, 90, 0, "Textures/floor"},
      {"ceiling", {128, 128, 128}, -90, 0, "Textures/ceiling"},
  };
  for (auto &v : views) {
    SCOPED_TRACE(v.what);
    mfDraw(v.pos[0], v.pos[1], v.pos[2], v.pitch, v.yaw);
    SRGB want = sLit(sTexture(desc, v.texture), kHallLight);
    // The whole frame is that surface.
    for (int y : {2, mHeight / 2, mHeight - 3})
      for (int x : {2, mWidth / 2, mWidth - 3})
        EXPECT_TRUE(sNear(sPixel(mFrame, mWidth, x, y), want))
            << x << "," << y << ": " << sText(sPixel(mFrame, mWidth, x, y)) << " want " << sText(want);
  }
  // The pillar's -x side, seen from 124 units: 64 units wide in the middle
  // of the frame, squares of 16 texels, so both colours show along a row.
  mfDraw(100, 256, 128, 0, 0);
  SRGB a = sLit(sTexture(desc, "Textures/pillar"), kHallLight);
  SRGB b = sLit(sTexture(desc, "Textures/pillar", true), kHallLight);
  int onA = 0, onB = 0;
  for (int x = mWidth / 2 - 12; x <= mWidth / 2 + 12; x++) {
    SRGB c = sPixel(mFrame, mWidth, x, mHeight / 2);
    onA += sNear(c, a, 8);
    onB += sNear(c, b, 8);
  }
  EXPECT_GE(onA, 5);
  EXPECT_GE(onB, 5);
  EXPECT_EQ(mGLErrors, 0);
  // The level's own textures are all found; what the sample data does not
  // ship is reported once each and falls back: the system effectors without
  // scripts (the world's scripts give the sun flares, the lamp's corona, the
  // procedures, the orients and the light materials, but no numbered second
  // procedures effector), the default textures but the dynamic lights'
  // spot, and the default detail texture.
  std::vector<std::string> missing = {
      "LightStyles", "Procedures1", "Materials", "VProgramms",
      "PShaders", "Models\\<Default>", "T00\\notex", "T00\\white", "Detail\\dirty",
  };
  std::vector<std::string> want;
  for (const std::string &name : missing)
    want.push_back("Texture '" + name + "' not found\n");
  std::sort(want.begin(), want.end());
  EXPECT_EQ(mfLoadReports(), want);
  EXPECT_EQ(mpHost->mLog.mfCount(CHostLog::LK_Error), 0);
  EXPECT_EQ(mpHost->mLog.mfCount(CHostLog::LK_Warning), 0);
}

// The annex's pool of fog (its effector in the sample's effector script:
// colour 0.2 0.4 0.9, surface at the top of the volume, z 48, and a steady
// fog wave of level 64) tints the floor beneath it. Looking straight down,
// every floor pixel lies at the eye's height in front of it, so the whole
// frame takes one fog amount. The wave's level is doubled at level load
// (tessellation-free fog), so the ramp's depth scale is 1 / (8 x 128).
//  - From z 24, inside the fog: depth coordinate 24/1024 + 1/512 (texel
//    column 6, centred), height coordinate 0.96875 (between rows 30 and 31);
//    both texels: 8 x 6/256 (x 0.921875 x 1.0666666 on row 30) gives ramp
//    entry 47, sqrt(47/255) x 255 = 109.
//  - From z 150, above it: height coordinate 48 x 0.96875 / 150 + 1/32 =
//    0.34125, depth coordinate 150/1024 + 1/512, that is texel column 37.5
//    and, the ramp texture being made square (each of its 32 rows becomes
//    8), device row 86.86, inside ramp row 10: columns 37 and 38 of that row
//    (153 and 155) filter to 154.
// The overlay blends the fog colour (51 102 229) by that alpha over the
// floor (120 200 120 under the annex's lightmap 90 90 120, shifted by the
// map's two overbright bits and scaled back to keep its hue: 191 191 255).
TEST_F(LevelView, TheFogPoolTintsTheFloorBeneathIt)
{
  mfOpen("sample.dlv");
  const double floorLit[3] = {120 * 191 / 255.0, 200 * 191 / 255.0, 120};
  const double fog[3] = {51, 102, 229};
  const struct
  {
    float z;
    double alpha;
  } views[] = {{24, 109}, {150, 154}};
  for (auto &v : views) {
    SCOPED_TRACE(v.z);
    // A narrow view (20 degrees) sees only the pool's floor, away from the
    // crystal and the walls.
    SViewCamera camera;
    camera.mPos[0] = 700, camera.mPos[1] = 100, camera.mPos[2] = v.z;
    camera.mAngles[0] = 90;
    camera.mFovX = 20;
    ASSERT_TRUE(mpViewer->mfDrawFrame(camera, 0.0f, false));
    for (unsigned e; (e = mpfnGetError()) != 0 && mGLErrors < 100;)
      mGLErrors++;
    int w = 0, h = 0;
    ASSERT_TRUE(mpViewer->mfReadFrame(&mFrame, &w, &h));
    double a = v.alpha / 255;
    SRGB want = {(int)lround(floorLit[0] * (1 - a) + fog[0] * a), (int)lround(floorLit[1] * (1 - a) + fog[1] * a),
                 (int)lround(floorLit[2] * (1 - a) + fog[2] * a)};
    for (int y : {2, mHeight / 2, mHeight - 3})
      for (int x : {2, mWidth / 2, mWidth - 3})
        EXPECT_TRUE(sNear(sPixel(mFrame, mWidth, x, y), want))
            << x << "," << y << ": " << sText(sPixel(mFrame, mWidth, x, y)) << " want " << sText(want);
  }
  // Without fog the floor shows its lit texture alone.
  mpViewer->mfClose();
  mpHost->mConsole.mfSet("r_NoFog", "1");
  ASSERT_TRUE(mpViewer->mfOpen(VD_Mesa, mWidth, mHeight));
  ASSERT_TRUE(mpViewer->mfLoadLevel("sample.dlv"));
  mfDraw(700, 100, 24, 90, 0);
  SRGB bare = {(int)lround(floorLit[0]), (int)lround(floorLit[1]), (int)lround(floorLit[2])};
  EXPECT_TRUE(sNear(mfCentre(), bare)) << sText(mfCentre());
  EXPECT_EQ(mGLErrors, 0);
}

// Text in the sample font (the font tool's 3 x 5 face, doubled, in glyph
// boxes 7 x 12 with the face one row down; an advance of 7 + 2), printed
// over a cleared frame: each face pixel lands at the cursor plus twice its
// place, in the colour the escapes give; the other pixels stay clear.
TEST_F(LevelView, PrintedTextLandsWhereTheFontPutsIt)
{
  ASSERT_TRUE(mpViewer->mfLoadPackage("KorGL")) << mpViewer->mError;
  mWidth = 96, mHeight = 48;
  ASSERT_TRUE(mpViewer->mfOpen(VD_Mesa, mWidth, mHeight)) << mpViewer->mError;
  CRender3D *r = mpViewer->mfRenderer();
  r->mfLock(0, 0.0f, 0.0f, 0.0f);
  r->mfClearBuffers(1, 0.0f, 0.0f, 0.0f, 1.0f);
  r->mfSetFont(0);
  // A white, then B in red (the c escape counts in sevenths) and C in a
  // half green (the b escape in 255ths).
  mpHost->mTextX = 10, mpHost->mTextY = 4;
  EXPECT_EQ(r->mfPrintText("A\\c7/0/0/7|B\\b0/128/0/255|C", 0, 0, 1), 1);
  // Centred on its line (flag 8): two glyphs are 18 wide, so they start at
  // 96 / 2 - 9 = 39.
  mpHost->mTextX = 0, mpHost->mTextY = 24;
  EXPECT_EQ(r->mfPrintText("HI", 8, 0, 1), 1);
  r->mfUnLock();
  int w = 0, h = 0;
  ASSERT_TRUE(mpViewer->mfReadFrame(&mFrame, &w, &h));
  ASSERT_EQ(w, mWidth);

  const struct
  {
    char c;
    int x, y;
    SRGB colour;
  } glyphs[] = {
      {'A', 10, 4, {255, 255, 255}}, {'B', 19, 4, {255, 0, 0}}, {'C', 28, 4, {0, 128, 0}},
      {'H', 39, 24, {255, 255, 255}}, {'I', 48, 24, {255, 255, 255}},
  };
  const SRGB clear = {0, 0, 0};
  for (auto &g : glyphs) {
    SCOPED_TRACE(std::string(1, g.c));
    for (int fy = 0; fy < 5; fy++)
      for (int fx = 0; fx < 3; fx++) {
        SRGB want = gfSampleGlyphBit(g.c, fx, fy) ? g.colour : clear;
        // Both pixels of the doubled face pixel's diagonal.
        for (int d = 0; d < 2; d++) {
          int x = g.x + 2 * fx + d, y = g.y + 1 + 2 * fy + d;
          SRGB got = sPixel(mFrame, mWidth, x, y);
          EXPECT_TRUE(sNear(got, want)) << fx << "," << fy << " at " << x << "," << y << ": " << sText(got);
        }
      }
    // The box's top row and its spacing column stay clear.
    EXPECT_TRUE(sNear(sPixel(mFrame, mWidth, g.x + 3, g.y), clear));
    EXPECT_TRUE(sNear(sPixel(mFrame, mWidth, g.x + 7, g.y + 5), clear));
  }
  EXPECT_TRUE(sNear(sPixel(mFrame, mWidth, 37, 30), clear));
  EXPECT_TRUE(sNear(sPixel(mFrame, mWidth, 10, 17), clear));
}

// The status overlay prints in the sample font: once the frame rate has been
// measured (every ten frames), its line "Game fps: ..." stands at x 4 with
// its box ending 8 pixels above the bottom (it is printed upwards from there).
TEST_F(LevelView, StatusOverlayPrintsTheFrameRate)
{
  ASSERT_TRUE(mpViewer->mfLoadPackage("KorGL")) << mpViewer->mError;
  // Wide enough for the line not to wrap.
  mWidth = 256, mHeight = 48;
  ASSERT_TRUE(mpViewer->mfOpen(VD_Mesa, mWidth, mHeight)) << mpViewer->mError;
  SViewCamera camera;
  ASSERT_TRUE(mpViewer->mfDrawFrame(camera, 0.0f, false));
  int w = 0, h = 0;
  ASSERT_TRUE(mpViewer->mfReadFrame(&mFrame, &w, &h));
  const SRGB clear = sPixel(mFrame, mWidth, 0, 0);
  for (int i = 0; i < 14; i++)
    ASSERT_TRUE(mpViewer->mfDrawFrame(camera, 0.0f, true));
  ASSERT_TRUE(mpViewer->mfReadFrame(&mFrame, &w, &h));
  const int top = mHeight - 8 - 12;
  const char word[] = "GAME";
  for (int i = 0; i < 4; i++) {
    SCOPED_TRACE(std::string(1, word[i]));
    for (int fy = 0; fy < 5; fy++)
      for (int fx = 0; fx < 3; fx++) {
        SRGB want = gfSampleGlyphBit(word[i], fx, fy) ? SRGB{255, 255, 255} : clear;
        int x = 4 + 9 * i + 2 * fx, y = top + 1 + 2 * fy;
        EXPECT_TRUE(sNear(sPixel(mFrame, mWidth, x, y), want)) << x << "," << y;
      }
  }
}

// A camera outside the level looking away from it: nothing passes the
// frustum, and the frame is the clear colour (r_SkyColor, set by the first
// view; gl_Clear clears to it at every frame start) throughout. (From outside
// looking in, the level's inner sides that face the camera are drawn: an
// outside point lies in the leaf of the nearest room.)
TEST_F(LevelView, ACameraOutsideSeesTheClearColour)
{
  mpHost->mConsole.mfSet("gl_Clear", "1");
  mfOpen("sample.dlv");
  mfDraw(160, 256, 128, 0, 180);
  const SRGB clear = {64, 128, 191};
  const float cameras[][5] = {{-600, 256, 128, 0, 180}, {256, 256, 900, -90, 0}, {1200, 100, 50, 0, 0}};
  for (auto &c : cameras) {
    mfDraw(c[0], c[1], c[2], c[3], c[4]);
    int other = 0;
    for (int y = 0; y < mHeight; y++)
      for (int x = 0; x < mWidth; x++)
        other += !sNear(sPixel(mFrame, mWidth, x, y), clear, 2);
    EXPECT_EQ(other, 0) << c[0] << " " << c[1] << " " << c[2] << ": " << sText(mfCentre());
    EXPECT_EQ(mpViewer->mfStats().mElements, 0);
  }
  EXPECT_EQ(mGLErrors, 0);
}

// Three rooms in a row; the first two see each other, the third only
// itself. From the third room looking back towards the others, only its own
// sides are drawn: without the visible set the faces of the other rooms that
// face the camera are drawn as well.
TEST_F(LevelView, AClosedRoomDrawsOnlyWhatItsClusterSees)
{
  char tmpl[] = "/tmp/korviewXXXXXX";
  std::string dir = mkdtemp(tmpl);
  mkdir((dir + "/Levels").c_str(), 0755);
  SLevelDesc desc;
  desc.mLightmaps.push_back(gfFlatLightmap(255, 255, 255));
  desc.mRooms.push_back(gfLevelRoom("a", {0, 0, 0}, {256, 512, 256}, "w", "f", "c"));
  desc.mRooms.push_back(gfLevelRoom("b", {256, 0, 0}, {512, 512, 256}, "w", "f", "c"));
  desc.mRooms.push_back(gfLevelRoom("c", {600, 0, 0}, {856, 512, 256}, "w", "f", "c"));
  desc.mSee.push_back({0, 1});
  std::string error;
  ASSERT_TRUE(gfWriteLevelFile(dir + "/Levels/rooms.dlv", desc, &error)) << error;
  mpHost->mfSetDataFolder(dir);

  mfOpen("rooms.dlv");
  // From the middle of room c towards -x: its six sides (the +x side behind
  // the eye reaches across the frustum's side planes, so it stays in).
  mfDraw(728, 256, 128, 0, 180);
  EXPECT_EQ(mpViewer->mfStats().mElements, 6);
  // From room a, whose cluster sees b, looking +x: a's six sides and the five
  // sides of b that face the eye (all but b's -x side, turned away).
  mfDraw(128, 256, 128, 0, 0);
  EXPECT_EQ(mpViewer->mfStats().mElements, 11);

  mpViewer->mfClose();
  mpHost->mConsole.mfSet("r_NoVis", "1");
  ASSERT_TRUE(mpViewer->mfOpen(VD_Mesa, mWidth, mHeight));
  ASSERT_TRUE(mpViewer->mfLoadLevel("rooms.dlv"));
  mfDraw(728, 256, 128, 0, 180);
  EXPECT_GT(mpViewer->mfStats().mElements, 6);
  mpViewer->mfClose();
  EXPECT_EQ(mGLErrors, 0);
  // The folder has no fonts: each open says so and goes on.
  EXPECT_EQ(mfLogCount("...Error loading fonts!\n"), 2);
  gfRemoveTree(dir);
}

// The null device measures the package alone: the frames are drawn (the
// statistics count the items) but nothing reaches Mesa and nothing is
// presented. The recording driver forwards: its frames are presented.
TEST_F(LevelView, TheNullDeviceDrawsAndPresentsNothing)
{
  mfOpen("sample.dlv", 32, 24, VD_Null);
  SViewCamera camera;
  camera.mPos[0] = 128, camera.mPos[1] = 128, camera.mPos[2] = 64;
  for (int i = 0; i < 3; i++)
    ASSERT_TRUE(mpViewer->mfDrawFrame(camera, 0.0f, false));
  EXPECT_GT(mpViewer->mfStats().mElements, 0);
  EXPECT_EQ(KorGetPresentedFrame(nullptr, nullptr, 0, nullptr, nullptr), 0);
  mpViewer->mfClose();

  ASSERT_TRUE(mpViewer->mfOpen(VD_Recorder, 32, 24));
  ASSERT_TRUE(mpViewer->mfLoadLevel("sample.dlv"));
  ASSERT_TRUE(mpViewer->mfDrawFrame(camera, 0.0f, false));
  EXPECT_EQ(KorGetPresentedFrame(nullptr, nullptr, 0, nullptr, nullptr), 1);
  mpViewer->mfClose();
}

// Open, load the level, draw, close, many times in one process: nothing
// grows from cycle to cycle, the ledger holds nothing afterwards, and no
// window or descriptor is left. The null device makes a Mesa context at each
// open but draws and presents nothing.
// GCC names its address sanitizer with a macro, clang as a feature.
#if defined(__SANITIZE_ADDRESS__)
#define KOR_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KOR_TEST_ASAN 1
#endif
#endif

TEST_F(LevelView, RepeatedCyclesLeaveNothingBehind)
{
#if defined(KOR_TEST_ASAN)
  const int kCycles = 10; // the sanitizers find a leak in one cycle
#else
  const int kCycles = 100;
#endif
  ASSERT_TRUE(mpViewer->mfLoadPackage("KorGL"));
  SViewCamera camera;
  camera.mPos[0] = 128, camera.mPos[1] = 128, camera.mPos[2] = 64;
  size_t liveAfterFirst = 0;
  int descriptorsAfterFirst = 0;
  for (int cycle = 0; cycle < kCycles; cycle++) {
    ASSERT_TRUE(mpViewer->mfOpen(VD_Null, 32, 24)) << cycle;
    ASSERT_TRUE(mpViewer->mfLoadLevel("sample.dlv")) << cycle;
    ASSERT_TRUE(mpViewer->mfDrawFrame(camera, 0.0f, cycle % 2 == 0));
    ASSERT_GT(mpViewer->mfStats().mElements, 0);
    mpViewer->mfClose();
    ASSERT_EQ(KorGetWindowCount(), 0) << cycle;
    if (cycle == 0) {
      liveAfterFirst = mpHost->mMemory.mfLiveBytes();
      descriptorsAfterFirst = sOpenDescriptors();
    }
  }
  // Whatever lives with the loaded package is there after the first cycle
  // and does not grow.
  EXPECT_EQ(mpHost->mMemory.mfLiveBytes(), liveAfterFirst) << mpHost->mMemory.mfReport();
  EXPECT_EQ(sOpenDescriptors(), descriptorsAfterFirst);
  mpViewer->mfUnload();
  EXPECT_EQ(mpHost->mMemory.mfLiveBytes(), 0u) << mpHost->mMemory.mfReport();
  EXPECT_EQ(mpHost->mMemory.mBadFrees, 0);
  // The package and the drivers are gone again; the test's own Mesa handle
  // and the window system's stay.
  EXPECT_LE(sOpenDescriptors(), mDescriptors + 1);
}

// The pyramid mesh placed in the sample level's far corner, drawn on Mesa:
// seen from 96 units on its -x side at its own height, the middle of the
// frame is its -x side, its own stone skin (70 150 140, mortar 30 50 45)
// under the light grid: green and blue well above red. Without meshes it is
// gone: the wall behind it is redder than green.
TEST_F(LevelView, ThePlacedMeshIsDrawn)
{
  sExpectSampleModels(sSampleDesc());
  mfOpen("sample.dlv", 80, 60);
  ASSERT_EQ(mpViewer->mfScene().mfObjects().size(), 3u) << mpHost->mLog.mfAll();
  mfDraw(304, 400, 48, 0, 0);
  // The side spans y 368..432 at the base, narrowing to the apex 96 up: the
  // middle column from the horizon down and a little up is the mesh.
  for (int y : {mHeight / 2 - 4, mHeight / 2 + 5, mHeight / 2 + 10}) {
    SRGB c = sPixel(mFrame, mWidth, mWidth / 2, y);
    EXPECT_GT(c.g, 40) << y << ": " << sText(c);
    EXPECT_GT(c.g, c.r + 20) << y << ": " << sText(c);
    EXPECT_GT(c.b, c.r + 15) << y << ": " << sText(c);
  }
  // Beside it the hall's far wall, as without the mesh.
  SRGB beside = sPixel(mFrame, mWidth, 4, mHeight / 2 - 4);
  mpViewer->mfClose();
  mpHost->mConsole.mfSet("r_NoMeshModel", "1");
  ASSERT_TRUE(mpViewer->mfOpen(VD_Mesa, mWidth, mHeight));
  ASSERT_TRUE(mpViewer->mfLoadLevel("sample.dlv"));
  mfDraw(304, 400, 48, 0, 0);
  SRGB c = sPixel(mFrame, mWidth, mWidth / 2, mHeight / 2 + 5);
  EXPECT_GT(c.r, c.g) << sText(c);
  EXPECT_TRUE(sNear(sPixel(mFrame, mWidth, 4, mHeight / 2 - 4), beside)) << sText(beside);
  EXPECT_EQ(mGLErrors, 0);
  mpViewer->mfClose();
}

// The host moves to a second data folder while the package stays loaded:
// the level, the models and their textures then come from there. The same
// view of the pyramid shows its green-blue stone from the sample data, then (the
// pyramid loaded by a name only the second folder has) the marker blue of
// the second folder's ceiling texture.
TEST_F(LevelView, ASecondDataFolderMovesTheSearchPaths)
{
  mfOpen("sample.dlv", 80, 60);
  mfDraw(304, 400, 48, 0, 0);
  SRGB c = sPixel(mFrame, mWidth, mWidth / 2, mHeight / 2 + 5);
  EXPECT_GT(c.g, c.r + 20) << sText(c);
  mpViewer->mfClose();
  std::string dir = sSecondDataFolder();
  mpHost->mfSetDataFolder(dir);
  ASSERT_TRUE(mpViewer->mfOpen(VD_Mesa, mWidth, mHeight)) << mpHost->mLog.mfAll();
  ASSERT_TRUE(mpViewer->mfLoadLevel("sample.dlv")) << mpViewer->mError;
  ASSERT_EQ(mpViewer->mfScene().mfObjects().size(), 3u) << mpHost->mLog.mfAll();
  mfDraw(304, 400, 48, 0, 0);
  for (int y : {mHeight / 2 - 4, mHeight / 2 + 5, mHeight / 2 + 10}) {
    c = sPixel(mFrame, mWidth, mWidth / 2, y);
    // Blue is now the strongest, well above red and green (the light grid
    // tints the mesh).
    EXPECT_GT(c.b, 60) << y << ": " << sText(c);
    EXPECT_GT(c.b, c.r + 20) << y << ": " << sText(c);
    EXPECT_GT(c.b, c.g + 20) << y << ": " << sText(c);
  }
  EXPECT_EQ(mGLErrors, 0);
  mpViewer->mfClose();
  // The second folder has the scripts but no fonts: only its open says so.
  EXPECT_EQ(mfLogCount("...Error loading fonts!\n"), 1);
  gfRemoveTree(dir);
}

// The curved vault in the hall's corner, seen from below: its texture
// (Textures/wall) as it is, since patches have no lightmap of their own
// (the white one); with r_Curves 0 the lit ceiling above it shows instead.
TEST_F(LevelView, TheCurvedVaultIsDrawn)
{
  SLevelDesc desc = sSampleDesc();
  mpHost->mConsole.mfSet("r_NoLightStyles", "1");
  mfOpen("sample.dlv", 64, 48);
  mfDraw(96, 416, 100, -90, 0);
  SRGB wall = sTexture(desc, "Textures/wall");
  EXPECT_TRUE(sNear(mfCentre(), wall)) << sText(mfCentre()) << " want " << sText(wall);
  mpViewer->mfClose();
  mpHost->mConsole.mfSet("r_Curves", "0");
  ASSERT_TRUE(mpViewer->mfOpen(VD_Mesa, mWidth, mHeight));
  ASSERT_TRUE(mpViewer->mfLoadLevel("sample.dlv"));
  mfDraw(96, 416, 100, -90, 0);
  SRGB ceiling = sLit(sTexture(desc, "Textures/ceiling"), kHallLight);
  EXPECT_TRUE(sNear(mfCentre(), ceiling)) << sText(mfCentre()) << " want " << sText(ceiling);
  EXPECT_EQ(mGLErrors, 0);
}

// The walking figure placed in the sample level (six times its size, on the
// floor at x 400, facing the camera 100 units away at eye height 40): its
// silhouette, found against the same frame drawn without motion models,
// spans the rows its bones give, from the top of the head (12.4 file units,
// the nearest face of the head 4.2 units before its centre) down to the
// soles on the floor (the toes 7.8 units nearer than the ankle, the heels
// 2.7 beyond it); it shows its own skin (red shirt, blue trousers, never
// the white of a missing texture), and it moves between two times of its
// loop, only within its own columns.
TEST_F(LevelView, TheWalkingFigureSpansItsBonesAndMoves)
{
  sExpectSampleModels(sSampleDesc());
  const int w = 160, h = 120;
  const float eye = 40, focal = w / 2.0f; // 90 degrees across
  auto row = [&](float z, float depth) { return h / 2.0f - (z - eye) / depth * focal; };
  const float top = row(6 * kBodyHeight, 100 - 4.2f), lowest = row(0, 100 - 7.8f), highest = row(0, 102.7f);
  // frames[pass][k]: pass 0 with the figure, 1 without; k the time.
  std::vector<std::vector<uint8_t>> frames[2];
  for (int pass = 0; pass < 2; pass++) {
    mpHost->mConsole.mfSet("r_NoMotModel", pass ? "1" : "0");
    if (pass)
      ASSERT_TRUE(mpViewer->mfOpen(VD_Mesa, w, h) && mpViewer->mfLoadLevel("sample.dlv"));
    else
      mfOpen("sample.dlv", w, h);
    for (float t : {0.0f, 0.2f}) {
      SViewCamera camera;
      camera.mPos[0] = 300, camera.mPos[1] = 128, camera.mPos[2] = eye;
      ASSERT_TRUE(mpViewer->mfDrawFrame(camera, t, false));
      int fw = 0, fh = 0;
      std::vector<uint8_t> rgba;
      ASSERT_TRUE(mpViewer->mfReadFrame(&rgba, &fw, &fh));
      frames[pass].push_back(rgba);
    }
    mpViewer->mfClose();
  }
  // Whether the figure covers (x, y) at time k.
  auto figure = [&](int k, int x, int y) {
    return !sNear(sPixel(frames[0][k], w, x, y), sPixel(frames[1][k], w, x, y), 6);
  };
  for (int k = 0; k < 2; k++) {
    int first = h, last = -1, red = 0, blue = 0, white = 0;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        if (!figure(k, x, y))
          continue;
        SRGB c = sPixel(frames[0][k], w, x, y);
        first = std::min(first, y), last = std::max(last, y);
        red += c.r > c.g + 60 && c.r > c.b + 60;
        blue += c.b > c.r + 40;
        white += sNear(c, {255, 255, 255}, 30);
      }
    EXPECT_NEAR(first, top, 2.5) << k;
    EXPECT_GE(last, highest - 3) << k;
    EXPECT_LE(last, lowest + 2) << k;
    EXPECT_GE(red, 40) << k;
    EXPECT_GE(blue, 40) << k;
    EXPECT_EQ(white, 0) << k;
  }
  int changed = 0, outside = 0;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      if ((figure(0, x, y) || figure(1, x, y)) &&
          !sNear(sPixel(frames[0][0], w, x, y), sPixel(frames[0][1], w, x, y), 6)) {
        changed++;
        // The figure stands in the middle: its arms reach 2.1 units and its
        // body 1.3 to either side, 20 of the frame's 160 columns at most.
        outside += abs(x - w / 2) > 20;
      }
  EXPECT_GE(changed, 30);
  EXPECT_EQ(outside, 0);
  EXPECT_EQ(mGLErrors, 0);
}

// The sample level's pyramid replaced by one of side 200 (apex 300 up) on
// a 256 x 128 skin "<name>" that colour(x, y) paints, its st pairs in texels
// of that size (the writer's pairs over 64 x 64 scaled to it).
template <class F> void sWriteLargeSkinMesh(const std::string &dir, const std::string &name, F colour)
{
  SDmmModel mesh = gfPyramidMesh(200, 1, name);
  mesh.mSkinWidth = 256, mesh.mSkinHeight = 128;
  for (size_t i = 0; i < mesh.mSt.size(); i += 2)
    mesh.mSt[i] = (int16_t)(mesh.mSt[i] * 4), mesh.mSt[i + 1] = (int16_t)(mesh.mSt[i + 1] * 2);
  EXPECT_TRUE(gfWriteFileBytes(dir + "/Models/pyramid.dmm", gfBuildDmm(mesh)));
  SPicture skin = gfPaintPicture(256, 128, [&](int x, int y, uint8_t *rgba) {
    const uint8_t *c = colour(x, y);
    rgba[0] = c[0], rgba[1] = c[1], rgba[2] = c[2], rgba[3] = 255;
  });
  EXPECT_TRUE(gfWriteFileBytes(dir + "/Textures/" + name + ".tga", gfWriteTGA(skin)));
}

// A mesh skinned with a texture no level surface uses, on a larger skin
// (256 x 128, not square) with texture coordinates to match (texel units,
// as the file holds them: up to 256 and 128, the skin once across each
// side) and a large body (a pyramid of side 200, its apex 300 up), in the
// sample level's place of the pyramid: through both packages the mesh's
// middle column, every row of it the mesh's side, shows none of white (the
// skin's colours are a dark red and a dark blue).
TEST_F(LevelView, AMeshOnItsOwnLargeSkinShowsNoWhiteRows)
{
  const uint8_t red[3] = {150, 30, 20}, blue[3] = {20, 40, 150};
  sWriteLargeSkinMesh(mFlatDir, "Models/bigskin",
                      [&](int x, int y) { return ((x / 16 + y / 16) & 1) ? red : blue; });
  ASSERT_FALSE(HasFailure());
  for (const char *package : {"KorGL", "KorD3D8"}) {
    SCOPED_TRACE(package);
    gfOpenView(mpViewer, mpHost, package, VD_Mesa, 80, 60, "sample.dlv");
    mWidth = 80, mHeight = 60;
    // From 50 units before its side, at 100 up, looking along +x.
    mfDraw(250, 400, 100, 0, 0);
    int white = 0, skinned = 0;
    for (int y = 0; y < mHeight; y++) {
      SRGB c = sPixel(mFrame, mWidth, mWidth / 2, y);
      white += c.r > 200 && c.g > 200 && c.b > 200;
      // Red and blue, mixed or apart, over little green.
      skinned += c.r + c.b > 3 * c.g;
    }
    EXPECT_EQ(white, 0);
    EXPECT_EQ(skinned, mHeight);
    // And it is the mesh: without meshes the column shows the hall.
    std::vector<uint8_t> with = mFrame;
    mpViewer->mfClose();
    mpHost->mConsole.mfSet("r_NoMeshModel", "1");
    ASSERT_TRUE(mpViewer->mfOpen(VD_Mesa, mWidth, mHeight) && mpViewer->mfLoadLevel("sample.dlv"));
    mfDraw(250, 400, 100, 0, 0);
    int moved = 0;
    for (int y = 0; y < mHeight; y++)
      moved += !sNear(sPixel(with, mWidth, mWidth / 2, y), sPixel(mFrame, mWidth, mWidth / 2, y), 12);
    EXPECT_GE(moved, mHeight / 2);
    mpHost->mConsole.mfSet("r_NoMeshModel", "0");
    mpViewer->mfUnload();
  }
}

// The skin in place on a mesh, through both packages: the pyramid of side
// 200 (apex 300 up) at (400, 400, 0) on a 256 x 128 skin of four quadrants,
// its st pairs in texels of that size: the -x side runs from base-left
// (300, 500, 0) at st (0, 128) through the apex (400, 400, 300) at (128, 0)
// to base-right (300, 300, 0) at (256, 128), the skin once across it.
// Points of the side by st (over 256 x 128; barycentric apex 1 - t,
// base-right s - (1 - t) / 2), seen from (180, 400, 120) along +x, 160 x 120
// at 90 degrees across (column 80 - 80 dy / dx, row 60 - 80 dz / dx):
//   top-left  (0.42, 0.3): (370, 416, 210), column 73.3, row 22.1
//   top-right (0.58, 0.3): (370, 384, 210), column 86.7, row 22.1
//   bottom-left  (0.2, 0.8): (320, 460, 60), column 45.7, row 94.3
//   bottom-right (0.8, 0.8): (320, 340, 60), column 114.3, row 94.3
// (the quadrants' borders s 0.5 and t 0.5 at column 80 and row 45.9). Each
// shows its quadrant's colour, lit by the light grid: texel coordinates
// taken as whole repeats would show the skin 256 times across instead.
// Column 80 is where the packages part: OpenGL samples a pixel at its
// centre, 80.5, half a pixel (a texel) into the right quadrants; Direct3D
// at 80.0, on the border itself, where the bilinear filter takes the two
// texels beside it equally (at row 94 half blue and half yellow).
TEST_F(LevelView, AMeshShowsItsSkinQuadrantsInPlace)
{
  enum { Red, Green, Blue, Yellow };
  static const uint8_t kQuadrant[4][3] = {{220, 30, 30}, {30, 220, 30}, {30, 30, 220}, {220, 220, 30}};
  sWriteLargeSkinMesh(mFlatDir, "Models/quadrants",
                      [](int x, int y) { return kQuadrant[(x >= 128) + 2 * (y >= 64)]; });
  ASSERT_FALSE(HasFailure());
  const struct
  {
    const char *what;
    int x, y, colour;
  } points[] = {{"top-left", 73, 22, Red},
                {"top-right", 86, 22, Green},
                {"bottom-left", 45, 94, Blue},
                {"bottom-right", 114, 94, Yellow}};
  // The colour a lit pixel shows: its strong channels well above the weak.
  auto shows = [](SRGB c, int colour) {
    switch (colour) {
    case Red:
      return c.r > c.g + 50 && c.r > c.b + 50;
    case Green:
      return c.g > c.r + 50 && c.g > c.b + 50;
    case Blue:
      return c.b > c.r + 50 && c.b > c.g + 50;
    default:
      return c.r > c.b + 50 && c.g > c.b + 50 && abs(c.r - c.g) < 50;
    }
  };
  const struct
  {
    const char *package;
    bool centreOnBorder;
  } packages[] = {{"KorGL", false}, {"KorD3D8", true}};
  for (auto &k : packages) {
    SCOPED_TRACE(k.package);
    gfOpenView(mpViewer, mpHost, k.package, VD_Mesa, 160, 120, "sample.dlv");
    mWidth = 160, mHeight = 120;
    mfDraw(180, 400, 120, 0, 0);
    for (auto &p : points)
      for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++) {
          SRGB c = sPixel(mFrame, mWidth, p.x + dx, p.y + dy);
          EXPECT_TRUE(shows(c, p.colour)) << p.what << " " << dx << " " << dy << ": " << sText(c);
        }
    SRGB left = sPixel(mFrame, mWidth, 79, 94), centre = sPixel(mFrame, mWidth, 80, 94),
         right = sPixel(mFrame, mWidth, 81, 94);
    EXPECT_TRUE(shows(left, Blue)) << sText(left);
    EXPECT_TRUE(shows(right, Yellow)) << sText(right);
    SRGB half = {(left.r + right.r) / 2, (left.g + right.g) / 2, (left.b + right.b) / 2};
    if (k.centreOnBorder)
      EXPECT_TRUE(sNear(centre, half, 3)) << sText(centre) << " want " << sText(half);
    else
      EXPECT_TRUE(sNear(centre, right, 3)) << sText(centre) << " want " << sText(right);
    EXPECT_EQ(mGLErrors, 0);
    mpViewer->mfUnload();
  }
}

// A mesh's faces take the light grid's directed light by the way they face,
// through both packages: the flat level's grid lights from straight above,
// so the pyramid's -x side (its facing 0.316 up: apex 300 over a half base
// of 100) is brighter with the directed light than with it scaled to
// nothing, by about a third of what the light adds to the skin's grey. A
// mesh whose vertices faced nowhere would show the ambient light alone
// either way.
TEST_F(LevelView, AMeshsFacesTakeTheGridsDirectedLight)
{
  const uint8_t grey[3] = {160, 160, 160};
  sWriteLargeSkinMesh(mFlatDir, "Models/greyskin", [&](int, int) { return grey; });
  ASSERT_FALSE(HasFailure());
  for (const char *package : {"KorGL", "KorD3D8"}) {
    SCOPED_TRACE(package);
    SRGB side[2];
    for (int lit = 0; lit < 2; lit++) {
      mpHost->mConsole.mfSet("r_DirectLightScale", lit ? "1" : "0");
      gfOpenView(mpViewer, mpHost, package, VD_Mesa, 80, 60, "sample.dlv");
      mWidth = 80, mHeight = 60;
      // From 50 units before its -x side, at 100 up, looking along +x.
      mfDraw(250, 400, 100, 0, 0);
      side[lit] = sPixel(mFrame, mWidth, mWidth / 2, mHeight / 2);
      mpViewer->mfUnload();
    }
    mpHost->mConsole.mfSet("r_DirectLightScale", "1");
    const int unlit[3] = {side[0].r, side[0].g, side[0].b}, lit[3] = {side[1].r, side[1].g, side[1].b};
    for (int k = 0; k < 3; k++) {
      EXPECT_GE(lit[k] - unlit[k], 12) << k << ": " << sText(side[0]) << " against " << sText(side[1]);
      EXPECT_LT(lit[k], 250) << k << ": " << sText(side[1]);
    }
  }
}
