// The animation state a host object carries for its skeletal model: four
// layers, each playing one action over a range of key frames, and the bone
// nudges the host writes. The host owns these records and the package reads
// and writes them in place, so they keep the host's field order (pointers are
// the host's own width).
#pragma once

#include <cstdint>

// SAnimLayer flags: the host's start flags and the run-time bits.
enum : uint32_t
{
  ALF_ONCE = 0x1,        // start: not when the action already plays
  ALF_SINGLE = 0x2,      // start: empty the action's other layers
  ALF_LOOP = 0x4,
  ALF_PLAYING = 0x8,
  ALF_AVERAGE = 0x10,    // start: blend modes requested
  ALF_ADD = 0x20,
  ALF_FROM_POSE = 0x40,
  ALF_INTO_START = 0x80,
  ALF_BLEND_BITS = 0xf0,
  ALF_HOST_BITS = 0x0FFFFF00, // host bits the combined flags report
  ALF_IDLE = 0x8000000,       // combined flags: a layer without host bits
  ALF_ENDED = 0x10000000,     // the end callback ran
  ALF_REVERSE = 0x20000000,
  ALF_STARTED = 0x40000000,
  ALF_CHANGED = 0x80000000,   // a callback rewrote the layer
};

// SAnimLayer blend modes.
enum { ABM_Replace = 0, ABM_Add = 1, ABM_Average = 5, ABM_IntoStart = 6, ABM_FromPose = 7 };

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
