// Path and file helpers.
#include "PathUtils.h"

#include "FileNames.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

// The result points into path itself, so it lives only as long as that text. Only '/' separates:
// "a/b.txt" gives "b.txt", "a/" gives an empty text, and a backslash counts as part of the name.
const char *gfFileNamePart(const char *path)
{
  if (!path)
    return "";
  const char *slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

static void sCopyMapped(char *destination, const char *source, size_t size, char from, char to)
{
  if (!destination || size == 0)
    return;
  size_t i = 0;
  // Stops one short of size to leave room for the terminator: with size 4, "a\b\c" becomes "a/b".
  // A null source gives an empty text.
  for (; source && source[i] && i + 1 < size; i++)
    destination[i] = source[i] == from ? to : source[i];
  destination[i] = 0;
}

void gfConvertToUnixPath(char *destination, const char *source, size_t size)
{
  sCopyMapped(destination, source, size, '\\', '/');
}

void gfConvertToDosPath(char *destination, const char *source, size_t size)
{
  sCopyMapped(destination, source, size, '/', '\\');
}

void gfStripExtension(const char *source, char *destination, size_t size)
{
  if (!destination || size == 0)
    return;
  if (!source)
    source = "";
  // Only the last component is cut: a dot in a folder name ("Kor.2/",
  // ".cache/") is part of the folder.
  size_t last = 0;
  for (size_t i = 0; source[i]; i++)
    if (source[i] == '/' || source[i] == '\\')
      last = i + 1;
  size_t end = last;
  // Stops at the first dot not followed by another, so "maps/a.b.c" gives "maps/a".
  while (source[end] && !(source[end] == '.' && source[end + 1] != '.'))
    end++;
  size_t n = end < size - 1 ? end : size - 1;
  // The regions may overlap, so destination may be source.
  memmove(destination, source, n);
  destination[n] = 0;
}

void gfAddExtension(char *path, const char *extension, size_t size)
{
  if (!path || !extension || size == 0)
    return;
  size_t len = strnlen(path, size);
  if (len >= size)
    return; // not a text of this buffer
  // Index 0 is not examined, so a path such as ".cache" still gets the extension.
  for (size_t i = len; i-- > 1;) {
    if (path[i] == '/' || path[i] == '\\')
      break;
    if (path[i] == '.')
      return;
  }
  snprintf(path + len, size - len, "%s", extension);
}

// The text is cut to 1023 characters and stays valid only until the next call, which overwrites
// the shared buffer.
const char *gfFormat(const char *format, ...)
{
  static char sBuffer[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(sBuffer, sizeof(sBuffer), format, args);
  va_end(args);
  return sBuffer;
}

int gfFileLength(FILE *file)
{
  if (!file)
    return -1;
  long at = ftell(file);
  if (at < 0 || fseek(file, 0, SEEK_END) != 0)
    return -1;
  long end = ftell(file);
  // Puts the caller's read position back before the result is judged.
  fseek(file, at, SEEK_SET);
  return (end < 0 || end > 0x7FFFFFFFL) ? -1 : (int)end;
}

FILE *gfOpenRegular(const char *path, int *error)
{
  return gfOpenRegularFile(path, "rb", error);
}

void gfOpenFailureText(const char *path, int error, char *out, size_t size)
{
  struct stat st;
  // An error of 0 also reads as "not found".
  if (error == ENOENT || error == ENOTDIR || error == 0)
    snprintf(out, size, "not found");
  else if ((error == EINVAL || error == EISDIR) && path && stat(path, &st) == 0 && !S_ISREG(st.st_mode))
    snprintf(out, size, "cannot be opened: not a regular file: %s", gfFileKind(st.st_mode));
  else if (error == EISDIR)
    snprintf(out, size, "cannot be opened: not a regular file: a folder");
  else if (error == EINVAL)
    snprintf(out, size, "cannot be opened: not a regular file");
  else
    snprintf(out, size, "cannot be opened: %s", strerror(error));
}
