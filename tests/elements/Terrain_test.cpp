// The terrain's build: the script's sizes and what is derived from them,
// the map files accepted and refused, the smoothing, the static names and
// cells, the textures, the level-of-detail errors, the cover tiles and the
// sector tree.
#include "TerrainTestSupport.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "ClientEffects.h"
#include "EfCompiler.h"
#include "Effector.h"
#include "TerrainStrips.h"

namespace {

float sFlatGround(int, int) { return 0; }

std::string sScript(const std::string &side, const std::string &maps, const std::string &extra = "")
{
  return "TWidth = " + side + " THeight = " + side + " HeightMap = " + maps + ".hmp StaticMap = " + maps +
         ".stm " + extra;
}

} // namespace

// W rounds up to a multiple of 32; the grid, halves, fade start and fade
// factor 16 / (W / 2 - 32) follow, and the sectors are W / 32 a side. A
// terrain of 64 cells a side or fewer has no fade (factor 0: every vertex
// keeps alpha 16, drawn opaque) and is kept, down to one sector.
TEST_F(TerrainTest, DerivedValuesFollowTheRoundedSize)
{
  struct Row
  {
    const char *mWidth;
    int mW;
    float mFade;
    int mSectors, mPerColumn;
  } rows[] = {
      {"100", 128, 0.5f, 16, 4},
      {"96", 96, 1.0f, 9, 3},
      {"256", 256, 16.0f / 96.0f, 64, 8},
      {"130.7", 160, 16.0f / 48.0f, 25, 5},
      {"64", 64, 0.0f, 4, 2},
      {"40", 64, 0.0f, 4, 2},
      {"32", 32, 0.0f, 1, 1},
      {"1", 32, 0.0f, 1, 1},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.mWidth);
    host().mLog.mEntries.clear();
    mfWriteMaps("m" + std::to_string(row.mW), row.mW, sFlatGround);
    CRETerrain *t = mfCompile(sScript(row.mWidth, "m" + std::to_string(row.mW), "MaxDistance = 300"));
    EXPECT_EQ(host().mLog.mfAll().find("not built"), std::string::npos) << host().mLog.mfAll();
    EXPECT_EQ(t->mTWidth, row.mW);
    EXPECT_EQ(t->mTHeight, row.mW);
    EXPECT_EQ(t->mGridWidth, row.mW + 1);
    EXPECT_EQ(t->mHalfWidth, row.mW / 2);
    EXPECT_FLOAT_EQ(t->mFarDist, 236.0f);
    EXPECT_FLOAT_EQ(t->mFadeScale, row.mFade);
    EXPECT_EQ(t->mSectorGrid.Num(), row.mSectors);
    EXPECT_EQ(t->mNumSectorsY, row.mPerColumn);
    EXPECT_EQ(t->mfSector(row.mW, 0), nullptr);
    EXPECT_EQ(t->mfSector(-32, 0), nullptr);
    // The last sector lies at (W - 32, W - 32), and a fade reads the cell
    // farthest from the viewer as 16 - d x factor.
    STerrainSector *last = t->mfSector(row.mW - 32, row.mW - 32);
    ASSERT_TRUE(last);
    EXPECT_EQ(last, t->mSectorGrid[row.mSectors - 1]);
    float d = (float)(row.mW / 2 + row.mW / 2);
    t->mViewRelX = t->mViewRelY = -1000;
    EXPECT_FLOAT_EQ(gfTerrainFadeAlpha(last, 32, 32), 16.0f - d * row.mFade);
    if (row.mW < 96)
      continue;
    // The sector at cells (32, 64) sits at index 1 * per column + 2.
    STerrainSector *s = t->mfSector(32, 64);
    ASSERT_TRUE(s);
    EXPECT_EQ(s, t->mSectorGrid[row.mPerColumn + 2]);
    EXPECT_EQ(s->mCellX, 32);
    EXPECT_EQ(s->mCellY, 64);
  }
}

