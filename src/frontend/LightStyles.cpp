// Light styles on lightmaps: the per-lightmap restyle chains, the check a
// world surface runs when it is added, the full refresh after a style switch,
// and the processor pass that sums a surface's style rectangles onto the
// level's unstyled lightmap.
#include <cmath>
#include <cstdint>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "ConsoleVars.h"
#include "Effector.h"
#include "Light.h"
#include "RendElement.h"
#include "Render3D.h"
#include "SystemInfo.h"
#include "TexPic.h"
#include "View.h"
#include "World.h"

CLight *gLightUploader;
SWorldSurface *gLightStyleChains[MAX_LIGHTSURFS];

void gfClearLightStyleChains()
{
  for (SWorldSurface *&head : gLightStyleChains) {
    for (SWorldSurface *s = head; s;) {
      SWorldSurface *next = s->mpNextStyled;
      s->mpNextStyled = nullptr;
      s->mbStyleChained = 0;
      s = next;
    }
    head = nullptr;
  }
}

SWorldSurface *gfTakeLightStyleChain(int lightmap)
{
  if (lightmap < 0 || lightmap >= MAX_LIGHTSURFS)
    return nullptr;
  SWorldSurface *head = gLightStyleChains[lightmap];
  gLightStyleChains[lightmap] = nullptr;
  for (SWorldSurface *s = head; s; s = s->mpNextStyled)
    s->mbStyleChained = 0;
  return head;
}

// A surface goes on its lightmap's chain once; a second push would loop the
// chain onto itself. Surfaces without a lightmap stay off.
static void sChain(SWorldSurface *s)
{
  if (s->mbStyleChained || s->mLightmap < 0 || s->mLightmap >= MAX_LIGHTSURFS)
    return;
  s->mpNextStyled = gLightStyleChains[s->mLightmap];
  s->mbStyleChained = 1;
  gLightStyleChains[s->mLightmap] = s;
}

// Style numbers past 255 come from the file but are never restyled.
static inline bool sRestyled(int style) { return style >= 0 && style <= 255; }
static inline bool sFrozen(int style)
{
  return style < 128 ? CV_r_NoLightStyles.mVarInt != 0 : CV_r_NoLightStylesFlare.mVarInt != 0;
}

void CLight::mfCheckSurfaceStyles(SWorldSurface *surface)
{
  if (!surface || (CV_r_NoLightStyles.mVarInt && CV_r_NoLightStylesFlare.mVarInt) || gSystemInfo.mMapToolMode)
    return;
  const float *table = gRenderFrame.mpLightStyles;
  if (!table)
    return;
  bool changed = false;
  for (int i = 0; i < surface->mNumStyles; i++) {
    SSurfLightStyle &r = surface->mpStyles[i];
    if (!sRestyled(r.mStyle) || sFrozen(r.mStyle))
      continue;
    const float *c = table + 4 * r.mStyle;
    if (c[0] == r.mCachedColor[0] && c[1] == r.mCachedColor[1] && c[2] == r.mCachedColor[2])
      continue;
    memcpy(r.mCachedColor, c, sizeof(r.mCachedColor));
    changed = true;
  }
  if (changed)
    sChain(surface);
}

// Faces and patches are the level surfaces that draw with their lightmap.
static inline bool sLightmapped(const SWorldSurface &s)
{
  return s.mpElement && (s.mpElement->mType == ERE_BspFace || s.mpElement->mType == ERE_CurvePatch);
}

// The colour a refresh gives one record, or false when the flags leave it.
static bool sRefreshColor(int style, int flags, float out[3])
{
  bool off, on;
  if (style >= 0 && style < 128)
    off = flags & 1, on = flags & 2;
  else if (style >= 128 && style <= 255)
    off = flags & 4, on = flags & 8;
  else
    return false;
  if (!off && !on)
    return false;
  const float *table = gRenderFrame.mpLightStyles;
  for (int k = 0; k < 3; k++)
    out[k] = off || !table ? 0.0f : table[4 * style + k];
  return true;
}

void CLight::mfRefreshStyles(int flags)
{
  if (!gpWorld || !flags || gSystemInfo.mMapToolMode)
    return;
  // Surfaces already pending (a surface check, a lost device's copies) stay
  // chained and are drawn with the rest.
  for (int i = 0; i < gpWorld->mNumSurfaces; i++) {
    SWorldSurface &s = gpWorld->mSurfaces[i];
    if (!sLightmapped(s))
      continue;
    bool set = false;
    for (int k = 0; k < s.mNumStyles; k++)
      set |= sRefreshColor(s.mpStyles[k].mStyle, flags, s.mpStyles[k].mCachedColor);
    if (set)
      sChain(&s);
  }
  for (int n = 0; n < MAX_LIGHTSURFS; n++) {
    if (!gLightStyleChains[n])
      continue;
    if (gLightmaps[n] && gLightUploader)
      gLightUploader->mfUpdateStyles(gLightmaps[n]);
    gfTakeLightStyleChain(n);
  }
}

