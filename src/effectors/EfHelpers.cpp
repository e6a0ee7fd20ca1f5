// Copy and release helpers of the layer records: texture units, their
// modifiers and sequences, layers, shade layers and techniques. Every copy
// owns what it would free, so a copy can die without touching its source.
#include <cstring>
#include <new>

#include "EfCompiler.h"
#include "EfRecords.h"

SEfElementOps gEfElementOps;

void *gfAllocTagged(size_t size, const char *tag)
{
  // A zero size never reaches the allocator, so null means either nothing asked for or no memory.
  if (size == 0)
    return nullptr;
  return gfHostAlloc(size, tag);
}

void *gfAllocZero(size_t size, const char *tag)
{
  void *p = gfAllocTagged(size, tag);
  if (p)
    memset(p, 0, size);
  return p;
}

// Gives the byte size of a modifier record by its kind. STexLayer::mfCopy allocates and copies
// exactly this much, so a new kind with a longer record needs a case here, or its tail is lost in
// copies.
int gfTCModSize(int texEval)
{
  switch (texEval) {
  case ETE_Transform:
  case ETE_Turbulence:
  case ETE_Stretch:
    return 28;
  default:
    // Scroll, ConstScroll, Scale, Rotate; an unknown kind is never read past
    // the smallest record.
    return 12;
  }
}

// ---- sequences ----

void STexSequence::mfCopy(const STexSequence *source)
{
  // Copying onto itself would free the name array before it was read.
  if (!source || source == this)
    return;
  // The frame chain is shared with the source; only the name array is duplicated.
  mpFirstFrame = source->mpFirstFrame;
  mMaps.Free();
  const TArray<char> &src = source->mMaps;
  if (KOR_CHECK(src.mnUse >= 0, KOR_MOD_TCOMMON) && KOR_CHECK(src.mnMax >= src.mnUse, KOR_MOD_TCOMMON) &&
      src.mnUse > 0 && src.mpData) {
    // Realloc takes its size from mnMax, so the counts go first. The copy is exactly full: 10
    // bytes used of 32 become a capacity of 10.
    mMaps.mnUse = mMaps.mnMax = src.mnUse;
    mMaps.Realloc();
    if (mMaps.mpData)
      memcpy(mMaps.mpData, src.mpData, (size_t)src.mnUse);
  }
  mRandom = source->mRandom;
  mNumFrames = source->mNumFrames;
  mbLoop = source->mbLoop;
  mTimePerFrame = source->mTimePerFrame;
}

STexSequence *gfEfNewSequence()
{
  // The block comes from the host allocator and is constructed in place, so it must go back
  // through gfEfDeleteSequence and not through plain delete.
  void *p = gfAllocZero(sizeof(STexSequence), "new");
  return p ? new (p) STexSequence() : nullptr;
}

void gfEfDeleteSequence(STexSequence *seq)
{
  if (!seq)
    return;
  seq->mMaps.Free();
  seq->~STexSequence();
  gfHostFree(seq);
}

// ---- texture units ----

STexLayer::~STexLayer()
{
  // The unit owns its modifiers and its sequence. The texture and the procedure are only
  // referenced and stay alive.
  for (int i = 0; i < mTCMods.Num(); i++)
    gfHostFree(mTCMods[i]);
  mTCMods.Free();
  gfEfDeleteSequence(mpSequence);
  mpSequence = nullptr;
}

STexLayer *gfNewTexLayer()
{
  void *p = gfAllocZero(sizeof(STexLayer), "new STexLayer");
  return p ? new (p) STexLayer() : nullptr;
}

void gfDeleteTexLayer(STexLayer *unit)
{
  if (!unit)
    return;
  unit->~STexLayer();
  gfHostFree(unit);
}

// Duplicates the modifiers and the sequence but shares the texture and procedure pointers. The
// destination must be a constructed unit, since its destructor runs first.
void STexLayer::mfCopy(STexLayer *dst) const
{
  if (!dst || dst == this)
    return;
  // Whatever the destination held is given back first.
  dst->~STexLayer();
  new (dst) STexLayer();
  dst->mpTexPic = mpTexPic;
  dst->mpProcedure = mpProcedure;
  dst->mpSequence = nullptr;
  dst->mColorOp = mColorOp;
  dst->eGenTC = eGenTC;
  dst->mbLightmap = mbLightmap;
  dst->mbForceOpaque = mbForceOpaque;
  dst->mTexType = mTexType;
  if (mpSequence) {
    dst->mpSequence = gfEfNewSequence();
    if (dst->mpSequence)
      dst->mpSequence->mfCopy(mpSequence);
  }
  int n = mTCMods.Num();
  if (n > 0 && mTCMods.mpData) {
    dst->mTCMods.mnUse = dst->mTCMods.mnMax = n;
    dst->mTCMods.Realloc();
    if (!dst->mTCMods.mpData)
      return;
    for (int i = 0; i < n; i++) {
      STCMod *src = mTCMods[i];
      STCMod *copy = nullptr;
      if (src) {
        // Records differ in length, 28 bytes for Stretch but 12 for Scale, so the kind decides how
        // much may be read.
        int size = gfTCModSize(src->mTexEval);
        copy = (STCMod *)gfAllocTagged((size_t)size, "new");
        if (copy)
          memcpy(copy, src, (size_t)size);
      }
      // A null entry is kept in its place, so the order and count of the modifiers match the
      // source.
      dst->mTCMods[i] = copy;
    }
  }
}

