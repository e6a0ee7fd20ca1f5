// The fade of a corona after its visibility test, shared by both packages'
// corona tests: the alpha climbs while the corona is seen and falls once it
// is hidden, at a fade speed in alpha per second.
#pragma once

// visible: this frame's test. *pbVisible and *pFadeStart are the corona's
// state, restarted on each change. The alpha, within 0..1.
float gfCoronaFade(bool visible, int *pbVisible, float *pFadeStart, float time, float speed);
