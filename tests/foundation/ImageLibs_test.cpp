// PNG, JPEG and TIFF loaders (through their libraries) and the format probe.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <zlib.h>

#include "BinDir.h"
#include "ImageTest.h"
#include "PackWriter.h"
#include "PipeAndDeviceFiles.h"
#include "RunProgram.h"

namespace
{
// These empty fixtures add nothing to ImageTest. Their names only group the tests by loader, so a
// test filter such as Png.* picks one group.
class Png : public ImageTest
{
};
class Jpeg : public ImageTest
{
};
class Tiff : public ImageTest
{
};
class Probe : public ImageTest
{
};

// The decode tool of the build, run on files in a folder of the test's own.
class DecodeTool : public ImageTest
{
protected:
  // The base fixture is set up first. If the folder cannot be made, the fatal assertion leaves d
  // empty and the test body does not run, but TearDown still does.
  void SetUp() override
  {
    ImageTest::SetUp();
    // mkdtemp writes the final name over the six X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char dir[] = "/tmp/kor-dec-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    d = dir;
    tool = gfBinDir() + "/imgdecode";
  }
  void TearDown() override
  {
    // d is empty when SetUp failed to make the folder, and then there is no tree to remove.
    if (!d.empty()) {
      EXPECT_TRUE(gfRemoveTree(d));
    }
    ImageTest::TearDown();
  }
  // One imgdecode run.
  SProgramRun mfDecode(const SArgs &args) const { return gfRunProgram(SArgs{tool} + args); }
  // d is the test's folder and stays empty until it exists; tool is the full path of imgdecode,
  // put before the arguments of each run.
  std::string d, tool;
};

// Distance between two samples whichever is larger, for JPEG pixels, which come back near their
// source values and not equal to them.
int sDiff(int a, int b) { return a > b ? a - b : b - a; }
} // namespace

TEST_F(Png, ColourTypesAndDepths)
{
  SPicture pic = gfPatternPicture(6, 4, true);
  TImage img = gfProbe(gfWritePNG(pic));
  ASSERT_TRUE(img);
  EXPECT_EQ(img->mFormat, EIF_PNG);
  EXPECT_EQ(img->mBits, 32);
  EXPECT_TRUE(gfSamePixels(img.get(), pic));

  // RGB without alpha: opaque, 24 bits.
  SPngDesc rgb;
  // Colour type 2 is RGB, so the loop below drops every fourth byte: 24 pixels give 72 bytes, 18
  // to a row.
  rgb.mColorType = 2;
  TBytes rows;
  for (size_t i = 0; i < pic.mRGBA.size(); i += 4)
    rows.insert(rows.end(), pic.mRGBA.begin() + i, pic.mRGBA.begin() + i + 3);
  img = gfProbe(gfWritePNG(rgb, 6, 4, rows));
  ASSERT_TRUE(img);
  EXPECT_EQ(img->mBits, 24);
  // A file without alpha has to load with alpha 255, so the wanted picture keeps the pattern's
  // colours and loses its alpha.
  SPicture opaque = pic;
  for (size_t i = 3; i < opaque.mRGBA.size(); i += 4)
    opaque.mRGBA[i] = 255;
  EXPECT_TRUE(gfSamePixels(img.get(), opaque));
  // The same, interlaced and at 16 bits a channel.
  rgb.mInterlaced = true;
  EXPECT_TRUE(gfSamePixels(gfProbe(gfWritePNG(rgb, 6, 4, rows)).get(), opaque));
  SPngDesc deep = rgb;
  deep.mDepth = 16;
  deep.mInterlaced = false;
  TBytes rows16;
  // PNG stores 16-bit samples high byte first. The low byte is the complement, so the test tells
  // taking the high byte from rounding: 10 becomes 0x0AF5, which is 10 by its high byte but 11
  // when scaled and rounded to 8 bits.
  for (uint8_t v : rows)
    rows16.insert(rows16.end(), {v, (uint8_t)(255 - v)});
  EXPECT_TRUE(gfSamePixels(gfProbe(gfWritePNG(deep, 6, 4, rows16)).get(), opaque));
}

namespace
{
// The PNG's chunks rewritten: its image data's zlib stream given to f, and
// the result laid out again in IDAT chunks of at most piece bytes, each
// with its check sum.
TBytes sReframeIdat(const TBytes &png, size_t piece, void (*f)(TBytes &))
{
  // Reads a big-endian 32-bit number. The first byte is widened to unsigned before its shift
  // because a promoted int would overflow from 0x80 on.
  auto big = [](const uint8_t *p) { return (uint32_t)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]; };
  // head starts with the 8 signature bytes and collects the chunks before the image data, stream
  // the joined IDAT bodies, and tail the chunks after them.
  TBytes head(png.begin(), png.begin() + 8), stream, tail;
  // A chunk is 12 bytes plus its body: length, name and check sum take 4 each. The lengths are
  // used as read, so png has to be a well-formed file.
  for (size_t at = 8; at + 12 <= png.size();) {
    uint32_t n = big(&png[at]);
    // Only the body is taken from an IDAT chunk. Other chunks are copied whole, and an empty
    // stream means that no image data has been met yet, which decides between head and tail.
    if (!memcmp(&png[at + 4], "IDAT", 4))
      stream.insert(stream.end(), png.begin() + (long)at + 8, png.begin() + (long)at + 8 + n);
    else
      (stream.empty() ? head : tail)
          .insert((stream.empty() ? head : tail).end(), png.begin() + (long)at,
                  png.begin() + (long)at + 12 + n);
    at += 12 + n;
  }
  // f runs before the stream is split, so the chunk check sums computed below are right for the
  // changed bytes and only the zlib stream itself can be wrong.
  f(stream);
  // The last chunk takes what is left: a stream of 20 bytes in pieces of 7 gives chunks of 7, 7
  // and 6.
  for (size_t from = 0; from < stream.size(); from += piece) {
    size_t n = std::min(piece, stream.size() - from);
    TBytes chunk = {
        (uint8_t)(n >> 24), (uint8_t)(n >> 16), (uint8_t)(n >> 8), (uint8_t)n, 'I', 'D', 'A', 'T'};
    chunk.insert(chunk.end(), stream.begin() + (long)from, stream.begin() + (long)(from + n));
    // A chunk's check sum covers its name and body but not its length, hence the start at byte 4
    // and the count of n + 4.
    uint32_t crc = (uint32_t)crc32(crc32(0L, nullptr, 0), chunk.data() + 4, (uInt)(n + 4));
    chunk.insert(chunk.end(),
                 {(uint8_t)(crc >> 24), (uint8_t)(crc >> 16), (uint8_t)(crc >> 8), (uint8_t)crc});
    head.insert(head.end(), chunk.begin(), chunk.end());
  }
  // The chunks from after the image data, IEND among them, have to follow the new IDAT chunks.
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}
} // namespace

