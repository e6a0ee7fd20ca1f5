// The sky effector drawn through the frame cycle: on Mesa each box face
// shows in its own direction behind the level's geometry, a cloud layer
// takes the top's place; on the recording driver the dome's fans and the
// depth range of the pass.
#include "BatchTestSupport.h"

#include "EfCompiler.h"
#include "RESkyZone.h"
#include "Sky.h"

#include <algorithm>

namespace {

const uint8_t kSkyWhite[4] = {255, 255, 255, 255};

// Face colours in mSkyBox order: rt, bk, lf, ft, up, dn.
const uint8_t kFaces[6][4] = {{255, 0, 0, 255},   {0, 255, 0, 255},   {0, 0, 255, 255},
                              {255, 255, 0, 255}, {255, 0, 255, 255}, {0, 255, 255, 255}};

class SkyTest : public BatchTest
{
protected:
  void SetUp() override
  {
    BatchTest::SetUp();
    mSavedAlways = CV_r_SkyAlways.mVarInt;
    mSavedNoCull = CV_r_NoCull.mVarInt;
    mSavedLines = CV_r_ShowLines.mVarInt;
    CV_r_SkyAlways.mVarInt = 1;
  }
  void TearDown() override
  {
    memset(CEffector::mSkyBox, 0, sizeof(CEffector::mSkyBox));
    CEffector::mpSkyEf = nullptr;
    CEffector::mSkySmoothLayersMask = 0;
    CV_r_SkyAlways.mVarInt = mSavedAlways;
    CV_r_NoCull.mVarInt = mSavedNoCull;
    CV_r_ShowLines.mVarInt = mSavedLines;
    BatchTest::TearDown();
  }

  // The sky: six faces of one colour each, and a level quad 100 units ahead.
  void mfSky(std::vector<uint32_t> layers = {})
  {
    for (int i = 0; i < 6; i++) {
      memset(&mFacePics[i], 0, sizeof(STexPic));
      const uint8_t texel[4] = {kFaces[i][0], kFaces[i][1], kFaces[i][2], mFaceAlpha};
      mFacePics[i].mAPIName = (int)mfMakeTexture(1, 1, texel);
      mFacePics[i].mbLoaded = 1;
      CEffector::mSkyBox[i] = &mFacePics[i];
    }
    CEffector::mSkyBorderColor = SColorF(0, 0, 0, 0);
    SEffector *sky = mfEffector("sky/test", layers, ES_Sky);
    const uint8_t orange[4] = {255, 128, 0, 255};
    memset(&mCloudPic, 0, sizeof(mCloudPic));
    mCloudPic.mAPIName = (int)mfMakeTexture(1, 1, orange);
    for (int i = 0; i < sky->mLayers.Num(); i++) {
      sky->mLayers[i].mTexLayers[0]->mpTexPic = &mCloudPic;
      sky->mLayers[i].mCloudsDepth = 512;
      sky->mLayers[i].mCloudsSize = 1;
    }
    CEffector::mpSkyEf = sky;
    mWall = mfElement();
    mWall->mfAddQuad(100, -20, -20, 20, 20, kSkyWhite);
    mWallEf = mfEffector("wall", {GS_DEPTHWRITE});
  }

  // One frame from the origin with these angles (pitch down positive, yaw).
  void mfView(float pitch, float yaw)
  {
    CCObject *o = mfObject(mWallEf, mWall);
    CCObject *list[2] = {nullptr, o};
    SRenderFrame f;
    memset(&f, 0, sizeof(f));
    f.mWidth = 64;
    f.mHeight = 48;
    f.mFovX = 90;
    f.mFovY = 73.7398f;
    f.mViewAngles = SVector3(pitch, yaw, 0);
    f.mRdFlags = RDF_NOWORLDMODEL;
    f.mNumObjects = 2;
    f.mpObjects = list;
    mpR->mfLock(0, 0, 1, 1);
    mpR->mfClearBuffers(3, mClear[0], mClear[1], mClear[2], mClear[3]);
    mpR->mfRenderFrame(&f);
    mpR->mfUnLock();
    mWallEf->mpClientEffect = nullptr;
    for (CCObject *obj : mObjects)
      delete[] reinterpret_cast<uint8_t *>(obj);
    mObjects.clear();
  }

  void mfExpect(int x, int y, const uint8_t *c, const char *what)
  {
    std::vector<uint8_t> p = mfPixel(x, y);
    EXPECT_TRUE(gfNear(p, c[0], c[1], c[2], 4))
        << what << " at " << x << "," << y << ": " << (p.size() > 2 ? std::to_string(p[0]) + " " +
                                                                           std::to_string(p[1]) + " " +
                                                                           std::to_string(p[2])
                                                                     : "none");
  }

