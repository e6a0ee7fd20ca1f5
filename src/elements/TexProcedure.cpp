#include "TexProcedure.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "Assert.h"
#include "EfCompiler.h"
#include "EfRecords.h"
#include "Render3D.h"
#include "SystemInfo.h"
#include "TexPic.h"
#include "WaterProcedure.h"

TArray<CTexProcedure *> gTexProcedures;

// Every expanded upload goes through here, so an upload allocates nothing.
static uint32_t gProcUploadBuffer[TEXPROC_UPLOAD_TEXELS];

uint32_t *gfProcUploadBuffer() { return gProcUploadBuffer; }

const char *gfTexProcTypeName(int type)
{
  switch (type) {
  case ETP_WaterBase: return "WaterBase";
  case ETP_Water: return "Water";
  case ETP_WaterPhong: return "WaterPhong";
  case ETP_Sparks: return "Sparks";
  case ETP_Glass: return "Glass";
  default: return "Unknown";
  }
}

static bool sPowerOfTwo(int v) { return v > 0 && (v & (v - 1)) == 0; }

static uint8_t sLowestBit(int v)
{
  if (v <= 0)
    return 0;
  uint8_t n = 0;
  while (!((unsigned)v & (1u << n)))
    n++;
  return n;
}

// ---- The base operations.

CTexProcedure::~CTexProcedure() {}

void CTexProcedure::mfTimeStep(float dt)
{
  if (dt == 0.0f)
    mfFrame(1);
  if (mFrameRate == 0.0f) {
    mfFrame(0);
    return;
  }
  float rate = mFrameRate < 0.01f ? 0.01f : mFrameRate > 100.0f ? 100.0f : mFrameRate;
  float period = 1.0f / rate;
  mTimeAccum += dt;
  if (mTimeAccum < period)
    return;
  mfFrame(0);
  mTimeAccum -= period;
  // A long pause leaves at most one period of credit.
  if (mTimeAccum > period)
    mTimeAccum = period;
}

void CTexProcedure::mfLoad(const char *) {}

void CTexProcedure::mfRelease()
{
  if (mIndex >= 0 && mIndex < gTexProcedures.Num() && gTexProcedures[mIndex] == this)
    gTexProcedures[mIndex] = nullptr;
  delete this;
}

void CTexProcedure::mfPrintName(char *out)
{
  if (out)
    snprintf(out, TEXPROC_PRINT_NAME_SIZE, "%s::%s", gfTexProcTypeName(mType), mName);
}

void CTexProcedure::mfReset(int) {}
void CTexProcedure::mfReserved6(int, int) {}
void CTexProcedure::mfFrame(int) {}
void CTexProcedure::mfPaint(int, float, float) {}
void CTexProcedure::mfPaintPoint(int, float, float) {}
void CTexProcedure::mfSetValue(int, int, float) {}
void CTexProcedure::mfEditDrops(int, float, float) {}

void CTexProcedure::mfUpdate(double time, int force)
{
  KOR_GUARD
  // The last time is kept as a float: compare at that precision, or a time
  // seen again would never count as the same.
  if ((float)time == mLastTime && !force) {
    mFlags &= ~TPF_UPDATED;
    return;
  }
  if (mFlags & TPF_UPLOADS)
    mFlags |= TPF_UPDATED;
  float dt = (float)(time - (double)mLastTime);
  if (dt < 0)
    dt = 0;
  mfTimeStep(dt);
  mLastTime = (float)time;
  KOR_UNGUARD("CTexProcedure::mfUpdate")
}

bool CTexProcedure::mfSizesBounded() const
{
  return sPowerOfTwo(mWidth) && sPowerOfTwo(mHeight) && mWidth <= TEXPROC_MAX_SIZE && mHeight <= TEXPROC_MAX_SIZE;
}

bool CTexProcedure::mfSizesUsable() const
{
  return mfSizesBounded() && mWidth >= TEXPROC_MIN_SIZE && mHeight >= TEXPROC_MIN_SIZE;
}

