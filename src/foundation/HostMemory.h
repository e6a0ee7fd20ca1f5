// Allocation through the host's memory manager, with the sound checks the
// containers need (sizes that fit the host's int, null results reported).
#pragma once

#include <cstddef>
#include <new>

#include "SystemInfo.h"

void *gfHostAlloc(size_t size, const char *tag);
// A null result with a non-zero size is reported and the old block kept.
void *gfHostRealloc(void *block, size_t size, const char *tag);
void gfHostFree(void *block);

// Base of the package's own polymorphic classes: their objects live in host
// memory whatever program links the code, and delete through a virtual
// destructor gives them back to the host.
struct CHostAllocated
{
  static void *operator new(size_t size) { return gfHostAlloc(size, "new"); }
  static void *operator new(size_t size, const char *tag) { return gfHostAlloc(size, tag); }
  static void *operator new(size_t, void *where) { return where; }
  static void operator delete(void *p) { gfHostFree(p); }
  static void operator delete(void *p, const char *) { gfHostFree(p); }
  static void operator delete(void *, void *) {}
};