// Sizes of no cells, non-square or huge terrains and scales that are not
// above 0 are refused with a message: the terrain has no sectors, and the
// compile still answers 1.
TEST_F(TerrainTest, SizesThatBreakTheDerivedValuesAreRefused)
{
  mfWriteMaps("m128", 128, sFlatGround);
  struct Row
  {
    const char *mScript;
    const char *mMessage; // logged by the compile and again by a build
  } rows[] = {
      {"TWidth = 0 THeight = 0", "Terrain size 0 x 0 is outside 32 .. 4096\n"},
      {"TWidth = 0 THeight = 64", "Terrain size 0 x 64 is outside 32 .. 4096\n"},
      {"TWidth = -40 THeight = -40", "Terrain size -40 x -40 is outside 32 .. 4096\n"},
      {"TWidth = 128 THeight = 96", "Terrain size 128 x 96 is not square\n"},
      {"TWidth = 8192 THeight = 8192", "Terrain size 8192 x 8192 is outside 32 .. 4096\n"},
      // One past the last side taken rounds up to the next sector.
      {"TWidth = 4097 THeight = 4097", "Terrain size 4128 x 4128 is outside 32 .. 4096\n"},
      // Past the int range a size is read as -1, never wrapped.
      {"TWidth = 1e30 THeight = 1e30", "Terrain size -1 x -1 is outside 32 .. 4096\n"},
      {"TWidth = 128 THeight = 128 ScaleX = 0", "Terrain scale 0 x 1 is not above 0\n"},
      {"TWidth = 128 THeight = 128 ScaleY = -2", "Terrain scale 1 x -2 is not above 0\n"},
  };
  auto level3 = [&] {
    std::vector<std::string> out;
    for (auto &e : host().mLog.mEntries)
      if (e.mKind == CHostLog::LK_Log && e.mLevel <= 3)
        out.push_back(e.mText);
    host().mLog.mEntries.clear();
    return out;
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.mScript);
    host().mLog.mEntries.clear();
    CRETerrain *t = mfCompile(std::string(row.mScript) + " HeightMap = m128.hmp StaticMap = m128.stm");
    EXPECT_EQ(t->mSectorGrid.Num(), 0);
    EXPECT_EQ(t->mpHeightGrid, nullptr);
    EXPECT_EQ(level3(), (std::vector<std::string>{row.mMessage, "Terrain in Effector '' is not built\n"}));
    EXPECT_EQ(t->mfBuild(), 0);
    EXPECT_EQ(level3(), std::vector<std::string>{row.mMessage});
  }
}

// The size check at its edges: the smallest and largest sides are taken,
// one sector beyond or a cell below is refused with its message.
TEST_F(TerrainTest, SizeCheckAtItsEdges)
{
  struct Row
  {
    int mW, mH;
    const char *mMessage;
  } rows[] = {
      {32, 32, nullptr},
      {4096, 4096, nullptr},
      {31, 31, "Terrain size 31 x 31 is outside 32 .. 4096\n"},
      {4128, 4128, "Terrain size 4128 x 4128 is outside 32 .. 4096\n"},
      {4096, 4128, "Terrain size 4096 x 4128 is outside 32 .. 4096\n"},
      {4128, 4096, "Terrain size 4128 x 4096 is outside 32 .. 4096\n"},
      {4096, 4064, "Terrain size 4096 x 4064 is not square\n"},
  };
  CRETerrain t;
  for (const Row &row : rows) {
    SCOPED_TRACE(std::to_string(row.mW) + " x " + std::to_string(row.mH));
    host().mLog.mEntries.clear();
    t.mTWidth = row.mW;
    t.mTHeight = row.mH;
    EXPECT_EQ(t.mfCheckSizes(), row.mMessage ? 0 : 1);
    std::vector<std::string> logged;
    for (auto &e : host().mLog.mEntries)
      if (e.mKind == CHostLog::LK_Log)
        logged.push_back(e.mText);
    EXPECT_EQ(logged, row.mMessage ? std::vector<std::string>{row.mMessage} : std::vector<std::string>{});
  }
}

