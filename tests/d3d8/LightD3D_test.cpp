// The Direct3D lightmap uploader: the lightmap table from level blocks, the
// stage set-up around the uploads, and light styles drawn into the styled
// copy through a render target, read back texel by texel.
#include <cstdio>

#include "D3D2DSupport.h"
#include "Effector.h"
#include "Frame.h"
#include "LightD3D.h"
#include "Sky.h"
#include "World.h"

namespace {

// A block of 128 x 128 texels of one colour (R, G, B), opaque.
TBytes sBlock(int r, int g, int b)
{
  TBytes t(128 * 128 * 4);
  for (int i = 0; i < 128 * 128; i++)
    gfPutTexel(t, i, r, g, b);
  return t;
}

// The style block: two 16 x 16 pieces side by side, (100, 50, 20) and
// (10, 200, 30), black elsewhere.
TBytes sPieces()
{
  TBytes pieces = sBlock(0, 0, 0);
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 32; x++) {
      if (x < 16)
        gfPutTexel(pieces, y * 128 + x, 100, 50, 20);
      else
        gfPutTexel(pieces, y * 128 + x, 10, 200, 30);
    }
  return pieces;
}

class D3DLightTest : public D3D2DTest
{
protected:
  void SetUp() override
  {
    D3D2DTest::SetUp();
    gfClearLightStyleChains();
  }
  void TearDown() override
  {
    gfClearLightStyleChains();
    for (STexPic *&t : gLightmaps)
      t = nullptr;
    gNumLightmaps = 0;
    D3D2DTest::TearDown();
  }
  // The styled copy's texel (R, G, B), copied out of the render target.
  TRGB mfStyled(STexPic *lightmap, int x, int y)
  {
    IDirect3DTexture8 *target = gfTexD3D(lightmap)->mpD3DTexBump;
    IDirect3DSurface8 *level = nullptr;
    if (!target || FAILED(target->GetSurfaceLevel(0, &level)))
      return {-1, -1, -1};
    std::vector<int> c = mfSurfaceRGB(level, x, y);
    level->Release();
    return {c[0], c[1], c[2]};
  }
  CLightD3D mLight;
};

TEST_F(D3DLightTest, UploadsFillTheTableBetweenTheStageSetUps)
{
  gFrameCounter = 57;
  gSunGlareFrame = 12;
  gNumLightmaps = 9;
  KorD3DSetRecording(1);
  mLight.mfBeginUpload(nullptr);
  const KorD3DState *s = KorD3DGetState(mpR->mpDevice);
  // A two-stage device uploads on stage 1, which passes its alpha through.
  EXPECT_EQ(mpR->mCurStage, 1);
  EXPECT_EQ(s->stageStates[0][D3DTSS_COLOROP], (DWORD)D3DTOP_MODULATE);
  EXPECT_EQ(s->stageStates[1][D3DTSS_COLOROP], (DWORD)D3DTOP_MODULATE);
  EXPECT_EQ(s->stageStates[1][D3DTSS_ALPHAOP], (DWORD)D3DTOP_SELECTARG2);
  // The level counts its frames afresh; the sun glare's stamp goes with them.
  EXPECT_EQ(gFrameCounter, 1);
  EXPECT_EQ(gFrameID, 1);
  EXPECT_EQ(gSunGlareFrame, -1);
  EXPECT_EQ(gNumLightmaps, 0);

  const TBytes a = sBlock(10, 20, 30), b = sBlock(200, 100, 50);
  mLight.mfUploadBlock(a.data());
  mLight.mfUploadBlock(b.data());
  ASSERT_EQ(gNumLightmaps, 2);
  for (int i = 0; i < 2; i++) {
    SCOPED_TRACE(i);
    STexPicD3D *pic = gfTexD3D(gLightmaps[i]);
    ASSERT_TRUE(pic);
    EXPECT_EQ(std::string(pic->mBaseName), "$lightmap" + std::to_string(i));
    EXPECT_EQ(pic->mLightmapNum, i);
    EXPECT_EQ(pic->mTexWidth, 128);
    EXPECT_EQ(pic->mLevels32.Num(), 1);
    const TBytes &block = i ? b : a;
    EXPECT_EQ(TBytes((*pic->mLevels32(0))->mfBytes(), (*pic->mLevels32(0))->mfBytes() + block.size()), block);
  }
  mLight.mfEndUpload();
  EXPECT_EQ(mpR->mCurStage, 0);
  EXPECT_EQ(s->stageStates[0][D3DTSS_COLOROP], (DWORD)D3DTOP_MODULATE);
  EXPECT_EQ(s->stageStates[1][D3DTSS_COLOROP], (DWORD)D3DTOP_DISABLE);
  EXPECT_EQ(s->stageStates[1][D3DTSS_ALPHAOP], (DWORD)D3DTOP_DISABLE);
}

