// Device-free texel work of the texture managers (see TexImage.h).
#include "TexImage.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "ConsoleVars.h"
#include "DDSDecode.h"
#include "HostMemory.h"
#include "ImageFile.h"
#include "TexPic.h"

namespace
{
int sLE32(const uint8_t *p) { return (int)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24); }

// Header integers pass through the host's byte-order converter.
int sConv(int v) { return gSystemInfo.mpfnConvertLong ? gSystemInfo.mpfnConvertLong(v) : v; }

void sLogError(const char *format, int a = 0, int b = 0, int c = 0, int d = 0)
{
  if (gSystemInfo.mLog)
    gSystemInfo.mLog->mfError(format, a, b, c, d);
}

inline uint32_t sTexel(uint8_t r, uint8_t g, uint8_t b, uint8_t a, bool bgra)
{
  uint8_t b0 = bgra ? b : r, b2 = bgra ? r : b;
  return (uint32_t)b0 | (uint32_t)g << 8 | (uint32_t)b2 << 16 | (uint32_t)a << 24;
}

inline uint8_t sMax3(uint8_t a, uint8_t b, uint8_t c)
{
  uint8_t m = a > b ? a : b;
  return m > c ? m : c;
}

// The sums of bytes 0, 1 and 2 over count RGBA texels.
void sSumChannels(const uint8_t *p, size_t count, int64_t sum[3])
{
  uint64_t s[3] = {0, 0, 0};
  size_t i = 0;
#ifdef __SSE2__
  // Each channel masked out of four texels and summed by the byte-difference
  // sums against zero, into two 64-bit lanes.
  const __m128i zero = _mm_setzero_si128();
  const __m128i mask[3] = {_mm_set1_epi32(0xFF), _mm_set1_epi32(0xFF00), _mm_set1_epi32(0xFF0000)};
  __m128i acc[3] = {zero, zero, zero};
  for (; i + 4 <= count; i += 4) {
    const __m128i v = _mm_loadu_si128((const __m128i *)(const void *)(p + 4 * i));
    for (int c = 0; c < 3; c++)
      acc[c] = _mm_add_epi64(acc[c], _mm_sad_epu8(_mm_and_si128(v, mask[c]), zero));
  }
  for (int c = 0; c < 3; c++) {
    uint64_t lanes[2];
    _mm_storeu_si128((__m128i *)(void *)lanes, acc[c]);
    s[c] = lanes[0] + lanes[1];
  }
#endif
  for (; i < count; i++)
    for (int c = 0; c < 3; c++)
      s[c] += p[4 * i + (size_t)c];
  for (int c = 0; c < 3; c++)
    sum[c] = (int64_t)s[c];
}

// The area resampler's schedule for one side, the same for every line: every
// source texel gives dn units, every destination texel takes sn units; a step
// adds take units of source texel mSrc, and when it ends a destination texel
// that texel is written.
struct SResampleStep
{
  int mSrc, mTake, mEmit;
};

int sResampleSchedule(int sn, int dn, SResampleStep *steps, const char *leftover)
{
  int need = sn, left = dn, si = 0, di = 0, n = 0;
  while (di < dn && si < sn) {
    int take = need < left ? need : left;
    SResampleStep &st = steps[n++];
    st.mSrc = si;
    st.mTake = take;
    need -= take;
    left -= take;
    if (!left) {
      si++;
      left = dn;
    }
    st.mEmit = !need;
    if (!need) {
      need = sn;
      di++;
    }
  }
  if (di < dn || si < sn)
    sLogError(leftover);
  return n;
}

// Sums over sn units divided by sn, as exact as the division: a texel's sums
// stay below 256 sn, and for every a below 2^k / sn, with k = 8 + 2 log2(sn)
// rounded up and m = 2^k / sn + 1 (below 2^25), (a * m) >> k is a / sn.
struct SDivide
{
  uint32_t mMul = 0, mDiv = 1;
  int mShift = 0;
  explicit SDivide(int sn) : mDiv((uint32_t)sn)
  {
    int bits = 0;
    while (bits < 31 && (1u << bits) < (uint32_t)sn)
      bits++;
    if (bits <= 16) {
      mShift = 8 + 2 * bits;
      mMul = (uint32_t)(((uint64_t)1 << mShift) / (uint64_t)sn + 1);
    }
  }
  uint32_t operator()(uint32_t a) const
  {
    return mMul ? (uint32_t)(((uint64_t)a * mMul) >> mShift) : a / mDiv;
  }
};

