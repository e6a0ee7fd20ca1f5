// The colour quantiser and the inverse colour map, against plain reference
// forms of the stated arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "Quantize.h"

namespace
{
std::vector<uint32_t> sPixels(const std::vector<std::array<int, 3>> &colours)
{
  std::vector<uint32_t> px;
  for (auto &c : colours)
    px.push_back((uint32_t)c[0] | (uint32_t)c[1] << 8 | (uint32_t)c[2] << 16 | 0xFF000000u);
  return px;
}

std::vector<uint32_t> sRandomPixels(int n, unsigned seed, int spread = 256)
{
  std::mt19937 rng(seed);
  std::vector<uint32_t> px(n);
  for (auto &p : px)
    p = (uint32_t)(rng() % spread) | (uint32_t)(rng() % spread) << 8 | (uint32_t)(rng() % 256) << 16 | 0xFF000000u;
  return px;
}

struct SResult
{
  std::vector<uint8_t> indices, palette;
  int colours;
};

SResult sQuantize(const std::vector<uint32_t> &px, int width, int colours, bool dither)
{
  uint8_t *idx = nullptr, *pal = nullptr;
  int n = colours;
  gfQuantize(px.data(), (int)px.size(), width, &idx, &pal, &n, dither);
  int entries = colours < 1 ? 1 : colours > 256 ? 256 : colours;
  SResult r{std::vector<uint8_t>(idx, idx + px.size()), std::vector<uint8_t>(pal, pal + 4 * entries), n};
  delete[] idx;
  delete[] pal;
  return r;
}

// The nearest palette colour by brute force, the earlier on a tie.
std::vector<uint8_t> sBruteMap(const std::vector<uint8_t> &pal, int colours, int rb, int gb, int bb)
{
  std::vector<uint8_t> map((size_t)1 << (rb + gb + bb));
  for (int r = 0; r < (1 << rb); r++)
    for (int g = 0; g < (1 << gb); g++)
      for (int b = 0; b < (1 << bb); b++) {
        int cr = r * (1 << (8 - rb)) + (1 << (8 - rb)) / 2, cg = g * (1 << (8 - gb)) + (1 << (8 - gb)) / 2,
            cb = b * (1 << (8 - bb)) + (1 << (8 - bb)) / 2;
        int best = INT_MAX, bi = 0;
        for (int i = 0; i < colours; i++) {
          int dr = cr - pal[4 * i], dg = cg - pal[4 * i + 1], db = cb - pal[4 * i + 2];
          int d = dr * dr + dg * dg + db * db;
          if (d < best) {
            best = d;
            bi = i;
          }
        }
        map[((size_t)r << (gb + bb)) | (g << bb) | b] = (uint8_t)bi;
      }
  return map;
}
} // namespace

TEST(Quantize, StatedPaletteValues)
{
  // A flat 2 x 2 image of (100, 100, 100) and a single pixel of it.
  SResult flat = sQuantize(sPixels({{100, 100, 100}, {100, 100, 100}, {100, 100, 100}, {100, 100, 100}}), 2, 4, false);
  EXPECT_EQ(flat.colours, 1);
  EXPECT_EQ(std::vector<uint8_t>(flat.palette.begin(), flat.palette.begin() + 4), std::vector<uint8_t>({100, 102, 100, 255}));
  EXPECT_EQ(std::vector<uint8_t>(flat.palette.begin() + 4, flat.palette.end()), std::vector<uint8_t>(12, 0));
  EXPECT_EQ(flat.indices, std::vector<uint8_t>(4, 0));
  SResult one = sQuantize(sPixels({{100, 100, 100}}), 1, 256, true);
  EXPECT_EQ(one.colours, 1);
  EXPECT_EQ(std::vector<uint8_t>(one.palette.begin(), one.palette.begin() + 4), std::vector<uint8_t>({96, 100, 96, 255}));
}

