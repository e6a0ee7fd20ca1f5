// The flush steps both backends share.
#include "RBFlush.h"

#ifdef __SSE2__
#include <emmintrin.h>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#endif

#include "EfRecords.h"
#include "Frame.h"
#include "RenderLog.h"
#include "Render3D.h"
#include "RenderBuffer.h"
#include "Status.h"
#include "SystemInfo.h"
#include "WorldWalk.h"

namespace {

// The frame of each animated unit chosen by time; the walk of a layer stops
// at its first unit without a texture or a sequence.
void sAdvanceSequences()
{
  for (int l = 0; l < gRB.mNumLayers; l++) {
    SEfLayer &layer = gRB.mpLayers[l];
    for (int u = 0; u < layer.mTexLayers.Num(); u++) {
      STexLayer *unit = layer.mTexLayers[u];
      if (!unit || (!unit->mpTexPic && !unit->mpSequence))
        break;
      gfShowLayerFrame(unit, gEfTime);
    }
  }
}

} // namespace

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
namespace {

// 16 indices of the check below: their unsigned largest kept lane by lane.
__attribute__((target("avx2"))) inline void sMostWide(const uint32_t *p, __m256i *most)
{
  __m256i a = _mm256_loadu_si256((const __m256i *)(const void *)p);
  __m256i b = _mm256_loadu_si256((const __m256i *)(const void *)(p + 8));
  *most = _mm256_max_epu32(*most, _mm256_max_epu32(a, b));
}

// The checks below for n >= 16 on processors with 256-bit integer vectors,
// the last 16 read again where n is not a multiple. True when one index is
// not below verts (verts > 0).
__attribute__((target("avx2"))) bool sIndicesOverWide(const uint32_t *from, int n, uint32_t verts)
{
  __m256i most = _mm256_setzero_si256();
  int i = 0;
  for (; i + 16 <= n; i += 16)
    sMostWide(from + i, &most);
  if (i < n)
    sMostWide(from + n - 16, &most);
  const __m256i last = _mm256_set1_epi32((int)(verts - 1));
  return _mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_max_epu32(most, last), last)) != -1;
}

__attribute__((target("avx2"))) bool sIndices16OverWide(const uint16_t *from, int n, uint32_t verts)
{
  // Every 16-bit index is below a count past 2^16 - 1.
  if (verts > 0xFFFFu)
    return false;
  __m256i most = _mm256_setzero_si256();
  int i = 0;
  for (; i + 16 <= n; i += 16)
    most = _mm256_max_epu16(most, _mm256_loadu_si256((const __m256i *)(const void *)(from + i)));
  if (i < n)
    most = _mm256_max_epu16(most, _mm256_loadu_si256((const __m256i *)(const void *)(from + n - 16)));
  const __m256i over = _mm256_subs_epu16(most, _mm256_set1_epi16((short)(verts - 1)));
  return _mm256_testz_si256(over, over) == 0;
}

} // namespace
#define KOR_WIDE_INDICES 1
#define KOR_WIDE_OVER(f) (f)
#else
#define KOR_WIDE_OVER(f) nullptr
#endif

namespace {

// Eight indices at a time where the processor has SSE2, the unsigned order
// taken as signed with the top bit flipped: non-zero when one of those it
// reached (up to *at) is not below verts (verts > 0).
uint32_t sOverByEights(const uint32_t *from, int n, uint32_t verts, int *at)
{
  int i = 0;
  uint32_t over = 0;
#ifdef __SSE2__
  const __m128i flip = _mm_set1_epi32((int)0x80000000u), last = _mm_set1_epi32((int)((verts - 1) ^ 0x80000000u));
  __m128i above = _mm_setzero_si128();
  for (; i + 8 <= n; i += 8) {
    __m128i a = _mm_loadu_si128((const __m128i *)(const void *)(from + i));
    __m128i b = _mm_loadu_si128((const __m128i *)(const void *)(from + i + 4));
    above = _mm_or_si128(above, _mm_cmpgt_epi32(_mm_xor_si128(a, flip), last));
    above = _mm_or_si128(above, _mm_cmpgt_epi32(_mm_xor_si128(b, flip), last));
  }
  over = (uint32_t)_mm_movemask_epi8(above);
#endif
  *at = i;
  return over;
}

uint32_t sOverByEights(const uint16_t *from, int n, uint32_t verts, int *at)
{
  int i = 0;
  uint32_t over = 0;
#ifdef __SSE2__
  if (verts <= 0xFFFFu) {
    const __m128i flip = _mm_set1_epi16((short)0x8000), last = _mm_set1_epi16((short)((verts - 1) ^ 0x8000u));
    __m128i above = _mm_setzero_si128();
    for (; i + 8 <= n; i += 8) {
      __m128i a = _mm_loadu_si128((const __m128i *)(const void *)(from + i));
      above = _mm_or_si128(above, _mm_cmpgt_epi16(_mm_xor_si128(a, flip), last));
    }
    over = (uint32_t)_mm_movemask_epi8(above);
  }
#endif
  *at = i;
  return over;
}

// Both checks: the wide pass where the processor has 256-bit vectors, else
// eight at a time, then one by one.
template <class T> struct SWideOver
{
  typedef bool (*Type)(const T *, int, uint32_t);
};

template <class T> bool sIndicesBelow(const T *from, int n, uint32_t verts, typename SWideOver<T>::Type wideOver)
{
  if (verts == 0)
    return n == 0;
#ifdef KOR_WIDE_INDICES
  static const bool wide = __builtin_cpu_supports("avx2");
  if (wide && n >= 16)
    return !wideOver(from, n, verts);
#else
  (void)wideOver;
#endif
  int i = 0;
  uint32_t over = sOverByEights(from, n, verts, &i);
  for (; i < n; i++)
    over |= from[i] >= verts;
  return over == 0;
}

} // namespace

