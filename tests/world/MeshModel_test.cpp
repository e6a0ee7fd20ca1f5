// Mesh models: the pyramid written by the tools' writer loads with its box,
// draw vertices and skins; damaged packs are refused with their messages;
// frames decode to the positions worked out by hand from the writer's bytes;
// the object pass picks the level of detail and culls; the element fills the
// render buffer by vertex type and keeps to the buffer's room.
#include "MotionTestSupport.h"

#include <cmath>
#include <cstring>

#include "BinDir.h"
#include "MeshWriter.h"
#include "MeshModel.h"
#include "RBOverflow.h"
#include "RendItems.h"
#include "View.h"
#include "WorldWalk.h"

namespace {

class MeshTest : public MotionTest
{
protected:
  void mfWriteMesh(const std::string &name, const SDmmModel &m) { mfWrite(name, gfBuildDmm(m)); }
  CRModelMesh *mfLoadMesh(const std::string &name)
  {
    CModel *m = CModel::mfForName(name.c_str(), 1);
    return m && m->mType == EMT_Mesh ? static_cast<CRModelMesh *>(m) : nullptr;
  }
  bool mfErrored(const std::string &text) const { return mpHost->mLog.mfHas(CHostLog::LK_Error, text); }
  std::string mfPath(const std::string &name) const { return mModels + "/" + name; }
};

// The pyramid of side 32 in three frames: x and y bytes 0..128 at scale
// 0.25 from -16; frame f's apex byte 192 at scale (48 + 6.4 f) / 192.
SDmmModel sPyramid(int frames = 3) { return gfPyramidMesh(32, frames, "Textures/marker"); }

typedef std::vector<SPackMember> TMembers;

std::vector<uint8_t> &sMember(TMembers &ms, const char *name)
{
  for (auto &m : ms)
    if (m.mName == name)
      return m.mData;
  ADD_FAILURE() << name;
  return ms[0].mData;
}

void sDropMember(TMembers &ms, const char *name)
{
  for (size_t i = 0; i < ms.size(); i++)
    if (ms[i].mName == name)
      ms.erase(ms.begin() + (long)i);
}

} // namespace

TEST_F(MeshTest, PyramidLoadsWithBoxDrawVerticesAndSkins)
{
  mfWriteMesh("pyr.dmm", sPyramid());
  CRModelMesh *m = mfLoadMesh("pyr.dmm");
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->mbLoaded, 1) << mfLogText();
  EXPECT_EQ(host().mLog.mfCount(CHostLog::LK_Error), 0) << mfLogText();
  EXPECT_EQ(m->mNumVerts, 5);
  EXPECT_EQ(m->mFrames.Num(), 3);
  ASSERT_EQ(m->mTris.Num(), 6);
  ASSERT_EQ(m->mSt.Num(), 10);
  // The file's texels (0 64, 64 64, 32 0, 0 0, 64 0) over the header's
  // 64 x 64 skin.
  const float st[10] = {0, 1, 1, 1, 0.5f, 0, 0, 0, 1, 0};
  for (int i = 0; i < 10; i++)
    EXPECT_EQ(m->mSt[i], st[i]) << i;
  // Over all frames: x, y from -16 to 16; z from 0 to frame 2's apex 60.8,
  // rounded up.
  gfExpectVec(m->mMins, -16, -16, 0, "mins");
  gfExpectVec(m->mMaxs, 16, 16, 61, "maxs");
  ASSERT_EQ(m->mSkins.Num(), 1);
  EXPECT_STREQ(m->mSkins[0]->mName, "Textures/marker");
  ASSERT_FALSE(mpRender->mLookups.empty());
  EXPECT_EQ(mpRender->mLookups.back().mName, "Textures/marker");
  EXPECT_EQ(mpRender->mLookups.back().mKind, EEF_Mesh);
  EXPECT_EQ(m->mpCurSkin, nullptr);

  // Sides (i, apex, i+1) with st (0, 2, 1), then the base (0, 1, 2) with st
  // (3, 4, 1) and (0, 2, 3) with st (3, 1, 0). A vertex met again with
  // another st pair gets the next number from 5 in the order met (1/0, 2/0,
  // 3/0, 0/1, 0/3, 1/4); the same pair again reuses its number.
  CREMesh *e = m->mpMeshElement;
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->mType, ERE_Mesh);
  EXPECT_EQ(e->mFlags, 1);
  EXPECT_EQ(e->mpModel, m);
  const int32_t indices[18] = {0, 4, 1, 5, 4, 2, 6, 4, 3, 7, 4, 8, 9, 10, 2, 9, 2, 7};
  const uint32_t remap[11] = {0, 1 | 1u << 16, 2 | 1u << 16, 3 | 1u << 16, 4 | 2u << 16, 1,
                              2, 3,            0 | 1u << 16, 0 | 3u << 16, 1 | 4u << 16};
  ASSERT_EQ(e->mIndices.Num(), 18);
  ASSERT_EQ(e->mVertRemap.Num(), 11);
  for (int i = 0; i < 18; i++)
    EXPECT_EQ(e->mIndices[i], indices[i]) << i;
  for (int i = 0; i < 11; i++)
    EXPECT_EQ(e->mVertRemap[i], remap[i]) << i;
}

