// The median cut's rules at their limits: the box count where the choice
// turns from occupied cells to weight, the first of equal boxes, and the
// scaled extents either side of the axis choice. Fixtures are cells of the
// 5-6-5 cube; which pixels share an index shows which boxes were cut.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "Quantize.h"

namespace
{
// A pixel in cell (r, g, b) of the 32 x 64 x 32 cube.
uint32_t sCellPixel(int r, int g, int b)
{
  return (uint32_t)(r * 8) | (uint32_t)(g * 4) << 8 | (uint32_t)(b * 8) << 16 | 0xFF000000u;
}

std::vector<uint8_t> sIndices(const std::vector<std::array<int, 3>> &cells, int colours, int *made)
{
  std::vector<uint32_t> px;
  for (auto &c : cells)
    px.push_back(sCellPixel(c[0], c[1], c[2]));
  uint8_t *idx = nullptr, *pal = nullptr;
  int n = colours;
  gfQuantize(px.data(), (int)px.size(), (int)px.size(), &idx, &pal, &n, 0);
  std::vector<uint8_t> out(idx, idx + px.size());
  delete[] idx;
  delete[] pal;
  *made = n;
  return out;
}

// Four cells close together along R (cells 0-3: many cells, weight
// 3² x 598 = 5382) and three far apart along G at R 31 (cells 4-6: fewer
// cells, weight 44² x 587 = 1136432). The whole set is cut along R first
// (31 x 346 = 10726 beats 44 x 242 = 10648), at mid 15, parting the groups.
const std::vector<std::array<int, 3>> sGroups = {{0, 0, 0},  {1, 0, 0},  {2, 0, 0}, {3, 0, 0},
                                                  {31, 0, 0}, {31, 22, 0}, {31, 44, 0}};
} // namespace

TEST(QuantizeLimits, ChoiceTurnsToWeightAtHalfTheRequestedCount)
{
  // Requested 4: at two boxes (= 4 / 2) the choice is already by weight, so
  // the G group is cut (at mid 22 into {0, 22} and {44}), and at three boxes
  // {0, 22} (weight 22² x 587 = 284108) again: the R group stays whole.
  // Choosing by cells at two boxes would cut the R group instead.
  int made = 0;
  std::vector<uint8_t> idx = sIndices(sGroups, 4, &made);
  EXPECT_EQ(made, 4);
  for (int i = 1; i < 4; i++)
    EXPECT_EQ(idx[i], idx[0]) << "cell " << i;
  EXPECT_NE(idx[4], idx[5]);
  EXPECT_NE(idx[5], idx[6]);
  EXPECT_NE(idx[4], idx[6]);
  EXPECT_NE(idx[4], idx[0]);
}

TEST(QuantizeLimits, ByCellsBelowHalfAndTheFirstOfEqualBoxesWins)
{
  // Requested 6: two boxes are below 6 / 2, so the R group (4 cells against
  // 3) is cut at mid 1 into box 0 {0, 1} and box 2 {2, 3}. Then by weight
  // the G group twice, and at five boxes boxes 0 and 2 weigh 598 each: the
  // first, box 0, is cut, leaving {2, 3} as the only shared index.
  int made = 0;
  std::vector<uint8_t> idx = sIndices(sGroups, 6, &made);
  EXPECT_EQ(made, 6);
  EXPECT_EQ(idx[2], idx[3]);
  for (int i = 0; i < 7; i++)
    for (int j = i + 1; j < 7; j++)
      if (!(i == 2 && j == 3)) {
        EXPECT_NE(idx[i], idx[j]) << i << " " << j;
      }
}

TEST(QuantizeLimits, AxisChoiceEitherSideOfTheScaledExtents)
{
  // Three cells: the origin and one out along each of two axes. Cutting one
  // axis leaves the other's cell with the origin. Scaled extents R x 346,
  // G x 242, B x 214, at and one past each turning point.
  struct
  {
    std::array<int, 3> a, b; // the two far cells
    int axisCell;            // which of a, b is parted from the origin
    const char *why;
  } table[] = {
      {{31, 0, 0}, {0, 44, 0}, 0, "R 10726 > G 10648"},
      {{31, 0, 0}, {0, 45, 0}, 1, "G 10890 > R 10726"},
      {{0, 27, 0}, {0, 0, 31}, 1, "B 6634 > G 6534"},
      {{0, 28, 0}, {0, 0, 31}, 0, "G 6776 > B 6634"},
      {{19, 0, 0}, {0, 0, 31}, 1, "B 6634 > R 6574"},
      {{20, 0, 0}, {0, 0, 31}, 0, "R 6920 > B 6634"},
  };
  for (auto &t : table) {
    SCOPED_TRACE(t.why);
    int made = 0;
    std::vector<uint8_t> idx = sIndices({{0, 0, 0}, t.a, t.b}, 2, &made);
    ASSERT_EQ(made, 2);
    int parted = 1 + t.axisCell, kept = 2 - t.axisCell;
    EXPECT_NE(idx[parted], idx[0]);
    EXPECT_EQ(idx[kept], idx[0]);
  }
}

TEST(QuantizeLimits, SingleCellBoxesAreNotCut)
{
  // Cells value 1 stops the cut whether the choice is by cells (requested 8,
  // three boxes below 4) or by weight (weight 0 at three of 4 requested).
  struct { int requested, made; } table[] = {{8, 3}, {4, 3}, {3, 3}, {2, 2}};
  for (auto &t : table) {
    int made = 0;
    sIndices({{0, 0, 0}, {10, 0, 0}, {0, 0, 20}}, t.requested, &made);
    EXPECT_EQ(made, t.made) << t.requested;
  }
}

TEST(QuantizeLimits, ByCellsAtOneBelowHalf)
{
  // Six cells along R (0-5, weight 25 x 598) and five along G at R 31 (0, 11,
  // 22, 33, 44). Requested 6: at two boxes (one below 6 / 2) the choice is
  // still by cells, so the R group is cut at mid 2 into {0-2} and {3-5}.
  // From three boxes on by weight the G group is cut at 22, then {0, 11, 22}
  // at 11, then of the two pairs of weight 11² x 587 the first, {0, 11}:
  // {33, 44} is the one G pair left. By weight at two boxes, the R group
  // would stay whole and the G group end in single cells.
  int made = 0;
  std::vector<uint8_t> idx = sIndices({{0, 0, 0},  {1, 0, 0},  {2, 0, 0},  {3, 0, 0},  {4, 0, 0},  {5, 0, 0},
                                       {31, 0, 0}, {31, 11, 0}, {31, 22, 0}, {31, 33, 0}, {31, 44, 0}},
                                      6, &made);
  EXPECT_EQ(made, 6);
  EXPECT_EQ(idx[0], idx[1]);
  EXPECT_EQ(idx[0], idx[2]);
  EXPECT_EQ(idx[3], idx[4]);
  EXPECT_EQ(idx[3], idx[5]);
  EXPECT_NE(idx[0], idx[3]);
  EXPECT_EQ(idx[9], idx[10]);
  for (int i : {6, 7, 8})
    for (int j = 0; j < 11; j++)
      if (j != i) {
        EXPECT_NE(idx[i], idx[j]) << i << " " << j;
      }
}
