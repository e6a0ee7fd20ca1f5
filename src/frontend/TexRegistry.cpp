// Name lookup shared by the texture managers (see TexRegistry.h).
#include "TexRegistry.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <strings.h>

#include "HostMemory.h"
#include "ImageFile.h"
#include "ConsoleVars.h"
#include "FileNames.h"
#include "PathUtils.h"
#include "Quantize.h"
#include "ResFile.h"
#include "TexImage.h"

namespace
{
void sError(const char *format, const char *arg)
{
  if (gSystemInfo.mLog)
    gSystemInfo.mLog->mfError(format, arg);
}

// A requested name normalised (extension cut, '/' made '\') and split at its
// first '\' into the pack (directory) part and the entry part.
struct STexName
{
  char mFull[TEX_NAME_ROOM];
  char mPack[TEX_NAME_ROOM];
  const char *mEntry; // inside mFull
};

void sSplitName(const char *name, STexName &out)
{
  char stripped[TEX_NAME_ROOM];
  gfStripExtension(name, stripped);
  gfConvertToDosPath(out.mFull, stripped);
  out.mPack[0] = 0;
  out.mEntry = out.mFull;
  if (const char *sep = strchr(out.mFull, '\\')) {
    size_t n = (size_t)(sep - out.mFull);
    memcpy(out.mPack, out.mFull, n);
    out.mPack[n] = 0;
    out.mEntry = sep + 1;
  }
}

void sPackPath(const char *pack, char *packPath)
{
  packPath[0] = 0;
  if (!pack[0] || !gSystemInfo.mPathResolver)
    return;
  char file[TEX_NAME_ROOM + 8];
  gfCopyTexField(file, sizeof(file), pack);
  gfAddExtension(file, ".dtx");
  char resolved[KOR_MAX_PATH] = "";
  gSystemInfo.mPathResolver->mfResolvePath(file, gSystemInfo.mTexturesPath, resolved);
  resolved[KOR_MAX_PATH - 1] = 0;
  gfConvertToDosPath(packPath, resolved, KOR_MAX_PATH);
}

// Where a request lands: a record loaded under that name and type (*found),
// or the slot to fill, which may be a named record not loaded yet; -1 when
// the table is full (reported). number is -1 or a slot of the table.
// Messages name the whole normalised name; the table compares what a
// record's field holds.
int sFindSlot(const char *full, int number, int type, const char *owner, STexPic **found)
{
  *found = nullptr;
  char key[sizeof(STexPic::mFullName)];
  gfCopyTexField(key, sizeof(key), full);
  int count = gNumTexPics < 0 ? 0 : gNumTexPics > MAX_TEXPICS ? MAX_TEXPICS : gNumTexPics;
  if (number >= 0) {
    STexPic *t = gTexPics[number];
    if (!t || !t->mbLoaded) {
      if (gNumTexPics < number)
        gNumTexPics = number;
      return number;
    }
    if (!strcasecmp(t->mFullName, key)) {
      *found = t;
      return number;
    }
    sError("Error custom texture definition for '%s'\n", full);
  }
  for (int i = 0; i < count; i++) {
    STexPic *t = gTexPics[i];
    if (!t || strcasecmp(t->mFullName, key))
      continue;
    if (!t->mbLoaded)
      return i;
    if (t->mPicType == type) {
      *found = t;
      return i;
    }
  }
  int slot = 0;
  while (slot < count && gTexPics[slot] && (gTexPics[slot]->mbLoaded || (gTexPics[slot]->mTexFlags & FT_DEFAULT)))
    slot++;
  if (slot >= MAX_TEXPICS) {
    sError("%s: too many textures", owner);
    return -1;
  }
  return slot;
}
} // namespace

