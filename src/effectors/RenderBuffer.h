// The render buffer: the one batch that elements fill and the draw-time
// evaluation rewrites. Both backends share this record and the evaluation
// table; each backend allocates and carves the arrays itself.
#pragma once

#include <cstdint>

#include "Maths.h"

struct SEffector;
struct SEfLayer;
struct SDeform;
struct SWaveForm;
struct SFogVolume;
class CREBase;
class StaticVB;
class StaticIB;

// mVertexType takes the EVT_ bits of EfRecords.h.
constexpr int RB_MAX_FENCES = 16;
constexpr int RB_NUM_FOG_LAYERS = 32;
constexpr int RB_WIDEST_VERTEX = 40;

// Fence name and chunk start; pair 0 is the system-memory vertex area.
struct SRBFence
{
  uint32_t mFence;
  uint8_t *mpChunk;
};

struct SRenderBuffer
{
  SEffector *mpEffector;
  int32_t mNumLayers;
  SEfLayer *mpLayers;
  uint32_t mDLightBits;
  int32_t mVertStride;
  int32_t mOffsTC;
  int32_t mOffsColor;
  uint8_t *mpVertBase;
  uint8_t *mpVerts;
  // The batch's indices: 32-bit in mpIndices, or 16-bit (the low halves) in
  // mpIndices16 where the package's device takes them so; one is set.
  uint32_t *mpIndices;
  uint16_t *mpIndices16;
  int32_t mNumIndices;
  int32_t mNumVerts;
  int32_t mbInterleaved;
  int32_t mb2D;
  int32_t mNumFences;
  int32_t mCurChunk;
  int32_t mChunkCount;
  SRBFence mFences[RB_MAX_FENCES + 1];
  int32_t mbFogDone;
  int32_t mFog;
  SFogVolume *mpFog;
  float *mpNormals;             // four floats a vertex, the fourth the edge flag
  float *mpBumpLightVecs[4];
  float *mpBumpHalfVecs[4];
  float *mpTexCoords0;          // two floats a vertex
  float *mpTexCoords1;          // two floats a vertex (lightmap)
  float *mpFogFactors;          // one float a vertex
  uint8_t *mpColors;            // four bytes a vertex
  int32_t mVertexType;
  CREBase *mpDrawElement;
  uint16_t *mpStripList;
  // The Direct3D package's device buffers: the vertex buffer of the current
  // format, the batch's index buffer and a second one for reduced lists, the
  // flexible vertex format code and number of the current format.
  StaticVB *mpStaticVB;
  StaticIB *mpStaticIB;
  StaticIB *mpStaticIB2;
  uint32_t mFVF;
  int32_t mCurVertFormat;
};

extern SRenderBuffer gRB;
extern int MAX_RENDVERTS;
extern int MAX_RENDTRIS;
extern SEfLayer gRBFogLayers[RB_NUM_FOG_LAYERS];

// Whether the batch has somewhere to put indices, and index i of it.
inline bool gfRBHasIndices() { return gRB.mpIndices || gRB.mpIndices16; }
inline uint32_t gfRBIndex(int i) { return gRB.mpIndices16 ? gRB.mpIndices16[i] : gRB.mpIndices[i]; }

// The 32-bit source of gfRBPutIndices, eight indices a step where the
// processor has SSE2 (the batch's indices never overlap the source).
void gfRBPutIndices32(int at, const uint32_t *from, int n, uint32_t base);

// Writes n indices, base + from[i] each, at index `at` of the batch; the
// count and the room are the caller's. A 16-bit index keeps the low 16 bits.
template <class T> inline void gfRBPutIndices(int at, const T *from, int n, uint32_t base)
{
  if constexpr (sizeof(T) == 4) {
    gfRBPutIndices32(at, reinterpret_cast<const uint32_t *>(from), n, base);
    return;
  }
  if (uint16_t *out = gRB.mpIndices16) {
    out += at;
    for (int i = 0; i < n; i++)
      out[i] = (uint16_t)(base + (uint32_t)from[i]);
  } else {
    uint32_t *out32 = gRB.mpIndices + at;
    for (int i = 0; i < n; i++)
      out32[i] = base + (uint32_t)from[i];
  }
}

