// The overdraw measurement through the Direct3D package on the stand-in's
// pixels: the sum of a known scene's pixel writes, the frame's picture
// untouched by it, the counting and read states on the device, the
// refusals, and the read's render target made again for a new size and let
// go with its device.
#include <sstream>

#include "CObject.h"
#include "ConsoleVars.h"
#include "D3DBatchSupport.h"
#include "RendItems.h"

namespace {

const uint8_t kRed[4] = {255, 0, 0, 255};
const uint8_t kBlue[4] = {0, 0, 128, 255};

std::vector<std::string> sWords(const std::string &call)
{
  std::vector<std::string> w;
  std::istringstream in(call);
  for (std::string s; in >> s;)
    w.push_back(s);
  return w;
}

class OverdrawD3D : public D3DBatchPixelTest
{
protected:
  // A depth buffer with 8 stencil bits.
  void mfBeforeOpen() override
  {
    mfSetVar("vid_ZDepth", "24");
    mfSetVar("vid_StencilDepth", "8");
  }
  void SetUp() override
  {
    for (SConsoleVar *v : kVars)
      mSaved.push_back(*v);
    D3DBatchPixelTest::SetUp();
    if (HasFatalFailure())
      return;
    ASSERT_EQ(mpR->mStencilBits, 8);
    mfSetVar("r_Shadows", "0");
  }
  void TearDown() override
  {
    mfClearScene();
    D3DBatchPixelTest::TearDown();
    for (size_t i = 0; i < mSaved.size(); i++)
      *kVars[i] = mSaved[i];
  }

  void mfClearScene()
  {
    for (CCObject *o : mObjects)
      delete[] reinterpret_cast<uint8_t *>(o);
    mObjects.clear();
    mEffects.clear();
    for (CTestGeometry *g : mElements)
      delete g;
    mElements.clear();
  }
  CTestGeometry *mfElement()
  {
    mElements.push_back(new CTestGeometry);
    return mElements.back();
  }
  // A frame object whose effector's client effect is the element.
  void mfObject(SEffector *ef, CTestGeometry *element)
  {
    CCObject *o = reinterpret_cast<CCObject *>(new uint8_t[sizeof(CCObject)]());
    o->mpEffector = ef;
    mObjects.push_back(o);
    mEffects.push_back(element);
  }
  // Opaque quads at distance 100 and 200 seen from the origin along +x
  // (fields of view 90 x 73.74: at distance d one unit is 32 / d pixels):
  // 32 x 24 pixels each, the farther one half hidden; with blend, an
  // additive quad at distance 50 over 25 x 18.75 units: 16 x 12 pixels.
  void mfScene(bool blend)
  {
    SEffector *ef = mfEffector("Test/Over", {RS_OPAQUE});
    CTestGeometry *g = mfElement();
    g->mfAddQuad(100, -50, -37.5f, 50, 37.5f, kRed);
    g->mfAddQuad(200, -200, -75, 0, 75, kRed);
    mfObject(ef, g);
    if (!blend)
      return;
    SEffector *add = mfEffector("Test/OverAdd", {RS_ADDITIVE});
    CTestGeometry *a = mfElement();
    a->mfAddQuad(50, 0, 0, 25, 18.75f, kBlue);
    mfObject(add, a);
  }
  // One frame of the objects through the whole frame cycle: its overdraw
  // sum and its picture.
  void mfDrawFrame()
  {
    std::vector<CCObject *> list(1, nullptr);
    for (size_t i = 0; i < mObjects.size(); i++) {
      mObjects[i]->mpEffector->mpClientEffect = mEffects[i];
      list.push_back(mObjects[i]);
    }
    SRenderFrame f;
    memset(&f, 0, sizeof f);
    f.mWidth = W;
    f.mHeight = H;
    f.mFovX = 90;
    f.mFovY = 73.7398f;
    f.mRdFlags = RDF_NOWORLDMODEL;
    f.mNumObjects = (int)list.size();
    f.mpObjects = list.data();
    ASSERT_EQ(mpR->mfLock(0, 0, 1, 1), 1);
    mpR->mfClearBuffers(3, 0, 0, 0, 1);
    mpR->mfRenderFrame(&f);
    mSum = mpR->mfGetOverdrawSum();
    mPixels = mfPixels();
    mpR->mfUnLock();
    for (CCObject *o : mObjects)
      o->mpEffector->mpClientEffect = nullptr;
  }

