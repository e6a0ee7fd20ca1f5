// The world's surface elements over a level written by the level writer:
// face side culling, dynamic lights, mesh culling, and what each vertex type
// writes into a render buffer laid over arrays of the test.
#include <cmath>

#include "CObject.h"
#include "Culling.h"
#include "EfRecords.h"
#include "RBOverflow.h"
#include "RendItems.h"
#include "LevelTestSupport.h"
#include "WorldWalk.h"

namespace {

// The render buffer laid over arrays of the test (null: the batch has none).
void sInstall(uint8_t *verts, uint32_t *indices, float *tc0, float *tc1, float *normals, uint8_t *colors, int stride,
              int vertexType)
{
  gfRB_Reset();
  gRB.mpVertBase = gRB.mpVerts = verts;
  gRB.mpIndices = indices;
  gRB.mpTexCoords0 = tc0;
  gRB.mpTexCoords1 = tc1;
  gRB.mpNormals = normals;
  gRB.mpColors = colors;
  gRB.mVertStride = stride;
  gRB.mVertexType = vertexType;
  MAX_RENDVERTS = 1024;
  MAX_RENDTRIS = 2048;
}

// A render buffer over the test's own arrays, filled with a marker byte.
struct SBuffer
{
  enum { VERTS = 1024, STRIDE = 32 };
  std::vector<uint8_t> mVerts = std::vector<uint8_t>(VERTS * STRIDE, 0xCD);
  std::vector<uint32_t> mIndices = std::vector<uint32_t>(3 * 2048, 0xCDCDCDCD);
  std::vector<float> mTC0 = std::vector<float>(2 * VERTS, -7), mTC1 = std::vector<float>(2 * VERTS, -7);
  std::vector<float> mNormals = std::vector<float>(4 * VERTS, -7);
  std::vector<uint8_t> mColors = std::vector<uint8_t>(4 * VERTS, 0xCD);

