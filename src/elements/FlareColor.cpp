// The colour of a flare object for the blended polygons: its flare's corona
// state of this portal depth after the package's depth test and fade. Kept in
// a file of its own: the test it calls is each package's.
#include "FlareColor.h"

#include "CObject.h"
#include "REFlare.h"

int gfFlareObjectColor(CCObject *object, SColorF *color)
{
  CREFlare *flare = gfObjectFlare(object);
  if (!flare || !color)
    return 0;
  float c[4] = {0, 0, 0, 0};
  flare->mfCurrentState()->mfCheckVisibility(c);
  *color = SColorF(c[0], c[1], c[2], c[3]);
  return 1;
}
