// What a loaded level's preparation makes of it: effectors by name group,
// the sky, texture coordinates in texels, light styles, deform edges, the
// world-effect objects, each leaf's colliders, the brushes' sound
// environments and the counts it logs.
#include "CObject.h"
#include "LevelTestSupport.h"

namespace {

// The cast yields null both for a surface without an element and for one whose element is of
// another type, so tests that expect a drawn face check the result before reading its vertices.
const CREBspFace *sPreparedFace(const CModelBsp *w, int surface)
{
  return dynamic_cast<const CREBspFace *>(w->mSurfaces[surface].mpElement);
}

// Surface numbers along a group chain from its head.
std::vector<int> sChain(const CModelBsp *w, int head)
{
  std::vector<int> out;
  // The cap of 64 ends the walk if a chain ever loops back on itself. The longest chain expected
  // below has 14 surfaces, so a loop shows up as a mismatch instead of a hang.
  for (const SWorldSurface *s = &w->mSurfaces[head]; s && out.size() < 64; s = s->mpNext)
    out.push_back((int)(s - &w->mSurfaces[0]));
  return out;
}

// A unit of the effector's layer, layers and units added as needed.
STexLayer *sUnit(SEffector *ef, int layer, int unit)
{
  while (ef->mLayers.Num() <= layer) {
    ef->mLayers.Grow(1);
    // A grown entry is cleared as raw bytes, so fields that a setup leaves alone read as zero or
    // null.
    memset((void *)&ef->mLayers[ef->mLayers.Num() - 1], 0, sizeof(SEfLayer));
  }
  SEfLayer &l = ef->mLayers[layer];
  // Only the missing units are added: asking for unit 1 of an empty layer adds two, asking for it
  // when unit 0 exists adds one. Units set up earlier keep their contents.
  if (l.mTexLayers.Num() <= unit)
    l.mfAddTexLayers(unit + 1 - l.mTexLayers.Num());
  return l.mTexLayers[unit];
}

// Fixture for the preparation tests. It owns the pictures handed to effectors and reads the
// recorded lookups and log entries of the test renderer and host.
class PrepareTest : public LevelTest
{
public:
  void TearDown() override
  {
    // Effectors hold these pictures as plain pointers, so they are kept until the test ends and
    // not freed after a table row.
    for (STexPic *p : mPics)
      delete p;
    LevelTest::TearDown();
  }
  // Only the source size is filled in, since that is what texture coordinates are divided by. The
  // fixture keeps ownership; callers must not delete the result.
  STexPic *mfPic(int w, int h)
  {
    STexPic *p = new STexPic();
    p->mSrcWidth = w;
    p->mSrcHeight = h;
    mPics.push_back(p);
    return p;
  }
  // The prepare-time lookups (world kind) of names starting with prefix.
  std::vector<std::string> mfWorldLookups(const std::string &prefix) const
  {
    std::vector<std::string> out;
    // The comparison is case-sensitive, so "T/" and "t/" have to be asked for separately. A name
    // shorter than the prefix does not match.
    for (auto &l : mpRender->mLookups)
      if (l.mKind == EEF_World && l.mName.compare(0, prefix.size(), prefix) == 0)
        out.push_back(l.mName);
    return out;
  }
  // Kind, level and the whole text must agree, including leading and trailing newlines; a message
  // that merely contains the text does not count.
  bool mfLoggedExactly(int level, const std::string &text) const
  {
    for (auto &e : mpHost->mLog.mEntries)
      if (e.mKind == CHostLog::LK_Log && e.mLevel == level && e.mText == text)
        return true;
    return false;
  }
  std::vector<STexPic *> mPics;
};

TEST_F(PrepareTest, NamesEqualButForCaseShareAGroupHeadedByTheLastSurface)
{
  SLevelDesc d = mfTwoRooms();
  // This spelling differs from the rooms' "T/wall" only in case, which should put the pillar's six
  // sides into the walls' group.
  d.mPillars[0].mTex = "t/WALL";
  CModelBsp *w = mfWriteAndLoad(d);
  ASSERT_TRUE(w && w->mbLoaded) << host().mLog.mfAll();
  // The hall has surfaces 0-5, the annex 6-11, the pillar 12-17, the mesh 18 and the door 19-24.
  // The literal numbers in these tests rely on that order.
  ASSERT_EQ(w->mNumSurfaces, 25);
  // Walls of both rooms (sides -x, +x, -y, +y) and the pillar's six sides.
  EXPECT_EQ(sChain(w, 17), (std::vector<int>{17, 16, 15, 14, 13, 12, 9, 8, 7, 6, 3, 2, 1, 0}));
  // The floors are surface 4 of the hall and surface 10 of the annex. The later one is the head
  // and links back to the earlier.
  EXPECT_EQ(sChain(w, 10), (std::vector<int>{10, 4}));
  EXPECT_EQ(sChain(w, 11), (std::vector<int>{11, 5}));
  EXPECT_EQ(sChain(w, 18), (std::vector<int>{18}));
  EXPECT_EQ(sChain(w, 24), (std::vector<int>{24, 23, 22, 21, 20, 19}));
  // Groups in the order they were opened, each chain from its head; every
  // surface asks with its own texinfo name.
  std::vector<std::string> expect;
  // The wall chain starts at 17, so the pillar's six sides ask before the eight room walls. The
  // counts below add up to 25, one lookup per surface.
  expect.insert(expect.end(), 6, "t/WALL");
  expect.insert(expect.end(), 8, "T/wall");
  expect.insert(expect.end(), 2, "T/floor");
  expect.insert(expect.end(), 2, "T/ceil");
  expect.push_back("T/mesh");
  expect.insert(expect.end(), 6, "T/door");
  EXPECT_EQ(mfWorldLookups("T/").size() + mfWorldLookups("t/").size(), expect.size());
  std::vector<std::string> got;
  // Both spellings are gathered in a single pass, because two separate prefix queries would lose
  // the order between them.
  for (auto &l : mpRender->mLookups)
    if (l.mKind == EEF_World && (l.mName[0] == 'T' || l.mName[0] == 't'))
      got.push_back(l.mName);
  EXPECT_EQ(got, expect);
  // The texinfo keeps the effector of the last surface of its group.
  EXPECT_EQ(w->mTexInfos[0].mpEffector, w->mSurfaces[0].mpEffector);
  // Sharing a group does not merge the texinfos: the pillar's keeps an effector found under its
  // own spelling.
  EXPECT_STREQ(w->mTexInfos[3].mpEffector->mName, "t/WALL");
}

TEST_F(PrepareTest, SurfacesWithoutLightmapsAskForTheFullBrightEffector)
{
  // Rows give the expected lightmap number of the two floors. Normally these are the rooms' own, 0
  // and 1; with full bright on, or with no lightmaps in the level, both become -2.
  struct
  {
    bool lightmaps, fullBright;
    int hall, annex;
  } table[] = {{true, false, 0, 1}, {true, true, -2, -2}, {false, false, -2, -2}};
  for (auto &t : table) {
    SLevelDesc d = mfTwoRooms();
    // The room indices and the hall floor's styles go together with the lightmaps, so that nothing
    // in the description still refers to a removed one.
    if (!t.lightmaps) {
      d.mLightmaps.clear();
      d.mRooms[0].mLightmap = d.mRooms[1].mLightmap = -1;
      d.mRooms[0].mFloorStyles.clear();
    }
    // The variable has to be set before the load, as the lightmap numbers are decided during
    // preparation.
    CV_r_FullBright.mVarInt = t.fullBright;
    // Lookups of the previous row would fail the check below: the first row records 0 and 1, while
    // the later rows accept only -2.
    mpRender->mLookups.clear();
    CModelBsp *w = mfWriteAndLoad(d, t.lightmaps ? (t.fullBright ? "a.dlv" : "b.dlv") : "c.dlv");
    ASSERT_TRUE(w && w->mbLoaded) << host().mLog.mfAll();
    EXPECT_EQ(w->mSurfaces[4].mLightmap, t.hall);
    EXPECT_EQ(w->mSurfaces[10].mLightmap, t.annex);
    for (auto &l : mpRender->mLookups)
      if (l.mName == "T/floor") {
        // Both rooms use the name "T/floor", so a lookup may carry either room's number.
        EXPECT_TRUE(l.mLightmap == t.hall || l.mLightmap == t.annex) << l.mLightmap;
      }
    CV_r_FullBright.mVarInt = 0;
  }
}

TEST_F(PrepareTest, SkySurfacesShareTheFirstSkyEffectorOnlyWhenItHasASkyBox)
{
  // Only the address matters. Being static, it can be used in the setup callback without a capture
  // and outlives the sky box slot that points to it.
  static STexPic box;
  for (bool withBox : {true, false}) {
    SCOPED_TRACE(withBox ? "sky box" : "no sky box");
    SLevelDesc d = mfTwoRooms();
    // This makes surfaces 5 and 11 the first sky name; the pillar's surfaces 12-17 take a second
    // one.
    d.mRooms[0].mTex[LVS_PosZ] = d.mRooms[1].mTex[LVS_PosZ] = "sky/stars";
    d.mPillars[0].mTex = "sky/dusk";
    // The callback writes the effector class's static sky and lightning state while "sky/stars" is
    // being set up. "sky/dusk" has no callback, so it cannot supply a box of its own.
    mpRender->mSetup["sky/stars"] = [withBox](SEffector *) {
      if (withBox)
        CEffector::mSkyBox[0] = &box;
      snprintf(CEffector::mLightning.mMap, sizeof(CEffector::mLightning.mMap), "%s", "fx/bolt");
    };
    mpRender->mLookups.clear();
    mpRender->mDeleted.clear();
    CModelBsp *w = mfWriteAndLoad(d, withBox ? "box.dlv" : "nobox.dlv");
    ASSERT_TRUE(w && w->mbLoaded) << host().mLog.mfAll();
    SWorldTexInfo *stars = w->mSurfaces[5].mpTexInfo, *dusk = w->mSurfaces[12].mpTexInfo;
    ASSERT_STREQ(stars->mpName, "sky/stars");
    ASSERT_STREQ(dusk->mpName, "sky/dusk");
    // Lightmap -1 with no flags marks the lookups that try a name as the sky, and only those are
    // counted.
    int skyLookups = 0;
    for (auto &l : mpRender->mLookups)
      skyLookups += l.mName.compare(0, 4, "sky/") == 0 && l.mLightmap == -1 && l.mFlags == 0;
    if (withBox) {
      ASSERT_NE(CEffector::mpSkyEf, nullptr);
      EXPECT_STREQ(CEffector::mpSkyEf->mName, "sky/stars");
      // One lookup serves both names: once "sky/stars" has supplied a box, "sky/dusk" is not
      // tried.
      EXPECT_EQ(skyLookups, 1);
      // These are the two ceilings and the pillar's six sides. With a shared sky they get neither
      // an element nor an effector; only their texinfos refer to the sky.
      for (int s : {5, 11, 12, 13, 14, 15, 16, 17}) {
        EXPECT_EQ(w->mSurfaces[s].mpElement, nullptr) << s;
        EXPECT_EQ(w->mSurfaces[s].mpEffector, nullptr) << s;
      }
      EXPECT_EQ(stars->mpEffector, CEffector::mpSkyEf);
      EXPECT_EQ(dusk->mpEffector, CEffector::mpSkyEf);
      // Bit 4 of the texinfo flags marks a name taken over by the shared sky; it stays clear when
      // no box was found.
      EXPECT_EQ(stars->mFlags & 4, 4);
      ASSERT_NE(CEffector::mpLightningEf, nullptr);
      EXPECT_STREQ(CEffector::mpLightningEf->mName, "fx/bolt");
      EXPECT_TRUE(mpRender->mDeleted.empty());
    } else {
      // Each sky name is tried once, released, and drawn as a surface.
      EXPECT_EQ(CEffector::mpSkyEf, nullptr);
      EXPECT_EQ(mpRender->mDeleted.size(), 2u);
      EXPECT_EQ(stars->mFlags & 4, 0);
      EXPECT_EQ(dusk->mFlags & 4, 0);
      for (int s : {5, 11, 12, 17}) {
        EXPECT_NE(w->mSurfaces[s].mpElement, nullptr) << s;
        ASSERT_NE(w->mSurfaces[s].mpEffector, nullptr) << s;
        EXPECT_EQ(w->mSurfaces[s].mpTexInfo->mpEffector, w->mSurfaces[s].mpEffector) << s;
      }
      EXPECT_STREQ(w->mSurfaces[17].mpEffector->mName, "sky/dusk");
      // The callback named a lightning map in this row too, but without an accepted sky no
      // lightning effector is made from it.
      EXPECT_EQ(CEffector::mpLightningEf, nullptr);
    }
    CModel::mfClearAll();
    mpRender->mfClear();
    // The slot is static and survives the clearing above. Left set, it would make the second row
    // find a box.
    CEffector::mSkyBox[0] = nullptr;
  }
}

// The hall floor's vertex 2 sits at (256, 256) texels; what it becomes
// depends on the first qualifying unit of the floor's effector.
TEST_F(PrepareTest, TexelCoordinatesAreDividedByTheFirstPicture)
{
  // The expected values are 256 divided by the chosen picture's size: 256 x 128 gives 1 and 2, 32
  // x 16 gives 8 and 16. Rows where no picture is usable expect 4, which is 256 / 64.
  struct SCase
  {
    const char *name;
    // When set, the file's coordinates are already 0..1 and must come through undivided, even
    // though the effector has a picture.
    bool normalisedInFile;
    std::function<void(PrepareTest *, SEffector *)> setup;
    float s, t;
  };
  static char mark;
  static STexSequence *const seq = (STexSequence *)&mark; // only its presence counts
  SCase table[] = {
      {"first picture 256 x 128", false, [](PrepareTest *p, SEffector *ef) { sUnit(ef, 0, 0)->mpTexPic = p->mfPic(256, 128); },
       1, 2},
      {"file already 0..1", true, [](PrepareTest *p, SEffector *ef) { sUnit(ef, 0, 0)->mpTexPic = p->mfPic(256, 128); }, 4,
       4},
      {"lightmap sequence skipped", false,
       [](PrepareTest *p, SEffector *ef) {
         // A sequence on a lightmap unit does not settle the matter, so the search goes on to
         // layer 1 and divides by 32 x 16.
         sUnit(ef, 0, 0)->mpSequence = seq;
         sUnit(ef, 0, 0)->mbLightmap = 1;
         sUnit(ef, 1, 0)->mpTexPic = p->mfPic(32, 16);
       },
       8, 16},
      {"sequence without picture", false,
       [](PrepareTest *p, SEffector *ef) {
         // A sequence on an ordinary unit does end the search. The 32 x 16 picture in the next
         // unit is not used, otherwise the result would be 8 and 16.
         sUnit(ef, 0, 0)->mpSequence = seq;
         sUnit(ef, 0, 1)->mpTexPic = p->mfPic(32, 16);
       },
       4, 4},
      {"force opaque takes its marked unit", false,
       [](PrepareTest *p, SEffector *ef) {
         // With this flag the first picture no longer wins: unit 0 is passed over and the marked
         // unit 1 supplies the size.
         ef->mFlags2 |= EF2_FORCEOPAQUE;
         sUnit(ef, 0, 0)->mpTexPic = p->mfPic(256, 128);
         sUnit(ef, 0, 1)->mpTexPic = p->mfPic(32, 16);
         sUnit(ef, 0, 1)->mbForceOpaque = 1;
       },
       8, 16},
      {"force opaque without a marked unit", false,
       [](PrepareTest *p, SEffector *ef) {
         // Unit 0 has a picture but no mark, so it does not qualify and the result is the same as
         // with no picture.
         ef->mFlags2 |= EF2_FORCEOPAQUE;
         sUnit(ef, 0, 0)->mpTexPic = p->mfPic(256, 128);
       },
       4, 4},
      {"picture without a size yet", false, [](PrepareTest *p, SEffector *ef) { sUnit(ef, 0, 0)->mpTexPic = p->mfPic(0, 0); },
       4, 4},
  };
  int n = 0;
  for (auto &c : table) {
    SCOPED_TRACE(c.name);
    SLevelDesc d = mfTwoRooms();
    d.mbNormalisedST = c.normalisedInFile;
    // The callback stays stored in the renderer, so it captures its own copy of the setup and not
    // a reference to the table row.
    auto setup = c.setup;
    mpRender->mSetup["T/floor"] = [this, setup](SEffector *ef) { setup(this, ef); };
    CModelBsp *w = mfWriteAndLoad(d, "st" + std::to_string(n++) + ".dlv");
    ASSERT_TRUE(w && w->mbLoaded) << host().mLog.mfAll();
    const CREBspFace *floor = sPreparedFace(w, 4);
    ASSERT_NE(floor, nullptr);
    EXPECT_FLOAT_EQ(floor->mpVerts[2].mST[0], c.s);
    EXPECT_FLOAT_EQ(floor->mpVerts[2].mST[1], c.t);
    CModel::mfClearAll();
    mpRender->mfClear();
  }
}

// The hall floor carries one light style; its effector decides what is kept.
TEST_F(PrepareTest, EffectorFlagsDecideStylesSkyAndCoordinates)
{
  // The floor's single style is kept when the effector is lightmapped or sky and dropped to 0
  // otherwise. Sky rows also lose the surface's effector and leave the coordinate at its 256
  // texels; the others divide it to 4.
  struct
  {
    int flags;
    int styles;
    bool drawn;
    float s; // vertex 2
  } table[] = {
      {EF_LIGHTMAPPED, 1, true, 4},
      {0, 0, true, 4},
      {EF_SKY | EF_LIGHTMAPPED, 1, false, 256},
      {EF_SKY, 1, false, 256},
  };
  int n = 0;
  for (auto &t : table) {
    SCOPED_TRACE(t.flags);
    int flags = t.flags;
    // The flags are assigned, not added, so the effector has exactly the row's flags when
    // preparation looks at them.
    mpRender->mSetup["T/floor"] = [flags](SEffector *ef) { ef->mFlags = flags; };
    CModelBsp *w = mfWriteAndLoad(mfTwoRooms(), "fl" + std::to_string(n++) + ".dlv");
    ASSERT_TRUE(w && w->mbLoaded) << host().mLog.mfAll();
    SWorldSurface &floor = w->mSurfaces[4];
    EXPECT_EQ(floor.mNumStyles, t.styles);
    EXPECT_EQ(floor.mpEffector != nullptr, t.drawn);
    // Even when the surface drops a sky effector, the texinfo still refers to it.
    ASSERT_NE(floor.mpTexInfo->mpEffector, nullptr);
    EXPECT_EQ(floor.mpTexInfo->mpEffector->mFlags, t.flags);
    EXPECT_FLOAT_EQ(sPreparedFace(w, 4)->mpVerts[2].mST[0], t.s);
    CModel::mfClearAll();
    mpRender->mfClear();
  }
}

TEST_F(PrepareTest, DeformingEffectorsWithEdgeFlagGetZeroedEdgeBuffers)
{
  // A buffer needs both a deform and the edge flag, and is not made when the system runs without
  // video. Each of the last three rows breaks one of these conditions.
  struct
  {
    bool deforms, edgeFlag, noVideo, buffer;
  } table[] = {
      {true, true, false, true},
      {true, false, false, false},
      {false, true, false, false},
      {true, true, true, false},
  };
  int n = 0;
  for (auto &t : table) {
    bool deforms = t.deforms, edgeFlag = t.edgeFlag;
    mpRender->mSetup["T/floor"] = [deforms, edgeFlag](SEffector *ef) {
      if (deforms) {
        // One zeroed deform is enough, since what counts is that the list is not empty.
        ef->mDeforms.Grow(1);
        memset((void *)&ef->mDeforms[0], 0, sizeof(SDeform));
      }
      if (edgeFlag)
        ef->mFlags |= EF_NODEFORMEDGES;
    };
    // Set before the load, which is when the buffers are made, and put back afterwards because the
    // setting is global.
    gSystemInfo.mNoVideo = t.noVideo;
    CModelBsp *w = mfWriteAndLoad(mfTwoRooms(), "de" + std::to_string(n++) + ".dlv");
    ASSERT_TRUE(w && w->mbLoaded) << host().mLog.mfAll();
    const CREBspFace *floor = sPreparedFace(w, 4);
    ASSERT_NE(floor, nullptr);
    EXPECT_EQ(floor->mpDeformEdges != nullptr, t.buffer) << n;
    if (floor->mpDeformEdges) {
      // The buffer holds four values per vertex; all of them must start at zero.
      for (int i = 0; i < 4 * floor->mNumVerts; i++)
        EXPECT_EQ(floor->mpDeformEdges[i], 0) << i;
    }
    // Other surfaces' effectors do not deform.
    EXPECT_EQ(sPreparedFace(w, 0)->mpDeformEdges, nullptr);
    gSystemInfo.mNoVideo = 0;
    CModel::mfClearAll();
    mpRender->mfClear();
  }
}

// A client effect that answers traces; shared ones place one element
// through many objects, others make an element per surface.
class CTestEffect : public CRECollider
{
public:
  // The slots start at 5 so the test can tell an element that preparation reset to -1 from one it
  // never touched.
  explicit CTestEffect(bool shared) : mbShared(shared)
  {
    mType = shared ? ERE_Tree : ERE_Flare;
    mFlags |= REF_COLLIDER | (shared ? REF_SHARED : 0);
    mCollideSlots[0] = mCollideSlots[1] = 5;
  }
  // The returned element becomes the surface's. A shared effect goes through the helper, which
  // gives each surface an object pointing to this same instance; otherwise a new instance is made
  // and an object is attached to it.
  CREBase *mfAddWorldEffect(SEffector *ef, SWorldSurface *surface, const void *record) override
  {
    if (mbShared)
      return gfAddSharedWorldEffect(ef, surface, record);
    CTestEffect *own = new CTestEffect(false);
    gfNewWorldEffectObject(surface, record, COK_FLARE, own);
    return own;
  }
  bool mbShared;
};

TEST_F(PrepareTest, WorldEffectsGetObjectsAndLeavesListTheirColliders)
{
  // The test owns both effects and deletes them at the end. Only the per-surface element made from
  // the flare belongs to the level.
  CTestEffect *tree = new CTestEffect(true), *flare = new CTestEffect(false);
  mpRender->mSetup["fx/tree"] = [tree](SEffector *ef) { ef->mpClientEffect = tree; };
  mpRender->mSetup["fx/flare"] = [flare](SEffector *ef) { ef->mpClientEffect = flare; };
  SLevelDesc d = mfTwoRooms();
  // The two trees stand in the hall, leaf 0, and the lamp at x = 300 in the annex, leaf 1. The
  // collider counts below follow from this.
  d.mEntities.push_back({"tree", {64, 32, 16}, "fx/tree"});
  d.mEntities.push_back({"tree", {200, 220, 8}, "fx/tree"});
  d.mEntities.push_back({"lamp", {300, 200, 100}, "fx/flare"});
  CModelBsp *w = mfWriteAndLoad(d);
  ASSERT_TRUE(w && w->mbLoaded) << host().mLog.mfAll();

  std::vector<SWorldSurface *> trees, flares;
  // Effect surfaces are found by texinfo name, so the test does not depend on where the loader
  // puts them. The texinfo pointer may be null and is checked first.
  for (int i = 0; i < w->mNumSurfaces; i++) {
    SWorldSurface &s = w->mSurfaces[i];
    if (s.mpTexInfo && !strcmp(s.mpTexInfo->mpName, "fx/tree"))
      trees.push_back(&s);
    if (s.mpTexInfo && !strcmp(s.mpTexInfo->mpName, "fx/flare"))
      flares.push_back(&s);
  }
  ASSERT_EQ(trees.size(), 2u);
  ASSERT_EQ(flares.size(), 1u);

  // A tree's object: zero but for origin, identity axes, kind and element.
  const float origins[2][3] = {{64, 32, 16}, {200, 220, 8}};
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(trees[i]->mpElement, tree);
    ASSERT_NE(trees[i]->mpObject, nullptr);
    CCObject expect;
    // The objects are compared byte by byte, so the expected one is cleared as raw memory first.
    // Any further field that preparation sets would show as a difference.
    memset((void *)&expect, 0, sizeof(expect));
    expect.mOrigin = SVector3(origins[i][0], origins[i][1], origins[i][2]);
    expect.mAxes.m[0] = expect.mAxes.m[4] = expect.mAxes.m[8] = 1;
    expect.mKind = 512;
    expect.mpElement = tree;
    EXPECT_EQ(memcmp((const void *)trees[i]->mpObject, (const void *)&expect, sizeof(CCObject)), 0) << i;
  }
  // The element is shared, but the objects are not: each tree needs its own origin.
  EXPECT_NE(trees[0]->mpObject, trees[1]->mpObject);
  // The flare's element is its own.
  CREBase *own = flares[0]->mpElement;
  ASSERT_NE(own, nullptr);
  EXPECT_NE(own, flare);
  ASSERT_NE(flares[0]->mpObject, nullptr);
  EXPECT_EQ(flares[0]->mpObject->mKind, 128);
  EXPECT_EQ(flares[0]->mpObject->mpElement, own);
  EXPECT_EQ(flares[0]->mpObject->mOrigin.z, 100);

