// The device-free sky: box corners, the dome's grid and polygons, layer
// colours, lightning with the seeded generator and the sun flares' placing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "ConsoleVars.h"
#include "Effector.h"
#include "RESkyZone.h"
#include "Random.h"
#include "Sky.h"
#include "TestHost.h"
#include "View.h"
#include "WorldWalk.h"

namespace {

class Sky : public HostTest
{
protected:
  void SetUp() override
  {
    HostTest::SetUp();
    memset(&gCurView, 0, sizeof(gCurView));
    memset(&CEffector::mLightning, 0, sizeof(CEffector::mLightning));
    gSkyScroll = 0;
    gSunGlare = 0;
    gSunGlareFrame = -1;
  }
  void TearDown() override
  {
    memset(&gCurView, 0, sizeof(gCurView));
    memset(&CEffector::mLightning, 0, sizeof(CEffector::mLightning));
    CEffector::mSkySmoothZone0 = CEffector::mSkySmoothZone1 = 0;
    CEffector::mSkyTessPoint = SVector3(0, 0, 0);
    gSystemInfo.mpfnTrace = nullptr;
    HostTest::TearDown();
  }
};

void sExpect3(const float *got, float x, float y, float z, const char *what)
{
  EXPECT_NEAR(got[0], x, 1e-3f) << what;
  EXPECT_NEAR(got[1], y, 1e-3f) << what;
  EXPECT_NEAR(got[2], z, 1e-3f) << what;
}

} // namespace

TEST_F(Sky, BoxCornersLieOnTheirSides)
{
  gCurView.mOrigin = SVector3(100, 200, 300);
  // Sky-space corners worked out from each side's selectors, the bottom at
  // -4096 and the top at 12288, then / 16 plus the eye.
  const struct
  {
    float s, t;
    int side;
    float x, y, z, u, v;
  } cases[] = {
    {-1, -1, 0, 16384, 16384, -4096, 0.0125f, 0.9875f},
    {1, 1, 0, 16384, -16384, 12288, 0.9875f, 0.0125f},
    {0, 0, 1, -16384, 0, 12288, 0.5f, 0.5f},
    {1, -1, 2, 16384, 16384, -4096, 0.9875f, 0.9875f},
    {-1, 1, 3, 16384, -16384, 12288, 0.0125f, 0.0125f},
    {1, 1, 4, -16384, -16384, 12288, 0.9875f, 0.0125f},
    {1, -1, 5, -16384, -16384, -4096, 0.9875f, 0.9875f},
    {0.5f, 0, 5, 0, -8192, -4096, 0.75f, 0.5f},
  };
  for (auto &c : cases) {
    SSkyVertex v;
    gfSkyBoxVertex(c.s, c.t, c.side, &v);
    sExpect3(v.mXYZ, 100 + c.x / 16, 200 + c.y / 16, 300 + c.z / 16, "position");
    EXPECT_NEAR(v.mST[0], c.u, 1e-6f) << c.side;
    EXPECT_NEAR(v.mST[1], c.v, 1e-6f) << c.side;
  }
  // A whole side: the +x side spans y and z, with its bounding box.
  SSkyPoly side;
  gfSkyBoxSide(0, &side);
  ASSERT_EQ(side.mNumVerts, 4);
  sExpect3(side.mMins.mfData(), 100 + 1024, 200 - 1024, 300 - 256, "mins");
  sExpect3(side.mMaxs.mfData(), 100 + 1024, 200 + 1024, 300 + 768, "maxs");
}

TEST_F(Sky, TheDomeGridFollowsTheTessPointAndClampsAtTheBox)
{
  const struct
  {
    float tx, ty, z0, z1;
    float x[SKG_Count], y[SKG_Count];
  } cases[] = {
    {0, 0, 2048, 16384, {-1, 1, -0.5f, 0.5f, -0.0625f, 0.0625f, 0}, {-1, 1, -0.5f, 0.5f, -0.0625f, 0.0625f, 0}},
    // (30000 +- 16384) / 32768 and (30000 +- 2048) / 32768, clamped at +-1.
    {30000, -30000, 2048, 16384,
     {-1, 1, 0.41552734f, 1, 0.85302734f, 0.97802734f, 0.91552734f},
     {-1, 1, -1, -0.41552734f, -0.97802734f, -0.85302734f, -0.91552734f}},
  };
  for (auto &c : cases) {
    CEffector::mSkyTessPoint = SVector3(c.tx, c.ty, 0);
    CEffector::mSkySmoothZone0 = c.z0;
    CEffector::mSkySmoothZone1 = c.z1;
    SSkyDomeGrid g;
    gfBuildSkyDomeGrid(&g);
    for (int i = 0; i < SKG_Count; i++) {
      EXPECT_NEAR(g.mX[i], c.x[i], 1e-6f) << c.tx << " x cell " << i;
      EXPECT_NEAR(g.mY[i], c.y[i], 1e-6f) << c.ty << " y cell " << i;
    }
  }
}

