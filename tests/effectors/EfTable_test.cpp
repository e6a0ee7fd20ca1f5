// The effector table: lookup, fall-backs, copies, deletion, defaults, limits,
// and starting and clearing the system.
#include "EfTestSupport.h"
#include "ConsoleVars.h"

#include <algorithm>

// The tests drive the static effector table through mfInit, mfForName, mfCreateCopy, mfDelete and
// mfClearAll, and judge it by the returned records, the renderer's list of texture loads, the
// host's log and its memory ledger. Script files are written before mfInit, because the folders
// are scanned during the start. The table and its default pointers are static and outlive a test
// body, so the base fixture's TearDown has to shut the system down before the next test begins.
class Table : public EffectorTest
{
protected:
  // Reads the storage directly, because mnUse stays 0 even when slots are filled and so tells
  // nothing about which ones are taken. An empty slot reads as null. The index is not checked
  // here; callers keep it below MAX_EF_SLOTS.
  SEffector *mfSlot(int i) { return CEffector::mEffectorTable.mpData[i]; }
};

// The numbered procedure scripts are followed from the plain name upwards until one is missing.
// Procedures, Procedures1 and Procedures2 give "3 Files"; there is no Procedures3, so the run ends
// and Procedures4 is not looked at.
TEST_F(Table, InitBuildsTheDefaultsAndTheSystemEffectors)
{
  // Bodies of comments only: they compile into nothing and say nothing.
  mfWrite("common/system.des", gfScript({{"SunFlares", "; s"},
                                         {"Procedures", "; p"},
                                         {"Procedures1", "; p1"},
                                         {"Procedures2", "; p2"},
                                         {"Procedures4", "never reached"},
                                         {"Models/<Default>", "; m"}}));
  CEffector::mfInit();
  // Each step logs its heading and its result as two entries, so the comparison also fixes the
  // order of the steps. The file count is 1 although system.des holds six effectors, since files
  // are counted and not blocks.
  std::vector<std::string> expect = {
      "\n  Load all common effectors (scanning directory '" + mRoot + "/common/')...\n",
      "  1 Effector files found.\n\n",
      "Construct Effector '<Default>'...", "Ok.\n",
      "Construct Effector '<Stencil Shadow>'...", "Ok.\n",
      "Compile System Effector 'SunFlares'...", "Ok.\n",
      "Compile System Effector 'Orients'...", "Fail.\n",
      "Compile System Effector 'LightStyles'...", "Fail.\n",
      "Compile System Effector 'Procedures'...", "Ok (3 Files).\n",
      "Compile System Effector 'Materials'...", "Fail.\n",
      "Compile System Effector 'LightMaterials'...", "Fail.\n",
      "Compile System HW Effector 'VProgramms'...", "Fail.\n",
      "Compile System HW Effector 'PShaders'...", "Fail.\n",
      "Compile Default Model Effector (\"Models/<Default>\")...", "Ok.\n",
      "\n"};
  EXPECT_EQ(mfLevel(4), expect);
  // A missing system script is reported just by "Fail." at level 4; it must not raise a level 3
  // message as well.
  EXPECT_EQ(mfLevel(3), std::vector<std::string>{});
  EXPECT_EQ(CEffector::mbInitialized, 1);
  EXPECT_EQ(CEffector::mbDefaultsBuilt, 1);
  EXPECT_EQ(CEffector::mCurPass, 0);

  SEffector *def = CEffector::mpDefaultEf;
  ASSERT_NE(def, nullptr);
  EXPECT_STREQ(def->mName, "<default>");
  EXPECT_EQ(def->mIndex, 0);
  EXPECT_EQ(def->mType, EEF_System);
  ASSERT_EQ(def->mLayers.Num(), 1);
  EXPECT_EQ(def->mLayers[0].mState, (uint32_t)GS_DEPTHWRITE);
  ASSERT_EQ(def->mLayers[0].mTexLayers.Num(), 1);
  EXPECT_EQ(def->mLayers[0].mTexLayers[0]->mpTexPic, mpRenderer->mpWhiteTexture);

  SEffector *shadow = CEffector::mpStencilShadowEf;
  ASSERT_NE(shadow, nullptr);
  EXPECT_STREQ(shadow->mName, "<Stencil Shadow>");
  EXPECT_EQ(shadow->mType, EEF_Model);
  EXPECT_EQ(shadow->eSort, 14);
  EXPECT_TRUE(shadow->mFlags & EF_LIGHTING);
  // eSort is 14 here while the top four bits of the key still hold ES_Opaque. Raising the class
  // after the compile does not rebuild the key, so neither value can be derived from the other.
  EXPECT_EQ(shadow->mSortKey >> 28, (uint32_t)ES_Opaque) << "the key keeps the post-compiled class";

  ASSERT_NE(CEffector::mpModelDefaultEf, nullptr);
  EXPECT_EQ(CEffector::mpModelDefaultEf->mType, EEF_Model);
  EXPECT_FALSE(CEffector::mpModelDefaultEf->mFlags & EF_NOSCRIPT);
  EXPECT_EQ(gpModelDefaultEf, CEffector::mpModelDefaultEf);
  EXPECT_EQ(gpDefaultEf, def);

  // A failed system effector is a scriptless effector showing its own name.
  bool loadedOrients = false;
  // Several textures are asked for during the start, so the list is searched for a matching entry
  // instead of relying on a position in it.
  for (auto &l : mpRenderer->mLoads)
    loadedOrients |= l.mName == "Orients" && l.mFlags == 3 && l.mUser == 0 && l.mType == 0;
  EXPECT_TRUE(loadedOrients);

  // Started once: a second start builds nothing new.
  int slots = CEffector::mNumNormalEfs;
  // The log length is compared along with the slot count, so a second start that repeated the work
  // without taking new slots would be noticed too.
  size_t logs = host().mLog.mEntries.size();
  CEffector::mfInit();
  EXPECT_EQ(CEffector::mNumNormalEfs, slots);
  EXPECT_EQ(host().mLog.mEntries.size(), logs);
  EXPECT_EQ(CEffector::mpDefaultEf, def);
  // The host's count word stays 0.
  EXPECT_EQ(CEffector::mEffectorTable.mnUse, 0);
  EXPECT_EQ(CEffector::mEffectorTable.mnMax, 2048);
}

