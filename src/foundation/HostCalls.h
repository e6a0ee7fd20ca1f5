// Small calls on the host that package code makes everywhere: a log line at a
// level (formatted here, handed on as text) and console variables by name.
// Each does nothing, or gives the fallback, while the host has not given the
// service.
#pragma once

#include "ConsoleVar.h"
#include "SystemInfo.h"

void gfHostLog(int level, const char *fmt, ...) KOR_PRINTF(2, 3);
SConsoleVar *gfHostFindVar(const char *name);
// The variable's integer value, or missing while it is not registered.
int gfHostVarInt(const char *name, int missing = 0);
void gfHostSetVar(const char *name, const char *value);
void gfHostSetVarInt(const char *name, int value);
