// Texture coordinates of a layer: each unit's coordinates are generated
// (copied from the stored sets or computed from normals and view), then run
// through the unit's modifiers in list order.
#include <cmath>
#ifdef __SSE2__
#include <emmintrin.h>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KOR_WIDE_ENVIRONMENT 1
#endif
#endif

#include "CObject.h"
#include "EfEval.h"
#include "Frame.h"
#include "SystemInfo.h"
#include "View.h"
#include "WaveForms.h"
#include "WorldWalk.h"

namespace {

enum { EGTC_Invalid = 7 };

// Runs f(s, t, k) over unit u's coordinates of every vertex.
template <class TFunc> void sEachTC(int unit, TFunc f)
{
  int n = gfRBNumVerts();
  for (int k = 0; k < n; k++) {
    float *st = gfRBTexCoord(k, unit);
    f(st[0], st[1], k);
  }
}

void sCopyTC(int unit, const float *source)
{
  if (!source)
    return;
  sEachTC(unit, [source](float &s, float &t, int k) {
    s = source[2 * k];
    t = source[2 * k + 1];
  });
}

// a - ceil(a): the scroll's offset in (-1, 0]; 0 for a time that has no
// fraction left (or is no number).
float sScrollOffset(float a)
{
  if (!std::isfinite(a))
    return 0;
  return a - ceilf(a);
}

// The unit's coordinates fit inside the vertex of the batch's format.
bool sUnitFits(int unit)
{
  return gRB.mOffsTC + 8 * (unit + 1) <= gRB.mVertStride;
}

void sGenerate(const STexLayer *tl, int unit)
{
  switch (tl->eGenTC) {
  case EGTC_Lightmap: sCopyTC(unit, gRB.mpTexCoords1); break;
  case EGTC_Base: sCopyTC(unit, gRB.mpTexCoords0); break;
  case EGTC_Environment:
    gfRBCall(gRBEvalFuncs.mpTCGenEnvironment, unit);
    break;
  case EGTC_SphereMap:
    gfRBCall(gRBEvalFuncs.mpTCGenSphereMap, unit);
    break;
  case EGTC_SphereMapEnvironment:
    gfRBCall(gRBEvalFuncs.mpTCGenSphereMapEnv, unit);
    break;
  case EGTC_Invalid:
    if (gSystemInfo.mLog)
      gSystemInfo.mLog->mfError("ERROR: invalid eGenTC '%d' specified for Effector\n", (int)tl->eGenTC);
    break;
  default: break; // none, and shared coordinates already in the vertices
  }
}

void sModify(STCMod *mod, int unit)
{
  // The routines take the words after the kind.
  void *params = reinterpret_cast<uint8_t *>(mod) + sizeof(int32_t);
  void (*routine)(void *, int) = nullptr;
  switch (mod->mTexEval) {
  case 0: return;
  case ETE_Transform: routine = gRBEvalFuncs.mpTCModTransform; break;
  case ETE_Turbulence: routine = gRBEvalFuncs.mpTCModTurbulence; break;
  case ETE_Scroll: routine = gRBEvalFuncs.mpTCModScroll; break;
  case ETE_ConstScroll: routine = gRBEvalFuncs.mpTCModConstScroll; break;
  case ETE_Scale: routine = gRBEvalFuncs.mpTCModScale; break;
  case ETE_Stretch: routine = gRBEvalFuncs.mpTCModStretch; break;
  case ETE_Rotate:
    gfRBCall(gRBEvalFuncs.mpTCModRotate, reinterpret_cast<STCModRotate *>(mod)->mAngle, unit);
    return;
  default:
    if (gSystemInfo.mLog)
      gSystemInfo.mLog->mfError("ERROR: unknown TexEval '%d' in Effector '%s'\n", mod->mTexEval,
                                gfRBEffectorName());
    return;
  }
  if (routine)
    routine(params, unit);
}

#ifdef __SSE2__
// The first three floats of four records `step` bytes apart (each at least
// 16 bytes long), as x, y and z lanes.
inline void sLanes(const uint8_t *at, intptr_t step, __m128 *x, __m128 *y, __m128 *z)
{
  __m128 a = _mm_loadu_ps(reinterpret_cast<const float *>(at));
  __m128 b = _mm_loadu_ps(reinterpret_cast<const float *>(at + step));
  __m128 c = _mm_loadu_ps(reinterpret_cast<const float *>(at + 2 * step));
  __m128 d = _mm_loadu_ps(reinterpret_cast<const float *>(at + 3 * step));
  _MM_TRANSPOSE4_PS(a, b, c, d);
  *x = a, *y = b, *z = c;
}

// The reflection of four vertices at a time: each vertex's chain of
// dependent steps is long, so one at a time leaves the processor waiting.
// The same operations in the same order as one vertex alone, so the same
// bits. From vertex k on; the count of vertices done.
int sEnvironmentFour(int unit, const SVector3 &eye, int n, int k)
{
  const uint8_t *base = gRB.mpVertBase;
  const float *normals = gRB.mpNormals;
  const intptr_t stride = gRB.mVertStride, tc = gRB.mOffsTC + 8 * unit;
  // Each position is read as four floats, the fourth left unused.
  if (!normals || stride < 16)
    return k;
  const __m128 ex = _mm_set1_ps(eye.x), ey = _mm_set1_ps(eye.y), ez = _mm_set1_ps(eye.z);
  const __m128 half = _mm_set1_ps(0.5f), threeHalves = _mm_set1_ps(1.5f), one = _mm_set1_ps(1.0f);
  const __m128i magic = _mm_set1_epi32(0x5f3759df);
  for (; k + 4 <= n; k += 4) {
    // Four whole positions and normals, turned into their x, y and z lanes.
    __m128 px, py, pz, nx, ny, nz;
    sLanes(base + k * stride, stride, &px, &py, &pz);
    sLanes(reinterpret_cast<const uint8_t *>(normals + 4 * (intptr_t)k), 16, &nx, &ny, &nz);
    __m128 dx = _mm_sub_ps(ex, px);
    __m128 dy = _mm_sub_ps(ey, py);
    __m128 dz = _mm_sub_ps(ez, pz);
    const __m128 dd = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz));
    __m128 r = _mm_castsi128_ps(_mm_sub_epi32(magic, _mm_srli_epi32(_mm_castps_si128(dd), 1)));
    r = _mm_mul_ps(r, _mm_sub_ps(threeHalves, _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(half, dd), r), r)));
    // Scaled where r is not 0 (NaN included, as the comparison of one).
    const __m128 scale = _mm_cmpneq_ps(r, _mm_setzero_ps());
    dx = _mm_or_ps(_mm_and_ps(scale, _mm_mul_ps(dx, r)), _mm_andnot_ps(scale, dx));
    dy = _mm_or_ps(_mm_and_ps(scale, _mm_mul_ps(dy, r)), _mm_andnot_ps(scale, dy));
    dz = _mm_or_ps(_mm_and_ps(scale, _mm_mul_ps(dz, r)), _mm_andnot_ps(scale, dz));
    __m128 u = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, nx), _mm_mul_ps(dy, ny)), _mm_mul_ps(dz, nz));
    u = _mm_add_ps(u, u);
    const __m128 ry = _mm_sub_ps(_mm_mul_ps(ny, u), dy), rz = _mm_sub_ps(_mm_mul_ps(nz, u), dz);
    const __m128 s = _mm_mul_ps(_mm_add_ps(ry, one), half), t = _mm_sub_ps(half, _mm_mul_ps(rz, half));
    const __m128 lo = _mm_unpacklo_ps(s, t), hi = _mm_unpackhi_ps(s, t);
    uint8_t *out = gRB.mpVertBase + tc;
    _mm_storel_pi(reinterpret_cast<__m64 *>(out + k * stride), lo);
    _mm_storeh_pi(reinterpret_cast<__m64 *>(out + (k + 1) * stride), lo);
    _mm_storel_pi(reinterpret_cast<__m64 *>(out + (k + 2) * stride), hi);
    _mm_storeh_pi(reinterpret_cast<__m64 *>(out + (k + 3) * stride), hi);
  }
  return k;
}
#endif

