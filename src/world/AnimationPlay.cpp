// Animation playback: opening an action in one of the state's four layers,
// advancing the layers over time along their timing track (forward, backward,
// looping) with the host's key events, root motion and end callbacks, and
// posing the bones from the layers with their blend modes.
//
// The layer in the host's state is the authority on its progress; the timing
// track only holds a working copy while the layer advances, because tracks
// are shared by every object (and every model) that plays the set.
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <strings.h>

#include "Animation.h"
#include "MotionModel.h"

namespace {

// Frames per second of the blends into the start key and from the pose.
const float kBlendRate = 30.30303f;

int sClampKey(const SBoneTrack *track, int index)
{
  int last = track->mKeys.Num() - 1;
  return index < 0 ? 0 : index > last ? last : index;
}

// The key at index, kept inside the track: the host writes the frame numbers.
SAnimKey *sKey(SBoneTrack *track, int index) { return &track->mKeys[sClampKey(track, index)]; }

int sNextIndex(const SBoneTrack *track) { return (int)(track->mpNextKey - track->mKeys.mpData); }

// A frame time that cannot advance counts as 0: negative or not a number
// would never leave the advance loop.
float sFrameTime(const SAnimLayer *layer)
{
  float t = layer->mFrameTime;
  return t > 0 && std::isfinite(t) ? t : 0.0f;
}

bool sReverse(const SAnimLayer *layer) { return (layer->mFlags & ALF_REVERSE) != 0; }

// The last key of the layer's range. Forward, end frame 0 is the track's last
// key; backward it is key 0.
int sEndKey(const SAnimLayer *layer, const SBoneTrack *track)
{
  int e = layer->mEndFrame;
  if (e == 0 && !sReverse(layer))
    e = track->mKeys.Num() - 1;
  return sClampKey(track, e);
}

// The track takes the layer's progress.
void sLoad(SBoneTrack *track, const SAnimLayer *layer)
{
  track->mCurKeyIndex = sClampKey(track, layer->mCurFrame);
  track->mpCurKey = sKey(track, track->mCurKeyIndex);
  track->mpNextKey = sKey(track, layer->mNextFrame);
  track->mCurKeyTime = layer->mKeyTime;
  track->mNextKeyTime = layer->mNextKeyTime;
}

// The layer takes the track's progress.
void sStore(SAnimLayer *layer, const SBoneTrack *track)
{
  layer->mCurFrame = track->mCurKeyIndex;
  layer->mNextFrame = sNextIndex(track);
  layer->mKeyTime = track->mCurKeyTime;
  layer->mNextKeyTime = track->mNextKeyTime;
}

// A key's translation, skin and hidden flag for its bone.
void sTakeKey(SMotionBone *bone, const SAnimKey *key)
{
  if (!bone)
    return;
  bone->mAnimTrans = SVector3(key->mTrans[0], key->mTrans[1], key->mTrans[2]);
  bone->mSkinIndex = key->mFlags & AKF_SKIN;
  if (key->mFlags & AKF_HIDDEN)
    bone->mFlags |= MBF_HIDDEN;
  else
    bone->mFlags &= ~MBF_HIDDEN;
}

// Brings angle n within 120 degrees of a the way the keys mean it: 170 and
// -170 are 20 degrees apart.
float sWrap(float a, float n)
{
  float d = n - a;
  if (d > 120)
    return n - 360;
  if (d < -120)
    return n + 360;
  return n;
}

bool sLayerChanged(const SAnimLayer *layer, const SAnimLayer &copy) { return memcmp(layer, &copy, sizeof(copy)) != 0; }

} // namespace

SBoneTrack *SAnimAction::mfTimingTrack() const
{
  // The first bone slot normally holds the root's track; an action without
  // one is timed by its first track rather than not at all.
  for (int i = 0; i < mTracks.Num(); i++)
    if (mTracks[i] && mTracks[i]->mKeys.Num() > 0)
      return mTracks[i];
  return nullptr;
}

