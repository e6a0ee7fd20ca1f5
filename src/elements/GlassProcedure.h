// The glass procedure: the texture seen through a sheet of distorting glass,
// a second 8-bit texture whose texels shift each texel sideways, with the
// picture or the glass panned over time along a path.
#pragma once

#include <cstdint>

#include "BufferProcedure.h"

enum EPanningStyle
{
  EPS_Linear = 0,
  EPS_Circular = 1,
  EPS_Gestation = 2,
  EPS_WavyX = 3,
  EPS_WavyY = 4,
};

enum
{
  // The two time methods: frames paced by the frame rate, or real time.
  GLASS_TIME_FRAMERATE = 0,
  GLASS_TIME_REAL = 1,
};

class CGlassProcedure : public CBufferProcedure
{
public:
  STexPic *mpGlass = nullptr;
  int mPanningStyle = EPS_Linear;
  int mTimeMethod = GLASS_TIME_FRAMERATE;
  uint8_t mHorizPanSpeed = 0;
  uint8_t mVertPanSpeed = 0;
  uint8_t mFrequency = 0;
  uint8_t mAmplitude = 0;
  int mbMoveGlass = 0;
  float mTime = 0;
  float mPanX = 0;
  float mPanY = 0;
  float mOffsetX = 0;
  float mOffsetY = 0;
  float mDrawnX = -1;
  float mDrawnY = -1;
  int mbForceDraw = 1;
  // The glass texture's name, to find it again after the textures were
  // freed under a procedure that outlives them.
  char mGlassName[64] = {};
  int mbGlassLost = 0;

  ~CGlassProcedure() override;
  void mfTimeStep(float dt) override;
  void mfLoad(const char *text) override;
  void mfFrame(int applyOnly) override;
  void mfPaint(int flags, float x, float y) override;
  void mfPostLoad() override;

  // Advances the path by dt seconds and redraws when the offset moved.
  void mfAdvance(float dt);
  void mfDraw(int ix, int iy);
  // The textures were freed: forget the glass until the next bind.
  void mfDropGlass();
};

// Forgets the previous drag point of the glass painting.
void gfGlassPaintReset();