// The run of procedure scripts begins at the name without a number. Procedures1 alone is therefore
// not enough, and the whole step fails.
TEST_F(Table, ProceduresFailWithoutTheFirst)
{
  mfWrite("common/p.des", gfScript({{"Procedures1", "p1"}}));
  CEffector::mfInit();
  auto log = mfLevel(4);
  auto it = std::find(log.begin(), log.end(), "Compile System Effector 'Procedures'...");
  ASSERT_NE(it, log.end());
  // The result is the entry directly after its heading, so nothing else may be logged between the
  // two.
  EXPECT_EQ(*(it + 1), "Fail.\n");
}

TEST_F(Table, LookupOfIndexedUnknownAndRepeated)
{
  mfWrite("common/w.des", gfScript({{"Rock", "; r"}}));
  CEffector::mfInit();
  // Drops the loads made by the start, so that the size checks below count just the lookups of
  // this test.
  mpRenderer->mLoads.clear();
  // Names are matched without regard to case, and the record keeps the spelling of the request
  // that created it: the script says "Rock", the stored name is "rock", and "ROCK" finds the same
  // record.
  SEffector *rock = CEffector::mfForName("rock", -1, EEF_World, 0);
  ASSERT_NE(rock, nullptr);
  EXPECT_FALSE(rock->mFlags & EF_NOSCRIPT);
  EXPECT_STREQ(rock->mName, "rock");
  EXPECT_EQ(CEffector::mfForName("ROCK", -1, EEF_World, 0), rock);
  EXPECT_EQ(gRenderer->mfEfForName("Rock", -1, EEF_World, 0), rock);
  EXPECT_EQ(mfSlot(rock->mIndex), rock);
  EXPECT_EQ(rock->mSortKey, (uint32_t)ES_Opaque << 28 | (uint32_t)rock->mIndex << 7);
  EXPECT_TRUE(mpRenderer->mLoads.empty()) << "a scripted effector loads no texture of its name";
  // Another kind of the same name is another effector.
  SEffector *mesh = CEffector::mfForName("Rock", -1, EEF_Mesh, 0);
  EXPECT_NE(mesh, rock);

  SEffector *unknown = CEffector::mfForName("textures/unknown", -1, EEF_2D, 0);
  ASSERT_NE(unknown, nullptr);
  EXPECT_TRUE(unknown->mFlags & EF_NOSCRIPT);
  EXPECT_EQ(CEffector::mfForName("textures/unknown", -1, EEF_2D, 0), unknown);
  // One load after two lookups shows that finding an existing effector does not ask for its
  // texture again.
  ASSERT_EQ(mpRenderer->mLoads.size(), 1u);
  EXPECT_EQ(mpRenderer->mLoads[0].mName, "textures/unknown");
  EXPECT_EQ(mfLevel(3), std::vector<std::string>{});
}

