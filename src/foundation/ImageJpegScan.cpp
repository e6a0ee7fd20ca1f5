// The reach of a sequential Huffman-coded JPEG's scan: its tables, restart
// interval, frame and scan headers read, then each block's codes stepped
// over (DC difference, AC runs to the end of block) until the picture's
// last block or until the data stops. A scan that meets a marker or the end
// of the file before its last block holds less than its frame claims.
#include "ImageJpegScan.h"

#include <cstring>

namespace
{
struct SHuffman
{
  bool mbDefined = false;
  int mMaxCode[17] = {};
  int mMinCode[17] = {};
  int mFirst[17] = {};
  uint8_t mCounts[17] = {};
  uint8_t mValues[256] = {};
};

// Canonical codes from the counts of each length; false for counts that
// overrun their lengths.
bool sBuild(SHuffman &h)
{
  int code = 0, k = 0;
  for (int l = 1; l <= 16; l++) {
    h.mFirst[l] = k;
    h.mMinCode[l] = code;
    code += h.mCounts[l];
    k += h.mCounts[l];
    if (code > (1 << l))
      return false;
    h.mMaxCode[l] = h.mCounts[l] ? code - 1 : -1;
    code <<= 1;
  }
  h.mbDefined = true;
  return true;
}

// The scan's bits, with stuffed zero bytes dropped; a marker or the end of
// the data ends them.
struct SBits
{
  const uint8_t *mpData;
  int mLength, mPos;
  uint32_t mBuffer = 0;
  int mCount = 0;
  bool mbEnded = false;

  int mfBit()
  {
    if (mCount == 0) {
      if (mPos >= mLength) {
        mbEnded = true;
        return -1;
      }
      int b = mpData[mPos];
      if (b == 0xFF) {
        if (mPos + 1 >= mLength || mpData[mPos + 1] != 0) {
          mbEnded = true;
          return -1;
        }
        mPos += 2;
      } else {
        mPos++;
      }
      mBuffer = (uint32_t)b;
      mCount = 8;
    }
    mCount--;
    return (int)((mBuffer >> mCount) & 1);
  }
  bool mfSkip(int n)
  {
    for (int i = 0; i < n; i++)
      if (mfBit() < 0)
        return false;
    return true;
  }
  // A symbol of the table, -1 at the end of the bits or for no code.
  int mfSymbol(const SHuffman &h)
  {
    int code = 0;
    for (int l = 1; l <= 16; l++) {
      int bit = mfBit();
      if (bit < 0)
        return -1;
      code = code << 1 | bit;
      if (code <= h.mMaxCode[l])
        return h.mValues[h.mFirst[l] + code - h.mMinCode[l]];
    }
    return -1;
  }
  // A restart: the bits left in the byte go, and the marker must follow
  // (fill bytes before it allowed).
  bool mfRestart(int number)
  {
    mCount = 0;
    while (mPos + 1 < mLength && mpData[mPos] == 0xFF && mpData[mPos + 1] == 0xFF)
      mPos++;
    if (mPos + 1 >= mLength || mpData[mPos] != 0xFF || mpData[mPos + 1] != 0xD0 + (number & 7))
      return false;
    mPos += 2;
    return true;
  }
};

// One block's codes; false when the bits stop inside it.
bool sBlock(SBits &in, const SHuffman &dc, const SHuffman &ac)
{
  int s = in.mfSymbol(dc);
  if (s < 0 || s > 16 || !in.mfSkip(s))
    return false;
  for (int k = 1; k < 64;) {
    int rs = in.mfSymbol(ac);
    if (rs < 0)
      return false;
    int r = rs >> 4, size = rs & 15;
    if (size == 0) {
      if (r != 15)
        break; // end of block
      k += 16;
      continue;
    }
    k += r + 1;
    if (!in.mfSkip(size))
      return false;
  }
  return true;
}

struct SComponent
{
  int mId, mH, mV, mDC, mAC;
};

int sGet16(const uint8_t *p) { return p[0] << 8 | p[1]; }
} // namespace