TEST_F(MeshTest, FramesDecodeToTranslatePlusScaleTimesBytes)
{
  mfWriteMesh("pyr.dmm", sPyramid());
  CRModelMesh *m = mfLoadMesh("pyr.dmm");
  ASSERT_NE(m, nullptr);
  const struct
  {
    int frame;
    float apexZ;
  } frames[] = {{0, 48.0f}, {1, 54.4f}, {2, 60.8f}};
  for (auto &f : frames) {
    memset(gMeshVerts, 0x7F, sizeof(gMeshVerts));
    ASSERT_TRUE(gfMeshDecodeFrame(m, f.frame));
    gfExpectVec(SVector3(gMeshVerts[0].mXYZ[0], gMeshVerts[0].mXYZ[1], gMeshVerts[0].mXYZ[2]), -16, -16, 0, "corner 0");
    gfExpectVec(SVector3(gMeshVerts[2].mXYZ[0], gMeshVerts[2].mXYZ[1], gMeshVerts[2].mXYZ[2]), 16, 16, 0, "corner 2");
    gfExpectVec(SVector3(gMeshVerts[4].mXYZ[0], gMeshVerts[4].mXYZ[1], gMeshVerts[4].mXYZ[2]), 0, 0, f.apexZ, "apex");
    // Only the model's vertices are written.
    uint32_t word;
    memcpy(&word, gMeshVerts[5].mXYZ, 4);
    EXPECT_EQ(word, 0x7F7F7F7Fu);
  }
  EXPECT_FALSE(gfMeshDecodeFrame(m, 3));
  EXPECT_FALSE(gfMeshDecodeFrame(m, -1));
  // Outside the positions the table stays zero, as the element relies on.
  memset(gMeshVerts, 0, sizeof(gMeshVerts));
}

// A vertex's normal is made afresh by each decode, whatever the table held:
// decoded after another frame of the mesh (its apex higher or lower) or
// after another mesh, each vertex faces as its own frame's triangles do. The
// pyramid is of side 1, so that what a decode left would weigh as much as
// the facings summed: side 0, (v0, apex, v1), faces (1, 0, 0) x (0.5, 0.5,
// H) = (0, -H, 0.5) for an apex H up (1.5 + 0.2 f in frame f), each base
// triangle (0, 0, -1); corner 0 meets sides 0 and 3 and both base
// triangles, (-H, -H, -1); corner 1 sides 0 and 1 and one base triangle,
// (H, -H, 0); the apex the four sides, straight up.
TEST_F(MeshTest, NormalsAreTheirOwnFramesAfterAnotherFrameOrMesh)
{
  mfWriteMesh("small.dmm", gfPyramidMesh(1, 3, "Textures/marker"));
  mfWriteMesh("faceted.dmm", gfFacetedMesh(gfPyramidMesh(1, 1, "Textures/marker")));
  mfWriteMesh("large.dmm", gfPyramidMesh(64, 1, "Textures/marker"));
  CRModelMesh *small = mfLoadMesh("small.dmm"), *faceted = mfLoadMesh("faceted.dmm"), *large = mfLoadMesh("large.dmm");
  ASSERT_TRUE(small && faceted && large) << mfLogText();
  const struct
  {
    const char *what;
    CRModelMesh *first;
    int firstFrame, frame;
  } cases[] = {
      {"frame 2, then frame 0", small, 2, 0},
      {"frame 0, then frame 2", small, 0, 2},
      {"frame 1 again", small, 1, 1},
      {"the faceted pyramid, then frame 0", faceted, 0, 0},
      {"the large pyramid, then frame 1", large, 0, 1},
  };
  auto unit = [](float x, float y, float z) {
    float l = sqrtf(x * x + y * y + z * z);
    return SVector3(x / l, y / l, z / l);
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(gfMeshDecodeFrame(c.first, c.firstFrame));
    ASSERT_TRUE(gfMeshDecodeFrame(small, c.frame));
    const float h = 1.5f + 0.2f * (float)c.frame;
    const SVector3 expect[5] = {unit(-h, -h, -1), unit(h, -h, 0), unit(h, h, -1), unit(-h, h, 0), unit(0, 0, 1)};
    for (int v = 0; v < 5; v++)
      for (int k = 0; k < 3; k++)
        EXPECT_NEAR(gMeshVerts[v].mNormal[k], expect[v][k], 1e-5f) << "vertex " << v << " axis " << k;
  }
  memset(gMeshVerts, 0, sizeof(gMeshVerts));
}

