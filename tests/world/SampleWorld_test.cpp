// The sample world's data as the writers make it: lightmaps computed from
// lights (fall-off, angle, shadows, styles), and every loose image store
// read back by the image loaders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "BinDir.h"
#include "ImageFile.h"
#include "LevelCopies.h"
#include "LevelLighting.h"
#include "LevelTestSupport.h"
#include "LevelWriter.h"
#include "PackWriter.h"
#include "TerrainWriter.h"
#include "TexturePatterns.h"

namespace
{

uint32_t sWord(const std::vector<uint8_t> &b, size_t at)
{
  uint32_t v;
  memcpy(&v, &b[at], 4);
  return v;
}
float sFloat(const std::vector<uint8_t> &b, size_t at)
{
  float f;
  memcpy(&f, &b[at], 4);
  return f;
}

// One room, 512 x 512 x 256, no ambient, luxels of 16 units, lit by one
// light over (128, 128) at that height: radius 400, colour 40 80 120.
SLevelDesc sLitRoom(float height, int style = 0)
{
  SLevelDesc d;
  d.mRooms.push_back(gfLevelRoom("room", {0, 0, 0}, {512, 512, 256}, "w", "f", "c"));
  d.mAmbient[0] = d.mAmbient[1] = d.mAmbient[2] = 0;
  d.mLuxel = 16;
  d.mbGrid = false;
  SLevelLight l;
  l.mPos = {128, 128, height};
  l.mRadius = 400;
  l.mRGB[0] = 40, l.mRGB[1] = 80, l.mRGB[2] = 120;
  l.mStyle = style;
  d.mLights.push_back(l);
  return d;
}

// The written lightmap texel of the floor at (x, y): the floor's face found
// by its normal, the point's lightmap coordinates from the face's corners
// (s and t run linearly along the floor's axes).
std::vector<int> sFloorTexel(std::vector<SPackMember> &lumps, float x, float y)
{
  const std::vector<uint8_t> &surf = gfFindLump(lumps, "SSurfaces")->mData;
  const std::vector<uint8_t> &vert = gfFindLump(lumps, "SVertexes")->mData;
  const std::vector<uint8_t> &light = gfFindLump(lumps, "SLighting")->mData;
  for (size_t s = 0; s + 136 <= surf.size(); s += 136) {
    if (sWord(surf, s + 8) != 1 || sFloat(surf, s + 108) != 1.0f)
      continue;
    int first = (int)sWord(surf, s + 12), lightmap = (int)sWord(surf, s + 44);
    // Corner positions and lightmap coordinates.
    float px[4], py[4], ls[4], lt[4];
    for (int k = 0; k < 4; k++) {
      size_t v = (size_t)(first + k) * 44;
      px[k] = sFloat(vert, v), py[k] = sFloat(vert, v + 4);
      ls[k] = sFloat(vert, v + 20), lt[k] = sFloat(vert, v + 24);
    }
    float minX = fminf(fminf(px[0], px[1]), fminf(px[2], px[3])), maxX = fmaxf(fmaxf(px[0], px[1]), fmaxf(px[2], px[3]));
    float minY = fminf(fminf(py[0], py[1]), fminf(py[2], py[3])), maxY = fmaxf(fmaxf(py[0], py[1]), fmaxf(py[2], py[3]));
    // The face that holds the point (a level of several rooms has several).
    if (x < minX || x > maxX || y < minY || y > maxY)
      continue;
    float fx = (x - minX) / (maxX - minX), fy = (y - minY) / (maxY - minY);
    // Bilinear over the corners: exact for the axis-aligned quad.
    float s0 = 0, t0 = 0;
    for (int k = 0; k < 4; k++) {
      float wx = px[k] == minX ? 1 - fx : fx, wy = py[k] == minY ? 1 - fy : fy;
      s0 += wx * wy * ls[k];
      t0 += wx * wy * lt[k];
    }
    int col = (int)floorf(s0 * 128), row = (int)floorf(t0 * 128);
    size_t at = (size_t)lightmap * 49152 + ((size_t)row * 128 + col) * 3;
    return {light[at], light[at + 1], light[at + 2]};
  }
  ADD_FAILURE() << "no floor";
  return {0, 0, 0};
}

void sExpectNear(const std::vector<int> &got, std::vector<int> want)
{
  for (int k = 0; k < 3; k++)
    EXPECT_NEAR(got[k], want[k], 1) << k;
}

} // namespace

