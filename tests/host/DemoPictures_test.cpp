// The demo's pictures as a person sees them: every picture korview writes
// is opaque, the picture view shows the sample's emblem in its corner, every
// procedure panel of the gallery is lit from the first frame, and two runs
// under the fixed clock write the same pictures, byte for byte.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "PackWriter.h"
#include "TexturePatterns.h"
#include "ViewFrame.h"
#include "ViewList.h"
#include "ViewLines.h"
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
std::pair<std::string, int> sRunDemoView(const std::string &view, const SArgs &args)
{
  return gfRunViewer(SArgs{"--data", gfBinDir() + "/../data", "--level", "sample.dlv", "--view",
                           std::string(SOURCE_DIR) + "/data/views.txt", view} +
                     args);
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
  void TearDown() override { gfRemoveTree(mDir); }
  std::string mDir;
};

} // namespace

// How many pixels of the PNG file are not opaque (-1: it does not read).
int sSeeThrough(const std::string &path)
{
  SPng pic;
  if (!sReadPicturePng(path, &pic))
    return -1;
  int n = 0;
  if (pic.mChannels == 4)
    for (size_t i = 3; i < pic.mBytes.size(); i += 4)
      n += pic.mBytes[i] != 255;
  return n;
}

// The views whose passes leave the frame's alpha below 255 (the tree's
// leaves, the gallery's grate, the sky's clouds, the chrome's cube face,
// the blended picture), written by korview through both packages, and the
// contact sheet mkcontact lays them out on: every pixel of every picture is
// opaque, as a screen is.
TEST_F(DemoPictureFiles, EveryWrittenPictureIsOpaque)
{
  const char *const views[] = {"tree", "gallery", "sky", "chrome", "picture"};
  std::string list;
  for (const char *view : views) {
    // A view of one frame, so that the sheet finds each picture by its name.
    list += std::string(view) + " 0 0 0  0 0 0  1  : " + view + "\n";
    for (const char *package : {"KorGL", "KorD3D8"}) {
      SCOPED_TRACE(std::string(package) + " " + view);
      std::string png = mDir + "/" + (strcmp(package, "KorGL") ? "d3d-" : "") + view + ".png";
      auto run = sRunDemoView(view, {"--package", package, "--frames", "1", "--size", "96x72", "--png", png});
      ASSERT_EQ(run.second, 0) << run.first;
      EXPECT_EQ(sSeeThrough(png), 0);
    }
  }
  ASSERT_TRUE(gfWriteFileBytes(mDir + "/views.txt", std::vector<uint8_t>(list.begin(), list.end())));
  std::string sheet = mDir + "/contact.png";
  SProgramRun made = gfRunProgram({gfBinDir() + "/mkcontact", mDir + "/views.txt", mDir, sheet});
  ASSERT_EQ(made.mExit, 0) << made.mErr;
  EXPECT_EQ(sSeeThrough(sheet), 0);
}

// Under the fixed clock two runs of the views whose random numbers and
// measured times are seeded or read from the clock (the fountain's spray,
// the procedures' lightning, the status overlay's frame rate) write the
// same pictures, byte for byte, through both packages. A one-frame view
// gives its frame's time and no rate (a first frame also pays for the first
// use of the level's textures and states).
TEST_F(DemoPictureFiles, TwoRunsUnderTheFixedClockWriteTheSamePictures)
{
  for (const char *package : {"KorGL", "KorD3D8"})
    for (const char *view : {"fountain", "procs", "status"}) {
      SCOPED_TRACE(std::string(package) + " " + view);
      std::vector<uint8_t> runs[2];
      for (int r = 0; r < 2; r++) {
        std::string png = mDir + "/" + view + std::to_string(r) + ".png";
        auto run =
            sRunDemoView(view, {"--package", package, "--size", "96x72", "--clock", "1000", "--png", png});
        ASSERT_EQ(run.second, 0) << run.first;
        // The last frame of the sequence: the one the spray, the sparks
        // and the overlay's rate have had the most time to tell apart.
        runs[r] = sPictureBytes(mDir + "/" + view + std::to_string(r) + "-0012.png");
        ASSERT_FALSE(runs[r].empty());
      }
      EXPECT_TRUE(runs[0] == runs[1]);
    }
  auto one = sRunDemoView("gallery", {"--size", "96x72", "--png", mDir + "/one.png"});
  ASSERT_EQ(one.second, 0) << one.first;
  EXPECT_NE(one.first.find("first frame: drawn in "), std::string::npos) << one.first;
  EXPECT_EQ(one.first.find("frames per second"), std::string::npos) << one.first;
}

namespace {

class DemoPictures : public CViewSessionTest
{
protected:
  std::vector<uint8_t> mfFrame(const SViewLine &v, const char *picture, float time = 0)
  {
    SViewCamera camera;
    for (int k = 0; k < 3; k++)
      camera.mPos[k] = v.mPos[k], camera.mAngles[k] = v.mAngles[k];
    EXPECT_TRUE(mpViewer->mfDrawFrame(camera, time, false, picture));
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    EXPECT_TRUE(mpViewer->mfReadFrame(&rgba, &w, &h));
    return rgba;
  }
  static const int kW = 320, kH = 240;
};

} // namespace

