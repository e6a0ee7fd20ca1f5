// The host stand-in's services.
#include "HostServices.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <strings.h>
#include <utility>

#include "FileNames.h"
#include "HostLogListener.h"
#include "KeepLast.h"
#include "HostHeap.h"
#include "Ticks.h"

CHost *CHost::gCurrent;

// ---- memory ----

CHostMemory::CHostMemory() : mHeap(gfHostHeapCreate()) { mBlocks.reserve(1 << 12); }

// Blocks still live are the ledger's to report; they go with the heap.
CHostMemory::~CHostMemory() { gfHostHeapDestroy(mHeap); }

void *CHostMemory::mfAlloc(int size, const char *tag)
{
  if (size <= 0)
    return nullptr;
  if (mFailAfter == 0 || (!mFailTag.empty() && tag && mFailTag == tag))
    return nullptr;
  if (mFailAfter > 0)
    mFailAfter--;
  void *p = gfHostHeapAlloc(mHeap, (size_t)size);
  if (!p)
    return nullptr;
  mBlocks.insert_or_assign(p, SBlock{(size_t)size, tag ? tag : ""});
  if (mbRecord)
    mCalls.push_back({'a', size, tag ? tag : ""});
  return p;
}

void *CHostMemory::mfRealloc(void *block, int size, const char *tag)
{
  if (mbRecord)
    mCalls.push_back({'r', size, tag ? tag : ""});
  if (!block) {
    bool rec = mbRecord;
    mbRecord = false;
    void *p = mfAlloc(size, tag);
    mbRecord = rec;
    return p;
  }
  auto it = mBlocks.find(block);
  if (it == mBlocks.end()) {
    mBadFrees++;
    return nullptr;
  }
  if (size <= 0) {
    mBlocks.erase(it);
    gfHostHeapFree(mHeap, block);
    return nullptr;
  }
  if (mFailAfter == 0 || (!mFailTag.empty() && tag && mFailTag == tag))
    return nullptr;
  if (mFailAfter > 0)
    mFailAfter--;
  void *p = gfHostHeapRealloc(mHeap, block, (size_t)size);
  if (!p)
    return nullptr;
  if (tag)
    it->second.mTag = tag;
  it->second.mSize = (size_t)size;
  if (p != block) {
    SBlock moved = std::move(it->second);
    mBlocks.erase(it);
    mBlocks.insert_or_assign(p, std::move(moved));
  }
  return p;
}

void CHostMemory::mfFree(void *block)
{
  if (!block)
    return;
  if (mbRecord)
    mCalls.push_back({'f', 0, ""});
  auto it = mBlocks.find(block);
  if (it == mBlocks.end()) {
    // Not ours: counted, never handed to free().
    mBadFrees++;
    return;
  }
  mBlocks.erase(it);
  gfHostHeapFree(mHeap, block);
}

int CHostMemory::mfCheckPoint()
{
  mCheckPoints++;
  mLastCheckPoint = mfReport();
  return (int)mBlocks.size();
}

size_t CHostMemory::mfLiveBytes() const
{
  size_t n = 0;
  for (auto &b : mBlocks)
    n += b.second.mSize;
  return n;
}

size_t CHostMemory::mfLiveBlocksTagged(const std::string &tag) const
{
  size_t n = 0;
  for (auto &b : mBlocks)
    n += b.second.mTag == tag;
  return n;
}

std::string CHostMemory::mfReport() const
{
  // Summed by hash, one look a block; only the few tags are put in order.
  std::unordered_map<std::string, std::pair<size_t, size_t>> byTag;
  for (auto &b : mBlocks) {
    auto &sums = byTag[b.second.mTag];
    sums.first++;
    sums.second += b.second.mSize;
  }
  const std::map<std::string, std::pair<size_t, size_t>> inOrder(byTag.begin(), byTag.end());
  std::string out;
  char line[256];
  for (auto &t : inOrder) {
    snprintf(line, sizeof(line), "%s: %zu blocks, %zu bytes\n", t.first.c_str(), t.second.first,
             t.second.second);
    out += line;
  }
  return out;
}

// ---- log ----

void (*gpfnHostLogListener)(const CHostLog::SEntry &entry);

void CHostLog::mfAdd(EKind kind, int level, const char *format, va_list args)
{
  char buf[4096];
  vsnprintf(buf, sizeof(buf), format ? format : "", args);
  SEntry entry{kind, level, buf};
  if (gpfnHostLogListener)
    gpfnHostLogListener(entry);
  gfKeepLast(mEntries, std::move(entry), mKeep, mDropped);
  static const char *kinds[] = {"warning", "log", "error", "trace"};
  if (mFile) {
    bool ok = fprintf(mFile, "[%s %d] %s", kinds[kind], level, buf) >= 0;
    size_t n = strlen(buf);
    if (!n || buf[n - 1] != '\n')
      ok = fputc('\n', mFile) != EOF && ok;
    // A full disk or a closed pipe is remembered for the closing report.
    if (fflush(mFile) != 0 || !ok)
      mfFileFailed();
  }
  if (mbEcho && (kind != LK_Log || level <= mEchoLevel)) {
    fprintf(stderr, "[%s %d] %s", kinds[kind], level, buf);
    size_t n = strlen(buf);
    if (!n || buf[n - 1] != '\n')
      fputc('\n', stderr);
  }
}