// The interleaved vertex formats, indexed by an effector's mVertFormat;
// format 4 is the screen format of 2D batches.
struct SRBVertFormat
{
  int32_t mStride;
  int32_t mOffsColor;
  int32_t mOffsTC;
};
constexpr int RB_NUM_VERT_FORMATS = 5;
extern const SRBVertFormat gRBVertFormats[RB_NUM_VERT_FORMATS];

// The 35 draw-time evaluation routines in slot order. The backend copies the
// constant table into the installed one when it allocates the buffer.
struct SRBEvalFuncs
{
  void (*mpTCGenEnvironment)(int unit);             // 0
  void (*mpTCGenSphereMap)(int unit);               // 1
  void (*mpTCGenSphereMapEnv)(int unit);            // 2
  void (*mpTCModTurbulence)(void *params, int unit); // 3
  void (*mpTCModRotate)(float angle, int unit);     // 4
  void (*mpTCModScale)(void *params, int unit);     // 5
  void (*mpTCModScroll)(void *params, int unit);    // 6
  void (*mpTCModConstScroll)(void *params, int unit); // 7
  void (*mpTCModStretch)(void *params, int unit);   // 8
  void (*mpTCModTransform)(void *params, int unit); // 9
  void (*mpAlphaLightingSpecular)();                // 10
  void (*mpAlphaDynLightingSpecular)();             // 11
  void (*mpAlphaObject)();                          // 12
  void (*mpAlphaOneMinusObject)();                  // 13
  void (*mpAlphaWave)(SWaveForm *wave);             // 14
  void (*mpAlphaVertDecay)(int first, int second, float range); // 15
  void (*mpAlphaTimeDecay)(int first, int second, float range); // 16
  void (*mpCalcFog)();                              // 17
  void (*mpRGBLightingDiffuse)();                   // 18
  void (*mpRGBDynLightingDiffuse)();                // 19
  void (*mpEmpty20)();                              // 20
  void (*mpRGBFogAlpha)();                          // 21
  void (*mpRGBFogColor)();                          // 22
  void (*mpRGBOneMinusFog)();                       // 23
  void (*mpRGBObject)();                            // 24
  void (*mpRGBOneMinusObject)();                    // 25
  void (*mpRGBWave)(SWaveForm *wave);               // 26
  void (*mpNop27)();                                // 27
  void (*mpWaveDeform)(SDeform *deform);            // 28
  void (*mpBulgeDeform)(SDeform *deform);           // 29
  void (*mpSqueezeDeform)(SDeform *deform);         // 30
  void (*mpFromCenterDeform)(SDeform *deform);      // 31
  void (*mpFogColor)();                             // 32
  void (*mpFogAlpha)();                             // 33
  void (*mpFogColorAlpha)();                        // 34
};
extern const SRBEvalFuncs gRBEvalFuncs_C;
extern SRBEvalFuncs gRBEvalFuncs;

// The centre of the FromCenter deform, set by the element that fills the batch.
extern SVector3 gDeformCenter;

// Draw-time evaluation over the current batch.
void gfRB_EvalDeforms();
void gfRB_EvalTexCoords(SEfLayer *layer);
void gfRB_EvalColors(SEfLayer *layer);
void gfRB_EvalFog();
void gfCalcFogCoords(float *firstTexCoords, int stride);

// The fog amount 0..1 of a pair of fog-ramp coordinates (depth, height).
float gfFogRamp(float depth, float height);

// Fills the wave tables and the fog ramp; the backend's allocation calls it.
void gfRB_FillTables();
// Clears gRB and puts the fog-layer copies back to empty (used by tests).
void gfRB_Reset();
