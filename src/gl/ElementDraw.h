// The OpenGL drawing of trees, the corona depth test and point and line
// particle sprays.
#pragma once

#include "CoronaFade.h"

// Hands the tree elements this package's geometry build, drawing and release,
// and the blended polygons the corona test of flare objects.
void GL_InstallElementOps();

// The eye-space z (negative in front) of the surface in the depth buffer at a
// window point, through the current depth range and the view's projection.
float GL_CoronaSurfaceEyeZ(int screenX, int screenY);
// The depth test of a corona at a window point and eye-space z.
bool GL_CoronaVisible(int screenX, int screenY, float eyeZ);