void CHostLog::mfWarning(const char *format, ...)
{
  va_list a;
  va_start(a, format);
  mfAdd(LK_Warning, 0, format, a);
  va_end(a);
}

void CHostLog::mfLog(int level, const char *format, ...)
{
  va_list a;
  va_start(a, format);
  mfAdd(LK_Log, level, format, a);
  va_end(a);
}

void CHostLog::mfError(const char *format, ...)
{
  va_list a;
  va_start(a, format);
  mfAdd(LK_Error, 0, format, a);
  va_end(a);
}

void CHostLog::mfTraceUnwind(const char *format, ...)
{
  va_list a;
  va_start(a, format);
  mfAdd(LK_Trace, 0, format, a);
  va_end(a);
}

void CHostLog::mfFileFailed()
{
  if (!mbFileFailed)
    mFileError = errno;
  mbFileFailed = true;
}

bool CHostLog::mfOpenFile(const char *path)
{
  mfCloseFile();
  mbFileFailed = false;
  mFileError = 0;
  mFile = fopen(path, "w");
  return mFile != nullptr;
}

bool CHostLog::mfCloseFile()
{
  if (mFile && fclose(mFile) != 0)
    mfFileFailed();
  mFile = nullptr;
  return !mbFileFailed;
}

bool CHostLog::mfHas(EKind kind, const std::string &text) const
{
  for (auto &e : mEntries)
    if (e.mKind == kind && e.mText.find(text) != std::string::npos)
      return true;
  return false;
}

int CHostLog::mfCount(EKind kind) const
{
  int n = 0;
  for (auto &e : mEntries)
    n += e.mKind == kind;
  return n;
}

std::string CHostLog::mfAll() const
{
  std::string s;
  for (auto &e : mEntries)
    s += e.mText;
  return s;
}

// ---- search paths ----

SHostSearchPath *CHostPaths::mfAdd(const std::string &name, const std::vector<std::string> &folders)
{
  if (SHostSearchPath *p = mfFind(name)) {
    p->mFolders = folders;
    return p;
  }
  mPaths.push_back(std::unique_ptr<SHostSearchPath>(new SHostSearchPath{name, folders}));
  return mPaths.back().get();
}

SHostSearchPath *CHostPaths::mfFind(const std::string &name)
{
  for (auto &p : mPaths)
    if (!strcasecmp(p->mName.c_str(), name.c_str()))
      return p.get();
  return nullptr;
}

void CHostPaths::mfResolvePath(const char *name, TSearchPath path, char *outPath)
{
  if (!outPath)
    return;
  outPath[0] = 0;
  if (!name)
    return;
  const SHostSearchPath *sp = (const SHostSearchPath *)path;
  bool known = false;
  for (auto &p : mPaths)
    known |= p.get() == sp;
  std::string first;
  if (known) {
    // The folders are looked at once for every one tried.
    CFileSearch search;
    for (auto &folder : sp->mFolders) {
      std::string full = folder.empty() ? name : folder + "/" + name;
      if (first.empty())
        first = full;
      if (gfResolveFileName(full.c_str(), outPath, KOR_MAX_PATH))
        return;
    }
  }
  if (first.empty())
    first = name;
  snprintf(outPath, KOR_MAX_PATH, "%s", first.c_str());
  for (char *c = outPath; *c; c++)
    if (*c == '\\')
      *c = '/';
}

// ---- console ----

void CHostConsole::mfSetValue(SConsoleVar *var, const char *value)
{
  std::string &s = mStrings[var];
  s = value ? value : "";
  var->mVarString = s.c_str();
  var->mVarFloat = (float)atof(s.c_str());
  var->mVarInt = atoi(s.c_str());
  var->mVarFlags |= CVF_Modified;
}

void CHostConsole::mfRegister(SConsoleVar *var)
{
  if (!var || !var->mVarName)
    return;
  for (auto *v : mRegistered)
    if (v == var)
      return;
  mRegistered.push_back(var);
  auto p = mPending.find(var->mVarName);
  mfSetValue(var, p != mPending.end() ? p->second.c_str() : var->mVarDefault);
  if (p != mPending.end())
    mPending.erase(p);
}

