// The frame's switches on both sides, on the opened package: a frame not
// drawn at all, the halo fans of the dynamic lights, the specular table, the
// refresh of the dynamic light styles and the stencil in the frame's clear.
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "D3DBatchSupport.h"
#include "ConsoleVars.h"
#include "D3DConsoleVars.h"
#include "Light.h"
#include "RendElement.h"
#include "TexPic.h"
#include "TexturesD3D.h"
#include "View.h"
#include "World.h"
#include "WorldWalk.h"

namespace {

// A frame of the no-world kind over the whole window, looking along the
// default axes.
SRenderFrame sSwitchFrame(int width, int height)
{
  SRenderFrame f;
  memset(&f, 0, sizeof f);
  f.mWidth = width;
  f.mHeight = height;
  f.mFovX = 90;
  f.mFovY = 73.739795f;
  f.mRdFlags = RDF_NOWORLDMODEL;
  return f;
}

// One device call of the journal, split at its spaces.
std::vector<std::string> sCallWords(const std::string &call)
{
  std::vector<std::string> w;
  std::istringstream in(call);
  for (std::string s; in >> s;)
    w.push_back(s);
  return w;
}

class FrameSwitchesD3DTest : public D3DBatchTest
{
protected:
  void SetUp() override
  {
    D3DBatchTest::SetUp();
    for (SConsoleVar *v : kVars)
      mSaved.push_back(*v);
    mSavedFrame = gRenderFrame;
    KorD3DSetRecording(1);
  }
  void TearDown() override
  {
    for (size_t i = 0; i < mSaved.size(); i++)
      *kVars[i] = mSaved[i];
    gRenderFrame = mSavedFrame;
    D3DBatchTest::TearDown();
  }
  static void mfSet(SConsoleVar &v, float value, bool modified)
  {
    v.mVarFloat = value;
    v.mVarInt = (int)value;
    if (modified)
      v.mVarFlags |= CVF_Modified;
    else
      v.mVarFlags &= ~CVF_Modified;
  }

