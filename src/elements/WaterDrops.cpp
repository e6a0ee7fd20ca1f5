// The water's drops: compiled from the "Drop" entries of the parameter text,
// stamped into the height fields once per frame, and painted or erased by a
// host or tool.
#include <cmath>
#include <cstring>
#include <strings.h>

#include "Script.h"
#include "SystemInfo.h"
#include "WaterProcedure.h"

namespace {

// A name's position becomes the drop's mKind, and mfStampDrops switches on that number against the
// EDK_ values, so the order here must match theirs. EDK_WhirlyReverse has no entry, so the
// parameter text cannot select it.
const char *const sDropNames[] = {
  "FixedDepth",     "PhaseSpot",     "ShallowSpot",  "HalfAmpl",      "RandomMover",   "FixedRandomSpot",
  "Whirly",         "HorizontalLine", "VerticalLine", "DiagonalLine1", "DiagonalLine2", "HorizontalOsc",
  "VerticalOsc",    "DiagonalOsc1",  "DiagonalOsc2", "RainDrops",     "AreaClamp",     "LeakyTap",
  "DrippyTap",
};

#define DROP_KEYWORDS(X) \
  X(DK_X, 1, "X") \
  X(DK_Y, 2, "Y") \
  X(DK_SizeX, 4, "SizeX") \
  X(DK_SizeY, 5, "SizeY") \
  X(DK_Size, 3, "Size") \
  X(DK_Radius, 7, "Radius") \
  X(DK_Depth, 8, "Depth") \
  X(DK_Speed, 9, "Speed") \
  X(DK_Phase, 10, "Phase")
enum { DROP_KEYWORDS(KOR_KEYWORD_ID) };
const SKeywordDesc sDropKeywords[] = {DROP_KEYWORDS(KOR_KEYWORD_ROW){0, nullptr}};

// trunc(value x 256) modulo 65536, for any float the reader gives.
uint16_t sFixed88(float value)
{
  double d = std::fmod(std::trunc((double)value * 256.0), 65536.0);
  // fmod keeps the sign of its first operand, so negative values are lifted into range here: 1.5
  // gives 384, and -0.5 gives -128, then 65408. Added to a 16-bit phase, 65408 acts as a step back
  // of 128.
  if (d < 0)
    d += 65536.0;
  return (uint16_t)(uint32_t)d;
}

// A pointer coordinate cut toward zero; off the image when not a number.
int sTruncCoord(float v)
{
  // Written as a negated range test because not-a-number fails both comparisons. The bounds also
  // keep the cast below within the range of int. mfAddDrop rejects the -1.
  if (!(v > -1e9f && v < 1e9f))
    return -1;
  return (int)v;
}

// The previous water paint call, one for the whole process.
struct SPaintState
{
  int mX = -1, mY = -1, mFlags = -1;
} sPrev;

} // namespace

void gfWaterPaintReset() { sPrev = SPaintState(); }

