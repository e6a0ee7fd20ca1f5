// Portal views through the frame cycle: on Mesa a mirror shows the room
// behind the eye the right way round, its faces drawn over the view they
// show with the portal routine; on the recording driver each portal view's
// slice of the depth range, and how deep mirrors facing each other nest.
#include "BatchTestSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "Portals.h"
#include "World.h"
#include "WorldElements.h"
#include "WorldWalk.h"

namespace {

const uint8_t kPortalWhite[4] = {255, 255, 255, 255};
const uint8_t kPortalRed[4] = {200, 0, 0, 255};
const uint8_t kPortalGreen[4] = {0, 200, 0, 255};
const uint8_t kPortalBlue[4] = {0, 0, 200, 255};

// A level face of the test on a plane x = const: its points and plane for
// the portal set-up, the test's own quad for the batch.
class CTestFace : public CREBspFace
{
public:
  CTestFace(SPlane *plane, SEffector *ef, float x, float y0, float z0, float y1, float z1)
  {
    mQuad.mfAddQuad(x, y0, z0, y1, z1, kPortalWhite);
    for (const STestVert &v : mQuad.mVerts) {
      SWorldVert w = {};
      w.mXYZ[0] = v.x, w.mXYZ[1] = v.y, w.mXYZ[2] = v.z;
      mPoints.push_back(w);
    }
    // The points belong to the test, not to a level.
    mbSharesArrays = 1;
    mpVerts = mPoints.data();
    mNumVerts = (int)mPoints.size();
    mPlane = *plane;
    memset(&mSurface, 0, sizeof(mSurface));
    mSurface.mpElement = this;
    mSurface.mpEffector = ef;
    mSurface.mpPlane = plane;
    mpSurface = &mSurface;
  }
  void mfPrepare() override { mQuad.mfPrepare(); }

  CTestGeometry mQuad;
  std::vector<SWorldVert> mPoints;
  SWorldSurface mSurface;
};

// The client effect of an object that carries portal faces: one render item
// of the object for each face.
class CFaceCarrier : public CREBase
{
public:
  int mfOccludeObject(CCObject *) override
  {
    for (CTestFace *f : mFaces)
      gfPushRendItem(f->mSurface.mpEffector->mSortKey, gCurObjectIndex, 0, 0, f);
    return 1;
  }
  std::vector<CTestFace *> mFaces;
};

// A client effect that stands for sky surfaces the world walk meets: in
// portal views, in the main view, in both or in neither.
class CSkyMarker : public CREBase
{
public:
  int mfOccludeObject(CCObject *) override
  {
    if (gCurView.mFlags & RVF_PORTAL ? mbInPortal : mbInMain)
      gbSkyVisible = true;
    return 1;
  }
  bool mbInMain = false, mbInPortal = false;
};

class PortalViews : public BatchTest
{
protected:
  void SetUp() override
  {
    BatchTest::SetUp();
    mSaved[0] = CV_r_NoPortals.mVarInt;
    mSaved[1] = CV_r_PortalsRecursive.mVarInt;
  }
  void TearDown() override
  {
    CV_r_NoPortals.mVarInt = mSaved[0];
    CV_r_PortalsRecursive.mVarInt = mSaved[1];
    memset(CEffector::mSkyBox, 0, sizeof(CEffector::mSkyBox));
    CEffector::mpSkyEf = nullptr;
    CEffector::mSkyBorderColor = SColorF(0, 0, 0, 0);
    // Made through the package's operator new: freed while the host lives.
    mFaces.clear();
    mCarriers.clear();
    mPics.clear();
    BatchTest::TearDown();
  }

  // A texture of one colour as a texture-table entry.
  STexPic *mfPic(const uint8_t *rgba)
  {
    mPics.push_back(std::make_unique<STexPic>());
    STexPic *p = mPics.back().get();
    memset(p, 0, sizeof(STexPic));
    p->mAPIName = (int)mfMakeTexture(1, 1, rgba);
    p->mbLoaded = 1;
    return p;
  }

  // A portal effector of one layer showing the colour: state for the
  // ordinary walk, portal state for the faces drawn over their view.
  SEffector *mfPortalEffector(const char *name, const uint8_t *rgba, uint32_t state, uint32_t portalState)
  {
    SEffector *ef = mfEffector(name, {state}, ES_Portal);
    ef->mCull = 0;
    ef->mLayers[0].mPortalState = portalState;
    ef->mLayers[0].mTexLayers[0]->mpTexPic = mfPic(rgba);
    return ef;
  }

