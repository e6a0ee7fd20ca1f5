// Image fixture writers: our own encoders for Targa, PCX, BMP, GIF and DDS,
// and libpng, libjpeg and libtiff for the rest.
#include "ImageWriters.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <unistd.h>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include "PackWriter.h"

// Calls paint once for each pixel, row by row from the top. The pixel is opaque black by then, so
// paint need only set what differs, and may change alpha too.
SPicture gfPaintPicture(int width, int height, const std::function<void(int, int, uint8_t *)> &paint)
{
  SPicture pic;
  pic.mWidth = width;
  pic.mHeight = height;
  pic.mRGBA.assign((size_t)width * height * 4, 0);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      uint8_t *p = pic.mfAt(x, y);
      p[3] = 255;
      paint(x, y, p);
    }
  return pic;
}

// Each byte depends only on x and y, so the same size gives the same picture every time. Sums wrap
// at 256; pixel (1, 0) is 37, 10, 129, with alpha 22 when withAlpha is set.
SPicture gfPatternPicture(int width, int height, bool withAlpha)
{
  SPicture p;
  p.mWidth = width;
  p.mHeight = height;
  p.mRGBA.resize((size_t)width * height * 4);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      uint8_t *q = p.mfAt(x, y);
      q[0] = (uint8_t)(x * 37 + y * 11);
      q[1] = (uint8_t)(y * 53 + x * 3 + 7);
      q[2] = (uint8_t)((x ^ y) * 29 + 100);
      q[3] = withAlpha ? (uint8_t)(x * 17 + y * 71 + 5) : 255;
    }
  return p;
}

// ---------------------------------------------------------------------------
// Targa

namespace
{
// For 24 and 32 bits v holds red in its lowest byte and alpha in its highest, and goes out as
// blue, green, red and then alpha. For 8 bits the low byte is written as it is, an index or a grey
// value.
void sTgaPixel(TBytes &out, int bits, uint32_t v)
{
  uint8_t r = (uint8_t)v, g = (uint8_t)(v >> 8), b = (uint8_t)(v >> 16), a = (uint8_t)(v >> 24);
  if (bits == 8) {
    out.push_back((uint8_t)v);
  } else if (bits == 15 || bits == 16) {
    // 16-bit values are written as given (an index, or 5-5-5 colour bits).
    gfPut16(out, v & 0xFFFF);
  } else {
    out.insert(out.end(), {b, g, r});
    if (bits == 32)
      out.push_back(a);
  }
}

// File row k holds image row rowOf[k], following the reader's interleave.
std::vector<int> sTgaRowOrder(int height, int interleave, bool topFirst)
{
  std::vector<int> order;
  int step = interleave == 2 ? 4 : interleave == 1 ? 2 : 1;
  int counter = 0, base = 0;
  for (int i = 0; i < height; i++) {
    order.push_back(topFirst ? counter : height - 1 - counter);
    counter += step;
    // Past the end, the next pass starts one row further down. Height 5 with interleave 1 counts
    // 0, 2, 4, 1, 3; stored bottom first, that becomes rows 4, 2, 0, 3, 1.
    if (counter >= height)
      counter = ++base;
  }
  return order;
}
} // namespace

