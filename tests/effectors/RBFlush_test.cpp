// The batch's indices: the elements' writes with their base, and the
// flush's check that every index is below the batch's vertex count, in the
// 32-bit indices of one package and the 16-bit ones of the other, in steps
// of 16 with the last 16 read again, of eight, and one by one.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "RBFlush.h"
#include "RenderBuffer.h"

// Runs of every length around the steps of eight and sixteen, written at
// index 5 with a base, into each package's indices: each is base + its
// source, a 16-bit one the low 16 bits of the sum (as the narrowing of the
// sum gives it), and the indices around the run keep their fill.
TEST(RBPutIndices, EachIndexTakesTheBaseInBothWidths)
{
  uint32_t *const saved = gRB.mpIndices;
  uint16_t *const saved16 = gRB.mpIndices16;
  const uint32_t bases[] = {0, 796, 65530, 0x7FFF};
  for (int wide = 0; wide < 2; wide++)
    for (uint32_t base : bases)
      for (int n : {1, 7, 8, 9, 15, 16, 17, 23, 24, 25, 31, 32, 33, 47}) {
        SCOPED_TRACE((wide ? "32-bit, base " : "16-bit, base ") + std::to_string(base) + ", " + std::to_string(n));
        std::vector<int32_t> from((size_t)n);
        for (int i = 0; i < n; i++)
          from[(size_t)i] = (i * 7) % 13 + (i == n - 1 || i == 9 ? 40000 : 0);
        const int size = n + 12;
        std::vector<uint32_t> out32((size_t)size, 0xA5A5A5A5u);
        std::vector<uint16_t> out16((size_t)size, 0xA5A5);
        gRB.mpIndices = wide ? out32.data() : nullptr;
        gRB.mpIndices16 = wide ? nullptr : out16.data();
        gfRBPutIndices(5, from.data(), n, base);
        for (int k = 0; k < size; k++) {
          const bool in = k >= 5 && k < 5 + n;
          const uint32_t sum = in ? base + (uint32_t)from[(size_t)(k - 5)] : 0;
          if (wide)
            EXPECT_EQ(out32[(size_t)k], in ? sum : 0xA5A5A5A5u) << "index " << k;
          else
            EXPECT_EQ(out16[(size_t)k], in ? (uint16_t)(sum & 0xFFFFu) : 0xA5A5) << "index " << k;
        }
      }
  gRB.mpIndices = saved;
  gRB.mpIndices16 = saved16;
}

TEST(RBFlushIndices, EveryIndexIsChecked)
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
      // Steps of 16 where the processor has them, the last 16 again after
      // them; 8 at a time and one by one where it has not.
      {"one past in the last step of 16", 1203, 1199, 800, 800, false},
      {"one past just after the steps of 16", 1203, 1200, 800, 800, false},
      {"one past in the last of 20", 20, 19, 800, 800, false},
      {"one past at 17 of 20", 20, 16, 800, 800, false},
      {"the last vertex at the end of 20", 20, 19, 799, 800, true},
      {"the top bit in a step of 16", 1200, 600, 0x8003u, 800, false},
      {"the top bits in a step of 16", 1200, 31, 0xFFFFu, 800, false},
      {"the last vertex in a step of 16", 1200, 15, 799, 800, true},
      {"one past in the only step of 16", 16, 15, 800, 800, false},
      {"the top bit", 48, 20, 0x8003u, 800, false},
      {"the top bits", 48, 47, 0xFFFFu, 800, false},
      {"the top index of 65536 vertices", 48, 47, 0xFFFFu, 65536, true},
      {"the top index of 65535 vertices", 48, 47, 0xFFFFu, 65535, false},
      {"short, the top index of 65535 vertices", 5, 4, 0xFFFFu, 65535, false},
      {"short, the top index of 65536 vertices", 5, 4, 0xFFFFu, 65536, true},
      {"short, one past", 5, 4, 4, 4, false},
      {"short, the last", 5, 4, 3, 4, true},
      {"no vertices", 3, -1, 0, 0, false},
      {"nothing at all", 0, -1, 0, 0, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint32_t> from((size_t)c.n, 3);
    std::vector<uint16_t> from16((size_t)c.n, 3);
    if (c.at >= 0) {
      from[(size_t)c.at] = c.odd;
      from16[(size_t)c.at] = (uint16_t)c.odd;
    }
    EXPECT_EQ(gfRB_IndicesBelow(from.data(), c.n, c.verts), c.below);
    EXPECT_EQ(gfRB_Indices16Below(from16.data(), c.n, c.verts), c.below);
  }
  // Only 32-bit indices go past 16 bits.
  for (uint32_t odd : {0x10003u, 0x80000003u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(odd);
    for (int n : {5, 20, 48, 1203}) {
      std::vector<uint32_t> from((size_t)n, 3);
      from[(size_t)n / 2] = odd;
      EXPECT_FALSE(gfRB_IndicesBelow(from.data(), n, 800)) << n;
      EXPECT_EQ(gfRB_IndicesBelow(from.data(), n, 0xFFFFFFFFu), odd != 0xFFFFFFFFu) << n;
    }
  }
}
