// Animation sets of the motion models: actions with their parameters and per
// bone key tracks, read from compiled animations (".dma") or compiled from
// animation scripts (".dms"), and shared between models through one
// registry by name. Also the animation state records the host keeps in its
// objects.
#pragma once

#include <cstdint>

#include "AnimState.h"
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
  // The track that times the action: its first one (null when it has none).
  SBoneTrack *mfTimingTrack() const;
};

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

  // ---- playback over the current state (mpCurState), one layer at a time

  // Opens the action of that name (case ignored) in the layer the start
  // flags and the 1-based layer number choose (0: let the flags choose);
  // null when it cannot start.
  SAnimLayer *mfOpenAction(const char *name, int flags, int layer);
  // Starts the layer at time unless it already plays; 1.
  int mfFirstStep(float *rootPos, SAnimLayer *layer, float time);
  // Advances every layer to time, firing events and end callbacks with the
  // object; the number of layers advanced.
  int mfUpdate(float time, void *object, float *rootPos);
  // The state's combined flags and the layers' pose time; the number of
  // playing layers.
  int mfRefreshLayers(SAnimState *state, float time);
  // Poses the bones of the model from the layers; 1.
  int mfApplyPose(SAnimState *state, int flag);
  int mfFullPose(SAnimState *state, int flag, float time);
  void mfStopAll();
  // The layer's action takes the value for its parameter of that name.
  int mfParseParam(const char *name, const void *value, SAnimLayer *layer);

  // The layer's action, null for an empty layer or an unknown index.
  SAnimAction *mfLayerAction(const SAnimLayer *layer) const;

  int mbTimed = 0; // an update whose event callbacks get the layer's age

private:
  void mfOpenStartKey(SBoneTrack *timing, float *rootPos);
  int mfAdvance(SBoneTrack *timing, float time, float *rootPos);
  int mfFire(int key, float *rootPos);
  void mfPoseLayer(SAnimLayer *layer, SAnimAction *action, int stamp);
  void mfInterpolate(SBoneTrack *track, SMotionBone *bone, const SAnimLayer *layer, int mode);
  SMotionBone *mfBone(int index) const;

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
