// Batches on the recording driver: the fast-memory layout and its fall-back,
// the fence ring, the room check's limits, the routines handed out per draw
// kind and the calls each submission mode sends.
#include "BatchTestSupport.h"

#include <algorithm>

#include "LightMaterial.h"
#include "RBOverflow.h"

namespace {

const uint8_t kRecordedRed[4] = {255, 0, 0, 255};

class BatchRecorded : public BatchTest
{
protected:
  // Opens on the recording driver with the fence ring switched on; the first
  // allocFailures fast-memory allocations fail.
  bool mfOpenWithFences(int allocFailures)
  {
    if (!mRec.mLib && !mRec.mfOpen("GLRecorder.so"))
      return false;
    mRec.Reset();
    mfSetVar("GL_NV_fence", "1");
    mfSetVar("GL_NV_vertex_array_range", "1");
    mRec.FailCall("wglAllocateMemoryNV", allocFailures);
    host().mLog.mEntries.clear();
    return mfOpen("KorGL.GLRecorder");
  }
  // The level-4 log lines of the open's render-buffer allocation.
  std::vector<std::string> mfAllocLog()
  {
    std::vector<std::string> lines;
    for (const CHostLog::SEntry &e : host().mLog.mEntries) {
      if (e.mKind != CHostLog::LK_Log || e.mLevel != 4)
        continue;
      if (lines.empty() && e.mText.find("Allocate render buffer") == std::string::npos)
        continue;
      lines.push_back(e.mText);
      if (e.mText.find("in system memory") != std::string::npos)
        break;
    }
    return lines;
  }
};

// An element that draws itself when its batch ends, as trees do; it notes
// the light material current while it draws.
class CSelfDrawing : public CTestGeometry
{
public:
  void mfPrepare() override { gRB.mpDrawElement = this; }
  void mfDraw(SEffector *, SEfLayer *) override
  {
    mDraws++;
    mpCurrent = gpCurLightMaterial;
    // GL_LIGHTING and GL_LIGHT1, the frame's first dynamic light.
    mbLit = glIsEnabled(0x0B50) && glIsEnabled(0x4001);
  }
  int mDraws = 0;
  SLightMaterial *mpCurrent = nullptr;
  bool mbLit = false;
};

} // namespace

// The ring asks for 16 chunks of 40 x 1024 + 32 bytes, then two fewer after
// each failure down to 4, then falls back to system memory.
TEST_F(BatchRecorded, FastMemoryFallsBackStepByStep)
{
  const std::string kHead = "\nAllocate render buffer for NVidia cards (1024 verts, 2048 tris)...\n";
  const char *kTries[] = {
      "  Allocating 655.872000 kbytes of fast AGP memory for NVidia cards (16 fences)...",
      "  Allocating 573.888000 kbytes of fast AGP memory for NVidia cards (14 fences)...",
      "  Allocating 491.904000 kbytes of fast AGP memory for NVidia cards (12 fences)...",
      "  Allocating 409.920000 kbytes of fast AGP memory for NVidia cards (10 fences)...",
      "  Allocating 327.936000 kbytes of fast AGP memory for NVidia cards (8 fences)...",
      "  Allocating 245.952000 kbytes of fast AGP memory for NVidia cards (6 fences)...",
      "  Allocating 163.968000 kbytes of fast AGP memory for NVidia cards (4 fences)...",
  };
  const std::string kSystem = "\nAllocate render buffer in system memory (1024 verts, 2048 tris)...\n";
  struct
  {
    int mFailures, mFences;
  } cases[] = {{0, 16}, {1, 14}, {6, 4}, {7, 0}};
  ASSERT_TRUE(mfOpenWithFences(0)) << host().mLog.mfAll();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mFailures);
    // Each allocation starts from the extension check's 16 fences.
    mRec.ClearCalls();
    mRec.FailCall("wglAllocateMemoryNV", c.mFailures);
    host().mLog.mEntries.clear();
    mpR->mfRB_Alloc();
    EXPECT_EQ(mRec.CountCalls("glDeleteFencesNV"), 16) << "the previous ring is released first";
    std::vector<std::string> want = {kHead};
    for (int i = 0; i < c.mFailures; i++) {
      want.push_back(kTries[i]);
      want.push_back("Failed\n");
    }
    if (c.mFences) {
      want.push_back(kTries[c.mFailures]);
      want.push_back("Ok\n");
    } else {
      want.push_back("Failed\n");
    }
    want.push_back(kSystem);
    EXPECT_EQ(mfAllocLog(), want);
    EXPECT_EQ(gRB.mNumFences, c.mFences);
    EXPECT_EQ(mRec.CountCalls("glGenFencesNV"), c.mFences);
    EXPECT_EQ(mRec.CountCalls("wglAllocateMemoryNV"), c.mFailures + (c.mFences ? 1 : 0));
    EXPECT_EQ(mRec.CountCalls("glVertexArrayRangeNV"), c.mFences ? 1 : 0);
    // Chunks follow each other at the chunk size, on 32-byte boundaries.
    for (int i = 1; i < c.mFences; i++) {
      EXPECT_EQ((uintptr_t)gRB.mFences[i].mpChunk % 32, 0u);
      EXPECT_EQ(gRB.mFences[i + 1].mpChunk - gRB.mFences[i].mpChunk, 40992);
    }
    // Back to a full ring for the next case.
    mRec.ClearCalls();
    mpR->mfRB_Alloc();
    ASSERT_EQ(gRB.mNumFences, 16);
  }
}

