/*
 * Turns one hill formula into a small terrain on disk: heights, a map of rocks, its list of names
 * and a painted cover. gfWriteSampleTerrain drives the rest, building each file in memory and
 * handing it to gfWriteFileBytes. The cover takes its slope and shade from the same hill as the
 * height map, so a change to the hill moves both together. The rock cells, however, are spelled
 * out twice, in the static map and in gfSampleCoverTexel, and have to agree. The functions keep no
 * state between calls.
 */
#include "TerrainWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ImageWriters.h"
#include "PackWriter.h"

TBytes gfWriteHeightMap(int32_t width, int32_t height, const std::vector<float> &heights)
{
  TBytes out;
  gfPut32(out, (uint32_t)width);
  gfPut32(out, (uint32_t)height);
  for (float h : heights) {
    // The float's bit pattern is copied, not its value converted, so fractions and signs survive.
    uint32_t bits;
    memcpy(&bits, &h, 4);
    gfPut32(out, bits);
  }
  return out;
}

std::vector<float> gfTerrainHeights(int width, int height, const std::function<float(int, int)> &f)
{
  std::vector<float> v;
  v.reserve((size_t)width * height);
  for (int r = 0; r < height; r++)
    for (int c = 0; c < width; c++)
      v.push_back(f(r, c));
  return v;
}

std::string gfWriteStaticNames(const std::vector<std::pair<std::string, float>> &names)
{
  std::string text;
  char line[128];
  for (const auto &n : names) {
    snprintf(line, sizeof(line), "%s %g\n", n.first.c_str(), n.second);
    text += line;
  }
  return text;
}