// A light 200 units over the floor at (128, 128), radius 400, colour 40 80
// 120. Worked out by hand at luxel centres (16-unit luxels, centres at
// 8 + 16k): (136, 136) lies 200.32 away, cos 0.9984: factor (1 - 200.32 /
// 400) x 0.9984 = 0.4984, so 20 40 60; (328, 136) lies 282.96 away, cos
// 0.7068: factor 0.2068, so 8 17 25; (488, 488) is beyond the radius.
TEST(SampleWorld, LightmapsFallOffWithDistanceAndAngle)
{
  SLevelDesc d = sLitRoom(200);
  std::string error;
  std::vector<SPackMember> lumps = gfBuildLevelLumps(d, &error);
  ASSERT_FALSE(lumps.empty()) << error;
  sExpectNear(sFloorTexel(lumps, 136, 136), {20, 40, 60});
  sExpectNear(sFloorTexel(lumps, 328, 136), {8, 17, 25});
  sExpectNear(sFloorTexel(lumps, 488, 488), {0, 0, 0});

  // A pillar between the light and (328, 136) shadows it (the segment
  // passes x 275 at z 53); the point under the light stays lit.
  d.mPillars.push_back({0, {250, 100, 0}, {300, 170, 256}, "p"});
  lumps = gfBuildLevelLumps(d, &error);
  sExpectNear(sFloorTexel(lumps, 328, 136), {0, 0, 0});
  sExpectNear(sFloorTexel(lumps, 136, 136), {20, 40, 60});
  d.mbShadows = false;
  lumps = gfBuildLevelLumps(d, &error);
  sExpectNear(sFloorTexel(lumps, 328, 136), {8, 17, 25});
}

// A styled light is not in the static lightmap: its light is a style
// rectangle over the floor's whole lightmap rectangle, with the same texels.
TEST(SampleWorld, AStyledLightBecomesAStyleRectangle)
{
  SLevelDesc d = sLitRoom(200, 2);
  std::string error;
  std::vector<SPackMember> lumps = gfBuildLevelLumps(d, &error);
  ASSERT_FALSE(lumps.empty()) << error;
  sExpectNear(sFloorTexel(lumps, 136, 136), {0, 0, 0});
  SPackMember *styles = gfFindLump(lumps, "SLStyles"), *data = gfFindLump(lumps, "SLStyleData");
  ASSERT_NE(styles, nullptr);
  ASSERT_NE(data, nullptr);
  // The floor's record: style 2, a 34 x 34 rectangle (32 luxels and a
  // border); its texel for luxel (8, 8) is the light above.
  bool found = false;
  for (size_t r = 0; r + 24 <= styles->mData.size(); r += 24) {
    if (sWord(styles->mData, r) != 2 || sWord(styles->mData, r + 12) != 34 || sWord(styles->mData, r + 16) != 34)
      continue;
    size_t offset = sWord(styles->mData, r + 20);
    // Luxel (8, 8) is texel (9, 9) inside the border.
    size_t at = offset + (9 * 34 + 9) * 3;
    std::vector<int> t = {data->mData[at], data->mData[at + 1], data->mData[at + 2]};
    if (std::abs(t[0] - 20) <= 1 && std::abs(t[1] - 40) <= 1 && std::abs(t[2] - 60) <= 1)
      found = true;
  }
  EXPECT_TRUE(found);
}

// The light grid lights models from the lights: a point near the light
// gets its colour directed at it, the direction bytes pointing up at the
// light straight above; a point outside every room stays zero; a styled
// light counts as the lightmaps show it.
TEST(SampleWorld, TheLightGridPointsAtTheLight)
{
  SLevelDesc d = sLitRoom(228);
  d.mbGrid = true;
  std::string error;
  std::vector<SPackMember> lumps = gfBuildLevelLumps(d, &error);
  SPackMember *grid = gfFindLump(lumps, "SGridPoints");
  ASSERT_NE(grid, nullptr);
  // The grid spans -1..513 and -1..257 widened: x, y at 0..512 (9 points),
  // z at 0..256 (3 points); point (2, 2, 1) is (128, 128, 128), 100 below
  // the light: factor 0.75, directed 30 60 90, latitude 0 (straight up).
  ASSERT_EQ(grid->mData.size(), 9u * 9 * 3 * 8);
  size_t at = ((1 * 9 + 2) * 9 + 2) * 8;
  EXPECT_NEAR(grid->mData[at + 3], 30, 1);
  EXPECT_NEAR(grid->mData[at + 4], 60, 1);
  EXPECT_NEAR(grid->mData[at + 5], 90, 1);
  EXPECT_EQ(grid->mData[at + 6], 0);
  // Ambient stays above zero inside the room (zero marks the outside).
  EXPECT_GT(grid->mData[at], 0);

  // A styled light's rectangle is added to the lightmaps unshifted: the
  // grid takes a quarter of its colour, 7.5 15 22.5.
  d = sLitRoom(228, 2);
  d.mbGrid = true;
  lumps = gfBuildLevelLumps(d, &error);
  grid = gfFindLump(lumps, "SGridPoints");
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->mData[at + 3], 8);
  EXPECT_EQ(grid->mData[at + 4], 15);
  EXPECT_EQ(grid->mData[at + 5], 23);
}

