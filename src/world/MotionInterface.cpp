// The motion model's interface to the host: starting, advancing and stopping
// actions in an object's animation state, poses and alias matrices, the bone
// trace, and the damage groups.
#include <cmath>
#include <cstring>
#include <strings.h>

#include "Animation.h"
#include "CObject.h"
#include "MotionModel.h"

namespace {

// A group's damage level: 0 below 30, 1 from 30, 2 from 50.
uint8_t sDamageLevel(float damage) { return damage >= 50 ? 2 : damage >= 30 ? 1 : 0; }

// Adds to one group of the host's record within the limits; its level.
uint8_t sAddDamage(SMotDamageRecord *record, int group, float amount, float minimum, float maximum)
{
  // Clamps the new total and derives the level from it, so a negative amount can lower the level
  // again. With limits 0 to 100, adding 15 to a group at 20 stores 35 and returns level 1.
  float d = amount + record->mGroups[group].mDamage;
  if (d > maximum)
    d = maximum;
  // The minimum is applied last, so it wins if the host passes a minimum above the maximum.
  if (d < minimum)
    d = minimum;
  record->mGroups[group].mDamage = d;
  record->mLevels[group] = sDamageLevel(d);
  return record->mLevels[group];
}

// gMotObjectMatrix := T(origin), then Rz(yaw), Ry(pitch), Rx(roll) for each
// angle that is not 0.
void sObjectMatrix(const float *origin, const float *angles)
{
  gfMatIdentity44(&gMotObjectMatrix);
  gfMatTranslate44(&gMotObjectMatrix, SVector3(origin[0], origin[1], origin[2]));
  if (angles[1] != 0)
    gfMatRotateZ44(&gMotObjectMatrix, angles[1]);
  if (angles[0] != 0)
    gfMatRotateY44(&gMotObjectMatrix, angles[0]);
  if (angles[2] != 0)
    gfMatRotateX44(&gMotObjectMatrix, angles[2]);
}

// Row vector p times the 3x3 of m (rows 0-2).
SVector3 sRotate(const SVector3 &p, const SMatrix44 &m)
{
  // Elements 12 to 14, the translation, are left out, so this suits directions such as normals and
  // not points.
  return SVector3(p.x * m[0] + p.y * m[4] + p.z * m[8], p.x * m[1] + p.y * m[5] + p.z * m[9],
                  p.x * m[2] + p.y * m[6] + p.z * m[10]);
}

} // namespace

void gfMotObjectMatrix(const float *origin, const float *angles) { sObjectMatrix(origin, angles); }

// Points the set at this model on each call. Fetch the set anew in each operation: a pointer kept
// while another model runs would still work on that model's bones.
CMAnimation *CRModelMotion::mfActiveSet()
{
  if (!mpAnimation || mpAnimation->mActions.Num() == 0)
    return nullptr;
  // Sets are shared between models.
  mpAnimation->mpModel = this;
  return mpAnimation;
}

int CRModelMotion::mfAliasBone(const char *alias) const
{
  if (!alias || !alias[0])
    return -1;
  // The first alias with the name decides: if its bone index is out of range the answer is -1, and
  // later entries of the same name are not tried.
  for (int i = 0; i < mAliases.Num(); i++)
    if (!strcasecmp(mAliases[i].mName, alias))
      return mAliases[i].mBone >= 0 && mAliases[i].mBone < mBones.Num() ? mAliases[i].mBone : -1;
  return -1;
}

SDamageGroup *CRModelMotion::mfBoneGroup(int bone) const
{
  if (bone < 0 || bone >= mBones.Num())
    return nullptr;
  int g = mBones[bone]->mGroupIndex;
  return g >= 0 && g < mGroups.Num() ? mGroups[g] : nullptr;
}

// ---- actions and poses

