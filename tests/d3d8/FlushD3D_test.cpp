// The Direct3D batch flush: per layer evaluation, bind, draw and relock; the
// early exits; statistics; the limit and log lines; cull and decal offset;
// self-drawing elements; the hardware techniques; the line and normal
// overlays; a device lost inside a layer; and the pixels of a flushed batch.
#include <array>
#include <cstdio>
#include <string>

#include "ConsoleVars.h"
#include "D3DBatchSupport.h"
#include "D3DConsoleVars.h"
#include "HWPrograms.h"
#include "LightMaterial.h"
#include "View.h"

namespace {

// What the test draw routine saw at each call.
struct SDrawCall
{
  SEfLayer *mpLayer;
  SEfLayer *mpBatchLayers;
  int mVBLocked, mIBLocked;
  uint32_t mFirstColour; // vertex 0's packed colour as the device reads it
  std::string mEvent;
};
struct SDrawRecorder
{
  std::vector<SDrawCall> mCalls;
  std::vector<std::string> *mpEvents = nullptr;
  bool mbState = false;    // applies the layer's state word before drawing
  bool mbLoseDevice = false;
} sRec;

int sRecordLayer(SEfLayer *layer)
{
  SDrawCall c = {layer, gRB.mpLayers, gRB.mpStaticVB ? gRB.mpStaticVB->mbLocked : -1,
                 gRB.mpStaticIB ? gRB.mpStaticIB->mbLocked : -1, 0, ""};
  if (gRB.mpVertBase)
    memcpy(&c.mFirstColour, gRB.mpVertBase + gRB.mOffsColor, 4);
  sRec.mCalls.push_back(c);
  if (sRec.mpEvents)
    sRec.mpEvents->push_back("draw");
  CRender3DD3D *r = gRendererD3D;
  if (sRec.mbLoseDevice) {
    r->mfError("test draw", D3DERR_INVALIDCALL);
    return 0;
  }
  if (sRec.mbState)
    r->mfState(layer->mState);
  HRESULT hr = r->mpDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, (UINT)gRB.mNumVerts, 0,
                                                 (UINT)(gRB.mNumIndices / 3));
  return SUCCEEDED(hr) ? 1 : 0;
}

class FlushD3DTest : public D3DBatchTest
{
protected:
  void SetUp() override
  {
    D3DBatchTest::SetUp();
    mfBeginFrame();
    sRec = SDrawRecorder();
    gCullMode = -1;
  }
  void TearDown() override
  {
    sRec = SDrawRecorder();
    CV_r_NoDraw.mVarInt = CV_r_ShowLines.mVarInt = CV_r_ShowNormals.mVarInt = CV_r_HWLights.mVarInt = 0;
    CV_r_NormalsLength.mVarFloat = 10;
    gCurView.mFlags = 0;
    D3DBatchTest::TearDown();
  }
  // An effector drawn by the test routine, one layer per state, each layer's
  // colour fixed to one of `colours` (R, G, B, A as the package packs it).
  SEffector *mfRecorded(const char *name, const std::vector<uint32_t> &states,
                        const std::vector<std::array<uint8_t, 4>> &colours = {})
  {
    SEffector *ef = mfEffector(name, states);
    ef->mpDrawFunc = reinterpret_cast<TDrawFunc>(&sRecordLayer);
    for (size_t i = 0; i < colours.size() && i < states.size(); i++) {
      SEfLayer &l = ef->mLayers[(int)i];
      l.mRGBGen = ERGB_Fixed;
      l.mAlphaGen = EALPHA_Identity;
      // The fixed colour is copied as it is: stored in the device's order.
      const std::array<uint8_t, 4> &c = colours[i];
      l.mFixedRGBA[0] = c[2], l.mFixedRGBA[1] = c[1], l.mFixedRGBA[2] = c[0], l.mFixedRGBA[3] = c[3];
    }
    return ef;
  }
  // A batch of the effector with one quad (4 vertices, 6 indices).
  void mfQuadBatch(SEffector *ef, float x0 = 8, float y0 = 8, float x1 = 24, float y1 = 24)
  {
    static const uint8_t white[4] = {255, 255, 255, 255};
    mGeometry = CTestGeometry();
    mfAddQuad(mGeometry, x0, y0, x1, y1, white);
    mfFill(ef, mGeometry);
  }
  // The journal lines of the buffer and draw calls only.
  std::vector<std::string> mfBatchCalls()
  {
    std::vector<std::string> out;
    static const char *const kNames[] = {"VB.", "IB.", "SetVertexShader", "SetStreamSource", "SetIndices",
                                         "DrawIndexedPrimitive", "DrawPrimitiveUP"};
    for (const std::string &line : mfJournal())
      for (const char *n : kNames)
        if (line.rfind(n, 0) == 0) {
          out.push_back(line);
          break;
        }
    return out;
  }

