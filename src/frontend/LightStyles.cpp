// Light styles on lightmaps: the per-lightmap restyle chains, the check a
// world surface runs when it is added, the full refresh after a style switch,
// and the processor pass that sums a surface's style rectangles onto the
// level's unstyled lightmap.
#include <cmath>
#include <cstdint>
#include <cstring>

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

// Sums of the rectangle being rebuilt, three floats a texel.
static float sLightAccum[LIGHTMAP_TEXELS * LIGHTMAP_TEXELS * 3];

// Rounds to the nearest integer, ties to even, as the processor's default
// rounding does.
static inline int sRound(float v) { return (int)std::nearbyint(v); }

static void sOutTexel(const float *acc, uint8_t *o)
{
  int c[3], top = 0;
  for (int k = 0; k < 3; k++) {
    c[k] = sRound(acc[k]);
    c[k] = c[k] < 0 ? 0 : c[k];
    top = c[k] > top ? c[k] : top;
  }
  // Past 255 the texel is scaled down as a whole, so the hue stays.
  if (top > 255) {
    float scale = 255.0f / (float)top;
    for (int k = 0; k < 3; k++)
      c[k] = sRound((float)c[k] * scale);
  }
  for (int k = 0; k < 3; k++)
    o[k] = (uint8_t)(c[k] > 255 ? 255 : c[k]);
  o[3] = 255;
}

bool gfBuildStyledRect(const uint8_t *lightmap, const SWorldSurface *surface, SLightRect *rect, uint8_t *out)
{
  if (!gfStyleBounds(surface, rect) || !lightmap || rect->mX < 0 || rect->mY < 0 ||
      rect->mX + rect->mWidth > LIGHTMAP_TEXELS || rect->mY + rect->mHeight > LIGHTMAP_TEXELS)
    return false;
  const int w = rect->mWidth, h = rect->mHeight;
  for (int y = 0; y < h; y++) {
    const uint8_t *src = lightmap + 4 * ((rect->mY + y) * LIGHTMAP_TEXELS + rect->mX);
    float *acc = sLightAccum + 3 * y * w;
    for (int x = 0; x < w; x++, src += 4, acc += 3)
      acc[0] = src[0], acc[1] = src[1], acc[2] = src[2];
  }
  for (int i = 0; i < surface->mNumStyles; i++) {
    const SSurfLightStyle &r = surface->mpStyles[i];
    const float *c = r.mCachedColor;
    if ((c[0] == 0 && c[1] == 0 && c[2] == 0) || !r.mpTexels)
      continue;
    bool unit = c[0] == 1 && c[1] == 1 && c[2] == 1;
    for (int y = 0; y < r.mHeight; y++) {
      const uint8_t *t = r.mpTexels + 3 * y * r.mWidth;
      float *acc = sLightAccum + 3 * ((r.mY - rect->mY + y) * w + (r.mX - rect->mX));
      for (int x = 0; x < r.mWidth; x++, t += 3, acc += 3) {
        if (unit) {
          acc[0] += t[0], acc[1] += t[1], acc[2] += t[2];
        } else {
          acc[0] += t[0] * c[0], acc[1] += t[1] * c[1], acc[2] += t[2] * c[2];
        }
      }
    }
  }
  for (int i = 0; i < w * h; i++)
    sOutTexel(sLightAccum + 3 * i, out + 4 * i);
  return true;
}
