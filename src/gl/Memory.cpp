// The package's global allocation operators over the host's memory manager.
// Built into the package only; the version script keeps them local, so they
// never take over the allocations of the program that loads the package.
#include <cstddef>
#include <new>

#include "Assert.h"
#include "HostMemory.h"

void *operator new(size_t size)
{
  KOR_GUARD
  return gfHostAlloc(size, "new");
  KOR_UNGUARD("new")
}

void *operator new[](size_t size)
{
  KOR_GUARD
  return gfHostAlloc(size, "new");
  KOR_UNGUARD("new")
}

void *operator new(size_t size, const char *tag)
{
  KOR_GUARD
  return gfHostAlloc(size, tag);
  KOR_UNGUARD("new")
}

void *operator new(size_t size, const std::nothrow_t &) noexcept { return gfHostAlloc(size, "new"); }
void *operator new[](size_t size, const std::nothrow_t &) noexcept { return gfHostAlloc(size, "new"); }

void operator delete(void *p) noexcept { gfHostFree(p); }
void operator delete[](void *p) noexcept { gfHostFree(p); }
void operator delete(void *p, size_t) noexcept { gfHostFree(p); }
void operator delete[](void *p, size_t) noexcept { gfHostFree(p); }
void operator delete(void *p, const char *) noexcept { gfHostFree(p); }