  // Hall (leaf 0): the shared tree once per surface; annex: the flare's element.
  ASSERT_EQ(w->mLeafs[0].mNumColliders, 2);
  // Duplicates are kept: two surfaces with the same element give two entries in the leaf's list.
  EXPECT_EQ(w->mLeafs[0].mppColliders[0], tree);
  EXPECT_EQ(w->mLeafs[0].mppColliders[1], tree);
  ASSERT_EQ(w->mLeafs[1].mNumColliders, 1);
  EXPECT_EQ(w->mLeafs[1].mppColliders[0], own);
  EXPECT_EQ(tree->mCollideSlots[0], -1);
  EXPECT_EQ(tree->mCollideSlots[1], -1);
  // The cast holds because the flare's own mfAddWorldEffect created this element.
  EXPECT_EQ(static_cast<CTestEffect *>(own)->mCollideSlots[1], -1);
  EXPECT_EQ(flare->mCollideSlots[0], 5); // not a surface's element

  // The level frees the objects and the flare's element, never the shared tree.
  CModel::mfClearAll();
  // Reading the tree after the level is gone checks that unloading left it alive.
  EXPECT_EQ(tree->mType, ERE_Tree);
  // The effectors still point to the two effects, so the pointers are cleared before the deletes;
  // otherwise they would dangle during teardown.
  for (auto &e : mpRender->mEffectors)
    e.second->mpClientEffect = nullptr;
  delete tree;
  delete flare;
}

