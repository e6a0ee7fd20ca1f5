// imgfixtures: writes PNG, TIFF and JPEG files of every kind the image
// loaders' tests build (colour types, depths, palettes, transparency, gamma,
// interlacing, four-channel JPEG, associated and unassociated alpha, damaged
// and cut files) into a folder, with a manifest.txt naming them, for
// imagecheck to decode on each platform. With a second folder, also the
// same files with a few bytes changed at random (the same ones every run),
// for imagecheck survive.
//   imgfixtures <folder> [<damaged folder>]
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include "ImageWriters.h"
#include "PackWriter.h"
#include "Random.h"
#include "ToolCli.h"

namespace
{
struct SFixture
{
  std::string mName;
  TBytes mBytes;
};

uint32_t sGet(const TBytes &b, size_t at, int n, bool little)
{
  uint32_t v = 0;
  for (int i = 0; i < n; i++)
    v |= (uint32_t)b[at + (size_t)(little ? i : n - 1 - i)] << (8 * i);
  return v;
}

void sPut(TBytes &b, size_t at, int n, uint32_t v, bool little)
{
  for (int i = 0; i < n; i++)
    b[at + (size_t)(little ? i : n - 1 - i)] = (uint8_t)(v >> (8 * i));
}

// The file with one value of its first directory's tag changed (a value
// stored in the entry itself).
TBytes sTiffTag(TBytes b, int tag, uint32_t value)
{
  uint32_t ifd = sGet(b, 4, 4, true);
  int entries = (int)sGet(b, ifd, 2, true);
  for (int i = 0; i < entries; i++) {
    size_t e = ifd + 2 + 12 * (size_t)i;
    if ((int)sGet(b, e, 2, true) == tag)
      sPut(b, e + 8, sGet(b, e + 2, 2, true) == 3 ? 2 : 4, value, true);
  }
  return b;
}

// The PNG with a byte of its first IDAT's data changed and the check sum
// made right again: the chunks are sound, the compressed data is not.
TBytes sPngBadData(TBytes b)
{
  size_t at = 8;
  while (at + 12 <= b.size()) {
    uint32_t n = sGet(b, at, 4, false);
    if (memcmp(&b[at + 4], "IDAT", 4) == 0 && n > 4) {
      b[at + 8 + n / 2] ^= 0x5A;
      b[at + 8 + 1] ^= 0xFF;
      sPut(b, at + 8 + n, 4, (uint32_t)crc32(0L, &b[at + 4], n + 4), false);
      break;
    }
    at += 12 + n;
  }
  return b;
}

// The PNG with a chunk put in after the first chunk of the given type.
TBytes sWithChunk(TBytes b, const char *after, const char *type, const TBytes &body)
{
  TBytes chunk(12 + body.size());
  sPut(chunk, 0, 4, (uint32_t)body.size(), false);
  memcpy(&chunk[4], type, 4);
  std::copy(body.begin(), body.end(), chunk.begin() + 8);
  sPut(chunk, 8 + body.size(), 4, (uint32_t)crc32(0L, &chunk[4], (uInt)body.size() + 4), false);
  size_t at = 8;
  while (at + 12 <= b.size() && memcmp(&b[at + 4], after, 4) != 0)
    at += 12 + sGet(b, at, 4, false);
  if (at + 12 <= b.size())
    b.insert(b.begin() + (long)(at + 12 + sGet(b, at, 4, false)), chunk.begin(), chunk.end());
  return b;
}

// The frame header's height and width changed.
TBytes sJpegSize(TBytes b, int width, int height)
{
  for (size_t at = 2; at + 9 < b.size(); at++)
    if (b[at] == 0xFF && b[at + 1] == 0xC0) {
      sPut(b, at + 5, 2, (uint32_t)height, false);
      sPut(b, at + 7, 2, (uint32_t)width, false);
      break;
    }
  return b;
}

// An uncompressed little-endian TIFF of one strip, for the kinds the TIFF
// writer does not make: samples of 1 to 16 bits, grey either way round,
// palettes (colour map: 3 x 2^bits values, all reds first).
TBytes sPlainTiff(int width, int height, int samples, int bits, int photometric, const TBytes &pixels,
                  const std::vector<uint16_t> &colorMap = {}, int extraSample = -1)
{
  struct SEntry
  {
    uint16_t mTag, mType;
    uint32_t mCount;
    TBytes mValue;
  };
  auto shorts = [](std::vector<uint16_t> v) {
    TBytes b;
    for (uint16_t x : v)
      b.insert(b.end(), {(uint8_t)x, (uint8_t)(x >> 8)});
    return b;
  };
  auto longs = [](uint32_t v) { return TBytes{(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)}; };
  std::vector<SEntry> e = {{256, 3, 1, shorts({(uint16_t)width})},
                           {257, 3, 1, shorts({(uint16_t)height})},
                           {258, 3, (uint32_t)samples, shorts(std::vector<uint16_t>((size_t)samples, (uint16_t)bits))},
                           {259, 3, 1, shorts({1})},
                           {262, 3, 1, shorts({(uint16_t)photometric})},
                           {273, 4, 1, longs(0)},
                           {277, 3, 1, shorts({(uint16_t)samples})},
                           {278, 3, 1, shorts({(uint16_t)height})},
                           {279, 4, 1, longs((uint32_t)pixels.size())},
                           {284, 3, 1, shorts({1})}};
  if (!colorMap.empty())
    e.push_back({320, 3, (uint32_t)colorMap.size(), shorts(colorMap)});
  if (extraSample >= 0)
    e.push_back({338, 3, 1, shorts({(uint16_t)extraSample})});
  size_t ifd = 8, outside = ifd + 2 + 12 * e.size() + 4;
  TBytes b = {'I', 'I', 42, 0, 8, 0, 0, 0};
  b.resize(outside);
  b[ifd] = (uint8_t)e.size();
  for (size_t i = 0; i < e.size(); i++) {
    size_t at = ifd + 2 + 12 * i;
    sPut(b, at, 2, e[i].mTag, true);
    sPut(b, at + 2, 2, e[i].mType, true);
    sPut(b, at + 4, 4, e[i].mCount, true);
    if (e[i].mValue.size() <= 4) {
      std::copy(e[i].mValue.begin(), e[i].mValue.end(), b.begin() + (long)at + 8);
    } else {
      sPut(b, at + 8, 4, (uint32_t)b.size(), true);
      b.insert(b.end(), e[i].mValue.begin(), e[i].mValue.end());
    }
  }
  size_t strip = ifd + 2 + 12 * 5 + 8; // StripOffsets' value
  sPut(b, strip, 4, (uint32_t)b.size(), true);
  b.insert(b.end(), pixels.begin(), pixels.end());
  return b;
}

TBytes sRows(const SPicture &pic, bool alpha)
{
  TBytes rows;
  for (size_t i = 0; i < pic.mRGBA.size(); i += 4)
    rows.insert(rows.end(), pic.mRGBA.begin() + (long)i, pic.mRGBA.begin() + (long)i + (alpha ? 4 : 3));
  return rows;
}

// A smooth picture with every channel value somewhere, and sharp edges.
SPicture sRamp(int w, int h, bool alpha)
{
  return gfPaintPicture(w, h, [&](int x, int y, uint8_t *p) {
    p[0] = (uint8_t)(x * 255 / (w - 1));
    p[1] = (uint8_t)(y * 255 / (h - 1));
    p[2] = (uint8_t)((x ^ y) * 37);
    p[3] = alpha ? (uint8_t)((x + y) * 255 / (w + h - 2)) : 255;
  });
}

std::vector<SFixture> sPngFixtures()
{
  std::vector<SFixture> f;
  SPicture pic = gfPatternPicture(6, 4, true), ramp = sRamp(37, 23, true);
  f.push_back({"png-rgba8.png", gfWritePNG(pic)});
  f.push_back({"png-rgba8-ramp.png", gfWritePNG(ramp)});
  SPngDesc rgb;
  rgb.mColorType = 2;
  f.push_back({"png-rgb8.png", gfWritePNG(rgb, 37, 23, sRows(ramp, false))});
  SPngDesc rgbi = rgb;
  rgbi.mInterlaced = true;
  f.push_back({"png-rgb8-interlaced.png", gfWritePNG(rgbi, 37, 23, sRows(ramp, false))});
  SPngDesc rgbai;
  rgbai.mInterlaced = true;
  f.push_back({"png-rgba8-interlaced.png", gfWritePNG(rgbai, 37, 23, sRows(ramp, true))});
  for (int ct : {2, 6}) {
    SPngDesc deep;
    deep.mColorType = ct;
    deep.mDepth = 16;
    TBytes rows16;
    for (uint8_t v : sRows(ramp, ct == 6))
      rows16.insert(rows16.end(), {v, (uint8_t)(255 - v)});
    f.push_back({ct == 2 ? "png-rgb16.png" : "png-rgba16.png", gfWritePNG(deep, 37, 23, rows16)});
  }
  SPngDesc pal;
  pal.mColorType = 3;
  pal.mDepth = 2;
  pal.mPalette = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9};
  pal.mTrns = {0, 128, 255};
  f.push_back({"png-palette2-trns.png", gfWritePNG(pal, 4, 1, {0x1B})});
  SPngDesc pal8;
  pal8.mColorType = 3;
  for (int i = 0; i < 256; i++)
    pal8.mPalette.insert(pal8.mPalette.end(), {(uint8_t)i, (uint8_t)(255 - i), (uint8_t)(i * 7)});
  TBytes idx(16 * 16);
  for (size_t i = 0; i < idx.size(); i++)
    idx[i] = (uint8_t)(i * 13);
  f.push_back({"png-palette8.png", gfWritePNG(pal8, 16, 16, idx)});
  for (int i = 0; i < 40; i++)
    pal8.mTrns.push_back((uint8_t)(i * 6));
  f.push_back({"png-palette8-trns.png", gfWritePNG(pal8, 16, 16, idx)});
  const struct
  {
    const char *name;
    int type, depth, width;
    TBytes rows;
  } greys[] = {
      {"png-grey1.png", 0, 1, 8, {0xAA}},
      {"png-grey2.png", 0, 2, 8, {0x1B, 0xE4}},
      {"png-grey4.png", 0, 4, 4, {0x0F, 0x79}},
      {"png-grey8.png", 0, 8, 4, {0, 90, 180, 255}},
      {"png-grey16.png", 0, 16, 2, {0x12, 0x34, 0xFE, 0xDC}},
      {"png-grey-alpha8.png", 4, 8, 2, {10, 20, 30, 40}},
      {"png-grey-alpha16.png", 4, 16, 1, {0x80, 0x01, 0x40, 0xFF}},
  };
  for (const auto &g : greys) {
    SPngDesc s;
    s.mColorType = g.type;
    s.mDepth = g.depth;
    f.push_back({g.name, gfWritePNG(s, g.width, 1, g.rows)});
  }
  // Colour keys: the pixels equal to the key become clear.
  SPngDesc greyKey;
  greyKey.mColorType = 0;
  greyKey.mTrns = {0, 90};
  f.push_back({"png-grey8-key.png", gfWritePNG(greyKey, 4, 1, {0, 90, 180, 90})});
  SPngDesc rgbKey;
  rgbKey.mColorType = 2;
  rgbKey.mTrns = {0, 10, 0, 20, 0, 30};
  f.push_back({"png-rgb8-key.png", gfWritePNG(rgbKey, 3, 1, {10, 20, 30, 10, 20, 31, 10, 20, 30})});
  for (double g : {1.0 / 2.2, 1.0, 0.8, 0.45, 2.0}) {
    SPngDesc s;
    s.mColorType = 2;
    s.mGamma = g;
    char name[64];
    snprintf(name, sizeof(name), "png-rgb8-gamma%.3f.png", g);
    f.push_back({name, gfWritePNG(s, 37, 23, sRows(ramp, false))});
    s.mColorType = 6;
    snprintf(name, sizeof(name), "png-rgba8-gamma%.3f.png", g);
    f.push_back({name, gfWritePNG(s, 37, 23, sRows(ramp, true))});
  }
  SPngDesc deepGamma;
  deepGamma.mColorType = 2;
  deepGamma.mDepth = 16;
  deepGamma.mGamma = 1.0;
  TBytes rows16;
  for (int i = 0; i < 37 * 23 * 3; i++)
    rows16.insert(rows16.end(), {(uint8_t)(i * 7), (uint8_t)(i * 131)});
  f.push_back({"png-rgb16-gamma1.png", gfWritePNG(deepGamma, 37, 23, rows16)});
  for (int ct : {0, 4, 6}) {
    SPngDesc s = deepGamma;
    s.mColorType = ct;
    s.mGamma = ct == 0 ? 0.8 : 2.0;
    int channels = ct == 0 ? 1 : ct == 4 ? 2 : 4;
    f.push_back({"png-type" + std::to_string(ct) + "-16-gamma.png",
                 gfWritePNG(s, 37, 23, TBytes(rows16.begin(), rows16.begin() + 37 * 23 * 2 * channels))});
  }
  // As many alphas as the palette has entries: every entry's own.
  SPngDesc fullTrns = pal;
  fullTrns.mTrns = {0, 128, 255, 64};
  f.push_back({"png-palette2-trns-full.png", gfWritePNG(fullTrns, 4, 1, {0x1B})});
  SPngDesc opaqueTrns = pal;
  opaqueTrns.mTrns = {255, 255};
  f.push_back({"png-palette2-opaque-trns.png", gfWritePNG(opaqueTrns, 4, 1, {0x1B})});
  f.push_back({"png-bad-idat.png", sPngBadData(gfWritePNG(ramp))});
  // More alphas than the palette has entries: no transparency at all.
  SPngDesc noTrns = pal;
  noTrns.mTrns.clear();
  f.push_back({"png-palette2-trns-too-long.png",
               sWithChunk(gfWritePNG(noTrns, 4, 1, {0x1B}), "PLTE", "tRNS", {0, 128, 255, 7, 9})});
  // An sRGB chunk beside a gamma of 1: the gamma of sRGB counts.
  SPngDesc linear;
  linear.mColorType = 2;
  linear.mGamma = 1.0;
  TBytes linearFile = gfWritePNG(linear, 37, 23, sRows(ramp, false));
  f.push_back({"png-gamma1-then-srgb.png", sWithChunk(linearFile, "gAMA", "sRGB", {0})});
  f.push_back({"png-srgb-then-gamma1.png", sWithChunk(linearFile, "IHDR", "sRGB", {0})});
  // A grey colour key with bits above the samples' two.
  SPngDesc grey2;
  grey2.mColorType = 0;
  grey2.mDepth = 2;
  f.push_back({"png-grey2-key-high-bits.png",
               sWithChunk(gfWritePNG(grey2, 8, 1, {0x1B, 0xE4}), "IHDR", "tRNS", {0x01, 0x06})});
  // A transparency chunk whose check sum fails is dropped: opaque.
  TBytes badTrns = gfWritePNG(pal8, 16, 16, idx);
  for (size_t at = 8; at + 12 <= badTrns.size(); at += 12 + sGet(badTrns, at, 4, false))
    if (memcmp(&badTrns[at + 4], "tRNS", 4) == 0)
      badTrns[at + 8] ^= 0x40;
  f.push_back({"png-palette8-trns-bad-crc.png", badTrns});
  SPngDesc palGamma = pal;
  palGamma.mGamma = 1.0;
  f.push_back({"png-palette2-trns-gamma1.png", gfWritePNG(palGamma, 4, 1, {0x1B})});
  // Damaged: cut short, a broken check sum, a signature that is not one.
  TBytes good = gfWritePNG(gfPatternPicture(9, 9, true));
  f.push_back({"png-cut30.png", TBytes(good.begin(), good.end() - 30)});
  TBytes crc = good;
  crc[40] ^= 0xFF;
  f.push_back({"png-crc.png", crc});
  TBytes sig = good;
  sig[1] = 'Q';
  f.push_back({"png-badsig.png", sig});
  f.push_back({"png-sig7.png", TBytes(good.begin(), good.begin() + 7)});
  for (size_t n = 8; n < good.size(); n += 11)
    f.push_back({"png-prefix" + std::to_string(n) + ".png", TBytes(good.begin(), good.begin() + (long)n)});
  f.push_back({"png-32769x1.png", gfWritePNG(gfPatternPicture(32769, 1))});
  f.push_back({"png-1x32768.png", gfWritePNG(gfPatternPicture(1, 32768))});
  return f;
}