// The sample's pyramid (side 64, its apex 96 + 12.8 f up in frame f) as the
// build wrote it, faceted: in every frame, decoded in turn and back again,
// each triangle has three vertices of its own at its corners' places of that
// frame, and each faces as its face does, flat: a side facing horizontal
// d faces (H d, 32) (side 0, (v0, apex, v1), is (64, 0, 0) x (32, 32, H) =
// (0, -64 H, 2048)), the base straight down.
TEST_F(MeshTest, TheSamplesFacetedPyramidIsFlatInEveryFrame)
{
  std::vector<uint8_t> bytes;
  const std::string path = gfBinDir() + "/../data/Models/pyramid.dmm";
  ASSERT_TRUE(gfReadFileBytes(path, bytes)) << path;
  ASSERT_TRUE(gfWriteFileBytes(mfPath("pyramid.dmm"), bytes));
  CRModelMesh *m = mfLoadMesh("pyramid.dmm");
  ASSERT_TRUE(m && m->mbLoaded) << mfLogText();
  ASSERT_EQ(m->mFrames.Num(), 3);
  ASSERT_EQ(m->mTris.Num(), 6);
  ASSERT_EQ(m->mNumVerts, 18);
  // The pyramid's own corners: four sides (i, apex, i + 1), the base in two.
  const int corners[6][3] = {{0, 4, 1}, {1, 4, 2}, {2, 4, 3}, {3, 4, 0}, {0, 1, 2}, {0, 2, 3}};
  const float base[4][2] = {{-32, -32}, {32, -32}, {32, 32}, {-32, 32}};
  const float facing[6][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}, {0, 0}, {0, 0}};
  std::vector<int> owner(18, -1);
  for (int t = 0; t < 6; t++)
    for (int k = 0; k < 3; k++) {
      const int v = m->mTris[t].mVerts[k];
      ASSERT_TRUE(v >= 0 && v < 18) << t;
      EXPECT_EQ(owner[(size_t)v], -1) << "vertex " << v << " of triangle " << t;
      owner[(size_t)v] = t;
    }
  for (int frame : {0, 1, 2, 1, 0}) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    ASSERT_TRUE(gfMeshDecodeFrame(m, frame));
    const float h = 96 + 12.8f * (float)frame;
    for (int t = 0; t < 6; t++) {
      SVector3 n = t < 4 ? SVector3(h * facing[t][0], h * facing[t][1], 32) : SVector3(0, 0, -1);
      n = n * (1.0f / sqrtf(gfDot(n, n)));
      for (int k = 0; k < 3; k++) {
        const SMeshVert &mv = gMeshVerts[m->mTris[t].mVerts[k]];
        const int c = corners[t][k];
        const SVector3 at = c == 4 ? SVector3(0, 0, h) : SVector3(base[c][0], base[c][1], 0);
        for (int a = 0; a < 3; a++) {
          EXPECT_NEAR(mv.mXYZ[a], at[a], 1e-3f) << "triangle " << t << " corner " << k << " axis " << a;
          EXPECT_NEAR(mv.mNormal[a], n[a], 1e-5f) << "triangle " << t << " corner " << k << " axis " << a;
        }
      }
    }
  }
  memset(gMeshVerts, 0, sizeof(gMeshVerts));
}

// Each case damages one thing of the pyramid's pack (or builds a mesh at a
// limit) and says whether it still loads and what is reported.
TEST_F(MeshTest, DamagedPacksAreRefusedAndHeaderSlipsReported)
{
  struct SCase
  {
    const char *what;
    TMembers members;
    bool loads;
    std::string error; // "%s" is the pack's path
  };
  // The pyramid's members after a change.
  auto damaged = [](auto change) {
    TMembers ms = gfDmmMembers(sPyramid());
    change(ms);
    return ms;
  };
  // A mesh of n vertices (all at byte 0) in one frame.
  auto wide = [](int n) {
    SDmmModel m = sPyramid(1);
    m.mFrames[0].mVerts.assign((size_t)n * 4, 0);
    return gfDmmMembers(m);
  };
  std::vector<SCase> cases = {
      {"version 7", damaged([](TMembers &ms) { gfSet32(sMember(ms, "DMMHeader"), DMM_VERSION, 7); }), true,
       "Mesh model '%s' has wrong version 7 (must be 8)"},
      {"short header", damaged([](TMembers &ms) { sMember(ms, "DMMHeader").resize(64); }), false,
       "Mesh model '%s' has a header of 64 bytes (must be 68)"},
      {"no header", damaged([](TMembers &ms) { sDropMember(ms, "DMMHeader"); }), false,
       "Mesh model '%s' has a header of 0 bytes (must be 68)"},
      {"short st", damaged([](TMembers &ms) { sMember(ms, "DMMSt").resize(19); }), false,
       "Mesh model '%s' has 19 bytes of DMMSt, 20 needed"},
      {"missing triangles", damaged([](TMembers &ms) { sDropMember(ms, "DMMTris"); }), false,
       "Mesh model '%s' has 0 bytes of DMMTris, 72 needed"},
      {"a frame short", damaged([](TMembers &ms) { sMember(ms, "DMMFrames").resize(179); }), false,
       "Mesh model '%s' has 179 bytes of DMMFrames, 180 needed"},
      {"overlapping frames", damaged([](TMembers &ms) { gfSet32(sMember(ms, "DMMHeader"), DMM_FRAME_SIZE, 59); }),
       false, "Mesh model '%s' has frames of 59 bytes, too few for 5 vertices"},
      // Triangle 0's second vertex, triangle 5's third st number.
      {"vertex index at the count", damaged([](TMembers &ms) { gfSet16(sMember(ms, "DMMTris"), 2, 5); }), false,
       "Mesh model '%s': triangle 0 names a vertex or st pair it does not have"},
      {"negative st index", damaged([](TMembers &ms) { gfSet16(sMember(ms, "DMMTris"), 12 * 5 + 10, 0xFFFF); }),
       false, "Mesh model '%s': triangle 5 names a vertex or st pair it does not have"},
      {"no skins", damaged([](TMembers &ms) { sDropMember(ms, "DMMSkins"); }), true, ""},
      // An empty member is no damaged one.
      {"empty skins", damaged([](TMembers &ms) { sMember(ms, "DMMSkins").clear(); }), true, ""},
      {"no frames", damaged([](TMembers &ms) {
         gfSet32(sMember(ms, "DMMHeader"), DMM_NUM_FRAMES, 0);
         sDropMember(ms, "DMMFrames");
       }),
       true, "Mesh model '%s' has no frames"},
  };
  cases.push_back({"1024 vertices", wide(1024), true, ""});
  cases.push_back({"1025 vertices", wide(1025), false, "Mesh model '%s' has 1025 vertices a frame (at most 1024)"});
  {
    SDmmModel m = sPyramid(1);
    m.mTris.assign(21846, SDmmTri{{0, 4, 1}, {0, 2, 1}});
    cases.push_back({"65538 corners", gfDmmMembers(m), false, "Mesh model '%s' has 21846 triangles (at most 21845)"});
    m.mTris.resize(21845);
    cases.push_back({"65535 corners", gfDmmMembers(m), true, ""});
  }
  int n = 0;
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::string name = "m" + std::to_string(n++) + ".dmm";
    mfWrite(name, gfBuildPack(c.members));
    host().mLog.mEntries.clear();
    CRModelMesh *m = mfLoadMesh(name);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->mbLoaded, c.loads ? 1 : 0) << mfLogText();
    if (!c.error.empty()) {
      char text[512];
      snprintf(text, sizeof(text), c.error.c_str(), mfPath(name).c_str());
      EXPECT_TRUE(mfErrored(text)) << text << "\n" << mfLogText();
    } else {
      EXPECT_EQ(host().mLog.mfCount(CHostLog::LK_Error), 0) << mfLogText();
    }
    if (!c.loads) {
      // Nothing of a refused file stays behind.
      EXPECT_EQ(m->mFrames.Num(), 0);
      EXPECT_EQ(m->mpMeshElement, nullptr);
    }
  }
}

