// Motion mesh elements: a bone's geometry in the space of its bone object,
// blended in software with its neighbours (joints and shared points) from
// the bone matrices the object pass stored, then written into the render
// buffer by the batch's vertex layout. Also the model status page.
#include "MotionMesh.h"

#include <cstring>

#include "ConsoleVars.h"
#include "EfRecords.h"
#include "MotionModel.h"
#include "RenderBuffer.h"
#include "Status.h"
#include "WorldElements.h"
#include "WorldWalk.h"

SMotionVertex gMotionScratch[MOT_MAX_SKIN_VERTS];
SMotStats gMotStats;
SBoneObject gBoneObjects[MOT_MAX_BONE_OBJECTS];
int gNumBoneObjects;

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

// ---- 3x4 matrices: translation, then rows 0-2

namespace {

SVector3 sMul34(const SVector3 &p, const float *m)
{
  return SVector3(p.x * m[3] + p.y * m[6] + p.z * m[9] + m[0], p.x * m[4] + p.y * m[7] + p.z * m[10] + m[1],
                  p.x * m[5] + p.y * m[8] + p.z * m[11] + m[2]);
}

// m o n: first m, then n.
void sCompose34(const float *m, const float *n, float *out)
{
  float r[12];
  for (int row = 0; row < 4; row++) {
    const float *src = m + 3 * row;
    for (int k = 0; k < 3; k++)
      r[3 * row + k] = src[0] * n[3 + k] + src[1] * n[6 + k] + src[2] * n[9 + k] + (row == 0 ? n[k] : 0.0f);
  }
  memcpy(out, r, sizeof(r));
}

void s34To44(const float *m, SMatrix44 *out)
{
  for (int row = 0; row < 3; row++) {
    for (int k = 0; k < 3; k++)
      out->m[4 * row + k] = m[3 + 3 * row + k];
    out->m[4 * row + 3] = 0;
  }
  for (int k = 0; k < 3; k++)
    out->m[12 + k] = m[k];
  out->m[15] = 1;
}

} // namespace

SBoneObject *gfBoneObjectOf(CCObject *object)
{
  const uint8_t *p = (const uint8_t *)object, *base = (const uint8_t *)gBoneObjects;
  if (!object || p < base || p >= base + sizeof(gBoneObjects) || (size_t)(p - base) % sizeof(SBoneObject))
    return nullptr;
  return (SBoneObject *)object;
}

// ---- skinning

const SMotionVertex *gfMotionSkin(CRModelMotion *model, SMotionBone *b)
{
  SBoneObject *o = gfBoneObjectOf(gCurObject);
  const SMotionVertex *own = &model->mVerts[b->mFirstVertex];
  int n = b->mNumVertices;
  // The load made every blended bone fit the scratch.
  if (!o || n > MOT_MAX_SKIN_VERTS)
    return own;
  SMotionVertex *s = gMotionScratch;
  memcpy(s, own, sizeof(SMotionVertex) * (size_t)n);
  const float *a = o->mModel34, *inv = o->mInvModel34;
  int numBones = model->mBones.Num();
  // Another bone's model matrix: the record of that bone in this instance.
  auto other = [&](int k) -> const float * {
    int r = o->mFirst + k;
    return k >= 0 && k < numBones && r >= 0 && r < MOT_MAX_BONE_OBJECTS ? gBoneObjects[r].mModel34 : nullptr;
  };
  for (int j = 0; j < b->mJointBlends.Num(); j++) {
    const SJointBlend &blend = b->mJointBlends[j];
    const float *ak = other(blend.mOther);
    if (!ak)
      continue;
    float q[12];
    if (!blend.mbChild) {
      sCompose34(model->mBones[blend.mOther]->mRest34, a, q);
      SMatrix44 q4, qi;
      s34To44(q, &q4);
      gfMatInverse44(&q4, &qi);
      float qi34[12];
      gfMat44To34(&qi, qi34);
      for (int w = 0; w < blend.mCount; w++) {
        SMotionVertex &v = s[blend.mpWeights[w].mVertex];
        SVector3 p = sMul34(v.mPos, a);
        SVector3 r = sMul34(sMul34(p, qi34), ak);
        v.mPos = sMul34(p + (r - p) * blend.mpWeights[w].mWeight, inv);
      }
    } else {
      sCompose34(b->mRest34, ak, q);
      for (int w = 0; w < blend.mCount; w++) {
        SMotionVertex &v = s[blend.mpWeights[w].mVertex];
        SVector3 c = sMul34(v.mPos, q), e = sMul34(v.mPos, a);
        v.mPos = sMul34(e - (e - c) * blend.mpWeights[w].mWeight, inv);
      }
    }
  }
  for (int i = 0; i < b->mWelds.Num(); i++) {
    const SDependWeld &weld = b->mWelds[i];
    SVector3 sum = sMul34(s[weld.mVertex].mPos, a);
    int count = 1;
    for (int k = 0; k < weld.mOthers; k++) {
      const float *ak = other(weld.mBones[k]);
      if (!ak)
        continue;
      const SMotionBone *ob = model->mBones[weld.mBones[k]];
      sum = sum + sMul34(model->mVerts[ob->mFirstVertex + weld.mVertices[k]].mPos, ak);
      count++;
    }
    s[weld.mVertex].mPos = sMul34(sum * (1.0f / (float)count), inv);
  }
  return s;
}