TEST_F(D3DLightTest, TheFullTableIsReportedAndRefusesMore)
{
  mLight.mfBeginUpload(nullptr);
  const TBytes a = sBlock(1, 2, 3);
  ASSERT_EQ(MAX_LIGHTSURFS, 512);
  // The 511th is taken quietly, the 512th fills the table and says so.
  gNumLightmaps = 510;
  mLight.mfUploadBlock(a.data());
  EXPECT_EQ(gNumLightmaps, 511);
  ASSERT_TRUE(gLightmaps[510]);
  EXPECT_STREQ(gLightmaps[510]->mBaseName, "$lightmap510");
  EXPECT_EQ(host().mLog.mfCount(CHostLog::LK_Error), 0);
  mLight.mfUploadBlock(a.data());
  EXPECT_EQ(gNumLightmaps, MAX_LIGHTSURFS);
  ASSERT_TRUE(gLightmaps[MAX_LIGHTSURFS - 1]);
  EXPECT_STREQ(gLightmaps[MAX_LIGHTSURFS - 1]->mBaseName, "$lightmap511");
  EXPECT_EQ(host().mLog.mfCount(CHostLog::LK_Error), 1);
  EXPECT_TRUE(mfErrorHas("CLightD3D::mfUploadBlock() - MAX_LIGHTSURFS exceeded\n"));
  const int slots = gNumTexPics;
  mLight.mfUploadBlock(a.data());
  EXPECT_EQ(gNumLightmaps, MAX_LIGHTSURFS);
  EXPECT_EQ(gNumTexPics, slots);
  EXPECT_EQ(host().mLog.mfCount(CHostLog::LK_Error), 2);
  mLight.mfEndUpload();
}