std::vector<SFixture> sJpegFixtures()
{
  std::vector<SFixture> f;
  TBytes grey(13 * 2);
  for (size_t i = 0; i < grey.size(); i++)
    grey[i] = (uint8_t)(i * 9);
  f.push_back({"jpeg-grey13.jpg", gfWriteJPEG(13, 2, 1, grey, 100)});
  TBytes rgb;
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++)
      rgb.insert(rgb.end(), {(uint8_t)(x < 8 ? 220 : 20), (uint8_t)(y < 8 ? 30 : 200), 90});
  f.push_back({"jpeg-rgb16-q100.jpg", gfWriteJPEG(16, 16, 3, rgb, 100)});
  SPicture ramp = sRamp(37, 23, false);
  f.push_back({"jpeg-ramp-q95.jpg", gfWriteJPEG(37, 23, 3, sRows(ramp, false))});
  f.push_back({"jpeg-ramp-q50.jpg", gfWriteJPEG(37, 23, 3, sRows(ramp, false), 50)});
  // Inverted, as the Adobe marker says: no cyan or black, full magenta and
  // yellow.
  TBytes cmyk;
  for (int i = 0; i < 64; i++)
    cmyk.insert(cmyk.end(), {255, 0, 0, 255});
  f.push_back({"jpeg-cmyk.jpg", gfWriteJPEG(8, 8, 4, cmyk, 100)});
  TBytes cmykRamp;
  for (size_t i = 0; i < ramp.mRGBA.size(); i += 4)
    cmykRamp.insert(cmykRamp.end(), {ramp.mRGBA[i], ramp.mRGBA[i + 1], ramp.mRGBA[i + 2], (uint8_t)(i / 4)});
  f.push_back({"jpeg-cmyk-ramp.jpg", gfWriteJPEG(37, 23, 4, cmykRamp, 90)});
  f.push_back({"jpeg-empty.jpg", {0xFF, 0xD8, 0xFF, 0xD9}});
  // Progressive; a stream without its end-of-image marker and one cut in
  // half: both forms find the same damage and say the same. (A progressive
  // stream cut short is left out: the libraries smooth the blocks its
  // missing scans leave flat each their own way.) Colour halved both ways,
  // cut: its blocks walked in their larger units alike. (Whole, it is left
  // out: the forms widen the halved colour each their own way.)
  TBytes progressive = gfWriteJPEG(37, 23, 3, sRows(ramp, false), 95, true);
  f.push_back({"jpeg-progressive.jpg", progressive});
  TBytes greyRamp(37 * 23);
  for (size_t i = 0; i < greyRamp.size(); i++)
    greyRamp[i] = (uint8_t)(i * 5);
  f.push_back({"jpeg-progressive-grey.jpg", gfWriteJPEG(37, 23, 1, greyRamp, 80, true)});
  TBytes sequential = gfWriteJPEG(37, 23, 3, sRows(ramp, false));
  f.push_back({"jpeg-no-end-marker.jpg", TBytes(sequential.begin(), sequential.end() - 2)});
  f.push_back({"jpeg-cut-half.jpg", TBytes(sequential.begin(), sequential.begin() + (long)sequential.size() / 2)});
  TBytes halved = gfWriteJPEG(37, 23, 3, sRows(ramp, false), 90, false, 0, true);
  f.push_back({"jpeg-halved-colour-cut.jpg", TBytes(halved.begin(), halved.begin() + (long)halved.size() * 2 / 3)});
  // Frames no loader takes, with a few bytes of data: refused before any
  // decoder is asked for them.
  TBytes small = gfWriteJPEG(8, 8, 3, TBytes(8 * 8 * 3, 77));
  f.push_back({"jpeg-40000x8.jpg", sJpegSize(small, 40000, 8)});
  f.push_back({"jpeg-30000x30000.jpg", sJpegSize(small, 30000, 30000)});
  f.push_back({"jpeg-16x16-of-8x8-data.jpg", sJpegSize(small, 16, 16)});
  // Headers the library's header read refuses: a Huffman table whose counts
  // overrun it or numbered 5, a quantisation table numbered 5, a scan naming a component
  // the frame has not, a reserved marker, a sampling factor of 0.
  const struct
  {
    const char *name;
    int marker;
    size_t at; // from the marker
    uint8_t value;
  } damages[] = {{"jpeg-bad-huffman-counts.jpg", 0xC4, 5, 0xF0},
                 {"jpeg-bad-huffman-number.jpg", 0xC4, 4, 0x05},
                 {"jpeg-bad-quant-number.jpg", 0xDB, 4, 0x05},
                 {"jpeg-bad-scan-component.jpg", 0xDA, 5, 0xF0},
                 {"jpeg-reserved-marker.jpg", 0xE0, 1, 0xFB},
                 {"jpeg-bad-sampling.jpg", 0xC0, 11, 0x01}};
  for (const auto &d : damages) {
    TBytes b = small;
    for (size_t at = 2; at + 4 <= b.size(); at += 2 + sGet(b, at + 2, 2, false))
      if (b[at + 1] == d.marker) {
        b[at + d.at] = d.value;
        break;
      }
    f.push_back({d.name, b});
  }
  TBytes good = gfWriteJPEG(8, 8, 1, TBytes(64, 100));
  for (size_t n = 0; n < good.size(); n += 9)
    f.push_back({"jpeg-prefix" + std::to_string(n) + ".jpg", TBytes(good.begin(), good.begin() + (long)n)});
  return f;
}

