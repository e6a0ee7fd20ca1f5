// The effector system's singleton and its table.
#pragma once

#include "TArray.h"

struct SEffector;

class CEffector
{
public:
  // Every effector by slot; the host reads it through the written-back addresses.
  static TArray<SEffector *> mEffectorTable;
};