// The plain two-room level has no client effects, so each leaf must have a null list, not an
// allocated empty one.
TEST_F(PrepareTest, LeavesWithoutCollidersHaveNoList)
{
  CModelBsp *w = mfWriteAndLoad(mfTwoRooms());
  ASSERT_TRUE(w && w->mbLoaded);
  for (int i = 0; i < w->mNumLeafs; i++) {
    EXPECT_EQ(w->mLeafs[i].mNumColliders, 0);
    EXPECT_EQ(w->mLeafs[i].mppColliders, nullptr);
  }
}

// One room and meshes with a name each: 1025 names in all.
TEST_F(PrepareTest, TheGroupPastTheLimitIsReportedAndGetsNoEffector)
{
  SLevelDesc d;
  d.mLightmaps.push_back(gfFlatLightmap(100, 50, 20));
  d.mRooms.push_back(gfLevelRoom("hall", {0, 0, 0}, {256, 256, 128}, "N/wall", "N/floor", "N/ceil"));
  // Three room names and 1021 mesh names fill the table; the last two
  // meshes share the 1025th name.
  for (int i = 0; i < 1023; i++) {
    SLevelMesh m;
    // Meshes 0-1020 get names of their own, which with the three room names makes 1024. Meshes
    // 1021 and 1022 both become "N/m1021".
    m.mTex = "N/m" + std::to_string(i < 1021 ? i : 1021);
    m.mPos = {{10, 10, 10}, {20, 10, 10}, {10, 20, 10}};
    m.mNormals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    m.mColors = {0, 0, 0};
    m.mST = {0, 0, 1, 0, 0, 1};
    m.mIndices = {0, 1, 2};
    d.mMeshes.push_back(m);
  }
  CModelBsp *w = mfWriteAndLoad(d);
  ASSERT_TRUE(w && w->mbLoaded) << host().mLog.mfAll();
  // The room's six faces come first, so mesh i is surface 6 + i.
  ASSERT_EQ(w->mNumSurfaces, 6 + 1023);
  EXPECT_TRUE(mfErrored("MAX_MAP_EFFECTORS"));
  // Two errors for one surplus name, matching the two surfaces that use it.
  EXPECT_EQ(mpHost->mLog.mfCount(CHostLog::LK_Error), 2);
  // Mesh 1020 carries the 1024th name, the last one that still gets a group, which pins the limit
  // from the inside.
  const SWorldSurface &last = w->mSurfaces[6 + 1020];
  ASSERT_NE(last.mpEffector, nullptr);
  EXPECT_STREQ(last.mpEffector->mName, "N/m1020");
  for (int s : {6 + 1021, 6 + 1022}) {
    EXPECT_EQ(w->mSurfaces[s].mpEffector, nullptr);
    EXPECT_EQ(w->mSurfaces[s].mpTexInfo->mpEffector, nullptr);
    // The two rejected surfaces share a name but are not linked, since no group was opened for
    // them.
    EXPECT_EQ(w->mSurfaces[s].mpNext, nullptr);
  }
  for (auto &l : mpRender->mLookups)
    EXPECT_NE(l.mName, "N/m1021");
}