// Divides n sums into n bytes; a quotient past 255 (which whole sums never
// give) is reported with its texel and kept at 255.
void sStoreSums(const uint32_t *acc, int n, const SDivide &div, uint8_t *d, const char *range)
{
  int k = 0;
#ifdef __SSE2__
  if (div.mMul) {
    const __m128i mul = _mm_set1_epi32((int)div.mMul), shift = _mm_cvtsi32_si128(div.mShift);
    for (; k + 4 <= n; k += 4) {
      __m128i a = _mm_loadu_si128((const __m128i *)(const void *)(acc + k));
      __m128i even = _mm_srl_epi64(_mm_mul_epu32(a, mul), shift);
      __m128i odd = _mm_srl_epi64(_mm_mul_epu32(_mm_srli_epi64(a, 32), mul), shift);
      __m128i q = _mm_or_si128(even, _mm_slli_epi64(odd, 32));
      // Each quotient is below 2^24 at most: the saturating packs keep 255
      // where it is larger, the test below reports it.
      __m128i w = _mm_packs_epi32(q, q);
      uint32_t bytes = (uint32_t)_mm_cvtsi128_si32(_mm_packus_epi16(w, w));
      if (_mm_movemask_epi8(_mm_cmpgt_epi32(q, _mm_set1_epi32(255))))
        break;
      memcpy(d + k, &bytes, 4);
    }
  }
#endif
  for (; k < n; k += 4) {
    uint32_t v[4];
    for (int c = 0; c < 4; c++)
      v[c] = div(acc[k + c]);
    if (v[0] > 255 || v[1] > 255 || v[2] > 255 || v[3] > 255)
      sLogError(range, (int)v[0], (int)v[1], (int)v[2], (int)v[3]);
    for (int c = 0; c < 4; c++)
      d[k + c] = (uint8_t)(v[c] > 255 ? 255 : v[c]);
  }
}

// acc[k] += s[k] * take over n bytes.
void sAddScaled(uint32_t *acc, const uint8_t *s, int n, uint32_t take)
{
  int k = 0;
#ifdef __SSE2__
  if (take < 65536) {
    const __m128i t = _mm_set1_epi16((short)(uint16_t)take), zero = _mm_setzero_si128();
    for (; k + 16 <= n; k += 16) {
      __m128i b = _mm_loadu_si128((const __m128i *)(const void *)(s + k));
      __m128i halves[2] = {_mm_unpacklo_epi8(b, zero), _mm_unpackhi_epi8(b, zero)};
      for (int h = 0; h < 2; h++) {
        __m128i lo = _mm_mullo_epi16(halves[h], t), hi = _mm_mulhi_epu16(halves[h], t);
        uint32_t *o = acc + k + 8 * h;
        __m128i p0 = _mm_unpacklo_epi16(lo, hi), p1 = _mm_unpackhi_epi16(lo, hi);
        _mm_storeu_si128((__m128i *)(void *)o,
                         _mm_add_epi32(_mm_loadu_si128((const __m128i *)(const void *)o), p0));
        _mm_storeu_si128((__m128i *)(void *)(o + 4),
                         _mm_add_epi32(_mm_loadu_si128((const __m128i *)(const void *)(o + 4)), p1));
      }
    }
  }
#endif
  for (; k < n; k++)
    acc[k] += s[k] * take;
}

// One row along x: the sums of every destination texel, then their quotients.
void sResampleRow(const uint8_t *src, const SResampleStep *steps, int n, const SDivide &div, uint32_t *sums,
                  int dw, uint8_t *dst)
{
  uint32_t acc[4] = {0, 0, 0, 0};
  uint32_t *to = sums;
  for (int i = 0; i < n; i++) {
    const uint8_t *s = src + 4 * steps[i].mSrc;
    uint32_t take = (uint32_t)steps[i].mTake;
    for (int c = 0; c < 4; c++)
      acc[c] += s[c] * take;
    if (steps[i].mEmit) {
      for (int c = 0; c < 4; c++) {
        to[c] = acc[c];
        acc[c] = 0;
      }
      to += 4;
    }
  }
  sStoreSums(sums, 4 * dw, div, dst, "_txResampleX:  ARGB: out of range (%d %d %d %d)\n");
}
} // namespace