// A room open to the sky (a yard, 512 x 512 x 256) takes the sky's light on
// every side and the sun's (toward 0 0.8 0.6, colour 50 40 30) on what faces
// it, a room beside it (not open) neither. Worked out by hand: the yard's
// floor faces the sun at cos 0.6, so sky 10 20 30 plus 30 24 18; its north
// wall (y 512, facing -y) is turned away, sky alone; a pillar between a
// floor point and the sun (the ray from 128 128 0 crosses y 140 at z 9)
// leaves it the sky alone. A grid point in the yard takes the sun's colour
// directed from it (latitude acos 0.6 = 53.13 degrees, 38 of 256;
// longitude 90 degrees, 64) and the sky in its ambient with a quarter of
// the directed (23 30 38); in the other room nothing of either.
TEST(SampleWorld, ARoomOpenToTheSkyTakesTheSkysAndTheSunsLight)
{
  SLevelDesc d;
  d.mRooms.push_back(gfLevelRoom("yard", {0, 0, 0}, {512, 512, 256}, "w", "f", "c"));
  d.mRooms.back().mbSky = true;
  d.mRooms.push_back(gfLevelRoom("hall", {600, 0, 0}, {1000, 512, 256}, "w", "f", "c"));
  d.mAmbient[0] = d.mAmbient[1] = d.mAmbient[2] = 0;
  const uint8_t sky[3] = {10, 20, 30}, sun[3] = {50, 40, 30};
  memcpy(d.mSky, sky, 3);
  memcpy(d.mSunRGB, sun, 3);
  d.mSunDir = {0, 0.8f, 0.6f};
  SLevelLight l;
  l.mPos = {800, 256, 128};
  l.mRGB[0] = l.mRGB[1] = l.mRGB[2] = 0;
  d.mLights.push_back(l);
  d.mPillars.push_back({0, {100, 140, 0}, {160, 200, 100}, "p"});
  CLevelLights lights(d);
  struct
  {
    SLvVec mP, mN;
    float mRGB[3];
  } cases[] = {
      {{300, 100, 0}, {0, 0, 1}, {40, 44, 48}},
      {{300, 512, 128}, {0, -1, 0}, {10, 20, 30}},
      {{128, 128, 0}, {0, 0, 1}, {10, 20, 30}},
      {{800, 100, 0}, {0, 0, 1}, {0, 0, 0}},
  };
  for (const auto &c : cases) {
    float rgb[3];
    lights.mfLightAt(c.mP, c.mN, 0, rgb);
    for (int k = 0; k < 3; k++)
      EXPECT_NEAR(rgb[k], c.mRGB[k], 0.01f) << c.mP.x << " " << c.mP.y << " " << k;
    // A style's light holds none of it.
    lights.mfLightAt(c.mP, c.mN, 1, rgb);
    EXPECT_EQ(rgb[0] + rgb[1] + rgb[2], 0);
  }
  uint8_t point[8];
  lights.mfGridPoint({300, 300, 128}, point);
  const int want[8] = {23, 30, 38, 50, 40, 30, 38, 64};
  for (int k = 0; k < 8; k++)
    EXPECT_EQ(point[k], want[k]) << k;
  lights.mfGridPoint({800, 300, 128}, point);
  for (int k = 0; k < 8; k++)
    EXPECT_EQ(point[k], k < 3 ? 1 : 0) << k;
}

// The text form's sky and sun: the sun's direction is made a unit vector;
// a zero direction, a colour past 255 or a missing value is refused with
// the line's number.
TEST(SampleWorld, TheSkyAndTheSunReadFromTheText)
{
  const std::string room = "room r 0 0 0 64 64 64 w f c sky\n";
  SLevelDesc d;
  std::string error;
  ASSERT_TRUE(gfParseLevelText(room + "sky 10 20 30\nsun 0 3 4 50 40 30\n", &d, &error)) << error;
  EXPECT_EQ(d.mSky[0], 10);
  EXPECT_EQ(d.mSky[2], 30);
  EXPECT_EQ(d.mSunRGB[1], 40);
  EXPECT_NEAR(d.mSunDir.y, 0.6f, 1e-6f);
  EXPECT_NEAR(d.mSunDir.z, 0.8f, 1e-6f);
  const struct
  {
    const char *mLine, *mWhy;
  } bad[] = {
      {"sun 0 0 0 50 40 30", "line 2: sun: a direction is not zero"},
      {"sky 10 20 300", "line 2: sky: a colour is 0..255"},
      {"sun 0 0 1 50 -1 30", "line 2: sun: a colour is 0..255"},
      {"sky 10 20", "line 2: bad sky"},
  };
  for (const auto &b : bad) {
    SLevelDesc e;
    error.clear();
    EXPECT_FALSE(gfParseLevelText(room + b.mLine + "\n", &e, &error)) << b.mLine;
    EXPECT_NE(error.find(b.mWhy), std::string::npos) << error;
  }
}

