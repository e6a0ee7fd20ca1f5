// The device state each extra pass over a batch draws with, read from the
// recording driver at every draw: the dynamic-light spot, the detail passes
// and the fog overlay, each against the base layer before it, and the
// switches that turn each pass on or off.
#include "BatchTestSupport.h"

#include <algorithm>
#include <cstdio>

#include "World.h"

namespace {

const uint8_t kWhite[4] = {255, 255, 255, 255};

// What the device had at one draw call.
struct SDrawState
{
  bool blend = false;
  std::string blendFunc; // "src, dst"
  bool depthTest = true;
  unsigned depthFunc = 0;
  int depthMask = 1;
  bool alphaTest = false;
  std::string alphaFunc;    // "func, ref"
  unsigned tex[2] = {0, 0}; // 2D texture bound on units 0 and 1
  bool operator==(const SDrawState &o) const
  {
    return blend == o.blend && (!blend || blendFunc == o.blendFunc) && depthTest == o.depthTest &&
           (!depthTest || depthFunc == o.depthFunc) && depthMask == o.depthMask && alphaTest == o.alphaTest &&
           (!alphaTest || alphaFunc == o.alphaFunc);
  }
};

std::ostream &operator<<(std::ostream &os, const SDrawState &s)
{
  return os << "{blend " << s.blend << " (" << s.blendFunc << "), depth test " << s.depthTest << " 0x" << std::hex
            << s.depthFunc << std::dec << " mask " << s.depthMask << ", alpha test " << s.alphaTest << " ("
            << s.alphaFunc << "), tex " << s.tex[0] << "/" << s.tex[1] << "}";
}

// Replays the recorded calls and notes the state at each draw from call
// number first on: indexed triangles, or immediate primitives of the given
// kinds. The state before first is what the calls before it left.
std::vector<SDrawState> sDraws(const std::vector<std::string> &calls, size_t first,
                               std::vector<unsigned> begins = {})
{
  std::vector<SDrawState> out;
  SDrawState s;
  unsigned unit = 0;
  for (size_t i = 0; i < calls.size(); i++) {
    const std::string &c = calls[i];
    if (i < first && (c.compare(0, 8, "glBegin(") == 0 || c.compare(0, 15, "glDrawElements(") == 0))
      continue;
    unsigned a = 0, b = 0;
    bool on = sscanf(c.c_str(), "glEnable(0x%x)", &a) == 1;
    if (on || sscanf(c.c_str(), "glDisable(0x%x)", &a) == 1) {
      if (a == 0xbe2)
        s.blend = on;
      else if (a == 0xb71)
        s.depthTest = on;
      else if (a == 0xbc0)
        s.alphaTest = on;
    } else if (sscanf(c.c_str(), "glBegin(0x%x)", &a) == 1) {
      if (std::find(begins.begin(), begins.end(), a) != begins.end())
        out.push_back(s);
    } else if (c.compare(0, 12, "glAlphaFunc(") == 0)
      s.alphaFunc = c.substr(12, c.size() - 13);
    else if (sscanf(c.c_str(), "glBlendFunc(0x%x, 0x%x)", &a, &b) == 2) {
      char t[32];
      snprintf(t, sizeof t, "0x%x, 0x%x", a, b);
      s.blendFunc = t;
    } else if (sscanf(c.c_str(), "glDepthFunc(0x%x)", &a) == 1)
      s.depthFunc = a;
    else if (sscanf(c.c_str(), "glDepthMask(%u)", &a) == 1)
      s.depthMask = (int)a;
    else if (sscanf(c.c_str(), "glActiveTextureARB(0x%x)", &a) == 1)
      unit = a - 0x84c0;
    else if (sscanf(c.c_str(), "glBindTexture(0xde1, 0x%x)", &a) == 1 && unit < 2)
      s.tex[unit] = a;
    else if (c.compare(0, 15, "glDrawElements(") == 0)
      out.push_back(s);
  }
  return out;
}

// Blend words as the GL names them.
constexpr const char *kDstColorOne = "0x306, 0x1";
constexpr const char *kDstColorSrcColor = "0x306, 0x300";
constexpr const char *kSrcAlphaInvSrcAlpha = "0x302, 0x303";
constexpr unsigned kEqual = 0x202, kLessEqual = 0x203;

class PassStates : public BatchTest
{
protected:
  void SetUp() override
  {
    BatchTest::SetUp();
    ASSERT_TRUE(mfOpen(kRecorderDriver)) << host().mLog.mfAll();
    ASSERT_TRUE(mpR->mpDotTexture);
    ASSERT_TRUE(mpR->mpFogTexture);
    memset(&mDetail, 0, sizeof(mDetail));
    mDetail.mAPIName = 4321;
    mDetail.mbLoaded = 1;
  }
  void TearDown() override
  {
    // Back to the defaults the variable records started with.
    mfSetVar("r_DetailNums", "2");
    mfSetVar("r_FogNoTess", "1");
    BatchTest::TearDown();
  }
  // One frame of a quad 100 units ahead with a base layer that writes depth.
  std::vector<SDrawState> mfFrame(CTestGeometry *g, SEffector *ef)
  {
    g->mfAddQuad(100, -50, -37.5f, 50, 37.5f, kWhite);
    size_t first = mfDrawObject(g, ef);
    return sDraws(mRec.mfCalls(), first);
  }
  // Draws one frame of the element as an object; the number of the frame's
  // first recorded call.
  size_t mfDrawObject(CTestGeometry *g, SEffector *ef)
  {
    mfObject(ef, g);
    size_t first = mRec.mfCalls().size();
    mfDrawFrame(kBlack);
    for (CCObject *o : mObjects)
      delete[] reinterpret_cast<uint8_t *>(o);
    mObjects.clear();
    return first;
  }
  void mfLight(int flags)
  {
    mLights.assign(1, SDynLight{});
    mLights[0].mOrigin = SVector3(100, 0, 0);
    mLights[0].mRadius = 200;
    mLights[0].mColor = SVector3(1, 0.5f, 0.25f);
    mLights[0].mDLFlags = flags;
  }
  static SDrawState mfState(bool blend, const char *func, unsigned depth, int mask)
  {
    SDrawState s;
    s.blend = blend;
    s.blendFunc = func ? func : "";
    s.depthFunc = depth;
    s.depthMask = mask;
    return s;
  }
  STexPic mDetail;
  int mCount = 0;
};

} // namespace

