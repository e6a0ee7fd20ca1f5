// imgdecode as a user meets it: a file that lost data is said and fails
// (its partial picture still written), a slip the loader forgives is said
// and passes, unknown options get the usage, and --info speaks in words.
#include <gtest/gtest.h>

#include "ImageWriters.h"
#include "ToolRun.h"

namespace
{

TBytes sGreyRamp(int width, int height, int components)
{
  TBytes samples((size_t)width * height * components);
  for (size_t i = 0; i < samples.size(); i++)
    samples[i] = (uint8_t)(i * 7);
  return samples;
}

TBytes sIndices(int width, int height, int colours)
{
  TBytes indices((size_t)width * height);
  for (size_t i = 0; i < indices.size(); i++)
    indices[i] = (uint8_t)(i / (size_t)width % (size_t)colours);
  return indices;
}

TBytes sPalette(int colours)
{
  TBytes palette;
  for (int i = 0; i < colours; i++)
    palette.insert(palette.end(), {(uint8_t)(i * 16), (uint8_t)(255 - i * 16), 128});
  return palette;
}

// A 4 x 4 run-length BMP of one run a row (each row its own colour), the
// end-of-line after the second stored row turned into the end of bitmap.
TBytes sBmpEndingAfterTwoRows()
{
  TBytes bmp = gfWriteBMP8(4, 4, sIndices(4, 4, 4), sPalette(4), true);
  uint32_t data = bmp[10] | bmp[11] << 8 | bmp[12] << 16 | (uint32_t)bmp[13] << 24;
  // Rows of [4 v] [0 0]: the second row's end-of-line code is bytes 6 and 7.
  EXPECT_EQ(0, bmp[data + 6]);
  EXPECT_EQ(0, bmp[data + 7]);
  bmp[data + 7] = 1;
  return bmp;
}

// A colour-mapped Targa, 4 x 2, of 8-bit indices into a map of 16 entries
// from index 2 on (24-bit entries), top row first.
TBytes sMappedTga()
{
  TBytes b = {0, 1, 1, 2, 0, 16, 0, 24, 0, 0, 0, 0, 4, 0, 2, 0, 8, 0x20};
  for (int i = 0; i < 16; i++)
    b.insert(b.end(), {(uint8_t)(i * 3), (uint8_t)(i * 5), (uint8_t)(i * 7)});
  for (int i = 0; i < 8; i++)
    b.push_back((uint8_t)(2 + i));
  return b;
}

struct SDecodeCase
{
  const char *what;
  TBytes file;
  int exit;
  std::string message; // after "imgdecode: <path>: "; empty: nothing said
  bool written;        // the output picture exists
};

} // namespace

