// The driver entry points that the window, context and gamma code calls come
// from the package's entry-point table; the system GDI library handle is the
// one the driver loader opened.
#pragma once

#include "GLLibrary.h"
#include "Windows.h"

extern HMODULE gGdiLibrary;
