// The curve-patch element: which columns and rows a distance keeps, the
// vertex and index stream it writes, the flushes when the buffer is full,
// the vertex types, and culling and lights.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ConsoleVars.h"
#include "CurvePatch.h"
#include "EfRecords.h"
#include "FrontTestVars.h"
#include "HostMemory.h"
#include "NullRender.h"
#include "RBOverflow.h"
#include "RendItems.h"
#include "RenderBuffer.h"
#include "TestHost.h"
#include "View.h"

namespace {

class CCountRender : public CNullRender3D
{
public:
  void mfRB_End() override { mEnds++; }
  int mEnds = 0;
};

int gStarts;
void sStart(SEffector *, int)
{
  gStarts++;
  gRB.mNumVerts = gRB.mNumIndices = 0;
  gRB.mpVerts = gRB.mpVertBase;
}

class PatchElementTest : public HostTest
{
protected:
  enum { VERTS = 256, STRIDE = 32 };
  void SetUp() override
  {
    HostTest::SetUp();
    gfCopySystemInfo(host().mInfo);
    gfSetVariableDefaults();
    gRenderer = &mRender;
    gStarts = 0;
    gRBOps.mpfnStart = sStart;
    gfResetRendItems();
    memset(&gRenderFrame, 0, sizeof(gRenderFrame));
    memset(&gCurView, 0, sizeof(gCurView));
    memset(&gObjTransform, 0, sizeof(gObjTransform));
    gObjTransform.mObjAxes[0].x = gObjTransform.mObjAxes[1].y = gObjTransform.mObjAxes[2].z = 1;
    gCurView.mForward = SVector3(1, 0, 0);
    for (SPlane &p : gCurView.mFrustum) {
      p.mNormal = SVector3(1, 0, 0);
      p.mDist = -1e9f;
    }
    gPatchStats = SPatchStats();
  }
  void TearDown() override
  {
    delete mpPatch;
    gfRB_Reset();
    gRBOps = SRBOps();
    gRenderer = nullptr;
    gfResetRendItems();
    EXPECT_EQ(host().mMemory.mfLiveBlocks(), 0u) << host().mMemory.mfReport();
    HostTest::TearDown();
  }
  void mfInstall(int vertexType, int maxVerts = VERTS, int maxTris = 512)
  {
    gfRB_Reset();
    mVerts.assign(VERTS * STRIDE, 0xCD);
    mIndices.assign(3 * 512, 0xCDCDCDCD);
    mTC0.assign(2 * VERTS, -7);
    mTC1.assign(2 * VERTS, -7);
    gRB.mpVertBase = gRB.mpVerts = mVerts.data();
    gRB.mpIndices = mIndices.data();
    gRB.mpTexCoords0 = mTC0.data();
    gRB.mpTexCoords1 = mTC1.data();
    gRB.mVertStride = STRIDE;
    gRB.mVertexType = vertexType;
    MAX_RENDVERTS = maxVerts;
    MAX_RENDTRIS = maxTris;
  }
  // A width x height grid at x = 0 facing -x: vertex (i, j) at (0, 10 i, 10 j)
  // with s, t = (i, j) and lightmap (i / 10, j / 10).
  CRECurvePatch *mfPatch(int width, int height, const std::vector<float> &widthErr,
                         const std::vector<float> &heightErr)
  {
    delete mpPatch;
    mpPatch = new CRECurvePatch;
    mpPatch->mWidth = width;
    mpPatch->mHeight = height;
    mpPatch->mpGrid = (SPatchVert *)gfHostAlloc(sizeof(SPatchVert) * width * height, "new");
    mpPatch->mpWidthErr = (float *)gfHostAlloc(sizeof(float) * width, "new");
    mpPatch->mpHeightErr = (float *)gfHostAlloc(sizeof(float) * height, "new");
    for (int j = 0; j < height; j++)
      for (int i = 0; i < width; i++) {
        SPatchVert &v = mpPatch->mpGrid[j * width + i];
        v = SPatchVert{{0, 10.0f * i, 10.0f * j}, {(float)i, (float)j}, {i / 10.0f, j / 10.0f}, {-1, 0, 0}};
      }
    memcpy(mpPatch->mpWidthErr, widthErr.data(), sizeof(float) * width);
    memcpy(mpPatch->mpHeightErr, heightErr.data(), sizeof(float) * height);
    mpPatch->mMaxs = SVector3(0, 10.0f * (width - 1), 10.0f * (height - 1));
    return mpPatch;
  }
  static const float *mfFloats(const std::vector<uint8_t> &v, int n) { return (const float *)(v.data() + STRIDE * n); }
  CCountRender mRender;
  CRECurvePatch *mpPatch = nullptr;
  std::vector<uint8_t> mVerts;
  std::vector<uint32_t> mIndices;
  std::vector<float> mTC0, mTC1;
};

// With r_CurveLodBias 150 an error value of 0.5 is kept up to 300 units;
// corners always; a straight row (999) only when 150 / d reaches it.
TEST_F(PatchElementTest, DistanceChoosesColumnsAndRows)
{
  struct { float eyeX, lodRadius, bias; int columns, rows; } cases[] = {
      {-300, 0, 150, 3, 2}, {-301, 0, 150, 2, 2}, {300, 0, 150, 3, 2}, // either side of the patch
      {-350, 50, 150, 3, 2},                                           // distance less the radius
      {-20, 100, 150, 3, 2},                                           // inside the radius: distance 1
      {-20, 100, 999, 3, 3},                                           // 999 / 1 keeps the straight row
  };
  for (auto &c : cases) {
    mfPatch(3, 3, {0, 0.5f, 0}, {0, 999, 0});
    mpPatch->mLodRadius = c.lodRadius;
    CV_r_CurveLodBias.mVarFloat = c.bias;
    gCurView.mOrigin = SVector3(c.eyeX, 0, 0);
    mfInstall(EVT_BASESHARED);
    mpPatch->mfPrepare();
    EXPECT_EQ(gRB.mNumVerts, c.columns * c.rows) << c.eyeX << " " << c.lodRadius << " " << c.bias;
    EXPECT_EQ(gRB.mNumIndices, 6 * (c.columns - 1) * (c.rows - 1)) << c.eyeX;
  }
}

TEST_F(PatchElementTest, WritesRowsAsTriangleStrips)
{
  mfPatch(3, 2, {0, 0, 0}, {0, 0});
  mfInstall(EVT_BASESHARED);
  gRB.mNumVerts = 5; // an earlier element's vertices
  gRB.mpVerts += 5 * STRIDE;
  gRB.mNumIndices = 3;
  mpPatch->mfPrepare();
  ASSERT_EQ(gRB.mNumVerts, 11);
  ASSERT_EQ(gRB.mNumIndices, 3 + 12);
  // Upper row 5, 6, 7; lower row 8, 9, 10.
  const uint32_t expect[12] = {5, 8, 6, 6, 8, 9, 6, 9, 7, 7, 9, 10};
  for (int k = 0; k < 12; k++)
    EXPECT_EQ(mIndices[3 + k], expect[k]) << k;
  for (int n = 0; n < 6; n++) {
    const float *v = mfFloats(mVerts, 5 + n);
    int i = n % 3, j = n / 3;
    EXPECT_FLOAT_EQ(v[1], 10.0f * i) << n;
    EXPECT_FLOAT_EQ(v[2], 10.0f * j) << n;
    EXPECT_FLOAT_EQ(v[4], (float)i) << n;
    EXPECT_FLOAT_EQ(v[5], (float)j) << n;
  }
  EXPECT_EQ(gPatchStats.mPrepared, 1);
  EXPECT_EQ(gPatchStats.mVerts, 6);
  EXPECT_EQ(gPatchStats.mIndices, 12);
}

// Colour, separate base and lightmap coordinates: white in the vertex,
// both coordinate sets in their arrays at the vertex's number.
TEST_F(PatchElementTest, VertexType26FillsColourAndBothCoordinateArrays)
{
  mfPatch(2, 2, {0, 0}, {0, 0});
  mfInstall(EVT_COLORS | EVT_BASE | EVT_LIGHTMAP);
  mpPatch->mfPrepare();
  ASSERT_EQ(gRB.mNumVerts, 4);
  for (int n = 0; n < 4; n++) {
    uint32_t colour;
    memcpy(&colour, mVerts.data() + STRIDE * n + 12, 4);
    EXPECT_EQ(colour, 0xFFFFFFFFu) << n;
    EXPECT_FLOAT_EQ(mTC0[2 * n], (float)(n % 2)) << n;
    EXPECT_FLOAT_EQ(mTC0[2 * n + 1], (float)(n / 2)) << n;
    EXPECT_FLOAT_EQ(mTC1[2 * n], (n % 2) / 10.0f) << n;
    EXPECT_FLOAT_EQ(mTC1[2 * n + 1], (n / 2) / 10.0f) << n;
    // Nothing shared beyond the colour word.
    EXPECT_EQ(mVerts[STRIDE * n + 16], 0xCD) << n;
  }
}

TEST_F(PatchElementTest, FullBufferIsFlushedAndTallPatchesAreChunked)
{
  // Room for one more row only: the batch is flushed before the patch.
  mfPatch(2, 2, {0, 0}, {0, 0});
  mfInstall(EVT_BASESHARED, 10);
  gRB.mNumVerts = 9;
  mpPatch->mfPrepare();
  EXPECT_EQ(mRender.mEnds, 1);
  EXPECT_EQ(gStarts, 1);
  EXPECT_EQ(gRB.mNumVerts, 4);
  EXPECT_EQ(gRB.mNumIndices, 6);

  // Ten rows of two columns with room for four rows a batch: rows 0-3, 3-6
  // and 6-9, the shared row written again in the next batch.
  mRender.mEnds = gStarts = 0;
  mfPatch(2, 10, {0, 0}, std::vector<float>(10, 0));
  mfInstall(EVT_BASESHARED, 8);
  mpPatch->mfPrepare();
  EXPECT_EQ(mRender.mEnds, 2);
  EXPECT_EQ(gRB.mNumVerts, 8);
  EXPECT_EQ(gRB.mNumIndices, 18);
  EXPECT_FLOAT_EQ(mfFloats(mVerts, 0)[2], 60); // the last chunk starts at row 6
  EXPECT_FLOAT_EQ(mfFloats(mVerts, 7)[2], 90);

  // A patch of which an empty buffer takes no strip is left out, reported.
  mRender.mEnds = 0;
  mfPatch(2, 2, {0, 0}, {0, 0});
  mfInstall(EVT_BASESHARED, 3);
  mpPatch->mfPrepare();
  EXPECT_EQ(gRB.mNumVerts, 0);
  EXPECT_EQ(mRender.mEnds, 0);
  EXPECT_TRUE(host().mLog.mfHas(CHostLog::LK_Error, "gfRB_CheckOverflow: numVerts > MAX (4 > 3)\n")) << host().mLog.mfAll();
}

TEST_F(PatchElementTest, CullsAndTakesLightsByItsBox)
{
  mfPatch(3, 3, {0, 0.5f, 0}, {0, 0.5f, 0});
  mpPatch->mMins = SVector3(0, 0, 0);
  mpPatch->mMaxs = SVector3(0, 20, 20);
  mpPatch->mCenter = SVector3(0, 10, 10);
  mpPatch->mRadius = 15;
  SEffector ef;
  ef.mSortKey = 1 << 7;
  SWorldSurface s = {};
  s.mpEffector = &ef;
  s.mFog = 2;
  mpPatch->mfAddSurface(&s);
  ASSERT_EQ(gNumRendItems, 1);
  EXPECT_EQ(gRendItems[0].mpElement, mpPatch);
  // A frustum plane with the whole sphere behind it.
  gCurView.mFrustum[0].mNormal = SVector3(1, 0, 0);
  gCurView.mFrustum[0].mDist = 100;
  mpPatch->mfAddSurface(&s);
  EXPECT_EQ(gNumRendItems, 1);
  EXPECT_EQ(gPatchStats.mSphereOut, 1);
  gCurView.mFrustum[0].mDist = -1e9f;
  CV_r_Curves.mVarInt = 0;
  mpPatch->mfAddSurface(&s);
  EXPECT_EQ(gNumRendItems, 1);
  CV_r_Curves.mVarInt = 1;

  // Lights whose cube (origin +- radius) reaches the box.
  SDynLight lights[3] = {};
  lights[0].mOrigin = SVector3(-10, 10, 10), lights[0].mRadius = 10.5f;  // reaches x = 0
  lights[1].mOrigin = SVector3(-10, 10, 10), lights[1].mRadius = 9.5f;   // short of it
  lights[2].mOrigin = SVector3(5, 30, 10), lights[2].mRadius = 10.5f;    // reaches y = 20 and x = 0
  gRenderFrame.mpDLights = lights;
  gRenderFrame.mNumDLights = 3;
  mpPatch->mLightMask = 0;
  EXPECT_EQ(mpPatch->mfCheckLights(7), 5);
  gfResetRendItems();
  mpPatch->mfAddLitSurface(&s, 7);
  ASSERT_EQ(gNumRendItems, 1);
  EXPECT_EQ(gRendItems[0].mKey & 1u, 1u); // the lit flag
}

} // namespace
