// What the item collection reads of an effector: its sort key and its client
// effect.
#pragma once

#include <cstdint>

#if __has_include("EfRecords.h")
#include "EfRecords.h"
#else
class CREBase;
// The fields the walk reads, until the effector records are in the tree.
struct SEffector
{
  uint32_t mSortKey;
  CREBase *mpClientEffect;
};
#endif
