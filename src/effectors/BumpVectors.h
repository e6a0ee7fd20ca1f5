// The processor's half of per-pixel bump mapping: the light slots of a batch
// (the sun and up to three dynamic lights, in the space of the object being
// drawn) and the tangent-space light and half vectors of every vertex,
// written into the render buffer's bump arrays.
#pragma once

#include "Maths.h"

enum { BUMP_MAX_SLOTS = 4 };

struct SBumpLightSlot
{
  SVector3 mLightPos;
  SVector3 mEyePos;
};

// 1 / sqrt(x): the bit-pattern estimate and one Newton step.
float gfInvSqrt(float x);
// out = (m x (in, 1)).xyz / w, m sixteen floats in column order.
void gfTransformPoint(float out[3], const float in[3], const float m[16]);

// The slots of the current batch (gRB.mDLightBits picks the frame's dynamic
// lights); the number of slots, 1 to 4.
int gfBumpLightSlots(SBumpLightSlot slots[BUMP_MAX_SLOTS]);
// The light and half vectors of the slots for every vertex the batch's
// triangles use; false (nothing written) when the buffer has no bump arrays.
bool gfBumpVectors(const SBumpLightSlot *slots, int numSlots);
