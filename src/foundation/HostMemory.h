// Allocation through the host's memory manager, with the sound checks the
// containers need (sizes that fit the host's int, null results reported).
#pragma once

#include <cstddef>
#include <new>

#include "SystemInfo.h"

// A size of 0 gives null without asking the host.
void *gfHostAlloc(size_t size, const char *tag);
// A null block allocates; a size of 0 gives the block back (the host's rule).
// A null result with a non-zero size leaves the old block valid.
void *gfHostRealloc(void *block, size_t size, const char *tag);
void gfHostFree(void *block);

// The package's operator new and delete as plain functions, for shared code
// that is also linked outside the package: host memory with the guard
// traces "new" and "delete".
void *gfHostNew(size_t size, const char *tag);
void gfHostDelete(void *block);

// Base of the package's own polymorphic classes: their objects live in host
// memory whatever program links the code, and delete through a virtual
// destructor gives them back to the host. `new T` uses the tag "new",
// `new ("tag") T` the caller's tag.
//
// GCC tests what new gives for null before the constructor runs
// (-fcheck-new); clang before 17 has no such switch and tests it only after an
// allocation function that cannot throw.
#if defined(__clang__) && __clang_major__ < 17
#define KOR_NEW_MAY_GIVE_NULL noexcept
#else
#define KOR_NEW_MAY_GIVE_NULL
#endif
struct CHostAllocated
{
  static void *operator new(size_t size) KOR_NEW_MAY_GIVE_NULL { return gfHostNew(size, "new"); }
  static void *operator new(size_t size, const char *tag) KOR_NEW_MAY_GIVE_NULL { return gfHostNew(size, tag); }
  static void *operator new(size_t, void *where) { return where; }
  static void operator delete(void *p) { gfHostDelete(p); }
  static void operator delete(void *p, const char *) { gfHostDelete(p); }
  static void operator delete(void *, void *) {}
};