// The sample's courtyard is open to the sky: the light grid lights the
// models standing in it (the tree at 200 800, the fountain's spot 800 800)
// from the sun's direction, where the sky zone's sun stands and the
// terrain's cover is shaded from (within 10 degrees), and with the sky's
// light in their ambient: at least a third of the directed light.
TEST(SampleWorld, TheCourtyardsGridLightsItsModelsFromTheSun)
{
  std::vector<uint8_t> text;
  ASSERT_TRUE(gfReadFileBytes(std::string(SOURCE_DIR) + "/data/Levels/sample.txt", text));
  SLevelDesc d;
  std::string error;
  ASSERT_TRUE(gfParseLevelText(std::string(text.begin(), text.end()), &d, &error)) << error;
  CLevelLights lights(d);
  for (SLvVec p : {SLvVec{200, 800, 64}, SLvVec{800, 800, 64}, SLvVec{512, 1200, 128}}) {
    SCOPED_TRACE(std::to_string(p.x) + " " + std::to_string(p.y));
    uint8_t g[8];
    lights.mfGridPoint(p, g);
    const float turn = 2 * (float)M_PI;
    float lat = g[6] * turn / 256, lng = g[7] * turn / 256;
    float dir[3] = {cosf(lng) * sinf(lat), sinf(lng) * sinf(lat), cosf(lat)};
    float cosine = dir[0] * kSampleSun[0] + dir[1] * kSampleSun[1] + dir[2] * kSampleSun[2];
    EXPECT_GE(cosine, cosf(10 * (float)M_PI / 180)) << (int)g[6] << " " << (int)g[7];
    for (int k = 0; k < 3; k++)
      EXPECT_GE(3 * g[k], g[3 + k]) << k;
  }
}

// A light with a flare becomes a world-effect surface (type 4) naming the
// flare's effector: its position in words 16-18, the light's colour over 255
// in words 19-21 (40 80 120: 0.157 0.314 0.471) and the light's style in
// words 32 and 33, which the corona takes.
TEST(SampleWorld, ALampsFlareCarriesItsColourAndStyle)
{
  SLevelDesc d = sLitRoom(200, 2);
  d.mLights[0].mFlare = "Flares/lamp";
  std::string error;
  std::vector<SPackMember> lumps = gfBuildLevelLumps(d, &error);
  ASSERT_FALSE(lumps.empty()) << error;
  const std::vector<uint8_t> &surf = gfFindLump(lumps, "SSurfaces")->mData;
  int effects = 0;
  for (size_t s = 0; s + 136 <= surf.size(); s += 136) {
    if (sWord(surf, s + 8) != 4)
      continue;
    effects++;
    EXPECT_FLOAT_EQ(sFloat(surf, s + 4 * 16), 128);
    EXPECT_FLOAT_EQ(sFloat(surf, s + 4 * 18), 200);
    EXPECT_NEAR(sFloat(surf, s + 4 * 19), 40 / 255.0f, 1e-6f);
    EXPECT_NEAR(sFloat(surf, s + 4 * 20), 80 / 255.0f, 1e-6f);
    EXPECT_NEAR(sFloat(surf, s + 4 * 21), 120 / 255.0f, 1e-6f);
    EXPECT_EQ(sWord(surf, s + 4 * 32), 2u);
    EXPECT_EQ(sWord(surf, s + 4 * 33), 2u);
  }
  EXPECT_EQ(effects, 1);
}

// Every loose store of the sample textures is read by the image loader of
// its format, with the pattern's size and, for the lossless stores, its
// pixels.
TEST_F(LevelTest, EachLooseImageStoreLoads)
{
  const struct
  {
    const char *store, *pattern;
    int format;
    int tolerance; // -1: compressed blocks, not compared
  } cases[] = {
      {"tga", "grate", EIF_TGA, 0}, {"png", "sky_rt", EIF_PNG, 0},  {"bmp", "glow", EIF_BMP, 0},
      {"bmp", "panel", EIF_BMP, 0}, {"pcx", "panel", EIF_PCX, 12},  {"gif", "pulse", EIF_GIF, 12},
      {"jpg", "clouds", EIF_JPG, 40}, {"dds1", "fire3", EIF_DXT1, -1}, {"dds3", "chrome_xpos", EIF_DXT3, -1},
      {"dds5", "water", EIF_DXT5, -1}, {"tif", "bark", EIF_TIF, 0},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(std::string(c.store) + " " + c.pattern);
    SPicture pic = gfTexturePattern(c.pattern);
    std::string ext;
    TBytes bytes = gfStoreTexture(pic, c.store, &ext);
    if (std::string(c.store) == "tif") {
      ext = ".tif";
      bytes = gfWriteTIFF(pic, true, true);
    }
    std::string path = mDir + "/t" + ext;
    ASSERT_TRUE(gfWriteFileBytes(path, bytes));
    CImageFile *img = gfImageLoad(path.c_str());
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->mFormat, c.format);
    EXPECT_EQ(img->mWidth, pic.mWidth);
    EXPECT_EQ(img->mHeight, pic.mHeight);
    if (c.tolerance >= 0 && img->mRGBA) {
      int worst = 0;
      // Colours; the 8-bit loaders give every pixel alpha 0 (a GIF's
      // transparency is its transparent index).
      bool indexed = c.format == EIF_PCX || c.format == EIF_GIF;
      for (size_t i = 0; i < pic.mRGBA.size(); i++)
        if (i % 4 != 3 || !indexed)
          worst = std::max(worst, std::abs((int)img->mRGBA[i] - (int)pic.mRGBA[i]));
      EXPECT_LE(worst, c.tolerance);
    }
    delete img;
  }
}

