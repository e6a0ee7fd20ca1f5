// Fixture of the motion-model tests: a models folder in a temporary
// directory, a renderer that hands out named effector records and records
// every lookup, and the figure written by the tools' writers.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "../frontend/FakeRender.h"
#include "../frontend/FrontTestVars.h"
#include "Animation.h"
#include "CObject.h"
#include "EfRecords.h"
#include "Effector.h"
#include "Model.h"
#include "ModelWriter.h"
#include "MotionMesh.h"
#include "MotionModel.h"
#include "RenderBuffer.h"
#include "ResFile.h"
#include "RunProgram.h"
#include "TestHost.h"

// Lets tests load motion models from files they write themselves, and captures what a
// render-buffer fill writes. SetUp installs the fake renderer in gRenderer and takes both default
// effectors from it, so lookups through gRenderer share one set of records. TearDown releases the
// models before that renderer, then checks the host's memory. SFillBuffer works apart from the
// fixture: mfInstall points gRB at its arrays, so the buffer must outlive the fills that follow.
class CEffectorRenderer : public CFakeRender3D
{
public:
  struct SLookup
  {
    std::string mName;
    int mKind;
  };
  std::vector<SLookup> mLookups;
  std::map<std::string, std::unique_ptr<SEffector>> mEffectors;

  SEffector *mfNamed(const std::string &name)
  {
    // The first use of a name leaves an empty slot to fill; later uses return the same pointer, so
    // tests can compare effectors by address.
    auto &slot = mEffectors[name];
    if (!slot) {
      slot.reset(new SEffector());
      snprintf(slot->mName, sizeof(slot->mName), "%s", name.c_str());
    }
    return slot.get();
  }
  SEffector *mfEfForName(const char *name, int lightmap, int kind, int flags) override
  {
    // Repeated lookups are logged too, but direct calls of mfNamed, such as SetUp's for the
    // defaults, are not.
    mLookups.push_back({name ? name : "", kind});
    return mfNamed(name ? name : "");
  }
};

class MotionTest : public HostTest
{
protected:
  void SetUp() override
  {
    HostTest::SetUp();
    // mkdtemp overwrites the X's in place, so this must be a writable array.
    char tmpl[] = "/tmp/kormotionXXXXXX";
    mDir = mkdtemp(tmpl);
    mModels = mDir + "/Models";
    mkdir(mModels.c_str(), 0755);
    host().mfSetDataFolder(mDir);
    gfCopySystemInfo(host().mInfo);
    gfResCacheReset();
    gfSetVariableDefaults();
    mpRender = new CEffectorRenderer();
    gRenderer = mpRender;
    gpModelDefaultEf = mpRender->mfNamed("Models/<Default>");
    gpDefaultEf = mpRender->mfNamed("<default>");
  }
  void TearDown() override
  {
    CModel::mfClearAll();
    gfResCacheReset();
    gRenderer = nullptr;
    gpModelDefaultEf = nullptr;
    gpDefaultEf = nullptr;
    delete mpRender;
    gfSetVariableDefaults();
    // The models and the resource cache are cleared by now, so a block still live is a leak.
    EXPECT_EQ(host().mMemory.mfLiveBlocks(), 0u) << host().mMemory.mfReport();
    gfRemoveTree(mDir);
    HostTest::TearDown();
  }

  void mfWrite(const std::string &name, const std::vector<uint8_t> &bytes)
  {
    ASSERT_TRUE(gfWriteFileBytes(mModels + "/" + name, bytes));
  }
  void mfWriteText(const std::string &name, const std::string &text)
  {
    mfWrite(name, std::vector<uint8_t>(text.begin(), text.end()));
  }
  // The model of that name loaded (or tried); null when it is no motion model.
  CRModelMotion *mfLoad(const std::string &name)
  {
    return dynamic_cast<CRModelMotion *>(CModel::mfForName(name.c_str(), 0));
  }
  // Everything loaded so far goes, as between two levels.
  void mfForget()
  {
    // Pointers from earlier mfLoad calls must be fetched again after this.
    CModel::mfClearAll();
    gfResCacheReset();
    host().mLog.mEntries.clear();
  }
  bool mfLogged(const std::string &text, int level = 3)
  {
    // The whole text must match, trailing newline included, and error entries do not count.
    for (const auto &e : host().mLog.mEntries)
      if (e.mKind == CHostLog::LK_Log && e.mLevel == level && e.mText == text)
        return true;
    return false;
  }
  std::string mfLogText() { return host().mLog.mfAll(); }

  std::string mDir, mModels;
  CEffectorRenderer *mpRender = nullptr;
};

inline void gfExpectVec(const SVector3 &v, float x, float y, float z, const char *what)
{
  EXPECT_NEAR(v.x, x, 1e-4f) << what;
  EXPECT_NEAR(v.y, y, 1e-4f) << what;
  EXPECT_NEAR(v.z, z, 1e-4f) << what;
}

// Arrays the fill writes into, marked so that untouched bytes show.
struct SFillBuffer
{
  enum { VERTS = 64, STRIDE = 24 };
  uint8_t mVerts[VERTS * STRIDE];
  uint32_t mIndices[3 * VERTS];
  float mTC[2 * VERTS], mNormals[4 * VERTS];

  void mfInstall(int layout, int used)
  {
    gfRB_Reset();
    memset(mVerts, 0xCD, sizeof(mVerts));
    for (float &f : mTC)
      f = -7;
    for (float &f : mNormals)
      f = -7;
    gRB.mpVertBase = mVerts;
    // The batch appears to hold this many vertices already: with 2, writing starts at byte 48,
    // past two marked vertices.
    gRB.mpVerts = mVerts + STRIDE * used;
    gRB.mNumVerts = used;
    gRB.mpIndices = mIndices;
    gRB.mpTexCoords0 = mTC;
    gRB.mpNormals = mNormals;
    gRB.mVertStride = STRIDE;
    gRB.mVertexType = layout;
    // The limits match the arrays: 64 triangles need the 192 entries of mIndices.
    MAX_RENDVERTS = VERTS;
    MAX_RENDTRIS = VERTS;
  }
  SVector3 mfPos(int n) const
  {
    float p[3];
    memcpy(p, mVerts + STRIDE * n, sizeof(p));
    return SVector3(p[0], p[1], p[2]);
  }
  uint32_t mfWord(int n, int word) const
  {
    // A word is four bytes: word 5 of vertex 1 is bytes 44 to 47.
    uint32_t w;
    memcpy(&w, mVerts + STRIDE * n + 4 * word, 4);
    return w;
  }
};