void gfUpdatePendingStyles(STexPic *lightmap)
{
  if (!lightmap || lightmap->mLightmapNum < 0 || lightmap->mLightmapNum >= MAX_LIGHTSURFS)
    return;
  if (!gLightStyleChains[lightmap->mLightmapNum])
    return;
  if (gLightUploader)
    gLightUploader->mfUpdateStyles(lightmap);
  gfTakeLightStyleChain(lightmap->mLightmapNum);
}

void gfPendAllLightStyles()
{
  if (!gpWorld || gSystemInfo.mMapToolMode)
    return;
  for (int i = 0; i < gpWorld->mNumSurfaces; i++) {
    SWorldSurface &s = gpWorld->mSurfaces[i];
    if (!sLightmapped(s))
      continue;
    // The cached colours are what the lost copy showed; black adds nothing
    // to the plain map a new copy starts from.
    for (int k = 0; k < s.mNumStyles; k++) {
      const float *c = s.mpStyles[k].mCachedColor;
      if (sRestyled(s.mpStyles[k].mStyle) && (c[0] != 0 || c[1] != 0 || c[2] != 0)) {
        sChain(&s);
        break;
      }
    }
  }
}

void gfUnchainSurfaces(const SWorldSurface *first, int count)
{
  if (!first || count <= 0)
    return;
  // Called before the level's surfaces are freed: each is still readable.
  const uintptr_t lo = (uintptr_t)first, hi = (uintptr_t)(first + count);
  for (SWorldSurface *&head : gLightStyleChains) {
    SWorldSurface **link = &head;
    while (*link) {
      SWorldSurface *s = *link;
      if ((uintptr_t)s >= lo && (uintptr_t)s < hi) {
        *link = s->mpNextStyled;
        s->mpNextStyled = nullptr;
        s->mbStyleChained = 0;
        continue;
      }
      link = &s->mpNextStyled;
    }
  }
}

bool gfStyleBounds(const SWorldSurface *surface, SLightRect *rect)
{
  int x0 = 9999, y0 = 9999, x1 = 0, y1 = 0;
  for (int i = 0; surface && i < surface->mNumStyles; i++) {
    const SSurfLightStyle &r = surface->mpStyles[i];
    x0 = r.mX < x0 ? r.mX : x0;
    y0 = r.mY < y0 ? r.mY : y0;
    x1 = r.mX + r.mWidth > x1 ? r.mX + r.mWidth : x1;
    y1 = r.mY + r.mHeight > y1 ? r.mY + r.mHeight : y1;
  }
  // The loader keeps every rectangle inside the 128 x 128 lightmap.
  rect->mX = x0;
  rect->mY = y0;
  rect->mWidth = x1 - x0;
  rect->mHeight = y1 - y0;
  return rect->mWidth > 0 && rect->mHeight > 0;
}

bool gfStyleRecordDraw(const SSurfLightStyle &r, SRect *dst, SRect *src, SColorF *color)
{
  const float *c = r.mCachedColor;
  if ((c[0] == 0 && c[1] == 0 && c[2] == 0) || !r.mpBlock)
    return false;
  *dst = {r.mX, r.mY, r.mWidth, r.mHeight};
  *src = {r.mBlockX, r.mBlockY, r.mWidth, r.mHeight};
  *color = SColorF(c[0], c[1], c[2], 1);
  return true;
}

// Sums of the rectangle being rebuilt, a plane of floats for each of red,
// green and blue, rows of the rectangle's width.
enum { LIGHT_PLANE = LIGHTMAP_TEXELS * LIGHTMAP_TEXELS };
static float sLightAccum[3][LIGHT_PLANE];

// Rounds to the nearest integer, ties to even, as the processor's default
// rounding does.
static inline int sRound(float v) { return (int)std::nearbyint(v); }

// Below 2^22 the rounding needs no library call: adding 1.5 x 2^23 leaves no
// fraction bits, so the sum is rounded to an integer by the addition itself.
enum { ROUND_LIMIT = 1 << 22 };

