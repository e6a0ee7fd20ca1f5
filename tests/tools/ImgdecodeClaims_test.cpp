// imgdecode on inputs that are no image file or claim more than they hold:
// devices and pipes refused unread, tiny files that declare huge pictures
// refused at the cost of what they hold (run under a memory and processor
// limit), a PCX without its whole palette refused, and what a partial
// picture holds, pixel by pixel.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ImageClaimFiles.h"
#include "ImageWriters.h"
#include "LimitedChild.h"
#include "ToolRun.h"

namespace
{
struct SLimitedRun : SLimitedChild
{
  std::string mErr;
};

// imgdecode with args, in a limited child (its whole address space 512 MB).
SLimitedRun sRunLimited(const std::vector<std::string> &args, int wait = 30)
{
  CScratch out;
  std::string program = gfBinDir() + "/imgdecode", errPath = out / "err";
  std::vector<char *> argv = {const_cast<char *>(program.c_str())};
  for (const std::string &a : args)
    argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  SLimitedChild child = gfRunLimitedChild(
      [&] {
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int none = open("/dev/null", O_RDWR);
        if (err < 0 || none < 0)
          return 126;
        dup2(none, 0);
        dup2(none, 1);
        dup2(err, 2);
        execv(program.c_str(), argv.data());
        return 127;
      },
      false, wait);
  return {child, gfReadText(errPath)};
}

std::string sPixel(int r, int g, int b, int a) { return std::string({(char)r, (char)g, (char)b, (char)a}); }
const std::string kOpaqueBlack = sPixel(0, 0, 0, 255);
} // namespace

TEST(ImgdecodeClaims, DevicesAndPipesAreRefusedUnread)
{
  CScratch dir;
  std::string fifo = dir / "pipe.png";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  for (const std::string &in : {std::string("/dev/zero"), fifo}) {
    std::string out = dir / "out.raw";
    SLimitedRun run = sRunLimited({in, out}, 20);
    EXPECT_FALSE(run.mbKilled) << in << ": still reading after 20 s";
    EXPECT_EQ(1, run.mExit) << in;
    EXPECT_EQ(0u, run.mErr.find("imgdecode: " + in + ": ")) << run.mErr;
    std::string lower;
    for (char c : run.mErr)
      lower += (char)tolower((unsigned char)c);
    EXPECT_NE(std::string::npos, lower.find("not a regular file")) << run.mErr;
    EXPECT_FALSE(gfExists(out)) << in;
  }
}

// Files of a few hundred bytes that declare 8192 x 8192 pictures and hold
// too little of them for a partial picture, of every format: refused by
// their cause, with nothing written, in far less than the 256 MB such a
// picture takes.
TEST(ImgdecodeClaims, TinyFilesClaimingHugePicturesWriteNothing)
{
  CScratch dir;
  for (const STinyHugeFile &c : gfTinyHugeFiles()) {
    std::string in = dir / (std::string("in") + c.mExt), out = dir / "out.raw";
    ASSERT_TRUE(gfWriteFileBytes(in, c.mFile));
    ASSERT_LT(c.mFile.size(), 6000u) << c.mWhat;
    SLimitedRun run = sRunLimited({in, out});
    EXPECT_FALSE(run.mbKilled) << c.mWhat;
    EXPECT_EQ(1, run.mExit) << c.mWhat << ": " << run.mErr;
    EXPECT_EQ("imgdecode: " + in + ": " + c.mMessage + " (code 1)\n", run.mErr) << c.mWhat;
    EXPECT_FALSE(gfExists(out)) << c.mWhat;
  }
}

