// Effector script files: finding the ".des" files of the common and the
// hardware tree, reading them whole, indexing their ".Effector" blocks by
// name, and handing out a block's text or a file's list of names.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <strings.h>

#include "Effector.h"
#include "FileNames.h"
#include "PathUtils.h"
#include "Platform.h"
#include "Render3D.h"
#include "Script.h"

enum { EF_PATH_SIZE = 1024, MAX_SCAN_DEPTH = 32 };

// The outer keywords of a script file, in matching order.
static const SKeywordDesc sOuterKeywords[] = {
    {1, ".StartScript"}, {2, ".EndScript"}, {3, ".Effector"}, {4, "Version"}, {0, nullptr}};
enum { KW_START = 1, KW_END_SCRIPT = 2, KW_EFFECTOR = 3, KW_VERSION = 4 };

// Length of the pass's root folder, which stored file names leave out.
static size_t sRootLength;
// Each pass's root, which messages put back before a file's name, and the
// files whose faults were told.
static char sRoots[2][EF_PATH_SIZE];
static bool sFaultTold[2][MAX_EF_FILES];
// Depth of the folder walk; folder loops (links) end here.
static int sScanDepth;

static char *sCopyText(const char *text, const char *tag)
{
  size_t n = strlen(text);
  char *p = (char *)gfAllocTagged(n + 1, tag);
  if (p)
    memcpy(p, text, n + 1);
  return p;
}

void CEffector::mfFreePass(int pass)
{
  if (pass < 0 || pass > 1)
    return;
  for (int i = 0; i < MAX_EF_FILES; i++) {
    gfHostFree(mFileNames[pass][i]);
    mFileNames[pass][i] = nullptr;
    gfHostFree(mFileTexts[pass][i]);
    mFileTexts[pass][i] = nullptr;
  }
  mNumFiles[pass] = 0;
  sRoots[pass][0] = 0;
  memset(sFaultTold[pass], 0, sizeof(sFaultTold[pass]));
  if (TMap *index = mScriptIndex[pass]) {
    TPair *pairs = (TPair *)index->Pairs.Data;
    for (int i = 0; i < index->Pairs.ArrayNum; i++) {
      SEfScriptEntry *e = (SEfScriptEntry *)pairs[i].Value;
      while (e) {
        SEfScriptEntry *next = e->mpNext;
        gfHostFree(e);
        e = next;
      }
    }
    index->~TMap();
    gfHostFree(index);
    mScriptIndex[pass] = nullptr;
  }
}

// Reads one script file whole into slot count of the current pass; false when
// it is empty or cannot be read.
static bool sLoadFile(const char *path, int count)
{
  char real[EF_PATH_SIZE];
  if (!gfResolveFileName(path, real, sizeof(real)))
    return false;
  // A pipe or a device among the scripts is named and never waited on.
  int error = 0;
  FILE *f = gfOpenRegular(real, &error);
  if (!f) {
    char why[256];
    gfOpenFailureText(real, error, why, sizeof(why));
    gSystemInfo.mLog->mfError("Effector script '%s' %s", real, why);
    return false;
  }
  long length = -1;
  if (fseek(f, 0, SEEK_END) == 0)
    length = ftell(f);
  if (length == 0 || fseek(f, 0, SEEK_SET) != 0) {
    // Passed over; its effectors, if it was to hold any, take defaults.
    if (length == 0)
      gSystemInfo.mLog->mfError("Effector script '%s' is empty", real);
    fclose(f);
    return false;
  }
  char *text = nullptr;
  if (length > 0 && length < 0x7FFFFFFFL)
    text = (char *)gfAllocTagged((size_t)length + 1, "malloc");
  if (!text) {
    gSystemInfo.mLog->mfError("Can't allocate %d bytes for effector file '%s'\n",
                              length > 0 && length < 0x7FFFFFFFL ? (int)length + 1 : -1, path);
    fclose(f);
    return false;
  }
  size_t got = fread(text, 1, (size_t)length, f);
  fclose(f);
  text[got] = 0;
  const char *relative = strlen(path) >= sRootLength ? path + sRootLength : path;
  char *name = sCopyText(relative, "malloc");
  if (!name) {
    gfHostFree(text);
    return false;
  }
  int pass = CEffector::mCurPass;
  CEffector::mFileNames[pass][count] = name;
  CEffector::mFileTexts[pass][count] = text;
  return true;
}