  void mfInstall(int vertexType)
  {
    sInstall(mVerts.data(), mIndices.data(), mTC0.data(), mTC1.data(), mNormals.data(), mColors.data(), STRIDE,
             vertexType);
  }
  const uint8_t *mfVertex(int n) const { return mVerts.data() + STRIDE * n; }
};

int gSurfaceStarts;
void sSurfaceStart(SEffector *, int)
{
  gSurfaceStarts++;
  gRB.mNumVerts = gRB.mNumIndices = 0;
  gRB.mpVerts = gRB.mpVertBase;
}

class SurfaceTest : public LevelTest
{
protected:
  void SetUp() override
  {
    LevelTest::SetUp();
    gfResetRendItems();
    gSurfaceStarts = 0;
    gRBOps.mpfnStart = sSurfaceStart;
    mpWorld = mfWriteAndLoad(mfTwoRooms());
    ASSERT_TRUE(mpWorld && mpWorld->mbLoaded);
    mpFloor = dynamic_cast<CREBspFace *>(mpWorld->mSurfaces[4].mpElement);
    mpMesh = dynamic_cast<CRETriMesh *>(mpWorld->mSurfaces[18].mpElement);
    ASSERT_TRUE(mpFloor && mpMesh);
    memset(&gObjTransform, 0, sizeof(gObjTransform));
    gObjTransform.mObjAxes[0].x = gObjTransform.mObjAxes[1].y = gObjTransform.mObjAxes[2].z = 1;
    mfOpenFrustum();
  }
  void TearDown() override
  {
    gfRB_Reset();
    gRBOps = SRBOps();
    gfResetRendItems();
    LevelTest::TearDown();
  }
  // Planes that hold everything.
  void mfOpenFrustum()
  {
    for (SPlane &p : gCurView.mFrustum) {
      p.mNormal = SVector3(1, 0, 0);
      p.mDist = -1e9f;
    }
  }
  CModelBsp *mpWorld = nullptr;
  CREBspFace *mpFloor = nullptr;
  CRETriMesh *mpMesh = nullptr;
  SBuffer mBuf;
};

// The floor faces +z through z = 0: seen from above by default, from below
// when the effector draws back sides, from either side without culling.
TEST_F(SurfaceTest, FacesAreCulledBySideWithEightUnitsToSpare)
{
  struct { int cull; float eyeZ; bool pushed; } table[] = {
      {0, 10, true}, {0, -8, true}, {0, -8.01f, false}, {1, -100, true}, {1, 8, true},
      {1, 8.01f, false}, {2, -500, true}, {2, 500, true},
  };
  SWorldSurface *s = &mpWorld->mSurfaces[4];
  for (auto &t : table) {
    gfResetRendItems();
    s->mpEffector->mCull = t.cull;
    gCurView.mOrigin = SVector3(10, 10, t.eyeZ);
    mpFloor->mfAddSurface(s);
    ASSERT_EQ(gNumRendItems, t.pushed ? 1 : 0) << t.cull << " " << t.eyeZ;
    if (t.pushed) {
      EXPECT_EQ(gRendItems[0].mpElement, mpFloor);
      EXPECT_EQ(gRendItems[0].mKey, s->mpEffector->mSortKey);
    }
  }
  EXPECT_EQ(gFaceStats.mOffered, 8);
  EXPECT_EQ(gFaceStats.mPassed, 6);
}

// A light counts for a face when its origin lies within its radius of the
// face plane (on either side); the lit item's key carries the light flag,
// and the fog volume's number sits above it.
TEST_F(SurfaceTest, FacesTakeTheLightsThatReachTheirPlane)
{
  SDynLight lights[4] = {};
  float z[4] = {50, -50, 50.01f, 10};
  for (int i = 0; i < 4; i++) {
    lights[i].mOrigin = SVector3(0, 0, z[i]);
    lights[i].mRadius = 50;
  }
  gRenderFrame.mpDLights = lights;
  gRenderFrame.mNumDLights = 4;
  gCurView.mOrigin = SVector3(300, 100, 64);
  SWorldSurface *s = &mpWorld->mSurfaces[10]; // the annex floor, in fog 1
  CREBspFace *f = dynamic_cast<CREBspFace *>(s->mpElement);
  gSurfFrame = 5;
  f->mfAddLitSurface(s, 0x7);
  EXPECT_EQ(f->mDLightMask, 0x3);
  ASSERT_EQ(gNumRendItems, 1);
  EXPECT_EQ(gRendItems[0].mKey, s->mpEffector->mSortKey | 1u << 1 | 1u);
  // Lights already taken stay; new ones are tested.
  EXPECT_EQ(f->mfCheckLights(0x8), 0xB);
  // A new view clears the mask first.
  gSurfFrame = 6;
  f->mfAddLitSurface(s, 0x4);
  EXPECT_EQ(f->mDLightMask, 0);
  EXPECT_EQ(gRendItems[1].mKey & 1u, 0u);
  gRenderFrame.mpDLights = nullptr;
  gRenderFrame.mNumDLights = 0;
}

// The mesh (box 300..340 x 10..50 x 0..20, sphere of radius 30 at its
// centre) against one slanted frustum plane.
TEST_F(SurfaceTest, MeshesAreCulledBySphereThenBox)
{
  const float r2 = std::sqrt(0.5f);
  struct { float dist; bool pushed; } table[] = {
      {-1e9f, true},   // wholly inside
      {270, true},     // the box crosses the plane
      {276.5f, false}, // the sphere crosses, the box lies wholly behind
      {300, false},    // the sphere lies behind
  };
  SWorldSurface *s = &mpWorld->mSurfaces[18];
  for (auto &t : table) {
    gfResetRendItems();
    gCurView.mFrustum[0].mNormal = SVector3(r2, r2, 0);
    gCurView.mFrustum[0].mDist = t.dist;
    mpMesh->mfAddSurface(s);
    EXPECT_EQ(gNumRendItems, t.pushed ? 1 : 0) << t.dist;
  }
  gfResetRendItems();
  mfOpenFrustum();
  mpMesh->mfAddSurface(s);
  ASSERT_EQ(gNumRendItems, 1);
  EXPECT_EQ(gRendItems[0].mKey, s->mpEffector->mSortKey | 1u << 1);
}

// What a face writes for each vertex type: the position always, the rest by
// the type's bits at fixed places or in the separate arrays; colour white.
TEST_F(SurfaceTest, FacesFillEveryVertexTypeTheyHandle)
{
  const int types[] = {0, 1, 2, 3, 5, 7, 8, 10, 12, 14, 24, 26, 32, 33, 34, 35, 37, 38, 39, 40, 42, 44, 46, 50, 56, 58};
  const float xy[4][2] = {{0, 0}, {256, 0}, {256, 256}, {0, 256}};
  const float lm[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int type : types) {
    SCOPED_TRACE(type);
    SBuffer b;
    b.mfInstall(type);
    // Three vertices already in the batch.
    gRB.mNumVerts = 3;
    gRB.mpVerts += 3 * SBuffer::STRIDE;
    gRB.mNumIndices = 2;
    mpFloor->mfPrepare();
    EXPECT_EQ(gRB.mNumVerts, 7);
    EXPECT_EQ(gRB.mNumIndices, 8);
    const uint32_t tris[6] = {0, 2, 1, 0, 3, 2};
    for (int i = 0; i < 6; i++)
      EXPECT_EQ(b.mIndices[2 + i], 3 + tris[i]);
    EXPECT_EQ(gRB.mpVerts, b.mVerts.data() + 7 * SBuffer::STRIDE);
    for (int i = 0; i < 4; i++) {
      const uint8_t *v = b.mfVertex(3 + i);
      float f[8];
      memcpy(f, v, sizeof(f));
      EXPECT_EQ(f[0], xy[i][0]);
      EXPECT_EQ(f[1], xy[i][1]);
      EXPECT_EQ(f[2], 0);
      uint32_t color;
      memcpy(&color, v + 12, 4);
      EXPECT_EQ(color, type & 2 ? 0xFFFFFFFFu : 0xCDCDCDCDu);
      EXPECT_EQ(b.mColors[4 * (3 + i)], type & 2 ? 0xCD : 0xFF);
      if (type & 1) {
        EXPECT_EQ(f[4], xy[i][0] / 64);
        EXPECT_EQ(f[5], xy[i][1] / 64);
      } else {
        EXPECT_EQ(v[16], 0xCD);
      }
      if (type & 4) {
        EXPECT_EQ(f[6], lm[i][0]);
        EXPECT_EQ(f[7], lm[i][1]);
      } else {
        EXPECT_EQ(v[24], 0xCD);
      }
      int n = 3 + i;
      EXPECT_EQ(b.mTC0[2 * n], type & 8 ? xy[i][0] / 64 : -7);
      EXPECT_EQ(b.mTC1[2 * n + 1], type & 16 ? lm[i][1] : -7);
      EXPECT_EQ(b.mNormals[4 * n + 2], type & 32 ? 1 : -7);
      EXPECT_EQ(b.mNormals[4 * n], type & 32 ? 0 : -7);
    }
  }
}

// Types a face does not handle write no vertex data, but the counts advance.
TEST_F(SurfaceTest, UnhandledVertexTypesWriteNothing)
{
  for (int type : {4, 6, 9, 16, 48, 63}) {
    SCOPED_TRACE(type);
    SBuffer b;
    b.mfInstall(type);
    mpFloor->mfPrepare();
    EXPECT_EQ(gRB.mNumVerts, 4);
    EXPECT_EQ(gRB.mNumIndices, 6);
    for (int i = 0; i < 4 * SBuffer::STRIDE; i++)
      ASSERT_EQ(b.mVerts[i], 0xCD) << i;
    EXPECT_EQ(b.mTC0[0], -7);
    EXPECT_EQ(b.mColors[0], 0xCD);
  }
}

// Every vertex type of both kinds, on every stride a batch has and with or
// without the separate arrays, against the buffers worked out from the layout:
// position at bytes 0-11, colour 12-15, s, t 16-23, lightmap s, t 24-31, each
// only where the stride has room for it; separate arrays by the vertex's
// number; faces white with the plane's normal, meshes with their own colours
// (blue first in an interleaved colour of a blue-first package) and normals.
TEST_F(SurfaceTest, EveryVertexTypeWritesWhatItsLayoutSays)
{
  // The lists the two kinds handle, bit by bit.
  uint64_t face = 0, mesh = 0;
  for (int t : {0, 1, 2, 3, 5, 7, 8, 10, 12, 14, 24, 26, 32, 33, 34, 35, 37, 38, 39, 40, 42, 44, 46, 50, 56, 58})
    face |= 1ull << t;
  for (int t : {0, 1, 2, 3, 8, 10, 32, 33, 34, 35, 40, 42})
    mesh |= 1ull << t;
  const int first = 2; // vertices already in the batch
  for (int kind = 0; kind < 2; kind++)
    for (int stride : {12, 16, 20, 24, 28, 32, 40})
      for (int arrays = 0; arrays < 2; arrays++)
        for (int bgra = 0; bgra < 2; bgra++)
          for (int type = 0; type < 64; type++) {
            SCOPED_TRACE(testing::Message() << (kind ? "mesh" : "face") << " stride " << stride << " arrays "
                                            << arrays << " bgra " << bgra << " type " << type);
            const int n = kind ? mpMesh->mNumVerts : mpFloor->mNumVerts;
            const SWorldVert *src = kind ? mpMesh->mpVerts : mpFloor->mpVerts;
            const int total = first + n + 1;
            std::vector<uint8_t> verts((size_t)(total * stride), 0xCD), colors(4 * (size_t)total, 0xCD);
            std::vector<float> tc0(2 * (size_t)total, -7), tc1(2 * (size_t)total, -7), normals(4 * (size_t)total, -7);
            std::vector<uint32_t> indices(64, 0);
            std::vector<uint8_t> wantVerts = verts, wantColors = colors;
            std::vector<float> wantTc0 = tc0, wantTc1 = tc1, wantNormals = normals;
            const bool handled = ((kind ? mesh : face) >> type) & 1;
            for (int i = 0; handled && i < n; i++) {
              const SWorldVert &w = src[i];
              uint8_t *v = wantVerts.data() + (size_t)(first + i) * stride;
              const int at = first + i;
              uint32_t color = kind ? w.mColor : 0xFFFFFFFFu;
              memcpy(v, w.mXYZ, 12);
              if (type & 2) {
                if (stride >= 16) {
                  uint8_t c[4];
                  memcpy(c, &color, 4);
                  if (kind && bgra)
                    std::swap(c[0], c[2]);
                  memcpy(v + 12, c, 4);
                }
              } else if (arrays) {
                memcpy(&wantColors[4 * at], &color, 4);
              }
              if ((type & 1) && stride >= 24)
                memcpy(v + 16, w.mST, 8);
              if ((type & 4) && stride >= 32 && !kind)
                memcpy(v + 24, w.mLM, 8);
              if ((type & 8) && arrays)
                memcpy(&wantTc0[2 * at], w.mST, 8);
              if ((type & 16) && arrays && !kind)
                memcpy(&wantTc1[2 * at], w.mLM, 8);
              if ((type & 32) && arrays)
                memcpy(&wantNormals[4 * at], kind ? mpMesh->mpNormals + 3 * i : &mpFloor->mPlane.mNormal.x, 12);
            }
            sInstall(verts.data(), indices.data(), arrays ? tc0.data() : nullptr, arrays ? tc1.data() : nullptr,
                     arrays ? normals.data() : nullptr, arrays ? colors.data() : nullptr, stride, type);
            gRB.mpVerts += first * stride;
            gRB.mNumVerts = first;
            gbBGRA = bgra;
            if (kind)
              mpMesh->mfPrepare();
            else
              mpFloor->mfPrepare();
            gbBGRA = 0;
            EXPECT_EQ(gRB.mNumVerts, first + n);
            EXPECT_EQ(gRB.mpVerts, verts.data() + (first + n) * stride);
            EXPECT_EQ(verts, wantVerts);
            EXPECT_EQ(colors, wantColors);
            EXPECT_EQ(tc0, wantTc0);
            EXPECT_EQ(tc1, wantTc1);
            EXPECT_EQ(normals, wantNormals);
            if (HasFailure())
              return;
          }
}

// Meshes write their own colours; blue-first packages swap red and blue of
// interleaved colours only.
TEST_F(SurfaceTest, MeshesFillTheirColoursAndNormals)
{
  const uint32_t colors[3] = {0x11223344u, 0x55667788u, 0x99AABBCCu};
  const float normals[3][3] = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}};
  const float st[3][2] = {{0, 0}, {1, 0}, {0.5f, 1}};
  for (int bgra = 0; bgra < 2; bgra++)
    for (int type : {0, 1, 2, 3, 8, 10, 32, 33, 34, 35, 40, 42}) {
      SCOPED_TRACE(type + 100 * bgra);
      SBuffer b;
      b.mfInstall(type);
      gbBGRA = bgra;
      mpMesh->mfPrepare();
      gbBGRA = 0;
      ASSERT_EQ(gRB.mNumVerts, 3);
      for (int i = 0; i < 3; i++) {
        const uint8_t *v = b.mfVertex(i);
        uint8_t want[4];
        memcpy(want, &colors[i], 4);
        if (bgra)
          std::swap(want[0], want[2]);
        if (type & 2)
          EXPECT_EQ(memcmp(v + 12, want, 4), 0);
        else
          EXPECT_EQ(memcmp(&b.mColors[4 * i], &colors[i], 4), 0);
        float f[6];
        memcpy(f, v, sizeof(f));
        if (type & 1) {
          EXPECT_EQ(f[4], st[i][0]);
          EXPECT_EQ(f[5], st[i][1]);
        }
        if (type & 8) {
          EXPECT_EQ(b.mTC0[2 * i + 1], st[i][1]);
        }
        for (int k = 0; k < 3; k++)
          EXPECT_EQ(b.mNormals[4 * i + k], type & 32 ? normals[i][k] : -7);
      }
      EXPECT_EQ(b.mIndices[2], 2u);
    }
  EXPECT_EQ(gMeshStats.mPrepared, 24);
}

