// The renderer console variables that the view, culling and world-walk code
// read, gathered in one place so that this code has a single seam to the
// variable records.
#pragma once

struct SFrontVars
{
  int mNoVis;               // r_NoVis: every leaf potentially visible
  int mNoCull;              // r_NoCull: no frustum tests
  int mDrawObjects;         // r_DrawObjects: the object pass runs
  int mLockPVS;             // r_LockPVS: keep the last visibility marks
  int mDetailTextures;      // r_DetailTextures: the walk adds the detail light
  float mDetailDistance;    // r_DetailDistance: its radius
  float mAmbientLightScale; // r_AmbientLightScale
  float mDirectLightScale;  // r_DirectLightScale
  int mShowLightInfo;       // r_ShowLightInfo
  const char *mBorderTexture; // r_BorderTexture
  float mZNear;             // r_ZNear
  float mZFar;              // r_ZFar
};

// The current values.
const SFrontVars &gfFrontVars();
// Tests and the variable code set values through this.
SFrontVars &gfFrontVarsForUpdate();
// Back to the variables' defaults.
void gfResetFrontVars();
