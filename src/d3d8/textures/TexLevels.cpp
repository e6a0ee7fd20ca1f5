// Mip-level builders of the Direct3D texture records (see TexLevels.h).
#include "TexLevels.h"

#include <cstring>

#include "ConsoleVars.h"
#include "Maths.h"
#include "TexImage.h"
#include "TexPicD3D.h"

namespace
{
// The largest int, since level sizes are cast to int when the room is made.
enum { LEVEL_MAX_BYTES = 0x7FFFFFFF };

// Rounds down: 1 gives 0, 256 gives 8, and 0 or less gives 0.
uint8_t sLog2(int n)
{
  uint8_t l = 0;
  while (n > 1) {
    n >>= 1;
    l++;
  }
  return l;
}

// Starts a set of levels: new mode forgets the old ones and writes the keys
// every stage compares.
void sBegin(STexPicD3D *pic, TUArray<SMipLevel *> &levels, bool overwrite)
{
  if (!overwrite) {
    gfDeleteLevels(levels);
    // Keys are 16 apart per API name and 4 apart per column: name 5 gives 80 for column 0 and 84
    // for column 1. Overwrite mode leaves the keys alone.
    for (int c = 0; c < TEX_COLUMNS; c++)
      pic->mBindKeys[c] = pic->mAPIName * 16 + 4 * c;
  }
  pic->mDirtyMask |= TEX_ALL_COLUMNS;
}

// Level i with room for bytes: in new mode appended, in overwrite mode the
// level already there (its room fitted to the bytes when the size changed).
SMipLevel *sLevel(TUArray<SMipLevel *> &levels, int i, int w, int h, int64_t bytes, int compressed)
{
  if (w <= 0 || h <= 0 || bytes <= 0 || bytes > LEVEL_MAX_BYTES)
    return nullptr;
  SMipLevel *level = nullptr;
  if (i < levels.Num()) {
    level = *levels(i);
  } else {
    // Only the next free index may be appended, so the array never has holes.
    if (i != levels.Num())
      return nullptr;
    level = new SMipLevel;
    if (!level)
      return nullptr;
    SMipLevel **slot = levels.NewElement();
    // The array does not own the level yet, so it has to be freed here.
    if (!slot) {
      delete level;
      return nullptr;
    }
    *slot = level;
  }
  // An equal size keeps the buffer, and the caller simply writes over it. Otherwise the array is
  // emptied first, so that Add leaves exactly the wanted number of bytes.
  if (level->mfSize() != bytes) {
    level->mData.Empty();
    if (level->mData.Add((int)bytes) < 0)
      return nullptr;
  }
  // The stored sides are rounded up while the buffer holds w x h texels as given: a width of 100
  // is recorded as 128 with log 7.
  level->mWidth = gfNextPowerOf2(w);
  level->mHeight = gfNextPowerOf2(h);
  level->mLogWidth = sLog2(level->mWidth);
  level->mLogHeight = sLog2(level->mHeight);
  level->mCompressedSize = compressed;
  return level;
}

// Overwrite mode keeps no level beyond the chain it made.
void sTrim(TUArray<SMipLevel *> &levels, int count)
{
  while (levels.Num() > count) {
    int last = levels.Num() - 1;
    // The array holds bare pointers, so the level is deleted before the count drops past it.
    delete *levels(last);
    levels.ArrayNum = last;
  }
}

bool sPut(TUArray<SMipLevel *> &levels, int i, int w, int h, int bpp, const uint8_t *src)
{
  // Widened before multiplying, so that sLevel can refuse a size too large for an int.
  int64_t bytes = (int64_t)w * h * bpp;
  SMipLevel *level = sLevel(levels, i, w, h, bytes, 0);
  if (!level)
    return false;
  memcpy(level->mfBytes(), src, (size_t)bytes);
  return true;
}

// Plain average of each 2 x 2 square, rounded down: 10, 11, 12 and 14 sum to 47 and give 11. An
// odd last row or column is left out.
void sByteMipBox(const uint8_t *src, int w, int h, uint8_t *dst)
{
  int nw = w / 2, nh = h / 2;
  for (int y = 0; y < nh; y++)
    for (int x = 0; x < nw; x++) {
      const uint8_t *p = src + (size_t)2 * y * w + 2 * x;
      dst[y * nw + x] = (uint8_t)((p[0] + p[1] + p[w] + p[w + 1]) >> 2);
    }
}

// Weights 1, 2, 1 in both directions around texel (2x, 2y), 16 in total, hence the shift by 4.
// Neighbours wrap at the edges: with w = 8 and x = 0 the columns read are 7, 0 and 1. Adding w or
// h before the remainder keeps the index from going negative.
void sByteMipTent(const uint8_t *src, int w, int h, uint8_t *dst)
{
  static const int kShift[3] = {0, 1, 0};
  int nw = w / 2, nh = h / 2;
  for (int y = 0; y < nh; y++)
    for (int x = 0; x < nw; x++) {
      int sum = 0;
      for (int i = 0; i < 3; i++) {
        const uint8_t *row = src + (size_t)((h + 2 * y - 1 + i) % h) * w;
        for (int j = 0; j < 3; j++)
          sum += row[(w + 2 * x - 1 + j) % w] << (kShift[i] + kShift[j]);
      }
      dst[y * nw + x] = (uint8_t)(sum >> 4);
    }
}

// Also the null test for the record, so builders call it before they touch any level.
bool sSizeOk(const STexPicD3D *pic)
{
  return pic && pic->mTexWidth > 0 && pic->mTexHeight > 0 && pic->mTexWidth <= TEX_MAX_SIDE &&
         pic->mTexHeight <= TEX_MAX_SIDE;
}

// Reduces a w x h level into the next one.
typedef void (*TReduce)(const STexPicD3D *pic, const uint8_t *src, int w, int h, uint8_t *dst);

void sReduce32(const STexPicD3D *, const uint8_t *src, int w, int h, uint8_t *dst)
{
  (CV_r_SimpleMipmaps.mVarInt ? gfMipBox : gfMipTent)((const uint32_t *)src, w, h, (uint32_t *)dst);
}

void sReduce8(const STexPicD3D *, const uint8_t *src, int w, int h, uint8_t *dst)
{
  (CV_r_SimpleMipmaps.mVarInt ? sByteMipBox : sByteMipTent)(src, w, h, dst);
}

void sReducePal(const STexPicD3D *pic, const uint8_t *src, int w, int h, uint8_t *dst)
{
  gfHalvePaletted(pic, src, w, h, dst);
}

// The chain of bpp-byte texels from data, each level reduced from the one
// before. Texel chains stop when a side reaches 1; index chains (toOne) go on
// halving the longer side down to 1 x 1.
bool sBuildChain(STexPicD3D *pic, TUArray<SMipLevel *> &levels, const uint8_t *data, int bpp, bool overwrite,
                 bool toOne, TReduce reduce)
{
  sBegin(pic, levels, overwrite);
  int w = pic->mTexWidth, h = pic->mTexHeight;
  if (!sPut(levels, 0, w, h, bpp, data))
    return false;
  int n = 1;
  // An 8 x 2 texel chain is 8 x 2 and 4 x 1; an index chain goes on with 2 x 1 and 1 x 1. Stopping
  // at a side of 1 also means the byte reducers, which halve both sides, get sides of at least 2.
  while (toOne ? (w > 1 || h > 1) : (w > 1 && h > 1)) {
    int nw = gfMipSide(w), nh = gfMipSide(h);
    SMipLevel *level = sLevel(levels, n, nw, nh, (int64_t)nw * nh * bpp, 0);
    // The levels made so far stay in the array, and nothing is trimmed.
    if (!level)
      return false;
    // w and h are still the sides of the source level here; they move to the new level only after
    // the reduction.
    reduce(pic, (*levels(n - 1))->mfBytes(), w, h, level->mfBytes());
    w = nw;
    h = nh;
    n++;
  }
  if (overwrite)
    sTrim(levels, n);
  return true;
}
} // namespace

