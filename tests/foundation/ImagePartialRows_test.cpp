// The partial-picture rule on every branch of every format that keeps one:
// a damaged file's decoded rows are kept (the rest opaque black) when they
// are at least one and a sixteenth of the picture's rows, tried one row
// below that, at it and above it, on heights that are no multiple of 16 and
// rows wide enough that an estimate by bytes would come out otherwise. Also
// a PCX whose image data alone is a byte short, and PNG files whose only
// fault is a critical chunk's check sum, in every kind the fast path takes.
#include "ImageClaimFiles.h"
#include "ImageJpegScan.h"
#include "ImageTest.h"

#include <functional>

namespace
{
class PartialRows : public ImageTest
{
};

typedef std::function<std::vector<uint8_t>(int x, int y)> TWant;

uint32_t sLe32(const TBytes &b, size_t at)
{
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}

// The plane kept or not, and when kept every pixel as wanted.
void sExpectPlane(const CImageFile &img, bool kept, int width, int height, const TWant &want)
{
  ASSERT_EQ(kept, img.mRGBA != nullptr);
  if (!kept)
    return;
  ASSERT_EQ(width, img.mWidth);
  ASSERT_EQ(height, img.mHeight);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++)
      ASSERT_EQ(want(x, y), gfPixel(img, x, y)) << x << "," << y;
}

std::vector<uint8_t> sPicPixel(const SPicture &pic, int x, int y, int alpha = -1)
{
  const uint8_t *p = &pic.mRGBA[4 * ((size_t)y * pic.mWidth + x)];
  return {p[0], p[1], p[2], (uint8_t)(alpha < 0 ? p[3] : alpha)};
}

const std::vector<uint8_t> kBlack = {0, 0, 0, 255};

// Heights with their one-below, at and above row counts: 40 rows need 3,
// fewer than 16 need 1 (0 is a cut inside the first row).
struct SEdge
{
  int height, rows;
  bool kept;
};
const SEdge kEdges[] = {{40, 2, false}, {40, 3, true}, {40, 4, true},
                        {10, 0, false}, {10, 1, true}, {10, 2, true}};

// A true-colour picture stored top row first or bottom row first, its file
// cut inside the row after the edge's whole rows: refused with that message,
// and when kept, the stored rows the picture's (opaque) over black.
template <class TDecoder>
void sExpectCutPicture(const TBytes &file, const char *message, const SPicture &pic, const SEdge &e, bool topFirst)
{
  TImage img = gfDecodeAs<TDecoder>(file);
  EXPECT_EQ(IMGE_Read, gImageError);
  EXPECT_STREQ(message, gImageErrorText);
  sExpectPlane(*img, e.kept, pic.mWidth, e.height, [&](int x, int y) {
    int stored = topFirst ? y : e.height - 1 - y;
    return stored < e.rows ? sPicPixel(pic, x, y, 255) : kBlack;
  });
}
} // namespace

// Plain BMP, 24 and 32 bits, stored bottom row first and top row first,
// cut halfway through the row after the whole ones.
TEST_F(PartialRows, PlainTrueColourBmp)
{
  const int width = 300;
  for (int bits : {24, 32})
    for (bool topDown : {false, true})
      for (const SEdge &e : kEdges) {
        SCOPED_TRACE(testing::Message() << bits << " bits, top down " << topDown << ", " << e.rows << " of "
                                        << e.height);
        SPicture pic = gfPatternPicture(width, e.height);
        TBytes file = gfWriteBMP(pic, bits, topDown);
        size_t stride = ((size_t)width * bits / 8 + 3) & ~(size_t)3;
        file.resize(sLe32(file, 10) + e.rows * stride + width * bits / 16);
        sExpectCutPicture<CImageBMP>(file, "BMP image data ends early", pic, e, topDown);
      }
}

