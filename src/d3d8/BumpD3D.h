// The environment-mapped bump pass and the stencil darkening of the
// Direct3D package.
#pragma once

#include <cstdint>

struct SEffector;

// The 2x2 matrix of the bump stage (elements 00, 01, 10, 11).
struct SBumpMatrixD3D
{
  float m00, m01, m10, m11;
};

// The bump matrix of the effector's bump evaluation: from the object-space
// light vector (1), the frame's view angles (2) or the bump wave (3); the
// identity otherwise.
SBumpMatrixD3D gfBumpMatrix(const SEffector *effector);

// The frame in which shadow volumes were last drawn into the stencil buffer
// (-1: never); the darkening pass runs only in that frame. This package
// draws no volumes of its own, so nothing here sets it.
extern int gStencilVolumeFrame;

// The darkening quad's state word: source DST_COLOR, destination ZERO,
// depth write on.
enum : uint32_t { RS_DARKEN = 0x113 };