#ifdef KOR_WIDE_ENVIRONMENT
// Two groups of four lanes as one of eight.
__attribute__((target("avx2"))) inline __m256 sJoin(__m128 low, __m128 high)
{
  return _mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1);
}

// The four-vertex steps above, eight vertices a step where the processor
// has 256-bit vectors: the same operations in the same order (no fused
// multiply-add), so the same bits. The count of vertices done.
__attribute__((target("avx2"))) int sEnvironmentEight(int unit, const SVector3 &eye, int n)
{
  const uint8_t *base = gRB.mpVertBase;
  const float *normals = gRB.mpNormals;
  const intptr_t stride = gRB.mVertStride, tc = gRB.mOffsTC + 8 * unit;
  if (!normals || stride < 16)
    return 0;
  const __m256 ex = _mm256_set1_ps(eye.x), ey = _mm256_set1_ps(eye.y), ez = _mm256_set1_ps(eye.z);
  const __m256 half = _mm256_set1_ps(0.5f), threeHalves = _mm256_set1_ps(1.5f), one = _mm256_set1_ps(1.0f);
  const __m256i magic = _mm256_set1_epi32(0x5f3759df);
  int k = 0;
  for (; k + 8 <= n; k += 8) {
    __m128 p[6], q[6];
    sLanes(base + k * stride, stride, &p[0], &p[1], &p[2]);
    sLanes(base + (k + 4) * stride, stride, &q[0], &q[1], &q[2]);
    sLanes(reinterpret_cast<const uint8_t *>(normals + 4 * (intptr_t)k), 16, &p[3], &p[4], &p[5]);
    sLanes(reinterpret_cast<const uint8_t *>(normals + 4 * (intptr_t)(k + 4)), 16, &q[3], &q[4], &q[5]);
    const __m256 px = sJoin(p[0], q[0]), py = sJoin(p[1], q[1]), pz = sJoin(p[2], q[2]);
    const __m256 nx = sJoin(p[3], q[3]), ny = sJoin(p[4], q[4]), nz = sJoin(p[5], q[5]);
    __m256 dx = _mm256_sub_ps(ex, px);
    __m256 dy = _mm256_sub_ps(ey, py);
    __m256 dz = _mm256_sub_ps(ez, pz);
    const __m256 dd =
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(dx, dx), _mm256_mul_ps(dy, dy)), _mm256_mul_ps(dz, dz));
    __m256 r = _mm256_castsi256_ps(_mm256_sub_epi32(magic, _mm256_srli_epi32(_mm256_castps_si256(dd), 1)));
    r = _mm256_mul_ps(r, _mm256_sub_ps(threeHalves, _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(half, dd), r), r)));
    const __m256 scale = _mm256_cmp_ps(r, _mm256_setzero_ps(), _CMP_NEQ_UQ);
    dx = _mm256_or_ps(_mm256_and_ps(scale, _mm256_mul_ps(dx, r)), _mm256_andnot_ps(scale, dx));
    dy = _mm256_or_ps(_mm256_and_ps(scale, _mm256_mul_ps(dy, r)), _mm256_andnot_ps(scale, dy));
    dz = _mm256_or_ps(_mm256_and_ps(scale, _mm256_mul_ps(dz, r)), _mm256_andnot_ps(scale, dz));
    __m256 u = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(dx, nx), _mm256_mul_ps(dy, ny)), _mm256_mul_ps(dz, nz));
    u = _mm256_add_ps(u, u);
    const __m256 ry = _mm256_sub_ps(_mm256_mul_ps(ny, u), dy), rz = _mm256_sub_ps(_mm256_mul_ps(nz, u), dz);
    const __m256 s = _mm256_mul_ps(_mm256_add_ps(ry, one), half), t = _mm256_sub_ps(half, _mm256_mul_ps(rz, half));
    // Pairs (s, t) of vertices 0 1 4 5 and 2 3 6 7.
    const __m256 lo = _mm256_unpacklo_ps(s, t), hi = _mm256_unpackhi_ps(s, t);
    const __m128 pairs[4] = {_mm256_castps256_ps128(lo), _mm256_castps256_ps128(hi), _mm256_extractf128_ps(lo, 1),
                             _mm256_extractf128_ps(hi, 1)};
    uint8_t *out = gRB.mpVertBase + tc + k * stride;
    for (int g = 0; g < 4; g++) {
      _mm_storel_pi(reinterpret_cast<__m64 *>(out + (2 * g) * stride), pairs[g]);
      _mm_storeh_pi(reinterpret_cast<__m64 *>(out + (2 * g + 1) * stride), pairs[g]);
    }
  }
  return k;
}
#endif

} // namespace

