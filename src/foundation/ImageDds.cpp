// DDS: DXT1/3/5 blocks kept compressed for the texture manager, and 24- and
// 32-bit uncompressed images unpacked into the RGBA plane.
#include <cstring>
#include <new>

#include "ImageFile.h"

namespace
{
enum { DDS_HEADER = 128, DDPF_RGB = 64, DDPF_RGBA = 65 };

// Bytes of mip level k (0 the whole picture): 4 x 4 blocks for DXT, pixels
// otherwise; level 0 of uncompressed data at the file's row pitch.
int64_t sLevelBytes(int kind, int width, int height, int64_t stride, int k)
{
  int64_t w = width >> k, h = height >> k;
  w = w < 1 ? 1 : w;
  h = h < 1 ? 1 : h;
  if (kind <= EIF_DXT5)
    return ((w + 3) / 4) * ((h + 3) / 4) * (kind == EIF_DXT1 ? 8 : 16);
  int64_t bytes = kind == EIF_RGBA8 ? 4 : 3;
  return k == 0 ? (h - 1) * stride + w * bytes : w * h * bytes;
}

// The levels the header declares (0 counts as 1), no more than the chain
// down to 1 x 1 has.
int sDeclaredLevels(int mips, int width, int height)
{
  int chain = 1;
  while ((width >> chain) > 0 || (height >> chain) > 0)
    chain++;
  return mips <= 1 ? 1 : mips < chain ? mips : chain;
}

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
  int bytes = kind == EIF_RGBA8 ? 4 : 3;
  int64_t rowBytes = (int64_t)width * bytes;
  int64_t stride = pitch >= rowBytes ? pitch : rowBytes;

  // Every level the header declares must be there: a file cut inside its
  // chain fails, naming the first level it lacks. What it holds of whole
  // levels is kept (mExtra their count), for a look.
  int levels = sDeclaredLevels(mips, width, height), whole = 0;
  int64_t end = DDS_HEADER;
  for (; whole < levels; whole++) {
    int64_t next = end + sLevelBytes(kind, width, height, stride, whole);
    if (next > (int64_t)length)
      break;
    end = next;
  }
  char cut[160] = "";
  if (whole < levels)
    snprintf(cut, sizeof(cut), "DDS file cut short at byte %d: mip level %d of %d ends at byte %lld", length,
             whole + 1, levels, (long long)(end + sLevelBytes(kind, width, height, stride, whole)));
  if (whole == 0) {
    gfImageSetError(IMGE_Read, cut);
    return;
  }

  if (kind <= EIF_DXT5) {
    int size = length - DDS_HEADER;
    mIndices = new (std::nothrow) uint8_t[size];
    if (!mIndices) {
      gfImageSetError(IMGE_Memory, "Not enough memory");
      return;
    }
    memcpy(mIndices, data + DDS_HEADER, (size_t)size);
    mBits = size;
    // Levels past the chain down to 1 x 1 are not there to check or use.
    mExtra = levels;
    mWidth = width;
    mHeight = height;
    if (cut[0]) {
      mExtra = whole;
      gfImageSetError(IMGE_Read, cut);
    }
    return;
  }

  // Uncompressed: rows the pitch apart (at least a row's bytes), channels
  // placed by the file's masks, so the usual blue-first files come out right.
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
  if (cut[0])
    gfImageSetError(IMGE_Read, cut);
}
