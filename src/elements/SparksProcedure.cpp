// The sparks kind: keywords, the decay table, the spark programs, the
// lightning line and the frame. Painting lives in SparksPaint.cpp.
#include "SparksProcedure.h"

#include <cstring>
#include <strings.h>

#include "Assert.h"
#include "ProcLoops.h"
#include "Render3D.h"
#include "Script.h"
#include "SystemInfo.h"
#include "TexPic.h"

namespace {

// Turns a script into a list of sparks and runs them once a frame over an 8-bit heat image.
// Loading appends each parsed spark, then the post-load step builds the decay table from the heat
// and sizes the list to its limit. Slots below mNumSparks are live and the rest are spare room for
// sparks made at run time. A frame binds the buffer to the texture's texels, updates the sparks,
// diffuses the image through the table and redraws the stars last.
const char *const sSparkNames[ESK_NUM_SCRIPT] = {
  "Burn",     "Sparkle",     "Pulse",       "Signal",     "Blaze",       "OzHasSpoken", "Cone",
  "BlazeRight", "BlazeLeft", "Cylinder",    "Cylinder3D", "Lissajous",   "Jugglers",    "Emit",
  "Fountain", "Flocks",      "Eels",        "Organic",    "WanderOrganic", "RandomCloud", "CustomCloud",
  "LocalCloud", "Stars",     "LineLightning", "RampLightning", "SphereLightning", "Wheel", "Gametes",
  "Sprinkler",
};

#define SPARKS_KEYWORDS(X) \
  X(SK_USize, 1, "USize") \
  X(SK_VSize, 2, "VSize") \
  X(SK_Spark, 3, "Spark") \
  X(SK_Heat, 5, "Heat") \
  X(SK_Rising, 6, "Rising") \
  X(SK_FrameRate, 4, "FrameRate") \
  X(SK_LimitSparks, 7, "LimitSparks") \
  X(SK_BumpOnly, 8, "BumpOnly")
enum { SPARKS_KEYWORDS(KOR_KEYWORD_ID) };
const SKeywordDesc sSparksKeywords[] = {SPARKS_KEYWORDS(KOR_KEYWORD_ROW){0, nullptr}};

#define SPARK_ARGS(X) \
  X(SA_X, 1, "X") \
  X(SA_Y, 2, "Y") \
  X(SA_Heat, 3, "Heat") \
  X(SA_A, 4, "A") \
  X(SA_B, 5, "B") \
  X(SA_C, 6, "C") \
  X(SA_D, 7, "D")
enum { SPARK_ARGS(KOR_KEYWORD_ID) };
const SKeywordDesc sSparkArgs[] = {SPARK_ARGS(KOR_KEYWORD_ROW){0, nullptr}};

} // namespace

// Bit 0 doubles as the sign, so some values shift by one: 7 packs to 6 and -6 packs to 7, which
// decodes as -7. Magnitudes must stay below 256.
uint8_t gfSparkEncode(int v) { return v < 0 ? (uint8_t)((-v) | 1) : (uint8_t)(v & ~1); }
int gfSparkOffset(uint8_t e) { return (e & 1) ? -(int)e : (int)e; }

CSparksProcedure::~CSparksProcedure() { mSparks.Free(); }