  // A mirror that adds its tint (0 0 64) over what it shows.
  SEffector *mfMirror()
  {
    const uint8_t tint[4] = {0, 0, 64, 255};
    const uint32_t add = GS_BLSRC_ONE | GS_BLDST_ONE;
    return mfPortalEffector("mirror", tint, add, add | GS_DEPTHWRITE);
  }

  static SPlane sPlaneX(float at, float facing)
  {
    SPlane p = {};
    p.mNormal = SVector3(facing, 0, 0);
    p.mDist = facing * at;
    return p;
  }

  // An object (identity axes, at the origin) carrying these faces.
  void mfCarrier(std::vector<CTestFace *> faces)
  {
    mCarriers.push_back(std::make_unique<CFaceCarrier>());
    CFaceCarrier *c = mCarriers.back().get();
    c->mFaces = faces;
    SEffector *holder = mfEffector("carrier", {GS_DEPTHWRITE});
    CCObject *o = mfObject(holder, nullptr);
    o->mAxes.m[0] = o->mAxes.m[4] = o->mAxes.m[8] = 1;
    mCarrierObjects.push_back(o);
  }
  CTestFace *mfFace(SPlane *plane, SEffector *ef, float x, float y0, float z0, float y1, float z1)
  {
    mFaces.push_back(std::make_unique<CTestFace>(plane, ef, x, y0, z0, y1, z1));
    return mFaces.back().get();
  }

  // The room: a blue wall 150 ahead; 100 behind the eye a wall facing it,
  // red on the eye's left (y > 0), green on its right. Back faces are
  // culled, so the wall behind is seen in the mirror only when the mirrored
  // view turns the culling round.
  void mfRoom()
  {
    CTestGeometry *walls = mfElement();
    walls->mfAddQuad(150, -200, -200, 200, 200, kPortalBlue);
    walls->mfAddQuad(-100, 0, -200, 200, 200, kPortalRed);
    sTurnLastQuad(walls);
    walls->mfAddQuad(-100, -200, -200, 0, 200, kPortalGreen);
    sTurnLastQuad(walls);
    mWalls = walls;
    mWallEf = mfEffector("walls", {GS_DEPTHWRITE});
    mWallEf->mCull = 0;
    mfObject(mWallEf, walls);
  }
  // The last quad faces the other way (+x).
  static void sTurnLastQuad(CTestGeometry *g)
  {
    size_t n = g->mIndices.size();
    for (size_t t = n - 6; t < n; t += 3)
      std::swap(g->mIndices[t + 1], g->mIndices[t + 2]);
  }

  // One frame from the origin along +x (the frame cycle drops the client
  // effects afterwards: they are set again each time).
  void mfFrame()
  {
    if (mWallEf)
      mWallEf->mpClientEffect = mWalls;
    if (mSkyMarkerEf)
      mSkyMarkerEf->mpClientEffect = &mSkyMarker;
    for (size_t i = 0; i < mCarrierObjects.size(); i++)
      mCarrierObjects[i]->mpEffector->mpClientEffect = mCarriers[i].get();
    mfDrawFrame(kBlack);
  }

  void mfExpect(int x, int y, int r, int g, int b, const char *what)
  {
    std::vector<uint8_t> p = mfPixel(x, y);
    ASSERT_GE(p.size(), 3u);
    EXPECT_TRUE(gfNear(p, (uint8_t)r, (uint8_t)g, (uint8_t)b, 4))
        << what << " at " << x << "," << y << ": " << (int)p[0] << " " << (int)p[1] << " " << (int)p[2];
  }

  // The level's sky: six white box faces of one texture, no cloud layer,
  // and the marker of the views whose walk meets a sky surface.
  void mfSky()
  {
    const uint8_t white[4] = {255, 255, 255, 255};
    STexPic *face = mfPic(white);
    for (STexPic *&f : CEffector::mSkyBox)
      f = face;
    CEffector::mpSkyEf = mfEffector("sky/test", {}, ES_Sky);
    mSkyMarkerEf = mfEffector("sky marker", {GS_DEPTHWRITE});
    mfObject(mSkyMarkerEf, nullptr);
  }