TEST(Imgdecode, LostDataFailsForgivenSlipsAreSaid)
{
  CScratch dir;
  TBytes jpeg = gfWriteJPEG(32, 32, 3, sGreyRamp(32, 32, 3));
  TBytes gif = gfWriteGIF(8, 8, sIndices(8, 8, 4), sPalette(4));
  ASSERT_EQ(';', gif.back());
  TBytes tga = gfWriteTGA(gfPatternPicture(8, 8), 24);
  TBytes bmp = gfWriteBMP8(4, 4, sIndices(4, 4, 4), sPalette(4), true);
  TBytes png = gfWritePNG(gfPatternPicture(8, 8, true));
  TBytes pcx = gfWritePCX(64, 64, sGreyRamp(64, 64, 1), sPalette(256));
  TBytes bigGif = gfWriteGIF(64, 64, sGreyRamp(64, 64, 1), sPalette(16 * 16));
  TBytes dxt1(8 * 7, 0x55); // 8 x 8, 4 x 4, 2 x 2, 1 x 1: 4 + 1 + 1 + 1 blocks
  TBytes dds = gfWriteDDS("DXT1", 8, 8, 4, dxt1);
  TBytes tiff = gfWriteTIFF(gfPatternPicture(16, 16), false);
  const size_t tiffCut = tiff.size() * 95 / 100;
  const uint32_t tiffDir = tiff[4] | tiff[5] << 8 | tiff[6] << 16 | (uint32_t)tiff[7] << 24;
  const std::string jpegCut = std::to_string(jpeg.size() * 2 / 3), jpegNoEnd = std::to_string(jpeg.size() - 2);
  const std::string partial = " (code 1); the partial picture is written, black where nothing was decoded";
  SDecodeCase cases[] = {
      {"whole JPEG", jpeg, 0, "", true},
      {"JPEG cut short", TBytes(jpeg.begin(), jpeg.begin() + (long)jpeg.size() * 2 / 3), 1,
       "JPEG data ends at byte " + jpegCut + ", before its end-of-image marker" + partial, true},
      {"JPEG without its end marker", TBytes(jpeg.begin(), jpeg.end() - 2), 1,
       "JPEG data ends at byte " + jpegNoEnd + ", before its end-of-image marker" + partial, true},
      {"PNG cut by one byte", TBytes(png.begin(), png.end() - 1), 1,
       "PNG file cut short at byte " + std::to_string(png.size() - 1) + ", inside its IEND chunk at byte " +
           std::to_string(png.size() - 12) + partial,
       true},
      {"PNG with a byte of its image data flipped",
       [&] {
         TBytes b = png;
         b[45] ^= 1;
         return b;
       }(),
       1, "bad checksum in the PNG's IDAT chunk at byte 33" + partial, true},
      {"GIF cut inside its image data", TBytes(bigGif.begin(), bigGif.begin() + (long)bigGif.size() / 2), 1,
       "GIF image data ends early" + partial, true},
      {"TIFF cut at 95%, inside its directory", TBytes(tiff.begin(), tiff.begin() + (long)tiffCut), 1,
       "TIFF file cut short at byte " + std::to_string(tiffCut) + ", inside its first directory at byte " +
           std::to_string(tiffDir) + " (code 1)",
       false},
      {"PCX cut inside its palette", TBytes(pcx.begin(), pcx.end() - 100), 1, "PCX palette not all there (code 1)",
       false},
      {"DDS cut inside its mip levels", TBytes(dds.begin(), dds.end() - 4), 1,
       "DDS file cut short at byte " + std::to_string(dds.size() - 4) + ": mip level 4 of 4 ends at byte " +
           std::to_string(dds.size()) + partial,
       true},
      {"whole GIF", gif, 0, "", true},
      {"GIF without its trailer", TBytes(gif.begin(), gif.end() - 1), 0,
       "warning: the file ends without its trailer byte; the picture is whole", true},
      {"GIF without its last block and trailer", TBytes(gif.begin(), gif.end() - 2), 0,
       "warning: the image data ends without its last block and trailer; the picture is whole", true},
      {"whole run-length BMP", bmp, 0, "", true},
      {"run-length BMP ending the bitmap early", sBmpEndingAfterTwoRows(), 0,
       "warning: its end-of-bitmap code comes after 2 of 4 rows (counted from the bottom): the rest is left at the "
       "palette's first colour; the picture is whole",
       true},
      {"run-length BMP cut inside its rows", TBytes(bmp.begin(), bmp.end() - 6), 1,
       "BMP image data ends early" + partial, true},
      {"Targa cut short", TBytes(tga.begin(), tga.end() - 10), 1, "Targa image data ends early" + partial, true},
  };
  for (SDecodeCase &c : cases) {
    std::string in = dir / "in.img", out = dir / "out.raw";
    remove(out.c_str());
    ASSERT_TRUE(gfWriteFileBytes(in, c.file));
    SToolRun run = gfRunTool("imgdecode", {in, out});
    EXPECT_EQ(c.exit, run.mExit) << c.what;
    EXPECT_EQ(c.message.empty() ? "" : "imgdecode: " + in + ": " + c.message + "\n", run.mErr) << c.what;
    EXPECT_EQ(c.written, gfExists(out)) << c.what;
  }
}

// What a partial picture holds: the rows the data held as the whole file
// gives them, the others opaque black.
TEST(Imgdecode, PartialPictureHoldsTheRowsTheDataHeld)
{
  CScratch dir;
  SPicture pic = gfPatternPicture(8, 8);
  TBytes bottomUp = gfWriteTGA(pic, 24), bmp = gfWriteBMP(pic, 24);
  const struct
  {
    const char *what;
    TBytes file;
    size_t cut;  // bytes left out
    int stored;  // rows whole in what is left, stored from the bottom
  } cases[] = {{"Targa", bottomUp, 8 * 3 * 3 + 5, 4}, {"BMP", bmp, 8 * 3 * 5 + 1, 2}};
  for (const auto &c : cases) {
    ASSERT_TRUE(gfWriteFileBytes(dir / "whole.img", c.file));
    ASSERT_TRUE(gfWriteFileBytes(dir / "cut.img", TBytes(c.file.begin(), c.file.end() - (long)c.cut)));
    ASSERT_EQ(0, gfRunTool("imgdecode", {dir / "whole.img", dir / "whole.raw"}).mExit) << c.what;
    EXPECT_EQ(1, gfRunTool("imgdecode", {dir / "cut.img", dir / "cut.raw"}).mExit) << c.what;
    std::string whole = gfReadText(dir / "whole.raw"), cut = gfReadText(dir / "cut.raw");
    ASSERT_EQ(8u + 8 * 8 * 4, cut.size()) << c.what;
    for (int y = 0; y < 8; y++) {
      std::string row = cut.substr(8 + (size_t)y * 32, 32);
      if (y >= 8 - c.stored)
        EXPECT_EQ(whole.substr(8 + (size_t)y * 32, 32), row) << c.what << " row " << y;
      else
        for (int x = 0; x < 8; x++)
          EXPECT_EQ(std::string("\0\0\0\xff", 4), row.substr((size_t)x * 4, 4)) << c.what << " row " << y;
    }
  }
}