// Single-pass batches take the chunks in a ring; the 17th reuses chunk 1 and
// waits for its fence only when the device has not passed it. A multi-pass
// batch goes back to the system area.
TEST_F(BatchRecorded, FenceRingReusesChunksAndWaits)
{
  ASSERT_TRUE(mfOpenWithFences(0)) << host().mLog.mfAll();
  ASSERT_EQ(gRB.mNumFences, 16);
  SEffector *single = mfEffector("single", {GS_DEPTHWRITE});
  SEffector *multi = mfEffector("multi", {GS_DEPTHWRITE, GS_BLSRC_ONE | GS_BLDST_ONE});
  single->mFlags2 |= EF2_SINGLEPASS;
  uint8_t *system = gRB.mFences[0].mpChunk;
  mRec.ClearCalls();
  memset(mpR->mStats, 0, sizeof(mpR->mStats));
  for (int k = 0; k < 16; k++) {
    gfRB_Start(single, 0);
    EXPECT_EQ(gRB.mpVertBase, gRB.mFences[k + 1].mpChunk) << k;
    EXPECT_EQ(gRB.mpVerts, gRB.mpVertBase);
    EXPECT_EQ(gRB.mCurChunk, k + 1);
  }
  EXPECT_EQ(mRec.CountCalls("glTestFenceNV"), 0); // every chunk still fresh
  EXPECT_EQ(mfCalls("glEnableClientState"), std::vector<std::string>{"glEnableClientState(0x851d)"});
  // The 17th: chunk 1 again, its fence passed, no wait.
  gfRB_Start(single, 0);
  EXPECT_EQ(gRB.mpVertBase, gRB.mFences[1].mpChunk);
  EXPECT_EQ(mRec.CountCalls("glTestFenceNV"), 1);
  EXPECT_EQ(mRec.CountCalls("glFinishFenceNV"), 0);
  // The 18th: chunk 2, whose fence the device has not passed.
  mRec.FailCall("glTestFenceNV", 1);
  gfRB_Start(single, 0);
  EXPECT_EQ(gRB.mpVertBase, gRB.mFences[2].mpChunk);
  EXPECT_EQ(mRec.CountCalls("glFinishFenceNV"), 1);
  EXPECT_EQ(mpR->mStats[RST_FencesUsed], 18);
  EXPECT_EQ(mpR->mStats[RST_PendingFences], 1);
  gfRB_Start(multi, 0);
  EXPECT_EQ(gRB.mpVertBase, system);
  EXPECT_EQ(gRB.mCurChunk, 0);
  EXPECT_EQ(mfCalls("glDisableClientState"), std::vector<std::string>{"glDisableClientState(0x851d)"});
  gfRB_Start(multi, 0); // already in system memory: no call
  EXPECT_EQ(mRec.CountCalls("glDisableClientState"), 1);
  EXPECT_EQ(mpR->mStats[RST_FencesUsed], 18);
}