// The lights look up the room that holds a point through a grid of
// candidate rooms: the answer is the first room in the description's order
// whose box (sides included) holds it, as a walk over every room gives,
// for rooms sharing a side, overlapping, spanning many cells or far apart.
TEST(SampleWorld, TheRoomOfAPointIsTheFirstThatHoldsIt)
{
  SLevelDesc d;
  d.mRooms.push_back(gfLevelRoom("a", {0, 0, 0}, {512, 512, 256}, "w", "f", "c"));
  d.mRooms.push_back(gfLevelRoom("b", {512, 0, 0}, {768, 512, 256}, "w", "f", "c"));
  d.mRooms.push_back(gfLevelRoom("c", {100, 100, 0}, {200, 200, 64}, "w", "f", "c"));
  d.mRooms.push_back(gfLevelRoom("d", {-4000, 9000, -50}, {-3000, 60000, 50}, "w", "f", "c"));
  CLevelLights lights(d);
  const struct
  {
    SLvVec p;
    int room;
  } cases[] = {
      {{10, 10, 10}, 0},       {{512, 100, 10}, 0},    {{512.5f, 100, 10}, 1},  {{768, 512, 256}, 1},
      {{150, 150, 32}, 0},     {{768.5f, 10, 10}, -1}, {{10, 10, 256.5f}, -1},  {{-3500, 59999, 0}, 3},
      {{-3000, 9000, 50}, 3},  {{-2999, 9000, 0}, -1}, {{0, 0, 0}, 0},          {{300, 30000, 0}, -1},
  };
  for (const auto &c : cases)
    EXPECT_EQ(lights.mfRoomOf(c.p), c.room) << c.p.x << " " << c.p.y << " " << c.p.z;
}

// The description repeated: each copy's rooms, lights and pillars stand
// one step further along y, and each copy's floor is lit by its own light
// alone, as the single room's is (20 40 60 under the light, worked out
// above, nothing near the side the next copy shares).
TEST(SampleWorld, ARepeatedLevelLightsEachCopyAsTheFirst)
{
  SLevelDesc one = sLitRoom(200);
  SLevelDesc d = gfRepeatLevelAlongY(one, 3, 512);
  ASSERT_EQ(d.mRooms.size(), 3u);
  ASSERT_EQ(d.mLights.size(), 3u);
  EXPECT_FLOAT_EQ(d.mRooms[2].mMins.y, 1024);
  EXPECT_FLOAT_EQ(d.mLights[1].mPos.y, 640);
  CLevelLights lights(d);
  for (int k = 0; k < 3; k++) {
    SCOPED_TRACE(k);
    float rgb[3];
    lights.mfLightAt({136, 136 + 512.0f * k, 0}, {0, 0, 1}, 0, rgb);
    EXPECT_NEAR(rgb[0], 20, 0.5f);
    EXPECT_NEAR(rgb[1], 40, 0.5f);
    EXPECT_NEAR(rgb[2], 60, 0.5f);
    // 422 units from its own light, beyond its radius; the next copy's
    // light, 244 units away behind the side between them, lights nothing.
    lights.mfLightAt({128, 500 + 512.0f * k, 0}, {0, 0, 1}, 0, rgb);
    EXPECT_NEAR(rgb[0], 0, 1e-4f);
  }
}

// A curved patch is lit as the faces are, at its own points and facings:
// the arch x 32..160, y 352..480 rising from z 192 to its crown at 240,
// lit by a light 140 straight below the crown (radius 400, 40 80 120).
// Its lightmap rectangle spans 15 x 8 luxels (its middle row of control
// points 230.8 long, its middle column 128, in luxels of 16); the crown's
// control point takes the rectangle's middle, the luxel whose centre lies
// 8 units from the crown along y: 140.2 from the light, cos 0.998, factor
// 0.648, so 26 52 78. (Drawn without a lightmap, lightmap -1, a patch
// showed its texture's full colour in the dimmest corner.)
TEST(SampleWorld, ACurvedPatchIsLitAtItsOwnPoints)
{
  SLevelDesc d = sLitRoom(100);
  d.mLights[0].mPos = {96, 416, 100};
  d.mPatches.push_back(gfLevelArch(0, "a", {32, 352, 192}, {160, 480, 240}));
  std::string error;
  std::vector<SPackMember> lumps = gfBuildLevelLumps(d, &error);
  ASSERT_FALSE(lumps.empty()) << error;
  const std::vector<uint8_t> &surf = gfFindLump(lumps, "SSurfaces")->mData;
  const std::vector<uint8_t> &vert = gfFindLump(lumps, "SVertexes")->mData;
  const std::vector<uint8_t> &light = gfFindLump(lumps, "SLighting")->mData;
  int found = 0;
  for (size_t s = 0; s + 136 <= surf.size(); s += 136) {
    if (sWord(surf, s + 8) != 2)
      continue;
    found++;
    int lightmap = (int)sWord(surf, s + 44);
    ASSERT_GE(lightmap, 0);
    ASSERT_LT((size_t)lightmap * 49152, light.size());
    // The crown: control point (1, 1) of the 3 x 3 grid.
    size_t v = (size_t)(sWord(surf, s + 12) + 4) * 44;
    EXPECT_FLOAT_EQ(sFloat(vert, v + 8), 288); // twice the rise
    int col = (int)floorf(sFloat(vert, v + 20) * 128), row = (int)floorf(sFloat(vert, v + 24) * 128);
    size_t at = (size_t)lightmap * 49152 + ((size_t)row * 128 + col) * 3;
    sExpectNear({light[at], light[at + 1], light[at + 2]}, {26, 52, 78});
  }
  EXPECT_EQ(found, 1);
}

