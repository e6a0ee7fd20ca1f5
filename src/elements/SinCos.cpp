#include "SinCos.h"

#include <cmath>

#include "Assert.h"
#include "HostMemory.h"

double *sincos_table;
int gSinCosOwners;

void gfInitSinCosTable()
{
  if (gSinCosOwners++ > 0)
    return;
  if (!KOR_CHECK(sincos_table == 0, "RENDERDLL\\Common\\RendElements\\ProcTree\\Util"))
    return;
  sincos_table = (double *)gfHostAlloc(sizeof(double) * SINCOS_TABLE_SIZE, "sincos_table");
  if (!sincos_table)
    return;
  for (int i = 0; i < SINCOS_TABLE_SIZE; i++)
    sincos_table[i] = sin(i * M_PI / 1800.0);
}

void gfFreeSinCosTable()
{
  if (gSinCosOwners > 0 && --gSinCosOwners == 0) {
    gfHostFree(sincos_table);
    sincos_table = nullptr;
  }
}
