// The render-state word and the cull mode as the driver receives them.
#include "GLTestSupport.h"

#include <algorithm>

// Checks the exact GL calls that state changes send, by running the renderer on a driver that
// records each call as text. A test puts a known starting value into the renderer's cached state,
// clears the recording, makes one change and compares the recorded strings, order included. The
// cached value is then checked too, because later changes are compared against it. The remaining
// tests cover the defaults set on an opened device and the texture filter names.
typedef std::vector<std::string> TCalls;

class RenderStateTest : public GLTest
{
protected:
  void SetUp() override
  {
    GLTest::SetUp();
    ASSERT_TRUE(mfOpenDriver("KorGL.GLRecorder"));
    ASSERT_TRUE(mfMakeContext());
    // Opening the driver and making the context may already have been recorded; clearing here lets
    // a test start from an empty list.
    mRec.ClearCalls();
  }
  // Returns only what the step between two states sends. The starting state is written straight
  // into mCurState, so the recorder never sees it being set up.
  TCalls mfStateCalls(uint32_t from, uint32_t to)
  {
    mpR->mCurState = from;
    mRec.ClearCalls();
    mpR->mfState(to);
    return mRec.mfCalls();
  }
};

TEST_F(RenderStateTest, EachBitGroupMakesItsCalls)
{
  // Shared by many rows because a change to other blend bits sends the enable again even when
  // blending is already on, as in 0x65 -> 0x22.
  const char *blendOn = "glEnable(0xbe2)";
  struct
  {
    uint32_t mFrom, mTo;
    TCalls mCalls;
  } cases[] = {
      {0x65, 0x65, {}},
      {0, GS_CLAMP, {"glTexParameteri(0xde1, 0x2802, 33071)", "glTexParameteri(0xde1, 0x2803, 33071)"}},
      {GS_CLAMP, 0, {"glTexParameteri(0xde1, 0x2802, 10497)", "glTexParameteri(0xde1, 0x2803, 10497)"}},
      {0, GS_DEPTHFUNC_EQUAL, {"glDepthFunc(0x202)"}},
      {GS_DEPTHFUNC_EQUAL, 0, {"glDepthFunc(0x203)"}},
      {0, 0x65, {blendOn, "glBlendFunc(0x302, 0x303)"}},
      {0x65, 0, {"glDisable(0xbe2)"}},
      {0x65, 0x22, {blendOn, "glBlendFunc(0x1, 0x1)"}},
      // 0xFF keeps the device's blending as it was.
      {0x65, 0xFF, {}},
      {0, 0xFF, {}},
      {0, GS_DEPTHWRITE, {"glDepthMask(1)"}},
      {GS_DEPTHWRITE, 0, {"glDepthMask(0)"}},
      {0, GS_WIREFRAME, {"glPolygonMode(0x408, 0x1b01)"}},
      {GS_WIREFRAME, 0, {"glPolygonMode(0x408, 0x1b02)"}},
      {0, GS_NODEPTHTEST, {"glDisable(0xb71)"}},
      {GS_NODEPTHTEST, 0, {"glEnable(0xb71)"}},
      {0, GS_ALPHATEST_GT0, {"glEnable(0xbc0)", "glAlphaFunc(0x204, 0)"}},
      {0, GS_ALPHATEST_LT128, {"glEnable(0xbc0)", "glAlphaFunc(0x201, 0.5)"}},
      {GS_ALPHATEST_GT0, GS_ALPHATEST_GE128, {"glEnable(0xbc0)", "glAlphaFunc(0x206, 0.5)"}},
      {GS_ALPHATEST_GE128, 0, {"glDisable(0xbc0)"}},
      {0, 0x30000000, {}},
      {0, GS_ANIMSEQUENCE, {}},
      // All groups at once, in their fixed order.
      {GS_NODEPTHTEST, GS_CLAMP | GS_DEPTHFUNC_EQUAL | 0x13 | GS_DEPTHWRITE | GS_WIREFRAME | GS_ALPHATEST_GT0,
       {"glTexParameteri(0xde1, 0x2802, 33071)", "glTexParameteri(0xde1, 0x2803, 33071)", "glDepthFunc(0x202)",
        blendOn, "glBlendFunc(0x306, 0x0)", "glDepthMask(1)", "glPolygonMode(0x408, 0x1b01)", "glEnable(0xb71)",
        "glEnable(0xbc0)", "glAlphaFunc(0x204, 0)"}},
  };
  for (auto &c : cases) {
    EXPECT_EQ(mfStateCalls(c.mFrom, c.mTo), c.mCalls) << std::hex << c.mFrom << " -> " << c.mTo;
    // A low byte of 0xFF is never stored as such: the old low byte stays and only the higher bits
    // come from the new state. For 0x65 -> 0xFF this gives 0 | 0x65 = 0x65; for 0 -> 0xFF it gives
    // 0.
    uint32_t stored = (c.mTo & 0xFF) == 0xFF ? (c.mTo & ~0xFFu) | (c.mFrom & 0xFF) : c.mTo;
    EXPECT_EQ(mpR->mCurState, stored);
  }
}

