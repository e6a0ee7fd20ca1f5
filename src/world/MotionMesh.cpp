// Motion mesh elements: a bone's geometry in the space of its bone object.
#include "MotionMesh.h"

CREMotionMesh::CREMotionMesh(int bone) : mBone((int16_t)bone)
{
  mType = ERE_MotionMesh;
  mFlags = REF_OBJECT_SPACE;
}

CREMotionMeshCmd::CREMotionMeshCmd(int bone) : mBone((int16_t)bone)
{
  mType = ERE_MotionMesh;
  mFlags = REF_OBJECT_SPACE;
}