// A member packed with LZSS whose stream goes on past the size it claims
// is the claimed bytes: the mesh loads with its skin, and a warning names
// the member and the pack. One whose stream ends short of its claim is
// refused: the mesh does not load (it would have no skin), and the error
// names the member, the file and the reader's reason.
TEST_F(MeshTest, APackedMemberIsKeptWhenLongAndRefusedWhenShort)
{
  const struct
  {
    const char *mWhat;
    int mExtra;  // bytes the stream gives beyond the skins
    int mClaim;  // the member's unpacked size, past the skins' own
    bool mLoads;
  } cases[] = {{"long", 16, 0, true}, {"short", 0, 16, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mWhat);
    TMembers ms = gfDmmMembers(sPyramid());
    std::vector<uint8_t> &skins = sMember(ms, "DMMSkins");
    const int size = (int)skins.size();
    ASSERT_EQ(size, 64); // one skin name
    skins.resize((size_t)(size + c.mExtra), 'x');
    for (auto &m : ms)
      if (m.mName == "DMMSkins")
        m.mCompression = 2;
    SPackLayout lay;
    std::vector<uint8_t> bytes = gfBuildPack(ms, &lay);
    size_t at = 0;
    for (size_t i = 0; i < ms.size(); i++)
      if (ms[i].mName == "DMMSkins")
        at = lay.mDataOffsets[i];
    gfSet32(bytes, at, (uint32_t)(size + c.mClaim));
    const std::string name = std::string(c.mWhat) + ".dmm";
    mfWrite(name, bytes);
    host().mLog.mEntries.clear();
    CRModelMesh *m = mfLoadMesh(name);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->mbLoaded, c.mLoads ? 1 : 0) << mfLogText();
    const std::string path = mfPath(name);
    if (c.mLoads) {
      EXPECT_EQ(m->mSkins.Num(), 1);
      EXPECT_EQ(host().mLog.mfCount(CHostLog::LK_Error), 0) << mfLogText();
      EXPECT_TRUE(host().mLog.mfHas(CHostLog::LK_Warning,
                                    "CResFile::mfFileRead - Packed file <DMMSkins> unpacks to more than its 64 bytes "
                                    "in resource file <" + path + ">: its first 64 bytes are kept"))
          << mfLogText();
    } else {
      EXPECT_TRUE(mfErrored("<" + path + ">: its member <DMMSkins> does not read: CResFile::mfFileRead - Packed file "
                            "<DMMSkins> is damaged: it unpacks to 64 bytes, not its 80, in resource file <" +
                            path + ">"))
          << mfLogText();
    }
  }
}

