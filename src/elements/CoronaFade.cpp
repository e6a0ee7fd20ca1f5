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
