// What the platform holds for the process after a cycle of the life-cycle
// check: its memory and heaps, and the windows, classes, device contexts,
// GL contexts and Direct3D objects still held (GDI and USER objects where
// the system counts them), as far as each form of the platform can tell.
#pragma once

#include "CycleCounts.h"

class CPlatformCounts
{
public:
  CPlatformCounts();
  ~CPlatformCounts();
  CPlatformCounts(const CPlatformCounts &) = delete;
  CPlatformCounts &operator=(const CPlatformCounts &) = delete;

  SHeld mfRead();

private:
  // The stand-ins' libraries, held for the whole run so that their counts
  // outlive the package's own references (unused on Windows).
  void *mhGL = nullptr, *mhD3D = nullptr;
  int (*mpfnContexts)() = nullptr;
  void (*mpfnLive)() = nullptr;
};