// The buffer sizes are bounded, and an element fits while it leaves the
// buffer below its limits: one vertex or index short of a limit goes in, the
// limit itself is reported and dropped.
TEST_F(BatchRecorded, LimitsAndTheirMessages)
{
  struct
  {
    const char *mVerts, *mTris;
    int mMaxVerts, mMaxTris;
    const char *mMessage; // logged at level 3, or null
  } sizes[] = {
      {"4", "2", 4, 2, nullptr},
      {"3", "2", 4, 2, "gl_RB_Verts 3 out of range (4..262144), using 4\n"},
      {"262144", "524288", 262144, 524288, nullptr},
      {"262145", "2", 262144, 2, "gl_RB_Verts 262145 out of range (4..262144), using 262144\n"},
      {"4", "1", 4, 2, "gl_RB_Tris 1 out of range (2..524288), using 2\n"},
      {"4", "524289", 4, 524288, "gl_RB_Tris 524289 out of range (2..524288), using 524288\n"},
  };
  ASSERT_TRUE(mfOpen("KorGL.GLRecorder")) << host().mLog.mfAll();
  for (const auto &s : sizes) {
    SCOPED_TRACE(std::string(s.mVerts) + " " + s.mTris);
    mfSetVar("gl_RB_Verts", s.mVerts);
    mfSetVar("gl_RB_Tris", s.mTris);
    host().mLog.mEntries.clear();
    mpR->mfRB_Alloc();
    ASSERT_NE(gRB.mpVertBase, nullptr);
    EXPECT_EQ(MAX_RENDVERTS, s.mMaxVerts);
    EXPECT_EQ(MAX_RENDTRIS, s.mMaxTris);
    bool logged = false;
    for (const CHostLog::SEntry &e : host().mLog.mEntries)
      logged |= e.mText.find("out of range") != std::string::npos &&
                (!s.mMessage || (e.mText == s.mMessage && e.mLevel == 3));
    EXPECT_EQ(logged, s.mMessage != nullptr) << host().mLog.mfAll();
  }

  mfSetVar("gl_RB_Verts", "1024");
  mfSetVar("gl_RB_Tris", "2048");
  mpR->mfRB_Alloc();
  SEffector *ef = mfEffector("room", {GS_DEPTHWRITE});
  struct
  {
    int mVerts, mIndices;
    bool mFits;
    const char *mError;
  } room[] = {
      {1023, 6143, true, nullptr},
      {1024, 3, false, "gfRB_CheckOverflow: numVerts > MAX (1024 > 1024)\n"},
      {3, 6144, false, "gfRB_CheckOverflow: numIndices > MAX (6144 > 6144)\n"},
  };
  for (const auto &r : room) {
    SCOPED_TRACE(r.mVerts);
    gfRB_Start(ef, 0);
    int errors = host().mLog.mfCount(CHostLog::LK_Error);
    EXPECT_EQ(gfRB_CheckOverflow(r.mVerts, r.mIndices), r.mFits);
    if (r.mError) {
      EXPECT_TRUE(host().mLog.mfHas(CHostLog::LK_Error, r.mError)) << host().mLog.mfAll();
    } else {
      EXPECT_EQ(host().mLog.mfCount(CHostLog::LK_Error), errors) << host().mLog.mfAll();
    }
    // The batch stays open for the same effector, empty.
    EXPECT_EQ(gRB.mpEffector, ef);
    EXPECT_EQ(gRB.mNumVerts, 0);
  }
  // A filled batch that the next element would overflow is drawn first.
  gfRB_Start(ef, 0);
  gRB.mNumVerts = 1000;
  gRB.mNumIndices = 0;
  mRec.ClearCalls();
  EXPECT_TRUE(gfRB_CheckOverflow(24, 6));
  EXPECT_EQ(gRB.mNumVerts, 0);
}