// However its image data is laid out, a sound file gives its pixels: in one
// chunk or many, with a wrong sum of the inflated rows (which only the
// chunks' own sums guard), for every kind of row.
TEST_F(Png, ImageDataInAnyLayoutGivesThePixels)
{
  SPicture pic = gfPatternPicture(37, 23, true);
  SPicture opaque = pic;
  for (size_t i = 3; i < opaque.mRGBA.size(); i += 4)
    opaque.mRGBA[i] = 255;
  TBytes rgbRows, greyRows;
  for (size_t i = 0; i < pic.mRGBA.size(); i += 4) {
    rgbRows.insert(rgbRows.end(), pic.mRGBA.begin() + (long)i, pic.mRGBA.begin() + (long)i + 3);
    greyRows.push_back(pic.mRGBA[i]);
  }
  // The grey file stores the red sample of each pixel, so the wanted picture repeats red in all
  // three colours. It starts from the opaque copy and so has alpha 255.
  SPicture grey = opaque;
  for (size_t i = 0; i < grey.mRGBA.size(); i += 4)
    grey.mRGBA[i + 1] = grey.mRGBA[i + 2] = grey.mRGBA[i];
  SPngDesc rgb, g;
  rgb.mColorType = 2;
  g.mColorType = 0;
  // Each kind points to the picture it must decode to; those pictures are locals above and outlive
  // the table.
  const struct
  {
    const char *what;
    TBytes file;
    const SPicture *want;
  } kinds[] = {
      {"RGBA", gfWritePNG(pic), &pic},
      {"RGB", gfWritePNG(rgb, 37, 23, rgbRows), &opaque},
      {"grey", gfWritePNG(g, 37, 23, greyRows), &grey},
  };
  // The last four bytes of a zlib stream are its Adler-32 sum, so changing the last byte or the
  // third from the end spoils that sum and leaves the compressed rows whole. A piece of 1 << 20 is
  // meant to exceed the stream, giving a single chunk.
  const struct
  {
    const char *what;
    size_t piece;
    void (*f)(TBytes &);
  } layouts[] = {
      {"one chunk", 1u << 20, [](TBytes &) {}},
      {"chunks of 7 bytes", 7, [](TBytes &) {}},
      {"a wrong sum of the rows", 1u << 20, [](TBytes &z) { z.back() ^= 0x5A; }},
      {"a wrong sum, in chunks of 50 bytes", 50, [](TBytes &z) { z[z.size() - 3] ^= 0x01; }},
  };
  // Each kind is tried in each layout, 12 files in all.
  for (const auto &k : kinds)
    for (const auto &l : layouts) {
      TImage img = gfProbe(sReframeIdat(k.file, l.piece, l.f));
      ASSERT_TRUE(img) << k.what << ", " << l.what;
      // The error state is checked as well as the pixels: a wrong sum of the rows must not be
      // reported beside a good picture.
      EXPECT_EQ(gImageError, IMGE_None) << k.what << ", " << l.what;
      EXPECT_TRUE(gfSamePixels(img.get(), *k.want)) << k.what << ", " << l.what;
    }
}

namespace
{
// A PNG whose rows use the five filters in turn (row y filter y % 5), made
// here from the samples; the pixels come back as the samples were.
TBytes sFilteredPng(int w, int h, int colorType, int depth, const TBytes &samples)
{
  // Samples per pixel by PNG colour type: 2 is RGB, 6 is RGBA, 4 is grey with alpha, and the
  // remaining case is one sample.
  const int channels = colorType == 2 ? 3 : colorType == 6 ? 4 : colorType == 4 ? 2 : 1;
  // n is the bytes in a row and bpp how far back the filters look for the pixel to the left, at
  // least 1. For 97 pixels of 16-bit RGB, n is 582 and bpp is 6.
  const size_t n = (size_t)w * channels * depth / 8, bpp = (size_t)std::max(1, channels * depth / 8);
  TBytes data;
  for (int y = 0; y < h; y++) {
    // The first row has no row above it; up is null there and the filters count those neighbours
    // as 0.
    const uint8_t *row = &samples[y * n], *up = y ? row - n : nullptr;
    const int f = y % 5;
    // Each row is led by its filter number, so the data to compress holds n + 1 bytes a row.
    data.push_back((uint8_t)f);
    for (size_t i = 0; i < n; i++) {
      // a is the byte to the left, b the one above and c the one above left, each 0 outside the
      // picture. They come from the plain samples, not the filtered ones, because a decoder has
      // already restored these bytes when it undoes the filter.
      int a = i >= bpp ? row[i - bpp] : 0, b = up ? up[i] : 0, c = up && i >= bpp ? up[i - bpp] : 0;
      // The Paeth predictor picks the neighbour nearest to a + b - c, with ties going to a, then
      // b. With a = 10, b = 20 and c = 12 the estimate is 18 and the distances are 8, 2 and 6, so
      // b is chosen.
      int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
      int paeth = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      // Indexed by filter number: none, left, up, average of left and up, Paeth.
      const int pred[5] = {0, a, b, (a + b) / 2, paeth};
      // The difference wraps modulo 256. A sample of 5 predicted as 10 is stored as 251, and
      // adding 10 back gives 261, which is 5 in a byte.
      data.push_back((uint8_t)(row[i] - pred[f]));
    }
  }
  // size goes in as the room available and comes out as the length written, so the buffer is cut
  // to it afterwards; without that the chunk would carry trailing bytes.
  uLongf size = compressBound((uLong)data.size());
  TBytes z(size);
  compress2(z.data(), &size, data.data(), (uLong)data.size(), 9);
  z.resize(size);
  // Appends one chunk to out. Its start is noted first because out already holds earlier chunks,
  // and the check sum is taken over name and body before it is appended itself.
  auto chunk = [](TBytes &out, const char *type, const TBytes &body) {
    size_t at = out.size();
    const uint32_t len = (uint32_t)body.size();
    out.insert(out.end(), {(uint8_t)(len >> 24), (uint8_t)(len >> 16), (uint8_t)(len >> 8), (uint8_t)len});
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    uint32_t crc = (uint32_t)crc32(crc32(0L, nullptr, 0), &out[at + 4], (uInt)(len + 4));
    out.insert(out.end(), {(uint8_t)(crc >> 24), (uint8_t)(crc >> 16), (uint8_t)(crc >> 8), (uint8_t)crc});
  };
  TBytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // Width and height are 4 bytes each with the upper two fixed at 0, so sides up to 65535 can be
  // written. The last three zeros are the compression method, the filter method and no
  // interlacing.
  TBytes ihdr = {0,
                 0,
                 (uint8_t)(w >> 8),
                 (uint8_t)w,
                 0,
                 0,
                 (uint8_t)(h >> 8),
                 (uint8_t)h,
                 (uint8_t)depth,
                 (uint8_t)colorType,
                 0,
                 0,
                 0};
  // The format wants IHDR first and IEND last; IEND has an empty body and takes 12 bytes.
  chunk(png, "IHDR", ihdr);
  chunk(png, "IDAT", z);
  chunk(png, "IEND", {});
  return png;
}
} // namespace

