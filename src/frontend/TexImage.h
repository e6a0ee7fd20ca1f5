// Device-free texel work of the texture managers: pack-entry headers and their
// conversion into upload byte order, loose images in texture-data form, the
// resamplers, the mipmap filters, software gamma, one-channel copies and the
// palette tables of paletted uploads.
#pragma once

#include <cstdint>

class CImageFile;
struct STexPic;

enum { TEX_PACK_HEADER = 108, TEX_PALETTE_BYTES = 1024, TEX_MAX_SIDE = 8192, TEX_INVERSE_MAP = 32768 };

// The fields of a pack entry's 108-byte header that are read.
struct STexPackHeader
{
  int mWidth;
  int mHeight;
  int mDataOffset;
  int mFormat;
  int mFlags;
  int mAvgColor[3];
};

// Reads the header of a member of length bytes; false when it is shorter
// than the header.
bool gfReadTexPackHeader(const uint8_t *member, int length, STexPackHeader &out);
// Bytes a DXT level of w x h takes (8 a block for DXT1, 16 otherwise).
int64_t gfDXTLevelSize(int format, int w, int h);
// True when the entry's sizes, offset and data fit its member: the pixel data
// (with its own palette) for formats 0, 2, 3, at least level 0 for DXT.
bool gfTexPackEntryFits(const STexPackHeader &h, int length);

// 32-bit texels in upload order (bgra: B, G, R, A) from pack-layout data of
// format 0 (palette of 256 x R, G, B, A then w x h indices... or indices with
// a separate palette), 2 or 3. maxAlpha: 8-bit texels take alpha = max(R, G,
// B). *anyAlpha is set when a texel came out with alpha below 255 (formats 0
// and 3). New host block (tag "malloc"), null on no memory.
uint32_t *gfTexToUploadOrder(int format, const uint8_t *pixels, const uint8_t *palette, int w, int h, bool bgra,
                             bool maxAlpha, bool *anyAlpha);

// Mip levels of a DXT entry that lie whole in its member (level 0 first,
// halving to 1 x 1); 1 for the other formats, 0 for an entry that does not fit.
int gfTexPackLevels(const STexPackHeader &h, int length);
// A pack entry as w x h texels of bytes R, G, B, A, for tools that show what
// a pack holds: the header checked against the member, format 0 taking its
// own palette or the pack's shared one (palette, paletteLength). New host
// block (tag "malloc"); null with the reason in *why for a bad entry.
uint32_t *gfDecodeTexPackEntry(const uint8_t *member, int length, const uint8_t *palette, int paletteLength,
                               STexPackHeader &h, const char **why);

// A decoded image in texture-data form: format, data in pack layout (format
// 0: palette then indices), its byte count and the averages of R, G and B.
struct STexData
{
  int mFormat;
  uint8_t *mpData; // host block, tag "malloc"
  int mSize;
  int mAvg[3];
};
// False for an image that has no texture form (a TIFF, an odd BMP depth) or
// when memory runs out (after "Can't allocate memory for mip texture").
bool gfImageToTexData(const CImageFile *image, STexData &out);

// Image resampling of 32-bit texels, each byte on its own. The box filter
// weighs source texels by covered area (rows, then columns, in integers); the
// point sampler picks source texels in 16.16 steps.
void gfResampleBox(uint32_t *dst, int dw, int dh, const uint32_t *src, int sw, int sh);
void gfResamplePoint(uint32_t *dst, int dw, int dh, const uint32_t *src, int sw, int sh);
// The upload's resampler: the method r_TexResampleType picks.
void txImgResample(uint32_t *dst, int dw, int dh, const uint32_t *src, int sw, int sh);

// The next mipmap level (w, h halved, a side of 1 staying 1) of src into dst.
// Box: the 2 x 2 block's bytes summed and shifted right by 2. Tent: weights
// 1 2 1 / 2 4 2 / 1 2 1 around the block with wrap-around addressing.
void gfMipBox(const uint32_t *src, int w, int h, uint32_t *dst);
void gfMipTent(const uint32_t *src, int w, int h, uint32_t *dst);
inline int gfMipSide(int n) { return n > 1 ? n / 2 : 1; }

// Bytes 0 to 2 of every texel through the intensity table, then the gamma
// table; byte 3 is left alone.
void gfApplyGammaTables(uint32_t *texels, int count, const uint8_t *gamma, const uint8_t *intensity);
// Whether the two tables together change any byte value (false: the
// texels would come out as they went in).
bool gfGammaTablesChange(const uint8_t *gamma, const uint8_t *intensity);

// One byte a texel, the channel FT_CHANNEL_* names (else the mean of bytes 0
// to 2); new host block (tag "malloc").
uint8_t *gfExtractChannel(const uint32_t *texels, int w, int h, uint32_t flags);

// Paletted uploads: the packed palette words, and the 15-bit inverse map
// (first nearest entry wins). Both fill caller buffers of 256 words and
// TEX_INVERSE_MAP bytes; the first returns whether an entry has alpha < 255.
bool gfPackPalette(const uint8_t *palette, int32_t *packed);
void gfBuildInverseMap(const uint8_t *palette, uint8_t *map);
// A record's palette packed into its mpPackedPalette (made once) and
// mbPaletteAlpha; an inverse map made from another palette is dropped. False
// on no memory.
bool gfTexPackPalette(STexPic *pic);
// The record's inverse map of its packed palette, made on first use (only
// the paletted mipmaps read it); null without a packed palette or memory.
const uint8_t *gfTexInverseMap(STexPic *pic);
// The next level of 8-bit indices (sides halved, not below 1) through the
// packed palette and the inverse map, into dst.
void gfHalvePaletted(const STexPic *pic, const uint8_t *indices, int w, int h, uint8_t *dst);
// Indices through a 256-entry palette of 4-byte texels into dst.
void gfExpandPalette(const uint8_t *indices, int count, const uint8_t *palette, uint32_t *dst);
