// PNG through libpng, from the file's bytes in memory, into RGBA rows.
#include <csetjmp>
#include <cstring>
#include <new>

#include <png.h>

#include "ImageFile.h"

namespace
{
void sReadData(png_structp png, png_bytep to, png_size_t count)
{
  CImagePNG *img = (CImagePNG *)png_get_io_ptr(png);
  if (!img || (png_size_t)img->mReadLeft < count)
    png_error(png, "Read Error");
  memcpy(to, img->mReadPtr, count);
  img->mReadPtr += count;
  img->mReadLeft -= (int)count;
}

// Library errors return to the loader's recovery point; nothing is printed.
void sError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void sWarning(png_structp, png_const_charp) {}
} // namespace

CImagePNG::CImagePNG(const uint8_t *data, int length) : mReadPtr(nullptr), mReadLeft(0)
{
  if (!data || length < 8 || !png_check_sig((png_const_bytep)data, 8)) {
    gfImageSetError(IMGE_NotFormat, "Not a PNG file");
    return;
  }
  mReadPtr = data;
  mReadLeft = length;
  mFormat = EIF_PNG;

  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, sError, sWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  png_bytep *volatile rows = nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    delete[] rows;
    if (png)
      png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    gfImageSetError(IMGE_Memory, "Not enough memory");
    mReadPtr = nullptr;
    mReadLeft = 0;
    return;
  }
  png_set_user_limits(png, IMG_MAX_SIDE, IMG_MAX_SIDE);
  png_set_read_fn(png, this, sReadData);
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colorType = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);
  if ((uint64_t)width * height > (uint64_t)gImageMaxPixels)
    png_error(png, "Image too large");

  bool trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  if (depth == 16)
    png_set_strip_16(png);
  if (colorType == PNG_COLOR_TYPE_PALETTE)
    png_set_expand(png);
  if (trns)
    png_set_expand(png);
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
    png_set_gray_to_rgb(png);
  double gamma = 0;
  if (png_get_gAMA(png, info, &gamma))
    png_set_gamma(png, 2.2, gamma);
  // Files without alpha are opaque: the filler byte is 255.
  if (!(colorType & PNG_COLOR_MASK_ALPHA))
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  if (depth < 8)
    png_set_packing(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);

  if (!mfAllocPlanes((int)width, (int)height))
    png_error(png, "No plane");
  mBits = ((colorType & PNG_COLOR_MASK_ALPHA) || trns) ? 32 : 24;
  rows = new (std::nothrow) png_bytep[height];
  if (!rows || png_get_rowbytes(png, info) != (png_size_t)width * 4)
    png_error(png, "Bad rows");
  for (png_uint_32 i = 0; i < height; i++)
    rows[i] = mRGBA + (size_t)i * width * 4;
  png_read_image(png, rows);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  delete[] rows;
  gfImageSetError(IMGE_None, nullptr);
}