// Geometry that would reach a limit flushes the batch and opens it again;
// geometry larger than an empty buffer is reported and left out, never
// written past the buffer's end.
// The floor (4 vertices, 6 indices) in a batch that already holds some:
// reaching a limit exactly flushes first (the buffer keeps below its
// limits), one short of it does not (1024 vertices, 6144 indices).
TEST_F(SurfaceTest, TheBufferIsFlushedAtItsLimitsNotBefore)
{
  struct { int verts, indices, flushes; } table[] = {
      {1019, 0, 0}, {1020, 0, 1}, {0, 6137, 0}, {0, 6138, 1}, {1019, 6137, 0}, {1020, 6138, 1},
  };
  for (auto &t : table) {
    SCOPED_TRACE(testing::Message() << t.verts << " vertices, " << t.indices << " indices in the batch");
    SBuffer b;
    b.mfInstall(3);
    gRB.mNumVerts = t.verts;
    gRB.mNumIndices = t.indices;
    gRB.mpVerts += t.verts * SBuffer::STRIDE;
    mpRender->mFlushes = 0;
    gSurfaceStarts = 0;
    mpFloor->mfPrepare();
    EXPECT_EQ(mpRender->mFlushes, t.flushes);
    EXPECT_EQ(gSurfaceStarts, t.flushes);
    EXPECT_EQ(gRB.mNumVerts, (t.flushes ? 0 : t.verts) + 4);
    EXPECT_EQ(gRB.mNumIndices, (t.flushes ? 0 : t.indices) + 6);
  }
}