TEST_F(RenderStateTest, BlendCodesMapToFactors)
{
  // Both tables are indexed by the blend code itself. Codes start at 1, so entry 0 is only a
  // filler that the loops skip.
  const unsigned src[] = {0, 0x0, 0x1, 0x306, 0x307, 0x302, 0x303, 0x304, 0x305, 0x308};
  const unsigned dst[] = {0, 0x0, 0x1, 0x300, 0x301, 0x302, 0x303, 0x304, 0x305};
  char expect[64];
  // The source code sits in the low four bits, with destination code 2 (factor 0x1) held fixed.
  // For s = 3 the state is 0x23 and the call glBlendFunc(0x306, 0x1).
  for (unsigned s = 1; s <= 9; s++) {
    snprintf(expect, sizeof(expect), "glBlendFunc(0x%x, 0x1)", src[s]);
    EXPECT_EQ(mfStateCalls(0, s | 0x20), (TCalls{"glEnable(0xbe2)", expect})) << s;
  }
  // The destination code sits four bits higher, with source code 2 held fixed. For d = 5 the state
  // is 0x52 and the call glBlendFunc(0x1, 0x302).
  for (unsigned d = 1; d <= 8; d++) {
    snprintf(expect, sizeof(expect), "glBlendFunc(0x1, 0x%x)", dst[d]);
    EXPECT_EQ(mfStateCalls(0, 0x2 | (d << 4)), (TCalls{"glEnable(0xbe2)", expect})) << d;
  }
}

TEST_F(RenderStateTest, InvalidBlendCodesAreReported)
{
  struct
  {
    uint32_t mState;
    // Null means that half is valid and must log nothing. The destination number is printed
    // unshifted: 0x95 & 0xF0 is 0x90, hence '144', although the code is 9, one past the last valid
    // one.
    const char *mSrc, *mDst;
  } cases[] = {
      {0x0A, "invalid src blend state bits '10'", "invalid dst blend state bits '0'"},
      {0x20, "invalid src blend state bits '0'", nullptr},
      {0x95, nullptr, "invalid dst blend state bits '144'"},
      {0xF5, nullptr, "invalid dst blend state bits '240'"},
  };
  for (auto &c : cases) {
    host().mLog.mEntries.clear();
    // Blending goes on; the factors stay as the device had them.
    EXPECT_EQ(mfStateCalls(0, c.mState), (TCalls{"glEnable(0xbe2)"})) << c.mState;
    // The exact count catches an extra message for a valid half; 0x0A has two bad halves and so
    // needs two errors.
    EXPECT_EQ(host().mLog.mfCount(CHostLog::LK_Error), (c.mSrc ? 1 : 0) + (c.mDst ? 1 : 0));
    for (const char *text : {c.mSrc, c.mDst}) {
      if (text) {
        EXPECT_TRUE(host().mLog.mfHas(CHostLog::LK_Error, std::string("CRender3DOpenGL::mfState: ") + text));
      }
    }
  }
}

TEST_F(RenderStateTest, KeptBlendBitsAreStored)
{
  mfStateCalls(0, 0x65);
  mpR->mfState(0xFF | GS_DEPTHWRITE);
  EXPECT_EQ(mpR->mCurState, 0x65u | GS_DEPTHWRITE);
  // Had 0xFF been stored literally, the next call would see a blend change and send the enable and
  // factors again.
  mRec.ClearCalls();
  // The old blend bits again: nothing to send for blending.
  mpR->mfState(0x65 | GS_DEPTHWRITE);
  EXPECT_TRUE(mRec.mfCalls().empty());
}