TEST_F(Png, EveryRowFilterIsUndone)
{
  const struct
  {
    const char *what;
    int colorType, depth, channels;
  } kinds[] = {
      {"RGB", 2, 8, 3},           {"grey", 0, 8, 1}, {"grey and alpha", 4, 8, 2}, {"grey, 16 bits", 0, 16, 1},
      {"RGB, 16 bits", 2, 16, 3}, {"RGBA", 6, 8, 4}};
  // With 31 rows each of the five filters is used at least six times, beyond the first row, where
  // everything above counts as 0.
  const int w = 97, h = 31;
  for (const auto &k : kinds) {
    const size_t n = (size_t)w * k.channels * k.depth / 8;
    TBytes samples(n * h);
    for (int y = 0; y < h; y++)
      for (size_t i = 0; i < n; i++)
        samples[y * n + i] = (uint8_t)(i * 3 + y * 5 + (i * 7 + y * 13) % 11);
    // The pattern only gives the picture its size here: each pixel is overwritten in the loop
    // below.
    SPicture want = gfPatternPicture(w, h);
    // v takes the first byte of each sample, which is the high byte at 16 bits. In 16-bit RGB the
    // blue of pixel 1 is sample 5 and so byte 10.
    for (int p = 0; p < w * h; p++) {
      uint8_t v[4];
      for (int c = 0; c < k.channels; c++)
        v[c] = samples[((size_t)p * k.channels + c) * (k.depth / 8)];
      uint8_t *q = &want.mRGBA[4 * (size_t)p];
      q[0] = v[0];
      q[1] = k.channels >= 3 ? v[1] : v[0];
      q[2] = k.channels >= 3 ? v[2] : v[0];
      // Alpha is the fourth sample of RGBA or the second of grey with alpha; kinds without alpha
      // must come back as 255.
      q[3] = k.channels == 4 ? v[3] : k.channels == 2 ? v[1] : 255;
    }
    TImage img = gfProbe(sFilteredPng(w, h, k.colorType, k.depth, samples));
    ASSERT_TRUE(img) << k.what;
    EXPECT_TRUE(gfSamePixels(img.get(), want)) << k.what;
  }
}

TEST_F(Png, PaletteTransparencyAndGrey)
{
  SPngDesc pal;
  pal.mColorType = 3;
  // Two bits an index puts four pixels in one byte, the leftmost in the highest bits: 0x1B is 00
  // 01 10 11.
  pal.mDepth = 2;
  pal.mPalette = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9};
  // Three alpha values for four colours, so the last index tests what happens past the end of the
  // list.
  pal.mTrns = {0, 128, 255};
  TImage img = gfProbe(gfWritePNG(pal, 4, 1, {0x1B})); // indices 0, 1, 2, 3
  ASSERT_TRUE(img);
  // The transparency entries make a paletted picture count as one with alpha, hence 32 bits and
  // not 24.
  EXPECT_EQ(img->mBits, 32);
  EXPECT_EQ(gfPixel(*img, 0, 0), gfRGBA(255, 0, 0, 0));
  EXPECT_EQ(gfPixel(*img, 1, 0), gfRGBA(0, 255, 0, 128));
  EXPECT_EQ(gfPixel(*img, 2, 0), gfRGBA(0, 0, 255, 255));
  EXPECT_EQ(gfPixel(*img, 3, 0), gfRGBA(9, 9, 9, 255)); // past the tRNS entries: opaque

  SPngDesc grey;
  grey.mColorType = 0;
  grey.mDepth = 1;
  // At one bit a pixel 0xAA is 10101010, read from the high bit. A set bit is white, so the even
  // columns are white and the odd ones black.
  img = gfProbe(gfWritePNG(grey, 8, 1, {0xAA}));
  ASSERT_TRUE(img);
  EXPECT_EQ(img->mBits, 24);
  for (int x = 0; x < 8; x++)
    EXPECT_EQ(gfPixel(*img, x, 0), x % 2 ? gfRGBA(0, 0, 0, 255) : gfRGBA(255, 255, 255, 255)) << x;
  SPngDesc ga;
  ga.mColorType = 4;
  // Each pixel is a grey and an alpha byte, so the second pixel is grey 30 with alpha 40.
  img = gfProbe(gfWritePNG(ga, 2, 1, {10, 20, 30, 40}));
  ASSERT_TRUE(img);
  EXPECT_EQ(gfPixel(*img, 1, 0), gfRGBA(30, 30, 30, 40));
}

TEST_F(Png, GammaOfTheFileIsApplied)
{
  SPngDesc g;
  g.mColorType = 2;
  g.mGamma = 1.0 / 2.2; // what the screen expects: values pass unchanged
  TImage img = gfProbe(gfWritePNG(g, 1, 1, {128, 64, 200}));
  ASSERT_TRUE(img);
  EXPECT_EQ(gfPixel(*img, 0, 0), gfRGBA(128, 64, 200, 255));
  // A linear 128 shown on a 2.2 screen is 255 * (128 / 255)^(1 / 2.2), about 186. The limit of 170
  // leaves room for rounding while still ruling out an unchanged 128.
  g.mGamma = 1.0; // linear data brightened for a 2.2 screen
  img = gfProbe(gfWritePNG(g, 1, 1, {128, 64, 200}));
  ASSERT_TRUE(img);
  EXPECT_GT(gfPixel(*img, 0, 0)[0], 170);
}

// The check sum of the chunk at this offset made right again.
TBytes sMendCrc(TBytes b, size_t chunk)
{
  // b is a copy, so the caller's bytes stay as they were. chunk is the offset of the length field,
  // and the length there must still be right because it decides what is summed and where the sum
  // goes.
  uint32_t n = (uint32_t)b[chunk] << 24 | b[chunk + 1] << 16 | b[chunk + 2] << 8 | b[chunk + 3];
  uint32_t crc = (uint32_t)crc32(0L, &b[chunk + 4], n + 4);
  // The sum is stored high byte first, straight after the 8 header bytes and the n bytes of body.
  for (int i = 0; i < 4; i++)
    b[chunk + 8 + n + i] = (uint8_t)(crc >> (24 - 8 * i));
  return b;
}