// The loader takes a height map only with the terrain's own sizes and all
// of its heights, and a static map of W x H bytes. A map it does not take
// fails the build as before, with one error line naming the file and why:
// not there, not a file, its sizes, or the byte at which it ends.
TEST_F(TerrainTest, MapLoaderAcceptsOnlyWholeMatchingMaps)
{
  auto heights = gfTerrainHeights(128, 128, sFlatGround);
  mfWrite("good.hmp", gfWriteHeightMap(128, 128, heights));
  mfWrite("good.stm", std::vector<uint8_t>(128 * 128, 0));
  TBytes shortHeights = gfWriteHeightMap(128, 128, heights);
  shortHeights.resize(shortHeights.size() - 4);
  mfWrite("short.hmp", shortHeights);
  mfWrite("empty.hmp", {});
  mfWrite("head.hmp", {128, 0, 0, 0, 128});
  mfWrite("tall.hmp", gfWriteHeightMap(128, 96, gfTerrainHeights(128, 96, sFlatGround)));
  mfWrite("short.stm", std::vector<uint8_t>(128 * 128 - 1, 0));
  ASSERT_EQ(mkdir((mDir + "/Terrain/folder.hmp").c_str(), 0755), 0);
  const std::string in = mDir + "/Terrain/";
  // 8 bytes of sizes and 4 a height: 65544 bytes for 128 x 128.
  struct Row
  {
    const char *mSide, *mHeights, *mStatics;
    int mSectors;
    bool mGridKept;
    std::string mError;
  } rows[] = {
      {"128", "good.hmp", "good.stm", 16, true, ""},
      {"256", "good.hmp", "good.stm", 0, true,
       "Terrain height map '" + in + "good.hmp' damaged: 128 x 128 where the terrain wants 256 x 256"},
      {"128", "short.hmp", "good.stm", 0, true,
       "Terrain height map '" + in + "short.hmp' damaged: cut short at byte 65540"},
      {"128", "empty.hmp", "good.stm", 0, true, "Terrain height map '" + in + "empty.hmp' damaged: cut short at byte 0"},
      {"128", "head.hmp", "good.stm", 0, true, "Terrain height map '" + in + "head.hmp' damaged: cut short at byte 5"},
      {"128", "tall.hmp", "good.stm", 0, true,
       "Terrain height map '" + in + "tall.hmp' damaged: 128 x 96 where the terrain wants 128 x 128"},
      {"128", "missing.hmp", "good.stm", 0, false, "Terrain height map '" + in + "missing.hmp' not found"},
      {"128", "folder.hmp", "good.stm", 0, false,
       "Terrain height map '" + in + "folder.hmp' cannot be opened: not a regular file: a folder"},
      {"128", "good.hmp", "missing.stm", 0, true, "Terrain static map '" + in + "missing.stm' not found"},
      {"128", "good.hmp", "short.stm", 0, true,
       "Terrain static map '" + in + "short.stm' damaged: cut short at byte 16383"},
      {"128", "GOOD.HMP", "Good.Stm", 16, true, ""},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(std::string(row.mSide) + " " + row.mHeights + " " + row.mStatics);
    host().mLog.mEntries.clear();
    CRETerrain *t = mfCompile(std::string("TWidth = ") + row.mSide + " THeight = " + row.mSide + " HeightMap = " +
                              row.mHeights + " StaticMap = " + row.mStatics);
    EXPECT_EQ(t->mSectorGrid.Num(), row.mSectors);
    EXPECT_EQ(t->mpHeightGrid != nullptr, row.mGridKept);
    std::vector<std::string> errors;
    for (auto &e : host().mLog.mEntries)
      if (e.mKind == CHostLog::LK_Error)
        errors.push_back(e.mText);
    EXPECT_EQ(errors, row.mError.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.mError});
  }
}

// The border goes to 0, then a forward and a backward pass of 3 x 3 means
// in place (values of python3 running the same passes in float).
TEST_F(TerrainTest, HeightsAreScaledBorderedAndSmoothedInPlace)
{
  mfWrite("s.hmp", gfWriteHeightMap(96, 96, gfTerrainHeights(96, 96, [](int r, int c) {
             return (float)((r * 7 + c * 3) % 11) * 2.0f;
           })));
  mfWrite("s.stm", std::vector<uint8_t>(96 * 96, 0));
  CRETerrain *t = mfCompile(sScript("96", "s", "HeightScale = 0.5"));
  ASSERT_TRUE(t->mpHeightGrid);
  struct Row
  {
    int r, c;
    float h;
  } rows[] = {{1, 1, 1.1314505f},  {2, 5, 3.9177072f},  {47, 50, 5.2827640f}, {94, 94, 3.5887613f},
              {95, 95, 1.3248229f}, {95, 3, 2.4031985f}, {0, 10, 0},           {96, 50, 0},
              {50, 96, 0}};
  for (const Row &row : rows)
    EXPECT_NEAR(t->mfHeight(row.r, row.c), row.h, 1e-4f) << row.r << "," << row.c;
}

