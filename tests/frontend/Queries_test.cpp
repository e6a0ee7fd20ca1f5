// The renderer's frame statistics, status overlay, echo reply, animated layer
// frames and effector-system queries.
#include "../effectors/EfTestSupport.h"

#include <cmath>
#include <limits>

#include "ConsoleVars.h"
#include "Frame.h"
#include "MotionMesh.h"
#include "RendItems.h"
#include "Status.h"
#include "TexProcedure.h"
#include "View.h"
#include "World.h"
#include "WorldWalk.h"

namespace
{
// Records every printed text with the cursor and the font it was printed at.
class CPrintRenderer : public CRecordingRenderer
{
public:
  struct SPrint
  {
    std::string mText;
    int mX, mY, mFont, mAlign, mRight, mFlush;
  };
  std::vector<SPrint> mPrints;
  int mTexStatusCalls = 0;

  int mfPrintText(const char *text, int align, int right, int flush) override
  {
    // The cursor is read through the host's pointers and the font from mCurFont at the moment of
    // the call, because none of them is passed as an argument. A null text is stored as an empty
    // string, since a std::string must not be built from a null pointer.
    mPrints.push_back({text ? text : "", *gSystemInfo.mTextX, *gSystemInfo.mTextY, mCurFont, align, right, flush});
    return 1;
  }
  void mfPrintTexStatus() override { mTexStatusCalls++; }
};

// Matches the ::new in SetUp: the destructor is called by hand and the memory goes to the global
// operator delete. A plain delete expression would first look for an operator delete in the class
// and its bases, which need not pair with the global allocation.
struct SPrintDelete
{
  void operator()(CPrintRenderer *r) const
  {
    r->~CPrintRenderer();
    ::operator delete(r);
  }
};

// The clock of the overlay tests. It moves when a test moves it, so frame times come out the same
// on each run.
uint64_t gTicks;
uint64_t sFakeTicks() { return gTicks; }
} // namespace

// The plain queries run on the base fixture's mpRenderer, while everything that prints runs on
// mpPrinter, which records instead of drawing. Console and global state changed here has to be put
// back by TearDown or by the test itself.
class Queries : public EffectorTest
{
protected:
  void SetUp() override
  {
    EffectorTest::SetUp();
    // The overlay tests count calls from a fresh start, so state left by an earlier test would
    // shift the call at which printing begins.
    gfResetStatus();
    mpPrinter.reset(::new CPrintRenderer());
    mpPrinter->mScreenWidth = 640;
    mpPrinter->mScreenHeight = 480;
    gpfnStatusTicks = sFakeTicks;
    gTicks = 1000;
    // One tick is a millisecond, so the 10 ticks of mfStatusCall make a 10 ms frame.
    gSystemInfo.mSecondsPerTick = 0.001;
  }
  void TearDown() override
  {
    gfResetStatus();
    CV_r_MeasureOverdraw.mVarInt = 0;
    gEfTime = 0;
    // The printer is destroyed while the base fixture is still set up, before its TearDown runs.
    mpPrinter.reset();
    EffectorTest::TearDown();
  }

  // One overlay call, a tick of 10 ms after the last.
  void mfStatusCall()
  {
    gTicks += 10;
    mpPrinter->mfPrintRenderStatus(0);
  }

  // Just the texts, in the order printed, so that a whole page can be compared with one list. When
  // the overlay prints, entry 0 is the frame rate line.
  std::vector<std::string> mfTexts() const
  {
    std::vector<std::string> out;
    for (auto &p : mpPrinter->mPrints)
      out.push_back(p.mText);
    return out;
  }

  std::unique_ptr<CPrintRenderer, SPrintDelete> mpPrinter;
};

