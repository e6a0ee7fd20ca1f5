// The viewer's pictures on Windows, where no PNG library is built: RGBA
// 8-bit rows, each unfiltered, deflated by zlib into one IDAT chunk.
#include <cstring>

#include <zlib.h>

#include "ImageWriters.h"

static void sPut32(TBytes &out, uint32_t v)
{
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back((uint8_t)(v >> shift));
}

static void sChunk(TBytes &out, const char *type, const TBytes &body)
{
  sPut32(out, (uint32_t)body.size());
  size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), body.begin(), body.end());
  sPut32(out, (uint32_t)crc32(0, &out[start], (uInt)(out.size() - start)));
}

TBytes gfWritePNG(const SPicture &pic)
{
  if (pic.mWidth < 1 || pic.mHeight < 1 || pic.mRGBA.size() != (size_t)pic.mWidth * pic.mHeight * 4)
    return {};
  size_t row = (size_t)pic.mWidth * 4;
  TBytes raw;
  raw.reserve((row + 1) * pic.mHeight);
  for (int y = 0; y < pic.mHeight; y++) {
    raw.push_back(0);
    raw.insert(raw.end(), pic.mRGBA.begin() + y * row, pic.mRGBA.begin() + (y + 1) * row);
  }
  uLongf packedSize = compressBound((uLong)raw.size());
  TBytes packed(packedSize);
  if (compress2(packed.data(), &packedSize, raw.data(), (uLong)raw.size(), 6) != Z_OK)
    return {};
  packed.resize(packedSize);
  TBytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  TBytes header;
  sPut32(header, (uint32_t)pic.mWidth);
  sPut32(header, (uint32_t)pic.mHeight);
  header.insert(header.end(), {8, 6, 0, 0, 0}); // 8 bits, RGBA, deflate, no filter method, no interlace
  sChunk(out, "IHDR", header);
  sChunk(out, "IDAT", packed);
  sChunk(out, "IEND", {});
  return out;
}