  STexPic mFacePics[6];
  STexPic mCloudPic;
  uint8_t mFaceAlpha = 255;
  const float *mClear = kBlack;
  CTestGeometry *mWall = nullptr;
  SEffector *mWallEf = nullptr;
  int mSavedAlways = 0, mSavedNoCull = 0, mSavedLines = 0;
};

} // namespace

TEST_F(SkyTest, EachBoxFaceShowsInItsDirectionBehindTheLevel)
{
  ASSERT_TRUE(mfOpen("KorGL.OpenGL32")) << host().mLog.mfAll();
  mfSky();
  // Horizontal views look at a side's middle; their bottom rows reach below
  // the side's lower edge (256 under the eye at 1024 away) onto the floor face.
  const struct
  {
    const char *what;
    float pitch, yaw;
    int face;
  } views[] = {
    {"+x", 0, 0, 0}, {"+y", 0, 90, 1}, {"-x", 0, 180, 2}, {"-y", 0, 270, 3},
  };
  for (auto &v : views) {
    mfView(v.pitch, v.yaw);
    mfExpect(4, 18, kFaces[v.face], v.what);
    mfExpect(59, 18, kFaces[v.face], v.what);
    mfExpect(32, 46, kFaces[5], v.what);
    if (v.face == 0)
      mfExpect(32, 24, kSkyWhite, "the level in front of the sky");
    else
      mfExpect(32, 24, kFaces[v.face], v.what);
  }
  const struct
  {
    const char *what;
    float pitch;
    int face;
  } vertical[] = {{"up", -90, 4}, {"down", 90, 5}};
  for (auto &v : vertical) {
    mfView(v.pitch, 0);
    for (int y : {2, 24, 45})
      for (int x : {2, 32, 61})
        mfExpect(x, y, kFaces[v.face], v.what);
  }
  // An all-zero border colour has become white for good.
  EXPECT_EQ(CEffector::mSkyBorderColor, SColorF(1, 1, 1, 1));
}

// Faces whose alpha is below 1 over a coloured clear: r_SkyRendType 0
// blends them (SRC_ALPHA, ONE_MINUS_SRC_ALPHA), 1 tests the alpha against
// a half instead, 128 passing and 127 failing; the wall in front stays.
TEST_F(SkyTest, TranslucentFacesBlendOrPassTheAlphaTestOverTheClearColour)
{
  ASSERT_TRUE(mfOpen("KorGL.OpenGL32")) << host().mLog.mfAll();
  const int savedType = CV_r_SkyRendType.mVarInt;
  const float clear[4] = {0.2f, 0.4f, 0.1f, 1};
  mClear = clear;
  const float a = 128 / 255.0f;
  const uint8_t blended[3] = {(uint8_t)(255 * a + 51 * (1 - a) + 0.5f), (uint8_t)(102 * (1 - a) + 0.5f),
                              (uint8_t)(25.5f * (1 - a) + 0.5f)};
  const uint8_t face[3] = {255, 0, 0}, background[3] = {51, 102, 26};
  struct { int type; uint8_t alpha; const uint8_t *want; } table[] = {
      {0, 128, blended}, {1, 128, face}, {1, 127, background}};
  for (auto &c : table) {
    SCOPED_TRACE(std::to_string(c.type) + " alpha " + std::to_string(c.alpha));
    CV_r_SkyRendType.mVarInt = c.type;
    mFaceAlpha = c.alpha;
    mfSky();
    mfView(0, 0);
    mfExpect(4, 18, c.want, "+x");
    mfExpect(59, 18, c.want, "+x");
    mfExpect(32, 24, kSkyWhite, "the level in front of the sky");
  }
  CV_r_SkyRendType.mVarInt = savedType;
  mClear = kBlack;
}

