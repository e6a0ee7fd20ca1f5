// PNG through libpng and TIFF through libtiff, both read from the file's
// bytes in memory (not by reopening a path, which may name another file by
// now).
#include "ImageCodecs.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>

#include <libdeflate.h>
#include <png.h>
#include <tiffio.h>
#include <zlib.h>

namespace
{
// A stretch of the bytes libpng reads.
struct SPngSpan
{
  const uint8_t *mpData;
  size_t mLength;
};

// What libpng reads: the current stretch, then those after it (none for a
// file read as it stands).
struct SPngSource
{
  const uint8_t *mpData;
  size_t mLeft;
  const SPngSpan *mpNext = nullptr, *mpEnd = nullptr;
};

void sPngRead(png_structp png, png_bytep to, png_size_t count)
{
  SPngSource *src = (SPngSource *)png_get_io_ptr(png);
  while (src && src->mLeft < count && src->mpNext != src->mpEnd) {
    memcpy(to, src->mpData, src->mLeft);
    to += src->mLeft;
    count -= src->mLeft;
    src->mpData = src->mpNext->mpData;
    src->mLeft = src->mpNext->mLength;
    src->mpNext++;
  }
  if (!src || src->mLeft < count)
    png_error(png, "Read Error");
  memcpy(to, src->mpData, count);
  src->mpData += count;
  src->mLeft -= count;
}

uint32_t sBig32(const uint8_t *p)
{
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

void sPutBig32(uint8_t *p, uint32_t v)
{
  p[0] = (uint8_t)(v >> 24);
  p[1] = (uint8_t)(v >> 16);
  p[2] = (uint8_t)(v >> 8);
  p[3] = (uint8_t)v;
}

// PNG rows (a filter byte, then stride - 1 bytes) undone in place, each
// left as filter 0: libpng's own loops go a byte at a time, here the
// filter that only adds the row above goes a word at a time. A filter that
// cannot be stops the work there, for libpng to refuse.
void sUnfilterRows(uint8_t *rows, size_t stride, size_t count, size_t bpp)
{
  const size_t n = stride - 1;
  for (size_t r = 0; r < count; r++) {
    uint8_t *row = rows + r * stride + 1;
    const uint8_t *up = r ? row - stride : nullptr; // the row above, done already
    const int filter = row[-1];
    if (filter > 4)
      return;
    if (filter == 1 || (filter == 4 && !up)) { // Paeth with no row above is Sub
      for (size_t i = bpp; i < n; i++)
        row[i] = (uint8_t)(row[i] + row[i - bpp]);
    } else if (filter == 2 && up) {
      size_t i = 0;
      for (; i + 8 <= n; i += 8) {
        uint64_t a, b;
        memcpy(&a, row + i, 8);
        memcpy(&b, up + i, 8);
        // Eight byte sums without carries between them.
        const uint64_t high = 0x8080808080808080ull;
        a = ((a & ~high) + (b & ~high)) ^ ((a ^ b) & high);
        memcpy(row + i, &a, 8);
      }
      for (; i < n; i++)
        row[i] = (uint8_t)(row[i] + up[i]);
    } else if (filter == 3) {
      for (size_t i = 0; i < n; i++) {
        const int left = i >= bpp ? row[i - bpp] : 0, above = up ? up[i] : 0;
        row[i] = (uint8_t)(row[i] + ((left + above) >> 1));
      }
    } else if (filter == 4) {
      for (size_t i = 0; i < n; i++) {
        const int a = i >= bpp ? row[i - bpp] : 0, b = up[i], c = i >= bpp ? up[i - bpp] : 0;
        const int p = a + b - c, pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
        row[i] = (uint8_t)(row[i] + (pa <= pb && pa <= pc ? a : pb <= pc ? b : c));
      }
    }
    row[-1] = 0;
  }
}

// A whole, sound PNG inflated ahead: zlib's inflate copies the long runs of
// a flat graphic a byte at a time, libdeflate a word at a time. Its rows are
// unfiltered (sUnfilterRows), and libpng reads the file with its image data
// as one chunk of stored deflate blocks of those rows, which it inflates by
// copying and then converts as ever.
// The inflated rows lie at the end of the plane, each read before the rows
// written reach it, so a file whose stored rows are longer than the plane's
// (8-bit RGBA, 16-bit samples) is read plainly. So is anything out of the
// ordinary (interlaced, a chunk whose length or check sum is wrong, data
// that does not inflate to exactly the rows): the plain read says what is
// wrong.
class CInflatedPng
{
public:
  // False when the file is read plainly.
  bool mfPrepare(const uint8_t *data, size_t length, const SImageCodecLimits &limits);
  SPngSource mfSource() const
  {
    SPngSource s = {mSpans[0].mpData, mSpans[0].mLength, mSpans.get() + 1, mSpans.get() + mNumSpans};
    return s;
  }
  // Inflates the rows into the end of the plane of width x height x 4
  // bytes; false when they do not inflate to exactly their size.
  bool mfInflateInto(uint8_t *plane);

private:
  const uint8_t *mpDeflated = nullptr;
  size_t mDeflatedBytes = 0, mRowBytes = 0, mPlaneBytes = 0, mNumSpans = 0;
  size_t mStride = 0, mFilterBytes = 0; // a stored row with its filter byte; bytes a pixel, at least 1
  std::unique_ptr<uint8_t[]> mHeads, mIdat;
  std::unique_ptr<SPngSpan[]> mSpans;
};

bool CInflatedPng::mfPrepare(const uint8_t *data, size_t length, const SImageCodecLimits &limits)
{
  if (length < 33 || memcmp(data + 12, "IHDR", 4) || sBig32(data + 8) != 13)
    return false;
  const uint32_t w = sBig32(data + 16), h = sBig32(data + 20);
  const int depth = data[24], colorType = data[25], interlace = data[28];
  static const int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
  if (!w || !h || w > (uint32_t)limits.mMaxSide || h > (uint32_t)limits.mMaxSide ||
      (uint64_t)w * h > (uint64_t)limits.mMaxPixels || interlace != 0 || colorType > 6 ||
      !kChannels[colorType] || depth > 16)
    return false;
  const uint64_t rowBytes = 1 + ((uint64_t)w * kChannels[colorType] * depth + 7) / 8;
  const uint64_t total = rowBytes * h;
  if (rowBytes > 4 * (uint64_t)w || total + 2 + 4 + 5 * (total / 65535 + 1) > 0x7FFFFFFFu)
    return false;
  size_t at = 8, idatFrom = 0, idatTo = 0, idatCount = 0, idatBytes = 0;
  bool ended = false;
  while (!ended) {
    if (length - at < 12)
      return false;
    const uint32_t body = sBig32(data + at);
    if (body > 0x7FFFFFFFu || length - at - 12 < body)
      return false;
    const uint8_t *type = data + at + 4;
    // libpng is told not to test the critical chunks' sums: they are tested here.
    if (!(type[0] & 0x20) && crc32(crc32(0L, nullptr, 0), type, body + 4) != sBig32(data + at + 8 + body))
      return false;
    if (!memcmp(type, "IDAT", 4)) {
      if (idatCount && idatTo != at)
        return false; // image data in more than one run
      if (!idatCount)
        idatFrom = at;
      idatTo = at + 12 + body;
      idatCount++;
      idatBytes += body;
    }
    ended = !memcmp(type, "IEND", 4);
    at += 12 + (size_t)body;
  }
  if (!idatCount)
    return false;
  mpDeflated = data + idatFrom + 8;
  if (idatCount > 1) {
    mIdat.reset(new (std::nothrow) uint8_t[idatBytes]);
    if (!mIdat)
      return false;
    size_t put = 0;
    for (size_t c = idatFrom; c < idatTo; c += 12 + sBig32(data + c)) {
      memcpy(mIdat.get() + put, data + c + 8, sBig32(data + c));
      put += sBig32(data + c);
    }
    mpDeflated = mIdat.get();
  }
  mDeflatedBytes = idatBytes;
  mRowBytes = (size_t)total;
  mStride = (size_t)rowBytes;
  mFilterBytes = (size_t)(kChannels[colorType] * depth + 7) / 8;
  mPlaneBytes = (size_t)w * h * 4;
  // The file up to its image data, the stored chunk (its blocks' data set
  // once the plane is there), the rest of the file.
  const size_t blocks = (mRowBytes + 65534) / 65535;
  mHeads.reset(new (std::nothrow) uint8_t[10 + 5 * blocks + 8]());
  mSpans.reset(new (std::nothrow) SPngSpan[2 * blocks + 4]);
  if (!mHeads || !mSpans)
    return false;
  uint8_t *head = mHeads.get();
  sPutBig32(head, (uint32_t)(2 + 5 * blocks + mRowBytes + 4));
  memcpy(head + 4, "IDAT", 4);
  head[8] = 0x78; // deflate, 32 kB window, no dictionary
  head[9] = 0x01;
  SPngSpan *span = mSpans.get();
  *span++ = {data, idatFrom};
  *span++ = {head, 10};
  for (size_t b = 0; b < blocks; b++) {
    uint8_t *h5 = head + 10 + 5 * b;
    const size_t n = b + 1 < blocks ? 65535 : mRowBytes - 65535 * b;
    h5[0] = b + 1 == blocks ? 1 : 0;
    h5[1] = (uint8_t)n;
    h5[2] = (uint8_t)(n >> 8);
    h5[3] = (uint8_t)~n;
    h5[4] = (uint8_t)(~n >> 8);
    *span++ = {h5, 5};
    *span++ = {nullptr, n};
  }
  // The stream's own sum and the chunk's, neither tested.
  *span++ = {head + 10 + 5 * blocks, 8};
  *span++ = {data + idatTo, length - idatTo};
  mNumSpans = (size_t)(span - mSpans.get());
  return true;
}

bool CInflatedPng::mfInflateInto(uint8_t *plane)
{
  uint8_t *rows = plane + (mPlaneBytes - mRowBytes);
  libdeflate_decompressor *d = libdeflate_alloc_decompressor();
  if (!d)
    return false;
  size_t got = 0;
  libdeflate_result r = libdeflate_zlib_decompress(d, mpDeflated, mDeflatedBytes, rows, mRowBytes, &got);
  libdeflate_free_decompressor(d);
  if (r != LIBDEFLATE_SUCCESS || got != mRowBytes)
    return false;
  sUnfilterRows(rows, mStride, mRowBytes / mStride, mFilterBytes);
  for (size_t b = 0, k = 3; k + 2 < mNumSpans; b++, k += 2)
    mSpans[k].mpData = rows + 65535 * b;
  return true;
}

// Library errors return to the decoder's recovery point; nothing is printed.
void sPngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void sPngWarning(png_structp, png_const_charp) {}

struct SMemFile
{
  const uint8_t *mpData;
  toff_t mLength;
  toff_t mPos;
};

tmsize_t sTiffRead(thandle_t h, void *to, tmsize_t count)
{
  SMemFile *f = (SMemFile *)h;
  if (count <= 0 || f->mPos >= f->mLength)
    return 0;
  toff_t n = f->mLength - f->mPos;
  if ((toff_t)count < n)
    n = (toff_t)count;
  memcpy(to, f->mpData + f->mPos, (size_t)n);
  f->mPos += n;
  return (tmsize_t)n;
}

tmsize_t sTiffWrite(thandle_t, void *, tmsize_t) { return -1; }

toff_t sTiffSeek(thandle_t h, toff_t offset, int whence)
{
  SMemFile *f = (SMemFile *)h;
  toff_t base = whence == SEEK_CUR ? f->mPos : whence == SEEK_END ? f->mLength : 0;
  f->mPos = base + offset; // reads past the end give 0 bytes
  return f->mPos;
}

int sTiffClose(thandle_t) { return 0; }
toff_t sTiffSize(thandle_t h) { return ((SMemFile *)h)->mLength; }
int sTiffMap(thandle_t, void **, toff_t *) { return 0; }
void sTiffUnmap(thandle_t, void *, toff_t) {}

// Library messages are not printed: the caller reports by the result.
int sTiffQuiet(TIFF *, void *, const char *, const char *, va_list) { return 1; }
} // namespace

namespace
{
void sBlackRows(uint8_t *rgba, size_t width, size_t from, size_t to)
{
  uint32_t black = 0;
  const uint8_t bytes[4] = {0, 0, 0, 255};
  memcpy(&black, bytes, 4);
  uint32_t *p = (uint32_t *)(void *)(rgba + from * width * 4);
  for (size_t i = 0, n = (to - from) * width; i < n; i++)
    p[i] = black;
}
// A row of width RGB pixels that lies at rgba + width, widened in place to
// opaque RGBA from rgba on: going forwards, each pixel is read before any
// write reaches it. Four bytes are read a pixel (the last one byte by byte,
// since the row ends there).
void sWidenRow(uint8_t *rgba, size_t width)
{
  const uint8_t *src = rgba + width;
  const uint8_t opaque[4] = {0, 0, 0, 255};
  uint32_t alpha;
  memcpy(&alpha, opaque, 4);
  size_t i = 0;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // Four pixels at a time, 12 bytes in and 16 out; what a group writes ends
  // before the next group's first byte.
  const uint64_t alphas = 0xFF000000FF000000ull;
  for (; i + 4 <= width; i += 4) {
    uint64_t a;
    uint32_t b;
    memcpy(&a, src + 3 * i, 8);
    memcpy(&b, src + 3 * i + 8, 4);
    const uint64_t lo = (a & 0xFFFFFF) | (a >> 24 & 0xFFFFFF) << 32 | alphas;
    const uint64_t hi = (a >> 48 | (uint64_t)(b & 0xFF) << 16) | (uint64_t)(b >> 8) << 32 | alphas;
    memcpy(rgba + 4 * i, &lo, 8);
    memcpy(rgba + 4 * i + 8, &hi, 8);
  }
#endif
  for (; i + 1 < width; i++) {
    uint32_t v;
    memcpy(&v, src + 3 * i, 4);
    v = (v & ~alpha) | alpha;
    memcpy(rgba + 4 * i, &v, 4);
  }
  if (i < width) {
    uint8_t p[4] = {src[3 * i], src[3 * i + 1], src[3 * i + 2], 255};
    memcpy(rgba + 4 * i, p, 4);
  }
}
} // namespace

namespace
{
// tryWhole: the image data may be inflated ahead (CInflatedPng).
int sDecodePNG(const uint8_t *data, int length, const SImageCodecLimits &limits, TImagePlane plane,
               void *user, bool tryWhole)
{
  if (!data || length < 8 || !png_check_sig((png_const_bytep)data, 8))
    return ICR_NotFormat;
  // A side over the limit is the size's fault, not the data's (libpng's own
  // limit would only say it failed).
  if (length >= 24 && !memcmp(data + 12, "IHDR", 4)) {
    for (int at : {16, 20}) {
      uint32_t side = (uint32_t)data[at] << 24 | (uint32_t)data[at + 1] << 16 | (uint32_t)data[at + 2] << 8 | data[at + 3];
      if (side > (uint32_t)limits.mMaxSide && side <= 0x7FFFFFFFu)
        return ICR_BadSize;
    }
  }
  CInflatedPng inflated;
  const volatile bool whole = tryWhole && inflated.mfPrepare(data, (size_t)length, limits);
  SPngSource src = whole ? inflated.mfSource() : SPngSource{data, (size_t)length};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, sPngError, sPngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  png_bytep *volatile rows = nullptr;
  uint8_t *volatile rgba = nullptr;
  volatile png_uint_32 width = 0, height = 0, done = 0;
  volatile int result = ICR_BadData;
  if (!png || !info) {
    if (png)
      png_destroy_read_struct(&png, nullptr, nullptr);
    return ICR_NoMemory;
  }
  if (setjmp(png_jmpbuf(png))) {
    // The rows not read are black, so a plane handed out is whole.
    if (rgba && !rows)
      sBlackRows(rgba, width, done, height);
    delete[] rows;
    png_destroy_read_struct(&png, &info, nullptr);
    return result;
  }
  png_set_user_limits(png, (png_uint_32)limits.mMaxSide, (png_uint_32)limits.mMaxSide);
  // Every compressed byte is covered by its chunk's check sum, which libpng
  // tests; the second sum over the inflated rows costs a tenth of the decode
  // and finds nothing the first does not.
  png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
  png_set_read_fn(png, &src, sPngRead);
  // Image data is read in small pieces, so that a file cut short still
  // gives the rows its data held before the read that fails.
  png_set_compression_buffer_size(png, 1024);
  if (whole)
    png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_DEFAULT);
  png_read_info(png, info);
  png_uint_32 w = 0, h = 0;
  int depth = 0, colorType = 0, interlace = 0;
  png_get_IHDR(png, info, &w, &h, &depth, &colorType, &interlace, nullptr, nullptr);
  if ((uint64_t)w * h > (uint64_t)limits.mMaxPixels) {
    result = ICR_BadSize;
    png_error(png, "Image too large");
  }