// Plain 8-bit BMP: the indices of the rows there, 0 above them.
TEST_F(PartialRows, PlainEightBitBmp)
{
  const int width = 300;
  for (const SEdge &e : kEdges) {
    SCOPED_TRACE(testing::Message() << e.rows << " of " << e.height);
    TBytes indices((size_t)width * e.height), palette(16 * 3, 77);
    for (size_t i = 0; i < indices.size(); i++)
      indices[i] = (uint8_t)(1 + i % 13);
    TBytes file = gfWriteBMP8(width, e.height, indices, palette, false);
    file.resize(sLe32(file, 10) + (size_t)e.rows * width + width / 2);
    TImage img = gfDecodeAs<CImageBMP>(file);
    EXPECT_EQ(IMGE_Read, gImageError);
    EXPECT_STREQ("BMP image data ends early", gImageErrorText);
    ASSERT_EQ(e.kept, img->mIndices != nullptr);
    if (!img->mIndices)
      continue;
    for (int y = 0; y < e.height; y++)
      for (int x = 0; x < width; x++)
        ASSERT_EQ(e.height - 1 - y < e.rows ? indices[(size_t)y * width + x] : 0, img->mIndices[y * width + x])
            << x << "," << y;
  }
}

// Run-length BMP, 200 x 40 from the bottom, a run and an end of line a row:
// its data ending after some rows and a short run into the next, or its
// end-of-bitmap code coming after them (the picture ends there, when its
// runs fill a sixteenth of the pixels).
TEST_F(PartialRows, RunLengthBmp)
{
  const int width = 200, height = 40;
  for (bool endCode : {false, true})
    for (int rows : {2, 3, 4}) {
      SCOPED_TRACE(testing::Message() << (endCode ? "end of bitmap" : "cut") << " after " << rows);
      TBytes codes;
      for (int i = 0; i < rows; i++)
        codes.insert(codes.end(), {(uint8_t)width, (uint8_t)(10 + i), 0, 0});
      if (endCode)
        codes.insert(codes.end(), {0, 1});
      else
        codes.insert(codes.end(), {5, 99});
      TImage img = gfDecodeAs<CImageBMP>(gfClaimBmpRle8(width, height, codes));
      bool kept = rows >= 3;
      if (endCode && !kept) {
        EXPECT_EQ(IMGE_Read, gImageError);
        EXPECT_STREQ("BMP run-length codes fill 400 of its 200 x 40 pixels", gImageErrorText);
      } else if (endCode) {
        EXPECT_EQ(IMGE_None, gImageError) << gImageErrorText;
      } else {
        EXPECT_EQ(IMGE_Read, gImageError);
        EXPECT_STREQ("BMP image data ends early", gImageErrorText);
      }
      ASSERT_EQ(kept, img->mIndices != nullptr);
      if (!kept)
        continue;
      for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
          int fileRow = height - 1 - y;
          int want = fileRow < rows ? 10 + fileRow : !endCode && fileRow == rows && x < 5 ? 99 : 0;
          ASSERT_EQ(want, img->mIndices[y * width + x]) << x << "," << y;
        }
    }
}

// Plain Targa, bottom row first and top row first, cut halfway through the
// row after the whole ones.
TEST_F(PartialRows, PlainTarga)
{
  const int width = 300;
  for (bool topFirst : {false, true})
    for (const SEdge &e : kEdges) {
      SCOPED_TRACE(testing::Message() << "top first " << topFirst << ", " << e.rows << " of " << e.height);
      SPicture pic = gfPatternPicture(width, e.height);
      TBytes file = gfWriteTGA(pic, 24, false, topFirst);
      ASSERT_EQ(0, file[1]); // no colour map before the pixels
      file.resize(18 + file[0] + (size_t)e.rows * width * 3 + width * 3 / 2);
      sExpectCutPicture<CImageTGA>(file, "Targa image data ends early", pic, e, topFirst);
    }
}

