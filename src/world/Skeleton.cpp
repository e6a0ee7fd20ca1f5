// The skeleton of a motion model: matrices in the motion-model convention
// (M := R . M applies R to a point before M), the file-to-engine axes, bone
// posing down the hierarchy and the choice of skins for an object.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Animation.h"
#include "CObject.h"
#include "EfRecords.h"
#include "Effector.h"
#include "MotionModel.h"

int gbMotPosing;
int gbMotWorldMatrices;
SMatrix44 gMotObjectMatrix;

static const float kDegToRad = 3.1415927f * 0.0055555557f;

void gfMatIdentity44(SMatrix44 *m)
{
  for (int i = 0; i < 16; i++)
    m->m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

void gfMatTranslate44(SMatrix44 *m, const SVector3 &v)
{
  SMatrix44 t;
  gfMatIdentity44(&t);
  t[12] = v.x;
  t[13] = v.y;
  t[14] = v.z;
  gfMatMul44(m, &t, m);
}

// Rotation about one axis: the elements at (i, i), (i, j), (j, i), (j, j)
// are cos, s, -s, cos.
static void sRotate(SMatrix44 *m, float degrees, int i, int j, bool negateFirst)
{
  float a = degrees * kDegToRad, c = cosf(a), s = sinf(a);
  SMatrix44 r;
  gfMatIdentity44(&r);
  r[5 * i] = c;
  r[4 * i + j] = negateFirst ? -s : s;
  r[4 * j + i] = negateFirst ? s : -s;
  r[5 * j] = c;
  gfMatMul44(m, &r, m);
}

void gfMatRotateX44(SMatrix44 *m, float degrees) { sRotate(m, degrees, 1, 2, false); }
void gfMatRotateY44(SMatrix44 *m, float degrees) { sRotate(m, degrees, 0, 2, true); }
void gfMatRotateZ44(SMatrix44 *m, float degrees) { sRotate(m, degrees, 0, 1, false); }

void gfMat44To34(const SMatrix44 *m, float *out)
{
  static const int kOrder[12] = {12, 13, 14, 0, 1, 2, 4, 5, 6, 8, 9, 10};
  for (int i = 0; i < 12; i++)
    out[i] = m->m[kOrder[i]];
}

void gfMotionSwapAxes(SVector3 *v)
{
  SVector3 f = *v;
  *v = SVector3(-f.z, -f.x, f.y);
}

void gfMotionSwapAngles(SVector3 *v)
{
  v->x = -v->x;
  v->z = -v->z;
}

void gfMotionSortBox(float *box)
{
  for (int k = 0; k < 3; k++)
    if (box[k] > box[3 + k]) {
      float t = box[k];
      box[k] = box[3 + k];
      box[3 + k] = t;
    }
}

// Rotation orders of the pose word: Y uses the first angle, Z the second,
// X the third.
static const char kPoseOrders[8][4] = {"", "yzx", "xyz", "zxy", "xzy", "yxz", "zyx", ""};

void CRModelMotion::mfPoseBone(SBoneLink *link, const SMatrix44 *parent)
{
  if (!link || !link->mpBone)
    return;
  SMotionBone *b = link->mpBone;
  SMatrix44 &m = b->mModelMatrix;
  m = *parent;
  if (b->mPoseWord & 8)
    gfMatTranslate44(&m, b->mTrans + b->mAnimTrans);
  float a = b->mAngles[0] + b->mAnimAngles[0], bb = b->mAngles[1] + b->mAnimAngles[1],
        c = b->mAngles[2] + b->mAnimAngles[2];
  for (const char *o = kPoseOrders[b->mPoseWord & 7]; *o; o++) {
    if (*o == 'y' && a != 0)
      gfMatRotateY44(&m, a);
    else if (*o == 'z' && bb != 0)
      gfMatRotateZ44(&m, bb);
    else if (*o == 'x' && c != 0)
      gfMatRotateX44(&m, c);
  }
  if (gbMotPosing && !mbRigid && !(b->mFlags & MBF_RIGID))
    gfMatInverse44(&m, &b->mInvModelMatrix);
  if (gbMotWorldMatrices)
    gfMatMul44(&gMotObjectMatrix, &m, &b->mWorldMatrix);
  // The load made the links a tree of bounded depth.
  for (int i = 0; i < b->mChildren.Num(); i++)
    mfPoseBone(b->mChildren[i], &m);
}

// One bone's hide flag, skin index and current effector from the control
// byte c: bit 7 hides, bit 6 shows, the low five bits pick the skin.
static void sSetBoneSkin(SMotionBone *b, int c, SEffector *skinEf)
{
  if (c & 0x80)
    b->mFlags |= MBF_HIDDEN;
  else if (c & 0x40)
    b->mFlags &= ~MBF_HIDDEN;
  b->mSkinIndex = c & 0x1f;
  if (b->mEffectors.Num() && b->mSkinIndex < b->mEffectors.Num())
    b->mpCurEffector = b->mEffectors[b->mSkinIndex];
  else {
    b->mSkinIndex = 0;
    b->mpCurEffector = skinEf;
  }
}

void CRModelMotion::mfSetSkins(const void *, const CCObject *object)
{
  if (!mpDefaultEf)
    mpDefaultEf = gpModelDefaultEf;
  int s = object->mSkinNum;
  if (s >= 1 && s <= 254 && mpDefaultEf && mpDefaultEf != gpModelDefaultEf) {
    char name[80];
    snprintf(name, sizeof(name), "%.63s_%d", mpDefaultEf->mName, s);
    mpSkinEf = gfMotEfForName(name, EEF_Mesh);
  } else
    mpSkinEf = mpDefaultEf;
  int whole = object->mModelState;
  // The object has control bytes for eight groups; later groups follow the
  // whole-model byte alone.
  for (int g = 0; g < mGroups.Num(); g++) {
    int c = (g < 8 ? object->mGroupState[g] : 0) + whole;
    const TArray<int> &bones = mGroups[g]->mBones;
    for (int k = 0; k < bones.Num(); k++)
      if (bones[k] < mBones.Num())
        sSetBoneSkin(mBones[bones[k]], c, mpSkinEf);
  }
  // A bone in any group carries a group index.
  for (int i = 0; i < mBones.Num(); i++)
    if (mBones[i]->mGroupIndex < 0)
      sSetBoneSkin(mBones[i], whole, mpSkinEf);
}