  bool trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  if (depth == 16)
    png_set_strip_16(png);
  if (colorType == PNG_COLOR_TYPE_PALETTE)
    png_set_expand(png);
  if (trns)
    png_set_expand(png);
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
    png_set_gray_to_rgb(png);
  double gamma = 0;
  if (png_get_gAMA(png, info, &gamma))
    png_set_gamma(png, 2.2, gamma);
  // Files without alpha are opaque: the filler byte is 255. Rows read one at
  // a time come as RGB and are widened here, faster than the library's
  // filler does it.
  bool opaque = !(colorType & PNG_COLOR_MASK_ALPHA) && !trns;
  bool widen = opaque && interlace == PNG_INTERLACE_NONE;
  if (!(colorType & PNG_COLOR_MASK_ALPHA) && !widen)
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  if (depth < 8)
    png_set_packing(png);
  int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);

  if (png_get_rowbytes(png, info) != (png_size_t)w * (widen ? 3 : 4))
    png_error(png, "Bad rows");
  uint8_t *out = plane(user, (int)w, (int)h, (colorType & PNG_COLOR_MASK_ALPHA) || trns);
  if (!out) {
    result = ICR_NoPlane;
    png_error(png, "No plane");
  }
  if (whole && !inflated.mfInflateInto(out)) {
    // Not as sound as it looked: read again, plainly.
    png_destroy_read_struct(&png, &info, nullptr);
    return sDecodePNG(data, length, limits, plane, user, false);
  }
  width = w;
  height = h;
  if (passes > 1) {
    // Each pass writes only its own pixels: the plane starts black.
    sBlackRows(out, w, 0, h);
    rows = new (std::nothrow) png_bytep[h];
    if (!rows) {
      result = ICR_NoMemory;
      png_error(png, "No rows");
    }
    for (png_uint_32 i = 0; i < h; i++)
      rows[i] = out + (size_t)i * w * 4;
    png_read_image(png, rows);
  } else {
    // Straight into the plane, row by row, counting what arrived.
    rgba = out;
    for (png_uint_32 i = 0; i < h; i++) {
      uint8_t *row = out + (size_t)i * w * 4;
      if (widen) {
        png_read_row(png, row + w, nullptr);
        sWidenRow(row, w);
      } else {
        png_read_row(png, row, nullptr);
      }
      done = i + 1;
    }
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  delete[] rows;
  return ICR_Ok;
}
} // namespace