bool gfReadTexPackHeader(const uint8_t *member, int length, STexPackHeader &out)
{
  if (!member || length < TEX_PACK_HEADER)
    return false;
  out.mWidth = sConv(sLE32(member + 32));
  out.mHeight = sConv(sLE32(member + 36));
  out.mDataOffset = sConv(sLE32(member + 40));
  out.mFormat = sConv(sLE32(member + 76));
  out.mFlags = sConv(sLE32(member + 84));
  for (int i = 0; i < 3; i++)
    out.mAvgColor[i] = sConv(sLE32(member + 96 + 4 * i));
  return true;
}

int64_t gfDXTLevelSize(int format, int w, int h)
{
  int64_t blocks = (int64_t)((w + 3) / 4) * ((h + 3) / 4);
  return blocks * (format == TPF_DXT1 ? 8 : 16);
}

bool gfTexPackEntryFits(const STexPackHeader &h, int length)
{
  if (h.mWidth <= 0 || h.mHeight <= 0 || h.mWidth > TEX_MAX_SIDE || h.mHeight > TEX_MAX_SIDE)
    return false;
  int64_t texels = (int64_t)h.mWidth * h.mHeight;
  int64_t need;
  switch (h.mFormat) {
  case TPF_Indexed:
    need = texels + ((h.mFlags & 1) ? TEX_PALETTE_BYTES : 0);
    break;
  case TPF_RGB:
    need = texels * 3;
    break;
  case TPF_RGBA:
    need = texels * 4;
    break;
  case TPF_DXT1:
  case TPF_DXT3:
  case TPF_DXT5:
    return length - TEX_PACK_HEADER >= gfDXTLevelSize(h.mFormat, h.mWidth, h.mHeight);
  default:
    return true; // an entry without image data
  }
  return h.mDataOffset >= TEX_PACK_HEADER && (int64_t)h.mDataOffset + need <= (int64_t)length;
}

uint32_t *gfTexToUploadOrder(int format, const uint8_t *pixels, const uint8_t *palette, int w, int h, bool bgra,
                             bool maxAlpha, bool *anyAlpha)
{
  if (anyAlpha)
    *anyAlpha = false;
  if (w <= 0 || h <= 0 || !pixels || (format == TPF_Indexed && !palette))
    return nullptr;
  size_t count = (size_t)w * (size_t)h;
  uint32_t *out = (uint32_t *)gfHostAlloc(count * 4, "malloc");
  if (!out)
    return nullptr;
  // One loop a format: the choice is made once, not at every texel.
  bool alpha = false;
  if (format == TPF_Indexed) {
    uint32_t texel[256];
    for (int e = 0; e < 256; e++) {
      const uint8_t *p = palette + 4 * e;
      texel[e] = sTexel(p[0], p[1], p[2], maxAlpha ? sMax3(p[0], p[1], p[2]) : p[3], bgra);
    }
    uint32_t all = 0xFFFFFFFFu;
    for (size_t i = 0; i < count; i++) {
      out[i] = texel[pixels[i]];
      all &= out[i];
    }
    alpha = (all >> 24) != 255;
  } else if (format == TPF_RGB) {
    const int b0 = bgra ? 2 : 0, b2 = 2 - b0;
    for (size_t i = 0; i < count; i++) {
      const uint8_t *p = pixels + 3 * i;
      out[i] = (uint32_t)p[b0] | (uint32_t)p[1] << 8 | (uint32_t)p[b2] << 16 | 0xFF000000u;
    }
  } else {
    // Whole words in one pass: bytes 0 and 2 trade places for BGRA.
    const uint32_t keep = bgra ? 0xFF00FF00u : 0xFFFFFFFFu;
    const int shift = bgra ? 16 : 0;
    uint32_t all = 0xFFFFFFFFu;
    size_t i = 0;
#ifdef __SSE2__
    const __m128i keepV = _mm_set1_epi32((int)keep), low = _mm_set1_epi32(bgra ? 0xFF : 0),
                  high = _mm_set1_epi32(bgra ? 0xFF0000 : 0);
    const __m128i shiftV = _mm_cvtsi32_si128(shift);
    __m128i allV = _mm_set1_epi32(-1);
    for (; i + 4 <= count; i += 4) {
      const __m128i v = _mm_loadu_si128((const __m128i *)(const void *)(pixels + 4 * i));
      allV = _mm_and_si128(allV, v);
      const __m128i swapped = _mm_or_si128(_mm_and_si128(v, keepV),
                                           _mm_or_si128(_mm_and_si128(_mm_srl_epi32(v, shiftV), low),
                                                        _mm_and_si128(_mm_sll_epi32(v, shiftV), high)));
      _mm_storeu_si128((__m128i *)(void *)(out + i), swapped);
    }
    uint32_t lanes[4];
    _mm_storeu_si128((__m128i *)(void *)lanes, allV);
    all = lanes[0] & lanes[1] & lanes[2] & lanes[3];
#endif
    for (; i < count; i++) {
      uint32_t v;
      memcpy(&v, pixels + 4 * i, 4);
      all &= v;
      out[i] = (v & keep) | (v >> shift & (bgra ? 0xFFu : 0u)) | (v << shift & (bgra ? 0xFF0000u : 0u));
    }
    alpha = (all >> 24) != 255;
  }
  if (anyAlpha)
    *anyAlpha = alpha;
  return out;
}

