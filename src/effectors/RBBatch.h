// Starting a render batch belongs to the backend (its vertex area, fences and
// fog layers); the shared element code starts batches through these entries,
// which the package sets when it allocates its buffer.
#pragma once

struct SEffector;

struct SRBBatchOps
{
  void (*mpfnStart)(SEffector *ef, int fog);
  void (*mpfnStart2D)(SEffector *ef);
};
extern SRBBatchOps gRBBatchOps;

// A 3D batch for the effector and fog volume (0 = none); nothing without a
// backend buffer.
void gfRB_Start(SEffector *ef, int fog);
// A screen batch for the effector.
void gfRB_Start2D(SEffector *ef);

// Makes room for one primitive of numVerts vertices and numIndices indices:
// a batch it would overflow is drawn (the renderer's mfRB_End) and started
// again for the same effector and fog. False when the primitive alone is too
// large for an empty buffer (reported): the caller drops it.
bool gfRB_CheckOverflow(int numVerts, int numIndices);
