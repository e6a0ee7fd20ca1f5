// JPEG through the JPEG library's initialise, read and free operations.
#include <cstdio>
#include <cstring>
#include <new>

#include "ImageFile.h"
#include "ImageJpegScan.h"
#include "JpegLib.h"

namespace
{
// Whether the stream stops before its end-of-image marker. Each scan's
// entropy-coded data runs to the next marker other than a restart or a
// stuffed zero; bytes where a marker belongs are stepped over, as the
// library does.
bool sEndsEarly(const uint8_t *b, int n)
{
  int p = 2;
  while (p + 2 <= n) {
    if (b[p] != 0xFF || b[p + 1] == 0xFF) {
      p++;
      continue;
    }
    int marker = b[p + 1];
    if (marker == 0xD9)
      return false;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      p += 2;
      continue;
    }
    if (p + 4 > n)
      return true;
    int length = b[p + 2] << 8 | b[p + 3];
    p += 2 + (length < 2 ? 2 : length);
    if (marker != 0xDA)
      continue;
    while (p + 1 < n && !(b[p] == 0xFF && b[p + 1] != 0 && (b[p + 1] < 0xD0 || b[p + 1] > 0xD7)))
      p++;
  }
  return true;
}

// The frame header's 8 x 8 blocks of its largest component, and whether
// its data is arithmetic coded. False when no frame header is found (the
// library's own refusal follows).
bool sFrameBlocks(const uint8_t *b, int n, int64_t *blocks, bool *arithmetic)
{
  int p = 2;
  while (p + 4 <= n && b[p] == 0xFF) {
    int marker = b[p + 1];
    if (marker == 0xFF) {
      p++;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA)
      return false;
    int length = b[p + 2] << 8 | b[p + 3];
    bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      const uint8_t *f = b + p + 4;
      if (p + 10 > n)
        return false;
      int height = f[1] << 8 | f[2], width = f[3] << 8 | f[4], count = f[5];
      if (p + 10 + 3 * count > n || count < 1)
        return false;
      int hMax = 1, vMax = 1;
      for (int i = 0; i < count; i++) {
        int h = f[7 + 3 * i] >> 4, v = f[7 + 3 * i] & 15;
        hMax = h > hMax ? h : hMax;
        vMax = v > vMax ? v : vMax;
      }
      *blocks = 0;
      for (int i = 0; i < count; i++) {
        int h = f[7 + 3 * i] >> 4, v = f[7 + 3 * i] & 15;
        int64_t w = ((int64_t)width * h + hMax - 1) / hMax, t = ((int64_t)height * v + vMax - 1) / vMax;
        int64_t k = ((w + 7) / 8) * ((t + 7) / 8);
        *blocks = k > *blocks ? k : *blocks;
      }
      *arithmetic = marker >= 0xC9;
      return true;
    }
    p += 2 + length;
  }
  return false;
}

// Whether n bytes can hold a sixteenth of the picture: Huffman-coded data
// spends at least one bit on each block of its largest component (the code
// of its DC difference). Arithmetic coding has no such least.
bool sCanHoldAPicture(const uint8_t *data, int length)
{
  int64_t blocks = 0;
  bool arithmetic = false;
  if (!sFrameBlocks(data, length, &blocks, &arithmetic) || arithmetic)
    return true;
  return blocks <= (int64_t)length * 8 * 16;
}

// Opaque black from row on: where a damaged file's data gave nothing.
void sBlackFrom(CImageFile &img, int row)
{
  uint32_t black = gfPackRGBA(0, 0, 0, 255);
  uint32_t *p = (uint32_t *)(void *)img.mRGBA;
  for (size_t i = (size_t)row * img.mWidth, end = (size_t)img.mWidth * img.mHeight; i < end; i++)
    p[i] = black;
}
} // namespace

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
  // A file far too small for the picture it claims makes no plane.
  if (!mfCheckSize(props.mWidth, props.mHeight)) {
    gfJpgFree(&props);
    return;
  }
  if (!sCanHoldAPicture(data, length)) {
    gfJpgFree(&props);
    char why[128];
    snprintf(why, sizeof(why), "JPEG data of %d bytes too short for its %d x %d picture", length, props.mWidth,
             props.mHeight);
    gfImageSetError(IMGE_Read, why);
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
    mfFreePlanes();
    // A file cut short is named so whichever form of the library gave up.
    char why[128];
    snprintf(why, sizeof(why), "JPEG data ends at byte %d, before its end-of-image marker", length);
    gfImageSetError(IMGE_Read, sEndsEarly(data, length) ? why : "Cannot read image data");
    return;
  }
  if (gfJpgFree(&props) != JRS_Ok) {
    gfImageSetError(IMGE_Read, "Cannot free Intel(R) JPEG library");
    return;
  }
  // Damage fails the image, as in every format. The rows decoded before it
  // stay, the rest opaque black, where they are a sixteenth of the picture.
  // Where the file's own codes show how far they reach, that decides, so
  // that every form of the library judges alike; else the library's word
  // (a form that cannot say where keeps no row). A form that tells every
  // damage leaves a sound file unwalked.
  bool ended = props.mDamage == JDM_Ended || sEndsEarly(data, length);
  int reach = 0, scan = JSC_Unknown;
  if (ended || props.mDamage != JDM_None || !props.mTellsDamage)
    scan = gfJpegScanReach(data, length, &reach);
  if (!ended && props.mDamage == JDM_None && scan != JSC_Short)
    return;
  int said = scan == JSC_Short ? reach : props.mDamage != JDM_None ? props.mDamagedRows : 0;
  int rows = props.mDamage != JDM_None && props.mDamagedRows < said ? props.mDamagedRows : said;
  if (gfImageRowsWorthAPicture(rows, mHeight))
    sBlackFrom(*this, rows < mHeight ? rows : mHeight);
  else
    mfFreePlanes();
  char why[128];
  if (ended)
    snprintf(why, sizeof(why), "JPEG data ends at byte %d, before its end-of-image marker", length);
  else
    snprintf(why, sizeof(why), "damaged JPEG image data after %d of %d rows", said, mHeight);
  gfImageSetError(IMGE_Read, why);
}
