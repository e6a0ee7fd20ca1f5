// Portals: the leading portal items grouped by plane and object, the limits
// and gates of nesting, and the views of mirrors and camera portals.
#include "../effectors/EfTestSupport.h"

#include <cmath>
#include <memory>

#include "CObject.h"
#include "ConsoleVars.h"
#include "Culling.h"
#include "Portals.h"
#include "RendItems.h"
#include "View.h"
#include "World.h"
#include "WorldElements.h"
#include "WorldWalk.h"

namespace {

// Records each group it is given and sets up its view the common way.
class CPortalRender : public CRecordingRenderer
{
public:
  struct SCall
  {
    SPlane *mpPlane;
    int mNumSurfaces;
    int mObject;
    int mDepth;
    int mResult;
    SRenderView mView;
  };
  std::vector<SCall> mCalls;
  int mfRenderWarpZone(SPortalGroup *g, SRenderView *saved) override
  {
    SCall c = {g->mpPlane, g->mNumSurfaces, g->mObjectIndex, mPortalDepth, 0, {}};
    c.mResult = mfSetupPortalView(g, g->mObjectIndex, saved, &c.mView);
    mCalls.push_back(c);
    gCurView = *saved;
    return c.mResult;
  }
};

class Portals : public EffectorTest
{
protected:
  void SetUp() override
  {
    EffectorTest::SetUp();
    mpRenderer.reset(::new CPortalRender());
    mR = static_cast<CPortalRender *>(mpRenderer.get());
    gRenderer = mR;
    CEffector::mfInit();
    gfResetRendItems();
    gfResetWorldWalk();
    memset(&gRenderFrame, 0, sizeof(gRenderFrame));
    mSaved[0] = CV_r_NoPortals.mVarInt;
    mSaved[1] = CV_r_PortalsRecursive.mVarInt;
    mPortalEf = mfEffector("mirror", ES_Portal);
    mWallEf = mfEffector("wall", ES_Opaque);
    // The eye at the origin looking along +x, 90 degrees each way.
    gRenderFrame.mWidth = 100;
    gRenderFrame.mHeight = 100;
    gfViewFromFrame(&gRenderFrame, 100, &gCurView);
    gfBuildProjection(90, 90, 4, 8192, &gCurView.mProjection);
    mR->mfSetViewMatrix();
  }
  void TearDown() override
  {
    CV_r_NoPortals.mVarInt = mSaved[0];
    CV_r_PortalsRecursive.mVarInt = mSaved[1];
    mFaces.clear();
    mSurfaces.clear();
    gfResetRendItems();
    gfResetWorldWalk();
    memset(&gRenderFrame, 0, sizeof(gRenderFrame));
    gElemTime = 0;
    EffectorTest::TearDown();
  }

  SEffector *mfEffector(const char *name, int sort)
  {
    SEffector *ef = CEffector::mfAlloc(EEF_World, -1);
    snprintf(ef->mName, sizeof(ef->mName), "%s", name);
    ef->eSort = sort;
    gfPackEffectorSortKey(sort, ef->mIndex, &ef->mSortKey);
    return ef;
  }

  // A square face on the plane x = at, its normal towards the eye, centred
  // on (at, y, z) with half size h, as a level surface.
  SWorldSurface *mfFace(SPlane *plane, float at, float y = 0, float z = 0, float h = 50)
  {
    auto face = std::make_unique<CREBspFace>();
    face->mNumVerts = 4;
    face->mpVerts = (SWorldVert *)gfHostAlloc(4 * sizeof(SWorldVert), "new");
    memset(face->mpVerts, 0, 4 * sizeof(SWorldVert));
    const float c[4][2] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
    for (int i = 0; i < 4; i++) {
      face->mpVerts[i].mXYZ[0] = at;
      face->mpVerts[i].mXYZ[1] = y + c[i][0];
      face->mpVerts[i].mXYZ[2] = z + c[i][1];
    }
    face->mPlane = *plane;
    auto s = std::make_unique<SWorldSurface>();
    memset(s.get(), 0, sizeof(SWorldSurface));
    s->mpElement = face.get();
    s->mpPlane = plane;
    s->mpEffector = mPortalEf;
    face->mpSurface = s.get();
    mFaces.push_back(std::move(face));
    mSurfaces.push_back(std::move(s));
    return mSurfaces.back().get();
  }