TEST_F(Queries, GlobalsByNumber)
{
  CRender3D &r = *mpRenderer;
  // Numbers 1 to 15 give the addresses of the variables themselves, not copies of their values.
  // The last three rows try the numbers just outside that range and a negative one, which must
  // give null.
  const std::vector<std::pair<int, void *>> table = {
      {1, &CEffector::mSkyTessPoint},
      {2, &CEffector::mSkySmoothZone0},
      {3, &CEffector::mSkySmoothZone1},
      {4, &CEffector::mSkyBorderColor},
      {5, &CEffector::mSkySmoothLayersMask},
      {6, &CEffector::mSkyBox[0]},
      {7, &CEffector::mLightning},
      {8, &CEffector::mSkyPointColors[0]},
      {9, &CEffector::mSkyCornerColors[0]},
      {10, &CEffector::mSkySmoothCornerColors0[0]},
      {11, &CEffector::mSkySmoothCornerColors1[0]},
      {12, &gTexProcedures},
      {13, &CEffector::mOrients[0]},
      {14, &CEffector::mNumOrients},
      {15, &CEffector::mpSkyEf},
      {0, nullptr},
      {16, nullptr},
      {-1, nullptr},
  };
  for (auto &c : table)
    EXPECT_EQ(r.mfEfGetGlobals(c.first), c.second) << c.first;

  // There are two file-name lists, 0 and 1; the numbers on either side of them must give null.
  EXPECT_EQ(r.mfEfGetFileNames(0), (void *)CEffector::mFileNames[0]);
  EXPECT_EQ(r.mfEfGetFileNames(1), (void *)CEffector::mFileNames[1]);
  EXPECT_EQ(r.mfEfGetFileNames(2), nullptr);
  EXPECT_EQ(r.mfEfGetFileNames(-1), nullptr);
  EXPECT_EQ(r.mfEfGetGlobalFlares(), (void *)&gFlareLists);
  EXPECT_EQ(r.mfEfGetCurFlare(), (void *)&gCurFlareList);

  // The map-tool records are handed out by value: null until they exist.
  TArray<int> *savedLists = gEfProcLists;
  SEffectorDesc *savedDescs = CEffector::mpDescs;
  EXPECT_EQ(r.mfEfGetProcLists(), (void *)gEfProcLists);
  EXPECT_EQ(r.mfEfGetDescs(), (void *)CEffector::mpDescs);
  // Never read here: only the values handed over matter.
  TArray<int> *lists = reinterpret_cast<TArray<int> *>(uintptr_t(0x1000));
  SEffectorDesc *descs = reinterpret_cast<SEffectorDesc *>(uintptr_t(0x2000));
  // Changed after the first check, so a getter that kept an earlier value would fail the second
  // one.
  gEfProcLists = lists;
  CEffector::mpDescs = descs;
  EXPECT_EQ(r.mfEfGetProcLists(), (void *)lists);
  EXPECT_EQ(r.mfEfGetDescs(), (void *)descs);
  // The made-up addresses point at no real records, so the saved pointers must be back before
  // anything else uses these globals.
  gEfProcLists = savedLists;
  CEffector::mpDescs = savedDescs;
}

