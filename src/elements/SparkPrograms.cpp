// The spark programs: what every kind of spark does in one frame. Byte
// fields wrap; each "random" is one draw of the procedures' generator, taken
// in the order the fields are listed, a condition's draw only when the
// condition is reached.
#include "SparksProcedure.h"

namespace {

// Takes the low eight bits of the draw, so a test such as "below 64" passes for 64 of the 256 byte
// values.
inline uint8_t sRb() { return (uint8_t)gfProcRandom(); }
// Reads a byte as two's complement, which is how sparks store negative speeds: 129 becomes -127
// and 255 becomes -1.
inline int8_t sSigned(int v) { return (int8_t)(uint8_t)v; }
// A signed byte offset: (sine x magnitude) / 256.
inline int sScaled(int a, int b) { return (a * b) >> 8; }

} // namespace

// Runs each spark's program once, in slot order. mNumSparks and mSparks[i] are read afresh on
// every pass, so spawns and deaths change the loop while it runs. Cases that spawn copy the parent
// into p first and, if they still have to change it, fetch it again through sp, so nothing relies
// on s after mfSpawn.
void CSparksProcedure::mfUpdateSparks()
{
  mFrameCount++;
  // Advances at the rate a Pulse spark painted with the current brush gets as its mD;
  // mfAddPaintedSpark starts new ones from this clock, which keeps them in step with those painted
  // earlier.
  mPulseClock += mBrushParam4;
  const uint8_t *sn = gProcSinTable;
  for (int i = 0; i < mNumSparks; i++) {
    SSpark *sp = &mSparks[i];
    SSpark &s = *sp;
    switch (s.mKind) {
    case ESK_Burn: mfTexel(s.mX, s.mY) = sRb(); break;
    case ESK_Sparkle: {
      // Both draws are named before use, which fixes which one goes to x and which to y.
      uint32_t r1 = gfProcRandom(), r2 = gfProcRandom();
      // 32-bit products read signed, arithmetic shift.
      int dx = (int32_t)(s.mA * r1) >> 8, dy = (int32_t)(s.mB * r2) >> 8;
      mfTexel(s.mX + dx, s.mY + dy) = s.mHeat;
      break;
    }
    case ESK_Pulse:
      mfTexel(s.mX, s.mY) = s.mHeat;
      s.mHeat += s.mD;
      break;
    case ESK_Signal:
      // At or below the threshold mC the spark neither draws nor changes its heat.
      if (s.mHeat > s.mC) {
        mfTexel(s.mX, s.mY) = s.mHeat;
        s.mHeat += s.mD;
        // A byte sum smaller than its addend has wrapped: 250 + 10 gives 4, which is below 10, so
        // the heat restarts at random.
        if (s.mHeat < s.mD)
          s.mHeat = sRb();
      }
      break;
    case ESK_Blaze:
      if (mfRoom()) {
        uint8_t rb = sRb();
        if (rb < 128) {
          SSpark p = s;
          SSpark &c = mfSpawn(32);
          c.mHeat = p.mHeat, c.mX = p.mX, c.mY = p.mY;
          // The draw that decided the spawn is also the speed, 0 to 127, so it stays non-negative
          // when read signed.
          c.mA = rb;
          c.mB = sRb();
          c.mC = p.mC, c.mD = p.mD;
        }
      }
      break;
    case ESK_OzHasSpoken:
    case ESK_Cone:
      if (mfRoom()) {
        uint8_t rb = sRb();
        if (rb < (s.mKind == ESK_Cone ? 64 : 128)) {
          SSpark p = s;
          SSpark &c = mfSpawn(s.mKind == ESK_Cone ? 34 : 33);
          c.mHeat = p.mHeat, c.mX = p.mX, c.mY = p.mY;
          c.mA = (uint8_t)((rb & 127) - 63);
          if (p.mKind == ESK_Cone) {
            c.mB = 0;
            c.mC = 50;
          } else
            c.mB = 129;
          c.mD = 2;
        }
      }
      break;
    case ESK_BlazeRight:
    case ESK_BlazeLeft:
      if (mfRoom()) {
        uint8_t rb = sRb();
        if (rb < 64) {
          SSpark p = s;
          SSpark &c = mfSpawn(34);
          c.mHeat = p.mHeat, c.mX = p.mX, c.mY = p.mY;
          c.mA = (uint8_t)(p.mKind == ESK_BlazeRight ? (rb & 63) - 63 : (rb & 63) + 128);
          c.mB = 227;
          c.mC = p.mC;
        }
      }
      break;
    case ESK_Cylinder:
    case ESK_Jugglers:
    case ESK_Cylinder3D: {
      int v = sn[(uint8_t)(s.mA + 64)] + s.mHeat;
      // Adding 64 is a quarter turn of the 256-step circle. The 3D kind draws on only half of the
      // turn: phase 200 gives 8 and shows, phase 100 gives 164 and is hidden. The phase advances
      // either way.
      if (s.mKind != ESK_Cylinder3D || (uint8_t)(s.mA + 64) < 128)
        mfTexel(s.mX + sScaled(sn[s.mA], s.mB), s.mY) = (uint8_t)(v > 255 ? 255 : v);
      s.mA += s.mD;
      break;
    }
    case ESK_Lissajous:
      // mHeat is the size of the figure here, not a brightness; the glow comes from the x phase a
      // quarter turn on.
      mfTexel(s.mX + sScaled(sn[s.mA], s.mHeat), s.mY + sScaled(sn[s.mB], s.mHeat)) =
        gProcSinGlowTable[(uint8_t)(s.mA + 64)];
      s.mA += s.mC;
      s.mB += s.mD;
      break;
    case ESK_LissajousX:
      mfTexel(s.mX + sScaled(sn[s.mA], s.mHeat), s.mY) = gProcSinGlowTable[(uint8_t)(s.mA + 64)];
      s.mA += s.mC;
      break;
    case ESK_LissajousY:
      mfTexel(s.mX, s.mY + sScaled(sn[s.mB], s.mHeat)) = gProcSinGlowTable[(uint8_t)(s.mB + 64)];
      s.mB += s.mD;
      break;
    case ESK_Emit:
    case ESK_Fountain:
      // The room test comes first, so a full set of sparks takes no draw from the generator.
      if (mfRoom() && sRb() < 64) {
        SSpark p = s;
        SSpark &c = mfSpawn(p.mKind == ESK_Emit ? 33 : 42);
        c.mHeat = p.mHeat, c.mX = p.mX, c.mY = p.mY;
        c.mA = p.mA, c.mB = p.mB, c.mD = p.mD;
      }
      break;
    case ESK_Flocks:
    case ESK_Wheel: {
      if (mfRoom()) {
        SSpark p = s;
        SSpark &c = mfSpawn(39);
        c.mHeat = p.mHeat;
        if (p.mKind == ESK_Flocks) {
          c.mX = (uint8_t)(p.mX + (gfProcRandom() & 31));
          c.mY = (uint8_t)(p.mY + (gfProcRandom() & 31));
        } else
          c.mX = p.mX, c.mY = p.mY;
        // Child 39 keeps a 16-bit angle with its low byte in mA and high byte in mB, so the
        // parent's angle goes into mB. mC is its life in frames.
        c.mA = 0, c.mB = p.mA, c.mC = p.mB, c.mD = p.mD;
        sp = &mSparks[i];
        if (p.mKind == ESK_Flocks)
          sp->mA += sp->mC;
      }
      if (sp->mKind == ESK_Wheel)
        sp->mA += sp->mC;
      else {
        int a = gfProcRandom() & 7;
        // The difference of two draws lies in -7 to 7. The cast makes -3 into 253, which moves the
        // byte coordinate back by 3 as it wraps.
        sp->mX += (uint8_t)(a - (int)(gfProcRandom() & 7));
        a = gfProcRandom() & 7;
        sp->mY += (uint8_t)(a - (int)(gfProcRandom() & 7));
      }
      break;
    }
    case ESK_Eels:
    case ESK_Gametes: {
      // Drawn before the room test, so these kinds use up one value even when no child can be
      // made.
      uint8_t rb = sRb();
      if (rb < 20 && mfRoom()) {
        SSpark p = s;
        SSpark &c = mfSpawn(p.mKind == ESK_Eels ? 38 : 43);
        if (p.mKind == ESK_Gametes)
          c.mHeat = p.mHeat;
        c.mX = (uint8_t)(p.mX + (gfProcRandom() & 31));
        c.mY = (uint8_t)(p.mY + (gfProcRandom() & 31));
        c.mA = rb;
        if (p.mKind == ESK_Eels)
          c.mB = rb;
        c.mC = p.mC;
        if (p.mKind == ESK_Gametes)
          c.mD = rb;
        sp = &mSparks[i];
      }
      mfWander(*sp);
      break;
    }
    case ESK_Organic:
      if (mfRoom()) {
        uint8_t rb = sRb();
        if (rb < 128) {
          SSpark p = s;
          SSpark &c = mfSpawn(35);
          c.mX = (uint8_t)(p.mX + sScaled(p.mC, sRb()));
          c.mY = (uint8_t)(p.mY + sScaled(p.mC, sRb()));
          // mC is both brightness and life for child 35: it loses 3 a frame from 255 and dies at
          // 190 or less, so it is drawn 21 times, last at 192.
          c.mA = (uint8_t)(rb - 127), c.mB = 129, c.mC = 255;
        }
      }
      break;
    case ESK_WanderOrganic:
    case ESK_RandomCloud:
      if (mfRoom()) {
        SSpark p = s;
        SSpark &c = mfSpawn(p.mKind == ESK_WanderOrganic ? 35 : 36);
        c.mX = (uint8_t)(p.mX + (gfProcRandom() & 31));
        c.mY = (uint8_t)(p.mY + (gfProcRandom() & 31));
        if (p.mKind == ESK_WanderOrganic)
          c.mA = (uint8_t)(sRb() - 127), c.mB = 129, c.mC = 255;
        else
          c.mA = (uint8_t)((gfProcRandom() & 31) - 15), c.mB = 129, c.mC = 0;
        sp = &mSparks[i];
      }
      mfWander(*sp);
      break;
    case ESK_CustomCloud:
      if (mfRoom()) {
        SSpark p = s;
        SSpark &c = mfSpawn(37);
        c.mX = (uint8_t)(p.mX + (gfProcRandom() & 31));
        c.mY = (uint8_t)(p.mY + (gfProcRandom() & 31));
        c.mA = p.mA, c.mB = p.mB, c.mC = p.mD;
        sp = &mSparks[i];
      }
      {
        int a = gfProcRandom() & 7;
        sp->mX += (uint8_t)(a - (int)(gfProcRandom() & 7));
        a = gfProcRandom() & 7;
        sp->mY += (uint8_t)(a - (int)(gfProcRandom() & 7));
      }
      break;
    case ESK_LocalCloud:
      if (mfRoom()) {
        SSpark p = s;
        uint8_t rb = sRb();
        SSpark &c = mfSpawn(37);
        c.mX = (uint8_t)(p.mX + sScaled(p.mC, rb));
        c.mY = (uint8_t)(p.mY + sScaled(p.mC, rb));
        c.mA = p.mA, c.mB = p.mB, c.mC = p.mD;
      }
      break;
    case ESK_Stars: mfTexel(s.mX, s.mY) = s.mB; break;
    case ESK_LineLightning:
    case ESK_RampLightning:
      // Zero heat marks the first click of a line whose end has not been painted yet.
      if (!s.mHeat)
        break;
      if (s.mC > 0) {
        s.mC--;
        SSpark p = s;
        mfLightning(p.mX, p.mY, p.mA, p.mB, p.mHeat, p.mKind == ESK_LineLightning ? p.mHeat : p.mHeat >> 3);
      } else if (sRb() >= s.mD)
        s.mC = (uint8_t)((sRb() + 1) & 5);
      break;
    case ESK_SphereLightning:
      if (sRb() >= s.mD) {
        uint8_t r = sRb();
        int h = s.mC / 2;
        // Subtracting half the diameter centres the circle: with mC 100, table values 0 and 255
        // give -50 and 49.
        int dx = sScaled(sn[r], s.mC) - h, dy = sScaled(sn[(uint8_t)(r + 64)], s.mC) - h;
        SSpark p = s;
        mfLightning(p.mX, p.mY, gfSparkEncode(dx), gfSparkEncode(dy), p.mHeat, p.mHeat >> 2);
      }
      break;
    case ESK_Sprinkler:
      if (mfRoom()) {
        SSpark p = s;
        SSpark &c = mfSpawn(40);
        c.mHeat = p.mHeat, c.mX = p.mX, c.mY = p.mY;
        c.mA = p.mA, c.mB = p.mB, c.mC = p.mC, c.mD = 2;
        sp = &mSparks[i];
      }
      // Turning after the spawn gives the next child a new starting phase.
      sp->mA += sp->mD;
      break;

    // ---- Children.
    case 32: {
      // Tested before the subtraction, because a heat of 3 would wrap to 254 and look hot.
      bool cold = s.mHeat < 5;
      s.mHeat -= 5;
      if (cold) {
        mfDie(i);
        break;
      }
      mfTexel(s.mX, s.mY) = s.mHeat;
      mfMove(s, sSigned(s.mA), sSigned(s.mB), true);
      break;
    }
    case 33:
    case 41:
      s.mHeat -= s.mKind == 33 ? s.mD : s.mC;
      // For kind 33 this stops the spark before its next step could wrap: with mD 2, heat 5 is
      // drawn as 3 and then dies at 1.
      if (s.mHeat <= s.mD) {
        mfDie(i);
        break;
      }
      mfTexel(s.mX, s.mY) = s.mHeat;
      mfMove(s, sSigned(s.mA), sSigned(s.mB), true);
      break;
    case 34:
      // Counts down before the test, so a Cone child starting at 50 is drawn 49 times.
      if (--s.mC == 0) {
        mfDie(i);
        break;
      }
      mfTexel(s.mX, s.mY) = s.mHeat;
      mfMove(s, sSigned(s.mA), sSigned(s.mB), true);
      // The limit stops a fall that began at 0 at 123, short of 128 where the signed reading would
      // turn upward.
      if (s.mB < 122)
        s.mB += 3;
      break;
    case 42:
      s.mHeat -= s.mD;
      if (s.mHeat <= 50) {
        mfDie(i);
        break;
      }
      mfTexel(s.mX, s.mY) = s.mHeat;
      mfMove(s, sSigned(s.mA), sSigned(s.mB), true);
      // The falling test reads a fresh random byte.
      if ((mFrameCount & 1) && sRb() < 124)
        s.mB += 3;
      break;
    case 35:
    case 36:
      if (s.mKind == 35)
        s.mC -= 3;
      else
        s.mC += 4;
      // Kind 36 climbs instead: from 0 in steps of 4 it is last drawn at 248 and dies at 252.
      if (s.mKind == 35 ? s.mC <= 190 : s.mC >= 250) {
        mfDie(i);
        break;
      }
      mfTexel(s.mX, s.mY) = s.mC;
      mfMove(s, sSigned(s.mA), 0, false);
      s.mY -= 2;
      break;
    case 37:
      s.mC += 4;
      if (s.mC >= 250) {
        mfDie(i);
        break;
      }
      mfTexel(s.mX, s.mY) = s.mC;
      mfMove(s, sSigned(s.mA), sSigned(s.mB), true);
      break;
    case 38:
    case 43:
    case 39:
    case 40: {
      // Tests before counting down, so a life of 128 gives 128 drawn frames.
      if (s.mC-- == 0) {
        mfDie(i);
        break;
      }
      mfTexel(s.mX, s.mY) = s.mHeat;
      if (s.mKind == 38) {
        mfMove(s, sSigned(s.mA), sSigned(s.mB), true);
      } else if (s.mKind == 43) {
        s.mA += 7;
        int a = s.mA & 127;
        // Folds the phase into a triangle, 0 up to 63 and back to 0, so the heading swings to and
        // fro across a quarter turn starting at mD.
        if (a > 63)
          a = 127 - a;
        uint8_t k = (uint8_t)(a + s.mD);
        mfMove(s, sSigned(sn[k] - 127), sSigned(sn[(uint8_t)(k + 64)] - 127), true);
      } else if (s.mKind == 39) {
        uint8_t k = s.mB;
        uint16_t v = (uint16_t)(s.mA | s.mB << 8);
        // Moves the angle by mD / 16 table steps, keeping the fraction in the low byte. With mD
        // 40, mB 10 and mA 0, 2560 + 640 = 3200, leaving mB 12 and mA 128. The move below still
        // uses the old high byte, k.
        v = (uint16_t)(v + s.mD * 16);
        s.mA = (uint8_t)v;
        s.mB = (uint8_t)(v >> 8);
        mfMove(s, sSigned(sn[k] - 127), sSigned(sn[(uint8_t)(k + 64)] - 127), true);
      } else {
        // Only the horizontal speed follows the phase, taken before it advances; mB stays a
        // constant vertical speed.
        int8_t hs = sSigned(sn[(uint8_t)(s.mA + 64)] - 128);
        s.mA += s.mD;
        mfMove(s, hs, sSigned(s.mB), true);
      }
      break;
    }
    default: break;
    }
  }
}
