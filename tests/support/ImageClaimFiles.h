// Image files built byte by byte that claim more than they hold: headers of
// any size over as little data as a test wants, for the loaders' and the
// tools' handling of such files.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include <zlib.h>

#include <string>

#include "ImageWriters.h"
#include "LimitedChild.h"

namespace claimfiles
{
typedef std::vector<uint8_t> TBytes;

inline void sPut32(TBytes &b, uint32_t v, bool big = false)
{
  for (int i = 0; i < 4; i++)
    b.push_back((uint8_t)(v >> (big ? 24 - 8 * i : 8 * i)));
}

inline void sPut16(TBytes &b, uint32_t v)
{
  b.push_back((uint8_t)v);
  b.push_back((uint8_t)(v >> 8));
}

inline TBytes sPngChunk(const char *type, const TBytes &body)
{
  TBytes c;
  sPut32(c, (uint32_t)body.size(), true);
  c.insert(c.end(), type, type + 4);
  c.insert(c.end(), body.begin(), body.end());
  sPut32(c, (uint32_t)crc32(crc32(0L, nullptr, 0), c.data() + 4, (uInt)body.size() + 4), true);
  return c;
}
} // namespace claimfiles

// zlib's stream of raw, at its best compression.
inline std::vector<uint8_t> gfDeflate(const std::vector<uint8_t> &raw)
{
  uLongf size = compressBound((uLong)raw.size());
  std::vector<uint8_t> z(size);
  EXPECT_EQ(Z_OK, compress2(z.data(), &size, raw.data(), (uLong)raw.size(), 9));
  z.resize(size);
  return z;
}

// An 8-bit RGB PNG of the size given whose one IDAT chunk is idat.
inline std::vector<uint8_t> gfClaimPng(uint32_t width, uint32_t height, const std::vector<uint8_t> &idat)
{
  using namespace claimfiles;
  TBytes png = {137, 80, 78, 71, 13, 10, 26, 10}, header;
  sPut32(header, width, true);
  sPut32(header, height, true);
  header.insert(header.end(), {8, 2, 0, 0, 0});
  for (const TBytes &c : {sPngChunk("IHDR", header), sPngChunk("IDAT", idat), sPngChunk("IEND", {})})
    png.insert(png.end(), c.begin(), c.end());
  return png;
}

// A little-endian TIFF header and its one directory right behind it, each
// entry {tag, type, count, value or offset}; no directory after it.
inline std::vector<uint8_t> gfClaimTiffDirectory(const std::vector<std::array<uint32_t, 4>> &entries)
{
  using namespace claimfiles;
  TBytes t = {'I', 'I', '*', 0};
  sPut32(t, 8);
  sPut16(t, (uint32_t)entries.size());
  for (const auto &e : entries) {
    sPut16(t, e[0]);
    sPut16(t, e[1]);
    sPut32(t, e[2]);
    sPut32(t, e[3]);
  }
  sPut32(t, 0);
  return t;
}

// A grey TIFF of the size given, one uncompressed strip at offset.
inline std::vector<uint8_t> gfClaimTiff(uint32_t width, uint32_t height, uint32_t offset)
{
  return gfClaimTiffDirectory({{256, 4, 1, width},
                               {257, 4, 1, height},
                               {258, 3, 1, 8},
                               {259, 3, 1, 1},
                               {262, 3, 1, 1},
                               {273, 4, 1, offset},
                               {277, 3, 1, 1},
                               {278, 4, 1, height},
                               {279, 4, 1, width * height}});
}

