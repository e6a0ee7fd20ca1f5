// Texture sequences: the "Sequence" block of a layer, its number patterns
// ("fire##1-16.tga"), folder patterns and single names, and the choice of the
// frame a unit shows first. Frames are shared texture records, so every walk
// along a frame chain is bounded: another sequence may have closed it into a
// ring.
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "CObject.h"
#include "EfCompiler.h"
#include "Frame.h"
#include "Random.h"
#include "Render3D.h"
#include "Script.h"

namespace {

#define SEQUENCE_KEYWORDS(X) \
  X(SQ_Maps, 1, "Maps") \
  X(SQ_Time, 2, "Time") \
  X(SQ_Random, 3, "Random") \
  X(SQ_Loop, 4, "Loop")
enum { SEQUENCE_KEYWORDS(KOR_KEYWORD_ID) };
const SKeywordDesc sSequenceKeywords[] = {SEQUENCE_KEYWORDS(KOR_KEYWORD_ROW){0, nullptr}};

STexPic *sLoadFrame(const char *name, const SEfLayer *record)
{
  if (!gRenderer)
    return nullptr;
  return gRenderer->mfLoadTexture(name, 0, record ? (int)record->mState : 0, ETT_Base);
}

// Decimal digits at p into *out (saturating); returns the first byte after them.
const char *sReadNumber(const char *p, long long *out)
{
  long long n = 0;
  while (*p >= '0' && *p <= '9') {
    if (n < 100000000000LL)
      n = n * 10 + (*p - '0');
    p++;
  }
  *out = n;
  return p;
}

// Frame number n (0 = first) along the chain, or the first frame when the
// chain ends before it.
STexPic *sFrameAt(STexPic *first, int n)
{
  STexPic *f = first;
  for (int i = 0; i < n && f; i++)
    f = f->mpNextFrame;
  return f ? f : first;
}

} // namespace

int CEffector::mfReadTexSequence(SEffector *ef, SEfLayer *record, int layer, STexLayer *unit,
                                 STexSequence *seq, const char *maps)
{
  KOR_GUARD
  if (!maps || !seq)
    return 0;
  const char *hash = strchr(maps, '#');
  if (!hash)
    return 0;
  int k = 0;
  for (const char *p = maps; *p; p++)
    k += *p == '#';

  char prefix[EF_COMPOSED_NAME_ROOM + 1];
  size_t prefixLen = (size_t)(hash - maps);
  if (prefixLen > EF_COMPOSED_NAME_ROOM)
    prefixLen = EF_COMPOSED_NAME_ROOM;
  memcpy(prefix, maps, prefixLen);
  prefix[prefixLen] = 0;

  const char *p = hash;
  while (*p == '#')
    p++;
  long long first, last;
  p = sReadNumber(p, &first);
  // One separator between the numbers; the text may end right here.
  if (*p)
    p++;
  p = sReadNumber(p, &last);
  char suffix[EF_COMPOSED_NAME_ROOM + 1];
  gfEfCopyBounded(suffix, EF_COMPOSED_NAME_ROOM, p);

  if (last < first)
    return 0;
  long long count = last - first + 1;
  if (count > EF_MAX_SEQUENCE_FRAMES) {
    EF_LOG(3, "too many frames in Sequence '%s' for layer %d in Effector '%s' (using the first %d)\n",
           maps, layer, ef ? ef->mName : "", (int)EF_MAX_SEQUENCE_FRAMES);
    count = EF_MAX_SEQUENCE_FRAMES;
  }
  // The digit count is a width argument, never part of a built format; a
  // name never holds more digits than its room.
  int digits = k > EF_COMPOSED_NAME_ROOM ? EF_COMPOSED_NAME_ROOM : k;

  int loaded = 0;
  STexPic *prev = nullptr;
  for (long long i = 0; i < count; i++) {
    char frameName[EF_COMPOSED_NAME_ROOM + 1];
    snprintf(frameName, sizeof(frameName), "%s%.*lld%s", prefix, digits, first + i, suffix);
    STexPic *tex = sLoadFrame(frameName, record);
    if (!tex)
      break;
    if (prev)
      prev->mpNextFrame = tex;
    else
      seq->mpFirstFrame = tex;
    prev = tex;
    loaded++;
  }
  if (prev)
    prev->mpNextFrame = nullptr;
  return loaded;
  KOR_UNGUARD("CEffector::mfReadTexSequence")
}

