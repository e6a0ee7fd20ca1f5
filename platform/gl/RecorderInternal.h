// Between the generated recording exports and the recorder's own answers.
#pragma once

#include <string>

#include "DriverCommon.h"

namespace korrec {
// The recorder's own implementation of an entry point, or null (then the
// call goes to Mesa's function of that name, if any).
TGLProc gfOwnProc(const char *name);
// The recording entry of that name (what wglGetProcAddress hands out).
TGLProc gfRecorderProc(const char *name);
// Whether an entry point is hidden from wglGetProcAddress.
bool gfHiddenFromProcAddress(const char *name);
// The extension text the recorder answers.
std::string gfExtensions();
void gfSetExtensions(const char *text);
// Whether calls go on to Mesa (off: the null device).
bool gfForwarding();
// Forgets the vendor state.
void gfResetVendorState();
} // namespace korrec