bool CSparksProcedure::mfCompileSpark(const char *kind, const char *args)
{
  KOR_GUARD
  int k = -1;
  for (int i = 0; i < ESK_NUM_SCRIPT; i++)
    if (kind && !strcasecmp(kind, sSparkNames[i])) {
      // The table index becomes the kind, so sSparkNames must keep the order of ESparkKind.
      k = i;
      break;
    }
  if (k < 0) {
    if (gSystemInfo.mLog)
      gSystemInfo.mLog->mfLog(3, "Unknown Spark name '%s' (Ignoring)\n", kind ? kind : "");
    return false;
  }
  SSpark s{};
  s.mKind = (uint8_t)k;
  CProcText copy(args);
  char *name = nullptr, *value = nullptr;
  int id;
  while ((id = gfGetKeyword(&copy.mpCursor, sSparkArgs, &name, &value)) != KW_END) {
    uint8_t *field = nullptr;
    const char *format = nullptr;
    switch (id) {
    case SA_X: field = &s.mX, format = "missing X Spark argument in Procedure '%s' for Effector '%s'\n"; break;
    case SA_Y: field = &s.mY, format = "missing Y Spark argument in Procedure '%s' for Effector '%s'\n"; break;
    case SA_Heat:
      field = &s.mHeat, format = "missing Heat Spark argument in Procedure '%s' for Effector '%s'\n";
      break;
    case SA_A: field = &s.mA, format = "missing HorSpeed Spark argument in Procedure '%s' for Effector '%s'\n"; break;
    case SA_B:
      field = &s.mB, format = "missing VertSpeed Spark argument in Procedure '%s' for Effector '%s'\n";
      break;
    case SA_C: field = &s.mC, format = "missing C Spark argument in Procedure '%s' for Effector '%s'\n"; break;
    case SA_D: field = &s.mD, format = "missing D Spark argument in Procedure '%s' for Effector '%s'\n"; break;
    default: break;
    }
    // The cast keeps the low eight bits: 300 is stored as 44 and -5 as 251. An argument the script
    // omits stays 0.
    if (field && gfProcHasValue(this, value, format))
      *field = (uint8_t)gfGetInt(value);
  }
  int n = mSparks.Num();
  mfResizeSparks(n + 1);
  // mfResizeSparks returns nothing, so the count is the only sign that the new slot exists.
  if (mSparks.Num() != n + 1)
    return false;
  mSparks[n] = s;
  return true;
  KOR_UNGUARD("CSparksProcedure::mfCompileSpark")
}

void CSparksProcedure::mfResizeSparks(int n)
{
  int old = mSparks.Num();
  if (n <= old) {
    mSparks.mnUse = n;
    return;
  }
  if (!mSparks.Grow(n - old))
    return;
  memset((void *)&mSparks[old], 0, sizeof(SSpark) * (size_t)(n - old));
}

void CSparksProcedure::mfLoad(const char *text)
{
  KOR_GUARD
  mNumSparks = 0;
  // A reload declares the sparks anew from the first slot (the list would
  // otherwise keep the old ones in use and append the new ones unused).
  mfResizeSparks(0);
  CProcText copy(text);
  char *name = nullptr, *value = nullptr;
  int id;
  while ((id = gfGetKeyword(&copy.mpCursor, sSparksKeywords, &name, &value)) != KW_END) {
    switch (id) {
    case SK_USize: gfProcCommonKey(this, PCK_USize, value); break;
    case SK_VSize: gfProcCommonKey(this, PCK_VSize, value); break;
    case SK_Spark:
      // The bound here is the hard maximum, because a LimitSparks line may still follow;
      // mfPostLoad trims to the script's limit.
      if (gfProcHasValue(this, value, "missing Spark argument for Procedure '%s' for Effector '%s'\n") &&
          mSparks.Num() < SPARKS_MAX_LIMIT && mfCompileSpark(name ? name : "", value))
        mNumSparks++;
      break;
    case SK_Heat:
      if (gfProcHasValue(this, value, "missing Heat argument for Procedure '%s' for Effector '%s'\n")) {
        int v = gfGetInt(value);
        // A negative heat becomes 4, not 0, while one above 255 is capped.
        mHeat = (uint8_t)(v < 0 ? 4 : v > 255 ? 255 : v);
      }
      break;
    case SK_Rising: mbRising = 1; break;
    case SK_FrameRate: gfProcCommonKey(this, PCK_FrameRate, value); break;
    case SK_LimitSparks:
      if (gfProcHasValue(this, value, "missing SparksLimit argument for Procedure '%s' for Effector '%s'\n")) {
        int v = gfGetInt(value);
        mSparkLimit = v < 0 ? 4 : v > SPARKS_SCRIPT_LIMIT ? SPARKS_SCRIPT_LIMIT : v;
      }
      break;
    case SK_BumpOnly: mbBindOnly = 1; break;
    default: break;
    }
  }
  mfPostLoad();
  KOR_UNGUARD("CSparksProcedure::mfLoad")
}

