// Mesh models (".dmm"): vertex-compressed triangle models with frames,
// texture coordinates and skins, drawn from their first frame by one render
// element.
#pragma once

#include <cstdint>

#include "Maths.h"
#include "Model.h"
#include "RendElement.h"
#include "TArray.h"

struct SEffector;
class CCObject;
class CREMesh;

enum
{
  MESH_VERSION = 8,
  MESH_HEADER_SIZE = 68,
  MESH_MAX_VERTS = 1024,    // a frame's vertices: the decode table's size
  MESH_MAX_SKINS = 64,
  MESH_MAX_CORNERS = 65536, // triangle corners
  MESH_MAX_DRAW_VERTS = 65536,
  MESH_FRAME_VERTS = 40,    // where a frame's packed vertices start
  MESH_SKIN_NAME = 64,
};

struct SMeshFrame
{
  SVector3 mScale;
  SVector3 mTranslate;
  uint8_t mName[16]; // not read
  uint8_t *mpVerts;  // own copy: x, y, z, unused byte per vertex
};

struct SMeshTri
{
  int16_t mVerts[3];
  int16_t mSt[3];
};

class CRModelMesh : public CModelLod
{
public:
  TArray<SMeshFrame> mFrames;
  TArray<SMeshTri> mTris;
  TArray<float> mSt; // s, t pairs: the file's texels over the skin's size
  int mNumVerts;
  TArray<SEffector *> mSkins;
  // Set by the host through the model table, never by the package.
  SEffector *mpCurSkin;
  int mCurFog;
  CREMesh *mpMeshElement; // null without vertices

  CRModelMesh();
  ~CRModelMesh() override;

  // slot 1: reads the members of gCurResFile.
  void mfLoadModel() override;
  // slot 2: the render item of gCurObject.
  void mfOcclude() override;

  // 1 when the model's frame-0 box is outside the view for the object.
  static int mfCullModel(CRModelMesh *model, CCObject *object);

  // Frees everything the load built.
  void mfFreeData();

private:
  bool mfReadMembers(int skinSize[2]);
  bool mfBuildElement();
};

class CREMesh : public CREBase
{
public:
  int mSpare;
  TArray<int32_t> mIndices;    // three a triangle, into mVertRemap
  TArray<uint32_t> mVertRemap; // vertex | st << 16
  // The model the element draws: a level of detail may be drawn for an
  // object that names its base model.
  CRModelMesh *mpModel;

  explicit CREMesh(CRModelMesh *model);
  void mfPrepare() override;
};

// The decode table of the mesh draw: positions first, the normal slots and
// the rest stay 0.
struct SMeshVert
{
  float mXYZ[3];
  float mNormal[3];
  float mSpare[2];
};
static_assert(sizeof(SMeshVert) == 32, "mesh decode records are 32 bytes");
extern SMeshVert gMeshVerts[MESH_MAX_VERTS];

// Decodes the frame's packed vertices into gMeshVerts; false (nothing
// written) for a frame the model does not have.
bool gfMeshDecodeFrame(const CRModelMesh *model, int frame);
