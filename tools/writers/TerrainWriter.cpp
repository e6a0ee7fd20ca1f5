#include "TerrainWriter.h"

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

float gfSampleTerrainHeight(int row, int column)
{
  // A round hill centred on cell (88, 88), 60 units high before scaling.
  float dr = (float)(row - 88), dc = (float)(column - 88);
  float d2 = (dr * dr + dc * dc) / (20.0f * 20.0f);
  return d2 < 4 ? 60.0f * expf(-d2) : 0.0f;
}

void gfSampleCoverColour(int bu, int bv, uint8_t rgba[4])
{
  rgba[0] = (uint8_t)(40 + 60 * bu);
  rgba[1] = (uint8_t)(40 + 60 * bv);
  rgba[2] = (uint8_t)(200 - 40 * ((bu + bv) & 3));
  rgba[3] = 255;
}

bool gfWriteSampleTerrain(const std::string &folder)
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
      gfSampleCoverColour(x / SAMPLE_COVER_WRAP, y / SAMPLE_COVER_WRAP, cover.mfAt(x, y));
  return gfWriteFileBytes(folder + "/samplecover.tga", gfWriteTGA(cover));
}

std::string gfSampleTerrainScript()
{
  return "HeightScale = 1 TWidth = 128 THeight = 128 HeightMap = sample.hmp StaticMap = sample.stm "
         "CoverTex = samplecover CoverWrap = 64 WaterLevel = -10 MaxDistance = 512";
}