  std::vector<std::unique_ptr<CTestFace>> mFaces;
  CSkyMarker mSkyMarker;
  SEffector *mSkyMarkerEf = nullptr;
  std::vector<std::unique_ptr<CFaceCarrier>> mCarriers;
  std::vector<CCObject *> mCarrierObjects;
  std::vector<std::unique_ptr<STexPic>> mPics;
  CTestGeometry *mWalls = nullptr;
  SEffector *mWallEf = nullptr;
  int mSaved[2] = {};
};

} // namespace

// A mirror 100 ahead (y and z within 40 and 30: pixels 19-44 across, 14-33
// down) reflects the wall behind the eye, at 300 along its rays: red on the
// left, green on the right as in a real mirror (a camera merely turned round
// would swap them). The blue wall between mirror and reflected eye is cut
// away by the portal's clip plane; around the mirror it is seen as it is.
// The mirror face is drawn over its view adding its tint (0 0 64).
TEST_F(PortalViews, AMirrorShowsTheRoomBehindTheEye)
{
  ASSERT_TRUE(mfOpen("KorGL.OpenGL32")) << host().mLog.mfAll();
  mfRoom();
  SEffector *mirror = mfMirror();
  SPlane plane = sPlaneX(100, -1);
  mfCarrier({mfFace(&plane, mirror, 100, -40, -30, 40, 30)});
  TDrawFunc ordinary = mirror->mpDrawFunc;

  mfFrame();
  mfExpect(24, 24, 200, 0, 64, "the left of the mirror");
  mfExpect(40, 24, 0, 200, 64, "the right of the mirror");
  mfExpect(24, 16, 200, 0, 64, "the mirror's top left");
  mfExpect(4, 24, 0, 0, 200, "beside the mirror");
  mfExpect(32, 4, 0, 0, 200, "above the mirror");
  EXPECT_EQ(mirror->mpDrawFunc, ordinary) << "the portal routine is lent for the faces only";
  EXPECT_EQ(mpR->mNumPortalGroups, 1);
  EXPECT_EQ(mpR->mNumPortalsDrawn, 0);

  // Without portals the mirror is an ordinary blended face under the wall.
  CV_r_NoPortals.mVarInt = 1;
  mfFrame();
  mfExpect(24, 24, 0, 0, 200, "no portals");
  mfExpect(40, 24, 0, 0, 200, "no portals");
}

// One portal group whose three faces use three effectors: three batches,
// each drawn with the portal routine (the portal state shows the face's own
// colour; the ordinary state would leave nothing to see), each effector's
// routine given back afterwards. Between the faces the blue wall shows.
TEST_F(PortalViews, EachEffectorOfAGroupIsDrawnWithThePortalRoutine)
{
  ASSERT_TRUE(mfOpen("KorGL.OpenGL32")) << host().mLog.mfAll();
  mfRoom();
  const uint8_t colours[3][4] = {{255, 255, 0, 255}, {255, 0, 255, 255}, {0, 255, 255, 255}};
  const uint32_t kNothing = GS_BLSRC_ZERO | GS_BLDST_ONE;
  SPlane plane = sPlaneX(100, -1);
  std::vector<CTestFace *> faces;
  std::vector<SEffector *> efs;
  // Faces at y 20..40, -10..10, -40..-20: pixels 19-25, 28-35, 38-44 across.
  const float spans[3][2] = {{20, 40}, {-10, 10}, {-40, -20}};
  for (int i = 0; i < 3; i++) {
    char name[16];
    snprintf(name, sizeof(name), "glass%d", i);
    efs.push_back(mfPortalEffector(name, colours[i], kNothing, GS_DEPTHWRITE));
    faces.push_back(mfFace(&plane, efs[i], 100, spans[i][0], -30, spans[i][1], 30));
  }
  std::vector<TDrawFunc> kept;
  for (SEffector *ef : efs)
    kept.push_back(ef->mpDrawFunc);
  mfCarrier(faces);

  mfFrame();
  const int xs[3] = {22, 32, 41};
  for (int i = 0; i < 3; i++) {
    mfExpect(xs[i], 24, colours[i][0], colours[i][1], colours[i][2], "a face over the portal view");
    EXPECT_EQ(efs[i]->mpDrawFunc, kept[i]) << i;
  }
  mfExpect(27, 24, 0, 0, 200, "between the faces");
  mfExpect(36, 24, 0, 0, 200, "between the faces");
  EXPECT_EQ(mpR->mNumPortalGroups, 1) << "one plane, one object: one group";
}

