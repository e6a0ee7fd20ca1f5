// What a package hands the blended polygons as gpfnFlareObjectColor.
#pragma once

#include "Maths.h"

class CCObject;

// The flare object's corona colour and alpha; 0 for any other object.
int gfFlareObjectColor(CCObject *object, SColorF *color);
