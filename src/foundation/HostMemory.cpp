// Host allocation helpers shared by the containers and the package operators.
#include "HostMemory.h"

#include <climits>

#include "Assert.h"

void *gfHostAlloc(size_t size, const char *tag)
{
  if (size == 0 || !gSystemInfo.mMemory)
    return nullptr;
  if (size > (size_t)INT_MAX) {
    if (gSystemInfo.mLog)
      gSystemInfo.mLog->mfError("Allocation too large (%zu bytes, %s)\n", size, tag);
    return nullptr;
  }
  return gSystemInfo.mMemory->mfAlloc((int)size, tag);
}

void *gfHostRealloc(void *block, size_t size, const char *tag)
{
  if (!gSystemInfo.mMemory)
    return nullptr;
  if (size > (size_t)INT_MAX) {
    if (gSystemInfo.mLog)
      gSystemInfo.mLog->mfError("Allocation too large (%zu bytes, %s)\n", size, tag);
    return nullptr;
  }
  return gSystemInfo.mMemory->mfRealloc(block, (int)size, tag);
}

void gfHostFree(void *block)
{
  if (block && gSystemInfo.mMemory)
    gSystemInfo.mMemory->mfFree(block);
}

void *gfHostNew(size_t size, const char *tag)
{
  KOR_GUARD
  return gfHostAlloc(size, tag);
  KOR_UNGUARD("new")
}

// A deallocation cannot pass an exception on in C++: the trace is written
// and the exception ends here.
void gfHostDelete(void *block)
{
  try {
    gfHostFree(block);
  } catch (const char *) {
  } catch (...) {
    gfTraceUnwind("delete");
  }
}