namespace {

// The round hill about cell (88, 88) at any point of the grid, its foot at
// 0 two widths out (where the cut leaves no step).
float sHill(float row, float column, bool cut = true)
{
  float dr = row - 88, dc = column - 88;
  float d2 = (dr * dr + dc * dc) / (20.0f * 20.0f);
  // Taking off expf(-4) brings the height to 0 exactly where d2 reaches 4, 40 cells out. It also
  // lowers the top to about 78.5; 20 cells out, where d2 is 1, the height is about 28.
  return d2 < 4 || !cut ? 80.0f * (expf(-d2) - expf(-4.0f)) : 0.0f;
}

// The slope along x and y, per world unit, of the hill without its cut at
// the foot.
void sSlope(float row, float column, float *dx, float *dy)
{
  *dx = (sHill(row + 0.5f, column, false) - sHill(row - 0.5f, column, false)) / kSampleTerrainCell;
  *dy = (sHill(row, column + 0.5f, false) - sHill(row, column - 0.5f, false)) / kSampleTerrainCell;
}

// Smooth value noise over cells of 16 texels, 0..1.
float sGroundNoise(int x, int y, int seed)
{
  // Unsigned arithmetic wraps, so a lattice point gives the same value in each run.
  auto hash = [seed](int i, int j) {
    uint32_t h = (uint32_t)i * 374761393u + (uint32_t)j * 668265263u + (uint32_t)seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return (float)((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
  };
  float fx = x / 16.0f, fy = y / 16.0f;
  int i = (int)std::floor(fx), j = (int)std::floor(fy);
  float u = fx - i, v = fy - j;
  // Eases both fractions so that the noise has no creases where its cells meet.
  u = u * u * (3 - 2 * u), v = v * v * (3 - 2 * v);
  float a = hash(i, j) + (hash(i + 1, j) - hash(i, j)) * u;
  float b = hash(i, j + 1) + (hash(i + 1, j + 1) - hash(i, j + 1)) * u;
  return a + (b - a) * v;
}

} // namespace

float gfSampleTerrainHeight(int row, int column) { return sHill((float)row, (float)column); }

void gfSampleCoverColour(int bu, int bv, uint8_t rgba[4])
{
  rgba[0] = (uint8_t)(40 + 60 * bu);
  rgba[1] = (uint8_t)(40 + 60 * bv);
  // The mask wraps the sum: blocks (0, 0) and (1, 3) both get blue 200, but differ in red and
  // green.
  rgba[2] = (uint8_t)(200 - 40 * ((bu + bv) & 3));
  rgba[3] = 255;
}

float gfSampleCoverShade(float row, float column)
{
  float dx, dy;
  sSlope(row, column, &dx, &dy);
  float len = std::sqrt(dx * dx + dy * dy + 1);
  float n[3] = {-dx / len, -dy / len, 1 / len};
  float dot = n[0] * kSampleSun[0] + n[1] * kSampleSun[1] + n[2] * kSampleSun[2];
  // Dividing by the sun's height makes flat ground come out at 0.5 + 0.5 = 1, so level parts of
  // the cover keep their plain colours.
  float shade = kSampleSkyShade + (1 - kSampleSkyShade) * std::max(0.0f, dot) / kSampleSun[2];
  return std::min(1.3f, shade);
}

void gfSampleCoverTexel(int x, int y, uint8_t rgba[4])
{
  // Two texels a cell: texel (x, y) lies on row y / 2, column x / 2.
  float row = (y + 0.5f) / 2, column = (x + 0.5f) / 2;
  float dx, dy;
  sSlope(row, column, &dx, &dy);
  // Grass on the flat, bare rock where the hill is steep and on its top,
  // where the static map puts rocks (cells 86..89).
  float slope = std::sqrt(dx * dx + dy * dy);
  // Rock fades in with the slope: none up to 0.45, half at 0.65, all from 0.85.
  float rock = std::min(1.0f, std::max(0.0f, (slope - 0.45f) / 0.4f));
  if (row >= 86 && row < 90 && column >= 86 && column < 90)
    rock = 1;
  // Another seed and a shifted start keep the stone's pattern from following the grass's.
  float n = sGroundNoise(x, y, 7), m = sGroundNoise(x + 5, y + 9, 8);
  const float grass[2][3] = {{0.22f, 0.3f, 0.13f}, {0.34f, 0.4f, 0.2f}};
  const float stone[2][3] = {{0.36f, 0.33f, 0.29f}, {0.5f, 0.46f, 0.4f}};
  float shade = gfSampleCoverShade(row, column);
  for (int k = 0; k < 3; k++) {
    float g = grass[0][k] + (grass[1][k] - grass[0][k]) * n;
    float r = stone[0][k] + (stone[1][k] - stone[0][k]) * m;
    float v = (g + (r - g) * rock) * shade;
    // The lightest stone at the highest shade gives 0.5 * 1.3 = 0.65, so the cap matters only if
    // the colours are made lighter.
    rgba[k] = (uint8_t)std::lrint(std::min(1.0f, v) * 255);
  }
  rgba[3] = 255;
}

// Stops at the first file that fails; those written before it stay in the folder.
bool gfWriteSampleTerrain(const std::string &folder, ESampleCover kind)
{
  const int n = SAMPLE_TERRAIN_SIDE;
  if (!gfWriteFileBytes(folder + "/sample.hmp", gfWriteHeightMap(n, n, gfTerrainHeights(n, n, gfSampleTerrainHeight))))
    return false;
  // A few rocks on the hill's top.
  TBytes statics((size_t)n * n, 0);
  for (int r = 86; r < 90; r++)
    for (int c = 86; c < 90; c++)
      statics[(size_t)r * n + c] = 1;
  if (!gfWriteFileBytes(folder + "/sample.stm", statics))
    return false;
  std::string names = gfWriteStaticNames({{"rock", 1}});
  if (!gfWriteFileBytes(folder + "/sample.txt", TBytes(names.begin(), names.end())))
    return false;
  SPicture cover;
  cover.mWidth = cover.mHeight = SAMPLE_COVER_SIDE;
  cover.mRGBA.resize((size_t)SAMPLE_COVER_SIDE * SAMPLE_COVER_SIDE * 4);
  for (int y = 0; y < SAMPLE_COVER_SIDE; y++)
    for (int x = 0; x < SAMPLE_COVER_SIDE; x++)
      if (kind == SC_Blocks)
        gfSampleCoverColour(x / SAMPLE_COVER_WRAP, y / SAMPLE_COVER_WRAP, cover.mfAt(x, y));
      else
        gfSampleCoverTexel(x, y, cover.mfAt(x, y));
  return gfWriteFileBytes(folder + "/samplecover.tga", gfWriteTGA(cover));
}

std::string gfSampleTerrainScript()
{
  // The sizes and file names are plain text here, so a change to the constants or to
  // gfWriteSampleTerrain has to be repeated by hand.
  return "HeightScale = 1 TWidth = 128 THeight = 128 HeightMap = sample.hmp StaticMap = sample.stm "
         "CoverTex = samplecover CoverWrap = 64 WaterLevel = -10 MaxDistance = 512";
}
