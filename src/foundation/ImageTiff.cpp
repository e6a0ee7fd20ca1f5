// TIFF through the platform's TIFF decoder, from the file's bytes in memory
// (not by reopening a path, which may name another file by now).
#include <cstdio>
#include <initializer_list>

#include "ImageCodecs.h"
#include "ImageFile.h"

namespace
{
uint8_t *sPlane(void *user, int width, int height, bool)
{
  CImageFile *img = (CImageFile *)user;
  // The decoder writes every byte of the plane; the indices are not used.
  return img->mfAllocPlanes(width, height, 0) ? img->mRGBA : nullptr;
}

struct STiffBytes
{
  const uint8_t *mp;
  size_t mLength;
  bool mbLittle;
  uint32_t mfGet(size_t at, int n) const
  {
    uint32_t v = 0;
    for (int i = 0; i < n; i++)
      v |= (uint32_t)mp[at + (size_t)(mbLittle ? i : n - 1 - i)] << (8 * i);
    return v;
  }
};

// A one-value SHORT or LONG field of a directory entry; fallback when none.
uint32_t sValue(const STiffBytes &t, size_t entry, uint32_t fallback)
{
  if (!entry || t.mfGet(entry + 4, 4) != 1)
    return fallback;
  int type = (int)t.mfGet(entry + 2, 2);
  return type == 3 ? t.mfGet(entry + 8, 2) : type == 4 ? t.mfGet(entry + 8, 4) : fallback;
}

// Whether the pieces of pixel data that a pair of offset and count tags of
// the first directory name (strips or tiles) lie inside the file; false with
// the reason, and the number of the first piece that does not, when one
// does not.
bool sPiecesThere(const STiffBytes &t, size_t offsetsEntry, size_t countsEntry, const char *piece, char *why,
                  size_t size, uint32_t *missing)
{
  uint32_t pieces = t.mfGet(offsetsEntry + 4, 4);
  if (pieces == 0 || t.mfGet(countsEntry + 4, 4) != pieces)
    return true; // the decoder's own concern
  auto values = [&](size_t entry, int &bytes) -> size_t {
    int type = (int)t.mfGet(entry + 2, 2);
    bytes = type == 3 ? 2 : 4;
    return (uint64_t)pieces * bytes <= 4 ? entry + 8 : t.mfGet(entry + 8, 4);
  };
  int offsetBytes = 4, countBytes = 4;
  size_t offsets = values(offsetsEntry, offsetBytes), counts = values(countsEntry, countBytes);
  *missing = 0;
  for (size_t at : {offsets + (size_t)pieces * offsetBytes, counts + (size_t)pieces * countBytes})
    if (at > t.mLength) {
      snprintf(why, size, "TIFF file cut short at byte %zu, inside the %s places its directory names", t.mLength,
               piece);
      return false;
    }
  for (uint32_t i = 0; i < pieces; i++) {
    uint64_t from = t.mfGet(offsets + (size_t)i * offsetBytes, offsetBytes);
    uint64_t to = from + t.mfGet(counts + (size_t)i * countBytes, countBytes);
    if (to > t.mLength) {
      snprintf(why, size, "TIFF image data missing: %s %u of %u ends at byte %llu, past the end at byte %zu", piece,
               i + 1, pieces, (unsigned long long)to, t.mLength);
      *missing = i;
      return false;
    }
  }
  return true;
}

// Why a TIFF is damaged, from its first directory alone (so that every
// platform's decoder gives the same reason): cut short before or inside its
// directory, or pixel data that lies past the end. False when no such cause
// is found. rows: how many rows from the top the pieces before the fault
// hold (the decoder reads them in that order) of the height's, 0 when none
// can be read.
bool sTiffFault(const uint8_t *data, int length, char *why, size_t size, int64_t *rows, int64_t *rowsAll)
{
  *rows = *rowsAll = 0;
  if (!data || length < 8 || !(memcmp(data, "II*\0", 4) == 0 || memcmp(data, "MM\0*", 4) == 0))
    return false;
  STiffBytes t = {data, (size_t)length, data[0] == 'I'};
  size_t ifd = t.mfGet(4, 4);
  if (ifd < 8)
    return false;
  if (ifd + 2 > t.mLength) {
    snprintf(why, size, "TIFF file cut short at byte %d, before its first directory at byte %zu", length, ifd);
    return true;
  }
  size_t entries = t.mfGet(ifd, 2);
  if (ifd + 2 + 12 * entries > t.mLength) {
    snprintf(why, size, "TIFF file cut short at byte %d, inside its first directory at byte %zu", length, ifd);
    return true;
  }
  size_t offsets[2] = {0, 0}, counts[2] = {0, 0}; // strips, tiles
  size_t width = 0, height = 0, stripRows = 0, tileWidth = 0, tileRows = 0, planar = 0, samples = 0;
  for (size_t i = 0; i < entries; i++) {
    size_t e = ifd + 2 + 12 * i;
    switch (t.mfGet(e, 2)) {
    case 256: width = e; break;
    case 257: height = e; break;
    case 273: offsets[0] = e; break;
    case 277: samples = e; break;
    case 278: stripRows = e; break;
    case 279: counts[0] = e; break;
    case 284: planar = e; break;
    case 322: tileWidth = e; break;
    case 323: tileRows = e; break;
    case 324: offsets[1] = e; break;
    case 325: counts[1] = e; break;
    default: break;
    }
  }
  static const char *const kPieces[2] = {"strip", "tile"};
  for (int k = 0; k < 2; k++) {
    uint32_t missing = 0;
    if (!offsets[k] || !counts[k] || sPiecesThere(t, offsets[k], counts[k], kPieces[k], why, size, &missing))
      continue;
    // Pieces go band by band from the top (each plane's own run of them
    // when the samples are stored apart); a band is read whole or not.
    uint64_t across = 1, bandRows = sValue(t, stripRows, 0xFFFFFFFFu), pieces = t.mfGet(offsets[k] + 4, 4);
    if (k == 1) {
      uint64_t w = sValue(t, tileWidth, 0);
      across = w ? (sValue(t, width, 0) + w - 1) / w : 1;
      bandRows = sValue(t, tileRows, 0);
    }
    uint64_t perPlane = sValue(t, planar, 1) == 2 ? pieces / (sValue(t, samples, 1) ? sValue(t, samples, 1) : 1) : pieces;
    uint64_t band = (perPlane ? missing % perPlane : 0) / (across ? across : 1);
    uint64_t reached = band * bandRows, all = sValue(t, height, 0);
    *rows = (int64_t)(reached < all ? reached : all);
    *rowsAll = (int64_t)all;
    return true;
  }
  return false;
}
// Rows from the top down to the last one with a pixel other than opaque black.
int sRowsColoured(const uint8_t *rgba, int width, int height)
{
  const uint32_t black = gfPackRGBA(0, 0, 0, 255);
  const uint32_t *p = (const uint32_t *)(const void *)rgba;
  for (int y = height; y > 0; y--)
    for (size_t i = (size_t)(y - 1) * width, end = i + width; i < end; i++)
      if (p[i] != black)
        return y;
  return 0;
}
} // namespace

