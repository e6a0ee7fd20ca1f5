// Writer of ".dlv" levels from a small description: rooms as boxes, pillars,
// lightmap blocks, light-style rectangles, fog volumes, moving sub-models,
// triangle meshes and entities. Every lump the level loader reads is
// written, byte-exact, inside a "DPCK" pack. The description can be made in
// code or read from a simple text file (gfParseLevelText).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "PackWriter.h"

struct SLvVec
{
  float x = 0, y = 0, z = 0;
};

// The sides of a box, in the order of a fog brush: -x, +x, -y, +y, -z, +z.
enum { LVS_NegX, LVS_PosX, LVS_NegY, LVS_PosY, LVS_NegZ, LVS_PosZ, LVS_Count };

// A light-style rectangle placed on a face's lightmap, filled with one colour.
struct SLevelStyle
{
  int mStyle = 0;
  int mX = 0, mY = 0, mWidth = 1, mHeight = 1;
  uint8_t mRGB[3] = {255, 255, 255};
  std::vector<uint8_t> mTexels; // RGB per texel, row by row; empty: all mRGB
};

// A room: the inside of a box, its six sides drawn facing inwards. Each room
// is one leaf and one cluster of the level.
struct SLevelRoom
{
  std::string mName;
  SLvVec mMins, mMaxs;
  std::string mTex[LVS_Count]; // per side
  int mLightmap = 0;           // lightmap of every side; -1 none
  std::vector<SLevelStyle> mFloorStyles;
  int mContents = 1;           // of the room's brush; 0x40000 carries a sound environment
  bool mbSky = false;          // the ceiling is a sky surface, open to the sky
  bool mbUnlit = false;        // no light reaches in: what stands in it takes no lightmap
};

// A box inside a room, its sides facing outwards.
struct SLevelPillar
{
  int mRoom = 0;
  SLvVec mMins, mMaxs;
  std::string mTex;
  // Its faces' tessellated set in cells of about this size (0: none), for
  // what an effector makes per vertex, such as a reflection.
  float mCellSize = 0;
};

// A box drawn as its own sub-model (model 1, 2, ...), sides facing outwards.
struct SLevelSubModel
{
  SLvVec mMins, mMaxs;
  std::string mTex;
};

// A flat quad in a room on an axial plane: the box's extent along the axis
// of mSide is zero, and it faces the way mSide (LVS_...) names.
struct SLevelPanel
{
  int mRoom = 0;
  std::string mTex;
  SLvVec mMins, mMaxs;
  int mSide = LVS_PosZ;
};

// A point light the lightmaps and the light grid are computed from: its
// colour at distance 0, falling off linearly to nothing at its radius. A
// light with a style other than 0 is written as style rectangles over the
// lightmaps it reaches; with a flare effect it also stands in the level as
// a "light" entity drawing that effect.
struct SLevelLight
{
  SLvVec mPos;
  float mRadius = 256;
  uint8_t mRGB[3] = {255, 255, 255};
  int mStyle = 0;
  std::string mFlare;
};

// An opening through the rooms' sides: every room side lying across the
// box's thinnest axis, on a plane inside the box, loses the part the box
// covers (the side is cut into the pieces around it). A doorway is a
// small room between two rooms with a hole through all three.
struct SLevelHole
{
  SLvVec mMins, mMaxs;
};

// An axial fog box with its fog effector's name.
struct SLevelFog
{
  std::string mName;
  SLvVec mMins, mMaxs;
};

// A triangle mesh with per-vertex colour and normal, in a room.
struct SLevelMesh
{
  int mRoom = 0;
  std::string mTex;
  std::vector<SLvVec> mPos, mNormals;
  std::vector<uint32_t> mColors; // bytes R, G, B, A from the lowest
  std::vector<float> mST;        // two floats a vertex
  std::vector<int> mIndices;
};