// Four-way interleaved plain Targa, bottom row first: its rows stored
// 0, 4, 8, ... from the bottom, then 1, 5, ...; cut halfway through the row
// after the whole ones, those rows kept wherever they lie.
TEST_F(PartialRows, InterleavedTarga)
{
  const int width = 300, height = 40;
  std::vector<uint32_t> values((size_t)width * height);
  auto colour = [](int x, int y) { return gfRGBA(x & 255, y * 6, (x * y) & 255, 255); };
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      std::vector<uint8_t> c = colour(x, y);
      values[(size_t)y * width + x] = c[0] | c[1] << 8 | c[2] << 16 | 0xFF000000u;
    }
  std::vector<int> stored; // picture rows in the order they are stored
  for (int base = 0; base < 4; base++)
    for (int counter = base; counter < height; counter += 4)
      stored.push_back(height - 1 - counter);
  STgaSpec tga;
  tga.mBits = 24;
  tga.mInterleave = 2;
  TBytes whole = gfWriteTGA(tga, width, height, values);
  for (int rows : {2, 3, 4}) {
    SCOPED_TRACE(rows);
    TBytes file(whole.begin(), whole.begin() + 18 + (long)rows * width * 3 + width * 3 / 2);
    TImage img = gfDecodeAs<CImageTGA>(file);
    EXPECT_EQ(IMGE_Read, gImageError);
    EXPECT_STREQ("Targa image data ends early", gImageErrorText);
    sExpectPlane(*img, rows >= 3, width, height, [&](int x, int y) {
      bool there = false;
      for (int k = 0; k < rows; k++)
        there = there || stored[(size_t)k] == y;
      return there ? colour(x, y) : kBlack;
    });
  }
}

// Run-length Targa, 100 x 40 from the bottom, a raw packet a row, cut
// after some rows and 7 whole pixels of the next packet.
TEST_F(PartialRows, RunLengthTarga)
{
  const int width = 100, height = 40;
  SPicture pic = gfPatternPicture(width, height);
  for (int rows : {2, 3, 4}) {
    SCOPED_TRACE(rows);
    TBytes file = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, width, 0, height, 0, 24, 0};
    for (int i = 0; i <= rows; i++) {
      file.push_back(width - 1);
      for (int x = 0; x < (i < rows ? width : 7); x++) {
        std::vector<uint8_t> p = sPicPixel(pic, x, height - 1 - i);
        file.insert(file.end(), {p[2], p[1], p[0]});
      }
    }
    file.push_back(1); // a pixel's first byte
    TImage img = gfDecodeAs<CImageTGA>(file);
    EXPECT_EQ(IMGE_Read, gImageError);
    EXPECT_STREQ("Targa image data ends early", gImageErrorText);
    sExpectPlane(*img, rows >= 3, width, height, [&](int x, int y) {
      int stored = height - 1 - y;
      return stored < rows || (stored == rows && x < 7) ? sPicPixel(pic, x, y, 255) : kBlack;
    });
  }
}

// PNG, narrow and wide: its image data whole for some rows (or half the
// first), then its end.
TEST_F(PartialRows, Png)
{
  for (int width : {64, 3000})
    for (const SEdge &e : kEdges) {
      SCOPED_TRACE(testing::Message() << width << " wide, " << e.rows << " of " << e.height);
      TBytes raw;
      for (int y = 0; y < (e.rows ? e.rows : 1); y++) {
        raw.push_back(0);
        for (int x = 0; x < (e.rows ? width : width / 2); x++)
          raw.insert(raw.end(), {(uint8_t)(x * 3), (uint8_t)(y * 9 + 1), (uint8_t)(x ^ y)});
      }
      TImage img = gfDecodeAs<CImagePNG>(gfClaimPng(width, e.height, gfDeflate(raw)));
      EXPECT_EQ(IMGE_Read, gImageError);
      EXPECT_STREQ("damaged PNG image data", gImageErrorText);
      sExpectPlane(*img, e.kept, width, e.height, [&](int x, int y) {
        return y < e.rows ? gfRGBA(x * 3, y * 9 + 1, (x ^ y) & 255, 255) : kBlack;
      });
    }
}