// The smoothing keeps the plain passes' arithmetic to the bit: the same sums
// in the same order, in place, on a rough field of every sign.
TEST_F(TerrainTest, SmoothingIsThePlainPassesToTheBit)
{
  const int side = 96;
  auto height = [](int r, int c) {
    uint32_t h = (uint32_t)(r * 2654435761u) ^ (uint32_t)(c * 40503u + 7);
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    return (float)(int)(h % 20001) * 0.0137f - 137.0f;
  };
  mfWrite("b.hmp", gfWriteHeightMap(side, side, gfTerrainHeights(side, side, height)));
  mfWrite("b.stm", std::vector<uint8_t>(side * side, 0));
  CRETerrain *t = mfCompile(sScript("96", "b", "HeightScale = 0.75"));
  ASSERT_TRUE(t->mpHeightGrid);
  const int g = side + 1;
  std::vector<float> ref((size_t)g * g, 0.0f);
  for (int r = 1; r < side; r++)
    for (int c = 1; c < side; c++)
      ref[(size_t)r * g + c] = height(r, c) * 0.75f;
  auto smooth = [&](int r, int c) {
    float sum = 0;
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++)
        sum += ref[(size_t)(r + i) * g + c + j];
    ref[(size_t)(r + 1) * g + c + 1] = sum / 9.0f;
  };
  for (int r = 0; r <= side - 2; r++)
    for (int c = 0; c <= side - 2; c++)
      smooth(r, c);
  for (int r = side - 2; r >= 0; r--)
    for (int c = side - 2; c >= 0; c--)
      smooth(r, c);
  int differ = 0;
  for (int i = 0; i < g * g; i++)
    differ += memcmp(&ref[i], &t->mpHeightGrid[i], sizeof(float)) != 0;
  EXPECT_EQ(differ, 0);
}

// The level errors are the plain bilinear fit's to the bit: for each step
// the largest distance of a patch height from the surface over its block's
// corners, on a rough patch.
TEST_F(TerrainTest, LevelErrorsAreThePlainFitToTheBit)
{
  auto height = [](int r, int c) { return (float)((r * 37 + c * 91 + r * c * 13) % 101) * 0.173f - 4.0f; };
  CRETerrain *t = mfMake(64, height);
  for (int i = 0; i < t->mSectorGrid.Num(); i++) {
    const STerrainSector *s = t->mSectorGrid[i];
    const float *p = s->mpHeights;
    for (int n = 1; n < 4; n++) {
      const int step = 1 << n;
      float worst = 0;
      for (int bi = 0; bi < 32; bi += step)
        for (int bj = 0; bj < 32; bj += step)
          for (int i2 = 0; i2 <= step; i2++)
            for (int j = 0; j <= step; j++) {
              float a = (float)i2 / (float)step, b = (float)j / (float)step;
              float h00 = p[bi * 33 + bj], h01 = p[bi * 33 + bj + step];
              float h10 = p[(bi + step) * 33 + bj], h11 = p[(bi + step) * 33 + bj + step];
              float f = h00 * (1 - a) * (1 - b) + h01 * (1 - a) * b + h10 * a * (1 - b) + h11 * a * b;
              worst = std::max(worst, fabsf(p[(bi + i2) * 33 + bj + j] - f));
            }
      EXPECT_EQ(memcmp(&worst, &s->mLodErrors[n], sizeof(float)), 0) << "sector " << i << " step " << step;
      EXPECT_GT(worst, 0.5f);
    }
  }
}

