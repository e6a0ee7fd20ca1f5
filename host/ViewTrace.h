// The host's world trace through a loaded level, as the engine's collision
// would answer it for the sample's box rooms: a segment runs inside the
// leaf that holds its start until it leaves that leaf's box; leaving
// through a side where the leaf has a sky surface hits the sky.
#pragma once

struct STraceResult;

// The trace from start to end through the level (a CModelBsp); the result's
// surface flags carry 4 when the sky was hit.
STraceResult *gfViewTrace(const void *level, STraceResult *out, const float *start, const float *end);