// 21845 triangles, each with an st number of its own, over the first `used`
// of 1024 vertices in turn: the first corner of each used vertex takes its
// reserved draw vertex, every other corner a new one, so there are 1024 +
// 65535 - used draw vertices. The element holds at most 65536: with 1023
// used the last corner takes number 65535; with 1022 it would need 65536
// and the mesh is refused.
TEST_F(MeshTest, DrawVerticesStopAtTheirLimit)
{
  for (int used : {1023, 1022}) {
    SCOPED_TRACE(used);
    SDmmModel m = sPyramid(1);
    m.mFrames[0].mVerts.assign(1024 * 4, 0);
    m.mSt.clear();
    m.mTris.clear();
    for (int t = 0; t < 21845; t++) {
      m.mSt.push_back((int16_t)(t % 64));
      m.mSt.push_back((int16_t)(t / 64 % 64));
      SDmmTri tri;
      for (int k = 0; k < 3; k++) {
        tri.mVerts[k] = (int16_t)((3 * t + k) % used);
        tri.mSt[k] = (int16_t)t;
      }
      m.mTris.push_back(tri);
    }
    std::string name = "draw" + std::to_string(used) + ".dmm";
    mfWriteMesh(name, m);
    host().mLog.mEntries.clear();
    CRModelMesh *mesh = mfLoadMesh(name);
    ASSERT_NE(mesh, nullptr);
    if (used == 1023) {
      ASSERT_EQ(mesh->mbLoaded, 1) << mfLogText();
      ASSERT_NE(mesh->mpMeshElement, nullptr);
      EXPECT_EQ(mesh->mpMeshElement->mVertRemap.Num(), 65536);
      ASSERT_EQ(mesh->mpMeshElement->mIndices.Num(), 65535);
      EXPECT_EQ(mesh->mpMeshElement->mIndices[65534], 65535);
      // The last corner: vertex 65534 % 1023 = 62 with st number 21844.
      EXPECT_EQ(mesh->mpMeshElement->mVertRemap[65535], 62u | (21844u << 16));
      // The vertex no corner uses keeps its reserved number, empty.
      EXPECT_EQ(mesh->mpMeshElement->mVertRemap[1023], 0u);
      EXPECT_EQ(host().mLog.mfCount(CHostLog::LK_Error), 0) << mfLogText();
    } else {
      EXPECT_EQ(mesh->mbLoaded, 0);
      EXPECT_EQ(mesh->mpMeshElement, nullptr);
      EXPECT_NE(mfLogText().find("has more than 65536 draw vertices"), std::string::npos) << mfLogText();
    }
  }
}

TEST_F(MeshTest, SkinsBeyondSixtyFourAreLeftOut)
{
  SDmmModel m = sPyramid(1);
  m.mSkins.clear();
  for (int i = 0; i < 65; i++)
    m.mSkins.push_back("Skins/s" + std::to_string(i));
  mfWriteMesh("many.dmm", m);
  CRModelMesh *mesh = mfLoadMesh("many.dmm");
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->mbLoaded, 1);
  ASSERT_EQ(mesh->mSkins.Num(), 64);
  EXPECT_STREQ(mesh->mSkins[63]->mName, "Skins/s63");
  EXPECT_TRUE(mfLogged("Mesh model '" + mfPath("many.dmm") + "' has 65 skins: the first 64 are used\n"))
      << mfLogText();
}

// Texture coordinates are the file's texels over the header's skin size;
// a size no texture can have (0, negative, beyond 8192) takes the first
// skin's own picture instead, or 64 x 64 without one, and says so. The
// pyramid's st pair 1 is texel (64, 64), pair 2 (32, 0).
TEST_F(MeshTest, TexelsAreTakenOverTheSkinSize)
{
  const struct
  {
    const char *what;
    int width, height; // in the header
    int picture[2];    // the skin's own picture, 0: none
    float st1[2], st2[2];
    bool reported;
  } cases[] = {
      {"the header's 256 x 128", 256, 128, {0, 0}, {0.25f, 0.5f}, {0.125f, 0}, false},
      {"the header's, not the picture's", 32, 16, {128, 64}, {2, 4}, {1, 0}, false},
      {"the largest texture side", 8192, 1, {0, 0}, {0.0078125f, 64}, {0.00390625f, 0}, false},
      {"no width: the picture's", 0, 64, {128, 32}, {0.5f, 2}, {0.25f, 0}, true},
      {"negative height: the picture's", 64, -64, {16, 256}, {4, 0.25f}, {2, 0}, true},
      {"beyond any texture: the picture's", 8193, 64, {32, 32}, {2, 2}, {1, 0}, true},
      {"no size, no picture: 64 x 64", 0, 0, {0, 0}, {1, 1}, {0.5f, 0}, true},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    SDmmModel d = sPyramid(1);
    d.mSkinWidth = c.width, d.mSkinHeight = c.height;
    std::string skin = std::string("Skins/") + c.what;
    d.mSkins = {skin};
    STexPic pic;
    pic.mSrcWidth = c.picture[0], pic.mSrcHeight = c.picture[1];
    if (c.picture[0]) {
      SEffector *ef = mpRender->mfNamed(skin);
      ef->mLayers.Grow(1);
      memset((void *)&ef->mLayers[0], 0, sizeof(SEfLayer));
      ef->mLayers[0].mfAddTexLayers(1);
      ef->mLayers[0].mTexLayers[0]->mpTexPic = &pic;
    }
    mfWriteMesh("sized.dmm", d);
    CRModelMesh *m = mfLoadMesh("sized.dmm");
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->mbLoaded, 1) << mfLogText();
    ASSERT_EQ(m->mSt.Num(), 10);
    EXPECT_FLOAT_EQ(m->mSt[2], c.st1[0]);
    EXPECT_FLOAT_EQ(m->mSt[3], c.st1[1]);
    EXPECT_FLOAT_EQ(m->mSt[4], c.st2[0]);
    EXPECT_FLOAT_EQ(m->mSt[5], c.st2[1]);
    int w = c.picture[0] ? c.picture[0] : 64, h = c.picture[0] ? c.picture[1] : 64;
    std::string report = "Mesh model '" + mfPath("sized.dmm") + "' has a skin size of " +
                         std::to_string(c.width) + " x " + std::to_string(c.height) + ": its skin's own " +
                         std::to_string(w) + " x " + std::to_string(h) + " is used\n";
    EXPECT_EQ(mfLogged(report), c.reported) << mfLogText();
    // The picture goes before the effector that shows it.
    if (c.picture[0])
      mpRender->mfNamed(skin)->mLayers[0].mTexLayers[0]->mpTexPic = nullptr;
    mfForget();
  }
}