int gfTexPackLevels(const STexPackHeader &h, int length)
{
  if (!gfTexPackEntryFits(h, length))
    return 0;
  if (h.mFormat < TPF_DXT1 || h.mFormat > TPF_DXT5)
    return 1;
  int64_t left = (int64_t)length - TEX_PACK_HEADER;
  int levels = 0;
  for (int w = h.mWidth, ht = h.mHeight;; w = gfMipSide(w), ht = gfMipSide(ht)) {
    int64_t size = gfDXTLevelSize(h.mFormat, w, ht);
    if (size > left)
      break;
    left -= size;
    levels++;
    if (w == 1 && ht == 1)
      break;
  }
  return levels;
}

uint32_t *gfDecodeTexPackEntry(const uint8_t *member, int length, const uint8_t *palette, int paletteLength,
                               STexPackHeader &h, const char **why)
{
  static const char *reason;
  if (!why)
    why = &reason;
  *why = nullptr;
  if (!gfReadTexPackHeader(member, length, h)) {
    *why = "shorter than its header";
    return nullptr;
  }
  if (!gfTexPackEntryFits(h, length)) {
    *why = "sizes or data beyond the member";
    return nullptr;
  }
  uint32_t *out = nullptr;
  switch (h.mFormat) {
  case TPF_DXT1:
  case TPF_DXT3:
  case TPF_DXT5: {
    uint32_t fourcc = h.mFormat == TPF_DXT1 ? DDSF_DXT1 : h.mFormat == TPF_DXT3 ? DDSF_DXT3 : DDSF_DXT5;
    out = gfDecodeDXT(member + TEX_PACK_HEADER, length - TEX_PACK_HEADER, h.mWidth, h.mHeight, fourcc, false);
    break;
  }
  case TPF_Indexed: {
    const uint8_t *pixels = member + h.mDataOffset;
    if (h.mFlags & 1) {
      palette = pixels;
      pixels += TEX_PALETTE_BYTES;
    } else if (!palette || paletteLength < TEX_PALETTE_BYTES) {
      *why = "no palette";
      return nullptr;
    }
    out = gfTexToUploadOrder(h.mFormat, pixels, palette, h.mWidth, h.mHeight, false, false, nullptr);
    break;
  }
  case TPF_RGB:
  case TPF_RGBA:
    out = gfTexToUploadOrder(h.mFormat, member + h.mDataOffset, nullptr, h.mWidth, h.mHeight, false, false, nullptr);
    break;
  default:
    *why = "unknown format";
    return nullptr;
  }
  if (!out)
    *why = "no memory";
  return out;
}

