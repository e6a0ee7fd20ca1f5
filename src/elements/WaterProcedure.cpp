// The water kinds: their keywords, tables, frames and the lit upload. The
// drops they are excited by live in WaterDrops.cpp.
#include "WaterProcedure.h"

#include <cmath>
#include <cstring>

#include "Assert.h"
#include "ProcLoops.h"
#include "Render3D.h"
#include "Script.h"
#include "SystemInfo.h"
#include "TexPic.h"

namespace {

// The phong procedure reads the water keywords and its own after them.
#define WATER_KEYWORDS(X) \
  X(WK_USize, 1, "USize") \
  X(WK_VSize, 2, "VSize") \
  X(WK_Drop, 3, "Drop") \
  X(WK_WaveAmplitude, 4, "WaveAmplitude") \
  X(WK_FrameRate, 5, "FrameRate")
#define PHONG_KEYWORDS(X) \
  WATER_KEYWORDS(X) \
  X(WK_BumpMapLight, 6, "BumpMapLight") \
  X(WK_BumpMapAngle, 7, "BumpMapAngle") \
  X(WK_PhongRange, 8, "PhongRange") \
  X(WK_PhongSize, 9, "PhongSize") \
  X(WK_Refraction, 10, "Refraction") \
  X(WK_BumpOnly, 11, "BumpOnly")
// Numbered from the longer list, so the one switch in mfLoadWater serves both tables and an id
// means the same in each.
enum { PHONG_KEYWORDS(KOR_KEYWORD_ID) };
const SKeywordDesc sWaterKeywords[] = {WATER_KEYWORDS(KOR_KEYWORD_ROW){0, nullptr}};
const SKeywordDesc sPhongKeywords[] = {PHONG_KEYWORDS(KOR_KEYWORD_ROW){0, nullptr}};

// The source texture a frame reads: present, with 8-bit texels, and of the
// procedure's size (a smaller one would be read past its end).
bool sSourceFits(const CTexProcedure *p)
{
  if (!KOR_CHECK_TEXT(p->mSource, "mSource", KOR_MOD_TEXPROCS))
    return false;
  if (!KOR_CHECK_TEXT(p->mSource->mpPixels, "mSource->Data", KOR_MOD_TEXPROCS))
    return false;
  // A size mismatch fails without a report, unlike a missing source or missing texels.
  return p->mSource->mTexWidth == p->mWidth && p->mSource->mTexHeight == p->mHeight;
}

} // namespace

// ---- The shared base.

