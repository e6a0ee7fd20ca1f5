// Small path and file helpers the loaders share. Every helper that writes
// takes its buffer's size (a fixed array passes its own).
#pragma once

#include <cstddef>
#include <cstdio>

#include "SystemInfo.h"

// The part after the last '/' ('\' does not separate here); the whole path
// when it holds no '/'.
const char *gfFileNamePart(const char *path);

// Copies source into destination turning every '\' into '/' (or the reverse).
void gfConvertToUnixPath(char *destination, const char *source, size_t size);
void gfConvertToDosPath(char *destination, const char *source, size_t size);

// Copies source up to the first '.' of its last component (after the last
// '/' or '\') that is not followed by another '.' (the end of the text counts
// as something else): "./" and "../" survive, "name." loses its dot, and a
// dotted folder ("Kor.2/", ".cache/") stays whole.
void gfStripExtension(const char *source, char *destination, size_t size);

// Appends extension (with its dot) unless the last component already has a
// '.'; the first character of the whole text is never examined. The result
// is cut to the buffer.
void gfAddExtension(char *path, const char *extension, size_t size);

// Formats into one static 1024-byte buffer; the next call overwrites it.
const char *gfFormat(const char *format, ...) KOR_PRINTF(1, 2);

// The file's length, its read position restored; -1 on failure.
int gfFileLength(FILE *file);

template <size_t N> inline void gfConvertToUnixPath(char (&destination)[N], const char *source)
{
  gfConvertToUnixPath(destination, source, N);
}
template <size_t N> inline void gfConvertToDosPath(char (&destination)[N], const char *source)
{
  gfConvertToDosPath(destination, source, N);
}
template <size_t N> inline void gfStripExtension(const char *source, char (&destination)[N])
{
  gfStripExtension(source, destination, N);
}
template <size_t N> inline void gfAddExtension(char (&path)[N], const char *extension)
{
  gfAddExtension(path, extension, N);
}

// A regular file opened for reading ("rb"); null with the system's error
// number in *error otherwise (EISDIR for a folder, which fopen may take,
// EINVAL for a device or pipe).
FILE *gfOpenRegular(const char *path, int *error);
// Why the file at path did not open (error: the system's error number the
// open left), for its error line: "not found", or "cannot be opened: " and
// what the path is instead of a regular file ("not a regular file: a
// pipe") or the system's reason.
void gfOpenFailureText(const char *path, int error, char *out, size_t size);
