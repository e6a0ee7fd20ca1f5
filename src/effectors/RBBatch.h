// Starting a render batch belongs to the backend (its vertex area, fences and
// fog layers); the shared element code starts batches through these entries,
// which the package sets when it allocates its buffer.
#pragma once

struct SEffector;

// The entries are gRBOps (RBOverflow.h), which also holds the room check.
#include "RBOverflow.h"

// A 3D batch for the effector and fog volume (0 = none); nothing without a
// backend buffer.
void gfRB_Start(SEffector *ef, int fog);
// A screen batch for the effector.
void gfRB_Start2D(SEffector *ef);
