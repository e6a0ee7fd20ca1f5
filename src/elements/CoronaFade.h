// The device-free half of both packages' corona tests: the eye depth behind
// a depth-buffer value, the weighted 3 x 3 test and the fade after it: the
// alpha climbs while the corona is seen and falls once it is hidden, at a
// fade speed in alpha per second.
#pragma once

// A corona whose point has a surface in the depth buffer this many units or
// more in front of it is hidden.
constexpr float CORONA_HIDE_DEPTH = 24.0f;

// visible: this frame's test. *pbVisible and *pFadeStart are the corona's
// state, restarted on each change. The alpha, within 0..1.
float gfCoronaFade(bool visible, int *pbVisible, float *pFadeStart, float time, float speed);

// The eye-space z (negative in front) of a depth already in the projection's
// own range (-1..1 for an OpenGL matrix, 0..1 for a Direct3D one), through
// elements 10, 11 and 14 of the projection; far beyond anything (-1e30) when
// the matrix gives no depth there.
float gfCoronaEyeZ(double clipZ, const float *projection);

// Nine samples of the scene's eye z around the corona, row by row with the
// centre at 4: each counts unless it lies CORONA_HIDE_DEPTH or more in front
// of the corona, with weight 3 at the centre, 2 at the edge middles and 1 at
// the corners. The sum over 9, at most 1.
float gfCoronaWeightedVisibility(const float sceneEyeZ[9], float coronaEyeZ);