// Two mirror groups: the first group's view takes [0.75, 1], the second's
// [0.5, 0.75]; after each, and for the rest of the main view, [0, 0.5]. The
// 2D mode's [0, 0] ranges around the frame are left out.
TEST_F(PortalViews, EachPortalViewHasItsSliceOfTheDepthRange)
{
  ASSERT_TRUE(mfOpen("KorGL.GLRecorder")) << host().mLog.mfAll();
  mfRoom();
  SEffector *mirror = mfMirror();
  SPlane a = sPlaneX(100, -1), b = sPlaneX(120, -1);
  mfCarrier({mfFace(&a, mirror, 100, 10, -30, 50, 30)});
  mfCarrier({mfFace(&b, mirror, 120, -50, -30, -10, 30)});
  mRec.ClearCalls();
  mfFrame();
  std::vector<std::string> ranges = mfCalls("glDepthRange");
  ranges.erase(std::remove(ranges.begin(), ranges.end(), "glDepthRange(0, 0)"), ranges.end());
  // A view's range is set as the view is prepared and again after its walk.
  const std::vector<std::string> want = {
      "glDepthRange(0.75, 1)",  "glDepthRange(0.75, 1)", "glDepthRange(0, 0.5)", // first group, back
      "glDepthRange(0.5, 0.75)", "glDepthRange(0.5, 0.75)", "glDepthRange(0, 0.5)", // second group, back
      "glDepthRange(0, 0.5)",   "glDepthRange(0, 0.5)"}; // the main view's walk
  EXPECT_EQ(ranges, want);
  EXPECT_EQ(mpR->mNumPortalGroups, 2);
  EXPECT_EQ(mpR->mNumPortalsDrawn, 0);
  // Each portal view clips at its plane; the main view does not.
  EXPECT_EQ(mRec.CountCalls("glClipPlane"), 2);
}

// Each portal view draws only over its face: the face at x = 100, y 10 ..
// 50, z -30 .. 30 shows at pixels 16 .. 28.8 by 14.4 .. 33.6 of the 64 x 48
// window (fields of view 90 x 73.74), the one at x = 120, y -50 .. -10 at
// 34.7 .. 45.3 by 16 .. 32; the scissor takes them two pixels wider each way
// and the whole window again when the main view goes on.
TEST_F(PortalViews, EachPortalViewIsScissoredToItsFace)
{
  ASSERT_TRUE(mfOpen("KorGL.GLRecorder")) << host().mLog.mfAll();
  mfRoom();
  SEffector *mirror = mfMirror();
  SPlane a = sPlaneX(100, -1), b = sPlaneX(120, -1);
  mfCarrier({mfFace(&a, mirror, 100, 10, -30, 50, 30)});
  mfCarrier({mfFace(&b, mirror, 120, -50, -30, -10, 30)});
  mRec.ClearCalls();
  mfFrame();
  struct SBox
  {
    int x0, y0, x1, y1;
  };
  std::vector<SBox> boxes;
  for (const std::string &c : mfCalls("glScissor")) {
    int x, y, w, h;
    ASSERT_EQ(sscanf(c.c_str(), "glScissor(%d, %d, %d, %d)", &x, &y, &w, &h), 4) << c;
    boxes.push_back({x, y, x + w, y + h});
  }
  const SBox want[] = {{0, 0, 64, 48}, {14, 12, 31, 36}, {0, 0, 64, 48}, {32, 14, 48, 34}, {0, 0, 64, 48}};
  size_t at = 0;
  for (const SBox &s : boxes) {
    // A view sets its scissor each time it is prepared.
    if (at > 0 && std::abs(s.x0 - want[at - 1].x0) <= 1 && std::abs(s.y0 - want[at - 1].y0) <= 1 &&
        std::abs(s.x1 - want[at - 1].x1) <= 1 && std::abs(s.y1 - want[at - 1].y1) <= 1)
      continue;
    ASSERT_LT(at, sizeof(want) / sizeof(want[0])) << "more scissors than views";
    EXPECT_NEAR(s.x0, want[at].x0, 1) << at;
    EXPECT_NEAR(s.y0, want[at].y0, 1) << at;
    EXPECT_NEAR(s.x1, want[at].x1, 1) << at;
    EXPECT_NEAR(s.y1, want[at].y1, 1) << at;
    at++;
  }
  EXPECT_EQ(at, sizeof(want) / sizeof(want[0]));
}

