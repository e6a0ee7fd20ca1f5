// The render buffer's globals, its vertex formats and the evaluation table.
#include "RenderBuffer.h"

#include <cstring>

#include "EfEval.h"
#include "EfRecords.h"
#include "RBStart.h"

SRenderBuffer gRB;
int MAX_RENDVERTS = 1024;
int MAX_RENDTRIS = 2048;
SEfLayer gRBFogLayers[RB_NUM_FOG_LAYERS];

const SRBVertFormat gRBVertFormats[RB_NUM_VERT_FORMATS] = {
    {24, 12, 16}, {32, 12, 16}, {40, 12, 16}, {36, 24, 28}, {32, 16, 24},
};

// In slot order; slot 20 is evaluated by nothing.
const SRBEvalFuncs gRBEvalFuncs_C = {
    fTCGenEnvironment_C, fTCGenSphereMap_C, fTCGenSphereMapEnv_C, fTCModTurbulence_C, fTCModRotate_C,
    fTCModScale_C, fTCModScroll_C, fTCModConstScroll_C, fTCModStretch_C, fTCModTransform_C,
    fAlphaLightingSpecular_C, fAlphaDynLightingSpecular_C, fAlphaObject_C, fAlphaOneMinusObject_C, fAlphaWave_C,
    fAlphaVertDecay_C, gfNop, fCalcFog_C, fRGBLightingDiffuse_C, fRGBDynLightingDiffuse_C,
    nullptr, fRGBFogAlpha_C, fRGBFogColor_C, fRGBOneMinusFog_C, fRGBObject_C,
    fRGBOneMinusObject_C, fRGBWave_C, gfNop, fWaveDeform_C, fBulgeDeform_C,
    fSqueezeDeform_C, fFromCenterDeform_C, fFogColor_C, fFogAlpha_C, fFogColorAlpha_C,
};
SRBEvalFuncs gRBEvalFuncs = {};

void gfRB_Reset()
{
  // The copies of effector layers first: only forgotten, never freed.
  gfRB_ReleaseFogLayers();
  for (SEfLayer &layer : gRBFogLayers)
    layer.mfRelease();
  std::memset(static_cast<void *>(&gRB), 0, sizeof(gRB));
}
