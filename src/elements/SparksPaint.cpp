// Painting into a sparks procedure with a two-button pointer: the left
// button places sparks of the brush's kind (single, along a stroke, cylinder
// groups, two-click lightning lines), the right button erases nearby ones.
#include <cstdlib>
#include <cstring>

#include "SparksProcedure.h"

namespace {

// The previous paint call and the start of a lightning line being painted,
// one set for the whole process.
struct SSparksPaintState
{
  int mX = 0, mY = 0;
  bool mLeft = false, mRight = false;
  int mLineX = 0, mLineY = 0;
} sPaint;

enum { MAX_STROKE = 4096 };

int sTruncCoord(float v)
{
  if (!(v > -1e9f && v < 1e9f))
    return -1;
  return (int)v;
}

} // namespace

void gfSparksPaintReset() { sPaint = SSparksPaintState(); }

void CSparksProcedure::mfArmLightning()
{
  for (int i = mNumSparks - 1; i >= 0; i--) {
    SSpark &s = mSparks[i];
    if ((s.mKind == ESK_LineLightning || s.mKind == ESK_RampLightning) && s.mD == 0) {
      s.mD = mBrushParam4 ? mBrushParam4 : 1;
      return;
    }
  }
}

void CSparksProcedure::mfAddPaintedSpark(int x, int y)
{
  // The byte coordinates hold no more than the image: its own edge is off it.
  if (x < 0 || x >= mWidth || y < 0 || y >= mHeight || !mfRoom())
    return;
  const int index = mNumSparks++;
  SSpark &s = mSparks[index];
  // Fields the brush leaves alone start at zero rather than with what the
  // slot held.
  s = SSpark{mBrushKind, mBrushHeat, (uint8_t)x, (uint8_t)y, 0, 0, 0, 0};
  const uint8_t f = (uint8_t)mFrameCount;
  const uint8_t p1 = mBrushParam1, p2 = mBrushParam2, p3 = mBrushParam3, p4 = mBrushParam4, p5 = mBrushParam5,
                p6 = mBrushParam6, p7 = mBrushParam7;
  switch (mBrushKind) {
  case ESK_Sparkle:
    s.mA = p1;
    s.mB = p2;
    break;
  case ESK_Pulse:
    s.mHeat = (uint8_t)(mPulseClock + mPaintCount);
    mPaintCount += p5;
    s.mD = p4;
    break;
  case ESK_Signal:
    s.mHeat = (uint8_t)gfProcRandom();
    s.mD = p4;
    s.mC = (uint8_t)(255 - mBrushHeat);
    break;
  case ESK_BlazeRight:
  case ESK_BlazeLeft:
  case ESK_Gametes:
  case ESK_Eels: s.mC = p1; break;
  case ESK_Organic: s.mC = p3; break;
  case ESK_Cylinder:
  case ESK_Cylinder3D: {
    const int w = (uint8_t)(p1 + 2 * mPressX), x2 = (uint8_t)(2 * x);
    s.mB = p1;
    s.mD = (uint8_t)(p6 - 128);
    if (mBrushMode > 0 && mPressX != 0) {
      // A cylinder round the press point: the radius is the distance to it.
      s.mB = (uint8_t)std::abs(w - x2);
      if (x2 > w) {
        s.mX = (uint8_t)(w - x);
        s.mD = (uint8_t)(128 - p6);
      }
    }
    s.mA = (uint8_t)(p4 * f + p5);
    const int extra = mBrushMode >= 2 && mBrushMode <= 4 ? mBrushMode - 1 : 0;
    const int step = mBrushMode == 2 ? 128 : mBrushMode == 3 ? 85 : 64;
    // Mode 2 needs room for its one; modes 3 and 4 place all or none.
    if (extra && mSparkLimit - mNumSparks >= extra && mSparks.Num() - mNumSparks >= extra) {
      const SSpark base = s;
      for (int k = 1; k <= extra; k++) {
        SSpark &c = mSparks[mNumSparks++];
        c = base;
        c.mA = (uint8_t)(base.mA + step * k);
      }
    }
    break;
  }
  case ESK_Jugglers:
    s.mA = (uint8_t)(p4 * f + p5);
    s.mB = p1;
    s.mD = (uint8_t)(p6 + 128);
    break;
  case ESK_Lissajous:
    s.mHeat = p1;
    s.mA = p5;
    s.mB = p4;
    s.mC = (uint8_t)(p6 + 128);
    s.mD = (uint8_t)(p1 + 128);
    if (s.mC == 0)
      s.mKind = ESK_LissajousY;
    if (s.mD == 0)
      s.mKind = ESK_LissajousX;
    break;
  case ESK_Emit:
  case ESK_Fountain:
    s.mA = (uint8_t)(p6 + 128);
    s.mB = (uint8_t)(p7 ^ 127);
    s.mD = (uint8_t)(255 / (p1 + 1));
    break;
  case ESK_Flocks:
    s.mA = 128;
    s.mB = p1;
    s.mC = 128;
    s.mD = (uint8_t)(255 - p3);
    break;
  case ESK_LocalCloud:
  case ESK_CustomCloud:
    if (mBrushKind == ESK_LocalCloud)
      s.mC = p3;
    s.mA = (uint8_t)(p6 + 128);
    s.mB = p7 == 0 ? 129 : 128;
    s.mD = (uint8_t)(255 - p1);
    break;
  case ESK_Stars:
    s.mA = mBrushHeat;
    mbStarsActive = 1;
    break;
  case ESK_LineLightning:
  case ESK_RampLightning: {
    // The second click of a line: the dormant spark the first click left
    // becomes the line from the first click to this one.
    for (int i = index - 1; i >= 0; i--) {
      SSpark &d = mSparks[i];
      if (d.mKind != mBrushKind || d.mHeat != 0)
        continue;
      mNumSparks--;
      d.mX = (uint8_t)sPaint.mLineX;
      d.mY = (uint8_t)sPaint.mLineY;
      d.mHeat = (uint8_t)(mBrushHeat | 3);
      d.mA = gfSparkEncode(x - sPaint.mLineX);
      d.mB = gfSparkEncode(y - sPaint.mLineY);
      return;
    }
    s.mD = 0;
    s.mHeat = 0;
    sPaint.mLineX = x;
    sPaint.mLineY = y;
    break;
  }
  case ESK_SphereLightning:
    s.mC = p1 > 8 ? p1 : 8;
    s.mD = 96;
    break;
  case ESK_Wheel:
    s.mA = p5;
    s.mB = p1;
    s.mC = p4;
    s.mD = (uint8_t)(255 - p3);
    break;
  case ESK_Sprinkler:
    s.mA = p5;
    s.mB = 128;
    s.mC = 128;
    s.mD = p4;
    break;
  default: break;
  }
}