TEST_F(RenderStateTest, CullModeFollowsTheMirrorAndTheCache)
{
  struct
  {
    // Modes 0 and 1 cull opposite faces and 2 turns culling off. View flag 2 swaps the faces while
    // flag 1 alone does not: mode 0 sends 0x404 with flags 0 or 1, but 0x405 with flags 3.
    int mCached, mMode, mViewFlags;
    TCalls mCalls;
  } cases[] = {
      {2, 0, 0, {"glEnable(0xb44)", "glCullFace(0x404)"}},
      {2, 0, 3, {"glEnable(0xb44)", "glCullFace(0x405)"}},
      {2, 1, 0, {"glEnable(0xb44)", "glCullFace(0x405)"}},
      {2, 1, 2, {"glEnable(0xb44)", "glCullFace(0x404)"}},
      {0, 2, 0, {"glDisable(0xb44)"}},
      {1, 1, 0, {}},
      {2, 2, 2, {}},
      {1, 0, 1, {"glEnable(0xb44)", "glCullFace(0x404)"}},
  };
  for (auto &c : cases) {
    gCullMode = c.mCached;
    gCurViewFlags = c.mViewFlags;
    mRec.ClearCalls();
    mpR->mfSetCull(c.mMode);
    EXPECT_EQ(mRec.mfCalls(), c.mCalls) << c.mCached << " " << c.mMode << " " << c.mViewFlags;
    // The cache holds the requested mode, not the face after mirroring: the second row stores 0
    // although 0x405 was sent.
    EXPECT_EQ(gCullMode, c.mMode);
  }
  // Both are globals and would otherwise carry the last row's values out of this test.
  gCurViewFlags = 0;
  gCullMode = 1;
}

TEST_F(RenderStateTest, DefaultStateOfAnOpenedDevice)
{
  const TCalls common = {"glClearColor(1, 0, 0.5, 0.5)", "glClearDepth(1)", "glCullFace(0x404)",
                         "glColor4f(1, 1, 1, 1)"};
  // These calls close the sequence in both cases, so with multitexturing they must come after unit
  // 0 is selected again.
  const TCalls unit0 = {"glEnable(0xde1)", "glTexParameteri(0xde1, 0x2801, 9985)",
                        "glTexParameteri(0xde1, 0x2800, 9729)", "glTexParameteri(0xde1, 0x2802, 10497)",
                        "glTexParameteri(0xde1, 0x2803, 10497)", "glTexEnvi(0x2300, 0x2200, 8448)",
                        "glShadeModel(0x1d01)", "glDepthFunc(0x203)", "glFogi(0xb65, 9729)",
                        "glFogf(0xb63, 0)", "glFogf(0xb64, 255)", "glEnableClientState(0x8074)",
                        "glPolygonMode(0x408, 0x1b02)", "glDepthMask(1)", "glDisable(0xb71)", "glDisable(0xb44)",
                        "glDisable(0xbe2)", "glEnable(0xc11)"};
  TCalls plain = common;
  plain.insert(plain.end(), unit0.begin(), unit0.end());

  TCalls multi = common;
  // The second unit gets its own filters, wrapping and environment, then has texturing disabled.
  // Both the server and client selectors return to unit 0, or the calls that follow would
  // configure the wrong unit.
  for (const char *c : {"glActiveTextureARB(0x84c1)", "glClientActiveTextureARB(0x84c1)",
                        "glTexParameteri(0xde1, 0x2801, 9985)", "glTexParameteri(0xde1, 0x2800, 9729)",
                        "glTexParameteri(0xde1, 0x2802, 10497)", "glTexParameteri(0xde1, 0x2803, 10497)",
                        "glTexEnvi(0x2300, 0x2200, 8448)", "glDisable(0xde1)", "glActiveTextureARB(0x84c0)",
                        "glClientActiveTextureARB(0x84c0)"})
    multi.push_back(c);
  multi.insert(multi.end(), unit0.begin(), unit0.end());

  struct
  {
    int mFeatures;
    const TCalls *mCalls;
  } cases[] = {{0, &plain}, {RFT_MULTITEXTURE, &multi}};
  for (auto &c : cases) {
    mpR->mFeatures = c.mFeatures;
    // The colour ops, cull mode and state word start at values other than the expected ones, so
    // the checks below prove that each was really written.
    memset(mpR->mColorOps, 0, sizeof(mpR->mColorOps));
    gCullMode = 1;
    mpR->mCurState = 0;
    mRec.ClearCalls();
    mpR->mfSetDefaultState();
    EXPECT_EQ(mRec.mfCalls(), *c.mCalls) << c.mFeatures;
    EXPECT_EQ(mpR->mCurState, 0x10100u);
    EXPECT_EQ(gCullMode, 2);
    for (uint8_t op : mpR->mColorOps)
      EXPECT_EQ(op, 1);
  }
}