// Fills drop from one entry of the text. An unknown or null kind is logged and returns false with
// the drop left all zero; otherwise arguments that are absent stay 0.
bool CWaterBaseProcedure::mfCompileDrop(const char *kind, const char *args, SWaterDrop *drop)
{
  memset(drop, 0, sizeof(*drop));
  int k = -1;
  for (int i = 0; i < (int)(sizeof(sDropNames) / sizeof(sDropNames[0])); i++)
    if (kind && !strcasecmp(kind, sDropNames[i])) {
      k = i;
      break;
    }
  if (k < 0) {
    if (gSystemInfo.mLog)
      gSystemInfo.mLog->mfLog(3, "unknown Drop type (%s) in Procedure '%s' for Effector '%s'\n", kind ? kind : "",
                              gfTexProcTypeName(mType), mName);
    return false;
  }
  drop->mKind = k;
  CProcText copy(args);
  char *name = nullptr, *value = nullptr;
  int id;
  while ((id = gfGetKeyword(&copy.mpCursor, sDropKeywords, &name, &value)) != KW_END) {
    switch (id) {
    case DK_X:
      if (gfProcHasValue(this, value, "missing X Drop argument in Procedure '%s' for Effector '%s'\n"))
        drop->mX = (uint8_t)(gfGetInt(value) / 2);
      break;
    case DK_Y:
      if (gfProcHasValue(this, value, "missing Y Drop argument in Procedure '%s' for Effector '%s'\n"))
        drop->mY = (uint8_t)(gfGetInt(value) / 2);
      break;
    case DK_SizeX:
      if (gfProcHasValue(this, value, "missing SizeX Drop argument in Procedure '%s' for Effector '%s'\n"))
        drop->mSizeX = (uint8_t)gfGetInt(value);
      break;
    case DK_SizeY:
      if (gfProcHasValue(this, value, "missing SizeY Drop argument in Procedure '%s' for Effector '%s'\n"))
        drop->mSizeY = (uint8_t)gfGetInt(value);
      break;
    case DK_Size:
      // Writes both sizes, so whichever of Size, SizeX and SizeY is read last wins for the field
      // it touches.
      if (gfProcHasValue(this, value, "missing Size Drop argument in Procedure '%s' for Effector '%s'\n"))
        drop->mSizeX = drop->mSizeY = (uint8_t)gfGetInt(value);
      break;
    case DK_Radius: break;
    case DK_Depth:
      if (gfProcHasValue(this, value, "missing Depth Drop argument in Procedure '%s' for Effector '%s'\n"))
        drop->mDepth = (uint8_t)gfGetInt(value);
      break;
    case DK_Speed:
      // In 8.8 form the whole part counts sine table entries per frame: 0.5 is stored as 128 and
      // moves one entry every two frames.
      if (gfProcHasValue(this, value, "missing Speed Drop argument in Procedure '%s' for Effector '%s'\n"))
        drop->mSpeed = sFixed88(gfGetFloat(value));
      break;
    case DK_Phase:
      if (gfProcHasValue(this, value, "missing Phase Drop argument in Procedure '%s' for Effector '%s'\n"))
        drop->mPhase = sFixed88(gfGetFloat(value));
      break;
    default: break;
    }
  }
  return true;
}