TEST_F(Sky, DomePolygonsTileTheBoxAroundTheTessPoint)
{
  // Twelve quads and the six-vertex fan round the tess point, then the end.
  int total = 0;
  for (int k = 0; k < SKY_DOME_POLYS; k++) {
    EXPECT_EQ(gSkyDomePolys[k].mNumVerts, k == 12 ? 6 : 4) << k;
    total += gSkyDomePolys[k].mNumVerts;
  }
  EXPECT_EQ(total, 54);
  EXPECT_EQ(gSkyDomePolys[SKY_DOME_POLYS].mNumVerts, 0);
  // With zones at +-0.5 and +-0.0625 the fans cover the box square exactly
  // once: the triangle areas of all fans add up to its area 4.
  CEffector::mSkySmoothZone0 = 2048;
  CEffector::mSkySmoothZone1 = 16384;
  SSkyDomeGrid g;
  gfBuildSkyDomeGrid(&g);
  double area = 0;
  for (int k = 0; k < SKY_DOME_POLYS; k++) {
    const SSkyDomePoly &p = gSkyDomePolys[k];
    for (int i = 1; i + 1 < p.mNumVerts; i++) {
      double ax = g.mX[p.mVerts[i].mX] - g.mX[p.mVerts[0].mX], ay = g.mY[p.mVerts[i].mY] - g.mY[p.mVerts[0].mY];
      double bx = g.mX[p.mVerts[i + 1].mX] - g.mX[p.mVerts[0].mX],
             by = g.mY[p.mVerts[i + 1].mY] - g.mY[p.mVerts[0].mY];
      area += fabs(ax * by - ay * bx) / 2;
    }
  }
  EXPECT_NEAR(area, 4.0, 1e-5);
}

TEST_F(Sky, LayerPolygonsScrollOnlyByTheFractionAndTakeTheirColourClasses)
{
  gCurView.mOrigin = SVector3(10, 20, 30);
  CEffector::mSkySmoothZone0 = 2048;
  CEffector::mSkySmoothZone1 = 16384;
  SSkyDomeGrid g;
  gfBuildSkyDomeGrid(&g);
  SEfLayer layer;
  memset((void *)&layer, 0, sizeof(layer));
  layer.mCloudsSize = 2;
  layer.mCloudsDepth = 160;
  const SColorF classes[4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 0, 0.5f}};
  // Scroll x speed: 3.5 and 13.5 leave 0.5, -3.5 leaves -0.5.
  const std::pair<float, float> scrolls[] = {{1.75f, 2}, {6.75f, 2}, {1.75f, -2}};
  for (auto &sc : scrolls) {
    gSkyScroll = sc.first;
    layer.mCloudsSpeed = sc.second;
    float f = sc.second > 0 ? 0.5f : -0.5f;
    SSkyPoly p;
    gfSkyLayerPoly(&layer, &g, classes, 12, &p);
    ASSERT_EQ(p.mNumVerts, 6);
    // The tess point (0, 0), then zone 0's corner (-0.0625, -0.0625).
    sExpect3(p.mVerts[0].mXYZ, 10, 20, 30 + 10, "tess point");
    EXPECT_NEAR(p.mVerts[0].mST[0], 2 + f, 1e-5f);
    EXPECT_NEAR(p.mVerts[0].mST[1], 2 - f, 1e-5f);
    EXPECT_EQ(p.mColors[0], classes[SKC_Point]);
    sExpect3(p.mVerts[1].mXYZ, 10 - 64, 20 - 64, 40, "zone corner");
    EXPECT_NEAR(p.mVerts[1].mST[0], 1.875f + f, 1e-5f);
    EXPECT_EQ(p.mColors[1], classes[SKC_Zone0]);
    sExpect3(p.mMins.mfData(), 10 - 64, 20 - 64, 40, "mins");
    sExpect3(p.mMaxs.mfData(), 10 + 64, 20 + 64, 40, "maxs");
  }
  // Polygon 0 starts on zone 1's corner with the zone-1 class, then the box edge.
  SSkyPoly p0;
  gfSkyLayerPoly(&layer, &g, classes, 0, &p0);
  sExpect3(p0.mVerts[0].mXYZ, 10 - 512, 20 - 512, 40, "zone 1 corner");
  EXPECT_EQ(p0.mColors[0], classes[SKC_Zone1]);
  sExpect3(p0.mVerts[2].mXYZ, 10 - 1024, 20 - 1024, 40, "box corner");
  EXPECT_EQ(p0.mColors[2], classes[SKC_Corner]);
  // The flat quad: the box corners, white.
  SSkyPoly flat;
  gfSkyLayerPoly(&layer, &g, classes, -1, &flat);
  ASSERT_EQ(flat.mNumVerts, 4);
  sExpect3(flat.mVerts[1].mXYZ, 10 - 1024, 20 + 1024, 40, "flat corner");
  EXPECT_EQ(flat.mColors[3], SColorF(1, 1, 1, 1));
}