STexPic *gfTexInfoForName(const char *name, int number, int type, char *packPath, const STexLookup &manager)
{
  if (!name) {
    sError("%s: NULL name", manager.mName);
    return nullptr;
  }
  STexName n;
  sSplitName(name, n);
  if (CV_r_LogUsedTextures.mVarInt)
    gfLogUsedTexture(name);
  if (packPath) {
    sPackPath(n.mPack, packPath);
    gfTexPackSearchStart();
  }

  if (number >= MAX_TEXPICS) {
    // The number came from a script or the host: the table has no such slot.
    sError("Error texture number for '%s'\n", n.mFull);
    if (!manager.mbBadNumberSearches)
      return nullptr;
    number = -1;
  }
  STexPic *found = nullptr;
  int slot = sFindSlot(n.mFull, number, type, manager.mName, &found);
  if (found)
    return found;
  if (slot < 0)
    return manager.mbFullGivesSlotZero ? gTexPics[0] : nullptr;
  STexPic *pic = gTexPics[slot];
  if (!pic) {
    pic = manager.mpfnNewRecord();
    if (!pic)
      return nullptr;
    gTexPics[slot] = pic;
  }
  gfCopyTexField(pic->mBaseName, sizeof(pic->mBaseName), n.mEntry);
  gfCopyTexField(pic->mFullName, sizeof(pic->mFullName), n.mFull);
  gfCopyTexField(pic->mPackName, sizeof(pic->mPackName), n.mPack);
  pic->mNumber = slot;
  pic->mbLoaded = 0;
  pic->mPicType = type;
  if (manager.mpfnFilled)
    manager.mpfnFilled(pic);
  return pic;
}

namespace
{
// The pack of the current search that would not open, and the system's
// error number; the packs already named as not opening.
// Fixed room: the table outlives any one host's memory ledger.
enum { TOLD_PACKS = 16 };
char sUnopenedPack[KOR_MAX_PATH];
int sUnopenedError;
char sToldPacks[TOLD_PACKS][KOR_MAX_PATH];
int sNumToldPacks;
} // namespace

const char *gpTexLevelName;

void gfTexPackSearchStart() { sUnopenedPack[0] = 0; }

void gfTexForgetToldPacks()
{
  sNumToldPacks = 0;
  sUnopenedPack[0] = 0;
}

// The pack reader's reason with the pack's path in it as the system writes
// it (the reader names the pack as the texture manager joined it).
static void sShownReason(const char *reason, const char *pack, char *out, size_t size)
{
  char shown[KOR_MAX_PATH];
  gfShownPath(pack, shown, sizeof(shown));
  const char *at = *pack ? strstr(reason, pack) : nullptr;
  if (at)
    snprintf(out, size, "%.*s%s%s", (int)(at - reason), reason, shown, at + strlen(pack));
  else
    snprintf(out, size, "%s", reason);
}

void gfTexReportUnopenedPack(const CResFile &pack)
{
  if (pack.mOpenFailure == RO_CantOpen) {
    snprintf(sUnopenedPack, sizeof(sUnopenedPack), "%s", pack.mfGetPath());
    sUnopenedError = pack.mSysError;
  }
  // Every texture of the pack tries it in turn: the first says why.
  if (pack.mOpenFailure != RO_Damaged || pack.mfDamagedOpens() != 1 || !gSystemInfo.mLog)
    return;
  char shown[KOR_MAX_PATH], reason[KOR_MAX_PATH + 300];
  gfShownPath(pack.mfGetPath(), shown, sizeof(shown));
  sShownReason(pack.mfGetError() ? pack.mfGetError() : "unreadable", pack.mfGetPath(), reason,
               sizeof(reason));
  gSystemInfo.mLog->mfError("Texture pack '%s' damaged: %s", shown, reason);
}

// Whether name was told already; told now when not (past the room, a name
// may be told again: never left unsaid).
static bool sToldBefore(const char *name)
{
  for (int i = 0; i < sNumToldPacks; i++)
    if (!strcasecmp(sToldPacks[i], name))
      return true;
  if (sNumToldPacks < TOLD_PACKS)
    snprintf(sToldPacks[sNumToldPacks++], sizeof(sToldPacks[0]), "%s", name);
  return false;
}