// A hole through the wall between two rooms: the hall's east wall (x 512,
// y 0..512, z 0..256) and the annex's west wall (x 528) lose the doorway
// y 224..288, z 0..128 and keep the rest as the five cells around it of the
// grid its edges cut (no corner lies along another piece's edge); the
// doorway room's own sides across the hole go whole, its others stay.
TEST(SampleWorld, AHoleOpensTheWallsItCrosses)
{
  SLevelDesc d;
  d.mRooms.push_back(gfLevelRoom("hall", {0, 0, 0}, {512, 512, 256}, "w", "f", "c"));
  d.mRooms.push_back(gfLevelRoom("annex", {528, 0, 0}, {768, 512, 256}, "w", "f", "c"));
  d.mRooms.push_back(gfLevelRoom("doorway", {512, 224, 0}, {528, 288, 128}, "w", "f", "c"));
  d.mHoles.push_back({{512, 224, 0}, {528, 288, 128}});
  d.mbGrid = false;
  std::string error;
  std::vector<SPackMember> lumps = gfBuildLevelLumps(d, &error);
  ASSERT_FALSE(lumps.empty()) << error;
  const std::vector<uint8_t> &surf = gfFindLump(lumps, "SSurfaces")->mData;
  const std::vector<uint8_t> &vert = gfFindLump(lumps, "SVertexes")->mData;
  int pieces[2] = {0, 0}, doorwaySides = 0;
  float area[2] = {0, 0};
  for (size_t s = 0; s + 136 <= surf.size(); s += 136) {
    size_t v = (size_t)sWord(surf, s + 12) * 44;
    float x = sFloat(vert, v), nx = sFloat(surf, s + 100);
    float y0 = sFloat(surf, s + 4 * 19 + 4), y1 = sFloat(surf, s + 4 * 22 + 4);
    float z0 = sFloat(surf, s + 4 * 19 + 8), z1 = sFloat(surf, s + 4 * 22 + 8);
    if (nx == 0) {
      // The doorway's floor, ceiling and side walls.
      doorwaySides += sFloat(surf, s + 4 * 19) >= 512 && sFloat(surf, s + 4 * 22) <= 528;
      continue;
    }
    int wall = x == 512 ? 0 : x == 528 ? 1 : -1;
    if (wall < 0)
      continue;
    pieces[wall]++;
    area[wall] += (y1 - y0) * (z1 - z0);
    // No piece covers the doorway's middle.
    EXPECT_FALSE(y0 < 256 && y1 > 256 && z0 < 64 && z1 > 64) << x << ": " << y0 << ".." << y1 << " " << z0 << ".." << z1;
  }
  for (int wall = 0; wall < 2; wall++) {
    EXPECT_EQ(pieces[wall], 5) << wall;
    EXPECT_FLOAT_EQ(area[wall], 512 * 256 - 64 * 128) << wall;
  }
  EXPECT_EQ(doorwaySides, 4);
}

// Rooms the sample says see each other are joined by openings: a chain of
// rooms, each pair of neighbours touched by one hole. A pair that is not
// would have every view of one room draw the other behind a solid wall.
TEST(SampleWorld, RoomsSaidToSeeEachOtherAreJoinedByHoles)
{
  std::vector<uint8_t> text;
  ASSERT_TRUE(gfReadFileBytes(std::string(SOURCE_DIR) + "/data/Levels/sample.txt", text));
  SLevelDesc d;
  std::string error;
  ASSERT_TRUE(gfParseLevelText(std::string(text.begin(), text.end()), &d, &error)) << error;
  ASSERT_FALSE(d.mSee.empty());
  auto touches = [](const SLevelHole &h, const SLevelRoom &r) {
    return h.mMins.x <= r.mMaxs.x && h.mMaxs.x >= r.mMins.x && h.mMins.y <= r.mMaxs.y && h.mMaxs.y >= r.mMins.y &&
           h.mMins.z <= r.mMaxs.z && h.mMaxs.z >= r.mMins.z;
  };
  const int n = (int)d.mRooms.size();
  std::vector<int> group(n);
  for (int i = 0; i < n; i++)
    group[i] = i;
  auto find = [&](int i) {
    while (group[i] != i)
      i = group[i];
    return i;
  };
  for (const SLevelHole &h : d.mHoles)
    for (int a = 0; a < n; a++)
      for (int b = 0; b < n; b++)
        if (touches(h, d.mRooms[a]) && touches(h, d.mRooms[b]))
          group[find(a)] = find(b);
  for (const std::pair<int, int> &s : d.mSee)
    EXPECT_EQ(find(s.first), find(s.second)) << d.mRooms[s.first].mName << " sees " << d.mRooms[s.second].mName;
}

