// Writers of terrain maps: the height map (two int32 sizes, then float32
// heights row by row), the static map (one kind byte a cell) with its
// companion list of names, and the small sample terrain with its cover
// texture and effector script.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

typedef std::vector<uint8_t> TBytes;

// The sizes written may differ from the number of heights given (for
// refused files); heights are written as given.
TBytes gfWriteHeightMap(int32_t width, int32_t height, const std::vector<float> &heights);
// width x height heights of f(row, column), row by row.
std::vector<float> gfTerrainHeights(int width, int height, const std::function<float(int, int)> &f);
// The companion list: one "name value" line each.
std::string gfWriteStaticNames(const std::vector<std::pair<std::string, float>> &names);

// The sample terrain of 128 x 128 cells: a hill in one quarter, flat
// elsewhere, so that its sectors take different levels of detail; the cover
// texture is 256 x 256 of 64 x 64 blocks, each block its own colour.
enum { SAMPLE_TERRAIN_SIDE = 128, SAMPLE_COVER_SIDE = 256, SAMPLE_COVER_WRAP = 64 };
float gfSampleTerrainHeight(int row, int column);
// The colour of the cover block at block column bu, block row bv (0..3).
void gfSampleCoverColour(int bu, int bv, uint8_t rgba[4]);
// Writes "sample.hmp", "sample.stm", "sample.txt" and "samplecover.tga"
// into the folder; false when a file cannot be written.
bool gfWriteSampleTerrain(const std::string &folder);
// The client-effect block of the sample terrain's effector.
std::string gfSampleTerrainScript();
