// PCX: 8-bit palettised, run-length encoded, with the 256-colour palette in
// the last 768 bytes of the file.
#include <cstring>
#include <new>

#include "ImageFile.h"

enum { PCX_HEADER = 128, PCX_PALETTE = 768 };

CImagePCX::CImagePCX(const uint8_t *data, int length)
{
  SImageReader head(data, length);
  int xmin = (int16_t)head.mfU16At(4);
  int ymin = (int16_t)head.mfU16At(6);
  int xmax = (int16_t)head.mfU16At(8);
  int ymax = (int16_t)head.mfU16At(10);
  if (!head.mfHas(PCX_HEADER + PCX_PALETTE) || head.mfU8At(0) != 10 || head.mfU8At(1) != 5 ||
      head.mfU8At(2) != 1 || head.mfU8At(3) != 8 || xmax < 0 || xmax >= 640 || ymax < 0 || ymax >= 480) {
    gfImageSetError(IMGE_NotFormat, "not a PCX file");
    return;
  }
  mFormat = EIF_PCX;
  // The window's corner counts where it is sound; rows are bytes-per-line
  // long, padded past the width as writers make them.
  int width = (xmin >= 0 && xmin <= xmax) ? xmax - xmin + 1 : xmax + 1;
  int height = (ymin >= 0 && ymin <= ymax) ? ymax - ymin + 1 : ymax + 1;
  int stride = head.mfU16At(66);
  if (stride < width)
    stride = width;

  mPalette = new (std::nothrow) uint8_t[PCX_PALETTE];
  if (!mPalette) {
    gfImageSetError(IMGE_Memory, "Not enough memory");
    return;
  }
  memcpy(mPalette, data + length - PCX_PALETTE, PCX_PALETTE);
  if (!mfAllocPlanes(width, height))
    return;

  // One stream of stride x height bytes: a run may go on into the next row,
  // both planes stay in step, and nothing passes the plane's end.
  SImageReader in(data, length - PCX_PALETTE, PCX_HEADER);
  int64_t total = (int64_t)stride * height;
  int64_t pos = 0;
  while (pos < total) {
    int b = in.mfByte();
    if (in.mbEnded)
      break;
    int count = 1;
    if (b >= 192) {
      count = b & 63;
      b = in.mfByte();
      if (in.mbEnded)
        break;
    }
    for (; count > 0 && pos < total; count--, pos++) {
      int x = (int)(pos % stride);
      if (x >= width)
        continue;
      size_t at = (size_t)(pos / stride) * width + x;
      mIndices[at] = (uint8_t)b;
      mRGBA[4 * at + 0] = mPalette[3 * b + 0];
      mRGBA[4 * at + 1] = mPalette[3 * b + 1];
      mRGBA[4 * at + 2] = mPalette[3 * b + 2];
      mRGBA[4 * at + 3] = 0;
    }
  }
}