// TIFF of one-row strips, grey: the strips from some row on past the end.
TEST_F(PartialRows, TiffOfOneRowStrips)
{
  using namespace claimfiles;
  const uint32_t width = 16, strips = 8 + 2 + 12 * 10 + 4;
  for (const SEdge &e : kEdges) {
    SCOPED_TRACE(testing::Message() << e.rows << " of " << e.height);
    const uint32_t height = (uint32_t)e.height, rows = (uint32_t)e.rows, data = strips + 8 * height;
    TBytes t = gfClaimTiffDirectory({{256, 4, 1, width},
                                     {257, 4, 1, height},
                                     {258, 3, 1, 8},
                                     {259, 3, 1, 1},
                                     {262, 3, 1, 1},
                                     {273, 4, height, strips},
                                     {277, 3, 1, 1},
                                     {278, 4, 1, 1},
                                     {279, 4, height, strips + 4 * height},
                                     {284, 3, 1, 1}});
    ASSERT_EQ(strips, t.size());
    for (uint32_t y = 0; y < height; y++)
      sPut32(t, y < rows ? data + y * width : 0x7F000000u + y * width);
    for (uint32_t y = 0; y < height; y++)
      sPut32(t, width);
    for (uint32_t y = 0; y < height; y++)
      for (uint32_t x = 0; x < width; x++)
        t.push_back((uint8_t)(y * 5 + x + 3));
    TImage img = gfDecodeAs<CImageTIF>(t);
    EXPECT_EQ(IMGE_Read, gImageError);
    EXPECT_EQ(0, strncmp(gImageErrorText, "TIFF image data missing: strip ", 31)) << gImageErrorText;
    sExpectPlane(*img, e.kept, (int)width, (int)height, [&](int x, int y) {
      int v = y * 5 + x + 3;
      return (uint32_t)y < rows ? gfRGBA(v, v, v, 255) : kBlack;
    });
  }
}

// GIF, 64 x 40, plain and interlaced, its codes 8 bits wide (a clear code
// before every 100 pixels, so each pixel is one byte): the file ends after
// some rows and 5 pixels of the next, inside its image data.
TEST_F(PartialRows, Gif)
{
  const int width = 64, height = 40;
  auto index = [](int x, int y) { return (x + y * 3) % 100; };
  for (bool interlaced : {false, true})
    for (int rows : {2, 3, 4}) {
      SCOPED_TRACE(testing::Message() << "interlaced " << interlaced << ", " << rows << " rows");
      // Rows in the order they are stored.
      std::vector<int> order;
      for (int pass = 0; pass < (interlaced ? 4 : 1); pass++) {
        static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
        for (int y = interlaced ? kStart[pass] : 0; y < height; y += interlaced ? kStep[pass] : 1)
          order.push_back(y);
      }
      TBytes codes;
      for (int n = 0; n < rows * width + 5; n++) {
        if (n % 100 == 0)
          codes.push_back(128); // clear
        codes.push_back((uint8_t)index(n % width, order[(size_t)(n / width)]));
      }
      TBytes gif = {'G', 'I', 'F', '8', '9', 'a', width, 0, height, 0, 0x86, 0, 0};
      for (int i = 0; i < 128; i++)
        gif.insert(gif.end(), {(uint8_t)(i * 2), (uint8_t)(255 - i), (uint8_t)(i + 60)});
      gif.insert(gif.end(), {',', 0, 0, 0, 0, width, 0, height, 0, (uint8_t)(interlaced ? 0x40 : 0), 7});
      for (size_t at = 0; at < codes.size(); at += 255) {
        size_t n = std::min<size_t>(255, codes.size() - at);
        gif.push_back((uint8_t)n);
        gif.insert(gif.end(), codes.begin() + (long)at, codes.begin() + (long)(at + n));
      }
      TImage img = gfDecodeAs<CImageGIF>(gif);
      EXPECT_EQ(IMGE_Read, gImageError);
      EXPECT_STREQ("GIF image data ends early", gImageErrorText);
      bool kept = rows >= 3;
      ASSERT_EQ(kept, img->mRGBA != nullptr);
      if (!kept)
        continue;
      for (int k = 0; k < height; k++)
        for (int x = 0; x < width; x++) {
          int y = order[(size_t)k], v = index(x, y);
          bool there = k < rows || (k == rows && x < 5);
          ASSERT_EQ(there ? gfRGBA(v * 2, 255 - v, v + 60, 0) : kBlack, gfPixel(*img, x, y)) << x << "," << y;
          if (there) {
            ASSERT_EQ(v, img->mIndices[y * width + x]) << x << "," << y;
          }
        }
    }
}

