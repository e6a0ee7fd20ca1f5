// The render buffer's globals, its vertex formats and the evaluation table.
#include "RenderBuffer.h"

#include <cstring>

#include "EfEval.h"
#include "EfRecords.h"

SRenderBuffer gRB;
int MAX_RENDVERTS = 1024;
int MAX_RENDTRIS = 2048;
SEfLayer gRBFogLayers[RB_NUM_FOG_LAYERS];

const SRBVertFormat gRBVertFormats[RB_NUM_VERT_FORMATS] = {
    {24, 12, 16}, {32, 12, 16}, {40, 12, 16}, {36, 24, 28}, {32, 16, 24},
};

// Slots still null are evaluated nowhere yet.
const SRBEvalFuncs gRBEvalFuncs_C = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, // 0-9
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, // 10-19
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,                   // 20-27
    fWaveDeform_C, fBulgeDeform_C, fSqueezeDeform_C, fFromCenterDeform_C,                     // 28-31
    nullptr, nullptr, nullptr,                                                                 // 32-34
};
SRBEvalFuncs gRBEvalFuncs = {};

void gfRB_EvalTexCoords(SEfLayer *) {}
void gfRB_EvalColors(SEfLayer *) {}
void gfRB_EvalFog() {}
void gfCalcFogCoords(float *, int) {}
float gfFogRamp(float, float) { return 0; }

void gfRB_Reset()
{
  for (SEfLayer &layer : gRBFogLayers)
    layer.mfRelease();
  std::memset(static_cast<void *>(&gRB), 0, sizeof(gRB));
}