TEST_F(Queries, ListInScriptLeavesTheTextsAlone)
{
  mfWrite("common/a.des", gfScript({{"Alpha", "Layer { Map = a }"}}));
  mfWrite("common/sub/Two.des", gfScript({{"Rock", "Params { Sort = Opaque }"}, {"Water", "x"}}));
  CEffector::mfLoadAll(0);
  ASSERT_EQ(CEffector::mNumFiles[0], 2);
  std::vector<std::string> before;
  for (int i = 0; i < 2; i++)
    before.push_back(std::string(CEffector::mFileTexts[0][i]));

  // The file was written as common/sub/Two.des: the name is matched without regard to case and is
  // given relative to the common folder. The result is an array of names closed by a null entry.
  char **list = (char **)mpRenderer->mfEfListInScript("SUB/two.DES", 0);
  ASSERT_NE(list, nullptr);
  ASSERT_NE(list[0], nullptr);
  ASSERT_NE(list[1], nullptr);
  EXPECT_STREQ(list[0], "Rock");
  EXPECT_STREQ(list[1], "Water");
  EXPECT_EQ(list[2], nullptr);

  list = (char **)mpRenderer->mfEfListInScript("a.des", 0);
  ASSERT_NE(list, nullptr);
  ASSERT_NE(list[0], nullptr);
  EXPECT_STREQ(list[0], "Alpha");
  EXPECT_EQ(list[1], nullptr);

  // No partial match counts: a folder name alone, an empty name and a name with a trailing blank
  // all find nothing.
  for (const char *absent : {"b.des", "sub", "", "a.des "})
    EXPECT_EQ(mpRenderer->mfEfListInScript(absent, 0), nullptr) << absent;
  EXPECT_EQ(mpRenderer->mfEfListInScript(nullptr, 0), nullptr);
  // The script was loaded under list 0, so list 1 does not know it, and 2 is past the last list.
  EXPECT_EQ(mpRenderer->mfEfListInScript("a.des", 1), nullptr);
  EXPECT_EQ(mpRenderer->mfEfListInScript("a.des", 2), nullptr);

  // Byte for byte as loaded, and the index still finds the blocks.
  for (int i = 0; i < 2; i++)
    EXPECT_EQ(std::string(CEffector::mFileTexts[0][i]), before[i]) << i;
  // Finding the block by name after the listing shows that the names were not cut out of the
  // loaded text in place.
  EXPECT_EQ(mfGetScript("Water"), "\nx\n");
}

TEST_F(Queries, EchoReplyAtTheBottomRight)
{
  struct SCase
  {
    int mReply;
    const char *mText;
  };
  // A negative reply is shown as 0, and the largest int must fit with all its digits. The two
  // trailing blanks are part of the text and count towards its width.
  const SCase cases[] = {
      {5, "echo reply: 5  "}, {0, "echo reply: 0  "}, {-7, "echo reply: 0  "}, {2147483647, "echo reply: 2147483647  "}};
  for (const SCase &c : cases) {
    mpPrinter->mPrints.clear();
    // Starts from another font, so that the 0 expected below can only come from the call.
    mpPrinter->mCurFont = 2;
    EXPECT_EQ(mpPrinter->mfPrintEchoReply(c.mReply), 1);
    ASSERT_EQ(mpPrinter->mPrints.size(), 1u);
    const auto &p = mpPrinter->mPrints[0];
    EXPECT_EQ(p.mText, c.mText);
    EXPECT_EQ(p.mY, 480 - 8);
    // Each character is 8 wide: "echo reply: 5  " has 15 characters, so it starts at 640 - 120 =
    // 520 and ends at the right edge.
    EXPECT_EQ(p.mX, 640 - 8 * (int)strlen(c.mText)) << c.mReply;
    EXPECT_EQ(p.mFont, 0); // font 12 is no font: 0
    EXPECT_EQ(p.mAlign, 3);
    EXPECT_EQ(p.mRight, 0);
    EXPECT_EQ(p.mFlush, 1);
  }
}