void CSparksProcedure::mfPaintAt(int flags, int x, int y)
{
  const bool left = flags & 0x1, right = flags & 0x2;
  const bool moved = x != sPaint.mX || y != sPaint.mY;
  const bool leftChanged = left != sPaint.mLeft;
  if (leftChanged && left) {
    mPressX = (uint8_t)x;
    mPressY = (uint8_t)y;
    mfAddPaintedSpark(x, y);
  } else if (leftChanged) {
    mPressX = mPressY = 0;
    mfArmLightning();
  } else if (left) {
    int px = sPaint.mX, py = sPaint.mY;
    const int dx = std::abs(x - px), dy = -std::abs(y - py);
    // A stroke from a pointer far off the image would be walked for nothing
    // (and for a long time): only strokes of a sane length are.
    if (mBrushKind < ESK_Blaze && dx <= MAX_STROKE && -dy <= MAX_STROKE) {
      // Every texel from the previous point up to this one.
      const int sx = px < x ? 1 : -1, sy = py < y ? 1 : -1;
      int err = dx + dy;
      while (px != x || py != y) {
        mfAddPaintedSpark(px, py);
        int e2 = 2 * err;
        if (e2 >= dy) {
          err += dy;
          px += sx;
        }
        if (e2 <= dx) {
          err += dx;
          py += sy;
        }
      }
    } else if (mBrushKind >= ESK_Blaze)
      mfAddPaintedSpark(x, y);
    if (!moved)
      mfArmLightning();
  } else if (moved)
    mfArmLightning();
  if (right)
    for (int i = 0; i < mNumSparks; i++) {
      const SSpark &s = mSparks[i];
      if (std::abs(x - s.mX) + std::abs(y - s.mY) <= SPARKS_ERASE_DISTANCE) {
        mNumSparks--;
        mSparks[i] = mSparks[mNumSparks];
      }
    }
  sPaint.mX = x;
  sPaint.mY = y;
  sPaint.mLeft = left;
  sPaint.mRight = right;
}

void CSparksProcedure::mfPaint(int flags, float x, float y)
{
  const int xi = sTruncCoord(x), yi = sTruncCoord(y);
  mfPaintAt(flags, xi, yi);
  // No image yet (nothing bound) or one of another size: nothing to heat.
  if (!mfImageFits())
    return;
  mfTexel(xi, yi) = 255;
  mfTexel(xi + 1, yi) = 255;
  mfTexel(xi - 1, yi) = 255;
}

void CSparksProcedure::mfPaintPoint(int flags, float x, float y)
{
  const int xi = sTruncCoord(x), yi = sTruncCoord(y);
  mfPaintAt(flags, xi, yi);
  // The point comes from outside: one off the image heats nothing.
  if (!mfImageFits() || xi < 0 || yi < 0 || xi >= mWidth || yi >= mHeight)
    return;
  mpBuffer[yi * mWidth + xi] = 255;
}