int CRModelMotion::mfStartAction(SAnimState *state, const char *action, int flags, int startFrame, int endFrame,
                                 int loopStart, int loopEnd, SAnimEvent *events, void *endCallback, float time,
                                 int layerNumber)
{
  CMAnimation *set = mfActiveSet();
  if (!set || !state)
    return 0;
  // mfOpenAction is not handed the state, yet its layer must lie in state->mLayers for the return
  // value below to hold. This call is what gives the set the state, so it has to come first.
  set->mfApplyPose(state, 0);
  SAnimLayer *layer = set->mfOpenAction(action, flags, layerNumber);
  if (!layer)
    return 0;
  // With ALF_LOOP and a negative loopStart the whole start-to-end range loops and the given
  // loopEnd is dropped. Without the flag, a loopStart of 0 or more still turns looping on.
  if (flags & ALF_LOOP) {
    if (loopStart < 0) {
      loopStart = startFrame;
      loopEnd = endFrame;
    }
  } else if (loopStart >= 0)
    layer->mFlags |= ALF_LOOP;
  else
    layer->mFlags &= ~ALF_LOOP;
  // Frames stay inside the timing track: the host may give any number.
  int last = set->mfLayerAction(layer)->mfTimingTrack()->mKeys.Num() - 1;
  // The clamp has to follow the loop choice above, which reads a negative loopStart as "none
  // given". With 10 keys last is 9, so -3 becomes 0 and 12 becomes 9.
  int *frames[4] = {&startFrame, &endFrame, &loopStart, &loopEnd};
  for (int *f : frames)
    *f = *f < 0 ? 0 : *f > last ? last : *f;
  // Direction comes from the clamped frames: with last at 9, a request from 20 to 15 becomes 9 to
  // 9 and is not reversed.
  if (startFrame > endFrame)
    layer->mFlags |= ALF_REVERSE;
  else
    layer->mFlags &= ~ALF_REVERSE;
  layer->mStartFrame = startFrame;
  layer->mEndFrame = endFrame;
  layer->mLoopStart = loopStart;
  layer->mLoopEnd = loopEnd;
  layer->mpEvents = events;
  layer->mpfnEnd = (void (*)(void *))endCallback;
  set->mfFirstStep(state->mRootPos, layer, time);
  set->mfRefreshLayers(state, time);
  // Layers are numbered from 1 here so that 0 can mean failure. mfStopAction and mfSetActionParam
  // take bits counted from 0: a result of 3 is bit 2, mask 4.
  return (int)(layer - state->mLayers) + 1;
}

int CRModelMotion::mfAnimate(SAnimState *state, void *callback, float time)
{
  CMAnimation *set = mfActiveSet();
  if (!set || !state)
    return 0;
  set->mfApplyPose(state, 0);
  set->mfUpdate(time, callback, state->mRootPos);
  return set->mfRefreshLayers(state, time);
}

int CRModelMotion::mfAnimateTimed(SAnimState *state, void *callback, float time)
{
  CMAnimation *set = mfActiveSet();
  if (!set)
    return 0;
  // The flag lives in the shared set, so it is raised for this one call and cleared again. Left
  // on, it would carry over into later mfAnimate calls, other models' included.
  set->mbTimed = 1;
  int n = mfAnimate(state, callback, time);
  set->mbTimed = 0;
  return n;
}

int CRModelMotion::mfStopAction(SAnimState *state, int mask)
{
  CMAnimation *set = mfActiveSet();
  if (!set || !state)
    return 0;
  set->mfApplyPose(state, 0);
  if (mask == -1) {
    set->mfStopAll();
    return 1;
  }
  // Bit i selects layer i, so mask 5 clears layers 0 and 2. The result is 1 even when no selected
  // layer was running.
  for (int i = 0; i < ANIM_LAYERS; i++)
    if ((mask & (1 << i)) && state->mLayers[i].mAction) {
      state->mLayers[i].mAction = 0;
      state->mLayers[i].mFlags = 0;
    }
  return 1;
}

int CRModelMotion::mfSetActionParam(SAnimState *state, int mask, const char *param, void *value)
{
  CMAnimation *set = mfActiveSet();
  if (!set || !state || !value)
    return 0;
  set->mfApplyPose(state, 0);
  for (int i = 0; i < ANIM_LAYERS; i++) {
    SAnimLayer *layer = &state->mLayers[i];
    // The first layer that refuses the parameter ends the loop with 0, while layers before it keep
    // their change. If no selected layer is playing, the result is 1.
    if ((mask & (1 << i)) && layer->mAction && (layer->mFlags & ALF_PLAYING) &&
        !set->mfParseParam(param, value, layer))
      return 0;
  }
  return 1;
}

