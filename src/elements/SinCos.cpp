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

void gfSinCosTenth(int tenths, double *s, double *c)
{
  // Without a table (no owner yet, or no memory) the library answers.
  if (!sincos_table) {
    *s = sin(tenths * M_PI / 1800.0);
    *c = cos(tenths * M_PI / 1800.0);
    return;
  }
  int n = tenths % 3600;
  if (n < 0)
    n += 3600;
  const double *t = sincos_table;
  int r = n % 900;
  switch (n / 900) {
  case 0: *s = t[r], *c = t[900 - r]; break;
  case 1: *s = t[900 - r], *c = -t[r]; break;
  case 2: *s = -t[r], *c = -t[900 - r]; break;
  default: *s = -t[900 - r], *c = t[r]; break;
  }
}

void gfSinCosDeg(double degrees, double *s, double *c)
{
  double x = degrees * 10;
  // Angles beyond any whole number of tenths an int holds have no table step.
  if (!(fabs(x) < 2e9)) {
    *s = sin(degrees * M_PI / 180.0);
    *c = cos(degrees * M_PI / 180.0);
    return;
  }
  double a = floor(x), f = x - a;
  double s0, c0, s1, c1;
  gfSinCosTenth((int)a, &s0, &c0);
  gfSinCosTenth((int)a + 1, &s1, &c1);
  *s = (1 - f) * s0 + f * s1;
  *c = (1 - f) * c0 + f * c1;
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
