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

// When the package is unloaded the entries go back to the host with the two
// arrays, so that a host's ledger closes at zero. Defined after the arrays:
// it is destroyed before them.
namespace {
struct SNameTableRelease
{
  ~SNameTableRelease() { CName::mfFreeTable(); }
} sNameTableRelease;
} // namespace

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
    if (!mNames.Grow(1))
      return; // no room: the name stays reachable through its bucket only
    else
      mNames[mNames.Num() - 1] = nullptr;
  mNames[entry->mIndex] = entry;
}

// Storage of the built-in entries: they live in the package, not the host.
struct alignas(SNameEntry) SBuiltinStore
{
  char mBytes[sizeof(SNameEntry) + NAME_SIZE];
};
static SBuiltinStore sBuiltinStore[sizeof(sBuiltins) / sizeof(sBuiltins[0])];

static bool sIsBuiltin(const SNameEntry *e)
{
  const char *p = (const char *)e;
  return p >= (const char *)sBuiltinStore && p < (const char *)(sBuiltinStore + sizeof(sBuiltins) / sizeof(sBuiltins[0]));
}

void CName::mfInitTable()
{
  memset(mNameHash, 0, sizeof(mNameHash));
  for (size_t i = 0; i < sizeof(sBuiltins) / sizeof(sBuiltins[0]); i++) {
    SNameEntry *e = (SNameEntry *)sBuiltinStore[i].mBytes;
    e->mIndex = sBuiltins[i].mIndex;
    e->mFlags = sBuiltins[i].mFlags;
    e->mpNext = nullptr;
    memcpy((char *)e + offsetof(SNameEntry, mText), sBuiltins[i].mText, strlen(sBuiltins[i].mText) + 1);
    mfHashEntry(e);
  }
}

CName::CName(const char *str, int mode) : mNameIndex(0)
{
  // A null text is reported and gives "None" instead of being read.
  if (!KOR_CHECK_TEXT(str, "str", KOR_MOD_NAMES))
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
  if (!KOR_CHECK_TEXT(mNameIndex < mNames.Num(), "mNameIndex < mNames.Num()", KOR_MOD_NAMES) ||
      !KOR_CHECK_TEXT(mNameIndex >= 0, "mNameIndex >= 0", KOR_MOD_NAMES))
    return "None";
  if (!KOR_CHECK_TEXT(mNames[mNameIndex], "mNames[mNameIndex]", KOR_MOD_NAMES))
    return "None";
  return mNames[mNameIndex]->mText;
}

void CName::mfFreeTable()
{
  // Every entry is on exactly one chain.
  for (int b = gfNextNonNull(mNameHash, 0, NAME_HASH_SIZE); b < NAME_HASH_SIZE;
       b = gfNextNonNull(mNameHash, b + 1, NAME_HASH_SIZE)) {
    for (SNameEntry *e = mNameHash[b], *next; e; e = next) {
      next = e->mpNext;
      if (!sIsBuiltin(e))
        gfHostFree(e);
    }
    mNameHash[b] = nullptr;
  }
  mNames.Free();
  mNameFree.Free();
}
