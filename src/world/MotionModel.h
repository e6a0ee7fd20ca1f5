// Skeletal motion models (".dmd"): the bones with their meshes, joints and
// shared points, their aliases and damage groups, and the model class that
// loads and prepares them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "HostMemory.h"
#include "Maths.h"
#include "Model.h"
#include "TArray.h"

struct SEffector;
class CMAnimation;
class CREMotionMesh;
class CREMotionMeshCmd;

enum
{
  MOT_MAX_BONES = 64,          // bones culled, drawn and skinned
  MOT_MAX_JOINTS = 1024,       // one warning byte per joint
  MOT_MAX_SLOTS = 65536,       // output vertices of one bone
  MOT_BONE_NAME_SIZE = 64,
};

// SMotionBone flags.
enum
{
  MBF_NOBOX = 0x1,   // left out of the model's bounding box
  MBF_HIDDEN = 0x10,
  MBF_RIGID = 0x20,  // no joint or shared-point blending
};

enum EDamageGroupType { EDG_None = -1, EDG_Body = 0, EDG_Hand = 1, EDG_Leg = 2, EDG_Head = 3 };

struct SMotionVertex
{
  SVector3 mPos;
  SVector3 mNormal;
  int mbEdge;  // bit 5 of the file flags
  int mUnused;
};

struct SMotionFace
{
  int16_t mVerts[3]; // model-wide
  int16_t mTCs[3];
};

struct SMotionBone;

struct SBoneLink : CHostAllocated
{
  SMotionBone *mpBone;
  int mUnused; // always -1
};

struct SJointWeight
{
  float mWeight;
  int mVertex; // relative to the first vertex of the bone that owns the list
};

struct SJointBlend
{
  int mbChild;    // this bone is the child side of the joint
  int mOther;     // the other bone's index
  int mCount;
  SJointWeight *mpWeights; // mCount pairs, owned
};

struct SDependWeld
{
  int mOthers;       // bones sharing the point besides this one
  int mVertex;       // own vertex, bone-relative
  int mBones[3];
  int mVertices[3];  // bone-relative to each other bone
};

struct SMotionBone : CHostAllocated
{
  int mIndex = 0;
  char mName[MOT_BONE_NAME_SIZE] = {};
  float mBox[6] = {};     // minimum x, y, z, maximum x, y, z, bone space
  float mRadius = 0;
  SVector3 mCenter = {0, 0, 0};
  SMatrix44 mModelMatrix = {};
  SMatrix44 mInvModelMatrix = {};
  SMatrix44 mWorldMatrix = {};
  SVector3 mAnimTrans = {0, 0, 0};
  SVector3 mAnimAngles = {0, 0, 0};
  int16_t mAliasIndex = -1;
  int16_t mGroupIndex = -1;
  SMatrix44 mRestMatrix = {};
  SVector3 mTrans = {0, 0, 0};
  SVector3 mAngles = {0, 0, 0}; // degrees
  float mRest34[12] = {};       // translation, then rows 0-2
  uint32_t mPoseWord = 0;       // bits 0-2 rotation order, bit 3 translation
  uint32_t mFlags = 0;          // MBF_
  int mFirstVertex = 0;
  int mNumVertices = 0;
  TArray<SMotionFace> mFaces;
  TArray<SBoneLink *> mParents;
  TArray<SBoneLink *> mChildren;
  int mSkinIndex = 0;
  SEffector *mpCurEffector = nullptr;
  TArray<SEffector *> mEffectors;
  TArray<int16_t> mCommands;
  int mVisible = 0;
  int mNumCmdVerts = 0;
  CREMotionMeshCmd *mpCmdElement = nullptr;
  CREMotionMesh *mpElement = nullptr;
  TArray<int> mIndices;
  TArray<int> mSlots; // vertex (low 16 bits) | texture coordinate << 16
  TArray<SJointBlend> mJointBlends;
  TArray<SDependWeld> mWelds;
  int mFogNum = 0;
  int mAnimStamp = 0; // the layer of a full pose that posed the bone last

  SMotionBone();
  ~SMotionBone();
  SMotionBone(const SMotionBone &) = delete;
  SMotionBone &operator=(const SMotionBone &) = delete;

  // Index of the first own effector of that name (case ignored), else -1.
  int mfFindEffector(const char *name) const;
};

// Load time only.
struct SMotionJoint : CHostAllocated
{
  int mUnused[3] = {};
  int mBoneA = 0, mBoneB = 0;
  TArray<SJointWeight> mListA, mListB;
  uint32_t mFlagsA = 0, mFlagsB = 0;
};

struct SMotionDepend
{
  int16_t mVertex[4];
  uint8_t mBone[4];
  int16_t mNum;
};