CImageTIF::CImageTIF(const uint8_t *data, int length)
{
  const SImageCodecLimits limits = {IMG_MAX_SIDE, gImageMaxPixels};
  char why[160];
  int64_t rows = 0, height = 0;
  // Pixel data that lies past the end is found before the decoder makes a
  // plane: a file whose pieces there hold too little of the picture has
  // nothing worth decoding.
  bool fault = sTiffFault(data, length, why, sizeof(why), &rows, &height);
  int result = ICR_BadData;
  if (!fault || (height <= IMG_MAX_SIDE && gfImageRowsWorthAPicture(rows, (int)height)))
    result = gfCodecDecodeTIFF(data, length, limits, sPlane, this);
  // A file that says it is a TIFF and lost data says so, whether or not the
  // decoder could open it; what was decoded stays in the plane for a look.
  if (result != ICR_Ok && result != ICR_NoPlane && result != ICR_NoMemory && fault) {
    mFormat = EIF_TIF;
    gfImageSetError(IMGE_Read, why);
    return;
  }
  if (result == ICR_NotFormat) {
    gfImageSetError(IMGE_NotFormat, "Not a Tiff file");
    return;
  }
  mFormat = EIF_TIF;
  switch (result) {
  case ICR_Ok: break;
  case ICR_BadSize: gfImageSetError(IMGE_Read, "Bad TIFF image size"); break;
  case ICR_NoPlane: break; // the plane's own reason stands
  case ICR_NoMemory: gfImageSetError(IMGE_Memory, "No memory"); break;
  default:
    // The decoder reads from the top and leaves what it did not reach opaque
    // black: the rows down to the last one it coloured are kept only when
    // they make a partial picture.
    if (mRGBA && !gfImageRowsWorthAPicture(sRowsColoured(mRGBA, mWidth, mHeight), mHeight))
      mfFreePlanes();
    gfImageSetError(IMGE_Read, "Cannot read TIFF image data");
    break;
  }
}
