// The render elements of a level's static geometry: planar faces and
// triangle meshes, with the vertex-type writers that copy them into the
// render buffer (curve patches write the same vertex types).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "EfRecords.h"
#include "Frame.h"
#include "Maths.h"
#include "RendElement.h"
#include "RenderBuffer.h"

struct SEffector;
struct SWorldSurface;

// The source size of the effector's first picture, 64 x 64 when it has none
// (or the picture has no size yet): what texel coordinates are taken over.
void gfEfFirstPictureSize(const SEffector *ef, int *w, int *h);

// One vertex as faces and meshes keep it: 32 bytes, in final form.
struct SWorldVert
{
  float mXYZ[3];
  float mST[2];
  float mLM[2];  // lightmap s, t; not set for meshes
  uint32_t mColor; // the file's four colour bytes
};
static_assert(sizeof(SWorldVert) == 32, "world vertices are 32 bytes");
static_assert(offsetof(SWorldVert, mLM) == offsetof(SWorldVert, mST) + 8, "lightmap s, t follow s, t");

class CREBspFace : public CREBase
{
public:
  SPlane mPlane;
  SWorldSurface *mpSurface;
  int mNumVerts;
  int mNumIndices;
  SWorldVert *mpVerts;
  uint8_t *mpDeformEdges; // null, or 4 bytes a vertex
  int32_t *mpIndices;
  int mSurfaceParam;
  // A copy shares the arrays of its original and frees none of them.
  int mbSharesArrays;

  CREBspFace();
  ~CREBspFace() override;
  void mfPrepare() override;
  void mfAddLights(int lightBits) override;
  void mfAddSurface(SWorldSurface *surface) override;
  void mfAddLitSurface(SWorldSurface *surface, int lightBits) override;
  CREBase *mfCopy() override;
  void mfGetPlane(SPlane *plane) override;
  void mfGetCenter(SVector3 *center) override;
  int mfTransformVerts(const SMatrix44 *a, const SMatrix44 *b, float *out1, float *out2, int max) override;

  // Keeps the light bits whose light reaches the face plane; the grown mask.
  int mfCheckLights(int lightMask);
  static void mfPrintStatus();

private:
  void mfPush(SWorldSurface *surface, int lit);
};

class CRETriMesh : public CREBase
{
public:
  SVector3 mMins, mMaxs;
  SVector3 mCenter;
  float mRadius;
  int mNumVerts;
  int mNumIndices;
  SWorldVert *mpVerts;
  int32_t *mpIndices;
  float *mpNormals; // three floats a vertex
  void *mpSpare;
  int mbSharesArrays;

  CRETriMesh();
  ~CRETriMesh() override;
  void mfPrepare() override;
  void mfAddSurface(SWorldSurface *surface) override;
  void mfAddLitSurface(SWorldSurface *surface, int lightBits) override;
  CREBase *mfCopy() override;

  static void mfPrintStatus();
};

struct SDynLight;
// The bits of lightBits that name one of the frame's lights (32 at most),
// are not yet in lit, and whose light reaches(element, light) says touches
// the element.
uint32_t gfLightsReaching(int lightBits, uint32_t lit, const void *element,
                          bool (*reaches)(const void *element, const SDynLight &light));

// Status counters of the two kinds, cleared with the frame's statistics.
struct SFaceStats
{
  int mOffered, mPassed, mRendDetails, mCalcDetails, mVerts, mIndices;
};
struct SMeshStats
{
  int mOffered, mPrepared, mVerts, mIndices;
};
extern SFaceStats gFaceStats;
extern SMeshStats gMeshStats;
void gfResetWorldElementStats();

// ---- the render-buffer writers

// Where the vertex items of the current batch go.
enum ERBFillKind { RBF_Face, RBF_Mesh };

// True when the kind writes vertex data for that vertex type.
bool gfRB_HandlesVertexType(ERBFillKind kind, int vertexType);

// The vertex types the model elements (meshes, motion meshes) write; any
// other type gets no vertex data from them.
bool gfRB_ModelVertexType(int vertexType);

// The source of one vertex: position, s, t, lightmap s, t, colour bytes and
// normal.
struct SRBFillVert
{
  const float *mpXYZ;
  const float *mpST;
  const float *mpLM;
  uint32_t mColor;
  const float *mpNormal;
};

