// The flush's index check: every index below the batch's vertex count,
// sixteen, eight at a time and one by one, and the 16-bit cut it makes on
// the way.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "RBFlush.h"

TEST(RBFlushIndices, EveryIndexIsCheckedAndCutToItsLowBits)
{
  struct Case
  {
    const char *what;
    int n;       // indices, all 3 but one
    int at;      // where the odd one stands (-1: none)
    uint32_t odd;
    uint32_t verts;
    bool below;
  } cases[] = {
      {"all below", 1200, -1, 0, 800, true},
      {"the last vertex", 1200, 1199, 799, 800, true},
      {"one past in a block of eight", 1200, 9, 800, 800, false},
      {"one past in the first block", 1200, 0, 800, 800, false},
      {"one past in the tail", 1203, 1201, 800, 800, false},
      // Steps of 16 where the processor has them, 8 after them, one by one last.
      {"one past in the last step of 16", 1203, 1199, 800, 800, false},
      {"one past just after the steps of 16", 1203, 1200, 800, 800, false},
      {"the top bit in a step of 16", 1200, 600, 0x80000003u, 800, false},
      {"all bits in a step of 16", 1200, 31, 0xFFFFFFFFu, 800, false},
      {"the last vertex in a step of 16", 1200, 15, 799, 800, true},
      {"one past in the only step of 16", 16, 15, 800, 800, false},
      {"the top bit", 48, 20, 0x80000003u, 800, false},
      {"all bits", 48, 47, 0xFFFFFFFFu, 800, false},
      {"short, one past", 5, 4, 4, 4, false},
      {"short, the last", 5, 4, 3, 4, true},
      {"no vertices", 3, -1, 0, 0, false},
      {"nothing at all", 0, -1, 0, 0, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint32_t> from((size_t)c.n, 3);
    if (c.at >= 0)
      from[(size_t)c.at] = c.odd;
    EXPECT_EQ(gfRB_IndicesBelow(from.data(), c.n, c.verts, nullptr), c.below);
    // Cutting on the way gives the same answer.
    std::vector<uint16_t> to((size_t)c.n + 1, 0xABCD);
    EXPECT_EQ(gfRB_IndicesBelow(from.data(), c.n, c.verts, to.data()), c.below);
    EXPECT_EQ(to[(size_t)c.n], 0xABCD) << "written past the cut";
  }
  // The cut keeps each index's low 16 bits, top halves of every kind, in
  // order, over runs that end in every part of the steps.
  for (uint32_t n : {37u, 48u, 1203u}) {
    SCOPED_TRACE(n);
    std::vector<uint32_t> from;
    for (uint32_t i = 0; i < n; i++)
      from.push_back((i * 0x9E3779B9u) ^ (i << 13));
    std::vector<uint16_t> to(from.size() + 1, 0xABCD);
    gfRB_IndicesBelow(from.data(), (int)from.size(), 0xFFFFFFFFu, to.data());
    for (size_t i = 0; i < from.size(); i++)
      EXPECT_EQ(to[i], (uint16_t)(from[i] & 0xFFFF)) << i;
    EXPECT_EQ(to[from.size()], 0xABCD);
  }
}