// An 8-bit run-length BMP of the size given, grey palette, codes as given.
inline std::vector<uint8_t> gfClaimBmpRle8(int32_t width, int32_t height, const std::vector<uint8_t> &codes)
{
  using namespace claimfiles;
  uint32_t offset = 14 + 40 + 256 * 4;
  TBytes b = {'B', 'M'};
  sPut32(b, offset + (uint32_t)codes.size());
  sPut32(b, 0);
  sPut32(b, offset);
  for (uint32_t v : {40u, (uint32_t)width, (uint32_t)height})
    sPut32(b, v);
  sPut16(b, 1);
  sPut16(b, 8);
  for (uint32_t v : {1u, (uint32_t)codes.size(), 0u, 0u, 256u, 0u})
    sPut32(b, v);
  for (int i = 0; i < 256; i++)
    b.insert(b.end(), {(uint8_t)i, (uint8_t)i, (uint8_t)i, 0});
  b.insert(b.end(), codes.begin(), codes.end());
  return b;
}

// A small file of a writer's with its header's size fields set to width x
// height: data for a few pixels under a claim of many.
namespace claimfiles
{
inline void sSet16(TBytes &b, size_t at, uint32_t v, bool big = false)
{
  b[at + (big ? 1 : 0)] = (uint8_t)v;
  b[at + (big ? 0 : 1)] = (uint8_t)(v >> 8);
}
inline void sSet32(TBytes &b, size_t at, uint32_t v)
{
  for (int i = 0; i < 4; i++)
    b[at + (size_t)i] = (uint8_t)(v >> (8 * i));
}
} // namespace claimfiles

// A 64 x 64 grey JPEG whose frame header claims width x height.
inline std::vector<uint8_t> gfClaimJpeg(uint32_t width, uint32_t height, int components = 1,
                                        bool progressive = false)
{
  using namespace claimfiles;
  TBytes samples((size_t)64 * 64 * components);
  for (size_t i = 0; i < samples.size(); i++)
    samples[i] = (uint8_t)(i * 7 + i / 97);
  TBytes b = gfWriteJPEG(64, 64, components, samples, 75, progressive);
  for (size_t p = 2; p + 9 < b.size(); p++)
    if (b[p] == 0xFF && (b[p + 1] == 0xC0 || b[p + 1] == 0xC2)) {
      sSet16(b, p + 5, height, true);
      sSet16(b, p + 7, width, true);
      break;
    }
  return b;
}

// Files of a few hundred bytes (a JPEG of a few thousand) declaring
// 8192 x 8192 pictures (a PCX, which can declare no more, 640 x 480), one of
// each way every format can claim more than it holds, and the loader's
// reason for refusing it. Each is refused by its cause before a plane is
// made.
struct STinyHugeFile
{
  const char *mWhat;
  const char *mExt; // the extension the packages find it under
  std::vector<uint8_t> mFile;
  std::string mMessage;
};