void CSparksProcedure::mfPostLoad()
{
  KOR_GUARD
  CTexProcedure::mfPostLoad();
  mfTakeMasks();
  // mBuiltHeat starts at -1, which no heat equals, so the first load builds the table. An entry is
  // a quarter of its index plus 1, less a sixteenth for each step of heat below 255: index 400
  // gives 101 at heat 255 and 94 at heat 155.
  if (mHeat != mBuiltHeat) {
    for (int i = 0; i < 1024; i++) {
      float v = (float)i * 0.25f + 1.0f - (float)(255 - mHeat) * 0.0625f;
      mDecayTable[i] = (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : (int)v);
    }
    mBuiltHeat = mHeat;
  }
  if (mSparks.Num() == mSparkLimit)
    return;
  mSparkLimit = mSparkLimit < SPARKS_MIN_LIMIT ? SPARKS_MIN_LIMIT
                : mSparkLimit > SPARKS_MAX_LIMIT ? SPARKS_MAX_LIMIT
                                                 : mSparkLimit;
  if (mSparks.Num() > mSparkLimit) {
    // Children go first: each one found from the end takes the last spark
    // in use into its slot.
    for (int k = mNumSparks - 1; k >= 0 && mNumSparks > mSparkLimit; k--)
      if (mSparks[k].mKind >= ESK_FIRST_CHILD) {
        mNumSparks--;
        // The spark moved here comes from a slot the downward walk has already passed, so no child
        // is skipped.
        mSparks[k] = mSparks[mNumSparks];
      }
    if (mNumSparks > mSparkLimit)
      mNumSparks = mSparkLimit;
  }
  mfResizeSparks(mSparkLimit);
  // If the list could not grow, the live count must still stay within the slots that exist.
  if (mNumSparks > mSparks.Num())
    mNumSparks = mSparks.Num();
  KOR_UNGUARD("CSparksProcedure::mfPostLoad")
}

void CSparksProcedure::mfReset(int flags)
{
  if (flags & 0x1) {
    mNumSparks = 0;
    mbStarsActive = 0;
  }
}

bool CSparksProcedure::mfImageFits() const
{
  return mpBuffer && mSource && mSource->mpPixels == mpBuffer && mSource->mTexWidth == mWidth &&
         mSource->mTexHeight == mHeight && mfSizesUsable();
}

void CSparksProcedure::mfSetValue(int x, int y, float value)
{
  // Writing the range test as a negation also rejects NaN, which fails both comparisons.
  if (!mfImageFits() || x < 0 || y < 0 || x >= mWidth || y >= mHeight || !(value > -1e9f && value < 1e9f))
    return;
  mpBuffer[y * mWidth + x] = (uint8_t)(int64_t)value;
}

// Nothing is checked here: mfRoom must hold before the call, or the index runs past the list.
SSpark &CSparksProcedure::mfSpawn(uint8_t kind)
{
  SSpark &s = mSparks[mNumSparks++];
  s.mKind = kind;
  return s;
}

// The last live spark fills the gap, so order is not kept and slot i may hold a different spark
// afterwards.
void CSparksProcedure::mfDie(int i)
{
  mNumSparks--;
  mSparks[i] = mSparks[mNumSparks];
}

// The speeds are chances out of 128: 64 moves the spark one texel in about half the calls, and
// -128 moves it back every time. Coordinates wrap as bytes.
void CSparksProcedure::mfMove(SSpark &s, int8_t ha, int8_t va, bool vertical)
{
  uint32_t r = gfProcRandom();
  if (ha < 0 && (int)(r & 127) < -ha)
    s.mX--;
  if (ha >= 0 && (int)(r & 127) < ha)
    s.mX++;
  if (!vertical)
    return;
  r = gfProcRandom();
  if (va < 0 && (int)(r & 127) < -va)
    s.mY--;
  if (va >= 0 && (int)(r & 127) < va)
    s.mY++;
}

void CSparksProcedure::mfWander(SSpark &s)
{
  uint32_t r = gfProcRandom();
  // Only odd draws move the spark, so the offsets are the even numbers from -6 to 8.
  if (r & 1)
    s.mX += (uint8_t)((r & 15) - 7);
  r = gfProcRandom();
  if (r & 1)
    s.mY += (uint8_t)((r & 15) - 7);
}