std::vector<SFixture> sTiffFixtures()
{
  std::vector<SFixture> f;
  SPicture pic = gfPatternPicture(3, 5, true);
  f.push_back({"tiff-assoc.tif", gfWriteTIFF(pic, true)});
  f.push_back({"tiff-rgb.tif", gfWriteTIFF(gfPatternPicture(4, 2, false), false)});
  SPicture half;
  half.mWidth = 3;
  half.mHeight = 1;
  half.mRGBA = {255, 0, 0, 128, 10, 200, 30, 1, 90, 80, 70, 0};
  f.push_back({"tiff-unassoc.tif", gfWriteTIFF(half, true, true)});
  f.push_back({"tiff-assoc-half.tif", gfWriteTIFF(half, true, false)});
  SPicture ramp = sRamp(37, 23, true);
  f.push_back({"tiff-ramp-unassoc.tif", gfWriteTIFF(ramp, true, true)});
  f.push_back({"tiff-ramp-rgb.tif", gfWriteTIFF(ramp, false)});
  // Stored from another corner than the top left.
  TBytes rampFile = gfWriteTIFF(ramp, true, true);
  for (int o = 2; o <= 9; o++)
    f.push_back({"tiff-orientation" + std::to_string(o) + ".tif", sTiffTag(rampFile, 274, (uint32_t)o)});
  f.push_back({"tiff-40000-wide.tif", sTiffTag(rampFile, 256, 40000)});
  // An orientation of 6,553,601 values, most past the end of the file:
  // ignored, the picture read from the top left.
  TBytes longOrientation = sTiffTag(rampFile, 274, 3);
  uint32_t at = sGet(longOrientation, 4, 4, true);
  for (uint32_t i = 0, n = sGet(longOrientation, at, 2, true); i < n; i++)
    if (sGet(longOrientation, at + 2 + 12 * i, 2, true) == 274)
      longOrientation[at + 2 + 12 * i + 6] = 0x64;
  f.push_back({"tiff-orientation-past-end.tif", longOrientation});
  // A next directory inside the pixel data: only the first is read.
  TBytes chained = rampFile;
  uint32_t first = sGet(chained, 4, 4, true);
  sPut(chained, first + 2 + 12 * sGet(chained, first, 2, true), 4, 42, true);
  f.push_back({"tiff-next-directory-in-data.tif", chained});
  // Damaged compressed data: the strip cannot be decoded.
  TBytes lzw = gfWriteTIFF(sRamp(64, 64, false), false);
  for (size_t i = 40; i < 200; i += 7)
    lzw[i] ^= 0xA5;
  f.push_back({"tiff-bad-strip.tif", lzw});
  f.push_back({"tiff-20000x20000.tif", sTiffTag(sTiffTag(rampFile, 256, 20000), 257, 20000)});
  // The longest side taken, and one more, with all their pixels there.
  f.push_back({"tiff-32768x1.tif", gfWriteTIFF(gfPatternPicture(32768, 1), false)});
  f.push_back({"tiff-1x32768.tif", gfWriteTIFF(gfPatternPicture(1, 32768), false)});
  f.push_back({"tiff-32769x1.tif", gfWriteTIFF(gfPatternPicture(32769, 1), false)});
  f.push_back({"tiff-1x32769.tif", gfWriteTIFF(gfPatternPicture(1, 32769), false)});
  // Other sample kinds, written plainly.
  TBytes grey8, rgb16, rgba16, bits1, pal4;
  for (int i = 0; i < 6 * 5; i++) {
    grey8.push_back((uint8_t)(i * 9));
    for (int c = 0; c < 4; c++) {
      uint16_t v = (uint16_t)(i * 2111 + c * 17011 + (i * c) % 255);
      TBytes two = {(uint8_t)v, (uint8_t)(v >> 8)};
      if (c < 3)
        rgb16.insert(rgb16.end(), two.begin(), two.end());
      rgba16.insert(rgba16.end(), two.begin(), two.end());
    }
  }
  for (int i = 0; i < 5; i++)
    bits1.push_back((uint8_t)(0xA5 ^ (i * 0x31)));
  for (int i = 0; i < 3 * 5; i++)
    pal4.push_back((uint8_t)(i * 0x37));
  std::vector<uint16_t> map;
  for (int c = 0; c < 3; c++)
    for (int i = 0; i < 16; i++)
      map.push_back((uint16_t)(i * 4111 * (c + 1) % 65536));
  f.push_back({"tiff-grey8.tif", sPlainTiff(6, 5, 1, 8, 1, grey8)});
  f.push_back({"tiff-grey8-white-is-zero.tif", sPlainTiff(6, 5, 1, 8, 0, grey8)});
  f.push_back({"tiff-rgb16.tif", sPlainTiff(6, 5, 3, 16, 2, rgb16)});
  f.push_back({"tiff-rgba16-unassoc.tif", sPlainTiff(6, 5, 4, 16, 2, rgba16, {}, 2)});
  f.push_back({"tiff-bilevel.tif", sPlainTiff(6, 5, 1, 1, 1, bits1)});
  f.push_back({"tiff-palette4.tif", sPlainTiff(6, 5, 1, 4, 3, pal4, map)});
  TBytes good = gfWriteTIFF(gfPatternPicture(8, 8), false);
  // The photometric tag made "separated" with three samples.
  TBytes bad = good;
  uint32_t ifd = bad[4] | bad[5] << 8 | bad[6] << 16 | (uint32_t)bad[7] << 24;
  int entries = bad[ifd] | bad[ifd + 1] << 8;
  for (int i = 0; i < entries; i++) {
    size_t e = ifd + 2 + 12 * (size_t)i;
    if (bad[e] == 0x06 && bad[e + 1] == 0x01)
      bad[e + 8] = 5;
  }
  f.push_back({"tiff-separated.tif", bad});
  for (size_t n = 0; n < good.size(); n += 16)
    f.push_back({"tiff-prefix" + std::to_string(n) + ".tif", TBytes(good.begin(), good.begin() + (long)n)});
  return f;
}
} // namespace

