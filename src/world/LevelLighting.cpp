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
  int shift = sOverbrightShift();
  const uint8_t *scale = sScaleTable();
  int first = gbBGRA ? 2 : 0;
  for (int i = 0; !CV_r_VertexLight.mVarInt && i < n * 128 * 128; i++) {
    uint8_t *o = mpLightmaps + 4 * i;
    uint8_t rgb[3] = {l.mpData[3 * i], l.mpData[3 * i + 1], l.mpData[3 * i + 2]};
    sOverbrightColor(rgb, shift, scale);
    o[first] = rgb[0];
    o[1] = rgb[1];
    o[2 - first] = rgb[2];
    o[3] = 255;
  }
  if (gWorldOps.mpfnBuildLightmaps)
    gWorldOps.mpfnBuildLightmaps(this);
  return true;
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
              s.mX + s.mWidth <= 128 && s.mY + s.mHeight <= 128 && offset >= 0 &&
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
  if (gWorldOps.mpfnBuildStyleBlocks)
    gWorldOps.mpfnBuildStyleBlocks(this);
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
