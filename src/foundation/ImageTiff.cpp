// TIFF through the platform's TIFF decoder, from the file's bytes in memory
// (not by reopening a path, which may name another file by now).
#include "ImageCodecs.h"
#include "ImageFile.h"

namespace
{
uint8_t *sPlane(void *user, int width, int height, bool)
{
  CImageFile *img = (CImageFile *)user;
  return img->mfAllocPlanes(width, height) ? img->mRGBA : nullptr;
}
} // namespace

CImageTIF::CImageTIF(const uint8_t *data, int length)
{
  const SImageCodecLimits limits = {IMG_MAX_SIDE, gImageMaxPixels};
  int result = gfCodecDecodeTIFF(data, length, limits, sPlane, this);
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
  default: gfImageSetError(IMGE_Read, "Cannot read TIFF image data"); break;
  }
}