// A face's tessellated set, as the file holds it: a grid of (nu + 1) x
// (nv + 1) points over the face, each cell two triangles. Every triangle
// joins three points of one cell (its corners within a cell's side of each
// other on each of the face's axes) and covers half of it: with a row
// stride off by one, a cell's triangles reach into the next row's points
// and their areas come out otherwise. A room of 512 x 512 x 256 with
// tessellated faces (each side in 2 x 2 cells) and a pillar cut into cells
// of 16 units (4 x 8 on its sides).
TEST(SampleWorld, ATessellatedFacesTrianglesJoinTheirCellsPoints)
{
  SLevelDesc d = sLitRoom(200);
  d.mbTessellated = true;
  d.mPillars.push_back({0, {224, 224, 0}, {288, 288, 128}, "p", 16});
  std::string error;
  std::vector<SPackMember> lumps = gfBuildLevelLumps(d, &error);
  ASSERT_FALSE(lumps.empty()) << error;
  const std::vector<uint8_t> &surf = gfFindLump(lumps, "SSurfaces")->mData;
  const std::vector<uint8_t> &vert = gfFindLump(lumps, "SVertexes")->mData;
  const std::vector<uint8_t> &index = gfFindLump(lumps, "SIndexes")->mData;
  int faces = 0, triangles = 0;
  for (size_t s = 0; s + 136 <= surf.size(); s += 136) {
    if (sWord(surf, s + 8) != 1)
      continue;
    int first = (int)sWord(surf, s + 28), count = (int)sWord(surf, s + 32);
    int firstIndex = (int)sWord(surf, s + 36), indices = (int)sWord(surf, s + 40);
    if (count == 0)
      continue;
    faces++;
    auto pos = [&](int i, float out[3]) {
      size_t v = (size_t)(first + i) * 44;
      ASSERT_LE(v + 12, vert.size());
      for (int k = 0; k < 3; k++)
        out[k] = sFloat(vert, v + 4 * (size_t)k);
    };
    // The face's extent and its cells: the grid's first row runs from
    // point 0 to the last point before the first that steps off its line.
    float lo[3], hi[3], p0[3];
    pos(0, p0);
    for (int k = 0; k < 3; k++)
      lo[k] = hi[k] = p0[k];
    for (int i = 1; i < count; i++) {
      float p[3];
      pos(i, p);
      for (int k = 0; k < 3; k++)
        lo[k] = fminf(lo[k], p[k]), hi[k] = fmaxf(hi[k], p[k]);
    }
    int axes[2], n = 0;
    for (int k = 0; k < 3 && n < 2; k++)
      if (hi[k] > lo[k])
        axes[n++] = k;
    ASSERT_EQ(n, 2);
    // Cells along each axis: the distinct coordinates less one.
    int cells[2];
    for (int a = 0; a < 2; a++) {
      std::vector<float> seen;
      for (int i = 0; i < count; i++) {
        float p[3];
        pos(i, p);
        if (std::find(seen.begin(), seen.end(), p[axes[a]]) == seen.end())
          seen.push_back(p[axes[a]]);
      }
      cells[a] = (int)seen.size() - 1;
    }
    ASSERT_EQ((cells[0] + 1) * (cells[1] + 1), count);
    ASSERT_EQ(indices, 6 * cells[0] * cells[1]);
    const float side[2] = {(hi[axes[0]] - lo[axes[0]]) / cells[0], (hi[axes[1]] - lo[axes[1]]) / cells[1]};
    for (int t = 0; t < indices; t += 3) {
      float p[3][3];
      for (int c = 0; c < 3; c++) {
        int i = (int)sWord(index, (size_t)(firstIndex + t + c) * 4);
        ASSERT_TRUE(i >= 0 && i < count) << i;
        pos(i, p[c]);
      }
      for (int a = 0; a < 2; a++) {
        float mn = fminf(fminf(p[0][axes[a]], p[1][axes[a]]), p[2][axes[a]]);
        float mx = fmaxf(fmaxf(p[0][axes[a]], p[1][axes[a]]), p[2][axes[a]]);
        EXPECT_NEAR(mx - mn, side[a], 1e-3f) << "triangle " << t / 3 << " across axis " << axes[a];
      }
      float u0 = p[1][axes[0]] - p[0][axes[0]], v0 = p[1][axes[1]] - p[0][axes[1]];
      float u1 = p[2][axes[0]] - p[0][axes[0]], v1 = p[2][axes[1]] - p[0][axes[1]];
      EXPECT_NEAR(fabsf(u0 * v1 - v0 * u1) / 2, side[0] * side[1] / 2, 1e-2f) << "triangle " << t / 3;
      triangles++;
    }
  }
  EXPECT_GE(faces, 11); // the room's six sides and the pillar's five or six
  EXPECT_GT(triangles, 100);
}

