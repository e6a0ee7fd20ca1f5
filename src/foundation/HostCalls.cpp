/*
 * Forwards to the services in gSystemInfo, looked up afresh on each call; the integer helpers
 * build on the name and string ones.
 */
#include "HostCalls.h"

#include <cstdarg>
#include <cstdio>

void gfHostLog(int level, const char *fmt, ...)
{
  if (!gSystemInfo.mLog)
    return;
  char text[4096];
  va_list args;
  va_start(args, fmt);
  vsnprintf(text, sizeof(text), fmt, args);
  va_end(args);
  // Goes through "%s" so that a percent sign in the finished text is not read as a format again.
  gSystemInfo.mLog->mfLog(level, "%s", text);
}

SConsoleVar *gfHostFindVar(const char *name)
{
  return gSystemInfo.mpfnFindVariable ? gSystemInfo.mpfnFindVariable(name) : nullptr;
}

int gfHostVarInt(const char *name, int missing)
{
  SConsoleVar *v = gfHostFindVar(name);
  return v ? v->mVarInt : missing;
}

void gfHostSetVar(const char *name, const char *value)
{
  if (gSystemInfo.mpfnSetVariable)
    gSystemInfo.mpfnSetVariable(name, value);
}

void gfHostSetVarInt(const char *name, int value)
{
  char text[16];
  snprintf(text, sizeof(text), "%d", value);
  gfHostSetVar(name, text);
}
