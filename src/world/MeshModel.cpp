// Mesh models: the ".dmm" pack reader with its checks, the level-of-detail
// choice and frustum test of the object pass, and the mesh element that
// decodes frame 0 and copies its draw vertices into the render buffer.
#include "MeshModel.h"

#include <cmath>
#include <cstring>

#include "CObject.h"
#include "ConsoleVars.h"
#include "EfRecords.h"
#include "LevelFile.h"
#include "MotionMesh.h"
#include "MotionModel.h"
#include "RenderBuffer.h"
#include "RendItems.h"
#include "ResFile.h"
#include "TexImage.h"
#include "View.h"
#include "WorldElements.h"
#include "WorldWalk.h"

SMeshVert gMeshVerts[MESH_MAX_VERTS];

// The pack's members, each one record size.
static const char kHeader[] = "DMMHeader";
static const char kSt[] = "DMMSt";
static const char kTris[] = "DMMTris";
static const char kFrames[] = "DMMFrames";
static const char kSkins[] = "DMMSkins";

CRModelMesh::CRModelMesh() : CModelLod(EMT_Mesh), mNumVerts(0), mpCurSkin(nullptr), mCurFog(0), mpMeshElement(nullptr)
{
}

CRModelMesh::~CRModelMesh() { mfFreeData(); }

void CRModelMesh::mfFreeData()
{
  delete mpMeshElement;
  mpMeshElement = nullptr;
  for (int i = 0; i < mFrames.Num(); i++)
    gfHostFree(mFrames[i].mpVerts);
  mFrames.Free();
  mTris.Free();
  mSt.Free();
  mSkins.Free();
  mNumVerts = 0;
}

CREMesh::CREMesh(CRModelMesh *model) : mSpare(0), mpModel(model)
{
  mType = ERE_Mesh;
  mFlags = REF_OBJECT_SPACE;
}

// ---- loading

namespace {

// The header's 17 fields, converted.
struct SDmmHeader
{
  int32_t mField[MESH_HEADER_SIZE / 4];
  int mfVersion() const { return mField[1]; }
  int mfSkinWidth() const { return mField[2]; }
  int mfSkinHeight() const { return mField[3]; }
  int mfFrameSize() const { return mField[4]; }
  int mfNumVerts() const { return mField[6]; }
  int mfNumSt() const { return mField[7]; }
  int mfNumTris() const { return mField[8]; }
  int mfNumFrames() const { return mField[10]; }
};

// A member that must hold count records of the size; reported when short.
bool sMember(const char *path, const char *name, int64_t count, int64_t record, SLevelLump *out)
{
  *out = gfReadLump(name);
  int64_t need = count * record;
  if (need <= out->mSize)
    return true;
  gfLevelError("Mesh model '%s' has %d bytes of %s, %lld needed", path, out->mSize, name, (long long)need);
  return false;
}

int sCount(int value) { return value > 0 ? value : 0; }

} // namespace

