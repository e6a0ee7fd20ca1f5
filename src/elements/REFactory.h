// Making the effect elements by kind: the renderer's factory (mfCreateREByType)
// and the elements a ClientEffect section names. The two differ only in the
// start state of a few kinds (a factory blend already has one orient).
#pragma once

#include <cstring>

#include "HostMemory.h"
#include "RendElement.h"

// A new element of the kind in the factory's start state; null for a kind the
// factory does not make (or not yet) and when the host has no memory.
CREBase *gfCreateREByType(int kind);

// A new element of the kind as a ClientEffect or Flare section makes it (its
// section start state); null for a kind no section makes, a kind not built,
// or no memory. The effector compiler reaches it through its operations.
CREBase *gfNewClientEffect(int kind);

// Host memory under the tag, zero-filled, then the constructor: the way the
// effect elements are made. Null when the host has none.
template <class T> T *gfNewZeroed(const char *tag)
{
  void *block = gfHostAlloc(sizeof(T), tag);
  if (!block)
    return nullptr;
  memset(block, 0, sizeof(T));
  return new (block) T;
}
