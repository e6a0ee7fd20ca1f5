// PNG through the platform's PNG decoder, from the file's bytes in memory,
// into RGBA rows.
#include "ImageCodecs.h"
#include "ImageFile.h"

namespace
{
uint8_t *sPlane(void *user, int width, int height, bool alpha)
{
  CImageFile *img = (CImageFile *)user;
  if (!img->mfAllocPlanes(width, height))
    return nullptr;
  img->mBits = alpha ? 32 : 24;
  return img->mRGBA;
}
} // namespace

CImagePNG::CImagePNG(const uint8_t *data, int length) : mReadPtr(nullptr), mReadLeft(0)
{
  const SImageCodecLimits limits = {IMG_MAX_SIDE, gImageMaxPixels};
  mReadPtr = data;
  mReadLeft = length;
  int result = gfCodecDecodePNG(data, length, limits, sPlane, this);
  if (result == ICR_NotFormat) {
    mReadPtr = nullptr;
    mReadLeft = 0;
    gfImageSetError(IMGE_NotFormat, "Not a PNG file");
    return;
  }
  mFormat = EIF_PNG;
  if (result != ICR_Ok) {
    // Whatever went wrong past the signature ends the probe here.
    gfImageSetError(IMGE_Memory, "Not enough memory");
    mReadPtr = nullptr;
    mReadLeft = 0;
    return;
  }
  mReadPtr = data + length;
  mReadLeft = 0;
  gfImageSetError(IMGE_None, nullptr);
}