// The level-of-detail chain of the registry: with the _1 and _3 files present
// (no _2) exactly one level is linked, and loads as a mesh of its own.
TEST_F(MeshTest, LodChainLinksLoadedLevels)
{
  for (const char *name : {"tree.dmm", "tree_1.dmm", "tree_3.dmm"})
    mfWriteMesh(name, sPyramid(1));
  CRModelMesh *m = mfLoadMesh("tree.dmm");
  ASSERT_NE(m, nullptr);
  ASSERT_NE(m->mpNextLod, nullptr);
  EXPECT_STREQ(m->mpNextLod->mName, "tree_1.dmm");
  EXPECT_EQ(m->mpNextLod->mbLoaded, 1);
  EXPECT_EQ(static_cast<CRModelMesh *>(m->mpNextLod)->mpNextLod, nullptr);
  EXPECT_EQ(gModels.Num(), 3); // the placeholder, the mesh and its level 1
}

// ---- the object pass

namespace {

// A view from the origin along +x, 90 degrees each way: the four planes
// x - y >= 0, x + y >= 0, x - z >= 0, x + z >= 0.
void sViewAlongX()
{
  memset(&gCurView, 0, sizeof(gCurView));
  const float h = sqrtf(0.5f);
  const SVector3 normals[4] = {{h, -h, 0}, {h, h, 0}, {h, 0, -h}, {h, 0, h}};
  for (int k = 0; k < 4; k++) {
    gCurView.mFrustum[k].mNormal = normals[k];
    gCurView.mFrustum[k].mDist = 0;
  }
}

void sAxesForYaw(CCObject *o, float degrees)
{
  float a = degrees * (float)M_PI / 180.0f, c = cosf(a), s = sinf(a);
  const float m[9] = {c, s, 0, -s, c, 0, 0, 0, 1};
  memcpy(o->mAxes.m, m, sizeof(m));
}

} // namespace

class MeshPassTest : public MeshTest
{
protected:
  void SetUp() override
  {
    MeshTest::SetUp();
    sViewAlongX();
    gfResetRendItems();
    memset((void *)&mObject, 0, sizeof(mObject));
    sAxesForYaw(&mObject, 0);
    gCurObject = &mObject;
    gCurObjectIndex = 3;
    mpSkin = mpRender->mfNamed("Textures/marker");
    mpSkin->mSortKey = (3u << 28) | (5u << 7);
  }
  void TearDown() override
  {
    gCurObject = nullptr;
    gCurObjectIndex = 0;
    gfResetRendItems();
    memset(&gCurView, 0, sizeof(gCurView));
    MeshTest::TearDown();
  }
  // The element of the one item pushed, null when none was.
  CREBase *mfPass(CRModelMesh *m)
  {
    gfResetRendItems();
    m->mfOcclude();
    return gNumRendItems == 1 ? gRendItems[0].mpElement : nullptr;
  }
  CCObject mObject;
  SEffector *mpSkin = nullptr;
};

TEST_F(MeshPassTest, LevelOfDetailByDistance)
{
  for (const char *name : {"p.dmm", "p_1.dmm", "p_2.dmm"})
    mfWriteMesh(name, sPyramid(1));
  CRModelMesh *base = mfLoadMesh("p.dmm");
  ASSERT_NE(base, nullptr);
  CRModelMesh *lod1 = static_cast<CRModelMesh *>(base->mpNextLod);
  ASSERT_NE(lod1, nullptr);
  CRModelMesh *lod2 = static_cast<CRModelMesh *>(lod1->mpNextLod);
  ASSERT_NE(lod2, nullptr);
  for (CRModelMesh *m : {base, lod1, lod2}) {
    m->mpCurSkin = mpSkin;
    m->mCurFog = 2;
  }
  const struct
  {
    float distance;
    float bias;
    CRModelMesh *want;
  } cases[] = {
      {100, 250, base}, {249, 250, base}, {260, 250, lod1}, {600, 250, lod2},
      // Exactly at each step and a quarter unit short of the next.
      {250, 250, lod1}, {499.75f, 250, lod1}, {500, 250, lod2},
      {5000, 250, lod2}, // past the chain's end: its last level
      {600, 0, base},    {600, -10, base}, {600, 100, lod2},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.distance) + " bias " + std::to_string(c.bias));
    CV_r_MeshModelLodBias.mVarFloat = c.bias;
    mObject.mOrigin = SVector3(c.distance, 0, 0);
    EXPECT_EQ(mfPass(base), c.want ? c.want->mpMeshElement : nullptr);
    if (gNumRendItems == 1) { // the skin's key, object 3, fog 2
      EXPECT_EQ(gRendItems[0].mKey, (3u << 28) | (5u << 7) | (3u << 18) | (2u << 1));
    }
  }
}