struct SMotionAlias
{
  char mName[64];
  int mBone;
};

struct SDamageGroup : CHostAllocated
{
  char mName[64] = {};
  TArray<int> mBones;
  float mDamage = 0;   // "TakeDamage"
  int mType = EDG_None;
};

class CCObject;
struct SAnimState;
struct SAnimEvent;
struct STraceResult;

// ---- records the host passes to the model interface (its own; only these
// fields are read or written)

// Damage groups the host's damage record has room for: entry 15 would
// overlap the level bytes.
enum { MOT_MAX_DAMAGE_GROUPS = 15 };

struct SMotDamageRecord
{
  uint8_t mHost0[520];
  struct
  {
    float mDamage; // accumulated
    uint8_t mHost4[16];
  } mGroups[MOT_MAX_DAMAGE_GROUPS]; // 520
  uint8_t mLevels[MOT_MAX_DAMAGE_GROUPS]; // 820: 0, 1 or 2
};

struct SMotTraceRequest
{
  uint8_t mHost0[24];
  float *mpMins;   // 24: the traced box
  float *mpMaxs;   // 28
  uint8_t mHost32[124];
  float *mpStart;  // 156: world space
  float *mpEnd;    // 160
};

struct SMotTraceEntity
{
  uint8_t mHost0[28];
  float mOrigin[3]; // 28
  uint8_t mHost40[52];
  float mAngles[3]; // 92: pitch, yaw, roll, degrees
};

class CRModelMotion : public CModelLod
{
public:
  TArray<SMotionVertex> mVerts;
  TArray<float> mTexCoords; // s, t pairs
  TArray<SMotionBone *> mBones;
  TArray<SMotionJoint *> mJoints;
  TArray<SMotionDepend> mDepends;
  SBoneLink *mpRoot;
  float mScale;
  int mbRigid;
  int mbNoGeometry;
  CMAnimation *mpAnimation; // the animation registry owns it
  SEffector *mpDefaultEf;
  SEffector *mpSkinEf;
  TArray<SMotionAlias> mAliases;
  TArray<SDamageGroup *> mGroups;
  // Bones past the 64th: still posed through the links, never drawn; owned
  // here so that they go with the model.
  TArray<SMotionBone *> mExtraBones;

  CRModelMotion();
  ~CRModelMotion() override;

  // slot 1: reads and checks the members of gCurResFile, then prepares.
  void mfLoadModel() override;

  // False (and everything freed) when the file's records do not hold up.
  bool mfPostLoad();
  void mfLoadDefaultEffector();
  void mfOptimize();
  bool mfBuildMeshes();
  void mfBuildBoneJoints(int index, SMotionBone *bone, uint8_t *warnings);
  // The animation list file beside the model (animation files and scripts).
  void mfLoadScript();

  // ---- the host's interface (slots 4-25)
  int mfStartAction(SAnimState *state, const char *action, int startFlags, int startFrame, int endFrame,
                    int loopStart, int loopEnd, SAnimEvent *events, void *endCallback, float time,
                    int layer) override;
  int mfAnimate(SAnimState *state, void *callback, float time) override;
  int mfAnimateTimed(SAnimState *state, void *callback, float time) override;
  int mfStopAction(SAnimState *state, int layerMask) override;
  int mfSetActionParam(SAnimState *state, int layerMask, const char *param, void *value) override;
  int mfGetAliasMatrix(SAnimState *state, const char *alias, float *matrix) override;
  int mfApplyPose(SAnimState *state, int flag) override;
  int mfApplyFullPose(SAnimState *state, int flag, float time) override;
  int mfRefreshLayers(SAnimState *state, float time) override;
  int mfGetBoneTransform(SAnimState *state, STraceResult *out, void *request, void *entity) override;
  float mfGetDamageScale(int bone) override;
  int mfAddDamageAll(void *damage, float amount, float minimum, float maximum) override;
  int mfAddBoneDamage(void *damage, float amount, int bone, float minimum, float maximum) override;
  int mfGetBoneGroup(int bone) override;
  int mfGetGroupValue(int bone) override;
  void mfGetAliasPos(float *out, const char *alias, CCObject *object) override;
  int mfGetNumBones() override;
  int mfGetNumDamageGroups() override;
  int mfGetBoneByAlias(const char *alias) override;
  void mfGetBoneVectors(int bone, float *mins, float *maxs) override;
  int mfGetBoneFlag(int bone) override;

  // ---- the object pass (slot 2) for gCurObject
  void mfOcclude() override;
  // Poses with this (base) model, draws with lod's geometry.
  void mfOccludeLod(CRModelMotion *lod);
  // Bit 0: a mesh bone is visible; bit 1: a client-effect bone is.
  int mfCullBones(const SVector3 &origin);
  void mfAddBoneObjects(CRModelMotion *lod);
  void mfAddBoneItem(SMotionBone *bone, int object, SMotionBone *lodBone);

