/*
 * Reaches the host's log and console variables through gSystemInfo; without a log the line is
 * dropped, without a lookup function the result is null.
 */
#include "HostCalls.h"

#include <cstdarg>
#include <cstdio>

void gfHostLog(int level, const char *fmt, ...)
{
  if (!gSystemInfo.mLog)
    return;
  char text[1024];
  va_list args;
  va_start(args, fmt);
  // Text beyond 1023 characters is cut off.
  vsnprintf(text, sizeof(text), fmt, args);
  va_end(args);
  gSystemInfo.mLog->mfLog(level, "%s", text);
}

SConsoleVar *gfHostFindVar(const char *name)
{
  return gSystemInfo.mpfnFindVariable ? gSystemInfo.mpfnFindVariable(name) : nullptr;
}