bool gfImageToTexData(const CImageFile *image, STexData &out)
{
  memset(&out, 0, sizeof(out));
  if (!image || image->mWidth <= 0 || image->mHeight <= 0)
    return false;
  int format;
  switch (image->mFormat) {
  case EIF_PCX:
  case EIF_GIF:
    format = TPF_Indexed;
    break;
  case EIF_TGA:
  case EIF_JPG:
  case EIF_PNG:
    format = image->mBits == 32 ? TPF_RGBA : TPF_RGB;
    break;
  case EIF_BMP:
    if (image->mBits == 32)
      format = TPF_RGBA;
    else if (image->mBits == 24)
      format = TPF_RGB;
    else if (image->mBits == 8)
      format = TPF_Indexed;
    else
      return false;
    break;
  case EIF_DXT1:
  case EIF_DXT3:
  case EIF_DXT5:
    format = TPF_DXT1 + (image->mFormat - EIF_DXT1);
    break;
  case EIF_RGB8:
    format = TPF_RGB;
    break;
  case EIF_RGBA8:
    format = TPF_RGBA;
    break;
  default:
    return false;
  }
  size_t texels = (size_t)image->mWidth * (size_t)image->mHeight;
  size_t size;
  if (format >= TPF_DXT1) {
    if (!image->mIndices || image->mBits <= 0)
      return false;
    size = (size_t)image->mBits;
  } else if (format == TPF_Indexed) {
    if (!image->mIndices || !image->mPalette)
      return false;
    size = TEX_PALETTE_BYTES + texels;
  } else {
    if (!image->mRGBA)
      return false;
    size = texels * (format == TPF_RGB ? 3 : 4);
  }
  uint8_t *data = (uint8_t *)gfHostAlloc(size, "malloc");
  if (!data) {
    if (gSystemInfo.mLog)
      gSystemInfo.mLog->mfLog(3, "Can't allocate memory for mip texture");
    return false;
  }
  int64_t sum[3] = {0, 0, 0};
  if (format >= TPF_DXT1) {
    memcpy(data, image->mIndices, size);
  } else if (format == TPF_Indexed) {
    for (int i = 0; i < 256; i++) {
      memcpy(data + 4 * i, image->mPalette + 3 * i, 3);
      data[4 * i + 3] = i == image->mExtra ? 0 : 255;
    }
    memcpy(data + TEX_PALETTE_BYTES, image->mIndices, texels);
    // The sums by how often each entry is used.
    int64_t uses[256] = {};
    for (size_t i = 0; i < texels; i++)
      uses[image->mIndices[i]]++;
    for (int e = 0; e < 256; e++)
      for (int c = 0; c < 3; c++)
        sum[c] += uses[e] * data[4 * e + c];
  } else {
    const uint8_t *p = image->mRGBA;
    if (format == TPF_RGBA)
      memcpy(data, p, texels * 4);
    else
      for (size_t i = 0; i < texels; i++) {
        data[3 * i] = p[4 * i];
        data[3 * i + 1] = p[4 * i + 1];
        data[3 * i + 2] = p[4 * i + 2];
      }
    sSumChannels(p, texels, sum);
  }
  if (format < TPF_DXT1)
    for (int c = 0; c < 3; c++)
      out.mAvg[c] = (int)(sum[c] / (int64_t)texels);
  out.mFormat = format;
  out.mpData = data;
  out.mSize = (int)size;
  return true;
}

void gfResampleBox(uint32_t *dst, int dw, int dh, const uint32_t *src, int sw, int sh)
{
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0 || !dst || !src)
    return;
  // The rows resampled along x, then whole rows summed down y: the same sums
  // as texel by texel along each column, read in memory order.
  size_t rowBytes = (size_t)dw * 4;
  uint32_t *rows = (uint32_t *)gfHostAlloc(rowBytes * (size_t)sh, "malloc");
  SResampleStep *steps = (SResampleStep *)gfHostAlloc(sizeof(SResampleStep) * ((size_t)sw + dw + sh + dh), "malloc");
  uint32_t *acc = (uint32_t *)gfHostAlloc(rowBytes * 4, "malloc");
  if (rows && steps && acc) {
    SResampleStep *across = steps, *down = steps + sw + dw;
    int nx = sResampleSchedule(sw, dw, across, "_txResampleX:  Row resampling: accf != 0!\n");
    int ny = sResampleSchedule(sh, dh, down, "txImgResample:  Img resampling: accf != 0!\n");
    SDivide divX(sw), divY(sh);
    for (int y = 0; y < sh; y++)
      sResampleRow((const uint8_t *)(src + (size_t)y * sw), across, nx, divX, acc, dw,
                   (uint8_t *)(rows + (size_t)y * dw));
    const int channels = dw * 4;
    memset(acc, 0, rowBytes * 4);
    uint8_t *out = (uint8_t *)dst;
    for (int i = 0; i < ny; i++) {
      const uint8_t *s = (const uint8_t *)(rows + (size_t)down[i].mSrc * dw);
      uint32_t take = (uint32_t)down[i].mTake;
      sAddScaled(acc, s, channels, take);
      if (!down[i].mEmit)
        continue;
      sStoreSums(acc, channels, divY, out, "txImgResample:  ARGB out of range (%d %d %d %d)\n");
      memset(acc, 0, rowBytes * 4);
      out += rowBytes;
    }
  }
  gfHostFree(acc);
  gfHostFree(steps);
  gfHostFree(rows);
}