TEST_F(SurfaceTest, TheBufferIsFlushedOrTheElementDropped)
{
  mBuf.mfInstall(3);
  gRB.mNumVerts = 1021;
  gRB.mpVerts += 1021 * SBuffer::STRIDE;
  mpFloor->mfPrepare();
  EXPECT_EQ(mpRender->mFlushes, 1);
  EXPECT_EQ(gSurfaceStarts, 1);
  EXPECT_EQ(gRB.mNumVerts, 4);
  EXPECT_EQ(mBuf.mIndices[5], 2u);

  struct { int verts, indices; const char *message; } table[] = {
      {1100, 6, "gfRB_CheckOverflow: numVerts > MAX (1100 > 1024)\n"},
      {4, 7000, "gfRB_CheckOverflow: numIndices > MAX (7000 > 6144)\n"},
  };
  for (auto &t : table) {
    CREBspFace big;
    std::vector<SWorldVert> verts((size_t)t.verts);
    std::vector<int32_t> idx((size_t)t.indices, 0);
    big.mpVerts = verts.data();
    big.mpIndices = idx.data();
    big.mNumVerts = t.verts;
    big.mNumIndices = t.indices;
    big.mbSharesArrays = 1;
    SBuffer b;
    b.mfInstall(3);
    host().mLog.mEntries.clear();
    big.mfPrepare();
    EXPECT_TRUE(mfErrored(t.message)) << host().mLog.mfAll();
    EXPECT_EQ(gRB.mNumVerts, 0);
    EXPECT_EQ(gRB.mNumIndices, 0);
    EXPECT_EQ(b.mVerts[0], 0xCD);
  }
}

