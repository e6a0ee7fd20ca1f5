// The host's sprite records and the front end's helpers for the client
// polygons it queues.
#pragma once

#include <cstdint>

#include "Maths.h"

struct SEffector;
struct STexPic;

// One entry of the frame's sprite list (host record).
struct SSpriteRecord
{
  uint32_t mSprFlags; // SPRF_ bits
  float mSprRotation; // degrees about the view direction; 0 = none
  float mSprRadius;
  SVector3 mSprOrigin;
  SVector3 mSprEnd;     // a beam's end
  uint32_t mSprColor;   // packed, red lowest
  uint32_t mSprEndColor;
  int16_t mSprEffector;
  int16_t mSprCapEffector;
  int32_t mSprIsBeam;
};

enum { SPRF_BEAM_REPEAT = 0x4000 };

// The texture that sizes an effector's pictures: its first texture unit as
// the picture draws choose it, or null.
STexPic *gfEfFirstTexture(SEffector *ef);
// The effector of a table number; null outside the table.
SEffector *gfEfForNum(int num);
// Colour floats to a packed colour, red in the lowest byte; each channel
// clamped to 0..255.
uint32_t gfPackColor(const SColorF *color);