TEST_F(Table, ScriptlessEffectors)
{
  CEffector::mfInit();
  host().mConsole.mfAddHostVariable("r_MotModelRenderType", "0");
  struct
  {
    // Bit 0x10 in the flags is what makes a case translucent: both rows that have it expect state
    // 0x65 and a fixed colour, while the flare row with 1024 alone stays opaque.
    int kind, lightmap, flags;
    uint32_t state;
    int rgbGen;
    bool lighting;
    uint32_t texFlags;
    TDrawFunc draw;
  } cases[] = {
      // A plain world layer takes its colours from the vertices; opaque
      // layers write depth, translucent ones do not.
      {EEF_World, -1, 0, GS_DEPTHWRITE, ERGB_Shared, false, 0, gfTestDraw0},
      {EEF_World, -1, 0x10 | 1024, 0x65, ERGB_Fixed, false, 0, gfTestDraw0},
      {EEF_Mesh, -1, 0, GS_DEPTHWRITE, ERGB_LightingDiffuse, true, 3, gfTestDraw0},
      {EEF_Mesh, -2, 0, GS_DEPTHWRITE, ERGB_Identity, false, 3, gfTestDraw0},
      {EEF_2D, -1, 0x10, 0x65, ERGB_Fixed, false, 3, gfTestDraw4},
      {EEF_Model, -1, 0, GS_DEPTHWRITE, ERGB_Identity, false, 3, gfTestDraw2},
      {EEF_Flare, -1, 1024, GS_DEPTHWRITE, ERGB_Identity, false, 3, gfTestDraw0},
  };
  int i = 0;
  for (auto &c : cases) {
    // Every case gets a name of its own, otherwise a later row of the same kind could be handed
    // the record of an earlier one and nothing would be compiled.
    std::string name = "pics/scriptless" + std::to_string(i++);
    mpRenderer->mLoads.clear();
    SEffector *ef = CEffector::mfForName(name.c_str(), c.lightmap, c.kind, c.flags);
    ASSERT_NE(ef, nullptr);
    EXPECT_TRUE(ef->mFlags & EF_NOSCRIPT) << name;
    EXPECT_FALSE(ef->mFlags & EF_DEFAULTCOPY) << name;
    EXPECT_EQ(ef->mType, c.kind);
    EXPECT_EQ(ef->mpDrawFunc, c.draw) << name;
    // A surface with a lightmap gets the lightmap layer first, and its own
    // layer modulates over it without writing depth.
    bool lit = c.lightmap == -2;
    ASSERT_EQ(ef->mLayers.Num(), lit ? 2 : 1) << name;
    SEfLayer &l = ef->mLayers[lit ? 1 : 0];
    // For the lit mesh row the state starts as GS_DEPTHWRITE; taking that bit away leaves 0, so
    // the expected state is exactly the two blend bits.
    EXPECT_EQ(l.mState, lit ? (c.state & ~GS_DEPTHWRITE) | GS_BLSRC_DSTCOL | GS_BLDST_ZERO : c.state) << name;
    EXPECT_EQ(l.mRGBGen, c.rgbGen) << name;
    EXPECT_EQ((ef->mFlags & EF_LIGHTING) != 0, c.lighting) << name;
    if (c.rgbGen == ERGB_Fixed) {
      const uint8_t white127[4] = {255, 255, 255, 127};
      EXPECT_EQ(memcmp(l.mFixedRGBA, white127, 4), 0);
    }
    // An opaque world layer also asks for the default detail texture.
    ASSERT_EQ(mpRenderer->mLoads.size(), c.kind == EEF_World && c.state == GS_DEPTHWRITE ? 2u : 1u) << name;
    if (mpRenderer->mLoads.size() == 2) {
      // The recording renderer stores a null name as an empty string, so a variable without a
      // string is compared as "".
      EXPECT_EQ(mpRenderer->mLoads[1].mName, CV_r_DetailDefault.mVarString ? CV_r_DetailDefault.mVarString : "");
    }
    EXPECT_EQ(mpRenderer->mLoads[0].mName, name);
    EXPECT_EQ(mpRenderer->mLoads[0].mFlags, c.texFlags) << name;
    // The load receives the blend state without the depth bit: 0 for the opaque rows and 0x65 for
    // the translucent ones. The lit mesh row also gets 0, although its finished layer carries the
    // modulating blend bits.
    EXPECT_EQ(mpRenderer->mLoads[0].mUser, (int)(c.state & ~GS_DEPTHWRITE)) << name;
    EXPECT_EQ(l.mTexLayers[0]->mpTexPic, mpRenderer->mfTexture(name));
    EXPECT_EQ(ef->mpLightmap, c.lightmap == -2 ? mpRenderer->mpWhiteTexture : nullptr);
  }
  // The name is kept to 63 characters, the texture is asked for as given:
  // 63, 64 and 80 characters find one effector, 62 is another.
  std::string name62(62, 'x'), name63(63, 'x'), name64(64, 'x'), name80(80, 'x');
  mpRenderer->mLoads.clear();
  SEffector *ef = CEffector::mfForName(name80.c_str(), -1, EEF_2D, 0);
  EXPECT_EQ(std::string(ef->mName), name63);
  EXPECT_EQ(mpRenderer->mLoads[0].mName, name80);
  EXPECT_EQ(CEffector::mfForName(name63.c_str(), -1, EEF_2D, 0), ef);
  // The name has to be cut before it is compared. Comparing all 64 characters with the stored 63
  // would miss and create a second effector.
  EXPECT_EQ(CEffector::mfForName(name64.c_str(), -1, EEF_2D, 0), ef);
  SEffector *ef62 = CEffector::mfForName(name62.c_str(), -1, EEF_2D, 0);
  EXPECT_NE(ef62, ef);
  EXPECT_EQ(std::string(ef62->mName), name62);
}