// A curved surface in a room: a width x height grid (odd sizes) of
// quadratic Bezier control points, row by row, with s, t per point.
struct SLevelPatch
{
  int mRoom = 0;
  std::string mTex;
  int mWidth = 3, mHeight = 3;
  std::vector<SLvVec> mPos;
  std::vector<float> mST; // two floats a point
};

// A vault over x0..x1 and y0..y1 whose curve rises from z0 at its sides to
// z1 at its crown, seen from below: one 3 x 3 patch.
SLevelPatch gfLevelArch(int room, const std::string &tex, SLvVec lo, SLvVec hi);

// An entity: a line of the "SObjects" block, and, with an effect name, a
// world-effect surface centred at its origin in the room that holds it.
struct SLevelEntity
{
  std::string mClass;
  SLvVec mOrigin;
  std::string mEffect;
  // A placed model (class "model"): its name under the models folder, its
  // turn about z in degrees and the action it plays; the line reads
  // "model x y z NAME YAW [ACTION]".
  std::string mModel;
  float mYaw = 0;
  std::string mAction;
  // A world effect's colour (0..1) and light style, as a light gives its
  // flare: the corona takes the lamp's colour and follows its style.
  SLvVec mColor = {1, 1, 1};
  int mStyle = 0;
};

// A texture the level's surfaces name, written beside the level: 64 x 64
// of one colour, or with a second colour in 16-texel squares, as a Targa;
// or one of the generated patterns (TexturePatterns.h) stored as mStore
// names (TexturePatterns.h: "dtx" for the pack, "tga", "png", "dds1", ...).
struct SLevelTexture
{
  std::string mName; // as the surfaces name it, e.g. "Textures/wall"
  uint8_t mRGB[3] = {255, 255, 255};
  uint8_t mRGB2[3] = {255, 255, 255};
  bool mbChecker = false;
  std::string mPattern; // empty: the colours above
  std::string mStore = "tga";
};

struct SLevelDesc
{
  int mVersion = 51;
  std::vector<std::vector<uint8_t>> mLightmaps; // 128 x 128 RGB each
  std::vector<SLevelRoom> mRooms;
  std::vector<SLevelPillar> mPillars;
  std::vector<SLevelSubModel> mSubModels;
  std::vector<SLevelFog> mFogs;
  std::vector<SLevelHole> mHoles;
  std::vector<SLevelMesh> mMeshes;
  std::vector<SLevelPatch> mPatches;
  std::vector<SLevelPanel> mPanels;
  std::vector<SLevelEntity> mEntities;
  // With lights the lightmaps are computed (mLightmaps and the rooms'
  // lightmap numbers are then not used): luxels of at most mLuxel units,
  // the ambient under every light, pillars casting shadows when set.
  std::vector<SLevelLight> mLights;
  // Styles the host animates: "lightstyle N KIND" lines of the object block.
  std::vector<std::pair<int, std::string>> mStyleAnims;
  float mLuxel = 16;
  uint8_t mAmbient[3] = {24, 24, 24};
  // Rooms open to the sky (mbSky) also take the sky's light, alike from
  // every side, and the sun's: parallel light from mSunDir (a unit vector
  // toward the sun) that pillars shadow. Zero: none.
  uint8_t mSky[3] = {0, 0, 0};
  SLvVec mSunDir = {0, 0, 1};
  uint8_t mSunRGB[3] = {0, 0, 0};
  bool mbShadows = true;
  std::vector<SLevelTexture> mTextures;
  // Pairs of rooms that see each other; empty: every room sees every room.
  std::vector<std::pair<int, int>> mSee;
  bool mbVisibility = true;
  bool mbGrid = true;
  uint8_t mGridAmbient[3] = {64, 64, 64};
  uint8_t mGridDirected[3] = {128, 128, 128};
  // Faces also carry a tessellated set (each quad cut 2 x 2).
  bool mbTessellated = false;
  // Texture coordinates written as 0..1 (surface word 30 set) instead of texels.
  bool mbNormalisedST = false;
};

