// The JPEG decoding library stand-in over the system's imaging component.
// The parameters come from the file's own markers, as the library's header
// read finds them; the component decodes the image.
#include "JpegLib.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include <wincodec.h>

#include "WicImage.h"

namespace
{
// A side longer than this or an area larger is refused unread: no loader
// takes one.
enum { MAX_SIDE = 32768, MAX_PIXELS = 1 << 28 };

struct SJpgState
{
  CWicFrame *mpFrame;
  uint8_t *mpEnded; // the source with an end-of-image marker put after it
};

inline size_t sGet16(const uint8_t *p) { return (size_t)p[0] << 8 | p[1]; }

// The frame header's fields as the library's header read checks them: 8-bit
// samples, sides of 1 to 65500, one to ten components each sampled 1 to 4
// times a side.
bool sReadFrame(const uint8_t *p, size_t n, int &width, int &height, int &components, uint8_t ids[10])
{
  if (n < 8 || p[0] != 8)
    return false;
  height = (int)sGet16(p + 1);
  width = (int)sGet16(p + 3);
  components = p[5];
  if (width < 1 || height < 1 || width > 65500 || height > 65500 || components < 1 || components > 10 ||
      n != 8 + 3 * (size_t)components)
    return false;
  for (int i = 0; i < components; i++) {
    const uint8_t *c = p + 6 + 3 * i;
    int h = c[1] >> 4, v = c[1] & 15;
    if (h < 1 || h > 4 || v < 1 || v > 4)
      return false;
    ids[i] = c[0];
  }
  return true;
}

// Huffman tables: each a class and number below 4, 16 counts whose sum fits
// the segment and 256, then the symbols; nothing left over.
bool sHuffmanTables(const uint8_t *p, size_t n)
{
  while (n > 16) {
    int index = p[0] & 0xEF;
    size_t count = 0;
    for (int i = 1; i <= 16; i++)
      count += p[i];
    if (index > 3 || count > 256 || count > n - 17)
      return false;
    p += 17 + count;
    n -= 17 + count;
  }
  return n == 0;
}

// Quantisation tables: each a number below 4 and up to 64 values of 8 or
// 16 bits (a last table cut short keeps what is there).
bool sQuantTables(const uint8_t *p, size_t n)
{
  while (n > 0) {
    size_t per = (p[0] >> 4) ? 2 : 1;
    if ((p[0] & 15) > 3)
      return false;
    n--;
    size_t count = n / per < 64 ? n / per : 64;
    p += 1 + count * per;
    n -= count * per;
  }
  return true;
}

// The size and component count of the frame, as the decoder's header read
// finds them: the markers from the start of the image up to the first scan
// header, each checked as that read checks it (tables, frame, scan
// components); false where it fails.
bool sFrameHeader(const uint8_t *data, size_t length, int &width, int &height, int &components)
{
  if (length < 4 || data[0] != 0xFF || data[1] != 0xD8)
    return false;
  bool sawFrame = false;
  uint8_t ids[10] = {0};
  size_t at = 2;
  while (at + 4 <= length) {
    // Bytes where a marker belongs are skipped, as the library's header read
    // does (with a warning), and so are fill bytes.
    if (data[at] != 0xFF || data[at + 1] == 0xFF) {
      at++;
      continue;
    }
    int marker = data[at + 1];
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;
      continue;
    }
    size_t n = sGet16(data + at + 2);
    const uint8_t *body = data + at + 4;
    if (marker == 0xDA) {
      // A scan header cut short still reads, as far as its component count
      // and component names are there: the library makes up the rest, and
      // the image read fails.
      if (!sawFrame || at + 5 > length)
        return false;
      size_t count = body[0];
      if (count < 1 || count > 4 || n != 2 * count + 6 || at + 5 + 2 * (count - 1) >= length)
        return false;
      for (size_t i = 0; i < count; i++) {
        bool known = false;
        for (int c = 0; c < components; c++)
          known = known || ids[c] == body[1 + 2 * i];
        for (size_t j = 0; j < i; j++)
          known = known && body[1 + 2 * j] != body[1 + 2 * i];
        if (!known)
          return false;
      }
      return true;
    }
    bool skipped = (marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE || marker == 0xDC;
    if (skipped && n < 2) {
      at += 4; // a length too short to hold itself skips nothing more
      continue;
    }
    if (n < 2 || n > length - at - 2)
      return false;
    n -= 2;
    bool ok;
    switch (marker) {
    case 0xC0:
    case 0xC1:
    case 0xC2:
    case 0xC9:
    case 0xCA: ok = !sawFrame && sReadFrame(body, n + 2, width, height, components, ids); sawFrame = true; break;
    case 0xC4: ok = sHuffmanTables(body, n); break;
    case 0xDB: ok = sQuantTables(body, n); break;
    case 0xDD: ok = n == 2; break;
    case 0xCC: ok = true; break; // arithmetic conditioning
    default: ok = skipped; break; // a second start, the end, frames of other kinds, reserved markers
    }
    if (!ok)
      return false;
    at += 4 + n;
  }
  return false;
}

// The frame, opened once per state and kept for the image read.
CWicFrame *sOpen(SJpgState *s, const SJpgProperties *p, int width, int height)
{
  if (s->mpFrame)
    return s->mpFrame;
  CWicFrame *f = new (std::nothrow) CWicFrame;
  if (!f)
    return nullptr;
  // A stream that stops before its end-of-image marker is read by the
  // library as though the marker followed where the data stops: the rows
  // the data held, the rest made up from nothing. The component refuses
  // such a stream, so it is given the marker.
  const uint8_t *source = p->mpSource;
  int size = p->mSourceSize;
  if (size >= 2 && !(source[size - 2] == 0xFF && source[size - 1] == 0xD9)) {
    delete[] s->mpEnded;
    s->mpEnded = new (std::nothrow) uint8_t[(size_t)size + 2];
    if (!s->mpEnded) {
      delete f;
      return nullptr;
    }
    memcpy(s->mpEnded, source, (size_t)size);
    s->mpEnded[size] = 0xFF;
    s->mpEnded[size + 1] = 0xD9;
    source = s->mpEnded;
    size += 2;
  }
  if (!f->mfOpen(source, size, GUID_ContainerFormatJpeg) || f->mWidth != width ||
      f->mHeight != height || !(f->mKind == WPK_Gray || f->mKind == WPK_BGR || f->mKind == WPK_CMYK)) {
    delete f;
    return nullptr;
  }
  s->mpFrame = f;
  return f;
}

int sReadImage(const CWicFrame &f, SJpgProperties *p)
{
  bool rgba = p->mDestChannels == 4 && p->mDestColor == JCL_RGBA;
  bool rgb = p->mDestChannels == 3 && p->mDestColor == JCL_RGB && f.mChannels != 4;
  if (!rgba && !rgb && p->mDestChannels != f.mChannels)
    return JRS_BadDestination;
  if (p->mDestWidth != f.mWidth || p->mDestHeight != f.mHeight || p->mDestPadding < 0 || !p->mpDest)
    return JRS_BadDestination;
  uint8_t *row = new (std::nothrow) uint8_t[f.mRowBytes];
  uint8_t *pixels = new (std::nothrow) uint8_t[(size_t)f.mWidth * 4];
  int result = row && pixels ? JRS_Ok : JRS_NoMemory;
  size_t stride = (size_t)p->mDestWidth * p->mDestChannels + (size_t)p->mDestPadding;
  for (int y = 0; y < f.mHeight && result == JRS_Ok; y++) {
    // Rows the component cannot give are damage: those before them stay.
    if (!f.mfCopyRows(y, 1, row)) {
      p->mDamage = JDM_Corrupt;
      p->mDamagedRows = y;
      break;
    }
    uint8_t *to = p->mpDest + stride * (size_t)y;
    if (rgba) {
      f.mfToRGBA(row, to, WPN_HighByte);
      continue;
    }
    if (!rgb) {
      // Unconverted: the components in the file's order.
      if (f.mKind == WPK_BGR)
        for (int x = 0; x < f.mWidth; x++) {
          to[3 * x] = row[3 * x + 2];
          to[3 * x + 1] = row[3 * x + 1];
          to[3 * x + 2] = row[3 * x];
        }
      else
        memcpy(to, row, f.mRowBytes);
      continue;
    }
    f.mfToRGBA(row, pixels, WPN_HighByte);
    for (int x = 0; x < f.mWidth; x++)
      memcpy(to + 3 * x, pixels + 4 * x, 3);
  }
  delete[] row;
  delete[] pixels;
  return result;
}
} // namespace

