// Effect elements drawn on Mesa through the whole frame cycle: a particle
// spray's sprites and points, a tree in front of the clear colour, and the
// corona depth test against a wall in the depth buffer.
#include <deque>

#include "BatchTestSupport.h"
#include "CoronaFade.h"
#include "ElementDraw.h"
#include "REFlare.h"
#include "REParticleSpray.h"
#include "REPolyBlend.h"
#include "RETree.h"
#include "REFactory.h"

namespace {


// The element fixtures on a driver the test opens.
class ElementTest : public BatchTest
{
protected:
  void TearDown() override
  {
    // The elements are the test's: the effectors must not delete them too.
    for (CCObject *o : mObjects)
      if (o->mpEffector)
        o->mpEffector->mpClientEffect = nullptr;
    for (CREBase *e : mOwned)
      delete e;
    mOwned.clear();
    for (GLuint t : mTextures)
      glDeleteTextures(1, &t);
    mfRestoreOrients();
    BatchTest::TearDown();
  }
  // An object at the origin given, with identity axes, whose effector's
  // client effect is the element.
  CCObject *mfPlace(SEffector *ef, CREBase *element, const SVector3 &origin)
  {
    CCObject *o = reinterpret_cast<CCObject *>(new uint8_t[sizeof(CCObject)]());
    o->mpEffector = ef;
    o->mOrigin = origin;
    o->mAxes.m[0] = o->mAxes.m[4] = o->mAxes.m[8] = 1;
    ef->mpClientEffect = element;
    mObjects.push_back(o);
    return o;
  }
  void mfFrame()
  {
    // The frame cycle takes the client effects back after the frame: keep them.
    std::vector<std::pair<SEffector *, CREBase *>> keep;
    for (CCObject *o : mObjects)
      if (o->mpEffector)
        keep.push_back({o->mpEffector, o->mpEffector->mpClientEffect});
    mfDrawFrame(kBlack);
    for (auto &k : keep)
      k.first->mpClientEffect = k.second;
  }
  // A one-texel texture of a colour as a texture record of the test.
  STexPic *mfColourPic(const uint8_t rgba[4])
  {
    mTextures.push_back(mfMakeTexture(1, 1, rgba));
    mPics.emplace_back();
    STexPic &p = mPics.back();
    memset(&p, 0, sizeof(p));
    p.mAPIName = (int)mTextures.back();
    p.mbLoaded = 1;
    return &p;
  }
  CREParticleSpray *mfSpray(const char *script)
  {
    CREParticleSpray *s = static_cast<CREParticleSpray *>(mpR->mfCreateREByType(ERE_ParticleSpray));
    mOwned.push_back(s);
    std::string text = script;
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back(0);
    s->mfCompile(nullptr, buf.data());
    return s;
  }
  int mfCount(int x0, int y0, int x1, int y1, int r, int g, int b)
  {
    int n = 0;
    for (int y = y0; y <= y1; y++)
      for (int x = x0; x <= x1; x++)
        n += gfNear(mfPixel(x, y), r, g, b, 40) ? 1 : 0;
    return n;
  }
  // The frame of the objects given at a time of the frame record, left
  // locked, so its depth buffer and projection can still be read; the
  // client effects stay with their effectors.
  void mfRenderAt(float time, const std::vector<CCObject *> &objects)
  {
    std::vector<CCObject *> list = {nullptr};
    list.insert(list.end(), objects.begin(), objects.end());
    std::vector<std::pair<SEffector *, CREBase *>> keep;
    for (CCObject *o : objects)
      keep.push_back({o->mpEffector, o->mpEffector->mpClientEffect});
    SRenderFrame f;
    memset(&f, 0, sizeof(f));
    f.mWidth = 64;
    f.mHeight = 48;
    f.mFovX = 90;
    f.mFovY = 73.7398f;
    f.mTime = time;
    f.mRdFlags = RDF_NOWORLDMODEL;
    f.mNumObjects = (int)list.size();
    f.mpObjects = list.data();
    mpR->mfLock(0, 0, 1, 1);
    mpR->mfClearBuffers(3, 0, 0, 0, 1);
    mpR->mfRenderFrame(&f);
    for (auto &k : keep)
      k.first->mpClientEffect = k.second;
  }
  void mfFrameAt(float time, const std::vector<CCObject *> &objects)
  {
    mfRenderAt(time, objects);
    mpR->mfUnLock();
  }
  // View-facing orients at the given offsets from the object.
  void mfOrients(const std::vector<SVector3> &origins)
  {
    mSavedOrients = CEffector::mNumOrients;
    memcpy(mSavedOrient, CEffector::mOrients, sizeof(mSavedOrient));
    mbOrientsSet = true;
    CEffector::mNumOrients = (int)origins.size();
    for (size_t i = 0; i < origins.size(); i++) {
      memset(&CEffector::mOrients[i], 0, sizeof(SOrient));
      CEffector::mOrients[i].mFlags = OF_NOAXISX;
      CEffector::mOrients[i].mOrigin = origins[i];
    }
  }
  void mfRestoreOrients()
  {
    if (!mbOrientsSet)
      return;
    CEffector::mNumOrients = mSavedOrients;
    memcpy(CEffector::mOrients, mSavedOrient, sizeof(mSavedOrient));
    mbOrientsSet = false;
  }
  std::vector<CREBase *> mOwned;
  std::vector<GLuint> mTextures;
  std::deque<STexPic> mPics;
  // A looping sequence over the frames given, on the layer's first unit.
  STexSequence *mfSequence(SEfLayer *layer, const std::vector<STexPic *> &frames, float timePerFrame)
  {
    for (size_t i = 0; i < frames.size(); i++)
      frames[i]->mpNextFrame = frames[(i + 1) % frames.size()];
    void *block = gfHostAlloc(sizeof(STexSequence), "new");
    memset(block, 0, sizeof(STexSequence));
    STexSequence *seq = new (block) STexSequence();
    seq->mpFirstFrame = frames[0];
    seq->mNumFrames = (int)frames.size();
    seq->mbLoop = 1;
    seq->mTimePerFrame = timePerFrame;
    layer->mTexLayers[0]->mpSequence = seq;
    layer->mTexLayers[0]->mpTexPic = frames[0];
    return seq;
  }
  bool mbOrientsSet = false;
  int mSavedOrients = 0;
  SOrient mSavedOrient[4];
};

class ElementPixels : public TOpenedOn<ElementTest, kMesaDriver>
{
};

class ElementRecorded : public TOpenedOn<ElementTest, kRecorderDriver>
{
};

} // namespace