// Any texel: rounded, negatives to 0, and past 255 the texel is scaled down
// as a whole, so the hue stays.
static void sOutTexel(const float acc[3], uint8_t *o)
{
  int c[3], top = 0;
  for (int k = 0; k < 3; k++) {
    // Negatives and NaN give 0; sums beyond an int stop at the largest float
    // below 2^31 rather than overflow the conversion.
    float v = acc[k];
    c[k] = !(v > 0) ? 0 : v >= 2147483520.0f ? 2147483520 : sRound(v);
    top = c[k] > top ? c[k] : top;
  }
  if (top > 255) {
    float scale = 255.0f / (float)top;
    for (int k = 0; k < 3; k++)
      c[k] = sRound((float)c[k] * scale);
  }
  for (int k = 0; k < 3; k++)
    o[k] = (uint8_t)(c[k] > 255 ? 255 : c[k]);
  o[3] = 255;
}

// Every texel of the rectangle. Those of the usual range take the same steps
// in floats, four at a time where the processor has the instructions: each
// rounded value below 2^22 is exact as a float, as is 255 / top computed from
// it, so the texels come out as sOutTexel gives them.
static void sOutTexels(int count, uint8_t *out)
{
  const float *r = sLightAccum[0], *g = sLightAccum[1], *b = sLightAccum[2];
  int i = 0;
#ifdef __SSE2__
  const __m128 zero = _mm_setzero_ps(), limit = _mm_set1_ps((float)ROUND_LIMIT), magic = _mm_set1_ps(12582912.0f);
  const __m128 full = _mm_set1_ps(255.0f), one = _mm_set1_ps(1.0f);
  const __m128i alpha = _mm_set1_epi32((int)0xFF000000u);
  for (; i + 4 <= count; i += 4) {
    __m128 vr = _mm_loadu_ps(r + i), vg = _mm_loadu_ps(g + i), vb = _mm_loadu_ps(b + i);
    __m128 inRange = _mm_and_ps(_mm_and_ps(_mm_cmplt_ps(vr, limit), _mm_cmplt_ps(vg, limit)), _mm_cmplt_ps(vb, limit));
    if (_mm_movemask_ps(inRange) != 15) {
      for (int k = i; k < i + 4; k++) {
        const float acc[3] = {r[k], g[k], b[k]};
        sOutTexel(acc, out + 4 * k);
      }
      continue;
    }
    // max(v, 0) as the scalar steps take it: a negative or zero sum is 0.
    vr = _mm_sub_ps(_mm_add_ps(_mm_max_ps(vr, zero), magic), magic);
    vg = _mm_sub_ps(_mm_add_ps(_mm_max_ps(vg, zero), magic), magic);
    vb = _mm_sub_ps(_mm_add_ps(_mm_max_ps(vb, zero), magic), magic);
    __m128 top = _mm_max_ps(vr, _mm_max_ps(vg, vb));
    __m128 over = _mm_cmpgt_ps(top, full);
    if (_mm_movemask_ps(over)) {
      __m128 scale = _mm_div_ps(full, _mm_max_ps(top, one));
      __m128 sr = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(vr, scale), magic), magic);
      __m128 sg = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(vg, scale), magic), magic);
      __m128 sb = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(vb, scale), magic), magic);
      vr = _mm_or_ps(_mm_and_ps(over, sr), _mm_andnot_ps(over, vr));
      vg = _mm_or_ps(_mm_and_ps(over, sg), _mm_andnot_ps(over, vg));
      vb = _mm_or_ps(_mm_and_ps(over, sb), _mm_andnot_ps(over, vb));
    }
    __m128i ir = _mm_cvttps_epi32(_mm_min_ps(vr, full)), ig = _mm_cvttps_epi32(_mm_min_ps(vg, full));
    __m128i ib = _mm_cvttps_epi32(_mm_min_ps(vb, full));
    __m128i texel = _mm_or_si128(_mm_or_si128(ir, _mm_slli_epi32(ig, 8)), _mm_or_si128(_mm_slli_epi32(ib, 16), alpha));
    _mm_storeu_si128((__m128i *)(void *)(out + 4 * i), texel);
  }
#endif
  for (; i < count; i++) {
    const float acc[3] = {r[i], g[i], b[i]};
    sOutTexel(acc, out + 4 * i);
  }
}

// Bytes as floats by table: a load, where a conversion waits on the register
// it writes.
struct SByteFloats
{
  float mV[256];
  SByteFloats()
  {
    for (int i = 0; i < 256; i++)
      mV[i] = (float)i;
  }
};
static const SByteFloats sByteFloats;

#ifdef __SSE2__
// Bytes 0, 1 and 2 of four 32-bit texels as three vectors of floats.
static inline void sSplitTexels(__m128i v, __m128 *r, __m128 *g, __m128 *b)
{
  const __m128i low = _mm_set1_epi32(0xFF);
  *r = _mm_cvtepi32_ps(_mm_and_si128(v, low));
  *g = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(v, 8), low));
  *b = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(v, 16), low));
}
#endif

