// The level's precomputed light as read from its lumps: lightmaps turned to
// RGBA with the overbright shift, the light-style rectangles with their
// texels, and the light grid over the world's box.
#include <cmath>
#include <cstring>

#include "ConsoleVars.h"
#include "Effector.h"
#include "LevelFile.h"
#include "Render3D.h"
#include "View.h"
#include "Light.h"
#include "World.h"

// Map overbright bits beyond the device's; a map below the device is left
// unshifted.
static int sOverbrightShift()
{
  int shift = CV_r_MapOverbrightBits.mVarInt - (gRenderer ? gRenderer->mOverbrightBits : 0);
  return shift < 0 ? 0 : shift > 8 ? 8 : shift;
}

// v * 255 / m for 0 <= v <= m <= 255: the hue-keeping scale below without
// a division per channel. With c = v << shift and top = m << shift,
// c * 255 / top is exactly v * 255 / m.
static const uint8_t *sScaleTable()
{
  static uint8_t table[256 * 256];
  static bool built = false;
  if (!built) {
    for (int m = 1; m < 256; m++)
      for (int v = 0; v <= m; v++)
        table[m * 256 + v] = (uint8_t)(v * 255 / m);
    built = true;
  }
  return table;
}

// Shifts R, G, B left, keeping the hue when one of them would pass 255.
static inline void sOverbrightColor(uint8_t *rgb, int shift, const uint8_t *scale)
{
  int m = rgb[0] > rgb[1] ? rgb[0] : rgb[1];
  if (rgb[2] > m)
    m = rgb[2];
  if ((m << shift) > 255) {
    const uint8_t *row = scale + m * 256;
    rgb[0] = row[rgb[0]];
    rgb[1] = row[rgb[1]];
    rgb[2] = row[rgb[2]];
  } else {
    rgb[0] = (uint8_t)(rgb[0] << shift);
    rgb[1] = (uint8_t)(rgb[1] << shift);
    rgb[2] = (uint8_t)(rgb[2] << shift);
  }
}

// RGB lump texels to RGBA with the overbright shift, R and B exchanged for
// the swapped storage.
static void sShiftLightmaps(uint8_t *out, const uint8_t *in, int n)
{
  int shift = sOverbrightShift();
  const uint8_t *scale = sScaleTable();
  int first = gbBGRA ? 2 : 0;
  for (int i = 0; i < n * 128 * 128; i++) {
    uint8_t *o = out + 4 * i;
    uint8_t rgb[3] = {in[3 * i], in[3 * i + 1], in[3 * i + 2]};
    sOverbrightColor(rgb, shift, scale);
    o[first] = rgb[0];
    o[1] = rgb[1];
    o[2 - first] = rgb[2];
    o[3] = 255;
  }
}

// The false-colour view of the lighting: a band of hues by the inverse of
// the luminance; a black texel repeats the colour before it.
static void sFalseColor(uint8_t *out, const uint8_t *in, int n)
{
  float brightest = 0;
  uint8_t last[3] = {0, 0, 0};
  for (int i = 0; i < n * 128 * 128; i++) {
    const uint8_t *t = in + 3 * i;
    uint8_t *o = out + 4 * i;
    float lum = 0.33f * t[0] + 0.685f * t[1] + 0.063f * t[2];
    if (lum > 0) {
      float f = lum > 255 ? 1.0f : 1.0f / lum;
      brightest = f > brightest ? f : brightest;
      int band = (int)(5 * f);
      float frac = 5 * f - (float)band, a = (1 - frac) / 2, b = frac / 2;
      static const float kZero = 0, kHalf = 0.5f;
      const float *pick[6][3] = {{&kHalf, &b, &kZero}, {&a, &kHalf, &kZero}, {&kZero, &kHalf, &b},
                                 {&kZero, &a, &kHalf}, {&b, &kZero, &kHalf}, {&kHalf, &kZero, &a}};
      // f is at most 1, so the band is at most 5.
      for (int k = 0; k < 3; k++)
        last[k] = (uint8_t)(*pick[band > 5 ? 5 : band][k] * 255);
    }
    o[gbBGRA ? 2 : 0] = last[0];
    o[1] = last[1];
    o[gbBGRA ? 0 : 2] = last[2];
    o[3] = 255;
  }
  gfLevelLog(5, "Brightest lightmap value: %d\n", (int)brightest * 255);
}

