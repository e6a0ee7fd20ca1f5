// The dynamic-light spot: coordinates and side flags of vertices around a
// light, and which triangles the spot reaches. Values worked out by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "LightSpot.h"

namespace {

TEST(LightSpot, CoordinatesAndSidesOfVertices)
{
  // Light at (10, 20, 5) with radius 8: s = (10 - x) / 8 + 0.5, t = (20 - y) / 8 + 0.5.
  const SVector3 light = {10, 20, 5};
  struct Case
  {
    float x, y;
    float s, t;
    int flags;
  } cases[] = {
    {10, 20, 0.5f, 0.5f, 0},
    {14, 20, 0.0f, 0.5f, 0},    // on the edge: not beyond it
    {6, 16, 1.0f, 1.0f, 0},     // the opposite corner, still inside
    {15, 20, -0.125f, 0.5f, 1}, // s < 0
    {5, 20, 1.125f, 0.5f, 2},   // s > 1
    {10, 25, 0.5f, -0.125f, 4}, // t < 0
    {10, 15, 0.5f, 1.125f, 8},  // t > 1
    {15, 25, -0.125f, -0.125f, 5},
    {2, 12, 1.5f, 1.5f, 10},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
    const float p[3] = {c.x, c.y, 99};
    float st[2];
    EXPECT_EQ(gfSpotCoords(light, 8, p, st), c.flags);
    EXPECT_FLOAT_EQ(st[0], c.s);
    EXPECT_FLOAT_EQ(st[1], c.t);
  }

  // The strided form over interleaved records, other bytes untouched.
  std::vector<float> verts(8 * 3, -7.0f);
  for (int i = 0; i < 3; i++) {
    verts[8 * (size_t)i] = cases[3 + i].x;
    verts[8 * (size_t)i + 1] = cases[3 + i].y;
    verts[8 * (size_t)i + 2] = 0;
  }
  // Records of 32 bytes: position at 0, coordinates at 16.
  uint8_t flags[3] = {99, 99, 99};
  gfSpotCoordsOf(light, 8, reinterpret_cast<const uint8_t *>(verts.data()), 32, 3, verts.data() + 4, 32, flags);
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(flags[i], cases[3 + i].flags);
    EXPECT_FLOAT_EQ(verts[8 * (size_t)i + 4], cases[3 + i].s);
    EXPECT_FLOAT_EQ(verts[8 * (size_t)i + 5], cases[3 + i].t);
    EXPECT_EQ(verts[8 * (size_t)i + 3], -7.0f);
    EXPECT_EQ(verts[8 * (size_t)i + 6], -7.0f);
  }
}

TEST(LightSpot, TrianglesTheSpotReaches)
{
  // Flags of vertices 0..6; vertex 7 has none (beyond n).
  const uint8_t flags[7] = {0, 1, 1, 2, 4, 8, 5};
  struct Case
  {
    const char *name;
    std::vector<uint32_t> indices;
    int n, maxOut;
    std::vector<uint16_t> kept;
  } cases[] = {
    {"inside", {0, 1, 2}, 7, 99, {0, 1, 2}},
    {"all beyond s < 0", {1, 2, 1}, 7, 99, {}},
    {"straddling three sides", {1, 3, 4}, 7, 99, {1, 3, 4}},
    {"sharing s < 0 through a corner", {1, 6, 2}, 7, 99, {}},
    {"sharing t < 0", {4, 6, 4}, 7, 99, {}},
    {"t > 1 and t < 0", {5, 4, 5}, 7, 99, {5, 4, 5}},
    {"a vertex without flags", {0, 1, 7}, 7, 99, {}},
    {"only the first n have flags", {0, 3, 4}, 4, 99, {}},
    {"mixed list", {0, 1, 2, 1, 2, 1, 3, 4, 0}, 7, 99, {0, 1, 2, 3, 4, 0}},
    // Seven indices are two whole triangles; the seventh is not read.
    {"count not a multiple of 3", {0, 1, 2, 3, 4, 0, 1}, 7, 99, {0, 1, 2, 3, 4, 0}},
    {"two indices", {0, 1}, 7, 99, {}},
    {"room for one triangle", {0, 1, 2, 3, 4, 0}, 7, 5, {0, 1, 2}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint16_t> out(16, 0xEEEE);
    int kept = gfKeepSpotTriangles(c.indices.data(), (int)c.indices.size(), flags, c.n, out.data(), c.maxOut);
    ASSERT_EQ(kept, (int)c.kept.size());
    EXPECT_EQ(std::vector<uint16_t>(out.begin(), out.begin() + kept), c.kept);
    EXPECT_EQ(out[(size_t)kept], 0xEEEE);
  }
}

} // namespace
