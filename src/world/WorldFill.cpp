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

bool gfRB_HandlesVertexType(ERBFillKind kind, int vertexType)
{
  if (vertexType < 0 || vertexType > 63)
    return false;
  return (((kind == RBF_Face ? RB_FACE_TYPES : RB_MESH_TYPES) >> vertexType) & 1) != 0;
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
  if (!gfRB_FitsAsItIs(numVerts, numIndices) && !gfRB_CheckOverflow(numVerts, numIndices))
    return false;
  gfRBPutIndices(gRB.mNumIndices, indices, numIndices, (uint32_t)gRB.mNumVerts);
  gRB.mNumIndices += numIndices;
  return true;
}

void gfRB_FillFaceVerts(SRBFillPlan &p, int base, const SWorldVert *verts, int n, const float *normal)
{
  uint8_t *out = p.mpOut;
  const intptr_t stride = p.mStride;
  p.mpOut += stride * n;
  if (!p.mbWrite || n <= 0)
    return;
  // One item at a time over the element: each loop the same stores, none
  // of the per-vertex tests of the plan. The bytes are the vertex writer's.
  const uint32_t white = 0xFFFFFFFFu;
  if (p.mbXYZ && p.mColorIn && p.mbSTIn && p.mbLMIn) {
    // The whole interleaved vertex: the position, white, then s, t and
    // lightmap s, t as they lie side by side in the world vertex.
    for (int i = 0; i < n; i++) {
      const uint8_t *from = reinterpret_cast<const uint8_t *>(verts + i);
      uint8_t *o = out + stride * i;
      memcpy(o, from, 16);
      memcpy(o + 12, &white, 4);
      memcpy(o + 16, from + offsetof(SWorldVert, mST), 16);
    }
  } else {
    if (p.mbXYZ)
      for (int i = 0; i < n; i++)
        memcpy(out + stride * i, verts[i].mXYZ, 12);
    if (p.mColorIn)
      for (int i = 0; i < n; i++)
        memcpy(out + stride * i + 12, &white, 4);
    if (p.mbSTIn)
      for (int i = 0; i < n; i++)
        memcpy(out + stride * i + 16, verts[i].mST, 8);
    if (p.mbLMIn)
      for (int i = 0; i < n; i++)
        memcpy(out + stride * i + 24, verts[i].mLM, 8);
  }
  if (!p.mColorIn && p.mpColors)
    memset(p.mpColors + 4 * (intptr_t)base, 0xFF, 4 * (size_t)n);
  if (float *tc = p.mpTexCoords0)
    for (int i = 0; i < n; i++)
      memcpy(tc + 2 * ((intptr_t)base + i), verts[i].mST, 8);
  if (float *tc = p.mpTexCoords1)
    for (int i = 0; i < n; i++)
      memcpy(tc + 2 * ((intptr_t)base + i), verts[i].mLM, 8);
  if (float *nv = p.mpNormals) {
    float nrm[3];
    memcpy(nrm, normal, 12);
    for (int i = 0; i < n; i++)
      memcpy(nv + 4 * ((intptr_t)base + i), nrm, 12);
  }
}