TEST_F(SurfaceTest, PlaneCentreTransformAndCopy)
{
  SPlane p;
  mpFloor->mfGetPlane(&p);
  EXPECT_EQ(p.mNormal.z, 1);
  SVector3 c;
  mpFloor->mfGetCenter(&c);
  EXPECT_EQ(c.x, 128);
  EXPECT_EQ(c.y, 128);
  // a moves by (1, 2, 3); b doubles.
  SMatrix44 a = {}, b = {};
  for (int i = 0; i < 4; i++) {
    a.m[5 * i] = 1;
    b.m[5 * i] = i < 3 ? 2 : 1;
  }
  a.m[12] = 1, a.m[13] = 2, a.m[14] = 3;
  float out1[16], out2[16];
  EXPECT_EQ(mpFloor->mfTransformVerts(&a, &b, out1, out2, 2), 2);
  EXPECT_EQ(out1[4], 257);
  EXPECT_EQ(out1[6], 3);
  EXPECT_EQ(out2[5], 4);
  EXPECT_EQ(out2[7], 1);
  EXPECT_EQ(mpFloor->mfTransformVerts(&a, &b, out1, out2, 10), 2 + 2);
  // A copy shares the arrays; deleting it frees none of them.
  CREBase *copy = mpFloor->mfCopy();
  CREBspFace *f = dynamic_cast<CREBspFace *>(copy);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->mpVerts, mpFloor->mpVerts);
  EXPECT_EQ(f->mType, ERE_BspFace);
  delete copy;
  CREBase *meshCopy = mpMesh->mfCopy();
  EXPECT_EQ(dynamic_cast<CRETriMesh *>(meshCopy)->mpNormals, mpMesh->mpNormals);
  delete meshCopy;
  EXPECT_EQ(mpFloor->mpVerts[2].mXYZ[0], 256);
}