void gfResamplePoint(uint32_t *dst, int dw, int dh, const uint32_t *src, int sw, int sh)
{
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0 || !dst || !src)
    return;
  int64_t step = (int64_t)sw * 65536 / dw;
  for (int y = 0; y < dh; y++) {
    const uint32_t *row = src + (size_t)((int64_t)y * sh / dh) * sw;
    for (int x = 0; x < dw; x++) {
      int64_t col = (step / 2 + x * step) / 65536;
      dst[(size_t)y * dw + x] = row[col < sw ? col : sw - 1];
    }
  }
}

void txImgResample(uint32_t *dst, int dw, int dh, const uint32_t *src, int sw, int sh)
{
  // The host's image-library resizer is not part of this build; its setting
  // falls back to point sampling like a host without the library.
  if (CV_r_TexResampleType.mVarInt)
    gfResampleBox(dst, dw, dh, src, sw, sh);
  else
    gfResamplePoint(dst, dw, dh, src, sw, sh);
}

void gfMipBox(const uint32_t *src, int w, int h, uint32_t *dst)
{
  int nw = gfMipSide(w), nh = gfMipSide(h);
  if (w > 1 && h > 1) {
    // Both sides halve: two source rows a destination row.
    for (int y = 0; y < nh; y++) {
      const uint8_t *r0 = (const uint8_t *)&src[(size_t)(2 * y) * w], *r1 = r0 + 4 * (size_t)w;
      uint8_t *d = (uint8_t *)&dst[(size_t)y * nw];
      int k = 0;
#ifdef __SSE2__
      // Two destination texels from four source texels of each row.
      const __m128i zero = _mm_setzero_si128();
      for (; k + 8 <= 4 * nw; k += 8) {
        __m128i a = _mm_loadu_si128((const __m128i *)(const void *)(r0 + 2 * k));
        __m128i b = _mm_loadu_si128((const __m128i *)(const void *)(r1 + 2 * k));
        __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
        __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
        __m128i sum = _mm_add_epi16(_mm_unpacklo_epi64(lo, hi), _mm_unpackhi_epi64(lo, hi));
        __m128i q = _mm_srli_epi16(sum, 2);
        _mm_storel_epi64((__m128i *)(void *)(d + k), _mm_packus_epi16(q, q));
      }
#endif
      for (; k < 4 * nw; k++) {
        const int c = k & 3, x = 8 * (k >> 2) + c;
        d[k] = (uint8_t)((r0[x] + r0[x + 4] + r1[x] + r1[x + 4]) >> 2);
      }
    }
    return;
  }
  for (int y = 0; y < nh; y++)
    for (int x = 0; x < nw; x++) {
      // A side of 1 takes its one texel twice, so a strip still averages.
      int x0 = w > 1 ? 2 * x : x, x1 = w > 1 ? 2 * x + 1 : x;
      int y0 = h > 1 ? 2 * y : y, y1 = h > 1 ? 2 * y + 1 : y;
      const uint8_t *p[4] = {(const uint8_t *)&src[(size_t)y0 * w + x0], (const uint8_t *)&src[(size_t)y0 * w + x1],
                             (const uint8_t *)&src[(size_t)y1 * w + x0], (const uint8_t *)&src[(size_t)y1 * w + x1]};
      uint8_t *d = (uint8_t *)&dst[(size_t)y * nw + x];
      for (int c = 0; c < 4; c++)
        d[c] = (uint8_t)((p[0][c] + p[1][c] + p[2][c] + p[3][c]) >> 2);
    }
}