// The picture view, through both packages: the corner square (a quarter of
// the frame's height, kH / 48 in from the top and right edges) shows the
// emblem's texels as the sample's pattern has them, blended by their alpha
// over the scene: where every texel a pixel's filtering can reach is the
// same opaque colour, the pixel has that colour; where they are all
// transparent, the scene drawn without the picture shows through. The
// badge's star and field each show.
TEST_F(DemoPictures, ThePicturesOwnTexelsStandInItsCorner)
{
  std::vector<SViewLine> views = gfDemoViewList();
  const SViewLine *v = gfFindView(views, "picture");
  ASSERT_NE(v, nullptr);
  std::string name = gfViewOption(*v, "--picture");
  ASSERT_EQ(name, "Pictures/emblem");
  SPicture emblem = gfTexturePattern("emblem");
  ASSERT_EQ(emblem.mWidth, 64);
  const int side = kH / 4, margin = kH / 48, x0 = kW - side - margin, y0 = margin;
  for (const char *package : {"KorGL", "KorD3D8"}) {
    SCOPED_TRACE(package);
    gfOpenView(mpViewer, mpHost, package, VD_Mesa, kW, kH, "sample.dlv");
    std::vector<uint8_t> with = mfFrame(*v, name.c_str()), without = mfFrame(*v, nullptr);
    int opaque = 0, clear = 0, wrong = 0, star = 0, field = 0;
    for (int y = y0; y < y0 + side; y++)
      for (int x = x0; x < x0 + side; x++) {
        // The texel under the pixel's centre, and those a pixel away
        // (the devices' centres lie half a pixel apart).
        float u = (x + 0.5f - x0) * 64 / side - 0.5f, t = (y + 0.5f - y0) * 64 / side - 0.5f;
        int tu0 = (int)floorf(u - 1.6f), tu1 = (int)ceilf(u + 1.6f), tv0 = (int)floorf(t - 1.6f),
            tv1 = (int)ceilf(t + 1.6f);
        if (tu0 < 0 || tv0 < 0 || tu1 > 63 || tv1 > 63)
          continue;
        const uint8_t *first = emblem.mfAt(tu0, tv0);
        bool same = true;
        for (int tv = tv0; tv <= tv1 && same; tv++)
          for (int tu = tu0; tu <= tu1 && same; tu++) {
            const uint8_t *e = emblem.mfAt(tu, tv);
            same = (e[3] == 0 && first[3] == 0) || !memcmp(e, first, 4);
          }
        if (!same || (first[3] != 0 && first[3] != 255))
          continue;
        SRGB got = sPixel(with, kW, x, y);
        SRGB want = first[3] ? SRGB{first[0], first[1], first[2]} : sPixel(without, kW, x, y);
        bool near = sNear(got, want, 6);
        wrong += !near;
        if (first[3]) {
          opaque++;
          star += near && first[2] < 60;
          field += near && first[2] > 120 && first[0] < 60;
        } else
          clear++;
        if (!near && wrong <= 5)
          ADD_FAILURE() << "at " << x << " " << y << ": " << sText(got) << ", not " << sText(want);
      }
    EXPECT_GE(opaque, side * side / 5);
    EXPECT_GE(clear, 40);
    EXPECT_GE(star, 100);
    EXPECT_GE(field, 100);
    EXPECT_EQ(wrong, 0);
    mpViewer->mfUnload();
  }
}

// The gallery's four procedure panels on its east wall (x 1023, z 48..144;
// on y water 32..128, sparks 144..240, glass 272..368, drops 384..480),
// each seen straight on from 123 units in the first frame a level shows
// (time 0, before any procedure has stepped), through both packages: the
// middle half of each panel is lit, three in four of its pixels with a
// channel above 60 (the sparks panel was black before its heat grew).
TEST_F(DemoPictures, EveryProcedurePanelIsLitInTheFirstFrame)
{
  const struct { const char *mName; float mY; } kPanels[] = {
      {"water", 80}, {"sparks", 192}, {"glass", 320}, {"drops", 432}};
  for (const char *package : {"KorGL", "KorD3D8"}) {
    SCOPED_TRACE(package);
    for (const auto &p : kPanels) {
      SCOPED_TRACE(p.mName);
      // A fresh level each time: the panel's first frame is its first bind.
      gfOpenView(mpViewer, mpHost, package, VD_Mesa, kW, kH, "sample.dlv");
      SViewLine at;
      at.mPos[0] = 900, at.mPos[1] = p.mY, at.mPos[2] = 96;
      std::vector<uint8_t> f = mfFrame(at, nullptr);
      // 48 units each way 123 units ahead: 0.39 of the half width.
      const int half = (int)(0.39f * kW / 2 / 2);
      int lit = 0, all = 0;
      for (int y = kH / 2 - half; y < kH / 2 + half; y++)
        for (int x = kW / 2 - half; x < kW / 2 + half; x++) {
          SRGB c = sPixel(f, kW, x, y);
          lit += c.r > 60 || c.g > 60 || c.b > 60;
          all++;
        }
      EXPECT_GE(lit * 4, all * 3) << lit << " of " << all << " lit";
      mpViewer->mfUnload();
    }
  }
}