static bool sIsScriptName(const char *path)
{
  size_t n = strlen(path);
  return n >= 5 && !strcasecmp(path + n - 4, ".des");
}

int CEffector::mfScanDir(const char *folder, int count)
{
  if (count >= MAX_EF_FILES)
    return MAX_EF_FILES;
  if (!folder || sScanDepth >= MAX_SCAN_DEPTH)
    return count;
  char pattern[EF_PATH_SIZE];
  if (snprintf(pattern, sizeof(pattern), "%s*.*", folder) >= (int)sizeof(pattern))
    return count;
  for (char *c = pattern; *c; c++)
    if (*c == '/')
      *c = '\\';
  _finddata_t fd;
  errno = 0;
  intptr_t h = _findfirst(pattern, &fd);
  if (h == -1) {
    // An empty or missing folder holds no scripts; one that cannot be read
    // hides them, which nothing else would show.
    int error = errno;
    if (error && error != ENOENT && error != ENOTDIR) {
      char shown[EF_PATH_SIZE];
      snprintf(shown, sizeof(shown), "%s", folder);
      size_t n = strlen(shown);
      if (n > 1 && shown[n - 1] == '/')
        shown[n - 1] = 0;
      gSystemInfo.mLog->mfError("Effector folder '%s' cannot be read: %s", shown, strerror(error));
    }
    return count;
  }
  sScanDepth++;
  do {
    // Links to folders are not followed: a link back up the tree would
    // load the same files again and again.
    if (fd.name[0] == '.' || (fd.attrib & _A_LINK))
      continue;
    char full[EF_PATH_SIZE];
    bool sub = (fd.attrib & _A_SUBDIR) != 0;
    if (snprintf(full, sizeof(full), sub ? "%s%s/" : "%s%s", folder, fd.name) >= (int)sizeof(full))
      continue;
    if (sub) {
      count = mfScanDir(full, count);
      if (count >= MAX_EF_FILES)
        break;
    } else if (sIsScriptName(full) && sLoadFile(full, count)) {
      if (++count >= MAX_EF_FILES)
        break;
    }
  } while (_findnext(h, &fd) == 0);
  sScanDepth--;
  _findclose(h);
  return count;
}