void gfMipTent(const uint32_t *src, int w, int h, uint32_t *dst)
{
  static const int kWeight[3] = {1, 2, 1};
  int nw = gfMipSide(w), nh = gfMipSide(h);
  for (int y = 0; y < nh; y++)
    for (int x = 0; x < nw; x++) {
      int sum[4] = {0, 0, 0, 0};
      for (int i = 0; i < 3; i++) {
        // A side of 1 has no neighbours: the tent runs along the other side.
        int row = h > 1 ? (h + 2 * y - 1 + i) % h : 0;
        for (int j = 0; j < 3; j++) {
          int col = w > 1 ? (w + 2 * x - 1 + j) % w : 0;
          const uint8_t *p = (const uint8_t *)&src[(size_t)row * w + col];
          int k = kWeight[i] * kWeight[j];
          for (int c = 0; c < 4; c++)
            sum[c] += p[c] * k;
        }
      }
      uint8_t *d = (uint8_t *)&dst[(size_t)y * nw + x];
      for (int c = 0; c < 4; c++)
        d[c] = (uint8_t)(sum[c] >> 4);
    }
}

void gfApplyGammaTables(uint32_t *texels, int count, const uint8_t *gamma, const uint8_t *intensity)
{
  uint8_t *p = (uint8_t *)texels;
  for (int i = 0; i < count; i++, p += 4)
    for (int c = 0; c < 3; c++)
      p[c] = gamma[intensity[p[c]]];
}

bool gfGammaTablesChange(const uint8_t *gamma, const uint8_t *intensity)
{
  for (int i = 0; i < 256; i++)
    if (gamma[intensity[i]] != i)
      return true;
  return false;
}

uint8_t *gfExtractChannel(const uint32_t *texels, int w, int h, uint32_t flags)
{
  if (!texels || w <= 0 || h <= 0)
    return nullptr;
  size_t count = (size_t)w * (size_t)h;
  uint8_t *out = (uint8_t *)gfHostAlloc(count, "malloc");
  if (!out)
    return nullptr;
  int byte = flags & FT_CHANNEL_GREEN ? 1 : flags & FT_CHANNEL_RED ? 0 : flags & FT_CHANNEL_BLUE ? 2
             : flags & FT_CHANNEL_ALPHA                            ? 3
                                                                   : -1;
  const uint8_t *p = (const uint8_t *)texels;
  if (byte >= 0)
    for (size_t i = 0; i < count; i++)
      out[i] = p[4 * i + (size_t)byte];
  else
    for (size_t i = 0; i < count; i++)
      out[i] = (uint8_t)((p[4 * i] + p[4 * i + 1] + p[4 * i + 2]) / 3);
  return out;
}