  void mfPush(SEffector *ef, CREBase *e, int object = 0)
  {
    ASSERT_TRUE(gfPushRendItem(ef->mSortKey, object, 0, 0, e));
  }

  static SPlane sPlaneX(float at)
  {
    SPlane p = {};
    p.mNormal = SVector3(-1, 0, 0);
    p.mDist = -at;
    return p;
  }

  CPortalRender *mR = nullptr;
  SEffector *mPortalEf = nullptr, *mWallEf = nullptr;
  std::vector<std::unique_ptr<CREBspFace>> mFaces;
  std::vector<std::unique_ptr<SWorldSurface>> mSurfaces;
  int mSaved[2] = {};
};

void sExpectVec(const SVector3 &v, float x, float y, float z, const char *what)
{
  EXPECT_NEAR(v.x, x, 1e-3f) << what;
  EXPECT_NEAR(v.y, y, 1e-3f) << what;
  EXPECT_NEAR(v.z, z, 1e-3f) << what;
}

} // namespace

TEST_F(Portals, LeadingPortalItemsAreGroupedByPlaneAndObject)
{
  SPlane a = sPlaneX(100), b = sPlaneX(200);
  // Objects 1 and 2 of the frame.
  std::vector<uint8_t> o1(sizeof(CCObject)), o2(sizeof(CCObject));
  CCObject *objs[3] = {nullptr, (CCObject *)o1.data(), (CCObject *)o2.data()};
  for (int i = 1; i < 3; i++)
    objs[i]->mAxes.m[0] = objs[i]->mAxes.m[4] = objs[i]->mAxes.m[8] = 1;
  gRenderFrame.mNumObjects = 3;
  gRenderFrame.mpObjects = objs;
  mfPush(mPortalEf, mfFace(&a, 100, -10)->mpElement);
  mfPush(mPortalEf, mfFace(&b, 200)->mpElement);
  mfPush(mPortalEf, mfFace(&a, 100, 10)->mpElement);
  mfPush(mPortalEf, mfFace(&a, 100)->mpElement, 2);
  CREBase other;
  mfPush(mPortalEf, &other);
  mfPush(mWallEf, mfFace(&a, 100)->mpElement);
  gfSortRendItems(gRendItems, gNumRendItems);

  EXPECT_EQ(mR->mfRenderPortals(0, gNumRendItems), 5) << "the portal items, not the wall";
  ASSERT_EQ(mR->mCalls.size(), 3u);
  // Keys sort by object first: the world's groups, then object 2's.
  EXPECT_EQ(mR->mCalls[0].mpPlane, &a);
  EXPECT_EQ(mR->mCalls[0].mNumSurfaces, 2);
  EXPECT_EQ(mR->mCalls[0].mObject, -1);
  EXPECT_EQ(mR->mCalls[1].mpPlane, &b);
  EXPECT_EQ(mR->mCalls[2].mpPlane, &a);
  EXPECT_EQ(mR->mCalls[2].mObject, 2);
  for (auto &c : mR->mCalls)
    EXPECT_EQ(c.mDepth, 1);
  EXPECT_EQ(mR->mNumPortalGroups, 3);
  EXPECT_EQ(mR->mNumPortalsDrawn, 3);
  EXPECT_EQ(mR->mPortalDepth, 0);
  EXPECT_EQ(mR->mpCurPortal, nullptr) << "the enclosing view is no portal view afterwards";
  gRenderFrame.mpObjects = nullptr;
  gRenderFrame.mNumObjects = 0;
}

