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
// texture is 256 x 256, two texels a cell, in 64 x 64 tiles, one a sector.
enum { SAMPLE_TERRAIN_SIDE = 128, SAMPLE_COVER_SIDE = 256, SAMPLE_COVER_WRAP = 64 };
// The sample level places it with its first cell's corner at the origin
// below, cells of kSampleTerrainCell units (ScaleX, ScaleY), so that it
// fills the courtyard's place for it (x 256..768, y 1024..1536).
const float kSampleTerrainOrigin[3] = {256, 1024, 1};
const float kSampleTerrainCell = 4;
// Height at a grid point: a round hill about cell (88, 88), 80 units high,
// its slopes at most about 40 degrees, its foot 40 cells out.
float gfSampleTerrainHeight(int row, int column);
// A debug colour of block column bu, block row bv (0..3), one a tile, for
// fixtures that look for their tiles.
void gfSampleCoverColour(int bu, int bv, uint8_t rgba[4]);
// The terrain draws its cover as it stands (no light of its own), so the
// sample's cover is shaded by the level's sun, 20 degrees high to the
// north-north-east (toward +y and a little +x, where the sky zone's sun
// stands), and by the sky's light from every side, which the ground keeps
// where the sun does not reach: the shade at a point of the grid (row along
// x, column along y), 1 on flat ground, up to 1.3 on slopes facing the sun,
// kSampleSkyShade on those turned away.
const float kSampleSun[3] = {0.3371f, 0.8786f, 0.3383f};
const float kSampleSkyShade = 0.5f;
float gfSampleCoverShade(float row, float column);
// The cover's texel (x, y): texel x runs along the grid's columns (y), y
// along its rows (x); grass on the flat, rock on the steep and on the
// hill's top, shaded.
void gfSampleCoverTexel(int x, int y, uint8_t rgba[4]);
// Writes "sample.hmp", "sample.stm", "sample.txt" and "samplecover.tga"
// into the folder, the cover shaded ground or, for fixtures that look for
// their tiles, the debug blocks; false when a file cannot be written.
enum ESampleCover { SC_Shaded, SC_Blocks };
bool gfWriteSampleTerrain(const std::string &folder, ESampleCover cover = SC_Shaded);
// A client-effect block of the sample terrain, in cells of one unit, for
// fixtures (the sample level's own effector scales its cells up).
std::string gfSampleTerrainScript();
