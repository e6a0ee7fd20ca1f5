// Writers of motion models (".dmd" packs), compiled animations (".dma"
// packs) and animation scripts (".dms" text), from plain descriptions in the
// file's own axes; and the small jointed figure that tests and the sample
// data share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ImageWriters.h"
#include "PackWriter.h"

void gfSet16(std::vector<uint8_t> &out, size_t at, uint32_t v);
void gfSetFloat(std::vector<uint8_t> &out, size_t at, float v);

struct SDmdVertex
{
  float mPos[3];
  float mNormal[3];
  uint32_t mFlags; // bit 5: edge vertex
};

struct SDmdBone
{
  std::string mName;
  float mPivot[3] = {0, 0, 0};
  float mBox[6] = {-1, -1, -1, 2, 2, 2};
  uint32_t mFlags = 0;
  int mFaceCount = 0, mFirstFace = 0, mParentCount = 0, mFirstParent = 0, mChildCount = 0, mFirstChild = 0;
  int mFirstVert = 0, mVertCount = 0, mCmdCount = 0, mFirstCmd = 0;
  uint32_t mPoseWord = 9;
  float mMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  int mEfCount = 0, mFirstEf = 0;
};

struct SDmdFace
{
  int16_t mVerts[3];
  int16_t mTCs[3];
};

struct SDmdWeight
{
  int16_t mVertex;
  float mWeight;
};

struct SDmdJoint
{
  uint8_t mBoneA, mBoneB;
  int16_t mFirstA, mFirstB, mCountA, mCountB;
  uint32_t mFlagsA, mFlagsB;
};

struct SDmdDepend
{
  int16_t mNum;
  int16_t mVertex[4];
  uint8_t mBone[4];
};

// A motion model as its members hold it; the header's counts are the
// vectors' sizes.
struct SDmdModel
{
  int mHeaderSize = 164;   // 164 or 168
  int mBoneLayout = 284;   // 284, or 292 / 324 with a 168-byte header
  int32_t mFormat = 1;
  std::string mEffector;
  int16_t mRoot = 0;
  float mScale = 0;
  std::vector<SDmdVertex> mVerts;
  std::vector<float> mTexCoords; // s, t pairs
  std::vector<SDmdBone> mBones;
  std::vector<uint8_t> mBoneEffectors;
  std::vector<std::string> mEffectorNames;
  std::vector<SDmdFace> mFaces;
  std::vector<int16_t> mChilds, mParents;
  std::vector<SDmdWeight> mWeights;
  std::vector<SDmdJoint> mJoints;
  std::vector<int16_t> mCmds;
  std::vector<SDmdDepend> mDepends;
};

// Members in the reader's order; empty ones are left out of the pack.
std::vector<SPackMember> gfDmdMembers(const SDmdModel &model);
std::vector<uint8_t> gfBuildDmd(const SDmdModel &model);

struct SAnimKeyDesc
{
  int16_t mFrame;
  uint32_t mFlags; // skin in bits 0-7, 0x100 spline, 0x200 smooth, 0x800 hidden
  float mRot[3];   // RotX, RotY, RotZ
  float mTrans[3]; // TransX, TransY, TransZ
};

struct SAnimTrackDesc
{
  std::string mBone;
  std::vector<SAnimKeyDesc> mKeys;
};

struct SAnimParamDesc
{
  std::string mName;
  int mType; // 0 float, 1 integer, 2 text
  float mFloat;
  int32_t mInt;
  std::string mText;
};

struct SAnimActionDesc
{
  std::string mName;
  std::vector<SAnimParamDesc> mParams;
  std::vector<SAnimTrackDesc> mTracks;
};

struct SAnimAliasDesc
{
  std::string mAlias, mBone;
};

struct SAnimGroupDesc
{
  std::string mName;
  std::vector<std::string> mBones;
  float mDamage;
  std::string mType;
};

struct SAnimSetDesc
{
  std::vector<SAnimActionDesc> mActions;
  std::vector<SAnimAliasDesc> mAliases;
  std::vector<SAnimGroupDesc> mGroups;
};

// ".dma" members in the reader's order (bone names in order of first use).
std::vector<SPackMember> gfDmaMembers(const SAnimSetDesc &set);
std::vector<uint8_t> gfBuildDma(const SAnimSetDesc &set);
// The same content as an animation script: every key frame states all six
// values, so that it compiles to what the ".dma" reads.
std::string gfDmsText(const SAnimSetDesc &set);

// The figure: five bones (pelvis, torso, head, leg, hat), a joint between
// pelvis and leg, a point shared by torso and head, two skins on the torso.
SDmdModel gfFigureModel();
// Its two actions ("Idle", "Walk").
SAnimSetDesc gfFigureAnimations();
// Its aliases and damage groups (the list file's FileAlias entry).
SAnimSetDesc gfFigureAliases();
// Writes "<dir>/<name>.dmd", ".txt", the animations as ".dma" (or ".dms"
// when script is true) and "<name>_alias.dms"; false when a write failed.
// A scale other than 0 goes into the model's header (its vertices and bones
// are scaled at load).
bool gfWriteFigure(const std::string &dir, const std::string &name, bool script, float scale = 0);

// The sample level's walking figure: a jointed body of thirteen boxes
// (pelvis, torso, head, upper and lower arms, thighs, shins and feet, each
// box twelve faces in its bone's space), rigid, skinned with a texture of
// its own. It stands on its origin, kBodyHeight file units tall at rest,
// facing the engine's +x.
extern const float kBodyHeight;
SDmdModel gfBodyModel(const std::string &skin);
// Its one action "Walk": a stride of arms and legs in a loop of eight frames.
SAnimSetDesc gfBodyAnimations();
// The skin, 128 x 128: tiles of shirt, trousers, skin, face, hair, shoes
// and belt, each with its own pattern.
SPicture gfBodySkin();
// The tile of the skin each part of the body shows (column, row of 32 x 32
// pixel tiles), for checks that look for its colours.
enum EBodyTile { BT_Shirt, BT_Trousers, BT_Skin, BT_Face, BT_Hair, BT_Shoe, BT_Belt, BT_Count };
// Writes the body as "<dir>/<name>.dmd" with its list and ".dma" (".dms"
// when script is true) animations, and its skin as "<textures>/<skin>.tga"
// (skin "figure/skin": the effector of that name finds the texture there).
bool gfWriteBody(const std::string &dir, const std::string &textures, const std::string &name, bool script,
                 float scale);