// Reads and checks every member; false (the caller frees what was read) when
// the file does not hold up. The header's skin size goes to skinSize.
bool CRModelMesh::mfReadMembers(int skinSize[2])
{
  const char *path = gCurResFile ? gCurResFile->mfGetPath() : mName;
  if (!path)
    path = mName;
  SLevelLump h = gfReadLump(kHeader);
  if (h.mSize < MESH_HEADER_SIZE) {
    gfLevelError("Mesh model '%s' has a header of %d bytes (must be %d)", path, h.mSize, (int)MESH_HEADER_SIZE);
    return false;
  }
  SDmmHeader hd;
  for (int i = 0; i < MESH_HEADER_SIZE / 4; i++)
    hd.mField[i] = gfLevelLong(h.mpData + 4 * i);
  skinSize[0] = hd.mfSkinWidth();
  skinSize[1] = hd.mfSkinHeight();
  if (hd.mfVersion() != MESH_VERSION)
    gfLevelError("Mesh model '%s' has wrong version %i (must be %i)", path, hd.mfVersion(), (int)MESH_VERSION);
  if (hd.mfNumVerts() < 1)
    gfLevelError("Mesh model '%s' has no vertices", path);
  if (hd.mfNumSt() < 1)
    gfLevelError("Mesh model '%s' has no st vertices", path);
  if (hd.mfNumTris() < 1)
    gfLevelError("Mesh model '%s' has no triangles", path);
  if (hd.mfNumFrames() < 1)
    gfLevelError("Mesh model '%s' has no frames", path);
  int numVerts = sCount(hd.mfNumVerts()), numSt = sCount(hd.mfNumSt()), numTris = sCount(hd.mfNumTris()),
      numFrames = sCount(hd.mfNumFrames());
  int64_t frameSize = hd.mfFrameSize();

  // What the draw's tables hold, and frames that do not overlap.
  if (numVerts > MESH_MAX_VERTS) {
    gfLevelError("Mesh model '%s' has %d vertices a frame (at most %d)", path, numVerts, (int)MESH_MAX_VERTS);
    return false;
  }
  if ((int64_t)numTris * 3 > MESH_MAX_CORNERS) {
    gfLevelError("Mesh model '%s' has %d triangles (at most %d)", path, numTris, (int)MESH_MAX_CORNERS / 3);
    return false;
  }
  if (numFrames > 0 && frameSize < MESH_FRAME_VERTS + 4 * (int64_t)numVerts) {
    gfLevelError("Mesh model '%s' has frames of %lld bytes, too few for %d vertices", path, (long long)frameSize,
           numVerts);
    return false;
  }
  SLevelLump st, tris, frames;
  if (!sMember(path, kSt, numSt, 4, &st) || !sMember(path, kTris, numTris, 12, &tris) ||
      !sMember(path, kFrames, numFrames, frameSize, &frames))
    return false;

  mNumVerts = numVerts;
  if (!mSt.Grow(2 * numSt) || !mTris.Grow(numTris))
    return false;
  for (int i = 0; i < 2 * numSt; i++)
    mSt[i] = (float)gfLevelShort(st.mpData + 2 * i);
  for (int i = 0; i < numTris; i++) {
    SMeshTri &t = mTris[i];
    for (int k = 0; k < 3; k++) {
      t.mVerts[k] = gfLevelShort(tris.mpData + 12 * i + 2 * k);
      t.mSt[k] = gfLevelShort(tris.mpData + 12 * i + 6 + 2 * k);
      if (t.mVerts[k] < 0 || t.mVerts[k] >= numVerts || t.mSt[k] < 0 || t.mSt[k] >= numSt) {
        gfLevelError("Mesh model '%s': triangle %d names a vertex or st pair it does not have", path, i);
        return false;
      }
    }
  }
  if (!mFrames.Grow(numFrames))
    return false;
  for (int i = 0; i < numFrames; i++) {
    SMeshFrame &f = mFrames[i];
    const uint8_t *p = frames.mpData + (size_t)i * (size_t)frameSize;
    for (int k = 0; k < 3; k++) {
      f.mScale[k] = gfLevelFloat(p + 4 * k);
      f.mTranslate[k] = gfLevelFloat(p + 12 + 4 * k);
    }
    memcpy(f.mName, p + 24, sizeof(f.mName));
    f.mpVerts = (uint8_t *)gfHostAlloc((size_t)numVerts * 4 + 4, "Mesh frame");
    if (!f.mpVerts) {
      mFrames.mnUse = i; // the frames before own their blocks
      return false;
    }
    memcpy(f.mpVerts, p + MESH_FRAME_VERTS, (size_t)numVerts * 4);
  }
  return true;
}

