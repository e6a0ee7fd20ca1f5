// Small calls on the host that the device code makes everywhere: a log line
// at a level (formatted here, handed on as text) and a variable by name.
#pragma once

#include "ConsoleVar.h"
#include "SystemInfo.h"

void gfHostLog(int level, const char *fmt, ...) KOR_PRINTF(2, 3);
SConsoleVar *gfHostFindVar(const char *name);