// A GIF's decoded pixels run on from row to row: those its data held come
// as the whole file gives them, then only opaque black.
TEST(Imgdecode, PartialGifHoldsThePixelsTheDataHeld)
{
  CScratch dir;
  TBytes gif = gfWriteGIF(64, 64, sGreyRamp(64, 64, 1), sPalette(256));
  ASSERT_TRUE(gfWriteFileBytes(dir / "whole.gif", gif));
  ASSERT_TRUE(gfWriteFileBytes(dir / "cut.gif", TBytes(gif.begin(), gif.begin() + (long)gif.size() / 2)));
  ASSERT_EQ(0, gfRunTool("imgdecode", {dir / "whole.gif", dir / "whole.raw"}).mExit);
  EXPECT_EQ(1, gfRunTool("imgdecode", {dir / "cut.gif", dir / "cut.raw"}).mExit);
  std::string whole = gfReadText(dir / "whole.raw"), cut = gfReadText(dir / "cut.raw");
  ASSERT_EQ(whole.size(), cut.size());
  size_t same = 0, pixels = 64 * 64;
  while (same < pixels && cut.compare(8 + 4 * same, 4, whole, 8 + 4 * same, 4) == 0)
    same++;
  EXPECT_GT(same, pixels / 16);
  EXPECT_LT(same, pixels);
  for (size_t i = same; i < pixels; i++)
    ASSERT_EQ(std::string("\0\0\0\xff", 4), cut.substr(8 + 4 * i, 4)) << "pixel " << i;
}

TEST(Imgdecode, GifWithoutTrailerDecodesAsTheWholeFile)
{
  CScratch dir;
  TBytes gif = gfWriteGIF(8, 8, sIndices(8, 8, 4), sPalette(4));
  ASSERT_TRUE(gfWriteFileBytes(dir / "whole.gif", gif));
  ASSERT_TRUE(gfWriteFileBytes(dir / "cut.gif", TBytes(gif.begin(), gif.end() - 1)));
  EXPECT_EQ(0, gfRunTool("imgdecode", {dir / "whole.gif", dir / "whole.raw"}).mExit);
  EXPECT_EQ(0, gfRunTool("imgdecode", {dir / "cut.gif", dir / "cut.raw"}).mExit);
  EXPECT_EQ(gfReadText(dir / "whole.raw"), gfReadText(dir / "cut.raw"));
  EXPECT_EQ(8u + 8 * 8 * 4, gfReadText(dir / "cut.raw").size());
}

TEST(Imgdecode, UnknownOptionsGetTheUsage)
{
  CScratch dir;
  ASSERT_TRUE(gfWriteFileBytes(dir / "a.tga", gfWriteTGA(gfPatternPicture(4, 4), 24)));
  for (const char *option : {"--bogus", "-x", "--pngs"}) {
    SToolRun run = gfRunTool("imgdecode", {option, dir / "a.tga", dir / "a.raw"});
    EXPECT_EQ(2, run.mExit) << option;
    EXPECT_EQ(0u, run.mErr.find(std::string("imgdecode: unknown option \"") + option +
                                "\"\nusage: imgdecode [--png] [--planes] [--info] [--replace] <image> [<out>]\n"))
        << run.mErr;
    EXPECT_FALSE(gfExists(dir / "a.raw")) << option;
  }
  SToolRun none = gfRunTool("imgdecode", {});
  EXPECT_EQ(2, none.mExit);
  EXPECT_EQ(0u, none.mErr.find("usage: imgdecode"));
}

