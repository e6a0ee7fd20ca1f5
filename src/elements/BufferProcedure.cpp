#include "BufferProcedure.h"

#include <cmath>
#include <cstring>

#include "HostMemory.h"
#include "Random.h"
#include "Script.h"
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

void CBufferProcedure::mfTakeMasks()
{
  bool bounded = mfSizesBounded();
  mWidthMask = bounded ? mWidth - 1 : 0;
  mHeightMask = bounded ? mHeight - 1 : 0;
}

void CBufferProcedure::mfAllocImage()
{
  // Every post-load makes a fresh image; the old one is given back.
  gfHostDelete(mpBuffer);
  mpBuffer = nullptr;
  if (!mfSizesBounded())
    return;
  size_t n = (size_t)mWidth * mHeight;
  mpBuffer = (uint8_t *)gfHostNew(n, "new");
  if (mpBuffer)
    memset(mpBuffer, 0, n);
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

void gfProcCommonKey(CTexProcedure *p, EProcCommonKey key, const char *value)
{
  switch (key) {
  case PCK_USize:
    if (gfProcHasValue(p, value, "missing USize argument for Procedure '%s' for Effector '%s'\n"))
      p->mWidth = gfGetInt(value);
    break;
  case PCK_VSize:
    if (gfProcHasValue(p, value, "missing VSize argument for Procedure '%s' for Effector '%s'\n"))
      p->mHeight = gfGetInt(value);
    break;
  case PCK_FrameRate:
    if (gfProcHasValue(p, value, "missing FrameRate argument for Procedure '%s' for Effector '%s'\n"))
      p->mFrameRate = gfGetFloat(value);
    break;
  }
}