TEST_F(RenderStateTest, DefaultStateBuildsTheNormalisationCubeMap)
{
  mpR->mFeatures = RFT_MULTITEXTURE | RFT_BUMP_DOT3;
  mpR->mfSetDefaultState();
  TCalls calls = mRec.mfCalls();
  // 0x8513 is the cube map target; the bind must directly follow its enable, and six images are
  // uploaded, one for each face.
  auto at = std::find(calls.begin(), calls.end(), "glBindTexture(0x8513, 0x80)");
  ASSERT_NE(at, calls.end());
  EXPECT_EQ(*(at - 1), "glEnable(0x8513)");
  EXPECT_EQ(mRec.CountCalls("glTexImage2D"), 6);
  // Cube mapping is switched off before the closing return to unit 0, so it does not stay enabled
  // on the other unit.
  EXPECT_EQ(calls[calls.size() - 3], "glDisable(0x8513)");
  EXPECT_EQ(calls.back(), "glClientActiveTextureARB(0x84c0)");
}

TEST_F(RenderStateTest, ChosenFilterComesFromTheVariable)
{
  // The name is given only through the variable, so this also shows that setting the default state
  // reads it.
  mfSetVar("gl_TextureFilter", "gl_nearest");
  mpR->mfSetDefaultState();
  EXPECT_EQ(mpR->mMinFilter, (GLenum)GL_NEAREST);
  EXPECT_EQ(mpR->mMagFilter, (GLenum)GL_NEAREST);
}

// Every row of the filter table, found whatever its case, sets both
// filters; a name outside the table is logged and changes neither.
TEST_F(RenderStateTest, FilterTableWholeAndAnUnknownName)
{
  struct
  {
    const char *mName;
    // GL allows no mipmap modes for magnification, so those rows keep only the first part of the
    // name: GL_LINEAR_MIPMAP_NEAREST magnifies with GL_LINEAR.
    GLenum mMin, mMag;
  } rows[] = {
      {"gl_nearest", GL_NEAREST, GL_NEAREST},
      {"GL_LINEAR", GL_LINEAR, GL_LINEAR},
      {"Gl_Nearest_Mipmap_Nearest", GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST},
      {"GL_LINEAR_MIPMAP_NEAREST", GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR},
      {"gl_nearest_mipmap_linear", GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST},
      {"GL_LINEAR_MIPMAP_LINEAR", GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR},
  };
  for (const auto &row : rows) {
    // Zero is none of the table's filters, so a field left unwritten fails the comparison.
    mpR->mMinFilter = mpR->mMagFilter = 0;
    mpR->mfSetTextureFilter(row.mName);
    EXPECT_EQ(mpR->mMinFilter, row.mMin) << row.mName;
    EXPECT_EQ(mpR->mMagFilter, row.mMag) << row.mName;
  }
  // GL_LINEAR_MIPMAP is the beginning of two valid names, which shows that a partial match is not
  // accepted.
  for (const char *bad : {"GL_LINEAR_MIPMAP", "GL_CUBIC", ""}) {
    // The two presets differ from each other, so a rejected name that overwrote either one with
    // the other's value would show.
    mpR->mMinFilter = GL_NEAREST_MIPMAP_LINEAR;
    mpR->mMagFilter = GL_NEAREST;
    mpR->mfSetTextureFilter(bad);
    EXPECT_EQ(mpR->mMinFilter, (GLenum)GL_NEAREST_MIPMAP_LINEAR) << bad;
    EXPECT_EQ(mpR->mMagFilter, (GLenum)GL_NEAREST) << bad;
    EXPECT_TRUE(mfLogHas(std::string("Bad texture filter name <") + bad + ">\n")) << bad;
  }
}
