// The frame's globals, one home for both packages: the time bases and the
// specular power table (written at the frame start by the device code, read by
// the draw-time evaluation), the host's last key, the frame number, the clear
// colour of views without sky, whether a view has prepared the device since
// the frame start, and the device's colour order.
#pragma once

#include "Maths.h"

// The effector time of the frame being drawn, in seconds: drives the wave forms.
extern float gEfTime;
// The element time: sequences, element lives and the FromCenter deform.
extern float gElemTime;

// Entry i is (i / 16384) to the power r_Shininess.
enum { SHININESS_TABLE_SIZE = 16384 };
extern float gShininessTable[SHININESS_TABLE_SIZE];
void gfBuildShininessTable(float power);

extern int gLastKey;
extern int gFrameID;
// Starts the frame numbers again at id. Stamps of the frames numbered
// before go too: an old stamp would otherwise match a new frame.
void gfRestartFrameNumbers(int id);

struct SConsoleVar;
// The host's vid_gamma record, looked up by the first frame start of an
// open. Closing forgets it: the next open may have another host behind it.
extern SConsoleVar *gVidGammaVar;
extern SColorF gSkyColor;
extern int gbViewPrepared;
// Colours are stored blue first by this package's device: script colours are
// swapped when set.
extern int gbBGRA;