// The companion list ends at a value of 0; bytes at or above the number of
// names become 0; the cells that remain are the sectors' static cells, and a
// bright lightmap texel adds 1 to the kind.
TEST_F(TerrainTest, StaticNamesAndCellsFollowTheCompanionList)
{
  mfWrite("st.hmp", gfWriteHeightMap(96, 96, gfTerrainHeights(96, 96, [](int r, int c) { return (float)(r + c); })));
  std::vector<uint8_t> statics(96 * 96, 0);
  statics[5 * 96 + 7] = 1;
  statics[40 * 96 + 33] = 2;
  statics[70 * 96 + 70] = 200;
  statics[33 * 96 + 34] = 1;
  mfWrite("st.stm", statics);
  std::string longName(80, 'x');
  mfWriteText("st.txt", longName + " 1\nrock 2\nzero 0\nsand 3\n");
  STexPic *lightmap = mpRender->mfNewPic(96, 96);
  lightmap->mpPixels[4 * (33 * 96 + 34)] = 100;
  lightmap->mpPixels[4 * (5 * 96 + 7)] = 64;
  mpRender->mPics["lm"] = lightmap;
  CRETerrain *t = mfCompile(sScript("96", "st", "HeightScale = 1 Lightmap = lm"));
  ASSERT_EQ(t->mNumStaticNames, 2);
  EXPECT_EQ(std::string(t->mStaticNames[0]), std::string(63, 'x'));
  EXPECT_STREQ(t->mStaticNames[1], "rock");
  EXPECT_EQ(t->mpStaticMap[40 * 96 + 33], 0);
  EXPECT_EQ(t->mpStaticMap[70 * 96 + 70], 0);
  EXPECT_EQ(t->mpStaticMap[5 * 96 + 7], 1);
  STerrainSector *first = t->mfSector(0, 0), *middle = t->mfSector(32, 32);
  ASSERT_EQ(first->mStatics.Num(), 1);
  EXPECT_EQ(first->mStatics[0].mRow, 5);
  EXPECT_EQ(first->mStatics[0].mColumn, 7);
  EXPECT_EQ(first->mStatics[0].mKind, 256);
  EXPECT_FLOAT_EQ(first->mStatics[0].mHeight, t->mfHeight(5, 7));
  ASSERT_EQ(middle->mStatics.Num(), 1);
  EXPECT_EQ(middle->mStatics[0].mKind, 257);
  EXPECT_EQ(t->mfSector(32, 0)->mStatics.Num(), 0);
}

// The companion list sits beside the static map even under a folder whose
// name holds a dot: only the map's own extension is replaced.
TEST_F(TerrainTest, StaticNamesAreFoundUnderADottedFolder)
{
  ASSERT_EQ(mkdir((mDir + "/Terrain/Kor.2").c_str(), 0755), 0);
  mfWrite("Kor.2/d.hmp", gfWriteHeightMap(64, 64, gfTerrainHeights(64, 64, sFlatGround)));
  std::vector<uint8_t> statics(64 * 64, 0);
  statics[3 * 64 + 9] = 1;
  mfWrite("Kor.2/d.stm", statics);
  mfWriteText("Kor.2/d.txt", "rock 1\nsand 2\n");
  // What a cut at the folder's dot would read instead.
  mfWriteText("Kor.txt", "wrong 1\n");
  CRETerrain *t = mfCompile("TWidth = 64 THeight = 64 HeightMap = Kor.2/d.hmp StaticMap = Kor.2/d.stm");
  ASSERT_EQ(t->mNumStaticNames, 2);
  EXPECT_STREQ(t->mStaticNames[0], "rock");
  EXPECT_STREQ(t->mStaticNames[1], "sand");
  EXPECT_EQ(t->mpStaticMap[3 * 64 + 9], 1);
}

// Detail, lightmap and cover load with their flags from the terrain's path,
// which stands in for the texture path only while they load; a detail
// texture that was not found is dropped, a lightmap kept.
TEST_F(TerrainTest, TexturesLoadFromTheTerrainPath)
{
  mfWriteMaps("tx", 96, sFlatGround);
  TSearchPath texturesPath = gSystemInfo.mTexturesPath;
  ASSERT_NE(texturesPath, gSystemInfo.mTerrainTexturesPath);
  CRETerrain *t = mfCompile(sScript("96", "tx", "Detail = det Lightmap = lmap CoverTex = cov"));
  ASSERT_GE(mpRender->mLoads.size(), 3u);
  EXPECT_EQ(mpRender->mLoads[0].mName, "det");
  EXPECT_EQ(mpRender->mLoads[0].mFlags, 0u);
  EXPECT_EQ(mpRender->mLoads[1].mName, "lmap");
  EXPECT_EQ(mpRender->mLoads[1].mFlags, 0x300u);
  EXPECT_EQ(mpRender->mLoads[2].mName, "cov");
  EXPECT_EQ(mpRender->mLoads[2].mFlags, 0x100510u);
  for (const auto &l : mpRender->mLoads)
    EXPECT_EQ(l.mTexturesPath, gSystemInfo.mTerrainTexturesPath) << l.mName;
  EXPECT_EQ(gSystemInfo.mTexturesPath, texturesPath);
  EXPECT_EQ(t->mpDetailTex, nullptr);
  ASSERT_TRUE(t->mpLightmapTex);
  EXPECT_TRUE(t->mpLightmapTex->mTexFlags & FT_DEFAULT);
}