// A damaged PNG ends the probe at once, named by what is wrong with it.
TEST_F(Png, DamagedFilesEndTheProbeByTheirCause)
{
  TBytes good = gfWritePNG(gfPatternPicture(9, 9, true));
  // Signature 0-7, IHDR 8-32, one IDAT from 33, IEND the last 12 bytes.
  ASSERT_EQ(0, memcmp(&good[37], "IDAT", 4));
  // IEND has no body, so its 12 bytes start at n - 12; the cuts below are placed from there.
  const int n = (int)good.size(), iend = n - 12;
  ASSERT_EQ(0, memcmp(&good[iend + 4], "IEND", 4));
  auto cut = [&](int at) { return TBytes(good.begin(), good.begin() + at); };
  // Changes bits of one byte in a fresh copy, so each case carries a single fault.
  auto flip = [&](int at, uint8_t bits) {
    TBytes b = good;
    b[at] ^= bits;
    return b;
  };
  // The offsets follow from IDAT starting at 33: its length is at 33 to 36, its name at 37 to 40
  // and its body from 41. Byte 17 lies in IHDR's width. Cutting 30 bytes removes IEND's 12, the
  // IDAT sum's 4 and 14 bytes of image data. The last case spoils the second byte of the zlib
  // header and then mends the sum, so only inflating can find the damage.
  const struct
  {
    const char *what;
    TBytes file;
    std::string message;
  } cases[] = {
      {"cut by one byte", cut(n - 1),
       "PNG file cut short at byte " + std::to_string(n - 1) + ", inside its IEND chunk at byte " + std::to_string(iend)},
      {"cut inside the image data", cut(n - 30),
       "PNG file cut short at byte " + std::to_string(n - 30) + ", inside its IDAT chunk at byte 33"},
      {"cut before IEND", cut(iend), "PNG file cut short at byte " + std::to_string(iend) + ", before its IEND chunk"},
      {"cut inside IEND's header", cut(iend + 5),
       "PNG file cut short at byte " + std::to_string(iend + 5) + ", inside a chunk header at byte " + std::to_string(iend)},
      {"a byte of the image data flipped", flip(45, 0x10), "bad checksum in the PNG's IDAT chunk at byte 33"},
      {"a byte of the width flipped", flip(17, 0x01), "bad checksum in the PNG's IHDR chunk at byte 8"},
      {"a byte of a chunk name flipped", flip(40, 0xFF), "bad PNG chunk name at byte 37"},
      {"a chunk length past 2^31", flip(33, 0x80), "bad PNG chunk length at byte 33"},
      {"image data damaged under a sound check sum", sMendCrc(flip(42, 0xFF), 33), "damaged PNG image data"},
  };
  for (const auto &c : cases) {
    EXPECT_FALSE(gfProbe(c.file)) << c.what;
    // The error has to stay a read error: had later loaders been asked, they could have replaced
    // it with their own refusal.
    EXPECT_EQ(gImageError, IMGE_Read) << c.what;
    EXPECT_EQ(std::string(gImageErrorText), c.message) << c.what;
  }
  // Not a signature: the next loaders are asked.
  TBytes sig = good;
  sig[1] = 'Q';
  // gfDecodeAs goes to this one loader, so the error text checked is its own and not that of a
  // loader asked later.
  gfDecodeAs<CImagePNG>(sig);
  EXPECT_EQ(gImageError, IMGE_NotFormat);
  EXPECT_STREQ(gImageErrorText, "Not a PNG file");
  // Seven bytes of signature are no PNG.
  gfDecodeAs<CImagePNG>(TBytes(good.begin(), good.begin() + 7));
  EXPECT_EQ(gImageError, IMGE_NotFormat);
  gfCheckTruncations(good, 5);
}

// A PNG cut inside its image data keeps the rows that arrived, the rest
// opaque black, for the decode tool to show; the probe still refuses it.
// With alpha and without (whose rows are widened to RGBA as they come).
TEST_F(Png, CutFileKeepsTheRowsThatArrived)
{
  // The colours are hashed into noise so that they compress poorly and the file's bytes spread
  // about evenly over the rows. In a repeating picture, half the file could hold almost any number
  // of rows. Alpha is a plain ramp from 0 to 252.
  SPicture pic = gfPaintPicture(64, 64, [](int x, int y, uint8_t *p) {
    uint32_t h = (uint32_t)(x * 7919 + y * 104729 + x * y * 31) * 2654435761u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    p[0] = (uint8_t)(h >> 24);
    p[1] = (uint8_t)(h >> 16);
    p[2] = (uint8_t)(h >> 8);
    p[3] = (uint8_t)(x * 4);
  });
  // Colour type 6 stores four bytes a pixel and type 2 three, which takes the loader through its
  // paths with and without alpha.
  for (bool alpha : {true, false}) {
    SPngDesc desc;
    desc.mColorType = alpha ? 6 : 2;
    TBytes rows;
    for (size_t i = 0; i < pic.mRGBA.size(); i += 4)
      rows.insert(rows.end(), pic.mRGBA.begin() + (long)i, pic.mRGBA.begin() + (long)i + (alpha ? 4 : 3));
    SPicture want = pic;
    if (!alpha)
      for (size_t i = 3; i < want.mRGBA.size(); i += 4)
        want.mRGBA[i] = 255;
    TBytes good = gfWritePNG(desc, 64, 64, rows);
    EXPECT_TRUE(gfSamePixels(gfProbe(good).get(), want)) << alpha;
    TBytes cut(good.begin(), good.begin() + (long)good.size() / 2);
    TImage img = gfDecodeAs<CImagePNG>(cut);
    EXPECT_EQ(gImageError, IMGE_Read);
    // The image object is there even after the read error, and its plane holds what was decoded.
    ASSERT_TRUE(img->mRGBA);
    // Counts the leading rows that match exactly, at 64 * 4 = 256 bytes each.
    int whole = 0;
    while (whole < 64 && !memcmp(img->mRGBA + whole * 256, &want.mRGBA[(size_t)whole * 256], 256))
      whole++;
    // Half the file should hold roughly half of the 64 rows; the wide limits avoid depending on
    // how well the rows compress.
    EXPECT_GT(whole, 10) << alpha;
    EXPECT_LT(whole, 60) << alpha;
    // Starts one past the first row that differs, since that row may have arrived in part and is
    // then neither the picture's nor plain black.
    for (int y = whole + 1; y < 64; y++)
      for (int x = 0; x < 64; x++)
        ASSERT_EQ(gfPixel(*img, x, y), gfRGBA(0, 0, 0, 255)) << x << "," << y << " " << alpha;
  }
}