  static inline SConsoleVar *const kVars[] = {&CV_r_MeasureOverdraw, &CV_r_Shadows};
  std::vector<SConsoleVar> mSaved;
  std::vector<CCObject *> mObjects;
  std::vector<CTestGeometry *> mElements, mEffects;
  float mSum = -1;
  std::vector<uint8_t> mPixels;
};

// Every pixel write counts, hidden or not, as it does through the OpenGL
// package: 768 + 768 for the opaque pair, 192 more for the additive quad;
// the next frame counts again from 0.
TEST_F(OverdrawD3D, CountsEveryPixelWriteOfTheFrame)
{
  const struct
  {
    bool blend;
    float sum;
  } cases[] = {{false, 1536}, {true, 1728}};
  mfSetVar("r_MeasureOverdraw", "1");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.blend ? "with the additive quad" : "two opaque quads");
    mfScene(c.blend);
    for (int frame = 0; frame < 2; frame++) {
      ASSERT_NO_FATAL_FAILURE(mfDrawFrame());
      EXPECT_EQ(mSum, c.sum) << "frame " << frame;
    }
    mfClearScene();
  }
}

// The measurement leaves the picture as it is: every pixel the same as
// without it, the red quads (the farther one to the right), the additive
// blue over them, black around.
TEST_F(OverdrawD3D, ThePictureIsTheSameWithAndWithoutTheMeasurement)
{
  mfScene(true);
  mfSetVar("r_MeasureOverdraw", "0");
  ASSERT_NO_FATAL_FAILURE(mfDrawFrame());
  const std::vector<uint8_t> plain = mPixels;
  EXPECT_EQ(mSum, 0.0f);
  mfSetVar("r_MeasureOverdraw", "1");
  ASSERT_NO_FATAL_FAILURE(mfDrawFrame());
  EXPECT_EQ(mSum, 1728.0f);
  ASSERT_EQ(mPixels.size(), plain.size());
  int differing = 0;
  for (size_t i = 0; i < plain.size(); i++)
    differing += mPixels[i] != plain[i];
  EXPECT_EQ(differing, 0);
  const struct
  {
    int x, y, r, g, b;
  } at[] = {{32, 24, 255, 0, 0}, {20, 30, 255, 0, 0}, {62, 24, 255, 0, 0}, {2, 24, 0, 0, 0},
            {2, 2, 0, 0, 0},     {0, 0, 0, 0, 0}};
  for (const auto &p : at)
    EXPECT_TRUE(mfPixelIs(mPixels, p.x, p.y, p.r, p.g, p.b)) << p.x << "," << p.y << ": " << mfPixelText(mPixels, p.x, p.y);
  // The additive quad: 16 x 12 pixels of red plus blue.
  int blended = 0;
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++)
      blended += mfPixelIs(mPixels, x, y, 255, 0, 128);
  EXPECT_EQ(blended, 192);
}

