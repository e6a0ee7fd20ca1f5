// Targa loader: depths, maps, run-length packets, orientation, interleave.
#include "ImageTest.h"

namespace
{
// Red goes in the lowest byte and alpha in the highest: sPack(1, 2, 3, 255) is 0xFF030201. sValues
// yields the same layout by copying RGBA bytes on a little-endian machine.
uint32_t sPack(int r, int g, int b, int a) { return (uint32_t)r | (uint32_t)g << 8 | (uint32_t)b << 16 | (uint32_t)a << 24; }

// Gives one packed value per pixel, rows from the top. The copy takes its length from the
// picture's size, so mRGBA must hold at least 4 * width * height bytes.
std::vector<uint32_t> sValues(const SPicture &pic)
{
  std::vector<uint32_t> v((size_t)pic.mWidth * pic.mHeight);
  memcpy(v.data(), pic.mRGBA.data(), v.size() * 4);
  return v;
}

class Tga : public ImageTest
{
};
} // namespace

TEST_F(Tga, TrueColourVariantsDecodeToThePicture)
{
  struct SCase
  {
    int bits;
    bool rle, topFirst, alpha;
  };
  const SCase cases[] = {{24, false, false, false}, {24, false, true, false}, {32, false, false, true},
                         {32, true, true, true},    {24, true, false, false}};
  for (const SCase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " rle " << c.rle << " top " << c.topFirst);
    // The picture gets real alpha only in the 32-bit cases. A 24-bit file has no room for it, and
    // gfSamePixels compares all four channels.
    SPicture pic = gfPatternPicture(7, 5, c.alpha);
    TImage img = gfProbe(gfWriteTGA(pic, c.bits, c.rle, c.topFirst));
    ASSERT_TRUE(img);
    EXPECT_EQ(img->mFormat, EIF_TGA);
    EXPECT_EQ(img->mBits, c.bits);
    EXPECT_TRUE(gfSamePixels(img.get(), pic));
  }
}

TEST_F(Tga, FirstStoredRowIsTheBottomUnlessBit5)
{
  STgaSpec s;
  s.mBits = 24;
  // One column, two rows: (1,2,3) on top and (4,5,6) below. Pixels follow the 18-byte header in
  // blue, green, red order, so the byte at 18 is the bottom row's blue, 6.
  std::vector<uint8_t> bytes = gfWriteTGA(s, 1, 2, {sPack(1, 2, 3, 255), sPack(4, 5, 6, 255)});
  // The writer stores bottom-up: the file's first pixel is the image's bottom row.
  EXPECT_EQ(bytes[18], 6);
  TImage img = gfProbe(bytes);
  ASSERT_TRUE(img);
  EXPECT_EQ(gfPixel(*img, 0, 0), gfRGBA(1, 2, 3, 255));
  bytes[17] |= 0x20; // the same bytes read top-down
  img = gfProbe(bytes);
  EXPECT_EQ(gfPixel(*img, 0, 0), gfRGBA(4, 5, 6, 255));
}

TEST_F(Tga, FourWayInterleaveFillsRowsInItsOrder)
{
  // Each stored row has a distinct grey; row y of the image must show the
  // grey of the stored row that lands there: 0,4,8,1,5,9,2,6,3,7.
  std::vector<uint8_t> bytes(18, 0);
  bytes[2] = 3;
  bytes[12] = 1;
  bytes[14] = 10;
  bytes[16] = 8;
  // Bit 5 makes the stored rows run top-down and the top two bits select the interleave, here
  // four-way. With both set, order[k] below can be read directly as the image row of stored row k:
  // k = 1 holds grey 10 and lands in row 4.
  bytes[17] = 0x20 | 0x80;
  for (int k = 0; k < 10; k++)
    bytes.push_back((uint8_t)(k * 10));
  TImage img = gfProbe(bytes);
  ASSERT_TRUE(img);
  const int order[10] = {0, 4, 8, 1, 5, 9, 2, 6, 3, 7};
  for (int k = 0; k < 10; k++)
    EXPECT_EQ(gfPixel(*img, 0, order[k])[0], k * 10) << k;
  // The writer follows the same order for two-way interleave, bottom-up.
  SPicture pic = gfPatternPicture(3, 7);
  STgaSpec s;
  s.mInterleave = 1;
  img = gfProbe(gfWriteTGA(s, 3, 7, sValues(pic)));
  EXPECT_TRUE(gfSamePixels(img.get(), pic));
}