TEST_F(Sky, LayerColoursAreBrightenedByAFlashButNotTheirAlpha)
{
  CEffector::mSkyCornerColors[2] = SColorF(0.5f, 0.25f, 0.1f, 0.8f);
  CEffector::mSkySmoothCornerColors1[2] = SColorF(0.2f, 0.2f, 0.2f, 1);
  CEffector::mSkySmoothCornerColors0[7] = SColorF(0.1f, 0.3f, 0.5f, 0.6f);
  SColorF c[4];
  gfSkyLayerColors(2, 1.5f, c);
  EXPECT_FLOAT_EQ(c[SKC_Corner].r, 0.75f);
  EXPECT_FLOAT_EQ(c[SKC_Corner].b, 0.15f);
  EXPECT_FLOAT_EQ(c[SKC_Corner].a, 0.8f);
  EXPECT_FLOAT_EQ(c[SKC_Zone1].g, 0.3f);
  gfSkyLayerColors(2, 1, c);
  EXPECT_FLOAT_EQ(c[SKC_Corner].r, 0.5f);
  // The tables have eight entries; later layers take the last one.
  gfSkyLayerColors(11, 1, c);
  EXPECT_FLOAT_EQ(c[SKC_Zone0].b, 0.5f);
  memset(CEffector::mSkyCornerColors, 0, sizeof(CEffector::mSkyCornerColors));
  memset(CEffector::mSkySmoothCornerColors1, 0, sizeof(CEffector::mSkySmoothCornerColors1));
  memset(CEffector::mSkySmoothCornerColors0, 0, sizeof(CEffector::mSkySmoothCornerColors0));
}

TEST_F(Sky, LightningSchedulesThenStartsAFlash)
{
  SEffector sky{};
  sky.mFlags = EF_LIGHTNING;
  SLightning &l = CEffector::mLightning;
  l.mDelay[0] = 2, l.mDelay[1] = 10;
  l.mDistance[0] = 8192, l.mDistance[1] = 16384;
  gfSRand(1234);
  // Values from the 15-bit generator seeded with 1234, worked out apart.
  EXPECT_EQ(gfSkyLightning(&sky, 0, 100), 0);
  EXPECT_NEAR(l.mNextTime, 102.993194f, 1e-4f);
  EXPECT_EQ(gfSkyLightning(&sky, 0, 102.5f), 0) << "not yet";
  EXPECT_NEAR(l.mNextTime, 102.993194f, 1e-4f);
  EXPECT_EQ(gfSkyLightning(&sky, 0x100, 103), 0x100 | RDF_FLASH_STARTED);
  EXPECT_EQ(l.mNextTime, 0);
  EXPECT_NEAR(gFlashDistance, 8245.2516f, 1e-2f);
  EXPECT_NEAR(l.mCurDistance, 0.0065004425f, 1e-6f);
  EXPECT_NEAR(gFlashDir.x, -0.33660135f, 1e-5f);
  EXPECT_NEAR(gFlashDir.y, -0.70860996f, 1e-5f);
  EXPECT_NEAR(gFlashDir.z, 0.62013826f, 1e-5f);
  // While the host keeps a flash up nothing is scheduled or started.
  for (int flags : {RDF_FLASH_STARTED, RDF_FLASH_SHOWN}) {
    EXPECT_EQ(gfSkyLightning(&sky, flags, 200), flags);
    EXPECT_EQ(l.mNextTime, 0);
  }
  // Without the lightning flag the sky has none.
  sky.mFlags = 0;
  EXPECT_EQ(gfSkyLightning(&sky, 0, 300), 0);
  EXPECT_EQ(l.mNextTime, 0);
  EXPECT_EQ(gfRand(), 7717) << "exactly five numbers were drawn";
}

