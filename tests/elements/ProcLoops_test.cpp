// The wave step and the sparks diffusion against plain loops written from
// their formulas, on random fields of every size shape, and the hand-worked
// edge cases.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "ProcLoops.h"

namespace {

// The wave step as its formulas read, with every coordinate wrapped.
void sPlainWaterStep(std::vector<uint8_t> &out, std::vector<uint8_t> &hf, const int8_t *t1s, const uint8_t *t2,
                     int w, int h, int step)
{
  const int w2 = w / 2, h2 = h / 2;
  const uint8_t *t1 = (const uint8_t *)t1s;
  auto A = [&](int x, int y) -> uint8_t & { return hf[((y % h2 + h2) % h2) * w + (x % w2 + w2) % w2]; };
  auto B = [&](int x, int y) -> uint8_t & { return hf[((y % h2 + h2) % h2) * w + w2 + (x % w2 + w2) % w2]; };
  bool odd = step & 1;
  for (int y = 0; y < h2; y++)
    for (int x = 0; x < w2; x++) {
      if (!odd)
        A(x, y) = t2[512 + B(x, y) + B(x - 1, y) + B(x, y - 1) + B(x - 1, y - 1) - 2 * A(x, y)];
      else
        B(x, y) = t2[512 + A(x, y) + A(x + 1, y) + A(x, y + 1) + A(x + 1, y + 1) - 2 * B(x, y)];
    }
  auto F = [&](int x, int y) -> int { return odd ? A(x, y) : B(x, y); };
  auto D = [&](int x, int y) { return F(x, y) - F(x - 2, y); };
  auto V = [&](int x, int y) {
    int s = D(x, y) + D(x, y + 1);
    return s >= 0 ? s / 2 : -((-s + 1) / 2); // floor
  };
  auto put = [&](int x, int y, int v) { out[(size_t)(((y % h) + h) % h) * w + ((x % w) + w) % w] = t1[512 + v]; };
  int o = odd ? -1 : 0;
  for (int y = 0; y < h2; y++)
    for (int x = 0; x < w2; x++) {
      put(2 * x + o, 2 * y + o, 2 * D(x, y));
      put(2 * x + 1 + o, 2 * y + o, D(x, y) + D(x + 1, y));
      put(2 * x + o, 2 * y + 1 + o, 2 * V(x, y));
      put(2 * x + 1 + o, 2 * y + 1 + o, V(x, y) + V(x + 1, y));
    }
}

void sRandomTables(std::mt19937 &rng, int8_t *t1, uint8_t *t2)
{
  for (int i = 0; i < 1024; i++)
    t1[i] = (int8_t)(rng() & 0xFF);
  for (int i = 0; i < 1536; i++)
    t2[i] = (uint8_t)(rng() & 0xFF);
}

const struct
{
  int mW, mH;
} kSizes[] = {{8, 8}, {16, 8}, {8, 32}, {32, 32}, {64, 16}, {256, 8}, {8, 256}, {128, 64}, {256, 256}};

TEST(WaterStep, MatchesThePlainLoopForEverySizeAndParity)
{
  std::mt19937 rng(7);
  int8_t t1[1024];
  uint8_t t2[1536];
  sRandomTables(rng, t1, t2);
  for (const auto &s : kSizes) {
    std::vector<uint8_t> hf((size_t)s.mW * s.mH / 2), out((size_t)s.mW * s.mH, 0x5A);
    for (auto &b : hf)
      b = (uint8_t)rng();
    std::vector<uint8_t> hfRef = hf, outRef = out;
    // Several steps in a row, so both fields and both parities are covered.
    for (int step = 1; step <= 4; step++) {
      gfWaterStep(out.data(), hf.data(), t1, t2, s.mW, s.mH, step);
      sPlainWaterStep(outRef, hfRef, t1, t2, s.mW, s.mH, step);
      ASSERT_EQ(hf, hfRef) << s.mW << "x" << s.mH << " step " << step;
      ASSERT_EQ(out, outRef) << s.mW << "x" << s.mH << " step " << step;
    }
  }
}

// T2 as the water builds it and an identity-like T1 that shows the index.
struct SWaterTables
{
  int8_t mT1[1024];
  uint8_t mT2[1536];
  SWaterTables()
  {
    for (int i = 0; i < 1536; i++) {
      int v = i / 2 - 256 + (i < 456 ? 1 : 0);
      mT2[i] = (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
    }
    // T1[512 + k] = k, so every output byte is its slope sum.
    for (int i = 0; i < 1024; i++)
      mT1[i] = (int8_t)(i - 512);
  }
};

TEST(WaterStep, FlatSurfaceStaysFlat)
{
  SWaterTables t;
  std::vector<uint8_t> hf(16 * 8, 128), out(16 * 16, 9);
  gfWaterStep(out.data(), hf.data(), t.mT1, t.mT2, 16, 16, 2);
  gfWaterStep(out.data(), hf.data(), t.mT1, t.mT2, 16, 16, 3);
  for (uint8_t b : hf)
    ASSERT_EQ(b, 128);
  for (uint8_t b : out)
    ASSERT_EQ(b, 0);
}

TEST(WaterStep, OneRaisedCellGivesItsSlopeAroundIt)
{
  // W 32: B cell (5, 4) raised by 16. Worked by hand from the slope rules:
  // row 8 holds +32 at column 10, +16 at 9 and 11, -32 at 14, -16 at 13 and
  // 15; rows 7 and 9 hold the halves.
  SWaterTables t;
  const int w = 32, h = 16;
  std::vector<uint8_t> hf((size_t)w * h / 2, 128), out((size_t)w * h, 0);
  hf[4 * w + w / 2 + 5] = 144;
  gfWaterStep(out.data(), hf.data(), t.mT1, t.mT2, w, h, 0);
  struct
  {
    int mX, mY, mValue;
  } expect[] = {
    {10, 8, 32},  {9, 8, 16},  {11, 8, 16}, {14, 8, -32}, {13, 8, -16}, {15, 8, -16}, {10, 7, 16}, {9, 7, 8},
    {11, 7, 8},   {14, 7, -16}, {13, 7, -8}, {15, 7, -8},  {10, 9, 16},  {9, 9, 8},   {11, 9, 8},  {14, 9, -16},
    {13, 9, -8},  {15, 9, -8},
  };
  std::vector<int> seen(out.size(), 0);
  for (const auto &e : expect) {
    EXPECT_EQ((int8_t)out[e.mY * w + e.mX], e.mValue) << e.mX << "," << e.mY;
    seen[e.mY * w + e.mX] = 1;
  }
  for (size_t i = 0; i < out.size(); i++)
    if (!seen[i]) {
      ASSERT_EQ(out[i], 0) << i % w << "," << i / w;
    }
}

TEST(WaterStep, NarrowFieldWrapsTheFirstCellToTheLast)
{
  // W 8 (4 cells): raising B(3, y) and B(3, y-1) changes A(0, y) in an even
  // step, since cell 0's left neighbours are the last column.
  SWaterTables t;
  std::vector<uint8_t> hf(8 * 4, 128), out(64, 0);
  hf[1 * 8 + 4 + 3] = 138; // B(3, 1)
  hf[0 * 8 + 4 + 3] = 138; // B(3, 0)
  gfWaterStep(out.data(), hf.data(), t.mT1, t.mT2, 8, 8, 0);
  // A(0, 1) = T2[512 + 128 + 138 + 128 + 138 - 256] = T2[788] = 138.
  EXPECT_EQ(hf[1 * 8 + 0], 138);
  EXPECT_EQ(hf[1 * 8 + 1], 128);
}

// ---- Sparks.

void sPlainDiffuse(std::vector<uint8_t> &img, const uint8_t *t, int w, int h, bool rising)
{
  std::vector<uint8_t> old = img;
  auto at = [&](int x, int y) { return (int)old[(size_t)((y % h + h) % h) * w + (x % w + w) % w]; };
  int r = rising ? 1 : 0;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      img[(size_t)y * w + x] = t[at(x - 1, y + r) + at(x, y + r) + at(x + 1, y + r) + at(x, y + 1 + r)];
}

TEST(SparksDiffuse, BothPassesMatchThePlainLoops)
{
  std::mt19937 rng(11);
  uint8_t table[1024];
  for (auto &b : table)
    b = (uint8_t)rng();
  for (bool rising : {false, true})
    for (const auto &s : kSizes) {
      std::vector<uint8_t> img((size_t)s.mW * s.mH);
      for (auto &b : img)
        b = (uint8_t)rng();
      std::vector<uint8_t> ref = img;
      for (int pass = 0; pass < 3; pass++) {
        gSparksDiffuse = {img.data(), table, s.mW, s.mH};
        rising ? gfSparksDiffuse2() : gfSparksDiffuse1();
        sPlainDiffuse(ref, table, s.mW, s.mH, rising);
        ASSERT_EQ(img, ref) << s.mW << "x" << s.mH << (rising ? " rising" : " plain") << " pass " << pass;
      }
    }
}

TEST(SparksDiffuse, OneHotTexelSpreadsOrRises)
{
  // T the identity clamped to a byte: the sum itself.
  uint8_t table[1024];
  for (int i = 0; i < 1024; i++)
    table[i] = (uint8_t)(i > 255 ? 255 : i);
  const int w = 8, h = 8;
  struct
  {
    bool mRising;
    std::vector<std::pair<int, int>> mHot; // texels that end at 7
  } cases[] = {
    // Plain: left, right and the texel above take it; it keeps its own.
    {false, {{3, 4}, {4, 4}, {5, 4}, {4, 3}}},
    // Rising: one row up with its neighbours, and two rows up; its own
    // texel reads the rows below it (0).
    {true, {{3, 3}, {4, 3}, {5, 3}, {4, 2}}},
  };
  for (const auto &c : cases) {
    std::vector<uint8_t> img(w * h, 0);
    img[4 * w + 4] = 7;
    gSparksDiffuse = {img.data(), table, w, h};
    c.mRising ? gfSparksDiffuse2() : gfSparksDiffuse1();
    std::vector<uint8_t> expect(w * h, 0);
    for (auto [x, y] : c.mHot)
      expect[y * w + x] = 7;
    EXPECT_EQ(img, expect) << (c.mRising ? "rising" : "plain");
  }
}

} // namespace