int gfJpgInit(SJpgProperties *props)
{
  if (!props || props->mpState)
    return JRS_BadRecord;
  SJpgState *s = (SJpgState *)calloc(1, sizeof(SJpgState));
  if (!s)
    return JRS_NoMemory;
  props->mpState = s;
  return JRS_Ok;
}

int gfJpgRead(SJpgProperties *props, int mode)
{
  if (!props || !props->mpState || !props->mpSource || props->mSourceSize <= 0)
    return JRS_BadRecord;
  if (mode != JRD_Params && mode != JRD_Image)
    return JRS_BadRecord;
  int width = 0, height = 0, components = 0;
  if (!sFrameHeader(props->mpSource, (size_t)props->mSourceSize, width, height, components) || width < 1 ||
      height < 1)
    return JRS_BadFile;
  if (mode == JRD_Params) {
    props->mWidth = width;
    props->mHeight = height;
    props->mChannels = components;
    props->mSourceColor = components == 1 ? JCL_Gray : components == 3 ? JCL_YCbCr : components == 4 ? JCL_YCbCrA : JCL_Unknown;
    return JRS_Ok;
  }
  // No decoder is asked for a frame larger than any loader takes.
  if (width > MAX_SIDE || height > MAX_SIDE || (int64_t)width * height > MAX_PIXELS)
    return JRS_BadFile;
  CWicFrame *f = sOpen((SJpgState *)props->mpState, props, width, height);
  if (!f)
    return JRS_BadFile;
  return sReadImage(*f, props);
}

int gfJpgFree(SJpgProperties *props)
{
  if (!props || !props->mpState)
    return JRS_BadRecord;
  SJpgState *s = (SJpgState *)props->mpState;
  delete s->mpFrame;
  delete[] s->mpEnded;
  free(s);
  props->mpState = nullptr;
  return JRS_Ok;
}