// The box of every frame's vertices, rounded outwards.
static void sMeshBox(CRModelMesh *m)
{
  SVector3 lo(99999, 99999, 99999), hi(-99999, -99999, -99999);
  for (int i = 0; i < m->mFrames.Num(); i++) {
    const SMeshFrame &f = m->mFrames[i];
    for (int v = 0; v < m->mNumVerts; v++)
      for (int k = 0; k < 3; k++) {
        float x = f.mTranslate[k] + f.mScale[k] * (float)f.mpVerts[4 * v + k];
        lo[k] = fminf(lo[k], x);
        hi[k] = fmaxf(hi[k], x);
      }
  }
  for (int k = 0; k < 3; k++) {
    m->mMins[k] = floorf(lo[k]);
    m->mMaxs[k] = ceilf(hi[k]);
  }
}

// The file's st pairs are texels of the skin the header names: taken over
// that size, a skin shows once across st 0 .. its size, whatever size the
// device gave the texture. A size no texture can have falls back to the
// first skin's own picture.
static void sScaleSt(CRModelMesh *m, const char *path, const int skinSize[2])
{
  int w = skinSize[0], h = skinSize[1];
  if (w < 1 || h < 1 || w > TEX_MAX_SIDE || h > TEX_MAX_SIDE) {
    gfEfFirstPictureSize(m->mSkins.Num() > 0 ? m->mSkins[0] : nullptr, &w, &h);
    gfHostLog(3, "Mesh model '%s' has a skin size of %d x %d: its skin's own %d x %d is used\n", path,
              skinSize[0], skinSize[1], w, h);
  }
  float sx = 1.0f / (float)w, sy = 1.0f / (float)h;
  for (int i = 0; i + 1 < m->mSt.Num(); i += 2) {
    m->mSt[i] *= sx;
    m->mSt[i + 1] *= sy;
  }
}

static void sLoadSkins(CRModelMesh *m, const char *path)
{
  SLevelLump s = gfReadLump(kSkins);
  int n = s.mSize / MESH_SKIN_NAME;
  if (n > MESH_MAX_SKINS) {
    gfHostLog(3, "Mesh model '%s' has %d skins: the first %d are used\n", path, n, MESH_MAX_SKINS);
    n = MESH_MAX_SKINS;
  }
  for (int i = 0; i < n; i++) {
    char name[MESH_SKIN_NAME];
    gfMotCopyName(name, sizeof(name), (const char *)s.mpData + MESH_SKIN_NAME * i, MESH_SKIN_NAME);
    m->mSkins.Add(gfMotEfForName(name, EEF_Mesh));
  }
}

// The draw vertices: each (vertex, st) pair a corner uses. Number v below
// the vertex count stands for vertex v with the first st met with it; other
// pairs follow in the order met. Those are found again through a hash table
// of their pairs, so a file whose corners share a few vertices with many st
// numbers costs no more than any other.
bool CRModelMesh::mfBuildElement()
{
  CREMesh *e = new CREMesh(this);
  if (!e)
    return false;
  mpMeshElement = e;
  int n = mNumVerts, corners = 3 * mTris.Num();
  int bits = 1;
  while ((1 << bits) < 2 * corners)
    bits++;
  const int size = 1 << bits;
  TArray<int> firstSt, slots;
  if (!e->mVertRemap.Grow(n) || !firstSt.Grow(n) || !slots.Grow(size) || !e->mIndices.Grow(corners))
    return false;
  for (int v = 0; v < n; v++) {
    e->mVertRemap[v] = 0;
    firstSt[v] = -1;
  }
  for (int i = 0; i < size; i++)
    slots[i] = -1;
  for (int c = 0; c < corners; c++) {
    int v = mTris[c / 3].mVerts[c % 3], st = mTris[c / 3].mSt[c % 3];
    uint32_t pair = (uint32_t)v | ((uint32_t)st << 16);
    int draw = v;
    if (firstSt[v] < 0) {
      firstSt[v] = st;
      e->mVertRemap[v] = pair;
    } else if (firstSt[v] != st) {
      // At most one slot a corner is filled: the table never fills up.
      uint32_t at = (pair * 2654435761u) >> (32 - bits);
      while (slots[(int)at] >= 0 && e->mVertRemap[slots[(int)at]] != pair)
        at = (at + 1) & (uint32_t)(size - 1);
      draw = slots[(int)at];
      if (draw < 0) {
        draw = e->mVertRemap.Num();
        if (draw >= MESH_MAX_DRAW_VERTS) {
          gfLevelError("Mesh model '%s' has more than %d draw vertices", mName, (int)MESH_MAX_DRAW_VERTS);
          return false;
        }
        e->mVertRemap.Add(pair);
        if (e->mVertRemap.Num() != draw + 1)
          return false;
        slots[(int)at] = draw;
      }
    }
    e->mIndices[c] = draw;
  }
  return true;
}

