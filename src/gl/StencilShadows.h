// Stencil shadows: depth-pass volumes of the "<Stencil Shadow>" batches, the
// darkening of a view's shadowed pixels, and the probe that turns shadows
// off on a device whose stencil buffer is too slow. The tables are global
// and rebuilt for every volume.
#pragma once

#include <cstdint>

enum
{
  SHADOW_MAX_VERTS = 1024,
  SHADOW_MAX_INDICES = 6144,
  SHADOW_MAX_TRIS = SHADOW_MAX_INDICES / 3,
  SHADOW_EDGES_PER_VERT = 32,
};

// A directed edge a->b of a triangle, kept in a's list.
struct SShadowEdge
{
  int mVertex; // b
  int mbLit;   // the owning triangle faces the light
};

extern int gShadowTriLit[SHADOW_MAX_TRIS];
extern int gShadowEdgeCounts[SHADOW_MAX_VERTS];
extern SShadowEdge gShadowEdges[SHADOW_MAX_VERTS][SHADOW_EDGES_PER_VERT];
// gFrameID when the last volume was drawn.
extern int gShadowFrame;

// Bits of gShadowProbe.
enum
{
  ESP_Armed = 1,
  ESP_Timed = 2,
  ESP_Seen = 4,
  ESP_Failed = 8,
  ESP_Passed = 16,
};
extern int gShadowProbe;
extern float gShadowProbeTime;
extern int gShadowProbeFrames;

// The processor's time-stamp counter; tests put a clock of their own here.
extern uint64_t (*gpfnShadowTicks)();
// Ticks of gpfnShadowTicks in seconds (through the host's seconds per tick).
float gfShadowSeconds();