  static inline SConsoleVar *const kVars[] = {&CV_r_DrawWorld,   &CV_r_SmoothDlights, &CV_r_Shininess,
                                              &CV_r_NoLightStyles, &CV_r_NoLightStylesFlare, &CV_r_MeasureOverdraw,
                                              &CV_r_Shadows,     &CV_r_SkyFlat};
  std::vector<SConsoleVar> mSaved;
  SRenderFrame mSavedFrame;
};

// r_DrawWorld 0: the frame draws nothing, writes nothing back into the
// host's record and leaves the walk's frame number where it was.
TEST_F(FrameSwitchesD3DTest, DrawWorldOffDoesNothingAtAll)
{
  for (int on : {1, 0}) {
    SCOPED_TRACE(on ? "r_DrawWorld 1" : "r_DrawWorld 0");
    mfSet(CV_r_DrawWorld, (float)on, false);
    ASSERT_EQ(mpR->mfLock(0, 0, 0, 0), 1);
    SRenderFrame frame = sSwitchFrame(W, H);
    frame.mVisFrame = -7;
    frame.mRdFlags = RDF_NOWORLDMODEL | 0x4000;
    const int frameID = gFrameID;
    KorD3DClearCalls();
    mpR->mfRenderFrame(&frame);
    if (on) {
      EXPECT_GT(KorD3DCountCalls("SetViewport"), 0);
      EXPECT_GT(KorD3DCountCalls("SetTransform"), 0);
      EXPECT_EQ(frame.mVisFrame, gVisFrame);
      EXPECT_EQ(frameID + 1, gFrameID);
    } else {
      EXPECT_EQ(KorD3DNumCalls(), 0) << (KorD3DNumCalls() ? KorD3DCall(0) : "");
      EXPECT_EQ(frame.mVisFrame, -7);
      EXPECT_EQ(frame.mRdFlags, RDF_NOWORLDMODEL | 0x4000);
      EXPECT_EQ(frameID, gFrameID);
    }
    mpR->mfUnLock();
  }
}

// r_SmoothDlights: after the view's items, one fan of 16 triangles per
// dynamic light that is not the walk's detail light, drawn additive (one
// plus one, depth tested, not written) with the white texture, the opaque
// word again after them. Off: no fan, no additive state.
TEST_F(FrameSwitchesD3DTest, SmoothDlightsDrawsOneFanPerVisibleLight)
{
  SDynLight lights[3];
  memset(lights, 0, sizeof lights);
  lights[0].mOrigin = SVector3(100, 20, -30);
  lights[0].mColor = SVector3(1, 0, 0);
  lights[0].mRadius = 200;
  lights[1] = lights[0];
  lights[1].mDLFlags = DLF_DETAIL;
  lights[2].mOrigin = SVector3(50, -10, 5);
  lights[2].mColor = SVector3(0, 1, 0);
  lights[2].mRadius = 40;
  // The colours as ARGB with the top byte 0: red, green.
  const DWORD colours[2] = {0x00FF0000u, 0x0000FF00u};
  const SDynLight *drawn[2] = {&lights[0], &lights[2]};
  // The data folder has no pictures: a white texture of the test's own.
  std::vector<uint8_t> texels(2 * 2 * 4, 0xFF);
  struct SRestore
  {
    CRender3DD3D *mpR;
    STexPic *mpWhite = mpR->mpWhiteTexture;
    ~SRestore() { mpR->mpWhiteTexture = mpWhite; }
  } restore{mpR};
  mpR->mpWhiteTexture = D3D_CreateTexture("Test/halo_white", 2, 2, FT_NOMIPS, texels.data(), 0);
  ASSERT_NE(mpR->mpWhiteTexture, nullptr);
  ASSERT_GT(mpR->mpWhiteTexture->mAPIName, 0);
  for (int on : {1, 0}) {
    SCOPED_TRACE(on ? "r_SmoothDlights 1" : "r_SmoothDlights 0");
    mfSet(CV_r_SmoothDlights, (float)on, false);
    ASSERT_EQ(mpR->mfLock(0, 0, 0, 0), 1);
    SRenderFrame frame = sSwitchFrame(W, H);
    frame.mpDLights = lights;
    frame.mNumDLights = 3;
    mpR->mfBindTexture(0, 0); // stage 0 empty: the halos bind their own
    DWORD rs[256];
    memcpy(rs, KorD3DGetState(mpR->mpDevice)->renderStates, sizeof rs);
    KorD3DClearCalls();
    mpR->mfRenderFrame(&frame);
    // The render states at each fan and at the 2D viewport after the last.
    int fans = 0, additive = 0;
    std::string texture, shader;
    DWORD after[256];
    bool afterTaken = false;
    for (int i = 0; i < KorD3DNumCalls(); i++) {
      std::vector<std::string> w = sCallWords(KorD3DCall(i));
      if (w[0] == "SetRenderState" && w.size() == 3)
        rs[std::stoi(w[1]) & 255] = (DWORD)std::stoul(w[2]);
      if (w[0] == "SetTexture" && w.size() == 3 && w[1] == "0")
        texture = w[2];
      if (w[0] == "SetVertexShader" && w.size() == 2)
        shader = w[1];
      if (rs[D3DRS_ALPHABLENDENABLE] == 1 && rs[D3DRS_SRCBLEND] == D3DBLEND_ONE && rs[D3DRS_DESTBLEND] == D3DBLEND_ONE)
        additive++;
      if (w[0] == "SetViewport" && fans == 2 && !afterTaken) {
        memcpy(after, rs, sizeof after);
        afterTaken = true;
      }
      if (w[0] != "DrawPrimitiveUP" || w[1] != std::to_string(D3DPT_TRIANGLEFAN))
        continue;
      ASSERT_LT(fans, 2) << "a fan for the detail light";
      EXPECT_EQ(w[2], "16");
      EXPECT_EQ(w[4], "24");
      EXPECT_EQ(shader, std::to_string(0x142));
      EXPECT_EQ(rs[D3DRS_ALPHABLENDENABLE], 1u);
      EXPECT_EQ(rs[D3DRS_SRCBLEND], (DWORD)D3DBLEND_ONE);
      EXPECT_EQ(rs[D3DRS_DESTBLEND], (DWORD)D3DBLEND_ONE);
      EXPECT_EQ(rs[D3DRS_ZWRITEENABLE], 0u);
      EXPECT_EQ(rs[D3DRS_ZENABLE], 1u);
      EXPECT_EQ(texture, "p"); // the white texture, not none
      int bytes = 0;
      const uint8_t *data = (const uint8_t *)KorD3DCallData(i, &bytes);
      ASSERT_EQ(bytes, 18 * 24);
      // Centre: the light pulled 0.35 of its radius towards the viewer, in
      // the light's colour; the rim black, the first rim vertex at the
      // radius against the view's second axis.
      const SDynLight &l = *drawn[fans];
      const float r = l.mRadius * 0.35f;
      const SVector3 centre = l.mOrigin - gCurView.mForward * r, rim = l.mOrigin - gCurView.mLeft * r;
      float p[3];
      DWORD c;
      memcpy(p, data, sizeof p);
      memcpy(&c, data + 12, 4);
      EXPECT_NEAR(p[0], centre.x, 1e-3);
      EXPECT_NEAR(p[1], centre.y, 1e-3);
      EXPECT_NEAR(p[2], centre.z, 1e-3);
      EXPECT_EQ(c, colours[fans]);
      memcpy(p, data + 24, sizeof p);
      memcpy(&c, data + 24 + 12, 4);
      EXPECT_NEAR(p[0], rim.x, 1e-3);
      EXPECT_NEAR(p[1], rim.y, 1e-3);
      EXPECT_NEAR(p[2], rim.z, 1e-3);
      EXPECT_EQ(c, 0u);
      fans++;
    }
    if (on) {
      EXPECT_EQ(fans, 2);
      ASSERT_TRUE(afterTaken);
      // The opaque word after the fans: no blend, depth written.
      EXPECT_EQ(after[D3DRS_ALPHABLENDENABLE], 0u);
      EXPECT_EQ(after[D3DRS_ZWRITEENABLE], 1u);
    } else {
      EXPECT_EQ(fans, 0);
      EXPECT_EQ(additive, 0);
    }
    mpR->mfUnLock();
  }
}

// r_Shininess: the frame begin after a change builds the specular table the
// evaluation reads, entry i = (i / 16384) to the power; without a change the
// table stays as it is.
TEST_F(FrameSwitchesD3DTest, ShininessChangeRebuildsTheSpecularTable)
{
  struct Case
  {
    float power;
    bool modified;
    float at4096, at8192, at12288; // entries for 1/4, 1/2, 3/4
  } cases[] = {
    {2, true, 0.0625f, 0.25f, 0.5625f},
    {3, false, 0.0625f, 0.25f, 0.5625f}, // no change marked: the squares stay
    {0.5f, true, 0.5f, 0.70710678f, 0.8660254f},
    {3, true, 0.015625f, 0.125f, 0.421875f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.power) + (c.modified ? " changed" : " unchanged"));
    mfSet(CV_r_Shininess, c.power, c.modified);
    ASSERT_EQ(mpR->mfLock(0, 0, 0, 0), 1);
    EXPECT_FALSE(CV_r_Shininess.mVarFlags & CVF_Modified);
    EXPECT_NEAR(gShininessTable[4096], c.at4096, 1e-6);
    EXPECT_NEAR(gShininessTable[8192], c.at8192, 1e-6);
    EXPECT_NEAR(gShininessTable[12288], c.at12288, 1e-6);
    EXPECT_EQ(gShininessTable[0], 0.0f);
    mpR->mfUnLock();
  }
}

