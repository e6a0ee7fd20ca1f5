// The sparks procedure: small 8-byte spark programs write heat into the
// texture's own 8-bit texels, the image is cooled and blurred (and may rise)
// through a decay table, and the palette turns heat into colour.
#pragma once

#include <cstdint>

#include "BufferProcedure.h"
#include "TArray.h"

// One spark; the meaning of A to D depends on the kind.
struct SSpark
{
  uint8_t mKind;
  uint8_t mHeat;
  uint8_t mX;
  uint8_t mY;
  uint8_t mA;
  uint8_t mB;
  uint8_t mC;
  uint8_t mD;
};

// The script's kinds (0 .. 28); the children that sparks create are 29, 30
// and 32 .. 43; 31 and above 43 do nothing.
enum ESparkKind
{
  ESK_Burn = 0,
  ESK_Sparkle,
  ESK_Pulse,
  ESK_Signal,
  ESK_Blaze,
  ESK_OzHasSpoken,
  ESK_Cone,
  ESK_BlazeRight,
  ESK_BlazeLeft,
  ESK_Cylinder,
  ESK_Cylinder3D,
  ESK_Lissajous,
  ESK_Jugglers,
  ESK_Emit,
  ESK_Fountain,
  ESK_Flocks,
  ESK_Eels,
  ESK_Organic,
  ESK_WanderOrganic,
  ESK_RandomCloud,
  ESK_CustomCloud,
  ESK_LocalCloud,
  ESK_Stars,
  ESK_LineLightning,
  ESK_RampLightning,
  ESK_SphereLightning,
  ESK_Wheel,
  ESK_Gametes,
  ESK_Sprinkler,
  ESK_NUM_SCRIPT,
  ESK_LissajousX = 29,
  ESK_LissajousY = 30,
  ESK_FIRST_CHILD = 31,
};

enum
{
  // Limits of the spark list: the script's keyword and the post-load clamp.
  SPARKS_SCRIPT_LIMIT = 2048,
  SPARKS_MIN_LIMIT = 4,
  SPARKS_MAX_LIMIT = 8192,
  // Painting's right button erases sparks within this city-block distance.
  SPARKS_ERASE_DISTANCE = 12,
};

// A signed offset packed into one byte: the magnitude, bit 0 set for negative.
uint8_t gfSparkEncode(int v);
int gfSparkOffset(uint8_t e);

class CSparksProcedure : public CBufferProcedure
{
public:
  uint8_t mHeat = 0;
  int mbRising = 0;
  // The paint brush; nothing in the package sets it, a host or tool does.
  uint8_t mBrushKind = 0;
  uint8_t mBrushHeat = 0;
  uint8_t mBrushParam1 = 0, mBrushParam2 = 0, mBrushParam3 = 0, mBrushParam4 = 0, mBrushParam5 = 0,
          mBrushParam6 = 0, mBrushParam7 = 0;
  int mBrushMode = 0;
  int mSparkLimit = 0;
  int mNumSparks = 0;
  TArray<SSpark> mSparks;
  int mBuiltHeat = -1;
  uint8_t mDecayTable[1024] = {};
  uint8_t mbStarsActive = 1;
  uint8_t mPressX = 0;
  uint8_t mPressY = 0;

  ~CSparksProcedure() override;
  void mfLoad(const char *text) override;
  void mfReset(int flags) override;
  void mfFrame(int applyOnly) override;
  void mfPaint(int flags, float x, float y) override;
  void mfPaintPoint(int flags, float x, float y) override;
  void mfPostLoad() override;
  void mfSetValue(int x, int y, float value) override;

  // One spark from its kind name and argument text, appended to the list.
  bool mfCompileSpark(const char *kind, const char *args);
  // Runs every spark's program once (children made now run in this pass).
  void mfUpdateSparks();
  // A jagged line from (x0, y0) by the encoded offsets, heat h0 to h1.
  void mfLightning(int x0, int y0, uint8_t ex, uint8_t ey, int h0, int h1);
  // Restores the star texels after the diffusion.
  void mfStarPass();

private:
  uint8_t &mfTexel(int x, int y) { return mpBuffer[(y & mHeightMask) * mWidth + (x & mWidthMask)]; }
  bool mfRoom() const { return mNumSparks < mSparkLimit && mNumSparks < mSparks.Num(); }
  // A new spark in the next free slot; its fields hold what the slot held.
  SSpark &mfSpawn(uint8_t kind);
  void mfDie(int i);
  void mfMove(SSpark &s, int8_t ha, int8_t va, bool vertical);
  void mfWander(SSpark &s);
  // The list's size set to n, new slots zeroed so children never read
  // uninitialised bytes.
  void mfResizeSparks(int n);
  // The image can be drawn into: texels of the procedure's size.
  bool mfImageFits() const;
  // Painting.
  void mfPaintAt(int flags, int x, int y);
  void mfAddPaintedSpark(int x, int y);
  void mfArmLightning();
};

// Forgets the previous paint call and the lightning start painting keeps.
void gfSparksPaintReset();