TEST_F(PassStates, DynamicLightAndDetailPasses)
{
  const SDrawState base = mfState(false, nullptr, kLessEqual, 1);
  const SDrawState spot = mfState(true, kDstColorOne, kEqual, 0);
  const SDrawState detail = mfState(true, kDstColorSrcColor, kEqual, 0);
  struct
  {
    const char *what;
    int bits, lightFlags;
    bool hasDetail, dot3;
    const char *nums;
    std::vector<SDrawState> want;
  } table[] = {
      {"a light over the batch", 1, 0, false, false, "1", {base, spot}},
      {"the light's bit clear", 0, 0, false, false, "1", {base}},
      {"a detail light, two repeats", 1, DLF_DETAIL, true, false, "2", {base, detail, detail}},
      {"a detail light, no repeats", 1, DLF_DETAIL, true, false, "0", {base}},
      {"a detail light, no detail texture", 1, DLF_DETAIL, false, false, "2", {base}},
      {"any light on a dot3 device", 1, 0, true, true, "1", {base, detail}},
  };
  for (auto &c : table) {
    SCOPED_TRACE(c.what);
    mfSetVar("r_DetailNums", c.nums);
    mfLight(c.lightFlags);
    int features = mpR->mFeatures;
    if (c.dot3)
      mpR->mFeatures |= RFT_BUMP_DOT3;
    SEffector *ef = mfEffector(("lit" + std::to_string(mCount++)).c_str(), {GS_DEPTHWRITE}, ES_Opaque, 1);
    ASSERT_TRUE(ef);
    ef->mpDetail = c.hasDetail ? &mDetail : nullptr;
    CTestGeometry *g = mfElement();
    g->mDLights = c.bits;
    std::vector<SDrawState> draws = mfFrame(g, ef);
    mpR->mFeatures = features;
    EXPECT_EQ(draws, c.want);
    // The spot shows the dot texture; the detail pass the detail texture on
    // unit 0 and the dot on unit 1.
    for (size_t i = 1; i < draws.size() && i < c.want.size(); i++) {
      if (c.want[i].blendFunc == kDstColorOne) {
        EXPECT_EQ(draws[i].tex[0], (unsigned)mpR->mpDotTexture->mAPIName);
      } else {
        EXPECT_EQ(draws[i].tex[0], (unsigned)mDetail.mAPIName);
        EXPECT_EQ(draws[i].tex[1], (unsigned)mpR->mpDotTexture->mAPIName);
      }
    }
  }
}