TEST(Imgdecode, InfoSaysSizeFormatBitsPaletteAndMipLevels)
{
  CScratch dir;
  SGifSpec transparent;
  transparent.mTransparent = 3;
  TBytes dxt1(8 * 7, 0); // 8 x 8, then 4 x 4 and 2 x 2 and 1 x 1: 4 + 1 + 1 + 1 blocks
  struct
  {
    const char *what;
    TBytes file;
    const char *info;
  } cases[] = {
      {"Targa", gfWriteTGA(gfPatternPicture(8, 4), 24),
       "format:         Targa\nsize:           8 x 4 pixels\nbits per pixel: 24\npalette:        none\n"
       "mip levels:     1\n"},
      {"colour-mapped Targa", sMappedTga(),
       "format:         Targa\nsize:           4 x 2 pixels\nbits per pixel: 8\npalette:        16 colours\n"
       "mip levels:     1\n"},
      {"JPEG", gfWriteJPEG(16, 8, 3, sGreyRamp(16, 8, 3)),
       "format:         JPEG\nsize:           16 x 8 pixels\nbits per pixel: 24\npalette:        none\n"
       "mip levels:     1\n"},
      {"GIF", gfWriteGIF(8, 8, sIndices(8, 8, 16), sPalette(16), transparent),
       "format:         GIF\nsize:           8 x 8 pixels\nbits per pixel: 8\npalette:        16 colours\n"
       "transparent:    index 3\nmip levels:     1\n"},
      {"PCX", gfWritePCX(6, 3, sIndices(6, 3, 3), sPalette(256)),
       "format:         PCX\nsize:           6 x 3 pixels\nbits per pixel: 8\npalette:        256 colours\n"
       "mip levels:     1\n"},
      {"BMP", gfWriteBMP8(4, 4, sIndices(4, 4, 4), sPalette(4), false),
       "format:         Windows BMP\nsize:           4 x 4 pixels\nbits per pixel: 8\npalette:        4 colours\n"
       "mip levels:     1\n"},
      {"PNG", gfWritePNG(gfPatternPicture(5, 5, true)),
       "format:         PNG\nsize:           5 x 5 pixels\nbits per pixel: 32\npalette:        none\n"
       "mip levels:     1\n"},
      {"TIFF", gfWriteTIFF(gfPatternPicture(4, 2), false),
       "format:         TIFF\nsize:           4 x 2 pixels\nbits per pixel: 24\npalette:        none\n"
       "mip levels:     1\n"},
      {"DDS", gfWriteDDS("DXT1", 8, 8, 4, dxt1),
       "format:         DDS, DXT1 blocks\nsize:           8 x 8 pixels\nbits per pixel: 4\npalette:        none\n"
       "mip levels:     4\n"},
  };
  for (auto &c : cases) {
    std::string in = dir / "in.img";
    ASSERT_TRUE(gfWriteFileBytes(in, c.file));
    SToolRun run = gfRunTool("imgdecode", {"--info", in});
    EXPECT_EQ(0, run.mExit) << c.what;
    EXPECT_EQ("", run.mErr) << c.what;
    EXPECT_EQ(c.info, run.mOut) << c.what;
  }
}

// An output that is the image itself, by its name, another spelling, a hard
// link or a link to it, is refused before anything is written: the image is
// left as it was.
TEST(Imgdecode, TheOutputIsNeverTheImageItself)
{
  CScratch dir;
  TBytes png = gfWritePNG(gfPatternPicture(4, 4));
  ASSERT_TRUE(gfWriteFileBytes(dir / "a.png", png));
  ASSERT_EQ(0, link((dir / "a.png").c_str(), (dir / "hard.png").c_str()));
  ASSERT_EQ(0, symlink("a.png", (dir / "soft.png").c_str()));
  for (const char *out : {"a.png", "./a.png", "hard.png", "soft.png"})
    for (bool asPng : {false, true}) {
      std::vector<std::string> args = {"a.png", out};
      if (asPng)
        args.insert(args.begin(), "--png");
      SToolRun run = gfRunTool("imgdecode", args, dir.mPath);
      EXPECT_EQ(2, run.mExit) << out;
      EXPECT_EQ(std::string("imgdecode: ") + out + " is the image itself: give another output\n", run.mErr);
      EXPECT_EQ(std::string(png.begin(), png.end()), gfReadText(dir / "a.png")) << out;
    }
  // Another file of the same bytes is another file.
  ASSERT_TRUE(gfWriteFileBytes(dir / "copy.png", png));
  SToolRun copy = gfRunTool("imgdecode", {"--png", "a.png", "copy.png"}, dir.mPath);
  EXPECT_EQ(0, copy.mExit) << copy.mErr;
}
