// The render buffer's globals, its vertex formats and the evaluation table.
#include "RenderBuffer.h"

#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KOR_WIDE_PUT16 1
#endif
#endif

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

#ifdef KOR_WIDE_PUT16
namespace {

// The 16-bit writes below, sixteen a step where the processor has 256-bit
// vectors: each sum's low half kept by a mask, so that the unsigned pack
// takes it as it is. The indices written.
__attribute__((target("avx2"))) int sPut16Wide(uint16_t *out, const uint32_t *from, int n, uint32_t base)
{
  const __m256i add = _mm256_set1_epi32((int)base), low = _mm256_set1_epi32(0xFFFF);
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    __m256i a = _mm256_loadu_si256((const __m256i *)(const void *)(from + i));
    __m256i b = _mm256_loadu_si256((const __m256i *)(const void *)(from + i + 8));
    a = _mm256_and_si256(_mm256_add_epi32(a, add), low);
    b = _mm256_and_si256(_mm256_add_epi32(b, add), low);
    // The pack works within 128-bit halves: its quarters put back in order.
    _mm256_storeu_si256((__m256i *)(void *)(out + i),
                        _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), 0xD8));
  }
  return i;
}

// The 32-bit writes, sixteen a step likewise. The indices written.
__attribute__((target("avx2"))) int sPut32Wide(uint32_t *out, const uint32_t *from, int n, uint32_t base)
{
  const __m256i add = _mm256_set1_epi32((int)base);
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    __m256i a = _mm256_loadu_si256((const __m256i *)(const void *)(from + i));
    __m256i b = _mm256_loadu_si256((const __m256i *)(const void *)(from + i + 8));
    _mm256_storeu_si256((__m256i *)(void *)(out + i), _mm256_add_epi32(a, add));
    _mm256_storeu_si256((__m256i *)(void *)(out + i + 8), _mm256_add_epi32(b, add));
  }
  return i;
}

} // namespace
#endif

void gfRBPutIndices32(int at, const uint32_t *from, int n, uint32_t base)
{
  int i = 0;
  if (uint16_t *out = gRB.mpIndices16) {
    out += at;
#ifdef KOR_WIDE_PUT16
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide)
      i = sPut16Wide(out, from, n, base);
#endif
#ifdef __SSE2__
    // Each sum's low half taken as a signed half-word, so that the signed
    // pack keeps it as it is.
    const __m128i add = _mm_set1_epi32((int)base);
    for (; i + 8 <= n; i += 8) {
      __m128i a = _mm_add_epi32(_mm_loadu_si128((const __m128i *)(const void *)(from + i)), add);
      __m128i b = _mm_add_epi32(_mm_loadu_si128((const __m128i *)(const void *)(from + i + 4)), add);
      a = _mm_srai_epi32(_mm_slli_epi32(a, 16), 16);
      b = _mm_srai_epi32(_mm_slli_epi32(b, 16), 16);
      _mm_storeu_si128((__m128i *)(void *)(out + i), _mm_packs_epi32(a, b));
    }
#endif
    for (; i < n; i++)
      out[i] = (uint16_t)(base + from[i]);
    return;
  }
  uint32_t *out = gRB.mpIndices + at;
#ifdef KOR_WIDE_PUT16
  static const bool wide32 = __builtin_cpu_supports("avx2");
  if (wide32)
    i = sPut32Wide(out, from, n, base);
#endif
#ifdef __SSE2__
  const __m128i add = _mm_set1_epi32((int)base);
  for (; i + 8 <= n; i += 8) {
    __m128i a = _mm_loadu_si128((const __m128i *)(const void *)(from + i));
    __m128i b = _mm_loadu_si128((const __m128i *)(const void *)(from + i + 4));
    _mm_storeu_si128((__m128i *)(void *)(out + i), _mm_add_epi32(a, add));
    _mm_storeu_si128((__m128i *)(void *)(out + i + 4), _mm_add_epi32(b, add));
  }
#endif
  for (; i < n; i++)
    out[i] = base + from[i];
}

void gfRB_Reset()
{
  // The copies of effector layers first: only forgotten, never freed.
  gfRB_ReleaseFogLayers();
  for (SEfLayer &layer : gRBFogLayers)
    layer.mfRelease();
  std::memset(static_cast<void *>(&gRB), 0, sizeof(gRB));
}
