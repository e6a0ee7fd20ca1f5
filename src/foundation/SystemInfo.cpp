// gSystemInfo, the assertion report and the unwinding trace.
#include "Assert.h"

#include <cstddef>

// Holds the package's copy of the host's services record, and sends assertion failures and
// unwinding traces to the log found in that copy. The record starts zeroed, so a report made
// before gfCopySystemInfo has stored mLog is dropped silently. Nothing here stops the program:
// both report functions return to their caller.
SRenderSystemInfo gSystemInfo;

// The copy is shallow: the record takes over the host's pointers, not what they point to. A
// host-supplied field added to the record must get its own line here, or it stays zero.
void gfCopySystemInfo(const SRenderSystemInfo &info)
{
  // Field by field: mReserved2 and the written-back entries stay ours.
  SRenderSystemInfo &s = gSystemInfo;
  s.mMemory = info.mMemory;
  s.mReserved1 = info.mReserved1;
  s.mLog = info.mLog;
  s.mPathResolver = info.mPathResolver;
  s.mModelsPath = info.mModelsPath;
  s.mTexturesPath = info.mTexturesPath;
  s.mSystemPath = info.mSystemPath;
  s.mLevelsPath = info.mLevelsPath;
  s.mEffectorsPath = info.mEffectorsPath;
  s.mHWEffectorsPath = info.mHWEffectorsPath;
  s.mTerrainTexturesPath = info.mTerrainTexturesPath;
  s.mDriverName = info.mDriverName;
  s.mpfnConvertShortAlt = info.mpfnConvertShortAlt;
  s.mpfnConvertShort = info.mpfnConvertShort;
  s.mpfnConvertLongAlt = info.mpfnConvertLongAlt;
  s.mpfnConvertLong = info.mpfnConvertLong;
  s.mpfnConvertFloatAlt = info.mpfnConvertFloatAlt;
  s.mpfnConvertFloat = info.mpfnConvertFloat;
  s.mTextX = info.mTextX;
  s.mTextY = info.mTextY;
  s.mHitSurface = info.mHitSurface;
  s.mSecondsPerTick = info.mSecondsPerTick;
  s.mNoVideo = info.mNoVideo;
  s.mMaterials = info.mMaterials;
  s.mNumMaterials = info.mNumMaterials;
  s.mpfnMaterialForName = info.mpfnMaterialForName;
  s.mpfnSetLightStyle = info.mpfnSetLightStyle;
  s.mpfnFlareLightStyle = info.mpfnFlareLightStyle;
  s.mpfnSoundForName = info.mpfnSoundForName;
  s.mpfnRegisterVariable = info.mpfnRegisterVariable;
  s.mpfnUnRegisterVariable = info.mpfnUnRegisterVariable;
  s.mpfnFindVariable = info.mpfnFindVariable;
  s.mpfnSetVariable = info.mpfnSetVariable;
  s.mpfnTrace = info.mpfnTrace;
  s.mpfnTraceModel = info.mpfnTraceModel;
  s.mpfnBoxModel = info.mpfnBoxModel;
  s.mLastKey = info.mLastKey;
  s.mWindow = info.mWindow;
  s.mInstance = info.mInstance;
  s.mWndProc = info.mWndProc;
  s.mMapToolMode = info.mMapToolMode;
  s.mUseIplResize = info.mUseIplResize;
}

// Only logs; the code that made the failed check goes on and must itself refuse the bad operation.
void gfAssertFailed(const char *expression, const char *module, int line)
{
  if (gSystemInfo.mLog)
    gSystemInfo.mLog->mfError("Assert: Druvo fatal error <%s>. Module: <%s>. Line: %d", expression,
                              module, line);
}

void gfTraceUnwind(const char *name)
{
  // The name goes in as an argument, so a percent sign in it is not read as a format.
  if (gSystemInfo.mLog)
    gSystemInfo.mLog->mfTraceUnwind("%s", name);
}
