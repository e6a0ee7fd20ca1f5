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

// The kind a ClientEffect section's name stands for (case-insensitive), or
// ERE_Base when the name is none of them.
int gfClientEffectKind(const char *name);
// A new element for a ClientEffect section of that name, in its section start
// state; null for an unknown name, a kind not built, or no memory.
CREBase *gfNewClientEffect(const char *name);

// Hands the effector compiler the two entries above (a ClientEffect section's
// element, and an element's compile).
void gfInstallFactoryOps();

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