// Writes the 18-byte header, the ID text, the colour map and the pixels, in that order. values
// holds width * height entries, top row first whatever the file's row order; they are reordered
// here before packing.
TBytes gfWriteTGA(const STgaSpec &s, int width, int height, const std::vector<uint32_t> &values)
{
  TBytes out;
  out.push_back((uint8_t)s.mIdLength);
  out.push_back((uint8_t)s.mMapType);
  out.push_back((uint8_t)s.mType);
  gfPut16(out, (uint32_t)s.mMapFirst);
  gfPut16(out, (uint32_t)s.mMap.size());
  out.push_back((uint8_t)s.mMapBits);
  gfPut16(out, 0);
  gfPut16(out, 0);
  gfPut16(out, (uint32_t)width);
  gfPut16(out, (uint32_t)height);
  out.push_back((uint8_t)s.mBits);
  // Descriptor byte: 0x20 says the top row comes first, bits 6 and 7 hold the interleave, and the
  // low bits give 8 bits of alpha for 32-bit pixels. It has to agree with the order sTgaRowOrder
  // gives, or the picture reads back with its rows shuffled.
  out.push_back((uint8_t)((s.mTopFirst ? 0x20 : 0) | (s.mInterleave << 6) | (s.mBits == 32 ? 8 : 0)));
  for (int i = 0; i < s.mIdLength; i++)
    out.push_back((uint8_t)('a' + i % 26));
  for (uint32_t m : s.mMap) {
    if (s.mMapBits == 15 || s.mMapBits == 16) {
      // RGBA to 5-5-5.
      uint32_t r = (m & 0xFF) >> 3, g = ((m >> 8) & 0xFF) >> 3, b = ((m >> 16) & 0xFF) >> 3;
      // Keeps the top five bits of each channel, red highest: pure red, 255, becomes 31 << 10, or
      // 0x7C00.
      gfPut16(out, (r << 10) | (g << 5) | b);
    } else {
      sTgaPixel(out, s.mMapBits, m);
    }
  }
  std::vector<uint32_t> fileOrder;
  for (int row : sTgaRowOrder(height, s.mInterleave, s.mTopFirst))
    for (int x = 0; x < width; x++)
      fileOrder.push_back(values[(size_t)row * width + x]);
  // Types from 9 up are the run-length forms; those below are written pixel by pixel.
  if (s.mType < 9) {
    for (uint32_t v : fileOrder)
      sTgaPixel(out, s.mBits, v);
    return out;
  }
  // Run-length packets; runs go on across rows.
  size_t i = 0, n = fileOrder.size();
  while (i < n) {
    size_t run = 1;
    while (i + run < n && run < 128 && fileOrder[i + run] == fileOrder[i])
      run++;
    if (run >= 2) {
      // The high bit marks a run and the low seven bits hold its length less one, hence the limit
      // of 128: three equal pixels give 0x82 and the pixel once.
      out.push_back((uint8_t)(0x80 | (run - 1)));
      sTgaPixel(out, s.mBits, fileOrder[i]);
      i += run;
      continue;
    }
    size_t raw = 1;
    // A raw packet stops before two equal pixels, so that they can start a run. For A B C C it
    // takes A and B with header 1, and the next turn writes C as a run of two, 0x81.
    while (i + raw < n && raw < 128 && !(i + raw + 1 < n && fileOrder[i + raw] == fileOrder[i + raw + 1]))
      raw++;
    out.push_back((uint8_t)(raw - 1));
    for (size_t k = 0; k < raw; k++)
      sTgaPixel(out, s.mBits, fileOrder[i + k]);
    i += raw;
  }
  return out;
}

TBytes gfWriteTGA(const SPicture &pic, int bits, bool rle, bool topFirst)
{
  STgaSpec s;
  s.mType = rle ? 10 : 2;
  s.mBits = bits;
  s.mTopFirst = topFirst;
  std::vector<uint32_t> v((size_t)pic.mWidth * pic.mHeight);
  // Copies R, G, B, A into one word. On a little-endian machine red lands in the low byte, where
  // sTgaPixel looks for it; the layout suits only 24 and 32 bits.
  for (size_t i = 0; i < v.size(); i++)
    memcpy(&v[i], &pic.mRGBA[4 * i], 4);
  return gfWriteTGA(s, pic.mWidth, pic.mHeight, v);
}

// ---------------------------------------------------------------------------
// PCX