  CTestGeometry mGeometry;
};

const std::vector<std::string> kBind = {"VB.Unlock", "IB.Unlock", "SetVertexShader 322", "SetStreamSource 0 p 24",
                                        "SetIndices p 0"};
const std::vector<std::string> kRelock = {"VB.Lock 0 0 p 0", "IB.Lock 0 0 p 2048"};

std::vector<std::string> sJoin(std::initializer_list<std::vector<std::string>> parts)
{
  std::vector<std::string> out;
  for (const auto &p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST_F(FlushD3DTest, EachLayerIsEvaluatedBoundDrawnAndLockedAgain)
{
  SEffector *ef = mfRecorded("two", {RS_OPAQUE, RS_ADDITIVE}, {{255, 0, 0, 255}, {0, 0, 255, 255}});
  mfQuadBatch(ef);
  KorD3DSetRecording(1);
  const int before = KorD3DGetState(mpR->mpDevice)->primitives;
  mpR->mfRB_End();
  // Two layers of two triangles, each drawn by the device.
  EXPECT_EQ(KorD3DGetState(mpR->mpDevice)->primitives - before, 4);
  ASSERT_EQ(sRec.mCalls.size(), 2u);
  for (int i = 0; i < 2; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(sRec.mCalls[i].mpLayer, &ef->mLayers[i]);
    // The device sees the buffers unlocked.
    EXPECT_EQ(sRec.mCalls[i].mVBLocked, 0);
    EXPECT_EQ(sRec.mCalls[i].mIBLocked, 0);
  }
  // Each layer's colour was written before its own draw: A R G B words.
  EXPECT_EQ(sRec.mCalls[0].mFirstColour, 0xFFFF0000u);
  EXPECT_EQ(sRec.mCalls[1].mFirstColour, 0xFF0000FFu);
  const std::string draw = "DrawIndexedPrimitive 4 0 4 0 2";
  EXPECT_EQ(mfBatchCalls(), sJoin({kBind, {draw}, kRelock, kBind, {draw}, kRelock, {"VB.Unlock", "IB.Unlock"}}));
  EXPECT_EQ(gRB.mpStaticVB->mbLocked, 0);
  EXPECT_EQ(gRB.mpStaticIB->mbLocked, 0);
}

// The bytes the device reads after a flush of two layers whose colours come
// from the client: positions, colour blue first, coordinates, and the indices
// of each batch, also of a batch with as many indices as the one before.
TEST_F(FlushD3DTest, TheDeviceReadsTheVerticesAndIndicesAsWritten)
{
  SEffector *ef = mfEffector("client", {RS_OPAQUE, RS_ADDITIVE});
  ef->mpDrawFunc = reinterpret_cast<TDrawFunc>(&sRecordLayer);
  ASSERT_EQ(ef->mLayers[1].mRGBGen, ERGB_FromClient);
  const uint8_t rgba[4] = {200, 100, 50, 128};
  // Window pixels x 8..24, y 12..24: x -0.75 .. -0.25, y 0.5 .. 0.
  const float x0 = -0.75f, x1 = -0.25f, y0 = 0.5f, y1 = 0.0f;
  const float want[4][6] = {{x0, y0, 0.5f, 0, 0, 0}, {x1, y0, 0.5f, 0, 1, 0}, {x1, y1, 0.5f, 0, 1, 1},
                            {x0, y1, 0.5f, 0, 0, 1}};
  const std::vector<std::vector<uint32_t>> orders = {{0, 1, 2, 0, 2, 3}, {0, 2, 1, 0, 3, 2}, {3, 2, 0, 2, 1, 0}};
  for (const std::vector<uint32_t> &order : orders) {
    SCOPED_TRACE(&order - &orders[0]);
    mGeometry = CTestGeometry();
    mfAddQuad(mGeometry, 8, 12, 24, 24, rgba);
    mGeometry.mIndices = order;
    mfFill(ef, mGeometry);
    mpR->mfRB_End();
    ASSERT_EQ(sRec.mCalls.size(), 2u * (size_t)(&order - &orders[0] + 1));
    BYTE *v = nullptr, *i = nullptr;
    ASSERT_EQ(gRB.mpStaticVB->mpVB->Lock(0, 0, &v, D3DLOCK_READONLY), D3D_OK);
    ASSERT_EQ(gRB.mpStaticIB->mpIB->Lock(0, 0, &i, D3DLOCK_READONLY), D3D_OK);
    for (int k = 0; k < 4; k++) {
      SCOPED_TRACE(k);
      uint8_t bytes[24];
      memcpy(bytes, want[k], sizeof bytes);
      const uint8_t colour[4] = {50, 100, 200, 128};
      memcpy(bytes + 12, colour, 4);
      EXPECT_EQ(memcmp(v + 24 * k, bytes, 24), 0);
    }
    for (int k = 0; k < 6; k++)
      EXPECT_EQ(i[2 * k] | i[2 * k + 1] << 8, (int)order[(size_t)k]) << k;
    gRB.mpStaticVB->mpVB->Unlock();
    gRB.mpStaticIB->mpIB->Unlock();
  }
  EXPECT_EQ(host().mLog.mfCount(CHostLog::LK_Error), 0) << host().mLog.mfAll();
}

TEST_F(FlushD3DTest, StatisticsCountBatchesVerticesAndIndices)
{
  SEffector *two = mfRecorded("two", {RS_OPAQUE, RS_OPAQUE});
  SEffector *one = mfRecorded("one", {RS_OPAQUE});
  memset(mpR->mStats, 0, sizeof mpR->mStats);
  mfQuadBatch(two);
  mpR->mfRB_End();
  // 1 batch, 4 vertices, 6 indices, and 2 layers x 6 indices by pass: the
  // counters the OpenGL package keeps, so a frame reads the same through
  // both.
  EXPECT_EQ(mpR->mStats[RST_RendEffectors], 1);
  EXPECT_EQ(mpR->mStats[RST_RendVerts], 4);
  EXPECT_EQ(mpR->mStats[RST_RendIndices], 6);
  EXPECT_EQ(mpR->mStats[RST_RendPassIndices], 12);
  gfRB_Start(one, 0);
  static const uint8_t white[4] = {255, 255, 255, 255};
  CTestGeometry g;
  mfAddQuad(g, 0, 0, 4, 4, white);
  mfAddQuad(g, 8, 8, 12, 12, white);
  mfAppend(g);
  mpR->mfRB_End();
  EXPECT_EQ(mpR->mStats[RST_RendEffectors], 2);
  EXPECT_EQ(mpR->mStats[RST_RendVerts], 12);
  EXPECT_EQ(mpR->mStats[RST_RendIndices], 18);
  EXPECT_EQ(mpR->mStats[RST_RendPassIndices], 24);
}

TEST_F(FlushD3DTest, EarlyExitsDrawNothingAndLeaveTheBuffersUnlocked)
{
  struct Case
  {
    const char *name;
    bool hw;
    bool counted;
    std::vector<std::string> tail; // the last buffer calls
  } cases[] = {
      {"empty", false, false, kBind},
      {"fogOnly", false, false, kBind},
      {"noDraw", false, true, kBind},
      {"badIndex", false, false, {"VB.Unlock", "IB.Unlock"}},
      {"emptyHW", true, false, {"VB.Unlock", "IB.Unlock"}},
      {"noDrawHW", true, true, {"VB.Unlock", "IB.Unlock"}},
  };
  SEfTechnique *tech = gfNewTechnique();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string n = c.name;
    SEffector *ef = mfRecorded(c.name, {RS_OPAQUE});
    if (c.hw)
      ef->mTechniques.Add(tech);
    ef->mFlags |= EF_NEEDNORMALS;
    ef->mNormalGen = 3;
    ef->mCustomNormal = SVector3(0, 0, 1);
    if (n == "fogOnly")
      ef->mFlags |= EF_FOGONLY;
    memset(mpR->mStats, 0, sizeof mpR->mStats);
    if (n.rfind("empty", 0) == 0)
      gfRB_Start(ef, 0);
    else
      mfQuadBatch(ef);
    if (n == "badIndex")
      gRB.mpIndices16[4] = 4;
    gRB.mpNormals[2] = 0;
    CV_r_NoDraw.mVarInt = n.rfind("noDraw", 0) == 0;
    host().mLog.mEntries.clear();
    KorD3DSetRecording(1);
    KorD3DClearCalls();
    mpR->mfRB_End();
    CV_r_NoDraw.mVarInt = 0;
    EXPECT_TRUE(sRec.mCalls.empty());
    std::vector<std::string> calls = mfBatchCalls();
    EXPECT_EQ(calls, c.tail);
    EXPECT_EQ(gRB.mpStaticVB->mbLocked, 0);
    EXPECT_EQ(gRB.mpStaticIB->mbLocked, 0);
    EXPECT_EQ(mpR->mStats[0], c.counted ? 1 : 0);
    // r_NoDraw still evaluates: the custom normal reached the vertices.
    EXPECT_EQ(gRB.mpNormals[2], c.counted ? 1.0f : 0.0f);
    if (n == "badIndex") {
      EXPECT_TRUE(mfErrorHas("CRender3DD3D::mfRB_End: index 4 beyond 4 verts in Effector 'badIndex'\n"))
          << host().mLog.mfAll();
    }
    if (c.hw)
      ef->mTechniques.Free();
  }
  gfDeleteTechnique(tech);
}

TEST_F(FlushD3DTest, LimitMessagesAtTheLimitItself)
{
  mfSetVar("d3d8_RB_Verts", "4");
  mfSetVar("d3d8_RB_Tris", "2");
  mpR->mfRB_Alloc();
  // Exactly MAX_RENDVERTS and 3 x MAX_RENDTRIS, each on its own, and one
  // below both (written straight in: an element's room check stops short).
  struct
  {
    int verts, indices;
    bool trisHit, vertsHit;
  } table[] = {
      {4, 6, true, true},
      {3, 6, true, false},
      {4, 3, false, true},
      {3, 3, false, false},
  };
  for (bool hw : {false, true}) {
    for (auto &c : table) {
      SCOPED_TRACE(std::string(hw ? "hw " : "plain ") + std::to_string(c.verts) + " " + std::to_string(c.indices));
      SEffector *ef = mfRecorded(hw ? "limitsHW" : "limits", {RS_OPAQUE});
      SEfTechnique *tech = gfNewTechnique();
      if (hw) {
        tech->mfInitShadeLayers(1);
        ef->mTechniques.Add(tech);
      }
      host().mLog.mEntries.clear();
      gfRB_Start(ef, 0);
      ASSERT_NE(gRB.mpVertBase, nullptr);
      memset(gRB.mpVertBase, 0, 4 * (size_t)gRB.mVertStride);
      // Two faces of the first three vertices, so that every count draws.
      const uint16_t faces[6] = {0, 1, 2, 2, 1, 0};
      ASSERT_NE(gRB.mpIndices16, nullptr);
      memcpy(gRB.mpIndices16, faces, sizeof faces);
      gRB.mNumVerts = c.verts;
      gRB.mNumIndices = c.indices;
      mpR->mfRB_End();
      const std::string who = hw ? "EndHW" : "End";
      EXPECT_EQ(mfErrorHas("CRender3DD3D::mfRB_" + who + ": Effector MAX_RENDTRIS hit\n"), c.trisHit)
          << host().mLog.mfAll();
      EXPECT_EQ(mfErrorHas("CRender3DD3D::mRB_" + who + ": Effector MAX_RENDVERTS hit\n"), c.vertsHit)
          << host().mLog.mfAll();
      // Drawing goes on with what was written.
      EXPECT_EQ(sRec.mCalls.size(), 1u);
      sRec.mCalls.clear();
      ef->mTechniques.Free();
      gfDeleteTechnique(tech);
    }
  }
}

TEST_F(FlushD3DTest, LogLinesOfABatch)
{
  for (bool hw : {false, true}) {
    SCOPED_TRACE(hw ? "hw" : "plain");
    FILE *log = tmpfile();
    ASSERT_NE(log, nullptr);
    mpR->mLogFile = log;
    SEffector *ef = mfRecorded("logged", {RS_OPAQUE});
    ef->mLightmapIndex = 3;
    SEfTechnique *tech = gfNewTechnique();
    if (hw) {
      tech->mfInitShadeLayers(1);
      ef->mTechniques.Add(tech);
    }
    mfQuadBatch(ef);
    mpR->mfRB_End();
    mpR->mLogFile = nullptr;
    fflush(log);
    rewind(log);
    std::string text;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, log)) > 0)
      text.append(buf, n);
    fclose(log);
    const std::string line = " RendEffector 'logged', ID: " + std::to_string(ef->mIndex) + ", LM: 3, Obj: 0x0, " +
                             (hw ? "Fog" : "FB") + ": 0 (4 verts, 6 inds)\r\n";
    EXPECT_NE(text.find(line), std::string::npos) << text;
    EXPECT_EQ(text.find("  **Time 'RB_End' (Complex: ") != std::string::npos, !hw) << text;
    EXPECT_EQ(text.find(" msec, RenderBuf: ") != std::string::npos, !hw) << text;
    ef->mTechniques.Free();
    gfDeleteTechnique(tech);
  }
}

