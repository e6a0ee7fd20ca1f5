// File names on Windows: the file system takes '\' and '/' alike and finds a
// name whatever its case, so a name resolves to itself when it exists.
#include "FileNames.h"

#include <cerrno>
#include <cstdio>
#include <io.h>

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

void gfShownPath(const char *path, char *out, size_t size)
{
  if (out && size)
    snprintf(out, size, "%s", path ? path : "");
}

FILE *gfOpenRegularFile(const char *path, const char *mode, int *error)
{
  int ignored = 0;
  int &e = error ? *error : ignored;
  DWORD attributes = path ? GetFileAttributesA(path) : INVALID_FILE_ATTRIBUTES;
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    e = ENOENT;
    return nullptr;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    e = EISDIR;
    return nullptr;
  }
  errno = 0;
  FILE *file = fopen(path, mode);
  if (!file) {
    e = errno ? errno : EACCES;
    return nullptr;
  }
  // A device (NUL, CON) or a named pipe opens like a file: only a file on
  // disk is taken.
  if (GetFileType((HANDLE)_get_osfhandle(_fileno(file))) != FILE_TYPE_DISK) {
    fclose(file);
    e = EINVAL;
    return nullptr;
  }
  return file;
}

// The file system finds names itself: no listing is read here.
unsigned gfFolderListingsRead() { return 0; }

// Each name is one question to the file system: nothing is kept between.
void gfFileSearchBegin() {}
void gfFileSearchEnd() {}
unsigned gfFolderLooks() { return 0; }
