// GIF and DDS loaders.
#include <functional>
#include <random>

#include "ImageTest.h"
#include "PackWriter.h"

namespace
{
// Green is 255 - i, so no two of up to 256 entries share a colour, even where i * 3 wraps past
// 255. A pixel decoded to the wrong index therefore also shows a wrong colour.
TBytes sGifPalette(int entries)
{
  TBytes p;
  for (int i = 0; i < entries; i++)
    p.insert(p.end(), {(uint8_t)(i * 3), (uint8_t)(255 - i), (uint8_t)(i ^ 0x55)});
  return p;
}

// About a third of the pixels are random and the rest run in steps of seven equal indices, so the
// LZW coder meets both short and repeating strings. The same seed gives the same picture; range
// must not be 0, as it is a divisor.
TBytes sGifIndices(int w, int h, unsigned seed, int range)
{
  std::mt19937 rng(seed);
  TBytes v((size_t)w * h);
  for (size_t i = 0; i < v.size(); i++)
    v[i] = (uint8_t)(rng() % 3 == 0 ? rng() % range : (i / 7) % range);
  return v;
}

// Checks the raw index and the colour looked up through the image's palette, whose fourth
// component is expected to be 0. idx needs an entry for each pixel of img. A failed ASSERT leaves
// only this helper, and the calling test runs on.
void sExpectGif(const CImageFile &img, const TBytes &idx, const TBytes &pal)
{
  for (int i = 0; i < img.mWidth * img.mHeight; i++) {
    int v = idx[i];
    ASSERT_EQ(img.mIndices[i], v) << i;
    ASSERT_EQ(gfPixel(img, i % img.mWidth, i / img.mWidth), gfRGBA(pal[3 * v], pal[3 * v + 1], pal[3 * v + 2], 0))
        << i;
  }
}

class Gif : public ImageTest
{
};
class Dds : public ImageTest
{
};
} // namespace

TEST_F(Gif, DecodesSizesPalettesAndInterlace)
{
  struct SCase
  {
    int w, h, colours;
    bool interlaced, local, leadingClear;
  };
  // The interlaced heights matter: 17 rows split into passes of 3, 2, 4 and 8 rows, while a single
  // row leaves the last three passes empty.
  const SCase cases[] = {{1, 1, 2, false, false, true},    {13, 7, 4, false, false, true},
                         {64, 64, 256, false, false, true}, {200, 150, 16, false, false, true},
                         {9, 17, 8, true, false, true},     {5, 1, 2, true, false, true},
                         {30, 20, 32, false, true, true},   {12, 12, 4, false, false, false},
                         {300, 300, 2, true, false, true}};
  for (const SCase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " colours " << c.colours);
    TBytes pal = sGifPalette(c.colours), idx = sGifIndices(c.w, c.h, (unsigned)(c.w * 31 + c.h), c.colours);
    SGifSpec s;
    s.mInterlaced = c.interlaced;
    s.mLocalTable = c.local;
    s.mLeadingClear = c.leadingClear;
    TImage img = gfProbe(gfWriteGIF(c.w, c.h, idx, pal, s));
    ASSERT_TRUE(img) << gImageErrorText;
    EXPECT_EQ(img->mFormat, EIF_GIF);
    EXPECT_EQ(img->mExtra, -1);
    sExpectGif(*img, idx, pal);
  }
}

TEST_F(Gif, LongStringsOfOneColourAreNotCorrupt)
{
  // A flat 1024 x 1024 image makes LZW strings far longer than 1025 codes.
  TBytes pal = sGifPalette(2), idx(1024 * 1024, 1);
  // Greedy LZW strings grow by one pixel per code, so 1 + 2 + ... + 1448 first covers the 1048576
  // pixels. The last pixel is right only if those long strings were expanded in full.
  TImage img = gfProbe(gfWriteGIF(1024, 1024, idx, pal));
  ASSERT_TRUE(img) << gImageErrorText;
  EXPECT_EQ(img->mIndices[1024 * 1024 - 1], 1);
}

