// Out-of-line parts of CBArray, CBString and TMap.
#include "TArray.h"

CBArray::CBArray(int count, int elementSize) : Data(nullptr), ArrayNum(0), ArrayMax(0)
{
  if (count <= 0)
    return;
  Data = gfHostRealloc(nullptr, (size_t)count * elementSize, "TArray");
  if (Data)
    ArrayNum = ArrayMax = count;
}

CBArray::CBArray(int count) : CBArray(count, 1) {}

// Destructors cannot pass an exception on, so this one has no guard.
CBArray::~CBArray()
{
  if (Data)
    gfHostFree(Data);
  Data = nullptr;
  ArrayNum = 0;
  ArrayMax = 0;
}

void CBArray::Realloc(int elementSize)
{
  void *p = gfHostRealloc(Data, (size_t)ArrayMax * elementSize, "TArray");
  if (p || ArrayMax == 0)
    Data = p;
  else if (!Data)
    ArrayNum = ArrayMax = 0;
}

void CBArray::Empty(int elementSize, int slack)
{
  KOR_GUARD
  ArrayNum = 0;
  if (slack <= 0) {
    // A realloc to zero bytes gives the block back.
    if (Data)
      gfHostFree(Data);
    Data = nullptr;
    ArrayMax = 0;
    return;
  }
  void *p = gfHostRealloc(Data, (size_t)slack * elementSize, "TArray");
  if (p) {
    Data = p;
    ArrayMax = slack;
  }
  KOR_UNGUARD("CBArray::Empty")
}

int CBArray::Add(int count, int elementSize)
{
  KOR_GUARD
  if (!KOR_CHECK(count >= 0, KOR_MOD_TCOMMON) || !KOR_CHECK(ArrayNum >= 0, KOR_MOD_TCOMMON) ||
      !KOR_CHECK(ArrayMax >= ArrayNum, KOR_MOD_TCOMMON))
    return -1;
  int index = ArrayNum;
  int n = ArrayNum + count;
  if (n > ArrayMax) {
    int newMax = n + (3 * n) / 8 + 32;
    void *p = gfHostRealloc(Data, (size_t)newMax * elementSize, "TArray");
    if (!p)
      return -1;
    Data = p;
    ArrayMax = newMax;
  }
  ArrayNum = n;
  return index;
  KOR_UNGUARD("CBArray::Add")
}

void CBArray::Remove(int index, int count, int elementSize)
{
  if (count == 0)
    return;
  // Bounds are checked: a bad run would move memory outside the array.
  if (!KOR_CHECK(index >= 0 && count > 0 && index + count <= ArrayNum, KOR_MOD_TCOMMON))
    return;
  char *base = (char *)Data;
  memmove(base + (size_t)index * elementSize, base + (size_t)(index + count) * elementSize,
          (size_t)(ArrayNum - index - count) * elementSize);
  ArrayNum -= count;
}

static char sEmptyText[1] = {0};

CBString::CBString(const char *text)
{
  int n = (text && *text) ? (int)strlen(text) + 1 : 0;
  if (n > 0) {
    Data = gfHostRealloc(nullptr, (size_t)n, "TArray");
    if (Data) {
      ArrayNum = ArrayMax = n;
      memcpy(Data, text, (size_t)n);
    }
  }
}

CBString::CBString(const CBString &other) : CBString(*other) {}

CBString &CBString::operator=(const CBString &other)
{
  if (this == &other)
    return *this;
  int n = other.ArrayNum;
  if (n == 0) {
    Empty(0);
    return *this;
  }
  void *p = gfHostRealloc(Data, (size_t)n, "TArray");
  if (!p)
    return *this;
  Data = p;
  ArrayNum = ArrayMax = n;
  memcpy(Data, other.Data, (size_t)n);
  return *this;
}

CBString::~CBString() { Empty(0); }

const char *CBString::operator*() const { return ArrayNum ? (const char *)Data : sEmptyText; }

TMap::TMap() : Hash(nullptr), HashCount(8)
{
  KOR_GUARD
  Rehash();
  KOR_UNGUARD("TMap::TMap")
}

TMap::~TMap()
{
  gfHostFree(Hash);
  Hash = nullptr;
}

void TMap::Rehash()
{
  KOR_GUARD
  KOR_ASSERT_VOID(!(HashCount & (HashCount - 1)), KOR_MOD_TCOMMON);
  KOR_ASSERT_VOID(HashCount >= 8, KOR_MOD_TCOMMON);
  int *newHash = (int *)gfHostAlloc(sizeof(int) * (size_t)HashCount, "HashMapHash");
  if (!newHash)
    return;
  for (int i = 0; i < HashCount; i++)
    newHash[i] = -1;
  TPair *pairs = (TPair *)Pairs.Data;
  for (int i = 0; i < Pairs.ArrayNum; i++) {
    int &head = newHash[pairs[i].Key & (HashCount - 1)];
    pairs[i].HashNext = head;
    head = i;
  }
  gfHostFree(Hash);
  Hash = newHash;
  KOR_UNGUARD("TMap::Rehash")
}

uintptr_t *TMap::Add(uint32_t key, uintptr_t value)
{
  KOR_GUARD
  if (!Hash)
    return nullptr;
  TPair *pair = Pairs.NewElement();
  if (!pair)
    return nullptr;
  pair->Key = key;
  pair->Value = value;
  int &head = Hash[key & (HashCount - 1)];
  pair->HashNext = head;
  head = Pairs.ArrayNum - 1;
  int index = Pairs.ArrayNum - 1;
  if (Pairs.ArrayNum > 2 * HashCount + 8) {
    HashCount *= 2;
    Rehash();
  }
  return &((TPair *)Pairs.Data)[index].Value;
  KOR_UNGUARD("TMap::Add")
}

uintptr_t *TMap::Set(uint32_t key, uintptr_t value)
{
  KOR_GUARD
  if (Hash) {
    TPair *pairs = (TPair *)Pairs.Data;
    for (int i = Hash[key & (HashCount - 1)]; i != -1; i = pairs[i].HashNext) {
      if (pairs[i].Key == key) {
        pairs[i].Value = value;
        return &pairs[i].Value;
      }
    }
  }
  return Add(key, value);
  KOR_UNGUARD("TMap::Set")
}

uintptr_t TMap::FindRef(uint32_t key) const
{
  KOR_GUARD
  if (!Hash)
    return 0;
  const TPair *pairs = (const TPair *)Pairs.Data;
  for (int i = Hash[key & (HashCount - 1)]; i != -1; i = pairs[i].HashNext)
    if (pairs[i].Key == key)
      return pairs[i].Value;
  return 0;
  KOR_UNGUARD("TMap::FindRef")
}

void TMap::Empty()
{
  Pairs.Empty(0);
  HashCount = 8;
  Rehash();
}