// The palette is the file's last 768 bytes behind a marker byte: a file cut
// by one byte still holds all its image data, and would show a palette
// shifted by one.
TEST(ImgdecodeClaims, PcxWithoutItsWholePaletteIsRefused)
{
  CScratch dir;
  TBytes indices(40 * 40), palette;
  for (size_t i = 0; i < indices.size(); i++)
    indices[i] = (uint8_t)(1 + i % 5);
  for (int i = 0; i < 256; i++)
    palette.insert(palette.end(), {(uint8_t)(i * 40), (uint8_t)(200 - i * 30), (uint8_t)(i * 11)});
  TBytes pcx = gfWritePCX(40, 40, indices, palette);
  ASSERT_EQ(12, pcx[pcx.size() - 769]);
  ASSERT_NE(12, pcx[pcx.size() - 770]);
  std::string in = dir / "in.pcx", out = dir / "out.raw";
  ASSERT_TRUE(gfWriteFileBytes(in, pcx));
  ASSERT_EQ(0, gfRunTool("imgdecode", {in, out}).mExit);
  std::string whole = gfReadText(out);
  ASSERT_EQ(8u + 40 * 40 * 4, whole.size());
  // Pixel (1, 0) is index 2: its colour as the palette gives it.
  EXPECT_EQ(sPixel(80, 140, 22, 255), whole.substr(8 + 4, 4));
  for (size_t cut : {1, 2, 100, 768}) {
    remove(out.c_str());
    TBytes part(pcx.begin(), pcx.end() - (long)cut);
    ASSERT_GE(part.size(), 128u + 768); // long enough to be taken for a PCX
    ASSERT_TRUE(gfWriteFileBytes(in, part));
    SToolRun run = gfRunTool("imgdecode", {"--png", in, out});
    EXPECT_EQ(1, run.mExit) << cut;
    EXPECT_EQ("imgdecode: " + in + ": PCX palette not all there (code 1)\n", run.mErr) << cut;
    EXPECT_FALSE(gfExists(out)) << cut;
  }
}

// A run-length Targa, bottom row first, cut inside its third raw packet:
// the whole pixels of that packet are kept, the one cut and all after it
// are opaque black.
TEST(ImgdecodeClaims, TargaCutInsideARawPacketKeepsItsWholePixels)
{
  CScratch dir;
  const int width = 8, height = 3;
  auto colour = [](int x, int y) { return sPixel(10 + x * 20, 200 - y * 50, 30 + x * y * 9, 255); };
  // 24-bit, type 10: a raw packet of 8 pixels a row, stored from the bottom.
  TBytes tga = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, width, 0, height, 0, 24, 0};
  for (int row = height - 1; row >= 0; row--) {
    tga.push_back(width - 1);
    for (int x = 0; x < width; x++) {
      std::string p = colour(x, row);
      tga.insert(tga.end(), {(uint8_t)p[2], (uint8_t)p[1], (uint8_t)p[0]});
    }
  }
  ASSERT_TRUE(gfWriteFileBytes(dir / "whole.tga", tga));
  ASSERT_EQ(0, gfRunTool("imgdecode", {dir / "whole.tga", dir / "whole.raw"}).mExit);
  std::string whole = gfReadText(dir / "whole.raw");
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++)
      ASSERT_EQ(colour(x, y), whole.substr(8 + 4 * ((size_t)y * width + x), 4)) << x << "," << y;
  // The third packet (the top row) cut after 3 whole pixels and 2 bytes.
  size_t kept = 18 + 2 * (1 + 3 * width) + 1 + 3 * 3 + 2;
  ASSERT_TRUE(gfWriteFileBytes(dir / "cut.tga", TBytes(tga.begin(), tga.begin() + (long)kept)));
  SToolRun run = gfRunTool("imgdecode", {dir / "cut.tga", dir / "cut.raw"});
  EXPECT_EQ(1, run.mExit);
  EXPECT_EQ("imgdecode: " + dir / "cut.tga" +
                ": Targa image data ends early (code 1); the partial picture is written, black where nothing was "
                "decoded\n",
            run.mErr);
  std::string cut = gfReadText(dir / "cut.raw");
  ASSERT_EQ(whole.size(), cut.size());
  EXPECT_EQ(whole.substr(0, 8), cut.substr(0, 8));
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      bool there = y > 0 || x < 3;
      EXPECT_EQ(there ? colour(x, y) : kOpaqueBlack, cut.substr(8 + 4 * ((size_t)y * width + x), 4))
          << x << "," << y;
    }
}