int CEffector::mfCompileSequence(SEffector *ef, SEfLayer *record, int layer, STexLayer *unit, char *text)
{
  KOR_GUARD
  if (!unit || !text)
    return 0;
  const char *efName = ef ? ef->mName : "";
  char maps[EF_MAPS_ROOM + 1];
  bool haveMaps = false;
  float timePerFrame = 0.0f;
  int random = 0;
  int loop = 0;

  CEfSectionReader reader(text, sSequenceKeywords);
  int id;
  while ((id = reader.mfNext()) > 0) {
    const char *arg = reader.mpName ? reader.mpName : reader.mpValue;
    switch (id) {
    case SQ_Maps:
      if (gfEfMissing(arg)) {
        EF_LOG(3, "missing Maps Sequence argument for layer %d in Effector '%s'\n", layer, efName);
        return 0;
      }
      if (!gfEfCopyBounded(maps, EF_MAPS_ROOM, arg))
        EF_LOG(3, "Maps Sequence argument '%s' too long for layer %d in Effector '%s' (cut to %d characters)\n",
               arg, layer, efName, (int)EF_MAPS_ROOM);
      haveMaps = true;
      break;
    case SQ_Time:
      if (gfEfMissing(arg)) {
        EF_LOG(3, "missing Time Sequence argument for layer %d in Effector '%s'\n", layer, efName);
        return 0;
      }
      timePerFrame = gfGetFloat(arg);
      break;
    case SQ_Random:
      if (gfEfMissing(arg)) {
        EF_LOG(3, "missing Random Sequence argument for layer %d in Effector '%s'\n", layer, efName);
        return 0;
      }
      random = gfGetInt(arg);
      break;
    case SQ_Loop: loop = 1; break;
    }
  }
  if (!haveMaps)
    return 0;

  STexSequence *seq = gfEfNewSequence();
  if (!seq)
    return 0;
  // A second Sequence of the same unit replaces the first.
  gfEfDeleteSequence(unit->mpSequence);
  unit->mpSequence = seq;
  int len = (int)strlen(maps) + 1;
  if (seq->mMaps.Grow(len))
    memcpy(seq->mMaps.mpData, maps, (size_t)len);

  int count;
  if (strstr(maps, "*.*"))
    count = mfReadAllImgFiles(ef, unit, seq, maps);
  else if (strchr(maps, '#'))
    count = mfReadTexSequence(ef, record, layer, unit, seq, maps);
  else {
    unit->mpTexPic = sLoadFrame(maps, record);
    count = 1;
  }

  if (!unit->mpTexPic && !seq->mpFirstFrame) {
    gfEfDeleteSequence(seq);
    unit->mpSequence = nullptr;
    return 0;
  }

  seq->mNumFrames = count;
  if (STexPic *firstFrame = seq->mpFirstFrame) {
    STexPic *start = firstFrame;
    if (random < 0 && count > 0) {
      long long n = -(long long)random;
      int m = n < count ? (int)n : count;
      start = sFrameAt(firstFrame, gfRand() % m);
    }
    unit->mpTexPic = start;
    if (loop) {
      seq->mbLoop = 1;
      // The end of the chain, at most count frames on; a chain that is
      // already a ring is closed where this sequence's frames end.
      STexPic *end = firstFrame;
      for (int i = 1; i < count && end->mpNextFrame && end->mpNextFrame != firstFrame; i++)
        end = end->mpNextFrame;
      end->mpNextFrame = firstFrame;
    }
  }
  seq->mRandom = random;
  seq->mTimePerFrame = timePerFrame;
  return 1;
  KOR_UNGUARD("CEffector::mfCompileSequence")
}

void STexLayer::mfAnimFrame(CCObject *object, int offset)
{
  STexSequence *seq = mpSequence;
  if (!object || !seq || seq->mTimePerFrame == 0 || !seq->mpFirstFrame || seq->mNumFrames <= 0)
    return;
  // The quotient in float as the frame times are; the frame number in double,
  // since a long time over a short frame would not fit an int. A time that
  // is not a number restarts the sequence.
  float steps = (gElemTime - object->mStartTime) / seq->mTimePerFrame;
  double n = (double)offset + std::trunc((double)steps);
  if (!(n >= 0)) {
    object->mStartTime = gElemTime;
    n = 0;
  }
  if (seq->mbLoop)
    n = std::fmod(n, (double)seq->mNumFrames);
  // Frames are shared records that another sequence may have linked on or
  // closed into a ring: the walk never goes past this sequence's own frames.
  STexPic *frame = n < seq->mNumFrames ? seq->mpFirstFrame : nullptr;
  for (int i = 0; frame && i < (int)n; i++)
    frame = frame->mpNextFrame;
  if (!frame)
    object->mbSeqDone = 1;
  mpTexPic = frame;
}