TEST_F(FlushD3DTest, CullFromTheEffectorAndTheDecalOffset)
{
  struct Case
  {
    int cull;
    bool mirrored;
    bool offset;
    const char *cullState; // D3DRS_CULLMODE is 22: 1 none, 2 CW, 3 CCW
  } cases[] = {
      {0, false, false, "SetRenderState 22 3"}, {0, true, false, "SetRenderState 22 2"},
      {1, false, true, "SetRenderState 22 2"},  {1, true, false, "SetRenderState 22 3"},
      {2, false, true, "SetRenderState 22 1"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.cull) + (c.mirrored ? " mirrored" : "") + (c.offset ? " offset" : ""));
    SEffector *ef = mfRecorded("culled", {RS_OPAQUE});
    ef->mCull = c.cull;
    if (c.offset)
      ef->mFlags |= EF_POLYGONOFFSET;
    gCurView.mFlags = c.mirrored ? RVF_MIRROR : 0;
    gCullMode = -1;
    mfQuadBatch(ef);
    KorD3DSetRecording(1);
    KorD3DClearCalls();
    mpR->mfRB_End();
    std::vector<std::string> j = mfJournal();
    auto at = [&j](const std::string &line) {
      for (size_t i = 0; i < j.size(); i++)
        if (j[i] == line)
          return (int)i;
      return -1;
    };
    int draw = at("DrawIndexedPrimitive 4 0 4 0 2");
    ASSERT_GE(draw, 0);
    int cull = at(c.cullState);
    EXPECT_GE(cull, 0);
    EXPECT_LT(cull, draw);
    // D3DRS_ZBIAS is 47; d3d8_DecalOffset 15 around the layers.
    int on = at("SetRenderState 47 15"), off = at("SetRenderState 47 0");
    if (c.offset) {
      EXPECT_GE(on, 0);
      EXPECT_LT(on, draw);
      EXPECT_GT(off, draw);
    } else {
      EXPECT_EQ(on, -1);
      EXPECT_EQ(off, -1);
    }
  }
}

