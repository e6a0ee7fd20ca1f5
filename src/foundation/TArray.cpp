// Out-of-line parts of CBArray, CBString and TMap.
#include "TArray.h"

// Manages the storage behind the untyped array, the text and the hash map. Array sizes are kept in
// elements and turned into bytes with the element size the caller passes, which must stay the same
// for the life of an array. The map keeps its pairs in one such array and chains them by index
// rather than by address, so the chains survive when a growing array moves; Hash holds the index
// of each bucket's first pair, or -1.
CBArray::CBArray(int count, int elementSize) : Data(nullptr), ArrayNum(0), ArrayMax(0)
{
  // A negative count or size gives an empty array rather than a huge block.
  if (count < 0 || elementSize < 0)
    return;
  // Widened before multiplying: as int, 50000 * 50000 would overflow.
  Data = gfHostRealloc(nullptr, (size_t)count * (size_t)elementSize, "TArray");
  if (Data)
    ArrayNum = ArrayMax = count;
}

CBArray::CBArray(int count) : CBArray(count, 1) {}

CBArray::~CBArray() noexcept(false)
{
  KOR_GUARD
  if (Data)
    gfHostFree(Data);
  Data = nullptr;
  ArrayNum = 0;
  ArrayMax = 0;
  KOR_UNGUARD("CBArray::~CBArray")
}

// Resizes the block to ArrayMax elements, so the caller sets ArrayMax first.
void CBArray::Realloc(int elementSize)
{
  void *p = gfHostRealloc(Data, (size_t)ArrayMax * (size_t)elementSize, "TArray");
  if (p || ArrayMax == 0)
    Data = p;
  else if (!Data)
    ArrayNum = ArrayMax = 0;
}

// A reallocation to zero bytes gives the block back (the host's rule), so
// Empty with no slack leaves no storage.
void CBArray::Empty(int elementSize, int slack)
{
  KOR_GUARD
  ArrayNum = 0;
  if (slack < 0)
    slack = 0;
  void *p = gfHostRealloc(Data, (size_t)slack * (size_t)elementSize, "TArray");
  // Null for zero slack means the block was given back; null otherwise is a failure, and Data and
  // ArrayMax go on describing the old block.
  if (p || slack == 0) {
    Data = p;
    ArrayMax = slack;
  }
  KOR_UNGUARD("CBArray::Empty")
}

