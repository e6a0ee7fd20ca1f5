// A named material for hardware lighting, kept in the light-material
// registry; the effector compiler fills it from a DeclareLightMaterial block.
#pragma once

#include <cstdint>

#include "Maths.h"
#include "TArray.h"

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

  // The material of that name (without regard to case), made with the
  // defaults when new; null for a null name.
  static SLightMaterial *mfAdd(const char *name);
  // The material of that name, or null (logged).
  static SLightMaterial *mfGet(const char *name);
  // Hands the material to the renderer unless it is current already.
  static void mfSetCurrent(SLightMaterial *material);
  static void mfClearCurrent();
};

// The registry of every material made since the package loaded; each record
// is allocated on its own so that pointers to it stay valid as it grows.
extern TArray<SLightMaterial *> gLightMaterials;
extern SLightMaterial *gpCurLightMaterial;
// Gives the registry back (package unload, tests).
void gfFreeLightMaterials();

struct SDynLight;
// The frame's dynamic lights that hardware lighting switches on, in order:
// light k of the frame becomes device light k + 1 (light 0 is the sun's),
// detail lights are left out, and only numbers below maxLights are given.
// Returns how many were written (lights and numbers hold maxLights entries).
int gfHWDynLights(int maxLights, const SDynLight **lights, int *numbers);
// The devices take the hardware lights under the current object's matrix
// (OpenGL's model-view, Direct3D's view over an identity world), so a
// light's place and the sun's direction are given in that object's space:
// the light then stands where it is in the world, whatever the object's
// origin and axes.
SVector3 gfHWLightPoint(const SVector3 &world);
SVector3 gfHWLightDir(const SVector3 &world);

// The properties of one side, as a script block describes them.
struct SLightMaterialSide
{
  SColorF mAmbient;
  SColorF mDiffuse;
  SColorF mSpecular;
  SColorF mEmission;
  float mShininess;
};