// The frame start's counting states, and the frame end's read: a lockable
// target of the screen's size drawn with the same depth surface, cleared,
// then one quad per stencil bit (EQUAL to the bit under the bit's mask, no
// stencil writes, additive, no depth, no texture, no fog) adding the bit's
// value into the red channel; afterwards the back buffer and every state as
// they were.
TEST_F(OverdrawD3D, CountingAndReadStatesOnTheDevice)
{
  mfScene(false);
  mfSetVar("r_MeasureOverdraw", "1");
  KorD3DSetRecording(1);
  const KorD3DState before = *KorD3DGetState(mpR->mpDevice);
  KorD3DClearCalls();
  ASSERT_NO_FATAL_FAILURE(mfDrawFrame());
  DWORD rs[256];
  DWORD ts[8][32];
  memcpy(rs, before.renderStates, sizeof rs);
  memcpy(ts, before.stageStates, sizeof ts);
  DWORD atRead[256], stagesAtRead[8][32];
  int targets = 0, draws = 0, clears = 0;
  bool reading = false;
  for (int i = 0; i < KorD3DNumCalls(); i++) {
    const std::vector<std::string> w = sWords(KorD3DCall(i));
    if (w[0] == "SetRenderState")
      rs[std::stoi(w[1]) & 255] = (DWORD)std::stoul(w[2]);
    if (w[0] == "SetTextureStageState")
      ts[std::stoi(w[1]) & 7][std::stoi(w[2]) & 31] = (DWORD)std::stoul(w[3]);
    if (w[0] == "CreateRenderTarget") {
      EXPECT_EQ(w[1], "64");
      EXPECT_EQ(w[2], "48");
      EXPECT_EQ(w[4], "0") << "not multisampled";
      EXPECT_EQ(w[5], "1") << "lockable";
    }
    if (w[0] == "SetRenderTarget") {
      EXPECT_EQ(w[2], "p") << "the same depth surface";
      if (targets++ == 0) {
        memcpy(atRead, rs, sizeof atRead);
        memcpy(stagesAtRead, ts, sizeof stagesAtRead);
        // The frame start set the counting states.
        EXPECT_EQ(rs[D3DRS_STENCILENABLE], 1u);
        EXPECT_EQ(rs[D3DRS_STENCILFUNC], (DWORD)D3DCMP_ALWAYS);
        EXPECT_EQ(rs[D3DRS_STENCILREF], 0u);
        EXPECT_EQ(rs[D3DRS_STENCILMASK], 0xFFFFFFFFu);
        EXPECT_EQ(rs[D3DRS_STENCILWRITEMASK], 0xFFFFFFFFu);
        EXPECT_EQ(rs[D3DRS_STENCILFAIL], (DWORD)D3DSTENCILOP_KEEP);
        EXPECT_EQ(rs[D3DRS_STENCILZFAIL], (DWORD)D3DSTENCILOP_INCRSAT);
        EXPECT_EQ(rs[D3DRS_STENCILPASS], (DWORD)D3DSTENCILOP_INCRSAT);
      }
      reading = targets == 1;
      continue;
    }
    if (!reading)
      continue;
    if (w[0] == "Clear") {
      clears++;
      EXPECT_EQ(std::stoul(w[3]), (unsigned long)D3DCLEAR_TARGET);
      EXPECT_EQ(w[4], "0");
    }
    if (w[0] != "DrawPrimitiveUP")
      continue;
    const DWORD bit = 1u << draws;
    EXPECT_EQ(w[1], std::to_string(D3DPT_TRIANGLESTRIP));
    EXPECT_EQ(w[2], "2");
    EXPECT_EQ(rs[D3DRS_STENCILENABLE], 1u);
    EXPECT_EQ(rs[D3DRS_STENCILFUNC], (DWORD)D3DCMP_EQUAL);
    EXPECT_EQ(rs[D3DRS_STENCILREF], bit);
    EXPECT_EQ(rs[D3DRS_STENCILMASK], bit);
    EXPECT_EQ(rs[D3DRS_STENCILWRITEMASK], 0u);
    EXPECT_EQ(rs[D3DRS_ZENABLE], (DWORD)D3DZB_FALSE);
    EXPECT_EQ(rs[D3DRS_ZWRITEENABLE], 0u);
    EXPECT_EQ(rs[D3DRS_ALPHABLENDENABLE], 1u);
    EXPECT_EQ(rs[D3DRS_SRCBLEND], (DWORD)D3DBLEND_ONE);
    EXPECT_EQ(rs[D3DRS_DESTBLEND], (DWORD)D3DBLEND_ONE);
    EXPECT_EQ(rs[D3DRS_FOGENABLE], 0u);
    EXPECT_EQ(rs[D3DRS_ALPHATESTENABLE], 0u);
    EXPECT_EQ(ts[0][D3DTSS_COLOROP], (DWORD)D3DTOP_SELECTARG1);
    EXPECT_EQ(ts[0][D3DTSS_COLORARG1], (DWORD)D3DTA_DIFFUSE);
    EXPECT_EQ(ts[1][D3DTSS_COLOROP], (DWORD)D3DTOP_DISABLE);
    // Four screen vertices over the whole target, each in the bit's red.
    int bytes = 0;
    const uint8_t *data = (const uint8_t *)KorD3DCallData(i, &bytes);
    ASSERT_EQ(bytes, 4 * 20);
    for (int v = 0; v < 4; v++) {
      float p[4];
      DWORD colour;
      memcpy(p, data + v * 20, sizeof p);
      memcpy(&colour, data + v * 20 + 16, 4);
      EXPECT_EQ(p[0], v & 1 ? 63.5f : -0.5f);
      EXPECT_EQ(p[1], v & 2 ? 47.5f : -0.5f);
      EXPECT_EQ(p[3], 1.0f);
      EXPECT_EQ(colour, 0xFF000000u | bit << 16) << "bit " << draws;
    }
    draws++;
  }
  EXPECT_EQ(targets, 2) << "the read's target, then the back buffer";
  EXPECT_EQ(clears, 1);
  EXPECT_EQ(draws, 8);
  // After the read: the back buffer with the depth surface, the render and
  // stage states as they were before it.
  const KorD3DState &after = *KorD3DGetState(mpR->mpDevice);
  IDirect3DSurface8 *current = nullptr;
  ASSERT_EQ(D3D_OK, mpR->mpDevice->GetRenderTarget(&current));
  EXPECT_EQ(current, mpR->mpBackBuffer);
  current->Release();
  for (int s = 0; s < 256; s++)
    EXPECT_EQ(after.renderStates[s], atRead[s]) << "render state " << s;
  for (int st = 0; st < 2; st++)
    for (int t = 0; t < 32; t++)
      EXPECT_EQ(after.stageStates[st][t], stagesAtRead[st][t]) << "stage " << st << " state " << t;
  EXPECT_EQ(mSum, 1536.0f);
}

