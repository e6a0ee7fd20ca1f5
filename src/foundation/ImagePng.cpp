// PNG through the platform's PNG decoder, from the file's bytes in memory,
// into RGBA rows.
#include <cstdio>

#include "ImageCodecs.h"
#include "ImageFile.h"
#include "ImagePngData.h"

#include <zlib.h>

namespace
{
uint8_t *sPlane(void *user, int width, int height, bool alpha)
{
  CImageFile *img = (CImageFile *)user;
  // The decoder writes every byte of the plane; the indices are not used.
  if (!img->mfAllocPlanes(width, height, 0))
    return nullptr;
  img->mBits = alpha ? 32 : 24;
  return img->mRGBA;
}

uint32_t sBig32(const uint8_t *p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }

bool sLetters(const uint8_t *type)
{
  for (int i = 0; i < 4; i++)
    if (!((type[i] >= 'A' && type[i] <= 'Z') || (type[i] >= 'a' && type[i] <= 'z')))
      return false;
  return true;
}

// Why a PNG the decoder failed on is damaged, from its chunks alone (so that
// every platform's decoder gives the same reason): cut short, a chunk's
// length or name that cannot be, a critical chunk whose check sum fails.
// False when the chunks are sound and the fault lies in the image data.
bool sChunkFault(const uint8_t *data, int length, char *why, size_t size)
{
  size_t at = 8, n = (size_t)length;
  while (at < n) {
    if (n - at < 8) {
      snprintf(why, size, "PNG file cut short at byte %d, inside a chunk header at byte %zu", length, at);
      return true;
    }
    const uint8_t *chunk = data + at;
    uint32_t body = sBig32(chunk);
    if (body > 0x7FFFFFFFu) {
      snprintf(why, size, "bad PNG chunk length at byte %zu", at);
      return true;
    }
    if (!sLetters(chunk + 4)) {
      snprintf(why, size, "bad PNG chunk name at byte %zu", at + 4);
      return true;
    }
    char type[5] = {(char)chunk[4], (char)chunk[5], (char)chunk[6], (char)chunk[7], 0};
    if (n - at - 8 < (size_t)body + 4) {
      snprintf(why, size, "PNG file cut short at byte %d, inside its %s chunk at byte %zu", length, type, at);
      return true;
    }
    bool critical = !(chunk[4] & 0x20);
    if (critical && crc32(crc32(0L, nullptr, 0), chunk + 4, body + 4) != sBig32(chunk + 8 + body)) {
      snprintf(why, size, "bad checksum in the PNG's %s chunk at byte %zu", type, at);
      return true;
    }
    if (!memcmp(type, "IEND", 4))
      return false;
    at += 12 + (size_t)body;
  }
  snprintf(why, size, "PNG file cut short at byte %d, before its IEND chunk", length);
  return true;
}
} // namespace

CImagePNG::CImagePNG(const uint8_t *data, int length) : mReadPtr(nullptr), mReadLeft(0)
{
  const SImageCodecLimits limits = {IMG_MAX_SIDE, gImageMaxPixels};
  mReadPtr = data;
  mReadLeft = length;
  static const uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  bool png = data && length >= 8 && !memcmp(data, kSignature, 8);
  // Image data too short for the picture it claims is damaged before a
  // plane is made, unless it gives rows worth a partial picture.
  bool tooLittle = png && !gfPngDataCanBeWhole(data, length) && !gfPngDataWorthAPicture(data, length);
  int result = tooLittle ? ICR_BadData : gfCodecDecodePNG(data, length, limits, sPlane, this);
  if (result == ICR_NotFormat) {
    mReadPtr = nullptr;
    mReadLeft = 0;
    gfImageSetError(IMGE_NotFormat, "Not a PNG file");
    return;
  }
  mFormat = EIF_PNG;
  mReadPtr = nullptr;
  mReadLeft = 0;
  // A failure ends the probe here, named by its cause; what was decoded of
  // a damaged file stays in the plane for a look.
  char why[160];
  switch (result) {
  case ICR_Ok:
    mReadPtr = data + length;
    gfImageSetError(IMGE_None, nullptr);
    break;
  case ICR_NoPlane: break; // the plane's own reason stands
  case ICR_NoMemory: gfImageSetError(IMGE_Memory, "Not enough memory"); break;
  default:
    // Too few rows decoded for a partial picture: none is kept.
    if (mRGBA && !gfPngDataWorthAPicture(data, length))
      mfFreePlanes();
    if (sChunkFault(data, length, why, sizeof(why)))
      gfImageSetError(IMGE_Read, why);
    else if (result == ICR_BadSize)
      gfImageSetError(IMGE_Memory, "Image too large");
    else
      gfImageSetError(IMGE_Read, "damaged PNG image data");
    break;
  }
}