bool CModelBsp::mfLoadLighting()
{
  SLevelLump l = gfReadLump(LUMP_LIGHTING);
  mLightingSize = l.mSize;
  if (l.mSize < LIGHTMAP_FILE_SIZE)
    return true;
  int n = l.mSize / LIGHTMAP_FILE_SIZE;
  // Lightmaps are numbered into tables of this size.
  if (n > MAX_LIGHTMAPS) {
    gfLevelError("CModelBsp::mfLoadLighting: %d lightmaps, more than %d, in resource <%s>", n, MAX_LIGHTMAPS, mName);
    return false;
  }
  mpLightmaps = (uint8_t *)gfHostAlloc((size_t)n * LIGHTMAP_SIZE, "malloc");
  if (!mpLightmaps) {
    gfLevelError("CModelBsp::mfLoadModel: out of memory in resource <%s>", mName);
    return false;
  }
  mNumLightmaps = n;
  memset(mpLightmaps, 0, (size_t)n * LIGHTMAP_SIZE);
  // With vertex lighting the blocks stay as allocated.
  if (!CV_r_VertexLight.mVarInt) {
    if (CV_r_LightMap.mVarInt == 2)
      sFalseColor(mpLightmaps, l.mpData, n);
    else
      sShiftLightmaps(mpLightmaps, l.mpData, n);
  }
  mfBuildLightmaps();
  return true;
}

void CModelBsp::mfKeepUnstyledTexels()
{
  auto none = [this]() {
    mUnstyledTexels.Free();
    for (int i = 0; i < mNumSurfaces; i++)
      mSurfaces[i].mUnstyledAt = -1;
  };
  none();
  if (!mpLightmaps)
    return;
  for (int i = 0; i < mNumSurfaces; i++) {
    SWorldSurface &s = mSurfaces[i];
    SLightRect r;
    if (s.mLightmap < 0 || s.mLightmap >= mNumLightmaps || !gfStyleBounds(&s, &r) || r.mX < 0 || r.mY < 0 ||
        r.mX + r.mWidth > LIGHTMAP_TEXELS || r.mY + r.mHeight > LIGHTMAP_TEXELS)
      continue;
    const int at = mUnstyledTexels.Num(), row = 4 * r.mWidth;
    // Surfaces of one lightmap hold rectangles of their own, so all of them
    // fit in the lightmaps' size; a file whose surfaces share one large
    // rectangle many times over is not given more. What is not kept here,
    // or finds no room, the restyle copies out of the lightmap instead.
    if ((int64_t)at + row * r.mHeight > (int64_t)mNumLightmaps * LIGHTMAP_SIZE)
      continue;
    if (!mUnstyledTexels.Grow(row * r.mHeight)) {
      none();
      return;
    }
    const uint8_t *map = mpLightmaps + (size_t)s.mLightmap * LIGHTMAP_SIZE;
    for (int y = 0; y < r.mHeight; y++)
      memcpy(&mUnstyledTexels[at + y * row], map + 4 * ((r.mY + y) * LIGHTMAP_TEXELS + r.mX), (size_t)row);
    s.mUnstyledAt = at;
  }
}