// Returns the old count as the index of the first new element; the new elements are not
// initialised. Growth may move the block, so element addresses taken earlier go stale.
int CBArray::Add(int count, int elementSize)
{
  KOR_GUARD
  if (!KOR_CHECK_TEXT(count >= 0, "Count>=0", KOR_MOD_TCOMMON) ||
      !KOR_CHECK_TEXT(ArrayNum >= 0, "ArrayNum>=0", KOR_MOD_TCOMMON) ||
      !KOR_CHECK_TEXT(ArrayMax >= ArrayNum, "ArrayMax>=ArrayNum", KOR_MOD_TCOMMON))
    return -1;
  if ((int64_t)ArrayNum + count > INT_MAX)
    return -1;
  int index = ArrayNum;
  int n = ArrayNum + count;
  if (n > ArrayMax) {
    // The spare room keeps single adds from reallocating each time: the first gives 1 + 0 + 32 =
    // 33 elements, the 34th gives 34 + 12 + 32 = 78.
    int newMax = gfCBArrayCapacity(n);
    if (newMax < 0)
      return -1;
    void *p = gfHostRealloc(Data, (size_t)newMax * (size_t)elementSize, "TArray");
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
  // Checked, unlike the bare move: a bad run would move memory outside the
  // array or raise ArrayNum past ArrayMax.
  if (!KOR_CHECK_TEXT(index >= 0, "Index>=0", KOR_MOD_TCOMMON) ||
      !KOR_CHECK_TEXT(count >= 0, "Count>=0", KOR_MOD_TCOMMON) ||
      !KOR_CHECK_TEXT((int64_t)index + count <= ArrayNum, "(Index+Count)<=ArrayNum", KOR_MOD_TCOMMON))
    return;
  char *base = (char *)Data;
  // The ranges may overlap, hence memmove. With 5 elements, removing 2 at index 1 moves elements 3
  // and 4 to places 1 and 2.
  memmove(base + (size_t)index * elementSize, base + (size_t)(index + count) * elementSize,
          (size_t)(ArrayNum - index - count) * elementSize);
  ArrayNum -= count;
}

static char sEmptyText[1] = {0};

CBString::CBString(const char *text)
{
  // The count includes the NUL: "abc" takes 4, while null and empty texts take 0.
  int n = (text && *text) ? (int)strlen(text) + 1 : 0;
  Data = gfHostRealloc(nullptr, (size_t)n, "TArray");
  if (Data && n > 0) {
    ArrayNum = ArrayMax = n;
    memcpy(Data, text, (size_t)n);
  }
}

CBString::CBString(const CBString &other) : CBString(*other) {}

CBString &CBString::operator=(const CBString &other)
{
  if (this == &other)
    return *this;
  int n = other.ArrayNum;
  void *p = gfHostRealloc(Data, (size_t)n, "TArray");
  if (!p && n > 0)
    return *this; // no room: the old text stays
  Data = p;
  ArrayNum = ArrayMax = n;
  if (n)
    memcpy(Data, other.Data, (size_t)n);
  return *this;
}

CBString::~CBString() noexcept(false) { Empty(0); }

const char *CBString::operator*() const { return ArrayNum ? (const char *)Data : sEmptyText; }

// Rehash on the empty map makes the first 8 buckets. If that fails Hash stays null, and Add and
// FindRef then return 0.
TMap::TMap() : Hash(nullptr), HashCount(8)
{
  KOR_GUARD
  Rehash();
  KOR_UNGUARD("TMap::TMap")
}

TMap::~TMap() noexcept(false)
{
  gfHostDelete(Hash);
  Hash = nullptr;
}

bool TMap::Rehash()
{
  // The mask HashCount - 1 picks a bucket only for a power of two: with 8 buckets, key 13 goes to
  // 13 & 7 = 5.
  KOR_GUARD
  if (!KOR_CHECK_TEXT(!(HashCount & (HashCount - 1)), "!(HashCount&(HashCount-1))", KOR_MOD_TCOMMON) ||
      !KOR_CHECK_TEXT(HashCount >= 8, "HashCount>=8", KOR_MOD_TCOMMON))
    return false;
  // Allocated before any pair is relinked, so a failure leaves the old chains usable.
  int *newHash = (int *)gfHostNew(sizeof(int) * (size_t)HashCount, "HashMapHash");
  if (!newHash)
    return false;
  for (int i = 0; i < HashCount; i++)
    newHash[i] = -1;
  // Pairs are linked from index 0 upwards, each at its bucket's head: a
  // chain runs from the newest pair to the oldest.
  TPair *pairs = (TPair *)Pairs.Data;
  for (int i = 0; i < Pairs.ArrayNum; i++) {
    int &head = newHash[pairs[i].Key & (uint32_t)(HashCount - 1)];
    pairs[i].HashNext = head;
    head = i;
  }
  gfHostDelete(Hash);
  Hash = newHash;
  return true;
  KOR_UNGUARD("TMap::Rehash")
}

// Does not look for the key first: a second pair with the same key goes to the head of the chain
// and hides the older one.
uintptr_t *TMap::Add(uint32_t key, uintptr_t value)
{
  KOR_GUARD
  if (!Hash)
    return nullptr;
  TPair *pair = new (Pairs) TPair;
  if (!pair)
    return nullptr;
  int index = Pairs.ArrayNum - 1;
  pair->Key = key;
  pair->Value = value;
  int &head = Hash[key & (uint32_t)(HashCount - 1)];
  pair->HashNext = head;
  head = index;
  // With 8 buckets the limit is 24, so the 25th pair doubles them to 16.
  if (Pairs.ArrayNum > 2 * HashCount + 8) {
    // Without room for the larger table the map keeps its buckets.
    HashCount *= 2;
    if (!Rehash())
      HashCount /= 2;
  }
  // Points into the pair array, so it holds only until a later Add moves that array.
  return &((TPair *)Pairs.Data)[index].Value;
  KOR_UNGUARD("TMap::Add")
}

uintptr_t *TMap::Set(uint32_t key, uintptr_t value)
{
  KOR_GUARD
  if (Hash) {
    TPair *pairs = (TPair *)Pairs.Data;
    for (int i = Hash[key & (uint32_t)(HashCount - 1)]; i != -1; i = pairs[i].HashNext) {
      if (pairs[i].Key == key) {
        pairs[i].Value = value;
        return &pairs[i].Value;
      }
    }
  }
  return Add(key, value);
  KOR_UNGUARD("TMap::Set")
}

// Gives the newest pair's value; 0 means either no such key or a stored 0.
uintptr_t TMap::FindRef(uint32_t key) const
{
  KOR_GUARD
  if (!Hash)
    return 0;
  const TPair *pairs = (const TPair *)Pairs.Data;
  for (int i = Hash[key & (uint32_t)(HashCount - 1)]; i != -1; i = pairs[i].HashNext)
    if (pairs[i].Key == key)
      return pairs[i].Value;
  return 0;
  KOR_UNGUARD("TMap::FindRef")
}

void TMap::Empty()
{
  Pairs.Empty(0);
  // The old heads index pairs that are gone; they are cleared in case Rehash fails and this table
  // stays in use.
  if (Hash)
    for (int i = 0; i < HashCount; i++)
      Hash[i] = -1;
  int old = HashCount;
  HashCount = 8;
  // HashCount must match the table that was kept.
  if (!Rehash())
    HashCount = old;
}
