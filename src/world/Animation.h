// Animation sets of the motion models: actions with their parameters and per
// bone key tracks, read from compiled animations (".dma") or compiled from
// animation scripts (".dms"), and shared between models through one
// registry by name. Also the animation state records the host keeps in its
// objects.
#pragma once

#include <cstdint>

#include "HostMemory.h"
#include "TArray.h"

class CRModelMotion;
struct SMotionBone;

// SAnimKey flags.
enum
{
  AKF_SKIN = 0xff,      // effector number of the bone
  AKF_SPLINE = 0x100,
  AKF_SMOOTH = 0x200,
  AKF_PRESENT = 0x400,
  AKF_HIDDEN = 0x800,
};

enum
{
  ANIM_ACTION_NAME_SIZE = 32,
  ANIM_PARAM_NAME_SIZE = 16,
  ANIM_NAME_SIZE = 256,
  // Highest frame number a key may carry; a larger one would only make the
  // track grow to the frame.
  ANIM_MAX_FRAME = 32767,
};

struct SAnimKey
{
  int mFrame;
  float mAngles[3];   // (-RotX, RotY, -RotZ)
  float mTrans[3];    // (-TransZ, -TransX, TransY) x scale
  uint32_t mFlags;    // AKF_
};

struct SBoneTrack : CHostAllocated
{
  int mBone = 0;
  // Run-time values of playback.
  int mCurKeyIndex = 0;
  SAnimKey *mpCurKey = nullptr;
  SAnimKey *mpNextKey = nullptr;
  float mCurKeyTime = 0;
  float mNextKeyTime = 0;
  TArray<SAnimKey> mKeys; // indexed by frame number
};

enum { APT_Float = 0, APT_Int = 1, APT_Text = 2 };

union UAnimValue
{
  float mFloat;
  int32_t mInt;
  char *mpText; // own buffer
};

struct SAnimParam
{
  char mName[ANIM_PARAM_NAME_SIZE];
  char mWord2[ANIM_PARAM_NAME_SIZE]; // not read by the package
  int mType;                         // APT_; records from a ".dma" leave it 0
  UAnimValue mValue;                 // set from the default when the action opens
  UAnimValue mDefault;
  int mbOwnText;                     // mDefault.mpText is this parameter's
};

struct SAnimAction : CHostAllocated
{
  int mIndex = 0;
  char mName[ANIM_ACTION_NAME_SIZE] = {}; // at most 31 characters kept
  int mFlags = 0;
  TArray<SAnimParam> mParams;
  TArray<SBoneTrack *> mTracks; // by bone index; null for a bone without one

  ~SAnimAction();
  SBoneTrack *mfTrackFor(int bone);
};

struct SAnimState;
struct SAnimLayer;

class CMAnimation : public CHostAllocated
{
public:
  TArray<SAnimAction *> mActions;
  SAnimState *mpCurState = nullptr;
  float mTime = 0;
  SAnimLayer *mpCurLayer = nullptr;
  int mNumLayers = 0;
  void *mpCallbackObject = nullptr;
  float mRefreshTime = 0;
  CRModelMotion *mpModel = nullptr;
  float mScale = 1.0f;
  char mName[ANIM_NAME_SIZE] = {};
  int mRegIndex = 0;
  int mbLoaded = 0;

  CMAnimation() = default;
  ~CMAnimation();
  CMAnimation(const CMAnimation &) = delete;
  CMAnimation &operator=(const CMAnimation &) = delete;

  // Reads a compiled animation; 1 when read, 0 otherwise.
  int mfReadCompiled(const char *path);
  // 1 at the end of the text or at ".EndScript", 0 on a version mismatch.
  int mfCompileScript(char *text);

  void mfShrink();

private:
  bool mfBuildCompiled(const char *path, const struct SDmaMembers &m);
  void mfCompileAction(char *name, char *body);
  void mfCompileInput(SAnimAction *action, char *body);
  void mfCompileBone(SAnimAction *action, char *name, char *body);
  void mfCompileAliases(char *body);
  bool mfCompileGroup(char *body);
};

// The registry: sets by name (case ignored), owned.
extern TArray<CMAnimation *> gAnimations;
// The set of that name, made (empty, registered) when missing.
CMAnimation *gfAnimForName(const char *name);
// Removes the set at index from the registry (the ones after it move down
// and are renumbered) and destroys it.
void gfAnimRemove(int index);
// Destroys every set and frees the registry.
void gfAnimClearAll();

// Adds one key to a track by the insertion rule; false for a duplicate or a
// frame out of range (reported at the given level).
bool gfAnimInsertKey(SBoneTrack *track, const SAnimKey &key, const char *boneName, int level);
// Fills the gaps of a finished track and appends the end marker.
void gfAnimFinishTrack(SBoneTrack *track);
// "Leg", "Hand", "Head", "Body" to EDamageGroupType.
int gfDamageGroupType(const char *text);

// ---- the host's animation state (kept in its objects, read and written in
// place: pointers are the host's own width)

struct SAnimEvent
{
  int mFirstKey;
  int mLastKey; // inclusive
  void (*mpfnMove)(void *object, float *delta);
  void (*mpfnEvent)(void *object);
};

struct SAnimLayer
{
  int mAction;      // action index + 1; 0 = empty
  int mCurFrame;
  int mNextFrame;
  uint32_t mFlags;
  int mStartFrame;
  int mEndFrame;
  int mLoopStart;
  int mLoopEnd;
  float mFrameTime;
  float mStartTime;
  float mKeyTime;
  float mNextKeyTime;
  float mTime;
  SAnimEvent *mpEvents;
  void (*mpfnEnd)(void *object);
  int mBlendMode;
};

struct SBoneNudge
{
  int mUnused;
  int mBone;
  float mAngles[3]; // degrees
};

enum { ANIM_LAYERS = 4, ANIM_NUDGES = 8 };

struct SAnimState
{
  int mUnused;
  uint32_t mFlags;  // union of the layers' flags
  float mRootPos[3];
  SAnimLayer mLayers[ANIM_LAYERS];
  SBoneNudge mNudges[ANIM_NUDGES];
};