// The annex brush carries a sound environment; its first side is a wall.
TEST_F(PrepareTest, SoundBrushesTakeTheEnvironmentOfTheirFirstSide)
{
  // The two rooms have eight walls, so refusing eight lookups leaves the wall surfaces without an
  // effector. The brush's own lookup is then answered, its environment is copied and the effector
  // is released.
  struct
  {
    const char *name;
    int refuse;       // wall lookups answered with nothing
    bool noTexInfo;   // the first side's texinfo is -1
    int env;
    bool released;
  } table[] = {
      {"the wall's effector", 0, false, 7, false},
      {"looked up and given back", 8, false, 7, true},
      {"side without texinfo", 0, true, 0, false},
  };
  int n = 0;
  for (auto &t : table) {
    SCOPED_TRACE(t.name);
    mpRender->mSetup["T/wall"] = [](SEffector *ef) { ef->mSndEnvironment = 7; };
    mpRender->mRefuse["T/wall"] = t.refuse;
    mpRender->mDeleted.clear();
    std::vector<SPackMember> lumps = gfBuildLevelLumps(mfTwoRooms());
    if (t.noTexInfo) {
      // Brush 1's first side is side 6: plane then texinfo.
      SPackMember *sides = gfFindLump(lumps, "SBrushSides");
      ASSERT_NE(sides, nullptr);
      // A side takes 8 bytes, so side 6 starts at 48 and its texinfo is at byte 52. The lump is
      // patched before writing, which is why this test does not use mfWriteAndLoad.
      gfSet32(sides->mData, 6 * 8 + 4, (uint32_t)-1);
    }
    std::string name = "snd" + std::to_string(n++) + ".dlv";
    mfWrite(name, lumps);
    CModelBsp *w = mfLoad(name);
    ASSERT_TRUE(w && w->mbLoaded) << host().mLog.mfAll();
    EXPECT_EQ(w->mBrushes[1].mSndEnvironment, t.env);
    EXPECT_EQ(w->mBrushes[0].mSndEnvironment, 0); // no sound contents
    EXPECT_EQ(mpRender->mDeleted.size(), t.released ? 1u : 0u);
    CModel::mfClearAll();
    mpRender->mfClear();
    mpRender->mRefuse.clear();
  }
}

TEST_F(PrepareTest, CountLinesNameElementsAndEffectorsMade)
{
  SLevelDesc d = mfTwoRooms();
  // A world effect without a client effect: made by the surface load.
  d.mEntities.push_back({"tree", {64, 32, 16}, "fx/tree"});
  CModelBsp *w = mfWriteAndLoad(d);
  ASSERT_TRUE(w && w->mbLoaded) << host().mLog.mfAll();
  EXPECT_TRUE(mfLoggedExactly(3, "World effect 'fx/tree' hasn't ClientEffect stage (ignoring)\n"))
      << host().mLog.mfAll();
  // The 26 elements are the level's usual 25 surfaces and the one added for the tree, which is
  // counted although its client effect is missing.
  EXPECT_TRUE(mfLoggedExactly(5, "\n  Creating World Effectors (26 elements)...\n")) << host().mLog.mfAll();
  // fx/tree at load, then T/wall, floor, ceil, pillar, mesh and door.
  EXPECT_TRUE(mfLoggedExactly(5, "  Created 7 Effectors!\n\n")) << host().mLog.mfAll();
}

} // namespace