TEST_F(SurfaceTest, StatusPagesPrintTheirCounters)
{
  SWorldSurface *s = &mpWorld->mSurfaces[4];
  gCurView.mOrigin = SVector3(10, 10, 10);
  mpFloor->mfAddSurface(s);
  mBuf.mfInstall(1);
  mpFloor->mfPrepare();
  mpMesh->mfPrepare();
  int x = 0;
  gSystemInfo.mTextX = &x;
  CREBspFace::mfPrintStatus();
  CRETriMesh::mfPrintStatus();
  gSystemInfo.mTextX = nullptr;
  EXPECT_EQ(x, 4);
  std::vector<std::string> want = {"Num Indices: 6\n", "Num Verts: 4\n", "Num Rend. Details: 0\n",
                                   "Num Calc. Details: 0\n", "Num Rend Polys: 1\n", "Num BSP Occluded Polys: 1\n",
                                   "\nPolys status info:\n", "Num Indices: 3\n", "Num Verts: 3\n",
                                   "Num Rend. Meshs: 1\n", "Num Occlude Meshs: 0\n", "\nTriMeshs status info:\n"};
  EXPECT_EQ(mpRender->mPrinted, want);
}

// The door is sub-model 1: a box 250..262 x 100..140 x 0..96 whose six
// sides (surfaces 19-24: -x, +x, -y, +y, -z, +z) face outwards. The view
// stands at (300, 120, 48); the fog pool fills 256..512 x 0..256 x 0..32.
class InlineTest : public SurfaceTest
{
protected:
  void SetUp() override
  {
    SurfaceTest::SetUp();
    mpDoor = dynamic_cast<CModelBspInline *>(CModel::mfForName("*1", 1));
    ASSERT_NE(mpDoor, nullptr);
    mpDoor->mMins = SVector3(250, 100, 0);
    mpDoor->mMaxs = SVector3(262, 140, 96);
    mpDoor->mRadius = 200;
    mpDoor->mFirstSurface = 19;
    mpDoor->mNumSurfaces = 6;
    memset((void *)&mObject, 0, sizeof(mObject));
    mObject.mAxes.m[0] = mObject.mAxes.m[4] = mObject.mAxes.m[8] = 1;
    gCurObject = &mObject;
    gCurObjectIndex = 3;
    gCurView.mOrigin = SVector3(300, 120, 48);
    mDoorKey = mpWorld->mSurfaces[19].mpEffector->mSortKey;
  }
  void TearDown() override
  {
    gCurObject = nullptr;
    gCurObjectIndex = 0;
    gpStencilShadowEf = nullptr;
    memset(&gRenderFrame, 0, sizeof(gRenderFrame));
    SurfaceTest::TearDown();
  }
  // The pushed items as (surface, key) pairs.
  std::vector<std::pair<int, uint32_t>> mfItems() const
  {
    std::vector<std::pair<int, uint32_t>> out;
    for (int i = 0; i < gNumRendItems; i++) {
      int surface = -1;
      for (int k = 0; k < mpWorld->mNumSurfaces; k++)
        if (mpWorld->mSurfaces[k].mpElement == gRendItems[i].mpElement)
          surface = k;
      out.push_back({surface, gRendItems[i].mKey});
    }
    return out;
  }
  CModelBspInline *mpDoor = nullptr;
  CCObject mObject;
  uint32_t mDoorKey = 0;
};