bool gfRB_IndicesBelow(const uint32_t *from, int n, uint32_t verts)
{
  return sIndicesBelow(from, n, verts, KOR_WIDE_OVER(sIndicesOverWide));
}

bool gfRB_Indices16Below(const uint16_t *from, int n, uint32_t verts)
{
  return sIndicesBelow(from, n, verts, KOR_WIDE_OVER(sIndices16OverWide));
}

bool gfRB_BatchIsSound(const char *who)
{
  SEffector *ef = gRB.mpEffector;
  if (gRB.mNumVerts < 0 || gRB.mNumVerts > MAX_RENDVERTS || gRB.mNumIndices < 0 ||
      gRB.mNumIndices > 3 * MAX_RENDTRIS) {
    gSystemInfo.mLog->mfError("%s: bad counts (%d verts, %d inds) in Effector '%s'\n", who, gRB.mNumVerts,
                              gRB.mNumIndices, ef ? ef->mName : "");
    return false;
  }
  gRB.mNumIndices -= gRB.mNumIndices % 3;
  const uint32_t n = (uint32_t)gRB.mNumVerts;
  if (gRB.mpIndices16 ? gfRB_Indices16Below(gRB.mpIndices16, gRB.mNumIndices, n)
                      : gfRB_IndicesBelow(gRB.mpIndices, gRB.mNumIndices, n))
    return true;
  // The first index past the batch's vertices, for the report.
  for (int i = 0; i < gRB.mNumIndices; i++)
    if (gfRBIndex(i) >= n) {
      gSystemInfo.mLog->mfError("%s: index %u beyond %d verts in Effector '%s'\n", who, gfRBIndex(i),
                                gRB.mNumVerts, ef ? ef->mName : "");
      return false;
    }
  return true;
}

void gfRB_PrepareLayers()
{
  SEffector *ef = gRB.mpEffector;
  if (!ef)
    return;
  if (ef->mFlags2 & EF2_SEQUENCES)
    sAdvanceSequences();
  if ((ef->mFlags & EF_NEEDNORMALS) && ef->mNormalGen == 3 && gRB.mpNormals)
    for (int i = 0; i < gRB.mNumVerts; i++) {
      float *n = gRB.mpNormals + 4 * i;
      n[0] = ef->mCustomNormal.x;
      n[1] = ef->mCustomNormal.y;
      n[2] = ef->mCustomNormal.z;
    }
  gfRB_EvalDeforms();
  gfRB_EvalFog();
}

bool gfRB_DrawLayers(SEfLayer *layers, int count, size_t stride, bool (*draw)(SEfLayer *layer))
{
  gRB.mbFogDone = 0;
  for (int i = 0; i < count; i++) {
    SEfLayer *layer = reinterpret_cast<SEfLayer *>(reinterpret_cast<uint8_t *>(layers) + stride * (size_t)i);
    gfRB_EvalTexCoords(layer);
    gfRB_EvalColors(layer);
    if (!draw(layer))
      return false;
  }
  return true;
}

void gfRB_LogBatch(CRender3D *renderer, const char *fogLabel)
{
  SEffector *ef = gRB.mpEffector;
  if (renderer && renderer->mLogFile && ef)
    gfRenderLog(renderer, " RendEffector '%s', ID: %d, LM: %d, Obj: 0x%llx, %s: %d (%d verts, %d inds)\n", ef->mName,
                ef->mIndex, ef->mLightmapIndex, (unsigned long long)(uintptr_t)gCurObject, fogLabel, gRB.mFog,
                gRB.mNumVerts, gRB.mNumIndices);
}