void CWaterBaseProcedure::mfStampDrops()
{
  // Counted even without height fields, because mfAddDrop derives the phases of painted drops from
  // it.
  mFrameCount++;
  if (!mpHeights)
    return;
  const int w = mWidth, w2 = w / 2;
  const int mx = mWidthMask >> 1, my = mHeightMask >> 1;
  uint8_t *hf = mpHeights;
  // The two half-size fields lie side by side in rows of w bytes, the first in the left half and
  // the second w / 2 further on. The masks wrap a drop at the edges: with a mask mx of 31, column
  // 35 lands on 3 and column -1 on 31.
  auto setA = [&](int x, int y, uint8_t v) { hf[(y & my) * w + (x & mx)] = v; };
  auto setB = [&](int x, int y, uint8_t v) { hf[(y & my) * w + w2 + (x & mx)] = v; };
  auto both = [&](int x, int y, uint8_t v) {
    setA(x, y, v);
    setB(x, y, v);
  };
  // Drops are stamped in slot order, so where two overlap the later slot's value remains.
  for (int i = 0; i < mNumDrops; i++) {
    SWaterDrop &d = mDrops[i];
    const int x = d.mX, y = d.mY;
    switch (d.mKind) {
    case EDK_FixedDepth: both(x, y, d.mDepth); break;
    case EDK_PhaseSpot:
      d.mPhase += d.mSpeed;
      both(x, y, gProcSinTable[d.mPhase >> 8]);
      break;
    case EDK_ShallowSpot:
      d.mPhase += d.mSpeed;
      // Halves the swing around the middle: table values from 0 to 255 come out as 64 to 191.
      both(x, y, (uint8_t)(gProcSinTable[d.mPhase >> 8] / 2 + 64));
      break;
    case EDK_HalfAmpl: {
      d.mPhase += d.mSpeed;
      uint8_t s = gProcSinTable[d.mPhase >> 8];
      // Flattens the lower half of the wave at 128, leaving only the crests.
      both(x, y, s > 128 ? s : 128);
      break;
    }
    case EDK_RandomMover: {
      setA(x, y, d.mDepth);
      setB(x, y, (uint8_t)-d.mDepth);
      uint32_t r1 = gfProcRandom(), r2 = gfProcRandom(), r3 = gfProcRandom(), r4 = gfProcRandom();
      int step = d.mSpeed >> 8;
      // The difference of two draws from 0 to 3 moves the drop by -3 to 3 steps. Only the whole
      // part of the speed counts, so a speed below 1 stays in place. The byte cast and mask wrap
      // the result: with mx 127, 1 - 6 becomes 251, then 123.
      d.mX = (uint8_t)((uint8_t)(x + step * ((int)(r2 & 3) - (int)(r1 & 3))) & mx);
      d.mY = (uint8_t)((uint8_t)(y + step * ((int)(r4 & 3) - (int)(r3 & 3))) & my);
      break;
    }
    case EDK_FixedRandomSpot: {
      uint8_t a = (uint8_t)gfProcRandom();
      uint8_t b = (uint8_t)gfProcRandom();
      setA(x, y, a);
      setB(x, y, b);
      break;
    }
    case EDK_Whirly:
    case EDK_WhirlyReverse: {
      if (d.mKind == EDK_Whirly)
        d.mPhase += d.mSpeed;
      else
        d.mPhase -= d.mSpeed;
      int k = d.mPhase >> 8;
      // The factor is 1/255, so the offset runs from 0 to the size and the drop's position is a
      // corner of the orbit's box, not its centre. A table value of 128 with size 40 gives 20.
      int dx = (int)((float)(gProcCosTable[k] * d.mSizeX) * 0.0039215688f);
      int dy = (int)((float)(gProcSinTable[k] * d.mSizeY) * 0.0039215688f);
      both(x + dx, y + dy, d.mDepth);
      break;
    }
    case EDK_HorizontalLine:
      // The end is included: size 10 writes 6 cells, and size 0 still writes one.
      for (int j = 0; j <= d.mSizeX / 2; j++)
        both(x + j, y, d.mDepth);
      break;
    case EDK_VerticalLine:
      for (int j = 0; j <= d.mSizeY / 2; j++)
        both(x, y + j, d.mDepth);
      break;
    case EDK_DiagonalLine1:
      for (int j = 0; j <= d.mSizeX / 2; j++)
        both(x - j, y + j, d.mDepth);
      break;
    case EDK_DiagonalLine2:
      for (int j = 0; j <= d.mSizeX / 2; j++)
        both(x + j, y + j, d.mDepth);
      break;
    case EDK_HorizontalOsc:
    case EDK_VerticalOsc:
    case EDK_DiagonalOsc1:
    case EDK_DiagonalOsc2: {
      d.mPhase += d.mSpeed;
      uint8_t v = gProcSinTable[d.mPhase >> 8];
      if (d.mKind == EDK_HorizontalOsc)
        for (int j = 0; j <= d.mSizeX / 2; j++)
          both(x + j, y, v);
      else if (d.mKind == EDK_VerticalOsc)
        for (int j = 0; j <= d.mSizeY / 2; j++)
          both(x, y + j, v);
      else if (d.mKind == EDK_DiagonalOsc1)
        for (int j = 0; j <= d.mSizeX / 2 + 1; j++)
          both(x - j, y + j, v);
      else
        for (int j = 0; j <= d.mSizeX / 2; j++)
          both(x + j, y + j, v);
      break;
    }
    case EDK_RainDrops: {
      // Passes on average once in 16 frames.
      if (gfProcRandom() & 15)
        break;
      int ry = (uint8_t)gfProcRandom();
      int rx = (uint8_t)gfProcRandom();
      // The shift scales a random byte to 0 up to size - 1: with size 40, 128 gives 20 and 255
      // gives 39.
      int cx = x + ((rx * d.mSizeX) >> 8), cy = y + ((ry * d.mSizeY) >> 8);
      setA(cx, cy, d.mDepth);
      setB(cx, cy, (uint8_t)-d.mDepth);
      break;
    }
    case EDK_AreaClamp:
      // The ends are excluded here, so size 10 fills 5 x 5 cells and a size below 2 writes
      // nothing.
      for (int r = 0; r < d.mSizeY / 2; r++)
        for (int c = 0; c < d.mSizeX / 2; c++)
          both(x + c, y + r, d.mDepth);
      break;
    case EDK_LeakyTap:
    case EDK_DrippyTap:
      // The 16-bit sum is smaller than the speed just added only if it overflowed. With speed 0
      // the test never holds and the tap never drips.
      d.mPhase += d.mSpeed;
      // A drip when the phase wrapped: once every 65536 / speed frames.
      if (d.mPhase < d.mSpeed) {
        // A random restart makes the wait until the next drip vary, where the leaky tap keeps a
        // steady beat.
        if (d.mKind == EDK_DrippyTap)
          d.mPhase = (uint16_t)gfProcRandom();
        setA(x, y, d.mDepth);
        setB(x, y, (uint8_t)-d.mDepth);
      }
      break;
    default: break;
    }
  }
}

