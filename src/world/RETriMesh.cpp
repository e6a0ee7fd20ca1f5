// The triangle mesh of a level: sphere-then-box culling and the copy of its
// coloured vertices and normals into the render buffer.
#include "Culling.h"
#include "EfRecords.h"
#include "RendItems.h"
#include "RenderBuffer.h"
#include "Status.h"
#include "WorldElements.h"
#include "World.h"

CRETriMesh::CRETriMesh()
    : mMins(0, 0, 0), mMaxs(0, 0, 0), mCenter(0, 0, 0), mRadius(0), mNumVerts(0), mNumIndices(0),
      mpVerts(nullptr), mpIndices(nullptr), mpNormals(nullptr), mpSpare(nullptr), mbSharesArrays(0)
{
  mType = ERE_TriMesh;
  mFlags = REF_OBJECT_SPACE;
  mbDLight = 0;
}

CRETriMesh::~CRETriMesh()
{
  if (mbSharesArrays)
    return;
  gfHostFree(mpVerts);
  gfHostFree(mpIndices);
  gfHostFree(mpSpare);
  gfHostFree(mpNormals);
}

void CRETriMesh::mfAddSurface(SWorldSurface *surface)
{
  gMeshStats.mOffered++;
  if (!surface || !surface->mpEffector)
    return;
  int side = gfCullSphere(&mCenter, mRadius);
  if (side == 2)
    return;
  if (side == 1 && gfCullObjBox(&mMins, &mMaxs) == 2)
    return;
  gfPushRendItem(surface->mpEffector->mSortKey, 0, surface->mFog, 0, this);
}

void CRETriMesh::mfAddLitSurface(SWorldSurface *surface, int lightBits) { mfAddLitAsSurface(surface, lightBits); }

CREBase *CRETriMesh::mfCopy()
{
  CRETriMesh *c = new CRETriMesh;
  if (!c)
    return nullptr;
  mfCopyBaseTo(c);
  c->mMins = mMins;
  c->mMaxs = mMaxs;
  c->mCenter = mCenter;
  c->mRadius = mRadius;
  c->mNumVerts = mNumVerts;
  c->mNumIndices = mNumIndices;
  c->mpVerts = mpVerts;
  c->mpIndices = mpIndices;
  c->mpNormals = mpNormals;
  c->mpSpare = mpSpare;
  c->mbSharesArrays = 1;
  return c;
}

void CRETriMesh::mfPrepare()
{
  gMeshStats.mVerts += mNumVerts;
  gMeshStats.mIndices += mNumIndices;
  gMeshStats.mPrepared++;
  if (!gfRB_AppendIndices(mpIndices, mNumIndices, mNumVerts))
    return;
  int base = gRB.mNumVerts;
  SRBFillPlan plan = gfRB_StartFill(RBF_Mesh);
  SRBFillVert v;
  v.mpLM = nullptr;
  for (int i = 0; i < mNumVerts; i++) {
    const SWorldVert &w = mpVerts[i];
    v.mpXYZ = w.mXYZ;
    v.mpST = w.mST;
    v.mColor = w.mColor;
    v.mpNormal = mpNormals ? mpNormals + 3 * i : nullptr;
    gfRB_FillVertex(plan, base + i, v);
  }
  gfRB_EndFill(plan);
  gRB.mNumVerts += mNumVerts;
}

void CRETriMesh::mfPrintStatus()
{
  gfStatusLine("Num Indices: %i\n", gMeshStats.mIndices);
  gfStatusLine("Num Verts: %i\n", gMeshStats.mVerts);
  gfStatusLine("Num Rend. Meshs: %i\n", gMeshStats.mPrepared);
  gfStatusLine("Num Occlude Meshs: %i\n", gMeshStats.mOffered);
  gfStatusLine("\nTriMeshs status info:\n");
}
