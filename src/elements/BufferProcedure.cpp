#include "BufferProcedure.h"

#include <cmath>
#include <cstring>

#include "HostMemory.h"
#include "Random.h"
#include "SystemInfo.h"

uint8_t gProcCosTable[256];
uint8_t gProcSinGlowTable[256];
uint8_t gProcSinTable[256];
uint32_t gProcRandTable[128];
int gProcRandIndex;
static bool sTablesBuilt;

uint32_t gfProcRandom()
{
  int w = gProcRandIndex >> 2;
  uint32_t r = gProcRandTable[(w + 32) & 63];
  int next = (w + 1) & 63;
  gProcRandIndex = next * 4;
  gProcRandTable[next] ^= r;
  return r;
}

void gfProcRebuildTables()
{
  const double turn = 2.0 * 3.14159265358979323846 / 256.0;
  for (int i = 0; i < 256; i++) {
    gProcCosTable[i] = (uint8_t)(int)(cos(i * turn) * 127.5 + 127.45);
    gProcSinTable[i] = (uint8_t)(int)(sin(i * turn) * 127.5 + 127.45);
    int glow = gProcSinTable[i] + 32;
    gProcSinGlowTable[i] = (uint8_t)(glow > 255 ? 255 : glow);
  }
  for (int i = 0; i < 128; i++) {
    uint32_t word = 0;
    for (int b = 0; b < 4; b++)
      word |= (uint32_t)(gfRand() & 0xFF) << (8 * b);
    gProcRandTable[i] = word;
  }
  gProcRandIndex = 0;
  sTablesBuilt = true;
}

void gfProcBuildTables()
{
  if (!sTablesBuilt)
    gfProcRebuildTables();
}

CBufferProcedure::CBufferProcedure()
{
  gfProcBuildTables();
  mFlags = TPF_UPLOADS | TPF_PALETTED;
}

CProcText::CProcText(const char *text)
{
  size_t n = text ? strlen(text) : 0;
  mpText = (char *)gfHostAlloc(n + 1, "new");
  if (!mpText)
    return;
  if (n)
    memcpy(mpText, text, n);
  mpText[n] = 0;
  mpCursor = mpText;
}

CProcText::~CProcText() { gfHostFree(mpText); }

bool gfProcHasValue(const CTexProcedure *p, const char *value, const char *format)
{
  if (value && *value)
    return true;
  if (gSystemInfo.mLog)
    gSystemInfo.mLog->mfLog(3, format, gfTexProcTypeName(p->mType), p->mName);
  return false;
}