void CSparksProcedure::mfLightning(int x0, int y0, uint8_t ex, uint8_t ey, int h0, int h1)
{
  // Drawn from the end that keeps the jag's direction the same for every line.
  if (((ey & 1) && 2 * ey >= ex) || ((ex & 1) && 2 * ey < ex)) {
    x0 += gfSparkOffset(ex);
    y0 += gfSparkOffset(ey);
    // Flipping bit 0 reverses the direction but also changes the length by one: 7, meaning -7,
    // becomes 6.
    ex ^= 1;
    ey ^= 1;
    int t = h0;
    h0 = h1;
    h1 = t;
  }
  // Setting bit 0 keeps the divisor above zero when both offsets are 0, and n never exceeds 255,
  // so r is large enough.
  const int n = (ex > ey ? ex : ey) | 1;
  int r[256];
  int sum = 0;
  for (int i = 0; i < n; i++) {
    r[i] = (uint8_t)gfProcRandom();
    sum += r[i];
  }
  // Heat carries 23 fraction bits; 255 is the largest whole heat that still fits a signed 32-bit
  // int.
  int h = h0 * (1 << 23);
  const int dh = (h1 - h0) * (1 << 23) / n;
  if (ex >= ey) {
    // Positions are in 64ths of a texel. Subtracting the sum of the random steps cancels their
    // drift, so the line wanders yet ends near its target: offset 10, n 21 and sum 2680 give a
    // step of -97.
    const int step = (64 * gfSparkOffset(ey) - sum) / n;
    const int dx = gfSparkOffset(ex) < 0 ? -1 : 1;
    int yf = y0 * 64, x = x0;
    for (int i = 0; i < ex; i++) {
      yf += r[i] + step;
      h += dh;
      mfTexel(x, yf >> 6) = (uint8_t)(h >> 23);
      x += dx;
    }
  } else {
    const int step = (64 * gfSparkOffset(ex) - sum) / n;
    const int dy = gfSparkOffset(ey) < 0 ? -1 : 1;
    int xf = x0 * 64, y = y0;
    for (int i = 0; i < ey; i++) {
      xf += r[i] + step;
      h += dh;
      mfTexel(xf >> 6, y) = (uint8_t)(h >> 23);
      y += dy;
    }
  }
}

void CSparksProcedure::mfStarPass()
{
  if (!mbStarsActive)
    return;
  bool any = false;
  for (int i = 0; i < mNumSparks; i++) {
    SSpark &s = mSparks[i];
    if (s.mKind != ESK_Stars)
      continue;
    any = true;
    uint8_t &t = mfTexel(s.mX, s.mY);
    // mB keeps the diffused heat under the star, which is drawn only where that heat is below 38.
    s.mB = t;
    if (t < 38)
      t = s.mA;
  }
  // With no star left, later frames skip the scan until the flag is set again.
  if (!any)
    mbStarsActive = 0;
}

void CSparksProcedure::mfFrame(int applyOnly)
{
  KOR_GUARD
  if (!mfSizesUsable())
    return;
  if (!KOR_CHECK_TEXT(mSource, "mSource", KOR_MOD_TEXPROCS) ||
      !KOR_CHECK_TEXT(mSource->mpPixels, "mSource->Data", KOR_MOD_TEXPROCS))
    return;
  // This must come before mfImageFits, which compares mpBuffer with the source's pixels. An
  // applyOnly call therefore still rebinds the buffer but advances nothing.
  mpBuffer = mSource->mpPixels;
  // The image is the texture's own texels: only one of the procedure's size
  // can be drawn into.
  if (!mfImageFits() || applyOnly)
    return;
  mfUpdateSparks();
  // The diffusion functions take no arguments, so this shared record must be filled before either
  // runs.
  gSparksDiffuse = {mpBuffer, mDecayTable, mWidth, mHeight};
  if (mbRising)
    gfSparksDiffuse2();
  else
    gfSparksDiffuse1();
  mfStarPass();
  KOR_UNGUARD("CSparksProcedure::mfFrame")
}
