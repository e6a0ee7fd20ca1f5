// The render elements of a motion model's bones: one per drawable bone,
// drawn from its index list (CREMotionMesh) or its render commands
// (CREMotionMeshCmd), in the bone's own space; the bone objects that carry
// each bone's transform, and the skinning that blends a bone's vertices with
// its neighbours.
#pragma once

#include <cstdint>

#include "CObject.h"
#include "RendElement.h"

class CRModelMotion;
struct SMotionBone;
struct SMotionVertex;

enum
{
  MOT_MAX_SKIN_VERTS = 1024,   // vertices of one blended bone
  MOT_MAX_BONE_OBJECTS = 512,  // bone objects of one frame
};

class CREMotionMesh : public CREBase
{
public:
  int16_t mBone;

  explicit CREMotionMesh(int bone);
  void mfPrepare() override;
};

class CREMotionMeshCmd : public CREBase
{
public:
  int16_t mBone;

  explicit CREMotionMeshCmd(int bone);
  void mfPrepare() override;
};

// One bone's render object: the object record the item walk makes current,
// then where the model instance's records start, the bone, and the bone's
// model and inverse model matrices (translation, then rows 0-2).
struct SBoneObject
{
  CCObject mObject;
  int mFirst;
  int mBone;
  int mUnused;
  float mModel34[12];
  float mInvModel34[12];
};

extern SBoneObject gBoneObjects[MOT_MAX_BONE_OBJECTS];
extern int gNumBoneObjects;
// The bone object whose record that is, null for any other object.
SBoneObject *gfBoneObjectOf(CCObject *object);

// The status page's counters, zeroed every frame.
struct SMotStats
{
  int mIndices, mVerts, mBones, mModels, mOccluded;
};
extern SMotStats gMotStats;

// The last skinned bone's vertices.
extern SMotionVertex gMotionScratch[MOT_MAX_SKIN_VERTS];
// The bone's vertices blended for the current bone object (gCurObject);
// the model's own vertices when the object is no bone object.
const SMotionVertex *gfMotionSkin(CRModelMotion *model, SMotionBone *bone);