void CEffector::mfLoadAll(int pass)
{
  if (pass < 0 || pass > 1)
    return;
  // A reload gives back what the last load of this pass held.
  mfFreePass(pass);
  mCurPass = pass;
  const char *searchPath = pass == 0 ? gSystemInfo.mEffectorsPath : gSystemInfo.mHWEffectorsPath;
  char root[EF_PATH_SIZE] = "";
  char resolved[KOR_MAX_PATH] = "";
  if (gSystemInfo.mPathResolver && searchPath)
    gSystemInfo.mPathResolver->mfResolvePath("", (TSearchPath)searchPath, resolved);
  // A resolver that knows no such search path gives nothing: the host's
  // field is then the folder itself.
  snprintf(root, sizeof(root), "%s", *resolved ? resolved : searchPath ? searchPath : "");
  for (char *c = root; *c; c++)
    if (*c == '\\')
      *c = '/';
  size_t n = strlen(root);
  if (n == 0) {
    gSystemInfo.mLog->mfLog(4, "Effectors couldn't be found (assume defaults)\n\n");
    return;
  }
  if (root[n - 1] != '/' && n + 1 < sizeof(root)) {
    root[n++] = '/';
    root[n] = 0;
  }
  sRootLength = n;
  snprintf(sRoots[pass], sizeof(sRoots[pass]), "%s", root);
  char folder[EF_PATH_SIZE];
  snprintf(folder, sizeof(folder), "%s", root);
  if (pass == 1) {
    int type = gRenderer ? gRenderer->mfGetRenderType() : 0;
    int features = gRenderer ? gRenderer->mFeatures : 0;
    const char *device = type == RENDER_OPENGL ? "OpenGL/" : type == RENDER_D3D ? "Direct3D/" : "";
    const char *hw = (features & RFT_HW_GF2) ? "GF2/" : (features & RFT_HW_GF3) ? "GF3/" : nullptr;
    // Without a known hardware class there is no tree to scan.
    if (!hw)
      return;
    snprintf(folder, sizeof(folder), "%s%s%s", root, device, hw);
    gSystemInfo.mLog->mfLog(4, "\n  Load all hardware effectors (scanning directory '%s')...\n", folder);
  } else {
    gSystemInfo.mLog->mfLog(4, "\n  Load all common effectors (scanning directory '%s')...\n", root);
  }

  sScanDepth = 0;
  int count = mfScanDir(folder, 0);
  if (count == 0) {
    gSystemInfo.mLog->mfLog(4, "Effectors couldn't be found (assume defaults)\n\n");
    return;
  }
  if (count == MAX_EF_FILES)
    gSystemInfo.mLog->mfLog(4, "MAX_EF_FILES were hit (skipping)\n");
  gSystemInfo.mLog->mfLog(4, "  %d Effector files found.\n\n", count);
  mNumFiles[pass] = count;

  void *block = gfAllocZero(sizeof(TMap), "new");
  if (!block)
    return;
  mScriptIndex[pass] = new (block) TMap();
  for (int i = 0; i < count; i++) {
    char *text = mFileTexts[pass][i];
    if (!text)
      continue;
    // The tokenizer writes terminators into what it reads; the stored text
    // is put back afterwards so that the recorded offsets hold for it.
    char *saved = sCopyText(text, "malloc");
    if (!saved)
      continue;
    const char *outerFault = gpScriptFirstFault;
    gpScriptFirstFault = nullptr;
    mfScanScript(text, i);
    const char *fault = gpScriptFirstFault;
    gpScriptFirstFault = outerFault;
    memcpy(text, saved, strlen(saved) + 1);
    gfHostFree(saved);
    if (fault)
      mfReportScriptFault(pass, i, (long)(fault - text));
  }
}

// Reads the outer keywords of a script text and calls onEffector for each
// named block; false when the version line stops the file.
template <class F> static bool sWalkScript(char *text, F onEffector)
{
  char *cursor = text;
  bool started = false;
  for (;;) {
    char *name = nullptr, *value = nullptr;
    int id = gfGetKeyword(&cursor, sOuterKeywords, &name, &value);
    if (id == KW_END)
      return true;
    if (id <= 0)
      continue;
    if (!started) {
      started = id == KW_START;
      continue;
    }
    switch (id) {
    case KW_VERSION: {
      float version = gfGetFloat(value);
      if (version != 1.0f) {
        gSystemInfo.mLog->mfLog(3, "Effector Script version (%f) must be %f\n", (double)version, 1.0);
        return false;
      }
      break;
    }
    case KW_END_SCRIPT:
      return true;
    case KW_EFFECTOR:
      if (name && value)
        onEffector(name, value);
      break;
    default:
      break;
    }
  }
}

static uint32_t sKey(const CName &name) { return gfNameHash(name.mfGetName()) & 0x1fff; }

