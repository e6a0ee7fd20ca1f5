// File names on Windows: the file system takes '\' and '/' alike and finds a
// name whatever its case, so a name resolves to itself when it exists.
#include "FileNames.h"

#include <cstdio>

#include "SdkWindows.h"

bool gfResolveFileName(const char *name, char *out, size_t size)
{
  if (!name || !out || !size)
    return false;
  int n = snprintf(out, size, "%s", name);
  for (char *c = out; *c; c++)
    if (*c == '\\')
      *c = '/';
  if (n < 0 || (size_t)n >= size)
    return false;
  return GetFileAttributesA(out) != INVALID_FILE_ATTRIBUTES;
}

// The file system finds names itself: no listing is read here.
unsigned gfFolderListingsRead() { return 0; }

// Each name is one question to the file system: nothing is kept between.
void gfFileSearchBegin() {}
void gfFileSearchEnd() {}
unsigned gfFolderLooks() { return 0; }
