// The console-variable record shared with the host, which reads and writes
// it in place. 40 bytes with 32-bit pointers.
#pragma once

#include <cstdint>

enum { CVF_Modified = 2 };

struct SConsoleVar
{
  const char *mVarName;
  const char *mVarDefault;
  int mVarFlags;
  float mVarFloat;
  int mVarInt;
  const char *mVarString;
  uint32_t mVarHostData[4];
};