TEST_F(Table, LightmapSiblings)
{
  CEffector::mfInit();
  // Blank records are enough, since lightmaps are told apart by address. With gNumLightmaps at 8
  // the usable numbers are 0 to 7, which puts the 9 requested further down out of range.
  STexPic maps[8] = {};
  for (int i = 0; i < 8; i++)
    gLightmaps[i] = &maps[i];
  gNumLightmaps = 8;

  SEffector *rock3 = CEffector::mfForName("Rock", 3, EEF_World, 0);
  ASSERT_NE(rock3, nullptr);
  EXPECT_EQ(rock3->mpLightmap, &maps[3]);
  EXPECT_EQ(rock3->mLightmapIndex, 3);
  // The post-compile pass gave the scriptless world surface a lightmap layer
  // first (no multitexture on this renderer).
  ASSERT_EQ(rock3->mLayers.Num(), 2);
  ASSERT_TRUE(rock3->mLayers[0].mTexLayers[0]->mbLightmap);
  EXPECT_EQ(rock3->eSort, ES_Opaque);

  EXPECT_EQ(CEffector::mfForName("Rock", 3, EEF_World, 0), rock3);
  SEffector *rock5 = CEffector::mfForName("rock", 5, EEF_World, 0);
  ASSERT_NE(rock5, rock3);
  EXPECT_NE(rock5->mIndex, rock3->mIndex);
  EXPECT_EQ(mfSlot(rock5->mIndex), rock5);
  EXPECT_EQ(rock5->mLightmapIndex, 5);
  EXPECT_EQ(rock5->mpLightmap, &maps[5]);
  // The sibling needs texture layer records of its own. If it shared those of rock3, putting
  // maps[5] into them would change the lightmap of rock3 as well.
  EXPECT_EQ(rock5->mLayers[0].mTexLayers[0]->mpTexPic, &maps[5]);
  EXPECT_EQ(rock3->mLayers[0].mTexLayers[0]->mpTexPic, &maps[3]) << "the source keeps its own";
  EXPECT_EQ(rock5->mSortKey, (uint32_t)ES_Opaque << 28 | (uint32_t)rock5->mIndex << 7);
  EXPECT_EQ(CEffector::mfForName("Rock", 5, EEF_World, 0), rock5);

  // No lightmap in the level: white, with the level message.
  for (int wanted : {-1, 9, -3, -7}) {
    host().mLog.mEntries.clear();
    SEffector *none = CEffector::mfForName("Rock", wanted, EEF_World, 0);
    EXPECT_EQ(none->mLightmapIndex, -1) << wanted;
    EXPECT_EQ(none->mpLightmap, mpRenderer->mpWhiteTexture) << wanted;
    if (wanted == -1) {
      EXPECT_TRUE(mfLogged(3, "$Lightmap specified in 'Rock', no lightmap found in Level file (probably need to "
                              "re-BSP)\n"));
    }
  }
  SEffector *white = CEffector::mfForName("Rock", -2, EEF_World, 0);
  EXPECT_EQ(white->mpLightmap, mpRenderer->mpWhiteTexture);
  EXPECT_EQ(white->mLayers[0].mTexLayers[0]->mpTexPic, mpRenderer->mpWhiteTexture);

  // A released lightmap (-3) matches every number.
  SEffector *tree = CEffector::mfForName("Tree", 2, EEF_World, 0);
  // The mark is set by hand on the record. Asking for -3 is a different thing: as the loop above
  // shows, such a request ends as an effector with index -1.
  tree->mLightmapIndex = -3;
  for (int wanted : {0, 2, 7, -1})
    EXPECT_EQ(CEffector::mfForName("Tree", wanted, EEF_World, 0), tree) << wanted;
}