TEST_F(MeshPassTest, ItemsThatAreNotPushed)
{
  mfWriteMesh("p.dmm", sPyramid(1));
  {
    TMembers ms = gfDmmMembers(sPyramid(1));
    gfSet32(sMember(ms, "DMMHeader"), DMM_NUM_FRAMES, 0);
    sDropMember(ms, "DMMFrames");
    mfWrite("noframes.dmm", gfBuildPack(ms));
  }
  CRModelMesh *m = mfLoadMesh("p.dmm");
  CRModelMesh *noFrames = mfLoadMesh("noframes.dmm");
  ASSERT_NE(m, nullptr);
  ASSERT_NE(noFrames, nullptr);
  ASSERT_EQ(noFrames->mbLoaded, 1);
  m->mpCurSkin = noFrames->mpCurSkin = mpSkin;
  mObject.mOrigin = SVector3(100, 0, 0);
  ASSERT_NE(mfPass(m), nullptr);

  // Frame 0's box runs over bytes 0..255: x, y from -16 to 47.75, z from 0
  // to 63.75. At (20, -100, 30) its corners reach x + y = 15.5 and stay in
  // view; turned half round they reach only x + y = -48, all behind x + y >= 0.
  mObject.mOrigin = SVector3(20, -100, 30);
  EXPECT_NE(mfPass(m), nullptr);
  sAxesForYaw(&mObject, 180);
  EXPECT_EQ(mfPass(m), nullptr);
  EXPECT_EQ(CRModelMesh::mfCullModel(m, &mObject), 1);
  sAxesForYaw(&mObject, 0);
  EXPECT_EQ(CRModelMesh::mfCullModel(m, &mObject), 0);
  mObject.mOrigin = SVector3(100, 0, 0);

  // A view model without r_Hand, or in a portal view.
  mObject.mFlags = COF_VIEW_MODEL;
  EXPECT_NE(mfPass(m), nullptr);
  CV_r_Hand.mVarInt = 0;
  EXPECT_EQ(mfPass(m), nullptr);
  CV_r_Hand.mVarInt = 1;
  gCurView.mFlags = RVF_PORTAL;
  EXPECT_EQ(mfPass(m), nullptr);
  gCurView.mFlags = 0;
  mObject.mFlags = 0;

  CV_r_NoMeshModel.mVarInt = 1;
  EXPECT_EQ(mfPass(m), nullptr);
  CV_r_NoMeshModel.mVarInt = 0;

  // No skin set by the host.
  m->mpCurSkin = nullptr;
  EXPECT_EQ(mfPass(m), nullptr);
  m->mpCurSkin = mpSkin;

  // A model without frames counts as culled, with the two lines.
  host().mLog.mEntries.clear();
  EXPECT_EQ(mfPass(noFrames), nullptr);
  EXPECT_TRUE(mfLogged("CRModelMesh::mfCullModel: no such frame 0")) << mfLogText();
  EXPECT_TRUE(mfLogged("CRModelMesh::mfCullModel: no such oldframe 0")) << mfLogText();
}

// ---- the draw