// Grey JPEG of 136 rows (9 needed), flat in every 8-row band, a restart
// marker after every row of blocks: cut just after the k-th marker, its
// first 8 k rows decoded. Cut anywhere, a progressive file decodes no row
// before its end; one without only its end marker keeps its rows.
TEST_F(PartialRows, Jpeg)
{
  const int width = 64, height = 136;
  TBytes samples((size_t)width * height);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++)
      samples[(size_t)y * width + x] = (uint8_t)(40 + (y / 8) * 9);
  TBytes file = gfWriteJPEG(width, height, 1, samples, 100, false, 1);
  std::vector<size_t> restarts; // the byte after each restart marker
  for (size_t p = 0; p + 1 < file.size(); p++)
    if (file[p] == 0xFF && file[p + 1] >= 0xD0 && file[p + 1] <= 0xD7)
      restarts.push_back(p + 2);
  ASSERT_EQ((size_t)height / 8 - 1, restarts.size());
  // The rows decoded within a step of their grey (the coding's rounding),
  // the rest opaque black; the band from unsure to rows either.
  auto expectRows = [&](const CImageFile &img, bool kept, int rows, int unsure = -1) {
    ASSERT_EQ(kept, img.mRGBA != nullptr);
    if (!kept)
      return;
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++) {
        std::vector<uint8_t> p = gfPixel(img, x, y);
        if (unsure >= 0 && y >= unsure && p == kBlack)
          continue;
        if (y >= rows) {
          ASSERT_EQ(kBlack, p) << x << "," << y;
          continue;
        }
        for (int c = 0; c < 3; c++)
          ASSERT_NEAR(40 + (y / 8) * 9, p[(size_t)c], 1) << x << "," << y;
        ASSERT_EQ(255, p[3]);
      }
  };
  for (int k : {1, 2, 3}) {
    SCOPED_TRACE(k);
    TBytes cut(file.begin(), file.begin() + (long)restarts[(size_t)k - 1]);
    TImage img = gfDecodeAs<CImageJPG>(cut);
    EXPECT_EQ(IMGE_Read, gImageError);
    EXPECT_EQ("JPEG data ends at byte " + std::to_string(cut.size()) + ", before its end-of-image marker",
              std::string(gImageErrorText));
    expectRows(*img, k >= 2, 8 * k);
    EXPECT_FALSE(gfProbe(cut));
  }
  // A restart marker of the wrong number: the data breaks off there.
  for (int k : {1, 2}) {
    SCOPED_TRACE(testing::Message() << "restart " << k << " misnumbered");
    TBytes bad = file;
    bad[restarts[(size_t)k - 1] - 1] = (uint8_t)(0xD0 + (k + 3) % 8);
    TImage img = gfDecodeAs<CImageJPG>(bad);
    EXPECT_EQ(IMGE_Read, gImageError);
    EXPECT_EQ("damaged JPEG image data after " + std::to_string(8 * k) + " of 136 rows", std::string(gImageErrorText));
    expectRows(*img, k >= 2, 8 * k);
  }
  // Without its end marker the decoder reads for more inside the last row
  // of blocks, which may go.
  TBytes noEnd(file.begin(), file.end() - 2);
  TImage img = gfDecodeAs<CImageJPG>(noEnd);
  EXPECT_EQ(IMGE_Read, gImageError);
  expectRows(*img, true, height, height - 8);
  EXPECT_FALSE(gfProbe(noEnd));
  TBytes progressive = gfWriteJPEG(width, height, 1, samples, 100, true);
  img = gfDecodeAs<CImageJPG>(TBytes(progressive.begin(), progressive.end() - 40));
  EXPECT_EQ(IMGE_Read, gImageError);
  EXPECT_FALSE(img->mRGBA);
  ASSERT_TRUE(gfProbe(file)) << gImageErrorText;
  ASSERT_TRUE(gfProbe(progressive)) << gImageErrorText;
}