TEST_F(Table, AnyKindMatchesInMapToolOrNoVideoMode)
{
  CEffector::mfInit();
  SEffector *a = CEffector::mfForName("Thing", -1, EEF_World, 0);
  for (int mode = 0; mode < 2; mode++) {
    // Each turn switches on one of the two flags and clears the other, so either must be enough by
    // itself. The lookup differs from the stored effector in spelling, lightmap and kind, and must
    // still return it.
    gSystemInfo.mMapToolMode = mode == 0;
    gSystemInfo.mNoVideo = mode == 1;
    EXPECT_EQ(CEffector::mfForName("THING", 4, EEF_Mesh, 0), a) << mode;
  }
  gSystemInfo.mMapToolMode = 0;
  gSystemInfo.mNoVideo = 0;
}

TEST_F(Table, BumpScriptsAndHardwareScripts)
{
  mfWrite("common/a.des", gfScript({{"Wall_bump", "; bump"}, {"Floor_bump_bump", "never"}}));
  CEffector::mfInit();
  mpRenderer->mFeatures = 0;
  EXPECT_TRUE(CEffector::mfForName("Wall", -1, EEF_World, 0)->mFlags & EF_NOSCRIPT);
  for (int bump : {RFT_BUMP_DOT3, RFT_BUMP_EMBM}) {
    mpRenderer->mFeatures = bump;
    // Each turn uses another kind because "Wall" already exists as a scriptless world effector; a
    // lookup of the same name and kind would return that record without searching for the script
    // again.
    SEffector *ef = CEffector::mfForName("Wall", -1, bump == RFT_BUMP_EMBM ? EEF_TreeBark : EEF_TreeLeaves, 0);
    EXPECT_FALSE(ef->mFlags & EF_NOSCRIPT) << bump;
    EXPECT_STREQ(ef->mName, "Wall");
  }
  // Bump mapping is still switched on from the last turn of the loop. A name that already ends in
  // "_bump" must not get the suffix a second time, so the script "Floor_bump_bump" stays unused.
  EXPECT_TRUE(CEffector::mfForName("Floor_bump", -1, EEF_World, 0)->mFlags & EF_NOSCRIPT);
  EXPECT_EQ(CEffector::mCurPass, 0);

  // Switched off, the hardware folder is not scanned at all: no files, and
  // its script is not found.
  CEffector::mfClearAll();
  mfWrite("hw/OpenGL/GF3/hw.des", gfScript({{"Glass", "; hw"}}));
  SConsoleVar *useHW = host().mConsole.mfAddHostVariable("r_UseHWEffectors", "0");
  mpRenderer->mFeatures = RFT_HW_GF3;
  CEffector::mfInit();
  EXPECT_EQ(CEffector::mNumFiles[1], 0);
  EXPECT_TRUE(CEffector::mfForName("Glass", -1, EEF_World, 0)->mFlags & EF_NOSCRIPT);

  // A hardware script is found first when the hardware pass was loaded.
  CEffector::mfClearAll();
  host().mConsole.mfSetValue(useHW, "1");
  CEffector::mfInit();
  EXPECT_EQ(CEffector::mNumFiles[1], 1);
  EXPECT_EQ(CEffector::mCurPass, 0);
  EXPECT_FALSE(CEffector::mfForName("Glass", -1, EEF_World, 0)->mFlags & EF_NOSCRIPT);
  EXPECT_EQ(CEffector::mCurPass, 0);
  // mfGetScript searches the current pass, which is 0 again. mfForName thus found Glass by
  // switching to the hardware pass and back; leaving mCurPass at 1 would send later searches to
  // the wrong scripts.
  EXPECT_EQ(mfGetScript("Glass"), "<null>") << "pass 0 has no Glass";
  EXPECT_EQ(mfLevel(3), std::vector<std::string>{});
}