// The frame's style refresh runs before the frame's scene begins (the
// device refuses draws outside a scene): the update opens a scene of its
// own for its draws and closes it, so the styled copy holds the plain
// lightmap with its piece and the frame's own scene can still begin. Inside
// the frame's scene it opens none.
TEST_F(D3DLightTest, AnUpdateOutsideTheFrameDrawsInASceneOfItsOwn)
{
  mLight.mfBeginUpload(nullptr);
  const TBytes plain = sBlock(40, 60, 80);
  TBytes pieces = sBlock(0, 0, 0);
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++)
      gfPutTexel(pieces, y * 128 + x, 100, 50, 20);
  mLight.mfUploadBlock(plain.data());
  mLight.mfUploadBlock(pieces.data());
  mLight.mfEndUpload();
  STexPic *lm = gLightmaps[0], *block = gLightmaps[1];
  ASSERT_TRUE(lm && block);
  SSurfLightStyle rec = {1, {1.0f, 1.0f, 1.0f}, 8, 8, 16, 16, nullptr, 0, block, 0, 0};
  SWorldSurface surface = {};
  surface.mLightmap = 0;
  surface.mNumStyles = 1;
  surface.mpStyles = &rec;
  const KorD3DState *s = KorD3DGetState(mpR->mpDevice);

  // Between frames, as the next frame's refresh finds the device.
  ASSERT_EQ(mpR->mfUnLock(), 1);
  ASSERT_EQ(s->inScene, 0);
  KorD3DSetRecording(1);
  gLightStyleChains[0] = &surface;
  ASSERT_EQ(mLight.mfUpdateStyles(lm), 1);
  EXPECT_EQ(s->inScene, 0);
  std::vector<std::string> calls = mfJournal();
  auto at = [&](const char *name) {
    for (size_t i = 0; i < calls.size(); i++)
      if (calls[i].compare(0, strlen(name), name) == 0)
        return (int)i;
    return -1;
  };
  ASSERT_GE(at("BeginScene"), 0);
  EXPECT_LT(at("BeginScene"), at("DrawPrimitiveUP"));
  ASSERT_GE(at("EndScene"), 0);
  // The last draw comes before the scene's end.
  int lastDraw = -1;
  for (size_t i = 0; i < calls.size(); i++)
    if (calls[i].compare(0, 15, "DrawPrimitiveUP") == 0)
      lastDraw = (int)i;
  EXPECT_LT(lastDraw, at("EndScene"));
  EXPECT_RGB_NEAR((TRGB{140, 110, 100}), mfStyled(lm, 15, 15));
  EXPECT_RGB_NEAR((TRGB{40, 60, 80}), mfStyled(lm, 100, 100));
  // The frame goes on as usual.
  EXPECT_EQ(mpR->mfLock(0, 0, 0, 0), 1);
  EXPECT_EQ(s->inScene, 1);

  // Inside the frame's scene: no scene of its own, and the scene stays open.
  KorD3DClearCalls();
  rec.mCachedColor[1] = 0;
  gLightStyleChains[0] = &surface;
  ASSERT_EQ(mLight.mfUpdateStyles(lm), 1);
  EXPECT_EQ(KorD3DCountCalls("BeginScene"), 0);
  EXPECT_EQ(KorD3DCountCalls("EndScene"), 0);
  EXPECT_EQ(s->inScene, 1);
  EXPECT_RGB_NEAR((TRGB{140, 60, 100}), mfStyled(lm, 15, 15));
  gLightStyleChains[0] = nullptr;
}