// A TIFF with alpha whose last two strips of four lie past the end: the
// rows of the first two as the whole file gives them, the rest opaque black
// (not the transparent black of an untouched plane). With its first strip
// past the end nothing is decoded and nothing written.
TEST(ImgdecodeClaims, TiffWhoseStripsStopEarlyIsOpaqueBlackPastThem)
{
  CScratch dir;
  SPicture pic = gfPaintPicture(16, 16, [](int x, int y, uint8_t *p) {
    p[0] = (uint8_t)(x * 15);
    p[1] = (uint8_t)(y * 15);
    p[2] = (uint8_t)(90 + x + y);
    p[3] = (uint8_t)(255 - 8 * ((x + y) % 8));
  });
  TBytes tiff = gfWriteTIFF(pic, true); // four rows a strip, associated alpha
  uint32_t ifd = tiff[4] | tiff[5] << 8 | tiff[6] << 16 | (uint32_t)tiff[7] << 24;
  size_t offsets = 0;
  for (int i = 0, n = tiff[ifd] | tiff[ifd + 1] << 8; i < n; i++) {
    size_t e = ifd + 2 + 12 * (size_t)i;
    if ((tiff[e] | tiff[e + 1] << 8) == 273) {
      ASSERT_EQ(4, tiff[e + 4]) << "strips";
      offsets = tiff[e + 8] | tiff[e + 9] << 8 | tiff[e + 10] << 16 | (size_t)tiff[e + 11] << 24;
    }
  }
  ASSERT_NE(0u, offsets);
  ASSERT_TRUE(gfWriteFileBytes(dir / "whole.tif", tiff));
  ASSERT_EQ(0, gfRunTool("imgdecode", {dir / "whole.tif", dir / "whole.raw"}).mExit);
  std::string whole = gfReadText(dir / "whole.raw");
  ASSERT_EQ(8u + 16 * 16 * 4, whole.size());
  for (int i = 0; i < 16 * 16; i++)
    ASSERT_EQ(std::string(pic.mRGBA.begin() + 4 * i, pic.mRGBA.begin() + 4 * i + 4), whole.substr(8 + 4 * i, 4))
        << i;
  auto moved = [&](std::initializer_list<int> strips) {
    TBytes b = tiff;
    for (int s : strips)
      b[offsets + 4 * (size_t)s + 3] = 0x7F; // far past the end
    return b;
  };
  ASSERT_TRUE(gfWriteFileBytes(dir / "cut.tif", moved({2, 3})));
  SToolRun run = gfRunTool("imgdecode", {dir / "cut.tif", dir / "cut.raw"});
  EXPECT_EQ(1, run.mExit);
  EXPECT_EQ(0u, run.mErr.find("imgdecode: " + dir / "cut.tif" + ": TIFF image data missing: strip 3 of 4 ends at"))
      << run.mErr;
  std::string cut = gfReadText(dir / "cut.raw");
  ASSERT_EQ(whole.size(), cut.size());
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) {
      size_t at = 8 + 4 * ((size_t)y * 16 + x);
      EXPECT_EQ(y < 8 ? whole.substr(at, 4) : kOpaqueBlack, cut.substr(at, 4)) << x << "," << y;
    }
  ASSERT_TRUE(gfWriteFileBytes(dir / "none.tif", moved({0})));
  run = gfRunTool("imgdecode", {dir / "none.tif", dir / "none.raw"});
  EXPECT_EQ(1, run.mExit);
  EXPECT_EQ(0u, run.mErr.find("imgdecode: " + dir / "none.tif" + ": TIFF image data missing: strip 1 of 4 ends at"))
      << run.mErr;
  EXPECT_EQ(std::string::npos, run.mErr.find("partial picture")) << run.mErr;
  EXPECT_FALSE(gfExists(dir / "none.raw"));
}

// The mip levels --info prints are those the file's size allows, whatever
// more its header declares.
TEST(ImgdecodeClaims, InfoGivesTheMipLevelsTheSizeAllows)
{
  CScratch dir;
  TBytes dxt1(8 * 7, 0); // 8 x 8, 4 x 4, 2 x 2, 1 x 1: 4 + 1 + 1 + 1 blocks
  for (int declared : {4, 5, 9, 40}) {
    ASSERT_TRUE(gfWriteFileBytes(dir / "in.dds", gfWriteDDS("DXT1", 8, 8, declared, dxt1)));
    SToolRun run = gfRunTool("imgdecode", {"--info", dir / "in.dds"});
    EXPECT_EQ(0, run.mExit) << declared << ": " << run.mErr;
    EXPECT_NE(std::string::npos, run.mOut.find("mip levels:     4\n")) << declared << ": " << run.mOut;
  }
}
