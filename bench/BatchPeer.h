// The world-surface batch both batch benchmarks draw: one effector, opaque
// with a depth write on its first layer and ONE + ONE on the others, and an
// element of QUADS quads in a row, as a level's faces of one effector are.
// Shared by the Direct3D benchmark and the OpenGL peer module it loads.
#pragma once

#include <string>
#include <vector>

#include "TestGeometry.h"

// 800 vertices: well inside the default buffer of 1024.
enum { BATCH_QUADS = 200 };

inline std::vector<uint32_t> gfBatchStates(int layers)
{
  std::vector<uint32_t> states((size_t)layers, GS_DEPTHWRITE);
  for (int k = 1; k < layers; k++)
    states[(size_t)k] = GS_BLSRC_ONE | GS_BLDST_ONE;
  return states;
}

inline void gfBatchGeometry(CTestGeometry &g)
{
  const uint8_t colour[4] = {200, 100, 50, 255};
  for (int q = 0; q < BATCH_QUADS; q++)
    g.mfAddQuad(100, -50.0f + 0.5f * (float)q, -10, -49.0f + 0.5f * (float)q, 10, colour);
}

// What the OpenGL peer module exports (C names: it is loaded by dlopen).
extern "C" {
typedef void *(*TBatchOpen)(int layers);
typedef int (*TBatchDraw)(void *batch);
typedef void (*TBatchClose)(void *batch);
}
