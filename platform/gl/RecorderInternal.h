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
// The extension names the recorder offers, whole; and as it answers them:
// GL_EXTENSIONS and the WGL extension text.
std::string gfExtensions();
std::string gfGLExtensions();
std::string gfWGLExtensions();
// Hides wglGetExtensionsStringARB or ...EXT from wglGetProcAddress.
void gfHideStringProc(const char *name, bool hidden);
void gfSetExtensions(const char *text);
// Whether calls go on to Mesa (off: the null device).
bool gfForwarding();
// Forgets the vendor state.
void gfResetVendorState();
struct SOwnProc
{
  const char *mName;
  TGLProc mProc;
};
// The recorder's matrix entry points (stacks kept here, then Mesa's), ended
// by a null name; part of what gfOwnProc answers.
extern const SOwnProc gMatrixProcs[];
bool gfIsMatrixProc(const char *name);
// Row 0-3 of a matrix tracked into vertex-program parameters (model-view,
// projection, their product, a vendor matrix) under its transform; false for
// a matrix or transform the recorder does not keep.
bool gfTrackedRow(GLenum matrix, GLenum transform, int row, double out[4]);
void gfResetMatrices();
} // namespace korrec
