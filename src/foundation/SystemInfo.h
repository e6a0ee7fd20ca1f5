// The host's services record and the three host interfaces the package calls.
// The record keeps the host's field order; on a 32-bit build it is exactly the
// host's 200-byte layout (checked by the layout check), on 64-bit the pointers
// are natural-sized and both sides copy it with sizeof.
#pragma once

#include <cstdint>
#include <cstdio>

#if defined(__GNUC__)
// The formats are checked by the run-time library's own rules (mingw-w64's
// standard printf where it has one).
#ifdef __MINGW_PRINTF_FORMAT
#define KOR_PRINTF(fmt, args) __attribute__((format(__MINGW_PRINTF_FORMAT, fmt, args)))
#else
#define KOR_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#endif
#else
#define KOR_PRINTF(fmt, args)
#endif

// Size of every path buffer handed to the host's path resolver.
enum { KOR_MAX_PATH = 260 };

struct SConsoleVar;
struct STraceResult;
struct STraceSurface;
struct SMaterial;

// The host allocator. Slot order is part of the host interface.
class CMemoryManager
{
public:
  virtual void *mfAlloc(int size, const char *tag) = 0;
  virtual void *mfRealloc(void *block, int size, const char *tag) = 0;
  virtual void mfFree(void *block) = 0;
  virtual void mfUnused3() {}
  virtual int mfCheckPoint() = 0;

protected:
  ~CMemoryManager() = default;
};

// The host log: the first fourteen slots are never called by the package.
class CLog
{
public:
  virtual void mfUnused0() {}
  virtual void mfUnused1() {}
  virtual void mfUnused2() {}
  virtual void mfUnused3() {}
  virtual void mfUnused4() {}
  virtual void mfUnused5() {}
  virtual void mfUnused6() {}
  virtual void mfUnused7() {}
  virtual void mfUnused8() {}
  virtual void mfUnused9() {}
  virtual void mfUnused10() {}
  virtual void mfUnused11() {}
  virtual void mfUnused12() {}
  virtual void mfUnused13() {}
  virtual void mfWarning(const char *format, ...) KOR_PRINTF(2, 3) = 0;
  virtual void mfLog(int level, const char *format, ...) KOR_PRINTF(3, 4) = 0;
  virtual void mfError(const char *format, ...) KOR_PRINTF(2, 3) = 0;
  virtual void mfTraceUnwind(const char *format, ...) KOR_PRINTF(2, 3) = 0;

protected:
  ~CLog() = default;
};

// A search path of the host; opaque to the package.
typedef const void *TSearchPath;

class CPathResolver
{
public:
  virtual void mfUnused0() {}
  virtual void mfUnused1() {}
  virtual void mfUnused2() {}
  virtual void mfUnused3() {}
  virtual void mfUnused4() {}
  virtual void mfUnused5() {}
  // Writes the full path of name (relative to path) into outPath, which holds
  // KOR_MAX_PATH bytes.
  virtual void mfResolvePath(const char *name, TSearchPath path, char *outPath) = 0;

protected:
  ~CPathResolver() = default;
};

typedef short (*TConvertShort)(short);
typedef int (*TConvertLong)(int);
typedef float (*TConvertFloat)(float);
typedef SMaterial *(*TMaterialForName)(const char *name, int create);
typedef void (*TSetLightStyle)(int style, const char *value);
typedef void (*TFlareLightStyle)(int baseStyle, int style);
typedef int (*TSoundForName)(const char *name, int flags);
typedef void (*TRegisterVariable)(SConsoleVar *var);
typedef SConsoleVar *(*TFindVariable)(const char *name);
typedef void (*TSetVariable)(const char *name, const char *value);
typedef STraceResult *(*TTrace)(STraceResult *out, float start[3], float mins[3], float maxs[3],
                                float end[3], void *skip, int mask);
typedef STraceResult *(*TTraceModel)(STraceResult *out, float start[3], float end[3], float mins[3],
                                     float maxs[3], int model, int mask);
