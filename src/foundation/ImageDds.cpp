// DDS: DXT1/3/5 blocks kept compressed for the texture manager, and 24- and
// 32-bit uncompressed images unpacked into the RGBA plane.
#include <cstring>
#include <new>

#include "ImageFile.h"

namespace
{
enum { DDS_HEADER = 128, DDPF_RGB = 64, DDPF_RGBA = 65 };

// Where a channel mask sits: the byte it covers, or -1 for no whole byte.
int sMaskByte(uint32_t mask, int bytes)
{
  for (int i = 0; i < bytes; i++)
    if (mask == (0xFFu << (8 * i)))
      return i;
  return -1;
}
} // namespace

CImageDDS::CImageDDS(const uint8_t *data, int length)
{
  SImageReader in(data, length);
  if (!in.mfHas(4) || memcmp(data, "DDS ", 4)) {
    gfImageSetError(IMGE_NotFormat, "Not a DDS file");
    return;
  }
  if (!in.mfHas(DDS_HEADER) || in.mfU32At(4) != 124) {
    gfImageSetError(IMGE_NotFormat, "Unknown DDS file header");
    return;
  }
  int height = (int32_t)in.mfU32At(12);
  int width = (int32_t)in.mfU32At(16);
  int pitch = (int32_t)in.mfU32At(20);
  int mips = (int32_t)in.mfU32At(28);
  uint32_t flags = in.mfU32At(80);
  uint32_t bits = in.mfU32At(88);
  uint32_t alphaMask = in.mfU32At(104);

  int kind = 0;
  if (!memcmp(data + 84, "DXT1", 4))
    kind = EIF_DXT1;
  else if (!memcmp(data + 84, "DXT3", 4))
    kind = EIF_DXT3;
  else if (!memcmp(data + 84, "DXT5", 4))
    kind = EIF_DXT5;
  else if (flags == DDPF_RGBA && bits == 32 && alphaMask == 0xFF000000u)
    kind = EIF_RGBA8;
  else if (flags == DDPF_RGB && bits == 24)
    kind = EIF_RGB8;
  if (!kind) {
    gfImageSetError(IMGE_NotFormat, "Unknown DDS image format");
    return;
  }
  if (width <= 0 || height <= 0 || width > IMG_MAX_SIDE || height > IMG_MAX_SIDE) {
    gfImageSetError(IMGE_NotFormat, "Unknown DDS file header");
    return;
  }
  mFormat = kind;

  if (kind <= EIF_DXT5) {
    // The first level's blocks must be there; the rest is passed on as stored.
    int64_t blocks = (int64_t)((width + 3) / 4) * ((height + 3) / 4);
    int64_t need = blocks * (kind == EIF_DXT1 ? 8 : 16);
    if (length - DDS_HEADER < need) {
      gfImageSetError(IMGE_Read, "Truncated DDS file");
      return;
    }
    int size = length - DDS_HEADER;
    mIndices = new (std::nothrow) uint8_t[size];
    if (!mIndices) {
      gfImageSetError(IMGE_Memory, "Not enough memory");
      return;
    }
    memcpy(mIndices, data + DDS_HEADER, (size_t)size);
    mBits = size;
    mExtra = mips <= 0 ? 1 : mips > 32 ? 32 : mips;
    mWidth = width;
    mHeight = height;
    return;
  }

  // Uncompressed: rows the pitch apart (at least a row's bytes), channels
  // placed by the file's masks, so the usual blue-first files come out right.
  int bytes = kind == EIF_RGBA8 ? 4 : 3;
  int64_t rowBytes = (int64_t)width * bytes;
  int64_t stride = pitch >= rowBytes ? pitch : rowBytes;
  if (DDS_HEADER + (height - 1) * stride + rowBytes > (int64_t)length) {
    gfImageSetError(IMGE_Read, "Truncated DDS file");
    return;
  }
  int rAt = sMaskByte(in.mfU32At(92), bytes);
  int gAt = sMaskByte(in.mfU32At(96), bytes);
  int bAt = sMaskByte(in.mfU32At(100), bytes);
  if (rAt < 0 || gAt < 0 || bAt < 0) {
    // No usable masks: the bytes are taken in the order they are stored.
    rAt = 0;
    gAt = 1;
    bAt = 2;
  }
  mFormat = EIF_RGBA8; // 24-bit files are delivered as RGBA too
  mBits = bytes * 8;
  if (!mfAllocPlanes(width, height))
    return;
  for (int y = 0; y < height; y++) {
    const uint8_t *src = data + DDS_HEADER + y * stride;
    uint8_t *out = mRGBA + (size_t)y * width * 4;
    for (int x = 0; x < width; x++, src += bytes, out += 4) {
      out[0] = src[rAt];
      out[1] = src[gAt];
      out[2] = src[bAt];
      out[3] = bytes == 4 ? src[3] : 255;
    }
  }
}