// Appends a drop of the current brush at a texel position; a point off the image or a full list is
// ignored. The slot is not cleared, so each kind must set every field that mfStampDrops reads for
// it.
void CWaterBaseProcedure::mfAddDrop(int x, int y)
{
  if (x < 0 || x >= mWidth || y < 0 || y >= mHeight || mNumDrops >= MAX_WATER_DROPS)
    return;
  SWaterDrop &d = mDrops[mNumDrops++];
  d.mX = (uint8_t)(x >> 1);
  d.mY = (uint8_t)(y >> 1);
  d.mKind = mBrushKind;
  mPaintCount++;
  const uint16_t f = (uint16_t)mFrameCount;
  // The phase a drop would have reached had it run since frame 0, so drops painted at different
  // times with one brush oscillate in step. At frame 10 with speed 3 and phase 5 this is 35 << 8,
  // or 8960.
  const uint16_t oscPhase = (uint16_t)((uint16_t)(f * mBrushSpeed + mBrushPhase) << 8);
  switch (mBrushKind) {
  case EDK_FixedDepth: d.mDepth = mBrushDepth; break;
  case EDK_PhaseSpot:
  case EDK_ShallowSpot:
  case EDK_HalfAmpl:
    d.mPhase = oscPhase;
    d.mSpeed = (uint16_t)(mBrushSpeed << 8);
    break;
  case EDK_RandomMover:
  case EDK_FixedRandomSpot:
    // These take no brush value of their own; the depth and step come from
    // the brush rather than from what the slot held before.
    d.mDepth = mBrushDepth;
    d.mSpeed = (uint16_t)(mBrushSpeed << 8);
    break;
  case EDK_Whirly: {
    d.mDepth = mBrushDepth;
    int s = mBrushSpeed;
    // The upper half of the brush range means the reverse direction, mirrored so that 255 is as
    // slow as 0. After the fold s is at most 127, which keeps the divisor below at least 1.
    if (s > 127) {
      d.mKind = EDK_WhirlyReverse;
      s = 255 - s;
    }
    // 128 - s is roughly the number of frames per turn: brush speed 64 gives 1023, a full turn in
    // about 64 frames.
    d.mSpeed = (uint16_t)(65535 / (128 - s));
    d.mPhase = (uint16_t)(f * d.mSpeed + (mBrushPhase << 8));
    d.mSizeX = mBrushSizeX;
    d.mSizeY = mBrushSizeY;
    break;
  }
  case EDK_HorizontalLine:
  case EDK_VerticalLine:
  case EDK_DiagonalLine1:
  case EDK_DiagonalLine2:
    d.mDepth = mBrushDepth;
    d.mSizeX = d.mSizeY = mBrushSize;
    break;
  case EDK_HorizontalOsc:
  case EDK_VerticalOsc:
  case EDK_DiagonalOsc1:
  case EDK_DiagonalOsc2:
    d.mPhase = oscPhase;
    d.mSpeed = (uint16_t)(mBrushSpeed << 8);
    d.mSizeX = d.mSizeY = mBrushSize;
    break;
  case EDK_RainDrops:
  case EDK_AreaClamp:
    d.mDepth = mBrushDepth;
    d.mSizeX = mBrushSizeX;
    d.mSizeY = mBrushSizeY;
    // mfStampDrops halves these sizes and excludes the end, so 2 is the smallest that marks a
    // cell.
    if (mBrushKind == EDK_AreaClamp) {
      if (d.mSizeX < 2)
        d.mSizeX = 2;
      if (d.mSizeY < 2)
        d.mSizeY = 2;
    }
    break;
  case EDK_LeakyTap:
    d.mDepth = mBrushDepth;
    d.mPhase = oscPhase;
    // Taps run far slower than the oscillating kinds: brush speed 200 gives 50, a drip about every
    // 1310 frames. Brush speeds below 4 give 0.
    d.mSpeed = (uint16_t)(mBrushSpeed >> 2);
    break;
  case EDK_DrippyTap:
    d.mDepth = mBrushDepth;
    d.mPhase = (uint16_t)gfProcRandom();
    d.mSpeed = (uint16_t)(mBrushSpeed >> 2);
    break;
  default: break;
  }
}