void CRModelMesh::mfLoadModel()
{
  KOR_GUARD
  mfFreeData();
  mbLoaded = 0;
  const char *path = gCurResFile && gCurResFile->mfGetPath() ? gCurResFile->mfGetPath() : mName;
  int skinSize[2] = {0, 0};
  if (!mfReadMembers(skinSize)) {
    mfFreeData();
    return;
  }
  sMeshBox(this);
  sLoadSkins(this, path);
  sScaleSt(this, path, skinSize);
  if (mNumVerts > 0 && !mfBuildElement()) {
    mfFreeData();
    return;
  }
  mbLoaded = 1;
  KOR_UNGUARD("CRModelMesh::mfLoadModel")
}

// ---- the object pass

int CRModelMesh::mfCullModel(CRModelMesh *m, CCObject *o)
{
  if (!m || !o)
    return 1;
  if (m->mFrames.Num() == 0) {
    gfHostLog(3, "CRModelMesh::mfCullModel: no such frame %i", 0);
    gfHostLog(3, "CRModelMesh::mfCullModel: no such oldframe %i", 0);
    // Nothing to draw: culled.
    return 1;
  }
  const SMeshFrame &f = m->mFrames[0];
  SVector3 lo = f.mTranslate, hi = f.mTranslate + f.mScale * 255.0f;
  const SVector3 *axes = reinterpret_cast<const SVector3 *>(o->mAxes.m);
  SVector3 world[8];
  for (int j = 0; j < 8; j++) {
    SVector3 c((j & 1) ? lo.x : hi.x, (j & 2) ? lo.y : hi.y, (j & 4) ? lo.z : hi.z);
    // The rows are the object's axes in the world, as the draw's object
    // matrix takes them.
    world[j] = o->mOrigin + axes[0] * c.x + axes[1] * c.y + axes[2] * c.z;
  }
  for (int k = 0; k < 4; k++) {
    const SPlane &p = gCurView.mFrustum[k];
    int behind = 0;
    for (int j = 0; j < 8; j++)
      behind += gfDot(p.mNormal, world[j]) - p.mDist < 0;
    if (behind == 8)
      return 1;
  }
  return 0;
}

// The level of detail n steps down the chain, stopping at its end.
static CRModelMesh *sLod(CRModelMesh *m, float distance)
{
  float bias = CV_r_MeshModelLodBias.mVarFloat;
  // A bias of 0 or less keeps the model itself.
  if (!(bias > 0))
    return m;
  float steps = distance / bias;
  int n = steps >= 16.0f ? 16 : (int)steps;
  for (int i = 0; i < n; i++) {
    CModel *next = m->mpNextLod;
    if (!next || next->mType != EMT_Mesh || !next->mbLoaded)
      break;
    m = static_cast<CRModelMesh *>(next);
  }
  return m;
}

void CRModelMesh::mfOcclude()
{
  KOR_GUARD
  CCObject *obj = gCurObject;
  if (!mbLoaded || !obj || CV_r_NoMeshModel.mVarInt)
    return;
  if ((obj->mFlags & COF_VIEW_MODEL) && (!CV_r_Hand.mVarInt || (gCurView.mFlags & RVF_PORTAL)))
    return;
  SVector3 d = obj->mOrigin - gCurView.mOrigin;
  CRModelMesh *m = sLod(this, sqrtf(gfDot(d, d)));
  if (mfCullModel(m, obj))
    return;
  if (m->mpMeshElement && m->mpCurSkin)
    gfPushRendItem(m->mpCurSkin->mSortKey, gCurObjectIndex, m->mCurFog, 0, m->mpMeshElement);
  KOR_UNGUARD("CRModelMesh::mfOcclude")
}