// A PCX whose palette marker and palette are whole but whose image data is
// a byte short: refused, no picture.
TEST_F(PartialRows, PcxImageDataAByteShortIsRefused)
{
  TBytes indices(40 * 40), palette(768, 31);
  for (size_t i = 0; i < indices.size(); i++)
    indices[i] = (uint8_t)(i % 7 == 0 ? 200 : i % 3); // runs and single bytes
  TBytes whole = gfWritePCX(40, 40, indices, palette);
  ASSERT_TRUE(gfProbe(whole)) << gImageErrorText;
  TBytes shorter = whole;
  shorter.erase(shorter.end() - 770); // the last image byte, before the marker
  ASSERT_EQ(12, shorter[shorter.size() - 769]);
  TImage img = gfDecodeAs<CImagePCX>(shorter);
  EXPECT_EQ(IMGE_Read, gImageError);
  EXPECT_STREQ("PCX image data ends early", gImageErrorText);
  EXPECT_FALSE(gfProbe(shorter));
  EXPECT_EQ(IMGE_Read, gImageError);
  EXPECT_STREQ("PCX image data ends early", gImageErrorText);
}

// PNG of each kind the fast path decodes (RGB, grey, paletted, 16-bit)
// whose image data is sound and whose IDAT check sum alone is wrong: named
// by that check sum, the rows decoded kept for a look; with the sum right
// it is taken whole.
TEST_F(PartialRows, PngWhoseCheckSumAloneIsWrong)
{
  const int width = 9, height = 5;
  const struct
  {
    const char *what;
    int colorType, depth, channels;
  } kinds[] = {{"RGB", 2, 8, 3}, {"grey", 0, 8, 1}, {"paletted", 3, 8, 1}, {"16-bit RGB", 2, 16, 3},
               {"16-bit grey", 0, 16, 1}};
  for (const auto &k : kinds) {
    SCOPED_TRACE(k.what);
    SPngDesc desc;
    desc.mColorType = k.colorType;
    desc.mDepth = k.depth;
    for (int i = 0; i < 256; i++)
      desc.mPalette.insert(desc.mPalette.end(), {(uint8_t)i, (uint8_t)(255 - i), (uint8_t)(i / 2)});
    if (k.colorType != 3)
      desc.mPalette.clear();
    TBytes rows;
    std::vector<std::vector<uint8_t>> want;
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++) {
        uint8_t c[3] = {(uint8_t)(x * 25 + y), (uint8_t)(200 - y * 30), (uint8_t)(x * y * 5)};
        for (int ch = 0; ch < k.channels; ch++)
          for (int b = 0; b < k.depth / 8; b++)
            rows.push_back(b == 0 ? c[ch] : (uint8_t)0x5A); // 16-bit: the high byte first
        if (k.colorType == 3)
          want.push_back(gfRGBA(c[0], 255 - c[0], c[0] / 2, 255));
        else if (k.channels == 1)
          want.push_back(gfRGBA(c[0], c[0], c[0], 255));
        else
          want.push_back(gfRGBA(c[0], c[1], c[2], 255));
      }
    TBytes png = gfWritePNG(desc, width, height, rows);
    TImage good = gfProbe(png);
    ASSERT_TRUE(good) << gImageErrorText;
    for (int i = 0; i < width * height; i++)
      ASSERT_EQ(want[(size_t)i], gfPixel(*good, i % width, i / width)) << i;
    size_t at = 8;
    while (at + 8 <= png.size() && memcmp(&png[at + 4], "IDAT", 4))
      at += 12 + (size_t)(png[at] << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3]);
    ASSERT_LT(at + 8, png.size());
    size_t body = (size_t)(png[at] << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3]);
    TBytes bad = png;
    bad[at + 8 + body + 3] ^= 0x40;
    std::string message = "bad checksum in the PNG's IDAT chunk at byte " + std::to_string(at);
    EXPECT_FALSE(gfProbe(bad));
    EXPECT_EQ(IMGE_Read, gImageError);
    EXPECT_EQ(message, gImageErrorText);
    TImage img = gfDecodeAs<CImagePNG>(bad);
    EXPECT_EQ(IMGE_Read, gImageError);
    EXPECT_EQ(message, gImageErrorText);
    // The sum is tested once the chunk is read, before its last rows come
    // out: the rows decoded are the picture's, the rest opaque black.
    ASSERT_TRUE(img->mRGBA);
    int decoded = 0;
    while (decoded < height && gfPixel(*img, 0, decoded) == want[(size_t)decoded * width])
      decoded++;
    EXPECT_GE(decoded, 1);
    for (int i = 0; i < width * height; i++)
      ASSERT_EQ(i / width < decoded ? want[(size_t)i] : kBlack, gfPixel(*img, i % width, i / width)) << i;
  }
}

