// The package's global allocation operators over the host's memory manager.
// Built into the package only; the version script keeps them local, so they
// never take over the allocations of the program that loads the package.
// A size of 0 gives null without a host call (the package is built with
// -fcheck-new, so the null is tested before any constructor runs).
#include <cstddef>
#include <new>

#include "HostMemory.h"

void *operator new(size_t size) { return gfHostNew(size, "new"); }
void *operator new[](size_t size) { return gfHostNew(size, "new"); }
void *operator new(size_t size, const char *tag) { return gfHostNew(size, tag); }
void *operator new[](size_t size, const char *tag) { return gfHostNew(size, tag); }

void *operator new(size_t size, const std::nothrow_t &) noexcept
{
  try {
    return gfHostNew(size, "new");
  } catch (...) {
    return nullptr;
  }
}
void *operator new[](size_t size, const std::nothrow_t &) noexcept
{
  try {
    return gfHostNew(size, "new");
  } catch (...) {
    return nullptr;
  }
}

void operator delete(void *p) noexcept { gfHostDelete(p); }
void operator delete[](void *p) noexcept { gfHostDelete(p); }
void operator delete(void *p, size_t) noexcept { gfHostDelete(p); }
void operator delete[](void *p, size_t) noexcept { gfHostDelete(p); }
void operator delete(void *p, const char *) noexcept { gfHostDelete(p); }
void operator delete[](void *p, const char *) noexcept { gfHostDelete(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { gfHostDelete(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { gfHostDelete(p); }