// The uploader's rebuilds, with the colours of every record chained.
class CStyleRebuilds : public CLight
{
public:
  std::vector<std::pair<int, std::vector<float>>> mUpdates;
  void mfUploadBlock(const uint8_t *) override {}
  int mfBeginUpload(CModelBsp *) override { return 0; }
  void mfEndUpload() override {}
  int mfUpdateStyles(STexPic *t) override
  {
    std::vector<float> colours;
    for (SWorldSurface *s = gLightStyleChains[t->mLightmapNum]; s; s = s->mpNextStyled)
      for (int i = 0; i < s->mNumStyles; i++)
        colours.insert(colours.end(), s->mpStyles[i].mCachedColor, s->mpStyles[i].mCachedColor + 3);
    mUpdates.push_back({t->mLightmapNum, colours});
    return 1;
  }
};

// r_NoLightStylesFlare changed: the lightmaps with dynamic styles (128 and
// up) are rebuilt with those styles black when it went on, with the current
// colours when it went off; the static styles are left. Unchanged, or in a
// frame without a world, nothing is rebuilt (and the change waits).
TEST_F(FrameSwitchesD3DTest, NoLightStylesFlareRefreshesTheDynamicStyles)
{
  float table[256 * 4] = {};
  table[4 * 5] = 1, table[4 * 5 + 1] = 0.5f; // static style 5: (1, 0.5, 0)
  table[4 * 130 + 2] = 0.25f;                // dynamic style 130: (0, 0, 0.25)
  STexPic lightmap{};
  lightmap.mLightmapNum = 2;
  SSurfLightStyle styles[2] = {};
  styles[0].mStyle = 5;
  styles[1].mStyle = 130;
  CREBase face;
  face.mType = ERE_BspFace;
  CModelBsp world;
  world.mSurfaces.Grow(1);
  memset((void *)world.mSurfaces.mpData, 0, sizeof(SWorldSurface));
  world.mNumSurfaces = 1;
  world.mSurfaces[0].mLightmap = 2;
  world.mSurfaces[0].mpStyles = styles;
  world.mSurfaces[0].mNumStyles = 2;
  world.mSurfaces[0].mpElement = &face;
  CStyleRebuilds uploader;
  // Put back on every way out, a failed assertion too.
  struct SRestore
  {
    CModelBsp *mpWorld = gpWorld;
    CLight *mpUploader = gLightUploader;
    STexPic *mpLightmap = gLightmaps[2];
    ~SRestore()
    {
      gfClearLightStyleChains();
      gpWorld = mpWorld;
      gLightUploader = mpUploader;
      gLightmaps[2] = mpLightmap;
    }
  } restore;
  gpWorld = &world;
  gLightUploader = &uploader;
  gLightmaps[2] = &lightmap;

  struct Case
  {
    const char *name;
    int on;
    bool modified;
    int rdFlags;
    std::vector<float> colours; // empty: no rebuild
  } cases[] = {
    {"switched on", 1, true, 0, {9, 9, 9, 0, 0, 0}},
    {"switched off", 0, true, 0, {9, 9, 9, 0, 0, 0.25f}},
    {"on, unchanged", 1, false, 0, {}},
    {"off, unchanged", 0, false, 0, {}},
    {"switched on in a frame without a world", 1, true, RDF_NOWORLDMODEL, {}},
  };
  mfSet(CV_r_NoLightStyles, 0, false);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (SSurfLightStyle &s : styles)
      s.mCachedColor[0] = s.mCachedColor[1] = s.mCachedColor[2] = 9;
    uploader.mUpdates.clear();
    memset(&gRenderFrame, 0, sizeof gRenderFrame);
    gRenderFrame.mpLightStyles = table;
    gRenderFrame.mRdFlags = c.rdFlags;
    mfSet(CV_r_NoLightStylesFlare, (float)c.on, c.modified);
    ASSERT_EQ(mpR->mfLock(0, 0, 0, 0), 1);
    if (c.colours.empty()) {
      EXPECT_TRUE(uploader.mUpdates.empty());
    } else {
      ASSERT_EQ(uploader.mUpdates.size(), 1u);
      EXPECT_EQ(uploader.mUpdates[0].first, 2);
      EXPECT_EQ(uploader.mUpdates[0].second, c.colours);
    }
    // A change is taken only where it is applied.
    EXPECT_EQ((CV_r_NoLightStylesFlare.mVarFlags & CVF_Modified) != 0, c.modified && c.rdFlags);
    mpR->mfUnLock();
  }
}