TEST_F(Table, NormalTableLimit)
{
  CEffector::mfInit();
  int first = CEffector::mNumNormalEfs;
  SEffector *some = nullptr;
  for (int i = first; i < MAX_EFFECTORS; i++) {
    SEffector *ef = CEffector::mfForName(("n" + std::to_string(i)).c_str(), -1, EEF_2D, 0);
    ASSERT_EQ(ef->mIndex, i);
    if (i == 700)
      some = ef;
  }
  EXPECT_EQ(CEffector::mNumNormalEfs, MAX_EFFECTORS);
  // The first slot past the normal range must stay empty, so normal effectors do not spill over.
  EXPECT_EQ(mfSlot(MAX_EFFECTORS), nullptr);
  EXPECT_FALSE(mfLogged(3, "MAX_EFFECTORS hit\n"));
  // A freed slot below the count does not lift the limit.
  CEffector::mfDelete(some);
  EXPECT_EQ(mfSlot(700), nullptr);
  // The limit is checked against mNumNormalEfs, which a deletion does not lower. Slot 700 is
  // empty, yet the count is still MAX_EFFECTORS, and the caller gets the default effector instead
  // of null.
  EXPECT_EQ(CEffector::mfForName("one more", -1, EEF_2D, 0), CEffector::mpDefaultEf);
  EXPECT_EQ(mfLogCount(3, "MAX_EFFECTORS hit\n"), 1);
  // Existing effectors are still found.
  EXPECT_EQ(CEffector::mfForName("n900", -1, EEF_2D, 0)->mIndex, 900);
}