int gfPow2Size(int size, bool roundDown)
{
  if (size <= 0)
    return 0;
  if (roundDown) {
    int p = 1;
    // Comparing with size / 2 keeps p from overflowing. For 100, p stops at 64 because 64 is above
    // 50.
    while (p <= size / 2)
      p *= 2;
    return p;
  }
  return gfNextPowerOf2(size);
}

bool gfStoreLevel(STexPicD3D *pic, const uint8_t *data, int bindFlags, bool overwrite)
{
  if (!sSizeOk(pic) || !data)
    return false;
  // Must agree with the mbBytes of the filler that will upload the level, since that picks the
  // array it reads.
  bool bytes = bindFlags == TBF_BUMPHEIGHT || (pic->mTexFlags & FT_HWPALETTE);
  TUArray<SMipLevel *> &levels = gfTexLevels(pic, bytes);
  sBegin(pic, levels, overwrite);
  if (!sPut(levels, 0, pic->mTexWidth, pic->mTexHeight, bytes ? 1 : 4, data))
    return false;
  if (overwrite)
    sTrim(levels, 1);
  return true;
}

bool gfBuildMips(STexPicD3D *pic, const uint8_t *data, int bindFlags, bool overwrite)
{
  if (bindFlags == TBF_BUMPHEIGHT)
    return gfBuildByteMips(pic, data, bindFlags, overwrite);
  // The record is tested for null here because its flags are read before sSizeOk runs.
  if (pic && (pic->mTexFlags & FT_HWPALETTE))
    return gfBuildPalMips(pic, data, bindFlags, overwrite);
  if (!sSizeOk(pic) || !data)
    return false;
  return sBuildChain(pic, pic->mLevels32, data, 4, overwrite, false, sReduce32);
}