// Errors of a patch z = 0.1 x^2: a step of s cells leaves s^2 / 40 at the
// middle of each block, so 0, 0.1, 0.4, 1.6; at the build distance of 50
// (allowed 50 / 180) the level is 1. A flat patch has no error and level 3.
TEST_F(TerrainTest, LevelErrorsMeasureTheBilinearFit)
{
  CRETerrain *curved = mfMake(96, [](int r, int) { return 0.1f * (float)(r * r); });
  CRETerrain *flat = mfMake(96, sFlatGround);
  const float expected[4] = {0, 0.1f, 0.4f, 1.6f};
  for (STerrainSector *s : {curved->mfSector(0, 0), curved->mfSector(64, 32)}) {
    for (int n = 0; n < 4; n++)
      EXPECT_NEAR(s->mLodErrors[n], expected[n], 2e-3f) << n;
    EXPECT_EQ(s->mLod, 1);
  }
  STerrainSector *s = curved->mfSector(0, 0);
  EXPECT_FLOAT_EQ(s->mMins.z, 0);
  EXPECT_NEAR(s->mMaxs.z, 102.4f, 1e-3f);
  EXPECT_NEAR(s->mRadius, 58.775995f, 1e-3f);
  EXPECT_FLOAT_EQ(s->mDist, 50);
  EXPECT_FLOAT_EQ(s->mCenter.x, 16);
  EXPECT_FLOAT_EQ(s->mCenter.y, 16);
  STerrainSector *f = flat->mfSector(32, 32);
  for (int n = 0; n < 4; n++)
    EXPECT_EQ(f->mLodErrors[n], 0.0f);
  EXPECT_EQ(f->mLod, 3);
  EXPECT_NEAR(f->mRadius, 23.758788f, 1e-4f);
  // The terrain's box holds every sector's.
  EXPECT_FLOAT_EQ(curved->mMaxs.x, 96);
  EXPECT_NEAR(curved->mMaxs.z, 0.1f * 96 * 96, 1e-2f);
}

// Tiles of CoverWrap texels: the origin is ((y0 / 32) x wrap, (x0 / 32) x
// wrap), reduced modulo the texture size, and 0 when the tile would run past
// the edge; tiles of one origin are shared.
TEST_F(TerrainTest, CoverTilesAreCutSharedAndNamed)
{
  mfWriteMaps("c", 256, sFlatGround);
  STexPic *cover = mpRender->mfNewPic(256, 256);
  for (int y = 0; y < 256; y++)
    for (int x = 0; x < 256; x++) {
      uint8_t *p = cover->mpPixels + 4 * (y * 256 + x);
      p[0] = (uint8_t)x, p[1] = (uint8_t)y, p[2] = (uint8_t)(x ^ y), p[3] = 255;
    }
  cover->mTexFlags = 0x100510;
  mpRender->mPics["cov"] = cover;
  CRETerrain *t = mfCompile(sScript("256", "c", "CoverTex = cov CoverWrap = 64"));
  // 16 origins, cut by the sectors' build and again by the geometry build.
  ASSERT_EQ(mpRender->mReplaces.size(), 32u);
  for (size_t i = 0; i < mpRender->mReplaces.size(); i++)
    EXPECT_EQ(mpRender->mReplaces[i].mName, TERRAIN_TEXNAME_BASE + (int)i);
  EXPECT_EQ(gNumTerrainTextures, 32);
  EXPECT_EQ(cover->mTexFlags & 0x300u, 0u);
  EXPECT_EQ(cover->mpPixels, nullptr);
  auto tileOf = [&](int x0, int y0) -> const CTerrainRender::SReplace * {
    for (const auto &r : mpRender->mReplaces)
      if (r.mName == t->mfSector(x0, y0)->mTexName)
        return &r;
    return nullptr;
  };
  // u = 5 x 64 = 320, reduced to 64; v = 0.
  const CTerrainRender::SReplace *tile = tileOf(0, 160);
  ASSERT_TRUE(tile);
  EXPECT_EQ(tile->mWidth, 64);
  EXPECT_EQ(tile->mHeight, 64);
  EXPECT_EQ(tile->mCompressedSize, 0);
  for (int j : {0, 17, 63})
    for (int i : {0, 30, 63}) {
      const uint8_t *p = &tile->mData[4 * (j * 64 + i)];
      EXPECT_EQ(p[0], 64 + i);
      EXPECT_EQ(p[1], j);
    }
  // x0 = 96: v = 192.
  EXPECT_EQ(tileOf(96, 0)->mData[1], 192);
  EXPECT_EQ(t->mfSector(0, 0)->mTexName, t->mfSector(0, 128)->mTexName);
  EXPECT_EQ(t->mfSector(0, 32)->mTexName, t->mfSector(128, 160)->mTexName);
  EXPECT_NE(t->mfSector(0, 0)->mTexName, t->mfSector(0, 32)->mTexName);
}

