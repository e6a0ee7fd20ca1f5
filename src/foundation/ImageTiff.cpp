// TIFF through libtiff, read from the file's bytes in memory (not by
// reopening a path, which may name another file by now).
#include <cstring>

#include <tiffio.h>

#include "ImageFile.h"

namespace
{
struct SMemFile
{
  const uint8_t *mpData;
  toff_t mLength;
  toff_t mPos;
};

tmsize_t sRead(thandle_t h, void *to, tmsize_t count)
{
  SMemFile *f = (SMemFile *)h;
  if (count <= 0 || f->mPos >= f->mLength)
    return 0;
  toff_t n = f->mLength - f->mPos;
  if ((toff_t)count < n)
    n = (toff_t)count;
  memcpy(to, f->mpData + f->mPos, (size_t)n);
  f->mPos += n;
  return (tmsize_t)n;
}

tmsize_t sWrite(thandle_t, void *, tmsize_t) { return -1; }

toff_t sSeek(thandle_t h, toff_t offset, int whence)
{
  SMemFile *f = (SMemFile *)h;
  toff_t base = whence == SEEK_CUR ? f->mPos : whence == SEEK_END ? f->mLength : 0;
  f->mPos = base + offset; // reads past the end give 0 bytes
  return f->mPos;
}

int sClose(thandle_t) { return 0; }
toff_t sSize(thandle_t h) { return ((SMemFile *)h)->mLength; }
int sMap(thandle_t, void **, toff_t *) { return 0; }
void sUnmap(thandle_t, void *, toff_t) {}

// Library messages are not printed: the loader reports by its error state.
int sQuiet(TIFF *, void *, const char *, const char *, va_list) { return 1; }
} // namespace

CImageTIF::CImageTIF(const uint8_t *data, int length)
{
  SMemFile file = {data, (toff_t)(data && length > 0 ? length : 0), 0};
  TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
  if (options) {
    TIFFOpenOptionsSetErrorHandlerExtR(options, sQuiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, sQuiet, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, (tmsize_t)gImageMaxPixels * 4 + 65536);
  }
  TIFF *tif = file.mLength >= 8 ? TIFFClientOpenExt("memory", "rm", (thandle_t)&file, sRead, sWrite, sSeek,
                                                    sClose, sSize, sMap, sUnmap, options)
                                : nullptr;
  if (options)
    TIFFOpenOptionsFree(options);
  if (!tif) {
    gfImageSetError(IMGE_NotFormat, "Not a Tiff file");
    return;
  }
  mFormat = EIF_TIF;
  uint32_t width = 0, height = 0;
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height) ||
      width > IMG_MAX_SIDE || height > IMG_MAX_SIDE) {
    TIFFClose(tif);
    gfImageSetError(IMGE_Read, "Bad TIFF image size");
    return;
  }
  if (!mfAllocPlanes((int)width, (int)height)) {
    TIFFClose(tif);
    return;
  }
  uint32_t *raster = (uint32_t *)_TIFFmalloc((tmsize_t)width * height * 4);
  if (!raster) {
    TIFFClose(tif);
    gfImageSetError(IMGE_Memory, "No memory");
    return;
  }
  // The RGBA reader multiplies unassociated alpha into the colours; this
  // loader gives the stored colours back, so the alpha is declared the kind
  // the reader passes through unchanged.
  uint16_t extraCount = 0;
  uint16_t *extraKinds = nullptr;
  if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds) && extraCount > 0 && extraKinds &&
      extraKinds[0] == EXTRASAMPLE_UNASSALPHA) {
    uint16_t kinds[8];
    int n = extraCount < 8 ? extraCount : 8;
    for (int i = 0; i < n; i++)
      kinds[i] = extraKinds[i];
    kinds[0] = EXTRASAMPLE_ASSOCALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, (uint16_t)n, kinds);
  }
  // Top row first, like every other loader; a failed decode is a read error.
  if (TIFFReadRGBAImageOriented(tif, width, height, raster, ORIENTATION_TOPLEFT, 0)) {
    size_t n = (size_t)width * height;
    for (size_t i = 0; i < n; i++) {
      uint32_t v = raster[i];
      mRGBA[4 * i + 0] = (uint8_t)TIFFGetR(v);
      mRGBA[4 * i + 1] = (uint8_t)TIFFGetG(v);
      mRGBA[4 * i + 2] = (uint8_t)TIFFGetB(v);
      mRGBA[4 * i + 3] = (uint8_t)TIFFGetA(v);
    }
  } else {
    gfImageSetError(IMGE_Read, "Cannot read TIFF image data");
  }
  _TIFFfree(raster);
  TIFFClose(tif);
}