// A row of the unstyled lightmap (RGBA) into the sums.
static void sCopyRow(const uint8_t *src, int w, float *r, float *g, float *b)
{
  const float *f = sByteFloats.mV;
  int x = 0;
#ifdef __SSE2__
  for (; x + 4 <= w; x += 4) {
    __m128 vr, vg, vb;
    sSplitTexels(_mm_loadu_si128((const __m128i *)(const void *)(src + 4 * x)), &vr, &vg, &vb);
    _mm_storeu_ps(r + x, vr);
    _mm_storeu_ps(g + x, vg);
    _mm_storeu_ps(b + x, vb);
  }
#endif
  for (; x < w; x++) {
    r[x] = f[src[4 * x]];
    g[x] = f[src[4 * x + 1]];
    b[x] = f[src[4 * x + 2]];
  }
}

// A row of a record's RGB texels added into the sums: the bytes themselves
// for the colour (1, 1, 1), else each times its component.
static void sAddRow(const uint8_t *t, int w, const float c[3], bool unit, float *r, float *g, float *b)
{
  const float *f = sByteFloats.mV;
  int x = 0;
#ifdef __SSE2__
  const __m128 c0 = _mm_set1_ps(c[0]), c1 = _mm_set1_ps(c[1]), c2 = _mm_set1_ps(c[2]);
  // Four texels read as four 32-bit words, the last reaching one byte past
  // them: so one more texel must follow in the row.
  for (; x + 5 <= w; x += 4) {
    uint32_t word[4];
    memcpy(word, t + 3 * x, 4);
    memcpy(word + 1, t + 3 * x + 3, 4);
    memcpy(word + 2, t + 3 * x + 6, 4);
    memcpy(word + 3, t + 3 * x + 9, 4);
    __m128 vr, vg, vb;
    sSplitTexels(_mm_loadu_si128((const __m128i *)(const void *)word), &vr, &vg, &vb);
    if (!unit) {
      vr = _mm_mul_ps(vr, c0);
      vg = _mm_mul_ps(vg, c1);
      vb = _mm_mul_ps(vb, c2);
    }
    _mm_storeu_ps(r + x, _mm_add_ps(_mm_loadu_ps(r + x), vr));
    _mm_storeu_ps(g + x, _mm_add_ps(_mm_loadu_ps(g + x), vg));
    _mm_storeu_ps(b + x, _mm_add_ps(_mm_loadu_ps(b + x), vb));
  }
#endif
  for (; x < w; x++) {
    if (unit) {
      r[x] += f[t[3 * x]];
      g[x] += f[t[3 * x + 1]];
      b[x] += f[t[3 * x + 2]];
    } else {
      r[x] += f[t[3 * x]] * c[0];
      g[x] += f[t[3 * x + 1]] * c[1];
      b[x] += f[t[3 * x + 2]] * c[2];
    }
  }
}

bool gfBuildStyledRect(const uint8_t *lightmap, const SWorldSurface *surface, SLightRect *rect, uint8_t *out)
{
  if (!gfStyleBounds(surface, rect) || !lightmap || rect->mX < 0 || rect->mY < 0 ||
      rect->mX + rect->mWidth > LIGHTMAP_TEXELS || rect->mY + rect->mHeight > LIGHTMAP_TEXELS)
    return false;
  const int w = rect->mWidth, h = rect->mHeight;
  for (int y = 0; y < h; y++)
    sCopyRow(lightmap + 4 * ((rect->mY + y) * LIGHTMAP_TEXELS + rect->mX), w, sLightAccum[0] + y * w,
             sLightAccum[1] + y * w, sLightAccum[2] + y * w);
  for (int i = 0; i < surface->mNumStyles; i++) {
    const SSurfLightStyle &rec = surface->mpStyles[i];
    const float *c = rec.mCachedColor;
    if ((c[0] == 0 && c[1] == 0 && c[2] == 0) || !rec.mpTexels)
      continue;
    const bool unit = c[0] == 1 && c[1] == 1 && c[2] == 1;
    for (int y = 0; y < rec.mHeight; y++) {
      const int at = (rec.mY - rect->mY + y) * w + (rec.mX - rect->mX);
      sAddRow(rec.mpTexels + 3 * y * rec.mWidth, rec.mWidth, c, unit, sLightAccum[0] + at, sLightAccum[1] + at,
              sLightAccum[2] + at);
    }
  }
  sOutTexels(w * h, out);
  return true;
}
