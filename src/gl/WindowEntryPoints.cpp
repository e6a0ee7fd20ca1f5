#include "WindowEntryPoints.h"

HMODULE gGdiLibrary;