// Each detail repeat projects the spot with a quarter of the radius before
// it: quads at growing distances from the light along y drop out one repeat
// after another. With the light at y = 0 and radius 200, 50, 12.5, a quad
// from y0 to y1 is kept while y0 / r < 0.5.
TEST_F(PassStates, EachDetailRepeatQuartersTheRadius)
{
  struct
  {
    const char *nums;
    std::vector<int> counts; // indices of each detail draw, after the base layer's 24
  } table[] = {
      {"1", {18}},
      {"2", {18, 12}},
      {"3", {18, 12, 6}},
      {"4", {18, 12, 6, 6}},
  };
  for (auto &c : table) {
    SCOPED_TRACE(c.nums);
    mfSetVar("r_DetailNums", c.nums);
    mfLight(DLF_DETAIL);
    SEffector *ef = mfEffector(("rep" + std::to_string(mCount++)).c_str(), {GS_DEPTHWRITE}, ES_Opaque, 1);
    ASSERT_TRUE(ef);
    ef->mpDetail = &mDetail;
    CTestGeometry *g = mfElement();
    g->mDLights = 1;
    g->mfAddQuad(100, -5, -10, 5, 10, kWhite);    // kept at 12.5
    g->mfAddQuad(100, 15, -10, 22, 10, kWhite);   // kept at 50
    g->mfAddQuad(100, 40, -10, 90, 10, kWhite);   // kept at 200
    g->mfAddQuad(100, 110, -10, 190, 10, kWhite); // never
    size_t first = mfDrawObject(g, ef);
    std::vector<int> counts;
    const std::vector<std::string> &calls = mRec.mfCalls();
    for (size_t i = first; i < calls.size(); i++) {
      int mode = 0, n = 0;
      if (sscanf(calls[i].c_str(), "glDrawElements(0x%x, %d,", &mode, &n) == 2)
        counts.push_back(n);
    }
    std::vector<int> want = {24};
    want.insert(want.end(), c.counts.begin(), c.counts.end());
    EXPECT_EQ(counts, want);
  }
}

TEST_F(PassStates, FogOverlayFollowsTheSortAndTheSwitch)
{
  SFogVolume fog;
  memset(&fog, 0, sizeof(fog));
  fog.mColorPacked = 0xC0406080u;
  fog.mDensity = 1;
  const SDrawState base = mfState(false, nullptr, kLessEqual, 1);
  struct
  {
    const char *what, *noTess;
    int flags2;
    std::vector<SDrawState> want;
  } table[] = {
      // Only the surface's own pixels on an opaque surface.
      {"opaque-sorted", "1", EF2_OPAQUESORT, {base, mfState(true, kSrcAlphaInvSrcAlpha, kEqual, 0)}},
      {"fog-only", "1", EF2_FOGONLY, {base, mfState(true, kSrcAlphaInvSrcAlpha, kLessEqual, 0)}},
      {"switched off", "0", EF2_OPAQUESORT, {base}},
      {"neither opaque nor fog-only", "1", 0, {base}},
  };
  for (auto &c : table) {
    SCOPED_TRACE(c.what);
    mfSetVar("r_FogNoTess", c.noTess);
    mLights.clear();
    SEffector *ef = mfEffector(("fogged" + std::to_string(mCount++)).c_str(), {GS_DEPTHWRITE});
    ASSERT_TRUE(ef);
    ef->mFlags2 |= c.flags2;
    auto *g = new CFoggedGeometry;
    mElements.push_back(g);
    g->mpFogVolume = &fog;
    std::vector<SDrawState> draws = mfFrame(g, ef);
    EXPECT_EQ(draws, c.want);
    if (draws.size() == 2) {
      EXPECT_EQ(draws[1].tex[0], (unsigned)mpR->mpFogTexture->mAPIName);
    }
  }
}