TEST_F(Queries, LayerFrameFollowsTheEffectorTime)
{
  STexPic frames[4] = {};
  // The fourth frame keeps a null link; the wrap back to frame 0 comes from the count, not from
  // the chain.
  for (int i = 0; i < 3; i++)
    frames[i].mpNextFrame = &frames[i + 1];
  STexPic own = {};
  STexSequence *seq = new (gfAllocZero(sizeof(STexSequence), "test")) STexSequence();
  seq->mpFirstFrame = &frames[0];
  seq->mNumFrames = 4;
  seq->mTimePerFrame = 0.25f;
  STexLayer *unit = gfNewTexLayer();
  ASSERT_NE(unit, nullptr);
  STexLayer &layer = *unit;
  layer.mpSequence = seq;

  const float inf = std::numeric_limits<float>::infinity();
  struct SCase
  {
    float mTime;
    int mFrame; // -1: the layer keeps its own texture
  };
  // The frame is the time divided by 0.25, cut towards zero, modulo 4: 0.6 gives 2.4 and so frame
  // 2, and 1.0 gives 4 and so frame 0. For -0.3 the quotient -1.2 is cut to -1, which wraps to
  // frame 3. 1.0e12 would be 4.0e12 frames, more than a 32-bit int holds, and like infinity and
  // NaN it leaves the texture alone.
  const SCase cases[] = {
      {0.0f, 0}, {0.24f, 0}, {0.25f, 1}, {0.6f, 2}, {0.99f, 3}, {1.0f, 0},
      {2.6f, 2}, // 10 frames elapsed, 10 mod 4
      {-0.3f, 3}, // before the start: one frame back through the loop
      {1.0e12f, -1}, {inf, -1}, {std::nanf(""), -1},
  };
  for (const SCase &c : cases) {
    // The bind writes the frame it picks into the layer, so the own texture is put back first;
    // otherwise the previous case's frame would be mistaken for this one's result.
    layer.mpTexPic = &own;
    gEfTime = c.mTime;
    mpRenderer->mfBindLayerTexture(&layer, 0, 0);
    EXPECT_EQ(layer.mpTexPic, c.mFrame < 0 ? &own : &frames[c.mFrame]) << c.mTime;
  }

  // No frames, no time per frame, or a chain shorter than the count: no change.
  gEfTime = 0.6f;
  const struct
  {
    int mNumFrames;
    float mTimePerFrame;
    bool mShortChain;
  } still[] = {{0, 0.25f, false}, {-3, 0.25f, false}, {4, 0.0f, false}, {4, 0.25f, true}};
  for (auto &s : still) {
    seq->mNumFrames = s.mNumFrames;
    seq->mTimePerFrame = s.mTimePerFrame;
    // At 0.6 s frame 2 is wanted, two links from the first. Cutting the link after frame 1 ends
    // the walk one step early although the count still says 4.
    frames[1].mpNextFrame = s.mShortChain ? nullptr : &frames[2];
    layer.mpTexPic = &own;
    mpRenderer->mfBindLayerTexture(&layer, 0, 0);
    EXPECT_EQ(layer.mpTexPic, &own) << s.mNumFrames << " " << s.mTimePerFrame;
  }
  layer.mpSequence = nullptr;
  mpRenderer->mfBindLayerTexture(&layer, 0, 0);
  EXPECT_EQ(layer.mpTexPic, &own);
  // A null layer must simply be accepted; there is nothing to compare afterwards.
  mpRenderer->mfBindLayerTexture(nullptr, 0, 0);
  // The sequence goes back into the layer before the layer is deleted, as nothing else in this
  // test releases it.
  layer.mpSequence = seq;
  gfDeleteTexLayer(unit);
}

TEST_F(Queries, OverlayWaitsForTheFirstFrameTime)
{
  // Eleven calls stay silent and the twelfth prints, which is why the other overlay tests make
  // twelve calls before they look at anything.
  for (int i = 0; i < 11; i++)
    mfStatusCall();
  EXPECT_TRUE(mpPrinter->mPrints.empty());
  mfStatusCall();
  ASSERT_FALSE(mpPrinter->mPrints.empty());
  // Ten calls 10 ms apart: 10 ms a frame.
  EXPECT_EQ(mpPrinter->mPrints[0].mText, "Game fps: 100.000000\n");
  EXPECT_EQ(mpPrinter->mPrints[0].mX, 4);
  EXPECT_EQ(mpPrinter->mPrints[0].mY, 480 - 8);
  EXPECT_EQ(mpPrinter->mPrints[0].mAlign, 3);
  EXPECT_EQ(mpPrinter->mPrints[0].mFlush, 1);
}

TEST_F(Queries, OverlayPrintsNothingWithoutTheHostVariable)
{
  // Without the host's variable lookup the overlay has no page setting to read. Thirty calls are
  // well past the twelve after which it would otherwise print.
  gSystemInfo.mpfnFindVariable = nullptr;
  for (int i = 0; i < 30; i++)
    mfStatusCall();
  EXPECT_TRUE(mpPrinter->mPrints.empty());
}