typedef int (*TBoxModel)(float mins[3], float maxs[3]);
typedef int (*TLoadModel)(const char *name);
typedef void *THandle;
typedef intptr_t (*TWndProc)(THandle wnd, unsigned msg, uintptr_t wParam, intptr_t lParam);

struct SRenderSystemInfo
{
  CMemoryManager *mMemory;
  void *mReserved1;
  CLog *mLog;
  CPathResolver *mPathResolver;
  TSearchPath mModelsPath;
  TSearchPath mTexturesPath;
  TSearchPath mSystemPath;
  TSearchPath mLevelsPath;
  const char *mEffectorsPath;
  const char *mHWEffectorsPath;
  TSearchPath mTerrainTexturesPath;
  char *mDriverName;
  TConvertShort mpfnConvertShortAlt;
  TConvertShort mpfnConvertShort;
  TConvertLong mpfnConvertLongAlt;
  TConvertLong mpfnConvertLong;
  TConvertFloat mpfnConvertFloatAlt;
  TConvertFloat mpfnConvertFloat;
  int *mTextX;
  int *mTextY;
  STraceSurface **mHitSurface;
  void *mReserved2;
  double mSecondsPerTick;
  int mNoVideo;
  SMaterial ***mMaterials;
  int *mNumMaterials;
  TMaterialForName mpfnMaterialForName;
  TSetLightStyle mpfnSetLightStyle;
  TFlareLightStyle mpfnFlareLightStyle;
  TSoundForName mpfnSoundForName;
  TRegisterVariable mpfnRegisterVariable;
  TRegisterVariable mpfnUnRegisterVariable;
  TFindVariable mpfnFindVariable;
  TSetVariable mpfnSetVariable;
  TTrace mpfnTrace;
  TTraceModel mpfnTraceModel;
  TBoxModel mpfnBoxModel;
  int *mLastKey;
  THandle *mWindow;
  THandle *mInstance;
  TWndProc *mWndProc;
  int mMapToolMode;
  // Written back by the package.
  TLoadModel mpfnLoadModel;
  void *mModels;
  int *mNumModels;
  void *mTextures;
  // Host-supplied, between the written-back entries.
  int *mUseIplResize;
  void *mEffectors;
  int *mNumEffectors;
};

// A trace result of the host; only these fields are read.
struct STraceResult
{
  int mReserved0[2];
  float mFraction;     // below 1 when something was hit
  float mEnd[3];
  float mPos[3];       // position read by the bone trace; a world trace's hit plane normal
  float mPlaneDist;    // the hit plane's distance
  uint8_t mNormalIndex; // the hit plane's normal, one of the 162 unit normals
  uint8_t mReserved1[3];
  STraceSurface *mpSurface;
  int mReserved2;
  int mBone;
  int mReserved3;
};

struct STraceSurface
{
  int mReserved[9];
  int mFlags;          // 4: a sun flare's ray passes
  const char *mpName;
  void *mpEffector;
};

// The host's surface material. The package reads the name (for the status
// overlay) and fills the fields from mType on; the words before them are the
// host's own.
struct SMaterial
{
  char mName[64];
  int32_t mReserved;
  int32_t mType;         // 0 none, 1 stone ... 10 mud
  int32_t mFootSound;    // sound handles from mpfnSoundForName
  int32_t mRFootSound;
  int32_t mHitSound;
  int32_t mExplodeSound;
  int32_t mAmbientSound;
  float mFriction;
};

// Light styles the host keeps: 0-127 static, 128-255 dynamic.
enum { MAX_LIGHTSTYLES = 256 };

// The package's copy of the host words, taken once at construction.
extern SRenderSystemInfo gSystemInfo;

// Copies the host-supplied fields of info into gSystemInfo (every field but
// mReserved2 and the six that the package writes back).
void gfCopySystemInfo(const SRenderSystemInfo &info);
