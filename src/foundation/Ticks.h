// The one tick source: the processor's time-stamp counter where there is one,
// a monotonic nanosecond clock elsewhere. The host measures its seconds per
// tick with the same source, so the two always agree. Under a fixed clock
// (the platform's, for repeatable runs) the ticks are its nanoseconds.
#pragma once

#include <cstdint>

bool gfFixedClockTicks(uint64_t *ticks);

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#else
#include <ctime>
#endif

inline uint64_t gfReadTicks()
{
  uint64_t fixed;
  if (gfFixedClockTicks(&fixed))
    return fixed;
#if defined(__x86_64__) || defined(__i386__)
  return __rdtsc();
#else
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (uint64_t)t.tv_sec * 1000000000u + (uint64_t)t.tv_nsec;
#endif
}
