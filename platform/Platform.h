// The part of the Windows platform the packages call, over this system's own
// services: dynamic libraries, the multimedia timer and the run-time file
// search. Only code that calls the platform includes this.
#pragma once

#include <cstdint>

#ifdef _WIN32
#include "SdkWindows.h"
#include <cstdlib>

// The run-time library has the environment's setter under another name.
inline int setenv(const char *name, const char *value, int overwrite)
{
  if (!overwrite && getenv(name))
    return 0;
  return _putenv_s(name, value) == 0 ? 0 : -1;
}

// Milliseconds since an arbitrary start; tests may replace the clock.
DWORD timeGetTime();
void gfSetTimeSource(DWORD (*source)());
bool gfFixedClockTicks(uint64_t *ticks);
void gfSetFixedClock(uint64_t microseconds);
#else
typedef void *HMODULE;
typedef void *FARPROC;
typedef uint32_t DWORD;

// "<name>", "<name>.dll" and "<name>.so" all find "<name>.so": next to the
// program, next to the calling module, in KOR_LIBRARY_PATH, then by the
// system's search.
HMODULE LoadLibraryA(const char *name);
FARPROC GetProcAddress(HMODULE module, const char *name);
int FreeLibrary(HMODULE module);

// Milliseconds since an arbitrary start; tests may replace the clock.
DWORD timeGetTime();
void gfSetTimeSource(DWORD (*source)());

// The fixed clock: while the environment's KOR_FIXED_CLOCK holds a count of
// microseconds, the multimedia timer and the time-stamp ticks (nanoseconds
// then) read that count instead of the running clocks. Being the process's
// environment, the host and every package it loads read the same clock, which
// the host sets for each frame it draws: a run draws and measures the same
// on every machine. false (and ticks untouched) while the clock runs free.
bool gfFixedClockTicks(uint64_t *ticks);
void gfSetFixedClock(uint64_t microseconds);

// The run-time library's file search, listing in name order.
struct _finddata_t
{
  unsigned attrib;
  long time_create, time_access, time_write;
  uint32_t size;
  char name[260];
};
// _A_LINK: the entry is a link (a reparse point) to a folder elsewhere.
enum { _A_NORMAL = 0, _A_SUBDIR = 0x10, _A_LINK = 0x400 };

intptr_t _findfirst(const char *pattern, _finddata_t *data);
int _findnext(intptr_t handle, _finddata_t *data);
int _findclose(intptr_t handle);
#endif
