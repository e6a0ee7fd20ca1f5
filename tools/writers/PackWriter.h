// Writer of "DPCK" resource packs with stored and LZSS-packed members, in the
// exact format the pack reader reads; used by tests, tools and sample data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SPackMember
{
  std::string mName;
  std::vector<uint8_t> mData;
  int mCompression = 0; // 0 stored, 2 LZSS
};

// Where the writer put things, for tests that damage a pack on purpose.
struct SPackLayout
{
  std::vector<uint32_t> mEntryOffsets;
  std::vector<uint32_t> mDataOffsets;
  std::vector<uint32_t> mStoredSizes;
};

// LZSS stream for the reader's decoder (4096-byte ring written from 4078,
// matches of 3 to 18 bytes, flags low bit first). References reach only
// bytes of the same stream or the blank part of the ring.
std::vector<uint8_t> gfLZSSEncode(const uint8_t *data, size_t size);
inline std::vector<uint8_t> gfLZSSEncode(const std::vector<uint8_t> &data)
{
  return gfLZSSEncode(data.data(), data.size());
}

// Header, then the members' data in order, then the directory chain.
std::vector<uint8_t> gfBuildPack(const std::vector<SPackMember> &members, SPackLayout *layout = nullptr);

// Replaces the file only when all of it was written (gfReplaceFile), and
// only when the write check set (if any) lets it.
bool gfWriteFileBytes(const std::string &path, const std::vector<uint8_t> &bytes);
// What every whole-file write of the writers asks first: false keeps the
// file as it is (the check says why). The tools set theirs (ToolCli); the
// tests leave none.
void gfSetWriteCheck(bool (*check)(const std::string &path));
bool gfReadFileBytes(const std::string &path, std::vector<uint8_t> &bytes);

// Little-endian helpers shared by the writers.
void gfPut16(std::vector<uint8_t> &out, uint32_t v);
void gfPut32(std::vector<uint8_t> &out, uint32_t v);
void gfSet32(std::vector<uint8_t> &out, size_t at, uint32_t v);
