// The upload's image resampler in both of its modes, by the cases whose
// results follow from the unit rules by hand.
#include <string>
#include <vector>

#include "ConsoleVars.h"
#include "TestHost.h"
#include "TexImage.h"

namespace
{
typedef std::vector<uint32_t> TTexels;

// A texel whose four bytes all hold v.
uint32_t sGrey(uint32_t v) { return v | v << 8 | v << 16 | v << 24; }

class ResampleTest : public HostTest
{
protected:
  void SetUp() override
  {
    HostTest::SetUp();
    mType = CV_r_TexResampleType.mVarInt;
  }
  void TearDown() override
  {
    CV_r_TexResampleType.mVarInt = mType;
    HostTest::TearDown();
  }
  int mType = 0;
};

TEST_F(ResampleTest, CasesOfBothModes)
{
  struct
  {
    const char *mName;
    int mType;
    int mSW, mSH, mDW, mDH;
    TTexels mSrc, mExpect;
  } cases[] = {
      // Equal sizes copy the image unchanged in both modes.
      {"copy box", 1, 3, 2, 3, 2, {1, 2, 0xFF00FF00u, 4, 0x80808080u, 6}, {1, 2, 0xFF00FF00u, 4, 0x80808080u, 6}},
      {"copy nearest", 0, 3, 2, 3, 2, {1, 2, 0xFF00FF00u, 4, 0x80808080u, 6}, {1, 2, 0xFF00FF00u, 4, 0x80808080u, 6}},
      // 4 -> 2: truncated means of neighbours, (10 + 13) / 2 = 11.
      {"box halves", 1, 4, 1, 2, 1, {sGrey(10), sGrey(13), sGrey(200), sGrey(0)}, {sGrey(11), sGrey(100)}},
      // 2 -> 4: each source texel twice.
      {"box doubles", 1, 2, 1, 4, 1, {sGrey(7), sGrey(250)}, {sGrey(7), sGrey(7), sGrey(250), sGrey(250)}},
      // 3 -> 2: (2 t0 + t1) / 3 and (t1 + 2 t2) / 3: (60 + 60) / 3 = 40, (60 + 180) / 3 = 80;
      // (2 + 5) / 3 = 2 and (5 + 2 x 9) / 3 = 7 in the low byte.
      {"box thirds", 1, 3, 1, 2, 1, {0x1E01u, 0x3C05u, 0x5A09u}, {0x2802u, 0x5007u}},
      // Columns after rows: a 1 x 3 column to 1 x 2 takes the same weights.
      {"box column", 1, 1, 3, 1, 2, {sGrey(30), sGrey(60), sGrey(90)}, {sGrey(40), sGrey(80)}},
      // 4 -> 3 nearest: step 87381, positions 43690, 131071, 218452 -> columns 0, 1, 3.
      {"nearest columns", 0, 4, 1, 3, 1, {10, 11, 12, 13}, {10, 11, 13}},
      // Height 2 -> 4: rows 0, 0, 1, 1.
      {"nearest rows", 0, 1, 2, 1, 4, {5, 6}, {5, 5, 6, 6}},
  };
  for (auto &c : cases) {
    CV_r_TexResampleType.mVarInt = c.mType;
    TTexels dst(c.mExpect.size(), 0xDEADBEEFu);
    txImgResample(dst.data(), c.mDW, c.mDH, c.mSrc.data(), c.mSW, c.mSH);
    EXPECT_EQ(dst, c.mExpect) << c.mName;
  }
  EXPECT_EQ(host().mLog.mfCount(CHostLog::LK_Error), 0);
}

TEST_F(ResampleTest, SizesWithoutTexelsWriteNothing)
{
  // A side of 0 would divide by it; such sizes leave the destination as it
  // was in both modes.
  const int sizes[][4] = {{0, 2, 2, 2}, {2, 0, 2, 2}, {2, 2, 0, 2}, {2, 2, 2, 0}, {-2, 2, 2, 2}, {2, 2, 2, -1}};
  const TTexels src = {1, 2, 3, 4};
  for (int type : {0, 1})
    for (const auto &z : sizes) {
      SCOPED_TRACE(std::to_string(type) + ": " + std::to_string(z[0]) + " " + std::to_string(z[1]) + " " +
                   std::to_string(z[2]) + " " + std::to_string(z[3]));
      CV_r_TexResampleType.mVarInt = type;
      TTexels dst(4, 0xDEADBEEFu);
      txImgResample(dst.data(), z[0], z[1], src.data(), z[2], z[3]);
      EXPECT_EQ(dst, TTexels(4, 0xDEADBEEFu));
    }
}

TEST_F(ResampleTest, TwoDimensionalBoxWeighsAreas)
{
  // 3 x 3 -> 2 x 2 on the low byte: rows first, (2 a + b) / 3 and (b + 2 c) / 3
  // truncated, then the same down the columns (python3 on the unit rule).
  CV_r_TexResampleType.mVarInt = 1;
  const TTexels src = {0, 30, 60, 90, 120, 150, 180, 210, 240};
  TTexels dst(4, 0);
  txImgResample(dst.data(), 2, 2, src.data(), 3, 3);
  const TTexels expect = {40, 80, 160, 200};
  EXPECT_EQ(dst, expect);
}
} // namespace
