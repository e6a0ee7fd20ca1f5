// The fog ramp as a texture, made by both packages for "T00/fog".
#pragma once

#include <cstdint>

// The ramp's texels (width x height words): white, each alpha the ramp's
// amount (gfFogRamp) at the texel's centre. Fills the tables first.
void gfFillFogRampTexels(uint32_t *out, int width, int height);