// An element that draws the batch itself and records its calls.
class CSelfDrawing : public CREBase
{
public:
  std::vector<SEfLayer *> mLayers;
  std::vector<SLightMaterial *> mMaterials;
  std::vector<int> mLocked;
  void mfDraw(SEffector *, SEfLayer *layer) override
  {
    mLayers.push_back(layer);
    mMaterials.push_back(gpCurLightMaterial);
    mLocked.push_back(gRB.mpStaticVB->mbLocked + gRB.mpStaticIB->mbLocked);
  }
};

// A vertex program that records its selections.
class CRecordingProgram : public CVProgram
{
public:
  std::string mName;
  std::vector<std::string> *mpEvents = nullptr;
  int mfSet(int on) override
  {
    mpEvents->push_back(mName + (on ? " on" : " off"));
    return 1;
  }
};

TEST_F(FlushD3DTest, SelfDrawingElementDrawsEachLayer)
{
  SLightMaterial *material = SLightMaterial::mfAdd("flushMaterial");
  for (int hwLights : {1, 0}) {
    SCOPED_TRACE(hwLights);
    CV_r_HWLights.mVarInt = hwLights;
    SEffector *ef = mfRecorded("self", {RS_OPAQUE, RS_ADDITIVE});
    ef->mpLightMaterial = material;
    mfQuadBatch(ef);
    CSelfDrawing element;
    gRB.mpDrawElement = &element;
    mpR->mfRB_End();
    EXPECT_TRUE(sRec.mCalls.empty());
    ASSERT_EQ(element.mLayers.size(), 2u);
    EXPECT_EQ(element.mLayers[0], &gRB.mpLayers[0]);
    EXPECT_EQ(element.mLayers[1], &gRB.mpLayers[1]);
    for (size_t i = 0; i < 2; i++) {
      EXPECT_EQ(element.mMaterials[i], hwLights ? material : nullptr);
      EXPECT_EQ(element.mLocked[i], 0);
    }
    EXPECT_EQ(gpCurLightMaterial, nullptr);
    gRB.mpDrawElement = nullptr;
  }
}

