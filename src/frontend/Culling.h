// Culling against the current view's frustum, and point projection.
#pragma once

#include "Maths.h"

struct SRenderView;

// 1 when the world-space box lies wholly behind one frustum plane, else 0;
// always 0 with r_NoCull.
int gfCullBox(const SVector3 *mins, const SVector3 *maxs);
// 2 outside, 1 crossing, 0 inside; always 1 with r_NoCull.
int gfCullSphere(const SVector3 *center, float radius);
// An object-space box given by two opposite corners, tested through the
// current object transform: 2 outside, 1 crossing, 0 inside; 1 with r_NoCull.
int gfCullObjBox(const SVector3 *first, const SVector3 *second);
// A portal view's clip plane as a cull plane (normal into what the view
// keeps); false, and nothing written, when the current view has none.
bool gfViewClipCull(SPlane *out);

// eye = model-view x (point, 1); clip = projection x eye (four floats each).
void gfProjectPoint(const SVector3 *point, const SMatrix44 *modelView, const SMatrix44 *projection,
                    float *eye, float *clip);
// Clip space to normalised coordinates and to pixels relative to the
// viewport's lower-left corner. A point on or behind the eye plane (w not
// above 0) has no place on screen: 0 is returned, normalised gets (-2, -2)
// and screen (-1, -1). Otherwise 1.
int gfClipToScreen(const float *clip, const SRenderView *view, float *normalised, int *screen);