TEST_F(Table, FreedSlotIsReused)
{
  CEffector::mfInit();
  SEffector *a = CEffector::mfForName("A", -1, EEF_2D, 0);
  SEffector *b = CEffector::mfForName("B", -1, EEF_2D, 0);
  int slot = a->mIndex;
  int count = CEffector::mNumNormalEfs;
  gRenderer->mfEfDelete(a);
  // The count marks the highest slots used so far, not the number of live effectors. Deleting A
  // leaves it unchanged, and C then fills the gap below it without raising it.
  EXPECT_EQ(CEffector::mNumNormalEfs, count);
  SEffector *c = CEffector::mfForName("C", -1, EEF_2D, 0);
  EXPECT_EQ(c->mIndex, slot);
  EXPECT_EQ(CEffector::mNumNormalEfs, count);
  EXPECT_EQ(CEffector::mfForName("B", -1, EEF_2D, 0), b);
  CEffector::mfDelete(nullptr);
  // A record that is in no slot is refused, not freed.
  SEffector stray;
  memset((void *)&stray, 0, sizeof(stray));
  // The stray record borrows the index of a live effector. mfDelete must compare the slot's
  // content with the pointer it is given; trusting the index would empty C's slot and free memory
  // that lies on the stack.
  stray.mIndex = c->mIndex;
  CEffector::mfDelete(&stray);
  EXPECT_EQ(mfSlot(c->mIndex), c);
  EXPECT_TRUE(mfAsserted("slot >= 0", "RenderDll/Common/Effectors")) << host().mLog.mfAll();
  // Deleting a default effector leaves no dangling default pointer.
  CEffector::mfDelete(CEffector::mpDefaultEf);
  EXPECT_EQ(CEffector::mpDefaultEf, nullptr);
}

TEST_F(Table, CopiesAndTheirLimit)
{
  CEffector::mfInit();
  SEffector *src = CEffector::mfForName("Src", -1, EEF_2D, 0);
  for (int i = 0; i < MAX_COPY_EFFECTORS - FIRST_COPY_EF; i++) {
    SEffector *copy = gRenderer->mfEfCopy(src);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->mIndex, FIRST_COPY_EF + i);
    EXPECT_EQ(copy->mType, EEF_2D);
    EXPECT_EQ(copy->mpDrawFunc, src->mpDrawFunc);
    EXPECT_EQ(copy->mSortKey, src->mSortKey) << "the key still names the source";
    // A copy has texture layers of its own, so changing or deleting it leaves the source intact.
    EXPECT_NE(copy->mLayers[0].mTexLayers[0], src->mLayers[0].mTexLayers[0]);
  }
  // When the copy range is full the result is null, not the default effector as with mfForName, so
  // callers have to check it.
  EXPECT_EQ(CEffector::mfCreateCopy(src), nullptr);
  EXPECT_EQ(mfLogCount(3, "MAX_COPY_EFFECTORS hit\n"), 1);
  EXPECT_EQ(CEffector::mfCreateCopy(nullptr), nullptr);
  // A freed copy slot is taken again; copies never count as normal effectors.
  int normal = CEffector::mNumNormalEfs;
  // With the range full, 1600 is the only free copy slot, so the next copy has to land there.
  CEffector::mfDelete(mfSlot(1600));
  EXPECT_EQ(CEffector::mfCreateCopy(src)->mIndex, 1600);
  EXPECT_EQ(CEffector::mNumNormalEfs, normal);
  // Lookups never return copies.
  EXPECT_EQ(CEffector::mfForName("Src", -1, EEF_2D, 0), src);
}

