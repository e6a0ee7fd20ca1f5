// The room check every element makes before it appends geometry to the
// render buffer, and the backend's batch start it reopens the batch with.
#pragma once

#include <cstdint>

#include "RenderBuffer.h"

struct SEffector;

// What the package's backend gives the shared element code; set when the
// backend allocates its render buffer.
struct SRBOps
{
  // Starts a batch for the effector and fog volume (the backend's gfRB_Start).
  void (*mpfnStart)(SEffector *ef, int fog);
  // Starts a screen batch for the effector (the backend's gfRB_Start2D).
  void (*mpfnStart2D)(SEffector *ef);
  // Added to the x and y of every screen vertex: where the device puts a
  // pixel's centre, less half a pixel (0 for OpenGL, -0.5 for Direct3D, whose
  // centres lie on whole coordinates), so that screen rectangles at whole
  // pixels take their texels one for one.
  float mScreenOffset;
};
extern SRBOps gRBOps;

// Makes room for numVerts vertices and numIndices indices: when they would
// reach a limit the batch is flushed (renderer slot mfRB_End) and started
// again for the same effector and fog. Geometry that alone reaches a limit is
// reported and must be dropped: false. False too when the buffer has no
// arrays to write into.
bool gfRB_CheckOverflow(int numVerts, int numIndices);

// The common case of the check, in place: the geometry fits the open batch
// as it is (nothing to flush). False sends the caller to gfRB_CheckOverflow.
inline bool gfRB_FitsAsItIs(int numVerts, int numIndices)
{
  return gRB.mpVerts && gfRBHasIndices() && numVerts >= 0 && numIndices >= 0 &&
         (int64_t)gRB.mNumVerts + numVerts < MAX_RENDVERTS &&
         (int64_t)gRB.mNumIndices + numIndices < 3 * (int64_t)MAX_RENDTRIS;
}