// Too few stencil bits, or stencil shadows on: the measurement is refused
// with its message, switched off through the host, and nothing counts.
TEST_F(OverdrawD3D, RefusalsSwitchTheMeasurementOff)
{
  const struct
  {
    int stencilBits, shadows;
    const char *message;
  } cases[] = {
      {0, 0, "not enough stencil bits to measure overdraw: 0\n"},
      {3, 0, "not enough stencil bits to measure overdraw: 3\n"},
      {3, 1, "not enough stencil bits to measure overdraw: 3\n"},
      {8, 1, "Stencil shadows and overdraw measurement are mutually exclusive\n"},
      {4, 0, nullptr},
  };
  mfScene(false);
  KorD3DSetRecording(1);
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.stencilBits) + " bits, shadows " + std::to_string(c.shadows));
    mpR->mStencilBits = c.stencilBits;
    mfSetVar("r_Shadows", c.shadows ? "1" : "0");
    mfSetVar("r_MeasureOverdraw", "1");
    host().mLog.mEntries.clear();
    KorD3DClearCalls();
    ASSERT_NO_FATAL_FAILURE(mfDrawFrame());
    std::vector<std::string> level3 = mfLogLevel(3);
    if (c.message) {
      EXPECT_EQ(std::count(level3.begin(), level3.end(), c.message), 1) << host().mLog.mfAll();
      EXPECT_EQ(mfVar("r_MeasureOverdraw"), 0);
      EXPECT_EQ(CV_r_MeasureOverdraw.mVarFlags & CVF_Modified, 0);
      EXPECT_EQ(KorD3DCountCalls("SetRenderTarget"), 0);
      EXPECT_EQ(mSum, 0.0f);
    } else {
      for (const auto &other : cases) {
        if (other.message) {
          EXPECT_EQ(std::count(level3.begin(), level3.end(), other.message), 0) << other.message;
        }
      }
      EXPECT_EQ(mfVar("r_MeasureOverdraw"), 1);
      // Four bits read: the counts of 1 and 2 need no more.
      EXPECT_GE(KorD3DCountCalls("DrawPrimitiveUP"), 4) << KorD3DNumCalls();
      EXPECT_EQ(mSum, 1536.0f);
    }
  }
  mpR->mStencilBits = 8;
}

// The read's target lives across frames, is made again when the screen's
// size changes, and goes before its device.
TEST_F(OverdrawD3D, ASizeChangeMakesTheTargetAgain)
{
  mfSetVar("r_MeasureOverdraw", "1");
  KorD3DSetRecording(1);
  const struct
  {
    int w, h;
    int made;
  } frames[] = {{64, 48, 1}, {64, 48, 0}, {32, 24, 1}, {32, 24, 0}, {64, 48, 1}};
  for (const auto &f : frames) {
    SCOPED_TRACE(std::to_string(f.w) + " x " + std::to_string(f.h));
    mpR->mScreenWidth = f.w;
    mpR->mScreenHeight = f.h;
    KorD3DClearCalls();
    ASSERT_EQ(mpR->mfLock(0, 0, 1, 1), 1);
    mpR->mfEndRenderFrame();
    mpR->mfUnLock();
    EXPECT_EQ(KorD3DCountCalls("CreateRenderTarget"), f.made);
    for (int i = 0; i < KorD3DNumCalls(); i++) {
      const std::vector<std::string> w = sWords(KorD3DCall(i));
      if (w[0] == "CreateRenderTarget") {
        EXPECT_EQ(w[1], std::to_string(f.w));
        EXPECT_EQ(w[2], std::to_string(f.h));
      }
    }
  }
  // The device's release finds no surface of the package left alive.
  mpR->mfUnSetRes();
  KorD3DLive live;
  KorD3DGetLive(&live);
  EXPECT_EQ(live.devices, 0);
  EXPECT_EQ(live.surfaces, 0);
}

} // namespace
