// Plain buffers only: this code runs inside the packages, whose allocation
// operators must never meet a block of the run-time library's.
#include "FileNames.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

enum { PATH_SIZE = 1024 };

static bool sExists(const char *p)
{
  struct stat st;
  return stat(p, &st) == 0;
}

// Folder listings kept between look-ups: a level names hundreds of files,
// each tried under several extensions, and reading a folder for every name
// not found as written cost more than the load itself. A listing is read
// again when its folder is no longer the one listed (another inode) or has
// changed since (entries added, removed or renamed move its times). File
// systems stamp times coarsely (a clock tick, or whole seconds), so a folder
// changed within the last seconds before it was read is read every time.
enum { CACHED_FOLDERS = 32 };

struct SFolderListing
{
  char mPath[PATH_SIZE];
  bool mbUsed;
  dev_t mDev;
  ino_t mIno;
  struct timespec mMtime, mCtime;
  unsigned mLastUse;
  bool mbRecent; // changed too shortly before it was read to trust its times
  unsigned mSearch; // the search in which it was last found unchanged
  int mCount;
  char *mpNames;       // the names, each ended by a 0
  const char **mpSorted; // by name without regard to case, then by name
};

static SFolderListing sFolders[CACHED_FOLDERS];
static unsigned sUseClock;
static unsigned sListingsRead;
static unsigned sFolderLooks;
// The search under way (0: none) and how deep its calls are nested.
static unsigned sSearch, sSearchClock;
static int sSearchDepth;

unsigned gfFolderListingsRead() { return sListingsRead; }
unsigned gfFolderLooks() { return sFolderLooks; }

void gfFileSearchBegin()
{
  if (sSearchDepth++ == 0) {
    sSearch = ++sSearchClock;
    if (!sSearch)
      sSearch = ++sSearchClock;
  }
}

void gfFileSearchEnd()
{
  if (sSearchDepth > 0 && --sSearchDepth == 0)
    sSearch = 0;
}

// A folder looked at: its status, counted.
static int sStatFolder(const char *dir, struct stat *st)
{
  sFolderLooks++;
  return stat(*dir ? dir : ".", st);
}

static void sFreeListing(SFolderListing &f)
{
  free(f.mpNames);
  free((void *)f.mpSorted);
  f.mpNames = nullptr;
  f.mpSorted = nullptr;
  f.mCount = 0;
  f.mbUsed = false;
}

// Released when the program or the package holding this code goes.
static struct SFolderListingsOwner
{
  ~SFolderListingsOwner()
  {
    for (SFolderListing &f : sFolders)
      sFreeListing(f);
  }
} sFolderListingsOwner;

static int sCompareNames(const void *a, const void *b)
{
  const char *x = *(const char *const *)a, *y = *(const char *const *)b;
  int c = strcasecmp(x, y);
  return c ? c : strcmp(x, y);
}

static bool sSameFolder(const SFolderListing &f, const struct stat &st)
{
  return f.mDev == st.st_dev && f.mIno == st.st_ino && f.mMtime.tv_sec == st.st_mtim.tv_sec &&
         f.mMtime.tv_nsec == st.st_mtim.tv_nsec && f.mCtime.tv_sec == st.st_ctim.tv_sec &&
         f.mCtime.tv_nsec == st.st_ctim.tv_nsec;
}

static bool sReadListing(SFolderListing &f, const char *dir, const struct stat &st)
{
  sFreeListing(f);
  DIR *d = opendir(*dir ? dir : ".");
  if (!d)
    return false;
  sListingsRead++;
  size_t used = 0, room = 4096;
  int count = 0;
  char *names = (char *)malloc(room);
  bool ok = names != nullptr;
  while (ok) {
    dirent *e = readdir(d);
    if (!e)
      break;
    size_t len = strlen(e->d_name) + 1;
    if (used + len > room) {
      room = 2 * (used + len);
      char *grown = (char *)realloc(names, room);
      if (!grown) {
        ok = false;
        break;
      }
      names = grown;
    }
    memcpy(names + used, e->d_name, len);
    used += len;
    count++;
  }
  closedir(d);
  const char **sorted = ok ? (const char **)malloc(sizeof(char *) * (size_t)(count ? count : 1)) : nullptr;
  if (!sorted) {
    free(names);
    return false;
  }
  for (size_t at = 0, i = 0; i < (size_t)count; i++) {
    sorted[i] = names + at;
    at += strlen(names + at) + 1;
  }
  qsort(sorted, (size_t)count, sizeof(char *), sCompareNames);
  snprintf(f.mPath, sizeof(f.mPath), "%s", dir);
  f.mbUsed = true;
  f.mDev = st.st_dev;
  f.mIno = st.st_ino;
  f.mMtime = st.st_mtim;
  f.mCtime = st.st_ctim;
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  time_t changed = st.st_mtim.tv_sec > st.st_ctim.tv_sec ? st.st_mtim.tv_sec : st.st_ctim.tv_sec;
  f.mbRecent = now.tv_sec - changed < 3;
  f.mCount = count;
  f.mpNames = names;
  f.mpSorted = sorted;
  return true;
}

