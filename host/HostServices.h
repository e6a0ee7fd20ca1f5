// The host engine stand-in: working services behind SRenderSystemInfo, as a
// host engine would supply them to a render package.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "ConsoleVar.h"
#include "SystemInfo.h"

// Allocator with a ledger of live blocks by tag.
class CHostMemory : public CMemoryManager
{
public:
  CHostMemory();
  ~CHostMemory();
  CHostMemory(const CHostMemory &) = delete;
  CHostMemory &operator=(const CHostMemory &) = delete;
  struct SBlock
  {
    size_t mSize;
    std::string mTag;
  };
  void *mfAlloc(int size, const char *tag) override;
  void *mfRealloc(void *block, int size, const char *tag) override;
  void mfFree(void *block) override;
  int mfCheckPoint() override;

  size_t mfLiveBytes() const;
  size_t mfLiveBlocks() const { return mBlocks.size(); }
  size_t mfLiveBlocksTagged(const std::string &tag) const;
  // Text lines "tag: n blocks, m bytes" of what is still live.
  std::string mfReport() const;

  // Recorded calls: (operation, size, tag).
  struct SCall
  {
    char mOp; // 'a' alloc, 'r' realloc, 'f' free
    int mSize;
    std::string mTag;
  };
  std::vector<SCall> mCalls;
  bool mbRecord = false;
  // Next allocations fail (return null) while this is above 0.
  int mFailAfter = -1; // allocations that still succeed; -1 never fails
  // Allocations with this tag fail (return null); empty fails none.
  std::string mFailTag;
  int mCheckPoints = 0;
  // What was live at the last check point (mfReport's lines).
  std::string mLastCheckPoint;
  int mBadFrees = 0;
  // Looked up at every allocation and free: hashed, not a sorted tree.
  std::unordered_map<void *, SBlock> mBlocks;

private:
  void *mHeap; // where the blocks come from (platform/HostHeap.h)
};

// Log with levels, kept in memory and optionally written to a file.
class CHostLog : public CLog
{
public:
  enum EKind { LK_Warning, LK_Log, LK_Error, LK_Trace };
  struct SEntry
  {
    EKind mKind;
    int mLevel;
    std::string mText;
  };
  void mfWarning(const char *format, ...) override;
  void mfLog(int level, const char *format, ...) override;
  void mfError(const char *format, ...) override;
  void mfTraceUnwind(const char *format, ...) override;

  bool mfOpenFile(const char *path);
  // False when some write to the file since it was opened failed.
  bool mfCloseFile();
  // True when some entry of that kind contains text.
  bool mfHas(EKind kind, const std::string &text) const;
  int mfCount(EKind kind) const;
  std::string mfAll() const;

  // The newest entries only: past mKeep the oldest go, counted in mDropped.
  std::vector<SEntry> mEntries;
  size_t mKeep = 10000;
  size_t mDropped = 0;
  bool mbEcho = false;
  int mEchoLevel = 9;
  FILE *mFile = nullptr;
  bool mbFileFailed = false;
  int mFileError = 0; // the system's error number of the first failed write

private:
  void mfAdd(EKind kind, int level, const char *format, va_list args);
  // A write to the file failed: the first one's error number is kept.
  void mfFileFailed();
};

// A search path: folders tried in order.
struct SHostSearchPath
{
  std::string mName;
  std::vector<std::string> mFolders;
};

class CHostPaths : public CPathResolver
{
public:
  void mfResolvePath(const char *name, TSearchPath path, char *outPath) override;
  SHostSearchPath *mfAdd(const std::string &name, const std::vector<std::string> &folders);
  SHostSearchPath *mfFind(const std::string &name);
  std::vector<std::unique_ptr<SHostSearchPath>> mPaths;
};

// Console variables: the host's own and the package's registered records.
class CHostConsole
{
public:
  void mfRegister(SConsoleVar *var);
  void mfUnRegister(SConsoleVar *var);
  SConsoleVar *mfFind(const char *name);
  void mfSet(const char *name, const char *value);
  void mfSetValue(SConsoleVar *var, const char *value);
  // A host variable (vid_..., scr_...) with its default.
  SConsoleVar *mfAddHostVariable(const char *name, const char *def);
  size_t mfNumRegistered() const { return mRegistered.size(); }

  std::vector<SConsoleVar *> mRegistered;
  std::vector<std::unique_ptr<SConsoleVar>> mHostVars;
  std::map<const SConsoleVar *, std::string> mStrings;
  std::vector<std::string> mHostNames;
  std::map<std::string, std::string> mPending; // values set before registration
};

// The whole host: services, their record, and the variables it points into.
class CHost
{
public:
  CHost();
  ~CHost();
  CHost(const CHost &) = delete;
  CHost &operator=(const CHost &) = delete;

  // Fills mInfo from the services; data folder for the search paths. Called
  // again, it moves every path, also for a package already loaded.
  void mfSetDataFolder(const std::string &folder);
  // The two effector script folders (the common one and the hardware one).
  void mfSetEffectorFolders(const std::string &common, const std::string &hw);

  CHostMemory mMemory;
  CHostLog mLog;
  CHostPaths mPaths;
  CHostConsole mConsole;
  SRenderSystemInfo mInfo;
  char mDriverName[256];
  int mTextX = 0, mTextY = 0;
  STraceSurface *mHitSurface = nullptr;
  int mLastKey = 0;
  THandle mWindow = nullptr;
  THandle mInstance = nullptr;
  TWndProc mWndProc = nullptr;
  int mUseIplResize = 0;
  std::vector<SMaterial *> mMaterialList;
  SMaterial **mMaterials = nullptr;
  int mNumMaterials = 0;
  std::map<int, std::string> mLightStyles;
  // The world the host's traces run through (the viewer's loaded level);
  // without one every trace runs its full length.
  STraceResult *(*mpfnWorldTrace)(const void *world, STraceResult *out, const float *start, const float *end) =
      nullptr;
  const void *mpTraceWorld = nullptr;
  std::vector<std::string> mSounds;
  // The package keeps the pointers it was given: the texts change in place.
  char mEffectorsPath[KOR_MAX_PATH] = {}, mHWEffectorsPath[KOR_MAX_PATH] = {};

  static CHost *gCurrent;
};

// Seconds per time-stamp tick, calibrated once against the monotonic clock.
double gfHostSecondsPerTick();
