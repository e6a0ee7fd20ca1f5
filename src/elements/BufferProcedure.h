// The buffered procedures' shared base: the byte sine, cosine and glow tables
// every kind looks angles up in, the procedures' own random source, and the
// helpers the kinds' parameter readers share.
#pragma once

#include <cstdint>

#include "TexProcedure.h"

// Built once by the first buffered procedure; never freed.
extern uint8_t gProcCosTable[256];
extern uint8_t gProcSinGlowTable[256];
extern uint8_t gProcSinTable[256];
// 512 low bytes of the package's random generator, four to a word (the
// first byte lowest); the walk uses the first 64 words.
extern uint32_t gProcRandTable[128];
extern int gProcRandIndex;

// The procedures' random number: a lagged XOR walk over the table.
uint32_t gfProcRandom();
// Builds the tables when they are not built yet.
void gfProcBuildTables();
// Builds them again from the generator as it stands now, so a seeded run
// gives the same frames (tests and tools seed gfSRand first).
void gfProcRebuildTables();

class CBufferProcedure : public CTexProcedure
{
public:
  int mWidthMask = 0;
  int mHeightMask = 0;
  int mFrameCount = 0;
  uint8_t mPaintCount = 0;
  uint8_t mPulseClock = 0;

  CBufferProcedure();

protected:
  // The masks of a bounded size; 0 for a size out of bounds, which may be any
  // int read from a script.
  void mfTakeMasks();
  // A fresh zeroed image of the current size in mpBuffer (the old one given
  // back); none when the size is out of bounds.
  void mfAllocImage();
};

// A writable copy of a parameter text for the tokenizer, in host memory.
class CProcText
{
public:
  explicit CProcText(const char *text);
  ~CProcText();
  CProcText(const CProcText &) = delete;
  CProcText &operator=(const CProcText &) = delete;
  char *mpCursor = nullptr;

private:
  char *mpText = nullptr;
};

// The keywords every kind reads alike.
enum EProcCommonKey { PCK_USize, PCK_VSize, PCK_FrameRate };
void gfProcCommonKey(CTexProcedure *p, EProcCommonKey key, const char *value);

// True when the value has text; otherwise logs format at level 3 with the
// procedure's type keyword and name and gives false.
bool gfProcHasValue(const CTexProcedure *p, const char *value, const char *format);