namespace {
struct STraceCall
{
  float mStart[3], mEnd[3];
  void *mSkip;
  int mMask;
};
std::vector<STraceCall> sTraces;
float sHitFraction = 1;
int sHitFlags = 0;
STraceSurface sSurface;
STraceResult *sTrace(STraceResult *out, float start[3], float *, float *, float end[3], void *skip, int mask)
{
  STraceCall c;
  memcpy(c.mStart, start, sizeof(c.mStart));
  memcpy(c.mEnd, end, sizeof(c.mEnd));
  c.mSkip = skip;
  c.mMask = mask;
  sTraces.push_back(c);
  out->mFraction = sHitFraction;
  sSurface.mFlags = sHitFlags;
  out->mpSurface = &sSurface;
  return out;
}
} // namespace

TEST_F(Sky, SunFlaresLieOnTheLineFromTheScreenCentreToTheSun)
{
  gCurView.mOrigin = SVector3(10, 20, 30);
  gCurView.mForward = SVector3(1, 0, 0);
  gSystemInfo.mpfnTrace = sTrace;
  sTraces.clear();
  sHitFraction = 1;
  CCObject *ignore = reinterpret_cast<CCObject *>(&sSurface);
  gpTraceIgnore = ignore;
  SFlare flares[3] = {};
  flares[0].mLocation = 0.5f, flares[0].mScale = 2;
  flares[1].mLocation = -1, flares[1].mScale = 1;
  flares[2].mLocation = 1, flares[2].mScale = 0.5f;
  SFlareList list = {"sun", 3, flares};
  const float h = (float)M_SQRT1_2;
  gSunDir = SVector3(h, h, 0);
  ASSERT_TRUE(gfPlaceSunFlares(&list, 42));
  EXPECT_NEAR(gSunGlare, h, 1e-6f);
  EXPECT_EQ(gSunGlareFrame, 42);
  // Sun point E + (5, 5, 0), screen centre E + (5, 0, 0).
  sExpect3(flares[0].mDrawState, 15, 22.5f, 30, "halfway");
  EXPECT_FLOAT_EQ(flares[0].mDrawState[3], 10);
  sExpect3(flares[1].mDrawState, 15, 15, 30, "mirrored");
  sExpect3(flares[2].mDrawState, 15, 25, 30, "at the sun");
  ASSERT_EQ(sTraces.size(), 1u);
  sExpect3(sTraces[0].mStart, 10, 20, 30, "trace start");
  sExpect3(sTraces[0].mEnd, 10 + 2000 * h, 20 + 2000 * h, 30, "trace end");
  EXPECT_EQ(sTraces[0].mMask, 0x119);
  EXPECT_EQ(sTraces[0].mSkip, ignore);
  gpTraceIgnore = nullptr;

  // A sun straight ahead puts every flare at the centre.
  gSunDir = SVector3(1, 0, 0);
  ASSERT_TRUE(gfPlaceSunFlares(&list, 43));
  for (auto &f : flares)
    sExpect3(f.mDrawState, 15, 20, 30, "centre");
}