// r_MeasureOverdraw: the frame's one clear takes the stencil too (it holds
// the counts) when the device has one; off, and without shadows, it does not.
TEST_F(FrameSwitchesD3DTest, MeasureOverdrawClearsTheStencil)
{
  struct Case
  {
    int overdraw, stencilBits;
    DWORD flags;
  } cases[] = {
    {0, 8, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER},
    {1, 8, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL},
    // A device without a stencil refuses to clear one.
    {1, 0, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER},
  };
  mfSet(CV_r_Shadows, 0, false);
  mfSet(CV_r_SkyFlat, 1, false);
  const int savedBits = mpR->mStencilBits;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.overdraw) + " with " + std::to_string(c.stencilBits) + " stencil bits");
    mfSet(CV_r_MeasureOverdraw, (float)c.overdraw, false);
    mpR->mStencilBits = c.stencilBits;
    memset(&gRenderFrame, 0, sizeof gRenderFrame);
    mpR->mbViewCleared = 0;
    KorD3DClearCalls();
    mpR->mfPrepareView(1);
    ASSERT_EQ(KorD3DCountCalls("Clear"), 1);
    for (const std::string &call : mfJournal())
      if (call.rfind("Clear ", 0) == 0) {
        std::vector<std::string> w = sCallWords(call);
        EXPECT_EQ(std::stoul(w[3]), c.flags) << call;
      }
  }
  mpR->mStencilBits = savedBits;
}

} // namespace