bool CModelBsp::mfLoadLightStyles()
{
  SLevelLump ls = gfReadLump(LUMP_LSTYLES), ld = gfReadLump(LUMP_LSTYLEDATA);
  if (ls.mSize <= 0 || ld.mSize <= 0)
    return true;
  int n = ls.mSize / LEVEL_STYLE_SIZE;
  if (ls.mSize % LEVEL_STYLE_SIZE)
    gfLevelError("CModelBsp::mfLoadLightStyles: funny data size in resource <%s>", mName);
  mLightStyles.Free();
  mLightStyleData.Free();
  if (!mLightStyles.Grow(n) || !mLightStyleData.Grow(ld.mSize)) {
    gfLevelError("CModelBsp::mfLoadModel: out of memory in resource <%s>", mName);
    return false;
  }
  memcpy(&mLightStyleData[0], ld.mpData, (size_t)ld.mSize);
  for (int i = 0; i < n; i++) {
    const uint8_t *r = ls.mpData + i * LEVEL_STYLE_SIZE;
    SSurfLightStyle &s = mLightStyles[i];
    memset((void *)&s, 0, sizeof(s));
    s.mStyle = gfLevelLong(r);
    s.mX = gfLevelLong(r + 4);
    s.mY = gfLevelLong(r + 8);
    s.mWidth = gfLevelLong(r + 12);
    s.mHeight = gfLevelLong(r + 16);
    int offset = gfLevelLong(r + 20);
    // The rectangle is later written into a 128 x 128 lightmap at its place.
    bool ok = s.mStyle >= 0 && s.mStyle <= 255 && s.mWidth >= 1 && s.mHeight >= 1 && s.mX >= 0 && s.mY >= 0 &&
              s.mWidth <= 128 - s.mX && s.mHeight <= 128 - s.mY && offset >= 0 &&
              (int64_t)offset + 3 * s.mWidth * s.mHeight <= ld.mSize;
    if (!ok) {
      gfLevelError("CModelBsp::mfLoadLightStyles: bad style rectangle %d in resource <%s>", i, mName);
      return false;
    }
    s.mpTexels = &mLightStyleData[offset];
  }
  if (gbBGRA) {
    for (int i = 0; i < n; i++) {
      uint8_t *t = const_cast<uint8_t *>(mLightStyles[i].mpTexels);
      for (int k = 0; k < mLightStyles[i].mWidth * mLightStyles[i].mHeight; k++) {
        uint8_t c = t[3 * k];
        t[3 * k] = t[3 * k + 2];
        t[3 * k + 2] = c;
      }
    }
  }
  mfBuildStyleBlocks();
  return true;
}

// Points of the grid along one axis over min .. max; 0 for none.
static int sGridAxis(float min, float max, float size, float *origin)
{
  *origin = size * std::ceil(min / size);
  float top = size * std::floor(max / size);
  float n = (top - *origin) / size + 1;
  return n >= 1 && n < 65536 ? (int)n : 0;
}

bool CModelBsp::mfLoadLightGrid()
{
  mGridSize = SVector3(64, 64, 128);
  mGridInvSize = SVector3(1.0f / 64, 1.0f / 64, 1.0f / 128);
  mNumGridPoints = 0;
  mGridPoints.Free();
  // The grid spans the world's box: no world, no grid.
  if (mNumSubModels < 1)
    return true;
  const SWorldModel &w = mSubModels[0];
  int64_t total = 1;
  for (int k = 0; k < 3; k++) {
    mGridBounds[k] = sGridAxis((&w.mMins.x)[k], (&w.mMaxs.x)[k], (&mGridSize.x)[k], &(&mGridOrigin.x)[k]);
    total *= mGridBounds[k];
  }
  SLevelLump l = gfReadLump(LUMP_GRIDPOINTS);
  if (l.mSize <= 0 || total <= 0)
    return true;
  if ((int64_t)l.mSize != LEVEL_GRIDPOINT_SIZE * total) {
    gfLevelLog(3, "Light grid mismatch");
    return true;
  }
  if (!mGridPoints.Grow((int)total)) {
    gfLevelError("CModelBsp::mfLoadModel: out of memory in resource <%s>", mName);
    return false;
  }
  memcpy(&mGridPoints[0], l.mpData, (size_t)l.mSize);
  int shift = sOverbrightShift();
  const uint8_t *scale = sScaleTable();
  for (int i = 0; i < (int)total; i++) {
    sOverbrightColor(mGridPoints[i].mAmbient, shift, scale);
    sOverbrightColor(mGridPoints[i].mDirected, shift, scale);
  }
  mNumGridPoints = (int)total;
  return true;
}