// The walk of a sequential scan's codes: every block of a whole file of any
// kind reached; a file cut after a restart marker reaches the rows before
// it; a frame claiming more blocks than its data codes reaches none; other
// codings are not walked.
TEST_F(PartialRows, JpegScanReach)
{
  TBytes ramp(37 * 23 * 4);
  for (size_t i = 0; i < ramp.size(); i++)
    ramp[i] = (uint8_t)(i * 5 + i / 37);
  TBytes flat((size_t)64 * 136, 90);
  TBytes restarted = gfWriteJPEG(64, 136, 1, flat, 90, false, 1), cut;
  for (size_t p = 0, seen = 0; p + 1 < restarted.size() && cut.empty(); p++)
    if (restarted[p] == 0xFF && restarted[p + 1] >= 0xD0 && restarted[p + 1] <= 0xD7 && ++seen == 3)
      cut.assign(restarted.begin(), restarted.begin() + (long)p + 2);
  TBytes colour((size_t)50 * 70 * 3);
  for (size_t i = 0; i < colour.size(); i++)
    colour[i] = (uint8_t)(i * 13 + i / 150);
  // Rows of blocks of 16 pixels, a restart after each: cut after the second.
  TBytes halved = gfWriteJPEG(50, 70, 3, colour, 85, false, 1, true), halvedCut;
  for (size_t p = 0, seen = 0; p + 1 < halved.size() && halvedCut.empty(); p++)
    if (halved[p] == 0xFF && halved[p + 1] >= 0xD0 && halved[p + 1] <= 0xD7 && ++seen == 2)
      halvedCut.assign(halved.begin(), halved.begin() + (long)p + 2);
  TBytes small = gfWriteJPEG(8, 8, 3, TBytes(8 * 8 * 3, 77));
  for (size_t p = 2; p + 9 < small.size(); p++)
    if (small[p] == 0xFF && small[p + 1] == 0xC0) {
      small[p + 6] = 16; // height, then width, 16
      small[p + 8] = 16;
      break;
    }
  const struct
  {
    const char *what;
    TBytes file;
    int scan, rows;
  } cases[] = {
      {"grey 13 x 2", gfWriteJPEG(13, 2, 1, TBytes(26, 50), 100), JSC_Whole, 0},
      {"colour 37 x 23", gfWriteJPEG(37, 23, 3, TBytes(ramp.begin(), ramp.begin() + 37 * 23 * 3)), JSC_Whole, 0},
      {"colour at quality 50", gfWriteJPEG(37, 23, 3, TBytes(ramp.begin(), ramp.begin() + 37 * 23 * 3), 50),
       JSC_Whole, 0},
      {"four channels", gfWriteJPEG(37, 23, 4, ramp, 90), JSC_Whole, 0},
      {"colour halved both ways", gfWriteJPEG(50, 70, 3, colour, 85, false, 0, true), JSC_Whole, 0},
      {"colour halved, restart markers", halved, JSC_Whole, 0},
      {"colour halved, cut after the second restart marker", halvedCut, JSC_Short, 32},
      {"restart markers", restarted, JSC_Whole, 0},
      {"progressive", gfWriteJPEG(37, 23, 1, TBytes(37 * 23, 70), 90, true), JSC_Unknown, 0},
      {"cut after the third restart marker", cut, JSC_Short, 24},
      {"8 x 8 of data in a 16 x 16 frame", small, JSC_Short, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.file.empty());
    int rows = -1;
    EXPECT_EQ(c.scan, gfJpegScanReach(c.file.data(), (int)c.file.size(), &rows));
    if (c.scan == JSC_Short) {
      EXPECT_EQ(c.rows, rows);
    }
  }
}
