// The PNG, TIFF and JPEG decoders' place on Windows until the platform's
// imaging component decodes them: each such file is refused as unreadable.
#include "ImageFile.h"

CImagePNG::CImagePNG(const uint8_t *, int) : mReadPtr(nullptr), mReadLeft(0)
{
  gfImageSetError(IMGE_NotFormat, "PNG files cannot be decoded here");
}

CImageTIF::CImageTIF(const uint8_t *, int) { gfImageSetError(IMGE_NotFormat, "TIFF files cannot be decoded here"); }

CImageJPG::CImageJPG(const uint8_t *, int) { gfImageSetError(IMGE_NotFormat, "JPEG files cannot be decoded here"); }