// A wrap of 0 is the whole texture; a tile that would run past the edge
// starts at 0 instead.
TEST_F(TerrainTest, CoverTileOriginsStayInsideTheTexture)
{
  mfWriteMaps("w", 96, sFlatGround);
  struct Row
  {
    int mWrap;
    int mX0, mY0;
    int mU, mV, mSize;
  } rows[] = {{0, 64, 32, 0, 0, 256}, {100, 0, 32, 100, 0, 100}, {100, 0, 64, 0, 0, 100}, {100, 64, 32, 100, 0, 100}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.mWrap);
    gfResetTerrainGlobals();
    mpRender->mReplaces.clear();
    STexPic *cover = mpRender->mfNewPic(256, 256);
    for (int i = 0; i < 256 * 256; i++) {
      cover->mpPixels[4 * i] = (uint8_t)(i % 256);
      cover->mpPixels[4 * i + 1] = (uint8_t)(i / 256);
    }
    mpRender->mPics["cov"] = cover;
    CRETerrain *t = mfCompile(sScript("96", "w", "CoverTex = cov CoverWrap = " + std::to_string(row.mWrap)));
    int name = t->mfSector(row.mX0, row.mY0)->mTexName;
    const CTerrainRender::SReplace *tile = nullptr;
    for (const auto &r : mpRender->mReplaces)
      if (r.mName == name)
        tile = &r;
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->mWidth, row.mSize);
    EXPECT_EQ(tile->mData[0], row.mU);
    EXPECT_EQ(tile->mData[1], row.mV);
  }
}

// A block-compressed cover gives its tiles whole 4 x 4 blocks of every mip
// level it stores: DXT1 blocks of 8 bytes, the tile and origin halved per
// level.
TEST_F(TerrainTest, CompressedCoverTilesTakeBlocksOfEveryLevel)
{
  mfWriteMaps("d", 96, sFlatGround);
  // 16 x 16: 16 blocks, then 4, then 1; 168 bytes.
  STexPic *cover = mpRender->mfNewPic(16, 16, 168);
  cover->mTexFlags = FT_DXT1;
  cover->mCompressedSize = 168;
  int at = 0;
  for (int level = 0, blocks = 16; level < 3; level++, blocks /= 4)
    for (int b = 0; b < blocks; b++)
      for (int k = 0; k < 8; k++)
        cover->mpPixels[at++] = (uint8_t)(level * 64 + b);
  mpRender->mPics["dxt"] = cover;
  CRETerrain *t = mfCompile(sScript("96", "d", "CoverTex = dxt CoverWrap = 8"));
  int name = t->mfSector(0, 32)->mTexName;
  const CTerrainRender::SReplace *tile = nullptr;
  for (const auto &r : mpRender->mReplaces)
    if (r.mName == name)
      tile = &r;
  ASSERT_TRUE(tile);
  EXPECT_EQ(tile->mWidth, 8);
  EXPECT_EQ(tile->mCompressedSize, 40);
  // Level 0 blocks (2, 0), (3, 0), (2, 1), (3, 1); level 1 block (1, 0).
  const int expected[5] = {2, 3, 6, 7, 65};
  ASSERT_EQ(tile->mData.size(), 40u);
  for (int b = 0; b < 5; b++)
    for (int k = 0; k < 8; k++)
      EXPECT_EQ(tile->mData[b * 8 + k], expected[b]) << b;
  // u = 16 wraps to 0: the sector at y0 = 64 shares the first tile.
  EXPECT_EQ(t->mfSector(0, 64)->mTexName, t->mfSector(0, 0)->mTexName);
}

