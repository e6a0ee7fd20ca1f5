// Writer of ".dtx" texture-pack entries: the 108-byte header and the pixel
// data of every format the texture manager reads, as pack members.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "PackWriter.h"

struct STexEntryDesc
{
  int mWidth = 0, mHeight = 0;
  int mFormat = 2;            // 0 indices, 2 RGB, 3 RGBA, 8/9/10 DXT1/3/5
  std::vector<uint8_t> mData; // indices, RGB triples, RGBA quads or DXT blocks
  std::vector<uint8_t> mOwnPalette; // 1024 bytes R, G, B, A for format 0 (flag bit 0)
  int mAvg[3] = {0, 0, 0};
  int mDataOffset = 108;      // where formats 0, 2 and 3 start
};

// An entry of that size and format over its data, the rest as defaults.
inline STexEntryDesc gfTexEntryDesc(int w, int h, int format, std::vector<uint8_t> data)
{
  STexEntryDesc d;
  d.mWidth = w;
  d.mHeight = h;
  d.mFormat = format;
  d.mData = std::move(data);
  return d;
}

// The member bytes of one texture entry.
std::vector<uint8_t> gfTexEntryBytes(const STexEntryDesc &desc);
inline SPackMember gfTexEntry(const std::string &name, const STexEntryDesc &desc, int compression = 0)
{
  return SPackMember{name, gfTexEntryBytes(desc), compression};
}
// The shared "Palette" member.
inline SPackMember gfTexPalette(const std::vector<uint8_t> &palette1024)
{
  return SPackMember{"Palette", palette1024, 0};
}
// A DXT1 block of two 5-6-5 colours and 16 two-bit indices (row 0 first,
// each row least significant first).
std::vector<uint8_t> gfDXT1Block(uint16_t c0, uint16_t c1, const int indices[16]);
// Encodes RGBA texels (w, h multiples of 4) as DXT1 blocks by the extremes of
// each block; for sample data, not for quality.
std::vector<uint8_t> gfEncodeDXT1(const std::vector<uint8_t> &rgba, int w, int h);
