// The pack writer and its LZSS encoder.
#include "PackWriter.h"

#include <cstdio>
#include <cstring>

#include "ReplaceFile.h"

void gfPut16(std::vector<uint8_t> &out, uint32_t v)
{
  out.push_back((uint8_t)v);
  out.push_back((uint8_t)(v >> 8));
}

void gfPut32(std::vector<uint8_t> &out, uint32_t v)
{
  gfPut16(out, v & 0xFFFF);
  gfPut16(out, v >> 16);
}

// The four bytes at "at" must already exist: the vector is not grown, so a caller puts a
// placeholder first.
void gfSet32(std::vector<uint8_t> &out, size_t at, uint32_t v)
{
  for (int i = 0; i < 4; i++)
    out[at + i] = (uint8_t)(v >> (8 * i));
}

namespace
{
enum { RING = 4096, MAXMATCH = 18, MINMATCH = 3, START = RING - MAXMATCH, HASH = 1 << 14, CHAIN = 96 };

// Builds the stream in groups of one flag byte and up to eight items. flagAt is an index, not a
// pointer, because out may reallocate as it grows. flagBit starts at 8 so that the first mfFlag
// call opens a group; each call has to come before its item's own bytes.
struct SEncoder
{
  std::vector<uint8_t> out;
  size_t flagAt = 0;
  int flagBit = 8;

  void mfFlag(bool literal)
  {
    if (flagBit == 8) {
      flagAt = out.size();
      out.push_back(0);
      flagBit = 0;
    }
    if (literal)
      out[flagAt] |= (uint8_t)(1u << flagBit);
    flagBit++;
  }
};

unsigned sHash(const uint8_t *p) { return ((p[0] << 6) ^ (p[1] << 3) ^ p[2]) & (HASH - 1); }
} // namespace

std::vector<uint8_t> gfLZSSEncode(const uint8_t *data, size_t size)
{
  SEncoder enc;
  std::vector<int> head(HASH, -1), prev(size, -1);
  size_t i = 0;
  auto insert = [&](size_t at) {
    // The last two positions are left out, since hashing them would read past the end.
    if (at + MINMATCH <= size) {
      unsigned h = sHash(data + at);
      prev[at] = head[h];
      head[h] = (int)at;
    }
  };
  while (i < size) {
    int bestLen = 0;
    size_t bestPos = 0;
    if (i + MINMATCH <= size) {
      int chain = CHAIN;
      // The chain runs from the newest position to older ones, so the first that lies too far back
      // ends the search.
      for (int j = head[sHash(data + i)]; j >= 0 && chain-- > 0; j = prev[j]) {
        // The ring slot of byte j stays intact while fewer than 4096 - 18
        // bytes follow it.
        if (i - (size_t)j > (size_t)(RING - MAXMATCH))
          break;
        int len = 0;
        // The match may run past i into bytes it produces itself: in a run of equal bytes, j = i -
        // 1 still gives up to 18.
        while (len < MAXMATCH && i + len < size && data[j + len] == data[i + len])
          len++;
        if (len > bestLen) {
          bestLen = len;
          bestPos = (size_t)j;
          if (len == MAXMATCH)
            break;
        }
      }
    }
    if (bestLen >= MINMATCH) {
      int ring = (int)((START + bestPos) & (RING - 1));
      enc.mfFlag(false);
      enc.out.push_back((uint8_t)(ring & 0xFF));
      // Byte 0 of the data has slot 4078 (0xFEE), so a match of 5 bytes there is stored as 0xEE,
      // 0xF2: the slot's top four bits, then the length less 3.
      enc.out.push_back((uint8_t)(((ring >> 4) & 0xF0) | (bestLen - MINMATCH)));
      for (int k = 0; k < bestLen; k++)
        insert(i + k);
      i += bestLen;
    } else {
      enc.mfFlag(true);
      enc.out.push_back(data[i]);
      insert(i);
      i++;
    }
  }
  return enc.out;
}

std::vector<uint8_t> gfBuildPack(const std::vector<SPackMember> &members, SPackLayout *layout)
{
  std::vector<uint8_t> out = {'D', 'P', 'C', 'K'};
  gfPut32(out, 1);
  gfPut32(out, 0);
  gfPut32(out, (uint32_t)members.size());
  // Placeholder at byte 16, set once the data's end, where the directory starts, is known. An
  // empty pack keeps the mark that also ends the chain.
  gfPut32(out, members.empty() ? 0xFFFFFFFFu : 0);
  SPackLayout lay;
  for (const SPackMember &m : members) {
    lay.mDataOffsets.push_back((uint32_t)out.size());
    size_t start = out.size();
    if (m.mCompression == 2) {
      gfPut32(out, (uint32_t)m.mData.size());
      std::vector<uint8_t> packed = gfLZSSEncode(m.mData);
      out.insert(out.end(), packed.begin(), packed.end());
    } else {
      out.insert(out.end(), m.mData.begin(), m.mData.end());
    }
    lay.mStoredSizes.push_back((uint32_t)(out.size() - start));
  }
  if (!members.empty())
    gfSet32(out, 16, (uint32_t)out.size());
  for (size_t i = 0; i < members.size(); i++) {
    const SPackMember &m = members[i];
    lay.mEntryOffsets.push_back((uint32_t)out.size());
    char name[64] = {0};
    // Longer names are cut to 63 bytes, so the field always ends in a zero.
    strncpy(name, m.mName.c_str(), 63);
    out.insert(out.end(), name, name + 64);
    gfPut32(out, lay.mStoredSizes[i]);
    gfPut32(out, lay.mDataOffsets[i]);
    // The size is taken before this word is added: 4 for it and 12 for the three after it lead to
    // the next entry. An entry at 1000 gives 1072 + 16 = 1088.
    gfPut32(out, i + 1 < members.size() ? (uint32_t)(out.size() + 4 + 12) : 0xFFFFFFFFu);
    gfPut32(out, 0);
    gfPut32(out, 0);
    gfPut32(out, (uint32_t)m.mCompression);
  }
  if (layout)
    *layout = lay;
  return out;
}

namespace
{
bool (*sWriteCheck)(const std::string &path) = nullptr;
}

void gfSetWriteCheck(bool (*check)(const std::string &path)) { sWriteCheck = check; }

bool gfWriteFileBytes(const std::string &path, const std::vector<uint8_t> &bytes)
{
  if (sWriteCheck && !sWriteCheck(path))
    return false;
  return gfReplaceFile(path.c_str(), bytes.data(), bytes.size(), false);
}

bool gfReadFileBytes(const std::string &path, std::vector<uint8_t> &bytes)
{
  FILE *f = fopen(path.c_str(), "rb");
  if (!f)
    return false;
  bytes.clear();
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
    bytes.insert(bytes.end(), buf, buf + n);
  fclose(f);
  return true;
}
