// The sample terrain drawn on Mesa from straight above through the whole
// frame cycle: each sector shows its own cover tile, and no clear-colour
// pixel shows through inside the terrain's outline where sectors of
// different levels of detail meet.
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <set>

#include "BatchTestSupport.h"
#include "RETerrain.h"
#include "RunProgram.h"
#include "TerrainGL.h"
#include "TerrainWriter.h"

namespace {

const int kSide = 128;         // window pixels
const float kEyeHeight = 150;  // above the flat ground at z = 0
const float kClear[4] = {1, 0, 1, 1};

class TerrainPixels : public BatchTest
{
protected:
  void SetUp() override
  {
    BatchTest::SetUp();
    gfResetTerrainGlobals();
    char tmpl[] = "/tmp/korterrainglXXXXXX";
    mDir = mkdtemp(tmpl);
    mkdir((mDir + "/Terrain").c_str(), 0755);
    ASSERT_TRUE(gfWriteSampleTerrain(mDir + "/Terrain", SC_Blocks));
    host().mfSetDataFolder(mDir);
    gfCopySystemInfo(host().mInfo);
    mfSetVar("vid_width", "128");
    mfSetVar("vid_height", "128");
    ASSERT_TRUE(mfOpen("KorGL.OpenGL32")) << host().mLog.mfAll();
  }
  void TearDown() override
  {
    delete mpTerrain;
    mpTerrain = nullptr;
    gfResetTerrainGlobals();
    BatchTest::TearDown();
    gfRemoveTree(mDir);
  }

  // The frame: the eye above the terrain's centre looking straight down.
  void mfDrawTerrainFrame(SEffector *ef)
  {
    CCObject *o = reinterpret_cast<CCObject *>(new uint8_t[sizeof(CCObject)]());
    mObjects.push_back(o);
    o->mpEffector = ef;
    o->mFlags = COF_CLIENT_EFFECT;
    o->mAxes.m[0] = o->mAxes.m[4] = o->mAxes.m[8] = 1;
    ef->mpClientEffect = mpTerrain;
    CCObject *list[2] = {nullptr, o};
    SRenderFrame f;
    memset(&f, 0, sizeof(f));
    f.mWidth = f.mHeight = kSide;
    f.mFovX = f.mFovY = 90;
    f.mViewOrg = SVector3(64, 64, kEyeHeight);
    f.mViewAngles = SVector3(90, 0, 0);
    f.mRdFlags = RDF_NOWORLDMODEL;
    f.mNumObjects = 2;
    f.mpObjects = list;
    mpR->mfLock(0, 0, 1, 1);
    mpR->mfClearBuffers(3, kClear[0], kClear[1], kClear[2], kClear[3]);
    mpR->mfRenderFrame(&f);
    mpR->mfUnLock();
    ef->mpClientEffect = nullptr;
  }

  // Where a point of the ground at height z lands: looking down with the
  // view's up along +x and its right along -y, a 90-degree view spans
  // (eye height - z) to each side of the centre.
  static void sProject(float x, float y, float z, int *column, int *row)
  {
    float half = kEyeHeight - z;
    *column = (int)floorf(kSide / 2.0f - (y - 64) / half * (kSide / 2.0f));
    *row = (int)floorf(kSide / 2.0f - (x - 64) / half * (kSide / 2.0f));
  }

  // The presented frame, read once.
  void mfReadFrame()
  {
    int w = 0, h = 0;
    ASSERT_GT(KorGetPresentedFrame(nullptr, nullptr, 0, &w, &h), 0);
    mFrame.assign((size_t)w * h * 4, 0);
    KorGetPresentedFrame(nullptr, mFrame.data(), (int)mFrame.size(), &w, &h);
    mWidth = w;
  }
  std::vector<uint8_t> mfAt(int x, int y) const
  {
    const uint8_t *p = &mFrame[((size_t)y * mWidth + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }

  CRETerrain *mpTerrain = nullptr;
  std::string mDir;
  std::vector<uint8_t> mFrame;
  int mWidth = 0;
};

} // namespace

TEST_F(TerrainPixels, SectorsShowTheirTilesWithoutCracks)
{
  mpTerrain = gfNewTerrain();
  ASSERT_TRUE(mpTerrain);
  std::string script = gfSampleTerrainScript();
  std::vector<char> text(script.begin(), script.end());
  text.push_back(0);
  mpTerrain->mfCompile(nullptr, text.data());
  ASSERT_EQ(mpTerrain->mSectorGrid.Num(), 16) << host().mLog.mfAll();
  SEffector *ef = mfEffector("terrain", {GS_DEPTHWRITE});
  ASSERT_TRUE(ef);
  mfDrawTerrainFrame(ef);
  mfReadFrame();
  ASSERT_EQ(mpTerrain->mVisSectors.Num(), 16);
  // The hill's sectors are finer than the flat ones, so edges of different
  // levels meet.
  std::set<int> lods;
  for (int i = 0; i < mpTerrain->mVisSectors.Num(); i++)
    lods.insert(mpTerrain->mVisSectors[i]->mLod);
  EXPECT_GE(lods.size(), 2u);
  EXPECT_EQ(lods.count(3), 1u);

  // A flat sector at (X, Y) x 32 cells has the tile at texels (Y x 64,
  // X x 64): cover block (Y, X), one colour.
  for (int X = 0; X < 4; X++)
    for (int Y = 0; Y < 4; Y++) {
      STerrainSector *s = mpTerrain->mfSector(32 * X, 32 * Y);
      if (s->mMaxs.z > 0.5f)
        continue;
      SCOPED_TRACE(std::to_string(X) + "," + std::to_string(Y));
      uint8_t rgba[4];
      gfSampleCoverColour(Y, X, rgba);
      int column, row;
      sProject(32.0f * X + 16, 32.0f * Y + 16, 0, &column, &row);
      std::vector<uint8_t> p = mfAt(column, row);
      EXPECT_TRUE(gfNear(p, rgba[0], rgba[1], rgba[2])) << column << "," << row << ": " << (int)p[0] << " "
                                                        << (int)p[1] << " " << (int)p[2];
    }

  // The outline of the terrain's ground edge, two pixels in: no clear colour.
  int c0, r0, c1, r1;
  sProject(128, 128, 0, &c0, &r0);
  sProject(0, 0, 0, &c1, &r1);
  int holes = 0;
  for (int row = r0 + 2; row <= r1 - 2; row++)
    for (int column = c0 + 2; column <= c1 - 2; column++)
      holes += gfNear(mfAt(column, row), 255, 0, 255, 8);
  EXPECT_EQ(holes, 0);
  // Outside the outline the clear colour stays.
  EXPECT_TRUE(gfNear(mfAt(c0 - 3, r0 - 3), 255, 0, 255));
  EXPECT_TRUE(gfNear(mfAt(c1 + 3, r1 + 3), 255, 0, 255));
  EXPECT_EQ(host().mLog.mfCount(CHostLog::LK_Error), 0) << host().mLog.mfAll();
}