TEST_F(Jpeg, GreyAndColourFiles)
{
  // Grey, 13 pixels wide: rows padded to 40 bytes of RGB in the library's buffer.
  TBytes grey(13 * 2);
  for (size_t i = 0; i < grey.size(); i++)
    grey[i] = (uint8_t)(i * 9);
  TImage img = gfProbe(gfWriteJPEG(13, 2, 1, grey, 100));
  ASSERT_TRUE(img) << gImageErrorText;
  EXPECT_EQ(img->mFormat, EIF_JPG);
  EXPECT_EQ(img->mBits, 24);
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 13; x++) {
      auto p = gfPixel(*img, x, y);
      EXPECT_EQ(p[0], p[1]);
      EXPECT_EQ(p[1], p[2]);
      EXPECT_EQ(p[3], 255);
      // Neighbouring samples in a row are 9 apart, so a tolerance of 3 allows for JPEG rounding
      // but not for a pixel read from the column beside it.
      EXPECT_LE(sDiff(p[0], grey[y * 13 + x]), 3) << x << "," << y;
    }
  // Colour: flat blocks come back close to their colours.
  TBytes rgb;
  // Red changes at column 8 and green at row 8, so each 8 x 8 block is one flat colour and loses
  // little in coding.
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++)
      rgb.insert(rgb.end(), {(uint8_t)(x < 8 ? 220 : 20), (uint8_t)(y < 8 ? 30 : 200), 90});
  img = gfProbe(gfWriteJPEG(16, 16, 3, rgb, 100));
  ASSERT_TRUE(img);
  // Each check looks at a different channel and block, so swapped channels fail: at 2,2 the
  // samples are 220, 30 and 90, far more than 6 apart.
  EXPECT_LE(sDiff(gfPixel(*img, 2, 2)[0], 220), 6);
  EXPECT_LE(sDiff(gfPixel(*img, 12, 12)[1], 200), 6);
  EXPECT_LE(sDiff(gfPixel(*img, 12, 2)[2], 90), 6);
  EXPECT_EQ(gfPixel(*img, 12, 2)[3], 255);
}

TEST_F(Jpeg, FourChannelFilesBecomeOpaqueRGBA)
{
  // Stored inverted, as the Adobe marker the writer adds says (255: no ink):
  // full magenta and yellow, no cyan or black is red.
  TBytes cmyk(8 * 8 * 4);
  for (size_t i = 0; i < cmyk.size(); i += 4) {
    cmyk[i] = 255;
    cmyk[i + 1] = 0;
    cmyk[i + 2] = 0;
    cmyk[i + 3] = 255;
  }
  TImage img = gfProbe(gfWriteJPEG(8, 8, 4, cmyk, 100));
  ASSERT_TRUE(img) << gImageErrorText;
  // Four stored channels give 32 bits although the picture is opaque; the alpha check below shows
  // that the black channel has not ended up as alpha.
  EXPECT_EQ(img->mBits, 32);
  auto p = gfPixel(*img, 3, 3);
  EXPECT_GE(p[0], 245); // red
  EXPECT_LE(p[1], 10);
  EXPECT_EQ(p[3], 255);
}

TEST_F(Jpeg, BrokenFilesArePassedOn)
{
  TBytes good = gfWriteJPEG(8, 8, 1, TBytes(64, 100));
  TBytes header = {0xFF, 0xD8, 0xFF, 0xD9}; // start and end of image, nothing between
  // The JPEG loader is called alone first so that its own text can be checked; the probe below
  // carries on to other loaders after the same refusal.
  gfDecodeAs<CImageJPG>(header);
  EXPECT_EQ(gImageError, IMGE_NotFormat);
  EXPECT_STREQ(gImageErrorText, "Cannot read JPEG file header");
  EXPECT_FALSE(gfProbe(header));
  EXPECT_EQ(gImageError, IMGE_NotFormat); // Targa and TIFF refused it too
  gfCheckTruncations(good, 3);
}

TEST_F(Tiff, TopRowFirstWithAlpha)
{
  // Width and height differ, so swapped sides or rows in the wrong order would show.
  SPicture pic = gfPatternPicture(3, 5, true);
  TImage img = gfProbe(gfWriteTIFF(pic, true));
  ASSERT_TRUE(img) << gImageErrorText;
  EXPECT_EQ(img->mFormat, EIF_TIF);
  EXPECT_TRUE(gfSamePixels(img.get(), pic));
  SPicture rgb = gfPatternPicture(4, 2, false);
  EXPECT_TRUE(gfSamePixels(gfProbe(gfWriteTIFF(rgb, false)).get(), rgb));
}

// Unassociated alpha, as most writers store it, comes back as stored:
// half-transparent red stays 255, 0, 0, 128.
TEST_F(Tiff, UnassociatedAlphaKeepsTheStoredColour)
{
  SPicture pic;
  pic.mWidth = 3;
  pic.mHeight = 1;
  // Low alphas show whether the colour was multiplied on the way: 200 at alpha 1 would fall to 1
  // or 0 and could not be brought back, and at alpha 0 the colour would be lost altogether.
  pic.mRGBA = {255, 0, 0, 128, 10, 200, 30, 1, 90, 80, 70, 0};
  // The stored colour has to come back under both settings of the writer's alpha flag.
  for (bool unassociated : {true, false}) {
    SCOPED_TRACE(unassociated);
    TImage img = gfProbe(gfWriteTIFF(pic, true, unassociated));
    EXPECT_TRUE(gfSamePixels(img.get(), pic));
  }
}

TEST_F(Tiff, DecodedFromTheDataNotTheLastPath)
{
  // The two pictures differ in size, so decoding the wrong one cannot pass as the right one.
  SPicture a = gfPatternPicture(2, 2), b = gfPatternPicture(3, 1);
  char path[] = "/tmp/kor-tif-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // Only the unique name is needed; the bytes are written through the path below.
  close(fd);
  ASSERT_TRUE(gfWriteFileBytes(path, gfWriteTIFF(a, false)));
  TImage fromFile(gfImageLoad(path));
  EXPECT_TRUE(gfSamePixels(fromFile.get(), a));
  // The path of the first file is still set when the second picture is decoded from memory. A
  // loader that reopened that path would return the 2 x 2 picture, not the 3 x 1 one.
  EXPECT_STREQ(gImagePath, path);
  EXPECT_TRUE(gfSamePixels(gfProbe(gfWriteTIFF(b, false)).get(), b));
  unlink(path);
}

TEST_F(Tiff, UndecodableDataIsAReadError)
{
  TBytes good = gfWriteTIFF(gfPatternPicture(8, 8), false);
  // Make the photometric tag (262, a short) "separated" with three samples:
  // the file opens, the RGBA reader cannot turn it into pixels.
  TBytes bad = good;
  // A little-endian TIFF keeps the offset of its first directory in bytes 4 to 7; the directory
  // opens with a 2-byte count of entries.
  uint32_t ifd = bad[4] | bad[5] << 8 | bad[6] << 16 | (uint32_t)bad[7] << 24;
  int entries = bad[ifd] | bad[ifd + 1] << 8;
  bool found = false;
  for (int i = 0; i < entries; i++) {
    // An entry is 12 bytes: tag 2, type 2, count 4 and value 4. Tag 262 is 0x0106, stored as 06
    // 01, and its single short lies in the entry itself at byte 8.
    size_t e = ifd + 2 + 12 * i;
    if (bad[e] == 0x06 && bad[e + 1] == 0x01) {
      bad[e + 8] = 5;
      bad[e + 9] = 0;
      found = true;
    }
  }
  // Without this a writer that left the tag out would hand the probe an undamaged file.
  ASSERT_TRUE(found);
  EXPECT_FALSE(gfProbe(bad));
  EXPECT_EQ(gImageError, IMGE_Read);
  EXPECT_STREQ(gImageErrorText, "Cannot read TIFF image data");
  gfCheckTruncations(good, 4);
}

