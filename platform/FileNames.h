// File names as the packages write them: '\' or '/' separate, and a name not
// found as written is looked up without regard to case, folder by folder.
#pragma once

#include <cstddef>
#include <cstdio>
#include <sys/stat.h>

// Writes the name as found on disk into out (size bytes); false when no such
// file or folder exists (out then holds the name with '/' separators).
bool gfResolveFileName(const char *name, char *out, size_t size);
// The file opened for reading (mode "r" or "rb") when it is a regular one;
// null otherwise, the system's error number in *error when given (EISDIR
// for a folder, EINVAL for a device or a pipe). A pipe put in its place
// after it was looked at is refused too, without waiting for a writer.
FILE *gfOpenRegularFile(const char *path, const char *mode = "rb", int *error = nullptr);
// What a path of the given st_mode is, in words, for a message that refuses
// what is no regular file.
inline const char *gfFileKind(unsigned mode)
{
  if (S_ISREG(mode))
    return "a regular file";
  if (S_ISDIR(mode))
    return "a folder";
  if (S_ISCHR(mode))
    return "a character device";
#ifdef S_ISBLK
  if (S_ISBLK(mode))
    return "a block device";
#endif
  if (S_ISFIFO(mode))
    return "a pipe";
#ifdef S_ISSOCK
  if (S_ISSOCK(mode))
    return "a socket";
#endif
  return "not a file";
}
// The path as this system writes it, for a message: the packages join
// their folders with '\', which names no folder here, so each becomes '/';
// on Windows the path stays as given. Cut to the buffer.
void gfShownPath(const char *path, char *out, size_t size);
// Folder listings read so far (tests: how often a search reads folders).
unsigned gfFolderListingsRead();
// A search of one name under several extensions, between the two calls
// (nested calls count as one): a folder found unchanged is not looked at
// again in the same search. CFileSearch makes the pair for a block.
void gfFileSearchBegin();
void gfFileSearchEnd();
struct CFileSearch
{
  CFileSearch() { gfFileSearchBegin(); }
  ~CFileSearch() { gfFileSearchEnd(); }
  CFileSearch(const CFileSearch &) = delete;
  CFileSearch &operator=(const CFileSearch &) = delete;
};
// Looks at folders to see whether they changed (tests: how often a search
// asks the file system).
unsigned gfFolderLooks();
