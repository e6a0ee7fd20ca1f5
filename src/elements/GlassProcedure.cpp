// The glass kind: keywords, its own time base, the paths and both draws.
#include "GlassProcedure.h"

#include <cmath>
#include <cstring>
#include <strings.h>

#include "Render3D.h"
#include "Script.h"
#include "SystemInfo.h"
#include "TexPic.h"

namespace {

#define GLASS_KEYWORDS(X) \
  X(GK_USize, 1, "USize") \
  X(GK_VSize, 2, "VSize") \
  X(GK_FrameRate, 3, "FrameRate") \
  X(GK_GlassTexture, 4, "GlassTexture") \
  X(GK_PanningStyle, 6, "PanningStyle") \
  X(GK_TimeMethod, 7, "TimeMethod") \
  X(GK_HorizPanSpeed, 8, "HorizPanSpeed") \
  X(GK_VertPanSpeed, 9, "VertPanSpeed") \
  X(GK_MoveGlass, 10, "MoveGlass") \
  X(GK_Frequency, 11, "Frequency") \
  X(GK_Amplitude, 12, "Amplitude")
enum { GLASS_KEYWORDS(KOR_KEYWORD_ID) };
const SKeywordDesc sGlassKeywords[] = {GLASS_KEYWORDS(KOR_KEYWORD_ROW){0, nullptr}};

// The style names as the scripts spell them ("Circullar" with two l).
const char *const sStyleNames[] = {"Linear", "Circullar", "Gestation", "WavyX", "WavyY"};

// One frame of the frame-rate method advances the path by this much.
const float kFrameStep = 1.0f / 120.0f;

// The previous drag point, one for the whole process.
float sDragX, sDragY;

// Only the integer part of a pan matters, masked by a size of at most 256:
// a pan far out is brought back by a multiple of 65536, so it never leaves
// the range an integer holds.
float sKeepInRange(float v) { return std::fabs(v) > 1048576.0f ? std::fmod(v, 65536.0f) : v; }

} // namespace

void gfGlassPaintReset() { sDragX = sDragY = 0; }

CGlassProcedure::~CGlassProcedure()
{
  gfHostDelete(mpBuffer);
  mpBuffer = nullptr;
}

void CGlassProcedure::mfDropGlass()
{
  if (mpGlass)
    mbGlassLost = 1;
  mpGlass = nullptr;
}

void CGlassProcedure::mfLoad(const char *text)
{
  KOR_GUARD
  CProcText copy(text);
  char *name = nullptr, *value = nullptr;
  int id;
  const char *kind = gfTexProcTypeName(mType);
  while ((id = gfGetKeyword(&copy.mpCursor, sGlassKeywords, &name, &value)) != KW_END) {
    switch (id) {
    case GK_USize: gfProcCommonKey(this, PCK_USize, value); break;
    case GK_VSize: gfProcCommonKey(this, PCK_VSize, value); break;
    case GK_FrameRate: gfProcCommonKey(this, PCK_FrameRate, value); break;
    case GK_GlassTexture:
      if (!gfProcHasValue(this, value, "missing GlassTexture argument for Procedure '%s' for Effector '%s'\n"))
        break;
      strncpy(mGlassName, value, sizeof(mGlassName) - 1);
      mGlassName[sizeof(mGlassName) - 1] = 0;
      mbGlassLost = 0;
      mpGlass = gRenderer ? gRenderer->mfLoadPalTexture(value, 0, nullptr, 0, 0) : nullptr;
      break;
    case GK_PanningStyle:
      if (!gfProcHasValue(this, value, "missing PanningStyle argument for Procedure '%s' for Effector '%s'\n"))
        break;
      mPanningStyle = -1;
      for (int i = 0; i < (int)(sizeof(sStyleNames) / sizeof(sStyleNames[0])); i++)
        if (!strcasecmp(value, sStyleNames[i]))
          mPanningStyle = i;
      if (mPanningStyle < 0) {
        if (gSystemInfo.mLog)
          gSystemInfo.mLog->mfLog(3, "unknown PanningStyle type (%s) in Procedure '%s' for Effector '%s'\n", value,
                                  kind, mName);
        mPanningStyle = EPS_Linear;
      }
      break;
    case GK_TimeMethod:
      if (!gfProcHasValue(this, value, "missing TimeMethod argument for Procedure '%s' for Effector '%s'\n"))
        break;
      if (!strcasecmp(value, "FrameRate"))
        mTimeMethod = GLASS_TIME_FRAMERATE;
      else if (!strcasecmp(value, "RealTime"))
        mTimeMethod = GLASS_TIME_REAL;
      else {
        if (gSystemInfo.mLog)
          gSystemInfo.mLog->mfLog(3, "unknown TimeMethod type (%s) in Procedure '%s' for Effector '%s'\n", value,
                                  kind, mName);
        mTimeMethod = GLASS_TIME_FRAMERATE;
      }
      break;
    case GK_HorizPanSpeed:
      if (gfProcHasValue(this, value, "missing HorizPanSpeed argument for Procedure '%s' for Effector '%s'\n"))
        mHorizPanSpeed = (uint8_t)gfGetInt(value);
      break;
    case GK_VertPanSpeed:
      if (gfProcHasValue(this, value, "missing VertPanSpeed argument for Procedure '%s' for Effector '%s'\n"))
        mVertPanSpeed = (uint8_t)gfGetInt(value);
      break;
    case GK_MoveGlass:
      if (gfProcHasValue(this, value, "missing MoveGlass argument for Procedure '%s' for Effector '%s'\n"))
        mbMoveGlass = gfGetInt(value);
      break;
    case GK_Frequency:
      if (gfProcHasValue(this, value, "missing Frequency argument for Procedure '%s' for Effector '%s'\n"))
        mFrequency = (uint8_t)gfGetInt(value);
      break;
    case GK_Amplitude:
      if (gfProcHasValue(this, value, "missing Amplitude argument for Procedure '%s' for Effector '%s'\n"))
        mAmplitude = (uint8_t)gfGetInt(value);
      break;
    default: break;
    }
  }
  mfPostLoad();
  KOR_UNGUARD("CGlassProcedure::mfLoad")
}