TBytes gfWritePCX(int width, int height, const TBytes &indices, const TBytes &palette)
{
  TBytes out(128, 0);
  out[0] = 10;
  out[1] = 5;
  out[2] = 1;
  out[3] = 8;
  // PCX lines take an even number of bytes, so an odd width gets one zero byte at the end of each
  // row, which is run-length coded with the rest.
  int stride = (width + 1) & ~1;
  auto set16 = [&](int at, int v) {
    out[at] = (uint8_t)v;
    out[at + 1] = (uint8_t)(v >> 8);
  };
  // The header holds the last column and row, not the size: a width of 64 is stored as 63.
  set16(8, width - 1);
  set16(10, height - 1);
  set16(12, 72);
  set16(14, 72);
  out[65] = 1;
  set16(66, stride);
  set16(68, 1);
  for (int y = 0; y < height; y++) {
    std::vector<uint8_t> row(stride, 0);
    memcpy(row.data(), &indices[(size_t)y * width], width);
    for (int x = 0; x < stride;) {
      int run = 1;
      while (x + run < stride && run < 63 && row[x + run] == row[x])
        run++;
      // The top two bits mark a count, which leaves six bits and a longest run of 63. A lone value
      // of 192 or more would be taken for a count, so it is written as a run of one: 200 becomes
      // 193, 200. Runs end with the row.
      if (run > 1 || row[x] >= 192)
        out.push_back((uint8_t)(192 | run));
      out.push_back(row[x]);
      x += run;
    }
  }
  // The 256-colour palette sits at the end of the file behind this marker byte. It must be exactly
  // 768 bytes, because readers find it by counting back from the end; a shorter one is filled up
  // with black.
  out.push_back(12);
  TBytes pal = palette;
  pal.resize(768, 0);
  out.insert(out.end(), pal.begin(), pal.end());
  return out;
}

// ---------------------------------------------------------------------------
// BMP

namespace
{
// Both headers and the start of the palette: 14 bytes of file header, 40 of picture header, then
// room for 4 bytes a colour. The caller appends the palette and the pixels. A negative height
// marks rows stored top first.
TBytes sBmpHeader(int width, int height, int bits, int compression, int colours, size_t dataSize)
{
  TBytes out = {'B', 'M'};
  size_t offset = 54 + (size_t)colours * 4;
  gfPut32(out, (uint32_t)(offset + dataSize));
  gfPut32(out, 0);
  gfPut32(out, (uint32_t)offset);
  gfPut32(out, 40);
  gfPut32(out, (uint32_t)width);
  gfPut32(out, (uint32_t)height);
  gfPut16(out, 1);
  gfPut16(out, (uint32_t)bits);
  gfPut32(out, (uint32_t)compression);
  gfPut32(out, (uint32_t)dataSize);
  gfPut32(out, 2835);
  gfPut32(out, 2835);
  gfPut32(out, (uint32_t)colours);
  gfPut32(out, 0);
  return out;
}
} // namespace