TEST_F(Gif, TransparentIndexAndPaletteSize)
{
  TBytes pal = sGifPalette(4), idx = {0, 1, 2, 3};
  SGifSpec s;
  // Index 0 is a real transparent index and must stay distinct from -1, which stands for none.
  s.mTransparent = 0;
  TImage img = gfProbe(gfWriteGIF(2, 2, idx, pal, s));
  ASSERT_TRUE(img);
  EXPECT_EQ(img->mExtra, 0);
  // The palette always has 256 entries, black past the file's table.
  EXPECT_EQ(memcmp(img->mPalette, pal.data(), 12), 0);
  EXPECT_EQ(img->mPalette[3 * 255 + 1], 0);
  // GIF87a has no extension that could carry a transparent index, so it is switched off together
  // with the 89a signature.
  s.m89a = false;
  s.mTransparent = -1;
  EXPECT_TRUE(gfProbe(gfWriteGIF(2, 2, idx, pal, s)));
}

TEST_F(Gif, DamagedFilesAreRefused)
{
  TBytes pal = sGifPalette(4), idx = sGifIndices(8, 8, 1, 4);
  TBytes good = gfWriteGIF(8, 8, idx, pal);
  size_t desc = 0;
  // The search starts behind the 13 bytes of signature and screen descriptor and the 4 x 3 palette
  // bytes, since a palette byte could equal the comma that opens an image descriptor. The
  // descriptor takes 10 bytes, which puts the code size at desc + 10, the first sub-block's length
  // at desc + 11 and the first codes at desc + 12.
  for (size_t i = 13 + 12; i < good.size(); i++)
    if (good[i] == ',') {
      desc = i;
      break;
    }
  ASSERT_GT(desc, 0u);
  struct SCase
  {
    const char *name;
    std::function<void(TBytes &)> damage;
    const char *message;
    int code = IMGE_NotFormat;
  };
  // Each case changes one byte of a sound file, so the message belongs to that byte. For
  // first-code, 0xFF read in 3-bit codes starts with 7, which lies past clear (4) and end (5) and
  // names an entry not yet made.
  const SCase cases[] = {
      {"magic", [](TBytes &b) { b[4] = '8'; }, "not a GIF file"},
      {"screen", [](TBytes &b) { b[12] = 1; }, "corrupt GIF file (bad screen descriptor)"},
      {"block", [&](TBytes &b) { b[25] = 'x'; }, "corrupt GIF89a file"},
      {"extension", [&](TBytes &b) { b[26] = 7; }, "invalid GIF89 extension"},
      {"code-size", [&](TBytes &b) { b[desc + 10] = 12; }, "corrupt GIF file (bad code size)"},
      // A sub-block past the end: the file ends inside its image data.
      {"sub-block", [&](TBytes &b) { b[desc + 11] = 250; }, "GIF image data ends early", IMGE_Read},
      {"first-code", [&](TBytes &b) { b[desc + 12] = 0xFF; }, "corrupt GIF file (bad code)"},
  };
  for (const SCase &c : cases) {
    SCOPED_TRACE(c.name);
    TBytes bytes = good;
    c.damage(bytes);
    // Calls the GIF loader directly, so even the file with a bad magic is judged by it.
    TImage img = gfDecodeAs<CImageGIF>(bytes);
    EXPECT_EQ(gImageError, c.code);
    EXPECT_STREQ(gImageErrorText, c.message);
  }
  gfCheckTruncations(good);
  SGifSpec s;
  s.mInterlaced = true;
  gfCheckTruncations(gfWriteGIF(8, 8, idx, pal, s), 3);
}

