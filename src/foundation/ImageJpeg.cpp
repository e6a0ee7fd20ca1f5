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
  int channels;
  if (props.mChannels == 1 || props.mChannels == 3) {
    channels = 3;
    props.mDestColor = JCL_RGB;
    mBits = 24;
  } else if (props.mChannels == 4) {
    channels = 4;
    props.mDestColor = JCL_RGBA;
    mBits = 32;
  } else {
    // Other channel counts have no RGBA form here.
    gfJpgFree(&props);
    gfImageSetError(IMGE_NotFormat, "Unsupported JPEG channel count");
    return;
  }
  if (!mfAllocPlanes(props.mWidth, props.mHeight)) {
    gfJpgFree(&props);
    if (gImageError == IMGE_Memory)
      gfImageSetError(IMGE_Memory, "Cannot allocate memory for image");
    return;
  }
  int rowBytes = props.mWidth * channels;
  int padding = (4 - rowBytes % 4) % 4;
  size_t stride = (size_t)rowBytes + padding;
  uint8_t *buffer = new (std::nothrow) uint8_t[stride * props.mHeight];
  if (!buffer) {
    gfJpgFree(&props);
    gfImageSetError(IMGE_Memory, "Cannot allocate memory for image");
    return;
  }
  props.mpDest = buffer;
  props.mDestWidth = props.mWidth;
  props.mDestHeight = props.mHeight;
  props.mDestPadding = padding;
  props.mDestChannels = channels;
  if (gfJpgRead(&props, JRD_Image) != JRS_Ok) {
    delete[] buffer;
    gfJpgFree(&props);
    gfImageSetError(IMGE_Read, "Cannot read image data");
    return;
  }
  if (gfJpgFree(&props) != JRS_Ok) {
    delete[] buffer;
    gfImageSetError(IMGE_Read, "Cannot free Intel(R) JPEG library");
    return;
  }
  for (int y = 0; y < mHeight; y++) {
    const uint8_t *src = buffer + stride * y;
    uint8_t *out = mRGBA + (size_t)y * mWidth * 4;
    for (int x = 0; x < mWidth; x++, out += 4, src += channels) {
      out[0] = src[0];
      out[1] = src[1];
      out[2] = src[2];
      out[3] = channels == 4 ? src[3] : 255;
    }
  }
  delete[] buffer;
}