// ---- the draw

bool gfMeshDecodeFrame(const CRModelMesh *m, int frame)
{
  if (!m || frame < 0 || frame >= m->mFrames.Num() || m->mNumVerts > MESH_MAX_VERTS)
    return false;
  const SMeshFrame &f = m->mFrames[frame];
  for (int v = 0; v < m->mNumVerts; v++)
    for (int k = 0; k < 3; k++) {
      gMeshVerts[v].mXYZ[k] = f.mTranslate[k] + f.mScale[k] * (float)f.mpVerts[4 * v + k];
      gMeshVerts[v].mNormal[k] = 0;
    }
  // The file holds no normals: a vertex faces the way the triangles it
  // corners do (their facings summed, so larger ones count more), so that
  // lit layers shade the faces by the way they face. Triangles wind
  // clockwise seen from their front.
  for (int t = 0; t < m->mTris.Num(); t++) {
    const int16_t *c = m->mTris[t].mVerts;
    if (c[0] < 0 || c[1] < 0 || c[2] < 0 || c[0] >= m->mNumVerts || c[1] >= m->mNumVerts || c[2] >= m->mNumVerts)
      continue;
    const float *p0 = gMeshVerts[c[0]].mXYZ, *p1 = gMeshVerts[c[1]].mXYZ, *p2 = gMeshVerts[c[2]].mXYZ;
    SVector3 a(p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]), b(p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]);
    SVector3 n = gfCross(a, b);
    for (int i = 0; i < 3; i++)
      for (int k = 0; k < 3; k++)
        gMeshVerts[c[i]].mNormal[k] += n[k];
  }
  for (int v = 0; v < m->mNumVerts; v++) {
    float *n = gMeshVerts[v].mNormal;
    float len = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (len > 0)
      for (int k = 0; k < 3; k++)
        n[k] /= len;
  }
  return true;
}

void CREMesh::mfPrepare()
{
  CRModelMesh *m = mpModel;
  if (!m || !m->mbLoaded || !gfMeshDecodeFrame(m, 0))
    return;
  int numDraw = mVertRemap.Num(), numIndices = mIndices.Num();
  if (!gfRB_AppendIndices(mIndices.mpData, numIndices, numDraw))
    return;
  int base = gRB.mNumVerts;
  bool write = gfRB_ModelVertexType(gRB.mVertexType);
  bool edges = write && gRB.mpEffector && (gRB.mpEffector->mFlags & EF_NODEFORMEDGES) && gRB.mpNormals;
  static const float kNoSt[2] = {0, 0};
  int numSt = m->mSt.Num() / 2;
  SRBFillPlan plan = gfRB_StartFill(RBF_Mesh);
  for (int i = 0; i < numDraw; i++) {
    if (!write) {
      gfRB_SkipVertex(plan);
      continue;
    }
    uint32_t pair = mVertRemap[i];
    int v = (int)(pair & 0xffff), t = (int)(pair >> 16);
    // Unused reserved numbers hold pair 0; a mesh may have no st pairs.
    const float *st = t < numSt ? &m->mSt[2 * t] : kNoSt;
    const SMeshVert &mv = gMeshVerts[v < m->mNumVerts ? v : 0];
    SRBFillVert fill = {mv.mXYZ, st, nullptr, 0xFFFFFFFFu, mv.mNormal};
    gfRB_FillVertex(plan, base + i, fill);
    if (edges)
      memset(gRB.mpNormals + 4 * (base + i) + 3, 0, 4);
  }
  gfRB_EndFill(plan);
  gRB.mNumVerts += numDraw;
  gMotStats.mVerts += numDraw;
  gMotStats.mIndices += numIndices;
}