int gfCodecDecodePNG(const uint8_t *data, int length, const SImageCodecLimits &limits, TImagePlane plane,
                     void *user)
{
  return sDecodePNG(data, length, limits, plane, user, true);
}

int gfCodecDecodeTIFF(const uint8_t *data, int length, const SImageCodecLimits &limits, TImagePlane plane,
                      void *user)
{
  SMemFile file = {data, (toff_t)(data && length > 0 ? length : 0), 0};
  TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
  if (options) {
    TIFFOpenOptionsSetErrorHandlerExtR(options, sTiffQuiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, sTiffQuiet, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, (tmsize_t)limits.mMaxPixels * 4 + 65536);
  }
  TIFF *tif = file.mLength >= 8 ? TIFFClientOpenExt("memory", "rm", (thandle_t)&file, sTiffRead, sTiffWrite,
                                                    sTiffSeek, sTiffClose, sTiffSize, sTiffMap, sTiffUnmap,
                                                    options)
                                : nullptr;
  if (options)
    TIFFOpenOptionsFree(options);
  if (!tif)
    return ICR_NotFormat;
  uint32_t width = 0, height = 0;
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height) ||
      width > (uint32_t)limits.mMaxSide || height > (uint32_t)limits.mMaxSide) {
    TIFFClose(tif);
    return ICR_BadSize;
  }
  uint16_t extraCount = 0;
  uint16_t *extraKinds = nullptr;
  bool alpha = TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds) && extraCount > 0;
  uint8_t *rgba = plane(user, (int)width, (int)height, alpha);
  if (!rgba) {
    TIFFClose(tif);
    return ICR_NoPlane;
  }
  uint32_t *raster = (uint32_t *)_TIFFmalloc((tmsize_t)width * height * 4);
  if (!raster) {
    TIFFClose(tif);
    return ICR_NoMemory;
  }
  // The RGBA reader multiplies unassociated alpha into the colours; the
  // stored colours are wanted, so the alpha is declared the kind the reader
  // passes through unchanged.
  if (alpha && extraKinds && extraKinds[0] == EXTRASAMPLE_UNASSALPHA) {
    uint16_t kinds[8];
    int n = extraCount < 8 ? extraCount : 8;
    for (int i = 0; i < n; i++)
      kinds[i] = extraKinds[i];
    kinds[0] = EXTRASAMPLE_ASSOCALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, (uint16_t)n, kinds);
  }
  // Top row first; a failed decode is damaged data, the strips read before
  // it kept and the rest black (the packing's alpha is the top byte).
  size_t n = (size_t)width * height;
  for (size_t i = 0; i < n; i++)
    raster[i] = 0xFF000000u;
  int result = TIFFReadRGBAImageOriented(tif, width, height, raster, ORIENTATION_TOPLEFT, 1) ? ICR_Ok : ICR_BadData;
  for (size_t i = 0; i < n; i++) {
    uint32_t v = raster[i];
    rgba[4 * i + 0] = (uint8_t)TIFFGetR(v);
    rgba[4 * i + 1] = (uint8_t)TIFFGetG(v);
    rgba[4 * i + 2] = (uint8_t)TIFFGetB(v);
    rgba[4 * i + 3] = (uint8_t)TIFFGetA(v);
  }
  _TIFFfree(raster);
  TIFFClose(tif);
  return result;
}
