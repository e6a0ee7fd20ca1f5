// The sine table of the render elements: 901 values, 0.1-degree steps from 0
// to 90 degrees, built by the first owner and kept while the package is
// loaded.
#pragma once

#include "HostMemory.h"

enum { SINCOS_TABLE_SIZE = 901 };

extern double *sincos_table;
// Owners constructed since the package was loaded (never lowered).
extern int gSinCosOwners;

// Constructing an owner builds the table the first time and counts the rest.
void gfInitSinCosTable();

// Sine and cosine of a whole number of tenths of a degree, folded into the
// table's quarter turn (any number, negative ones too).
void gfSinCosTenth(int tenths, double *s, double *c);
// Sine and cosine of an angle in degrees, interpolated between tenths.
void gfSinCosDeg(double degrees, double *s, double *c);

// The owner of the sine table: an empty object; its construction is the
// table's initialisation.
class CSinCosTable : public CHostAllocated
{
public:
  CSinCosTable() { gfInitSinCosTable(); }
};

// Makes one owner with the package's operator new (one byte, tag "new");
// false when the host gave no memory.
bool gfNewSinCosOwner();
// Gives back the owner of one renderer; the table itself stays until the
// package is unloaded (or gfResetSinCosTable).
void gfFreeSinCosTable();
// Gives back the table and every owner and forgets the count (package unload,
// tests).
void gfResetSinCosTable();