SAnimAction *CMAnimation::mfLayerAction(const SAnimLayer *layer) const
{
  if (!layer || layer->mAction < 1 || layer->mAction > mActions.Num())
    return nullptr;
  return mActions[layer->mAction - 1];
}

SMotionBone *CMAnimation::mfBone(int index) const { return mpModel ? mpModel->mfAnyBone(index) : nullptr; }

// ---- opening an action

SAnimLayer *CMAnimation::mfOpenAction(const char *name, int flags, int number)
{
  SAnimState *state = mpCurState;
  SAnimAction *action = nullptr;
  int index = -1;
  for (int i = 0; i < mActions.Num() && !action; i++)
    if (name && !strcasecmp(mActions[i]->mName, name)) {
      action = mActions[i];
      index = i;
    }
  if (!action) {
    gfHostLog(3, "Can't find action <%s>\n", name ? name : "");
    return nullptr;
  }
  // Layers past the fourth would be the host's nudges and beyond.
  if (!state || number < 0 || number > ANIM_LAYERS || !action->mfTimingTrack())
    return nullptr;
  SAnimLayer *layers = state->mLayers;
  if (flags & (ALF_ONCE | ALF_SINGLE)) {
    int first = -1;
    for (int i = 0; i < ANIM_LAYERS; i++) {
      if (layers[i].mAction != index + 1 || !(layers[i].mFlags & ALF_PLAYING))
        continue;
      if (flags & ALF_ONCE)
        return nullptr;
      if (first < 0)
        first = i;
      else
        layers[i].mAction = 0;
    }
  }
  int m = flags & ALF_BLEND_BITS;
  int i = number >= 1 ? number - 1 : 0;
  if (m == 0)
    layers[i].mBlendMode = ABM_Replace;
  else {
    if (number == 0) {
      for (i = 0; i < ANIM_LAYERS && (layers[i].mFlags & ALF_PLAYING); i++)
        ;
      if (i == ANIM_LAYERS)
        return nullptr;
    }
    if (number == 0 && i == 0)
      layers[0].mBlendMode = ABM_Replace;
    else if (m == ALF_AVERAGE)
      layers[i].mBlendMode = ABM_Average;
    else if (m == ALF_ADD)
      layers[i].mBlendMode = ABM_Add;
    else if (m == ALF_FROM_POSE)
      layers[i].mBlendMode = ABM_FromPose;
    else if (m == ALF_INTO_START) {
      layers[i].mBlendMode = ABM_IntoStart;
      // The layers below hold still while this one blends in.
      for (int k = 0; k < i; k++)
        layers[k].mFrameTime = 0;
    }
  }
  for (int p = 0; p < action->mParams.Num(); p++)
    action->mParams[p].mValue = action->mParams[p].mDefault;
  action->mFlags &= ~0x8;
  SAnimLayer *layer = &layers[i];
  layer->mAction = index + 1;
  layer->mFlags = (uint32_t)flags & ~(ALF_PLAYING | ALF_ENDED);
  layer->mpEvents = nullptr;
  layer->mpfnEnd = nullptr;
  layer->mFrameTime = 0;
  for (int p = 0; p < action->mParams.Num(); p++)
    if (!strcasecmp(action->mParams[p].mName, "FrameTime")) {
      layer->mFrameTime = action->mParams[p].mValue.mFloat;
      break;
    }
  return layer;
}

void CMAnimation::mfOpenStartKey(SBoneTrack *k, float *rootPos)
{
  SAnimLayer *layer = mpCurLayer;
  int s = sClampKey(k, layer->mStartFrame);
  int e = sEndKey(layer, k);
  int next = sReverse(layer) ? (s > 0 ? s - 1 : 0) : (s + 1 < e ? s + 1 : e);
  k->mCurKeyIndex = s;
  k->mpCurKey = sKey(k, s);
  k->mpNextKey = sKey(k, next);
  k->mCurKeyTime = layer->mStartTime;
  k->mNextKeyTime = layer->mStartTime + sFrameTime(layer);
  sStore(layer, k);
  if (mNumLayers == 0) {
    SMotionBone *b = mfBone(k->mBone);
    sTakeKey(b, k->mpCurKey);
    if (rootPos)
      memcpy(rootPos, k->mpCurKey->mTrans, sizeof(float) * 3);
  }
}