  // Status page 4 of the overlay.
  static void mfPrintStatus();

  // The animation set made ready for this model; null without actions.
  CMAnimation *mfActiveSet();
  // The bone the alias names (case ignored), -1 for an empty or unknown one.
  int mfAliasBone(const char *alias) const;
  // The group of a valid bone, null for none.
  SDamageGroup *mfBoneGroup(int bone) const;

  // The first bone whose name, cut before its first '+' or '-', equals name
  // (case ignored).
  SMotionBone *mfFindBone(const char *name) const;
  int mfFindBoneIndex(const char *name) const;

  // Poses link's bone and its subtree under parent (bone to model).
  void mfPoseBone(SBoneLink *link, const SMatrix44 *parent);
  // Hide flags, skin indices and current effectors of every bone for the
  // object; state is not read.
  void mfSetSkins(const void *state, const CCObject *object);

  // Bone i of the file: one of the first 64, or one kept past the cut; null
  // for any other index.
  SMotionBone *mfAnyBone(int i) const
  {
    if (i >= 0 && i < mBones.Num())
      return mBones[i];
    int extra = i - MOT_MAX_BONES;
    return extra >= 0 && extra < mExtraBones.Num() ? mExtraBones[extra] : nullptr;
  }

  // Frees everything the load built; the model is empty again.
  void mfFreeData();

private:
  bool mfLoadBones();
  void mfLinkBones();
  bool mfLoadJoints();
  bool mfBuildBoneSlots(SMotionBone *bone, int renderType, struct SSlotScratch *scratch);
  void mfCutBones();
  void mfCapBlendedBones();
  void mfOccludeAttached(CCObject *object);
  void mfApplyScale();
  void mfRestPose();
};

// ---- helpers shared by the motion-model files

// Log lines go through gfHostLog.
#include "HostCalls.h"
// Copies a name field of inSize bytes that may lack its terminator.
void gfMotCopyName(char *out, size_t size, const char *in, size_t inSize);
// The renderer's effector of that name and kind (lightmap -1, flags 0).
SEffector *gfMotEfForName(const char *name, int kind);

// Fields of the model and animation files, little-endian and used as stored;
// the buffers may be unaligned.
inline int16_t gfMotRd16(const uint8_t *p)
{
  int16_t v;
  memcpy(&v, p, 2);
  return v;
}
inline int32_t gfMotRd32(const uint8_t *p)
{
  int32_t v;
  memcpy(&v, p, 4);
  return v;
}
inline float gfMotRdF(const uint8_t *p)
{
  float v;
  memcpy(&v, p, 4);
  return v;
}
// The run first .. first + count - 1 lies in 0 .. total - 1.
inline bool gfMotRange(int64_t first, int64_t count, int64_t total)
{
  return first >= 0 && count >= 0 && first + count <= total;
}

// ---- skeleton helpers (bone posing, matrices in the motion-model convention)

// Read by bone posing: inverse model matrices and world matrices wanted.
extern int gbMotPosing;
extern int gbMotWorldMatrices;
// The current model-to-world matrix.
extern SMatrix44 gMotObjectMatrix;

// gMotObjectMatrix := T(origin), then the rotations of the angles (pitch
// about Y, yaw about Z, roll about X) that are not 0.
void gfMotObjectMatrix(const float *origin, const float *angles);

// 1 while a carried model is passed with its carrier's bone.
extern int gbMotAttached;
// The view model's offset, moved by keys when r_Custom_Offs_Viewmodel is set.
extern SVector3 gViewModelOffset;
// A new frame for the pass: no bone objects, counters at 0 (the pass also
// does this itself when the frame number moves).
void gfMotResetFrame();

void gfMatIdentity44(SMatrix44 *m);
// M := T(v) . M
void gfMatTranslate44(SMatrix44 *m, const SVector3 &v);
// M := R . M, degrees.
void gfMatRotateX44(SMatrix44 *m, float degrees);
void gfMatRotateY44(SMatrix44 *m, float degrees);
void gfMatRotateZ44(SMatrix44 *m, float degrees);
// Elements 12-14, then 0-2, 4-6, 8-10.
void gfMat44To34(const SMatrix44 *m, float *out);
// File axes to engine axes: (x, y, z) -> (-z, -x, y).
void gfMotionSwapAxes(SVector3 *v);
// (x, y, z) -> (-x, y, -z).
void gfMotionSwapAngles(SVector3 *v);
// Per axis, minimum and maximum swapped when the minimum is larger.
void gfMotionSortBox(float *box);