bool sWriteAll(const std::string &dir, const std::vector<SFixture> &files)
{
  std::string manifest;
  for (const SFixture &f : files) {
    if (!gfToolWrite(dir + "/" + f.mName, f.mBytes))
      return false;
    manifest += f.mName + "\n";
  }
  return gfToolWrite(dir + "/manifest.txt", TBytes(manifest.begin(), manifest.end()));
}

// 1 to 8 bytes of a whole file changed, for each of count files.
std::vector<SFixture> sDamaged(const std::vector<SFixture> &files, int count)
{
  std::vector<const SFixture *> whole;
  for (const SFixture &f : files)
    if (f.mName.find("prefix") == std::string::npos && f.mBytes.size() >= 16 && f.mBytes.size() < 20000)
      whole.push_back(&f);
  std::vector<SFixture> out;
  gfSRand(7);
  for (int i = 0; i < count && !whole.empty(); i++) {
    const SFixture &f = *whole[(size_t)gfRand() % whole.size()];
    TBytes b = f.mBytes;
    for (int n = 1 + gfRand() % 8; n > 0; n--)
      b[(size_t)(gfRand() << 15 | gfRand()) % b.size()] = (uint8_t)gfRand();
    char name[16];
    snprintf(name, sizeof(name), "d%04d-", i);
    out.push_back({name + f.mName, b});
  }
  return out;
}

int main(int argc, char **argv)
{
  CToolArgs args(argc, argv,
                 "usage: imgfixtures [--replace] <folder> [<damaged folder>]\n"
                 "  --replace  replace read-only files too\n",
                 {{"--replace", false}});
  int verdict = args.mfVerdict(1, 2);
  if (verdict != TOOL_GO_ON)
    return verdict;
  // No options: the operands are the arguments as given.
  std::vector<SFixture> all;
  for (const auto &group : {sPngFixtures(), sJpegFixtures(), sTiffFixtures()})
    all.insert(all.end(), group.begin(), group.end());
  const std::vector<std::string> &op = args.mOperands;
  if (!sWriteAll(op[0].c_str(), all))
    return 1;
  return op.size() == 2 && !sWriteAll(op[1].c_str(), sDamaged(all, 1000)) ? 1 : 0;
}