TBytes gfWriteBMP(const SPicture &pic, int bits, bool topDown)
{
  int bytes = bits / 8;
  // Rows are padded to a multiple of four bytes: 3 pixels at 24 bits are 9 bytes, stored as 12.
  int stride = (pic.mWidth * bytes + 3) & ~3;
  TBytes data;
  for (int row = 0; row < pic.mHeight; row++) {
    int y = topDown ? row : pic.mHeight - 1 - row;
    size_t start = data.size();
    for (int x = 0; x < pic.mWidth; x++) {
      const uint8_t *p = &pic.mRGBA[4 * ((size_t)y * pic.mWidth + x)];
      data.insert(data.end(), {p[2], p[1], p[0]});
      if (bytes == 4)
        data.push_back(p[3]);
    }
    data.resize(start + stride, 0);
  }
  TBytes out = sBmpHeader(pic.mWidth, topDown ? -pic.mHeight : pic.mHeight, bits, 0, 0, data.size());
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

TBytes gfWriteBMP8(int width, int height, const TBytes &indices, const TBytes &paletteRGB, bool rle)
{
  int colours = (int)paletteRGB.size() / 3;
  TBytes data;
  for (int row = 0; row < height; row++) {
    // indices has its top row first, while the file runs from the bottom row up, in both the plain
    // and the run-length form.
    const uint8_t *src = &indices[(size_t)(height - 1 - row) * width];
    if (!rle) {
      size_t start = data.size();
      data.insert(data.end(), src, src + width);
      data.resize(start + ((width + 3) & ~3), 0);
      continue;
    }
    for (int x = 0; x < width;) {
      int run = 1;
      while (x + run < width && run < 255 && src[x + run] == src[x])
        run++;
      // A pair is a count and an index. With fewer than three pixels left no literal block is
      // possible, so even a single pixel goes out as a run of one.
      if (run >= 2 || width - x < 3) {
        data.insert(data.end(), {(uint8_t)run, src[x]});
        x += run;
        continue;
      }
      int lit = 1;
      while (x + lit < width && lit < 255 && !(x + lit + 1 < width && src[x + lit] == src[x + lit + 1]))
        lit++;
      // After a zero, the counts 0, 1 and 2 are escape codes, so a literal block needs three
      // pixels or more. The row 1 2 3 3 therefore becomes the pairs 1 1, 1 2 and 2 3.
      if (lit < 3) {
        data.insert(data.end(), {1, src[x]});
        x++;
        continue;
      }
      data.insert(data.end(), {0, (uint8_t)lit});
      data.insert(data.end(), src + x, src + x + lit);
      // Literal blocks are padded to an even length; the zero is not counted in lit.
      if (lit & 1)
        data.push_back(0);
      x += lit;
    }
    // 0 0 ends a row and 0 1, after the last row, ends the picture.
    data.insert(data.end(), {0, (uint8_t)(row + 1 == height ? 1 : 0)});
  }
  TBytes out = sBmpHeader(width, height, 8, rle ? 1 : 0, colours, data.size());
  for (int i = 0; i < colours; i++)
    out.insert(out.end(), {paletteRGB[3 * i + 2], paletteRGB[3 * i + 1], paletteRGB[3 * i], 0});
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// ---------------------------------------------------------------------------
// GIF

namespace
{
// Packs codes of varying width into bytes, lowest bit first, as GIF wants them. Between calls acc
// holds fewer than 8 waiting bits, so codes of up to 12 bits fit. mfFlush has to come last: it
// fills the final byte with zero bits.
struct SBitWriter
{
  TBytes bytes;
  uint32_t acc = 0;
  int bits = 0;
  void mfPut(int code, int size)
  {
    acc |= (uint32_t)code << bits;
    bits += size;
    while (bits >= 8) {
      bytes.push_back((uint8_t)acc);
      acc >>= 8;
      bits -= 8;
    }
  }
  void mfFlush()
  {
    if (bits > 0)
      bytes.push_back((uint8_t)acc);
    acc = 0;
    bits = 0;
  }
};
} // namespace

// Codes indices with GIF's LZW and returns the minimum code size m, the data blocks and the
// closing empty block. Every index has to be below 1 << m, as the codes from there on are clear,
// end and the table's own. Empty input gives just the optional clear code and the end code.
TBytes gfGifLZW(const TBytes &indices, int m, bool leadingClear)
{
  const int clear = 1 << m, end = clear + 1, firstFree = clear + 2;
  SBitWriter w;
  int size = m + 1, next = firstFree;
  std::map<uint32_t, int> table;
  if (leadingClear)
    w.mfPut(clear, size);
  if (!indices.empty()) {
    int prefix = indices[0];
    for (size_t i = 1; i < indices.size(); i++) {
      int c = indices[i];
      // A string is known by the code of all but its last index, plus that index. The lookup goes
      // on while the longer string is in the table, so the longest known string is written.
      uint32_t key = ((uint32_t)prefix << 8) | (uint32_t)c;
      auto it = table.find(key);
      if (it != table.end()) {
        prefix = it->second;
        continue;
      }
      w.mfPut(prefix, size);
      if (next < 4096) {
        table[key] = next++;
        // The reader adds its entries one code later than this table, so the width grows only once
        // the entry numbered 1 << size exists. With m = 2 the entries 6, 7 and 8 are made by the
        // first three data codes at 3 bits, and the fourth is written with 4.
        if (next > (1 << size) && size < 12)
          size++;
      } else {
        // The table is full at 4096 codes, as a code has at most 12 bits. The clear code goes out
        // at the old width; only then does the width start again.
        w.mfPut(clear, size);
        table.clear();
        size = m + 1;
        next = firstFree;
      }
      prefix = c;
    }
    w.mfPut(prefix, size);
    // The last string makes no entry here, but the reader adds one on receiving it. Counting it
    // keeps the end code at the width the reader expects.
    if (next < 4096) {
      next++;
      if (next > (1 << size) && size < 12)
        size++;
    }
  }
  w.mfPut(end, size);
  w.mfFlush();
  TBytes out;
  out.push_back((uint8_t)m);
  // GIF data travels in blocks of at most 255 bytes, each behind its length; a length of zero ends
  // them.
  for (size_t i = 0; i < w.bytes.size(); i += 255) {
    size_t n = std::min<size_t>(255, w.bytes.size() - i);
    out.push_back((uint8_t)n);
    out.insert(out.end(), w.bytes.begin() + i, w.bytes.begin() + i + n);
  }
  out.push_back(0);
  return out;
}

TBytes gfWriteGIF(int width, int height, const TBytes &indices, const TBytes &paletteRGB, const SGifSpec &s)
{
  int entries = (int)paletteRGB.size() / 3, n = 0;
  // The table size is stored as n, for 2 << n colours, at most 256. Five colours give n = 2, a
  // table of 8, and the missing entries are filled with black.
  while ((2 << n) < entries && n < 7)
    n++;
  TBytes table = paletteRGB;
  table.resize((size_t)(2 << n) * 3, 0);
  const char *magic = s.m89a ? "GIF89a" : "GIF87a";
  TBytes out(magic, magic + 6);
  gfPut16(out, (uint32_t)width);
  gfPut16(out, (uint32_t)height);
  out.push_back((uint8_t)((s.mLocalTable ? 0 : 0x80) | 0x70 | n));
  out.push_back(0);
  out.push_back(0);
  if (!s.mLocalTable)
    out.insert(out.end(), table.begin(), table.end());
  // This extension applies to the picture that follows, so it has to come before the ','. A
  // negative mTransparent leaves it out.
  if (s.mTransparent >= 0)
    out.insert(out.end(), {'!', 249, 4, 1, 0, 0, (uint8_t)s.mTransparent, 0});
  out.insert(out.end(), {'!', 254, 3, 'k', 'o', 'r', 0});
  out.push_back(',');
  gfPut16(out, 0);
  gfPut16(out, 0);
  gfPut16(out, (uint32_t)width);
  gfPut16(out, (uint32_t)height);
  out.push_back((uint8_t)((s.mInterlaced ? 0x40 : 0) | (s.mLocalTable ? 0x80 | n : 0)));
  if (s.mLocalTable)
    out.insert(out.end(), table.begin(), table.end());
  // Interlaced files store rows in pass order.
  TBytes stored;
  std::vector<int> order;
  if (s.mInterlaced) {
    for (int pass = 0; pass < 4; pass++) {
      // Height 10 is stored as rows 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
      static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
      for (int y = start[pass]; y < height; y += step[pass])
        order.push_back(y);
    }
  } else {
    for (int y = 0; y < height; y++)
      order.push_back(y);
  }
  for (int y : order)
    stored.insert(stored.end(), indices.begin() + (size_t)y * width, indices.begin() + (size_t)(y + 1) * width);
  // GIF allows no code size below 2, so a two-colour picture, which would need only 1, uses 2 as
  // well.
  TBytes lzw = gfGifLZW(stored, n + 1 < 2 ? 2 : n + 1, s.mLeadingClear);
  out.insert(out.end(), lzw.begin(), lzw.end());
  out.push_back(';');
  return out;
}

// ---------------------------------------------------------------------------
// DDS

TBytes gfWriteDDS(const std::string &kind, int width, int height, int mips, const TBytes &payload, int pitch)
{
  // The four magic bytes and the 124-byte header. payload follows unchanged, so the caller lays
  // out its rows, blocks and mip levels to match kind, pitch and mips.
  TBytes out(128, 0);
  memcpy(out.data(), "DDS ", 4);
  gfSet32(out, 4, 124);
  gfSet32(out, 8, 0x1007 | (mips > 1 ? 0x20000 : 0));
  gfSet32(out, 12, (uint32_t)height);
  gfSet32(out, 16, (uint32_t)width);
  gfSet32(out, 28, (uint32_t)mips);
  gfSet32(out, 76, 32);
  if (kind.rfind("DXT", 0) == 0) {
    gfSet32(out, 80, 4);
    memcpy(&out[84], kind.data(), 4);
  } else if (kind == "RGBA32") {
    // A pitch of 0 means rows without padding. The value only goes into the header; no row is
    // padded here.
    gfSet32(out, 20, (uint32_t)(pitch ? pitch : width * 4));
    gfSet32(out, 80, 65);
    gfSet32(out, 88, 32);
    // The masks below put blue in the lowest byte, so the payload's bytes run blue, green, red,
    // alpha; gfWriteDDS32 swaps its pixels for this.
    gfSet32(out, 92, 0x00FF0000);
    gfSet32(out, 96, 0x0000FF00);
    gfSet32(out, 100, 0x000000FF);
    gfSet32(out, 104, 0xFF000000);
  } else if (kind == "RGB24") {
    gfSet32(out, 20, (uint32_t)(pitch ? pitch : width * 3));
    gfSet32(out, 80, 64);
    gfSet32(out, 88, 24);
    gfSet32(out, 92, 0x00FF0000);
    gfSet32(out, 96, 0x0000FF00);
    gfSet32(out, 100, 0x000000FF);
  }
  gfSet32(out, 108, 0x1000);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

TBytes gfWriteDDS32(const SPicture &pic)
{
  TBytes data;
  for (size_t i = 0; i < pic.mRGBA.size(); i += 4)
    data.insert(data.end(), {pic.mRGBA[i + 2], pic.mRGBA[i + 1], pic.mRGBA[i], pic.mRGBA[i + 3]});
  return gfWriteDDS("RGBA32", pic.mWidth, pic.mHeight, 1, data);
}

// ---------------------------------------------------------------------------
// PNG

namespace
{
// libpng hands over the file in pieces; each is appended to the TBytes given to png_set_write_fn.
void sPngWrite(png_structp png, png_bytep data, png_size_t n)
{
  TBytes *out = (TBytes *)png_get_io_ptr(png);
  out->insert(out->end(), data, data + n);
}
void sPngFlush(png_structp) {}
} // namespace

// rows holds the samples as the file stores them: packed below 8 bits, high byte first at 16, each
// row starting on a new byte. Returns an empty result when libpng reports an error.
TBytes gfWritePNG(const SPngDesc &s, int width, int height, const TBytes &rows)
{
  TBytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back here, so this has to stand before the calls that set up
  // and write the picture.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return TBytes();
  }
  png_set_write_fn(png, &out, sPngWrite, sPngFlush);
  if (s.mLevel >= 0)
    png_set_compression_level(png, s.mLevel);
  png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, s.mDepth, s.mColorType,
               s.mInterlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (s.mColorType == 3) {
    std::vector<png_color> pal(s.mPalette.size() / 3);
    for (size_t i = 0; i < pal.size(); i++)
      pal[i] = {s.mPalette[3 * i], s.mPalette[3 * i + 1], s.mPalette[3 * i + 2]};
    png_set_PLTE(png, info, pal.data(), (int)pal.size());
  }
  if (!s.mTrns.empty()) {
    if (s.mColorType == 3) {
      png_set_tRNS(png, info, s.mTrns.data(), (int)s.mTrns.size(), nullptr);
    } else {
      png_color_16 key = {};
      // Outside palette pictures mTrns is one colour key of 16-bit values, high byte first: 2
      // bytes for grey, 6 for RGB.
      auto v = [&](size_t i) { return (png_uint_16)((s.mTrns[2 * i] << 8) | s.mTrns[2 * i + 1]); };
      if (s.mColorType == 0)
        key.gray = v(0);
      else {
        key.red = v(0);
        key.green = v(1);
        key.blue = v(2);
      }
      png_set_tRNS(png, info, nullptr, 0, &key);
    }
  }
  if (s.mGamma > 0)
    png_set_gAMA(png, info, s.mGamma);
  png_write_info(png, info);
  size_t rowBytes = png_get_rowbytes(png, info);
  // png_write_image goes over the picture several times when it is interlaced, so it needs
  // pointers to all rows at once.
  std::vector<png_bytep> ptrs(height);
  for (int y = 0; y < height; y++)
    ptrs[y] = (png_bytep)&rows[(size_t)y * rowBytes];
  png_write_image(png, ptrs.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

TBytes gfWritePNG(const SPicture &pic)
{
  // The rows passed are mRGBA, so the defaults of SPngDesc have to describe 8-bit RGBA.
  SPngDesc s;
  return gfWritePNG(s, pic.mWidth, pic.mHeight, pic.mRGBA);
}

// ---------------------------------------------------------------------------
// JPEG

TBytes gfWriteJPEG(int width, int height, int components, const TBytes &samples, int quality, bool progressive,
                   int restartRows, bool subsampled)
{
  jpeg_compress_struct info;
  jpeg_error_mgr err;
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  unsigned char *mem = nullptr;
  unsigned long size = 0;
  // libjpeg allocates the buffer and may replace it as it grows, so mem and size are good only
  // after jpeg_finish_compress.
  jpeg_mem_dest(&info, &mem, &size);
  info.image_width = (JDIMENSION)width;
  info.image_height = (JDIMENSION)height;
  info.input_components = components;
  info.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
  // Reads in_color_space, so that is set first. It also resets quality, sampling and scan
  // settings, so the changes below have to come after it.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  if (components == 3 && subsampled) {
    // Twice the luma samples in both directions means that one chroma sample covers 2 x 2 pixels.
    info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = 2;
    for (int c = 1; c < 3; c++)
      info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
  } else if (components == 3) {
    // Full-resolution chroma keeps small fixtures close to their colours.
    for (int c = 0; c < 3; c++)
      info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
  }
  if (progressive)
    jpeg_simple_progression(&info);
  info.restart_in_rows = restartRows;
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = (JSAMPROW)&samples[(size_t)info.next_scanline * width * components];
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  TBytes out(mem, mem + size);
  jpeg_destroy_compress(&info);
  // jpeg_destroy_compress does not release the output buffer; it belongs to the caller and is
  // freed once copied.
  free(mem);
  return out;
}

// ---------------------------------------------------------------------------
// TIFF

TBytes gfWriteTIFF(const SPicture &pic, bool withAlpha, bool unassociated)
{
  // Written through a temporary file: mkstemp makes it under a unique name, libtiff opens it again
  // by that name, and it is removed whether or not that worked. An empty result means that no file
  // could be made or opened.
  char path[] = "/tmp/kor-tiff-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0)
    return TBytes();
  close(fd);
  TIFFSetWarningHandler(nullptr);
  TIFF *tif = TIFFOpen(path, "w");
  TBytes out;
  if (tif) {
    int spp = withAlpha ? 4 : 3;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, (uint32_t)pic.mWidth);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, (uint32_t)pic.mHeight);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 4);
    if (withAlpha) {
      // Only the label changes: the colours are stored as they are in both cases, not multiplied
      // by alpha.
      uint16_t extra = unassociated ? EXTRASAMPLE_UNASSALPHA : EXTRASAMPLE_ASSOCALPHA;
      TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    std::vector<uint8_t> row((size_t)pic.mWidth * spp);
    for (int y = 0; y < pic.mHeight; y++) {
      for (int x = 0; x < pic.mWidth; x++)
        memcpy(&row[(size_t)x * spp], &pic.mRGBA[4 * ((size_t)y * pic.mWidth + x)], spp);
      TIFFWriteScanline(tif, row.data(), (uint32_t)y, 0);
    }
    // Closing writes the last strip and the directory, so the file can be read back only after
    // this.
    TIFFClose(tif);
    gfReadFileBytes(path, out);
  }
  unlink(path);
  return out;
}
