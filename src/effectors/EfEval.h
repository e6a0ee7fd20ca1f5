// What the draw-time evaluation files share: the routines of the evaluation
// table, access to the current batch's vertices and a few numeric helpers.
// Every routine works on the batch in gRB, vertex k starting k x mVertStride
// bytes after mpVertBase.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "EfRecords.h"
#include "Maths.h"
#include "RenderBuffer.h"
#include "View.h"

inline uint8_t *gfRBVertex(int k) { return gRB.mpVertBase + (intptr_t)k * gRB.mVertStride; }
inline float *gfRBPos(int k) { return reinterpret_cast<float *>(gfRBVertex(k)); }
inline SVector3 gfRBPosVec(int k)
{
  const float *p = gfRBPos(k);
  return SVector3(p[0], p[1], p[2]);
}
inline float *gfRBNormal(int k) { return gRB.mpNormals + 4 * (intptr_t)k; }
inline SVector3 gfRBNormalVec(int k)
{
  const float *n = gfRBNormal(k);
  return SVector3(n[0], n[1], n[2]);
}
inline uint8_t *gfRBColor(int k) { return gfRBVertex(k) + gRB.mOffsColor; }
inline float *gfRBTexCoord(int k, int unit) { return reinterpret_cast<float *>(gfRBVertex(k) + gRB.mOffsTC + 8 * unit); }

// The number of vertices the routines may touch: 0 without a vertex array.
inline int gfRBNumVerts()
{
  return gRB.mpVertBase && gRB.mVertStride > 0 && gRB.mNumVerts > 0 ? gRB.mNumVerts : 0;
}

// The name of the batch's effector, for messages.
inline const char *gfRBEffectorName() { return gRB.mpEffector ? gRB.mpEffector->mName : ""; }

// Reciprocal square root by the bit method with one Newton step.
inline float gfRSqrt(float x)
{
  uint32_t bits;
  memcpy(&bits, &x, 4);
  bits = 0x5f3759df - (bits >> 1);
  float r;
  memcpy(&r, &bits, 4);
  return r * (1.5f - 0.5f * x * r * r);
}

// A byte from a float: truncated or rounded (halfway to even), limited to
// 0..255; NaN gives 0.
inline uint8_t gfTruncByte(float v)
{
  if (!(v > 0))
    return 0;
  return v >= 255.0f ? 255 : (uint8_t)v;
}
inline uint8_t gfRoundByte(float v)
{
  if (!(v > 0))
    return 0;
  return v >= 255.0f ? 255 : (uint8_t)lrintf(v);
}

// Exchanges red and blue of a packed colour when the device stores blue first.
inline void gfSwapRB(uint8_t *c)
{
  if (gbBGRA) {
    uint8_t t = c[0];
    c[0] = c[2];
    c[2] = t;
  }
}

// Calls an installed slot of the evaluation table; an empty slot does nothing.
template <class TFunc, class... TArgs> inline void gfRBCall(TFunc routine, TArgs... args)
{
  if (routine)
    routine(args...);
}

// The renderer's overbright scale, 1 without a renderer.
float gfOverbrightScale();

// Specular power of a reflection term s in [0, ...): the table up to 1, the
// power function above it.
float gfSpecularPower(float s);

// Deforms (EfEvalDeforms.cpp).
void fWaveDeform_C(SDeform *deform);
void fBulgeDeform_C(SDeform *deform);
void fSqueezeDeform_C(SDeform *deform);
void fFromCenterDeform_C(SDeform *deform);

// Texture coordinates (EfEvalTexCoords.cpp).
void fTCGenEnvironment_C(int unit);
void fTCGenSphereMap_C(int unit);
void fTCGenSphereMapEnv_C(int unit);
void fTCModTurbulence_C(void *params, int unit);
void fTCModRotate_C(float angle, int unit);
void fTCModScale_C(void *params, int unit);
void fTCModScroll_C(void *params, int unit);
void fTCModConstScroll_C(void *params, int unit);
void fTCModStretch_C(void *params, int unit);
void fTCModTransform_C(void *params, int unit);

// Colours and alphas (EfEvalColors.cpp).
void fAlphaLightingSpecular_C();
void fAlphaDynLightingSpecular_C();
void fAlphaObject_C();
void fAlphaOneMinusObject_C();
void fAlphaWave_C(SWaveForm *wave);
void fAlphaVertDecay_C(int first, int second, float range);
void fRGBLightingDiffuse_C();
void fRGBDynLightingDiffuse_C();
void fRGBObject_C();
void fRGBOneMinusObject_C();
void fRGBWave_C(SWaveForm *wave);
void gfAddLightSpecular(const SVector3 &origin, float radius);

// Fog (EfEvalFog.cpp).
void fCalcFog_C();
void fRGBFogAlpha_C();
void fRGBFogColor_C();
void fRGBOneMinusFog_C();
void fFogColor_C();
void fFogAlpha_C();
void fFogColorAlpha_C();

// The empty routine of the unused slots.
void gfNop();
void gfNop(int first, int second, float range);