// The draw kinds: 0 and 4 share the ordinary routine, each other kind up to
// 6 has its own, any other kind none.
TEST_F(BatchRecorded, DrawKindsHandOutTheirRoutines)
{
  TDrawFunc f[7];
  for (int k = 0; k < 7; k++) {
    f[k] = mpR->mfGetDrawFunc(k);
    EXPECT_NE(f[k], nullptr) << k;
  }
  EXPECT_EQ(f[4], f[0]);
  for (int a = 0; a < 7; a++)
    for (int b = a + 1; b < 7; b++)
      if (!(a == 0 && b == 4)) {
        EXPECT_NE(f[a], f[b]) << a << " " << b;
      }
  for (int k : {-1, 7, 100})
    EXPECT_EQ(mpR->mfGetDrawFunc(k), nullptr) << k;
}

// Each gl_Primitives mode sends the quad's two triangles its own way.
TEST_F(BatchRecorded, SubmissionModesSendTheirCalls)
{
  ASSERT_TRUE(mfOpen("KorGL.GLRecorder")) << host().mLog.mfAll();
  struct
  {
    const char *mMode;
    int mDrawElements, mArrayElements, mVertices;
  } modes[] = {
      {"0", 1, 0, 0}, // the recorder has compiled vertex arrays
      {"1", 0, 6, 0},
      {"2", 1, 0, 0},
      {"3", 0, 0, 6},
      {"7", 0, 0, 0},
  };
  for (const auto &m : modes) {
    SCOPED_TRACE(m.mMode);
    mfSetVar("gl_Primitives", m.mMode);
    for (CCObject *o : mObjects)
      o->mpEffector = nullptr;
    SEffector *ef = mfEffector(m.mMode, {GS_DEPTHWRITE});
    CTestGeometry *g = mfElement();
    g->mfAddQuad(100, -50, -37.5f, 50, 37.5f, kRecordedRed);
    mfObject(ef, g);
    mRec.ClearCalls();
    mfDrawFrame(kBlack);
    std::vector<std::string> draws = mfCalls("glDrawElements");
    EXPECT_EQ((int)draws.size(), m.mDrawElements);
    if (!draws.empty()) {
      EXPECT_EQ(draws[0].substr(0, 30), "glDrawElements(0x4, 6, 0x1405,");
    }
    EXPECT_EQ(mRec.CountCalls("glArrayElement"), m.mArrayElements);
    EXPECT_EQ(mRec.CountCalls("glVertex3fv") + mRec.CountCalls("glVertex3f"), m.mVertices);
  }
}

