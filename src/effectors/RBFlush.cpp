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

// The check below, 16 indices a step on processors with 256-bit integer
// vectors: their unsigned largest kept lane by lane, the cut packed and put
// back in order. Returns the first index it did not reach; *over is set when
// one of those it did is not below verts (verts > 0).
__attribute__((target("avx2"))) int sIndicesBelowWide(const uint32_t *from, int n, uint32_t verts, uint16_t *to,
                                                      bool *over)
{
  __m256i most = _mm256_setzero_si256();
  int i = 0;
  if (to) {
    for (; i + 16 <= n; i += 16) {
      __m256i a = _mm256_loadu_si256((const __m256i *)(const void *)(from + i));
      __m256i b = _mm256_loadu_si256((const __m256i *)(const void *)(from + i + 8));
      most = _mm256_max_epu32(most, _mm256_max_epu32(a, b));
      a = _mm256_srai_epi32(_mm256_slli_epi32(a, 16), 16);
      b = _mm256_srai_epi32(_mm256_slli_epi32(b, 16), 16);
      // The packing interleaves the two inputs by 128-bit halves.
      __m256i cut = _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8);
      _mm256_storeu_si256((__m256i *)(void *)(to + i), cut);
    }
  } else {
    for (; i + 16 <= n; i += 16) {
      __m256i a = _mm256_loadu_si256((const __m256i *)(const void *)(from + i));
      __m256i b = _mm256_loadu_si256((const __m256i *)(const void *)(from + i + 8));
      most = _mm256_max_epu32(most, _mm256_max_epu32(a, b));
    }
  }
  const __m256i last = _mm256_set1_epi32((int)(verts - 1));
  *over = _mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_max_epu32(most, last), last)) != -1;
  return i;
}

} // namespace
#define KOR_WIDE_INDICES 1
#endif

bool gfRB_IndicesBelow(const uint32_t *from, int n, uint32_t verts, uint16_t *to)
{
  if (verts == 0)
    return n == 0;
  int i = 0;
  uint32_t over = 0;
#ifdef KOR_WIDE_INDICES
  static const bool wide = __builtin_cpu_supports("avx2");
  if (wide && n >= 16) {
    bool above = false;
    i = sIndicesBelowWide(from, n, verts, to, &above);
    over = above;
  }
#endif
#ifdef __SSE2__
  // Unsigned order taken as signed with the top bit flipped.
  const __m128i flip = _mm_set1_epi32((int)0x80000000u), last = _mm_set1_epi32((int)((verts - 1) ^ 0x80000000u));
  __m128i above = _mm_setzero_si128();
  for (; i + 8 <= n; i += 8) {
    __m128i a = _mm_loadu_si128((const __m128i *)(const void *)(from + i));
    __m128i b = _mm_loadu_si128((const __m128i *)(const void *)(from + i + 4));
    above = _mm_or_si128(above, _mm_cmpgt_epi32(_mm_xor_si128(a, flip), last));
    above = _mm_or_si128(above, _mm_cmpgt_epi32(_mm_xor_si128(b, flip), last));
    if (to) {
      // Shifting the low half up and back with its sign keeps the packing
      // from saturating: the 16 bits come through as they are.
      a = _mm_srai_epi32(_mm_slli_epi32(a, 16), 16);
      b = _mm_srai_epi32(_mm_slli_epi32(b, 16), 16);
      _mm_storeu_si128((__m128i *)(void *)(to + i), _mm_packs_epi32(a, b));
    }
  }
  over |= (uint32_t)_mm_movemask_epi8(above);
#endif
  for (; i < n; i++) {
    over |= from[i] >= verts;
    if (to)
      to[i] = (uint16_t)from[i];
  }
  return over == 0;
}


bool gfRB_BatchIsSound(const char *who, uint16_t *narrowTo, int room)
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
  if (narrowTo) {
    // The indices the device buffer takes are cut on the way; the rest are
    // still checked.
    const int cut = gRB.mNumIndices < room ? gRB.mNumIndices : room;
    if (gfRB_IndicesBelow(gRB.mpIndices, cut, n, narrowTo) &&
        gfRB_IndicesBelow(gRB.mpIndices + cut, gRB.mNumIndices - cut, n, nullptr))
      return true;
  } else if (gfRB_IndicesBelow(gRB.mpIndices, gRB.mNumIndices, n, nullptr)) {
    return true;
  }
  // The first index past the batch's vertices, for the report.
  for (int i = 0; i < gRB.mNumIndices; i++)
    if (gRB.mpIndices[i] >= n) {
      gSystemInfo.mLog->mfError("%s: index %u beyond %d verts in Effector '%s'\n", who, gRB.mpIndices[i],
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