bool gfPackPalette(const uint8_t *palette, int32_t *packed)
{
  bool alpha = false;
  for (int i = 0; i < 256; i++) {
    const uint8_t *p = palette + 4 * i;
    packed[i] = (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
    alpha |= p[3] < 255;
  }
  return alpha;
}

// Along a row of cells (bytes 1 and 2 fixed) the distance to entry u is
// (x - a)^2 + c, a its byte 0 and c its distance over bytes 1 and 2: parabolas
// of one shape, whose lower envelope is built in one pass over the entries in
// order of a (each one's stretch starting where it meets the one before), then
// read at the row's 32 cells. Where stretches meet the entries tie, and the
// lower palette index wins; an entry above the envelope everywhere is dropped,
// one that touches it at a single point is kept for that point.
void gfBuildInverseMap(const uint8_t *palette, uint8_t *map)
{
  // The distinct colours by byte 0, then palette index: a later entry of a
  // colour seen before can never be the first nearest.
  int order[256], n = 0;
  for (int i = 0; i < 256; i++) {
    const uint8_t *p = palette + 4 * i;
    bool seen = false;
    for (int k = 0; k < n && !seen; k++)
      seen = memcmp(palette + 4 * order[k], p, 3) == 0;
    if (!seen)
      order[n++] = i;
  }
  for (int k = 1; k < n; k++)
    for (int j = k; j > 0 && palette[4 * order[j - 1]] > palette[4 * order[j]]; j--)
      std::swap(order[j], order[j - 1]);
  int a[256], b1[256], b2[256];
  for (int k = 0; k < n; k++) {
    a[k] = palette[4 * order[k]];
    b1[k] = palette[4 * order[k] + 1];
    b2[k] = palette[4 * order[k] + 2];
  }
  // The envelope: entry index, a, a^2 + c, and where its stretch starts as a
  // fraction num / den (den > 0; the first starts before every cell).
  int envIndex[256], envA[256], envK[256], startNum[256], startDen[256];
  for (int row = 0; row < 1024; row++) {
    const int v1 = (row & 31) * 8 + 4, v2 = (row >> 5) * 8 + 4;
    int m = 0;
    for (int k = 0; k < n; k++) {
      const int d1 = b1[k] - v1, d2 = b2[k] - v2;
      const int key = a[k] * a[k] + d1 * d1 + d2 * d2;
      if (m > 0 && envA[m - 1] == a[k]) {
        // The same byte 0: only the nearer over bytes 1 and 2 can win, the
        // lower index on a tie.
        const int top = m - 1;
        if (key > envK[top] || (key == envK[top] && order[k] > envIndex[top]))
          continue;
        m--;
      }
      // Drop the entries this one is below everywhere they were lowest.
      int num = 0, den = 1;
      while (m > 0) {
        num = key - envK[m - 1];
        den = 2 * (a[k] - envA[m - 1]);
        if (m == 1 || (int64_t)num * startDen[m - 1] >= (int64_t)startNum[m - 1] * den)
          break;
        m--;
      }
      if (m == 0) {
        num = -(1 << 20);
        den = 1;
      }
      envIndex[m] = order[k];
      envA[m] = a[k];
      envK[m] = key;
      startNum[m] = num;
      startDen[m] = den;
      m++;
    }
    uint8_t *out = map + (row << 5);
    int e = 0;
    for (int x = 0; x < 32; x++) {
      const int v0 = x * 8 + 4;
      while (e + 1 < m && startNum[e + 1] < v0 * startDen[e + 1])
        e++;
      int best = envIndex[e];
      for (int f = e + 1; f < m && startNum[f] == v0 * startDen[f]; f++)
        best = envIndex[f] < best ? envIndex[f] : best;
      out[x] = (uint8_t)best;
    }
  }
}

bool gfTexPackPalette(STexPic *pic)
{
  if (!pic->mpPackedPalette)
    pic->mpPackedPalette = (int32_t *)gfHostAlloc(256 * sizeof(int32_t), "malloc");
  if (!pic->mpPackedPalette)
    return false;
  int32_t before[256];
  if (pic->mpInverseMap)
    memcpy(before, pic->mpPackedPalette, sizeof(before));
  pic->mbPaletteAlpha = gfPackPalette(pic->mpPalette, pic->mpPackedPalette) ? 1 : 0;
  if (pic->mpInverseMap && memcmp(before, pic->mpPackedPalette, sizeof(before))) {
    gfHostFree(pic->mpInverseMap);
    pic->mpInverseMap = nullptr;
  }
  return true;
}

const uint8_t *gfTexInverseMap(STexPic *pic)
{
  if (pic->mpInverseMap || !pic->mpPackedPalette)
    return pic->mpInverseMap;
  // The packed words hold bytes 0 to 3 of each entry in memory order, as
  // the palette does.
  pic->mpInverseMap = (uint8_t *)gfHostAlloc(TEX_INVERSE_MAP, "malloc");
  if (pic->mpInverseMap)
    gfBuildInverseMap((const uint8_t *)pic->mpPackedPalette, pic->mpInverseMap);
  return pic->mpInverseMap;
}

void gfHalvePaletted(const STexPic *pic, const uint8_t *indices, int w, int h, uint8_t *dst)
{
  int nw = gfMipSide(w), nh = gfMipSide(h);
  const uint8_t *packed = (const uint8_t *)pic->mpPackedPalette;
  for (int y = 0; y < nh; y++)
    for (int x = 0; x < nw; x++) {
      int x0 = w > 1 ? 2 * x : x, x1 = w > 1 ? 2 * x + 1 : x;
      int y0 = h > 1 ? 2 * y : y, y1 = h > 1 ? 2 * y + 1 : y;
      const uint8_t idx[4] = {indices[y0 * w + x0], indices[y0 * w + x1], indices[y1 * w + x0],
                              indices[y1 * w + x1]};
      int sum[3] = {0, 0, 0};
      for (uint8_t i : idx)
        for (int c = 0; c < 3; c++)
          sum[c] += packed[4 * i + c];
      dst[y * nw + x] = pic->mpInverseMap[(sum[2] >> 5) << 10 | (sum[1] >> 5) << 5 | (sum[0] >> 5)];
    }
}

void gfExpandPalette(const uint8_t *indices, int count, const uint8_t *palette, uint32_t *dst)
{
  for (int i = 0; i < count; i++)
    memcpy(&dst[i], palette + 4 * indices[i], 4);
}