// A pack's folder that cannot be read hides every pack and picture in it:
// the folder is named once, with the system's reason, and not its packs.
static bool sFolderUnreadable(const char *shownPack)
{
  char folder[KOR_MAX_PATH];
  snprintf(folder, sizeof(folder), "%s", shownPack);
  char *slash = strrchr(folder, '/');
  if (!slash || slash == folder)
    return false;
  *slash = 0;
  char real[KOR_MAX_PATH];
  if (!gfResolveFileName(folder, real, sizeof(real)))
    return false;
  errno = 0;
  DIR *d = opendir(real);
  int error = errno;
  if (d) {
    closedir(d);
    return false;
  }
  if (error == ENOENT || error == ENOTDIR || !error)
    return false;
  if (!sToldBefore(real))
    gSystemInfo.mLog->mfError("Texture folder '%s' cannot be read: %s", real, strerror(error));
  return true;
}

// A texture of the level that found no picture after its pack would not
// open: the pack is named once, with the system's reason.
static void sReportLevelPack(const char *fullName)
{
  if (!gpTexLevelName || !sUnopenedPack[0] || !gSystemInfo.mLog)
    return;
  STexName level;
  sSplitName(gpTexLevelName, level);
  if (strcasecmp(level.mFull, fullName))
    return;
  char shown[KOR_MAX_PATH], real[KOR_MAX_PATH], why[KOR_MAX_PATH];
  gfShownPath(sUnopenedPack, shown, sizeof(shown));
  if (sFolderUnreadable(shown) || sToldBefore(sUnopenedPack))
    return;
  if (!gfResolveFileName(sUnopenedPack, real, sizeof(real)))
    snprintf(real, sizeof(real), "%s", shown);
  gfOpenFailureText(real, sUnopenedError, why, sizeof(why));
  if (sUnopenedError == ENOENT || sUnopenedError == ENOTDIR || !sUnopenedError)
    gSystemInfo.mLog->mfError("Texture pack '%s' not found: the level's textures named from it did not load",
                              shown);
  else
    gSystemInfo.mLog->mfError("Texture pack '%s' %s", shown, why);
}

namespace
{
// The first loose file of the current search that was there but bad.
char sLooseDamage[KOR_MAX_PATH + 300];
}

namespace
{
void sLooseNote(const char *path)
{
  if (sLooseDamage[0] || gImageError == IMGE_None)
    return;
  snprintf(sLooseDamage, sizeof(sLooseDamage), "%s: %s", path ? path : "",
           gImageErrorText[0] ? gImageErrorText : "cannot be decoded");
}

bool sUsableImage(const CImageFile *image, bool takeDXT)
{
  if (!image || gImageError != IMGE_None || image->mFormat == EIF_Unknown)
    return false;
  bool dxt = image->mFormat == EIF_DXT1 || image->mFormat == EIF_DXT3 || image->mFormat == EIF_DXT5;
  return !dxt || takeDXT;
}
} // namespace

STexPic *gfTexLoadImageFile(const char *fullName, uint32_t flags, int bindFlags, int type, bool takeDXT,
                            TTexFromImage fromImage)
{
  static const char *const kExtensions[] = {".dds", ".jpg", ".jpeg", ".tif", ".tiff",
                                            ".png", ".tga", ".pcx",  ".gif", ".bmp"};
  if (!fullName || !fromImage)
    return nullptr;
  char base[KOR_MAX_PATH] = "";
  if (gSystemInfo.mPathResolver)
    gSystemInfo.mPathResolver->mfResolvePath(fullName, gSystemInfo.mTexturesPath, base);
  else
    gfCopyTexField(base, sizeof(base), fullName);
  base[KOR_MAX_PATH - 1] = 0;
  sLooseDamage[0] = 0;
  // One look at the folder for all the extensions tried.
  CFileSearch search;
  for (const char *ext : kExtensions) {
    char path[KOR_MAX_PATH + 8];
    snprintf(path, sizeof(path), "%s%s", base, ext);
    gImageError = IMGE_None;
    CImageFile *image = gfImageLoad(path);
    sLooseNote(path);
    STexPic *t = nullptr;
    if (sUsableImage(image, takeDXT))
      t = fromImage(image, fullName, "AllImages", flags, bindFlags, type);
    delete image;
    if (t)
      return t;
  }
  return nullptr;
}

