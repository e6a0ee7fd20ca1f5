// Damaged compressed data in a file whose headers are sound: the loader
// fails rather than hand back a picture with what could not be decoded.
#include "ImageTest.h"

namespace
{
class ImageDamage : public ImageTest
{
};
} // namespace

TEST_F(ImageDamage, TiffStripThatCannotBeDecodedIsAReadError)
{
  SPicture pic = gfPaintPicture(64, 64, [](int x, int y, uint8_t *p) {
    p[0] = (uint8_t)(x * 4);
    p[1] = (uint8_t)(y * 4);
    p[2] = (uint8_t)((x ^ y) * 37);
    p[3] = 255;
  });
  TBytes good = gfWriteTIFF(pic, false);
  ASSERT_TRUE(gfSamePixels(gfProbe(good).get(), pic));
  // The writer puts the one compressed strip straight after the 8-byte
  // header; its first bytes changed, the directory at the end untouched.
  TBytes bad = good;
  for (size_t i = 40; i < 200; i += 7)
    bad[i] ^= 0xA5;
  EXPECT_FALSE(gfProbe(bad));
  EXPECT_EQ(gImageError, IMGE_Read);
  EXPECT_STREQ(gImageErrorText, "Cannot read TIFF image data");
}