TEST_F(Portals, GroupsAndFacesStopAtTheirLimits)
{
  SPlane a = sPlaneX(100);
  for (int i = 0; i < 200; i++)
    mfPush(mPortalEf, mfFace(&a, 100)->mpElement);
  std::vector<SPlane> planes;
  planes.reserve(10);
  for (int i = 0; i < 10; i++)
    planes.push_back(sPlaneX(300 + 10 * i));
  for (SPlane &p : planes)
    mfPush(mPortalEf, mfFace(&p, -p.mDist)->mpElement);
  EXPECT_EQ(mR->mfRenderPortals(0, gNumRendItems), 210) << "everything scanned is consumed";
  ASSERT_EQ(mR->mCalls.size(), (size_t)MAX_PORTAL_GROUPS);
  EXPECT_EQ(mR->mCalls[0].mNumSurfaces, MAX_PORTAL_GROUP_FACES);
  EXPECT_EQ(mR->mCalls[7].mpPlane, &planes[6]);
}

TEST_F(Portals, NestingIsGatedByTheVariablesAndTheDepth)
{
  SPlane a = sPlaneX(100);
  mfPush(mPortalEf, mfFace(&a, 100)->mpElement);
  CV_r_NoPortals.mVarInt = 1;
  EXPECT_EQ(mR->mfRenderPortals(0, 1), 0) << "the faces stay for the ordinary walk";
  CV_r_NoPortals.mVarInt = 0;
  mR->mPortalDepth = 3;
  EXPECT_EQ(mR->mfRenderPortals(0, 1), 0);
  mR->mPortalDepth = 2;
  EXPECT_EQ(mR->mfRenderPortals(0, 1), 1);
  EXPECT_EQ(mR->mCalls.back().mDepth, 3);
  mR->mPortalDepth = 0;
  SPortalGroup current = {};
  current.mpPlane = &a;
  mR->mpCurPortal = &current;
  EXPECT_EQ(mR->mfRenderPortals(0, 1), 0) << "no portal from inside a portal view";
  CV_r_PortalsRecursive.mVarInt = 1;
  size_t before = mR->mCalls.size();
  EXPECT_EQ(mR->mfRenderPortals(0, 1), 1) << "a face on the current portal's plane is left out";
  EXPECT_EQ(mR->mCalls.size(), before);
  EXPECT_EQ(mR->mpCurPortal, &current);
  mR->mpCurPortal = nullptr;
  // Items of the portal class that are no faces are consumed undrawn.
  gfResetRendItems();
  CREBase other;
  mfPush(mPortalEf, &other);
  mfPush(mWallEf, &other);
  EXPECT_EQ(mR->mfRenderPortals(0, 2), 1);
  EXPECT_EQ(mR->mCalls.size(), before);
}

TEST_F(Portals, AMirrorShowsTheReflectedEye)
{
  SPlane a = sPlaneX(100);
  mfPush(mPortalEf, mfFace(&a, 100)->mpElement);
  int surfFrame = gSurfFrame;
  ASSERT_EQ(mR->mfRenderPortals(0, 1), 1);
  ASSERT_EQ(mR->mCalls.size(), 1u);
  const SRenderView &v = mR->mCalls[0].mView;
  ASSERT_EQ(mR->mCalls[0].mResult, 1);
  EXPECT_EQ(v.mFlags, RVF_PORTAL | RVF_MIRROR);
  // The eye at the origin mirrored in x = 100; the view turned round.
  sExpectVec(v.mOrigin, 200, 0, 0, "origin");
  sExpectVec(v.mPVSOrigin, 99.8f, 0, 0, "visible-set origin just before the mirror");
  sExpectVec(v.mForward, -1, 0, 0, "forward");
  sExpectVec(v.mLeft, gCurView.mLeft.x, gCurView.mLeft.y, gCurView.mLeft.z, "left");
  sExpectVec(v.mUp, 0, 0, 1, "up");
  // Only what lies on the mirror's far side from the reflected eye is drawn.
  sExpectVec(SVector3(v.mClipPlane[0], v.mClipPlane[1], v.mClipPlane[2]), -1, 0, 0, "clip normal");
  EXPECT_NEAR(v.mClipPlane[3], -100, 1e-3f);
  EXPECT_EQ(gSurfFrame, surfFrame + 1);
  EXPECT_EQ(mR->mNumPortalsDrawn, 1);
}