int CMAnimation::mfFirstStep(float *rootPos, SAnimLayer *layer, float time)
{
  SAnimAction *action = mfLayerAction(layer);
  if (!mpCurState || !action)
    return 1;
  mpCurLayer = layer;
  mNumLayers = (int)(layer - mpCurState->mLayers);
  if (!(layer->mFlags & ALF_PLAYING)) {
    layer->mStartTime = time;
    mfOpenStartKey(action->mfTimingTrack(), rootPos);
    layer->mFlags |= ALF_PLAYING;
  }
  return 1;
}

// ---- events

int CMAnimation::mfFire(int key, float *rootPos)
{
  SAnimLayer *layer = mpCurLayer;
  SAnimEvent *events = layer->mpEvents;
  if (!events)
    return 1;
  SAnimAction *action = mfLayerAction(layer);
  SMotionBone *bone = action ? mfBone(action->mfTimingTrack()->mBone) : nullptr;
  SAnimLayer copy;
  memcpy(&copy, layer, sizeof(copy));
  SVector3 trans = bone ? bone->mAnimTrans : SVector3(0, 0, 0);
  SAnimState *state = mpCurState;
  int count = mNumLayers;
  bool ran = false;
  int result = 1;
  for (SAnimEvent *e = events; e->mFirstKey >= 0 && result; e++) {
    if (key < e->mFirstKey || key > e->mLastKey)
      continue;
    if (count == 0 && e->mpfnMove) {
      float delta[3];
      for (int k = 0; k < 3; k++) {
        delta[k] = trans[k] - (rootPos ? rootPos[k] : 0.0f);
        if (rootPos)
          rootPos[k] = trans[k];
      }
      ran = true;
      e->mpfnMove(mpCallbackObject, delta);
      if (sLayerChanged(layer, copy)) {
        result = 0;
        break;
      }
    }
    if (e->mpfnEvent) {
      if (mbTimed && mpCallbackObject) {
        // The host's object keeps the layer's age at byte 912.
        float age = mTime - layer->mStartTime;
        memcpy((uint8_t *)mpCallbackObject + 912, &age, sizeof(age));
      }
      ran = true;
      e->mpfnEvent(mpCallbackObject);
      if (sLayerChanged(layer, copy))
        result = 0;
    }
  }
  if (!result)
    layer->mFlags |= ALF_CHANGED;
  if (ran) {
    mpCurLayer = layer;
    mNumLayers = count;
    mpCurState = state;
    if (bone)
      bone->mAnimTrans = trans;
  }
  return result;
}

// ---- the time advance

