// Normal maps from height fields without a device: the floating-point chain
// of bump textures, the byte builder and its halving, and the faces of the
// normalisation cube map. Expected values were worked out apart from this
// code (double precision, then truncated or rounded as the rules say).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "HostMemory.h"
#include "NormalMaps.h"
#include "TestHost.h"

namespace {

class NormalMapTest : public HostTest
{
};

// Wrap-around forward differences with scale 2: byte 0 is z.
TEST_F(NormalMapTest, ByteBuilderWrapsAroundTheField)
{
  const uint8_t heights[4] = {0, 255, 51, 102};
  uint8_t *p = gfHeightToNormalRGBA(heights, 2, 2, 2, 2, 2.0f);
  ASSERT_NE(p, nullptr);
  const uint8_t want[16] = {183, 239, 105, 255, 178, 27, 188, 255, 238, 172, 172, 255, 206, 96, 33, 255};
  for (int i = 0; i < 16; i++)
    EXPECT_EQ(p[i], want[i]) << i;
  gfHostFree(p);
  EXPECT_EQ(gfHeightToNormalRGBA(heights, 2, 2, 1, 2, 1.0f), nullptr); // rows shorter than the width
}

// Four texels to one: decoded as (b - 128) / 127, weighed by alpha, the
// alpha of the result a quarter of the sum's length.
TEST_F(NormalMapTest, HalvingRenormalisesTheWeightedSum)
{
  struct
  {
    const char *name;
    uint8_t in[16];
    uint8_t out[4];
  } table[] = {
      {"all +x", {255, 128, 128, 255, 255, 128, 128, 255, 255, 128, 128, 255, 255, 128, 128, 255}, {255, 128, 128, 255}},
      {"half +x, half +y", {255, 128, 128, 255, 128, 255, 128, 255, 255, 128, 128, 255, 128, 255, 128, 255}, {217, 217, 128, 180}},
      {"only one weighs", {255, 128, 128, 0, 255, 128, 128, 0, 128, 128, 255, 255, 255, 128, 128, 0}, {128, 128, 255, 63}},
      {"nothing weighs", {255, 128, 128, 0, 128, 255, 128, 0, 128, 128, 255, 0, 255, 128, 128, 0}, {255, 128, 128, 0}},
  };
  for (auto &t : table) {
    SCOPED_TRACE(t.name);
    uint8_t *level = (uint8_t *)gfHostAlloc(16, "malloc");
    memcpy(level, t.in, 16);
    uint8_t *out = gfHalveNormalRGBA(level, 2, 2, 1, 1);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), std::vector<uint8_t>(t.out, t.out + 4));
    gfHostFree(out);
  }
}

// A 4 x 4 field: central differences inside, borders copied, then 2 x 2 and
// 1 x 1 levels of renormalised sums.
TEST_F(NormalMapTest, ChainCopiesBordersAndRenormalisesEachLevel)
{
  uint8_t heights[16] = {0, 10, 30, 60, 5, 20, 45, 80, 10, 35, 70, 120, 20, 50, 90, 160};
  SHeightMap map = {4, 4, heights};
  const float unit[3] = {1, 1, 1}, aspect[3] = {0, 0, 0};
  for (const float *scale : {unit, aspect}) {
    int levels = 0;
    SNormalLevel *chain = gfBuildNormalMapChain(map, &levels, scale);
    ASSERT_NE(chain, nullptr);
    ASSERT_EQ(levels, 3);
    struct
    {
      int level, x, y;
      float n[3];
    } want[] = {
        {0, 1, 1, {-0.0780980f, -0.0488113f, 0.9957500f}},
        {0, 2, 2, {-0.1637798f, -0.0867070f, 0.9826790f}},
        {0, 0, 0, {-0.0780980f, -0.0488113f, 0.9957500f}}, // the corner copies (1, 1)
        {1, 0, 0, {-0.0780980f, -0.0488113f, 0.9957500f}},
        {1, 1, 1, {-0.1637798f, -0.0867070f, 0.9826790f}},
        {2, 0, 0, {-0.1188217f, -0.0679144f, 0.9905902f}},
    };
    for (auto &w : want) {
      const float *got = chain[w.level].mfAt(w.x, w.y);
      for (int k = 0; k < 3; k++)
        EXPECT_NEAR(got[k], w.n[k], 1e-5) << w.level << " " << w.x << " " << w.y << " " << k;
    }
    // Row 0 copies row 1, row 3 row 2; then column 0 copies 1, column 3 copies 2.
    for (int i = 0; i < 4; i++)
      for (int k = 0; k < 3; k++) {
        EXPECT_EQ(chain[0].mfAt(i, 0)[k], chain[0].mfAt(i, 1)[k]);
        EXPECT_EQ(chain[0].mfAt(i, 3)[k], chain[0].mfAt(i, 2)[k]);
        EXPECT_EQ(chain[0].mfAt(0, i)[k], chain[0].mfAt(1, i)[k]);
        EXPECT_EQ(chain[0].mfAt(3, i)[k], chain[0].mfAt(2, i)[k]);
      }
    EXPECT_EQ(chain[1].mWidth, 2);
    EXPECT_EQ(chain[2].mHeight, 1);
    gfFreeNormalMapChain(chain);
  }
}

// Texel (row 0, column 1) of each face of a 2 x 2 cube: s = 0.5, t = -0.5.
TEST_F(NormalMapTest, CubeFacesPointWhereTheirTexelsLook)
{
  const uint8_t want[6][3] = {{231, 179, 76}, {24, 179, 179}, {179, 231, 76},
                              {179, 24, 179}, {179, 179, 231}, {76, 179, 24}};
  for (int f = 0; f < 6; f++) {
    uint8_t face[12];
    memset(face, 0xEE, sizeof(face));
    gfNormCubeFace(f, 2, face);
    EXPECT_EQ(std::vector<uint8_t>(face + 3, face + 6), std::vector<uint8_t>(want[f], want[f] + 3)) << f;
  }
}

} // namespace