TEST(Quantize, FewCellsStopTheCut)
{
  SResult r = sQuantize(sPixels({{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 0, 0}, {255, 0, 0}}), 6, 16, false);
  EXPECT_EQ(r.colours, 4);
  // Sorted by population: red (3 pixels) first.
  // Three reds: 8 (3 x 31 + 1) / 3 = 250, and the rounding term alone lifts G and B.
  EXPECT_EQ(std::vector<uint8_t>(r.palette.begin(), r.palette.begin() + 3), std::vector<uint8_t>({250, 1, 2}));
  EXPECT_EQ(r.indices[1], 0);
  EXPECT_EQ(r.indices[4], 0);
  for (int i = 0; i < 6; i++) {
    const uint8_t *p = &r.palette[4 * r.indices[i]];
    int want[6][3] = {{0, 0, 0}, {250, 1, 2}, {0, 252, 0}, {0, 0, 248}, {250, 1, 2}, {250, 1, 2}};
    EXPECT_EQ(p[0], want[i][0]);
    EXPECT_EQ(p[1], want[i][1]);
    EXPECT_EQ(p[2], want[i][2]);
  }
  // Entries past the boxes are cleared.
  for (int i = 4; i < 16; i++)
    EXPECT_EQ(r.palette[4 * i + 3], 0);
}

// A cell's counter stops at 65535: 70000 black pixels weigh 65535 against
// 21845 pixels of red cell 31, so the one box's colour is
// R = 8 (31 x 21845 + 43690) / 87380 = 66, G = 4 x 43690 / 87380 = 2,
// B = 8 x 43690 / 87380 = 4 (a counter that wrapped or stopped one lower
// would give (209, 1, 3) or (66, 1, 3), one without a limit (62, 1, 3)).
TEST(Quantize, CellCountersStopAtTheirRange)
{
  std::vector<uint32_t> px(70000, 0xFF000000u);
  px.insert(px.end(), 21845, 0xFF0000F8u);
  SResult r = sQuantize(px, 1, 1, false);
  EXPECT_EQ(r.colours, 1);
  EXPECT_EQ(std::vector<uint8_t>(r.palette.begin(), r.palette.begin() + 3), std::vector<uint8_t>({66, 2, 4}));
}

TEST(Quantize, WholeCubeSplitsAlongGreen)
{
  // Black, red, blue and green span the whole cube (R and B 0-31, G 0-63):
  // 63 x 242 beats 31 x 346 and 31 x 214, so the cut at G 31 leaves green
  // alone; a cut along R or B would part red or blue from black instead.
  SResult r = sQuantize(sPixels({{0, 0, 0}, {255, 0, 0}, {0, 0, 255}, {0, 255, 0}}), 4, 2, false);
  EXPECT_EQ(r.colours, 2);
  EXPECT_EQ(r.indices[0], r.indices[1]);
  EXPECT_EQ(r.indices[0], r.indices[2]);
  EXPECT_NE(r.indices[0], r.indices[3]);
  EXPECT_EQ(r.indices[0], 0); // the larger box comes first
  SQuantBox q = {0, 31, 0, 63, 0, 31, 0, 0, 0};
  EXPECT_EQ(gfQuantBoxWeight(q), 63 * 63 * 587 + 31 * 31 * 598 + 31 * 31 * 228);
}

TEST(Quantize, MappingUsesTheBoxOfEachPixel)
{
  auto px = sRandomPixels(64 * 64, 3);
  SResult r = sQuantize(px, 64, 32, false);
  EXPECT_EQ(r.colours, 32);
  // Each pixel's entry is near its colour, well under the spread of the cube.
  double total = 0;
  for (size_t i = 0; i < px.size(); i++) {
    const uint8_t *p = (const uint8_t *)&px[i], *q = &r.palette[4 * r.indices[i]];
    total += abs(p[0] - q[0]) + abs(p[1] - q[1]) + abs(p[2] - q[2]);
  }
  EXPECT_LT(total / px.size(), 120.0);
  // Alpha of allocated entries is opaque.
  for (int i = 0; i < 32; i++)
    EXPECT_EQ(r.palette[4 * i + 3], 255);
}

