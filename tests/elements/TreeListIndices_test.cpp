// The triangle lists the Direct3D package draws trees with: bark strips of
// 2N + 2 indices turned into 2N triangles of alternating winding, leaf quads
// into two triangles, against lists worked out by hand.
#include <vector>

#include "RETree.h"
#include "TestHost.h"

namespace {

class TreeListTest : public HostTest
{
};

void sAddBranchVerts(CREBranches &b, int n)
{
  for (int i = 0; i < n; i++)
    ASSERT_EQ(b.mfAddVertex(SVector3(0, 0, 1), STexCoord2{0, 0}, SVector3((float)i, 0, 0), 1), i);
}

std::vector<int> sList(const TArray<uint16_t> &a)
{
  std::vector<int> v;
  for (int i = 0; i < a.Num(); i++)
    v.push_back(a[i]);
  return v;
}

} // namespace

TEST_F(TreeListTest, BranchStripsBecomeAlternatingTriangles)
{
  const struct
  {
    int mSides;
    std::vector<int> mStrips;
    std::vector<int> mList; // empty: refused
  } cases[] = {
      // One strip of 2 x 2 + 2: (s0 s1 s2), k=1 odd (s3 s2 s1), k=2 even (s2 s3 s4), k=3 odd (s5 s4 s3).
      {2, {10, 11, 12, 13, 14, 15}, {10, 11, 12, 13, 12, 11, 12, 13, 14, 15, 14, 13}},
      // Two strips: each converted on its own.
      {1, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 3, 2, 1, 4, 5, 6, 7, 6, 5}},
      // A partial strip at the end is refused.
      {2, {0, 1, 2, 3, 4, 5, 6}, {}},
      // An index past the vertices is refused.
      {1, {0, 1, 2, 99}, {}},
  };
  for (const auto &c : cases) {
    CREBranches b(nullptr, c.mSides);
    sAddBranchVerts(b, 16);
    for (int i : c.mStrips)
      b.mBranchIndices.Add(i);
    EXPECT_EQ(b.mfBuildListIndices(), !c.mList.empty()) << c.mSides;
    EXPECT_EQ(sList(b.mDeviceIndices), c.mList) << c.mSides;
  }
}

// The smallest real tree: one segment and the foot, 21 vertices in two
// strips of 14 (six sides). Each strip gives 12 triangles, so the list has
// 72 indices (the 48 a note once gave does not follow from the strips).
TEST_F(TreeListTest, SixSidedStripsGiveTwelveTrianglesEach)
{
  CREBranches b(nullptr, 6);
  sAddBranchVerts(b, 21);
  for (int s = 0; s < 2; s++)
    for (int k = 0; k < 14; k++)
      b.mBranchIndices.Add(s * 7 + (k & 1 ? 7 : 0) + k / 2);
  ASSERT_TRUE(b.mfBuildListIndices());
  std::vector<int> v = sList(b.mDeviceIndices);
  ASSERT_EQ(v.size(), 72u);
  // Strip 1 is 0 7 1 8 2 9 ... 6 13: first (0 7 1), then (8 1 7), last k=11 (13 6 12).
  EXPECT_EQ(std::vector<int>(v.begin(), v.begin() + 6), (std::vector<int>{0, 7, 1, 8, 1, 7}));
  EXPECT_EQ(std::vector<int>(v.begin() + 33, v.begin() + 36), (std::vector<int>{13, 6, 12}));
  // Strip 2 starts at 7 14.
  EXPECT_EQ(std::vector<int>(v.begin() + 36, v.begin() + 39), (std::vector<int>{7, 14, 8}));
}

TEST_F(TreeListTest, LeafQuadsBecomeTwoTriangles)
{
  CRELeaves l(nullptr, 7, 1.0f);
  SMatrix44 frame;
  for (int i = 0; i < 16; i++)
    frame[i] = (i % 5) == 0 ? 1.0f : 0.0f;
  EXPECT_FALSE(l.mfBuildListIndices());
  ASSERT_TRUE(l.mfAddLeaf(frame, 1));
  ASSERT_TRUE(l.mfAddLeaf(frame, 1));
  ASSERT_TRUE(l.mfBuildListIndices());
  EXPECT_EQ(sList(l.mDeviceIndices), (std::vector<int>{0, 1, 2, 0, 3, 2, 4, 5, 6, 4, 7, 6}));
}