// The listing of folder dir when it was read or found unchanged in this
// search: it answers for the rest of the search, also when the folder had
// changed too shortly before to trust its times.
static SFolderListing *sSeenInSearch(const char *dir)
{
  for (SFolderListing &f : sFolders)
    if (sSearch && f.mbUsed && f.mSearch == sSearch && !strcmp(f.mPath, dir))
      return &f;
  return nullptr;
}

// The up-to-date listing of folder dir, or null when it cannot be read.
static const SFolderListing *sListing(const char *dir)
{
  // Found unchanged already in this search: not looked at again.
  if (SFolderListing *seen = sSeenInSearch(dir)) {
    seen->mLastUse = ++sUseClock;
    return seen;
  }
  struct stat st;
  if (sStatFolder(dir, &st) != 0 || !S_ISDIR(st.st_mode))
    return nullptr;
  SFolderListing *slot = &sFolders[0];
  for (SFolderListing &f : sFolders) {
    if (f.mbUsed && !strcmp(f.mPath, dir)) {
      slot = &f;
      break;
    }
    if (!f.mbUsed || (slot->mbUsed && f.mLastUse < slot->mLastUse))
      slot = &f;
  }
  bool current = slot->mbUsed && !slot->mbRecent && !strcmp(slot->mPath, dir) && sSameFolder(*slot, st);
  if (!current && !sReadListing(*slot, dir, st))
    return nullptr;
  slot->mSearch = sSearch;
  slot->mLastUse = ++sUseClock;
  return slot;
}