void CHostConsole::mfUnRegister(SConsoleVar *var)
{
  for (size_t i = 0; i < mRegistered.size(); i++) {
    if (mRegistered[i] == var) {
      mRegistered.erase(mRegistered.begin() + (long)i);
      mStrings.erase(var);
      var->mVarString = nullptr;
      return;
    }
  }
}

SConsoleVar *CHostConsole::mfFind(const char *name)
{
  if (!name)
    return nullptr;
  for (auto *v : mRegistered)
    if (!strcasecmp(v->mVarName, name))
      return v;
  for (auto &v : mHostVars)
    if (!strcasecmp(v->mVarName, name))
      return v.get();
  return nullptr;
}

void CHostConsole::mfSet(const char *name, const char *value)
{
  if (SConsoleVar *v = mfFind(name))
    mfSetValue(v, value);
  else if (name)
    mPending[name] = value ? value : "";
}

SConsoleVar *CHostConsole::mfAddHostVariable(const char *name, const char *def)
{
  if (SConsoleVar *v = mfFind(name))
    return v;
  mHostNames.push_back(name);
  std::unique_ptr<SConsoleVar> v(new SConsoleVar());
  mHostVars.push_back(std::move(v));
  SConsoleVar *var = mHostVars.back().get();
  // Names live in a list whose strings may move; keep a stable copy.
  var->mVarName = strdup(name);
  var->mVarDefault = strdup(def);
  mfSetValue(var, def);
  var->mVarFlags &= ~CVF_Modified;
  return var;
}

// ---- callbacks into the current host ----

static short sConvertShort(short v) { return v; }
static int sConvertLong(int v) { return v; }
static float sConvertFloat(float v) { return v; }

static SMaterial *sMaterialForName(const char *name, int create)
{
  CHost *h = CHost::gCurrent;
  if (!h || !name)
    return nullptr;
  for (auto *m : h->mMaterialList)
    if (!strcasecmp(m->mName, name))
      return m;
  if (!create)
    return nullptr;
  SMaterial *m = new SMaterial();
  snprintf(m->mName, sizeof(m->mName), "%s", name);
  h->mMaterialList.push_back(m);
  h->mMaterials = h->mMaterialList.data();
  h->mNumMaterials = (int)h->mMaterialList.size();
  return m;
}

static void sSetLightStyle(int style, const char *value)
{
  if (CHost::gCurrent)
    CHost::gCurrent->mLightStyles[style] = value ? value : "";
}

static void sFlareLightStyle(int, int) {}

static int sSoundForName(const char *name, int)
{
  CHost *h = CHost::gCurrent;
  if (!h || !name)
    return 0;
  for (size_t i = 0; i < h->mSounds.size(); i++)
    if (!strcasecmp(h->mSounds[i].c_str(), name))
      return (int)i + 1;
  h->mSounds.push_back(name);
  return (int)h->mSounds.size();
}

static void sRegisterVariable(SConsoleVar *v)
{
  if (CHost::gCurrent)
    CHost::gCurrent->mConsole.mfRegister(v);
}

static void sUnRegisterVariable(SConsoleVar *v)
{
  if (CHost::gCurrent)
    CHost::gCurrent->mConsole.mfUnRegister(v);
}

static SConsoleVar *sFindVariable(const char *name)
{
  return CHost::gCurrent ? CHost::gCurrent->mConsole.mfFind(name) : nullptr;
}

static void sSetVariable(const char *name, const char *value)
{
  if (CHost::gCurrent)
    CHost::gCurrent->mConsole.mfSet(name, value);
}

// The stand-in world is the viewer's level when one is loaded; else it is
// empty and every trace runs its full length.
static STraceResult *sTrace(STraceResult *out, float *start, float *, float *, float *end, void *, int)
{
  if (!out)
    return out;
  CHost *host = CHost::gCurrent;
  if (host && host->mpfnWorldTrace && host->mpTraceWorld && start && end)
    return host->mpfnWorldTrace(host->mpTraceWorld, out, start, end);
  memset(out, 0, sizeof(*out));
  out->mFraction = 1.0f;
  if (end)
    memcpy(out->mEnd, end, sizeof(out->mEnd));
  return out;
}

static STraceResult *sTraceModel(STraceResult *out, float *, float *end, float *, float *, int, int)
{
  return sTrace(out, nullptr, nullptr, nullptr, end, nullptr, 0);
}

static int sBoxModel(float *, float *) { return 0; }