TEST_F(InlineTest, FacesTowardsTheLocalEyeArePushedWithTheirFog)
{
  using Items = std::vector<std::pair<int, uint32_t>>;
  const float turn[9] = {-1, 0, 0, 0, -1, 0, 0, 0, 1}; // half a turn about z
  struct
  {
    const char *name;
    SVector3 origin;
    bool turned;
    int kind, sort;
    std::vector<int> surfaces;
    int object, fog;
  } table[] = {
      // Only the +x side faces the eye; the box dips into the pool.
      {"in place", {0, 0, 0}, false, 0, 0, {20}, 3, 1},
      // Raised 100 units: the eye sees the underside too, above the pool.
      {"raised", {0, 0, 100}, false, 0, 0, {20, 23}, 3, 0},
      // Turned: the cube of the radius (-200..200) misses the pool; the eye
      // in the door's axes is (-300, -120, 48).
      {"turned", {0, 0, 0}, true, 0, 0, {19, 21}, 3, 0},
      {"world effect", {0, 0, 0}, false, 512, 0, {20}, 0, 1},
      {"world effect portal", {0, 0, 0}, false, 512, ES_Portal, {20}, 3, 1},
  };
  for (auto &t : table) {
    SCOPED_TRACE(t.name);
    gfResetRendItems();
    mObject.mOrigin = t.origin;
    for (int i = 0; i < 9; i++)
      mObject.mAxes.m[i] = t.turned ? turn[i] : (i % 4 == 0 ? 1.0f : 0.0f);
    mObject.mKind = t.kind;
    mpWorld->mSurfaces[20].mpEffector->eSort = t.sort;
    mpDoor->mfOcclude();
    Items want;
    for (int s : t.surfaces)
      want.push_back({s, mDoorKey | (uint32_t)t.object << 18 | (uint32_t)t.fog << 1});
    EXPECT_EQ(mfItems(), want);
  }
  mpWorld->mSurfaces[20].mpEffector->eSort = 0;
  // A box behind a frustum plane pushes nothing.
  gfResetRendItems();
  mObject.mOrigin = SVector3(0, 0, 0);
  for (int i = 0; i < 9; i++)
    mObject.mAxes.m[i] = i % 4 == 0 ? 1.0f : 0.0f;
  gCurView.mFrustum[0].mNormal = SVector3(1, 0, 0);
  gCurView.mFrustum[0].mDist = 263;
  mpDoor->mfOcclude();
  EXPECT_EQ(gNumRendItems, 0);
}

