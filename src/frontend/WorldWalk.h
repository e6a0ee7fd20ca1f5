// State of the world walk and the object pass: visibility counters, the
// object being processed, and what the walk found.
#pragma once

#include "Maths.h"

class CCObject;
class CModel;

extern int gVisFrame;    // visibility markings of the main view
extern int gSkyVisFrame; // the same for the sky-zone pass
extern int gSurfFrame;   // views of the main walk; a surface is handed on once per view
extern int gViewCount;   // the same for the sky walk
extern bool gbSkyVisible; // the walk of the view being drawn met a sky surface

extern int gNumObjects; // the frame's object count
extern int gCurObjectIndex;
extern CCObject *gCurObject;
// The object whose geometry the item walk batches without a transform of its
// own (a client effect placed in world space); null when none.
extern CCObject *gDrawObject;
extern CModel *gpCurModel;
// The last object met that its client effect manages; traces ignore it.
extern CCObject *gpTraceIgnore;

// The frame's object numbers: the host's objects first (0 stands for the
// world), then the objects the models add for this frame (a skeletal model's
// bone objects). Render-item keys name objects by these numbers.
// The object of a number, null for 0 and numbers nobody gave.
CCObject *gfRendObject(int index);
// Appends an object for this frame; its number, or -1 when the numbers a
// key can hold are used up.
int gfAddRendObject(CCObject *object);
// The count of object numbers in use.
int gfNumRendObjects();

// The first fog volume (from 1) of the current world whose box overlaps the
// box (touching counts), 0 when none; volumes beyond the sort key's fog field
// are not considered.
int gfFogVolumeForBox(const SVector3 *mins, const SVector3 *maxs);

// Frame start: no sky seen yet, the frame's object count taken.
void gfBeginFrameWalk();
// Everything back to its start values (tests, and a renderer that closes).
void gfResetWorldWalk();
