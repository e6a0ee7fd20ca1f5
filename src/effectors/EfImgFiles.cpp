// A sequence made of every image in a folder: "%TexturesPath%" (and the
// models and system paths) lists the folder the effector's own name lies in
// under that search path; any other text names the folder itself.
#include <cstring>
#include <strings.h>

#include "EfCompiler.h"
#include "ImageFile.h"
#include "Platform.h"

namespace {

// A folder named by script text stays below the search paths: no absolute
// paths, drives or parent steps.
bool sSafeFolder(const char *path)
{
  if (path[0] == '\\' || path[0] == '/' || strchr(path, ':'))
    return false;
  const char *p = path;
  while (*p) {
    const char *end = p + strcspn(p, "\\/");
    if (end - p == 2 && p[0] == '.' && p[1] == '.')
      return false;
    p = *end ? end + 1 : end;
  }
  return true;
}

TSearchPath sSearchPath(const char *token)
{
  if (!strcasecmp(token, "ModelsPath"))
    return gSystemInfo.mModelsPath;
  if (!strcasecmp(token, "TexturesPath"))
    return gSystemInfo.mTexturesPath;
  if (!strcasecmp(token, "SystemPath"))
    return gSystemInfo.mSystemPath;
  return nullptr;
}

} // namespace

int CEffector::mfReadAllImgFiles(SEffector *ef, STexLayer *, STexSequence *seq, const char *maps)
{
  KOR_GUARD
  if (!ef || !seq || !maps)
    return 0;
  char path[KOR_MAX_PATH];
  bool addStar = true;
  // The first part between '%' characters.
  const char *start = maps + strspn(maps, "%");
  size_t len = strcspn(start, "%");
  if (len == 0) {
    if (!gfEfCopyBounded(path, KOR_MAX_PATH - 1, maps))
      return 0;
    addStar = false;
  } else {
    char token[KOR_MAX_PATH];
    if (len >= sizeof(token))
      return 0;
    memcpy(token, start, len);
    token[len] = 0;
    TSearchPath sp = sSearchPath(token);
    if (sp && gSystemInfo.mPathResolver) {
      char resolved[KOR_MAX_PATH] = "";
      gSystemInfo.mPathResolver->mfResolvePath(ef->mName, sp, resolved);
      resolved[KOR_MAX_PATH - 1] = 0;
      memcpy(path, resolved, sizeof(path));
    } else {
      if (!sSafeFolder(token)) {
        EF_LOG(3, "Sequence folder '%s' in Effector '%s' is outside the search paths (Skipping)\n", token, ef->mName);
        return 0;
      }
      memcpy(path, token, len + 1);
    }
  }
  for (char *p = path; *p; p++)
    if (*p == '/')
      *p = '\\';
  // Drive, folder (up to its last separator) and the rest.
  size_t drive = (path[0] && path[1] == ':') ? 2 : 0;
  const char *slash = strrchr(path + drive, '\\');
  size_t folderEnd = slash ? (size_t)(slash - path) + 1 : drive;
  char search[KOR_MAX_PATH + 4];
  if (addStar) {
    size_t n = folderEnd - drive;
    memcpy(search, path + drive, n);
    memcpy(search + n, "*.*", 4);
  } else {
    memcpy(search, path + drive, strlen(path + drive) + 1);
  }

  _finddata_t found;
  intptr_t handle = _findfirst(search, &found);
  if (handle == -1)
    return 0;
  int count = 0;
  STexPic *last = nullptr;
  do {
    if ((found.attrib & _A_SUBDIR) || found.name[0] == '.')
      continue;
    char full[KOR_MAX_PATH * 2];
    size_t nameLen = strnlen(found.name, sizeof(found.name) - 1);
    if (folderEnd + nameLen >= sizeof(full))
      continue;
    memcpy(full, path, folderEnd);
    memcpy(full + folderEnd, found.name, nameLen);
    full[folderEnd + nameLen] = 0;
    gImageError = 0;
    CImageFile *image = gfImageLoad(full);
    if (!image)
      continue;
    if (gImageError != 0 || !image->mFormat) {
      delete image;
      continue;
    }
    STexPic *tex = gEfCompilerOps.mpfnTextureFromImage
                       ? gEfCompilerOps.mpfnTextureFromImage(image, full, "AllImages", 3, 0, 0)
                       : nullptr;
    if (!gEfCompilerOps.mpfnTextureFromImage)
      delete image;
    if (!tex)
      continue;
    if (last)
      last->mpNextFrame = tex;
    else
      seq->mpFirstFrame = tex;
    // The chain ends here until a further frame comes, so no link from an
    // earlier sequence of the same texture survives.
    tex->mpNextFrame = nullptr;
    last = tex;
    count++;
  } while (_findnext(handle, &found) == 0);
  _findclose(handle);
  return count;
  KOR_UNGUARD("CEffector::mfReadAllImgFiles")
}