void fTCGenEnvironment_C(int unit)
{
  const SVector3 eye = gObjTransform.mEyePos;
  const int n = gfRBNumVerts();
  int k = 0;
#ifdef KOR_WIDE_ENVIRONMENT
  static const bool wide = __builtin_cpu_supports("avx2");
  if (wide)
    k = sEnvironmentEight(unit, eye, n);
#endif
#ifdef __SSE2__
  k = sEnvironmentFour(unit, eye, n, k);
#endif
  for (; k < n; k++) {
    SVector3 d = eye - gfRBPosVec(k);
    float r = gfRSqrt(gfDot(d, d));
    if (r != 0)
      d = d * r;
    SVector3 n = gfRBNormalVec(k);
    float u = gfDot(d, n);
    SVector3 reflected = n * (2 * u) - d;
    float *st = gfRBTexCoord(k, unit);
    st[0] = (reflected.y + 1) * 0.5f;
    st[1] = 0.5f - reflected.z * 0.5f;
  }
}

void fTCGenSphereMap_C(int unit)
{
  const float *m = gObjTransform.mModelView.m;
  sEachTC(unit, [m](float &s, float &t, int k) {
    SVector3 n = gfRBNormalVec(k);
    s = (m[0] * n.x + m[4] * n.y + m[8] * n.z + 1) * 0.5f;
    t = (1 - (m[1] * n.x + m[5] * n.y + m[9] * n.z)) * 0.5f;
  });
}

