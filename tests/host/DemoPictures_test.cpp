// The demo's pictures as a person sees them: every picture korview writes
// is opaque, and two runs under the fixed clock write the same pictures,
// byte for byte.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "PackWriter.h"
#include "ViewFrame.h"
#include "ViewList.h"
#include "ViewerRun.h"

namespace {

// A PNG file decoded as it stands: its channels (1 to 4) and its bytes.
struct SPng
{
  int mWidth = 0, mHeight = 0, mChannels = 0;
  std::vector<uint8_t> mBytes;
};

bool sReadPicturePng(const std::string &path, SPng *out)
{
  png_image image;
  memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str()))
    return false;
  // Read as what the file holds, alpha only when it has one.
  bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  out->mWidth = (int)image.width;
  out->mHeight = (int)image.height;
  out->mChannels = alpha ? 4 : 3;
  out->mBytes.assign(PNG_IMAGE_SIZE(image), 0);
  bool ok = png_image_finish_read(&image, nullptr, out->mBytes.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

// A korview run of a view of the demo's list over the sample level.
std::pair<std::string, int> sRunDemoView(const std::string &view, const std::string &args)
{
  return gfRunViewer("--data " + gfBinDir() + "/../data --level sample.dlv --view " + SOURCE_DIR +
                     "/data/views.txt " + view + " " + args);
}

std::vector<uint8_t> sPictureBytes(const std::string &path)
{
  std::vector<uint8_t> bytes;
  gfReadFileBytes(path, bytes);
  return bytes;
}

class DemoPictureFiles : public ::testing::Test
{
protected:
  void SetUp() override
  {
    char name[] = "/tmp/kor-demo-pictures-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    mDir = name;
  }
  void TearDown() override { std::system(("rm -rf " + mDir).c_str()); }
  std::string mDir;
};

} // namespace

// The views whose passes leave the frame's alpha below 255 (the tree's
// leaves, the gallery's grate, the sky's clouds, the chrome's cube face,
// the blended picture), written by korview through both packages: every
// pixel of every picture is opaque, as a screen is.
TEST_F(DemoPictureFiles, EveryWrittenPictureIsOpaque)
{
  for (const char *package : {"KorGL", "KorD3D8"})
    for (const char *view : {"tree", "gallery", "sky", "chrome", "picture"}) {
      SCOPED_TRACE(std::string(package) + " " + view);
      std::string png = mDir + "/" + package + "-" + view + ".png";
      auto run = sRunDemoView(view, std::string("--package ") + package + " --frames 1 --size 96x72 --png " + png);
      ASSERT_EQ(run.second, 0) << run.first;
      SPng pic;
      ASSERT_TRUE(sReadPicturePng(png, &pic));
      ASSERT_EQ(pic.mWidth, 96);
      int seeThrough = 0;
      if (pic.mChannels == 4)
        for (size_t i = 3; i < pic.mBytes.size(); i += 4)
          seeThrough += pic.mBytes[i] != 255;
      EXPECT_EQ(seeThrough, 0);
    }
}

// Under the fixed clock two runs of the views whose random numbers and
// measured times are seeded or read from the clock (the fountain's spray,
// the procedures' lightning, the status overlay's frame rate) write the
// same pictures, byte for byte, through both packages. A one-frame view
// gives its frame's time and no rate (a first frame also uploads the
// level's textures).
TEST_F(DemoPictureFiles, TwoRunsUnderTheFixedClockWriteTheSamePictures)
{
  for (const char *package : {"KorGL", "KorD3D8"})
    for (const char *view : {"fountain", "procs", "status"}) {
      SCOPED_TRACE(std::string(package) + " " + view);
      std::vector<uint8_t> runs[2];
      for (int r = 0; r < 2; r++) {
        std::string png = mDir + "/" + view + std::to_string(r) + ".png";
        auto run = sRunDemoView(view, std::string("--package ") + package + " --size 96x72 --clock 1000 --png " + png);
        ASSERT_EQ(run.second, 0) << run.first;
        // The last frame of the sequence: the one the spray, the sparks
        // and the overlay's rate have had the most time to tell apart.
        runs[r] = sPictureBytes(mDir + "/" + view + std::to_string(r) + "-0012.png");
        ASSERT_FALSE(runs[r].empty());
      }
      EXPECT_TRUE(runs[0] == runs[1]);
    }
  auto one = sRunDemoView("gallery", "--size 96x72 --png " + mDir + "/one.png");
  ASSERT_EQ(one.second, 0) << one.first;
  EXPECT_NE(one.first.find("frame: drawn in "), std::string::npos) << one.first;
  EXPECT_EQ(one.first.find("frames per second"), std::string::npos) << one.first;
}