// A TIFF that lost data fails by its cause, the probe going no further.
TEST_F(Tiff, DamagedFilesFailByTheirCause)
{
  TBytes good = gfWriteTIFF(gfPatternPicture(16, 16), false);
  // Reads n bytes as a little-endian number, from the highest down: 34 12 gives 0x1234.
  auto get = [&](const TBytes &b, size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; i--)
      v = v << 8 | b[at + (size_t)i];
    return v;
  };
  uint32_t ifd = get(good, 4, 4);
  const size_t cut95 = good.size() * 95 / 100;
  // The directory follows the pixels, and 95% of the file ends inside it.
  ASSERT_LT(ifd, cut95);
  // The directory is 2 bytes of count and 12 for each entry. These two checks pin the cut inside
  // it, as the message expected below says.
  ASSERT_GT(ifd + 2 + 12 * get(good, ifd, 2), cut95);
  // The first strip's byte count (tag 279) made larger than the file holds.
  TBytes longStrip = good;
  uint32_t strips = 0, stripEnd = 0;
  for (uint32_t i = 0, n = get(good, ifd, 2); i < n; i++) {
    size_t e = ifd + 2 + 12 * i;
    uint32_t tag = get(good, e, 2), count = get(good, e + 4, 4);
    // Type 3 is a 2-byte short; other types are read as 4-byte longs, which is what strip offsets
    // and counts otherwise use.
    int bytes = get(good, e + 2, 2) == 3 ? 2 : 4;
    // Values that fit in 4 bytes sit in the entry itself; longer lists lie elsewhere and the entry
    // holds their offset. In both cases values ends up at the first strip's number.
    size_t values = count * bytes <= 4 ? e + 8 : get(good, e + 8, 4);
    // Tag 273 lists where the strips start. This offset plus the enlarged count from tag 279 gives
    // stripEnd.
    if (tag == 273)
      stripEnd += get(good, values, bytes);
    if (tag == 279) {
      strips = count;
      // The two low bytes become 0x0FF0, which is 4080. A strip starting at byte 8 would then end
      // at 4088.
      longStrip[values] = 0xF0;
      longStrip[values + 1] = 0x0F;
      stripEnd += get(longStrip, values, bytes);
    }
  }
  // Makes sure that the enlarged strip really runs past the file, whatever layout the writer
  // chose.
  ASSERT_GT(stripEnd, good.size());
  const struct
  {
    const char *what;
    TBytes file;
    std::string message;
  } cases[] = {
      {"cut before the directory", TBytes(good.begin(), good.begin() + ifd - 1),
       "TIFF file cut short at byte " + std::to_string(ifd - 1) + ", before its first directory at byte " +
           std::to_string(ifd)},
      {"cut at 95%", TBytes(good.begin(), good.begin() + (long)cut95),
       "TIFF file cut short at byte " + std::to_string(cut95) + ", inside its first directory at byte " +
           std::to_string(ifd)},
      {"a strip past the end", longStrip,
       "TIFF image data missing: strip 1 of " + std::to_string(strips) + " ends at byte " + std::to_string(stripEnd) + ", past the end at byte " +
           std::to_string(good.size())},
  };
  for (const auto &c : cases) {
    EXPECT_FALSE(gfProbe(c.file)) << c.what;
    EXPECT_EQ(gImageError, IMGE_Read) << c.what;
    EXPECT_EQ(std::string(gImageErrorText), c.message) << c.what;
  }
}

TEST_F(Probe, OrderAndOutcomes)
{
  EXPECT_FALSE(gfProbe(TBytes()));
  EXPECT_EQ(gImageError, IMGE_NotFormat);
  // Three zero bytes are too short for any header, and like the empty file they must end as an
  // unknown format.
  EXPECT_FALSE(gfProbe(TBytes(3, 0)));
  EXPECT_EQ(gImageError, IMGE_NotFormat);
  // Each format is found by its content.
  SPicture pic = gfPatternPicture(4, 4, true);
  struct SCase
  {
    const char *name;
    TBytes bytes;
    int format;
  };
  // One set of indices serves GIF, PCX and JPEG. The GIF gets only the first four colours of the
  // palette, while PCX takes all 256.
  TBytes idx(16, 1), pal(768, 7);
  const SCase cases[] = {{"png", gfWritePNG(pic), EIF_PNG},
                         {"gif", gfWriteGIF(4, 4, idx, TBytes(pal.begin(), pal.begin() + 12)), EIF_GIF},
                         {"dds", gfWriteDDS32(pic), EIF_RGBA8},
                         {"bmp", gfWriteBMP(pic, 32), EIF_BMP},
                         {"pcx", gfWritePCX(4, 4, idx, pal), EIF_PCX},
                         {"jpg", gfWriteJPEG(4, 4, 1, idx), EIF_JPG},
                         {"tga", gfWriteTGA(pic), EIF_TGA},
                         {"tif", gfWriteTIFF(pic, true), EIF_TIF}};
  for (const SCase &c : cases) {
    TImage img = gfProbe(c.bytes);
    ASSERT_TRUE(img) << c.name;
    EXPECT_EQ(img->mFormat, c.format) << c.name;
    // Success has to leave no error behind, even where other loaders turned the bytes down first.
    EXPECT_EQ(gImageError, 0) << c.name;
  }
}

TEST_F(Probe, FilesFromDisk)
{
  char dir[] = "/tmp/kor-img-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  std::string d = dir;
  // A known error is set beforehand so that the missing file can be seen to leave it alone.
  gfImageSetError(IMGE_Read, "before");
  EXPECT_EQ(gfImageLoad((d + "/missing.tga").c_str()), nullptr);
  EXPECT_EQ(gImageError, IMGE_Read); // untouched
  EXPECT_EQ(gfImageLoad(d.c_str()), nullptr); // a folder is not an image
  SPicture pic = gfPatternPicture(3, 3);
  ASSERT_TRUE(gfWriteFileBytes(d + "/Wall.TGA", gfWriteTGA(pic)));
  TImage img(gfImageLoad((d + "/wall.tga").c_str())); // found without regard to case
  EXPECT_TRUE(gfSamePixels(img.get(), pic));
  ASSERT_TRUE(gfWriteFileBytes(d + "/empty.png", TBytes()));
  EXPECT_EQ(gfImageLoad((d + "/empty.png").c_str()), nullptr);
  // Unlike a missing file, an empty one is found and read, so here the error does change.
  EXPECT_EQ(gImageError, IMGE_NotFormat);
  EXPECT_TRUE(gfRemoveTree(d));
}