TEST_F(Tga, RepeatPacketRepeatsAlpha)
{
  std::vector<uint8_t> bytes(18, 0);
  // Type 10 is run-length true colour. The rest of the header makes it 4 x 1 at 32 bits, top-down,
  // with 8 alpha bits (0x28 = 0x20 | 8).
  bytes[2] = 10;
  bytes[12] = 4;
  bytes[14] = 1;
  bytes[16] = 32;
  bytes[17] = 0x28;
  // The top bit of 0x83 marks a repeat packet and the low seven bits hold the count less one, so 3
  // means four pixels. The one stored pixel is in blue, green, red, alpha order.
  bytes.insert(bytes.end(), {0x83, 10, 20, 30, 128}); // four copies of (30,20,10,128)
  TImage img = gfProbe(bytes);
  ASSERT_TRUE(img);
  for (int x = 0; x < 4; x++)
    EXPECT_EQ(gfPixel(*img, x, 0), gfRGBA(30, 20, 10, 128));
}

TEST_F(Tga, ColourMappedAndGrey)
{
  STgaSpec s;
  s.mType = 1;
  s.mBits = 8;
  s.mMapType = 1;
  // The first map entry answers to index 2, so indices 2, 3 and 4 are red, green and blue, and 0
  // lies below the map.
  s.mMapFirst = 2;
  s.mMapBits = 24;
  s.mMap = {sPack(200, 0, 0, 0), sPack(0, 200, 0, 0), sPack(0, 0, 200, 0)};
  TImage img = gfProbe(gfWriteTGA(s, 4, 1, {2, 3, 4, 0}));
  ASSERT_TRUE(img);
  EXPECT_EQ(gfPixel(*img, 0, 0), gfRGBA(200, 0, 0, 255)); // map alpha stays 255
  EXPECT_EQ(gfPixel(*img, 1, 0), gfRGBA(0, 200, 0, 255));
  EXPECT_EQ(gfPixel(*img, 2, 0), gfRGBA(0, 0, 200, 255));
  EXPECT_EQ(gfPixel(*img, 3, 0), gfRGBA(0, 0, 0, 255)); // undefined entry: black
  // A second file does not see the first one's map.
  s.mMap.resize(1);
  img = gfProbe(gfWriteTGA(s, 2, 1, {2, 3}));
  ASSERT_TRUE(img);
  EXPECT_EQ(gfPixel(*img, 1, 0), gfRGBA(0, 0, 0, 255));
  // 16-bit indices past the map read black, RLE-mapped too.
  s.mType = 9;
  s.mBits = 16;
  img = gfProbe(gfWriteTGA(s, 3, 1, {2, 60000, 2}));
  ASSERT_TRUE(img);
  EXPECT_EQ(gfPixel(*img, 0, 0), gfRGBA(200, 0, 0, 255));
  EXPECT_EQ(gfPixel(*img, 1, 0), gfRGBA(0, 0, 0, 255));
  // Grey: type 3.
  STgaSpec g;
  g.mType = 3;
  g.mBits = 8;
  img = gfProbe(gfWriteTGA(g, 2, 1, {77, 255}));
  ASSERT_TRUE(img);
  EXPECT_EQ(gfPixel(*img, 0, 0), gfRGBA(77, 77, 77, 255));
}