void fTCGenSphereMapEnv_C(int unit)
{
  // Without an object the axes are the world's.
  static const SMatrix33 identity = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  const float *a = (gCurObject ? gCurObject->mAxes : identity).m;
  sEachTC(unit, [a](float &s, float &t, int k) {
    SVector3 n = gfRBNormalVec(k);
    s = (a[0] * n.x + a[3] * n.y + a[6] * n.z + 1) * 0.5f;
    t = (a[1] * n.x + a[4] * n.y + a[7] * n.z + 1) * 0.5f;
  });
}

void fTCModTurbulence_C(void *params, int unit)
{
  const SWaveForm *w = static_cast<const SWaveForm *>(params);
  float phase = gEfTime * w->mFreq + w->mPhase;
  float amp = w->mAmp;
  sEachTC(unit, [phase, amp](float &s, float &t, int k) {
    const float *p = gfRBPos(k);
    s += gSinTable[gfWaveIndex((p[0] + p[2]) / 1024 + phase)] * amp;
    t += gSinTable[gfWaveIndex(p[1] / 1024 + phase)] * amp;
  });
}

void fTCModRotate_C(float angle, int unit)
{
  // 1024 / 360: the angle is in degrees per second.
  double turns = (double)(-gEfTime * angle) * 2.8444444444444446;
  int64_t k = std::fabs(turns) < 9.0e18 ? (int64_t)turns : 0;
  float sn = gSinTable[k & WAVE_TABLE_MASK];
  float cs = gSinTable[(k + 256) & WAVE_TABLE_MASK];
  float ds = 0.5f * sn + 0.5f - 0.5f * cs;
  float dt = 0.5f - 0.5f * sn - 0.5f * cs;
  sEachTC(unit, [=](float &s, float &t, int) {
    float s0 = s;
    s = s0 * cs - t * sn + ds;
    t = t * cs + s0 * sn + dt;
  });
}

void fTCModScale_C(void *params, int unit)
{
  const float *v = static_cast<const float *>(params); // UScale, VScale
  float us = v[0], vs = v[1];
  sEachTC(unit, [us, vs](float &s, float &t, int) {
    s *= us;
    t *= vs;
  });
}

void fTCModScroll_C(void *params, int unit)
{
  const float *v = static_cast<const float *>(params); // UScroll, VScroll
  float ds = sScrollOffset(gEfTime * v[0]);
  float dt = sScrollOffset(gEfTime * v[1]);
  sEachTC(unit, [ds, dt](float &s, float &t, int) {
    s += ds;
    t += dt;
  });
}

void fTCModConstScroll_C(void *params, int unit)
{
  const float *v = static_cast<const float *>(params); // UScroll, VScroll
  float ds = v[0], dt = v[1];
  sEachTC(unit, [ds, dt](float &s, float &t, int) {
    s += ds;
    t += dt;
  });
}

void fTCModStretch_C(void *params, int unit)
{
  float v = EvalWaveForm(static_cast<const SWaveForm *>(params));
  float f = 1 / v;
  // A wave at 0 would stretch to infinity: the coordinates stay as they are.
  if (v == 0 || !std::isfinite(f))
    return;
  sEachTC(unit, [f](float &s, float &t, int) {
    s = f * (s - 0.5f) + 0.5f;
    t = f * (t - 0.5f) + 0.5f;
  });
}

void fTCModTransform_C(void *params, int unit)
{
  // The record holds no translation: Tu = Tv = 0.
  const float *v = static_cast<const float *>(params); // VecsU[3], VecsV[3]
  float u0 = v[0], u1 = v[1], v0 = v[3], v1 = v[4];
  sEachTC(unit, [=](float &s, float &t, int) {
    float s0 = s;
    s = u0 * s0 + v0 * t;
    t = u1 * s0 + v1 * t;
  });
}

void gfRB_EvalTexCoords(SEfLayer *layer)
{
  if (!layer || !gfRBNumVerts())
    return;
  for (int u = 0; u < layer->mTexLayers.Num(); u++) {
    STexLayer *tl = layer->mTexLayers[u];
    // Units above 7 are generated by the device; a unit the vertex has no
    // room for has nowhere to go.
    if (!tl || !tl->mpTexPic || tl->eGenTC > EGTC_Invalid || !sUnitFits(u))
      continue;
    sGenerate(tl, u);
    for (int i = 0; i < tl->mTCMods.Num(); i++)
      if (tl->mTCMods[i])
        sModify(tl->mTCMods[i], u);
  }
}