TEST_F(Gif, SelfReferringEntryIsCaughtByTheStackLimit)
{
  // With four colours (clear 4, first free code 6): clear, 0, then 7 twice
  // makes entry 7 its own prefix; a third 7 (now 4 bits) walks that loop.
  // Nine pixels: more than the six drawn before the loop, few enough for
  // two bytes of codes to give.
  TBytes pal = sGifPalette(4);
  TBytes file = gfWriteGIF(3, 3, TBytes(9, 0), pal);
  size_t desc = 0;
  for (size_t i = 13 + 12; i < file.size(); i++)
    if (file[i] == ',') {
      desc = i;
      break;
    }
  // Keeps everything up to the end of the image descriptor; the code size and the data are then
  // written by hand.
  file.resize(desc + 10);
  // Codes are packed lowest bits first: four of 3 bits and the last of 4 fill exactly 16 bits,
  // 0x7FC4, stored as 0xC4, 0x7F.
  uint32_t bits = 4 | 0 << 3 | 7 << 6 | 7 << 9 | 7 << 12;
  file.insert(file.end(), {2, 2, (uint8_t)bits, (uint8_t)(bits >> 8), 0, ';'});
  TImage img = gfDecodeAs<CImageGIF>(file);
  EXPECT_EQ(gImageError, IMGE_NotFormat);
  EXPECT_STREQ(gImageErrorText, "Corrupt GIF file (OutCount)!");
}

TEST_F(Gif, RunawayCodeChainsEndTheDecode)
{
  // Hand-made codes: every new entry points at itself through KwKwK codes
  // beyond the table, which must neither loop nor read outside it.
  TBytes pal = sGifPalette(4);
  TBytes file = gfWriteGIF(64, 64, TBytes(64 * 64, 0), pal);
  size_t desc = 0;
  for (size_t i = 13 + 12; i < file.size(); i++)
    if (file[i] == ',') {
      desc = i;
      break;
    }
  file.resize(desc + 10);
  file.push_back(2);
  TBytes codes;
  std::mt19937 rng(5);
  for (int i = 0; i < 2000; i++)
    codes.push_back((uint8_t)rng());
  // A sub-block's length is one byte, so the 2000 code bytes go out as seven blocks of 255 and one
  // of 215, closed by a zero length.
  for (size_t i = 0; i < codes.size(); i += 255) {
    size_t n = std::min<size_t>(255, codes.size() - i);
    file.push_back((uint8_t)n);
    file.insert(file.end(), codes.begin() + i, codes.begin() + i + n);
  }
  file.push_back(0);
  TImage img = gfDecodeAs<CImageGIF>(file);
  // Random codes may happen to fill the picture or be refused, so both results pass. What counts
  // is that the decoder returns.
  EXPECT_TRUE(gImageError == IMGE_None || gImageError == IMGE_NotFormat);
}

TEST_F(Dds, CompressedDataIsKeptWithItsLevels)
{
  TBytes payload;
  // DXT5: 16 bytes a block; 9 levels from 256 x 256 down to 1 x 1.
  size_t total = 0;
  // A side below 4 still takes a whole block, hence the max: levels 4, 2 and 1 add 16 bytes each,
  // and the sum is 87408.
  for (int s = 256; s >= 1; s /= 2)
    total += (size_t)std::max(1, s / 4) * std::max(1, s / 4) * 16;
  payload.resize(total);
  for (size_t i = 0; i < payload.size(); i++)
    payload[i] = (uint8_t)(i * 13);
  TImage img = gfProbe(gfWriteDDS("DXT5", 256, 256, 9, payload));
  ASSERT_TRUE(img);
  EXPECT_EQ(img->mFormat, EIF_DXT5);
  EXPECT_EQ(img->mExtra, 9);
  // For compressed data mBits holds the byte count of all levels, and the blocks themselves sit
  // undecoded in mIndices.
  EXPECT_EQ(img->mBits, (int)total);
  EXPECT_EQ(img->mRGBA, nullptr);
  EXPECT_EQ(memcmp(img->mIndices, payload.data(), total), 0);
  // 8 x 4 texels are two DXT1 blocks of 8 bytes, so 16 bytes are just enough. In the same way 8 x
  // 8 needs 32, and the 31 given below fall one short.
  img = gfProbe(gfWriteDDS("DXT1", 8, 4, 0, TBytes(16, 1)));
  ASSERT_TRUE(img);
  EXPECT_EQ(img->mFormat, EIF_DXT1);
  EXPECT_EQ(img->mExtra, 1); // 0 levels count as 1
  img = gfProbe(gfWriteDDS("DXT3", 4, 4, 1, TBytes(16, 1)));
  ASSERT_TRUE(img);
  EXPECT_EQ(img->mFormat, EIF_DXT3);
  // Fewer bytes than the first level needs: a read error, the probe stops.
  EXPECT_FALSE(gfProbe(gfWriteDDS("DXT1", 8, 8, 1, TBytes(31, 1))));
  EXPECT_EQ(gImageError, IMGE_Read);
}