// A lightmap block of one colour.
std::vector<uint8_t> gfFlatLightmap(uint8_t r, uint8_t g, uint8_t b);
// A room with one texture on its walls, one on the floor and one on the ceiling.
SLevelRoom gfLevelRoom(const std::string &name, SLvVec mins, SLvVec maxs, const std::string &walls,
                       const std::string &floor, const std::string &ceiling);

// Every lump of the level, in the loader's reading order (absent lumps are
// left out: an empty member reads as missing anyway). Empty with the reason
// in *error when the description cannot be written (rooms that no axial
// plane separates, an unknown room, ...).
std::vector<SPackMember> gfBuildLevelLumps(const SLevelDesc &desc, std::string *error = nullptr);
// The whole ".dlv" pack.
std::vector<uint8_t> gfBuildLevel(const SLevelDesc &desc, std::string *error = nullptr);
// The member of that name, or null.
SPackMember *gfFindLump(std::vector<SPackMember> &lumps, const std::string &name);

// Reads the text form: one item a line, '#' starts a comment.
//   version 50|51
//   lightmap R G B
//   room NAME x0 y0 z0 x1 y1 z1 WALLS FLOOR CEILING [lightmap N] [sound] [sky] [unlit]
//                                     (unlit: with computed lighting, what stands in
//                                     the room takes no lightmap)
//   panel ROOM TEX x0 y0 z0 x1 y1 z1 FACING  (FACING +x -x +y -y +z -z)
//   light x y z RADIUS R G B [style N] [flare EFFECT]
//   lightstyle N flicker|pulse             (how the host animates style N)
//   ambient R G B | luxel SIZE | noshadows
//   sky R G B                              (in rooms open to the sky, from every side)
//   sun DX DY DZ R G B                     (parallel light toward DX DY DZ in those rooms)
//   style ROOM STYLE X Y W H R G B        (on the room's floor)
//   pillar ROOM x0 y0 z0 x1 y1 z1 TEX [cells SIZE]  (faces also cut into cells)
//   submodel x0 y0 z0 x1 y1 z1 TEX
//   fog NAME x0 y0 z0 x1 y1 z1
//   hole x0 y0 z0 x1 y1 z1                 (an opening through the rooms' sides)
//   tetra ROOM TEX x y z SIZE              (a four-sided coloured mesh)
//   arch ROOM TEX x0 y0 z0 x1 y1 z1        (a curved vault, see gfLevelArch)
//   entity CLASS x y z [EFFECT]
//   model NAME x y z [YAW [ACTION]]        (a model the host places)
//   see ROOM ROOM
//   texture NAME R G B [R G B]             (a second colour: a checker)
//   picture NAME PATTERN STORE             (a generated pattern, stored so)
//   grid R G B  R G B | nogrid | novis | tessellated
bool gfParseLevelText(const std::string &text, SLevelDesc *desc, std::string *error);

// The description repeated: copy k stands k x step units along +y from the
// first, its rooms, lights, volumes and placed things moved with it (the
// textures and light styles are the first copy's). Large levels of the
// sample's own kind, for measuring the writer and the loaders.
SLevelDesc gfRepeatLevelAlongY(const SLevelDesc &desc, int copies, float step);

// The texture's pixels (64 x 64 for colours; a pattern's own size).
struct SPicture;
SPicture gfLevelTexturePicture(const SLevelTexture &tex);
// Writes every texture of the description under the folder as its store
// says ("<folder>/<name>.tga", ..., or a member of "<folder>/<pack>.dtx"),
// each file through a temporary file; false with the reason in *error.
bool gfWriteLevelTextures(const std::string &folder, const SLevelDesc &desc, std::string *error = nullptr);

// Writes the level through a temporary file renamed into place.
bool gfWriteLevelFile(const std::string &path, const SLevelDesc &desc, std::string *error = nullptr);
