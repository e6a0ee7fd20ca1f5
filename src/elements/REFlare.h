// Flares fixed in the level: the effector's template element CREFlareProp,
// which reads the Flare block, and the per-surface CREFlare it makes when a
// level loads, which measures where its corona lies on the screen each time
// the surface is seen and queues the corona for drawing.
#pragma once

#include <cstdint>

#include "Maths.h"
#include "RendElement.h"

struct SEffector;
struct SWorldSurface;
class CCObject;

// One corona's state for one portal depth. The flare element fills the
// screen point, the eye depth and the colour; the backend's depth test
// (mfCheckVisibility) keeps the fade.
struct SCoronaState
{
  int mLastFrame;   // frame number last seen; -1 at creation
  float mFadeStart; // time the current fade began
  int mbVisible;    // 1 while fading in
  int mScreenX;     // window pixels, viewport offset added
  int mScreenY;
  float mEyeZ;      // eye-space z, negative in front of the viewer
  float mRGB[3];
  float mAlpha;
  float mVisibility; // written by the backend's test

  // The backend's occlusion test of the current portal depth's state: one
  // depth sample at the screen point, the fade kept; out gets r, g, b, a.
  // Each backend defines it.
  int mfCheckVisibility(float *out);
};

enum { MAX_CORONA_DEPTHS = 8 };

// CREFlareProp::mRGBStyle and mEmitType values.
enum { FRGB_Identity = 0, FRGB_Fixed = 1, FRGB_Poly = 2, FRGB_LightStyle = 3 };
enum { FEMIT_Poly = 0, FEMIT_Point = 1 };

class CREFlareProp : public CREBase
{
public:
  SEffector *mpFlare; // the EEF_Flare effector that draws the corona; null = invalid
  int mRGBStyle;
  float mColorScale;
  SColorF mColor;     // the Fixed colour
  int mRGBLightStyle;
  float mOffset;
  int mEmitType;

  CREFlareProp();
  CREBase *mfAddWorldEffect(SEffector *ef, SWorldSurface *surface, const void *record) override;
  int mfCompile(SEffector *ef, char *text) override;
};

class CREFlare : public CREBase
{
public:
  SCoronaState mStates[MAX_CORONA_DEPTHS];
  float mColor[4];   // surface colour and, last, its scale and alpha (1)
  SVector3 mNormal;  // the surface's facing direction
  int mStyle;        // the surface's light style, -1 when none
  int mDynStyle;     // the light style the host drives (128 and up), or -1
  float mBreakStart; // a break of the light, set by the host through the object
  float mBreakEnd;

  CREFlare();
  void mfAddSurface(SWorldSurface *surface) override;
  void mfAddLitSurface(SWorldSurface *surface, int lightBits) override { mfAddLitAsSurface(surface, lightBits); }
  // Measures and queues the corona of the object: 0 when queued, 1 when not.
  int mfAddFlare(CCObject *object, CREFlareProp *prop);
  // The brightness factor of a break of the light at time t (1 when none).
  float mfBreakFade(float t) const;
  // The corona state of the renderer's current portal depth.
  SCoronaState *mfCurrentState();
};

// The flare element of a flare object; null for any other object.
CREFlare *gfObjectFlare(CCObject *object);