TEST_F(D3DLightTest, StylesAddTheirPiecesInTheirColours)
{
  mLight.mfBeginUpload(nullptr);
  const TBytes plain = sBlock(40, 60, 80), pieces = sPieces();
  mLight.mfUploadBlock(plain.data());
  mLight.mfUploadBlock(pieces.data());
  mLight.mfEndUpload();
  STexPic *lm = gLightmaps[0], *block = gLightmaps[1];
  ASSERT_TRUE(lm && block);

  SSurfLightStyle recs[3] = {};
  recs[0] = {1, {0.5f, 1.0f, 0.25f}, 8, 8, 16, 16, nullptr, 0, block, 0, 0};
  recs[1] = {2, {1.0f, 0.5f, 0.0f}, 24, 8, 8, 8, nullptr, 0, block, 16, 0};
  recs[2] = {3, {0, 0, 0}, 40, 40, 8, 8, nullptr, 0, block, 0, 0};
  SWorldSurface surface = {};
  surface.mLightmap = 0;
  surface.mNumStyles = 3;
  surface.mpStyles = recs;
  gLightStyleChains[0] = &surface;
  FILE *log = tmpfile();
  ASSERT_TRUE(log);
  mpR->mLogFile = log;
  D3DMATRIX view = {};
  view.m[0][0] = 2, view.m[1][1] = 3, view.m[2][2] = 4, view.m[3][3] = 1;
  mpR->mpDevice->SetTransform(D3DTS_VIEW, &view);
  D3DVIEWPORT8 slice = {0, 0, 64, 48, 0, 0.5f};
  mpR->mpDevice->SetViewport(&slice);
  mpR->mViewport = slice;

  ASSERT_EQ(mLight.mfUpdateStyles(lm), 1);
  mpR->mLogFile = nullptr;
  ASSERT_TRUE(gfTexD3D(lm)->mpD3DTexBump);
  // Plain + piece x colour; the colours packed as bytes: 0.5 -> 127,
  // 0.25 -> 63, so 100 x 127 / 255 = 49.8, 20 x 63 / 255 = 4.9,
  // 200 x 127 / 255 = 99.6.
  EXPECT_RGB_NEAR((TRGB{90, 110, 85}), mfStyled(lm, 15, 15));
  EXPECT_RGB_NEAR((TRGB{50, 160, 80}), mfStyled(lm, 27, 11));
  // A black record, the rest of the surface's box and the rest of the map
  // stay plain.
  EXPECT_RGB_NEAR((TRGB{40, 60, 80}), mfStyled(lm, 44, 44));
  EXPECT_RGB_NEAR((TRGB{40, 60, 80}), mfStyled(lm, 28, 20));
  EXPECT_RGB_NEAR((TRGB{40, 60, 80}), mfStyled(lm, 100, 100));
  // One line for the surface: its 3 records, lightmap 0, box 8..48 square.
  rewind(log);
  char line[128] = {};
  std::string text;
  while (fgets(line, sizeof line, log))
    text += line;
  fclose(log);
  EXPECT_NE(text.find("Update 3 LightStyles for 0 LM (40 x 40)"), std::string::npos) << text;

  // The device is as the batch left it: back buffer and depth, the view's
  // viewport slice and transforms.
  IDirect3DSurface8 *current = nullptr;
  mpR->mpDevice->GetRenderTarget(&current);
  EXPECT_EQ(current, mpR->mpBackBuffer);
  current->Release();
  const KorD3DState *s = KorD3DGetState(mpR->mpDevice);
  EXPECT_EQ(s->viewport.MaxZ, 0.5f);
  EXPECT_EQ(s->view.m[1][1], 3.0f);
  EXPECT_EQ(mpR->mCurStage, 0);

  // A layer bind shows the styled copy, a plain bind the lightmap itself.
  mpR->mfBindTexture(lm->mAPIName, TBF_LAYER);
  EXPECT_EQ(s->textures[0], (IDirect3DBaseTexture8 *)gfTexD3D(lm)->mpD3DTexBump);
  mpR->mfBindTexture(lm->mAPIName, 0);
  EXPECT_EQ(s->textures[0], (IDirect3DBaseTexture8 *)gfTexD3D(lm)->mpD3DTex32);

  // A later update copies only the surface's box from the plain lightmap:
  // the plain map changes, the first record goes black.
  TBytes red = sBlock(200, 0, 0);
  ASSERT_EQ(D3D_UpdateTextureLevels(lm, red.data(), 0, 0, 0), 1);
  recs[0].mCachedColor[0] = recs[0].mCachedColor[1] = recs[0].mCachedColor[2] = 0;
  gLightStyleChains[0] = &surface;
  ASSERT_EQ(mLight.mfUpdateStyles(lm), 1);
  EXPECT_RGB_NEAR((TRGB{200, 0, 0}), mfStyled(lm, 15, 15));
  EXPECT_RGB_NEAR((TRGB{210, 100, 0}), mfStyled(lm, 27, 11));
  EXPECT_RGB_NEAR((TRGB{200, 0, 0}), mfStyled(lm, 44, 44));
  EXPECT_RGB_NEAR((TRGB{40, 60, 80}), mfStyled(lm, 100, 100));
  EXPECT_RGB_NEAR((TRGB{40, 60, 80}), mfStyled(lm, 4, 4));

  // The device's release (the flush of its textures) drops the styled copy;
  // the next update makes a new one from the whole plain lightmap.
  mpR->mfFlush();
  EXPECT_EQ(gfTexD3D(lm)->mpD3DTexBump, nullptr);
  gLightStyleChains[0] = &surface;
  ASSERT_EQ(mLight.mfUpdateStyles(lm), 1);
  EXPECT_RGB_NEAR((TRGB{200, 0, 0}), mfStyled(lm, 100, 100));
  EXPECT_RGB_NEAR((TRGB{210, 100, 0}), mfStyled(lm, 27, 11));
  gLightStyleChains[0] = nullptr;
}