// A polygon particle of size 40 at 100 units: the sprite spans 40 / 100 of
// the half width of 32 pixels each side: columns 26..38, rows 18..30.
TEST_F(ElementPixels, SprayDrawsItsSpritesAtTheParticles)
{
  // Colours into the colour array, which the layer's client colours read.
  SEffector *ef = mfEffector("sprites", {GS_DEPTHWRITE});
  ef->mVertexType = EVT_BASESHARED;
  CREParticleSpray *s = mfSpray("TotalParticles = 1 Emits = 1 VarEmits = 0 Particle { Polygons Size = 40 "
                                "Speed = 0 VarSpeed = 0 Life = 100 VarLife = 0 StartColor (1 0 0 1) "
                                "VarStartColor (0 0 0 0) EndColor (1 0 0 1) VarEndColor (0 0 0 0) }");
  mfPlace(ef, s, SVector3(100, 0, 0));
  mfFrame();
  EXPECT_EQ(s->mInfo.mNumLive, 1);
  EXPECT_TRUE(gfNear(mfPixel(32, 24), 255, 0, 0)) << (int)mfPixel(32, 24)[0];
  EXPECT_TRUE(gfNear(mfPixel(27, 19), 255, 0, 0));
  EXPECT_TRUE(gfNear(mfPixel(37, 29), 255, 0, 0));
  EXPECT_TRUE(gfNear(mfPixel(22, 24), 0, 0, 0));
  EXPECT_TRUE(gfNear(mfPixel(42, 24), 0, 0, 0));
  EXPECT_TRUE(gfNear(mfPixel(32, 14), 0, 0, 0));
  EXPECT_EQ(host().mLog.mfCount(CHostLog::LK_Error), 0) << host().mLog.mfAll();
}