TEST_F(Portals, APortalWhollyOffOneSideIsNotDrawn)
{
  const struct
  {
    float at, y, z;
  } cases[] = {{-100, 0, 0}, {100, 400, 0}, {100, 0, -400}};
  for (auto &c : cases) {
    gfResetRendItems();
    mR->mCalls.clear();
    mR->mNumPortalsDrawn = 0;
    SPlane p = sPlaneX(c.at);
    mfPush(mPortalEf, mfFace(&p, c.at, c.y, c.z)->mpElement);
    EXPECT_EQ(mR->mfRenderPortals(0, 1), 1);
    ASSERT_EQ(mR->mCalls.size(), 1u);
    EXPECT_EQ(mR->mCalls[0].mResult, 0) << c.at << " " << c.y << " " << c.z;
    EXPECT_EQ(mR->mNumPortalsDrawn, 0) << "counted as not drawn";
  }
}

TEST_F(Portals, ACameraPortalShowsWhatItsCameraSees)
{
  std::vector<uint8_t> block(sizeof(CCObject));
  CCObject *cam = (CCObject *)block.data();
  cam->mAxes.m[0] = cam->mAxes.m[4] = cam->mAxes.m[8] = 1;
  cam->mFlags = COF_CAMERA_PORTAL;
  cam->mCameraOrigin = SVector3(500, 500, 64);
  CCObject *objs[2] = {nullptr, cam};
  gRenderFrame.mNumObjects = 2;
  gRenderFrame.mpObjects = objs;
  SPlane a = sPlaneX(100);
  mfPush(mPortalEf, mfFace(&a, 100)->mpElement, 1);
  ASSERT_EQ(mR->mfRenderPortals(0, 1), 1);
  ASSERT_EQ(mR->mCalls.size(), 1u);
  const SRenderView v = mR->mCalls[0].mView;
  EXPECT_EQ(v.mFlags, RVF_PORTAL);
  // The eye stands 100 in front of the face's centre: the view stands 100
  // behind the camera along its forward axis (+x for angles 0) and looks along it.
  sExpectVec(v.mOrigin, 400, 500, 64, "origin");
  sExpectVec(v.mPVSOrigin, 500, 500, 64, "visible-set origin");
  sExpectVec(v.mForward, 1, 0, 0, "forward");
  sExpectVec(SVector3(v.mClipPlane[0], v.mClipPlane[1], v.mClipPlane[2]), 1, 0, 0, "clip normal");
  EXPECT_NEAR(v.mClipPlane[3], 500, 1e-3f);

  // A turning camera: a quarter turn a second, one second on.
  cam->mCameraRotSpeed = 90;
  gElemTime = 1;
  mR->mCalls.clear();
  ASSERT_EQ(mR->mfRenderPortals(0, 1), 1);
  const SRenderView &t = mR->mCalls[0].mView;
  sExpectVec(t.mForward, 1, 0, 0, "the turn is about the view direction");
  EXPECT_NEAR(gfDot(t.mUp, v.mUp), 0, 1e-3f) << "up has turned a quarter round";
  EXPECT_NEAR(gfDot(t.mUp, t.mUp), 1, 1e-3f);
  EXPECT_NEAR(gfDot(t.mLeft, v.mLeft), 0, 1e-3f);
  gRenderFrame.mpObjects = nullptr;
  gRenderFrame.mNumObjects = 0;
}