// A later update inside the frame, with the view's projection on the
// device, after another lightmap's styled copy was drawn: the partial redraw
// changes the surface's box only; the rest of the copy keeps its own
// lightmap's texels, never the other copy's.
TEST_F(D3DLightTest, AMidFrameUpdateKeepsTheRestOfItsOwnCopy)
{
  mLight.mfBeginUpload(nullptr);
  const TBytes plainA = sBlock(40, 60, 80), plainB = sBlock(200, 0, 0), pieces = sPieces();
  mLight.mfUploadBlock(plainA.data());
  mLight.mfUploadBlock(plainB.data());
  mLight.mfUploadBlock(pieces.data());
  mLight.mfEndUpload();
  STexPic *a = gLightmaps[0], *b = gLightmaps[1], *block = gLightmaps[2];
  ASSERT_TRUE(a && b && block);
  SSurfLightStyle recA = {1, {1.0f, 1.0f, 1.0f}, 8, 8, 16, 16, nullptr, 0, block, 0, 0};
  SSurfLightStyle recB = {2, {1.0f, 1.0f, 1.0f}, 64, 64, 16, 16, nullptr, 0, block, 16, 0};
  SWorldSurface surfA = {}, surfB = {};
  surfA.mLightmap = 0, surfA.mNumStyles = 1, surfA.mpStyles = &recA;
  surfB.mLightmap = 1, surfB.mNumStyles = 1, surfB.mpStyles = &recB;
  // A frame of its own: the fixture's scene ends first.
  ASSERT_EQ(mpR->mfUnLock(), 1);
  ASSERT_EQ(mpR->mfLock(0, 0, 0, 0), 1);
  // The view's projection (near 2, far 4096), as the item walk leaves it.
  D3DMATRIX proj = {};
  proj.m[0][0] = proj.m[1][1] = 1;
  proj.m[2][2] = -(4096.0f + 2) / (4096 - 2);
  proj.m[2][3] = -1;
  proj.m[3][2] = -2 * 4096.0f * 2 / (4096 - 2);
  mpR->mpDevice->SetTransform(D3DTS_PROJECTION, &proj);

  gLightStyleChains[0] = &surfA;
  ASSERT_EQ(mLight.mfUpdateStyles(a), 1);
  gLightStyleChains[1] = &surfB;
  ASSERT_EQ(mLight.mfUpdateStyles(b), 1);
  // 40 + 100, 60 + 50, 80 + 20; 200 + 10, 0 + 200, 0 + 30.
  EXPECT_RGB_NEAR((TRGB{140, 110, 100}), mfStyled(a, 15, 15));
  EXPECT_RGB_NEAR((TRGB{210, 200, 30}), mfStyled(b, 70, 70));
  EXPECT_RGB_NEAR((TRGB{200, 0, 0}), mfStyled(b, 100, 100));

  // A's style dims: 100 x 127 / 255 = 49.8, 50, 20 x 63 / 255 = 4.9 on
  // its plain texels in the box; the rest of A stays plain.
  recA.mCachedColor[0] = 0.5f, recA.mCachedColor[2] = 0.25f;
  gLightStyleChains[0] = &surfA;
  ASSERT_EQ(mLight.mfUpdateStyles(a), 1);
  EXPECT_RGB_NEAR((TRGB{90, 110, 85}), mfStyled(a, 15, 15));
  EXPECT_RGB_NEAR((TRGB{40, 60, 80}), mfStyled(a, 4, 4));
  EXPECT_RGB_NEAR((TRGB{40, 60, 80}), mfStyled(a, 70, 70));
  EXPECT_RGB_NEAR((TRGB{40, 60, 80}), mfStyled(a, 100, 100));
  EXPECT_RGB_NEAR((TRGB{210, 200, 30}), mfStyled(b, 70, 70));
  EXPECT_RGB_NEAR((TRGB{200, 0, 0}), mfStyled(b, 100, 100));
  gLightStyleChains[0] = gLightStyleChains[1] = nullptr;
  EXPECT_EQ(mpR->mfUnLock(), 1);
}