bool gfBuildByteMips(STexPicD3D *pic, const uint8_t *data, int bindFlags, bool overwrite)
{
  if (!sSizeOk(pic) || !data)
    return false;
  return sBuildChain(pic, pic->mLevels8, data, 1, overwrite, false, sReduce8);
}

bool gfBuildPalMips(STexPicD3D *pic, const uint8_t *data, int bindFlags, bool overwrite)
{
  // The inverse map is required before sBuildChain starts, so a refusal leaves the old levels in
  // place.
  if (!sSizeOk(pic) || !data || !gfTexInverseMap(pic))
    return false;
  // A side of 1 averages its texels in pairs along the other.
  return sBuildChain(pic, pic->mLevels8, data, 1, overwrite, true, sReducePal);
}

int gfCompressedLevelSize(const STexPicD3D *pic, int w, int h)
{
  // DXT3 needs no case of its own: its blocks are 16 bytes, like those of DXT5.
  int format = (pic->mTexFlags & FT_DXT1) ? TPF_DXT1 : TPF_DXT5;
  int64_t size = gfDXTLevelSize(format, w, h);
  // Too large a size is reported as 0, which gfStoreCompressedMips takes as the end of the chain.
  return size > LEVEL_MAX_BYTES ? 0 : (int)size;
}

bool gfStoreCompressedLevel(STexPicD3D *pic, const uint8_t *data, int bindFlags, bool overwrite, int size)
{
  if (!sSizeOk(pic) || !data || size <= 0)
    return false;
  TUArray<SMipLevel *> &levels = pic->mLevels8;
  sBegin(pic, levels, overwrite);
  // Sets mCompressedSize as well, which UploadMipmap checks before it copies blocks; the texel
  // builders pass 0 there.
  SMipLevel *level = sLevel(levels, 0, pic->mTexWidth, pic->mTexHeight, size, size);
  if (!level)
    return false;
  memcpy(level->mfBytes(), data, (size_t)size);
  if (overwrite)
    sTrim(levels, 1);
  return true;
}

bool gfStoreCompressedMips(STexPicD3D *pic, const uint8_t *data, int bindFlags, bool overwrite, int total)
{
  if (!sSizeOk(pic) || !data || total <= 0)
    return false;
  TUArray<SMipLevel *> &levels = pic->mLevels8;
  sBegin(pic, levels, overwrite);
  int w = pic->mTexWidth, h = pic->mTexHeight, used = 0, n = 0;
  // An 8 x 8 DXT1 chain takes 32, 8, 8 and 8 bytes. With a total of 40 it ends after two levels,
  // used being equal to total; with 44 it also ends there, as the 4 bytes left cannot hold the
  // third.
  for (;;) {
    if (!w) {
      if (!h)
        break;
      // The shorter side reaches 0 first when halved and is held at 1 while the other goes on: 8 x
      // 2, 4 x 1, 2 x 1, 1 x 1.
      w = 1;
    }
    if (!h)
      h = 1;
    if (used == total)
      break;
    int size = gfCompressedLevelSize(pic, w, h);
    // A level the data does not hold whole ends the chain before it is made.
    if (size <= 0 || size > total - used)
      break;
    SMipLevel *level = sLevel(levels, n, w, h, size, size);
    if (!level)
      return false;
    memcpy(level->mfBytes(), data + used, (size_t)size);
    n++;
    used += size;
    if (w == 1 && h == 1)
      break;
    w /= 2;
    h /= 2;
  }
  if (overwrite)
    sTrim(levels, n);
  pic->mDirtyMask = TEX_ALL_COLUMNS;
  // A chain cut short still counts as success; only data too small for the first level fails, and
  // by then new mode has already deleted the old levels.
  return n > 0;
}