void CGlassProcedure::mfPostLoad()
{
  CTexProcedure::mfPostLoad();
  mfTakeMasks();
  if (!mfSizesUsable() || !mpGlass || mpGlass->mTexWidth != mWidth || mpGlass->mTexHeight != mHeight)
    mpGlass = nullptr;
  mbForceDraw = 1;
  mfAllocImage();
}

void CGlassProcedure::mfTimeStep(float dt)
{
  if (mTimeMethod == GLASS_TIME_REAL)
    mfAdvance(dt);
  else
    CTexProcedure::mfTimeStep(dt);
}

void CGlassProcedure::mfFrame(int) { mfAdvance(kFrameStep); }

void CGlassProcedure::mfPaint(int flags, float x, float y)
{
  if (!(flags & 0x1)) {
    mPanX = sKeepInRange(mPanX + (sDragX - x));
    mPanY = sKeepInRange(mPanY + (sDragY - y));
    mOffsetX = mPanX;
    mOffsetY = mPanY;
  }
  sDragX = x;
  sDragY = y;
}

void CGlassProcedure::mfAdvance(float dt)
{
  // A glass lost with the freed textures is looked up again once.
  if (mbGlassLost && !mpGlass && mGlassName[0] && gRenderer) {
    mbGlassLost = 0;
    STexPic *g = gRenderer->mfLoadPalTexture(mGlassName, 0, nullptr, 0, 0);
    if (g && g->mTexWidth == mWidth && g->mTexHeight == mHeight && mfSizesUsable())
      mpGlass = g;
  }
  if (!mpGlass || !mSource || !mpBuffer || !mpGlass->mpPixels || !mSource->mpPixels ||
      mSource->mTexWidth != mWidth || mSource->mTexHeight != mHeight || !mfSizesUsable())
    return;
  mTime += dt * 1200.0f;
  mPanX = sKeepInRange(mPanX - 2.0f * dt * (float)(mHorizPanSpeed + 128));
  mPanY = sKeepInRange(mPanY + 2.0f * dt * (float)(mVertPanSpeed + 128));
  const float f = (float)(mFrequency + 1), a = (float)(mAmplitude + 1);
  switch (mPanningStyle) {
  case EPS_Linear:
    mOffsetX = mPanX;
    mOffsetY = mPanY;
    break;
  case EPS_Circular:
  case EPS_Gestation: {
    float u = f * mTime * 0.0012f;
    float v = f * mTime * (mPanningStyle == EPS_Circular ? 0.0012f : 0.0011f);
    mOffsetX = (float)(int)(std::sin((double)u) * a) + mPanX;
    mOffsetY = (float)(int)(std::cos((double)v) * a) + mPanY;
    break;
  }
  case EPS_WavyX:
    mOffsetX = (float)(int)(std::sin((double)(f * mTime * 0.0012f)) * a * 0.5) + mPanX;
    mOffsetY = mPanY;
    break;
  case EPS_WavyY:
    mOffsetX = mPanX;
    mOffsetY = (float)(int)(std::cos((double)(f * mTime * 0.0012f)) * a * 0.5) + mPanY;
    break;
  default: break;
  }
  const int ix = (int)mOffsetX, iy = (int)mOffsetY;
  if ((float)ix == mDrawnX && (float)iy == mDrawnY && !mbForceDraw)
    return;
  mDrawnX = (float)ix;
  mDrawnY = (float)iy;
  mfDraw(ix, iy);
  mbForceDraw = 0;
}

void CGlassProcedure::mfDraw(int ix, int iy)
{
  const int w = mWidth, wm = mWidthMask, hm = mHeightMask;
  const int ox = ix & wm, oy = iy & hm;
  const uint8_t *g = mpGlass->mpPixels, *src = mSource->mpPixels;
  uint8_t *out = mpBuffer;
  for (int y = 0; y < mHeight; y++) {
    uint8_t *o = out + y * w;
    if (!mbMoveGlass) {
      // Fixed glass over a moving picture.
      const uint8_t *gr = g + y * w;
      const uint8_t *sr = src + ((y + oy) & hm) * w;
      for (int x = 0; x < w; x += 2) {
        o[x] = sr[(uint8_t)(x + ox + gr[x]) & wm];
        o[x + 1] = sr[(uint8_t)(x + 1 + ox + gr[x + 1]) & wm];
      }
    } else {
      // Moving glass over a fixed picture: the glass row starts at the
      // offset and wraps once; the two runs are walked apart.
      const uint8_t *gr = g + ((y + oy) & hm) * w;
      const uint8_t *sr = src + y * w;
      const int split = w - ox;
      for (int x = 0; x < split; x++)
        o[x] = sr[(uint8_t)(x + gr[x + ox]) & wm];
      for (int x = split; x < w; x++)
        o[x] = sr[(uint8_t)(x + gr[x - split]) & wm];
    }
  }
}