TEST_F(Sky, AHiddenOrBehindSunDrawsNoFlaresAndLeavesTheGlareStampOld)
{
  gCurView.mForward = SVector3(1, 0, 0);
  gSystemInfo.mpfnTrace = sTrace;
  SFlare flare = {};
  SFlareList list = {"sun", 1, &flare};
  const struct
  {
    SVector3 mSun;
    float mFraction;
    int mFlags;
    bool mDrawn;
  } cases[] = {
    {{1, 0, 0}, 0.5f, 0, false},      // a wall in the way
    {{1, 0, 0}, 0.5f, 4, true},       // the ray stops on the sky
    {{1, 0, 0}, 0.995f, 0, true},     // nearly through
    {{0.2f, 0.9797959f, 0}, 1, 0, false}, // 0.2 in front is not enough
    {{-1, 0, 0}, 1, 0, false},        // behind
  };
  int frame = 10;
  for (auto &c : cases) {
    gSunDir = c.mSun;
    sHitFraction = c.mFraction;
    sHitFlags = c.mFlags;
    int before = gSunGlareFrame;
    EXPECT_EQ(gfPlaceSunFlares(&list, frame), c.mDrawn) << c.mSun.x << " " << c.mFraction;
    EXPECT_EQ(gSunGlareFrame, c.mDrawn ? frame : before);
    frame++;
  }
  EXPECT_FLOAT_EQ(gSunGlare, -1) << "the glare keeps the last dot product";
  EXPECT_FALSE(gfPlaceSunFlares(nullptr, frame));
  // An empty list is placed without touching any flare.
  SFlareList empty = {"none", 0, nullptr};
  gSunDir = SVector3(1, 0, 0);
  sHitFraction = 1;
  EXPECT_TRUE(gfPlaceSunFlares(&empty, frame));
}

// The sky zone behind a view: its pass runs only when the level has a zone,
// the view is not the zone's own, the sky is not flat and a sky surface was
// met; the view's items are then drawn without a sky of their own only when
// the zone's view drew one (a zone with nothing to draw drew none). A view
// nested in the items' drawing keeps its own answer and gives the outer one
// back.
TEST_F(Sky, AViewDrawsNoSkyOfItsOwnOnlyWhenItsZoneDrewIt)
{
  STexPic face;
  memset(&face, 0, sizeof(face));
  SEffector sky;
  CRESkyZone zone;
  CEffector::mSkyBox[0] = &face;
  const int flat = CV_r_SkyFlat.mVarInt, always = CV_r_SkyAlways.mVarInt;
  CV_r_SkyAlways.mVarInt = 0;
  enum { None, Draws, Empty };
  struct Case
  {
    const char *what;
    bool zone, seen;
    int flat, viewFlags, zoneDraws;
    bool passRuns, viewSky;
  } cases[] = {
    {"no zone", false, true, 0, 0, None, false, true},
    {"the zone draws the sky", true, true, 0, 0, Draws, true, false},
    {"the zone has nothing to draw", true, true, 0, 0, Empty, true, true},
    {"no sky surface met", true, false, 0, 0, Draws, false, false},
    {"the zone's own view", true, true, 0, RVF_SKYZONE, Draws, false, true},
    {"a portal view", true, true, 0, RVF_PORTAL, Draws, true, false},
    {"r_SkyFlat", true, true, 1, 0, Draws, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    CEffector::mpSkyZone = c.zone ? &zone : nullptr;
    gbSkyVisible = c.seen;
    CV_r_SkyFlat.mVarInt = c.flat;
    SRenderView view;
    memset(&view, 0, sizeof(view));
    view.mFlags = c.viewFlags;
    gCurView = view;
    bool ran = false, drew = false;
    gfDrawViewItems(
        view,
        [&] {
          ran = true;
          SRenderView zv;
          ASSERT_TRUE(gfSkyZoneView(&zv));
          gCurView = zv;
          // The zone's own view: its sky is drawn unless it has no items.
          gfDrawViewItems(zv, [] { ADD_FAILURE() << "a zone behind the zone"; },
                          [&] {
                            if (c.zoneDraws == Draws) {
                              EXPECT_TRUE(gfStartSky(&sky));
                            }
                          });
          gCurView = view;
        },
        [&] {
          // A nested view (a portal's) with no zone of its own.
          CREBase *z = CEffector::mpSkyZone;
          CEffector::mpSkyZone = nullptr;
          gfDrawViewItems(view, [] {}, [&] { EXPECT_EQ(gfStartSky(&sky), c.seen && !c.flat); });
          CEffector::mpSkyZone = z;
          drew = gfStartSky(&sky);
        });
    EXPECT_EQ(ran, c.passRuns);
    EXPECT_EQ(drew, c.viewSky);
    EXPECT_FALSE(gbSkyBehindView);
  }
  CEffector::mpSkyZone = nullptr;
  CEffector::mSkyBox[0] = nullptr;
  gbSkyVisible = gbSkyDrawn = false;
  CV_r_SkyFlat.mVarInt = flat;
  CV_r_SkyAlways.mVarInt = always;
}
