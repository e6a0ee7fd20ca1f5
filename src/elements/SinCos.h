// The sine table of the render elements: 901 values, 0.1-degree steps from 0
// to 90 degrees, built by the first owner.
#pragma once

enum { SINCOS_TABLE_SIZE = 901 };

extern double *sincos_table;
extern int gSinCosOwners;

// Constructing an owner builds the table the first time and counts the rest.
void gfInitSinCosTable();
// Gives the table back once every owner is gone.
void gfFreeSinCosTable();