// r_NoDraw keeps the batch from the device altogether while it is still
// counted; the two debug views each add their own pass, both in the
// wireframe state without the depth test: the lines resend the quad's
// indices, the normals draw one line from each of the four vertices.
TEST_F(BatchRecorded, NoDrawAndTheDebugViews)
{
  ASSERT_TRUE(mfOpen("KorGL.GLRecorder")) << host().mLog.mfAll();
  struct
  {
    const char *mNoDraw, *mLines, *mNormals;
    int mDrawElements, mLineBegins, mWireframes;
  } cases[] = {
      {"0", "0", "0", 1, 0, 0},
      {"1", "0", "0", 0, 0, 0},
      {"1", "1", "1", 0, 0, 0},
      {"0", "1", "0", 2, 0, 1},
      {"0", "0", "1", 1, 1, 1},
  };
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.mNoDraw) + c.mLines + c.mNormals);
    mfSetVar("r_NoDraw", c.mNoDraw);
    mfSetVar("r_ShowLines", c.mLines);
    mfSetVar("r_ShowNormals", c.mNormals);
    for (CCObject *o : mObjects)
      o->mpEffector = nullptr;
    SEffector *ef = mfEffector(("views" + std::to_string(n++)).c_str(), {GS_DEPTHWRITE});
    CTestGeometry *g = mfElement();
    g->mfAddQuad(100, -50, -37.5f, 50, 37.5f, kRecordedRed);
    mfObject(ef, g);
    mRec.ClearCalls();
    mfDrawFrame(kBlack);
    EXPECT_EQ((int)mfCalls("glDrawElements").size(), c.mDrawElements);
    std::vector<std::string> calls = mRec.mfCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "glBegin(0x1)"), c.mLineBegins);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "glPolygonMode(0x408, 0x1b01)"), c.mWireframes);
    if (c.mLineBegins) {
      auto at = std::find(calls.begin(), calls.end(), "glBegin(0x1)");
      auto end = std::find(at, calls.end(), "glEnd()");
      int vertices = 0;
      for (auto i = at; i != end; ++i)
        vertices += i->compare(0, 10, "glVertex3f") == 0;
      EXPECT_EQ(vertices, 8);
    }
    EXPECT_EQ(mpR->mStats[RST_RendEffectors], 1);
  }
  mfSetVar("r_NoDraw", "0");
  mfSetVar("r_ShowLines", "0");
  mfSetVar("r_ShowNormals", "0");
}

// A self-drawing batch with a light material draws with it current (when
// hardware lights are on), lit by the frame's dynamic light, and clears it
// again; the device gets the material once on and once off.
TEST_F(BatchRecorded, SelfDrawingBatchMakesItsLightMaterialCurrent)
{
  ASSERT_TRUE(mfOpen("KorGL.GLRecorder")) << host().mLog.mfAll();
  SLightMaterial *shiny = SLightMaterial::mfAdd("shiny");
  ASSERT_TRUE(shiny);
  SDynLight light;
  memset(&light, 0, sizeof(light));
  light.mOrigin = SVector3(50, 0, 0);
  light.mColor = SVector3(1, 1, 1);
  light.mRadius = 100;
  mLights.push_back(light);
  const struct
  {
    bool mbMaterial;
    const char *mHWLights;
    bool mbCurrent;
  } cases[] = {{true, "1", true}, {true, "0", false}, {false, "1", false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.mbMaterial << " " << c.mHWLights);
    mfSetVar("r_HWLights", c.mHWLights);
    for (CCObject *o : mObjects)
      o->mpEffector = nullptr;
    SEffector *ef = mfEffector("tree", {GS_DEPTHWRITE, GS_DEPTHWRITE});
    ef->mpLightMaterial = c.mbMaterial ? shiny : nullptr;
    auto *tree = new CSelfDrawing;
    mElements.push_back(tree);
    mfObject(ef, tree);
    mRec.ClearCalls();
    mfDrawFrame(kBlack);
    EXPECT_EQ(tree->mDraws, 2);
    EXPECT_EQ(tree->mpCurrent, c.mbCurrent ? shiny : nullptr);
    EXPECT_EQ(tree->mbLit, c.mbCurrent);
    EXPECT_EQ(gpCurLightMaterial, nullptr);
    EXPECT_FALSE(glIsEnabled(0x0B50));
    // GL_COLOR_MATERIAL goes on with the material and off with its clearing.
    int on = 0, off = 0;
    for (const std::string &call : mRec.mfCalls()) {
      on += call == "glEnable(0xb57)";
      off += call == "glDisable(0xb57)";
    }
    EXPECT_EQ(on, c.mbCurrent ? 1 : 0);
    EXPECT_EQ(off, c.mbCurrent ? 1 : 0);
  }
  gfFreeLightMaterials();
}
