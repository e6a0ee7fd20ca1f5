// The sine table and its owners.
#include "SinCos.h"

#include <cmath>

#include "Assert.h"

double *sincos_table;
int gSinCosOwners;

// Live owners, most recent last. An owner only marks a construction; one
// beyond this many is given back at once.
enum { MAX_LIVE_OWNERS = 64 };
static CSinCosTable *sLiveOwners[MAX_LIVE_OWNERS];
static int sNumLiveOwners;

void gfInitSinCosTable()
{
  int first = gSinCosOwners++ == 0;
  if (first && !KOR_CHECK_AT(sincos_table == 0, "sincos_table==0",
                             "RENDERDLL\\Common\\RendElements\\ProcTree\\Util", 50))
    return;
  // Later owners only count, unless the first could not get its memory.
  if (sincos_table)
    return;
  sincos_table = (double *)gfHostNew(sizeof(double) * SINCOS_TABLE_SIZE, "new");
  if (!sincos_table)
    return;
  for (int i = 0; i < SINCOS_TABLE_SIZE; i++)
    sincos_table[i] = sin(i * M_PI / 1800.0);
}

bool gfNewSinCosOwner()
{
  CSinCosTable *owner = new CSinCosTable;
  if (!owner)
    return false;
  if (sNumLiveOwners < MAX_LIVE_OWNERS)
    sLiveOwners[sNumLiveOwners++] = owner;
  else
    delete owner;
  return true;
}

void gfFreeSinCosTable()
{
  if (sNumLiveOwners > 0)
    delete sLiveOwners[--sNumLiveOwners];
}

void gfResetSinCosTable()
{
  while (sNumLiveOwners > 0)
    delete sLiveOwners[--sNumLiveOwners];
  gfHostDelete(sincos_table);
  sincos_table = nullptr;
  gSinCosOwners = 0;
}

// The table was made for the life of the package: it goes back to the host
// when the package is unloaded, so that the host's ledger closes at zero.
namespace {
struct SSinCosRelease
{
  ~SSinCosRelease() { gfResetSinCosTable(); }
} sSinCosRelease;
} // namespace
