// Files that claim more than they hold: a damaged file keeps its decoded rows
// as a partial picture only from a sixteenth of the picture on, so a tiny
// file that declares a huge picture makes no plane at all; a PCX keeps its
// palette only when all of it is there; a DDS counts no more mip levels
// than its size has.
#include "ImageClaimFiles.h"
#include "ImageTest.h"

#include <sys/resource.h>
#include <unistd.h>

namespace
{
class ImageClaims : public ImageTest
{
};

// While it lives, the process may take only room bytes more address space
// than it holds: an allocation past that fails.
class CAddressLimit
{
public:
  explicit CAddressLimit(size_t room)
  {
    unsigned long pages = 0;
    FILE *f = fopen("/proc/self/statm", "r");
    mbSet = f && fscanf(f, "%lu", &pages) == 1 && getrlimit(RLIMIT_AS, &mOld) == 0;
    if (f)
      fclose(f);
    struct rlimit tight = mOld;
    tight.rlim_cur = (rlim_t)pages * (rlim_t)sysconf(_SC_PAGESIZE) + room;
    mbSet = mbSet && setrlimit(RLIMIT_AS, &tight) == 0;
  }
  ~CAddressLimit()
  {
    if (mbSet)
      setrlimit(RLIMIT_AS, &mOld);
  }
  CAddressLimit(const CAddressLimit &) = delete;
  CAddressLimit &operator=(const CAddressLimit &) = delete;
  bool mbSet = false;

private:
  struct rlimit mOld = {};
};

// Rows of an 8-bit RGB PNG of the width given, filter byte 0, each pixel
// its own colour.
TBytes sRgbRows(int width, int rows)
{
  TBytes raw;
  for (int y = 0; y < rows; y++) {
    raw.push_back(0);
    for (int x = 0; x < width; x++)
      raw.insert(raw.end(), {(uint8_t)(x * 3), (uint8_t)(y * 9 + 1), (uint8_t)(x ^ y)});
  }
  return raw;
}
} // namespace

// 8192 x 8192 pictures of 256 MB claimed by files of a few hundred bytes,
// every format and every way each can claim: refused by their cause with
// no plane made, which the address space left (far less than a plane)
// shows; under the sanitizers, which reserve far more, only that none is
// kept. The probe refuses each by the same cause.
TEST_F(ImageClaims, TinyFilesClaimingHugePicturesMakeNoPlane)
{
  const struct
  {
    const char *ext;
    TImage (*decode)(const TBytes &);
  } loaders[] = {{".png", gfDecodeAs<CImagePNG>}, {".tif", gfDecodeAs<CImageTIF>}, {".jpg", gfDecodeAs<CImageJPG>},
                 {".bmp", gfDecodeAs<CImageBMP>}, {".tga", gfDecodeAs<CImageTGA>}, {".gif", gfDecodeAs<CImageGIF>},
                 {".pcx", gfDecodeAs<CImagePCX>}, {".dds", gfDecodeAs<CImageDDS>}};
  for (const STinyHugeFile &c : gfTinyHugeFiles()) {
    SCOPED_TRACE(c.mWhat);
    TImage (*decode)(const TBytes &) = nullptr;
    for (const auto &l : loaders)
      if (!strcmp(l.ext, c.mExt))
        decode = l.decode;
    ASSERT_TRUE(decode);
    TImage img;
    {
#ifndef KOR_TEST_SANITIZED
      CAddressLimit limit(64u << 20);
      ASSERT_TRUE(limit.mbSet);
#endif
      img = decode(c.mFile);
    }
    ASSERT_TRUE(img);
    EXPECT_FALSE(img->mRGBA || img->mIndices);
    EXPECT_EQ(IMGE_Read, gImageError);
    EXPECT_EQ(c.mMessage, gImageErrorText);
    EXPECT_FALSE(gfProbe(c.mFile));
    EXPECT_EQ(IMGE_Read, gImageError);
    EXPECT_EQ(c.mMessage, gImageErrorText);
  }
}

