/*
 * Checks a host program's data folder and level name before the package sees them, printing the
 * fault to standard error and returning an exit status, 0 when there is nothing to report. The
 * level check tests the text of the name first and asks the disk last, so a path gets a message
 * about naming rather than about a missing file. Its folder comes from the host's search paths, so
 * those must be set beforehand.
 */
#include "LevelName.h"
#include "FileNames.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>

const char *gfNotAFile(const struct stat &st)
{
  return S_ISREG(st.st_mode) ? nullptr : gfFileKind(st.st_mode);
}

int gfCheckDataFolder(const std::string &data, const char *program)
{
  struct stat st;
  errno = 0;
  if (stat(data.c_str(), &st) != 0) {
    // A failed stat that left errno at 0 counts as a missing folder. ENOTDIR, where a parent in
    // the path is a file, gets the same message.
    int error = errno ? errno : ENOENT;
    if (error == ENOENT || error == ENOTDIR)
      fprintf(stderr, "%s: data folder '%s' does not exist\n", program, data.c_str());
    else
      fprintf(stderr, "%s: data folder '%s': %s\n", program, data.c_str(), strerror(error));
    return 2;
  }
  if (!S_ISDIR(st.st_mode)) {
    const char *what = gfNotAFile(st);
    // gfNotAFile gives null for a regular file, which must not reach %s.
    fprintf(stderr, "%s: data folder '%s' is not a folder: %s\n", program, data.c_str(), what ? what : "a regular file");
    return 2;
  }
  return 0;
}

namespace
{
bool sIsAbsolute(const std::string &path)
{
  // Backslashes and drive letters count on every platform, so "C:a.dlv" is refused too. The cast
  // keeps isalpha defined for bytes above 127.
  return !path.empty() && (path[0] == '/' || path[0] == '\\' ||
                           (path.size() > 1 && isalpha((unsigned char)path[0]) && path[1] == ':'));
}

// A ".." component, between either slash, leads out of the Levels folder.
bool sLeavesFolder(const std::string &path)
{
  // Whole components are compared: "a/../b" is caught at start 2, end 4, while "a..b" passes.
  for (size_t start = 0; start <= path.size();) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string::npos)
      end = path.size();
    if (end - start == 2 && path.compare(start, 2, "..") == 0)
      return true;
    start = end + 1;
  }
  return false;
}

// For a path to a file in some data's Levels folder: the options that name
// it, else nothing.
std::string sLevelHint(const std::string &path)
{
  size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos || slash == 0)
    return "";
  std::string folder = path.substr(0, slash);
  size_t up = folder.find_last_of("/\\");
  std::string leaf = up == std::string::npos ? folder : folder.substr(up + 1);
  if (strcasecmp(leaf.c_str(), "Levels"))
    return "";
  // "/x/Levels/a.dlv" gives data "/x", "Levels/a.dlv" gives ".", and "/Levels/a.dlv" keeps the
  // root "/".
  std::string data = up == std::string::npos ? "." : up == 0 ? folder.substr(0, 1) : folder.substr(0, up);
  return "; for that file give --data " + data + " --level " + path.substr(slash + 1);
}
} // namespace

// The Levels search path joins the name onto the data's Levels folder: a
// path of the user's own is no level name.
int gfCheckLevelName(CHost &host, const std::string &name, const char *program, const char *without)
{
  SHostSearchPath *levels = host.mPaths.mfFind("LevelsPath");
  const std::string folder = levels && !levels->mFolders.empty() ? levels->mFolders[0] : "Levels";
  if (sIsAbsolute(name)) {
    fprintf(stderr,
            "%s: --level %s: a level is named inside the data's Levels folder (%s), not by a path%s\n",
            program, name.c_str(), folder.c_str(), sLevelHint(name).c_str());
    return 2;
  }
  if (sLeavesFolder(name)) {
    fprintf(stderr, "%s: --level %s: a level is named inside the data's Levels folder (%s), not by a path out of it\n",
            program, name.c_str(), folder.c_str());
    return 2;
  }
  // At least one character must precede the extension: "a.dlv" passes, ".dlv" does not.
  if (name.size() < 5 || strcasecmp(name.c_str() + name.size() - 4, ".dlv")) {
    fprintf(stderr, "%s: --level %s: a level is a .dlv file in the data's Levels folder (%s)%s\n", program,
            name.c_str(), folder.c_str(), without);
    return 2;
  }
  char path[KOR_MAX_PATH];
  host.mPaths.mfResolvePath(name.c_str(), host.mInfo.mLevelsPath, path);
  struct stat st;
  if (stat(path, &st) != 0) {
    // Only a name with a slash is tried from the working folder; a bare name that is missing
    // returns 0. This stat overwrites st, which is harmless as both ways out of the branch return.
    bool here = name.find_first_of("/\\") != std::string::npos && stat(name.c_str(), &st) == 0;
    if (!here)
      return 0;
    fprintf(stderr,
            "%s: --level %s: no such level in %s; a level is named inside the data's Levels folder, not by a "
            "path from the working folder%s\n",
            program, name.c_str(), folder.c_str(), sLevelHint(name).c_str());
    return 2;
  }
  if (const char *what = gfNotAFile(st)) {
    fprintf(stderr, "%s: the level %s: %s is not a regular file: %s\n", program, name.c_str(), path, what);
    return 1;
  }
  return 0;
}