// The plain map and the two pieces of the styles test above, made into
// lightmaps 0 and 1; the level's one face on lightmap 0 carries the records.
class D3DLightRebuildTest : public D3DLightTest
{
protected:
  void SetUp() override
  {
    D3DLightTest::SetUp();
    mLight.mfBeginUpload(nullptr);
    const TBytes plain = sBlock(40, 60, 80), pieces = sPieces();
    mLight.mfUploadBlock(plain.data());
    mLight.mfUploadBlock(pieces.data());
    mLight.mfEndUpload();
    mRecs[0] = {1, {0, 0, 0}, 8, 8, 16, 16, nullptr, 0, gLightmaps[1], 0, 0};
    mRecs[1] = {2, {0, 0, 0}, 24, 8, 8, 8, nullptr, 0, gLightmaps[1], 16, 0};
    mpWorld = new CModelBsp;
    mpWorld->mSurfaces.Grow(1);
    memset((void *)mpWorld->mSurfaces.mpData, 0, sizeof(SWorldSurface));
    mpWorld->mNumSurfaces = 1;
    SWorldSurface &s = mpWorld->mSurfaces[0];
    s.mLightmap = 0;
    s.mNumStyles = 2;
    s.mpStyles = mRecs;
    s.mpElement = new CREBase;
    s.mpElement->mType = ERE_BspFace;
    gpWorld = mpWorld;
    mStyleTable[4 * 1] = 0.5f, mStyleTable[4 * 1 + 1] = 1.0f, mStyleTable[4 * 1 + 2] = 0.25f;
    mStyleTable[4 * 2] = 1.0f, mStyleTable[4 * 2 + 1] = 0.5f;
    gRenderFrame.mpLightStyles = mStyleTable;
    // As the package entry sets it: batch starts reach the uploader so.
    gLightUploader = &mLight;
  }
  void TearDown() override
  {
    gLightUploader = nullptr;
    gRenderFrame.mpLightStyles = nullptr;
    gpWorld = nullptr;
    delete mpWorld;
    D3DLightTest::TearDown();
  }
  // Hand-worked texels: plain + piece x colour packed as bytes (0.5 -> 127,
  // 0.25 -> 63): (40 + 100 x 127 / 255, 60 + 50, 80 + 20 x 63 / 255) and
  // (40 + 10, 60 + 200 x 127 / 255, 80); black records, the box's rest and
  // the map's rest plain.
  void mfExpectStyled(STexPic *lm)
  {
    EXPECT_RGB_NEAR((TRGB{90, 110, 85}), mfStyled(lm, 15, 15));
    EXPECT_RGB_NEAR((TRGB{50, 160, 80}), mfStyled(lm, 27, 11));
    EXPECT_RGB_NEAR((TRGB{40, 60, 80}), mfStyled(lm, 28, 20));
    EXPECT_RGB_NEAR((TRGB{40, 60, 80}), mfStyled(lm, 100, 100));
  }
  CModelBsp *mpWorld = nullptr;
  SSurfLightStyle mRecs[2] = {};
  float mStyleTable[256 * 4] = {};
};

