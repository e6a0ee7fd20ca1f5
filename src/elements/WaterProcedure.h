// The water procedures: a half-resolution height field of two staggered
// fields, excited by drops and advanced by the wave step, whose slope either
// shifts the source texture's rows (refraction) or lights its colours.
#pragma once

#include <cstdint>

#include "BufferProcedure.h"

// The kinds of drop: the script's names, and one that only painting makes.
enum EDropKind
{
  EDK_FixedDepth = 0,
  EDK_PhaseSpot = 1,
  EDK_ShallowSpot = 2,
  EDK_HalfAmpl = 3,
  EDK_RandomMover = 4,
  EDK_FixedRandomSpot = 5,
  EDK_Whirly = 6,
  EDK_HorizontalLine = 7,
  EDK_VerticalLine = 8,
  EDK_DiagonalLine1 = 9,
  EDK_DiagonalLine2 = 10,
  EDK_HorizontalOsc = 11,
  EDK_VerticalOsc = 12,
  EDK_DiagonalOsc1 = 13,
  EDK_DiagonalOsc2 = 14,
  EDK_RainDrops = 15,
  EDK_AreaClamp = 16,
  EDK_LeakyTap = 17,
  EDK_DrippyTap = 18,
  EDK_WhirlyReverse = 19,
};

// One source of waves, in half-resolution cells.
struct SWaterDrop
{
  int32_t mKind;
  uint8_t mDepth;
  uint8_t mX;
  uint8_t mY;
  uint16_t mPhase; // 1/65536 turns; the high byte indexes the sine table
  uint16_t mSpeed; // 8.8 fixed point, added to the phase every frame
  uint8_t mSizeX;
  uint8_t mSizeY;
};

enum
{
  MAX_WATER_DROPS = 256,
  // Painting removes the drops within this city-block distance in texels.
  WATER_ERASE_DISTANCE = 12,
};

class CWaterBaseProcedure : public CBufferProcedure
{
public:
  // The paint brush; nothing in the package sets it, the host or a tool does.
  int mBrushKind = EDK_FixedDepth;
  uint8_t mBrushSpeed = 0;
  uint8_t mBrushPhase = 0;
  uint8_t mBrushSize = 0;
  uint8_t mBrushSizeX = 0;
  uint8_t mBrushSizeY = 0;
  uint8_t mBrushDepth = 0;
  uint8_t mWaveAmplitude = 0;
  int mNumDrops = 0;
  SWaterDrop mDrops[MAX_WATER_DROPS] = {};
  uint8_t *mpHeights = nullptr;
  int8_t mRefractTable[1024] = {};
  uint8_t mWaveTable[1536] = {};
  uint8_t mStepCount = 0;
  int mBuiltAmplitude = -1; // no table built yet
  // The size the height buffer was allocated for.
  int mHeightsWidth = 0;
  int mHeightsHeight = 0;

  CWaterBaseProcedure();
  ~CWaterBaseProcedure() override;

  // The water kinds stay registered until every procedure is cleared.
  void mfRelease() override {}
  void mfReset(int flags) override;
  void mfPaint(int flags, float x, float y) override;
  void mfPostLoad() override;
  void mfSetValue(int x, int y, float value) override;
  void mfEditDrops(int flags, float x, float y) override;

  // One drop from its kind word and argument text; false for an unknown kind.
  bool mfCompileDrop(const char *kind, const char *args, SWaterDrop *drop);
  // Writes every drop into the height fields, once per frame.
  void mfStampDrops();
  void mfAddDrop(int x, int y);
  void mfRemoveDrops(int x, int y);

protected:
  // Reads the water keywords (phong: also the lighting ones).
  void mfLoadWater(const char *text, bool phong);
  // The output image, zeroed, for the current size.
  void mfAllocImage();
  // Stamps the drops and runs one wave step through the given output table.
  bool mfStep();
  // Shifts every output texel's row of the source texture by its byte.
  void mfRefract(const char *guardName);
};

class CWaterProcedure : public CWaterBaseProcedure
{
public:
  void mfLoad(const char *text) override;
  void mfFrame(int applyOnly) override;
  void mfPostLoad() override;
};

class CWaterPhongProcedure : public CWaterBaseProcedure
{
public:
  int mbRefraction = 0;
  uint8_t mBumpMapLight = 0;
  uint8_t mBumpMapAngle = 0;
  uint8_t mPhongRange = 0;
  uint8_t mPhongSize = 0;

  CWaterPhongProcedure();
  void mfLoad(const char *text) override;
  void mfFrame(int applyOnly) override;
  void mfPostLoad() override;
  void mfUploadTexture(int unit) override;
  // The lighting table in place of the refraction table.
  void mfBuildPhongTable();
};

// Forgets the previous paint call that the water painting compares with.
void gfWaterPaintReset();