namespace {

// A sky of six box faces and no cloud layers, every side kept.
class SkyPassStates : public PassStates
{
protected:
  void SetUp() override
  {
    PassStates::SetUp();
    mSaved = {CV_r_SkyAlways.mVarInt, CV_r_NoCull.mVarInt, CV_r_SkyRendType.mVarInt, CV_r_SunFlares.mVarInt};
    CV_r_SkyAlways.mVarInt = 1;
    CV_r_NoCull.mVarInt = 1;
    for (int i = 0; i < 6; i++) {
      memset(&mFaces[i], 0, sizeof(STexPic));
      mFaces[i].mAPIName = 500 + i;
      mFaces[i].mbLoaded = 1;
      CEffector::mSkyBox[i] = &mFaces[i];
    }
    CEffector::mSkyBorderColor = SColorF(1, 1, 1, 1);
    CEffector::mpSkyEf = mfEffector("sky/states", {}, ES_Sky);
  }
  void TearDown() override
  {
    memset(CEffector::mSkyBox, 0, sizeof(CEffector::mSkyBox));
    CEffector::mpSkyEf = nullptr;
    gCurFlareList = nullptr;
    CV_r_SkyAlways.mVarInt = mSaved[0];
    CV_r_NoCull.mVarInt = mSaved[1];
    CV_r_SkyRendType.mVarInt = mSaved[2];
    CV_r_SunFlares.mVarInt = mSaved[3];
    PassStates::TearDown();
  }
  // A frame with a small wall ahead (the item walk draws the sky): the calls
  // so far, and where this frame's begin.
  std::vector<std::string> mfFrameCalls(size_t *first)
  {
    CTestGeometry *wall = mfElement();
    wall->mfAddQuad(100, -20, -20, 20, 20, kWhite);
    mfObject(mfEffector(("wall" + std::to_string(mCount++)).c_str(), {GS_DEPTHWRITE}), wall);
    *first = mRec.mfCalls().size();
    mfDrawFrame(kBlack);
    for (CCObject *o : mObjects)
      delete[] reinterpret_cast<uint8_t *>(o);
    mObjects.clear();
    return mRec.mfCalls();
  }
  // The draws that show a picture of the test's own (not the white wall).
  std::vector<SDrawState> mfPictureDraws(const std::vector<std::string> &calls, size_t first, unsigned begin)
  {
    std::vector<SDrawState> out;
    for (const SDrawState &d : sDraws(calls, first, {begin}))
      if (d.tex[0] != mWhite)
        out.push_back(d);
    return out;
  }
  STexPic mFaces[6];
  std::vector<int> mSaved;
};

} // namespace

TEST_F(SkyPassStates, BoxFacesBlendOrAlphaTestByTheRenderType)
{
  SDrawState blended = mfState(true, kSrcAlphaInvSrcAlpha, kLessEqual, 1);
  SDrawState tested = mfState(false, nullptr, kLessEqual, 1);
  tested.alphaTest = true;
  tested.alphaFunc = "0x206, 0.5"; // GEQUAL half: 128 of 255 and above
  struct { int type; SDrawState want; } table[] = {{0, blended}, {1, tested}};
  for (auto &c : table) {
    SCOPED_TRACE(c.type);
    CV_r_SkyRendType.mVarInt = c.type;
    size_t first = 0;
    std::vector<std::string> calls = mfFrameCalls(&first);
    std::vector<SDrawState> fans = mfPictureDraws(calls, first, 0x6);
    EXPECT_EQ(fans, std::vector<SDrawState>(6, c.want));
    // Each face shows its own picture: rt, lf, bk, ft, up, dn in side order.
    const int order[6] = {0, 2, 1, 3, 4, 5};
    for (size_t k = 0; k < fans.size() && k < 6; k++)
      EXPECT_EQ(fans[k].tex[0], (unsigned)mFaces[order[k]].mAPIName) << k;
    // The far plane for the sky only.
    auto at = std::find(calls.begin() + (long)first, calls.end(), "glDepthRange(1, 1)");
    ASSERT_NE(at, calls.end());
    auto back = std::find(at, calls.end(), "glDepthRange(0, 1)");
    EXPECT_NE(back, calls.end());
  }
}

TEST_F(SkyPassStates, SunFlaresAddWithoutTheDepthTest)
{
  // Yaw 52 looks nearly at the frame's sun (0.44, 0.57, 0.69): c = 0.72.
  STexPic flarePic;
  memset(&flarePic, 0, sizeof(flarePic));
  flarePic.mAPIName = 777;
  flarePic.mbLoaded = 1;
  SFlare flares[2];
  memset(flares, 0, sizeof(flares));
  for (SFlare &f : flares) {
    f.mScale = 1;
    f.mColor = SColorF(0.5f, 0.25f, 1, 1);
    f.mpTex = &flarePic;
  }
  flares[1].mLocation = 0.5f;
  SFlareList list;
  memset(&list, 0, sizeof(list));
  list.mNumFlares = 2;
  list.mpFlares = flares;
  SDrawState added = mfState(true, "0x1, 0x1", kLessEqual, 0);
  added.depthTest = false;
  struct { const char *what; int sunFlares; float yaw; size_t quads; } table[] = {
      {"facing the sun", 1, 52, 2},
      {"switched off", 0, 52, 0},
      {"facing away", 1, 232, 0},
  };
  for (auto &c : table) {
    SCOPED_TRACE(c.what);
    CV_r_SunFlares.mVarInt = c.sunFlares;
    gCurFlareList = &list;
    mViewAngles = SVector3(0, c.yaw, 0);
    size_t first = 0;
    std::vector<std::string> calls = mfFrameCalls(&first);
    std::vector<SDrawState> quads = mfPictureDraws(calls, first, 0x7);
    EXPECT_EQ(quads, std::vector<SDrawState>(c.quads, added));
    for (const SDrawState &q : quads)
      EXPECT_EQ(q.tex[0], 777u);
  }
}