TEST_F(SkyTest, ACloudLayerTakesThePlaceOfTheTopAndTheSkyCanBeSwitchedOff)
{
  ASSERT_TRUE(mfOpen("KorGL.OpenGL32")) << host().mLog.mfAll();
  mfSky({GS_DEPTHWRITE});
  const uint8_t orange[4] = {255, 128, 0, 255};
  mfView(-90, 0);
  mfExpect(32, 24, orange, "clouds overhead");
  mfExpect(2, 2, orange, "clouds overhead");
  mfView(0, 0);
  mfExpect(4, 18, kFaces[0], "the sides stay");

  // r_SkyFlat or a missing first face leave the clear colour.
  const uint8_t black[4] = {0, 0, 0, 255};
  int flat = CV_r_SkyFlat.mVarInt;
  CV_r_SkyFlat.mVarInt = 1;
  mfView(0, 0);
  mfExpect(4, 18, black, "flat sky");
  CV_r_SkyFlat.mVarInt = flat;
  CV_r_SkyAlways.mVarInt = 0;
  mfView(0, 0);
  mfExpect(4, 18, black, "no sky surface seen");
  CV_r_SkyAlways.mVarInt = 1;
  // A sky zone is drawn only behind a view that met a sky surface; this one
  // met none, so with r_SkyAlways it draws the sky itself.
  CRESkyZone zone;
  CEffector::mpSkyZone = &zone;
  mfView(0, 0);
  CEffector::mpSkyZone = nullptr;
  mfExpect(4, 18, kFaces[0], "a sky zone not shown");
  // The renderer's own "T00/notex" face is left out; a face whose texture is
  // missing shows the default texture under its own name, with the texture
  // manager's message.
  ASSERT_NE(mpR->mpNoTexture, nullptr);
  CEffector::mSkyBox[0] = mpR->mpNoTexture;
  host().mLog.mEntries.clear();
  CEffector::mSkyBox[3] = mpR->mfLoadTexture("Textures/nosky_ft", FT_SKYBOX, 0x65, 0);
  ASSERT_NE(CEffector::mSkyBox[3], nullptr);
  EXPECT_TRUE(host().mLog.mfHas(CHostLog::LK_Log, "Texture 'Textures\\nosky_ft' not found\n")) << host().mLog.mfAll();
  EXPECT_NE(CEffector::mSkyBox[3], mpR->mpNoTexture);
  EXPECT_EQ(CEffector::mSkyBox[3]->mAPIName, mpR->mpNoTexture->mAPIName);
  mfView(0, 0);
  mfExpect(4, 24, black, "the renderer's default face is skipped");
  mfExpect(32, 24, kSkyWhite, "the level is still drawn");
  mfView(0, 270);
  std::vector<uint8_t> p = mfPixel(4, 18);
  EXPECT_FALSE(gfNear(p, kFaces[3][0], kFaces[3][1], kFaces[3][2], 4)) << "the missing face is not the old one";
  EXPECT_FALSE(gfNear(p, 0, 0, 0, 4)) << "but it is drawn";
}

TEST_F(SkyTest, TheDomeIsSentAsFansAtTheFarPlane)
{
  ASSERT_TRUE(mfOpen("KorGL.GLRecorder")) << host().mLog.mfAll();
  mfSky({GS_DEPTHWRITE});
  CEffector::mSkySmoothLayersMask = 1;
  CEffector::mSkySmoothZone0 = 2048;
  CEffector::mSkySmoothZone1 = 16384;
  CEffector::mSkyTessPoint = SVector3(0, 0, 0);
  CEffector::mSkyPointColors[0] = SColorF(0.25f, 0.5f, 0.75f, 1);
  CV_r_NoCull.mVarInt = 1;
  CV_r_ShowLines.mVarInt = 1;
  mRec.ClearCalls();
  mfView(0, 0);
  // Thirteen dome fans, their outlines, five box sides (the top left to the
  // clouds): 54 + 54 + 20 vertices.
  std::vector<std::string> begins = mfCalls("glBegin");
  EXPECT_EQ(std::count(begins.begin(), begins.end(), "glBegin(0x6)"), 13 + 13 + 5);
  EXPECT_EQ(mRec.CountCalls("glVertex3f"), 54 + 54 + 20);
  // The tess point's fan starts with the point colour at the cloud height.
  std::vector<std::string> calls = mRec.mfCalls();
  int fans = 0;
  size_t i = 0;
  for (; i < calls.size(); i++)
    if (calls[i] == "glBegin(0x6)" && ++fans == 13)
      break;
  ASSERT_LT(i + 3, calls.size());
  EXPECT_EQ(calls[i + 1], "glTexCoord2f(1, 1)");
  EXPECT_EQ(calls[i + 2], "glColor4f(0.25, 0.5, 0.75, 1)");
  EXPECT_EQ(calls[i + 3], "glVertex3f(0, 0, 32)");
  // The pass runs at the far plane and gives the view its range back.
  std::vector<std::string> ranges = mfCalls("glDepthRange");
  auto at = std::find(ranges.begin(), ranges.end(), "glDepthRange(1, 1)");
  ASSERT_NE(at, ranges.end());
  ASSERT_NE(at + 1, ranges.end());
  EXPECT_EQ(*(at + 1), "glDepthRange(0, 1)");
  CEffector::mSkyPointColors[0] = SColorF(0, 0, 0, 0);
}