TEST_F(D3DLightRebuildTest, StyledLightmapsComeBackAfterTheDeviceGoes)
{
  struct SCase
  {
    const char *mWhat;
    bool mNotReset; // the frame's device check, else every texture bound again
  } cases[] = {{"device not reset: made again at frame begin", true},
               {"all textures bound again (their device textures flushed)", false}};
  STexPic *lm = gLightmaps[0];
  ASSERT_TRUE(lm && gLightmaps[1]);
  SWorldSurface *face = &mpWorld->mSurfaces[0];
  for (const SCase &c : cases) {
    SCOPED_TRACE(c.mWhat);
    // A frame's surface check sees the styles and the batch draws the copy.
    memset(mRecs[0].mCachedColor, 0, sizeof(mRecs[0].mCachedColor));
    memset(mRecs[1].mCachedColor, 0, sizeof(mRecs[1].mCachedColor));
    CLight::mfCheckSurfaceStyles(face);
    gfUpdatePendingStyles(lm);
    ASSERT_TRUE(gfTexD3D(lm)->mpD3DTexBump);
    mfExpectStyled(lm);

    if (c.mNotReset) {
      mpR->mpDevice->EndScene();
      KorD3DSetSwitchedAway(1);
      KorD3DSetSwitchedAway(0);
      IDirect3DDevice8 *old = mpR->mpDevice;
      ASSERT_EQ(mpR->mfLock(0, 0, 0, 0), 1) << host().mLog.mfAll();
      EXPECT_NE(mpR->mpDevice, nullptr);
      (void)old;
    } else {
      mpR->mfBindAllTextures();
    }
    // The copy went with the device; the styles have not changed, so the
    // next frame's check chains nothing, but the lightmap is pending.
    EXPECT_EQ(gfTexD3D(lm)->mpD3DTexBump, nullptr);
    CLight::mfCheckSurfaceStyles(face);
    EXPECT_EQ(gLightStyleChains[0], face);
    EXPECT_EQ(face->mpNextStyled, nullptr);
    gfUpdatePendingStyles(lm);
    ASSERT_TRUE(gfTexD3D(lm)->mpD3DTexBump);
    EXPECT_EQ(gLightStyleChains[0], nullptr);
    mfExpectStyled(lm);
    // And a layer bind shows it.
    mpR->mfBindTexture(lm->mAPIName, TBF_LAYER);
    EXPECT_EQ(KorD3DGetState(mpR->mpDevice)->textures[0], (IDirect3DBaseTexture8 *)gfTexD3D(lm)->mpD3DTexBump);
  }
  // A level freed leaves no surface of its own on the chains.
  mpR->mfBindAllTextures();
  ASSERT_EQ(gLightStyleChains[0], face);
  gpWorld = nullptr;
  delete mpWorld;
  mpWorld = nullptr;
  EXPECT_EQ(gLightStyleChains[0], nullptr);
}

TEST_F(D3DLightTest, TargetFormatFollowsTheTextureBits)
{
  mLight.mfBeginUpload(nullptr);
  const TBytes plain = sBlock(40, 60, 80);
  mLight.mfUploadBlock(plain.data());
  mLight.mfEndUpload();
  STexPic *lm = gLightmaps[0];
  ASSERT_TRUE(lm);
  struct SCase
  {
    int mBits, m565, m555;
    D3DFORMAT mFormat; // D3DFMT_UNKNOWN: none, the update answers 0
  } cases[] = {{32, 0, 0, D3DFMT_X8R8G8B8},
               {16, 16, 16, D3DFMT_R5G6B5},
               {16, 0, 16, D3DFMT_X1R5G5B5},
               {16, 0, 0, D3DFMT_UNKNOWN}};
  for (const SCase &c : cases) {
    SCOPED_TRACE(c.mBits * 100 + c.m565 + c.m555);
    mpR->mTextureBits = c.mBits;
    mpR->mPixelFormats[PF_0565].mBitsPerPixel = c.m565;
    mpR->mPixelFormats[PF_0555].mBitsPerPixel = c.m555;
    STexPicD3D *pic = gfTexD3D(lm);
    if (pic->mpD3DTexBump)
      pic->mpD3DTexBump->Release();
    pic->mpD3DTexBump = nullptr;
    EXPECT_EQ(mLight.mfUpdateStyles(lm), c.mFormat == D3DFMT_UNKNOWN ? 0 : 1);
    if (c.mFormat == D3DFMT_UNKNOWN) {
      EXPECT_EQ(pic->mpD3DTexBump, nullptr);
      continue;
    }
    ASSERT_TRUE(pic->mpD3DTexBump);
    D3DSURFACE_DESC d;
    pic->mpD3DTexBump->GetLevelDesc(0, &d);
    EXPECT_EQ(d.Format, c.mFormat);
    EXPECT_EQ(d.Usage, (DWORD)D3DUSAGE_RENDERTARGET);
    EXPECT_EQ(d.Pool, D3DPOOL_DEFAULT);
    EXPECT_EQ(d.Width, 128u);
  }
}