// Widening must reach the full range: 31 becomes 255, not 31 * 8 = 248, while 1 becomes 8. Bit 15
// is clear in all three values, yet alpha reads 255.
TEST_F(Tga, SixteenBitFieldsAreWidened)
{
  STgaSpec s;
  s.mBits = 16;
  // 0x7FFF: all fields 31; red only: 31 << 10; green 1: 1 << 5.
  TImage img = gfProbe(gfWriteTGA(s, 3, 1, {0x7FFF, 31u << 10, 1u << 5}));
  ASSERT_TRUE(img);
  EXPECT_EQ(gfPixel(*img, 0, 0), gfRGBA(255, 255, 255, 255));
  EXPECT_EQ(gfPixel(*img, 1, 0), gfRGBA(255, 0, 0, 255));
  EXPECT_EQ(gfPixel(*img, 2, 0), gfRGBA(0, 8, 0, 255));
}

TEST_F(Tga, HeaderFaultsAreRefused)
{
  struct SCase
  {
    const char *name;
    // The field is the offset of the header byte to overwrite in an otherwise valid mapped file,
    // so each case differs from a good file by one fault.
    int field, value;
    const char *message;
  };
  const SCase cases[] = {
      {"type", 2, 4, "Unknown Targa image type"},
      {"map-type", 1, 0, "Mapped image with bad color map type"},
      {"map-bits", 7, 12, "Unknown colormap pixel size"},
      {"mapped-24bit-index", 16, 24, "Unknown pixel size"},
      {"map-too-big", 3, 0xFC, "Too many colors in colormap"}, // first index 16380 (with byte 4 = 0x3F)
      {"width-0", 12, 0, "Bad image size"},
  };
  for (const SCase &c : cases) {
    SCOPED_TRACE(c.name);
    STgaSpec s;
    s.mType = 1;
    s.mBits = 8;
    s.mMapType = 1;
    s.mMapBits = 24;
    s.mMap = {sPack(1, 2, 3, 0), sPack(4, 5, 6, 0), sPack(7, 8, 9, 0)};
    TBytes bytes = gfWriteTGA(s, 2, 2, {0, 1, 2, 0});
    bytes[c.field] = (uint8_t)c.value;
    if (c.field == 3)
      bytes[4] = 0x3F;
    // The width takes two bytes, low one first, so both have to be 0 for the size to be 0.
    if (c.field == 12)
      bytes[13] = 0;
    // The loader runs directly so that the error code and text are its own. They are checked
    // before gfProbe below, which may set them again.
    TImage img = gfDecodeAs<CImageTGA>(bytes);
    EXPECT_EQ(gImageError, IMGE_NotFormat);
    EXPECT_STREQ(gImageErrorText, c.message);
    EXPECT_FALSE(gfProbe(bytes)); // no later loader takes it either
  }
  // The table above covers a wrong index size in a mapped image. This one has no map set, and its
  // 12-bit pixels must be refused with the same message.
  STgaSpec t;
  t.mBits = 12;
  TImage img = gfDecodeAs<CImageTGA>(gfWriteTGA(t, 1, 1, {0}));
  EXPECT_STREQ(gImageErrorText, "Unknown pixel size");
}

TEST_F(Tga, TruncatedFilesStopAtTheEnd)
{
  SPicture pic = gfPatternPicture(5, 4, true);
  TBytes plain = gfWriteTGA(pic, 32, false, false);
  // The pixel data runs to the end of this uncompressed file, so losing a single byte leaves the
  // last pixel short and the whole image is refused.
  EXPECT_FALSE(gfProbe(TBytes(plain.begin(), plain.end() - 1)));
  EXPECT_EQ(gImageError, IMGE_Read);
  EXPECT_STREQ(gImageErrorText, "Targa image data ends early");
  gfCheckTruncations(plain);
  gfCheckTruncations(gfWriteTGA(pic, 32, true, true));
  STgaSpec s;
  s.mType = 9;
  s.mBits = 16;
  s.mMapType = 1;
  s.mMapBits = 16;
  s.mMap = {sPack(255, 0, 0, 0), sPack(0, 255, 0, 0)};
  // The 16-bit map and 16-bit run-length indices let a cut fall inside the header, a map entry, a
  // packet or half an index.
  gfCheckTruncations(gfWriteTGA(s, 4, 3, {0, 1, 1, 1, 0, 0, 1, 0, 1, 1, 0, 0}));
}