TEST_F(FlushD3DTest, HardwareTechniquesEachDrawTheirShadeLayers)
{
  std::vector<std::string> events;
  CRecordingProgram *p1 = new CRecordingProgram, *p2 = new CRecordingProgram;
  p1->mName = "p1", p2->mName = "p2";
  p1->mpEvents = p2->mpEvents = &events;
  sRec.mpEvents = &events;
  SEffector *ef = mfRecorded("hw", {RS_OPAQUE});
  SEfTechnique *t1 = gfNewTechnique(), *t2 = gfNewTechnique();
  t1->mfInitShadeLayers(1);
  t2->mfInitShadeLayers(2);
  t1->mpVProgram = p1;
  t2->mpVProgram = p2;
  ef->mTechniques.Add(t1);
  ef->mTechniques.Add(t2);
  ef->mFlags |= EF_POLYGONOFFSET;
  mfQuadBatch(ef);
  KorD3DSetRecording(1);
  mpR->mfRB_End();
  const std::vector<std::string> order = {"p1 on", "draw", "p1 off", "p2 on", "draw", "draw", "p2 off"};
  EXPECT_EQ(events, order);
  ASSERT_EQ(sRec.mCalls.size(), 3u);
  EXPECT_EQ(sRec.mCalls[0].mpLayer, &t1->mShadeLayers[0]);
  EXPECT_EQ(sRec.mCalls[0].mpBatchLayers, &t1->mShadeLayers[0]);
  EXPECT_EQ(sRec.mCalls[1].mpLayer, &t2->mShadeLayers[0]);
  EXPECT_EQ(sRec.mCalls[2].mpLayer, &t2->mShadeLayers[1]);
  EXPECT_EQ(sRec.mCalls[2].mpBatchLayers, &t2->mShadeLayers[0]);
  for (const SDrawCall &c : sRec.mCalls)
    EXPECT_EQ(c.mVBLocked + c.mIBLocked, 0);
  // The decal offset holds for every technique and goes once at the end.
  EXPECT_EQ(KorD3DCountCalls("SetRenderState"), 3) << testing::PrintToString(mfJournal());
  EXPECT_EQ(gRB.mpStaticVB->mbLocked + gRB.mpStaticIB->mbLocked, 0);

  // A self-drawing element under the first technique's program.
  events.clear();
  mfQuadBatch(ef);
  CSelfDrawing element;
  gRB.mpDrawElement = &element;
  mpR->mfRB_End();
  gRB.mpDrawElement = nullptr;
  const std::vector<std::string> self = {"p1 on", "p1 off"};
  EXPECT_EQ(events, self);
  EXPECT_EQ(element.mLayers.size(), 1u);
  EXPECT_EQ(gRB.mpStaticVB->mbLocked + gRB.mpStaticIB->mbLocked, 0);
  ef->mTechniques.Free();
  gfDeleteTechnique(t1);
  gfDeleteTechnique(t2);
  delete p1;
  delete p2;
}