TEST_F(Table, InitClearCyclesLeaveNothingBehind)
{
  mfWrite("common/a.des", gfScript({{"SunFlares", "; s"}, {"Rock", "; r"}, {"Procedures", "; p"}}));
  mfWrite("common/sub/b.des", gfScript({{"Sky", "; k"}}));
  gSystemInfo.mMapToolMode = 0;
  size_t afterFirst = 0;
  for (int cycle = 0; cycle < 3; cycle++) {
    CEffector::mfInit();
    SEffector *rock = CEffector::mfForName("Rock", -1, EEF_World, 0);
    CEffector::mfForName("pics/a", -1, EEF_2D, 0);
    CEffector::mfCreateCopy(rock);
    CEffector::mfCreateCopy(CEffector::mpDefaultEf);
    // A sun-flare list as a SunFlares section would leave it.
    SFlareList *list = (SFlareList *)gfAllocZero(sizeof(SFlareList), "new");
    list->mNumFlares = 2;
    list->mpFlares = (SFlare *)gfAllocZero(sizeof(SFlare) * 2, "new");
    gFlareLists.Add(list);
    gCurFlareList = list;
    // Several statics now point to the same record without owning it. Clearing must free it once
    // through its table slot and merely reset the pointers; a second free would show in mBadFrees.
    CEffector::mLightning.mpMapEf = rock;
    CEffector::mpSkyEf = rock;
    if (cycle == 0)
      afterFirst = host().mMemory.mfLiveBlocks();
    else
      EXPECT_EQ(host().mMemory.mfLiveBlocks(), afterFirst) << "cycle " << cycle;
    CEffector::mfClearAll();
    EXPECT_EQ(CEffector::mbInitialized, 0);
    EXPECT_EQ(CEffector::mNumNormalEfs, 0);
    EXPECT_EQ(gCurFlareList, nullptr);
    EXPECT_EQ(gFlareLists.Num(), 0);
    EXPECT_EQ(CEffector::mpDefaultEf, nullptr);
    EXPECT_EQ(CEffector::mpSkyEf, nullptr);
    EXPECT_EQ(CEffector::mpLightningEf, nullptr);
    EXPECT_EQ(host().mMemory.mfLiveBlocksTagged("new SEffector"), 0u) << "copies are freed too";
    for (int i = 0; i < MAX_EF_SLOTS; i++)
      ASSERT_EQ(mfSlot(i), nullptr) << i;
  }
  // Only the script files, their index, the table storage and the name table
  // are left, and the package's unload gives them back.
  CEffector::mfShutdown();
  // The name table is freed separately and after the shutdown; only then can the ledger reach 0.
  // TearDown repeats both calls, so they must also work when nothing is left.
  CName::mfFreeTable();
  EXPECT_EQ(host().mMemory.mfLiveBlocks(), 0u) << host().mMemory.mfReport();
  EXPECT_EQ(host().mMemory.mBadFrees, 0);
}

TEST_F(Table, MapToolRecordsComeAndGo)
{
  gSystemInfo.mMapToolMode = 1;
  for (int cycle = 0; cycle < 2; cycle++) {
    CEffector::mfInit();
    ASSERT_NE(CEffector::mpDescs, nullptr);
    ASSERT_NE(gEfProcLists, nullptr);
    // The default effectors are described as they are compiled; a slot
    // beyond them starts empty.
    EXPECT_EQ(CEffector::mpDescs[1000].mbCompiled, 0);
    // An entry is added so that the clear has something to remove. mfClearAll empties the lists
    // but keeps the array, which is read again right after it; mfShutdown gives the array back.
    gEfProcLists[3].Add(7);
    CEffector::mfClearAll();
    EXPECT_EQ(gEfProcLists[3].Num(), 0);
  }
  // The mode is switched off before the shutdown on purpose: freeing the map tool records must
  // depend on their being allocated, not on the mode at that moment.
  gSystemInfo.mMapToolMode = 0;
  CEffector::mfShutdown();
  EXPECT_EQ(CEffector::mpDescs, nullptr);
  EXPECT_EQ(gEfProcLists, nullptr);
  CName::mfFreeTable();
  EXPECT_EQ(host().mMemory.mfLiveBlocks(), 0u) << host().mMemory.mfReport();
}

TEST_F(Table, AllocationFailures)
{
  CEffector::mfInit();
  // 0 makes the very next host allocation fail and -1 turns the failures off again. The log is
  // emptied here too, so the errors collected below come from the two calls in between.
  host().mMemory.mFailAfter = 0;
  host().mLog.mEntries.clear();
  // The slot it would have taken: the next one after those in use.
  const std::string failed = "CEffector::mfAlloc: Can't allocate effector " + std::to_string(CEffector::mNumNormalEfs) + "\n";
  EXPECT_EQ(CEffector::mfAlloc(EEF_2D, -1), nullptr);
  EXPECT_EQ(CEffector::mfForName("no room", -1, EEF_2D, 0), CEffector::mpDefaultEf);
  host().mMemory.mFailAfter = -1;
  std::vector<std::string> errors;
  for (auto &e : host().mLog.mEntries)
    if (e.mKind == CHostLog::LK_Error)
      errors.push_back(e.mText);
  // Both calls name the same slot, because a failed allocation does not advance mNumNormalEfs.
  // mfAlloc itself returns null, while mfForName turns that into the default effector.
  EXPECT_EQ(errors, std::vector<std::string>(2, failed));
}