void gfTexReportNotFound(const char *fullName)
{
  if (!gSystemInfo.mLog)
    return;
  if (!sLooseDamage[0])
    sReportLevelPack(fullName);
  if (sLooseDamage[0])
    gSystemInfo.mLog->mfError("Texture '%s' damaged: %s", fullName, sLooseDamage);
  else
    gSystemInfo.mLog->mfLog(3, "Texture '%s' not found\n", fullName);
  sLooseDamage[0] = 0;
}

// A member that is there and did not read: the pack, the member and the
// pack reader's reason, as nothing else shows why its texture is missing.
static void sReportMember(CResFile &pack, int index, const char *why, bool readerSays)
{
  const SResDirEntry *e = pack.mfEntry(index);
  if (!e || !gSystemInfo.mLog)
    return;
  char shown[KOR_MAX_PATH], reason[KOR_MAX_PATH + 300];
  gfShownPath(pack.mfGetPath(), shown, sizeof(shown));
  sShownReason(readerSays && pack.mfGetError() ? pack.mfGetError() : why, pack.mfGetPath(), reason,
               sizeof(reason));
  gSystemInfo.mLog->mfError("Texture pack '%s': its member <%s> does not read: %s", shown, e->mName, reason);
}

void gfTexReportBadEntry(CResFile &pack, const char *member, const uint8_t *data, int length)
{
  if (!gSystemInfo.mLog)
    return;
  char shown[KOR_MAX_PATH], why[160];
  gfShownPath(pack.mfGetPath(), shown, sizeof(shown));
  STexPackHeader h;
  if (!gfReadTexPackHeader(data, length, h))
    snprintf(why, sizeof(why), "it holds %d bytes, less than a texture's %d-byte header", length,
             (int)TEX_PACK_HEADER);
  else
    snprintf(why, sizeof(why), "its %d x %d picture of format %d from byte %d does not fit its %d bytes",
             h.mWidth, h.mHeight, h.mFormat, h.mDataOffset, length);
  gSystemInfo.mLog->mfError("Texture pack '%s': its member <%s> is damaged: %s", shown, member, why);
}

uint8_t *gfTexReadMember(CResFile &pack, int index, int *length)
{
  *length = 0;
  if (index < 0)
    return nullptr;
  int n = pack.mfFileUnpackedLength(index);
  if (n <= 0) {
    sReportMember(pack, index, n ? "its size cannot be read" : "it holds no bytes", false);
    return nullptr;
  }
  uint8_t *data = (uint8_t *)gfHostAlloc((size_t)n, "malloc");
  if (!data)
    return nullptr;
  if (pack.mfFileRead(index, data, n) != n) {
    sReportMember(pack, index, "it cannot be read", true);
    gfHostFree(data);
    return nullptr;
  }
  *length = n;
  return data;
}

bool gfTexQuantise(int format, const uint8_t *pixels, int w, int h, uint8_t *palette, uint8_t **indices)
{
  *indices = nullptr;
  uint32_t *rgba = gfTexToUploadOrder(format, pixels, nullptr, w, h, false, false, nullptr);
  if (!rgba)
    return false;
  uint8_t *used = nullptr;
  int colours = 256;
  gfQuantize(rgba, w * h, w, indices, &used, &colours, CV_r_QuantizeDither.mVarInt);
  gfHostFree(rgba);
  bool ok = *indices && used && colours >= 0 && colours <= 256;
  if (ok) {
    memset(palette, 0, TEX_PALETTE_BYTES);
    memcpy(palette, used, (size_t)colours * 4);
    for (int i = 0; i < 256; i++)
      palette[4 * i + 3] = 255;
  } else {
    delete[] *indices;
    *indices = nullptr;
  }
  delete[] used;
  return ok;
}