TEST(Quantize, GivenPaletteKeepsItsAlphaAndCountsAreClamped)
{
  auto px = sRandomPixels(100, 4);
  std::vector<uint8_t> pal(256 * 4, 77);
  std::vector<uint8_t> idx(100, 0);
  uint8_t *pp = pal.data(), *ip = idx.data();
  int n = 8;
  gfQuantize(px.data(), 100, 10, &ip, &pp, &n, 0);
  EXPECT_EQ(n, 8);
  EXPECT_EQ(pal[3], 77);          // the alpha byte keeps what it held
  EXPECT_EQ(pal[4 * 8], 77);      // past the requested count: untouched
  n = 1000;                       // more than a byte index can name
  gfQuantize(px.data(), 100, 10, &ip, &pp, &n, 1);
  EXPECT_LE(n, 256);
  n = 0;                          // at least one entry
  gfQuantize(px.data(), 100, 10, &ip, &pp, &n, 0);
  EXPECT_EQ(n, 1);
  for (uint8_t i : idx)
    EXPECT_EQ(i, 0);
}

TEST(Quantize, InverseMapMatchesTheNearestColour)
{
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    std::mt19937 rng(seed);
    int colours = 2 + (int)(rng() % 60);
    std::vector<uint8_t> pal(4 * colours);
    for (auto &b : pal)
      b = (uint8_t)rng();
    if (seed == 4)
      memcpy(&pal[4], &pal[0], 4); // a duplicate keeps the earlier index
    uint8_t *map = nullptr;
    gfInvColorMap(colours, pal.data(), 5, 6, 5, &map, nullptr);
    ASSERT_NE(map, nullptr);
    std::vector<uint8_t> want = sBruteMap(pal, colours, 5, 6, 5);
    size_t differ = 0;
    for (size_t i = 0; i < want.size(); i++)
      differ += map[i] != want[i];
    EXPECT_EQ(differ, 0u) << "seed " << seed;
    if (seed == 4) {
      for (size_t i = 0; i < want.size(); i++)
        EXPECT_NE(map[i], 1);
    }
    delete[] map;
  }
}

TEST(Quantize, DitherFollowsTheSerpentineArithmetic)
{
  const int w = 9, h = 6;
  auto px = sRandomPixels(w * h + 4, 5); // a short last row too
  SResult r = sQuantize(px, w, 12, true);
  ASSERT_GT(r.colours, 1);
  // Reference: the same error arithmetic over a brute-force nearest map.
  std::vector<uint8_t> map = sBruteMap(r.palette, r.colours, 5, 6, 5);
  std::vector<int> rows(2 * 3 * (w + 2), 0);
  int *rd = rows.data(), *wr = rows.data() + 3 * (w + 2);
  std::vector<uint8_t> want(px.size());
  int count = (int)px.size();
  for (int y = 0, start = 0; start < count; y++, start += w) {
    int n = std::min(w, count - start), dir = (y & 1) ? -1 : 1;
    int carry[3] = {0, 0, 0};
    for (int k = 0; k < n; k++) {
      int x = dir > 0 ? k : n - 1 - k, col = x + 1;
      const uint8_t *p = (const uint8_t *)&px[start + x];
      int v[3];
      for (int c = 0; c < 3; c++)
        v[c] = std::max(0, std::min(255, p[c] + (rd[3 * col + c] + 7 * carry[c]) / 16));
      int idx = map[(v[0] >> 3) * 2048 + (v[1] >> 2) * 32 + (v[2] >> 3)];
      want[start + x] = (uint8_t)idx;
      for (int c = 0; c < 3; c++) {
        int e = v[c] - r.palette[4 * idx + c];
        wr[3 * (col - dir) + c] += 3 * e;
        wr[3 * col + c] += 5 * e;
        wr[3 * (col + dir) + c] += e;
        carry[c] = e;
      }
    }
    std::swap(rd, wr);
    std::fill(wr, wr + 3 * (w + 2), 0);
  }
  EXPECT_EQ(r.indices, want);
}
