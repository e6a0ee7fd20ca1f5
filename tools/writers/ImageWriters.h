// Writers of image fixtures in every format the image loaders read. Pixels
// are given top row first; each writer lays them out as its format stores
// them. Used by tests, fuzz seeds, sample data and the tools.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

typedef std::vector<uint8_t> TBytes;

// An RGBA picture, 4 bytes a pixel, top row first.
struct SPicture
{
  int mWidth = 0, mHeight = 0;
  TBytes mRGBA;
  uint8_t *mfAt(int x, int y) { return &mRGBA[4 * ((size_t)y * mWidth + x)]; }
};
// A test pattern: every pixel a different, predictable colour.
SPicture gfPatternPicture(int width, int height, bool withAlpha = false);
// A picture painted pixel by pixel: paint(x, y, rgba) sets each pixel,
// which starts opaque black.
SPicture gfPaintPicture(int width, int height, const std::function<void(int, int, uint8_t *)> &paint);

// Targa. values: per pixel, top row first: RGBA for true colour (4 bytes),
// or one index / grey value (stored in the low bytes of a 4-byte slot).
struct STgaSpec
{
  int mType = 2;            // 1, 2, 3, 9, 10, 11
  int mBits = 32;           // pixel size
  int mMapType = 0;
  int mMapFirst = 0;
  int mMapBits = 24;
  std::vector<uint32_t> mMap; // RGBA bytes packed little-endian (R lowest)
  bool mTopFirst = false;   // descriptor bit 5
  int mInterleave = 0;      // 0 none, 1 two-way, 2 four-way
  int mIdLength = 0;
};
TBytes gfWriteTGA(const STgaSpec &desc, int width, int height, const std::vector<uint32_t> &values);
// True-colour Targa from a picture (type 2 or 10 with rle).
TBytes gfWriteTGA(const SPicture &pic, int bits = 32, bool rle = false, bool topFirst = false);

// PCX, 8-bit: indices top row first, 256 RGB palette entries; rows padded to
// an even byte count as writers do.
TBytes gfWritePCX(int width, int height, const TBytes &indices, const TBytes &palette768);

// BMP: 24- or 32-bit from a picture, rows padded to four bytes.
TBytes gfWriteBMP(const SPicture &pic, int bits, bool topDown = false);
// 8-bit BMP: indices top row first, palette RGB triples (colours entries).
TBytes gfWriteBMP8(int width, int height, const TBytes &indices, const TBytes &paletteRGB, bool rle);

// GIF with our LZW encoder: indices top row first, palette RGB triples
// (2^n entries), optional interlace and transparent index (-1 none).
struct SGifSpec
{
  bool mInterlaced = false;
  int mTransparent = -1;
  bool m89a = true;
  bool mLocalTable = false; // the palette as a local table, none global
  bool mLeadingClear = true;
};
TBytes gfWriteGIF(int width, int height, const TBytes &indices, const TBytes &paletteRGB,
                  const SGifSpec &desc = SGifSpec());
// The LZW data of a GIF image (min code size m), as sub-blocks.
TBytes gfGifLZW(const TBytes &indices, int m, bool leadingClear = true);

// DDS. kind: "DXT1", "DXT3", "DXT5", or "RGBA32" (B, G, R, A bytes with the
// usual masks), "RGB24" (B, G, R). payload: what follows the header.
TBytes gfWriteDDS(const std::string &kind, int width, int height, int mips, const TBytes &payload,
                  int pitch = 0);
// A 32-bit DDS from a picture (B, G, R, A order on disk).
TBytes gfWriteDDS32(const SPicture &pic);

// PNG through libpng. colorType: 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6
// RGBA. samples: packed rows as libpng expects for that type and depth.
struct SPngDesc
{
  int mColorType = 6;
  int mDepth = 8;
  bool mInterlaced = false;
  TBytes mPalette;  // RGB triples for type 3
  TBytes mTrns;     // tRNS chunk bytes (palette alphas, or a grey/RGB key as 16-bit values)
  double mGamma = 0; // 0: no gAMA chunk
  int mLevel = -1;   // zlib's compression level, -1 libpng's default
};
TBytes gfWritePNG(const SPngDesc &desc, int width, int height, const TBytes &rows);
TBytes gfWritePNG(const SPicture &pic); // RGBA 8-bit

// JPEG through libjpeg: components 1 (grey), 3 (RGB) or 4 (CMYK as given).
// progressive: spectral selection and successive approximation over several
// scans, as the library's simple progression makes them. restartRows: a
// restart marker after every that many rows of blocks (0 none). Colour is
// kept at full resolution unless subsampled (then halved both ways).
TBytes gfWriteJPEG(int width, int height, int components, const TBytes &samples, int quality = 95,
                   bool progressive = false, int restartRows = 0, bool subsampled = false);

// TIFF through libtiff, 8-bit RGB or RGBA, top row first. The alpha is
// associated (colours already multiplied by it) unless unassociated is set,
// the common kind, where the colours are stored as they are.
TBytes gfWriteTIFF(const SPicture &pic, bool withAlpha, bool unassociated = false);
