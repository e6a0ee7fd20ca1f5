// Plain buffers only: this code runs inside the packages, whose allocation
// operators must never meet a block of the run-time library's.
#include "FileNames.h"

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

enum { PATH_SIZE = 1024 };

static bool sExists(const char *p)
{
  struct stat st;
  return stat(p, &st) == 0;
}

// Finds the entry of folder dir that equals part without regard to case
// (the first in name order when several do).
static bool sFindCaseless(const char *dir, const char *part, char *found, size_t size)
{
  DIR *d = opendir(*dir ? dir : ".");
  if (!d)
    return false;
  bool ok = false;
  while (dirent *e = readdir(d)) {
    if (strcasecmp(e->d_name, part) || strlen(e->d_name) >= size)
      continue;
    if (!ok || strcmp(e->d_name, found) < 0) {
      strcpy(found, e->d_name);
      ok = true;
    }
  }
  closedir(d);
  return ok;
}

bool gfResolveFileName(const char *name, char *out, size_t size)
{
  if (!out || size == 0)
    return false;
  out[0] = 0;
  if (!name || strlen(name) >= PATH_SIZE)
    return false;
  char path[PATH_SIZE];
  strcpy(path, name);
  for (char *c = path; *c; c++)
    if (*c == '\\')
      *c = '/';
  bool found = sExists(path);
  if (!found && *path) {
    char done[PATH_SIZE] = "";
    const char *p = path;
    if (*p == '/') {
      strcpy(done, "/");
      p++;
    }
    found = true;
    while (*p && found) {
      const char *slash = strchr(p, '/');
      size_t len = slash ? (size_t)(slash - p) : strlen(p);
      char part[256];
      if (len >= sizeof(part))
        return false;
      memcpy(part, p, len);
      part[len] = 0;
      p += len;
      if (*p == '/')
        p++;
      if (!len)
        continue;
      size_t dlen = strlen(done);
      if (dlen + len + 2 >= PATH_SIZE)
        return false;
      char candidate[PATH_SIZE];
      snprintf(candidate, sizeof(candidate), "%s%s", done, part);
      if (!sExists(candidate)) {
        char real[256];
        char dir[PATH_SIZE];
        strcpy(dir, done);
        if (dlen > 1 && dir[dlen - 1] == '/')
          dir[dlen - 1] = 0;
        found = sFindCaseless(dir, part, real, sizeof(real));
        if (found)
          snprintf(candidate, sizeof(candidate), "%s%s", done, real);
      }
      snprintf(done, sizeof(done), "%s%s", candidate, *p ? "/" : "");
    }
    if (found)
      strcpy(path, done);
  }
  if (strlen(path) + 1 > size)
    return false;
  strcpy(out, path);
  return found;
}
