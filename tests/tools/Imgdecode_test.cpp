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
  SDecodeCase cases[] = {
      {"whole JPEG", jpeg, 0, "", true},
      {"JPEG cut short", TBytes(jpeg.begin(), jpeg.begin() + (long)jpeg.size() * 2 / 3), 1,
       "the JPEG data ends before its end-of-image marker; the picture is partial", true},
      {"whole GIF", gif, 0, "", true},
      {"GIF without its trailer", TBytes(gif.begin(), gif.end() - 1), 0,
       "warning: the file ends without its trailer byte; the picture is whole", true},
      {"GIF without its last block and trailer", TBytes(gif.begin(), gif.end() - 2), 0,
       "warning: the image data ends without its last block and trailer; the picture is whole", true},
      {"whole run-length BMP", bmp, 0, "", true},
      {"run-length BMP ending the bitmap early", sBmpEndingAfterTwoRows(), 1,
       "its end-of-bitmap code comes after 2 of 4 rows (counted from the bottom): the rows above are left black; "
       "the picture is partial",
       true},
      {"run-length BMP cut inside its rows", TBytes(bmp.begin(), bmp.end() - 6), 1,
       "BMP image data ends early (code 1)", false},
      {"Targa cut short", TBytes(tga.begin(), tga.end() - 10), 1, "Targa image data ends early (code 1)", false},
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
    EXPECT_EQ(0u, run.mErr.find(std::string("imgdecode: unknown option ") + option +
                                "\nusage: imgdecode [--png] [--planes] [--info] <image> [<out>]\n"))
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
  TBytes dxt1(8 * 4 + 8 + 8, 0); // 8 x 8, then 4 x 4 and 2 x 2 and 1 x 1: 4 + 1 + 1 + 1 blocks
  struct
  {
    const char *what;
    TBytes file;
    const char *info;
  } cases[] = {
      {"Targa", gfWriteTGA(gfPatternPicture(8, 4), 24),
       "format:         Targa\nsize:           8 x 4 pixels\nbits per pixel: 24\npalette:        none\n"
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
