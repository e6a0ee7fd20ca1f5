// Writer of mesh models (".dmm" packs): the header, texture coordinates,
// triangles, frames of packed vertices and skin names, from a plain
// description; and the small pyramid that tests and the sample data share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ImageWriters.h"
#include "PackWriter.h"

struct SDmmFrame
{
  float mScale[3] = {1, 1, 1};
  float mTranslate[3] = {0, 0, 0};
  std::string mName;          // at most 15 characters are kept
  std::vector<uint8_t> mVerts; // x, y, z and one unused byte a vertex
};

struct SDmmTri
{
  int16_t mVerts[3];
  int16_t mSt[3];
};

// The header's counts are the vectors' sizes (vertices: the first frame's).
struct SDmmModel
{
  int32_t mIdent = 0x4D4D4449; // "IDMM", not checked by the reader
  int32_t mVersion = 8;
  int32_t mSkinWidth = 64, mSkinHeight = 64;
  std::vector<int16_t> mSt; // s, t pairs in texels
  std::vector<SDmmTri> mTris;
  std::vector<SDmmFrame> mFrames;
  std::vector<std::string> mSkins;

  int mfNumVerts() const { return mFrames.empty() ? 0 : (int)mFrames[0].mVerts.size() / 4; }
};

// Header field offsets, for tests that damage a header on purpose.
enum
{
  DMM_VERSION = 4,
  DMM_FRAME_SIZE = 16,
  DMM_NUM_SKINS = 20,
  DMM_NUM_VERTS = 24,
  DMM_NUM_ST = 28,
  DMM_NUM_TRIS = 32,
  DMM_NUM_FRAMES = 40,
};

// The five members in the reader's order ("DMMHeader", "DMMSt", "DMMTris",
// "DMMFrames", "DMMSkins"); every frame is 40 + 4 x vertices bytes.
std::vector<SPackMember> gfDmmMembers(const SDmmModel &model);
std::vector<uint8_t> gfBuildDmm(const SDmmModel &model);

// A square pyramid on the xy plane, centred on the origin: base side size,
// apex at 1.5 x size over the base centre in frame 0, each later frame's apex
// a fifth of the base higher. Five vertices, six triangles (four sides
// (i, apex, i + 1) and the base in two), five st pairs on a 64 x 64 skin; every base corner is
// met with more than one st pair. The skin is the one name given.
SDmmModel gfPyramidMesh(float size, int frames, const std::string &skin);
// The model with every triangle cornered by vertices of its own (each
// frame's vertices copied per corner): a reader that makes a vertex's
// normal from the triangles meeting there then shades each face flat.
SDmmModel gfFacetedMesh(const SDmmModel &model);

// The sample pyramid's own skin, 64 x 64: green-blue stone blocks in courses of
// eight pixels, each course's joints half a block from the last, dark mortar.
SPicture gfPyramidSkin();
// Its two colours.
extern const uint8_t kPyramidStone[3], kPyramidMortar[3];
// The fountain's drop, 32 x 32: a pale blue disc whose alpha falls off from
// its centre to nothing at its rim.
SPicture gfDropSprite();
// A scorch mark, 64 x 64: soot black at its centre, browner and fading out
// to a ragged rim.
SPicture gfScorchMark();
// The courtyard's banner, 64 x 64: a blue field with a yellow cross through
// its middle, each bar ten pixels wide.
SPicture gfBanner();
extern const uint8_t kBannerField[3], kBannerCross[3];
