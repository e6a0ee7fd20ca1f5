// The package's own DDS reader and DXT decoder: five uncompressed surface
// formats and DXT1 to DXT5, mipmapped files with their levels side by side.
// Every read is bounded by the given length.
#pragma once

#include <cstdint>

enum { DDS_FILE_HEADER = 128 };

// Surface formats (Direct3D numbering) and the four-character codes.
enum
{
  DDSF_R8G8B8 = 20,
  DDSF_A8R8G8B8 = 21,
  DDSF_R5G6B5 = 23,
  DDSF_A1R5G5B5 = 25,
  DDSF_A4R4G4B4 = 26,
  DDSF_DXT1 = 0x31545844,
  DDSF_DXT2 = 0x32545844,
  DDSF_DXT3 = 0x33545844,
  DDSF_DXT4 = 0x34545844,
  DDSF_DXT5 = 0x35545844,
};

// The four entries of a colour block's palette as A << 24 | R << 16 | G << 8 | B.
void gfDXTColorTable(const uint8_t *block, uint32_t table[4]);
// The eight alpha values of a DXT4/DXT5 alpha block.
void gfDXTAlphaTable(const uint8_t *block, uint8_t table[8]);
// One level of w x h in format from size bytes into w x h texels
// A << 24 | R << 16 | G << 8 | B; false when the data is short.
bool gfDDSConvert(const uint8_t *data, int size, int w, int h, uint32_t format, uint32_t *out);

// A decoded file: bytes B, G, R (3 components) or B, G, R, A (4), rows of
// mTotalWidth texels (all levels side by side), in a host block.
struct SDDSImage
{
  uint8_t *mpPixels;
  int mWidth, mHeight, mComponents, mTotalWidth, mRowBytes;
};
// Null for a file without the magic, an unknown format, absurd sizes or
// data shorter than its levels.
uint8_t *gfReadDDS(const uint8_t *file, int length, SDDSImage &out);

// The DXT blocks of one texture (format DDSF_DXT1/3/5) as w x h 32-bit texels
// in upload order (bgra: B, G, R, A); null when the data is short.
uint32_t *gfDecodeDXT(const uint8_t *data, int size, int w, int h, uint32_t format, bool bgra);