// Finds the entry of a listing named part: as written when there is one,
// else the first in name order that equals it without regard to case. 1 when
// found, 0 when not.
static int sFindInListing(const SFolderListing *f, const char *part, char *found, size_t size)
{
  int lo = 0, hi = f->mCount;
  while (lo < hi) {
    int mid = lo + (hi - lo) / 2;
    if (strcasecmp(f->mpSorted[mid], part) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  const char *pick = nullptr;
  for (int i = lo; i < f->mCount && !strcasecmp(f->mpSorted[i], part); i++) {
    if (!pick)
      pick = f->mpSorted[i];
    if (!strcmp(f->mpSorted[i], part)) {
      pick = f->mpSorted[i];
      break;
    }
  }
  if (!pick || strlen(pick) >= size)
    return 0;
  strcpy(found, pick);
  return 1;
}

// The same in folder dir; -1 when the folder cannot be listed.
static int sFindInFolder(const char *dir, const char *part, char *found, size_t size)
{
  const SFolderListing *f = sListing(dir);
  return f ? sFindInListing(f, part, found, size) : -1;
}

// The listing of folder dir when one is kept and its folder is unchanged,
// without reading it again; null otherwise.
static const SFolderListing *sTrustedListing(const char *dir)
{
  if (SFolderListing *seen = sSeenInSearch(dir)) {
    seen->mLastUse = ++sUseClock;
    return seen;
  }
  for (SFolderListing &f : sFolders) {
    if (!f.mbUsed || f.mbRecent || strcmp(f.mPath, dir))
      continue;
    struct stat st;
    if (sStatFolder(dir, &st) != 0 || !S_ISDIR(st.st_mode) || !sSameFolder(f, st))
      return nullptr;
    f.mSearch = sSearch;
    f.mLastUse = ++sUseClock;
    return &f;
  }
  return nullptr;
}

// A folder not listed may lie under a listed one that tells about it: the
// first part below the deepest listed folder is not there in any case
// (AF_Missing), or only in another case, so the folder as written is not
// there (AF_OtherCase). The listing is trusted as sTrustedListing does.
enum EAboveFolder { AF_Unknown, AF_Missing, AF_OtherCase };

static EAboveFolder sAboveFolder(const char *dir)
{
  char prefix[PATH_SIZE];
  size_t len = strlen(dir);
  if (len >= sizeof(prefix))
    return AF_Unknown;
  memcpy(prefix, dir, len + 1);
  for (size_t cut = len; cut-- > 1;) {
    if (prefix[cut] != '/')
      continue;
    prefix[cut] = 0;
    bool kept = false;
    for (const SFolderListing &f : sFolders)
      kept = kept || (f.mbUsed && !strcmp(f.mPath, prefix));
    if (!kept)
      continue;
    const SFolderListing *f = sTrustedListing(prefix);
    if (!f)
      return AF_Unknown;
    const char *part = dir + cut + 1;
    const char *end = strchr(part, '/');
    size_t n = end ? (size_t)(end - part) : strlen(part);
    char first[256], real[256];
    if (n == 0 || n >= sizeof(first))
      return AF_Unknown;
    memcpy(first, part, n);
    first[n] = 0;
    if (!strcmp(first, ".") || !strcmp(first, ".."))
      return AF_Unknown;
    if (!sFindInListing(f, first, real, sizeof(real)))
      return AF_Missing;
    return strcmp(real, first) ? AF_OtherCase : AF_Unknown;
  }
  return AF_Unknown;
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
  // The name's own folder and last part, when the last part is a plain name.
  char dir[PATH_SIZE] = "", real[256];
  char *slash = strrchr(path, '/');
  const char *part = slash ? slash + 1 : path;
  const bool plain = *path && !strstr(path, "//") && *part && strcmp(part, ".") && strcmp(part, "..");
  if (plain && slash) {
    size_t len = slash == path ? 1 : (size_t)(slash - path);
    memcpy(dir, path, len);
    dir[len] = 0;
  }
  bool found = false;
  int inFolder = -1;
  // A level tries each of its names under several extensions: where the
  // folder's listing is kept and the folder unchanged, the listing answers
  // with one look at the folder instead of one at the name and one at it.
  bool answered = false;
  if (plain) {
    if (const SFolderListing *f = sTrustedListing(dir)) {
      inFolder = sFindInListing(f, part, real, sizeof(real));
      found = inFolder > 0 && !strcmp(real, part);
      answered = true;
    }
  }
  // A part above the name's folder missing from its kept listing: no file.
  // Only there in another case: not as written, and its folder not either.
  const EAboveFolder above = !answered && plain && slash ? sAboveFolder(dir) : AF_Unknown;
  if (above == AF_Missing) {
    if (strlen(path) + 1 > size)
      return false;
    strcpy(out, path);
    return false;
  }
  if (above == AF_OtherCase)
    answered = true;
  if (!answered) {
    found = sExists(path);
    // Most names not found as written lie in a folder that is: its listing
    // alone answers, as the walk below would.
    if (!found && plain)
      inFolder = sFindInFolder(dir, part, real, sizeof(real));
  }
  if (!found && inFolder > 0) {
    size_t keep = (size_t)(part - path);
    if (keep + strlen(real) >= PATH_SIZE)
      return false;
    strcpy(path + keep, real);
    found = true;
  }
  if (!found && *path && inFolder < 0) {
    char done[PATH_SIZE] = "";
    const char *p = path;
    if (*p == '/') {
      strcpy(done, "/");
      p++;
    }
    // The walk begins in the deepest folder the name leads to as written:
    // above it every part would be found as written anyway, and the folders
    // there (a busy parent of the data) are not read at all.
    if (!strstr(path, "//"))
      for (char *cut = path + strlen(path); cut > path; cut--) {
        if (*cut != '/')
          continue;
        *cut = 0;
        struct stat st;
        const bool isDir = sSeenInSearch(path) != nullptr ||
                           (sAboveFolder(path) == AF_Unknown && sStatFolder(path, &st) == 0 && S_ISDIR(st.st_mode));
        *cut = '/';
        if (isDir) {
          memcpy(done, path, (size_t)(cut - path) + 1);
          done[cut - path + 1] = 0;
          p = cut + 1;
          break;
        }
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
      char candidate[PATH_SIZE], real[256], dir[PATH_SIZE];
      strcpy(dir, done);
      if (dlen > 1 && dir[dlen - 1] == '/')
        dir[dlen - 1] = 0;
      int in = sFindInFolder(dir, part, real, sizeof(real));
      snprintf(candidate, sizeof(candidate), "%s%s", done, in > 0 ? real : part);
      // A folder that can be searched but not read answers for names as written.
      found = in > 0 || (in < 0 && sExists(candidate));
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

void gfShownPath(const char *path, char *out, size_t size)
{
  if (!out || !size)
    return;
  snprintf(out, size, "%s", path ? path : "");
  for (char *c = out; *c; c++)
    if (*c == '\\')
      *c = '/';
}

FILE *gfOpenRegularFile(const char *path, const char *mode, int *error)
{
  int ignored = 0;
  int &e = error ? *error : ignored;
  struct stat st;
  errno = 0;
  if (!path || stat(path, &st) != 0) {
    e = errno ? errno : ENOENT;
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    e = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return nullptr;
  }
  // Opened without waiting (a pipe's open waits for its writer) and looked
  // at again: the name may have been given to a pipe since.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    e = errno ? errno : EACCES;
    return nullptr;
  }
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    e = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    close(fd);
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  FILE *file = fdopen(fd, mode);
  if (!file) {
    e = errno ? errno : EINVAL;
    close(fd);
  }
  return file;
}
