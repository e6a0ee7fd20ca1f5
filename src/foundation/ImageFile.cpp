// The decoded image record, the loaders' shared error state and the format
// probe that tries the loaders in turn.
#include "ImageFile.h"

#include <cstring>
#include <new>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <cerrno>
#include <sys/stat.h>

#include "FileNames.h"

int gImageError;
char gImageErrorText[256];
char gImagePath[128];
int gImageMaxPixels = IMG_DEFAULT_MAX_PIXELS;

// The code and text are replaced together, so a null message leaves no stale text. Messages over
// 255 characters are cut.
void gfImageSetError(int code, const char *message)
{
  gImageError = code;
  if (message)
    snprintf(gImageErrorText, sizeof(gImageErrorText), "%s", message);
  else
    gImageErrorText[0] = 0;
}

void gfSwapRedBlue(const uint8_t *src, uint32_t *out, int n)
{
  int i = 0;
#ifdef __SSE2__
  const __m128i keep = _mm_set1_epi32((int)0xFF00FF00u), low = _mm_set1_epi32(0xFF);
  for (; i + 4 <= n; i += 4) {
    __m128i v = _mm_loadu_si128((const __m128i *)(const void *)(src + 4 * i));
    // Green and alpha stay in place while blue and red trade ends: bytes 1, 2, 3, 4 load as
    // 0x04030201 and become 0x04010203, stored as 3, 2, 1, 4.
    __m128i r = _mm_or_si128(_mm_and_si128(v, keep), _mm_and_si128(_mm_srli_epi32(v, 16), low));
    r = _mm_or_si128(r, _mm_slli_epi32(_mm_and_si128(v, low), 16));
    _mm_storeu_si128((__m128i *)(void *)(out + i), r);
  }
#endif
  // Little-endian, as the package's machines are.
  for (; i < n; i++) {
    uint32_t v;
    memcpy(&v, src + 4 * i, 4);
    out[i] = (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
  }
}

CImageFile::CImageFile()
    : mWidth(0), mHeight(0), mBits(0), mReserved(-1), mExtra(-1), mRGBA(nullptr), mIndices(nullptr),
      mFormat(0), mPalette(nullptr)
{
  // Constructing an image wipes the shared error state, so after a loader's constructor has run,
  // gImageError speaks for that loader alone. Read an earlier failure before making another image.
  gfImageSetError(IMGE_None, nullptr);
}

CImageFile::~CImageFile()
{
  delete[] mRGBA;
  delete[] mIndices;
  delete[] mPalette;
}

bool CImageFile::mfCheckSize(int width, int height)
{
  if (width <= 0 || height <= 0 || width > IMG_MAX_SIDE || height > IMG_MAX_SIDE) {
    gfImageSetError(IMGE_NotFormat, "Bad image size");
    return false;
  }
  // The sides alone would allow 2^30 pixels; the default limit of 2^26 admits 32768 x 2048 but not
  // one row more.
  if ((int64_t)width * height > gImageMaxPixels) {
    gfImageSetError(IMGE_Memory, "Image too large");
    return false;
  }
  return true;
}

void CImageFile::mfFreePlanes()
{
  delete[] mRGBA;
  delete[] mIndices;
  mRGBA = mIndices = nullptr;
}

bool CImageFile::mfAllocPlanes(int width, int height, int fill)
{
  // The old planes go before the size is tested, so a refused size leaves both pointers null with
  // mWidth and mHeight unchanged.
  mfFreePlanes();
  if (!mfCheckSize(width, height))
    return false;
  mWidth = width;
  mHeight = height;
  size_t n = (size_t)width * (size_t)height;
  mRGBA = new (std::nothrow) uint8_t[n * 4];
  mIndices = new (std::nothrow) uint8_t[n];
  // Either allocation may fail alone; freeing both means callers never see one plane without the
  // other.
  if (!mRGBA || !mIndices) {
    mfFreePlanes();
    gfImageSetError(IMGE_Memory, "Not enough memory");
    return false;
  }
  if (fill & IMGA_Black) {
    uint32_t black = gfPackRGBA(0, 0, 0, 255);
    uint32_t *p = (uint32_t *)(void *)mRGBA;
    for (size_t i = 0; i < n; i++)
      p[i] = black;
  }
  // Zeroed: runs and deltas of a file may leave indices unwritten.
  if (fill & IMGA_ClearIndices)
    memset(mIndices, 0, n);
  return true;
}

// The loaders in the order they are tried; Targa has no magic number and
// comes late, TIFF last.
typedef CImageFile *(*TImageMaker)(const uint8_t *data, int length);
// A constructor cannot return failure, so each loader reports through gImageError, which the probe
// reads right after the call.
template <class T> static CImageFile *sMake(const uint8_t *data, int length)
{
  return new ("new") T(data, length);
}
static const TImageMaker sLoaders[] = {
    sMake<CImagePNG>, sMake<CImageGIF>, sMake<CImageDDS>, sMake<CImageBMP>,
    sMake<CImagePCX>, sMake<CImageJPG>, sMake<CImageTGA>, sMake<CImageTIF>,
};

CImageFile *gfImageProbe(const uint8_t *data, int length)
{
  gImageError = IMGE_None;
  if (!data || length < 0)
    length = 0;
  CImageFile *image = nullptr;
  for (TImageMaker make : sLoaders) {
    image = make(data, length);
    // Only IMGE_NotFormat passes the data on to the next loader. A read or memory error means the
    // format was recognised, so the loop stops there and the error stays set for the caller.
    if (image && gImageError == IMGE_NotFormat) {
      delete image;
      image = nullptr;
      continue;
    }
    if (image)
      break;
  }
  // A damaged file's partial picture is deleted here too; only code that constructs a loader
  // directly can look at it.
  if (!image || gImageError != IMGE_None) {
    delete image;
    return nullptr;
  }
  return image;
}

// The caller keeps ownership of the file and closes it. The whole file is read from its start,
// wherever its position was.
CImageFile *gfImageLoadFile(FILE *file)
{
  if (!file)
    return nullptr;
  struct stat st;
  if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) {
    gfImageSetError(IMGE_Read, "Not a regular file");
    return nullptr;
  }
  if (fseek(file, 0, SEEK_END) != 0) {
    gfImageSetError(IMGE_Read, "Cannot read image file");
    return nullptr;
  }
  long length = ftell(file);
  // The limit is one below INT_MAX, so the length fits the loaders' int even with the extra byte
  // added below.
  if (length < 0 || length > 0x7FFFFFFEL || fseek(file, 0, SEEK_SET) != 0) {
    gfImageSetError(IMGE_Read, "Cannot read image file");
    return nullptr;
  }
  uint8_t *buffer = new (std::nothrow) uint8_t[(size_t)length + 1];
  if (!buffer) {
    gfImageSetError(IMGE_Memory, "Not enough memory");
    return nullptr;
  }
  if (length > 0 && fread(buffer, 1, (size_t)length, file) != (size_t)length) {
    delete[] buffer;
    gfImageSetError(IMGE_Read, "Cannot read image file");
    return nullptr;
  }
  // The spare byte puts a zero after the data; it is not counted in the length handed to the
  // probe.
  buffer[length] = 0;
  CImageFile *image = gfImageProbe(buffer, (int)length);
  // The buffer ends here, so whatever an image needs later must have been copied out by its
  // constructor.
  delete[] buffer;
  return image;
}

FILE *gfImageOpen(const char *path)
{
  if (!path)
    return nullptr;
  char real[1024];
  if (!gfResolveFileName(path, real, sizeof(real)))
    return nullptr;
  // Anything but a regular file is refused before a read, a pipe without
  // waiting for a writer.
  int error = 0;
  FILE *file = gfOpenRegularFile(real, "rb", &error);
  if (!file && (error == EINVAL || error == EISDIR))
    gfImageSetError(IMGE_Read, "Not a regular file");
  return file;
}

CImageFile *gfImageLoad(const char *path)
{
  FILE *file = gfImageOpen(path);
  if (!file)
    return nullptr;
  // Set only once the file is open, so a failed open keeps the previous path. It holds the path as
  // given, not the resolved name, cut to 127 characters.
  snprintf(gImagePath, sizeof(gImagePath), "%s", path);
  CImageFile *image = gfImageLoadFile(file);
  fclose(file);
  return image;
}
