// Growable arrays over the host allocator: TArray (plain elements), the
// untyped CBArray with its typed face TUArray, the text CBString and the
// integer-keyed hash map TMap. Elements are moved with plain memory copies.
//
// A failed check is reported and the operation then refuses the bad access
// (it returns its failure value); a host that gives no memory leaves the
// container as it was.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Assert.h"
#include "HostMemory.h"

#define KOR_MOD_TARRAY "Shared/TArray"
#define KOR_MOD_TCOMMON "Shared/TCommon"

// Capacity for n elements by the TArray rule (n + n/4 + 32); -1 when it does
// not fit an int.
inline int gfTArrayCapacity(int n)
{
  int64_t c = (int64_t)n + (n >> 2) + 32;
  return c > INT_MAX ? -1 : (int)c;
}

// The first of the pointers p[from] .. p[end - 1] that is not null, else
// end. Runs of 32 empty slots are passed over in one comparison: tables of
// thousands of slots, nearly all empty, are emptied at every shutdown, and
// instrumented builds check every turn of a loop.
template <class T> int gfNextNonNull(T *const *p, int from, int end)
{
  static const unsigned char kEmpty[32 * sizeof(T *)] = {};
  int i = from;
  while (i < end) {
    if ((i & 31) == 0 && end - i >= 32 && memcmp(p + i, kEmpty, sizeof(kEmpty)) == 0) {
      i += 32;
      continue;
    }
    if (p[i])
      return i;
    i++;
  }
  return end;
}

// Capacity for n elements by the CBArray rule (n + 3n/8 + 32).
inline int gfCBArrayCapacity(int n)
{
  int64_t c = (int64_t)n + (3 * (int64_t)n) / 8 + 32;
  return c > INT_MAX ? -1 : (int)c;
}

template <class T> class TArray
{
public:
  T *mpData;
  int mnUse;
  int mnMax;

  TArray() : mpData(nullptr), mnUse(0), mnMax(0) {}
  TArray(const TArray &src) : mpData(nullptr), mnUse(src.mnUse), mnMax(src.mnUse)
  {
    Realloc();
    if (mpData && mnUse)
      memcpy((void *)mpData, (const void *)src.mpData, sizeof(T) * mnUse);
    else
      mnUse = mnMax = 0;
  }
  TArray &operator=(const TArray &src)
  {
    if (this == &src)
      return *this;
    Free();
    mnUse = mnMax = src.mnUse;
    Realloc();
    if (mpData && mnUse)
      memcpy((void *)mpData, (const void *)src.mpData, sizeof(T) * mnUse);
    else
      mnUse = mnMax = 0;
    return *this;
  }
  ~TArray() { Free(); }

  // Empties the array in place and gives the storage back (the destructor's
  // steps).
  void Free()
  {
    if (mpData) {
      gfHostFree(mpData);
      mpData = nullptr;
    }
    mnUse = 0;
    mnMax = 0;
  }

  int Num() const { return mnUse; }
  T &operator[](int i) { return mpData[i]; }
  const T &operator[](int i) const { return mpData[i]; }

  // Raises mnUse by count, growing to n + n/4 + 32 when the new count n
  // exceeds mnMax; the new elements are not initialised. False (and nothing
  // changed) for a negative count or when the host gave no room.
  bool Grow(int count)
  {
    if (!KOR_CHECK_TEXT(count >= 0, "Count>=0", KOR_MOD_TARRAY))
      return false;
    if ((int64_t)mnUse + count > INT_MAX)
      return false;
    int n = mnUse + count;
    if (n > mnMax) {
      int newMax = gfTArrayCapacity(n);
      if (newMax < 0)
        return false;
      T *p = (T *)gfHostRealloc(mpData, (size_t)newMax * sizeof(T), "TArray");
      if (!p)
        return false;
      mpData = p;
      mnMax = newMax;
    }
    mnUse = n;
    return true;
  }

  // Stores a byte copy of value; no constructor or destructor runs, so an
  // element that owns memory hands it over to the array.
  void Add(const T &value)
  {
    alignas(T) unsigned char bytes[sizeof(T)]; // value may live inside the array
    memcpy(bytes, (const void *)&value, sizeof(T));
    if (Grow(1))
      memcpy((void *)&mpData[mnUse - 1], bytes, sizeof(T));
  }

  void Shrink()
  {
    if (mnUse <= 0)
      return;
    // The shrink's report names a fixed line, which the host's tools match.
    if (!KOR_CHECK_AT(mnMax >= mnUse, "mnMax>=mnUse", KOR_MOD_TARRAY, 48))
      return;
    if (mnMax != mnUse) {
      mnMax = mnUse;
      Realloc();
    }
  }

  // Storage for mnMax elements. A failed shrink keeps the larger old block;
  // a failed first allocation leaves the array empty.
  void Realloc()
  {
    T *p = (T *)gfHostRealloc(mpData, (size_t)mnMax * sizeof(T), "TArray");
    if (p || mnMax == 0)
      mpData = p;
    else if (!mpData)
      mnUse = mnMax = 0;
  }

  // Moves the elements behind the run down over it; the storage keeps its
  // size. A negative count is refused too: it would raise mnUse past mnMax.
  void Remove(int index, int count = 1)
  {
    if (!KOR_CHECK_TEXT(index >= 0, "Index>=0", KOR_MOD_TARRAY) ||
        !KOR_CHECK_TEXT(index <= mnUse, "Index<=mnUse", KOR_MOD_TARRAY) ||
        !KOR_CHECK_TEXT(((int64_t)index + count) <= mnUse, "(Index+Count)<=mnUse", KOR_MOD_TARRAY) ||
        !KOR_CHECK_TEXT(count >= 0, "Count>=0", KOR_MOD_TARRAY))
      return;
    if (count == 0)
      return;
    memmove((void *)&mpData[index], (const void *)&mpData[index + count],
            sizeof(T) * (size_t)(mnUse - index - count));
    mnUse -= count;
  }
};