TEST_F(Queries, OverlayPages)
{
  host().mConsole.mfSet("scr_printrenderstatus", "1");
  for (int i = 0; i < 12; i++)
    mfStatusCall();
  // The overlay itself looks the variable up during the calls above. From here on the test writes
  // its value directly, which needs the pointer to be set.
  ASSERT_NE(gStatusVar, nullptr);
  int *stats = mpPrinter->mStats;
  stats[RST_RendEffectors] = 7;
  stats[RST_RendVerts] = 300;
  stats[RST_RendIndices] = 90;
  // Triangles are indices divided by 3 and cut: 90 gives 30, and 181 gives 60.
  stats[RST_RendPassIndices] = 181;
  stats[RST_RendElements] = 12;
  // The sum is divided by the number of screen pixels, so one and a half times 640 x 480 must
  // print as 1.50.
  mpPrinter->mfSetOverdrawSum(640.0f * 480.0f * 1.5f);

  struct SCase
  {
    int mPage, mFencesUsed, mOverdraw;
    std::vector<std::string> mLines;
  };
  const std::vector<std::string> general = {"Render Elements: 12\n", "Render Effectors: 7\n", "Render vertexes: 300\n",
                                            "Render triangles: 30\n", "Render triangles by pass: 60\n"};
  // The optional lines stand between the common counters and the title, which closes the page.
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> v = general;
    v.insert(v.end(), extra.begin(), extra.end());
    v.push_back("\nGeneral status info:\n");
    return v;
  };
  // Values 0 and 11 fall back to the general page. The fence lines need a nonzero fence count and
  // the overdraw line needs its variable set. Page 3 shows nothing here because its lines go
  // through gRenderer, which is not yet the printer; OverlayPageByValue points it there and sees
  // them.
  const SCase cases[] = {
      {1, 0, 0, with({})},
      {0, 4, 0, with({"Num non finished fences: 2\n", "Num fences: 4\n"})},
      {11, 0, 1, with({"Overdraw: 1.50\n"})},
      {10, 0, 0, {}},
      {3, 0, 0, {}},
  };
  for (const SCase &c : cases) {
    gStatusVar->mVarInt = c.mPage;
    stats[RST_FencesUsed] = c.mFencesUsed;
    stats[RST_PendingFences] = c.mFencesUsed ? 2 : 0;
    CV_r_MeasureOverdraw.mVarInt = c.mOverdraw;
    mpPrinter->mPrints.clear();
    mpPrinter->mTexStatusCalls = 0;
    mfStatusCall();
    std::vector<std::string> texts = mfTexts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0].rfind("Game fps: ", 0), 0u);
    // The frame rate line is checked by its start alone and then dropped, so the rest can be
    // compared exactly.
    texts.erase(texts.begin());
    EXPECT_EQ(texts, c.mLines) << c.mPage;
    for (size_t i = 1; i < mpPrinter->mPrints.size(); i++)
      EXPECT_EQ(mpPrinter->mPrints[i].mX, 4);
    EXPECT_EQ(mpPrinter->mTexStatusCalls, c.mPage == 10 ? 1 : 0);
  }

  // The model page: the counters the mesh and motion-mesh draws keep,
  // printed through the package's renderer after the frame rate.
  CRender3D *saved = gRenderer;
  gRenderer = mpPrinter.get();
  // The values follow the order of the lines below: indices, vertices, bones, models, occluded
  // models. All differ, so a swapped pair would show.
  gMotStats = {54, 33, 5, 2, 3};
  gStatusVar->mVarInt = 4;
  mpPrinter->mPrints.clear();
  mfStatusCall();
  std::vector<std::string> texts = mfTexts();
  ASSERT_FALSE(texts.empty());
  texts.erase(texts.begin());
  const std::vector<std::string> models = {"Num Indices: 54\n", "Num Verts: 33\n", "Num Rend. Bones: 5\n",
                                           "Num Rend. Models: 2\n", "Num BSP Occluded Models: 3\n",
                                           "\nModel status info:\n"};
  EXPECT_EQ(texts, models);
  // gRenderer must not keep pointing at the printer, which TearDown destroys.
  gRenderer = saved;
  gMotStats = SMotStats();
}