// The tree is complete to its depth (12 unless set lower: 8191 nodes) over
// the terrain's box grown by 1; the root splits the longer side (y on a tie)
// in the middle, and a sector across that split stays in the root's list.
// At depth 12 every sector meets a split before the leaves; a shallower
// tree files the same sectors, at depth 2 the four corner ones in leaves.
TEST_F(TerrainTest, SectorTreeFilesEverySectorOnce)
{
  const struct
  {
    int mDepth, mNodes, mLeaves, mInLeaves;
  } cases[] = {{12, 8191, 4096, 0}, {2, 7, 4, 4}, {1, 3, 2, 6}, {0, 8191, 4096, 0}, {13, 8191, 4096, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mDepth);
    gTerrainTreeDepth = c.mDepth;
    CRETerrain *t = mfMake(96, sFlatGround);
    gTerrainTreeDepth = TERRAIN_TREE_DEPTH;
    ASSERT_EQ(t->mNodes.Num(), c.mNodes);
    const STerrainNode &root = t->mNodes[0];
    EXPECT_FLOAT_EQ(root.mMins[0], -1);
    EXPECT_FLOAT_EQ(root.mMaxs[1], 97);
    EXPECT_FLOAT_EQ(root.mMins[2], -1);
    EXPECT_FLOAT_EQ(root.mMaxs[2], 1);
    EXPECT_EQ(root.mAxis, 1);
    EXPECT_FLOAT_EQ(root.mSplit, 48);
    EXPECT_EQ(root.mpFront->mMins[1], 48);
    std::map<STerrainSector *, int> seen;
    int leaves = 0, inLeaves = 0;
    std::vector<int> rootCells;
    for (int i = 0; i < t->mNodes.Num(); i++) {
      const STerrainNode &n = t->mNodes[i];
      leaves += n.mAxis < 0;
      for (const STerrainLink *l = n.mHead.mpNext; l != &n.mHead; l = l->mpNext) {
        seen[l->mpSector]++;
        inLeaves += n.mAxis < 0;
        if (i == 0)
          rootCells.push_back(l->mpSector->mCellY);
      }
    }
    EXPECT_EQ(leaves, c.mLeaves);
    EXPECT_EQ(inLeaves, c.mInLeaves);
    EXPECT_EQ(seen.size(), 9u);
    for (auto &s : seen)
      EXPECT_EQ(s.second, 1);
    EXPECT_EQ(rootCells, std::vector<int>({32, 32, 32}));
  }
}

// A script naming the Terrain client effect gets a terrain element made by
// kind and compiled from its block: the maps load and the sectors are cut.
TEST_F(TerrainTest, TerrainClientEffectGivesACompiledTerrain)
{
  mfWriteMaps("ce", 96, [](int r, int c) { return (float)(r + c); });
  gfInstallClientEffectOps();
  gEfElementOps.mpfnDelete = [](CREBase *e) { delete e; };
  CEffector::mfInit();
  SEffector *ef = CEffector::mfAlloc(EEF_System, -1);
  ASSERT_TRUE(ef);
  snprintf(ef->mName, sizeof(ef->mName), "%s", "Terrain/ce");
  char body[] = "ClientEffect 'Terrain' { TWidth = 96 THeight = 96 HeightMap = ce.hmp StaticMap = ce.stm "
                "MaxDistance = 300 }";
  ef = CEffector::mfCompile(ef, body);
  ASSERT_TRUE(ef);
  ASSERT_TRUE(ef->mpClientEffect);
  ASSERT_EQ(ef->mpClientEffect->mType, ERE_Terrain);
  CRETerrain *t = static_cast<CRETerrain *>(ef->mpClientEffect);
  EXPECT_EQ(t->mTWidth, 96);
  EXPECT_FLOAT_EQ(t->mFarDist, 236.0f);
  EXPECT_EQ(t->mSectorGrid.Num(), 9);
  ASSERT_TRUE(t->mpHeightGrid);
  // Heights (r + c) x 2/3 with the border cleared, smoothed both ways
  // (values from python3 running the passes in float).
  EXPECT_EQ(t->mfHeight(0, 40), 0.0f);
  EXPECT_NEAR(t->mfHeight(40, 50), 60.0f, 1e-3f);
  EXPECT_NEAR(t->mfHeight(1, 1), 0.588057f, 1e-4f);
  EXPECT_NEAR(t->mfHeight(95, 95), 34.675484f, 1e-3f);
  CEffector::mfShutdown();
  gEfCompilerOps.mpfnNewClientEffect = nullptr;
  gEfElementOps.mpfnDelete = nullptr;
}