// Untyped base array: the element size comes with every call.
class CBArray
{
public:
  void *Data;
  int ArrayNum;
  int ArrayMax;

  CBArray() : Data(nullptr), ArrayNum(0), ArrayMax(0) {}
  CBArray(int count, int elementSize);
  explicit CBArray(int count);
  // Guarded: a host whose free throws leaves this name in its trace, so the
  // destructor may pass the exception on.
  ~CBArray() noexcept(false);
  CBArray(const CBArray &) = delete;
  CBArray &operator=(const CBArray &) = delete;

  void Realloc(int elementSize);
  void Empty(int elementSize, int slack = 0);
  // Index of the first added element, or -1 when refused or the host gave
  // no room.
  int Add(int count, int elementSize);
  void Remove(int index, int count, int elementSize);
};

template <class T> class TUArray : public CBArray
{
public:
  TUArray() {}
  ~TUArray() noexcept(false)
  {
    if (KOR_CHECK_TEXT(ArrayNum >= 0, "ArrayNum>=0", KOR_MOD_TCOMMON) &&
        KOR_CHECK_TEXT(ArrayMax >= ArrayNum, "ArrayMax>=ArrayNum", KOR_MOD_TCOMMON))
      Remove(0, ArrayNum, sizeof(T));
  }
  int Num() const
  {
    KOR_CHECK_TEXT(ArrayNum >= 0, "ArrayNum>=0", KOR_MOD_TCOMMON);
    KOR_CHECK_TEXT(ArrayMax >= ArrayNum, "ArrayMax>=ArrayNum", KOR_MOD_TCOMMON);
    return ArrayNum;
  }
  // Address of element i; i may be ArrayNum (the end address, never to be
  // dereferenced). Null when out of range.
  T *operator()(int i)
  {
    KOR_GUARD
    if (!KOR_CHECK_TEXT(i >= 0, "i>=0", KOR_MOD_TCOMMON) ||
        !KOR_CHECK_TEXT(i <= ArrayNum, "i<=ArrayNum", KOR_MOD_TCOMMON) ||
        !KOR_CHECK_TEXT(ArrayMax >= ArrayNum, "ArrayMax>=ArrayNum", KOR_MOD_TCOMMON))
      return nullptr;
    return &((T *)Data)[i];
    KOR_UNGUARD("TUArray::operator()")
  }
  const T *operator()(int i) const
  {
    KOR_GUARD
    if (!KOR_CHECK_TEXT(i >= 0, "i>=0", KOR_MOD_TCOMMON) ||
        !KOR_CHECK_TEXT(i <= ArrayNum, "i<=ArrayNum", KOR_MOD_TCOMMON) ||
        !KOR_CHECK_TEXT(ArrayMax >= ArrayNum, "ArrayMax>=ArrayNum", KOR_MOD_TCOMMON))
      return nullptr;
    return &((const T *)Data)[i];
    KOR_UNGUARD("TUArray::operator()")
  }
  int Add(int count = 1)
  {
    KOR_GUARD
    return CBArray::Add(count, sizeof(T));
    KOR_UNGUARD("TUArray::Add")
  }
  void Empty(int slack = 0)
  {
    KOR_GUARD
    CBArray::Empty(sizeof(T), slack);
    KOR_UNGUARD("TUArray::Empty")
  }
  // Room for one new element at the end (what `new (array) T` does); the
  // caller constructs the element there. Null when the host gave no room.
  T *NewElement()
  {
    KOR_GUARD
    int i = Add(1);
    return i < 0 ? nullptr : &((T *)Data)[i];
    KOR_UNGUARD("TUArray::operator new")
  }
};

// Placement of one new element at the end of an array: `new (array) T(...)`.
// A null result (no room) skips the constructor (-fcheck-new); a host
// exception passes on.
template <class T> inline void *operator new(size_t, TUArray<T> &array)
{
  return array.NewElement();
}
template <class T> inline void operator delete(void *, TUArray<T> &) noexcept {}

// A text held as characters with their NUL; the empty text has no storage.
class CBString : public TUArray<char>
{
public:
  CBString(const char *text = "");
  CBString(const CBString &other);
  CBString &operator=(const CBString &other);
  ~CBString() noexcept(false);
  // The characters; a static empty text when there are none (never null).
  const char *operator*() const;
};

struct TPair
{
  int HashNext;
  uint32_t Key;
  uintptr_t Value; // pointer-sized: every value is a pointer
};

// Keys are their own hash; no single pair is ever removed.
class TMap
{
public:
  TUArray<TPair> Pairs;
  int *Hash;
  int HashCount;

  TMap();
  ~TMap() noexcept(false);
  TMap(const TMap &) = delete;
  TMap &operator=(const TMap &) = delete;

  // False when the bucket table could not be made (the old one stays).
  bool Rehash();
  uintptr_t *Add(uint32_t key, uintptr_t value);
  uintptr_t *Set(uint32_t key, uintptr_t value);
  uintptr_t FindRef(uint32_t key) const;
  // Empties the map back to its first state.
  void Empty();
};