void CTexProcedure::mfPostLoad()
{
  mWidthShift = sLowestBit(mWidth);
  mHeightShift = sLowestBit(mHeight);
  mTimeAccum = 0;
  if (mFrameRate == 0.0f)
    mFrameRate = 15.0f;
  mLastTime = 0;
  // Sizes that are no powers of two would break the kinds' masks: such a
  // procedure stays inactive, as one below 8 does.
  if (!gSystemInfo.mLog || (!mWidth && !mHeight))
    return;
  if (!(sPowerOfTwo(mWidth) && sPowerOfTwo(mHeight)))
    gSystemInfo.mLog->mfLog(3, "Procedure '%s': size %dx%d is not a power of two (inactive)\n", mName, mWidth,
                            mHeight);
  else if (mWidth > TEXPROC_MAX_SIZE || mHeight > TEXPROC_MAX_SIZE)
    gSystemInfo.mLog->mfLog(3, "Procedure '%s': size %dx%d is above %d (inactive)\n", mName, mWidth, mHeight,
                            (int)TEXPROC_MAX_SIZE);
}

static void sBind(STexPic *tex, int unit)
{
  if (gRenderer && tex)
    gRenderer->mfBindTexNum(tex->mAPIName, unit);
}

void CTexProcedure::mfUploadTexture(int unit)
{
  if (!mSource)
    return;
  if (!(mFlags & TPF_UPDATED)) {
    sBind(mSource, unit);
    return;
  }
  if (!mpBuffer || !gRenderer)
    return;
  if ((mFlags & TPF_PALETTED) && (gRenderer->mfGetFeatures() & RFT_PALETTED_TEXTURES)) {
    gRenderer->mfUploadTexImage(mSource, mpBuffer, mWidth, mHeight, 1, unit, 1);
    return;
  }
  // The expansion covers exactly the procedure's image, and only when it
  // fits the scratch and matches the texture; otherwise the texture is
  // bound as it stands.
  int64_t texels = (int64_t)mWidth * mHeight;
  if (mWidth <= 0 || mHeight <= 0 || texels > TEXPROC_UPLOAD_TEXELS || mSource->mTexWidth != mWidth ||
      mSource->mTexHeight != mHeight || !mSource->mpPalette) {
    if (gSystemInfo.mLog)
      gSystemInfo.mLog->mfLog(3, "Procedure '%s': image %dx%d does not fit texture %dx%d (bind only)\n", mName,
                              mWidth, mHeight, mSource->mTexWidth, mSource->mTexHeight);
    sBind(mSource, unit);
    return;
  }
  uint32_t palette[256];
  memcpy(palette, mSource->mpPalette, sizeof(palette));
  const uint8_t *src = mpBuffer;
  uint32_t *dst = gProcUploadBuffer;
  int n = (int)texels; // a power-of-two image of at least 8 texels: a multiple of 4
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    dst[i] = palette[src[i]];
    dst[i + 1] = palette[src[i + 1]];
    dst[i + 2] = palette[src[i + 2]];
    dst[i + 3] = palette[src[i + 3]];
  }
  for (; i < n; i++)
    dst[i] = palette[src[i]];
  gRenderer->mfUploadTexImage(mSource, (uint8_t *)gProcUploadBuffer, mWidth, mHeight, 1, unit, 0);
}

void CTexProcedure::mfSetTexture(double time, STexLayer *layer, int unit)
{
  KOR_GUARD
  // Without a texture there is nothing to draw into or bind.
  if (!layer || !layer->mpTexPic)
    return;
  STexPic *old = mSource;
  mSource = layer->mpTexPic;
  int force = mSource != old;
  if (mType == ETP_Sparks) {
    // The same frame time seen again through another texture simulates once.
    if ((float)time != mLastTime || !old || old == mSource) {
      mpBuffer = mSource->mpPixels;
      mfUpdate(time, force);
    }
  } else
    mfUpdate(time, force);
  if (mbBindOnly)
    sBind(mSource, unit);
  else
    mfUploadTexture(unit);
  KOR_UNGUARD("CTexProcedure::mfSetTexture")
}

// ---- The registry.

