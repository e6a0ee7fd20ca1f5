// The compiled effector's own operations: its animation test, its deep copy
// and its release.
#include <cstring>
#include <new>

#include "EfRecords.h"

// A chain of distinct texture records cannot be longer than the texture table;
// a walk that gets further without an end is on a ring.
enum { MAX_CHAIN_WALK = MAX_TEXPICS + 1 };

// Frame number of an elapsed time, truncated; out-of-range values are pinned
// so that the conversion stays defined.
static int sFrameNumber(float elapsed, float timePerFrame)
{
  float f = elapsed / timePerFrame;
  if (!(f == f))
    return 0;
  if (f >= 2.0e9f)
    return 2000000000;
  if (f <= -2.0e9f)
    return -2000000000;
  return (int)f;
}

// True when the chain from first has at least n further frames (or is a ring).
static bool sChainReaches(STexPic *first, int n)
{
  STexPic *p = first;
  for (int i = 0; i < n; i++) {
    if (i >= MAX_CHAIN_WALK)
      return true;
    p = p->mpNextFrame;
    if (!p)
      return false;
  }
  return true;
}

int SEffector::mfIsAlive(CCObject *object, float time)
{
  if (mpClientEffect)
    return gEfElementOps.mpfnIsAlive ? gEfElementOps.mpfnIsAlive(mpClientEffect, this, object, time) : 1;
  float *start = object && gEfElementOps.mpfnStartTime ? gEfElementOps.mpfnStartTime(object) : nullptr;
  for (int l = 0; l < mLayers.Num(); l++) {
    SEfLayer &layer = mLayers[l];
    for (int u = 0; u < layer.mTexLayers.Num(); u++) {
      STexLayer *unit = layer.mTexLayers[u];
      STexSequence *seq = unit ? unit->mpSequence : nullptr;
      if (!seq || !seq->mpFirstFrame || seq->mTimePerFrame == 0)
        continue;
      int n = sFrameNumber(time - (start ? *start : 0.0f), seq->mTimePerFrame);
      if (seq->mbLoop) {
        // A time before the start counts backwards from the last frame.
        int count = seq->mNumFrames;
        if (count <= 0)
          continue;
        n = ((n % count) + count) % count;
      } else if (n < 0) {
        if (start)
          *start = time;
        n = 0;
      }
      if (!sChainReaches(seq->mpFirstFrame, n))
        return 0;
    }
  }
  return 1;
}

SEffector::~SEffector() { mfRelease(); }

void SEffector::mfRelease()
{
  if (mpClientEffect && gEfElementOps.mpfnDelete)
    gEfElementOps.mpfnDelete(mpClientEffect);
  mpClientEffect = nullptr;
  for (int i = 0; i < mLayers.Num(); i++)
    mLayers[i].mfRelease();
  mLayers.Free();
  mDeforms.Free();
  for (int i = 0; i < mTechniques.Num(); i++)
    gfDeleteTechnique(mTechniques[i]);
  mTechniques.Free();
  gfHostFree(mpMapParams);
  mpMapParams = nullptr;
}

void SEffector::mfReallocLayers() { mLayers.Realloc(); }

// Gives an array exactly n elements of storage (use and allocated count n);
// false, and the array empty, when the host has no room.
template <class T> static bool sSizeExactly(TArray<T> &a, int n)
{
  if (n <= 0)
    return false;
  a.mnUse = a.mnMax = n;
  a.Realloc();
  if (!a.mpData) {
    a.mnUse = a.mnMax = 0;
    return false;
  }
  memset((void *)a.mpData, 0, sizeof(T) * (size_t)n);
  return true;
}

SEffector *SEffector::mfCopy(const SEffector *src)
{
  if (!src || src == this)
    return this;
  mfRelease();
  memcpy((void *)this, (const void *)src, sizeof(SEffector));
  // Detach every owned part before anything can fail: until duplicated below,
  // nothing of the source's belongs to the copy.
  mpClientEffect = nullptr;
  mpMapParams = nullptr;
  new (&mLayers) TArray<SEfLayer>;
  new (&mDeforms) TArray<SDeform>;
  new (&mTechniques) TArray<SEfTechnique *>;

  if (src->mpClientEffect && gEfElementOps.mpfnCopy)
    mpClientEffect = gEfElementOps.mpfnCopy(src->mpClientEffect);

  if (src->mpMapParams) {
    mpMapParams = (SMapSurfParams *)gfAllocTagged(sizeof(SMapSurfParams), "new");
    if (mpMapParams)
      *mpMapParams = *src->mpMapParams;
  }

  int nt = src->mTechniques.Num();
  if (sSizeExactly(mTechniques, nt)) {
    for (int i = 0; i < nt; i++) {
      const SEfTechnique *st = src->mTechniques[i];
      if (!st)
        continue;
      SEfTechnique *t = gfNewTechnique();
      mTechniques[i] = t;
      if (!t)
        continue;
      t->mpVProgram = st->mpVProgram;
      t->mfInitShadeLayers(st->mShadeLayers.Num());
      for (int j = 0; j < t->mShadeLayers.Num(); j++)
        t->mShadeLayers[j].mfCopy(&st->mShadeLayers[j]);
    }
  }

  int nl = src->mLayers.Num();
  if (sSizeExactly(mLayers, nl))
    for (int i = 0; i < nl; i++)
      mLayers[i].mfCopyFrom(src->mLayers[i]);

  int nd = src->mDeforms.Num();
  if (sSizeExactly(mDeforms, nd))
    memcpy((void *)mDeforms.mpData, (const void *)src->mDeforms.mpData, sizeof(SDeform) * (size_t)nd);
  return this;
}