// The copies of "mklevel --copies", as the written file lights them: each
// copy's pillar stands in that copy's room and shades that copy's floor
// from that copy's light. A room of 512 x 512 x 256 lit from (128, 128,
// 200) with a pillar 200..240 on x and y from floor to ceiling: the floor
// at (300, 300) lies in the pillar's shadow (the line to the light passes
// x 220 at y 220, z 93), black without ambient, in every copy (a copy's
// pillar counted in the first copy's room left the others lit there: 5 11
// 16, (1 - 315 / 400) x 0.635 of the light), while beside it, at (300,
// 120), every copy is lit alike.
TEST(SampleWorld, EachCopysPillarShadesItsOwnRoom)
{
  SLevelDesc one = sLitRoom(200);
  one.mPillars.push_back({0, {200, 200, 0}, {240, 240, 256}, "p", 0});
  SLevelDesc d;
  std::string error;
  ASSERT_TRUE(gfRepeatLevel(one, 3, &d, &error)) << error;
  ASSERT_EQ(d.mRooms.size(), 3u);
  ASSERT_EQ(d.mPillars.size(), 3u);
  const float step = d.mRooms[1].mMins.x - d.mRooms[0].mMins.x;
  ASSERT_GE(step, 512);
  std::vector<SPackMember> lumps = gfBuildLevelLumps(d, &error);
  ASSERT_FALSE(lumps.empty()) << error;
  std::vector<int> lit0 = sFloorTexel(lumps, 300, 120);
  EXPECT_GT(lit0[2], 5);
  for (int c = 0; c < 3; c++) {
    SCOPED_TRACE(c);
    EXPECT_EQ(d.mPillars[(size_t)c].mRoom, c);
    EXPECT_FLOAT_EQ(d.mPillars[(size_t)c].mMins.x, 200 + step * (float)c);
    sExpectNear(sFloorTexel(lumps, 300 + step * (float)c, 300), {0, 0, 0});
    sExpectNear(sFloorTexel(lumps, 300 + step * (float)c, 120), lit0);
  }
}

// The sample terrain's cover as written ("samplecover.tga"), read back:
// texel x runs along the grid's columns (y), texel y along its rows (x),
// two texels a cell, and the hill (about cell 88 88) is shaded by the
// level's sun: its flank toward the sun (14 cells from the top along the
// sun's bearing, (0.358, 0.934) in rows and columns) is far brighter than
// the flank turned away (14 cells the other way), and the flat ground lies
// between; the flanks square to the sun's bearing are alike. A cover lit
// from the far side has the first two the other way round; one laid
// across the other way lights one of the last two and shades the other.
TEST_F(LevelTest, TheTerrainCoversLitFlankFacesTheSun)
{
  ASSERT_TRUE(gfWriteSampleTerrain(mDir));
  CImageFile *img = gfImageLoad((mDir + "/samplecover.tga").c_str());
  ASSERT_NE(img, nullptr);
  ASSERT_EQ(img->mWidth, SAMPLE_COVER_SIDE);
  ASSERT_EQ(img->mHeight, SAMPLE_COVER_SIDE);
  ASSERT_NE(img->mRGBA, nullptr);
  float bearing = std::sqrt(kSampleSun[0] * kSampleSun[0] + kSampleSun[1] * kSampleSun[1]);
  EXPECT_NEAR(kSampleSun[0] / bearing, 0.358f, 0.01f);
  auto brightness = [&](float row, float column) {
    int sum = 0;
    for (int dy = -1; dy <= 1; dy++)
      for (int dx = -1; dx <= 1; dx++) {
        int x = (int)(2 * column) + dx, y = (int)(2 * row) + dy;
        const uint8_t *p = &img->mRGBA[4 * ((size_t)y * img->mWidth + x)];
        sum += p[0] + p[1] + p[2];
      }
    return sum / 27;
  };
  int toward = brightness(88 + 14 * 0.358f, 88 + 14 * 0.934f), away = brightness(88 - 14 * 0.358f, 88 - 14 * 0.934f);
  int flat = brightness(20, 20);
  EXPECT_GE(toward - away, 40) << toward << " against " << away;
  // Square to the sun's bearing the two flanks are alike (a cover laid
  // across the other way lit one of them and shaded the other).
  int right = brightness(88 + 14 * 0.934f, 88 - 14 * 0.358f), left = brightness(88 - 14 * 0.934f, 88 + 14 * 0.358f);
  EXPECT_NEAR(right, left, 15);
  EXPECT_GT(flat, away);
  EXPECT_LT(flat, toward);
  delete img;
}