int gfJpegScanReach(const uint8_t *data, int length, int *rows)
{
  *rows = 0;
  if (!data || length < 4 || data[0] != 0xFF || data[1] != 0xD8)
    return JSC_Unknown;
  SHuffman tables[2][4];
  SComponent comps[4];
  int count = 0, width = 0, height = 0, restart = 0;
  bool frame = false;
  int p = 2;
  for (;;) {
    while (p < length && data[p] == 0xFF && p + 1 < length && data[p + 1] == 0xFF)
      p++;
    if (p + 4 > length || data[p] != 0xFF)
      return JSC_Unknown;
    int marker = data[p + 1], size = sGet16(data + p + 2);
    if (size < 2 || p + 2 + size > length)
      return JSC_Unknown;
    const uint8_t *body = data + p + 4;
    int n = size - 2;
    if (marker == 0xC0 || marker == 0xC1) {
      if (frame || n < 6)
        return JSC_Unknown;
      height = sGet16(body + 1);
      width = sGet16(body + 3);
      count = body[5];
      if (count < 1 || count > 4 || n < 6 + 3 * count || width < 1 || height < 1)
        return JSC_Unknown;
      for (int i = 0; i < count; i++) {
        comps[i].mId = body[6 + 3 * i];
        comps[i].mH = body[7 + 3 * i] >> 4;
        comps[i].mV = body[7 + 3 * i] & 15;
        if (comps[i].mH < 1 || comps[i].mH > 4 || comps[i].mV < 1 || comps[i].mV > 4)
          return JSC_Unknown;
      }
      frame = true;
    } else if ((marker >= 0xC2 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) ||
               marker == 0xD9) {
      return JSC_Unknown; // another coding, or no scan
    } else if (marker == 0xC4) {
      for (int at = 0; at < n;) {
        if (at + 17 > n)
          return JSC_Unknown;
        int kind = body[at] >> 4, id = body[at] & 15, total = 0;
        if (kind > 1 || id > 3)
          return JSC_Unknown;
        SHuffman &h = tables[kind][id];
        for (int l = 1; l <= 16; l++)
          total += h.mCounts[l] = body[at + l];
        if (total > 256 || at + 17 + total > n)
          return JSC_Unknown;
        memcpy(h.mValues, body + at + 17, (size_t)total);
        if (!sBuild(h))
          return JSC_Unknown;
        at += 17 + total;
      }
    } else if (marker == 0xDD) {
      if (n < 2)
        return JSC_Unknown;
      restart = sGet16(body);
    } else if (marker == 0xDA) {
      // One scan of every component, or the walk does not apply.
      if (!frame || n < 1 || body[0] != count || n < 1 + 2 * count + 3)
        return JSC_Unknown;
      for (int i = 0; i < count; i++) {
        if (body[1 + 2 * i] != comps[i].mId)
          return JSC_Unknown;
        comps[i].mDC = body[2 + 2 * i] >> 4;
        comps[i].mAC = body[2 + 2 * i] & 15;
        if (comps[i].mDC > 3 || comps[i].mAC > 3 || !tables[0][comps[i].mDC].mbDefined ||
            !tables[1][comps[i].mAC].mbDefined)
          return JSC_Unknown;
      }
      p += 2 + size;
      break;
    }
    p += 2 + size;
  }
  int hMax = 1, vMax = 1;
  for (int i = 0; i < count; i++) {
    hMax = comps[i].mH > hMax ? comps[i].mH : hMax;
    vMax = comps[i].mV > vMax ? comps[i].mV : vMax;
  }
  // One component is coded block by block, several in MCUs of their
  // sampling.
  if (count == 1)
    hMax = vMax = comps[0].mH = comps[0].mV = 1;
  int64_t across = (width + 8 * hMax - 1) / (8 * hMax), down = (height + 8 * vMax - 1) / (8 * vMax);
  int64_t total = across * down, done = 0;
  SBits in{data, length, p};
  for (; done < total; done++) {
    if (restart > 0 && done > 0 && done % restart == 0 && !in.mfRestart((int)(done / restart - 1)))
      break;
    bool whole = true;
    for (int i = 0; i < count && whole; i++)
      for (int b = 0; b < comps[i].mH * comps[i].mV && whole; b++)
        whole = sBlock(in, tables[0][comps[i].mDC], tables[1][comps[i].mAC]);
    if (!whole)
      break;
  }
  if (done == total)
    return JSC_Whole;
  int64_t covered = done / across * 8 * vMax;
  *rows = (int)(covered < height ? covered : height);
  return JSC_Short;
}