int CRModelMotion::mfGetAliasMatrix(SAnimState *state, const char *alias, float *matrix)
{
  CMAnimation *set = mfActiveSet();
  int bone = mfAliasBone(alias);
  if (!set || !state || bone < 0 || !matrix)
    return 0;
  set->mfApplyPose(state, 1);
  // Both switches are globals that the bone trace and mfGetAliasPos set as well, so they are set
  // before each mfPoseBone. World matrices stay off because the result is read from mModelMatrix,
  // relative to the model.
  gbMotPosing = 0;
  gbMotWorldMatrices = 0;
  SMatrix44 identity;
  gfMatIdentity44(&identity);
  mfPoseBone(mpRoot, &identity);
  gfMat44To34(&mBones[bone]->mModelMatrix, matrix);
  return 1;
}

int CRModelMotion::mfApplyPose(SAnimState *state, int flag)
{
  CMAnimation *set = mfActiveSet();
  return set ? set->mfApplyPose(state, flag) : 0;
}

int CRModelMotion::mfApplyFullPose(SAnimState *state, int flag, float time)
{
  CMAnimation *set = mfActiveSet();
  return set ? set->mfFullPose(state, flag, time) : 1;
}

int CRModelMotion::mfRefreshLayers(SAnimState *state, float time)
{
  CMAnimation *set = mfActiveSet();
  return set ? set->mfRefreshLayers(state, time) : 0;
}

// ---- the bone trace

int CRModelMotion::mfGetBoneTransform(SAnimState *state, STraceResult *out, void *request, void *entity)
{
  // Poses the skeleton in the world, traces the segment against each bone's box in that bone's own
  // space and keeps the nearest hit.
  const SMotTraceRequest *q = (const SMotTraceRequest *)request;
  const SMotTraceEntity *e = (const SMotTraceEntity *)entity;
  // Set before the checks, so that each failing return leaves the caller with no bone.
  if (out)
    out->mBone = -1;
  if (!mbLoaded || !out || !q || !e || !q->mpStart || !q->mpEnd || !gSystemInfo.mpfnTraceModel ||
      !gSystemInfo.mpfnBoxModel)
    return 0;
  // mfPoseBone starts from the identity below, so the object's placement reaches the world
  // matrices through gMotObjectMatrix, which must be built first.
  sObjectMatrix(e->mOrigin, e->mAngles);
  if (state)
    mfApplyPose(state, 1);
  gbMotPosing = 0;
  gbMotWorldMatrices = 1;
  SMatrix44 identity;
  gfMatIdentity44(&identity);
  mfPoseBone(mpRoot, &identity);

  const SVector3 start(q->mpStart[0], q->mpStart[1], q->mpStart[2]), end(q->mpEnd[0], q->mpEnd[1], q->mpEnd[2]);
  float zero[3] = {0, 0, 0};
  float *mins = q->mpMins ? q->mpMins : zero, *maxs = q->mpMaxs ? q->mpMaxs : zero;
  // A fraction of 1 means the whole segment was clear. The strict comparison below keeps the
  // earlier bone on a tie.
  float best = 1.0f;
  int bestBone = -1;
  SVector3 normal(0, 0, 0);
  for (int i = 0; i < mBones.Num(); i++) {
    SMotionBone *b = mBones[i];
    if (!b->mNumVertices)
      continue;
    const SMatrix44 &w = b->mWorldMatrix;
    // Into the bone's space: the rows are orthonormal, so the transpose
    // undoes the rotation.
    float bs[3], be[3];
    for (int r = 0; r < 3; r++) {
      SVector3 row(w[4 * r], w[4 * r + 1], w[4 * r + 2]);
      // The bone's origin is subtracted before the rotation is undone. For a bone at (10, 0, 0)
      // whose first row is (0, 1, 0), a start of (10, 5, 0) gets a bone-space x of 5.
      bs[r] = gfDot(start - SVector3(w[12], w[13], w[14]), row);
      be[r] = gfDot(end - SVector3(w[12], w[13], w[14]), row);
    }
    int handle = gSystemInfo.mpfnBoxModel(b->mBox, b->mBox + 3);
    STraceResult tr;
    memset(&tr, 0, sizeof(tr));
    // Preset to a miss, so a record that comes back untouched does not count as a hit.
    tr.mFraction = 1.0f;
    STraceResult *got = gSystemInfo.mpfnTraceModel(&tr, bs, be, mins, maxs, handle, -1);
    if (!got)
      continue;
    if (got->mFraction < best) {
      best = got->mFraction;
      bestBone = i;
      // Copied by value, since the record behind got may be reused by the next bone's trace.
      normal = SVector3(got->mPos[0], got->mPos[1], got->mPos[2]);
    }
  }
  if (bestBone < 0)
    return 0;
  out->mFraction = best;
  out->mBone = bestBone;
  // Back to world space with the bone's own rotation (row vector times the
  // rows): the inverse would turn a rotated bone's normal the wrong way.
  SVector3 n = sRotate(normal, mBones[bestBone]->mWorldMatrix);
  for (int k = 0; k < 3; k++) {
    // mPos carries the hit normal and mEnd the point of impact. The fraction found in bone space
    // also holds in the world, as rotation and translation keep proportions: 0.25 of the way from
    // 0 to 100 is 25.
    out->mPos[k] = n[k];
    out->mEnd[k] = start[k] + best * (end[k] - start[k]);
  }
  return 1;
}