// Erases the drops near a texel position. Filling the gap with the last drop changes the slot
// order, and with it which of two overlapping drops is stamped last.
void CWaterBaseProcedure::mfRemoveDrops(int x, int y)
{
  for (int i = 0; i < mNumDrops; i++) {
    const SWaterDrop &d = mDrops[i];
    // Stored positions are doubled back to texels, so a drop painted at 101 is measured from 100.
    // The sum of both distances makes the erased area a diamond.
    if (std::abs(x - 2 * d.mX) + std::abs(y - 2 * d.mY) <= WATER_ERASE_DISTANCE) {
      // The last drop moves into the slot and waits for the next pass.
      mNumDrops--;
      mDrops[i] = mDrops[mNumDrops];
    }
  }
}

void CWaterBaseProcedure::mfPaint(int flags, float x, float y)
{
  const int xi = sTruncCoord(x), yi = sTruncCoord(y);
  // The range test relies on the line and oscillator kinds having consecutive EDK_ values.
  const bool lineOrArea = (mBrushKind >= EDK_HorizontalLine && mBrushKind <= EDK_DiagonalOsc2) ||
                          mBrushKind == EDK_AreaClamp;
  // A pointer held still repeats the same call every time; adding only on a change keeps it from
  // filling the list with copies.
  if ((flags & 0x1) && !lineOrArea && (xi != sPrev.mX || yi != sPrev.mY || flags != sPrev.mFlags))
    mfAddDrop(xi, yi);
  if (flags & 0x2)
    mfRemoveDrops(xi, yi);
  // Remembered on calls that paint nothing too, so releasing and pressing again at the same point
  // adds another drop.
  sPrev.mX = xi;
  sPrev.mY = yi;
  sPrev.mFlags = flags;
}

// Unlike mfPaint, this takes lines and areas as well, adds on every call even at an unchanged
// point, and leaves the remembered paint call alone.
void CWaterBaseProcedure::mfEditDrops(int flags, float x, float y)
{
  const int xi = sTruncCoord(x), yi = sTruncCoord(y);
  if (flags & 0x1)
    mfAddDrop(xi, yi);
  if (flags & 0x2)
    mfRemoveDrops(xi, yi);
}