// Points of size 5 in green, one at the object's origin: a 5 x 5 block at
// the centre; the point size goes back to 1 afterwards.
TEST_F(ElementPixels, PointSprayDrawsSizedPoints)
{
  SEffector *ef = mfEffector("points", {GS_DEPTHWRITE});
  CREParticleSpray *s = mfSpray("TotalParticles = 1 Emits = 1 VarEmits = 0 AllowMerge StartPos (100 0 0) "
                                "Particle { Points Size = 5 "
                                "Speed = 0 VarSpeed = 0 Life = 100 VarLife = 0 StartColor (0 1 0 1) "
                                "VarStartColor (0 0 0 0) EndColor (0 1 0 1) VarEndColor (0 0 0 0) }");
  mfPlace(ef, s, SVector3(100, 0, 0));
  mfFrame();
  int green = mfCount(24, 16, 40, 32, 0, 255, 0);
  EXPECT_GE(green, 16);
  EXPECT_LE(green, 36);
  EXPECT_TRUE(gfNear(mfPixel(20, 24), 0, 0, 0));
  GLfloat size = 0;
  glGetFloatv(GL_POINT_SIZE, &size);
  EXPECT_EQ(size, 1.0f);
}

// One segment with its foot and two leaves, 40 units tall, bark green and
// leaves red, 100 units ahead: the trunk covers the centre, the leaves the
// part above it, the corners stay clear.
TEST_F(ElementPixels, TreeStandsInFrontOfTheClearColour)
{
  const uint8_t green[4] = {0, 255, 0, 255}, red[4] = {255, 0, 0, 255};
  SEffector *bark = mfEffector("bark", {GS_DEPTHWRITE});
  SEffector *leaves = mfEffector("leaves", {GS_DEPTHWRITE});
  bark->mLayers[0].mTexLayers[0]->mpTexPic = mfColourPic(green);
  leaves->mLayers[0].mTexLayers[0]->mpTexPic = mfColourPic(red);
  SEffector *treeEf = mfEffector("tree", {});
  gfResetTreeRandom();
  CRETree *t = static_cast<CRETree *>(mpR->mfCreateREByType(ERE_Tree));
  ASSERT_NE(t, nullptr);
  mOwned.push_back(t);
  char text[] = "Character = 0 Balance = 0.5 Fullness = 0 BranchSize = 0.3 LeafSize = 0.25 Scale = 40 Depth = -0.2";
  t->mfCompile(treeEf, text);
  t->mfSetBarkEf(bark);
  t->mfSetLeavesEf(leaves);
  t->mfRebuild();
  ASSERT_NE(t->mpBranches, nullptr);
  EXPECT_NE(t->mpBranches->mGLList, 0u);
  EXPECT_NE(t->mpLeaves->mGLList, 0u);
  mfPlace(treeEf, t, SVector3(100, 0, -15));
  for (const char *prebuilt : {"1", "0"}) {
    SCOPED_TRACE(prebuilt);
    mfSetVar("gl_PreBuildGeometry", prebuilt);
    mfFrame();
    EXPECT_TRUE(gfNear(mfPixel(32, 24), 0, 255, 0)) << (int)mfPixel(32, 24)[0] << " " << (int)mfPixel(32, 24)[1];
    EXPECT_GT(mfCount(16, 0, 48, 17, 255, 0, 0), 10);
    EXPECT_TRUE(gfNear(mfPixel(1, 1), 0, 0, 0));
    EXPECT_TRUE(gfNear(mfPixel(62, 46), 0, 0, 0));
  }
  EXPECT_EQ(host().mLog.mfCount(CHostLog::LK_Error), 0) << host().mLog.mfAll();
}

// A wall at 50 units in the depth buffer hides a corona at 100 units behind
// it; the same corona in front of the wall, or 23 units behind it, is seen.
TEST_F(ElementPixels, WallInTheDepthBufferHidesACorona)
{
  SEffector *ef = mfEffector("wall", {GS_DEPTHWRITE});
  CTestGeometry *g = mfElement();
  const uint8_t grey[4] = {90, 90, 90, 255};
  g->mfAddQuad(50, -20, -20, 20, 20, grey);
  // The frame leaves its depth buffer and projection as the corona test reads them.
  mfRenderAt(0, {mfObject(ef, g)});
  EXPECT_NEAR(GL_CoronaSurfaceEyeZ(32, 24), -50.0f, 0.5f);
  const struct
  {
    int mX, mY;
    float mEyeZ;
    bool mVisible;
  } cases[] = {
      {32, 24, -100, false}, {32, 24, -40, true}, {32, 24, -73.9f, true},
      {32, 24, -74.5f, false}, {2, 2, -100, true}, // beside the wall: nothing in front
  };
  for (const auto &c : cases)
    EXPECT_EQ(GL_CoronaVisible(c.mX, c.mY, c.mEyeZ), c.mVisible) << c.mX << " " << c.mEyeZ;
  mpR->mfUnLock();
  ef->mpClientEffect = nullptr;
}

