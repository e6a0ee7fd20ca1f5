// CCObject: the render record of one placed thing (a model instance, a spray,
// a tree, a flare). The host fills these for its entities and reads them back,
// so the record is 1024 bytes with its fields at fixed offsets on the host's
// 32-bit target; bytes no field covers belong to the host.
#pragma once

#include <cstdint>

#include "AnimState.h"
#include "Maths.h"

struct SEffector;
class CREBase;

// CCObject::mFlags bits.
enum
{
  COF_CAMERA_PORTAL = 0x20,
  COF_SUN = 0x40,
  COF_EYE_RELATIVE = 0x80,
  COF_VIEW_MODEL = 0x800,
  COF_ATTACHED_MODEL = 0x1000,
  COF_NO_SKY_PASS = 0x2000,
  COF_ATTACHED_FLASH = 0x4000,
  COF_CLIENT_EFFECT = 0x8000000,
};

// CCObject::mKind values of world-effect objects.
enum { COK_FLARE = 128, COK_TREE_TERRAIN = 512 };

class CCObject
{
public:
  uint8_t mHost0[4];
  float mBeamStart[3];          // 4
  uint8_t mHost16[16];
  int mFlags;                   // 32
  uint8_t mColor[4];            // 36: R, G, B, A
  uint8_t mHost40[12];
  union {                       // 52: the spray or texture sequence has run out
    int mbFinished;
    int mbSeqDone;
  };
  uint8_t mHost56[84];
  uint8_t mGroupState[8];       // 140
  uint8_t mModel;               // 148: index into gModels, 0 = none
  uint8_t mHost149;
  uint8_t mSkinNum;             // 150
  uint8_t mModelState;          // 151
  uint8_t mHost152[4];
  uint8_t mLightStyle;          // 156
  uint8_t mHost157[3];
  // A camera portal's view (flag COF_CAMERA_PORTAL): its eye, its angles
  // (pitch, yaw, roll in degrees) and its turn in degrees per second.
  SVector3 mCameraOrigin;       // 160
  SVector3 mCameraAngles;       // 172
  int mCameraRotSpeed;          // 184
  uint8_t mHost188[164];
  SVector3 mOrigin;             // 352
  SMatrix33 mAxes;              // 364: three rows
  float mAngles[3];             // 400: pitch, yaw, roll
  SAnimState mAnimState;        // 412: the skeletal animation state
  int mKind;                    // 848
  SEffector *mpEffector;        // 852
  CREBase *mpElement;           // 856
  float mStartTime;             // 860
  uint8_t mHost864[82];
  uint8_t mAttachBone;          // 946
  uint8_t mAttachModel;         // 947
  uint8_t mHost948[4];
  CCObject *mpOwner;            // 952
  int mNumEmitted;              // 956
  uint8_t mHost960[32];
  SVector3 mLightDir;           // 992: sampled light direction of this frame
  SVector3 mObjLightDir;        // 1004: the same in the object's axes
  int mLightFrame;              // 1016: frame of the last light sample
  CCObject *mpLightFrom;        // 1020: lit like that object
};

struct SWorldSurface;

// A zero-filled object for a world-effect surface (host tag "new CCObject"):
// origin at the surface record's centre (words 16-18), identity axes, the
// kind and element given; stored in the surface's mpObject, which the level
// frees. Null when the host has no room.
CCObject *gfNewWorldEffectObject(SWorldSurface *surface, const void *record, int kind, CREBase *element);

// The world-effect step of trees and terrain: an object that draws through
// the effector's shared client effect, which is returned as the surface's
// element (such elements carry REF_SHARED, so the level does not delete them).
CREBase *gfAddSharedWorldEffect(SEffector *ef, SWorldSurface *surface, const void *record);
