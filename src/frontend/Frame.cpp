// The frame's globals.
#include "Frame.h"

#include <cmath>

#include "Sky.h"

// Defines the frame state that other code shares, fills the specular table and restarts the frame
// numbers.
float gEfTime;
float gElemTime;
float gShininessTable[SHININESS_TABLE_SIZE];
int gLastKey;
int gFrameID;
SColorF gSkyColor(0.8f, 0.7f, 0.4f, 1.0f);
int gbViewPrepared;
int gbBGRA;

void gfBuildShininessTable(float power)
{
  // The last entry stands for 16383 / 16384, just below 1.
  for (int i = 0; i < SHININESS_TABLE_SIZE; i++)
    gShininessTable[i] = powf((float)i / (float)SHININESS_TABLE_SIZE, power);
}

SConsoleVar *gVidGammaVar;

void gfRestartFrameNumbers(int id)
{
  gFrameID = id;
  gSunGlareFrame = -1;
}