// ---- the render-buffer fill

// The bone of the element in the model being drawn, null when there is none.
static SMotionBone *sElementBone(int index)
{
  CRModelMotion *m = dynamic_cast<CRModelMotion *>(gpCurModel);
  return m && index >= 0 && index < m->mBones.Num() ? m->mBones[index] : nullptr;
}

static const SMotionVertex *sSource(CRModelMotion *m, SMotionBone *b)
{
  gMotStats.mBones++;
  gDeformCenter = b->mCenter;
  if (!(b->mFlags & MBF_RIGID) && !CV_r_MotModelNoDeform.mVarInt)
    return gfMotionSkin(m, b);
  return &m->mVerts[b->mFirstVertex];
}

void CREMotionMesh::mfPrepare()
{
  SMotionBone *b = sElementBone(mBone);
  if (!b)
    return;
  CRModelMotion *m = static_cast<CRModelMotion *>(gpCurModel);
  const SMotionVertex *src = sSource(m, b);
  int slots = b->mSlots.Num(), count = b->mIndices.Num();
  // Appended after what the batch holds, with the room check: the indices
  // are offset by the buffer's vertex count.
  if (!gfRB_AppendIndices(b->mIndices.mpData, count, slots))
    return;
  int base = gRB.mNumVerts;
  bool write = gfRB_ModelVertexType(gRB.mVertexType);
  bool edges = gRB.mpEffector && (gRB.mpEffector->mFlags & EF_NODEFORMEDGES) && gRB.mpNormals;
  const uint32_t white = 0xFFFFFFFFu;
  SRBFillPlan plan = gfRB_StartFill(RBF_Mesh);
  for (int i = 0; i < slots; i++) {
    int v = b->mSlots[i] & 0xffff, t = (b->mSlots[i] >> 16) & 0xffff;
    const SMotionVertex &sv = src[v < b->mNumVertices ? v : 0];
    if (!write) {
      gfRB_SkipVertex(plan);
      continue;
    }
    SRBFillVert fill = {&sv.mPos.x, &m->mTexCoords[2 * t], nullptr, white, &sv.mNormal.x};
    gfRB_FillVertex(plan, base + i, fill);
    if (edges) {
      int mark = sv.mbEdge;
      memcpy(gRB.mpNormals + 4 * (base + i) + 3, &mark, 4);
    }
  }
  gfRB_EndFill(plan);
  gRB.mNumVerts += slots;
  gMotStats.mIndices += count;
  gMotStats.mVerts += slots;
}

void CREMotionMeshCmd::mfPrepare()
{
  SMotionBone *b = sElementBone(mBone);
  if (!b)
    return;
  sSource(static_cast<CRModelMotion *>(gpCurModel), b);
  // No backend draws the command lists. The buffer's counts stay: counting
  // vertices and indices nobody wrote would draw what the buffer last held.
  gMotStats.mVerts += b->mSlots.Num();
  gMotStats.mIndices += b->mNumCmdVerts;
}

void CRModelMotion::mfPrintStatus()
{
  gfStatusLine("Num Indices: %i\n", gMotStats.mIndices);
  gfStatusLine("Num Verts: %i\n", gMotStats.mVerts);
  gfStatusLine("Num Rend. Bones: %i\n", gMotStats.mBones);
  gfStatusLine("Num Rend. Models: %i\n", gMotStats.mModels);
  gfStatusLine("Num BSP Occluded Models: %i\n", gMotStats.mOccluded);
  gfStatusLine("\nModel status info:\n");
}
