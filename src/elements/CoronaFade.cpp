#include "CoronaFade.h"

float gfCoronaFade(bool visible, int *pbVisible, float *pFadeStart, float time, float speed)
{
  if (!pbVisible || !pFadeStart)
    return 0;
  // A change restarts the fade a millisecond back, so its first frame moves.
  if (visible != (*pbVisible != 0)) {
    *pbVisible = visible ? 1 : 0;
    *pFadeStart = time - 0.001f;
  }
  float ramp = (time - *pFadeStart) * speed;
  float a = visible ? ramp : 1 - ramp;
  if (!(a > 0))
    return 0;
  return a < 1 ? a : 1;
}

float gfCoronaEyeZ(double clipZ, const float *p)
{
  if (!p)
    return -1e30f;
  double denom = clipZ * p[11] - p[10];
  if (denom == 0)
    return -1e30f;
  return (float)(p[14] / denom);
}

float gfCoronaWeightedVisibility(const float sceneEyeZ[9], float coronaEyeZ)
{
  static const int kWeights[9] = {1, 2, 1, 2, 3, 2, 1, 2, 1};
  int sum = 0;
  for (int i = 0; i < 9; i++)
    if (sceneEyeZ[i] - coronaEyeZ < CORONA_HIDE_DEPTH)
      sum += kWeights[i];
  float v = (float)sum / 9.0f;
  return v < 1 ? v : 1;
}