double gfHostSecondsPerTick()
{
  static double sValue;
  // Under the fixed clock a tick is a nanosecond of it.
  uint64_t fixed;
  if (gfFixedClockTicks(&fixed))
    return 1e-9;
  if (sValue == 0) {
    timespec a, b;
    clock_gettime(CLOCK_MONOTONIC, &a);
    unsigned long long t0 = gfReadTicks();
    do
      clock_gettime(CLOCK_MONOTONIC, &b);
    while ((b.tv_sec - a.tv_sec) * 1000000000LL + (b.tv_nsec - a.tv_nsec) < 5000000LL);
    unsigned long long t1 = gfReadTicks();
    double secs = (double)(b.tv_sec - a.tv_sec) + (double)(b.tv_nsec - a.tv_nsec) * 1e-9;
    sValue = t1 > t0 ? secs / (double)(t1 - t0) : 1e-9;
  }
  return sValue;
}

CHost::CHost()
{
  gCurrent = this;
  memset(&mInfo, 0, sizeof(mInfo));
  snprintf(mDriverName, sizeof(mDriverName), "KorGL.Opengl32");
  mInfo.mMemory = &mMemory;
  mInfo.mLog = &mLog;
  mInfo.mPathResolver = &mPaths;
  mInfo.mDriverName = mDriverName;
  mInfo.mpfnConvertShortAlt = sConvertShort;
  mInfo.mpfnConvertShort = sConvertShort;
  mInfo.mpfnConvertLongAlt = sConvertLong;
  mInfo.mpfnConvertLong = sConvertLong;
  mInfo.mpfnConvertFloatAlt = sConvertFloat;
  mInfo.mpfnConvertFloat = sConvertFloat;
  mInfo.mTextX = &mTextX;
  mInfo.mTextY = &mTextY;
  mInfo.mHitSurface = &mHitSurface;
  mInfo.mSecondsPerTick = gfHostSecondsPerTick();
  mInfo.mMaterials = &mMaterials;
  mInfo.mNumMaterials = &mNumMaterials;
  mInfo.mpfnMaterialForName = sMaterialForName;
  mInfo.mpfnSetLightStyle = sSetLightStyle;
  mInfo.mpfnFlareLightStyle = sFlareLightStyle;
  mInfo.mpfnSoundForName = sSoundForName;
  mInfo.mpfnRegisterVariable = sRegisterVariable;
  mInfo.mpfnUnRegisterVariable = sUnRegisterVariable;
  mInfo.mpfnFindVariable = sFindVariable;
  mInfo.mpfnSetVariable = sSetVariable;
  mInfo.mpfnTrace = sTrace;
  mInfo.mpfnTraceModel = sTraceModel;
  mInfo.mpfnBoxModel = sBoxModel;
  mInfo.mLastKey = &mLastKey;
  mInfo.mWindow = &mWindow;
  mInfo.mInstance = &mInstance;
  mInfo.mWndProc = &mWndProc;
  mInfo.mUseIplResize = &mUseIplResize;

  static const char *sVideoVars[][2] = {
      {"vid_fullscreen", "0"}, {"vid_width", "640"},      {"vid_height", "480"},
      {"vid_colordepth", "32"}, {"vid_alphadepth", "8"},  {"vid_zdepth", "24"},
      {"vid_stencildepth", "8"}, {"vid_xpos", "0"},       {"vid_ypos", "0"},
      {"vid_gamma", "1"},       {"scr_printrenderstatus", "0"}};
  for (auto &v : sVideoVars)
    mConsole.mfAddHostVariable(v[0], v[1]);
  mfSetDataFolder(".");
}

void CHost::mfSetDataFolder(const std::string &folder)
{
  mInfo.mModelsPath = mPaths.mfAdd("ModelsPath", {folder + "/Models", folder});
  mInfo.mTexturesPath = mPaths.mfAdd("TexturesPath", {folder + "/Textures", folder});
  mInfo.mSystemPath = mPaths.mfAdd("SystemPath", {folder + "/System", folder});
  mInfo.mLevelsPath = mPaths.mfAdd("LevelsPath", {folder + "/Levels", folder});
  mInfo.mTerrainTexturesPath = mPaths.mfAdd("TerrainTexturesPath", {folder + "/Terrain", folder});
  mfSetEffectorFolders(folder + "/Effectors", folder + "/Effectors/HW");
}

void CHost::mfSetEffectorFolders(const std::string &common, const std::string &hw)
{
  snprintf(mEffectorsPath, sizeof(mEffectorsPath), "%s", common.c_str());
  snprintf(mHWEffectorsPath, sizeof(mHWEffectorsPath), "%s", hw.c_str());
  mInfo.mEffectorsPath = mEffectorsPath;
  mInfo.mHWEffectorsPath = mHWEffectorsPath;
}

CHost::~CHost()
{
  mLog.mfCloseFile();
  for (auto *m : mMaterialList)
    delete m;
  for (auto &v : mConsole.mHostVars) {
    free((void *)v->mVarName);
    free((void *)v->mVarDefault);
  }
  while (!mMemory.mBlocks.empty())
    mMemory.mfFree(mMemory.mBlocks.begin()->first);
  if (gCurrent == this)
    gCurrent = nullptr;
}