TEST_F(MeshTest, ElementFillsTheBufferByVertexType)
{
  mfWriteMesh("p.dmm", sPyramid(1));
  CRModelMesh *m = mfLoadMesh("p.dmm");
  ASSERT_NE(m, nullptr);
  CREMesh *e = m->mpMeshElement;
  SFillBuffer buf;
  SEffector ef;
  memset((void *)&ef, 0, sizeof(ef));
  // Frame 0 positions and st pairs of the 11 draw vertices (remap above),
  // the file's texels over its 64 x 64 skin.
  const float pos[5][3] = {{-16, -16, 0}, {16, -16, 0}, {16, 16, 0}, {-16, 16, 0}, {0, 0, 48}};
  const int vert[11] = {0, 1, 2, 3, 4, 1, 2, 3, 0, 0, 1};
  const float st[11][2] = {{0, 1}, {1, 1}, {1, 1}, {1, 1}, {0.5f, 0}, {0, 1},
                           {0, 1}, {0, 1}, {1, 1}, {0, 0}, {1, 0}};
  gMotStats = SMotStats();
  for (int type : {0x3, 0x8, 0x21}) {
    SCOPED_TRACE(type);
    buf.mfInstall(type, 2);
    gRB.mNumIndices = 3;
    gRB.mpEffector = &ef;
    ef.mFlags = type == 0x21 ? (int)EF_NODEFORMEDGES : 0;
    e->mfPrepare();
    EXPECT_EQ(gRB.mNumVerts, 13);
    ASSERT_EQ(gRB.mNumIndices, 21);
    // Indices after the three the batch held, offset by its two vertices.
    const int32_t indices[18] = {0, 4, 1, 5, 4, 2, 6, 4, 3, 7, 4, 8, 9, 10, 2, 9, 2, 7};
    for (int i = 0; i < 18; i++)
      EXPECT_EQ(buf.mIndices[3 + i], (uint32_t)indices[i] + 2) << i;
    for (int v = 0; v < 11; v++) {
      const float *p = pos[vert[v]];
      gfExpectVec(buf.mfPos(2 + v), p[0], p[1], p[2], "position");
      if (type == 0x3) {
        EXPECT_EQ(buf.mfWord(2 + v, 3), 0xFFFFFFFFu) << v;
        float s, t;
        memcpy(&s, &buf.mVerts[SFillBuffer::STRIDE * (2 + v) + 16], 4);
        memcpy(&t, &buf.mVerts[SFillBuffer::STRIDE * (2 + v) + 20], 4);
        EXPECT_EQ(s, st[v][0]) << v;
        EXPECT_EQ(t, st[v][1]) << v;
      } else if (type == 0x8) {
        EXPECT_EQ(buf.mTC[2 * (2 + v)], st[v][0]) << v;
        EXPECT_EQ(buf.mTC[2 * (2 + v) + 1], st[v][1]) << v;
      } else {
        // Each vertex faces the sum of its triangles' facings (their cross
        // products, so by area): a base corner the two sides and the base
        // triangles it corners (sides (0, -1536, 512) and (-1536, 0, 512),
        // base (0, 0, -1024) each at corner 0), the apex straight up; the
        // fourth word cleared for "NoDeformEdges".
        const float a = 1536 / sqrtf(2 * 1536 * 1536 + 1024 * 1024), c = 1024 / sqrtf(2 * 1536 * 1536 + 1024 * 1024),
                    h = sqrtf(0.5f);
        const float normal[5][3] = {{-a, -a, -c}, {h, -h, 0}, {a, a, -c}, {-h, h, 0}, {0, 0, 1}};
        for (int k = 0; k < 3; k++)
          EXPECT_NEAR(buf.mNormals[4 * (2 + v) + k], normal[vert[v]][k], 1e-5f) << v << " " << k;
        EXPECT_EQ(buf.mNormals[4 * (2 + v) + 3], 0.0f) << v;
      }
    }
    EXPECT_EQ(buf.mfWord(1, 0), 0xCDCDCDCDu); // the batch's own vertices stay
  }
  EXPECT_EQ(gMotStats.mVerts, 33);
  EXPECT_EQ(gMotStats.mIndices, 54);

  // A vertex type outside the eight: no vertex data, the pointer moves on.
  buf.mfInstall(0x2, 0);
  e->mfPrepare();
  EXPECT_EQ(gRB.mNumVerts, 11);
  EXPECT_EQ(buf.mfWord(0, 0), 0xCDCDCDCDu);
  EXPECT_EQ(gRB.mpVerts, buf.mVerts + 11 * SFillBuffer::STRIDE);
}

TEST_F(MeshTest, ElementKeepsToTheBufferRoom)
{
  mfWriteMesh("p.dmm", sPyramid(1));
  CRModelMesh *m = mfLoadMesh("p.dmm");
  ASSERT_NE(m, nullptr);
  SFillBuffer buf;
  // Eight vertices of room: the flush cannot make room for eleven.
  buf.mfInstall(0x3, 0);
  MAX_RENDVERTS = 8;
  host().mLog.mEntries.clear();
  m->mpMeshElement->mfPrepare();
  EXPECT_EQ(gRB.mNumVerts, 0);
  EXPECT_EQ(gRB.mNumIndices, 0);
  EXPECT_EQ(buf.mfWord(0, 0), 0xCDCDCDCDu);
  EXPECT_TRUE(mfErrored("gfRB_CheckOverflow: numVerts > MAX (11 > 8)\n")) << mfLogText();
  // With room after what the batch holds it is appended.
  buf.mfInstall(0x3, 40);
  m->mpMeshElement->mfPrepare();
  EXPECT_EQ(gRB.mNumVerts, 51);
}

// The box of a frame whose corners are not whole numbers, negative and
// positive: the minimum rounds down (-15.75 to -16, not toward zero) and the
// maximum up (-10.75 to -10).
TEST_F(MeshTest, BoxRoundsOutwardOnBothSidesOfZero)
{
  SDmmModel model = sPyramid(1);
  ASSERT_EQ(model.mFrames.size(), 1u);
  SDmmFrame &f = model.mFrames[0];
  const float scale[3] = {0.5f, 0.25f, 0.75f}, translate[3] = {-15.75f, 0.25f, 1.125f};
  memcpy(f.mScale, scale, sizeof(scale));
  memcpy(f.mTranslate, translate, sizeof(translate));
  // x bytes 0..10, y bytes 0..10, z bytes 0..9: x -15.75..-10.75,
  // y 0.25..2.75, z 1.125..7.875.
  f.mVerts = {0, 0, 0, 0, 10, 0, 0, 0, 0, 10, 0, 0, 10, 10, 0, 0, 5, 5, 9, 0};
  mfWriteMesh("box.dmm", model);
  CRModelMesh *m = mfLoadMesh("box.dmm");
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->mbLoaded, 1) << mfLogText();
  gfExpectVec(m->mMins, -16, 0, 1, "mins");
  gfExpectVec(m->mMaxs, -10, 3, 8, "maxs");
}
