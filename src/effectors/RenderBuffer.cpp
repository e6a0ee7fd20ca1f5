// The render buffer's globals, its vertex formats and the evaluation table.
#include "RenderBuffer.h"

#include <cstring>

#include "EfRecords.h"

SRenderBuffer gRB;
int MAX_RENDVERTS = 1024;
int MAX_RENDTRIS = 2048;
SEfLayer gRBFogLayers[RB_NUM_FOG_LAYERS];

const SRBVertFormat gRBVertFormats[RB_NUM_VERT_FORMATS] = {
    {24, 12, 16}, {32, 12, 16}, {40, 12, 16}, {36, 24, 28}, {32, 16, 24},
};

// Filled by the evaluation files as they are written.
const SRBEvalFuncs gRBEvalFuncs_C = {};
SRBEvalFuncs gRBEvalFuncs = {};

void gfRB_EvalDeforms() {}
void gfRB_EvalTexCoords(SEfLayer *) {}
void gfRB_EvalColors(SEfLayer *) {}
void gfRB_EvalFog() {}
void gfCalcFogCoords(float *, int) {}
void gfRB_FillTables() {}

void gfRB_Reset()
{
  for (SEfLayer &layer : gRBFogLayers)
    layer.mfRelease();
  std::memset(static_cast<void *>(&gRB), 0, sizeof(gRB));
}
