// Texels of the "T00/fog" ramp texture worked out apart, for the tests of
// both packages: column x, row y at s = (x + 0.5)/256, t = (y + 0.5)/32:
// d = s - 1/512, times (t - 1/32) x 1.0666666 below t = 31/32, v = 8d at
// most 1, alpha = 255 x sqrt(trunc(255 v)/255). The texture is 256 x 32.
#pragma once

struct SFogRampTexel
{
  int x, y, alpha;
};

const SFogRampTexel kFogRampTexels[] = {
    {0, 0, 0},      // below the lowest height: no fog
    {100, 0, 0},    //
    {6, 30, 109},   // v = 8 x 6/256 x 0.921875 x 1.0666666: entry 47
    {6, 31, 109},   // at full height the depth alone: 8 x 6/256, entry 47
    {255, 1, 91},   // entry 33
    {255, 2, 160},  // entry 101
    {255, 31, 255}, // saturated
    {128, 16, 255}, //
};