// Advances the current layer along its timing track k to time t; 0 when a
// callback rewrote the layer. Forward walks the keys upwards, backward
// downwards; the layer's progress is stored before every event, and taken
// back afterwards (a callback may have played the same set elsewhere).
int CMAnimation::mfAdvance(SBoneTrack *k, float t, float *rootPos)
{
  SAnimLayer *layer = mpCurLayer;
  const bool first = mNumLayers == 0;
  const int dir = sReverse(layer) ? -1 : 1;
  const int e = sEndKey(layer, k);
  const float ft = sFrameTime(layer);
  SMotionBone *bone = mfBone(k->mBone);
  auto fire = [&](int key) {
    sStore(layer, k);
    if (!mfFire(key, rootPos))
      return false;
    sLoad(k, layer);
    return true;
  };
  auto restartLoop = [&]() {
    layer->mStartFrame = layer->mLoopStart;
    layer->mStartTime = t;
    layer->mEndFrame = layer->mLoopEnd;
    mfOpenStartKey(k, rootPos);
    return fire(k->mCurKeyIndex);
  };

  if (!(layer->mFlags & ALF_STARTED)) {
    if (!fire(k->mCurKeyIndex))
      return 0;
    layer->mFlags |= ALF_STARTED;
  }
  if (e == sClampKey(k, layer->mStartFrame)) {
    if (first)
      sTakeKey(bone, k->mpCurKey);
    if (!fire(k->mCurKeyIndex))
      return 0;
    if (layer->mBlendMode == ABM_IntoStart || layer->mBlendMode == ABM_FromPose) {
      if (ft * kBlendRate * (t - layer->mStartTime) >= 1)
        layer->mFlags &= ~ALF_PLAYING;
    } else if (layer->mFlags & ALF_LOOP) {
      if (!restartLoop())
        return 0;
    } else
      layer->mFlags &= ~ALF_PLAYING;
    sStore(layer, k);
    return 1;
  }
  while (t >= k->mNextKeyTime) {
    int next = sNextIndex(k);
    if (dir > 0 ? next < e : next > e) {
      if (ft == 0) {
        sStore(layer, k);
        return 1;
      }
      k->mCurKeyIndex += dir;
      k->mpCurKey = k->mpNextKey;
      k->mCurKeyTime = k->mNextKeyTime;
      k->mNextKeyTime += ft;
      k->mpNextKey = sKey(k, k->mCurKeyIndex + dir);
      if (first)
        sTakeKey(bone, k->mpCurKey);
      if (!fire(k->mCurKeyIndex))
        return 0;
    } else if (layer->mFlags & ALF_LOOP) {
      if (!restartLoop())
        return 0;
      // A time too large for the frame time to move it cannot advance.
      if (!(k->mNextKeyTime > t))
        break;
    } else {
      if (first)
        sTakeKey(bone, k->mpNextKey);
      layer->mCurFrame = k->mCurKeyIndex;
      layer->mNextFrame = k->mCurKeyIndex + dir;
      layer->mKeyTime = k->mCurKeyTime;
      layer->mNextKeyTime = k->mNextKeyTime;
      layer->mFlags &= ~ALF_PLAYING;
      mfFire(e, rootPos);
      return 1;
    }
  }
  if (first && bone) {
    float span = k->mNextKeyTime - k->mCurKeyTime;
    float u = span != 0 ? (t - k->mCurKeyTime) / span : 0.0f;
    for (int i = 0; i < 3; i++)
      bone->mAnimTrans[i] = k->mpCurKey->mTrans[i] + (k->mpNextKey->mTrans[i] - k->mpCurKey->mTrans[i]) * u;
  }
  sStore(layer, k);
  return 1;
}

int CMAnimation::mfUpdate(float time, void *object, float *rootPos)
{
  SAnimState *state = mpCurState;
  if (!state)
    return 0;
  mTime = time;
  mpCallbackObject = object;
  state->mFlags = 0;
  mNumLayers = 0;
  bool advanced[ANIM_LAYERS] = {};
  for (int i = 0; i < ANIM_LAYERS; i++) {
    SAnimLayer *layer = &state->mLayers[i];
    if (layer->mBlendMode != ABM_Replace && !(layer->mFlags & ALF_PLAYING)) {
      layer->mAction = 0;
      continue;
    }
    SAnimAction *action = mfLayerAction(layer);
    SBoneTrack *k = action ? action->mfTimingTrack() : nullptr;
    if (!k || layer->mCurFrame < 0 || layer->mCurFrame >= k->mKeys.Num())
      continue;
    mpCurLayer = layer;
    // A stopped base layer keeps its last pose: it counts, but is not run
    // into its end again (which would fire its last events every update).
    if (layer->mFlags & ALF_PLAYING) {
      sLoad(k, layer);
      mfAdvance(k, time, rootPos);
      advanced[i] = true;
    }
    mNumLayers++;
  }
  for (int i = 0; i < ANIM_LAYERS; i++) {
    SAnimLayer *layer = &state->mLayers[i];
    if (!advanced[i] || !layer->mAction || (layer->mFlags & (ALF_PLAYING | ALF_ENDED | ALF_CHANGED)))
      continue;
    layer->mFlags |= ALF_ENDED;
    if (!layer->mpfnEnd)
      continue;
    SAnimLayer copy;
    memcpy(&copy, layer, sizeof(copy));
    layer->mpfnEnd(object);
    if (sLayerChanged(layer, copy))
      layer->mFlags |= ALF_CHANGED;
  }
  return mNumLayers;
}