// Appends the element's indices (each offset by the buffer's vertex count)
// after the room check; false when the element was dropped.
bool gfRB_AppendIndices(const int32_t *indices, int numIndices, int numVerts);
// Where an element's vertices go, decided once per element from the batch's
// vertex type, stride and arrays: the interleaved items the stride has room
// for (one without room is left out rather than written into the next
// vertex) and the separate arrays the type writes and the batch has.
struct SRBFillPlan
{
  uint8_t *mpOut; // the next interleaved vertex
  int mStride;
  bool mbWrite;   // the kind handles the type: else only the pointer advances
  bool mbXYZ;
  bool mbWhite;   // faces are drawn white: their stored colour is not used
  uint8_t mColorIn; // interleaved colour: 0 none, 1 as given, 2 blue first
  bool mbSTIn, mbLMIn;
  uint8_t *mpColors;
  float *mpTexCoords0, *mpTexCoords1, *mpNormals;
};
// The vertex types each kind writes, one bit a type; any other writes no
// vertex data.
constexpr uint64_t gfRB_TypeBits(std::initializer_list<int> types)
{
  uint64_t bits = 0;
  for (int t : types)
    bits |= 1ull << t;
  return bits;
}
constexpr uint64_t RB_FACE_TYPES =
    gfRB_TypeBits({0, 1, 2, 3, 5, 7, 8, 10, 12, 14, 24, 26, 32, 33, 34, 35, 37, 38, 39, 40, 42, 44, 46, 50, 56, 58});
constexpr uint64_t RB_MESH_TYPES = gfRB_TypeBits({0, 1, 2, 3, 8, 10, 32, 33, 34, 35, 40, 42});
// In place: every element of a batch starts a fill, and the kind is known
// where it does.
inline SRBFillPlan gfRB_StartFill(ERBFillKind kind)
{
  SRBFillPlan p;
  const int type = gRB.mVertexType, stride = gRB.mVertStride;
  p.mpOut = gRB.mpVerts;
  p.mStride = stride;
  p.mbWrite = type >= 0 && type <= 63 && (((kind == RBF_Face ? RB_FACE_TYPES : RB_MESH_TYPES) >> type) & 1) != 0;
  // Interleaved items sit at fixed bytes of the vertex: position 0-11,
  // colour 12-15, s, t 16-23, lightmap s, t 24-31.
  p.mbXYZ = 12 <= stride;
  p.mbWhite = kind == RBF_Face;
  p.mColorIn = (type & EVT_COLORS) && 16 <= stride ? (kind == RBF_Mesh && gbBGRA ? 2 : 1) : 0;
  p.mbSTIn = (type & EVT_BASESHARED) && 24 <= stride;
  p.mbLMIn = (type & EVT_LMSHARED) && 32 <= stride;
  p.mpColors = type & EVT_COLORS ? nullptr : gRB.mpColors;
  p.mpTexCoords0 = type & EVT_BASE ? gRB.mpTexCoords0 : nullptr;
  p.mpTexCoords1 = type & EVT_LIGHTMAP ? gRB.mpTexCoords1 : nullptr;
  p.mpNormals = type & EVT_NORMALS ? gRB.mpNormals : nullptr;
  return p;
}
// The write pointer back into the buffer once the element is written.
inline void gfRB_EndFill(const SRBFillPlan &p) { gRB.mpVerts = p.mpOut; }
inline void gfRB_SkipVertex(SRBFillPlan &p) { p.mpOut += p.mStride; }

// Writes a face's n vertices, white and all with the one normal, as buffer
// vertices base.. by the plan and advances the plan's write pointer past
// them: what gfRB_FillVertex writes for each, without its tests per vertex.
void gfRB_FillFaceVerts(SRBFillPlan &p, int base, const SWorldVert *verts, int n, const float *normal);

// Writes one vertex as buffer vertex number n by the plan and advances the
// plan's write pointer. Colours of the mesh kind are stored blue first when
// the package wants that.
inline void gfRB_FillVertex(SRBFillPlan &p, int n, const SRBFillVert &v)
{
  uint8_t *out = p.mpOut;
  p.mpOut += p.mStride;
  if (!p.mbWrite)
    return;
  if (p.mbXYZ)
    memcpy(out, v.mpXYZ, 12);
  const uint32_t color = p.mbWhite ? 0xFFFFFFFFu : v.mColor;
  if (p.mColorIn) {
    const uint32_t c = p.mColorIn == 2 ? (color & 0xFF00FF00u) | ((color & 0xFF) << 16) | ((color >> 16) & 0xFF) : color;
    memcpy(out + 12, &c, 4);
  } else if (p.mpColors) {
    memcpy(p.mpColors + 4 * (intptr_t)n, &color, 4);
  }
  if (p.mbSTIn)
    memcpy(out + 16, v.mpST, 8);
  if (p.mbLMIn && v.mpLM)
    memcpy(out + 24, v.mpLM, 8);
  if (p.mpTexCoords0)
    memcpy(p.mpTexCoords0 + 2 * (intptr_t)n, v.mpST, 8);
  if (p.mpTexCoords1 && v.mpLM)
    memcpy(p.mpTexCoords1 + 2 * (intptr_t)n, v.mpLM, 8);
  if (p.mpNormals && v.mpNormal)
    memcpy(p.mpNormals + 4 * (intptr_t)n, v.mpNormal, 12);
}
