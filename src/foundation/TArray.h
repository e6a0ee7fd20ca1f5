// Growable arrays over the host allocator: TArray (plain elements), the
// untyped CBArray with its typed face TUArray, the text CBString and the
// integer-keyed hash map TMap. Elements are moved with plain memory copies.
#pragma once

#include <cstring>
#include <cstdint>

#include "Assert.h"
#include "HostMemory.h"

#define KOR_MOD_TARRAY "Shared/TArray"
#define KOR_MOD_TCOMMON "Shared/TCommon"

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

  // Empties the array in place and gives the storage back.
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

  // Raises mnUse by count; false (and nothing changed) when the host gave no room.
  bool Grow(int count)
  {
    if (!KOR_CHECK(count >= 0, KOR_MOD_TARRAY))
      return false;
    int n = mnUse + count;
    if (n > mnMax) {
      int newMax = n + (n >> 2) + 32;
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
    KOR_ASSERT_VOID(mnMax >= mnUse, KOR_MOD_TARRAY);
    if (mnMax != mnUse) {
      mnMax = mnUse;
      Realloc();
    }
  }

  void Realloc()
  {
    T *p = (T *)gfHostRealloc(mpData, (size_t)mnMax * sizeof(T), "TArray");
    if (p || mnMax == 0)
      mpData = p;
    else if (!mpData)
      mnUse = mnMax = 0; // no room at all: stay empty
    // a failed shrink keeps the larger old block
  }

  void Remove(int index, int count = 1)
  {
    KOR_ASSERT_VOID(index >= 0, KOR_MOD_TARRAY);
    KOR_ASSERT_VOID(index <= mnUse, KOR_MOD_TARRAY);
    KOR_ASSERT_VOID(count >= 0, KOR_MOD_TARRAY);
    KOR_ASSERT_VOID((index + count) <= mnUse, KOR_MOD_TARRAY);
    memmove((void *)&mpData[index], (const void *)&mpData[index + count],
            sizeof(T) * (mnUse - index - count));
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
  ~CBArray();
  CBArray(const CBArray &) = delete;
  CBArray &operator=(const CBArray &) = delete;

  void Realloc(int elementSize);
  void Empty(int elementSize, int slack = 0);
  // Index of the first added element, or -1 when the host gave no room.
  int Add(int count, int elementSize);
  void Remove(int index, int count, int elementSize);
};

template <class T> class TUArray : public CBArray
{
public:
  TUArray() {}
  ~TUArray()
  {
    if (KOR_CHECK(ArrayNum >= 0, KOR_MOD_TCOMMON) && KOR_CHECK(ArrayMax >= ArrayNum, KOR_MOD_TCOMMON))
      Remove(0, ArrayNum, sizeof(T));
  }
  int Num() const
  {
    KOR_CHECK(ArrayNum >= 0, KOR_MOD_TCOMMON);
    KOR_CHECK(ArrayMax >= ArrayNum, KOR_MOD_TCOMMON);
    return ArrayNum;
  }
  // Address of element i; i may be ArrayNum (the end). Null when out of range.
  T *operator()(int i)
  {
    KOR_GUARD
    if (!KOR_CHECK(i >= 0, KOR_MOD_TCOMMON) || !KOR_CHECK(i <= ArrayNum, KOR_MOD_TCOMMON) ||
        !KOR_CHECK(ArrayMax >= ArrayNum, KOR_MOD_TCOMMON))
      return nullptr;
    return &((T *)Data)[i];
    KOR_UNGUARD("TUArray::operator()")
  }
  const T *operator()(int i) const { return const_cast<TUArray *>(this)->operator()(i); }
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
  // Room for one new element at the end; the caller constructs it there.
  T *NewElement()
  {
    KOR_GUARD
    int i = Add(1);
    return i < 0 ? nullptr : &((T *)Data)[i];
    KOR_UNGUARD("TUArray::operator new")
  }
};

// A text held as characters with their NUL; the empty text has no storage.
class CBString : public TUArray<char>
{
public:
  CBString(const char *text = "");
  CBString(const CBString &other);
  CBString &operator=(const CBString &other);
  ~CBString();
  const char *operator*() const;
};

struct TPair
{
  int HashNext;
  uint32_t Key;
  uintptr_t Value; // pointer-sized: values are pointers
};

// Keys are their own hash; no single pair is ever removed.
class TMap
{
public:
  TUArray<TPair> Pairs;
  int *Hash;
  int HashCount;

  TMap();
  ~TMap();
  TMap(const TMap &) = delete;
  TMap &operator=(const TMap &) = delete;

  void Rehash();
  uintptr_t *Add(uint32_t key, uintptr_t value);
  uintptr_t *Set(uint32_t key, uintptr_t value);
  uintptr_t FindRef(uint32_t key) const;
  // Empties the map back to its first state.
  void Empty();
};
