// The frame's time bases and the specular power table: written at the frame
// start by the device code, read by the draw-time evaluation of both packages.
#pragma once

// The effector time of the frame being drawn, in seconds: drives the wave forms.
extern float gEfTime;
// The element time: sequences, element lives and the FromCenter deform.
extern float gElemTime;

// Entry i is (i / 16384) to the power r_Shininess.
enum { SHININESS_TABLE_SIZE = 16384 };
extern float gShininessTable[SHININESS_TABLE_SIZE];
void gfBuildShininessTable(float power);
