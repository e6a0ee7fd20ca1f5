// Whole-file writes on Windows: a temporary file beside the target, written
// and flushed, then moved over it; a device (a console, NUL) is written
// straight, a folder refused.
#include "ReplaceFile.h"

#include <cstdio>
#include <cstring>

#include "SdkWindows.h"

static bool sWriteAll(HANDLE file, const void *data, size_t size)
{
  const char *p = (const char *)data;
  while (size > 0) {
    DWORD chunk = size > (1u << 30) ? (1u << 30) : (DWORD)size, done = 0;
    if (!WriteFile(file, p, chunk, &done, nullptr) || done == 0)
      return false;
    p += done;
    size -= done;
  }
  return true;
}

bool gfReplaceFile(const char *target, const void *data, size_t size, bool sync)
{
  if (!target || !*target || (size && !data))
    return false;
  DWORD attributes = GetFileAttributesA(target);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return false;
  HANDLE existing = CreateFileA(target, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (existing != INVALID_HANDLE_VALUE) {
    bool device = GetFileType(existing) != FILE_TYPE_DISK;
    if (device) {
      bool ok = sWriteAll(existing, data, size);
      CloseHandle(existing);
      return ok;
    }
    CloseHandle(existing);
  }
  char temp[MAX_PATH + 32];
  for (unsigned attempt = 0;; attempt++) {
    int n = snprintf(temp, sizeof(temp), "%s.tmp%06lx%02x", target, (unsigned long)GetCurrentProcessId() & 0xFFFFFF,
                     attempt & 0xFF);
    if (n < 0 || (size_t)n >= sizeof(temp))
      return false;
    HANDLE file = CreateFileA(temp, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS && attempt < 255)
        continue;
      return false;
    }
    bool ok = sWriteAll(file, data, size) && (!sync || FlushFileBuffers(file));
    ok = CloseHandle(file) && ok;
    // A read-only file refuses the move; the caller asked for it to be
    // replaced, and the new file keeps the attribute, as a mode is kept.
    bool readOnly = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
    if (ok && readOnly)
      SetFileAttributesA(target, attributes & ~FILE_ATTRIBUTE_READONLY);
    ok = ok && MoveFileExA(temp, target, MOVEFILE_REPLACE_EXISTING | (sync ? MOVEFILE_WRITE_THROUGH : 0));
    if (readOnly)
      SetFileAttributesA(target, attributes);
    if (!ok)
      DeleteFileA(temp);
    return ok;
  }
}

bool gfFileReadOnly(const char *path)
{
  DWORD attributes = path ? GetFileAttributesA(path) : INVALID_FILE_ATTRIBUTES;
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         (attributes & FILE_ATTRIBUTE_READONLY);
}

// stat gives no inode on Windows: the volume and the file index name a file.
static bool sFileIdentity(const char *path, BY_HANDLE_FILE_INFORMATION *info)
{
  HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return false;
  bool ok = GetFileInformationByHandle(h, info) != 0;
  CloseHandle(h);
  return ok;
}

bool gfSameFile(const char *a, const char *b)
{
  BY_HANDLE_FILE_INFORMATION ia, ib;
  return a && b && sFileIdentity(a, &ia) && sFileIdentity(b, &ib) &&
         ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
         ia.nFileIndexLow == ib.nFileIndexLow;
}