// Each loader on both sides of a sixteenth of the rows: one row fewer makes
// no plane; a sixteenth keeps the rows decoded, the rest opaque black.
TEST_F(ImageClaims, DamagedFilesKeepTheirRowsFromASixteenthOfThePicture)
{
  // PNG, 64 rows: its data whole for 3 and for 4 of them, then its end.
  for (int rows : {3, 4}) {
    SCOPED_TRACE(rows);
    TImage img = gfDecodeAs<CImagePNG>(gfClaimPng(64, 64, gfDeflate(sRgbRows(64, rows))));
    EXPECT_EQ(IMGE_Read, gImageError);
    EXPECT_STREQ("damaged PNG image data", gImageErrorText);
    ASSERT_EQ(rows == 4, img->mRGBA != nullptr);
    if (!img->mRGBA)
      continue;
    for (int y = 0; y < 64; y++)
      for (int x = 0; x < 64; x++)
        ASSERT_EQ(y < rows ? gfRGBA(x * 3, y * 9 + 1, x ^ y, 255) : gfRGBA(0, 0, 0, 255), gfPixel(*img, x, y))
            << x << "," << y;
  }
  // Run-length BMP, 32 rows from the bottom, one run and an end of line
  // each, its data ending after 1 or 2 of them.
  for (int rows : {1, 2}) {
    SCOPED_TRACE(rows);
    TBytes codes;
    for (int i = 0; i < rows; i++)
      codes.insert(codes.end(), {32, (uint8_t)(40 + i), 0, 0});
    TImage img = gfDecodeAs<CImageBMP>(gfClaimBmpRle8(32, 32, codes));
    EXPECT_EQ(IMGE_Read, gImageError);
    EXPECT_STREQ("BMP image data ends early", gImageErrorText);
    ASSERT_EQ(rows == 2, img->mIndices != nullptr);
    if (!img->mIndices)
      continue;
    for (int y = 0; y < 32; y++)
      for (int x = 0; x < 32; x++)
        ASSERT_EQ(y >= 30 ? 40 + (31 - y) : 0, img->mIndices[y * 32 + x]) << x << "," << y;
  }
  // TIFF of 64 rows in strips of 4: the first strip lost, or the second
  // (one strip, a sixteenth, decoded).
  SPicture pic = gfPatternPicture(64, 64);
  TBytes tiff = gfWriteTIFF(pic, false);
  uint32_t ifd = tiff[4] | tiff[5] << 8 | tiff[6] << 16 | (uint32_t)tiff[7] << 24;
  size_t offsets = 0;
  for (int i = 0, n = tiff[ifd] | tiff[ifd + 1] << 8; i < n; i++) {
    size_t e = ifd + 2 + 12 * (size_t)i;
    if ((tiff[e] | tiff[e + 1] << 8) == 273)
      offsets = tiff[e + 8] | tiff[e + 9] << 8 | tiff[e + 10] << 16 | (size_t)tiff[e + 11] << 24;
  }
  ASSERT_NE(0u, offsets);
  auto stripAt = [&](int i) {
    size_t at = offsets + 4 * (size_t)i;
    return tiff[at] | tiff[at + 1] << 8 | tiff[at + 2] << 16 | (size_t)tiff[at + 3] << 24;
  };
  // The first strip or the second past the end, or its data damaged.
  for (int bad = 0; bad < 4; bad++) {
    SCOPED_TRACE(bad);
    TBytes b = tiff;
    if (bad < 2) {
      b[offsets + 4 * (size_t)bad + 3] = 0x7F;
    } else {
      for (size_t i = stripAt(bad - 2); i < stripAt(bad - 1); i += 3)
        b[i] ^= 0xA5;
    }
    TImage img = gfDecodeAs<CImageTIF>(b);
    EXPECT_EQ(IMGE_Read, gImageError);
    if (bad < 2)
      EXPECT_EQ(0, strncmp(gImageErrorText, "TIFF image data missing: strip ", 31)) << gImageErrorText;
    else
      EXPECT_STREQ("Cannot read TIFF image data", gImageErrorText);
    ASSERT_EQ(bad % 2 == 1, img->mRGBA != nullptr);
    if (!img->mRGBA)
      continue;
    for (int y = 0; y < 64; y++)
      for (int x = 0; x < 64; x++)
        ASSERT_EQ(y < 4 ? TBytes(pic.mRGBA.begin() + 4 * (y * 64 + x), pic.mRGBA.begin() + 4 * (y * 64 + x) + 4)
                        : gfRGBA(0, 0, 0, 255),
                  gfPixel(*img, x, y))
            << x << "," << y;
  }
}

// The palette, the last 768 bytes, follows a marker byte that no image data
// may take: a file cut by one byte holds all its image data and a palette
// shifted by one, which is refused.
TEST_F(ImageClaims, PcxPaletteNotAllThereIsRefused)
{
  TBytes indices(40 * 40), palette;
  for (size_t i = 0; i < indices.size(); i++)
    indices[i] = (uint8_t)(1 + i % 5);
  for (int i = 0; i < 256; i++)
    palette.insert(palette.end(), {(uint8_t)i, (uint8_t)(i * 3), (uint8_t)(255 - i)});
  TBytes whole = gfWritePCX(40, 40, indices, palette);
  TImage img = gfProbe(whole);
  ASSERT_TRUE(img) << gImageErrorText;
  EXPECT_EQ(0, memcmp(img->mPalette, palette.data(), 768));
  TBytes noMarker = whole;
  noMarker[whole.size() - 769] = 0;
  for (const TBytes &bad : {TBytes(whole.begin(), whole.end() - 1), TBytes(whole.begin(), whole.end() - 2), noMarker}) {
    EXPECT_FALSE(gfProbe(bad)) << bad.size();
    EXPECT_EQ(IMGE_Read, gImageError);
    EXPECT_STREQ("PCX palette not all there", gImageErrorText);
  }
}

// mExtra, the mip levels, counts no more levels than the chain down to 1 x 1
// has, whatever more the header declares (0 still counts as 1).
TEST_F(ImageClaims, DdsMipLevelsNoMoreThanItsSizeHas)
{
  const struct
  {
    const char *kind;
    int side, declared, levels;
  } cases[] = {{"DXT1", 8, 0, 1},   {"DXT1", 8, 3, 3},     {"DXT1", 8, 4, 4},     {"DXT1", 8, 5, 4},
               {"DXT1", 8, 40, 4},  {"DXT5", 256, 9, 9},   {"DXT5", 256, 12, 9}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.side) + " declaring " + std::to_string(c.declared));
    // Data enough for every level of the chain.
    size_t bytes = 0;
    for (int s = c.side; s >= 1; s /= 2)
      bytes += (size_t)((s + 3) / 4) * ((s + 3) / 4) * (c.kind[3] == '1' ? 8 : 16);
    TImage img = gfProbe(gfWriteDDS(c.kind, c.side, c.side, c.declared, TBytes(bytes, 0x33)));
    ASSERT_TRUE(img) << gImageErrorText;
    EXPECT_EQ(c.levels, img->mExtra);
  }
}
