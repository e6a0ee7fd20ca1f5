// JPEG through the JPEG library's initialise, read and free operations.
#include <cstring>
#include <new>

#include "ImageFile.h"
#include "JpegLib.h"

CImageJPG::CImageJPG(const uint8_t *data, int length)
{
  mFormat = EIF_JPG;
  SJpgProperties props;
  memset(&props, 0, sizeof(props));
  if (gfJpgInit(&props) != JRS_Ok) {
    gfImageSetError(IMGE_NotFormat, "Cannot initialize Intel JPEG library");
    return;
  }
  props.mpSource = data;
  props.mSourceSize = length;
  if (gfJpgRead(&props, JRD_Params) != JRS_Ok) {
    gfJpgFree(&props);
    gfImageSetError(IMGE_NotFormat, "Cannot read JPEG file header");
    return;
  }
  // Every supported file decodes straight into the RGBA plane: rows of
  // width x 4 bytes need no padding.
  if (props.mChannels == 1 || props.mChannels == 3) {
    mBits = 24;
  } else if (props.mChannels == 4) {
    mBits = 32;
  } else {
    // Other channel counts have no RGBA form here.
    gfJpgFree(&props);
    gfImageSetError(IMGE_NotFormat, "Unsupported JPEG channel count");
    return;
  }
  if (!mfAllocPlanes(props.mWidth, props.mHeight, 0)) {
    gfJpgFree(&props);
    if (gImageError == IMGE_Memory)
      gfImageSetError(IMGE_Memory, "Cannot allocate memory for image");
    return;
  }
  props.mDestColor = JCL_RGBA;
  props.mpDest = mRGBA;
  props.mDestWidth = props.mWidth;
  props.mDestHeight = props.mHeight;
  props.mDestPadding = 0;
  props.mDestChannels = 4;
  if (gfJpgRead(&props, JRD_Image) != JRS_Ok) {
    gfJpgFree(&props);
    gfImageSetError(IMGE_Read, "Cannot read image data");
    return;
  }
  if (gfJpgFree(&props) != JRS_Ok) {
    gfImageSetError(IMGE_Read, "Cannot free Intel(R) JPEG library");
    return;
  }
}