// The fade after the test: full after 1 / speed seconds of being seen, gone
// as long after being hidden; each change restarts a millisecond back.
TEST(CoronaFade, RisesAndFallsAtTheFadeSpeed)
{
  int visible = 0;
  float start = 0;
  EXPECT_NEAR(gfCoronaFade(true, &visible, &start, 10.0f, 8), 0.008f, 1e-4f);
  EXPECT_EQ(visible, 1);
  EXPECT_FLOAT_EQ(start, 9.999f);
  EXPECT_NEAR(gfCoronaFade(true, &visible, &start, 10.0625f, 8), 0.508f, 1e-3f);
  EXPECT_EQ(gfCoronaFade(true, &visible, &start, 10.2f, 8), 1.0f);
  EXPECT_NEAR(gfCoronaFade(false, &visible, &start, 11.0f, 8), 0.992f, 1e-3f);
  EXPECT_EQ(visible, 0);
  EXPECT_EQ(gfCoronaFade(false, &visible, &start, 11.5f, 8), 0.0f);
}

// A flare drawn as a blended polygon takes its alpha from the corona test:
// seen, it fades in at r_CoronaFade (8 a second, each change restarted a
// millisecond back); once a wall at 50 units covers its centre at 100 units,
// it fades out and the wall shows alone.
TEST_F(ElementPixels, FlareFadesWhenAWallCoversItsCentre)
{
  mfOrients({SVector3(0, 0, 0)});
  const uint8_t grey[4] = {90, 90, 90, 255};
  SEffector *wallEf = mfEffector("wall", {GS_DEPTHWRITE});
  CTestGeometry *g = mfElement();
  g->mfAddQuad(50, -20, -20, 20, 20, grey);
  CCObject *wall = mfObject(wallEf, g);

  // Added on whatever lies below, depth not tested: only the fade decides.
  SEffector *coronaEf = mfEffector("corona", {GS_BLSRC_ONE | GS_BLDST_ONE | GS_NODEPTHTEST}, ES_Additive);
  coronaEf->mVertexType = EVT_BASESHARED;
  CREBase *blend = mpR->mfCreateREByType(ERE_PolyBlend); // one quad on orient 0, half size 8
  ASSERT_NE(blend, nullptr);
  mOwned.push_back(blend);
  CREFlare *flare = new CREFlare;
  mOwned.push_back(flare);
  SCoronaState &st = flare->mStates[0];
  st.mScreenX = 32;
  st.mScreenY = 24;
  st.mEyeZ = -100;
  st.mRGB[0] = 1;
  CCObject *o = mfPlace(coronaEf, blend, SVector3(100, 0, 0));
  o->mKind = COK_FLARE;
  o->mpElement = flare;

  const struct
  {
    float mTime;
    bool mWall;
    int mR, mG; // at the corona's centre
    float mAlpha;
  } frames[] = {
      {10.0f, false, 2, 0, 0.008f},     {10.0625f, false, 129, 0, 0.508f}, {10.5f, false, 255, 0, 1},
      {11.0f, true, 255, 90, 0.992f},   {11.0625f, true, 215, 90, 0.492f}, {11.5f, true, 90, 90, 0},
      {12.0f, false, 2, 0, 0.008f},
  };
  for (const auto &f : frames) {
    SCOPED_TRACE(f.mTime);
    std::vector<CCObject *> objects;
    if (f.mWall)
      objects.push_back(wall);
    objects.push_back(o);
    mfFrameAt(f.mTime, objects);
    EXPECT_NEAR(st.mVisibility, f.mAlpha, 2e-3f);
    EXPECT_EQ(st.mbVisible, f.mWall ? 0 : 1);
    std::vector<uint8_t> p = mfPixel(32, 24);
    EXPECT_TRUE(gfNear(p, f.mR, f.mG, f.mG, 3)) << (int)p[0] << " " << (int)p[1] << " " << (int)p[2];
    // Outside the quad (half size 8 at 100 units: 2.56 pixels) the corona adds nothing.
    EXPECT_TRUE(gfNear(mfPixel(38, 24), f.mWall ? 90 : 0, f.mWall ? 90 : 0, f.mWall ? 90 : 0));
  }
  EXPECT_EQ(host().mLog.mfCount(CHostLog::LK_Error), 0) << host().mLog.mfAll();
}

