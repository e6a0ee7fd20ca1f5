// The host reads a frame back through either package alike: 0 from the
// package's read-back is a frame, the same picture the window presented;
// anything else is none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "D3D8Control.h"
#include "ViewFrame.h"
#include "Viewer.h"

namespace
{

class PackageReadBack : public TViewSessionTest<::testing::TestWithParam<const char *>>
{
};

TEST_P(PackageReadBack, TheReadFrameIsThePresentedOne)
{
  std::vector<uint8_t> frame;
  EXPECT_FALSE(mpViewer->mfReadPackageFrame(&frame)) << "nothing open";
  gfOpenView(mpViewer, mpHost, GetParam(), VD_Mesa, 40, 30, "sample.dlv");
  // The hall from its entrance corner: the pillar, walls and floor in view.
  std::vector<uint8_t> presented;
  gfDrawView(mpViewer, 96, 96, 48, 10, 45, &presented, 40, 30);
  ASSERT_TRUE(mpViewer->mfReadPackageFrame(&frame)) << mpHost->mLog.mfAll();
  ASSERT_EQ(frame.size(), presented.size());
  int differ = 0, lit = 0;
  for (int y = 0; y < 30; y++)
    for (int x = 0; x < 40; x++) {
      SRGB a = sPixel(frame, 40, x, y), b = sPixel(presented, 40, x, y);
      differ += !sNear(a, b, 0);
      lit += b.r + b.g + b.b > 30;
    }
  EXPECT_EQ(differ, 0);
  EXPECT_GT(lit, 40 * 30 / 4) << "a frame with something in it";
}

// A read-back the device refuses is no frame for the host.
TEST(PackageReadBackD3D, ARefusedCopyIsNoFrame)
{
  KorWin32Reset();
  CHost host;
  host.mfSetDataFolder(gfBinDir() + "/../data");
  {
    CViewer viewer(host);
    gfOpenView(&viewer, &host, "KorD3D8", VD_Mesa, 40, 30, "sample.dlv");
    std::vector<uint8_t> frame;
    gfDrawView(&viewer, 96, 96, 48, 10, 45, &frame, 40, 30);
    KorD3DFailCall("CopyRects", D3DERR_INVALIDCALL, 1);
    EXPECT_FALSE(viewer.mfReadPackageFrame(&frame));
    EXPECT_TRUE(viewer.mfReadPackageFrame(&frame));
  }
  EXPECT_EQ(host.mMemory.mfLiveBytes(), 0u);
  KorWin32Reset();
}

INSTANTIATE_TEST_SUITE_P(Packages, PackageReadBack, ::testing::Values("KorGL", "KorD3D8"));

} // namespace