TEST_F(FlushD3DTest, DeviceLostInALayerEndsTheBatch)
{
  SEffector *ef = mfRecorded("lost", {RS_OPAQUE, RS_OPAQUE, RS_OPAQUE});
  mfQuadBatch(ef);
  sRec.mbLoseDevice = true;
  CV_r_ShowLines.mVarInt = 1;
  mpR->mfRB_End();
  EXPECT_EQ(sRec.mCalls.size(), 1u);
  EXPECT_EQ(mpR->mpDevice, nullptr);
  EXPECT_EQ(gRB.mpStaticVB, nullptr);
  EXPECT_TRUE(mfLogHas("test draw (D3DERR_INVALIDCALL)"));
  // The next batch has nothing to write into and flushes quietly.
  mfQuadBatch(ef);
  EXPECT_EQ(gRB.mNumVerts, 0);
  mpR->mfRB_End();
  EXPECT_EQ(sRec.mCalls.size(), 1u);
}

TEST_F(FlushD3DTest, LineOverlayDrawsTheBatchInWireframe)
{
  SEffector *ef = mfRecorded("lines", {RS_OPAQUE});
  CV_r_ShowLines.mVarInt = 1;
  mfQuadBatch(ef);
  KorD3DSetRecording(1);
  mpR->mfRB_End();
  EXPECT_EQ(KorD3DCountCalls("DrawIndexedPrimitive"), 2);
  ASSERT_NE(mpR->mpDevice, nullptr) << host().mLog.mfAll();
  // Wireframe (D3DRS_FILLMODE 8 = 2) without depth test (D3DRS_ZENABLE 7 = 0).
  const KorD3DState *s = KorD3DGetState(mpR->mpDevice);
  EXPECT_EQ(s->renderStates[8], 2u);
  EXPECT_EQ(s->renderStates[7], 0u);
  EXPECT_EQ(gRB.mpStaticVB->mbLocked + gRB.mpStaticIB->mbLocked, 0);
  // A refused draw goes to mfError with the overlay's message.
  mfQuadBatch(ef);
  KorD3DFailCall("DrawIndexedPrimitive", D3DERR_INVALIDCALL, -1);
  host().mLog.mEntries.clear();
  mpR->mfRB_End();
  EXPECT_TRUE(mfLogHas("CRender3DD3D::mfShowLines: DrawIndexedPrimitive error (D3DERR_INVALIDCALL)"))
      << host().mLog.mfAll();
  EXPECT_EQ(mpR->mpDevice, nullptr);
}

