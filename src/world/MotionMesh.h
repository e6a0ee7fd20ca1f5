// The render elements of a motion model's bones: one per drawable bone,
// drawn from its index list (CREMotionMesh) or its render commands
// (CREMotionMeshCmd), in the bone's own space.
#pragma once

#include <cstdint>

#include "RendElement.h"

class CREMotionMesh : public CREBase
{
public:
  int16_t mBone;

  explicit CREMotionMesh(int bone);
};

class CREMotionMeshCmd : public CREBase
{
public:
  int16_t mBone;

  explicit CREMotionMeshCmd(int bone);
};
