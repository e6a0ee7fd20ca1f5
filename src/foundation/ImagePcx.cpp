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
  // One plane of 8-bit indices is all this loader reads; three colour planes
  // (24-bit) and the like would come out as garbage, so they are refused.
  if (head.mfU8At(65) != 1) {
    gfImageSetError(IMGE_NotFormat, "Unknown PCX image format");
    return;
  }
  // The window's corner counts where it is sound; rows are bytes-per-line
  // long, padded past the width as writers make them.
  int width = (xmin >= 0 && xmin <= xmax) ? xmax - xmin + 1 : xmax + 1;
  int height = (ymin >= 0 && ymin <= ymax) ? ymax - ymin + 1 : ymax + 1;
  int stride = head.mfU16At(66);
  if (stride < width)
    stride = width;

  // The palette is all there only behind its marker byte, which is not
  // image data: a file cut by a byte would otherwise give its data whole and
  // a palette shifted by one.
  if (length < PCX_HEADER + 1 + PCX_PALETTE || data[length - PCX_PALETTE - 1] != 12) {
    gfImageSetError(IMGE_Read, "PCX palette not all there");
    return;
  }
  // The data must be able to yield every pixel: a run gives at most 63.
  const uint8_t *src = data + PCX_HEADER, *end = data + length - PCX_PALETTE - 1;
  int64_t need = (int64_t)stride * (height - 1) + width;
  if (!mfCheckSize(width, height))
    return;
  if ((end - src) * 63 < need) {
    gfImageSetError(IMGE_Read, "PCX image data ends early");
    return;
  }
  mPalette = new (std::nothrow) uint8_t[PCX_PALETTE];
  if (!mPalette) {
    gfImageSetError(IMGE_Memory, "Not enough memory");
    return;
  }
  memcpy(mPalette, data + length - PCX_PALETTE, PCX_PALETTE);
  if (!mfAllocPlanes(width, height, 0))
    return;
  uint32_t colour[256];
  for (int i = 0; i < 256; i++)
    colour[i] = gfPackRGBA(mPalette[3 * i], mPalette[3 * i + 1], mPalette[3 * i + 2], 0);

  // One stream of stride x height bytes: a run may go on into the next row,
  // both planes stay in step, and nothing passes the plane's end.
  uint32_t *rgba = (uint32_t *)(void *)mRGBA;
  uint8_t *index = mIndices;
  int x = 0, y = 0;
  while (y < height) {
    if (src >= end)
      break;
    int b = *src++, count = 1;
    if (b >= 192) {
      if (src >= end)
        break;
      count = b & 63;
      b = *src++;
    }
    while (count > 0 && y < height) {
      int n = count < stride - x ? count : stride - x;
      for (int i = x; i < x + n && i < width; i++) {
        index[i] = (uint8_t)b;
        rgba[i] = colour[b];
      }
      x += n;
      count -= n;
      if (x == stride) {
        x = 0;
        y++;
        index += width;
        rgba += width;
      }
    }
  }
  // The last row's padding may be left out; its pixels may not.
  if (y < height && !(y == height - 1 && x >= width))
    gfImageSetError(IMGE_Read, "PCX image data ends early");
}
