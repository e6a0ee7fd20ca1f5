// The multimedia timer, which a test or a repeatable run can hold fixed, on
// both forms: the running clock is the system's monotonic one.
#include "Platform.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

static DWORD sClock()
{
#ifdef _WIN32
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return (DWORD)((uint64_t)now.QuadPart / ((uint64_t)frequency.QuadPart / 1000u));
#else
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (DWORD)((uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u);
#endif
}

static DWORD (*sTimeSource)() = sClock;

// The fixed clock's microseconds; false when none is set or it is no number.
static bool sFixedMicroseconds(uint64_t *out)
{
  const char *text = getenv("KOR_FIXED_CLOCK");
  if (!text || *text < '0' || *text > '9')
    return false;
  char *end = nullptr;
  unsigned long long v = strtoull(text, &end, 10);
  if (*end)
    return false;
  *out = v;
  return true;
}

bool gfFixedClockTicks(uint64_t *ticks)
{
  uint64_t us;
  if (!sFixedMicroseconds(&us))
    return false;
  *ticks = us * 1000u;
  return true;
}

void gfSetFixedClock(uint64_t microseconds)
{
  char text[32];
  snprintf(text, sizeof(text), "%llu", (unsigned long long)microseconds);
  setenv("KOR_FIXED_CLOCK", text, 1);
}

DWORD timeGetTime()
{
  uint64_t us;
  if (sFixedMicroseconds(&us))
    return (DWORD)(us / 1000u);
  return sTimeSource();
}

void gfSetTimeSource(DWORD (*source)()) { sTimeSource = source ? source : sClock; }
