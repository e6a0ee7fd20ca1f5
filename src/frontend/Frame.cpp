// The frame's time bases and the specular power table.
#include "Frame.h"

#include <cmath>

float gEfTime;
float gElemTime;
float gShininessTable[SHININESS_TABLE_SIZE];

void gfBuildShininessTable(float power)
{
  for (int i = 0; i < SHININESS_TABLE_SIZE; i++)
    gShininessTable[i] = powf((float)i / (float)SHININESS_TABLE_SIZE, power);
}
