// The global table of case-insensitively unique names; a CName is an index.
#pragma once

#include <cstdint>

#include "TArray.h"

#define KOR_MOD_NAMES "Shared/Basic/Names"

enum { NAME_SIZE = 64, NAME_HASH_SIZE = 8192 };

struct SNameEntry
{
  int mIndex;
  int mFlags;
  SNameEntry *mpNext;
  char mText[1]; // allocated to the text's length
};

// CRC-32 (reflected 0xEDB88320) of the upper-cased text, start 0, no final XOR.
uint32_t gfNameHash(const char *text);
extern const uint32_t *const gCrc32Table;

class CName
{
public:
  int mNameIndex;

  CName() : mNameIndex(0) {}
  // mode 0 finds only, 1 finds or adds, 2 finds or adds and flags the new entry.
  CName(const char *text, int mode);

  const char *mfGetName() const;
  static void mfInitTable();
  static void mfHashEntry(SNameEntry *entry);
  // Drops the whole table; for tests and package unload.
  static void mfFreeTable();
};

extern TArray<SNameEntry *> mNames;
extern TArray<int> mNameFree;
extern SNameEntry *mNameHash[NAME_HASH_SIZE];
