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
struct CHostAllocated
{
  static void *operator new(size_t size) { return gfHostNew(size, "new"); }
  static void *operator new(size_t size, const char *tag) { return gfHostNew(size, tag); }
  static void *operator new(size_t, void *where) { return where; }
  static void operator delete(void *p) { gfHostDelete(p); }
  static void operator delete(void *p, const char *) { gfHostDelete(p); }
  static void operator delete(void *, void *) {}
};