TEST_F(FlushD3DTest, NormalsOverlayDrawsInChunksOfTheScratchArray)
{
  mfSetVar("d3d8_RB_Verts", "4096");
  mfSetVar("d3d8_RB_Tris", "2048");
  mpR->mfRB_Alloc();
  SEffector *ef = mfRecorded("normals", {RS_OPAQUE});
  ef->mVertFormat = 1;
  ef->mFlags |= EF_NEEDNORMALS;
  ef->mNormalGen = 3;
  ef->mCustomNormal = SVector3(0, 0, 1);
  CV_r_ShowNormals.mVarInt = 1;
  CV_r_NormalsLength.mVarFloat = 10;
  struct Case
  {
    int quads;
    std::vector<std::string> draws;
  } cases[] = {
      // 750 quads: 3000 vertices, 2048 lines and the 952 left.
      {750, {"DrawPrimitiveUP 2 2048 p 24", "DrawPrimitiveUP 2 952 p 24"}},
      // The scratch array's edge: 2048 lines in one draw, one quad more in two.
      {512, {"DrawPrimitiveUP 2 2048 p 24"}},
      {513, {"DrawPrimitiveUP 2 2048 p 24", "DrawPrimitiveUP 2 4 p 24"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.quads);
    CTestGeometry g;
    static const uint8_t white[4] = {255, 255, 255, 255};
    for (int i = 0; i < c.quads; i++)
      mfAddQuad(g, (float)(i % 32), (float)(i / 32), (float)(i % 32 + 1), (float)(i / 32 + 1), white);
    mfFill(ef, g);
    ASSERT_EQ(gRB.mNumVerts, 4 * c.quads);
    KorD3DSetRecording(1);
    KorD3DClearCalls();
    mpR->mfRB_End();
    KorD3DSetRecording(0);
    std::vector<std::string> lines;
    for (const std::string &l : mfJournal())
      if (l.rfind("DrawPrimitiveUP", 0) == 0 || l.rfind("SetVertexShader", 0) == 0)
        lines.push_back(l);
    // The layer's bind in the batch's 0x242 (578); then line lists (2) in
    // 0x142 (322); 578 again after.
    std::vector<std::string> expected = {"SetVertexShader 578", "SetVertexShader 322"};
    expected.insert(expected.end(), c.draws.begin(), c.draws.end());
    expected.push_back("SetVertexShader 578");
    EXPECT_EQ(lines, expected);
    // The last chunk's first line starts at its vertex and ends 10 units along z.
    const STestVert &v = g.mVerts[c.draws.size() > 1 ? 2048 : 0];
    EXPECT_FLOAT_EQ(gScratchVerts[0].x, v.x);
    EXPECT_FLOAT_EQ(gScratchVerts[0].y, v.y);
    EXPECT_FLOAT_EQ(gScratchVerts[0].z, v.z);
    EXPECT_FLOAT_EQ(gScratchVerts[1].x, v.x);
    EXPECT_FLOAT_EQ(gScratchVerts[1].z, v.z + 10);
  }
}

class FlushD3DPixels : public D3DBatchPixelTest
{
protected:
  void TearDown() override
  {
    sRec = SDrawRecorder();
    D3DBatchPixelTest::TearDown();
  }
};

TEST_F(FlushD3DPixels, ColouredAndBlendedQuadsAtTheirPlaces)
{
  // Drawn by the test routine and by the package's own routine for world
  // effectors (kind 0), which binds the layer's "T00/white".
  for (int routine = 0; routine < 2; routine++) {
    SCOPED_TRACE(routine ? "package routine" : "test routine");
    mfBeginFrame();
    sRec = SDrawRecorder();
    sRec.mbState = true;
    // One opaque green quad; one red quad with a half-transparent blue layer
    // blended over it: 255 x 127/255 red and 255 x 128/255 blue.
    SEffector *green = mfEffector("green", {RS_OPAQUE});
    SEffector *blend = mfEffector("blend", {RS_OPAQUE, 0x65});
    TDrawFunc draw = routine ? mpR->mfGetDrawFunc(0) : reinterpret_cast<TDrawFunc>(&sRecordLayer);
    ASSERT_NE(draw, nullptr);
    for (SEffector *ef : {green, blend})
      ef->mpDrawFunc = draw;
    auto fixed = [](SEfLayer &l, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
      l.mRGBGen = ERGB_Fixed;
      l.mAlphaGen = EALPHA_Identity;
      l.mFixedRGBA[0] = b, l.mFixedRGBA[1] = g, l.mFixedRGBA[2] = r, l.mFixedRGBA[3] = a;
    };
    fixed(green->mLayers[0], 0, 255, 0, 255);
    fixed(blend->mLayers[0], 255, 0, 0, 255);
    fixed(blend->mLayers[1], 0, 0, 255, 128);
    static const uint8_t white[4] = {255, 255, 255, 255};
    CTestGeometry a, b;
    mfAddQuad(a, 4, 4, 20, 20, white);
    mfAddQuad(b, 32, 16, 60, 44, white);
    mfFill(green, a);
    mpR->mfRB_End();
    mfFill(blend, b);
    mpR->mfRB_End();
    std::vector<uint8_t> px = mfPixels();
    struct Probe
    {
      int x, y, r, g, b;
    } probes[] = {{4, 4, 0, 255, 0},     {19, 19, 0, 255, 0}, {20, 10, 0, 0, 0}, {32, 16, 127, 0, 128},
                  {59, 43, 127, 0, 128}, {31, 30, 0, 0, 0},   {45, 44, 0, 0, 0}, {26, 2, 0, 0, 0}};
    for (const Probe &p : probes)
      EXPECT_TRUE(mfPixelIs(px, p.x, p.y, p.r, p.g, p.b)) << p.x << "," << p.y << ": " << mfPixelText(px, p.x, p.y);
    mpR->mfUnLock();
  }
}

} // namespace