int CMAnimation::mfRefreshLayers(SAnimState *state, float time)
{
  if (!state)
    return 0;
  state->mFlags = 0;
  int count = 0;
  for (int i = 0; i < ANIM_LAYERS; i++) {
    SAnimLayer *layer = &state->mLayers[i];
    uint32_t f = layer->mFlags;
    if (!(f & ALF_HOST_BITS))
      f |= ALF_IDLE;
    if (!layer->mAction)
      state->mFlags |= f & ALF_HOST_BITS;
    else {
      state->mFlags |= f;
      if (layer->mFlags & ALF_PLAYING)
        count++;
    }
    // The progress is the layer's own already; a layer a callback rewrote
    // keeps what the callback gave it.
    if (layer->mFlags & ALF_CHANGED)
      layer->mFlags &= ~ALF_CHANGED;
    else
      layer->mTime = time;
  }
  return count;
}

void CMAnimation::mfStopAll()
{
  if (!mpCurState)
    return;
  for (int i = 0; i < ANIM_LAYERS; i++) {
    mpCurState->mLayers[i].mFlags &= ~ALF_PLAYING;
    mpCurState->mLayers[i].mAction = 0;
  }
}

int CMAnimation::mfParseParam(const char *name, const void *value, SAnimLayer *layer)
{
  SAnimAction *action = mfLayerAction(layer);
  for (int i = 0; action && name && i < action->mParams.Num(); i++)
    if (!strcasecmp(action->mParams[i].mName, name)) {
      memcpy(&action->mParams[i].mValue, value, 4);
      return 1;
    }
  if (gSystemInfo.mLog)
    gSystemInfo.mLog->mfWarning("CMAnimation::mfParseParam: Can't find param <%s>", name ? name : "");
  return 0;
}

// ---- posing

void CMAnimation::mfInterpolate(SBoneTrack *k, SMotionBone *b, const SAnimLayer *layer, int mode)
{
  const SAnimKey *a = k->mpCurKey, *n = k->mpNextKey;
  float span = k->mNextKeyTime - k->mCurKeyTime;
  float u = span != 0 ? (layer->mTime - k->mCurKeyTime) / span : 0.0f;
  float v[3], tr[3];
  for (int i = 0; i < 3; i++) {
    v[i] = a->mAngles[i] + (sWrap(a->mAngles[i], n->mAngles[i]) - a->mAngles[i]) * u;
    tr[i] = a->mTrans[i] + (n->mTrans[i] - a->mTrans[i]) * u;
  }
  const bool root = b->mIndex == 0;
  SVector3 &ang = b->mAnimAngles, &t = b->mAnimTrans;
  switch (mode) {
  case ABM_Add:
    for (int i = 0; i < 3; i++) {
      ang[i] += v[i];
      if (!root)
        t[i] += tr[i];
    }
    break;
  case ABM_Average: {
    // A running mean over the layers posed so far, this one included.
    float w = 1.0f / (float)(mNumLayers + 1);
    for (int i = 0; i < 3; i++) {
      ang[i] += (sWrap(ang[i], v[i]) - ang[i]) * w;
      if (!root)
        t[i] = (tr[i] + t[i]) * w;
    }
    break;
  }
  case ABM_IntoStart: {
    float g = sFrameTime(layer) * kBlendRate * (mRefreshTime - layer->mStartTime);
    const SAnimKey *s = sKey(k, layer->mStartFrame);
    for (int i = 0; i < 3; i++) {
      if (g < 1) {
        ang[i] += (sWrap(ang[i], s->mAngles[i]) - ang[i]) * g;
        if (!root)
          t[i] += (s->mTrans[i] - t[i]) * g;
      } else {
        ang[i] = s->mAngles[i];
        t[i] = s->mTrans[i];
      }
    }
    break;
  }
  case ABM_FromPose: {
    bool zero = true;
    for (int i = 0; i < 3; i++)
      zero = zero && a->mAngles[i] == 0 && a->mTrans[i] == 0;
    if (zero)
      break;
    int range = layer->mEndFrame - layer->mStartFrame;
    float g = range ? (float)(layer->mCurFrame - layer->mStartFrame) / (float)range : 1.0f;
    for (int i = 0; i < 3; i++) {
      if (g < 1) {
        ang[i] += (sWrap(ang[i], v[i]) - ang[i]) * g;
        t[i] += (tr[i] - t[i]) * g;
      } else {
        ang[i] = v[i];
        t[i] = tr[i];
      }
    }
    break;
  }
  default:
    for (int i = 0; i < 3; i++) {
      ang[i] = v[i];
      t[i] = tr[i];
    }
    break;
  }
  // The next key's flags, but a bone the next key hides stays until halfway.
  const SAnimKey *f = u < 0.5f && (n->mFlags & AKF_HIDDEN) ? a : n;
  b->mSkinIndex = f->mFlags & AKF_SKIN;
  if (f->mFlags & AKF_HIDDEN)
    b->mFlags |= MBF_HIDDEN;
  else
    b->mFlags &= ~MBF_HIDDEN;
}

