// Name table. Names are cut to 63 characters for hashing, comparing and
// storing alike, so that a long name is found again instead of re-added.
#include "Names.h"

#include <cctype>
#include <cstddef>
#include <cstring>
#include <strings.h>

TArray<SNameEntry *> mNames;
TArray<int> mNameFree;
SNameEntry *mNameHash[NAME_HASH_SIZE];

// The built-in names, index and flags with their text.
static const struct { int mIndex, mFlags; const char *mText; } sBuiltins[] = {{0, 1, "None"}};

namespace {
struct SCrcTable
{
  uint32_t v[256];
  constexpr SCrcTable() : v()
  {
    for (uint32_t n = 0; n < 256; n++) {
      uint32_t c = n;
      for (int k = 0; k < 8; k++)
        c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : (c >> 1);
      v[n] = c;
    }
  }
};
constexpr SCrcTable sCrc;
} // namespace

const uint32_t *const gCrc32Table = sCrc.v;

uint32_t gfNameHash(const char *text)
{
  uint32_t h = 0;
  for (const unsigned char *p = (const unsigned char *)text; *p; p++)
    h = (h >> 8) ^ gCrc32Table[(h ^ (uint32_t)toupper(*p)) & 0xFF];
  return h;
}

void CName::mfHashEntry(SNameEntry *entry)
{
  uint32_t bucket = gfNameHash(entry->mText) & (NAME_HASH_SIZE - 1);
  entry->mpNext = mNameHash[bucket];
  mNameHash[bucket] = entry;
  while (mNames.Num() <= entry->mIndex)
    mNames.Add(nullptr);
  if (mNames.Num() > entry->mIndex)
    mNames[entry->mIndex] = entry;
}

void CName::mfInitTable()
{
  memset(mNameHash, 0, sizeof(mNameHash));
  struct alignas(SNameEntry) SStore
  {
    char mBytes[sizeof(SNameEntry) + NAME_SIZE];
  };
  static SStore sStore[sizeof(sBuiltins) / sizeof(sBuiltins[0])];
  for (size_t i = 0; i < sizeof(sBuiltins) / sizeof(sBuiltins[0]); i++) {
    SNameEntry *e = (SNameEntry *)sStore[i].mBytes;
    e->mIndex = sBuiltins[i].mIndex;
    e->mFlags = sBuiltins[i].mFlags;
    e->mpNext = nullptr;
    memcpy((char *)e + offsetof(SNameEntry, mText), sBuiltins[i].mText, strlen(sBuiltins[i].mText) + 1);
    mfHashEntry(e);
  }
}

CName::CName(const char *str, int mode) : mNameIndex(0)
{
  if (!KOR_CHECK(str, KOR_MOD_NAMES))
    return;
  const char *text = str;
  if (mNames.Num() == 0)
    mfInitTable();
  if (!*text)
    return;
  char copy[NAME_SIZE];
  strncpy(copy, text, NAME_SIZE - 1);
  copy[NAME_SIZE - 1] = 0;
  uint32_t bucket = gfNameHash(copy) & (NAME_HASH_SIZE - 1);
  for (SNameEntry *e = mNameHash[bucket]; e; e = e->mpNext) {
    if (!strcasecmp(e->mText, copy)) {
      mNameIndex = e->mIndex;
      return;
    }
  }
  if (mode == 0)
    return;
  int index;
  if (mNameFree.Num() > 0) {
    index = mNameFree[mNameFree.Num() - 1];
    mNameFree.Remove(mNameFree.Num() - 1, 1);
  } else {
    index = mNames.Num();
    if (!mNames.Grow(1))
      return;
    mNames[index] = nullptr;
  }
  size_t len = strlen(copy);
  SNameEntry *e = (SNameEntry *)gfHostAlloc(offsetof(SNameEntry, mText) + len + 1, "malloc");
  if (!e)
    return;
  e->mIndex = index;
  e->mFlags = mode == 2 ? 1 : 0;
  memcpy(e->mText, copy, len + 1);
  e->mpNext = mNameHash[bucket];
  mNameHash[bucket] = e;
  mNames[index] = e;
  mNameIndex = index;
}

const char *CName::mfGetName() const
{
  if (!KOR_CHECK(mNameIndex < mNames.Num(), KOR_MOD_NAMES) || mNameIndex < 0)
    return "None";
  if (!KOR_CHECK(mNames[mNameIndex], KOR_MOD_NAMES))
    return "None";
  return mNames[mNameIndex]->mText;
}

void CName::mfFreeTable()
{
  for (int i = 0; i < mNames.Num(); i++) {
    bool builtin = false;
    for (const auto &b : sBuiltins)
      builtin |= b.mIndex == i;
    if (!builtin)
      gfHostFree(mNames[i]);
  }
  mNames.Free();
  mNameFree.Free();
  memset(mNameHash, 0, sizeof(mNameHash));
}
