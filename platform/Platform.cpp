// Dynamic libraries, the multimedia timer and the file search over POSIX.
#include "Platform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <dlfcn.h>
#include <fnmatch.h>
#include <libgen.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileNames.h"

static bool sTryOpen(const char *dir, const char *base, HMODULE *out)
{
  char path[1024];
  snprintf(path, sizeof(path), "%s/%s.so", dir, base);
  char real[1024];
  if (!gfResolveFileName(path, real, sizeof(real)))
    return false;
  *out = dlopen(real, RTLD_NOW | RTLD_LOCAL);
  return *out != nullptr;
}

HMODULE LoadLibraryA(const char *name)
{
  if (!name || !*name || strlen(name) >= 256)
    return nullptr;
  // Only a plain name is looked up: no folder part may steer the search.
  char base[256];
  strcpy(base, name);
  for (char *c = base; *c; c++)
    if (*c == '\\')
      *c = '/';
  size_t n = strlen(base);
  if (n > 4 && (!strcasecmp(base + n - 4, ".dll")))
    base[n - 4] = 0;
  else if (n > 3 && !strcasecmp(base + n - 3, ".so"))
    base[n - 3] = 0;

  HMODULE h = nullptr;
  char dir[1024];
  ssize_t len = readlink("/proc/self/exe", dir, sizeof(dir) - 1);
  if (len > 0) {
    dir[len] = 0;
    if (sTryOpen(dirname(dir), base, &h))
      return h;
  }
  Dl_info info;
  if (dladdr((void *)&LoadLibraryA, &info) && info.dli_fname) {
    char mod[1024];
    snprintf(mod, sizeof(mod), "%s", info.dli_fname);
    if (sTryOpen(dirname(mod), base, &h))
      return h;
  }
  if (const char *env = getenv("KOR_LIBRARY_PATH"))
    if (sTryOpen(env, base, &h))
      return h;
  return nullptr;
}

FARPROC GetProcAddress(HMODULE module, const char *name)
{
  if (!module || !name)
    return nullptr;
  return dlsym(module, name);
}

int FreeLibrary(HMODULE module) { return module && dlclose(module) == 0 ? 1 : 0; }

// One search: the matching names of a folder, sorted, handed out in turn.
struct SFindState
{
  char dir[1024];
  char (*names)[256];
  int count;
  int next;
};

static int sCompareNames(const void *a, const void *b)
{
  int r = strcasecmp((const char *)a, (const char *)b);
  return r ? r : strcmp((const char *)a, (const char *)b);
}

static void sFill(SFindState *s, _finddata_t *data)
{
  const char *n = s->names[s->next++];
  memset(data, 0, sizeof(*data));
  snprintf(data->name, sizeof(data->name), "%s", n);
  char full[1300];
  snprintf(full, sizeof(full), "%s/%s", s->dir, n);
  struct stat st, link;
  if (stat(full, &st) == 0) {
    data->attrib = S_ISDIR(st.st_mode) ? _A_SUBDIR : _A_NORMAL;
    // A link to a folder is marked, so that a walk can leave it alone.
    if (S_ISDIR(st.st_mode) && lstat(full, &link) == 0 && S_ISLNK(link.st_mode))
      data->attrib |= _A_LINK;
    data->size = (uint32_t)st.st_size;
    data->time_write = (long)st.st_mtime;
    data->time_create = (long)st.st_ctime;
    data->time_access = (long)st.st_atime;
  }
}

intptr_t _findfirst(const char *pattern, _finddata_t *data)
{
  if (!pattern || !data || strlen(pattern) >= 1024)
    return -1;
  char pat[1024];
  strcpy(pat, pattern);
  for (char *c = pat; *c; c++)
    if (*c == '\\')
      *c = '/';
  char *slash = strrchr(pat, '/');
  const char *mask = slash ? slash + 1 : pat;
  char dirName[1024];
  // As the runtime's: ENOENT for no folder or no match, the system's
  // reason for a folder that cannot be read.
  if (slash) {
    *slash = 0;
    if (!gfResolveFileName(*pat ? pat : "/", dirName, sizeof(dirName))) {
      errno = ENOENT;
      return -1;
    }
  } else {
    strcpy(dirName, ".");
  }
  if (!strcmp(mask, "*.*"))
    mask = "*";
  DIR *d = opendir(dirName);
  if (!d)
    return -1;
  SFindState *s = (SFindState *)calloc(1, sizeof(SFindState));
  if (!s) {
    closedir(d);
    return -1;
  }
  snprintf(s->dir, sizeof(s->dir), "%s", dirName);
  int cap = 0;
  while (dirent *e = readdir(d)) {
    if (fnmatch(mask, e->d_name, FNM_CASEFOLD) != 0 || strlen(e->d_name) >= 256)
      continue;
    if (s->count == cap) {
      cap = cap ? cap * 2 : 32;
      void *grown = realloc(s->names, (size_t)cap * 256);
      if (!grown)
        break;
      s->names = (char(*)[256])grown;
    }
    strcpy(s->names[s->count++], e->d_name);
  }
  closedir(d);
  if (s->count == 0) {
    free(s->names);
    free(s);
    errno = ENOENT;
    return -1;
  }
  qsort(s->names, (size_t)s->count, 256, sCompareNames);
  sFill(s, data);
  return (intptr_t)s;
}

int _findnext(intptr_t handle, _finddata_t *data)
{
  SFindState *s = (SFindState *)handle;
  if (!s || handle == -1 || !data || s->next >= s->count)
    return -1;
  sFill(s, data);
  return 0;
}

int _findclose(intptr_t handle)
{
  SFindState *s = (SFindState *)handle;
  if (!s || handle == -1)
    return -1;
  free(s->names);
  free(s);
  return 0;
}