// 128 x 128 texels alternating one by one: (40, 40, 200) where x + y is
// even, else `odd`.
TBytes sChecker(TRGB odd)
{
  TBytes t(128 * 128 * 4);
  for (int i = 0; i < 128 * 128; i++) {
    bool even = (i % 128 + i / 128) % 2 == 0;
    gfPutTexel(t, i, even ? 40 : odd[0], even ? 40 : odd[1], even ? 200 : odd[2]);
  }
  return t;
}

// A styled lightmap's copy keeps the lightmap texel for texel: the copy and
// the style pieces are drawn as screen rectangles into a render target of
// the lightmap's size, where a rectangle off by half a pixel would blend
// every texel with its neighbours.
TEST_F(D3DLightTest, TheCopyAndItsPiecesLandTexelForTexel)
{
  mLight.mfBeginUpload(nullptr);
  // The plain map: blue and red texels; the piece block: green and black
  // ones, so a piece added in white shows green on the plain's blue texels.
  const TBytes plain = sChecker({200, 40, 40});
  TBytes green = sChecker({0, 0, 0});
  for (int i = 0; i < 128 * 128; i++)
    if ((i % 128 + i / 128) % 2 == 0)
      gfPutTexel(green, i, 0, 100, 0);
  mLight.mfUploadBlock(plain.data());
  mLight.mfUploadBlock(green.data());
  mLight.mfEndUpload();
  STexPic *lm = gLightmaps[0], *block = gLightmaps[1];
  ASSERT_TRUE(lm && block);

  // One piece in white from the block's corner over texels 8..23.
  SSurfLightStyle recs[1] = {};
  recs[0] = {1, {1, 1, 1}, 8, 8, 16, 16, nullptr, 0, block, 0, 0};
  SWorldSurface surface = {};
  surface.mLightmap = 0;
  surface.mNumStyles = 1;
  surface.mpStyles = recs;
  gLightStyleChains[0] = &surface;
  ASSERT_EQ(mLight.mfUpdateStyles(lm), 1);

  struct Case
  {
    int x, y;
    TRGB expected;
  } cases[] = {
      // The plain map outside the piece, at its corners and inside.
      {0, 0, {40, 40, 200}},    {1, 0, {200, 40, 40}},    {127, 127, {40, 40, 200}},
      {126, 127, {200, 40, 40}}, {64, 33, {200, 40, 40}}, {7, 8, {200, 40, 40}},
      // Inside the piece: blue + green, red + black; its last row and column.
      {8, 8, {40, 140, 200}},   {9, 8, {200, 40, 40}},    {23, 23, {40, 140, 200}},
      {22, 23, {200, 40, 40}},  {24, 24, {40, 40, 200}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "texel " << c.x << "," << c.y);
    EXPECT_RGB_NEAR(c.expected, mfStyled(lm, c.x, c.y));
  }

  // A later update redraws the plain map over the surface's box only: the
  // same texels again.
  ASSERT_EQ(mLight.mfUpdateStyles(lm), 1);
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "again, texel " << c.x << "," << c.y);
    EXPECT_RGB_NEAR(c.expected, mfStyled(lm, c.x, c.y));
  }
  gLightStyleChains[0] = nullptr;
}

} // namespace