// Each value of the variable shows one kind's page, printed by that kind
// after the frame rate and ending in its title.
TEST_F(Queries, OverlayPageByValue)
{
  host().mConsole.mfSet("scr_printrenderstatus", "1");
  for (int i = 0; i < 12; i++)
    mfStatusCall();
  ASSERT_NE(gStatusVar, nullptr);
  CRender3D *saved = gRenderer;
  gRenderer = mpPrinter.get();
  // The smallest int stands for values far outside the pages and gets the general page, as 11
  // does. It is written as a subtraction because 2147483648 does not fit an int.
  const std::pair<int, const char *> cases[] = {
      {1, "\nGeneral status info:\n"},          {2, "\nPolys status info:\n"},
      {3, "\nCurves status info:\n"},           {4, "\nModel status info:\n"},
      {5, "\nClient Polygons status info:\n"},  {6, "\nBlended Polygons status info:\n"},
      {7, "\nParticles status info:\n"},        {8, "\nTriMeshs status info:\n"},
      {9, "\nTerrains status info:\n"},         {10, "Game fps: "},
      {11, "\nGeneral status info:\n"},         {-2147483647 - 1, "\nGeneral status info:\n"},
  };
  for (const auto &c : cases) {
    gStatusVar->mVarInt = c.first;
    mpPrinter->mPrints.clear();
    mpPrinter->mTexStatusCalls = 0;
    mfStatusCall();
    std::vector<std::string> texts = mfTexts();
    // Page 10 is the renderer's texture page: nothing after the frame rate.
    ASSERT_EQ(texts.size() == 1, c.first == 10) << c.first;
    // rfind with position 0 tests whether the text starts with the title. For page 10 the last
    // text is also the first, the frame rate.
    EXPECT_EQ(texts.back().rfind(c.second, 0), 0u) << c.first;
    EXPECT_EQ(mpPrinter->mTexStatusCalls, c.first == 10 ? 1 : 0) << c.first;
  }
  gRenderer = saved;
}

TEST_F(Queries, OverlayNamesTheHitEffector)
{
  // Page 10 adds no recorded text of its own, as the printer merely counts that call, so whatever
  // follows the frame rate is the hit line.
  host().mConsole.mfSet("scr_printrenderstatus", "10");
  SEffector *ef = (SEffector *)calloc(1, sizeof(SEffector));
  // The names hold format directives on purpose: they must come out as written, which fails if a
  // name is ever used as a format string.
  snprintf(ef->mName, sizeof(ef->mName), "%s", "textures/%s%n");
  SMaterial material = {};
  snprintf(material.mName, sizeof(material.mName), "%s", "Metal %d");
  STraceSurface surface = {};
  host().mHitSurface = &surface;

  const struct
  {
    bool mEffector, mMaterial;
    const char *mLine;
  } cases[] = {
      {false, false, nullptr},
      {true, false, "Hit Effector: textures/%s%n,     Material: NULL\n\n"},
      {true, true, "Hit Effector: textures/%s%n,     Material: Metal %d\n\n"},
  };
  for (int i = 0; i < 12; i++)
    mfStatusCall();
  for (auto &c : cases) {
    surface.mpEffector = c.mEffector ? ef : nullptr;
    ef->mpMaterial = c.mMaterial ? &material : nullptr;
    mpPrinter->mPrints.clear();
    mfStatusCall();
    std::vector<std::string> texts = mfTexts();
    ASSERT_FALSE(texts.empty());
    if (c.mLine) {
      ASSERT_EQ(texts.size(), 2u);
      EXPECT_EQ(texts[1], c.mLine);
    } else {
      EXPECT_EQ(texts.size(), 1u);
    }
  }
  host().mHitSurface = nullptr;
  mpPrinter->mPrints.clear();
  mfStatusCall();
  EXPECT_EQ(mpPrinter->mPrints.size(), 1u);
  free(ef);
}

