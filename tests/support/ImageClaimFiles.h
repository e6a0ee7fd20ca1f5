// Image files built byte by byte that claim more than they hold: headers of
// any size over as little data as a test wants, for the loaders' and the
// tools' handling of such files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <zlib.h>

// Built with a sanitizer, which reserves far more address space than a test
// of memory limits can leave.
#if defined(__SANITIZE_ADDRESS__)
#define KOR_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define KOR_TEST_SANITIZED 1
#endif
#endif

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

// A grey TIFF of the size given, one uncompressed strip at offset.
inline std::vector<uint8_t> gfClaimTiff(uint32_t width, uint32_t height, uint32_t offset)
{
  using namespace claimfiles;
  const uint32_t entries[][3] = {{256, 4, width}, {257, 4, height}, {258, 3, 8},      {259, 3, 1},
                                 {262, 3, 1},     {273, 4, offset}, {277, 3, 1},      {278, 4, height},
                                 {279, 4, width * height}};
  TBytes t = {'I', 'I', '*', 0};
  sPut32(t, 8);
  sPut16(t, 9);
  for (const auto &e : entries) {
    sPut16(t, e[0]);
    sPut16(t, e[1]);
    sPut32(t, 1);
    sPut32(t, e[2]);
  }
  sPut32(t, 0);
  return t;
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