TEST_F(Probe, OversizedImagesAreRefusedBeforeAllocating)
{
  // The limit counts pixels and is inclusive: 11 x 10 is 110 and refused, 10 x 10 is exactly 100
  // and loads.
  gImageMaxPixels = 100;
  TImage img = gfProbe(gfWriteTGA(gfPatternPicture(11, 10)));
  EXPECT_FALSE(img);
  EXPECT_EQ(gImageError, IMGE_Memory);
  EXPECT_TRUE(gfProbe(gfWriteTGA(gfPatternPicture(10, 10))));
  EXPECT_FALSE(gfProbe(gfWritePNG(gfPatternPicture(20, 20))));
}

// A side of 32768 pixels is the longest a loader takes; one more is not an
// image, in each format that carries its own size.
TEST_F(Probe, SidesStopAt32768)
{
  // The other side is 1, so these pictures are small in area and only the length of a side can be
  // what refuses them.
  const struct
  {
    int mWidth, mHeight;
    bool mLoads;
  } cases[] = {{32768, 1, true}, {1, 32768, true}, {32769, 1, false}, {1, 32769, false}};
  for (const auto &c : cases) {
    SPicture pic = gfPatternPicture(c.mWidth, c.mHeight);
    for (const TBytes &file : {gfWriteTGA(pic), gfWritePNG(pic), gfWriteTIFF(pic, false)}) {
      TImage img = gfProbe(file);
      EXPECT_EQ((bool)img, c.mLoads) << c.mWidth << "x" << c.mHeight;
      if (img) {
        EXPECT_EQ(img->mWidth, c.mWidth);
        EXPECT_EQ(img->mHeight, c.mHeight);
      } else {
        // The formats may refuse an overlong side for different reasons, so only the presence of
        // an error is required.
        EXPECT_NE(gImageError, IMGE_None);
      }
    }
  }
}

// A file that ends before its pixel data fails, and no plane larger than its
// data could fill is made first.
TEST_F(Probe, MissingPixelDataIsAFailure)
{
  // Writes two little-endian 16-bit numbers side by side into a copy of the file: 8192 is 0x2000
  // and becomes 00 20.
  auto setSize = [](TBytes b, int at, int w, int h) {
    b[at] = (uint8_t)w;
    b[at + 1] = (uint8_t)(w >> 8);
    b[at + 2] = (uint8_t)h;
    b[at + 3] = (uint8_t)(h >> 8);
    return b;
  };
  SPicture pic = gfPatternPicture(16, 16, true);
  TBytes tga = gfWriteTGA(pic), rle = gfWriteTGA(pic, 32, true, false);
  TBytes bmp = gfWriteBMP(pic, 24), bmp8 = gfWriteBMP8(16, 16, TBytes(256, 1), TBytes(12, 9), false);
  TBytes idx(256);
  for (int i = 0; i < 256; i++)
    idx[i] = (uint8_t)(i * 7 % 16);
  TBytes pal(48);
  TBytes gif = gfWriteGIF(16, 16, idx, pal), pcx = gfWritePCX(16, 16, idx, TBytes(768, 3));
  TBytes bmpHuge = bmp;
  // BMP sizes are 4 bytes each, so one call fills one side: the first number is its low half and
  // the second, 0, its high half.
  bmpHuge = setSize(bmpHuge, 18, 0x2000, 0); // 8192 wide
  bmpHuge = setSize(bmpHuge, 22, 0x2000, 0); // 8192 high
  TBytes gifHuge = gif;
  // The search starts after the 13 header bytes and the 48 of a 16-colour palette. A comma opens
  // the image descriptor, whose width and height begin 5 bytes in.
  for (size_t i = 13 + 48; i < gifHuge.size(); i++)
    if (gifHuge[i] == ',') {
      gifHuge = setSize(gifHuge, (int)i + 5, 8192, 8192);
      break;
    }
  struct SCase
  {
    const char *name;
    TBytes bytes;
    const char *message;
  };
  const SCase cases[] = {
      {"tga header only, 8192x8192", setSize(TBytes(tga.begin(), tga.begin() + 18), 12, 8192, 8192),
       "Targa image data ends early"},
      {"tga cut after 32 bytes", TBytes(tga.begin(), tga.begin() + 32), "Targa image data ends early"},
      {"tga one byte short", TBytes(tga.begin(), tga.end() - 1), "Targa image data ends early"},
      {"rle tga claiming 8192x8192", setSize(rle, 12, 8192, 8192), "Targa image data ends early"},
      {"rle tga cut", TBytes(rle.begin(), rle.end() - 5), "Targa image data ends early"},
      {"bmp claiming 8192x8192", bmpHuge, "BMP image data ends early"},
      {"bmp cut", TBytes(bmp.begin(), bmp.end() - 50), "BMP image data ends early"},
      {"8-bit bmp cut", TBytes(bmp8.begin(), bmp8.end() - 20), "BMP image data ends early"},
      {"gif claiming 8192x8192", gifHuge, "GIF image data ends early"},
      {"gif cut", TBytes(gif.begin(), gif.begin() + 13 + 48 + 10 + 10), "GIF image data ends early"},
      {"pcx data cut", [&] {
         // Keeps the 128-byte header and 12 bytes of image data, then the last 769 bytes, which
         // are the palette marker and 256 colours. The palette is therefore whole and only the
         // pixels are missing.
         TBytes b(pcx.begin(), pcx.begin() + 140);
         b.insert(b.end(), pcx.end() - 769, pcx.end());
         return b;
       }(), "PCX image data ends early"},
  };
  // The host's memory calls are recorded so that the sizes asked for can be checked, not just the
  // refusal.
  host().mMemory.mbRecord = true;
  for (const SCase &c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, so that the sizes checked below belong to this file alone.
    host().mMemory.mCalls.clear();
    EXPECT_FALSE(gfProbe(c.bytes));
    EXPECT_EQ(gImageError, IMGE_Read);
    EXPECT_STREQ(gImageErrorText, c.message);
    // An 8192 x 8192 plane at 4 bytes a pixel would be 268435456 bytes, far over this limit of
    // 1048576, so making it before looking at the data fails here.
    for (const CHostMemory::SCall &call : host().mMemory.mCalls)
      EXPECT_LT(call.mSize, 1 << 20) << call.mTag;
  }
  host().mMemory.mbRecord = false;
}