// ---- damage groups

float CRModelMotion::mfGetDamageScale(int bone)
{
  SDamageGroup *g = mfBoneGroup(bone);
  // A stored 0 counts as no scale given and yields 1, the same as a bone without a group.
  return g && g->mDamage != 0 ? g->mDamage : 1.0f;
}

int CRModelMotion::mfAddDamageAll(void *damage, float amount, float minimum, float maximum)
{
  if (!damage)
    return 0;
  // Bounded by the host record's size as well as by the model's own group count.
  for (int g = 0; g < mGroups.Num() && g < MOT_MAX_DAMAGE_GROUPS; g++)
    sAddDamage((SMotDamageRecord *)damage, g, amount, minimum, maximum);
  return 0;
}

int CRModelMotion::mfAddBoneDamage(void *damage, float amount, int bone, float minimum, float maximum)
{
  SDamageGroup *group = mfBoneGroup(bone);
  // mBones is indexed only once mfBoneGroup has shown the bone number to be in range. A result of
  // -1 means nothing was added, while 0 to 2 is the group's new level.
  int g = group ? mBones[bone]->mGroupIndex : -1;
  if (!damage || g < 0 || g >= MOT_MAX_DAMAGE_GROUPS)
    return -1;
  return sAddDamage((SMotDamageRecord *)damage, g, amount, minimum, maximum);
}

int CRModelMotion::mfGetBoneGroup(int bone) { return mfBoneGroup(bone) ? mBones[bone]->mGroupIndex : -1; }

int CRModelMotion::mfGetGroupValue(int bone)
{
  SDamageGroup *g = mfBoneGroup(bone);
  return g ? g->mType : -1;
}

// ---- bones and aliases

void CRModelMotion::mfGetAliasPos(float *out, const char *alias, CCObject *object)
{
  // No animation state is applied here, so the position follows the pose the bones already hold.
  // On failure out keeps its old contents.
  int bone = mfAliasBone(alias);
  if (bone < 0 || !out || !object)
    return;
  sObjectMatrix(&object->mOrigin.x, object->mAngles);
  gbMotPosing = 0;
  gbMotWorldMatrices = 1;
  SMatrix44 identity;
  gfMatIdentity44(&identity);
  mfPoseBone(mpRoot, &identity);
  const SMatrix44 &w = mBones[bone]->mWorldMatrix;
  for (int k = 0; k < 3; k++)
    out[k] = w[12 + k];
}

int CRModelMotion::mfGetNumBones() { return mBones.Num(); }

int CRModelMotion::mfGetNumDamageGroups() { return mGroups.Num(); }

int CRModelMotion::mfGetBoneByAlias(const char *alias) { return mfAliasBone(alias); }

void CRModelMotion::mfGetBoneVectors(int bone, float *mins, float *maxs)
{
  // An invalid bone gives a box of zeros rather than leaving the outputs unset, and either output
  // may be null.
  bool valid = bone >= 0 && bone < mBones.Num();
  for (int k = 0; k < 3; k++) {
    if (mins)
      mins[k] = valid ? mBones[bone]->mBox[k] : 0.0f;
    if (maxs)
      maxs[k] = valid ? mBones[bone]->mBox[3 + k] : 0.0f;
  }
}

// The result is the bone's effector count, so it can exceed 1; test it against 0.
int CRModelMotion::mfGetBoneFlag(int bone) { return bone >= 0 && bone < mBones.Num() ? mBones[bone]->mEffectors.Num() : 0; }