CTexProcedure *CTexProcedure::mfAlloc(int type)
{
  KOR_GUARD
  if (type < ETP_Unknown || type > ETP_Glass)
    return nullptr;
  if (gTexProcedures.Num() >= MAX_PROCEDURES && gSystemInfo.mLog)
    gSystemInfo.mLog->mfLog(3, "MAX_PROCEDURES hit\n");
  CTexProcedure *p = nullptr;
  switch (type) {
  case ETP_WaterBase: p = new ("new") CWaterBaseProcedure; break;
  case ETP_Water: p = new ("new") CWaterProcedure; break;
  case ETP_WaterPhong: p = new ("new") CWaterPhongProcedure; break;
  default: p = new ("new") CTexProcedure; break;
  }
  if (!p) {
    if (gSystemInfo.mLog)
      gSystemInfo.mLog->mfError("CTexProcedure::mfAlloc: Can't allocate procedural texture '%s' (number %d)\n",
                                gfTexProcTypeName(type), gTexProcedures.Num());
    return nullptr;
  }
  int index = gTexProcedures.Num();
  gTexProcedures.Add(p);
  if (gTexProcedures.Num() != index + 1) {
    // The host gave the registry no room: nothing is registered.
    delete p;
    return nullptr;
  }
  p->mType = type;
  p->mIndex = index;
  return p;
  KOR_UNGUARD("CTexProcedure::mfAlloc")
}

CTexProcedure *CTexProcedure::mfForName(const char *name, int type)
{
  KOR_GUARD
  if (!name)
    return nullptr;
  // Names are kept cut to their room: look up the cut form, so a long name
  // finds the procedure it made.
  char cut[TEXPROC_NAME_ROOM + 1];
  strncpy(cut, name, TEXPROC_NAME_ROOM);
  cut[TEXPROC_NAME_ROOM] = 0;
  for (int i = 0; i < gTexProcedures.Num(); i++) {
    CTexProcedure *p = gTexProcedures[i];
    if (p && !strcasecmp(p->mName, cut))
      return p;
  }
  CTexProcedure *p = mfAlloc(type);
  if (p)
    memcpy(p->mName, cut, sizeof(cut));
  return p;
  KOR_UNGUARD("CTexProcedure::mfForName")
}

CTexProcedure *CTexProcedure::mfCreate(const char *typeKeyword, const char *name)
{
  KOR_GUARD
  static const struct
  {
    const char *mWord;
    int mType;
  } sKinds[] = {
    {"Water", ETP_Water},   {"WaterPhong", ETP_WaterPhong}, {"WaterBase", ETP_WaterBase},
    {"Sparks", ETP_Sparks}, {"Glass", ETP_Glass},           {"Unknown", ETP_Unknown},
  };
  if (!typeKeyword)
    return nullptr;
  for (const auto &k : sKinds)
    if (!strcasecmp(typeKeyword, k.mWord))
      return mfForName(name, k.mType);
  return nullptr;
  KOR_UNGUARD("CTexProcedure::mfCreate")
}

void CTexProcedure::mfClearProcs(TArray<CTexProcedure *> &registry)
{
  KOR_GUARD
  for (int i = 0; i < registry.Num(); i++) {
    CTexProcedure *p = registry[i];
    registry[i] = nullptr;
    delete p;
  }
  registry.Free();
  KOR_UNGUARD("CTexProcedure::mfClearProcs")
}

void CTexProcedure::mfClearAll()
{
  KOR_GUARD
  mfClearProcs(gTexProcedures);
  KOR_UNGUARD("CTexProcedure::mfClearAll")
}

void CTexProcedure::mfClearSources()
{
  for (int i = 0; i < gTexProcedures.Num(); i++)
    if (gTexProcedures[i])
      gTexProcedures[i]->mSource = nullptr;
}

// ---- The effector compiler's view.

static CTexProcedure *sForName(const char *name, int kind) { return CTexProcedure::mfForName(name, kind); }
static CTexProcedure *sCreate(const char *cls, const char *name) { return CTexProcedure::mfCreate(cls, name); }
static void sLoad(CTexProcedure *p, char *text)
{
  if (p)
    p->mfLoad(text);
}
static int sIndex(CTexProcedure *p) { return p ? p->mIndex : -1; }
static void sInfo(CTexProcedure *p, SEfProcInfo *info)
{
  if (!p || !info)
    return;
  info->mType = p->mType;
  info->mFlags = p->mFlags;
  info->mWidth = p->mWidth;
  info->mHeight = p->mHeight;
  info->mName = p->mName;
}

void gfInstallTexProcOps()
{
  gEfCompilerOps.mpfnProcForName = sForName;
  gEfCompilerOps.mpfnProcCreate = sCreate;
  gEfCompilerOps.mpfnProcLoad = sLoad;
  gEfCompilerOps.mpfnProcIndex = sIndex;
  gEfCompilerOps.mpfnProcInfo = sInfo;
}