TEST_F(Queries, ResetFrameStats)
{
  CRender3D &r = *mpRenderer;
  // Everything is made nonzero first, so that a field the reset forgets is noticed.
  for (int &s : r.mStats)
    s = 9;
  r.mPortalDepth = 2;
  // Some non-null address; it is compared with null and not read through.
  r.mpCurPortal = (SPortalGroup *)&r;
  r.mNumPortalGroups = 3;
  r.mNumPortalsDrawn = 4;
  r.mbViewCleared = 1;
  gNumRendItems = 17;
  gbSkyVisible = true;
  CCObject *objects[3] = {};
  const struct
  {
    CCObject **mArray;
    int mCount, mExpected;
  } cases[] = {{objects, 3, 3}, {objects, -2, 0}, {nullptr, 3, 0}};
  // A negative count and a missing array both mean no objects. The first reset already clears the
  // fields set above; the later ones vary just the object count.
  for (auto &c : cases) {
    gRenderFrame.mpObjects = c.mArray;
    gRenderFrame.mNumObjects = c.mCount;
    r.mfResetFrameStats();
    EXPECT_EQ(gNumObjects, c.mExpected);
  }
  for (int s : r.mStats)
    EXPECT_EQ(s, 0);
  EXPECT_EQ(r.mfGetOverdrawSum(), 0.0f);
  EXPECT_EQ(r.mPortalDepth, 0);
  EXPECT_EQ(r.mpCurPortal, nullptr);
  EXPECT_EQ(r.mNumPortalGroups, 0);
  EXPECT_EQ(r.mNumPortalsDrawn, 0);
  EXPECT_EQ(r.mbViewCleared, 0);
  EXPECT_EQ(gNumRendItems, 0);
  EXPECT_FALSE(gbSkyVisible);
  gRenderFrame.mpObjects = nullptr;
  // The last case left a count of 3 without an array.
  gRenderFrame.mNumObjects = 0;
}

TEST_F(Queries, OverlayShowsTheViewLeafOfALoadedLevel)
{
  host().mConsole.mfSet("scr_printrenderstatus", "10");
  for (int i = 0; i < 12; i++)
    mfStatusCall();
  mpPrinter->mPrints.clear();
  mfStatusCall();
  EXPECT_EQ(mpPrinter->mPrints.size(), 1u); // no level: no leaf line

  // One plane x = 0: leaf 0 in front, leaf 1 behind.
  CModelBsp *w = new CModelBsp;
  gpWorld = w;
  w->mPlanes.Grow(1);
  memset((void *)w->mPlanes.mpData, 0, sizeof(w->mPlanes[0]));
  w->mNumPlanes = 1;
  w->mPlanes[0].mNormal = SVector3(1, 0, 0);
  w->mLeafs.Grow(2);
  memset((void *)w->mLeafs.mpData, 0, 2 * sizeof(w->mLeafs[0]));
  w->mNumLeafs = 2;
  w->mNodes.Grow(1);
  memset((void *)w->mNodes.mpData, 0, sizeof(w->mNodes[0]));
  w->mNumNodes = 1;
  // The root of the smallest possible tree. Child 0 is the side the plane's normal points to, so a
  // view at x = 5 lands in leaf 0 and one at x = -5 in leaf 1; the number printed is the leaf's
  // index.
  SLevelNode &n = w->mNodes[0];
  n.mContents = CONTENTS_NODE;
  n.mpPlane = &w->mPlanes[0];
  n.mpChildren[0] = &w->mLeafs[0];
  n.mpChildren[1] = &w->mLeafs[1];
  w->mLeafs[0].mpParent = w->mLeafs[1].mpParent = &n;

  for (float x : {5.0f, -5.0f}) {
    gRenderFrame.mViewOrg = SVector3(x, 0, 0);
    mpPrinter->mPrints.clear();
    mfStatusCall();
    std::vector<std::string> texts = mfTexts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1], x > 0 ? "Leaf Occlude: 0\n" : "Leaf Occlude: 1\n");
  }
  // The level belongs to this test, so it is deleted here and the global pointer cleared with it,
  // or later code would reach a freed level.
  delete w;
  gpWorld = nullptr;
  gRenderFrame.mViewOrg = SVector3(0, 0, 0);
}