CWaterBaseProcedure::CWaterBaseProcedure()
{
  // A clamped ramp: entries up to 513 are 0, then the value rises by one every two entries, so 700
  // gives 94, and from 1022 on it stays 255.
  for (int i = 0; i < 1536; i++) {
    // The +1 below 456 is kept as written; the clamp absorbs it.
    int v = i / 2 - 256 + (i < 456 ? 1 : 0);
    mWaveTable[i] = (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
  }
}

CWaterBaseProcedure::~CWaterBaseProcedure()
{
  gfHostDelete(mpBuffer);
  mpBuffer = nullptr;
  gfHostFree(mpHeights);
  mpHeights = nullptr;
}

void CWaterBaseProcedure::mfReset(int flags)
{
  // 128 is the level of still water. The size used is the one the buffer was allocated for, which
  // may differ from mWidth and mHeight until the next mfPostLoad.
  if ((flags & 0x2) && mpHeights)
    memset(mpHeights, 128, (size_t)mHeightsWidth * (mHeightsHeight / 2));
  if (flags & 0x1)
    mNumDrops = 0;
}

void CWaterBaseProcedure::mfSetValue(int x, int y, float value)
{
  // Reachable from outside: cells off the buffer are ignored.
  if (!mpHeights || x < 0 || y < 0 || x >= mHeightsWidth || y >= mHeightsHeight / 2 || !std::isfinite(value) ||
      std::fabs(value) > 1e9f)
    return;
  // Going through int64_t keeps the low 8 bits, so 300 is stored as 44 and -1 as 255. The limit of
  // 1e9 above keeps the float conversion defined.
  mpHeights[y * mHeightsWidth + x] = (uint8_t)(int64_t)value;
}

void CWaterBaseProcedure::mfPostLoad()
{
  CTexProcedure::mfPostLoad();
  mfTakeMasks();
  // An early return here ends only the base part: the overrides in the derived classes still go on
  // to build their table and call mfAllocImage.
  if (!mfSizesBounded())
    return;
  // The buffer follows a reload that changes the size, so the wave step
  // never leaves it; a reload of the same size keeps the ripples.
  if (mpHeights && (mHeightsWidth != mWidth || mHeightsHeight != mHeight)) {
    gfHostFree(mpHeights);
    mpHeights = nullptr;
  }
  if (!mpHeights) {
    size_t n = (size_t)mWidth * (mHeight / 2);
    mpHeights = (uint8_t *)gfHostAlloc(n, "malloc");
    // Without the buffer mpHeights stays null, which makes mfStep return false and mfReset and
    // mfSetValue leave the heights alone.
    if (!mpHeights)
      return;
    memset(mpHeights, 128, n);
    mHeightsWidth = mWidth;
    mHeightsHeight = mHeight;
  }
}

void CWaterBaseProcedure::mfLoadWater(const char *text, bool phong)
{
  // A reload replaces the drops, while a setting whose keyword is absent keeps its earlier value.
  mNumDrops = 0;
  CProcText copy(text);
  char *name = nullptr, *value = nullptr;
  int id;
  const SKeywordDesc *table = phong ? sPhongKeywords : sWaterKeywords;
  // The cast is unchecked, so phong may be true only for a CWaterPhongProcedure. Otherwise ph is
  // null, and the cases that use it are not reached because sWaterKeywords has none of their ids.
  CWaterPhongProcedure *ph = phong ? static_cast<CWaterPhongProcedure *>(this) : nullptr;
  while ((id = gfGetKeyword(&copy.mpCursor, table, &name, &value)) != KW_END) {
    switch (id) {
    case WK_USize: gfProcCommonKey(this, PCK_USize, value); break;
    case WK_VSize: gfProcCommonKey(this, PCK_VSize, value); break;
    case WK_Drop:
      if (!gfProcHasValue(this, value, "missing Drop argument for Procedure '%s' for Effector '%s'\n"))
        break;
      // The list holds 256 drops; the script cannot overrun it.
      if (mNumDrops >= MAX_WATER_DROPS) {
        if (gSystemInfo.mLog)
          gSystemInfo.mLog->mfLog(3, "too many Drops (max %d) in Procedure '%s' for Effector '%s' (Ignoring)\n",
                                  (int)MAX_WATER_DROPS, gfTexProcTypeName(mType), mName);
        break;
      }
      // The drop is compiled straight into the next slot; an unknown kind leaves the count alone,
      // so the following drop reuses that slot.
      if (mfCompileDrop(name ? name : "", value, &mDrops[mNumDrops]))
        mNumDrops++;
      break;
    // This and the lighting values below keep only their low 8 bits: 256 becomes 0.
    case WK_WaveAmplitude:
      if (gfProcHasValue(this, value, "missing WaveAmplitude argument for Procedure '%s' for Effector '%s'\n"))
        mWaveAmplitude = (uint8_t)gfGetInt(value);
      break;
    case WK_FrameRate: gfProcCommonKey(this, PCK_FrameRate, value); break;
    case WK_BumpMapLight:
      if (gfProcHasValue(this, value, "missing BumpMapLight argument for Procedure '%s' for Effector '%s'\n"))
        ph->mBumpMapLight = (uint8_t)gfGetInt(value);
      break;
    case WK_BumpMapAngle:
      if (gfProcHasValue(this, value, "missing BumpMapAngle argument for Procedure '%s' for Effector '%s'\n"))
        ph->mBumpMapAngle = (uint8_t)gfGetInt(value);
      break;
    case WK_PhongRange:
      if (gfProcHasValue(this, value, "missing PhongRange argument for Procedure '%s' for Effector '%s'\n"))
        ph->mPhongRange = (uint8_t)gfGetInt(value);
      break;
    case WK_PhongSize:
      if (gfProcHasValue(this, value, "missing PhongSize argument for Procedure '%s' for Effector '%s'\n"))
        ph->mPhongSize = (uint8_t)gfGetInt(value);
      break;
    // The keyword alone, or with an empty value, turns refraction on; only a value that reads as 0
    // turns it off.
    case WK_Refraction: ph->mbRefraction = (value && *value && gfGetInt(value) == 0) ? 0 : 1; break;
    case WK_BumpOnly:
      if (gRenderer && (gRenderer->mfGetFeatures() & (RFT_BUMP_DOT3 | RFT_BUMP_EMBM)))
        mbBindOnly = 1;
      break;
    default: break;
    }
  }
  // Virtual, so the derived override runs and builds its table from the values just read.
  mfPostLoad();
}

bool CWaterBaseProcedure::mfStep()
{
  if (!mpBuffer || !mpHeights)
    return false;
  // Stamping comes first so that the drops take part in this step. The counter is 8-bit and wraps
  // from 255 to 0.
  mfStampDrops();
  mStepCount++;
  gfWaterStep(mpBuffer, mpHeights, mRefractTable, mWaveTable, mWidth, mHeight, mStepCount);
  return true;
}

// Works in place: each byte of mpBuffer is read as a column shift and then overwritten with the
// source texel it selects.
void CWaterBaseProcedure::mfRefract(const char *guardName)
{
  KOR_GUARD
  if (!mpBuffer || !sSourceFits(this))
    return;
  const uint8_t *src = mSource->mpPixels;
  uint8_t *out = mpBuffer;
  const int w = mWidth, mask = mWidth - 1;
  for (int y = 0; y < mHeight; y++) {
    const uint8_t *s = src + y * w;
    uint8_t *o = out + y * w;
    // Two texels a step; the column sum is 8-bit, which wraps as the width
    // does for widths up to 256.
    for (int x = 0; x < w; x += 2) {
      // With a width of 64, column 60 and a shift of 10 give 70, which the mask wraps to column 6.
      // A byte of 253 acts as -3 and gives 57. The mask is a true wrap only for power-of-two
      // widths.
      uint8_t c0 = (uint8_t)(x + o[x]), c1 = (uint8_t)(x + 1 + o[x + 1]);
      o[x] = s[c0 & mask];
      o[x + 1] = s[c1 & mask];
    }
  }
  KOR_UNGUARD(guardName)
}

// ---- Water.

void CWaterProcedure::mfLoad(const char *text)
{
  KOR_GUARD
  mfLoadWater(text, false);
  KOR_UNGUARD("CWaterProcedure::mfLoad")
}

void CWaterProcedure::mfPostLoad()
{
  CWaterBaseProcedure::mfPostLoad();
  // mBuiltAmplitude starts at -1, which no 8-bit amplitude equals, so the first load builds the
  // table even for amplitude 0.
  if (mWaveAmplitude != mBuiltAmplitude) {
    for (int i = 0; i < 1024; i++) {
      // Entry 511 is the zero shift. With amplitude 128, entry 767 gives 256 * 128 / 512 = 64;
      // large amplitudes reach the clamp, as 255 does at the last entry.
      int v = (i - 511) * mWaveAmplitude / 512;
      mRefractTable[i] = (int8_t)(v < -128 ? -128 : v > 127 ? 127 : v);
    }
    mBuiltAmplitude = mWaveAmplitude;
  }
  mfAllocImage();
}

void CWaterProcedure::mfFrame(int applyOnly)
{
  KOR_GUARD
  if (!mfSizesUsable())
    return;
  if (!applyOnly && !mfStep())
    return;
  mfRefract("CWaterProcedure::mfApplyWaterTexture");
  KOR_UNGUARD("CWaterProcedure::mfFrame")
}

// ---- Water phong.

CWaterPhongProcedure::CWaterPhongProcedure() { mFlags &= ~TPF_PALETTED; }

void CWaterPhongProcedure::mfLoad(const char *text)
{
  KOR_GUARD
  mfLoadWater(text, true);
  KOR_UNGUARD("CWaterPhongProcedure::mfLoad")
}

// Fills mRefractTable with brightness instead of shifts: a diffuse term from the angle between
// normal and light, plus a highlight that falls off linearly around the mirror direction.
void CWaterPhongProcedure::mfBuildPhongTable()
{
  const double pi = 3.14159265358979323846;
  // The factor is pi / 255, so a byte spans 0 to pi radians.
  const double l = mBumpMapLight * 0.0123199711905;
  const double a = mBumpMapAngle * 0.0123199711905;
  const double e = mPhongSize / 512.0;
  // A larger mPhongRange lowers the diffuse peak, from 256 at 0 down to 129 at 255, which leaves
  // room for the highlight below the clamp.
  const double range = 256 - std::floor(mPhongRange / 2.0);
  for (int i = 0; i < 1024; i++) {
    // Entry 512 is the flat surface: s is 0 and h becomes pi / 2. Dividing by |s| + 1 below keeps
    // h inside its range however steep the slope.
    float s = (float)(mWaveAmplitude * (1.0 / 255.0) * (512 - i) * 0.0051020407);
    // The surface normal's angle, between 0 and pi.
    double h = s * (pi / 2) / (std::fabs((double)s) + 1) + pi / 2;
    double base = std::trunc(range * std::cos(h - l));
    // Zero when the normal lies halfway between the angles l and a, where the highlight peaks at 2
    // * mPhongSize above the base.
    double t = 2 * h - l - a;
    double v = base;
    // Also guards the division: with mPhongSize 0, e is 0 and the test cannot hold.
    if (t * t < e * e)
      v = std::trunc((e - std::fabs(t)) * 2 * mPhongSize / e + base);
    // Brightness above 127 is stored as a negative int8_t with the same bits; mfUploadTexture
    // reads the buffer as unsigned bytes.
    mRefractTable[i] = (int8_t)(uint8_t)(v < 0 ? 0 : v > 255 ? 255 : (int)v);
  }
}

void CWaterPhongProcedure::mfPostLoad()
{
  CWaterBaseProcedure::mfPostLoad();
  // Rebuilt on every load, since four lighting values besides the amplitude shape it and
  // mBuiltAmplitude tracks only the amplitude.
  mfBuildPhongTable();
  mfAllocImage();
}

void CWaterPhongProcedure::mfFrame(int applyOnly)
{
  KOR_GUARD
  if (!mfSizesUsable())
    return;
  if (!applyOnly && !mfStep())
    return;
  // Without refraction the buffer keeps the light bytes, and mfUploadTexture adds them to the
  // source colours.
  if (mbRefraction)
    mfRefract("CWaterPhongProcedure::mfApplyWaterPhongTexture");
  KOR_UNGUARD("CWaterPhongProcedure::mfFrame")
}

void CWaterPhongProcedure::mfUploadTexture(int unit)
{
  if (mbRefraction) {
    CTexProcedure::mfUploadTexture(unit);
    return;
  }
  if (!mSource || !gRenderer)
    return;
  if (!(mFlags & TPF_UPDATED)) {
    gRenderer->mfBindTexNum(mSource->mAPIName, unit);
    return;
  }
  // The light is added to the texture's own colours: only an image of the
  // texture's size with its texels and palette can be lit.
  if (!mpBuffer || !mfSizesUsable() || !mSource->mpPixels || !mSource->mpPalette ||
      mSource->mTexWidth != mWidth || mSource->mTexHeight != mHeight) {
    gRenderer->mfBindTexNum(mSource->mAPIName, unit);
    return;
  }
  uint32_t palette[256];
  memcpy(palette, mSource->mpPalette, sizeof(palette));
  uint32_t *dst = gfProcUploadBuffer();
  const uint8_t *data = mSource->mpPixels, *light = mpBuffer;
  const int n = mWidth * mHeight;
  // There is no loop for a remainder, so the texel count must be a multiple of 4.
  for (int i = 0; i < n; i += 4) {
    for (int k = 0; k < 4; k++) {
      uint32_t c = palette[data[i + k]];
      uint32_t l = light[i + k];
      // The same light goes onto all three channels and saturates: 200 + 100 is written as 255,
      // not wrapped to 44. Alpha is kept.
      uint32_t r = (c & 0xFF) + l, g = ((c >> 8) & 0xFF) + l, b = ((c >> 16) & 0xFF) + l;
      dst[i + k] = (c & 0xFF000000u) | (r > 255 ? 255 : r) | (g > 255 ? 255 : g) << 8 | (b > 255 ? 255 : b) << 16;
    }
  }
  gRenderer->mfUploadTexImage(mSource, (uint8_t *)dst, mWidth, mHeight, 1, unit, 0);
}