// A face at x = 100 whose corners span y -40 .. 0 and z -10 .. 30 shows at
// x 0 .. 0.4 and y -0.1 .. 0.3 of the 100 x 100 view, pixels 50 .. 70 and
// 45 .. 65: the mirror's view keeps to those pixels, two more each way, and
// its frustum to them; a box the mirror shows elsewhere on the screen is
// culled on each side, one it shows there is kept.
TEST_F(Portals, AMirrorViewKeepsToThePixelsOfItsFace)
{
  gRenderFrame.mFovX = gRenderFrame.mFovY = 90;
  SPlane a = sPlaneX(100);
  mfPush(mPortalEf, mfFace(&a, 100, -20, 10, 20)->mpElement);
  ASSERT_EQ(mR->mfRenderPortals(0, 1), 1);
  ASSERT_EQ(mR->mCalls.size(), 1u);
  ASSERT_EQ(mR->mCalls[0].mResult, 1);
  const SRenderView v = mR->mCalls[0].mView;
  EXPECT_NEAR(v.mBounds[0], 48, 1);
  EXPECT_NEAR(v.mBounds[1], 43, 1);
  EXPECT_NEAR(v.mBounds[0] + v.mBounds[2], 72, 1);
  EXPECT_NEAR(v.mBounds[1] + v.mBounds[3], 67, 1);

  SRenderView kept = gCurView;
  gCurView = v;
  mR->mfSetupFrustum();
  // A point P shows in the mirror where its reflection (200 - x, y, z) shows
  // in the main view: at x = -y / (200 - x), y = z / (200 - x).
  const struct
  {
    const char *what;
    float p[3];
    int culled;
  } cases[] = {
      {"shown in the face", {50, -30, 15}, 0},
      {"left of it", {50, 60, 15}, 1},
      {"right of it", {50, -100, 15}, 1},
      {"below it", {50, -30, -60}, 1},
      {"above it", {50, -30, 75}, 1},
  };
  for (const auto &c : cases) {
    SVector3 mins(c.p[0] - 1, c.p[1] - 1, c.p[2] - 1), maxs(c.p[0] + 1, c.p[1] + 1, c.p[2] + 1);
    EXPECT_EQ(gfCullBox(&mins, &maxs), c.culled) << c.what;
  }
  gCurView = kept;
}

// A face at x = 100 spanning y and z -40 .. -10 shows at pixels 55 .. 70 and
// 30 .. 45 of the 100 x 100 view: its bounds, two more each way, cut to the
// enclosing view's. When one corner lies at the eye's plane or behind it,
// where the face reaches on the screen is unknown: the view keeps the whole
// of what the enclosing view shows, not the box of the corners in front.
TEST_F(Portals, AFaceReachingTheEyesPlaneKeepsTheWholeEnclosingView)
{
  gRenderFrame.mFovX = gRenderFrame.mFovY = 90;
  const int16_t whole[4] = {0, 0, 0, 0}, inner[4] = {10, 20, 60, 50};
  const struct
  {
    const char *what;
    float cornerX;        // the x of the corner at y = z = -40
    const int16_t *outer; // the enclosing view's bounds
    int want[4];          // left, top, right, bottom; -1: the enclosing view's
  } cases[] = {
      {"in front", 100, whole, {53, 28, 72, 47}},
      {"in front, inside bounds", 100, inner, {53, 28, 70, 47}},
      {"at the eye's plane", 0, whole, {-1}},
      {"at the eye's plane, inside bounds", 0, inner, {-1}},
      {"behind", -30, whole, {-1}},
      {"behind, inside bounds", -30, inner, {-1}},
  };
  SPlane a = sPlaneX(100);
  const SRenderView start = gCurView;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    SWorldSurface *s = mfFace(&a, 100, -25, -25, 15);
    CREBspFace *face = mFaces.back().get();
    ASSERT_EQ(face->mpVerts[0].mXYZ[1], -40);
    ASSERT_EQ(face->mpVerts[0].mXYZ[2], -40);
    face->mpVerts[0].mXYZ[0] = c.cornerX;
    SPortalGroup g = {};
    g.mpPlane = &a;
    g.mNumSurfaces = 1;
    g.mpSurfaces[0] = s;
    g.mObjectIndex = -1;
    gCurView = start;
    SRenderView saved = start, v = {};
    memcpy(saved.mBounds, c.outer, sizeof(saved.mBounds));
    ASSERT_EQ(mR->mfSetupPortalView(&g, -1, &saved, &v), 1);
    gCurView = start;
    mR->mpCurPortal = nullptr;
    if (c.want[0] < 0) {
      for (int k = 0; k < 4; k++)
        EXPECT_EQ(v.mBounds[k], c.outer[k]) << "bound " << k;
      continue;
    }
    EXPECT_NEAR(v.mBounds[0], c.want[0], 1);
    EXPECT_NEAR(v.mBounds[1], c.want[1], 1);
    EXPECT_NEAR(v.mBounds[0] + v.mBounds[2], c.want[2], 1);
    EXPECT_NEAR(v.mBounds[1] + v.mBounds[3], c.want[3], 1);
  }
}
