// A named material for hardware lighting, kept in the light-material
// registry; the effector compiler fills it from a DeclareLightMaterial block.
#pragma once

#include <cstdint>

#include "Maths.h"

enum { LMS_Front = 0, LMS_Back = 1, LMS_Both = 2 };

struct SLightMaterial
{
  int32_t mIndex;
  char mName[64];
  int32_t mSide;
  SColorF mFrontAmbient;
  SColorF mFrontDiffuse;
  SColorF mFrontSpecular;
  SColorF mFrontEmission;
  float mFrontShininess;
  SColorF mBackAmbient;
  SColorF mBackDiffuse;
  SColorF mBackSpecular;
  SColorF mBackEmission;
  float mBackShininess;
};

// The properties of one side, as a script block describes them.
struct SLightMaterialSide
{
  SColorF mAmbient;
  SColorF mDiffuse;
  SColorF mSpecular;
  SColorF mEmission;
  float mShininess;
};