TEST_F(DecodeTool, WritesRawRGBAAndPNG)
{
  SPicture pic = gfPatternPicture(5, 3, true);
  ASSERT_TRUE(gfWriteFileBytes(d + "/in.tga", gfWriteTGA(pic, 32, true, false)));
  ASSERT_EQ(mfDecode({d + "/in.tga", d + "/out.raw"}).mExit, 0);
  TBytes raw;
  ASSERT_TRUE(gfReadFileBytes(d + "/out.raw", raw));
  // The raw output is two 4-byte numbers, width and height, and then the pixels: 8 + 5 * 3 * 4 =
  // 68 bytes.
  ASSERT_EQ(raw.size(), 8 + pic.mRGBA.size());
  EXPECT_EQ(raw[0], 5);
  EXPECT_EQ(raw[4], 3);
  EXPECT_TRUE(std::equal(pic.mRGBA.begin(), pic.mRGBA.end(), raw.begin() + 8));
  // PNG out, read back through the loader.
  ASSERT_EQ(mfDecode({"--png", d + "/in.tga", d + "/out.png"}).mExit, 0);
  TBytes png;
  ASSERT_TRUE(gfReadFileBytes(d + "/out.png", png));
  EXPECT_TRUE(gfSamePixels(gfProbe(png).get(), pic));
  // A GIF is expanded through its palette, the transparent index clear.
  TBytes pal = {10, 20, 30, 40, 50, 60};
  SGifSpec s;
  s.mTransparent = 1;
  ASSERT_TRUE(gfWriteFileBytes(d + "/in.gif", gfWriteGIF(2, 1, {0, 1}, pal, s)));
  ASSERT_EQ(mfDecode({d + "/in.gif", d + "/gif.raw"}).mExit, 0);
  ASSERT_TRUE(gfReadFileBytes(d + "/gif.raw", raw));
  EXPECT_EQ(TBytes(raw.begin() + 8, raw.end()), TBytes({10, 20, 30, 255, 40, 50, 60, 0}));
  // DXT blocks are decoded by the tool: a red/blue DXT1 block whose texels
  // pick colours 0, 1, 2 and 3 in turn.
  TBytes block = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0xE4, 0xE4, 0xE4};
  ASSERT_TRUE(gfWriteFileBytes(d + "/in.dds", gfWriteDDS("DXT1", 4, 4, 1, block)));
  ASSERT_EQ(mfDecode({d + "/in.dds", d + "/dds.raw"}).mExit, 0);
  ASSERT_TRUE(gfReadFileBytes(d + "/dds.raw", raw));
  ASSERT_EQ(raw.size(), 8u + 64u);
  // The block's end colours are 0xF800, red, and 0x001F, blue. The first being larger selects two
  // mixed colours: a third of the way is 170, 0, 85 and two thirds 85, 0, 170. Each index byte
  // 0xE4 is 11 10 01 00 read from the low bits, so the top row shows colours 0 to 3.
  EXPECT_EQ(TBytes(raw.begin() + 8, raw.begin() + 24), TBytes({255, 0, 0, 255, 0, 0, 255, 255, 170, 0, 85, 255, 85, 0, 170, 255}));
  // A DXT5 block takes 16 bytes, so this 4 x 4 file is complete in spite of its name and must
  // decode.
  ASSERT_TRUE(gfWriteFileBytes(d + "/short.dds", gfWriteDDS("DXT5", 4, 4, 1, TBytes(16, 0))));
  EXPECT_EQ(mfDecode({d + "/short.dds", d + "/s.raw"}).mExit, 0);
  SProgramRun missing = mfDecode({d + "/missing.tga", d + "/x.raw"});
  EXPECT_NE(missing.mExit, 0);
  EXPECT_EQ(missing.mErr, "imgdecode: " + d + "/missing.tga: cannot open: No such file or directory\n");
}

// Output into a pipe arrives there and leaves it a pipe; a device that
// refuses the bytes fails the run with a message and stays a device.
TEST_F(DecodeTool, WritesIntoPipesAndReportsRefusedWrites)
{
  SPicture pic = gfPatternPicture(5, 3, true);
  ASSERT_TRUE(gfWriteFileBytes(d + "/in.tga", gfWriteTGA(pic, 32, true, false)));
  CTestFifo fifo(d + "/pipe.raw");
  // The pipe is opened before the tool runs, because opening a pipe for writing waits for a
  // reader. The 68 bytes fit in the pipe's buffer, so the tool can finish before they are drained.
  ASSERT_TRUE(fifo.mfOpen());
  ASSERT_EQ(mfDecode({d + "/in.tga", fifo.mPath}).mExit, 0);
  // A tool that wrote a new file and renamed it over the path would leave a plain file here.
  EXPECT_TRUE(fifo.mfIsFifo());
  TBytes raw = fifo.mfDrain();
  ASSERT_EQ(raw.size(), 8 + pic.mRGBA.size());
  EXPECT_TRUE(std::equal(pic.mRGBA.begin(), pic.mRGBA.end(), raw.begin() + 8));
  const std::string full = gfFullDevice(d);
  SProgramRun refused = mfDecode({"--png", d + "/in.tga", full});
  EXPECT_NE(refused.mExit, 0);
  EXPECT_TRUE(gfIsCharDevice(full));
  EXPECT_EQ(refused.mErr, "imgdecode: cannot write " + full + ": No space left on device\n");
}

// A file no loader knows is of unknown format; a file its loader recognised
// but refused gives that loader's own reason, not the last loader's.
TEST_F(DecodeTool, NamesWhyAFileWasRefused)
{
  TBytes pcx = gfWritePCX(4, 2, TBytes(8, 1), TBytes(768, 9));
  pcx[65] = 3; // three colour planes
  TBytes tga = gfWriteTGA(gfPatternPicture(5, 3, true), 32);
  // Leaves the 18-byte header and 12 bytes of pixels, so the loader recognises the file and then
  // runs out of data.
  tga.resize(30);
  const std::string text = "hello, no image here\n";
  struct
  {
    const char *name;
    TBytes bytes;
    const char *reason;
  } cases[] = {
      {"text.dat", TBytes(text.begin(), text.end()), "unknown format (code 3)"},
      {"planes.pcx", pcx, "Unknown PCX image format (code 3)"},
      {"cut.tga", tga, "Targa image data ends early (code 1)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string in = d + "/" + c.name;
    ASSERT_TRUE(gfWriteFileBytes(in, c.bytes));
    SProgramRun run = mfDecode({in, d + "/out.raw"});
    EXPECT_NE(run.mExit, 0);
    EXPECT_EQ(run.mErr, "imgdecode: " + in + ": " + c.reason + "\n");
    // A refused file must leave no output behind. The cases share one output name, so this also
    // relies on the earlier ones having written nothing.
    EXPECT_NE(access((d + "/out.raw").c_str(), F_OK), 0);
  }
}
