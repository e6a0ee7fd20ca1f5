// Sizes of the records shared with the host, on the host's 32-bit target.
#include <cstddef>

#include "ConsoleVar.h"
#include "Script.h"
#include "SystemInfo.h"

static_assert(sizeof(void *) == 4, "compile with -m32");
static_assert(sizeof(SRenderSystemInfo) == 200, "SRenderSystemInfo is 200 bytes");
static_assert(offsetof(SRenderSystemInfo, mSecondsPerTick) == 0x58, "mSecondsPerTick at 0x58");
static_assert(offsetof(SRenderSystemInfo, mpfnRegisterVariable) == 0x7C, "register at 0x7C");
static_assert(offsetof(SRenderSystemInfo, mpfnLoadModel) == 0xAC, "load model at 0xAC");
static_assert(offsetof(SRenderSystemInfo, mNumEffectors) == 0xC4, "effector count at 0xC4");
static_assert(sizeof(SConsoleVar) == 40, "SConsoleVar is 40 bytes");
static_assert(offsetof(SConsoleVar, mVarHostData) == 24, "host words at 24");
static_assert(sizeof(STraceResult) == 60, "STraceResult is 60 bytes");
static_assert(offsetof(STraceResult, mpSurface) == 0x2C, "hit surface at 0x2C");
static_assert(offsetof(STraceSurface, mFlags) == 0x24, "surface flags at 0x24");
static_assert(offsetof(STraceSurface, mpEffector) == 0x2C, "surface effector at 0x2C");
static_assert(sizeof(SKeywordDesc) == 8, "SKeywordDesc is {id, word}");
static_assert(sizeof(SColorName) == 20, "SColorName is {name, colour}");
