// The vertex-type writers of the world's elements: one vertex of a face,
// mesh or patch into the render buffer by the batch's layout bits, and the
// index append with its room check. Also the kinds' status counters.
#include "WorldElements.h"
#include "CurvePatch.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "EfRecords.h"
#include "MotionMesh.h"
#include "RBOverflow.h"
#include "Render3D.h"
#include "RenderBuffer.h"
#include "View.h"

SFaceStats gFaceStats;
SMeshStats gMeshStats;

void gfResetWorldElementStats()
{
  gFaceStats = SFaceStats();
  gMeshStats = SMeshStats();
  gPatchStats = SPatchStats();
  gMotStats = SMotStats();
}

// The vertex types each kind writes; any other writes no vertex data.
static const int sFaceTypes[] = {0,  1,  2,  3,  5,  7,  8,  10, 12, 14, 24, 26, 32,
                                 33, 34, 35, 37, 38, 39, 40, 42, 44, 46, 50, 56, 58};
static const int sMeshTypes[] = {0, 1, 2, 3, 8, 10, 32, 33, 34, 35, 40, 42};

bool gfRB_HandlesVertexType(ERBFillKind kind, int vertexType)
{
  const int *types = kind == RBF_Face ? sFaceTypes : sMeshTypes;
  int n = kind == RBF_Face ? (int)(sizeof(sFaceTypes) / sizeof(int)) : (int)(sizeof(sMeshTypes) / sizeof(int));
  for (int i = 0; i < n; i++)
    if (types[i] == vertexType)
      return true;
  return false;
}

bool gfRB_ModelVertexType(int vertexType)
{
  static const int kTypes[] = {0x1, 0x3, 0x8, 0xA, 0x21, 0x23, 0x28, 0x2A};
  for (int t : kTypes)
    if (t == vertexType)
      return true;
  return false;
}

bool gfRB_AppendIndices(const int32_t *indices, int numIndices, int numVerts)
{
  if (!gfRB_CheckOverflow(numVerts, numIndices))
    return false;
  gfRBPutIndices(gRB.mNumIndices, indices, numIndices, (uint32_t)gRB.mNumVerts);
  gRB.mNumIndices += numIndices;
  return true;
}

static uint32_t sSwapRB(uint32_t c)
{
  return (c & 0xFF00FF00u) | ((c & 0xFF) << 16) | ((c >> 16) & 0xFF);
}

// Interleaved items sit at fixed bytes of the vertex; one the stride has no
// room for is left out rather than written into the next vertex.
static void sPut(uint8_t *vertex, int offset, const void *src, int size)
{
  if (offset + size <= gRB.mVertStride)
    memcpy(vertex + offset, src, (size_t)size);
}

void gfRB_WriteVertex(ERBFillKind kind, int n, const SRBFillVert &v)
{
  int type = gRB.mVertexType;
  uint8_t *vertex = gRB.mpVerts;
  gRB.mpVerts += gRB.mVertStride;
  if (!gfRB_HandlesVertexType(kind, type))
    return;
  sPut(vertex, 0, v.mpXYZ, 12);
  // Faces are drawn white: their stored colour is not used.
  uint32_t color = kind == RBF_Face ? 0xFFFFFFFFu : v.mColor;
  if (type & EVT_COLORS) {
    uint32_t c = kind == RBF_Mesh && gbBGRA ? sSwapRB(color) : color;
    sPut(vertex, 12, &c, 4);
  } else if (gRB.mpColors) {
    memcpy(gRB.mpColors + 4 * n, &color, 4);
  }
  if (type & EVT_BASESHARED)
    sPut(vertex, 16, v.mpST, 8);
  if ((type & EVT_LMSHARED) && v.mpLM)
    sPut(vertex, 24, v.mpLM, 8);
  if ((type & EVT_BASE) && gRB.mpTexCoords0)
    memcpy(gRB.mpTexCoords0 + 2 * n, v.mpST, 8);
  if ((type & EVT_LIGHTMAP) && gRB.mpTexCoords1 && v.mpLM)
    memcpy(gRB.mpTexCoords1 + 2 * n, v.mpLM, 8);
  if ((type & EVT_NORMALS) && gRB.mpNormals && v.mpNormal)
    memcpy(gRB.mpNormals + 4 * n, v.mpNormal, 12);
}