// ---- layers ----

void SEfLayer::mfAddTexLayers(int n)
{
  // Stops at the first failure, so fewer than n units may be added; callers go by Num()
  // afterwards.
  for (int i = 0; i < n; i++) {
    STexLayer *unit = gfNewTexLayer();
    if (!unit)
      break;
    int before = mTexLayers.Num();
    mTexLayers.Add(unit);
    // An unchanged count is how a failed Add shows. The unit then has no owner and is freed here.
    if (mTexLayers.Num() == before) {
      gfDeleteTexLayer(unit);
      break;
    }
  }
  mTexLayers.Shrink();
}

// Makes n null slots, not units. Units already in the array are not deleted, so release them
// first.
void SEfLayer::mfInitTexLayers(int n)
{
  if (n < 0)
    n = 0;
  mTexLayers.mnUse = mTexLayers.mnMax = n;
  mTexLayers.Realloc();
  if (mTexLayers.mpData && n > 0)
    memset(mTexLayers.mpData, 0, sizeof(STexLayer *) * (size_t)n);
}

// Frees what the layer owns and clears the pointers, so a second call does nothing. The state
// words and other plain values stay.
void SEfLayer::mfRelease()
{
  gfHostFree(mpRGBWave);
  mpRGBWave = nullptr;
  gfHostFree(mpAlphaWave);
  mpAlphaWave = nullptr;
  for (int i = 0; i < mTexLayers.Num(); i++)
    gfDeleteTexLayer(mTexLayers[i]);
  mTexLayers.Free();
}

static SWaveForm *sCopyWave(const SWaveForm *wave)
{
  if (!wave)
    return nullptr;
  SWaveForm *w = (SWaveForm *)gfAllocTagged(sizeof(SWaveForm), "new");
  if (w)
    *w = *wave;
  return w;
}

// Overwrites the whole record without releasing it, so the target must hold no waves or units of
// its own.
void SEfLayer::mfCopyFrom(const SEfLayer &src)
{
  memcpy((void *)this, (const void *)&src, sizeof(SEfLayer));
  // Nothing of the source's is ours until duplicated.
  new (&mTexLayers) TArray<STexLayer *>;
  mpRGBWave = sCopyWave(src.mpRGBWave);
  mpAlphaWave = sCopyWave(src.mpAlphaWave);
  int n = src.mTexLayers.Num();
  if (n <= 0)
    return;
  mfAddTexLayers(n);
  for (int i = 0; i < mTexLayers.Num() && i < n; i++)
    if (src.mTexLayers[i])
      src.mTexLayers[i]->mfCopy(mTexLayers[i]);
}

void SShadeLayer::mfCopy(const SShadeLayer *source)
{
  if (!source || source == this)
    return;
  mfCopyFrom(*source);
  mpPShader = source->mpPShader;
}

// ---- techniques ----

void SEfTechnique::mfInitShadeLayers(int n)
{
  if (n < 0)
    n = 0;
  // The records are all zero, including mState, so depth writing is off until the caller sets it.
  mShadeLayers.mnUse = mShadeLayers.mnMax = n;
  mShadeLayers.Realloc();
  if (mShadeLayers.mpData && n > 0)
    memset((void *)mShadeLayers.mpData, 0, sizeof(SShadeLayer) * (size_t)n);
}

SEfTechnique::~SEfTechnique()
{
  for (int i = 0; i < mShadeLayers.Num(); i++)
    mShadeLayers[i].mfRelease();
  mShadeLayers.Free();
  // The vertex program belongs to its registry.
}

SEfTechnique *gfNewTechnique()
{
  void *p = gfAllocZero(sizeof(SEfTechnique), "new");
  return p ? new (p) SEfTechnique() : nullptr;
}

void gfDeleteTechnique(SEfTechnique *technique)
{
  if (!technique)
    return;
  technique->~SEfTechnique();
  gfHostFree(technique);
}

// ---- map-tool descriptions ----

// The members' own destructors free the sequence copy's name array and the
// unit copy's modifiers and sequence; the layer copy's waves and units are
// freed here.
SEfLayerDesc::~SEfLayerDesc() { mLayer.mfRelease(); }

// Scans layers and their units in order. With EF2_FORCEOPAQUE set only a unit marked mbForceOpaque
// counts, even one without a texture; otherwise a unit needs a texture, or a sequence while not
// being a lightmap unit.
const STexLayer *gfEfFirstTextureUnit(const SEffector *ef)
{
  if (!ef)
    return nullptr;
  const bool opaque = (ef->mFlags2 & EF2_FORCEOPAQUE) != 0;
  for (int l = 0; l < ef->mLayers.Num(); l++) {
    const SEfLayer &layer = ef->mLayers[l];
    for (int u = 0; u < layer.mTexLayers.Num(); u++) {
      const STexLayer *unit = layer.mTexLayers[u];
      if (!unit)
        continue;
      if (opaque ? unit->mbForceOpaque != 0 : (unit->mpTexPic || (unit->mpSequence && !unit->mbLightmap)))
        return unit;
    }
  }
  return nullptr;
}

// A texture set directly wins over the sequence's first frame. The unit must not be null, but the
// result may be.
STexPic *gfUnitTexture(const STexLayer *unit)
{
  if (unit->mpTexPic)
    return unit->mpTexPic;
  return unit->mpSequence ? unit->mpSequence->mpFirstFrame : nullptr;
}