void CModelBsp::mfBuildLightmaps()
{
  if (!mpLightmaps || !gLightUploader)
    return;
  gfLevelLog(5, "\n  Upload static lightmaps (%i lightmaps)...\n", mNumLightmaps);
  gLightUploader->mfBeginUpload(this);
  for (int i = 0; i < mNumLightmaps; i++)
    gLightUploader->mfUploadBlock(mpLightmaps + (size_t)i * LIGHTMAP_SIZE);
  gLightUploader->mfEndUpload();
}

// The style block under construction and the filled height of its columns.
static uint8_t sLightBlock[LIGHTMAP_SIZE];
static int sBlockHeights[128];

void gfClearLightBlock() { memset(sBlockHeights, 0, sizeof(sBlockHeights)); }

int gfAllocLightBlock(int width, int height, int *x, int *y)
{
  if (width < 1 || height < 1 || width > 128 || height > 128)
    return 0;
  int best = 128;
  for (int i = 0; i <= 128 - width; i++) {
    int row = 0, j = 0;
    for (; j < width; j++) {
      if (sBlockHeights[i + j] >= best)
        break;
      row = sBlockHeights[i + j] > row ? sBlockHeights[i + j] : row;
    }
    if (j == width) {
      *x = i;
      *y = best = row;
    }
  }
  if (best + height > 128)
    return 0;
  for (int j = 0; j < width; j++)
    sBlockHeights[*x + j] = best + height;
  return 1;
}

// Uploads the block and points the records placed into it at its texture.
static void sUploadStyleBlock(CModelBsp *level, int first, int last)
{
  gLightUploader->mfUploadBlock(sLightBlock);
  STexPic *block = gNumLightmaps > 0 && gNumLightmaps <= MAX_LIGHTMAPS ? gLightmaps[gNumLightmaps - 1] : nullptr;
  for (int i = first; i < last; i++)
    if (level->mLightStyles[i].mBlockX >= 0)
      level->mLightStyles[i].mpBlock = block;
}

void CModelBsp::mfBuildStyleBlocks()
{
  if (!gLightUploader)
    return;
  gfClearLightBlock();
  int first = 0, placed = 0;
  for (int i = 0; i < mLightStyles.Num(); i++) {
    SSurfLightStyle &r = mLightStyles[i];
    int x = 0, y = 0;
    r.mBlockX = r.mBlockY = -1;
    if (!gfAllocLightBlock(r.mWidth, r.mHeight, &x, &y)) {
      if (placed)
        sUploadStyleBlock(this, first, i);
      first = i;
      placed = 0;
      gfClearLightBlock();
      if (!gfAllocLightBlock(r.mWidth, r.mHeight, &x, &y)) {
        gSystemInfo.mLog->mfError("Lightmap allocation failed (%d x %d) for style %d", r.mWidth, r.mHeight, r.mStyle);
        continue;
      }
    }
    r.mBlockX = x;
    r.mBlockY = y;
    placed++;
    for (int row = 0; row < r.mHeight; row++) {
      const uint8_t *t = r.mpTexels + 3 * row * r.mWidth;
      uint8_t *o = sLightBlock + 512 * (y + row) + 4 * x;
      for (int k = 0; k < r.mWidth; k++, t += 3, o += 4)
        o[0] = t[0], o[1] = t[1], o[2] = t[2], o[3] = 255;
    }
  }
  if (placed)
    sUploadStyleBlock(this, first, mLightStyles.Num());
}