inline std::vector<STinyHugeFile> gfTinyHugeFiles()
{
  using namespace claimfiles;
  const uint32_t side = 8192;
  std::vector<STinyHugeFile> files;
  // PNG: image data that stops inside the first row of a varied picture.
  TBytes rows;
  for (uint32_t y = 0; y < 2; y++) {
    rows.push_back(0);
    for (uint32_t x = 0; x < side * 3; x++)
      rows.push_back((uint8_t)(x * 7 + y * 13 + x / 251));
  }
  TBytes stream = gfDeflate(rows);
  files.push_back({"PNG whose image data stops inside its first row", ".png",
                   gfClaimPng(side, side, TBytes(stream.begin(), stream.begin() + 300)), "damaged PNG image data"});
  files.push_back({"PNG whose image data holds three rows", ".png",
                   gfClaimPng(side, side, gfDeflate(TBytes((side * 3 + 1) * 3, 0))), "damaged PNG image data"});
  files.push_back({"TIFF whose one strip lies past its end", ".tif", gfClaimTiff(side, side, 100000),
                   "TIFF image data missing: strip 1 of 1 ends at byte " + std::to_string(100000 + side * side) +
                       ", past the end at byte 122"});
  TBytes jpeg = gfClaimJpeg(side, side), jpegColour = gfClaimJpeg(side, side, 3, true);
  files.push_back({"JPEG", ".jpg", jpeg,
                   "JPEG data of " + std::to_string(jpeg.size()) + " bytes too short for its 8192 x 8192 picture"});
  files.push_back({"progressive colour JPEG", ".jpg", jpegColour,
                   "JPEG data of " + std::to_string(jpegColour.size()) +
                       " bytes too short for its 8192 x 8192 picture"});
  files.push_back({"run-length BMP ending inside its first row", ".bmp", gfClaimBmpRle8(side, side, {10, 5}),
                   "BMP image data ends early"});
  files.push_back({"run-length BMP ending its bitmap after one row", ".bmp",
                   gfClaimBmpRle8(side, side, {10, 5, 0, 0, 0, 1}),
                   "BMP run-length codes fill 10 of its 8192 x 8192 pixels"});
  // Delta codes of 255 rows each: every row reached, no pixel written.
  TBytes deltas;
  for (int i = 0; i < 33; i++)
    deltas.insert(deltas.end(), {0, 2, 0, 255});
  deltas.insert(deltas.end(), {0, 0, 0, 1});
  files.push_back({"run-length BMP whose delta codes skip every row", ".bmp", gfClaimBmpRle8(side, side, deltas),
                   "BMP run-length codes fill 0 of its 8192 x 8192 pixels"});
  // End-of-line codes after one run each: every row reached, little filled.
  TBytes lines;
  for (int i = 0; i < 300; i++)
    lines.insert(lines.end(), {1, 9, 0, 0});
  files.push_back({"run-length BMP of short lines", ".bmp", gfClaimBmpRle8(side, 300, lines),
                   "BMP run-length codes fill 300 of its 8192 x 300 pixels"});
  SPicture small = gfPatternPicture(4, 4);
  for (int bits : {8, 24, 32}) {
    TBytes b = bits == 8 ? gfWriteBMP8(4, 4, TBytes(16, 1), TBytes(3 * 4, 90), false) : gfWriteBMP(small, bits);
    sSet32(b, 18, side);
    sSet32(b, 22, side);
    files.push_back({bits == 8 ? "plain 8-bit BMP" : bits == 24 ? "24-bit BMP" : "32-bit BMP", ".bmp", b,
                     "BMP image data ends early"});
  }
  for (bool rle : {false, true}) {
    TBytes t = gfWriteTGA(small, 24, rle);
    sSet16(t, 12, side);
    sSet16(t, 14, side);
    files.push_back({rle ? "run-length Targa" : "plain Targa", ".tga", t, "Targa image data ends early"});
  }
  TBytes gif = gfWriteGIF(4, 4, TBytes(16, 1), TBytes(3 * 4, 90));
  sSet16(gif, 6, side);
  sSet16(gif, 8, side);
  size_t descriptor = 13 + ((gif[10] & 0x80) ? 3u << ((gif[10] & 7) + 1) : 0);
  while (descriptor < gif.size() && gif[descriptor] != ',')
    descriptor++;
  sSet16(gif, descriptor + 5, side);
  sSet16(gif, descriptor + 7, side);
  files.push_back({"GIF", ".gif", gif, "GIF image data ends early"});
  TBytes pcx = gfWritePCX(8, 8, TBytes(64, 3), TBytes(768, 40));
  sSet16(pcx, 8, 639);
  sSet16(pcx, 10, 479);
  sSet16(pcx, 66, 640);
  files.push_back({"PCX", ".pcx", pcx, "PCX image data ends early"});
  for (const char *kind : {"DXT1", "RGBA32"}) {
    TBytes d = gfWriteDDS(kind, (int)side, (int)side, 1, TBytes(64, 0x5A));
    std::string need = std::to_string(128 + (kind[0] == 'D' ? side / 4 * (side / 4) * 8 : side * side * 4));
    files.push_back({kind[0] == 'D' ? "DDS of DXT1 blocks" : "32-bit DDS", ".dds", d,
                     "DDS file cut short at byte 192: mip level 1 of 1 ends at byte " + need});
  }
  return files;
}