void CEffector::mfScanScript(char *text, int file)
{
  int pass = mCurPass;
  TMap *index = pass >= 0 && pass <= 1 ? mScriptIndex[pass] : nullptr;
  if (!text || !index)
    return;
  sWalkScript(text, [&](char *name, char *body) {
    CName n(name, 1);
    if (n.mNameIndex == 0) {
      // "None" and the empty name are the name table's reserved entry: such a
      // block could never be found again.
      gSystemInfo.mLog->mfLog(3, "Effector '%s' has a reserved name (skipping)\n", name);
      return;
    }
    uint32_t key = sKey(n);
    SEfScriptEntry *head = (SEfScriptEntry *)index->FindRef(key);
    SEfScriptEntry *last = nullptr;
    for (SEfScriptEntry *e = head; e; e = e->mpNext) {
      if (e->mName.mNameIndex == n.mNameIndex) {
        gSystemInfo.mLog->mfLog(3, "Effector '%s' is duplicated\n", name);
        return;
      }
      last = e;
    }
    SEfScriptEntry *entry = (SEfScriptEntry *)gfAllocZero(sizeof(SEfScriptEntry), "new");
    if (!entry)
      return;
    entry->mName = n;
    entry->mFile = file;
    entry->mOffset = (int32_t)(body - text);
    entry->mLength = (int32_t)strlen(body);
    entry->mpNext = nullptr;
    if (last)
      last->mpNext = entry;
    else if (!index->Set(key, (uintptr_t)entry))
      gfHostFree(entry);
  });
}

char *CEffector::mfGetScript(const char *name, SEfScriptPlace *place)
{
  int pass = mCurPass;
  if (!name || pass < 0 || pass > 1 || !mScriptIndex[pass])
    return nullptr;
  CName n(name, 0);
  if (n.mNameIndex == 0)
    return nullptr;
  for (SEfScriptEntry *e = (SEfScriptEntry *)mScriptIndex[pass]->FindRef(sKey(n)); e; e = e->mpNext) {
    if (e->mName.mNameIndex != n.mNameIndex)
      continue;
    if (!KOR_CHECK(e->mFile >= 0 && e->mFile < mNumFiles[pass] && mFileTexts[pass][e->mFile],
                   "RenderDll/Common/Effectors"))
      return nullptr;
    char *out = new char[(size_t)e->mLength + 1];
    if (!out)
      return nullptr;
    memcpy(out, mFileTexts[pass][e->mFile] + e->mOffset, (size_t)e->mLength);
    out[e->mLength] = 0;
    if (place) {
      place->mPass = pass;
      place->mFile = e->mFile;
      place->mOffset = e->mOffset;
      place->mLength = e->mLength;
    }
    return out;
  }
  return nullptr;
}

void CEffector::mfReportScriptFault(int pass, int file, long offset)
{
  if (pass < 0 || pass > 1 || file < 0 || file >= mNumFiles[pass] || sFaultTold[pass][file])
    return;
  const char *text = mFileTexts[pass][file];
  if (!text || !mFileNames[pass][file])
    return;
  sFaultTold[pass][file] = true;
  long n = (long)strlen(text);
  if (offset < 0 || offset > n)
    offset = n;
  int line = 1;
  for (long i = 0; i < offset; i++)
    line += text[i] == '\n';
  gSystemInfo.mLog->mfError("Effector script '%s%s' has errors: the first at line %d", sRoots[pass],
                            mFileNames[pass][file], line);
}

char **CEffector::mfListInScript(char *text)
{
  if (!text)
    return nullptr;
  int count = 0;
  bool ok = sWalkScript(text, [&](char *name, char *) {
    if (count >= MAX_EF_FILES)
      return;
    size_t n = strlen(name);
    char *copy = new char[n + 1];
    if (!copy)
      return;
    memcpy(copy, name, n + 1);
    delete[] gEfNameList[count];
    gEfNameList[count++] = copy;
  });
  // Names of an earlier, longer list do not linger after the end mark.
  for (int i = count; i <= MAX_EF_FILES; i++) {
    delete[] gEfNameList[i];
    gEfNameList[i] = nullptr;
  }
  return ok ? gEfNameList : nullptr;
}
