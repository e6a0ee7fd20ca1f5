// How much of a PNG's picture its image data can give, worked out from the
// chunks and the inflated stream alone (no filters undone, no plane), so that
// a damaged file that claims a large picture makes none for rows it lacks.
#include "ImagePngData.h"

#include <cstring>

#include "ImageFile.h"

#include <zlib.h>

namespace
{
uint32_t sBig32(const uint8_t *p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }

// Deflate gives at most 1032 bytes for each byte it reads.
enum { PNG_MAX_INFLATE = 1032 };

struct SPngShape
{
  int64_t mWidth = 0, mHeight = 0;
  int mPixelBits = 0;
  bool mbInterlaced = false;
};

// The header's size and pixel layout; false when it cannot be read or the
// size is one the loader refuses anyway.
bool sShape(const uint8_t *data, int length, SPngShape &s)
{
  if (length < 33 || memcmp(data + 12, "IHDR", 4) != 0 || sBig32(data + 8) != 13)
    return false;
  s.mWidth = sBig32(data + 16);
  s.mHeight = sBig32(data + 20);
  int depth = data[24], type = data[25];
  int channels = type == 0 || type == 3 ? 1 : type == 2 ? 3 : type == 4 ? 2 : type == 6 ? 4 : 0;
  s.mPixelBits = depth * channels;
  s.mbInterlaced = data[28] == 1;
  return s.mPixelBits > 0 && s.mWidth >= 1 && s.mHeight >= 1 && s.mWidth <= IMG_MAX_SIDE &&
         s.mHeight <= IMG_MAX_SIDE && s.mWidth * s.mHeight <= gImageMaxPixels;
}

int64_t sRowBytes(int64_t pixels, int bits) { return 1 + (pixels * bits + 7) / 8; }

// The inflated bytes of the whole picture: its rows, each with its filter
// byte, pass by pass when interlaced.
int64_t sRawBytes(const SPngShape &s)
{
  if (!s.mbInterlaced)
    return s.mHeight * sRowBytes(s.mWidth, s.mPixelBits);
  static const int kPass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                  {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  int64_t total = 0;
  for (const int *p : kPass) {
    int64_t w = (s.mWidth - p[0] + p[2] - 1) / p[2], h = (s.mHeight - p[1] + p[3] - 1) / p[3];
    if (w > 0 && h > 0)
      total += h * sRowBytes(w, s.mPixelBits);
  }
  return total;
}

// Calls take(bytes, count) for the image data the decoder reads: the IDAT
// chunks in a row, each as far as the file holds it, up to a cut one (and
// when checked, up to one whose check sum fails).
template <class F> void sEachIdat(const uint8_t *data, int length, bool checked, F take)
{
  size_t at = 8, n = (size_t)length;
  bool seen = false;
  while (n - at >= 8) {
    uint32_t body = sBig32(data + at);
    bool idat = memcmp(data + at + 4, "IDAT", 4) == 0;
    if (seen && !idat)
      return;
    size_t there = n - at - 8 < (size_t)body ? n - at - 8 : (size_t)body;
    if (idat && !take(data + at + 8, there))
      return;
    seen = seen || idat;
    // A cut chunk, or one whose check sum fails, is the decoder's last.
    if (body > 0x7FFFFFFFu || (uint64_t)(n - at - 8) < (uint64_t)body + 4 ||
        (checked && crc32(crc32(0L, nullptr, 0), data + at + 4, body + 4) != sBig32(data + at + 8 + body)))
      return;
    at += 12 + (size_t)body;
  }
}
} // namespace

bool gfPngDataCanBeWhole(const uint8_t *data, int length)
{
  SPngShape s;
  if (!data || !sShape(data, length, s))
    return true; // the decoder's own refusal
  int64_t held = 0;
  sEachIdat(data, length, false, [&](const uint8_t *, size_t count) {
    held += (int64_t)count;
    return true;
  });
  return held * PNG_MAX_INFLATE >= sRawBytes(s);
}

bool gfPngDataWorthAPicture(const uint8_t *data, int length)
{
  SPngShape s;
  if (!data || !sShape(data, length, s))
    return false;
  // Rows as a share of the inflated picture (interlaced passes alike); the
  // stream is inflated only as far as that share needs.
  int64_t total = sRawBytes(s), rows = s.mHeight < 16 ? 1 : (s.mHeight + 15) / 16;
  int64_t need = (rows * total + s.mHeight - 1) / s.mHeight, got = 0;
  z_stream z;
  memset(&z, 0, sizeof(z));
  if (inflateInit(&z) != Z_OK)
    return false;
  uint8_t out[16384];
  bool ended = false;
  sEachIdat(data, length, true, [&](const uint8_t *bytes, size_t count) {
    z.next_in = (Bytef *)bytes;
    z.avail_in = (uInt)count;
    while (!ended && got < need && z.avail_in > 0) {
      z.next_out = out;
      z.avail_out = sizeof(out);
      int r = inflate(&z, Z_NO_FLUSH);
      got += (int64_t)(sizeof(out) - z.avail_out);
      ended = r != Z_OK;
    }
    return !ended && got < need;
  });
  inflateEnd(&z);
  return got >= need && gfImageRowsWorthAPicture(got * s.mHeight / total, (int)s.mHeight);
}