// Mirrors facing each other across the eye (x = 100 and x = -100). The main
// view groups both, but the one behind the eye is not visible (counted, not
// drawn). Without recursion only the one ahead is entered; with it the views
// nest three deep (ahead, behind, ahead: one more group counted in each of
// the first two) and the fourth level is drawn as a plain face.
TEST_F(PortalViews, FacingMirrorsNestThreeDeepAtMost)
{
  ASSERT_TRUE(mfOpen("KorGL.GLRecorder")) << host().mLog.mfAll();
  mfRoom();
  SEffector *mirror = mfMirror();
  SPlane ahead = sPlaneX(100, -1), behind = sPlaneX(-100, 1);
  mfCarrier({mfFace(&ahead, mirror, 100, -40, -30, 40, 30)});
  mfCarrier({mfFace(&behind, mirror, -100, -40, -30, 40, 30)});
  const struct
  {
    int mRecursive, mGroups, mClipPlanes;
  } cases[] = {{0, 2, 1}, {1, 4, 5}};
  for (auto &c : cases) {
    CV_r_PortalsRecursive.mVarInt = c.mRecursive;
    mRec.ClearCalls();
    mfFrame();
    EXPECT_EQ(mpR->mNumPortalGroups, c.mGroups) << c.mRecursive;
    EXPECT_EQ(mpR->mNumPortalsDrawn, 0) << c.mRecursive;
    EXPECT_EQ(mpR->mPortalDepth, 0);
    EXPECT_EQ(mpR->mpCurPortal, nullptr);
    // Each portal view clips at its mirror, and so does a portal view again
    // when the view nested in it is done: 1 + 1 + 1 going in, 2 coming out.
    EXPECT_EQ(mRec.CountCalls("glClipPlane"), c.mClipPlanes) << c.mRecursive;
  }
}

// Each view draws the sky by what its own walk met: a mirror whose view
// meets a sky surface leaves the main view around it without a sky (which
// would fill the whole window behind the room), and a main view that meets
// one leaves the mirror's view without. Each sky pass sets the depth range
// [1, 1]; the scissor in force tells whose it is (the portal view's is the
// mirror's bounds, the main view's the whole window).
TEST_F(PortalViews, EachViewDrawsTheSkyByWhatItsOwnWalkMet)
{
  ASSERT_TRUE(mfOpen("KorGL.GLRecorder")) << host().mLog.mfAll();
  mfRoom();
  mfSky();
  SEffector *mirror = mfMirror();
  SPlane plane = sPlaneX(100, -1);
  mfCarrier({mfFace(&plane, mirror, 100, -40, -30, 40, 30)});
  const struct
  {
    bool inMain, inPortal;
    std::vector<std::string> passes;
  } cases[] = {
      {false, false, {}},
      {true, false, {"main"}},
      {false, true, {"portal"}},
      {true, true, {"portal", "main"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string("sky met in the main view ") + (c.inMain ? "yes" : "no") + ", in the portal view " +
                 (c.inPortal ? "yes" : "no"));
    mSkyMarker.mbInMain = c.inMain;
    mSkyMarker.mbInPortal = c.inPortal;
    mRec.ClearCalls();
    mfFrame();
    std::vector<std::string> passes;
    bool whole = true;
    for (const std::string &call : mRec.mfCalls()) {
      int x, y, w, h;
      if (sscanf(call.c_str(), "glScissor(%d, %d, %d, %d)", &x, &y, &w, &h) == 4)
        whole = x == 0 && y == 0 && w == 64 && h == 48;
      else if (call == "glDepthRange(1, 1)")
        passes.push_back(whole ? "main" : "portal");
    }
    EXPECT_EQ(passes, c.passes);
    EXPECT_EQ(mpR->mNumPortalGroups, 1);
  }
}