TEST_F(InlineTest, FacesTakeEveryLightNearTheirPlane)
{
  SDynLight lights[2] = {};
  lights[0].mOrigin = SVector3(270, 120, 48); // 8 units off the +x side
  lights[0].mRadius = 20;
  lights[1].mOrigin = SVector3(400, 120, 48);
  lights[1].mRadius = 20;
  gRenderFrame.mpDLights = lights;
  gRenderFrame.mNumDLights = 2;
  struct
  {
    int before, after;
  } table[] = {{0, 1}, {2, 3}}; // a mask from earlier is kept
  for (auto &t : table) {
    gfResetRendItems();
    CREBase *side = mpWorld->mSurfaces[20].mpElement;
    side->mDLightMask = t.before;
    mpDoor->mfOcclude();
    EXPECT_EQ(side->mDLightMask, t.after);
    ASSERT_EQ(gNumRendItems, 1);
    EXPECT_EQ(gRendItems[0].mKey, mDoorKey | 3u << 18 | 1u << 1 | 1u);
  }
}

TEST_F(InlineTest, ShadowItemsFollowWithStencilBitsToSpare)
{
  SEffector shadow;
  shadow.mSortKey = 5u << 7;
  gpStencilShadowEf = &shadow;
  struct
  {
    int shadows, stencil, kind;
    bool item;
  } table[] = {{1, 8, 0, true}, {1, 4, 0, false}, {0, 8, 0, false}, {1, 8, 512, false}};
  for (auto &t : table) {
    gfResetRendItems();
    CV_r_Shadows.mVarInt = t.shadows;
    mpRender->mStencilBits = t.stencil;
    mObject.mKind = t.kind;
    mpDoor->mfOcclude();
    ASSERT_EQ(gNumRendItems, t.item ? 2 : 1);
    if (t.item) {
      EXPECT_EQ(gRendItems[1].mpElement, gRendItems[0].mpElement);
      EXPECT_EQ(gRendItems[1].mKey, 5u << 7 | 3u << 18);
    }
  }
  CV_r_Shadows.mVarInt = 0;
  // The level still points into the shadow effector's memory: free it while
  // the effector lives.
  CModel::mfClearAll();
}

int gPatchCull, gPatchLights;
int sCullPatch(CREBase *) { return gPatchCull; }
int sPatchLights(CREBase *, int mask) { return gPatchLights & mask; }

TEST_F(InlineTest, CurvePatchesNeedCurvesAndTheirOwnFrustumTest)
{
  SDynLight lights[1] = {};
  gRenderFrame.mpDLights = lights;
  gRenderFrame.mNumDLights = 1;
  gWorldOps.mpfnCullPatch = sCullPatch;
  gWorldOps.mpfnPatchLights = sPatchLights;
  // The -y side (facing away from the eye) becomes a patch: no side test.
  CREBase patch;
  patch.mType = ERE_CurvePatch;
  CREBase *face = mpWorld->mSurfaces[21].mpElement;
  mpWorld->mSurfaces[21].mpElement = &patch;
  struct
  {
    int curves, cull, lights;
    bool pushed;
  } table[] = {{1, 0, 0, true}, {1, 0, 1, true}, {0, 0, 0, false}, {1, 1, 0, false}};
  for (auto &t : table) {
    gfResetRendItems();
    CV_r_Curves.mVarInt = t.curves;
    gPatchCull = t.cull;
    gPatchLights = t.lights;
    mpDoor->mfOcclude();
    std::vector<std::pair<int, uint32_t>> want = {{20, mDoorKey | 3u << 18 | 1u << 1}};
    if (t.pushed)
      want.push_back({21, mDoorKey | 3u << 18 | 1u << 1 | (uint32_t)t.lights});
    EXPECT_EQ(mfItems(), want);
  }
  mpWorld->mSurfaces[21].mpElement = face;
  CV_r_Curves.mVarInt = 1;
}

} // namespace