// An animated blend's layer with a sequence draws each quad in its own
// frame: on a looping sequence of red, green and blue, quad 0 (left) shows
// frame 0 and quad 1 (right, offset 2) frame 2.
TEST_F(ElementPixels, AnimatedBlendDrawsEachQuadInItsFrame)
{
  mfOrients({SVector3(0, 15, 0), SVector3(0, -15, 0)});
  const uint8_t rgb[3][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
  SEffector *ef = mfEffector("anim", {GS_DEPTHWRITE | GS_ANIMSEQUENCE}, ES_Additive);
  ef->mVertexType = EVT_BASESHARED;
  ef->mpDrawFunc = mpR->mfGetDrawFunc(5);
  mfSequence(&ef->mLayers[0], {mfColourPic(rgb[0]), mfColourPic(rgb[1]), mfColourPic(rgb[2])}, 100);
  CREBase *blend = gfNewClientEffect(ERE_AnimPolyBlend);
  ASSERT_NE(blend, nullptr);
  mOwned.push_back(blend);
  char text[] = "Orients (0 1) Scale = 6";
  blend->mfCompile(ef, text);
  CCObject *o = mfPlace(ef, blend, SVector3(50, 0, 0));
  o->mStartTime = 0.5f;
  mfFrameAt(1, {o});
  // y = 15 at 50 units: column (1 - 0.3) x 32 = 22.4, half size 3.84 pixels.
  EXPECT_TRUE(gfNear(mfPixel(22, 24), 255, 0, 0)) << (int)mfPixel(22, 24)[0];
  EXPECT_TRUE(gfNear(mfPixel(42, 24), 0, 0, 255)) << (int)mfPixel(42, 24)[2];
  EXPECT_TRUE(gfNear(mfPixel(32, 24), 0, 0, 0));
  EXPECT_EQ(mfCount(0, 0, 63, 47, 0, 255, 0), 0) << "no quad shows frame 1";
  EXPECT_EQ(host().mLog.mfCount(CHostLog::LK_Error), 0) << host().mLog.mfAll();
}

// The sequence layer sends each texture's chain as runs of quads that follow
// one another: two frames, two quads an object; objects A and C show frame
// 0, B (one frame later) frame 1. Frame 0's chain is A's two quads and C's
// two (indices 0..11 and 24..35), frame 1's B's (12..23): three draws of 12
// indices. A layer without the sequence sends the whole batch at once, and
// its texture, shown by every quad, splices none of the chains.
TEST_F(ElementRecorded, AnimatedLayerSendsEachChainAsRuns)
{
  mfSetVar("gl_Primitives", "2");
  mfOrients({SVector3(0, 15, 0), SVector3(0, -15, 0)});
  const uint8_t white[4] = {255, 255, 255, 255};
  SEffector *ef = mfEffector("anim", {GS_DEPTHWRITE | GS_ANIMSEQUENCE, GS_DEPTHWRITE}, ES_Additive);
  ef->mVertexType = EVT_BASESHARED;
  ef->mpDrawFunc = mpR->mfGetDrawFunc(5);
  mfSequence(&ef->mLayers[0], {mfColourPic(white), mfColourPic(white)}, 1);
  CREBase *blend = gfNewClientEffect(ERE_AnimPolyBlend);
  ASSERT_NE(blend, nullptr);
  mOwned.push_back(blend);
  char text[] = "Orients (0 1) Scale = 6";
  blend->mfCompile(ef, text);
  std::vector<CCObject *> objects;
  for (float start : {0.5f, -0.5f, 0.5f}) { // the frame's element time is 1
    objects.push_back(mfPlace(ef, blend, SVector3(50, 0, 0)));
    objects.back()->mStartTime = start;
  }
  mRec.ClearCalls();
  mfFrameAt(1, objects);
  std::vector<std::string> draws = mfCalls("glDrawElements");
  ASSERT_EQ(draws.size(), 4u);
  for (int i = 0; i < 3; i++)
    EXPECT_EQ(draws[(size_t)i].substr(0, 31), "glDrawElements(0x4, 12, 0x1405,") << i;
  EXPECT_EQ(draws[3].substr(0, 31), "glDrawElements(0x4, 36, 0x1405,");
  EXPECT_EQ(host().mLog.mfCount(CHostLog::LK_Error), 0) << host().mLog.mfAll();
}