void CMAnimation::mfPoseLayer(SAnimLayer *layer, SAnimAction *action, int stamp)
{
  mpCurLayer = layer;
  int mode = mNumLayers == 0 ? ABM_Replace : layer->mBlendMode;
  for (int i = 0; i < action->mTracks.Num(); i++) {
    SBoneTrack *k = action->mTracks[i];
    SMotionBone *b = k && k->mKeys.Num() ? mfBone(k->mBone) : nullptr;
    if (!b)
      continue;
    sLoad(k, layer);
    mfInterpolate(k, b, layer, mode);
    b->mAnimStamp = stamp;
  }
  mNumLayers++;
}

int CMAnimation::mfApplyPose(SAnimState *state, int flag)
{
  mpCurState = state;
  if (!flag || !state)
    return 1;
  mNumLayers = 0;
  for (int i = 0; i < ANIM_LAYERS; i++) {
    SAnimAction *action = mfLayerAction(&state->mLayers[i]);
    if (action)
      mfPoseLayer(&state->mLayers[i], action, 0);
  }
  return 1;
}

int CMAnimation::mfFullPose(SAnimState *state, int flag, float time)
{
  static int sStamp;
  mpCurState = state;
  if (!flag || !state)
    return 1;
  mRefreshTime = time;
  mNumLayers = 0;
  for (int i = 0; i < ANIM_LAYERS; i++) {
    SAnimLayer *layer = &state->mLayers[i];
    SAnimAction *action = mfLayerAction(layer);
    SBoneTrack *k = action ? action->mfTimingTrack() : nullptr;
    if (!k || layer->mCurFrame < 0 || layer->mCurFrame >= k->mKeys.Num())
      continue;
    bool base = mNumLayers == 0;
    int stamp = ++sStamp;
    if (stamp <= 0) // a stamp no bone holds, also after the counter wraps
      stamp = sStamp = 1;
    mfPoseLayer(layer, action, stamp);
    if (!base || !mpModel)
      continue;
    // Bones the base layer has no track for go back to rest.
    for (TArray<SMotionBone *> *bones : {&mpModel->mBones, &mpModel->mExtraBones})
      for (int b = 0; b < bones->Num(); b++) {
        SMotionBone *bone = (*bones)[b];
        if (bone->mAnimStamp != stamp) {
          bone->mAnimAngles = SVector3(0, 0, 0);
          bone->mAnimTrans = SVector3(0, 0, 0);
        }
      }
  }
  return 1;
}