TEST_F(Dds, UncompressedPixelsFollowTheChannelMasks)
{
  SPicture pic = gfPatternPicture(5, 3, true);
  TImage img = gfProbe(gfWriteDDS32(pic));
  ASSERT_TRUE(img);
  EXPECT_EQ(img->mFormat, EIF_RGBA8);
  EXPECT_TRUE(gfSamePixels(img.get(), pic));
  // 24-bit: delivered as RGBA, opaque; a pitch wider than the row is kept.
  TBytes rows;
  for (int y = 0; y < 3; y++) {
    for (int x = 0; x < 5; x++) {
      const uint8_t *p = pic.mfAt(x, y);
      rows.insert(rows.end(), {p[2], p[1], p[0]});
    }
    // Five bytes pad the 15 of a row to the pitch of 20. A loader that ignored the pitch would
    // take the nines for pixels and shift the later rows.
    rows.insert(rows.end(), {9, 9, 9, 9, 9});
  }
  img = gfProbe(gfWriteDDS("RGB24", 5, 3, 1, rows, 20));
  ASSERT_TRUE(img);
  EXPECT_EQ(img->mFormat, EIF_RGBA8);
  // The file has no alpha to give, so the expected picture is made opaque before the comparison.
  for (int i = 0; i < 15; i++)
    pic.mRGBA[4 * i + 3] = 255;
  EXPECT_TRUE(gfSamePixels(img.get(), pic));
  // The last row may end at the file's end, without its padding.
  rows.resize(rows.size() - 5);
  // 55 bytes remain, 2 x 20 + 15, which still holds the last pixel; with 54 its final byte is
  // gone.
  EXPECT_TRUE(gfProbe(gfWriteDDS("RGB24", 5, 3, 1, rows, 20)));
  rows.pop_back();
  EXPECT_FALSE(gfProbe(gfWriteDDS("RGB24", 5, 3, 1, rows, 20)));
}

TEST_F(Dds, HeaderFaults)
{
  TBytes good = gfWriteDDS32(gfPatternPicture(2, 2, true));
  struct SCase
  {
    const char *name;
    int at;
    uint32_t value;
    const char *message;
  };
  const SCase cases[] = {{"magic", 3, 'X', "Not a DDS file"},
                         {"header-size", 4, 100, "Unknown DDS file header"},
                         {"alpha-mask", 104, 0x00FF0000, "Unknown DDS image format"},
                         {"flags", 80, 0x41 | 0x200, "Unknown DDS image format"},
                         {"bits", 88, 16, "Unknown DDS image format"},
                         {"width-0", 16, 0, "Unknown DDS file header"}};
  for (const SCase &c : cases) {
    SCOPED_TRACE(c.name);
    TBytes bytes = good;
    // The magic is changed as a single byte, because a 32-bit write at offset 3 would run into the
    // header size at offset 4.
    if (c.at == 3)
      bytes[3] = (uint8_t)c.value;
    else
      gfSet32(bytes, c.at, c.value);
    TImage img = gfDecodeAs<CImageDDS>(bytes);
    EXPECT_EQ(gImageError, IMGE_NotFormat);
    EXPECT_STREQ(gImageErrorText, c.message);
  }
  gfCheckTruncations(good);
  // 32 bytes are exactly the four blocks of 8 x 8 DXT1, so a cut anywhere loses needed data.
  gfCheckTruncations(gfWriteDDS("DXT1", 8, 8, 1, TBytes(32, 1)));
}
