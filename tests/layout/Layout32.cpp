// Sizes of the records shared with the host, on the host's 32-bit target.
#include <cstddef>

#include "ConsoleVar.h"
#include "SystemInfo.h"
#include "Windows.h"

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

// The platform records of the Win32 stand-in, at the sizes their users expect.
static_assert(sizeof(DEVMODEA) == 148, "DEVMODEA is 148 bytes");
static_assert(offsetof(DEVMODEA, dmSize) == 36 && offsetof(DEVMODEA, dmFields) == 40, "DEVMODEA header");
static_assert(offsetof(DEVMODEA, dmBitsPerPel) == 104 && offsetof(DEVMODEA, dmPelsWidth) == 108 &&
                offsetof(DEVMODEA, dmPelsHeight) == 112 && offsetof(DEVMODEA, dmDisplayFrequency) == 120,
              "DEVMODEA display fields");
static_assert(sizeof(PIXELFORMATDESCRIPTOR) == 40, "PIXELFORMATDESCRIPTOR is 40 bytes");
static_assert(offsetof(PIXELFORMATDESCRIPTOR, cDepthBits) == 23 && offsetof(PIXELFORMATDESCRIPTOR, dwLayerMask) == 28,
              "PIXELFORMATDESCRIPTOR fields");
static_assert(sizeof(WNDCLASSA) == 40, "WNDCLASSA is 40 bytes");
static_assert(sizeof(OSVERSIONINFOA) == 148, "OSVERSIONINFOA is 148 bytes");
static_assert(sizeof(RECT) == 16, "RECT is 16 bytes");
