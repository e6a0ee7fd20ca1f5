// The check reads its files itself and hands the loaders their bytes; the
// loaders' own file opening, which resolves names, is not used here.
#include <cstdio>

#include "FileNames.h"

bool gfResolveFileName(const char *path, char *out, size_t size)
{
  if (!path || !out || size == 0)
    return false;
  return (size_t)snprintf(out, size, "%s", path) < size;
}
